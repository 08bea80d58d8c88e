// The clocks and the random seed the player reads, each replaceable so that a test (or a replay)
// can run the same frames twice and get the same result. Main thread only.
#pragma once

#include <cstdint>

// Seconds since the first reading of a monotonic clock (64-bit float); it never decreases. The
// time manager reads it once per frame.
double GetTimeSinceStartup();
// Wall-clock seconds since the Unix epoch; start-up seeds the engine's random generator from it.
double GetWallClockSeconds();

typedef double (*PlayerClockFunction)();
// Null restores the machine's clock.
void SetTimeSinceStartupSource(PlayerClockFunction source);
void SetWallClockSource(PlayerClockFunction source);

// A manual clock for tests and benchmarks: every reading returns the value last set.
void SetManualTimeSinceStartup(double seconds);
double ManualTimeSinceStartup();
