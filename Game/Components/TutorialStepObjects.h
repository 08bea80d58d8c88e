// Scene objects tied to a tutorial step: groups of objects shown, hidden or destroyed and
// one-shot actions run as the step becomes current and is completed; single-change actions; a
// gate that removes objects of the other branch of the opening choice; and that choice's buttons.
#pragma once

// The kit's one-shot action base; its header describes fields of the step and statistics
// classes, which must be complete wherever it is included.
#include "Game/Components/TutorialTriggers.h"
#include "Game/UI/Kit/StepConditionTrigger.h"

#include "Managed/ZavelEngine/Core/Behaviour.h"
#include "Platform/Vantix/VantixArray.h"

namespace Game
{
using Vantix::ArrayRef;
using Vantix::Ref;
using Vantix::StringRef;

struct TutorialFacade;

// The step's actions are the kit's one-shot actions: each runs the first time it is asked.
struct ClearInputBlockerAction : OneShotAction
{
    VANTIX_OBJECT(ClearInputBlockerAction);
    VANTIX_OVERRIDE(void, Perform, ());
};

struct StartTutorialStepAction : OneShotAction
{
    VANTIX_OBJECT(StartTutorialStepAction);
    VANTIX_FIELD(StringRef, stepId);
    VANTIX_OVERRIDE(void, Perform, ());
};

struct SetTutorialFlagAction : OneShotAction
{
    VANTIX_OBJECT(SetTutorialFlagAction);
    VANTIX_OVERRIDE(void, Perform, ());
};

struct TutorialStepObjects : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(TutorialStepObjects);
    VANTIX_FIELD(StringRef, stepId);
    VANTIX_FIELD(StringRef, completionStepId);
    VANTIX_FIELD(bool, keepAfterCompletion) = false;
    VANTIX_FIELD(bool, completionDeferred) = false;
    VANTIX_FIELD(ArrayRef<StringRef>, endSteps);
    VANTIX_FIELD(ArrayRef<Ref<ZavelEngine::GameObject>>, currentObjects);
    VANTIX_FIELD(ArrayRef<Ref<ZavelEngine::GameObject>>, pendingObjects);
    VANTIX_FIELD(ArrayRef<Ref<ZavelEngine::GameObject>>, completionObjects);
    VANTIX_FIELD(ArrayRef<Ref<OneShotAction>>, currentActions);
    VANTIX_FIELD(ArrayRef<Ref<OneShotAction>>, pendingActions);
    VANTIX_FIELD(ArrayRef<Ref<OneShotAction>>, completionActions);
    VANTIX_FIELD(Ref<TutorialFacade>, tutorial, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(bool, started, Vantix::kFieldNotSerialized) = false;

    static constexpr const char* kDefaultStep = "welcome";

    TutorialStepObjects();
    void Start();
    void OnEnable();
    // The tutorial's messages: a step was completed; a completed step was taken back (it may
    // be current again).
    void OnTutorialStepDone(StringRef id);
    void OnTutorialStepRemoved(StringRef id);
    void SetCompletionStep(StringRef id);
    bool IsStepCompleted();
    bool IsStepCurrent();
    void Refresh();
    void ShowIfCurrent();
    void Complete();

private:
    void Listen();
};

// Removes its object unless the opening choice went its way.
struct TutorialFlagGate : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(TutorialFlagGate);
    VANTIX_FIELD(bool, requiredFlag) = false;
    void Start();
};
} // namespace Game
