/*
 * Builds flat areas as meshes from outline points, and merges the meshes below an object into one.
 * For an outline, NewSection creates the child and its mesh, AddPoint collects the corners, and
 * Rebuild turns the collected indices into a two-sided triangle fan. points keeps growing across
 * sections while indices covers only the current one, so the two must be read together. Combine
 * works separately from the child meshes themselves and uses Weld to join equal corners.
 */
#include "Game/World/AreaMeshBuilder.h"

#include <algorithm>
#include <map>
#include <tuple>

#include "Managed/ZavelEngine/Core/Component.h"
#include "Managed/ZavelEngine/Math/Matrix4x4.h"
#include "Managed/ZavelEngine/Math/Transform.h"
#include "Managed/ZavelEngine/Rendering/Rendering.h"

namespace Game
{
using ZavelEngine::Vector3;

AreaMeshBuilder::AreaMeshBuilder()
{
    points = Vantix::New<Vantix::List<Vector3>>();
    indices = Vantix::New<Vantix::List<int32_t>>();
    sections = Vantix::New<Vantix::List<Ref<AreaSection>>>();
}

// Starts an outline: later points go to the new section, and Rebuild writes to the mesh made here.
// Earlier sections keep their own meshes.
Ref<ZavelEngine::GameObject> AreaMeshBuilder::NewSection()
{
    sections->Add(Vantix::New<AreaSection>());
    Ref<ZavelEngine::GameObject> go = ZavelEngine::GameObject::Create(Vantix::Str(kSectionName));
    go->get_transform()->SetParent(get_transform());
    go->get_transform()->set_localPosition(Vector3::GetZero());
    Ref<ZavelEngine::MeshFilter> filter = go->AddComponent<ZavelEngine::MeshFilter>();
    Ref<ZavelEngine::MeshRenderer> renderer = go->AddComponent<ZavelEngine::MeshRenderer>();
    // The new section looks like the builder's own renderer, if there is one, and is hidden when
    // that one is disabled.
    if (Ref<ZavelEngine::Renderer> own = GetComponent<ZavelEngine::Renderer>(); ZavelEngine::Object::OperatorBool(own))
    {
        renderer->set_sharedMaterial(own->get_sharedMaterial());
        renderer->set_enabled(own->get_enabled());
    }
    currentMesh = ZavelEngine::Mesh::Create();
    currentMesh->set_name(Vantix::Str(kMeshName));
    filter->set_sharedMesh(currentMesh);
    // points is not cleared: after a first section of 4 points, the next one begins with index 4.
    indices->Clear();
    return go;
}

void AreaMeshBuilder::AddPoint(Vector3 point)
{
    const Vector3 p = point + Vector3(0.0f, heightOffset, 0.0f);
    // The very first point becomes the builder's origin, so the move must precede the conversion
    // below. With heightOffset 0.1, the point (2, 0, 3) puts the object at (2, 0.1, 3) and is
    // stored as (0, 0, 0).
    if (points->Count() == 0)
        get_transform()->set_position(p);
    points->Add(get_transform()->InverseTransformPoint(p));
    AddIndex(points->Count() - 1);
}

void AreaMeshBuilder::AddIndex(int32_t index)
{
    indices->Add(index);
    // Points added before the first section belong to no section.
    if (sections->Count() > 0)
        sections->At(sections->Count() - 1)->indices->Add(index);
}

// Splits an outline of n corners into n - 2 triangles around corner 0, then repeats them with
// reversed winding so that the area shows from both sides. For n = 4 this gives 0 1 2, 0 2 3 and
// then 0 3 2, 0 2 1. A fan fills the outline properly only if corner 0 sees every other corner, as
// in a convex shape.
std::vector<int32_t> AreaMeshBuilder::FanTriangles(int32_t n)
{
    std::vector<int32_t> t;
    if (n < 3)
        return t;
    // Two sides of n - 2 triangles with 3 indices each: 12 for n = 4.
    t.reserve(static_cast<size_t>(6 * n - 12));
    for (int32_t k = 1; k <= n - 2; ++k)
        t.insert(t.end(), {0, k, k + 1});
    for (int32_t k = n - 2; k >= 1; --k)
        t.insert(t.end(), {0, k + 1, k});
    return t;
}

Vantix::ArrayRef<int32_t> AreaMeshBuilder::BuildFanTriangles()
{
    // The fan counts from 0 to n - 1, which fits Rebuild because it copies the vertices in the
    // order of indices.
    const std::vector<int32_t> t = FanTriangles(indices->Count());
    Vantix::ArrayRef<int32_t> out = System::Array<int32_t>::New(static_cast<int32_t>(t.size()));
    std::copy(t.begin(), t.end(), out->begin());
    return out;
}

Vantix::ArrayRef<int32_t> AreaMeshBuilder::BuildFanTrianglesFor(ListRef<int32_t> list)
{
    const int32_t n = list->Count();
    if (n < 2)
        return System::Array<int32_t>::New(0);
    std::vector<int32_t> t = FanTriangles(n);
    // Replaces positions in the list by the values stored there: for 5, 7, 9 the fan 0 1 2, 0 2 1
    // becomes 5 7 9, 5 9 7.
    for (int32_t& v : t)
        v = list->At(v);
    Vantix::ArrayRef<int32_t> out = System::Array<int32_t>::New(static_cast<int32_t>(t.size()));
    std::copy(t.begin(), t.end(), out->begin());
    return out;
}

void AreaMeshBuilder::Rebuild()
{
    if (!ZavelEngine::Object::OperatorBool(currentMesh))
        return;
    // Cleared before the corner count is checked, so an outline with fewer than 3 corners leaves
    // an empty mesh and not the previous shape.
    currentMesh->Clear();
    Ref<ZavelEngine::MeshFilter> found;
    // Finds the section's filter by the mesh it holds; true includes inactive children.
    for (Ref<ZavelEngine::MeshFilter> f : *GetComponentsInChildren<ZavelEngine::MeshFilter>(true))
        if (f->get_sharedMesh().Get() == currentMesh.Get())
        {
            found = f;
            break;
        }
    const int32_t n = indices->Count();
    if (found.Get() == nullptr || n < 3)
        return;
    Vantix::ArrayRef<Vector3> vertices = System::Array<Vector3>::New(n);
    Vantix::ArrayRef<ZavelEngine::Vector2> uv = System::Array<ZavelEngine::Vector2>::New(n);
    // Texture coordinates alternate between (0, 0) and (1, 1) from corner to corner.
    for (int32_t k = 0; k < n; ++k)
    {
        (*vertices)[k] = points->At(indices->At(k));
        (*uv)[k] = k % 2 == 1 ? ZavelEngine::Vector2(1.0f, 1.0f) : ZavelEngine::Vector2(0.0f, 0.0f);
    }
    // Vertices go in before the triangles, whose indices refer to them.
    currentMesh->set_vertices(vertices);
    currentMesh->set_uv(uv);
    currentMesh->set_triangles(BuildFanTriangles());
    currentMesh->RecalculateNormals();
    currentMesh->RecalculateBounds();
    currentMesh->Optimize();
    found->set_sharedMesh(currentMesh);
}

// Joins vertices with exactly equal coordinates; nearly equal ones stay apart. With vertices A, B,
// A, C, the triangle 2 1 3 becomes 0 1 3, and once the second A is erased, 0 1 2.
void AreaMeshBuilder::Weld(std::vector<Vector3>& vertices, std::vector<int32_t>& triangles)
{
    std::map<std::tuple<float, float, float>, int32_t> first;
    std::vector<int32_t> removed;
    for (int32_t i = 0; i < static_cast<int32_t>(vertices.size()); ++i)
    {
        const Vector3 v = vertices[static_cast<size_t>(i)];
        auto [it, inserted] = first.emplace(std::make_tuple(v.x, v.y, v.z), i);
        if (inserted)
            continue;
        for (int32_t& t : triangles)
            if (t == i)
                t = it->second;
        removed.push_back(i);
    }
    // Highest index first, so that each erase leaves the indices still to be removed unchanged.
    std::sort(removed.rbegin(), removed.rend());
    for (int32_t r : removed)
    {
        vertices.erase(vertices.begin() + r);
        for (int32_t& t : triangles)
            if (t > r)
                --t;
    }
}

// Expects world positions and overwrites the caller's array with local ones.
void AreaMeshBuilder::SetVertices(Ref<ZavelEngine::Component> component, Vantix::ArrayRef<Vector3> points)
{
    Ref<ZavelEngine::Transform> t = component->get_transform();
    for (int32_t i = 0; i < points->Length(); ++i)
        (*points)[i] = t->InverseTransformPoint((*points)[i]);
    component->GetComponent<ZavelEngine::MeshFilter>()->get_sharedMesh()->set_vertices(points);
}

void AreaMeshBuilder::Combine()
{
    Vantix::ArrayRef<Ref<ZavelEngine::MeshFilter>> filters = GetComponentsInChildren<ZavelEngine::MeshFilter>();
    // Needs at least one mesh filter at or below this object; the first receives the result, and
    // the others keep their meshes.
    Ref<ZavelEngine::MeshFilter> target = (*filters)[0];
    // The combination by hand: every mesh's vertices in world space, its triangles after the
    // vertices so far.
    std::vector<Vector3> vertices;
    std::vector<int32_t> triangles;
    for (Ref<ZavelEngine::MeshFilter> f : *filters)
    {
        Ref<ZavelEngine::Mesh> mesh = f->get_sharedMesh();
        if (!ZavelEngine::Object::OperatorBool(mesh))
            continue;
        const ZavelEngine::Matrix4x4 toWorld = f->get_transform()->get_localToWorldMatrix();
        // Shifts the mesh's indices past the vertices already collected: after a mesh of 4
        // vertices, index 0 of the next becomes 4.
        const int32_t base = static_cast<int32_t>(vertices.size());
        for (const Vector3& v : *mesh->get_vertices())
            vertices.push_back(toWorld.MultiplyPoint3x4(v));
        for (int32_t t : *mesh->get_triangles())
            triangles.push_back(base + t);
    }
    // Read before the filter gets its new mesh, because the old name is carried over.
    Ref<ZavelEngine::Mesh> old = target->get_sharedMesh();
    Ref<ZavelEngine::Mesh> combined = ZavelEngine::Mesh::Create();
    combined->set_name(ZavelEngine::Object::OperatorBool(old) ? old->get_name() : Vantix::Str(kCombinedName));
    target->set_sharedMesh(combined);
    indices->Clear();
    // From world space into the builder's local space, before Weld compares coordinates.
    for (Vector3& v : vertices)
        v = get_transform()->InverseTransformPoint(v);
    Weld(vertices, triangles);
    Vantix::ArrayRef<Vector3> vs = System::Array<Vector3>::New(static_cast<int32_t>(vertices.size()));
    std::copy(vertices.begin(), vertices.end(), vs->begin());
    Vantix::ArrayRef<int32_t> ts = System::Array<int32_t>::New(static_cast<int32_t>(triangles.size()));
    std::copy(triangles.begin(), triangles.end(), ts->begin());
    // Only vertices and triangles are taken over; normals and bounds are computed anew.
    combined->set_vertices(vs);
    combined->set_triangles(ts);
    combined->RecalculateNormals();
    combined->RecalculateBounds();
    combined->Optimize();
}
} // namespace Game

VANTIX_DEFINE(Game::AreaSection, System::Object, "Assembly-CSharp.dll", "Game", "AreaSection", Vantix::kTypePublic) {}
VANTIX_DEFINE(Game::AreaMeshBuilder, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "AreaMeshBuilder", Vantix::kTypePublic) {}
