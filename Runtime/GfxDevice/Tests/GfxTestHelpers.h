// Shared helpers of the device tests: log capture and the Mesa device fixture.
#pragma once

#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/GfxDevice/GpuProgram.h"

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

// Collects the console lines printed while it lives (they are not written out).
class ConsoleCapture
{
public:
    ConsoleCapture();
    ~ConsoleCapture();
    int Count(const std::string& text) const;
    std::vector<std::string> Lines() const;
};

// Program parameters held as engine code holds them: on the heap, released (never deleted),
// so a device or a command may keep them past the test's own reference.
class SharedParams
{
public:
    SharedParams() : m_Params(new GpuProgramParameters()) {}
    ~SharedParams() { m_Params->Release(); }
    SharedParams(const SharedParams&) = delete;
    SharedParams& operator=(const SharedParams&) = delete;
    GpuProgramParameters* get() const { return m_Params; }
    GpuProgramParameters* operator->() const { return m_Params; }
    GpuProgramParameters& operator*() const { return *m_Params; }

private:
    GpuProgramParameters* m_Params;
};
