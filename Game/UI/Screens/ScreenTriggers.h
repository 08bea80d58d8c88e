// The buttons of the screens over the HUD (a settings entry, a close cross, a page of the settings)
// name the flow trigger they fire in the scene: a tap plays the standard button sound, or the
// close sound for a way back, and fires the trigger.
#pragma once

#include "Managed/ZavelEngine/Core/Behaviour.h"

namespace Game
{
struct ScreenTriggers : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(ScreenTriggers);
    void Open(Vantix::StringRef trigger);
    void Close(Vantix::StringRef trigger);
};
} // namespace Game
