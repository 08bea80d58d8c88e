// Flat meshes made at run time: points are grouped into sections, and the current section is
// shown as a double-sided triangle fan by a child object. Combine merges the meshes of all child
// filters into one and welds vertices that share a position.
#pragma once

#include <vector>

#include "Managed/ZavelEngine/Core/Behaviour.h"
#include "Managed/ZavelEngine/Math/Vector.h"
#include "Platform/Vantix/VantixArray.h"
#include "Platform/Vantix/VantixCollections.h"

namespace ZavelEngine
{
struct GameObject;
struct Mesh;
} // namespace ZavelEngine

namespace Game
{
using Vantix::Ref;
using Vantix::ListRef;

struct AreaSection : System::Object
{
    VANTIX_OBJECT(AreaSection);
    VANTIX_FIELD(ListRef<int32_t>, indices);
    AreaSection() { indices = Vantix::New<Vantix::List<int32_t>>(); }
};

struct AreaMeshBuilder : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(AreaMeshBuilder);
    VANTIX_FIELD(float, heightOffset) = 0.015f;
    VANTIX_FIELD(ListRef<ZavelEngine::Vector3>, points, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(ListRef<int32_t>, indices, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(ListRef<Ref<AreaSection>>, sections, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(Ref<ZavelEngine::Mesh>, currentMesh, Vantix::kFieldNotSerialized);

    static constexpr const char* kSectionName = "AreaSection";
    static constexpr const char* kMeshName = "AreaMesh";
    static constexpr const char* kCombinedName = "AreaCombined";

    AreaMeshBuilder();
    Ref<ZavelEngine::GameObject> NewSection();
    void AddPoint(ZavelEngine::Vector3 point);
    void AddIndex(int32_t index);
    void Rebuild();
    void Combine();
    Vantix::ArrayRef<int32_t> BuildFanTriangles();
    // Both faces of the fan around the list's first value; empty for fewer than two values.
    static Vantix::ArrayRef<int32_t> BuildFanTrianglesFor(ListRef<int32_t> list);
    // The fan of n vertices around vertex 0, front then back: 6n - 12 entries.
    static std::vector<int32_t> FanTriangles(int32_t n);
    // Merges vertices at one position into the first of them and drops the rest, renumbering
    // the triangles.
    static void Weld(std::vector<ZavelEngine::Vector3>& vertices, std::vector<int32_t>& triangles);
    // Converts the world points to the component's local space in place and makes them the
    // vertices of the shared mesh of the component's mesh filter.
    static void SetVertices(Ref<ZavelEngine::Component> component, Vantix::ArrayRef<ZavelEngine::Vector3> points);
};
} // namespace Game
