/*
 * Applies stored on/off flags to scene objects, behaviours and buttons. A setter records the new
 * value and then pushes it to its targets, mostly through an Apply or Refresh that can be repeated
 * at will because it writes only what differs. The helpers at the top skip missing targets, so a
 * component may be left partly wired. WorldView adds an ordering rule for its camera, and
 * ProgressPrompter also keeps itself registered as the scene's single instance.
 */
#include "Game/UI/Kit/SwitchTargets.h"

#include "Game/Common/Singleton.h"
#include "Platform/Vantix/VantixException.h"

namespace Game
{
namespace
{
// Uses the engine's own object test instead of a pointer comparison, so the callers below rely on
// one notion of a usable target.
bool TargetAlive(const Ref<ZavelEngine::Object>& o) { return ZavelEngine::Object::OperatorBool(o); }

void ShowIfChanged(Ref<ZavelEngine::GameObject> o, bool on)
{
    // Compares the object's own flag, not its visibility in the hierarchy, so an object under a
    // hidden parent is still switched correctly.
    if (TargetAlive(o) && o->get_activeSelf() != on)
        o->SetActive(on);
}

void EnableIfChanged(Ref<ZavelEngine::Behaviour> b, bool on)
{
    if (TargetAlive(b) && b->get_enabled() != on)
        b->set_enabled(on);
}

void ApplySet(Ref<SwitchedSet> set, bool on)
{
    // A switch may have no set assigned; it then just keeps its flag.
    if (set.Get() != nullptr)
        set->Apply(on);
}
} // namespace

void SwitchedSet::Apply(bool on)
{
    if (objects.Get() != nullptr)
        for (Ref<ZavelEngine::GameObject> o : *objects)
            ShowIfChanged(o, on);
    if (behaviours.Get() != nullptr)
        for (Ref<ZavelEngine::Behaviour> b : *behaviours)
            EnableIfChanged(b, on);
}

void WorldView::SetSwitchA(bool value)
{
    switchA = value;
    Apply();
}

void WorldView::SetSwitchB(bool value)
{
    switchB = value;
    Apply();
}

// Runs in full whichever switch changed. The camera is reset only while its controller is still
// enabled, so changing switch B while A is off does not end the camera's mode a second time.
void WorldView::Apply()
{
    // Stopping the camera mid-move would leave it there: it rests first.
    if (!switchA && TargetAlive(cameraController) && cameraController->get_enabled())
        ResetCameraIdle();
    EnableIfChanged(cameraController.As<ZavelEngine::Behaviour>(), switchA);
    ApplySet(switchedA, switchA);
    ApplySet(switchedB, switchB);
}

void WorldActivity::SetSwitchA(bool value)
{
    switchA = value;
    Apply();
}

void WorldActivity::SetSwitchB(bool value)
{
    switchB = value;
    Apply();
}

void WorldActivity::Apply()
{
    ApplySet(switchedA, switchA);
    ApplySet(switchedB, switchB);
}

void WorldView::ResetCameraIdle()
{
    if (TargetAlive(cameraController))
        cameraController->EndMode(true, true);
}

void DistrictObjectSet::ResetAll()
{
    if (objects.Get() == nullptr)
        return;
    for (Ref<WorldSpecialObject> o : *objects)
        if (TargetAlive(o))
            o->animationState = 0;
}

// Registers the instance at construction, so GetInstanceOrNull can find it before Start has run.
ProgressPrompter::ProgressPrompter() { ComponentSingleton<ProgressPrompter>::Construct(this); }

void ProgressPrompter::OnDestroy()
{
    // Clears the registration only if it is still this object's. Otherwise destroying an old
    // prompter would drop a newer one that has already taken its place.
    if (ComponentSingleton<ProgressPrompter>::GetInstanceOrNull().Get() == this)
        ComponentSingleton<ProgressPrompter>::ClearInstance();
}

Ref<ProgressPrompter> ProgressPrompter::GetInstanceOrNull() { return ComponentSingleton<ProgressPrompter>::GetInstanceOrNull(); }

void ProgressPrompter::SetSwitch(bool value)
{
    switchOn = value;
    Apply();
}

void ProgressPrompter::Apply() { ShowIfChanged(prompt, switchOn); }

void ChooserTarget::SetActiveImpl(bool value)
{
    active = value;
    ShowIfChanged(marker, value);
}

void DestinationChooser::ForceTarget(Ref<ChooserTarget> forced)
{
    Initialise();
    // Throws on null before any target is touched, though the chooser is already marked as
    // initialised by then.
    Vantix::CheckNotNull(forced.Get());
    forced->mode = kForcedMode;
    forced->forced = true;
    // Comes last because SetActive is virtual: an override then already sees the forced mode and
    // flag.
    forced->SetActive(true);
}

void GatedButtonPanel::SetAllowed(bool value)
{
    allowed = value;
    Refresh();
}

// Works apart from SetAllowed: this decides whether the button can be pressed, the other whether
// it is shown. A hidden button still takes the new state and has it when shown again.
void GatedButtonPanel::SetEnabledFlag(bool value)
{
    enabledFlag = value;
    if (TargetAlive(button))
        button->SetInteractable(value);
}

void GatedButtonPanel::Refresh()
{
    if (TargetAlive(button) && button->get_gameObject()->get_activeSelf() != allowed)
        button->get_gameObject()->SetActive(allowed);
}

void RewardCyclePanel::ApplySetting(bool value)
{
    setting = value;
    Refresh();
}

void RewardCyclePanel::SetGate(bool value)
{
    gate = value;
    Refresh();
}

void RewardCyclePanel::FireIntro()
{
    if (TargetAlive(animator))
        animator->SetTrigger(Vantix::Str(kIntroTrigger));
}

void RewardCyclePanel::Refresh()
{
    // The gate holds the panel's content back.
    ShowIfChanged(content, !gate);
    ShowIfChanged(settingObject, setting);
}
} // namespace Game

VANTIX_DEFINE(Game::SwitchedSet, System::Object, "Assembly-CSharp.dll", "Game", "SwitchedSet", Vantix::kTypePublic) {}
VANTIX_DEFINE(Game::WorldView, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "WorldView", Vantix::kTypePublic) {}
VANTIX_DEFINE(Game::DistrictObjectSet, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "DistrictObjectSet", Vantix::kTypePublic) {}
VANTIX_DEFINE(Game::WorldActivity, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "WorldActivity", Vantix::kTypePublic) {}
VANTIX_DEFINE(Game::ProgressPrompter, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "ProgressPrompter", Vantix::kTypePublic) {}
VANTIX_DEFINE(Game::ChooserTarget, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "ChooserTarget", Vantix::kTypePublic) {}
VANTIX_DEFINE(Game::DestinationChooser, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "DestinationChooser", Vantix::kTypePublic) {}
VANTIX_DEFINE(Game::GatedButtonPanel, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "GatedButtonPanel", Vantix::kTypePublic) {}
VANTIX_DEFINE(Game::RewardCyclePanel, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "RewardCyclePanel", Vantix::kTypePublic) {}
