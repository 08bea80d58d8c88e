#include "Classes/Zavel/DeterministicRun.h"

#include <atomic>

#include "Game/Persistence/RandomId.h"
#include "Game/Persistence/SaveRequests.h"
#include "Platform/Vantix/VantixTime.h"
#include "Runtime/Loading/PreloadManager.h"

namespace
{
std::atomic<int64_t> s_StartTicks{0};
std::atomic<int64_t> s_Frame{0};
std::atomic<uint32_t> s_Seed{0};
std::atomic<int64_t> s_FrameRate{60};
const int32_t kUtc = 0;

// Frame f is f/rate s after the start, in whole ticks as the engine's clock has it.
int64_t FrameTicks() { return s_Frame.load(std::memory_order_relaxed) * Vantix::kTicksPerSecond / s_FrameRate.load(std::memory_order_relaxed); }
int64_t UtcNow(void*) { return s_StartTicks.load(std::memory_order_relaxed) + FrameTicks(); }
int64_t DefaultSeed(void*) { return int64_t(s_Seed.load(std::memory_order_relaxed)) + FrameTicks() / Vantix::kTicksPerMillisecond; }
} // namespace

void InstallDeterministicRun(int64_t startUnixSeconds, bool hasSeed, uint32_t seed, int64_t framesPerSecond)
{
    s_FrameRate.store(framesPerSecond > 0 ? framesPerSecond : 60);
    s_StartTicks.store(Vantix::kUnixEpochTicks + startUnixSeconds * Vantix::kTicksPerSecond);
    s_Frame.store(0);
    s_Seed.store(seed);
    Vantix::SetUtcClock(&UtcNow, nullptr);
    Vantix::SetLocalOffsetMinutes(&kUtc);
    // Background loads end at the frame after they were asked for, however fast the machine.
    GetPreloadManager()->SetCompleteLoadsEachFrame(true);
    // And saves and reads tell the game their outcome before the frame that asked goes on.
    Game::SaveRequestQueue::SetFinishEachRequest(true);
    if (!hasSeed)
        return;
    Vantix::SetDefaultSeedSource(&DefaultSeed, nullptr);
    Game::SeedRandomIds(seed);
}

void SetDeterministicFrame(int64_t frame) { s_Frame.store(frame, std::memory_order_relaxed); }

void RemoveDeterministicRun()
{
    if (PreloadManager* preload = GetPreloadManagerIfExists())
        preload->SetCompleteLoadsEachFrame(false);
    Game::SaveRequestQueue::SetFinishEachRequest(false);
    Vantix::SetUtcClock(nullptr, nullptr);
    Vantix::SetLocalOffsetMinutes(nullptr);
    Vantix::SetDefaultSeedSource(nullptr, nullptr);
    Game::UnseedRandomIds();
}
