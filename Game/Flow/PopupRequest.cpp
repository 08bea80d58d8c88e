/*
 * Gives the popup request its managed class; it adds no behaviour.
 */
#include "Game/Flow/PopupRequest.h"

VANTIX_DEFINE(Game::PopupRequest, System::Object, "Assembly-CSharp.dll", "Game", "PopupRequest", Vantix::kTypePublic) {}
