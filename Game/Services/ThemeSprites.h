// The current theme's sprites, one set per scene, put on the scene's object in its data. World
// materials take their texture from the sixth (ThemeTextureApplier).
#pragma once

#include "Game/Common/Singleton.h"
#include "Managed/ZavelEngine/Core/Behaviour.h"
#include "Managed/ZavelEngine/Rendering/Sprites.h"
#include "Platform/Vantix/VantixArray.h"

namespace Game
{
using Vantix::Ref;

struct ThemeSprites : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(ThemeSprites);
    VANTIX_FIELD(Vantix::ArrayRef<Ref<ZavelEngine::Sprite>>, sprites);

    ThemeSprites();
    void OnDestroy();
    static Ref<ThemeSprites> GetInstanceOrNull() { return ComponentSingleton<ThemeSprites>::GetInstanceOrNull(); }
    // Null without a theme in the scene or when it has fewer than six sprites.
    static Ref<ZavelEngine::Sprite> GetSprite6();
};
} // namespace Game
