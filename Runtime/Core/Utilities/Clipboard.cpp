/*
 * Offers each clipboard call to the installed route first and falls back to a mutex-guarded string
 * in the process.
 */
#include "Runtime/Core/Utilities/Clipboard.h"

#include <atomic>

#include "Runtime/Core/Threads/Mutex.h"

namespace
{
    Mutex& ClipboardMutex()
    {
        // Built on first use, so static initialisers elsewhere can already call the clipboard.
        static Mutex m;
        return m;
    }
    std::string& ClipboardText()
    {
        static std::string text;
        return text;
    }
    std::atomic<ClipboardGetFunction> s_RouteGet{nullptr};
    std::atomic<ClipboardSetFunction> s_RouteSet{nullptr};
}

std::string GetClipboardText()
{
    if (ClipboardGetFunction get = s_RouteGet.load())
    {
        // A separate string, so whatever a declining route wrote is dropped.
        std::string text;
        if (get(text))
            return text;
    }
    Mutex::AutoLock lock(ClipboardMutex());
    return ClipboardText();
}

void SetClipboardText(std::string_view text)
{
    if (ClipboardSetFunction set = s_RouteSet.load())
        if (set(text))
            return;
    // Reached only when no route took the text.
    Mutex::AutoLock lock(ClipboardMutex());
    ClipboardText().assign(text);
}

void SetClipboardRoute(ClipboardGetFunction get, ClipboardSetFunction set)
{
    s_RouteGet.store(get);
    s_RouteSet.store(set);
}
