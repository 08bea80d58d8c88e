// The player executable: prepares the process, the engine's core runtime and its command line,
// then runs the application with the delegate ZavelAppController.
#include <signal.h>
#include <stdio.h>
#include <syslog.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "Classes/ShellInput.h"
#include "Classes/iPhone_Sensors.h"
#include "Classes/Zavel/DeterministicRun.h"
#include "Classes/Zavel/InputMonkey.h"
#include "Classes/Zavel/InputScript.h"
#include "Classes/Zavel/RunProbes.h"
#include "Classes/Zavel/ShellOptions.h"
#include "Classes/Zavel/ShellRun.h"
#include "Platform/Vantix/VantixTime.h"
#include "Game/GameRegistration.h"
#include "Game/Root/GameRoot.h"
#include "Managed/ZavelEngine.UI/UIRegistration.h"
#include "Managed/ZavelEngine/ZavelEngineRegistration.h"
#include "Platform/AudioKit/AudioKit.h"
#include "Platform/UIKit/MainBundle.h"
#include "Runtime/Core/Options/CommandLine.h"
#include "Runtime/EngineServices/Input/TouchInput.h"
#include "Runtime/Player/PlayerStartup.h"

namespace
{
// Printed alone to the error stream after a bad option, and ahead of kHelp on standard output for
// --help. An option added to the parser needs its entry in both texts.
const char kUsage[] =
    "usage: zavel [--headless] [--frames N] [--screenshot PATH] [--device NAME] [--size WxH] [--seed N]\n"
    "             [--fixed-time] [--start-time WHEN] [--frame-rate N] [--batchmode] [--data DIR]\n"
    "             [--input FILE] [--record FILE] [--monkey SEED] [--memory-log FILE] [--memory-every N]\n"
    "             [--kill-at FRAME[:STEP]] [--term-at FRAME] [--drive N] [--audio-out FILE] [--device-api API]\n"
    "             [--stack-traces WHICH] [--verbose] [--help]\n"
    "             [engine options...]\n";
const char kHelp[] =
    "Runs the game on the Data/ folder of DIR (default: the folder of the program).\n"
    "\n"
    "  --headless         render off screen, even when a display exists\n"
    "  --frames N         stop after N frames (0: start up and stop); default: run until quit\n"
    "  --screenshot PATH  write the last frame as a PNG (needs --frames N, N > 0)\n"
    "  --device NAME      the phone or tablet profile to report (screen size, model)\n"
    "  --size WxH         the profile's screen in pixels instead (1280x720; the content turns it)\n"
    "  --seed N           seed of the random sources, 0 to 4294967295\n"
    "  --fixed-time       every frame advances the clock by 1/60 s; the wall clock starts at the start\n"
    "                     time and local time is UTC, so a run on a seed can be repeated exactly\n"
    "  --start-time WHEN  the wall clock at the first frame of a fixed-time run: Unix seconds or\n"
    "                     YYYY-MM-DDTHH:MM:SSZ (default 2024-01-01T00:00:00Z; a recording: now)\n"
    "  --frame-rate N     frames a second of the fixed clock, 1 to 1000 (default 60; 4 plays the\n"
    "                     quarter-second frames of a slow machine)\n"
    "  --batchmode        the engine's batch mode (no hardware statistics report)\n"
    "  --data DIR         the folder that holds Data/\n"
    "  --input FILE       replay the pointer, touch, key and text events of a JSON input script; a\n"
    "                     recording replays on the seed, screen and start time it was made with\n"
    "  --record FILE      record every input event of the run as an input script (implies\n"
    "                     --fixed-time; without --seed one is chosen and recorded)\n"
    "  --monkey SEED      random taps, drags, pinches, wheel turns, keys and text, from SEED\n"
    "  --memory-log FILE  write the resident memory every --memory-every N frames (600)\n"
    "  --kill-at FRAME[:STEP]  end the process with SIGKILL just before FRAME, or at STEP of the first\n"
    "                     save file written from FRAME on: opened, half-written, written, flushed,\n"
    "                     renamed or folder-flushed (damaged-run tests)\n"
    "  --term-at FRAME    send the process SIGTERM just before FRAME, as a quit from outside at a\n"
    "                     frame of the fixed clock would (quit-and-restart tests)\n"
    "  --drive N          every N frames hand the frame to a driver program on file descriptor 3\n"
    "                     and take its input events from descriptor 4 (needs --fixed-time; see\n"
    "                     Classes/Zavel/FrameDriver.h)\n"
    "  --audio-out FILE   write the sound to a WAV file instead of the audio device (with\n"
    "                     --fixed-time one mixer block a frame, else at real time)\n"
    "  --device-api API   gles (the default) or vulkan (OpenGL ES where the machine has no Vulkan)\n"
    "  --stack-traces WHICH  the messages printed with their stack trace and source position: all\n"
    "                     (the default), errors (errors, asserts and exceptions: every other message\n"
    "                     is one line; tools/play's default) or none\n"
    "  --verbose          list the GL extensions at start-up (else one line counts them)\n"
    "  --help             print this text and stop\n"
    "\n"
    "The engine's own options take one dash (-logFile PATH ...) and are passed on as given.\n"
    "SIGINT and SIGTERM stop the run in order; the exit status is then 130 or 143.\n";

// Read-only data of the program, for the registration line.
const char kScriptModules[] = "ZavelEngine";

// Holds pointers into the strings of options.engineArguments, so that list must not change after
// this vector is filled.
std::vector<const char*> s_EngineArgv;

// The sensors start with the accelerometer only, and touches report no precise stylus input.
void DisableOptionalFeatures()
{
    // StartMotionSensors reads this flag, so it has to be set before the application runs. While
    // it is off, neither gyroscope nor device-motion updates are started.
    SetGyroscopeEnabled(false);
    SetPreciseStylusEnabled(false);
}
}

// Each step reads what earlier ones settled, so the order matters: options, replay and recording
// settings, clock, signals, command line, data folder, engine, hooks, then the application.
// Returns 2 for bad options, 1 when preparation or the game's start-up fails, 0 after --help, and
// otherwise the application's own status.
int main(int argc, char** argv)
{
    // A reference to the shared options, not a copy: the seed and start time filled in below are
    // also seen by other callers of GetShellOptions.
    ShellOptions& options = GetShellOptions();
    std::string error;
    if (!ParseShellOptions(argc, argv, options, error))
    {
        fprintf(stderr, "zavel: %s\n%s", error.c_str(), kUsage);
        return 2;
    }
    if (options.help)
    {
        printf("%s\n%s", kUsage, kHelp);
        return 0;
    }
    if (!options.inputScript.empty())
    {
        InputScript script;
        // A script that cannot be loaded ends the run here, before any signal handler, clock or
        // engine state has been set up.
        if (!LoadInputScript(options.inputScript, script, error))
        {
            fprintf(stderr, "zavel: input script %s\n", error.c_str());
            return 1;
        }
        // A cut recording is still replayed, with a note saying how many events were whole.
        if (script.cutOff)
            printf("-> %s ends in a cut line (its recording was killed); replaying the %zu whole events\n", options.inputScript.c_str(),
                   script.events.size());
        // Only recorded scripts carry settings. They are applied before the recording block and
        // the clock set-up below, which both read the options; a message appears only if something
        // was taken over.
        if (script.recorded)
            if (const std::string taken = ApplyReplaySettings(script.settings, options); !taken.empty())
                printf("-> replaying %s as it was recorded: %s\n", options.inputScript.c_str(), taken.c_str());
        SetShellInputScript(script);
    }
    if (!options.record.empty())
    {
        // A recording names everything its replay needs.
        if (!options.hasSeed)
        {
            // Marking the seed as given makes the deterministic run, the engine's start-up options
            // and the recording all use this same value.
            options.hasSeed = true;
            options.seed = std::random_device()();
        }
        if (!options.hasStartTime)
        {
            options.hasStartTime = true;
            // Both terms are seconds on the tick scale, so their difference is Unix time: if now
            // were at 1000 s and the epoch at 400 s, the start time would be 600.
            options.startTime = Vantix::UtcNowTicks() / Vantix::kTicksPerSecond - Vantix::kUnixEpochTicks / Vantix::kTicksPerSecond;
        }
    }
    // Comes after the recording block, which may have just chosen the seed and start time. Without
    // a start time the fixed default applies, so repeated runs see the same clock.
    if (options.fixedTime)
        InstallDeterministicRun(options.hasStartTime ? options.startTime : kDefaultFixedStartTime, options.hasSeed, options.seed,
                                options.frameRate);
    if (options.hasMonkey)
        SetShellInputMonkey(options.monkeySeed);
    // The log is started only when a path was given, and failing to start it ends the run instead
    // of going on without the measurements.
    if (!options.memoryLog.empty() && !StartMemoryLog(options.memoryLog, options.memoryEvery, error))
    {
        fprintf(stderr, "zavel: memory log %s\n", error.c_str());
        return 1;
    }
    SetKillFrame(options.killAt, options.killInSave);
    SetTermFrame(options.termAt);

    // Before any library installs its own: a stop must reach the run loop, not a queue nobody reads.
    InstallStopSignalHandlers();
    // The engine's command line first: the device profile it names decides the system version.
    for (const std::string& a : options.engineArguments)
        s_EngineArgv.push_back(a.c_str());
    // The array's address is taken only after the loop, because push_back may move the elements.
    // Only the engine's own options are passed; those of the shell are not among them.
    SetCommandLine((int)s_EngineArgv.size(), s_EngineArgv.data());
    // Over what "-stackTraceLogType" set, when asked for.
    ApplyShellStackTraces(options.stackTraces);

    InitShellEnvironment();

    // Made absolute so that a later change of the working directory cannot redirect it. From
    // /games/a, "../b" becomes "/games/b". The ".." is removed as text, without following symbolic
    // links.
    if (!options.dataFolder.empty())
        SetMainBundlePath(std::filesystem::absolute(options.dataFolder).lexically_normal().string());
    // Read after the override above, so both checks below look in the folder the engine will use.
    const std::string data = GetMainBundlePath() + "/Data";
    // With an error code the file checks return false instead of throwing, so an unreadable path
    // ends in the message below like a missing one.
    std::error_code ec;
    if (!std::filesystem::is_directory(data, ec))
    {
        fprintf(stderr, "zavel: no Data folder at %s (pass the folder that holds Data/ with --data DIR)\n", data.c_str());
        return 1;
    }
    // Without its first scene the engine would start on an empty world and look like it works.
    if (!std::filesystem::is_regular_file(data + "/level0", ec))
    {
        // A separate message from the one above: here the folder exists but lacks level0.
        fprintf(stderr, "zavel: no first scene: %s/level0 is missing (the content builder writes it)\n", data.c_str());
        return 1;
    }

    // Before the audio manager opens its output: the file stands in for the device.
    if (!options.audioOut.empty())
        AudioKit::SetDefaultOutput(options.fixedTime ? AudioKit::FMOD_OUTPUTTYPE_WAVWRITER_NRT : AudioKit::FMOD_OUTPUTTYPE_WAVWRITER,
                                   options.audioOut.c_str());

    // Has to be complete before InitializeEngineRuntime, which follows directly. Batch mode is on
    // if either the shell's option or IsBatchMode says so, and hasRandomSeed tells a given seed of
    // 0 from no seed at all.
    PlayerStartupOptions startup;
    startup.batchMode = options.batchMode || IsBatchMode();
    startup.hasRandomSeed = options.hasSeed;
    startup.randomSeed = options.seed;
    SetPlayerStartupOptions(startup);
    InitializeEngineRuntime();

    // The managed engine API's and the game's classes, before the scripting manager looks any up.
    RegisterZavelEngineClasses();
    RegisterZavelEngineUILibraryClasses();
    RegisterGameClasses();
    syslog(LOG_NOTICE, "-> registered script modules %p\n", (const void*)kScriptModules);

    DisableOptionalFeatures();
    // Writing to a pipe whose reader has gone then fails with EPIPE; by default the signal would
    // end the whole process.
    signal(SIGPIPE, SIG_IGN);

    InstallEngineShellHooks();
    InstallShellInputServices();
    if (!options.record.empty())
    {
        // Starts after the options are final, since ReplaySettingsOf(options) goes into the
        // recording. The frame counter is passed as a function, so the recorder can ask for the
        // current frame rather than keep the one from start-up.
        if (!StartInputRecording(options.record, ReplaySettingsOf(options), &GetShellFrameCount, error))
        {
            fprintf(stderr, "zavel: input recording %s\n", error.c_str());
            return 1;
        }
        // Shows the settings needed to repeat the run, including a seed or start time that was
        // chosen above.
        printf("-> recording the input to %s (--seed %u --start-time %s)\n", options.record.c_str(), options.seed,
               FormatStartTime(options.startTime).c_str());
    }
    // Returns when the run is over; the clean-up below depends on coming back here, so a run ended
    // by SIGKILL skips it.
    const int status = RunShellApplication(options);
    StopMemoryLog(GetShellFrameCount());
    // StopInputRecording is called as an argument of this printf, so removing the message would
    // also leave the recording unstopped.
    if (!options.record.empty())
        printf("-> %lld input events recorded to %s\n", (long long)StopInputRecording(), options.record.c_str());
    // Undoes InstallDeterministicRun under the same condition, once the recording has been closed.
    if (options.fixedTime)
        RemoveDeterministicRun();
    // The game quits at once when its start-up fails; the run must not look like a success.
    if (status == 0 && Game::GameRoot::StartUpFailed())
    {
        // Replaces only a status of 0. A run stopped by a signal keeps its 130 or 143 even if the
        // start-up had failed.
        fprintf(stderr, "zavel: the game failed to start (see the log above)\n");
        return 1;
    }
    return status;
}
