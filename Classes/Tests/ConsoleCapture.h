// What the engine's console prints while a test runs: clear ConsoleLog(), then
// SetConsoleHook(&CaptureConsoleText).
#pragma once

#include <cstdarg>
#include <cstdio>
#include <string>

inline std::string& ConsoleLog()
{
    static std::string s_Log;
    return s_Log;
}

inline int CaptureConsoleText(int, const char* format, va_list args)
{
    char line[512];
    vsnprintf(line, sizeof(line), format, args);
    ConsoleLog() += line;
    return 0;
}
