#include "Game/UI/DistrictView.h"

#include "Game/Core/GameClock.h"
#include "Game/Core/MessageBus.h"

namespace Game
{
DistrictView::DistrictView() { ComponentSingleton<DistrictView>::Construct(this); }

void DistrictView::Start()
{
    if (Ref<MessageBus> bus = Singleton<MessageBus>::GetInstance(); bus.Get() != nullptr)
        bus->AddListener(get_gameObject());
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
}
} // namespace Game

VANTIX_DEFINE(Game::DistrictView, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "DistrictView", Vantix::kTypePublic)
{
    VANTIX_METHOD(DistrictUnlocked);
    VANTIX_METHOD(DistrictCabbieChanged);
    VANTIX_METHOD(DelayedRefresh);
}
