#include "Runtime/Core/Utilities/Clipboard.h"

#include "Runtime/Core/Threads/Mutex.h"

namespace
{
    Mutex& ClipboardMutex()
    {
        static Mutex m;
        return m;
    }
    std::string& ClipboardText()
    {
        static std::string text;
        return text;
    }
}

std::string GetClipboardText()
{
    Mutex::AutoLock lock(ClipboardMutex());
    return ClipboardText();
}

void SetClipboardText(std::string_view text)
{
    Mutex::AutoLock lock(ClipboardMutex());
    ClipboardText().assign(text);
}
