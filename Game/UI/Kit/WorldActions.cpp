#include "Game/UI/Kit/WorldActions.h"

namespace Game
{
void TintLockAction::Act() { target->SetInteractable(false); }
void PickupRemoveAction::Act() { pickup->Dismiss(); }

void PickupRegisterAction::Act()
{
    pickup->marked = false;
    if (spawner->Place(pickup))
        pickup->Spawn(id);
}

void SpawnerIndexAction::Act() { spawner->countdown = index; }
void SpawnerSwitchAOnAction::Act() { spawner->enabled = true; }
void SpawnerSwitchAOffAction::Act() { spawner->enabled = false; }
void SpawnerSwitchBOnAction::Act() { spawner->secondSwitch = true; }
void SpawnerSwitchBOffAction::Act() { spawner->secondSwitch = false; }
void SpawnerSwitchCOnAction::Act() { spawner->tutorialHold = true; }
void ChanceBypassOnAction::Act() { spawner->skipIdleRoll = true; }
void ChanceBypassOnAction2::Act() { spawner->skipIdleRoll = true; }
void ChanceBypassOffAction::Act() { spawner->skipIdleRoll = false; }
void ChanceBypassOffAction2::Act() { spawner->skipIdleRoll = false; }
void LocationSwitchOnAction::Act() { target->wanderEnabled = true; }
void LocationSwitchOffAction::Act() { target->wanderEnabled = false; }
} // namespace Game

VANTIX_DEFINE(Game::TintLockAction, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "TintLockAction", Vantix::kTypePublic) { VANTIX_METHOD(Act); }
VANTIX_DEFINE(Game::PickupRemoveAction, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "PickupRemoveAction", Vantix::kTypePublic) { VANTIX_METHOD(Act); }
VANTIX_DEFINE(Game::PickupRegisterAction, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "PickupRegisterAction", Vantix::kTypePublic) { VANTIX_METHOD(Act); }
VANTIX_DEFINE(Game::SpawnerIndexAction, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "SpawnerIndexAction", Vantix::kTypePublic) { VANTIX_METHOD(Act); }
VANTIX_DEFINE(Game::SpawnerSwitchAOnAction, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "SpawnerSwitchAOnAction", Vantix::kTypePublic) { VANTIX_METHOD(Act); }
VANTIX_DEFINE(Game::SpawnerSwitchAOffAction, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "SpawnerSwitchAOffAction", Vantix::kTypePublic) { VANTIX_METHOD(Act); }
VANTIX_DEFINE(Game::SpawnerSwitchBOnAction, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "SpawnerSwitchBOnAction", Vantix::kTypePublic) { VANTIX_METHOD(Act); }
VANTIX_DEFINE(Game::SpawnerSwitchBOffAction, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "SpawnerSwitchBOffAction", Vantix::kTypePublic) { VANTIX_METHOD(Act); }
VANTIX_DEFINE(Game::SpawnerSwitchCOnAction, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "SpawnerSwitchCOnAction", Vantix::kTypePublic) { VANTIX_METHOD(Act); }
VANTIX_DEFINE(Game::ChanceBypassOnAction, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "ChanceBypassOnAction", Vantix::kTypePublic) { VANTIX_METHOD(Act); }
VANTIX_DEFINE(Game::ChanceBypassOnAction2, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "ChanceBypassOnAction2", Vantix::kTypePublic) { VANTIX_METHOD(Act); }
VANTIX_DEFINE(Game::ChanceBypassOffAction, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "ChanceBypassOffAction", Vantix::kTypePublic) { VANTIX_METHOD(Act); }
VANTIX_DEFINE(Game::ChanceBypassOffAction2, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "ChanceBypassOffAction2", Vantix::kTypePublic) { VANTIX_METHOD(Act); }
VANTIX_DEFINE(Game::LocationSwitchOnAction, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "LocationSwitchOnAction", Vantix::kTypePublic) { VANTIX_METHOD(Act); }
VANTIX_DEFINE(Game::LocationSwitchOffAction, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "LocationSwitchOffAction", Vantix::kTypePublic) { VANTIX_METHOD(Act); }
