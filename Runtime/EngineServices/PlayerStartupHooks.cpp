/*
 * Keeps one process-wide hook table; a reset assigns a default-constructed one.
 */
#include "Runtime/EngineServices/PlayerStartupHooks.h"

namespace
{
PlayerStartupHooks s_Hooks;
}

PlayerStartupHooks& GetPlayerStartupHooks() { return s_Hooks; }
void ResetPlayerStartupHooks() { s_Hooks = PlayerStartupHooks(); }
