/*
 * Serves elapsed and wall-clock time from the machine unless a replacement function is installed.
 * Both getters test their source pointer at each call, so a switch takes effect at the next
 * reading. The manual clock affects them only once ManualTimeSinceStartup is installed as a
 * source.
 */
#include "Runtime/EngineServices/PlayerClock.h"

#include <time.h>

namespace
{
PlayerClockFunction s_StartupSource = nullptr;
PlayerClockFunction s_WallSource = nullptr;
double s_Manual = 0.0;

double MonotonicNow()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // Nanoseconds become the fraction: 12 s and 500000000 ns give 12.5.
    return (double)ts.tv_sec + (double)ts.tv_nsec * 1e-9;
}

// Not called while a replacement source is installed, so the origin is fixed only when the
// machine's clock is first needed.
double MachineTimeSinceStartup()
{
    // The first reading is the origin, so the clock starts near 0.
    static const double s_Origin = MonotonicNow();
    return MonotonicNow() - s_Origin;
}

double MachineWallClock()
{
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    return (double)ts.tv_sec + (double)ts.tv_nsec * 1e-9;
}
}

double GetTimeSinceStartup() { return s_StartupSource ? s_StartupSource() : MachineTimeSinceStartup(); }
double GetWallClockSeconds() { return s_WallSource ? s_WallSource() : MachineWallClock(); }
void SetTimeSinceStartupSource(PlayerClockFunction source) { s_StartupSource = source; }
void SetWallClockSource(PlayerClockFunction source) { s_WallSource = source; }
void SetManualTimeSinceStartup(double seconds) { s_Manual = seconds; }
double ManualTimeSinceStartup() { return s_Manual; }
