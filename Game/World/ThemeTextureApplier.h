// Puts the current theme's world texture (its sixth sprite's) on a renderer's shared material,
// once, when the component starts.
#pragma once

#include "Managed/ZavelEngine/Core/Behaviour.h"
#include "Managed/ZavelEngine/Rendering/Rendering.h"

namespace Game
{
using Vantix::Ref;

struct ThemeTextureApplier : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(ThemeTextureApplier);
    VANTIX_FIELD(Ref<ZavelEngine::Renderer>, renderer);
    // Without a theme sprite, a renderer or a material the material is left as it is.
    void Start();
};
} // namespace Game
