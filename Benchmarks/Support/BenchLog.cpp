#include "Benchmarks/Support/BenchLog.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "Runtime/Core/Log/LogReport.h"

namespace
{
// Read by any thread that logs.
std::atomic<FILE*> s_File{nullptr};

// The console hook: the line into the file; a zero result keeps it off the console.
int WriteToBenchLog(int category, const char* format, va_list args)
{
    FILE* file = s_File.load();
    if (file == nullptr)
        return 1;
    vfprintf(file, format, args);
    return category == kConsoleError || category == kConsoleAssert || category == kConsoleWarning ? 1 : 0;
}

FILE* Open(const std::string& path)
{
    FILE* f = std::fopen(path.c_str(), "w");
    if (f != nullptr)
    {
        // Line by line: a run that crashes keeps what it logged.
        std::setvbuf(f, nullptr, _IOLBF, 0);
    }
    return f;
}
} // namespace

void SendBenchLogToFile()
{
    // Installed again on every call: a test fixture's set-up clears the log hooks.
    SetConsoleHook(&WriteToBenchLog);
    if (s_File != nullptr)
        return;
    char exe[4096];
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof(exe) - 1);
    const std::string program = n > 0 ? std::string(exe, size_t(n)) : std::string("zavel-bench");
    FILE* file = n > 0 ? Open(program + ".log") : nullptr;
    if (file == nullptr)
    {
        std::error_code ec;
        const std::filesystem::path temp = std::filesystem::temp_directory_path(ec);
        if (!ec)
            file = Open((temp / (std::filesystem::path(program).filename().string() + ".log")).string());
    }
    s_File.store(file);
}
