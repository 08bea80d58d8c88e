/*
 * Keeps a pointer to the process arguments and answers questions about them by a linear scan in
 * FindOption. SetCommandLine has to run first: it stores the arguments, then reads the start-up
 * flags into globals, which the simple getters return without scanning again. Until then look-ups
 * find nothing and the flags hold their defaults. The globals are plain variables without a lock,
 * so they must not be changed while other threads read them.
 */
#include "Runtime/Core/Options/CommandLine.h"

#include <cstring>

#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Core/Strings/StringUtility.h"

namespace
{
    int g_Argc = 0;
    const char* const* g_Argv = nullptr;
    bool g_BatchMode = false;
    bool g_Automated = false;
    bool g_RunNativeTests = false;
    int g_StackTraceLogType = 1;

    // Index of the first argument "-name", or -1.
    int FindOption(const char* name)
    {
        if (name == nullptr || g_Argv == nullptr)
            return -1;
        for (int i = 0; i < g_Argc; ++i)
        {
            const char* arg = g_Argv[i];
            // Just one dash is skipped, so "--batchmode" does not match "batchmode". When an
            // option is repeated, the first one wins.
            if (arg != nullptr && arg[0] == '-' && StrICmp(arg + 1, name) == 0)
                return i;
        }
        return -1;
    }
}

void SetCommandLine(int argc, const char* const* argv)
{
    // A null argv forces the count to zero, so the loops over g_Argc never index a null array.
    g_Argc = argv != nullptr && argc > 0 ? argc : 0;
    g_Argv = argv;

    // These look-ups read g_Argc and g_Argv, so they must come after the two assignments above.
    g_BatchMode = HasCommandLineOption("batchmode");
    g_Automated = HasCommandLineOption("automated");
    g_RunNativeTests = HasCommandLineOption("runNativeTests");

    const std::string stackTrace = GetFirstCommandLineValue("stackTraceLogType");
    // Stays -1 for an unknown value. Unlike option names, the values are compared with case, so
    // "full" is not accepted.
    int type = -1;
    if (stackTrace == "None")
        type = 0;
    else if (stackTrace == "ScriptOnly")
        type = 1;
    else if (stackTrace == "Full")
        type = 2;
    // The log report reads the type on every message; a value given hands it over once here.
    // Any other value (or none) leaves the setting as it is, per-log-type choices included.
    if (type >= 0)
    {
        g_StackTraceLogType = type;
        SetStackTraceLogType(type);
    }
}

bool HasCommandLineOption(const char* name)
{
    return FindOption(name) >= 0;
}

std::vector<std::string> GetCommandLineValues(const char* name)
{
    std::vector<std::string> values;
    const int at = FindOption(name);
    if (at < 0)
        return values;
    for (int i = at + 1; i < g_Argc; ++i)
    {
        const char* arg = g_Argv[i];
        // For "-files a b -x c" the values of "files" are "a" and "b". A value such as "-1" counts
        // as the next option and ends the list.
        if (arg == nullptr || arg[0] == '-')
            break;
        values.emplace_back(arg);
    }
    return values;
}

std::string GetFirstCommandLineValue(const char* name)
{
    const int at = FindOption(name);
    // A missing option and one without a value both give an empty string; HasCommandLineOption
    // tells them apart.
    if (at < 0 || at + 1 >= g_Argc)
        return std::string();
    const char* arg = g_Argv[at + 1];
    return arg == nullptr || arg[0] == '-' ? std::string() : std::string(arg);
}

bool IsBatchMode() { return g_BatchMode; }
bool IsHumanControllingUs() { return !(g_BatchMode || g_Automated); }
bool IsRunningNativeTests() { return g_RunNativeTests; }
int GetCommandLineStackTraceLogType() { return g_StackTraceLogType; }

void ResetCommandLine()
{
    g_Argc = 0;
    g_Argv = nullptr;
    g_BatchMode = g_Automated = g_RunNativeTests = false;
    g_StackTraceLogType = 1;
    // The log report is given the type separately, so resetting the variable alone would leave its
    // setting unchanged.
    SetStackTraceLogType(g_StackTraceLogType);
}
