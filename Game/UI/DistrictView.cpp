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
    totalsPending = true; // the totals are worked out on the first update
}

void DistrictView::OnDestroy()
{
    if (ComponentSingleton<DistrictView>::GetInstanceOrNull().Get() == this)
        ComponentSingleton<DistrictView>::ClearInstance();
}

void DistrictView::Update()
{
    if (refreshRequested && GameClock::NowMilliseconds() >= nextRefreshTime)
        Refresh();
    else if (totalsPending)
        Recompute();
}

void DistrictView::RefreshNow()
{
    nextRefreshTime = GameClock::NowMilliseconds();
    Refresh();
}

void DistrictView::RequestRefresh(StringRef districtId)
{
    lastDistrictId = districtId;
    if (delayedRunning)
    {
        rerun = true;
        return;
    }
    StartCoroutine(Vantix::Str("DelayedRefresh"));
}

Ref<Vantix::Iterator> DistrictView::DelayedRefresh()
{
    delayedRunning = true;
    do
    {
        rerun = false;
        co_yield Vantix::New<ZavelEngine::WaitForSeconds>(refreshDelay);
        refreshRequested = true;
    } while (rerun);
    delayedRunning = false;
}

void DistrictView::Refresh()
{
    nextRefreshTime = GameClock::NowMilliseconds() + kMinimumInterval;
    refreshRequested = false;
    ++refreshCount;
    Recompute();
}

void DistrictView::Recompute()
{
    Ref<GameServices> services = Singleton<GameServices>::GetInstance();
    if (services.Get() == nullptr)
        return; // tried again on the next update while the totals are pending
    totalsPending = false;
    const double old = hourlyIncome;
    double income = 0.0, second = 0.0;
    for (Ref<DistrictHandle> d : *services->GetDistricts()->GetOwnedDistrictHandles())
    {
        income += d->GetHourlyIncome();
        second += d->GetHourlyIncomePrestigeOnly();
    }
    const double most = std::numeric_limits<double>::max();
    hourlyIncome = income > most ? most : income;
    hourlyValue2 = second > most ? most : second;
    if (hourlyIncome != old)
        if (Ref<MessageBus> bus = Singleton<MessageBus>::GetInstance(); bus.Get() != nullptr)
            bus->Broadcast(Vantix::Str(kIncomeChangedMessage));
}
} // namespace Game

VANTIX_DEFINE(Game::DistrictView, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "DistrictView", Vantix::kTypePublic)
{
    VANTIX_METHOD(DistrictUnlocked);
    VANTIX_METHOD(DistrictCabbieChanged);
    VANTIX_METHOD(DelayedRefresh);
}
