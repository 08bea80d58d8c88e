// The prestige service over the rules of Prestige: the data's level table, and the reset that
// ends a run and starts the next one.
#include "Game/Achievements/AchievementTracker.h"
#include "Game/Common/Singleton.h"
#include "Game/Core/GameClock.h"
#include "Game/Economy/EconomyStartup.h"
#include "Game/Economy/GameServices.h"
#include "Game/Economy/Prestige.h"
#include "Game/Flow/FlowController.h"
#include "Game/MasterData/MasterDataManager.h"
#include "Game/Root/GameRoot.h"
#include "Game/Economy/GameEvents.h"
#include "Platform/Vantix/VantixRuntime.h"

namespace Game
{
Ref<PrestigeTable> PrestigeService::Table()
{
    Ref<PrestigeSettings> settings = Singleton<MasterDataManager>::GetInstance()->GetData()->GetPrestigeSettings();
    Ref<PrestigeTable> table = Vantix::New<PrestigeTable>();
    table->levels = Vantix::New<Vantix::List<Ref<PrestigeLevelEntry>>>();
    if (settings->levels.Get() != nullptr)
        for (Ref<PrestigeTier> tier : *settings->levels)
        {
            Ref<PrestigeLevelEntry> e = Vantix::New<PrestigeLevelEntry>();
            e->bonus = tier->bonus;
            e->threshold = tier->threshold;
            e->requirement = tier->requirement;
            table->levels->Add(e);
        }
    table->bonusStep = settings->bonusStep;
    table->requirementStep = settings->requirementStep;
    table->Validate();
    return table;
}

bool PrestigeService::CanPrestige() { return Prestige::CanPrestige(Table(), State()); }
int32_t PrestigeService::GetMaxLevelIndex() { return Table()->MaxLevelIndex(); }
bool PrestigeService::IsBeyondTable(const BigInt& level) { return Prestige::IsBeyondTable(Table(), level); }
bool PrestigeService::IsLevelBeyondTable(int32_t a) { return IsBeyondTable(ComputeLevel() + BigInt(a)); }
BigInt PrestigeService::ComputeLevel() { return Prestige::ComputeLevel(Table(), State()); }
BigInt PrestigeService::GetRequirement(int32_t a) { return Table()->Requirement(ComputeLevel() + BigInt(a)); }
BigInt PrestigeService::GetBonus(int32_t a) { return Table()->Bonus(ComputeLevel() + BigInt(a)); }
BigInt PrestigeService::GetSpan(int32_t a) { return Prestige::GetSpan(Table(), State(), a); }
BigInt PrestigeService::GetProgress(int32_t a) { return Prestige::GetProgress(Table(), State(), a); }
double PrestigeService::GetProgressRatio() { return Prestige::GetProgressRatio(Table(), State()); }
BigInt PrestigeService::GetThreshold() { return Prestige::Threshold(Table(), State()); }
BigInt PrestigeService::GetExcess() { return Prestige::Excess(Table(), State()); }
BigInt PrestigeService::GetTotal() { return GetExcess() + State()->bankedEarnings; }
BigInt PrestigeService::Bank() { return Prestige::Bank(Table(), State()); }
void PrestigeService::ResetRunState() { context->ResetRun(); }

void PrestigeFacade::PerformPrestige()
{
    Ref<GameServices> root = GameServices::Get();
    Vantix::CheckNotNull(root.Get());
    Ref<PlayerState> s = service->State();
    // What the ended run was, before anything changes.
    auto text = [](const BigInt& v) { return Ref<System::Object>(reinterpret_cast<System::Object*>(Vantix::Str(v.ToString().c_str()).Get())); };
    LogGameEvent("prestige", {{"prestiges", text(s->stat10)}, {"level", text(s->prestigeLevel)}, {"banked", text(s->bankedEarnings)},
                              {"run", text(s->runEarnings)}});
    Ref<BoostFacade> boosts = root->GetBoosts();
    const double before = boosts->GetPrestigeMultiplier();
    const double income = boosts->GetEntryIncomeMultiplierExcept(Singleton<MasterDataManager>::GetInstance()->GetDefinitionIndex()->GetFirstOrderedId(),
                                                                 GameClock::NowMilliseconds(), Vantix::New<Vantix::HashSet<StringRef>>(), true,
                                                                 false, 1.0, 0.0);
    // The wipe of the run's progress.
    root->GetDiscoveries()->ClearAll();
    root->GetGroupProgress()->ClearAll();
    root->GetDistricts()->ClearDistricts();
    root->GetCabbies()->UnassignAll();
    // The bonus is read from the run about to be banked, so it is already the new level's.
    boosts->RefreshPrestigeMultiplier();
    service->SetNoticeShown(false);
    service->Bank();
    service->IncrementPrestigeCount();
    root->GetRewardCycle()->IncrementCounter2();
    // Zero first; the new run then sets the starting cash without counting it as earned.
    root->SetCash(BigInt(0));
    root->GetTutorial()->SetFlag3(true);
    service->ResetRunState();
    root->MarkDirty();
    // A soft restart over the new run when the game is running.
    if (GameRoot::Instance().Get() != nullptr)
        GameRoot::Restart();
    // Set after the restart call, so the screens it brings up read them.
    if (Ref<FlowController> flow = Singleton<FlowController>::GetInstance(); flow.Get() != nullptr)
    {
        flow->SetCondition(Vantix::Str(FlowController::kRestartedCondition), true);
        flow->SetVariableDouble(Vantix::Str(PrestigeService::kMultiplierBeforeVariable), before);
        flow->SetVariableDouble(Vantix::Str(PrestigeService::kIncomeMultiplierVariable), income);
        flow->SetVariableDouble(Vantix::Str(PrestigeService::kMultiplierAfterVariable), GameServices::Get()->GetBoosts()->GetPrestigeMultiplier());
        flow->SetCondition(Vantix::Str(PrestigeService::kDoneCondition), true);
        flow->SetVariableBool(Vantix::Str(PrestigeService::kFlagVariable), false);
    }
}
} // namespace Game
