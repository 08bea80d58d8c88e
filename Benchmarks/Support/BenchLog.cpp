#include "Benchmarks/Support/BenchLog.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <string>
#include <fcntl.h>
#include <unistd.h>

#include "Runtime/Core/Log/LogReport.h"

namespace
{
// Read by any thread that logs.
std::atomic<FILE*> s_File{nullptr};
std::string s_Path;

// The console hook: the line into the file, and a fault's line to standard error as well (standard
// output is the table's, and a program may point it at the file while a child starts); a zero
// result keeps the line off the engine's console.
int WriteToBenchLog(int category, const char* format, va_list args)
{
    FILE* file = s_File.load();
    if (file == nullptr)
        return 1;
    const bool fault = category == kConsoleError || category == kConsoleAssert || category == kConsoleWarning;
    va_list copy;
    va_copy(copy, args);
    vfprintf(file, format, args);
    if (fault)
        vfprintf(stderr, format, copy);
    va_end(copy);
    return 0;
}

FILE* Open(const std::string& path)
{
    FILE* f = std::fopen(path.c_str(), "w");
    if (f != nullptr)
    {
        // Line by line: a run that crashes keeps what it logged.
        std::setvbuf(f, nullptr, _IOLBF, 0);
        // At the end always: child programs append their output to the same file.
        fcntl(fileno(f), F_SETFL, fcntl(fileno(f), F_GETFL) | O_APPEND);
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
    std::string path = program + ".log";
    FILE* file = n > 0 ? Open(path) : nullptr;
    if (file == nullptr)
    {
        std::error_code ec;
        const std::filesystem::path temp = std::filesystem::temp_directory_path(ec);
        path = (temp / (std::filesystem::path(program).filename().string() + ".log")).string();
        if (!ec)
            file = Open(path);
    }
    if (file != nullptr)
        s_Path = path;
    s_File.store(file);
}

FILE* BenchLogFile()
{
    return s_File.load();
}

const std::string& BenchLogPath()
{
    return s_Path;
}

std::string BenchLogRedirect(const char* stream)
{
    SendBenchLogToFile();
    return s_Path.empty() ? std::string(" ") + stream + "/dev/null" : std::string(" ") + stream + ">'" + s_Path + "'";
}
