/*
 * Holds the process-wide table of frame hooks and checks the slot range on writes.
 */
#include "Runtime/EngineServices/PlayerLoopCallbacks.h"

namespace
{
PlayerLoopCallbacks s_Callbacks;
}

void PlayerLoopCallbacks::Set(int slot, PlayerLoopFunction f)
{
    // The cast turns a negative slot into a large unsigned number, so one comparison rejects both
    // -1 and 44.
    if ((unsigned)slot < kPlayerLoopSlotCount)
        slots[slot].plain = f;
}

void PlayerLoopCallbacks::SetDisplay(int slot, PlayerLoopDisplayFunction f)
{
    if ((unsigned)slot < kPlayerLoopSlotCount)
        slots[slot].display = f;
}

PlayerLoopCallbacks& GetPlayerLoopCallbacks() { return s_Callbacks; }
void ClearPlayerLoopCallbacks() { s_Callbacks = PlayerLoopCallbacks(); }
