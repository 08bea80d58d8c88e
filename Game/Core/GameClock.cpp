/*
 * Turns a replaceable pair of function pointers, one for UTC and one for the zone offset, into the
 * game's time, day and hour boundaries. The UTC source is the system clock, an injected function
 * or a value that AdvanceWithEngine moves forward once a frame. FollowEngine has to come first, as
 * AdvanceWithEngine does nothing unless the engine clock is the current source. All of this state
 * is static and atomic, so readers need no GameClock instance and no lock.
 */
#include "Game/Core/GameClock.h"

#include <atomic>
#include <cmath>
#include <limits>

#include "Game/Common/Singleton.h"
#include "Platform/Vantix/VantixTime.h"

namespace Game
{
namespace
{
constexpr int64_t kMsPerDay = 86400000;

// Division rounded down, where C++ rounds towards zero. One millisecond before the epoch, -1 /
// 86400000 gives 0 with a remainder, so q drops to -1, the day before.
int64_t FloorDiv(int64_t a, int64_t b)
{
    int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return q;
}

// The runtime's clock and zone, which a replay or a fixed-time run sets (VantixTime.h).
int64_t SystemUtc() { return FloorDiv(Vantix::UtcNowTicks() - Vantix::kUnixEpochTicks, Vantix::kTicksPerMillisecond); }

int64_t SystemOffset() { return static_cast<int64_t>(Vantix::LocalOffsetMinutes(Vantix::UtcNowTicks())) * 60000; }

std::atomic<GameClock::TimeSource> s_Time{&SystemUtc};
// The engine-following clock: written by the main thread once a frame, read by any thread.
std::atomic<int64_t> s_EngineAnchor{0};
std::atomic<double> s_EngineBase{0.0};
std::atomic<int64_t> s_EngineNow{0};
int64_t EngineNow() { return s_EngineNow.load(); }
std::atomic<GameClock::OffsetSource> s_Offset{&SystemOffset};

int64_t LocalMs() { return s_Time.load()() + s_Offset.load()(); }
} // namespace

GameClock::GameClock() { Singleton<GameClock>::Construct(this); }

void GameClock::SetTimeSource(TimeSource utcMilliseconds, OffsetSource localOffset)
{
    s_Time.store(utcMilliseconds != nullptr ? utcMilliseconds : &SystemUtc);
    // An injected time without an offset gets zero, not the machine's zone, so local results are
    // the same on every machine.
    s_Offset.store(localOffset != nullptr ? localOffset : (utcMilliseconds != nullptr ? [] { return int64_t{0}; } : &SystemOffset));
}

int64_t GameClock::Truncate(double v)
{
    if (std::isnan(v))
        return 0;
    // As a double this literal is 2^63, one past the largest int64_t, so >= is needed: casting
    // 2^63 itself would be undefined.
    if (v >= 9223372036854775807.0)
        return std::numeric_limits<int64_t>::max();
    if (v <= -9223372036854775808.0)
        return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(v);
}

int64_t GameClock::ReadUtcMilliseconds() { return s_Time.load()(); }

void GameClock::FollowEngine(double engineSeconds)
{
    if (s_Time.load() != &SystemUtc)
        return;
    s_EngineAnchor.store(SystemUtc());
    s_EngineBase.store(engineSeconds);
    s_EngineNow.store(s_EngineAnchor.load());
    // Stored last: a thread that already sees EngineNow as the source then also finds s_EngineNow
    // filled in.
    s_Time.store(&EngineNow);
}

void GameClock::AdvanceWithEngine(double engineSeconds)
{
    if (s_Time.load() != &EngineNow)
        return;
    // Never backwards, whatever the engine's clock does.
    const int64_t now = s_EngineAnchor.load() + Truncate((engineSeconds - s_EngineBase.load()) * 1000.0);
    if (now > s_EngineNow.load())
        s_EngineNow.store(now);
}

bool GameClock::IsFollowingEngine() { return s_Time.load() == &EngineNow; }

void GameClock::StopFollowingEngine()
{
    TimeSource expected = &EngineNow;
    // Swaps only if the engine clock is still the source, so an injected one stays.
    s_Time.compare_exchange_strong(expected, &SystemUtc);
}

int64_t GameClock::TodayStartMilliseconds()
{
    // Local midnight of today, expressed in UTC.
    const int64_t offset = s_Offset.load()();
    // The offset is added to find the local day and taken off again. At UTC 0 with +9 hours, local
    // time is 32400000, its day starts at 0, and the result is -32400000.
    return FloorDiv(s_Time.load()() + offset, kMsPerDay) * kMsPerDay - offset;
}

int64_t GameClock::LocalNowMilliseconds() { return LocalMs(); }

// The latest time the local clock showed this hour, in local milliseconds, not UTC. At 03:00, hour
// 5 gives yesterday 05:00; at exactly 05:00 it gives today.
int64_t GameClock::LastLocalHourMilliseconds(int32_t hour)
{
    hour = hour < 0 ? 0 : (hour > 23 ? 23 : hour);
    const int64_t local = LocalMs();
    int64_t built = FloorDiv(local, kMsPerDay) * kMsPerDay + static_cast<int64_t>(hour) * 3600000;
    if (built > local)
        built -= kMsPerDay;
    return built;
}

int64_t GameClock::MinutesToMilliseconds(float minutes) { return Truncate(minutes * 60000.0f); }
int64_t GameClock::SecondsToMilliseconds(float seconds) { return Truncate(seconds * 1000.0f); }
int64_t GameClock::SecondsToMillisecondsDouble(double seconds) { return Truncate(seconds * 1000.0); }
int64_t GameClock::SecondsToMillisecondsLong(int64_t seconds)
{
    int64_t ms = 0;
    if (__builtin_mul_overflow(seconds, int64_t{1000}, &ms))
        return seconds < 0 ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
    return ms;
}
float GameClock::MillisecondsToDays(int64_t ms) { return static_cast<float>(ms) / 86400000.0f; }
float GameClock::MillisecondsToSeconds(int64_t ms) { return static_cast<float>(ms) * 0.001f; }
double GameClock::MillisecondsToSecondsDouble(double ms) { return ms * static_cast<double>(0.001f); }
float GameClock::MillisecondsToMinutes(int64_t ms) { return static_cast<float>(ms) / 60000.0f; }
} // namespace Game

VANTIX_DEFINE(Game::GameClock, System::Object, "Assembly-CSharp.dll", "Game", "GameClock", Vantix::kTypePublic) {}
