// The player executable: prepares the process, the engine's core runtime and its command line,
// then runs the application with the delegate ZavelAppController.
#include <signal.h>
#include <stdio.h>
#include <syslog.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Classes/ShellInput.h"
#include "Classes/Zavel/InputScript.h"
#include "Classes/Zavel/ShellOptions.h"
#include "Classes/Zavel/ShellRun.h"
#include "Game/GameRegistration.h"
#include "Game/Root/GameRoot.h"
#include "Managed/ZavelEngine.UI/UIRegistration.h"
#include "Managed/ZavelEngine/ZavelEngineRegistration.h"
#include "Platform/UIKit/MainBundle.h"
#include "Runtime/Core/Options/CommandLine.h"
#include "Runtime/EngineServices/Input/TouchInput.h"
#include "Runtime/Player/PlayerStartup.h"

namespace
{
const char kUsage[] =
    "usage: zavel [--headless] [--frames N] [--screenshot PATH] [--device NAME] [--size WxH] [--seed N]\n"
    "             [--fixed-time] [--batchmode] [--data DIR] [--input FILE] [--help] [engine options...]\n";
const char kHelp[] =
    "Runs the game on the Data/ folder of DIR (default: the folder of the program).\n"
    "\n"
    "  --headless         render off screen, even when a display exists\n"
    "  --frames N         stop after N frames (0: start up and stop); default: run until quit\n"
    "  --screenshot PATH  write the last frame as a PNG (needs --frames N, N > 0)\n"
    "  --device NAME      the phone or tablet profile to report (screen size, model)\n"
    "  --size WxH         the profile's screen in pixels instead (1280x720; the content turns it)\n"
    "  --seed N           seed of the random sources, 0 to 4294967295\n"
    "  --fixed-time       every frame advances the clock by 1/60 s\n"
    "  --batchmode        the engine's batch mode (no hardware statistics report)\n"
    "  --data DIR         the folder that holds Data/\n"
    "  --input FILE       replay the pointer, touch, key and text events of a JSON input script\n"
    "  --device-api API   gles (the default) or vulkan (OpenGL ES where the machine has no Vulkan)\n"
    "  --help             print this text and stop\n"
    "\n"
    "The engine's own options take one dash (-logFile PATH ...) and are passed on as given.\n"
    "SIGINT and SIGTERM stop the run in order; the exit status is then 130 or 143.\n";

// Read-only data of the program, for the registration line.
const char kScriptModules[] = "ZavelEngine";

std::vector<const char*> s_EngineArgv;
}

int main(int argc, char** argv)
{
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
        if (!LoadInputScript(options.inputScript, script, error))
        {
            fprintf(stderr, "zavel: input script %s\n", error.c_str());
            return 1;
        }
        SetShellInputScript(script);
    }

    // Before any library installs its own: a stop must reach the run loop, not a queue nobody reads.
    InstallStopSignalHandlers();
    // The engine's command line first: the device profile it names decides the system version.
    for (const std::string& a : options.engineArguments)
        s_EngineArgv.push_back(a.c_str());
    SetCommandLine((int)s_EngineArgv.size(), s_EngineArgv.data());

    InitShellEnvironment();

    if (!options.dataFolder.empty())
        SetMainBundlePath(std::filesystem::absolute(options.dataFolder).lexically_normal().string());
    const std::string data = GetMainBundlePath() + "/Data";
    std::error_code ec;
    if (!std::filesystem::is_directory(data, ec))
    {
        fprintf(stderr, "zavel: no Data folder at %s (pass the folder that holds Data/ with --data DIR)\n", data.c_str());
        return 1;
    }
    // Without its first scene the engine would start on an empty world and look like it works.
    if (!std::filesystem::is_regular_file(data + "/level0", ec))
    {
        fprintf(stderr, "zavel: no first scene: %s/level0 is missing (the content builder writes it)\n", data.c_str());
        return 1;
    }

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

    SetPreciseStylusEnabled(false);
    signal(SIGPIPE, SIG_IGN);

    InstallEngineShellHooks();
    InstallShellInputServices();
    const int status = RunShellApplication(options);
    // The game quits at once when its start-up fails; the run must not look like a success.
    if (status == 0 && Game::GameRoot::StartUpFailed())
    {
        fprintf(stderr, "zavel: the game failed to start (see the log above)\n");
        return 1;
    }
    return status;
}
