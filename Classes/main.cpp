// The player executable: prepares the process, the engine's core runtime and its command line,
// then runs the application with the delegate ZavelAppController.
#include <signal.h>
#include <stdio.h>
#include <syslog.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Classes/ShellInput.h"
#include "Classes/Zavel/ShellOptions.h"
#include "Classes/Zavel/ShellRun.h"
#include "Game/GameRegistration.h"
#include "Managed/ZavelEngine/ZavelEngineRegistration.h"
#include "Platform/UIKit/MainBundle.h"
#include "Runtime/Core/Options/CommandLine.h"
#include "Runtime/Player/Input/TouchInput.h"
#include "Runtime/Player/PlayerStartup.h"

namespace
{
const char kUsage[] =
    "usage: zavel [--headless] [--frames N] [--screenshot PATH] [--device NAME] [--seed N] [--fixed-time]\n"
    "             [--batchmode] [--data DIR] [engine options...]\n";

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

    PlayerStartupOptions startup;
    startup.batchMode = options.batchMode || IsBatchMode();
    startup.hasRandomSeed = options.hasSeed;
    startup.randomSeed = options.seed;
    SetPlayerStartupOptions(startup);
    InitializeEngineRuntime();

    // The managed engine API's and the game's classes, before the scripting manager looks any up.
    RegisterZavelEngineClasses();
    RegisterGameClasses();
    syslog(LOG_NOTICE, "-> registered script modules %p\n", (const void*)kScriptModules);

    SetPreciseStylusEnabled(false);
    signal(SIGPIPE, SIG_IGN);

    InstallEngineShellHooks();
    InstallShellInputServices();
    return RunShellApplication(options);
}
