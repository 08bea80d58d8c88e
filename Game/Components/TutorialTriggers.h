// Scene components that tie the tutorial to the flow and the world: flow triggers fired at given
// tutorial steps, a step component, a trigger that completes a step once enough pickups
// happened, and the button that clears the reward notice.
#pragma once

#include "Game/Economy/GameServices.h"
#include "Platform/Vantix/VantixCoroutine.h"

namespace Game
{
// Fires its flow trigger on every frame while its step is the current tutorial step.
struct TutorialStepTrigger : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(TutorialStepTrigger);
    VANTIX_FIELD(StringRef, stepId);
    VANTIX_FIELD(StringRef, triggerName);
    VANTIX_FIELD(Ref<TutorialFacade>, tutorial);
    void Start();
    void Update();
};

// Fires its trigger one frame after its step is current and the fixed machine is in its state.
struct TutorialStateTrigger : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(TutorialStateTrigger);
    VANTIX_FIELD(StringRef, stepId);
    VANTIX_FIELD(StringRef, triggerName);
    VANTIX_FIELD(StringRef, stateName);
    VANTIX_FIELD(bool, started) = false;
    VANTIX_FIELD(Ref<TutorialFacade>, tutorial);
    void Start();
    void Update();
    Vantix::Ref<Vantix::Iterator> FireNextFrame();
};

// A tutorial step placed in a scene: its id, the step that follows and whether that one is
// completed deferred.
struct TutorialStep : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(TutorialStep);
    VANTIX_FIELD(StringRef, stepId);
    VANTIX_FIELD(StringRef, nextStepId);
    VANTIX_FIELD(bool, deferred) = false;
    bool IsCurrent();
    void CompleteNext();
};

// Completes the next tutorial step once the pickup total reaches the threshold, then removes itself.
struct PickupTotalTutorialTrigger : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(PickupTotalTutorialTrigger);
    VANTIX_FIELD(Ref<TutorialStep>, step);
    VANTIX_FIELD(bool, requireCurrentStep) = true;
    VANTIX_FIELD(int32_t, threshold) = 0;
    VANTIX_FIELD(Ref<StatsFacade>, stats);
    void Start();
    void Update();
};

// The reward notice of the reward cycle: shown while its flag is set.
struct RewardNoticePanel : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(RewardNoticePanel);
    VANTIX_FIELD(Ref<ZavelEngine::GameObject>, content);
    void Set(bool shown);
    void Refresh();
};

struct RewardNoticeDismiss : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(RewardNoticeDismiss);
    VANTIX_FIELD(Ref<RewardNoticePanel>, panel);
    void OnClick() { panel->Set(false); }
};
} // namespace Game
