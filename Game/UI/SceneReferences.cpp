/*
 * Registers the scene's asset holder as a public component type.
 */
#include "Game/UI/SceneReferences.h"

VANTIX_DEFINE(Game::SceneReferences, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "SceneReferences", Vantix::kTypePublic) {}
