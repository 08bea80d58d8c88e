// Shared helpers of the device tests: log capture and the Mesa device fixture.
#pragma once

#include "Runtime/Core/Log/LogReport.h"

#include <mutex>
#include <string>
#include <vector>

// Collects the messages reported while it lives.
class LogCapture
{
public:
    LogCapture();
    ~LogCapture();
    bool Contains(const std::string& text) const;
    std::vector<std::string> Messages() const;

private:
    static void Handler(const char* message, const char* stackTrace, int logType, bool isMainThread);
};
