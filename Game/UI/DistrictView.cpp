/*
 * Keeps the summed hourly income of the owned districts and broadcasts a message when it changes.
 * Requests do not sum anything themselves: they set dirty, at once or through DelayedRefresh, and
 * Update calls Recompute when the minimum interval has passed. A burst of changes therefore costs
 * one pass over the districts.
 */
#include "Game/UI/DistrictView.h"

#include "Game/Core/GameClock.h"
#include "Game/Core/MessageBus.h"
#include "Game/Economy/GameServices.h"
#include "Game/MasterData/MasterDataRecords.h"

#include <limits>

namespace Game
{
DistrictView::DistrictView() { ComponentSingleton<DistrictView>::Construct(this); }

void DistrictView::Start()
{
    if (Ref<MessageBus> bus = Singleton<MessageBus>::GetInstance(); bus.Get() != nullptr)
        bus->AddListener(get_gameObject());
    dirty = true;
}

void DistrictView::OnDestroy()
{
    // Cleared only when this view is the registered one, so destroying another copy does not
    // unregister it.
    if (ComponentSingleton<DistrictView>::GetInstanceOrNull().Get() == this)
        ComponentSingleton<DistrictView>::ClearInstance();
}

void DistrictView::Update()
{
    if (dirty && GameClock::NowMilliseconds() > nextRecomputeTime)
        Recompute();
}

void DistrictView::StartRefreshRoutine()
{
    // A recompute is already due, so no delay needs starting.
    if (dirty)
        return;
    // A second request during the delay does not wait for it: dirty is set now, and Recompute then
    // stops the routine.
    if (refreshRoutine.Get() != nullptr)
    {
        dirty = true;
        return;
    }
    // Started by name because Recompute stops it by the same name.
    refreshRoutine = StartCoroutine(Vantix::Str(kRefreshRoutineName));
}

Ref<Vantix::Iterator> DistrictView::DelayedRefresh()
{
    co_yield Vantix::New<ZavelEngine::WaitForSeconds>(refreshDelay);
    dirty = true;
    refreshRoutine = nullptr; // ended: nothing left to stop
}

void DistrictView::Recompute()
{
    // Without the services (a view that started before them) nothing can be summed yet: the
    // totals stay as they are and dirty stays set, so the next update tries again.
    Ref<GameServices> services = Singleton<GameServices>::GetInstance();
    Ref<DistrictFacade> districts = services.Get() != nullptr ? services->GetDistricts() : nullptr;
    if (districts.Get() == nullptr)
        return;
    // This pass covers the pending refresh, which would otherwise set dirty again and cause a
    // needless recompute.
    if (refreshRoutine.Get() != nullptr)
    {
        StopCoroutine(Vantix::Str(kRefreshRoutineName));
        refreshRoutine = nullptr;
    }
    nextRecomputeTime = GameClock::NowMilliseconds() + kMinimumInterval;
    // Cleared before the sums and the broadcast, so a refresh requested by a listener is kept for
    // a later update.
    dirty = false;
    const double old = hourlyIncome;
    double income = 0.0, second = 0.0;
    for (Ref<DistrictHandle> d : *districts->GetOwnedDistrictHandles())
    {
        income += d->GetHourlyIncome();
        second += d->GetHourlyIncomePrestigeOnly();
    }
    const double most = std::numeric_limits<double>::max();
    // A sum beyond the range of double becomes infinity; it is stored as the largest finite value
    // instead.
    hourlyIncome = income > most ? most : income;
    hourlyValue2 = second > most ? most : second;
    // Only hourlyIncome decides the broadcast; a change in hourlyValue2 alone sends nothing.
    if (hourlyIncome != old)
        if (Ref<MessageBus> bus = Singleton<MessageBus>::GetInstance(); bus.Get() != nullptr)
            bus->Broadcast(Vantix::Str(kIncomeChangedMessage));
}
} // namespace Game

VANTIX_DEFINE(Game::DistrictView, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "DistrictView", Vantix::kTypePublic)
{
    VANTIX_METHOD(DistrictUnlocked);
    VANTIX_METHOD(DistrictCabbieChanged);
    VANTIX_METHOD(CabbieLevelledUp);
    VANTIX_METHOD(OnModifiersChanged);
    VANTIX_METHOD(OnBoostBonusChanged);
    VANTIX_METHOD(OnBoostEnded);
    VANTIX_METHOD(DelayedRefresh);
}
