#include "Game/UI/Kit/SwitchTargets.h"

#include "Game/Common/Singleton.h"
#include "Platform/Vantix/VantixException.h"

namespace Game
{
namespace
{
bool TargetAlive(const Ref<ZavelEngine::Object>& o) { return ZavelEngine::Object::OperatorBool(o); }
} // namespace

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

ProgressPrompter::ProgressPrompter() { ComponentSingleton<ProgressPrompter>::Construct(this); }

void ProgressPrompter::OnDestroy()
{
    if (ComponentSingleton<ProgressPrompter>::GetInstanceOrNull().Get() == this)
        ComponentSingleton<ProgressPrompter>::ClearInstance();
}

Ref<ProgressPrompter> ProgressPrompter::GetInstanceOrNull() { return ComponentSingleton<ProgressPrompter>::GetInstanceOrNull(); }

void DestinationChooser::ForceTarget(Ref<ChooserTarget> forced)
{
    Initialise();
    Vantix::CheckNotNull(forced.Get());
    forced->mode = kForcedMode;
    forced->forced = true;
    forced->SetActive(true);
}

void GatedButtonPanel::SetAllowed(bool value)
{
    allowed = value;
    Refresh();
}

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
    if (TargetAlive(content) && content->get_activeSelf() == gate)
        content->SetActive(!gate);
}
} // namespace Game

VANTIX_DEFINE(Game::WorldView, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "WorldView", Vantix::kTypePublic) {}
VANTIX_DEFINE(Game::DistrictObjectSet, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "DistrictObjectSet", Vantix::kTypePublic) {}
VANTIX_DEFINE(Game::WorldActivity, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "WorldActivity", Vantix::kTypePublic) {}
VANTIX_DEFINE(Game::ProgressPrompter, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "ProgressPrompter", Vantix::kTypePublic) {}
VANTIX_DEFINE(Game::ChooserTarget, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "ChooserTarget", Vantix::kTypePublic) {}
VANTIX_DEFINE(Game::DestinationChooser, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "DestinationChooser", Vantix::kTypePublic) {}
VANTIX_DEFINE(Game::GatedButtonPanel, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "GatedButtonPanel", Vantix::kTypePublic) {}
VANTIX_DEFINE(Game::RewardCyclePanel, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "RewardCyclePanel", Vantix::kTypePublic) {}
