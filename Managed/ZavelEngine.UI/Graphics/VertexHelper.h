// The UI mesh builder: one pooled list per vertex channel (the layout the engine's mesh setters
// take), filled by a graphic, edited in place by mesh modifiers and written into a mesh. Converts
// to and from the one-record-per-vertex UIVertex form the effects work on.
#pragma once

#include "Managed/ZavelEngine.UI/Core/UICollections.h"
#include "Managed/ZavelEngine/Math/Color.h"
#include "Managed/ZavelEngine/Math/Vector.h"
#include "Managed/ZavelEngine/Text/TextRendering.h"

namespace ZavelEngine
{
struct Mesh;
struct CanvasRenderer;
}

namespace ZavelEngine::UI
{
inline namespace Drawing
{
struct VertexHelper : System::Object
{
    VANTIX_OBJECT(VertexHelper);
    VANTIX_FIELD(ListRef<Vector3>, m_Positions, Vantix::kFieldPrivate);
    VANTIX_FIELD(ListRef<Color32>, m_Colors, Vantix::kFieldPrivate);
    VANTIX_FIELD(ListRef<Vector2>, m_Uv0S, Vantix::kFieldPrivate);
    VANTIX_FIELD(ListRef<Vector2>, m_Uv1S, Vantix::kFieldPrivate);
    VANTIX_FIELD(ListRef<Vector3>, m_Normals, Vantix::kFieldPrivate);
    VANTIX_FIELD(ListRef<Vector4>, m_Tangents, Vantix::kFieldPrivate);
    VANTIX_FIELD(ListRef<int32_t>, m_Indices, Vantix::kFieldPrivate);

    // Meshes of this many vertices or more are refused (16-bit indices with room to spare).
    static constexpr int32_t kMaxVertices = 65000;
    static Vector3 DefaultNormal() { return Vector3(0, 0, -1); }
    static Vector4 DefaultTangent() { return Vector4(1, 0, 0, -1); }

    VertexHelper();
    explicit VertexHelper(Ref<Mesh> mesh);

    void Reset();
    int32_t GetVertexCount() const;
    int32_t GetIndexCount() const;
    void AppendVertex(Vector3 position, Color32 color, Vector2 uv0, Vector2 uv1, Vector3 normal, Vector4 tangent);
    void AppendVertex(Vector3 position, Color32 color, Vector2 uv0);
    void AppendVertex(const UIVertex& v);
    void AppendTriangle(int32_t a, int32_t b, int32_t c);
    void AppendQuad(Vantix::ArrayRef<UIVertex> quad);
    void ReadVertex(UIVertex& vertex, int32_t i);
    void WriteVertex(const UIVertex& vertex, int32_t i);
    void LoadVertexStream(ListRef<UIVertex> vertices, ListRef<int32_t> indices);
    void LoadTriangleStream(ListRef<UIVertex> vertices);
    void ExportTriangleStream(ListRef<UIVertex> out);
    void WriteToMesh(Ref<Mesh> mesh);
    // The vertices written straight into the renderer, as WriteToMesh and SetMesh would leave
    // it; false (nothing changed) when they must go through a mesh.
    bool WriteToCanvasRenderer(Ref<CanvasRenderer> renderer);
    void Dispose();

    // Read access for tests and effects.
    ListRef<Vector3> Positions() const { return m_Positions; }
    ListRef<Color32> Colors() const { return m_Colors; }
    ListRef<Vector2> Uv0S() const { return m_Uv0S; }
    ListRef<Vector2> Uv1S() const { return m_Uv1S; }
    ListRef<int32_t> Indices() const { return m_Indices; }

private:
    void TakeLists();
    void CheckLive() const;
    // Index-out-of-range unless every vertex channel has element i.
    void CheckVertexIndex(int32_t i) const;
};
} // namespace Drawing
} // namespace ZavelEngine::UI
