// Hands the UI system's pointer events on a world object (found by the camera's physics
// raycaster through the object's collider) to the game's input rules: a press and a release
// over the object reach the world as the input module's press and release messages, so a
// passenger pin, a tap-cash reward or a pickup sees the player's tap.
#pragma once

#include "Managed/ZavelEngine.UI/EventSystem/EventDispatch.h"

namespace Game
{
struct WorldTapRelay : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(WorldTapRelay);
    VANTIX_IMPLEMENTS(ZavelEngine::UI::IPointerDownReceiver);
    VANTIX_IMPLEMENTS(ZavelEngine::UI::IPointerUpReceiver);

    void ReceivePointerDown(Ref<ZavelEngine::UI::PointerData> data);
    // The release goes to the object under the pointer now: a finger that slid off the object
    // releases over something else, and that is no tap on this one.
    void ReceivePointerUp(Ref<ZavelEngine::UI::PointerData> data);
};
} // namespace Game
