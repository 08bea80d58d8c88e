// Scene objects tied to a tutorial step: groups of objects shown, hidden or destroyed and
// one-shot actions run as the step becomes current and is completed; single-change actions; a
// gate that removes objects of the other branch of the opening choice; and that choice's buttons.
#pragma once

#include "Managed/ZavelEngine/Core/Behaviour.h"
#include "Platform/Vantix/VantixArray.h"

namespace Game
{
using Vantix::ArrayRef;
using Vantix::Ref;
using Vantix::StringRef;

struct TutorialFacade;

// An action that runs the first time it is asked and never again.
struct TutorialAction : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(TutorialAction);
    VANTIX_FIELD(bool, executed, Vantix::kFieldNotSerialized) = false;
    void RunOnce();
    VANTIX_VIRTUAL(void, Run, ()) {}
};

struct ClearInputBlockerAction : TutorialAction
{
    VANTIX_OBJECT(ClearInputBlockerAction);
    VANTIX_OVERRIDE(void, Run, ());
};

struct StartTutorialStepAction : TutorialAction
{
    VANTIX_OBJECT(StartTutorialStepAction);
    VANTIX_FIELD(StringRef, stepId);
    VANTIX_OVERRIDE(void, Run, ());
};

struct SetTutorialFlagAction : TutorialAction
{
    VANTIX_OBJECT(SetTutorialFlagAction);
    VANTIX_OVERRIDE(void, Run, ());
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
    VANTIX_FIELD(ArrayRef<Ref<TutorialAction>>, currentActions);
    VANTIX_FIELD(ArrayRef<Ref<TutorialAction>>, pendingActions);
    VANTIX_FIELD(ArrayRef<Ref<TutorialAction>>, completionActions);
    VANTIX_FIELD(Ref<TutorialFacade>, tutorial, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(bool, started, Vantix::kFieldNotSerialized) = false;

    static constexpr const char* kDefaultStep = "welcome";
    static constexpr const char* kStepChangedMessage = "OnTutorialStepChanged";

    TutorialStepObjects();
    void Start();
    void OnEnable();
    // The tutorial's messages: a step was completed, the current step changed.
    void OnTutorialStepDone(StringRef id);
    void OnTutorialStepChanged(StringRef id);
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
