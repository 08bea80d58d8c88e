/*
 * Polls the reward cycle on a timer and caches the goal's value and reached flag, so the getters
 * answer as of the last Refresh.
 */
#include "Game/Economy/RewardGoalDisplay.h"

#include "Game/Common/Singleton.h"
#include "Game/Core/GameClock.h"
#include "Game/Economy/GameServices.h"

namespace Game
{
void RewardGoalDisplay::Update()
{
    if (!Singleton<GameServices>::HasInstance() || GameClock::NowMilliseconds() < nextRefreshTime)
        return;
    Refresh();
}

void RewardGoalDisplay::Refresh()
{
    Ref<RewardCycleFacade> cycle = GameServices::Get()->GetRewardCycle();
    // Sampled first, so the value and flag read below already reflect it.
    cycle->SampleIncomeMultiplier();
    value = cycle->GetCurrentGoalValue();
    reached = cycle->IsCurrentGoalReached();
    nextRefreshTime = GameClock::NowMilliseconds() + GameClock::SecondsToMilliseconds(refreshSeconds);
}

bool RewardGoalDisplay::Claim()
{
    Refresh();
    if (!reached)
        return false;
    GameServices::Get()->GetRewardCycle()->ClaimCurrent();
    // Updates the cached goal at once instead of leaving it until the next interval.
    Refresh();
    return true;
}
} // namespace Game

VANTIX_DEFINE(Game::RewardGoalDisplay, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "RewardGoalDisplay", Vantix::kTypePublic)
{
    VANTIX_METHOD(Claim);
}
