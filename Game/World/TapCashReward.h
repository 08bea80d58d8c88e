// A little cash for tapping objects of the city: each paid tap adds a random amount and sends a
// reward notice from the tap position to the cash counter. Only so many taps pay per window of
// seconds. Taps on passengers, earnable signs and bonus pickups are theirs, not this component's.
#pragma once

#include "Game/Economy/GameServices.h"
#include "Managed/ZavelEngine/Core/Behaviour.h"

namespace Game
{
struct TapCashReward : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(TapCashReward);
    VANTIX_FIELD(int32_t, tapsInWindow, Vantix::kFieldNotSerialized) = 0;
    VANTIX_FIELD(int32_t, tapsPerWindow, Vantix::kFieldNotSerialized) = 0;
    VANTIX_FIELD(float, windowLength, Vantix::kFieldNotSerialized) = 0.0f;
    VANTIX_FIELD(int64_t, windowStart, Vantix::kFieldNotSerialized) = 0;

    // Broadcast with an EarningNotice.
    static constexpr const char* kRewardNoticeMessage = "OnRewardFlyToCounter";

    TapCashReward();
    void OnDestroy();
    void Start();
    void Update();
    // The message the input module sends when a press is released over an object.
    void OnObjectReleased(Ref<ZavelEngine::GameObject> tapped) { OnObjectTapped(tapped); }
    void OnObjectTapped(Ref<ZavelEngine::GameObject> tapped);
    // A normal draw (Box-Muller, the first uniform value kept in [1e-7, 1]).
    static double Gaussian(double mean, double deviation, double u1, double u2);
    // The amount of one tap for a drawn normal value.
    static int32_t AmountFor(double drawn, int32_t base, int32_t most);
    static Ref<TapCashReward> GetInstanceOrNull();
};
} // namespace Game
