/*
 * Turns kit result codes into log lines and guards calls that belong to the main thread. A success
 * passes through without building a string, while a failure is logged with the caller's file, line
 * and call text. The thread check logs first, so the message is out before the test handler or the
 * abort takes over.
 */
#include "Runtime/Audio/AudioKitResult.h"

#include <cstdlib>
#include <cstring>

#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Core/Threads/Thread.h"

namespace
{
AudioFatalHandler gFatalHandler = nullptr;

// Points into the given string and copies nothing: "a/b.cpp" gives "b.cpp".
const char* BaseName(const char* path)
{
    const char* slash = std::strrchr(path, '/');
    return slash != nullptr ? slash + 1 : path;
}
}

const char* KitErrorText(AudioKit::FMOD_RESULT result) { return AudioKit::ResultString(result); }

bool ReportKitResult(AudioKit::FMOD_RESULT result, const char* file, int line, const char* callText)
{
    if (result == AudioKit::FMOD_OK)
        return true;
    const std::string text = FormatLogString("%s(%d) : Error executing %s (%s)", BaseName(file), line, callText, KitErrorText(result));
    ReportLogMessage(text.c_str(), 0, file, line, kLogModeError, 0);
    return false;
}

void SetAudioFatalHandlerForTests(AudioFatalHandler handler) { gFatalHandler = handler; }

void AssertMainThread(const char* signature)
{
    if (Thread::CurrentThreadIsMainThread())
        return;
    const std::string text = FormatLogString("Function %s may only be called from main thread!", signature);
    ReportLogMessage(text.c_str(), 0, __FILE__, __LINE__, kLogModeError | kLogModeFatal, 0);
    if (gFatalHandler != nullptr)
    {
        gFatalHandler(text.c_str());
        return;
    }
    std::abort();
}
