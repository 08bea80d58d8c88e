/*
 * Collects mesh data in seven parallel lists, six vertex channels and one of indices, then hands
 * them to a mesh or a canvas renderer. The lists are borrowed from pools on construction and given
 * back by Dispose, after which CheckLive makes further use throw. Appending a vertex adds to all
 * six channels, so one index names the same vertex in each. Loading from a mesh or a stream can
 * break that equality, which is why indexed reads and writes check each channel.
 */
#include "Managed/ZavelEngine.UI/Graphics/VertexHelper.h"

#include "Managed/ZavelEngine/UI/Canvas.h"
#include "Managed/ZavelEngine/Rendering/Rendering.h"
#include "Platform/Vantix/VantixException.h"

using namespace Vantix;

namespace ZavelEngine::UI
{
inline namespace Drawing
{
namespace
{
// Appends to the list. A null array adds nothing, so a channel the mesh lacks stays shorter than
// the positions.
template<class T>
void CopyInto(ListRef<T> list, const ArrayRef<T>& from)
{
    if (from.Get() == nullptr)
        return;
    for (int32_t i = 0; i < from->Length(); ++i)
        list->Add(from->Data()[i]);
}
} // namespace

VertexHelper::VertexHelper() { TakeLists(); }

VertexHelper::VertexHelper(Ref<Mesh> mesh)
{
    TakeLists();
    CopyInto(m_Positions, mesh->get_vertices());
    CopyInto(m_Colors, mesh->get_colors32());
    CopyInto(m_Uv0S, mesh->get_uv());
    CopyInto(m_Uv1S, mesh->get_uv2());
    CopyInto(m_Normals, mesh->get_normals());
    CopyInto(m_Tangents, mesh->get_tangents());
    // Just the indices of submesh 0 are taken, while the vertex channels are copied whole.
    CopyInto(m_Indices, mesh->GetIndices(0));
}

// Each list taken here needs its matching Release in Dispose; a new channel must be added in both
// places.
void VertexHelper::TakeLists()
{
    m_Positions = ListReusePool<Vector3>::Get();
    m_Colors = ListReusePool<Color32>::Get();
    m_Uv0S = ListReusePool<Vector2>::Get();
    m_Uv1S = ListReusePool<Vector2>::Get();
    m_Normals = ListReusePool<Vector3>::Get();
    m_Tangents = ListReusePool<Vector4>::Get();
    m_Indices = ListReusePool<int32_t>::Get();
}

// A disposed helper has no lists: every use raises a null-reference exception.
void VertexHelper::CheckLive() const
{
    if (m_Positions.Get() == nullptr)
        Throw<System::NullReferenceException>("The vertex helper was disposed");
}

// Empties the lists but keeps them, so the helper can be filled again without going back to the
// pools.
void VertexHelper::Reset()
{
    CheckLive();
    m_Positions->Clear();
    m_Colors->Clear();
    m_Uv0S->Clear();
    m_Uv1S->Clear();
    m_Normals->Clear();
    m_Tangents->Clear();
    m_Indices->Clear();
}

int32_t VertexHelper::GetVertexCount() const
{
    CheckLive();
    return m_Positions->Count();
}
int32_t VertexHelper::GetIndexCount() const
{
    CheckLive();
    return m_Indices->Count();
}

// The other appending overloads end up here. Add to each channel or to none, since the lists must
// stay equally long.
void VertexHelper::AppendVertex(Vector3 position, Color32 color, Vector2 uv0, Vector2 uv1, Vector3 normal, Vector4 tangent)
{
    CheckLive();
    // A live helper has all seven lists (Dispose drops them together).
    m_Positions.Get()->Add(position);
    m_Colors.Get()->Add(color);
    m_Uv0S.Get()->Add(uv0);
    m_Uv1S.Get()->Add(uv1);
    m_Normals.Get()->Add(normal);
    m_Tangents.Get()->Add(tangent);
}
void VertexHelper::AppendVertex(Vector3 position, Color32 color, Vector2 uv0)
{
    // Callers with one texture coordinate get a zero second one and the default normal and
    // tangent, so no channel is left short.
    AppendVertex(position, color, uv0, Vector2(0, 0), DefaultNormal(), DefaultTangent());
}
void VertexHelper::AppendVertex(const UIVertex& v) { AppendVertex(v.position, v.color, v.uv0, v.uv1, v.normal, v.tangent); }

// Indices are absolute positions in the vertex lists and are stored without a range check.
void VertexHelper::AppendTriangle(int32_t a, int32_t b, int32_t c)
{
    CheckLive();
    System::Collections::Generic::List<int32_t>& indices = *m_Indices.Get();
    indices.Add(a);
    indices.Add(b);
    indices.Add(c);
}

void VertexHelper::AppendQuad(ArrayRef<UIVertex> quad)
{
    // Read before anything is added, since it is the index of the quad's first vertex; the call
    // also checks that the helper is live. With 8 vertices present, the quad's indices are 8, 9,
    // 10, 10, 11, 8.
    const int32_t start = GetVertexCount();
    if (quad.Get() != nullptr && quad->Length() >= 4)
    {
        // The whole quad is there (the text's glyphs, every frame): no test per vertex.
        const UIVertex* v = quad->Data();
        for (int32_t i = 0; i < 4; ++i)
        {
            m_Positions.Get()->Add(v[i].position);
            m_Colors.Get()->Add(v[i].color);
            m_Uv0S.Get()->Add(v[i].uv0);
            m_Uv1S.Get()->Add(v[i].uv1);
            m_Normals.Get()->Add(v[i].normal);
            m_Tangents.Get()->Add(v[i].tangent);
        }
        System::Collections::Generic::List<int32_t>& indices = *m_Indices.Get();
        for (int32_t index : {start, start + 1, start + 2, start + 2, start + 3, start})
            indices.Add(index);
        return;
    }
    // Reached only for a null or short array, and it ends in an exception. Null throws before
    // anything is added; an array of two adds both vertices, then throws at i = 2 before any index
    // is written.
    for (int32_t i = 0; i < 4; ++i)
    {
        if (quad.Get() == nullptr)
            Throw<System::NullReferenceException>();
        if (i >= quad->Length())
            Throw<System::IndexOutOfRangeException>("Index was outside the bounds of the array.");
        AppendVertex(quad->Data()[i]);
    }
    AppendTriangle(start, start + 1, start + 2);
    AppendTriangle(start + 2, start + 3, start);
}

void VertexHelper::CheckVertexIndex(int32_t i) const
{
    CheckLive();
    // Every channel is checked first: after a load or a mesh copy the lists can differ in length,
    // and a write must not stop half way.
    const int32_t counts[] = {m_Positions->Count(), m_Colors->Count(), m_Uv0S->Count(),
                              m_Uv1S->Count(), m_Normals->Count(), m_Tangents->Count()};
    // One short channel is enough to refuse the index, and on an empty helper each index is
    // refused.
    for (int32_t count : counts)
        if (i < 0 || i >= count)
            Throw<System::IndexOutOfRangeException>("Index was outside the bounds of the array.");
}

void VertexHelper::ReadVertex(UIVertex& vertex, int32_t i)
{
    CheckVertexIndex(i);
    vertex.position = m_Positions->At(i);
    vertex.color = m_Colors->At(i);
    vertex.uv0 = m_Uv0S->At(i);
    vertex.uv1 = m_Uv1S->At(i);
    vertex.normal = m_Normals->At(i);
    vertex.tangent = m_Tangents->At(i);
}

void VertexHelper::WriteVertex(const UIVertex& vertex, int32_t i)
{
    // Checked before the first Set, so a bad index changes none of the channels.
    CheckVertexIndex(i);
    m_Positions->Set(i, vertex.position);
    m_Colors->Set(i, vertex.color);
    m_Uv0S->Set(i, vertex.uv0);
    m_Uv1S->Set(i, vertex.uv1);
    m_Normals->Set(i, vertex.normal);
    m_Tangents->Set(i, vertex.tangent);
}

void VertexHelper::LoadVertexStream(ListRef<UIVertex> vertices, ListRef<int32_t> indices)
{
    CheckLive();
    // Either argument may be null and is then skipped, so vertices or indices can be loaded alone.
    // Index values are added as they are, with no offset for vertices already held.
    if (vertices.Get() != nullptr)
        CanvasRenderer::SplitUIVertexStreamsInternal(vertices, m_Positions, m_Colors, m_Uv0S, m_Uv1S, m_Normals, m_Tangents);
    if (indices.Get() != nullptr)
        m_Indices->AddRange(indices);
}

void VertexHelper::LoadTriangleStream(ListRef<UIVertex> vertices)
{
    CheckLive();
    if (vertices.Get() == nullptr)
        return;
    // The index list is passed along too, so the caller supplies no separate indices.
    CanvasRenderer::SplitStreams(vertices, m_Positions, m_Colors, m_Uv0S, m_Uv1S, m_Normals, m_Tangents, m_Indices);
}

void VertexHelper::ExportTriangleStream(ListRef<UIVertex> out)
{
    CheckLive();
    if (out.Get() == nullptr)
        return;
    CanvasRenderer::CreateUIVertexStream(out, m_Positions, m_Colors, m_Uv0S, m_Uv1S, m_Normals, m_Tangents, m_Indices);
}

void VertexHelper::WriteToMesh(Ref<Mesh> mesh)
{
    CheckLive();
    mesh->Clear();
    // The comparison is >=, so a count equal to kMaxVertices is already refused.
    if (m_Positions->Count() >= kMaxVertices)
        Throw<System::ArgumentException>("Mesh can not have more than 65000 vertices");
    // Positions go in first because they set the mesh's vertex count, which the other channels
    // have to match. Triangles follow once the vertices they refer to exist, and the bounds are
    // computed from the finished data.
    mesh->SetVerticesInternal(m_Positions);
    mesh->SetColors32Internal(m_Colors);
    mesh->SetUVsFromList(0, m_Uv0S);
    mesh->SetUVsFromList(1, m_Uv1S);
    mesh->SetNormalsInternal(m_Normals);
    mesh->SetTangentsInternal(m_Tangents);
    mesh->SetTrianglesInternal(m_Indices, 0);
    mesh->RecalculateBounds();
}

bool VertexHelper::WriteToCanvasRenderer(Ref<CanvasRenderer> renderer)
{
    CheckLive();
    // The limit is tested before the renderer is touched, so on an exception it keeps the geometry
    // it had.
    if (m_Positions->Count() >= kMaxVertices)
        Throw<System::ArgumentException>("Mesh can not have more than 65000 vertices");
    return renderer->SetVertexStreamsInternal(m_Positions, m_Colors, m_Uv0S, m_Uv1S, m_Normals, m_Tangents, m_Indices);
}

void VertexHelper::Dispose()
{
    ListReusePool<Vector3>::Release(m_Positions);
    ListReusePool<Color32>::Release(m_Colors);
    ListReusePool<Vector2>::Release(m_Uv0S);
    ListReusePool<Vector2>::Release(m_Uv1S);
    ListReusePool<Vector3>::Release(m_Normals);
    ListReusePool<Vector4>::Release(m_Tangents);
    ListReusePool<int32_t>::Release(m_Indices);
    // The references are dropped because a released list may be handed to another user of the
    // pool. A null m_Positions is also the mark that CheckLive tests for a disposed helper.
    m_Positions = nullptr;
    m_Colors = nullptr;
    m_Uv0S = nullptr;
    m_Uv1S = nullptr;
    m_Normals = nullptr;
    m_Tangents = nullptr;
    m_Indices = nullptr;
}
} // namespace Drawing
} // namespace ZavelEngine::UI

VANTIX_DEFINE(ZavelEngine::UI::VertexHelper, System::Object, "ZavelEngine.UI.dll", "ZavelEngine.UI", "VertexHelper", Vantix::kTypePublic)
{
    VANTIX_METHOD(Dispose);
    b.Implements<System::IDisposableTag>(); // after Dispose: its slot takes the method of that name
}
