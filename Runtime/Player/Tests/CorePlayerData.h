// A Data/ folder for the player, written with the test writer, and the helpers that start the
// player from it against the recording device with a deterministic frame clock. Shared by the
// start-up tests and the player benchmarks; free of the test framework.
#pragma once

#include <cstdint>
#include <string>

namespace PlayerCoreData
{
// What the game's taxi behaviours saw, summed over all of them.
struct Tally
{
    int64_t updates = 0, fixedUpdates = 0, pauses = 0, resumes = 0, quits = 0, focusLost = 0, focusGained = 0;
    double distance = 0.0;
    uint64_t randomMix = 0;
};
extern Tally g_Tally;
// Taxis with an empty Update (benchmarks) instead of the counting one.
extern bool g_EmptyTaxis;

// Writes app/Data: the managed folder's manifest, "globalgamemanagers" (player settings, code
// manager, time manager, build settings, run-on-load list), "globalgamemanagers.assets" (the
// preload data and a script it lists), "level0" with `taxis` game objects each holding a managed
// Taxi behaviour, and "sharedassets0.assets" (its preload data and the taxi script). Registers
// the engine's classes and starts the managed runtime of this process: call it in a process that
// does not start the player. Empty on success, else what failed.
// With `brokenBuildSettings` the build settings' place in the managers file holds another manager.
// alwaysIncludedShader: the graphics settings list a shader of the first scene's shared assets.
std::string WriteDataFolder(const std::string& app, int taxis, bool brokenBuildSettings = false, bool alwaysIncludedShader = false);

// Makes `n` unreachable managed objects with finalizers and collects them; their finalizers wait
// for the player loop. g_Finalized counts the ones that ran; g_FinalizedOffMainThread is set
// when one ran on another thread than the one that called MakeFinalizableGarbage.
void MakeFinalizableGarbage(int n);
extern int g_Finalized;
extern bool g_FinalizedOffMainThread;

// Fatal start-up failures are recorded here instead of ending the process (-1: none).
extern int g_ExitStatus;
// The frame clock: frame n reads n / 60 s plus a small repeating jitter.
extern int g_Frame;
// Whether PrepareRun asks for batch mode (true unless a test changes it).
extern bool g_BatchMode;
// Batch mode as asked, a fixed random seed, the frame clock, the recording device.
void PrepareRun();
// PrepareRun, then the three start-up entry points; false when one failed.
bool StartPlayer(const std::string& app);
// Frames as the shell runs them: input, then one engine frame, the clock a frame further.
void RunFrames(int n);
// The tally and the time manager's clocks as text.
std::string Summary();
} // namespace PlayerCoreData
