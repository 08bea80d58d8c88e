// Opens the popups that nobody asks for, one at a time: the prestige result after the restart of
// a prestige, the offline earnings after time away, and the reveal of newly won cabbies (from
// trunks and rewards); when none of those waits, it asks the home event director (which lives
// beside it) for the next home-screen message, reward or notice. It asks only while the popup
// machine rests in its idle state and no message popup is up, so a popup never opens over
// another. It lives in the popup machine's host scene, which every state of that machine shows.
#pragma once

#include "Managed/ZavelEngine/Core/Behaviour.h"

namespace Game
{
struct PopupDispatcher : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(PopupDispatcher);
    // A trigger no state took is not fired again until the popup machine has moved.
    VANTIX_FIELD(Vantix::StringRef, refused, Vantix::kFieldNotSerialized);

    static constexpr const char* kMachine = "popups";
    static constexpr const char* kIdleState = "idle";

    void OnEnable() { refused = nullptr; }
    void Update();
    // The open trigger of the popup that waits first, or null when none does.
    static const char* NextPopup();
    static bool IsIdle();
};
} // namespace Game
