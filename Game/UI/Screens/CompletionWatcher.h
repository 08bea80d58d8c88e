// Opens the completion panel once the player owns every district of the game and has not yet
// acknowledged it: checked once a second on the game clock, and fired at most once while its
// scene lives, so a panel closed without acknowledging comes back with the next load.
#pragma once

#include "Managed/ZavelEngine/Core/Behaviour.h"

namespace Game
{
struct CompletionWatcher : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(CompletionWatcher);
    VANTIX_FIELD(int64_t, nextCheck, Vantix::kFieldNotSerialized) = 0; // game clock, ms
    VANTIX_FIELD(bool, fired, Vantix::kFieldNotSerialized) = false;

    static constexpr const char* kOpenTrigger = "openCompletion";
    static constexpr float kCheckSeconds = 1.0f;

    void Update();
    // Every district of the master data is owned (false without any) and the player has not
    // acknowledged it.
    static bool IsDue();
};
} // namespace Game
