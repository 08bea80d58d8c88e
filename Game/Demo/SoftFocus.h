// The demo camera's image filter: the picture goes through a texture of half its size and back,
// which softens its edges (the copy filters bilinearly both ways).
#pragma once

#include "Managed/ZavelEngine/Core/Behaviour.h"
#include "Managed/ZavelEngine/Rendering/Rendering.h"

namespace Game
{
struct SoftFocus : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(SoftFocus);
    VANTIX_FIELD(int32_t, downsample) = 2; // the picture's size over the soft copy's, 1 to 16
    VANTIX_FIELD(Vantix::Ref<ZavelEngine::RenderTexture>, m_Half, Vantix::kFieldPrivate);

    void OnRenderImage(Vantix::Ref<ZavelEngine::RenderTexture> source, Vantix::Ref<ZavelEngine::RenderTexture> destination);
    void OnDestroy();
};
} // namespace Game
