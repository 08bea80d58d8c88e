// The world's counted event: a routine of the world's singleton component that counts one
// world event in the statistics, the reward cycle and the achievements. The developer panel
// starts it, at most once every 30 seconds.
#pragma once

#include "Managed/ZavelEngine/Core/Behaviour.h"
#include "Platform/Vantix/VantixCoroutine.h"

namespace Game
{
struct WorldRoutineTrigger : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(WorldRoutineTrigger);
    static constexpr int64_t kMinimumGapMs = 30000;
    static constexpr int32_t kStatisticsCounter = 9;
    static constexpr int32_t kRewardCycleCounter = 1;
    VANTIX_FIELD(int64_t, lastStart) = INT64_MIN;
    VANTIX_FIELD(int32_t, runs) = 0;

    WorldRoutineTrigger();
    // The live instance; null while no world is loaded.
    static Vantix::Ref<WorldRoutineTrigger> GetInstance();
    // Nothing when the last start was less than 30 s ago; else starts the routine.
    void Run();
    Vantix::Ref<Vantix::Iterator> WorldEventCounter();
};
} // namespace Game
