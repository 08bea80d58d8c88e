// The player executable's command line: the shell's own options and the arguments handed on to
// the engine (each "--name" also reaches the engine as "-name", the engine's option form, so
// "--device tablet" chooses the device profile and "--batchmode" batch mode).
//
//   zavel [--headless] [--frames N] [--screenshot PATH] [--device NAME] [--seed N] [--fixed-time]
//         [--start-time WHEN] [--frame-rate N] [--batchmode] [--data DIR] [--input FILE] [--record FILE]
//         [--monkey SEED] [--memory-log FILE] [--memory-every N] [--kill-at FRAME[:STEP]] [--term-at FRAME]
//         [--drive N] [--stack-traces all|errors|none] [--verbose] [--help]
//         [engine options...]
// Any other "--name" is refused; the engine's own options take one dash ("-logFile -").
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// What a run needs to be replayed exactly: written at the head of a recording, and taken by a
// replay for whatever its own command line leaves open.
struct ReplaySettings
{
    bool hasSeed = false;
    uint32_t seed = 0;
    std::string size;   // "WIDTHxHEIGHT"; empty: the device profile's screen
    std::string device; // empty: the default profile
    bool hasStartTime = false;
    int64_t startTime = 0; // Unix seconds of the game's clock at the first frame
};

// Which log messages carry their stack trace (--stack-traces).
enum class ShellStackTraces
{
    kEngine, // as the engine's "-stackTraceLogType" leaves it (every message, by default)
    kAll,
    kErrors, // errors, asserts and exceptions; other messages print one line each
    kNone,
};

struct ShellOptions
{
    bool headless = false;
    bool help = false;        // print the usage and stop; nothing after "--help" is read
    int64_t frames = -1;      // quit after this many frames (0: start up and stop at once); -1 runs until the game or user quits
    std::string screenshot;   // PNG of the last frame; empty: none
    std::string device;
    std::string size;         // the screen asked with --size; empty: the profile's
    bool hasSeed = false;
    uint32_t seed = 0;
    bool fixedTime = false;   // every frame advances the clock by one refresh period
    int64_t frameRate = 60;   // frames a second of the fixed clock (--frame-rate; 4 plays a slow machine's quarter-second frames)
    bool hasStartTime = false;
    int64_t startTime = 0;    // Unix seconds of the clocks at the first frame of a fixed-time run
    bool batchMode = false;
    std::string dataFolder;   // the folder holding Data/; empty: the bundle folder
    std::string inputScript;  // input events to replay (InputScript.h); empty: none
    std::string audioOut;     // a WAV file that takes the mix in place of the audio device; empty: none
    std::string record;       // where the run's input events are recorded (implies fixedTime); empty: nowhere
    bool hasMonkey = false;   // random taps, drags, keys and text from a generator with this seed (InputMonkey.h)
    uint32_t monkeySeed = 0;
    std::string memoryLog;    // resident memory sampled every memoryEvery frames into this file; empty: none
    int64_t memoryEvery = 600;
    int64_t killAt = -1;      // the process kills itself (SIGKILL) just before this frame; -1: never
    int killInSave = -1;      // ... or at this step of the first save file written from that frame on (kSaveWriteSteps)
    int64_t termAt = -1;      // the process sends itself SIGTERM just before this frame; -1: never
    int64_t driveEvery = 0;   // every so many frames a driver program sees the frame and sends input (FrameDriver.h); 0: none
    ShellStackTraces stackTraces = ShellStackTraces::kEngine;
    bool verbose = false;     // start-up lists what it would only count (the GL extensions)
    // argv for the engine's command line (program name first), options in the engine's form.
    std::vector<std::string> engineArguments;
};

// The steps of a save file's write where `--kill-at FRAME:STEP` can stop a run, in their order.
extern const char* const kSaveWriteSteps[6];

// The start of fixed-time runs that name none: 2024-01-01 00:00:00 UTC.
constexpr int64_t kDefaultFixedStartTime = 1704067200;

// Reads argv. False with `error` set for an unknown shell option, an option without its value or
// a value out of range.
bool ParseShellOptions(int argc, const char* const* argv, ShellOptions& out, std::string& error);

// "--start-time" values: whole Unix seconds or "YYYY-MM-DDTHH:MM:SSZ" (UTC), 1970 to 9999.
bool ParseStartTime(const std::string& text, int64_t& unixSeconds);
std::string FormatStartTime(int64_t unixSeconds);

// Sets the log's stack-trace types for --stack-traces; after the engine has read its own options.
void ApplyShellStackTraces(ShellStackTraces which);

// The settings of this run, for the head of its recording.
ReplaySettings ReplaySettingsOf(const ShellOptions& options);
// A replay of a recording runs on the fixed clock, and takes the recording's seed, screen, device
// and start for those the command line does not name. Returns what it took ("--seed 7 --size
// 320x180"), empty when nothing.
std::string ApplyReplaySettings(const ReplaySettings& recorded, ShellOptions& options);

// The options of this process (set once by main).
ShellOptions& GetShellOptions();
