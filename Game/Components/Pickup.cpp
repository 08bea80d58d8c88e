/*
 * Registers the pickup component's class; its methods are inline in the header.
 */
#include "Game/Components/Pickup.h"

VANTIX_DEFINE(Game::Pickup, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "Pickup", Vantix::kTypePublic) {}
