// What the player executable sets up around the application: the environment of the process
// (exception logger, system-version flags, system log), the engine's hooks into the shell (the
// graphics device on the main surface, quit), the event source (the window's, or none
// headless), the frame clock and seed of deterministic runs, and the end of a run after a fixed
// number of frames with its screenshot and timing line. Main thread.
#pragma once

#include <cstdint>

struct ShellOptions;

// main, step 1: SIGINT and SIGTERM end the run in order (resign, background, terminate) at the
// run loop's next pass, with exit status 128 + the signal's number; a second one ends the
// process at once. Installed before any library's own handlers (which then leave these alone),
// and unblocked: one a launcher left pending before the start stops the run before its first frame.
void InstallStopSignalHandlers();
// The signal that asked the run to stop; 0 when none came.
int GetStopSignal();
// Tests: as if none came.
void ResetStopSignal();

// main, step 2: the uncaught-exception logger, the system-version flags of the device profile,
// and the system log as a second log receiver when standard output has no position.
void InitShellEnvironment();
// The engine's shell hooks the program needs (the graphics device on the main surface, the
// quit request, the gfx-initialised notice).
void InstallEngineShellHooks();
// Runs the application with the delegate "ZavelAppController" until it terminates; the exit
// status of the run (non-zero when the screenshot could not be written).
int RunShellApplication(const ShellOptions& options);

// The run's frame counter (engine frames the shell ran).
int64_t GetShellFrameCount();
