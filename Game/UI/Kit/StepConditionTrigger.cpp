/*
 * Adds up the points of the enabled game-state conditions in each frame and asks the tutorial step
 * on the same object to complete when the total equals the number enabled. Start caches the step
 * and the stats, counts the enabled conditions once and removes the trigger if it finds none.
 * Update then takes a fresh total from Evaluate, unless the trigger is still waiting for its step
 * to become current. Start and Evaluate must agree on what counts as enabled, because Update
 * compares their two numbers for exact equality.
 */
#include "Game/UI/Kit/StepConditionTrigger.h"

#include "Game/Common/Singleton.h"
#include "Game/Components/TutorialTriggers.h"
#include "Game/Core/GameLog.h"
#include "Game/Economy/GameServices.h"
#include "Game/Economy/Trunks.h"
#include "Game/Flow/FlowController.h"
#include "Game/World/RewardGoals.h"
#include "Managed/ZavelEngine/Core/Scene.h"
#include "Platform/Vantix/VantixException.h"
#include "Platform/Vantix/VantixFormat.h"

namespace Game
{
namespace
{
using Vantix::Str;
constexpr const char* kTriggerContext = "StepConditionTrigger";

// Null and empty both count as blank, which is also how an unset claimedEntry keeps its condition
// off.
bool IsBlankName(StringRef s) { return s.Get() == nullptr || s->length == 0; }
// A null on either side is no match, so two missing ids do not pass for the same step.
bool SameStepId(StringRef a, StringRef b) { return a.Get() != nullptr && b.Get() != nullptr && a->ToUTF8() == b->ToUTF8(); }
} // namespace

int32_t StepConditionTrigger::CountTrue(Vantix::ArrayRef<bool> flags)
{
    int32_t n = 0;
    for (bool f : *flags)
        n += f ? 1 : 0;
    return n;
}

void StepConditionTrigger::ReportEmptyName()
{
    Ref<ZavelEngine::GameObject> go = get_gameObject();
    LogUtil::ErrorWithContext(Str(kTriggerContext), Vantix::Format("Empty name in the conditions of {0} in scene {1}", go->get_name(),
                                                           ZavelEngine::SceneManagement::Scene::FromHandle(go->GetSceneHandle()).get_name()));
}

void StepConditionTrigger::Start()
{
    // Update calls the step without a null check, so a TutorialStep has to sit on this same
    // object.
    step = get_gameObject()->GetComponent<TutorialStep>();
    stats = GameServices::Get()->GetStats();
    // A switch that Evaluate can add must be listed here too. One left out would lift the total
    // above enabledCount, and the equality in Update would fail just when its condition holds.
    const bool flags[] = {counter6,       counter7,        counter4,    eventTotal,  counters2and3, counter9,   counter5,
                          cashAtLeast,    cashBelow,       prestigeValue, counter8,  districtLevel, districtsAtLeast,
                          districtsExactly, counter12,     pendingTrunk, runningTrunk, prestigeCount, !IsBlankName(claimedEntry),
                          goalComplete,   noCabbies,       elapsed,     boostMinutes};
    Vantix::ArrayRef<bool> array = System::Array<bool>::New(static_cast<int32_t>(std::size(flags)));
    for (int32_t i = 0; i < array->Length(); ++i)
        (*array)[i] = flags[i];
    enabledCount = CountTrue(array);
    // The lists have no switch of their own: holding at least one name enables a list, and it
    // counts as one however long it is.
    if (flowStates.Get() != nullptr && flowStates->Count() > 0)
        ++enabledCount;
    if (steps.Get() != nullptr && steps->Count() > 0)
        ++enabledCount;
    if (enabledCount <= 0)
    {
        Ref<ZavelEngine::GameObject> go = get_gameObject();
        LogUtil::ErrorWithContext(Str(kTriggerContext), Vantix::Format("No condition is enabled on {0} in scene {1}", go->get_name(),
                                                               ZavelEngine::SceneManagement::Scene::FromHandle(go->GetSceneHandle()).get_name()));
        ZavelEngine::Object::Destroy(Ref<ZavelEngine::Object>(this));
    }
}

int32_t StepConditionTrigger::Evaluate()
{
    Ref<GameServices> services = GameServices::Get();
    // The threshold is widened to BigInt instead of the value being narrowed, so counters and cash
    // beyond the int32 range still compare correctly. Reaching the minimum exactly is enough.
    auto atLeast = [](const BigInt& v, int32_t min) { return v >= BigInt(static_cast<int64_t>(min)); };
    int32_t satisfied = 0;
    // The test runs only for an enabled condition, so a disabled one neither queries its service
    // nor, in the case of elapsed, advances its timer.
    auto add = [&](bool enabled, auto test) {
        if (enabled && test())
            ++satisfied;
    };
    add(counter6, [&] { return atLeast(stats->GetCounterN(6), counter6Min); });
    add(counter7, [&] { return atLeast(stats->GetCounterN(7), counter7Min); });
    add(cashAtLeast, [&] { return atLeast(services->GetCash(), cashMin); });
    // Strictly below: with cashMax 500, cash of 499 holds and 500 does not.
    add(cashBelow, [&] { return services->GetCash() < BigInt(static_cast<int64_t>(cashMax)); });
    add(prestigeValue, [&] { return atLeast(services->GetPrestige()->GetProgress(), prestigeValueMin); });
    add(counter8, [&] { return atLeast(stats->GetCounterN(8), counter8Min); });
    add(eventTotal, [&] { return atLeast(stats->GetEventTotal(), eventTotalMin); });
    // The two counters are summed before the comparison, so 4 and 6 together meet a minimum of 10.
    add(counters2and3, [&] { return atLeast(stats->GetCounterN(2) + stats->GetCounterN(3), counters2and3Min); });
    add(counter4, [&] { return atLeast(stats->GetCounterN(4), counter4Min); });
    add(boostMinutes, [&] { return services->GetBoosts()->GetRemainingMinutes() >= boostMinutesMin; });
    add(districtsAtLeast, [&] { return services->GetOwnedDistrictCount() >= districtsMin; });
    add(districtsExactly, [&] { return services->GetOwnedDistrictCount() == districtsCount; });
    add(pendingTrunk, [&] {
        Ref<TrunkFacade> trunks = services->GetTrunks();
        return trunks->HasFreeOpeningSlot() && trunks->GetPendingTrunkTypes()->Count() > 0;
    });
    add(runningTrunk, [&] { return services->GetTrunks()->GetTrunkRecords()->Count() > 0; });
    if (prestigeCount)
    {
        // The count itself, not a 0 or 1.
        BigInt level = services->GetPrestige()->GetLevel();
        // The cap is applied before narrowing, so a huge level cannot overflow int32: level 3 adds
        // 3, level 2000000 adds 1000000.
        satisfied += level > BigInt(1000000) ? 1000000 : static_cast<int32_t>(level.ToInt64());
    }
    add(!IsBlankName(claimedEntry), [&] { return services->GetRewardCycle()->IsClaimed(claimedEntry); });
    add(counter12, [&] { return atLeast(stats->GetCounterN(12), counter12Min); });
    add(noCabbies, [&] { return services->GetCabbies()->GetOwnedCount() == 0; });
    add(counter9, [&] { return atLeast(stats->GetCounterN(9), counter9Min); });
    add(counter5, [&] { return atLeast(stats->GetCounterN(5), counter5Min); });
    // Fetched without searching: a missing tracker fails this frame's update.
    add(goalComplete, [&] { return Ref<RewardGoalTracker>(Vantix::CheckNotNull(RewardGoalTracker::GetInstanceOrNull().Get()))->IsGoalReached(); });
    // One owned district at the level is enough; owning none fails the condition.
    add(districtLevel, [&] {
        for (Ref<DistrictHandle> d : *services->GetDistricts()->GetOwnedDistrictHandles())
            if (d->GetLevel() >= districtLevelMin)
                return true;
        return false;
    });
    // Time builds up only in frames that reach this test, so waiting for the step to become
    // current does not count. With elapsedMin 2.5 and frames of 0.5 seconds, it holds from the
    // fifth frame.
    add(elapsed, [&] {
        elapsedTime += ZavelEngine::Time::get_deltaTime();
        return elapsedTime >= elapsedMin;
    });

    if (flowStates.Get() != nullptr)
    {
        Ref<FlowController> flow = Singleton<FlowController>::GetInstance();
        for (StringRef name : *flowStates)
        {
            if (IsBlankName(name))
                ReportEmptyName();
            // Any one listed state is enough, and the break keeps the list to a single point,
            // matching the one that Start counted for it.
            if (!flow->HasTransitioned() && flow->IsFixedMachineInState(name))
            {
                ++satisfied;
                break;
            }
        }
    }
    if (steps.Get() != nullptr && steps->Count() > 0)
    {
        Ref<TutorialFacade> tutorial = services->GetTutorial();
        bool reached = false;
        for (int32_t i = 0; i < steps->Count(); ++i)
        {
            StringRef id = steps->Get(i);
            if (IsBlankName(id))
                ReportEmptyName();
            if (tutorial->IsStepCompleted(id) || SameStepId(tutorial->GetCurrentStep(), id))
            {
                if (destroyOnReachedStep)
                {
                    // Leaves without completing the step; the -1 tells Update to skip its
                    // comparison in this frame.
                    ZavelEngine::Object::Destroy(Ref<ZavelEngine::Object>(this));
                    return -1;
                }
                // Adds the position of the first listed step that is completed or current. In a
                // list of three, reaching the first adds 0 and the second adds 1, while reaching
                // none adds 3 below.
                satisfied += i;
                reached = true;
                break;
            }
        }
        if (!reached)
            satisfied += steps->Count();
    }
    return satisfied;
}

void StepConditionTrigger::Update()
{
    if (requireCurrentStep && !step->IsCurrent())
        return;
    const int32_t satisfied = Evaluate();
    if (satisfied < 0)
        return;
    // With nothing enabled, 0 would equal 0; the second test keeps that from completing the step.
    if (satisfied == enabledCount && enabledCount >= 1)
    {
        step->CompleteNext();
        ZavelEngine::Object::Destroy(Ref<ZavelEngine::Object>(this));
    }
}
} // namespace Game

VANTIX_DEFINE(Game::StepConditionTrigger, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "StepConditionTrigger", Vantix::kTypePublic) {}
VANTIX_DEFINE(Game::OneShotAction, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "OneShotAction", Vantix::kTypePublic | Vantix::kTypeAbstract) {}
