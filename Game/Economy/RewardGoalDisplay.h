// The reward cycle's goal in the world: it samples the measured value at a fixed interval (the
// income multiplier of goal kind 7 only changes on a sample), tells whether the current goal is
// reached and claims it only then.
#pragma once

#include "Managed/ZavelEngine/Core/Behaviour.h"
#include "Platform/Vantix/VantixBigInteger.h"

namespace Game
{
struct RewardGoalDisplay : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(RewardGoalDisplay);
    VANTIX_FIELD(float, refreshSeconds) = 1.0f;
    VANTIX_FIELD(int64_t, nextRefreshTime, Vantix::kFieldNotSerialized) = 0;
    VANTIX_FIELD(bool, reached, Vantix::kFieldNotSerialized) = false;
    VANTIX_FIELD(Vantix::BigInteger, value, Vantix::kFieldNotSerialized);

    void Update();
    // Samples the income multiplier and reads the current goal's value now.
    void Refresh();
    bool IsReached() const { return reached; }
    Vantix::BigInteger GetValue() const { return value; }
    // Claims the current entry when its goal is reached (tested again at once); true when it did.
    bool Claim();
};
} // namespace Game
