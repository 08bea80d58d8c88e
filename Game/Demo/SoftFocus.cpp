/*
 * Blurs the camera picture by copying it into a smaller texture and from there to the destination;
 * that texture is kept between frames and destroyed with the component.
 */
#include "Game/Demo/SoftFocus.h"

namespace ZE = ZavelEngine;

namespace Game
{
void SoftFocus::OnRenderImage(Vantix::Ref<ZE::RenderTexture> source, Vantix::Ref<ZE::RenderTexture> destination)
{
    const int32_t by = downsample < 1 ? 1 : downsample > 16 ? 16 : downsample;
    // Integer division can give 0 for a tiny picture, so each side is held at 1 or more: 1920 by 2
    // gives 960, 1 by 2 gives 1.
    const int32_t width = source->get_width() / by > 0 ? source->get_width() / by : 1;
    const int32_t height = source->get_height() / by > 0 ? source->get_height() / by : 1;
    // Made again only when the picture's size changes.
    if (m_Half == nullptr || m_Half->get_width() != width || m_Half->get_height() != height)
    {
        if (m_Half != nullptr)
            ZE::Object::Destroy(m_Half);
        m_Half = ZE::RenderTexture::Create(width, height, 0);
    }
    ZE::Graphics::Blit(source, m_Half);
    ZE::Graphics::Blit(m_Half, destination);
}

void SoftFocus::OnDestroy()
{
    if (m_Half != nullptr)
        ZE::Object::Destroy(m_Half);
    m_Half = nullptr;
}
} // namespace Game

VANTIX_DEFINE(Game::SoftFocus, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "SoftFocus", Vantix::kTypePublic)
{
    VANTIX_METHOD(OnDestroy);
}
