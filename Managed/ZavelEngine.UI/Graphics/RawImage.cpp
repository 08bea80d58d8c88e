/*
 * Draws a texture as one quad over the graphic's rectangle, with texture coordinates taken from
 * the corners of a UV rectangle. The setters store a value and mark what must be rebuilt; the
 * vertices are written later, when OnPopulateMeshImpl runs. Mesh building and sizing both ask
 * GetMainTexture, so they follow the same fallback from own texture to material texture to the
 * base graphic's.
 */
#include "Managed/ZavelEngine.UI/Graphics/RawImage.h"

#include "Managed/ZavelEngine/Math/Mathf.h"

using namespace Vantix;

namespace ZavelEngine::UI
{
inline namespace Drawing
{
RawImage::RawImage()
{
    m_UVRect = Rect(0, 0, 1, 1);
    SetUseLegacyMesh(false);
}

void RawImage::SetTexture(Ref<Texture> value)
{
    if (SameEngineObject(m_Texture, value))
        return;
    m_Texture = value;
    MarkVerticesDirty();
    MarkMaterialDirty();
}

void RawImage::SetUVRect(Rect value)
{
    if (Rect::IsEqual(m_UVRect, value))
        return;
    m_UVRect = value;
    MarkVerticesDirty();
}

Ref<Texture> RawImage::GetMainTextureImpl()
{
    if (IsAlive(m_Texture))
        return m_Texture;
    Ref<Material> material = GetMaterial();
    if (IsAlive(material))
        if (Ref<Texture> t = material->get_mainTexture(); IsAlive(t))
            return t;
    return Graphic::GetMainTextureImpl();
}

void RawImage::SizeToContentImpl()
{
    Ref<Texture> tex = GetMainTexture();
    if (!IsAlive(tex))
        return;
    // The size covers just the part of the texture that is shown: 256 x 128 texels with a UV
    // rectangle 0.5 wide and 1 high give 128 x 128.
    const float w = Mathf::Round(static_cast<float>(tex->get_width()) * m_UVRect.GetWidth());
    const float h = Mathf::Round(static_cast<float>(tex->get_height()) * m_UVRect.GetHeight());
    Ref<RectTransform> rect = GetRectTransform();
    // With both anchors on one point, sizeDelta is the size itself; with anchors apart it would be
    // added to the span between them.
    rect->set_anchorMax(rect->get_anchorMin());
    rect->set_sizeDelta(Vector2(w, h));
}

void RawImage::OnPopulateMeshImpl(Ref<VertexHelper> vh)
{
    Ref<Texture> tex = GetMainTexture();
    // Emptied before the texture test, so that a graphic whose texture is gone ends up with no
    // geometry instead of its old quad.
    vh->Reset();
    if (!IsAlive(tex))
        return;
    const Rect r = GetSnappedRect();
    const float x0 = r.GetX(), y0 = r.GetY(), x1 = r.GetX() + r.GetWidth(), y1 = r.GetY() + r.GetHeight();
    const Color32 c = GetColor().ToColor32();
    const float u0 = m_UVRect.GetXMin(), v0 = m_UVRect.GetYMin(), u1 = m_UVRect.GetXMax(), v1 = m_UVRect.GetYMax();
    vh->AppendVertex(Vector3(x0, y0, 0), c, Vector2(u0, v0));
    vh->AppendVertex(Vector3(x0, y1, 0), c, Vector2(u0, v1));
    vh->AppendVertex(Vector3(x1, y1, 0), c, Vector2(u1, v1));
    vh->AppendVertex(Vector3(x1, y0, 0), c, Vector2(u1, v0));
    // The corners run bottom left, top left, top right, bottom right; the two triangles share the
    // diagonal from 0 to 2.
    vh->AppendTriangle(0, 1, 2);
    vh->AppendTriangle(2, 3, 0);
}

} // namespace Drawing
} // namespace ZavelEngine::UI

using namespace ZavelEngine::UI;

VANTIX_DEFINE(RawImage, MaskedGraphic, "ZavelEngine.UI.dll", "ZavelEngine.UI", "RawImage", kTypePublic)
{
    b.Attr(Vantix::Attr<ComponentMenuAttribute>("UI/Raw Image"));
}
