/*
 * Holds the one shared service table; a reset makes its entries null.
 */
#include "Runtime/EngineServices/PlayerLoopServices.h"

namespace
{
PlayerLoopServices s_Services;
}

PlayerLoopServices& GetPlayerLoopServices() { return s_Services; }
void ResetPlayerLoopServices() { s_Services = PlayerLoopServices(); }
