// The district screens' view: it redraws at most once every 280 ms, when a district changes (two
// messages of the message bus), when a screen asks for a refresh after a delay, or at once. Each
// redraw sums the owned districts' hourly income (and their second hourly value), which pickups
// and screens read from here, and announces a change of the hourly income.
#pragma once

#include "Game/Common/Singleton.h"
#include "Managed/ZavelEngine/Core/Behaviour.h"
#include "Platform/Vantix/VantixCoroutine.h"

namespace Game
{
using Vantix::Ref;
using Vantix::StringRef;

struct DistrictView : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(DistrictView);
    VANTIX_FIELD(bool, refreshRequested) = false;
    VANTIX_FIELD(float, refreshDelay) = 0.0f;
    VANTIX_FIELD(int64_t, nextRefreshTime) = 0;
    VANTIX_FIELD(bool, delayedRunning) = false;
    VANTIX_FIELD(bool, rerun) = false;
    VANTIX_FIELD(StringRef, lastDistrictId);
    VANTIX_FIELD(int32_t, refreshCount) = 0;
    VANTIX_FIELD(bool, totalsPending, Vantix::kFieldNotSerialized) = false;
    VANTIX_FIELD(double, hourlyIncome, Vantix::kFieldNotSerialized) = 0.0;
    VANTIX_FIELD(double, hourlyValue2, Vantix::kFieldNotSerialized) = 0.0;

    static constexpr int64_t kMinimumInterval = 280;
    static constexpr const char* kIncomeChangedMessage = "OnHourlyIncomeChanged";

    DistrictView();
    static Ref<DistrictView> GetInstanceOrNull() { return ComponentSingleton<DistrictView>::GetInstanceOrNull(); }
    void Start();
    void OnDestroy();
    // A stopped delayed refresh never ends by itself: the next request starts a new one.
    void OnDisable() { delayedRunning = false; rerun = false; }
    void Update();

    // The message bus's district messages (DistrictFacade, DistrictService).
    void DistrictUnlocked() { refreshRequested = true; }
    void DistrictCabbieChanged() { refreshRequested = true; }

    void SetRefreshDelay(float seconds) { refreshDelay = seconds; }
    void RefreshNow();
    // Starts the delayed refresh; while one waits, it waits once more when it ends.
    void RequestRefresh(StringRef districtId);
    Ref<Vantix::Iterator> DelayedRefresh();
    void Refresh();
    double GetHourlyIncome() const { return hourlyIncome; }
    double GetHourlyValue2() const { return hourlyValue2; }
    void SetHourlyIncome(double v) { hourlyIncome = v; }
    void SetHourlyValue2(double v) { hourlyValue2 = v; }
    double GetIncomePerSecond() const { return hourlyIncome / 3600.0; }

private:
    void Recompute();
};
} // namespace Game
