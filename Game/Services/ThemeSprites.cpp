/*
 * Makes a theme component the shared instance when it is constructed, withdraws it on destruction,
 * and reads the sixth sprite through it.
 */
#include "Game/Services/ThemeSprites.h"

namespace Game
{
ThemeSprites::ThemeSprites()
{
    ComponentSingleton<ThemeSprites>::Construct(this);
}

void ThemeSprites::OnDestroy()
{
    // If another theme has already become the instance, destroying this one must not clear it.
    if (ComponentSingleton<ThemeSprites>::GetInstanceOrNull().Get() == this)
        ComponentSingleton<ThemeSprites>::ClearInstance();
}

Ref<ZavelEngine::Sprite> ThemeSprites::GetSprite6()
{
    Ref<ThemeSprites> theme = GetInstanceOrNull();
    if (!ZavelEngine::Object::OperatorBool(theme) || theme->sprites.Get() == nullptr || theme->sprites->Length() < 6)
        return nullptr;
    return (*theme->sprites)[5];
}
} // namespace Game

VANTIX_DEFINE(Game::ThemeSprites, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "ThemeSprites", Vantix::kTypePublic) {}
