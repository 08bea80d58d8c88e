// RawImage: any engine texture (not only a sprite) drawn over the rectangle, showing the part of
// it that a UV rectangle names.
#pragma once

#include "Managed/ZavelEngine.UI/Masking/Masking.h"

namespace ZavelEngine::UI
{
inline namespace Drawing
{
struct RawImage : MaskedGraphic
{
    VANTIX_OBJECT(RawImage);
    VANTIX_FIELD(Ref<Texture>, m_Texture, Vantix::kFieldPrivate, Vantix::Attr<Vantix::SerializeField>(),
                 Vantix::Attr<Vantix::FormerlySerializedAsAttribute>("m_Tex"));
    VANTIX_FIELD(Rect, m_UVRect, Vantix::kFieldPrivate, Vantix::Attr<Vantix::SerializeField>()) = Rect(0, 0, 1, 1);

    RawImage();
    Ref<Texture> GetTexture() const { return m_Texture; }
    void SetTexture(Ref<Texture> value);
    Rect GetUVRect() const { return m_UVRect; }
    void SetUVRect(Rect value);

    VANTIX_OVERRIDE(Ref<Texture>, GetMainTexture, ());
    VANTIX_OVERRIDE(void, SizeToContent, ());
    VANTIX_OVERRIDE(void, OnPopulateMesh, (Ref<VertexHelper> vh));
};

} // namespace Drawing
} // namespace ZavelEngine::UI
