/*
 * Counts one world event per accepted run. Run checks the time since the last start and then
 * starts WorldEventCounter, which raises the statistics, the reward cycle and, if there is a
 * tracker, the achievements. The constructor registers the component with the singleton holder
 * that GetInstance reads.
 */
#include "Game/World/WorldRoutine.h"

#include "Game/Achievements/AchievementTracker.h"
#include "Game/Common/Singleton.h"
#include "Game/Core/GameClock.h"
#include "Game/Economy/GameServices.h"
#include "Game/MasterData/MasterDataManager.h"

namespace Game
{
WorldRoutineTrigger::WorldRoutineTrigger() { ComponentSingleton<WorldRoutineTrigger>::Construct(this); }

Vantix::Ref<WorldRoutineTrigger> WorldRoutineTrigger::GetInstance()
{
    Vantix::Ref<WorldRoutineTrigger> t = ComponentSingleton<WorldRoutineTrigger>::GetInstanceOrNull();
    // A destroyed component can still be a non-null reference; it is turned into a plain null
    // here.
    return ZavelEngine::Object::OperatorBool(t) ? t : Vantix::Ref<WorldRoutineTrigger>();
}

void WorldRoutineTrigger::Run()
{
    const int64_t now = GameClock::NowMilliseconds();
    // Subtracting from the initial minimum would overflow: the first run always starts.
    if (lastStart != INT64_MIN && now - lastStart < kMinimumGapMs)
        return;
    // Moved only by accepted runs: after a start at 100000, a call at 129999 is dropped without
    // extending the wait, and one at 130000 starts.
    lastStart = now;
    StartCoroutine(WorldEventCounter());
}

Vantix::Ref<Vantix::Iterator> WorldRoutineTrigger::WorldEventCounter()
{
    ++runs;
    Vantix::Ref<GameServices> services = GameServices::Get();
    services->GetStats()->Increment(kStatisticsCounter);
    services->GetRewardCycle()->IncrementCounter(kRewardCycleCounter);
    if (Vantix::Ref<AchievementTracker> tracker = Singleton<AchievementTracker>::GetInstance(); tracker.Get() != nullptr)
        tracker->OnWorldEvent();
    // Nothing is awaited before this, so all the counters are raised in one step.
    co_return;
}
} // namespace Game

VANTIX_DEFINE(Game::WorldRoutineTrigger, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "WorldRoutineTrigger", Vantix::kTypePublic) {}
