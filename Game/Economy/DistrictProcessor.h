// Runs the districts' timed earnings: while the game runs one owned district on every second
// call, in turn; after an absence every district once, so the time away is paid in one go.
#pragma once

#include "Game/Economy/PlayerState.h"

namespace Game
{
struct MasterData;
using Vantix::ArrayRef;

struct DistrictProcessor : System::Object
{
    VANTIX_OBJECT(DistrictProcessor);
    VANTIX_FIELD(Ref<PlayerState>, state);
    VANTIX_FIELD(Ref<MasterData>, master);
    VANTIX_FIELD(ArrayRef<StringRef>, districtIds);
    VANTIX_FIELD(int32_t, nextIndex) = 0;
    VANTIX_FIELD(int32_t, skipCounter) = 0;
    VANTIX_FIELD(BigInt, catchUpEarnings); // what forced updates paid (shown after an absence)
    VANTIX_FIELD(int64_t, lastAbsence) = 0;

    // The console's timing line: seconds of one step in this format; a step that formats as the
    // zero text writes nothing.
    static constexpr const char* kTimingFormat = "{0:F3}";
    static constexpr const char* kTimingZero = "0.000";

    DistrictProcessor() = default;
    DistrictProcessor(Ref<PlayerState> s, Ref<MasterData> m) : state(s), master(m) {}

    void Tick(int64_t now) { ProcessNext(false, now); }
    // One step; true when it paid or counted something.
    bool ProcessNext(bool forced, int64_t now);
    void ProcessAll(bool forced, int64_t now);
    // After an absence of at least `minutes` (converted as the game clock converts, in single
    // precision): every district once. True when it ran.
    bool CatchUp(int64_t now, float minutes) { return CatchUpAfter(now, GameClockMinutes(minutes)); }
    bool CatchUpAfter(int64_t now, int64_t thresholdMilliseconds);
    // One district's timed update up to now; pays whole amounts into cash.
    bool UpdateDistrict(StringRef id, bool forced, int64_t now);

    // The district service's automatic-earnings switch, saved at the next save tick (the screens'
    // buttons turn the processing on and off with it).
    static void SetAutoEarnings(bool on);
    // Positive changes also count as lifetime and run earnings.
    static void AddCash(Ref<PlayerState> s, const BigInt& amount);

private:
    void RefreshDistricts();
    void LogTiming(int64_t started);
    static int64_t GameClockMinutes(float minutes);
};
} // namespace Game
