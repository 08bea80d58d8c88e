// The game's wall clock: 64-bit milliseconds since the Unix epoch from the UTC clock, and the
// conversions between milliseconds, seconds, minutes and days in the widths the game uses.
// The time source is replaceable (SetTimeSource) so that tests and the automatic play driver
// run on a fixed clock. Conversions to integers truncate and saturate, for every input.
#pragma once

#include <cstdint>

#include "Platform/Vantix/VantixObject.h"
#include "Platform/Vantix/VantixTime.h"

namespace Game
{
struct GameClock : System::Object
{
    VANTIX_OBJECT(GameClock);

    GameClock();

    // UTC milliseconds since the epoch, and the local time zone's offset from UTC in ms.
    using TimeSource = int64_t (*)();
    using OffsetSource = int64_t (*)();
    // Null restores the system clock.
    static void SetTimeSource(TimeSource utcMilliseconds, OffsetSource localOffset = nullptr);

    // The running game's clock: from now on the time is the UTC time at this call plus the
    // engine's time since start-up, as the last frame read it (AdvanceWithEngine). A player run
    // on a fixed frame clock then gives the game the same times on every run. Does nothing when
    // a source was injected (tests). StopFollowingEngine returns to the system clock.
    static void FollowEngine(double engineSeconds);
    static void AdvanceWithEngine(double engineSeconds);
    static bool IsFollowingEngine();
    static void StopFollowingEngine();

    // 1970-01-01 00:00:00 UTC: every millisecond count of the game is measured from it.
    static Vantix::DateTime Epoch() { return Vantix::DateTime(Vantix::kUnixEpochTicks, Vantix::DateTimeKind::Utc); }
    static int64_t NowMilliseconds() { return ReadUtcMilliseconds(); }
    static int64_t ReadUtcMilliseconds();
    static int64_t TodayStartMilliseconds();
    static int64_t LocalNowMilliseconds();
    static int64_t LastLocalHourMilliseconds(int32_t hour);
    static int64_t MinutesToMilliseconds(float minutes);
    static int64_t SecondsToMilliseconds(float seconds);
    static int64_t SecondsToMillisecondsDouble(double seconds);
    static int64_t SecondsToMillisecondsLong(int64_t seconds);
    static float MillisecondsToDays(int64_t ms);
    static float MillisecondsToSeconds(int64_t ms);
    static double MillisecondsToSecondsDouble(double ms);
    static float SecondsToDays(float seconds) { return seconds / 86400.0f; }
    static float MinutesToSeconds(float minutes) { return minutes * 60.0f; }
    static float SecondsToMinutes(float seconds) { return seconds / 60.0f; }
    static float MillisecondsToMinutes(int64_t ms);
    // A float taken to a 64-bit integer towards zero: NaN gives 0, values beyond the range the
    // nearest end.
    static int64_t Truncate(double v);
};
} // namespace Game
