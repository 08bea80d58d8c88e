/*
 * Routes log messages and console lines into two static lists that tests can search. The callbacks
 * are plain functions with no object to write to, so the lists are shared by the whole process and
 * guarded by one mutex. Starting a capture empties its list, so two captures of the same kind must
 * not overlap.
 */
#include "Runtime/GfxDevice/Tests/GfxTestHelpers.h"

#include <cstdarg>
#include <cstdio>

namespace
{
    std::mutex s_Mutex;
    std::vector<std::string> s_Messages;
    std::vector<std::string> s_ConsoleLines;

    int CaptureConsole(int, const char* format, va_list args)
    {
        // vsnprintf cuts a longer line to 1023 characters and still terminates it, so text beyond
        // that point cannot be found.
        char line[1024];
        vsnprintf(line, sizeof(line), format, args);
        std::lock_guard<std::mutex> lock(s_Mutex);
        s_ConsoleLines.emplace_back(line);
        return 0;
    }
}

ConsoleCapture::ConsoleCapture()
{
    std::lock_guard<std::mutex> lock(s_Mutex);
    s_ConsoleLines.clear();
    SetConsoleHook(&CaptureConsole);
}

ConsoleCapture::~ConsoleCapture()
{
    // Unhooked before the list is cleared, so later lines are not added to the emptied list.
    SetConsoleHook(nullptr);
    std::lock_guard<std::mutex> lock(s_Mutex);
    s_ConsoleLines.clear();
}

// Counts lines, not occurrences: a line holding the text twice adds 1.
int ConsoleCapture::Count(const std::string& text) const
{
    std::lock_guard<std::mutex> lock(s_Mutex);
    int n = 0;
    for (const std::string& l : s_ConsoleLines)
        n += l.find(text) != std::string::npos;
    return n;
}

std::vector<std::string> ConsoleCapture::Lines() const
{
    std::lock_guard<std::mutex> lock(s_Mutex);
    return s_ConsoleLines;
}

LogCapture::LogCapture()
{
    std::lock_guard<std::mutex> lock(s_Mutex);
    s_Messages.clear();
    RegisterLogHandler(&LogCapture::Handler);
}

LogCapture::~LogCapture()
{
    ResetLogStateForTests();
    std::lock_guard<std::mutex> lock(s_Mutex);
    s_Messages.clear();
}

void LogCapture::Handler(const char* message, const char*, int, bool)
{
    std::lock_guard<std::mutex> lock(s_Mutex);
    // A null message is kept as an empty one, because a std::string may not be built from null.
    s_Messages.emplace_back(message ? message : "");
}

bool LogCapture::Contains(const std::string& text) const
{
    std::lock_guard<std::mutex> lock(s_Mutex);
    for (const std::string& m : s_Messages)
        if (m.find(text) != std::string::npos)
            return true;
    return false;
}

std::vector<std::string> LogCapture::Messages() const
{
    std::lock_guard<std::mutex> lock(s_Mutex);
    return s_Messages;
}

#if defined(__SANITIZE_THREAD__)
// Mesa's shader compiler (LLVM) holds more locks at once than the sanitizer's lock-order checker
// can track (64), which aborts a run with many Mesa tests; data races are still reported.
extern "C" const char* __tsan_default_options()
{
    return "detect_deadlocks=0";
}
#endif
