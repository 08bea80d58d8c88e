/*
 * Passes presses and releases on a world object to the input module. Both ask whether input is
 * allowed for this object, but the release then reports the object now under the pointer, which
 * may be a different one.
 */
#include "Game/World/WorldTapRelay.h"

#include "Game/Input/GameInputModule.h"
#include "Managed/ZavelEngine.UI/Core/UIComponent.h"

namespace Game
{
void WorldTapRelay::ReceivePointerDown(Ref<ZavelEngine::UI::PointerData>)
{
    if (GameInputModule::IsInputAllowedFor(get_gameObject()))
        GameInputModule::OnPointerDown(get_gameObject());
}

void WorldTapRelay::ReceivePointerUp(Ref<ZavelEngine::UI::PointerData> data)
{
    Ref<ZavelEngine::GameObject> under = data->pointerCurrentRaycast.hitObject;
    if (GameInputModule::IsInputAllowedFor(get_gameObject()))
        GameInputModule::OnPointerUp(under);
}
} // namespace Game

VANTIX_DEFINE(Game::WorldTapRelay, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "WorldTapRelay", Vantix::kTypePublic) {}
