/*
 * Carries out one fixed operation per component: each Act makes a single setter call or field
 * write on the object its field refers to, and registration takes up the rest of the code. Two
 * actions do more: PickupRegisterAction chains two calls on a result, and WorldResetAction runs a
 * fixed sequence that ends in a broadcast. The components keep no state between calls, so most
 * actions can be repeated with the same outcome. References are used without a check, so they must
 * be set before Act runs.
 */
#include "Game/UI/Kit/WorldActions.h"

#include "Game/Common/Singleton.h"
#include "Game/Core/MessageBus.h"
#include "Platform/Vantix/VantixException.h"

namespace Game
{
void TintLockAction::Act() { target->SetInteractable(false); }
void PickupRemoveAction::Act() { pickup->Dismiss(); }

// Clears the mark, asks the spawner for a place and spawns the passenger only if it got one. When
// Place returns false the passenger is not spawned, but its mark has already been cleared.
void PickupRegisterAction::Act()
{
    // The mark goes first, so Place and Spawn both see an unmarked passenger.
    pickup->marked = false;
    if (spawner->Place(pickup))
        pickup->Spawn(id);
}

// Overwrites the countdown whatever it held. With the field's default of 3 the spawner's countdown
// becomes 3, unless the component was given another index.
void SpawnerIndexAction::Act() { spawner->countdown = index; }
// The on and off pair writes the field itself, so no setter logic runs with the change.
void SpawnerSwitchAOnAction::Act() { spawner->enabled = true; }
void SpawnerSwitchAOffAction::Act() { spawner->enabled = false; }
void SpawnerSwitchBOnAction::Act() { spawner->secondSwitch = true; }
void SpawnerSwitchBOffAction::Act() { spawner->secondSwitch = false; }
// Sets the hold without reading it first, so a second Act changes nothing.
void SpawnerSwitchCOnAction::Act() { spawner->tutorialHold = true; }
void ChanceBypassOnAction::Act() { spawner->skipIdleRoll = true; }
// Has the same effect as ChanceBypassOnAction but is a type of its own with its own registration,
// so a change to one must be repeated in the other to keep them alike.
void ChanceBypassOnAction2::Act() { spawner->skipIdleRoll = true; }
void ChanceBypassOffAction::Act() { spawner->skipIdleRoll = false; }
void ChanceBypassOffAction2::Act() { spawner->skipIdleRoll = false; }
// Writes the director's field directly, as the spawner switches do, so the director gets no call
// that tells it of the change.
void LocationSwitchOnAction::Act() { target->wanderEnabled = true; }
void LocationSwitchOffAction::Act() { target->wanderEnabled = false; }
// Runs the reset in a fixed order, with the broadcast at the end. All three references are needed:
// the first one that cannot be used stops the sequence, and what follows, the message included,
// does not happen.
void WorldResetAction::Act()
{
    spawner->DismissAll();
    objects->ResetAll();
    view->ResetCameraIdle();
    // Sent last, so a receiver that looks at the spawner, the objects or the camera finds the
    // reset calls already made. It carries no argument, and DontRequireReceiver means that a scene
    // where nobody handles the message is not an error.
    Singleton<MessageBus>::GetInstance()->Broadcast(Vantix::Str(kResetMessage), nullptr, ZavelEngine::SendMessageOptions::DontRequireReceiver);
}
// Unlike the spawner switches, the view, activity and panel actions go through setters, so
// whatever the setter does besides storing the value happens too.
void WorldViewSwitchAOnAction::Act() { target->SetSwitchA(true); }
void WorldViewSwitchAOffAction::Act() { target->SetSwitchA(false); }
void WorldViewSwitchBOnAction::Act() { target->SetSwitchB(true); }
void WorldViewSwitchBOffAction::Act() { target->SetSwitchB(false); }
void ActivitySwitchAOnAction::Act() { target->SetSwitchA(true); }
void ActivitySwitchBOnAction::Act() { target->SetSwitchB(true); }
void ActivitySwitchBOffAction::Act() { target->SetSwitchB(false); }
// Allowed and enabled are two separate settings of the same panel; neither action touches the
// other setting.
void PanelAllowOnAction::Act() { panel->SetAllowed(true); }
void PanelAllowOffAction::Act() { panel->SetAllowed(false); }
void PanelEnableOnAction::Act() { panel->SetEnabledFlag(true); }
void PanelEnableOffAction::Act() { panel->SetEnabledFlag(false); }
// Passes true every time, so repeated calls do not alternate the setting.
void CyclePanelSettingAction::Act() { panel->ApplySetting(true); }
void CyclePanelGateOnAction::Act() { panel->SetGate(true); }
void CyclePanelGateOffAction::Act() { panel->SetGate(false); }
void CyclePanelIntroAction::Act() { panel->FireIntro(); }
// The prompter is looked up at each call and not held in a field, so the action follows whichever
// instance exists at that moment. CheckNotNull stops the action before SetSwitch when there is
// none.
void PrompterSwitchOnAction::Act() { Vantix::CheckNotNull(ProgressPrompter::GetInstanceOrNull().Get())->SetSwitch(true); }
void PrompterSwitchOffAction::Act() { Vantix::CheckNotNull(ProgressPrompter::GetInstanceOrNull().Get())->SetSwitch(false); }
// Hands over the target field as it stands; this action does not test it for null first.
void DestinationForceAction::Act() { chooser->ForceTarget(target); }
} // namespace Game

// Each registration repeats the struct's name as a string and lists Act, so the action can be
// found by name. A renamed struct needs both spellings changed, and a new action needs its own
// entry here.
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
// Registered apart from ChanceBypassOnAction although both do the same, so each name resolves to
// its own type.
VANTIX_DEFINE(Game::ChanceBypassOnAction2, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "ChanceBypassOnAction2", Vantix::kTypePublic) { VANTIX_METHOD(Act); }
VANTIX_DEFINE(Game::ChanceBypassOffAction, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "ChanceBypassOffAction", Vantix::kTypePublic) { VANTIX_METHOD(Act); }
VANTIX_DEFINE(Game::ChanceBypassOffAction2, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "ChanceBypassOffAction2", Vantix::kTypePublic) { VANTIX_METHOD(Act); }
VANTIX_DEFINE(Game::LocationSwitchOnAction, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "LocationSwitchOnAction", Vantix::kTypePublic) { VANTIX_METHOD(Act); }
VANTIX_DEFINE(Game::LocationSwitchOffAction, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "LocationSwitchOffAction", Vantix::kTypePublic) { VANTIX_METHOD(Act); }
VANTIX_DEFINE(Game::WorldResetAction, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "WorldResetAction", Vantix::kTypePublic) { VANTIX_METHOD(Act); }
VANTIX_DEFINE(Game::WorldViewSwitchAOnAction, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "WorldViewSwitchAOnAction", Vantix::kTypePublic) { VANTIX_METHOD(Act); }
VANTIX_DEFINE(Game::WorldViewSwitchAOffAction, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "WorldViewSwitchAOffAction", Vantix::kTypePublic) { VANTIX_METHOD(Act); }
VANTIX_DEFINE(Game::WorldViewSwitchBOnAction, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "WorldViewSwitchBOnAction", Vantix::kTypePublic) { VANTIX_METHOD(Act); }
VANTIX_DEFINE(Game::WorldViewSwitchBOffAction, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "WorldViewSwitchBOffAction", Vantix::kTypePublic) { VANTIX_METHOD(Act); }
VANTIX_DEFINE(Game::ActivitySwitchAOnAction, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "ActivitySwitchAOnAction", Vantix::kTypePublic) { VANTIX_METHOD(Act); }
VANTIX_DEFINE(Game::ActivitySwitchBOnAction, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "ActivitySwitchBOnAction", Vantix::kTypePublic) { VANTIX_METHOD(Act); }
VANTIX_DEFINE(Game::ActivitySwitchBOffAction, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "ActivitySwitchBOffAction", Vantix::kTypePublic) { VANTIX_METHOD(Act); }
VANTIX_DEFINE(Game::PanelAllowOnAction, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "PanelAllowOnAction", Vantix::kTypePublic) { VANTIX_METHOD(Act); }
VANTIX_DEFINE(Game::PanelAllowOffAction, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "PanelAllowOffAction", Vantix::kTypePublic) { VANTIX_METHOD(Act); }
VANTIX_DEFINE(Game::PanelEnableOnAction, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "PanelEnableOnAction", Vantix::kTypePublic) { VANTIX_METHOD(Act); }
VANTIX_DEFINE(Game::PanelEnableOffAction, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "PanelEnableOffAction", Vantix::kTypePublic) { VANTIX_METHOD(Act); }
VANTIX_DEFINE(Game::CyclePanelSettingAction, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "CyclePanelSettingAction", Vantix::kTypePublic) { VANTIX_METHOD(Act); }
VANTIX_DEFINE(Game::CyclePanelGateOnAction, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "CyclePanelGateOnAction", Vantix::kTypePublic) { VANTIX_METHOD(Act); }
VANTIX_DEFINE(Game::CyclePanelGateOffAction, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "CyclePanelGateOffAction", Vantix::kTypePublic) { VANTIX_METHOD(Act); }
VANTIX_DEFINE(Game::CyclePanelIntroAction, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "CyclePanelIntroAction", Vantix::kTypePublic) { VANTIX_METHOD(Act); }
VANTIX_DEFINE(Game::PrompterSwitchOnAction, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "PrompterSwitchOnAction", Vantix::kTypePublic) { VANTIX_METHOD(Act); }
VANTIX_DEFINE(Game::PrompterSwitchOffAction, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "PrompterSwitchOffAction", Vantix::kTypePublic) { VANTIX_METHOD(Act); }
VANTIX_DEFINE(Game::DestinationForceAction, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "DestinationForceAction", Vantix::kTypePublic) { VANTIX_METHOD(Act); }
