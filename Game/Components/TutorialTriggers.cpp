/*
 * Polls the tutorial and the pickup statistics every frame and turns what it finds into flow
 * transitions or completed steps. The flow triggers compare the current step with their own id and
 * call the FlowController, while the pickup trigger goes through a TutorialStep to complete the
 * next one. The facades are fetched in Start and must be there before the first Update. The notice
 * panel works the other way: its button writes the flag, and the panel redraws from it.
 */
#include "Game/Components/TutorialTriggers.h"

#include "Game/Common/Singleton.h"
#include "Game/Core/GameLog.h"
#include "Game/Flow/FlowController.h"
#include "Managed/ZavelEngine/Core/Component.h"
#include "Platform/Vantix/VantixFormat.h"

namespace Game
{
namespace
{
// Null equals nothing here, not even another null, so an unset id cannot match an unset current
// step.
bool Same(StringRef a, StringRef b) { return a.Get() != nullptr && b.Get() != nullptr && a->ToUTF8() == b->ToUTF8(); }
bool Empty(StringRef s) { return s.Get() == nullptr || s->length == 0; }
void Trigger(StringRef name) { Singleton<FlowController>::GetInstance()->TriggerTransition(name); }
} // namespace

void TutorialStepTrigger::Start() { tutorial = GameServices::Get()->GetTutorial(); }

void TutorialStepTrigger::Update()
{
    // Without an id the whole object goes, not just this component; the return keeps the rest of
    // this Update from running.
    if (Empty(stepId))
    {
        LogUtil::ErrorWithContext(Vantix::Str("TutorialStepTrigger"), Vantix::Format("{0} has no step id", get_gameObject()->get_name()));
        ZavelEngine::Object::Destroy(get_gameObject());
        return;
    }
    if (Same(tutorial->GetCurrentStep(), stepId))
        Trigger(triggerName);
}

void TutorialStateTrigger::Start() { tutorial = GameServices::Get()->GetTutorial(); }

void TutorialStateTrigger::Update()
{
    const std::pair<const char*, StringRef> fields[] = {{"step id", stepId}, {"state name", stateName}, {"trigger name", triggerName}};
    for (const auto& f : fields)
        if (Empty(f.second))
            LogUtil::ErrorWithContext(Vantix::Str("TutorialStateTrigger"),
                                      Vantix::Format("{0} has no {1}", get_gameObject()->get_name(), Vantix::Str(f.first)));
    // started blocks a second coroutine while one is waiting. Once it is cleared, the trigger can
    // fire again if the conditions still hold.
    if (Same(tutorial->GetCurrentStep(), stepId) && !started && Singleton<FlowController>::GetInstance()->IsFixedMachineInState(stateName))
    {
        StartCoroutine(FireNextFrame());
        started = true;
    }
}

Vantix::Ref<Vantix::Iterator> TutorialStateTrigger::FireNextFrame()
{
    // The wait also puts the reset of started after Update has set it; without it the flag could
    // stay true for good. The conditions are not checked again before firing.
    co_yield nullptr;
    Trigger(triggerName);
    started = false;
}

bool TutorialStep::IsCurrent() { return Same(GameServices::Get()->GetTutorial()->GetCurrentStep(), stepId); }

void TutorialStep::CompleteNext()
{
    // An empty next id marks a step with no follower, and the call does nothing.
    if (!Empty(nextStepId))
        GameServices::Get()->GetTutorial()->CompleteStep(nextStepId, deferred);
}

void PickupTotalTutorialTrigger::Start() { stats = GameServices::Get()->GetStats(); }

void PickupTotalTutorialTrigger::Update()
{
    // Even with requireCurrentStep off, step must be set, because CompleteNext is called on it
    // below.
    if (requireCurrentStep && !step->IsCurrent())
        return;
    // The threshold itself counts: with 50, a total of 50 completes the step. Only this component
    // is destroyed afterwards, so it fires once.
    if (stats->GetEventTotal() >= BigInt(threshold))
    {
        step->CompleteNext();
        ZavelEngine::Object::Destroy(Ref<ZavelEngine::Object>(this));
    }
}

void RewardNoticePanel::Set(bool shown)
{
    // The flag is written before Refresh, which reads it back to decide whether the content shows.
    GameServices::Get()->GetRewardCycle()->SetNoticeFlag(shown);
    GameServices::Get()->MarkDirty();
    Refresh();
}

void RewardNoticePanel::Refresh()
{
    if (ZavelEngine::Object::OperatorBool(content))
        content->SetActive(GameServices::Get()->GetRewardCycle()->GetNoticeFlag());
}
} // namespace Game

VANTIX_DEFINE(Game::TutorialStepTrigger, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "TutorialStepTrigger", Vantix::kTypePublic) {}
VANTIX_DEFINE(Game::TutorialStateTrigger, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "TutorialStateTrigger", Vantix::kTypePublic) {}
VANTIX_DEFINE(Game::TutorialStep, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "TutorialStep", Vantix::kTypePublic) {}
VANTIX_DEFINE(Game::PickupTotalTutorialTrigger, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "PickupTotalTutorialTrigger", Vantix::kTypePublic) {}
VANTIX_DEFINE(Game::RewardNoticePanel, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "RewardNoticePanel", Vantix::kTypePublic) {}
VANTIX_DEFINE(Game::RewardNoticeDismiss, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "RewardNoticeDismiss", Vantix::kTypePublic)
{
    VANTIX_METHOD(OnClick);
}
