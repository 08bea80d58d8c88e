// The world's district totals: the hourly income of the owned districts and their second hourly
// value, which pickups and screens read from here instead of walking the districts. The totals
// are worked out lazily, at most once every 280 ms, after something that moves them is heard on
// the message bus (or at once for two messages), and a change of the hourly income is announced.
//
// A screen that has just bought levels asks for a refresh through a routine that waits the
// refresh delay first (the district card sets 0.8 s): a request while one waits marks the totals
// dirty, so they are worked out at the next allowed update, which also ends the waiting routine.
// The districts are looked up at each recomputation: services made anew later are seen.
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
    // Game-clock milliseconds before which the totals are not worked out again.
    VANTIX_FIELD(int64_t, nextRecomputeTime, Vantix::kFieldNotSerialized) = 0;
    VANTIX_FIELD(bool, dirty, Vantix::kFieldNotSerialized) = false;
    // Seconds the refresh routine waits before it marks the totals dirty.
    VANTIX_FIELD(float, refreshDelay) = 0.5f;
    VANTIX_FIELD(Ref<ZavelEngine::Coroutine>, refreshRoutine, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(double, hourlyIncome, Vantix::kFieldNotSerialized) = 0.0;
    VANTIX_FIELD(double, hourlyValue2, Vantix::kFieldNotSerialized) = 0.0;

    static constexpr int64_t kMinimumInterval = 280;
    static constexpr const char* kIncomeChangedMessage = "OnHourlyIncomeChanged";
    static constexpr const char* kRefreshRoutineName = "DelayedRefresh";

    DistrictView();
    static Ref<DistrictView> GetInstanceOrNull() { return ComponentSingleton<DistrictView>::GetInstanceOrNull(); }
    void Start();
    void OnDestroy();
    void Update();

    void MarkDirty() { dirty = true; }
    void RecomputeNow() { Recompute(); }
    // The message bus's messages that move the totals. A district bought or given its cabbie, a
    // cabbie's level and the income modifiers mark them dirty; a changed boost bonus (the running
    // boost's multiplier, which no modifier message tells) and a boost that ran out (no service
    // tells that either: the HUD's boost meter sees it) work them out at once.
    void DistrictUnlocked() { MarkDirty(); }
    void DistrictCabbieChanged() { MarkDirty(); }
    void CabbieLevelledUp(Ref<System::Object>) { MarkDirty(); }
    void OnModifiersChanged() { MarkDirty(); }
    void OnBoostBonusChanged() { RecomputeNow(); }
    void OnBoostEnded() { RecomputeNow(); }

    // Starts the delayed refresh; while one waits, or the totals are dirty already, no second one.
    void StartRefreshRoutine();
    Ref<Vantix::Iterator> DelayedRefresh();
    void SetRefreshDelay(float seconds) { refreshDelay = seconds; }

    double GetHourlyIncome() const { return hourlyIncome; }
    double GetHourlyValue2() const { return hourlyValue2; }
    void SetHourlyIncome(double v) { hourlyIncome = v; }
    void SetHourlyValue2(double v) { hourlyValue2 = v; }
    double GetIncomePerSecond() const { return hourlyIncome / 3600.0; }

private:
    void Recompute();
};
} // namespace Game
