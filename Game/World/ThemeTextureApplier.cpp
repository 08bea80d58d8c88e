#include "Game/World/ThemeTextureApplier.h"

#include "Game/Services/ThemeSprites.h"

namespace Game
{
using ZavelEngine::Object;

void ThemeTextureApplier::Start()
{
    // A scene without a theme keeps the material's own texture; no line, as every copy starts.
    Ref<ZavelEngine::Sprite> sprite = ThemeSprites::GetSprite6();
    if (!Object::OperatorBool(sprite) || !Object::OperatorBool(renderer))
        return;
    Ref<ZavelEngine::Material> material = renderer->get_sharedMaterial();
    if (Object::OperatorBool(material))
        material->set_mainTexture(sprite->get_texture());
}
} // namespace Game

VANTIX_DEFINE(Game::ThemeTextureApplier, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "ThemeTextureApplier", Vantix::kTypePublic) {}
