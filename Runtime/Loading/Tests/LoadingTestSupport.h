// Helpers of the loading tests: a scratch folder per test and a capture of reported messages.
#pragma once

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Core/Options/CacheFolder.h"

// Reported messages (any thread) while alive; the console stays quiet.
class LogCapture
{
public:
    // Resets the log state before registering, so a handler or hook left by earlier code takes no
    // part. The message list is static and survives from one capture to the next, so it is cleared
    // here; keep one capture alive at a time.
    LogCapture()
    {
        ResetLogStateForTests();
        Messages().clear();
        SetConsoleHook([](int, const char*, va_list) { return 0; });
        RegisterLogHandler(&Handler);
    }
    ~LogCapture() { ResetLogStateForTests(); }

    bool Contains(const std::string& text) const
    {
        std::lock_guard<std::mutex> lock(Guard());
        for (const std::string& m : Messages())
            if (m.find(text) != std::string::npos)
                return true;
        return false;
    }
    size_t Count() const
    {
        std::lock_guard<std::mutex> lock(Guard());
        return Messages().size();
    }

private:
    // The handler is a plain static function without an object to write to, so the list and its
    // mutex are static too.
    static std::mutex& Guard() { static std::mutex m; return m; }
    static std::vector<std::string>& Messages() { static std::vector<std::string> v; return v; }
    static void Handler(const char* message, const char*, int, bool)
    {
        std::lock_guard<std::mutex> lock(Guard());
        Messages().push_back(message ? message : "");
    }
};

class ScratchFolder
{
public:
    ScratchFolder()
    {
        // mkdtemp writes the final name over the six X characters, so this must be a writable
        // array and not a pointer to a literal.
        char tmpl[] = "/tmp/zavel_loading_XXXXXX";
        const char* made = mkdtemp(tmpl);
        m_Path = made ? made : "";
    }
    ~ScratchFolder()
    {
        // An empty path means the folder was not created, so there is nothing to delete.
        if (!m_Path.empty())
            DeleteIfExisting(m_Path, true);
    }
    const std::string& Path() const { return m_Path; }

private:
    std::string m_Path;
};
