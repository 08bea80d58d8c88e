// The player executable's command line: the shell's own options and the arguments handed on to
// the engine (each "--name" also reaches the engine as "-name", the engine's option form, so
// "--device tablet" chooses the device profile and "--batchmode" batch mode).
//
//   zavel [--headless] [--frames N] [--screenshot PATH] [--device NAME] [--seed N] [--fixed-time]
//         [--batchmode] [--data DIR] [--input FILE] [--help] [engine options...]
// Any other "--name" is refused; the engine's own options take one dash ("-logFile -").
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ShellOptions
{
    bool headless = false;
    bool help = false;        // print the usage and stop; nothing after "--help" is read
    int64_t frames = -1;      // quit after this many frames (0: start up and stop at once); -1 runs until the game or user quits
    std::string screenshot;   // PNG of the last frame; empty: none
    std::string device;
    bool hasSeed = false;
    uint32_t seed = 0;
    bool fixedTime = false;   // every frame advances the clock by one refresh period
    bool batchMode = false;
    std::string dataFolder;   // the folder holding Data/; empty: the bundle folder
    std::string inputScript;  // input events to replay (InputScript.h); empty: none
    std::string audioOut;     // a WAV file that takes the mix in place of the audio device; empty: none
    // argv for the engine's command line (program name first), options in the engine's form.
    std::vector<std::string> engineArguments;
};

// Reads argv. False with `error` set for an unknown shell option, an option without its value or
// a value out of range.
bool ParseShellOptions(int argc, const char* const* argv, ShellOptions& out, std::string& error);

// The options of this process (set once by main).
ShellOptions& GetShellOptions();
