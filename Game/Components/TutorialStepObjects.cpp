/*
 * Keeps a scene object in line with the progress of one tutorial step. Start and OnEnable go
 * through Refresh, which reads the whole state from the tutorial facade and either destroys the
 * object, prepares it for a pending step or leaves it. Later changes arrive as broadcasts: a
 * finished step leads to Complete, and both broadcasts can lead to ShowIfCurrent. The facade
 * fetched in Start is shared by these methods, so Start must have run before they are called.
 */
#include "Game/Components/TutorialStepObjects.h"

#include <string_view>

#include "Game/Common/Singleton.h"
#include "Game/Core/MessageBus.h"
#include "Game/Economy/GameServices.h"
#include "Game/MasterData/MasterDataManager.h"
#include "Game/Input/GameInputModule.h"

namespace Game
{
namespace ZE = ZavelEngine;

namespace
{
bool Same(StringRef a, StringRef b) { return System::String::Equals(a.Get(), b.Get()); }
bool IsEmpty(StringRef s) { return s.Get() == nullptr || s->length == 0; }
// A null id becomes an empty string, so after Start neither id is null.
StringRef Trim(StringRef s) { return s.Get() != nullptr ? s->Trim() : Vantix::Str(""); }
} // namespace

// The handlers are named as the tutorial broadcasts.
static_assert(std::string_view(TutorialFacade::TutorialStepDoneMessage) == "OnTutorialStepDone");
static_assert(std::string_view(TutorialService::TutorialStepRemovedMessage) == "OnTutorialStepRemoved");

void ClearInputBlockerAction::PerformImpl() { GameInputModule::ClearBlocker(); }
void StartTutorialStepAction::PerformImpl() { GameServices::Get()->GetTutorial()->service->SetCurrentStep(stepId, false); }

void SetTutorialFlagAction::PerformImpl()
{
    GameServices::Get()->GetTutorial()->SetFlag3(true);
    GameServices::Get()->MarkDirty();
}

TutorialStepObjects::TutorialStepObjects()
    : stepId(Vantix::Str(kDefaultStep))
    , completionStepId(Vantix::Str(""))
{
}

void TutorialStepObjects::Listen() { Singleton<MessageBus>::GetInstance()->AddListener(get_gameObject()); }

void TutorialStepObjects::Start()
{
    stepId = Trim(stepId);
    completionStepId = Trim(completionStepId);
    tutorial = GameServices::Get()->GetTutorial();
    Refresh();
    // Refresh registers only while the step is pending. A completed step that is kept gets its
    // registration here.
    if (!IsStepCompleted() || keepAfterCompletion)
        Listen();
    // Set last: OnEnable first runs before Start, when tutorial is still null, and Refresh would
    // then fail on it.
    started = true;
}

void TutorialStepObjects::OnEnable()
{
    if (started)
        Refresh();
}

bool TutorialStepObjects::IsStepCompleted() { return tutorial->IsStepCompleted(stepId); }
bool TutorialStepObjects::IsStepCurrent() { return Same(tutorial->GetCurrentStep(), stepId); }

void TutorialStepObjects::SetCompletionStep(StringRef id)
{
    // An empty id is stored but completes nothing.
    completionStepId = id;
    if (!IsEmpty(id))
        tutorial->CompleteStep(id, completionDeferred);
}

void TutorialStepObjects::Refresh()
{
    if (GameServices::Get()->GetTutorialFlag1()) // tutorials are off
    {
        ZE::Object::Destroy(get_gameObject());
        return;
    }
    // One completed end step is enough to remove the object, whatever the state of its own step.
    // Null arrays and empty entries are skipped.
    if (endSteps.Get() != nullptr)
        for (StringRef end : *endSteps)
            if (!IsEmpty(end) && tutorial->IsStepCompleted(end))
            {
                ZE::Object::Destroy(get_gameObject());
                return;
            }
    // Hiding comes before ShowIfCurrent, so an object listed as both pending and current ends up
    // visible when the step is current.
    if (!IsStepCompleted())
    {
        if (pendingObjects.Get() != nullptr)
            for (Ref<ZE::GameObject> go : *pendingObjects)
                if (ZE::Object::OperatorBool(go) && go->get_activeSelf())
                    go->SetActive(false);
        if (pendingActions.Get() != nullptr)
            for (Ref<OneShotAction> a : *pendingActions)
                if (ZE::Object::OperatorBool(a))
                    a->Execute();
        ShowIfCurrent();
        Listen();
        return;
    }
    // A step found already completed skips Complete, so its completion objects and actions are not
    // touched on this path.
    if (!keepAfterCompletion)
        ZE::Object::Destroy(get_gameObject());
}

void TutorialStepObjects::ShowIfCurrent()
{
    // Being current is not enough: the facade may still name a step as current that is already
    // completed.
    if (!IsStepCurrent() || IsStepCompleted())
        return;
    if (currentObjects.Get() != nullptr)
        for (Ref<ZE::GameObject> go : *currentObjects)
            if (ZE::Object::OperatorBool(go) && !go->get_activeSelf())
                go->SetActive(true);
    if (currentActions.Get() != nullptr)
        for (Ref<OneShotAction> a : *currentActions)
            if (ZE::Object::OperatorBool(a))
                a->Execute();
}

// Complete runs only for this step's id, but ShowIfCurrent runs for any id, since finishing
// another step can make this one current.
void TutorialStepObjects::OnTutorialStepDone(StringRef id)
{
    if (Same(id, stepId) && !keepAfterCompletion)
        Complete();
    ShowIfCurrent();
}

void TutorialStepObjects::OnTutorialStepRemoved(StringRef id)
{
    if (Same(id, stepId))
        ShowIfCurrent();
}

void TutorialStepObjects::Complete()
{
    // The message alone is not trusted to mean completion; the facade must agree, otherwise
    // nothing is shown and the object stays.
    if (!IsStepCompleted())
        return;
    if (completionObjects.Get() != nullptr)
        for (Ref<ZE::GameObject> go : *completionObjects)
            if (ZE::Object::OperatorBool(go) && !go->get_activeSelf())
                go->SetActive(true);
    if (completionActions.Get() != nullptr)
        for (Ref<OneShotAction> a : *completionActions)
            if (ZE::Object::OperatorBool(a))
                a->Execute();
    // Last, so that the completion objects are shown and the actions run before this object goes.
    ZE::Object::Destroy(get_gameObject());
}

void TutorialFlagGate::Start()
{
    Ref<TutorialFacade> tutorial = GameServices::Get()->GetTutorial();
    const bool flag = tutorial->GetSecondaryFlag();
    // With requiredFlag true, the object stays only if the flag is set and the key step is not
    // completed. With requiredFlag false, it stays while the flag is clear, and the key step is
    // not asked.
    if (requiredFlag != flag || (requiredFlag && TutorialFacade::IsKeyStepCompleted()))
        ZE::Object::Destroy(get_gameObject());
}
} // namespace Game

VANTIX_DEFINE(Game::ClearInputBlockerAction, Game::OneShotAction, "Assembly-CSharp.dll", "Game", "ClearInputBlockerAction", Vantix::kTypePublic) {}
VANTIX_DEFINE(Game::StartTutorialStepAction, Game::OneShotAction, "Assembly-CSharp.dll", "Game", "StartTutorialStepAction", Vantix::kTypePublic) {}
VANTIX_DEFINE(Game::SetTutorialFlagAction, Game::OneShotAction, "Assembly-CSharp.dll", "Game", "SetTutorialFlagAction", Vantix::kTypePublic) {}
VANTIX_DEFINE(Game::TutorialStepObjects, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "TutorialStepObjects", Vantix::kTypePublic)
{
    // The broadcasts find these handlers by name; the static asserts above tie the same names to
    // the senders' constants.
    VANTIX_METHOD(OnTutorialStepDone);
    VANTIX_METHOD(OnTutorialStepRemoved);
}
VANTIX_DEFINE(Game::TutorialFlagGate, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "TutorialFlagGate", Vantix::kTypePublic) {}
