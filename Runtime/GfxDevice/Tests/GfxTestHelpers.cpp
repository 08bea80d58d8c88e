#include "Runtime/GfxDevice/Tests/GfxTestHelpers.h"

namespace
{
    std::mutex s_Mutex;
    std::vector<std::string> s_Messages;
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
