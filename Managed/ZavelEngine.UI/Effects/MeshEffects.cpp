/*
 * Edits a graphic's mesh after it is built, for the shadow, outline and position-to-UV effects. A
 * mesh pass exports the helper's vertices as a triangle stream into a pooled list, appends offset
 * copies, then resets the helper and loads the longer stream back. Outline runs Shadow's copy step
 * four times over one list. The property setters only store a value and mark the graphic's
 * vertices dirty, so the new look appears when the mesh is next rebuilt.
 */
#include "Managed/ZavelEngine.UI/Effects/MeshEffects.h"

#include <algorithm>

#include "Managed/ZavelEngine/Math/Mathf.h"

using namespace Vantix;

namespace ZavelEngine::UI
{
inline namespace Drawing
{
Ref<Graphic> BaseMeshEffect::GetGraphic()
{
    // The lookup runs again when the cached graphic is gone; the result may still be dead, so
    // callers test it.
    if (!IsAlive(m_Graphic))
        m_Graphic = GetComponent<Graphic>();
    return m_Graphic;
}

void BaseMeshEffect::MarkGraphicDirty()
{
    if (Ref<Graphic> g = GetGraphic(); IsAlive(g))
        g->MarkVerticesDirty();
}

void BaseMeshEffect::ModifyMeshLegacyImpl(Ref<Mesh> mesh)
{
    Ref<VertexHelper> vh = New<VertexHelper>(mesh);
    try
    {
        ModifyMesh(vh);
        vh->WriteToMesh(mesh);
    }
    catch (...)
    {
        // The helper is disposed on both the failing and the normal path, and the exception
        // travels on; a failed ModifyMesh leaves the mesh unwritten.
        vh->Dispose();
        throw;
    }
    vh->Dispose();
}

void Shadow::SetEffectColor(Color value)
{
    m_EffectColor = value;
    MarkGraphicDirty();
}

void Shadow::SetEffectDistance(Vector2 value)
{
    // Clamping comes before the comparison, so asking for 700 while already at 600 counts as no
    // change.
    value.x = std::clamp(value.x, -kMaxEffectDistance, kMaxEffectDistance);
    value.y = std::clamp(value.y, -kMaxEffectDistance, kMaxEffectDistance);
    const float dx = value.x - m_EffectDistance.x, dy = value.y - m_EffectDistance.y;
    // Squared length: moves shorter than about 0.00001 units are dropped without dirtying the
    // graphic.
    if (dx * dx + dy * dy < 9.9999994e-11f)
        return;
    m_EffectDistance = value;
    MarkGraphicDirty();
}

void Shadow::SetUseGraphicAlpha(bool value)
{
    m_UseGraphicAlpha = value;
    MarkGraphicDirty();
}

void Shadow::AppendShadowCopies(ListRef<UIVertex> verts, Color32 color, int32_t start, int32_t end, float x, float y)
{
    // Grows the list once up front: 6 vertices with the range 0 to 6 need room for 12.
    const int32_t needed = verts->Count() + end - start;
    if (verts->Capacity() < needed)
        verts->SetCapacity(needed);
    for (int32_t i = start; i < end; ++i)
    {
        // The vertex is a local copy: it is appended untouched first, then shifted, recoloured and
        // put back at its old index. Shadows thus stay earlier in the stream than the clean copy,
        // which draws over them.
        UIVertex v = verts->At(i);
        verts->Add(v);
        v.position.x += x;
        v.position.y += y;
        Color32 k = color;
        // The slot still holds its original colour here, so the two alphas multiply: 128 and 128
        // give 128 * 128 / 255 = 64.
        if (m_UseGraphicAlpha)
            k.a = static_cast<uint8_t>(static_cast<int32_t>(color.a) * static_cast<int32_t>(verts->At(i).color.a) / 255);
        v.color = k;
        verts->Set(i, v);
    }
}

void Shadow::ModifyMeshImpl(Ref<VertexHelper> vh)
{
    if (!IsActiveAndEnabled())
        return;
    ListRef<UIVertex> verts = ListReusePool<UIVertex>::Get();
    vh->ExportTriangleStream(verts);
    AppendShadowCopies(verts, m_EffectColor.ToColor32(), 0, verts->Count(), m_EffectDistance.x, m_EffectDistance.y);
    // Reset must follow the export, since from here on the list is what carries the geometry.
    vh->Reset();
    vh->LoadTriangleStream(verts);
    ListReusePool<UIVertex>::Release(verts);
}

void Outline::ModifyMeshImpl(Ref<VertexHelper> vh)
{
    if (!IsActiveAndEnabled())
        return;
    ListRef<UIVertex> verts = ListReusePool<UIVertex>::Get();
    vh->ExportTriangleStream(verts);
    const int32_t n = verts->Count();
    // Four shadows plus the clean geometry make five times the vertices, reserved once so that the
    // four passes need not grow the list.
    if (verts->Capacity() < n * 5)
        verts->SetCapacity(n * 5);
    const Color32 c = m_EffectColor.ToColor32();
    const float x = m_EffectDistance.x, y = m_EffectDistance.y;
    AppendShadowCopies(verts, c, 0, n, x, y);
    // Each pass works on the clean copy the previous one appended. With n = 6, pass one shades 0
    // to 6 and leaves clean vertices at 6 to 12, which pass two shades in turn; after pass four
    // the clean ones sit at 24 to 30, on top. Changing these ranges would shade a shadow again.
    AppendShadowCopies(verts, c, n, 2 * n, x, -y);
    AppendShadowCopies(verts, c, 2 * n, 3 * n, -x, y);
    AppendShadowCopies(verts, c, 3 * n, 4 * n, -x, -y);
    vh->Reset();
    vh->LoadTriangleStream(verts);
    ListReusePool<UIVertex>::Release(verts);
}

void PositionAsUV1::ModifyMeshImpl(Ref<VertexHelper> vh)
{
    UIVertex v;
    for (int32_t i = 0; i < vh->GetVertexCount(); ++i)
    {
        vh->ReadVertex(v, i);
        // Only x and y are kept: a vertex at (10, 20, 5) gets uv1 (10, 20). Reading and writing
        // the whole vertex preserves its other channels.
        v.uv1 = Vector2(v.position.x, v.position.y);
        vh->WriteVertex(v, i);
    }
}
} // namespace Drawing
} // namespace ZavelEngine::UI

using namespace ZavelEngine::UI;

VANTIX_DEFINE(BaseMeshEffect, UIComponent, "ZavelEngine.UI.dll", "ZavelEngine.UI", "BaseMeshEffect", kTypePublic | kTypeAbstract) {}
VANTIX_DEFINE(Shadow, BaseMeshEffect, "ZavelEngine.UI.dll", "ZavelEngine.UI", "Shadow", kTypePublic)
{
    b.Attr(Vantix::Attr<ComponentMenuAttribute>("UI/Effects/Shadow"));
}
VANTIX_DEFINE(Outline, Shadow, "ZavelEngine.UI.dll", "ZavelEngine.UI", "Outline", kTypePublic)
{
    b.Attr(Vantix::Attr<ComponentMenuAttribute>("UI/Effects/Outline"));
}
VANTIX_DEFINE(PositionAsUV1, BaseMeshEffect, "ZavelEngine.UI.dll", "ZavelEngine.UI", "PositionAsUV1", kTypePublic)
{
    b.Attr(Vantix::Attr<ComponentMenuAttribute>("UI/Effects/Position As UV1"));
}
