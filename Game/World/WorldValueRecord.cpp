/*
 * Supplies the runtime definition of a value type whose header holds its logic.
 */
#include "Game/World/WorldValueRecord.h"

VANTIX_DEFINE_STRUCT(Game::WorldValueRecord, "Assembly-CSharp.dll", "Game", "WorldValueRecord") {}
