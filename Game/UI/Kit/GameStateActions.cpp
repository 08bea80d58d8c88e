/*
 * Implements small scene-triggered operations, each a component whose Act changes one area of game
 * state. The helpers at the top reach the shared singletons: the flow controller for conditions,
 * the message bus for broadcasts, and the game services and master data for player state. Most
 * actions are a single forwarded call. The longer ones check their settings first or depend on the
 * order of their steps, such as clearing the trunks before adding the starter.
 */
#include "Game/UI/Kit/GameStateActions.h"

#include "Game/Common/Singleton.h"
#include "Game/Components/TutorialTriggers.h"
#include "Game/Core/GameLog.h"
#include "Game/Core/MessageBus.h"
#include "Game/Economy/DistrictProcessor.h"
#include "Game/Economy/GameServices.h"
#include "Game/Economy/Trunks.h"
#include "Game/Flow/FlowController.h"
#include "Game/Input/GameInputModule.h"
#include "Game/MasterData/MasterDataManager.h"
#include "Game/Root/GameRoot.h"
#include "Game/UI/Hud/BoostPanel.h"
#include "Game/UI/Kit/KitNames.h"
#include "Platform/Vantix/VantixFormat.h"
#include "Platform/Vantix/VantixRuntime.h"

namespace Game
{
namespace
{
using Vantix::Str;

// Conditions live on the one FlowController, so every action that uses the same name changes the
// same condition, whichever object it sits on.
void SetKitCondition(const char* name, bool value) { Singleton<FlowController>::GetInstance()->SetCondition(Str(name), value); }

// Sends with DontRequireReceiver, so these messages may go out while no object is listening.
// Without an argument the receiver gets null.
void KitBroadcast(StringRef message, Ref<System::Object> argument = nullptr)
{
    Singleton<MessageBus>::GetInstance()->Broadcast(message, argument, ZavelEngine::SendMessageOptions::DontRequireReceiver);
}

// Message arguments travel as object references, so a plain bool or integer has to be boxed first.
// The receiver must unbox exactly the type that was boxed here.
template<class T> Ref<System::Object> KitBoxed(const T& v) { return Ref<System::Object>(reinterpret_cast<System::Object*>(Vantix::Box(v))); }

// Fetched anew on each call and not cached, so an action uses the data the manager holds at that
// moment.
Ref<MasterData> KitData() { return Singleton<MasterDataManager>::GetInstance()->GetData(); }
Ref<TutorialFacade> KitTutorial() { return GameServices::Get()->GetTutorial(); }
} // namespace

// The variable name belongs to BoostPanel, so this action and its off twin drive the same
// condition that the panel names as its request.
void SharedConditionOnAction::Act() { SetKitCondition(BoostPanel::kRequestedVariable, true); }
void SharedConditionOffAction::Act() { SetKitCondition(BoostPanel::kRequestedVariable, false); }
// Raises a condition of its own, separate from the switched one below, and has no twin here that
// lowers it.
void ConditionRaiseAction::Act() { SetKitCondition(KitNames::kRaisedCondition, true); }
void ConditionOnAction::Act() { SetKitCondition(KitNames::kSwitchedCondition, true); }
void ConditionOffAction::Act() { SetKitCondition(KitNames::kSwitchedCondition, false); }
void BroadcastActionA::Act() { KitBroadcast(Str(KitNames::kBroadcastA)); }
void BroadcastActionB::Act() { KitBroadcast(Str(KitNames::kBroadcastB)); }
void BroadcastActionC::Act() { KitBroadcast(Str(KitNames::kBroadcastC)); }
void BroadcastActionD::Act() { KitBroadcast(Str(KitNames::kBroadcastD)); }
// The off and on twins send the same message and differ only in the boxed bool, so a receiver has
// to read the argument to tell them apart.
void SwitchBroadcastOffAction::Act() { KitBroadcast(Str(KitNames::kSwitchBroadcast), KitBoxed(false)); }
void SwitchBroadcastOnAction::Act() { KitBroadcast(Str(KitNames::kSwitchBroadcast), KitBoxed(true)); }

StringRef StaticBroadcastAction::Message()
{
    // Built on the first call and reused by later ones, so repeated broadcasts share one string
    // object.
    static StringRef s_Message = Str(KitNames::kStaticBroadcast);
    return s_Message;
}
void StaticBroadcastAction::Act() { KitBroadcast(Message()); }

StringRef IndexBroadcastAction::Message()
{
    static StringRef s_Message = Str(KitNames::kIndexBroadcast);
    return s_Message;
}
// Scene data counts from 1 while receivers count from 0: the default number 1 is sent as 0, and 3
// is sent as 2. The cast fixes the boxed type as a 32-bit integer. No range check is made, so a
// number of 0 goes out as -1.
void IndexBroadcastAction::Act() { KitBroadcast(Message(), KitBoxed(static_cast<int32_t>(number - 1))); }

void StepCompleteAction::Act()
{
    // The environment settings can switch this action off; the flag is read on every call, and the
    // step is then left untouched.
    if (KitData()->GetEnvironmentSettings()->skipFlag)
        return;
    step->CompleteNext();
}

// With the default target of 2, the first call only raises the count to 1, the second reaches 2
// and completes the step, and a third finds 2 already there and logs an error. A target of 0 or
// less never completes from a count of 0, because the count is raised before the comparison.
void StepCountdownAction::Act()
{
    // The value before the increment separates a call that comes too late from one that is merely
    // early; early calls pass without a log entry.
    const int32_t before = count;
    count = count + 1;
    // Tests for equality, not "at least", so that CompleteNext runs once and later calls fall
    // through to the error.
    if (count == target)
        step->CompleteNext();
    else if (before >= target)
        LogUtil::ErrorWithContext(Str("StepCountdownAction"),
                                  Vantix::Format("{0} was called again after its step was completed", get_gameObject()->get_name()));
}

// Both tutorial flags are set before the restart call, so whatever the restart reads already sees
// them. Automatic earnings are switched on after it; keep this order when adding steps.
void TutorialSkipAction::Act()
{
    Ref<GameServices> services = GameServices::Get();
    services->SetTutorialFlag1(true);
    services->MarkDirty();
    KitTutorial()->SetFlag5(true);
    GameRoot::Restart();
    DistrictProcessor::SetAutoEarnings(true);
}

// Marks a whole list of steps in one call, then marks the services dirty once the change is in
// place.
void StepsCompletedAction::Act()
{
    KitTutorial()->MarkStepsCompleted(steps);
    GameServices::Get()->MarkDirty();
}

void SessionStepAction::Act()
{
    // An action whose step was left unset or empty in the scene does nothing, so no blank step id
    // is recorded. The null test has to precede the length test.
    if (step.Get() == nullptr || step->length == 0)
        return;
    // Goes straight to the tutorial's service with a single step id, unlike StepsCompletedAction,
    // which hands a list to the facade.
    KitTutorial()->service->RecordCompletedStep(step, true);
}

// These session flags are set through the tutorial facade and, unlike the steps above, do not mark
// the services dirty here.
void TutorialFlagAOnAction::Act() { KitTutorial()->SetSessionFlagA(true); }
void TutorialFlagAOffAction::Act() { KitTutorial()->SetSessionFlagA(false); }
void TutorialFlagBOnAction::Act() { KitTutorial()->SetSessionFlagB(true); }
void TutorialFlagBOffAction::Act() { KitTutorial()->SetSessionFlagB(false); }
void TutorialFlagCOnAction::Act() { KitTutorial()->SetSessionFlagC(true); }

// Always adds exactly one card; use CabbieGrantAction where the scene has to choose the number.
void CabbieCardAction::Act() { GameServices::Get()->GetCabbies()->AddCards(cabbie, 1); }

void CabbieGrantAction::Act()
{
    // A zero or negative count is treated as a scene setup mistake: it is logged with the count
    // and the cabbie, and no cards are added or taken away.
    if (count <= 0)
    {
        LogUtil::ErrorWithContext(Str("CabbieGrantAction"), Vantix::Format("Cannot grant {0} cards of {1}", count, cabbie));
        return;
    }
    // Cards make their cabbie owned in the player state, so there is no separate owned list to mark.
    GameServices::Get()->GetCabbies()->AddCards(cabbie, count);
}

void CabbieResetAction::Act() { GameServices::Get()->GetCabbies()->ResetToStartingCabbie(); }
void DistrictFlagOnAction::Act() { GameServices::Get()->GetDistricts()->SetScreenFlag(true); }
void DistrictFlagOffAction::Act() { GameServices::Get()->GetDistricts()->SetScreenFlag(false); }

// Drives the same switch that TutorialSkipAction turns on at its end, so the last of these actions
// to run decides the setting.
void DistrictAutomationOnAction::Act() { DistrictProcessor::SetAutoEarnings(true); }

void DistrictAutomationOffAction::Act() { DistrictProcessor::SetAutoEarnings(false); }

// Finds the cost by following first entries: first ordered id, its catalogue entry, that entry's
// first district, and that district's first level cost. Each of those lists must hold at least one
// element.
void CashTopUpAction::Act()
{
    Ref<MasterData> data = KitData();
    StringRef id = data->GetOrderSettings()->GetOrderedIds()->Get(0);
    Ref<CatalogueEntry> entry = data->GetCatalogueEntries()->Get(id);
    StringRef district = entry->districtIds->Get(0);
    BigInt cost = data->GetDistrictDefinitions()->Get(district)->levelCosts->Get(0);
    Ref<GameServices> services = GameServices::Get();
    BigInt cash = services->GetCash();
    // Only a shortfall is filled: with cash 30 and cost 100, the 70 missing are added to give 100.
    // Cash of 100 or 250 stays as it is, so repeating the action adds nothing more.
    if (cash < cost)
        services->SetCash(cash + (cost - cash));
}

// Takes the first entry's id from the master data, so the reset follows a change in that data;
// RewardCycleSetAction uses the id stored in the scene instead.
void RewardCycleResetAction::Act()
{
    GameServices::Get()->GetRewardCycle()->SetCurrentEntry(KitData()->GetRewardCycleSettings()->GetFirstEntryId());
}

void RewardCycleSetAction::Act() { GameServices::Get()->GetRewardCycle()->SetCurrentEntry(entry); }

// Existing and pending trunks are kept in two separate lists, and both have to be emptied for the
// starter to be the only one left.
void TrunkResetAction::Act()
{
    Ref<TrunkFacade> trunks = GameServices::Get()->GetTrunks();
    // The count is read again on each pass and the front record removed, so three records take
    // three passes and no index goes stale as the list shrinks. An empty list skips the loop.
    while (trunks->GetTrunkRecords()->Count() > 0)
        trunks->RemoveRecordAt(0);
    while (trunks->GetPendingTrunkTypes()->Count() > 0)
        trunks->RemovePendingAt(0);
    // Has to come last: added before the loops, the starter could be removed with the rest.
    trunks->AddTrunk(Str(KitNames::kStarterTrunk));
}

// The number selects which counter is written, and the value is an explicit big-integer zero. The
// two actions below differ only in that number.
void Counter12ResetAction::Act() { GameServices::Get()->GetStats()->SetCounterN(12, BigInt(0)); }
void Counter6ResetAction::Act() { GameServices::Get()->GetStats()->SetCounterN(6, BigInt(0)); }
void Counter7ResetAction::Act() { GameServices::Get()->GetStats()->SetCounterN(7, BigInt(0)); }

// Set through a static call, so the setting belongs to the input module and not to this component:
// destroying the component does not restore the key, and BackKeyOnAction has to be triggered for
// that.
void BackKeyOffAction::Act() { GameInputModule::SetBackKeyEnabled(false); }
void BackKeyOnAction::Act() { GameInputModule::SetBackKeyEnabled(true); }
// Hands over the target as it stands, null included, so an action with no target set serves to
// lift the restriction.
void ExclusiveInputAction::Act() { GameInputModule::SetBlocker(target); }
} // namespace Game

// Every action lists Act with its class here, which is the method the bindings in scene data call.
// A new action needs its own entry as well as its declaration and its body.
VANTIX_DEFINE(Game::SharedConditionOnAction, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "SharedConditionOnAction", Vantix::kTypePublic) { VANTIX_METHOD(Act); }
VANTIX_DEFINE(Game::SharedConditionOffAction, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "SharedConditionOffAction", Vantix::kTypePublic) { VANTIX_METHOD(Act); }
VANTIX_DEFINE(Game::ConditionRaiseAction, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "ConditionRaiseAction", Vantix::kTypePublic) { VANTIX_METHOD(Act); }
VANTIX_DEFINE(Game::ConditionOnAction, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "ConditionOnAction", Vantix::kTypePublic) { VANTIX_METHOD(Act); }
VANTIX_DEFINE(Game::ConditionOffAction, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "ConditionOffAction", Vantix::kTypePublic) { VANTIX_METHOD(Act); }
VANTIX_DEFINE(Game::BroadcastActionA, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "BroadcastActionA", Vantix::kTypePublic) { VANTIX_METHOD(Act); }
VANTIX_DEFINE(Game::BroadcastActionB, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "BroadcastActionB", Vantix::kTypePublic) { VANTIX_METHOD(Act); }
VANTIX_DEFINE(Game::BroadcastActionC, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "BroadcastActionC", Vantix::kTypePublic) { VANTIX_METHOD(Act); }
VANTIX_DEFINE(Game::BroadcastActionD, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "BroadcastActionD", Vantix::kTypePublic) { VANTIX_METHOD(Act); }
VANTIX_DEFINE(Game::SwitchBroadcastOffAction, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "SwitchBroadcastOffAction", Vantix::kTypePublic) { VANTIX_METHOD(Act); }
VANTIX_DEFINE(Game::SwitchBroadcastOnAction, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "SwitchBroadcastOnAction", Vantix::kTypePublic) { VANTIX_METHOD(Act); }
VANTIX_DEFINE(Game::StaticBroadcastAction, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "StaticBroadcastAction", Vantix::kTypePublic) { VANTIX_METHOD(Act); }
VANTIX_DEFINE(Game::IndexBroadcastAction, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "IndexBroadcastAction", Vantix::kTypePublic) { VANTIX_METHOD(Act); }
VANTIX_DEFINE(Game::StepCompleteAction, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "StepCompleteAction", Vantix::kTypePublic) { VANTIX_METHOD(Act); }
VANTIX_DEFINE(Game::StepCountdownAction, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "StepCountdownAction", Vantix::kTypePublic) { VANTIX_METHOD(Act); }
VANTIX_DEFINE(Game::TutorialSkipAction, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "TutorialSkipAction", Vantix::kTypePublic) { VANTIX_METHOD(Act); }
VANTIX_DEFINE(Game::StepsCompletedAction, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "StepsCompletedAction", Vantix::kTypePublic) { VANTIX_METHOD(Act); }
VANTIX_DEFINE(Game::SessionStepAction, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "SessionStepAction", Vantix::kTypePublic) { VANTIX_METHOD(Act); }
VANTIX_DEFINE(Game::TutorialFlagAOnAction, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "TutorialFlagAOnAction", Vantix::kTypePublic) { VANTIX_METHOD(Act); }
VANTIX_DEFINE(Game::TutorialFlagAOffAction, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "TutorialFlagAOffAction", Vantix::kTypePublic) { VANTIX_METHOD(Act); }
VANTIX_DEFINE(Game::TutorialFlagBOnAction, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "TutorialFlagBOnAction", Vantix::kTypePublic) { VANTIX_METHOD(Act); }
VANTIX_DEFINE(Game::TutorialFlagBOffAction, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "TutorialFlagBOffAction", Vantix::kTypePublic) { VANTIX_METHOD(Act); }
VANTIX_DEFINE(Game::TutorialFlagCOnAction, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "TutorialFlagCOnAction", Vantix::kTypePublic) { VANTIX_METHOD(Act); }
VANTIX_DEFINE(Game::CabbieCardAction, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "CabbieCardAction", Vantix::kTypePublic) { VANTIX_METHOD(Act); }
VANTIX_DEFINE(Game::CabbieGrantAction, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "CabbieGrantAction", Vantix::kTypePublic) { VANTIX_METHOD(Act); }
VANTIX_DEFINE(Game::CabbieResetAction, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "CabbieResetAction", Vantix::kTypePublic) { VANTIX_METHOD(Act); }
VANTIX_DEFINE(Game::DistrictFlagOnAction, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "DistrictFlagOnAction", Vantix::kTypePublic) { VANTIX_METHOD(Act); }
VANTIX_DEFINE(Game::DistrictFlagOffAction, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "DistrictFlagOffAction", Vantix::kTypePublic) { VANTIX_METHOD(Act); }
VANTIX_DEFINE(Game::DistrictAutomationOnAction, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "DistrictAutomationOnAction", Vantix::kTypePublic) { VANTIX_METHOD(Act); }
VANTIX_DEFINE(Game::DistrictAutomationOffAction, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "DistrictAutomationOffAction", Vantix::kTypePublic) { VANTIX_METHOD(Act); }
VANTIX_DEFINE(Game::CashTopUpAction, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "CashTopUpAction", Vantix::kTypePublic) { VANTIX_METHOD(Act); }
VANTIX_DEFINE(Game::RewardCycleResetAction, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "RewardCycleResetAction", Vantix::kTypePublic) { VANTIX_METHOD(Act); }
VANTIX_DEFINE(Game::RewardCycleSetAction, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "RewardCycleSetAction", Vantix::kTypePublic) { VANTIX_METHOD(Act); }
VANTIX_DEFINE(Game::TrunkResetAction, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "TrunkResetAction", Vantix::kTypePublic) { VANTIX_METHOD(Act); }
VANTIX_DEFINE(Game::Counter12ResetAction, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "Counter12ResetAction", Vantix::kTypePublic) { VANTIX_METHOD(Act); }
VANTIX_DEFINE(Game::Counter6ResetAction, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "Counter6ResetAction", Vantix::kTypePublic) { VANTIX_METHOD(Act); }
VANTIX_DEFINE(Game::Counter7ResetAction, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "Counter7ResetAction", Vantix::kTypePublic) { VANTIX_METHOD(Act); }
VANTIX_DEFINE(Game::BackKeyOffAction, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "BackKeyOffAction", Vantix::kTypePublic) { VANTIX_METHOD(Act); }
VANTIX_DEFINE(Game::BackKeyOnAction, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "BackKeyOnAction", Vantix::kTypePublic) { VANTIX_METHOD(Act); }
VANTIX_DEFINE(Game::ExclusiveInputAction, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "ExclusiveInputAction", Vantix::kTypePublic) { VANTIX_METHOD(Act); }
