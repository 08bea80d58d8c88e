#include "Runtime/Core/Log/LogReport.h"

#include <cstdarg>
#include <cstdio>

// Interim console-only report; the full report (hooks, handlers, layouts) replaces it.

void ReportLogMessage(const char* message, int errorNum, const char* file, int line, int mode,
                      int, int, intptr_t)
{
    if (errorNum != 0)
        fprintf(stdout, "%s (Error: %i Filename: %s Line: %i)\n", message, errorNum, file ? file : "", line);
    else if (mode & (0x100 | 0x200))
        fprintf(stdout, "%s (Filename: %s Line: %i)\n", message, file ? file : "", line);
    else
        fprintf(stdout, "%s\n", message);
    fflush(stdout);
}

std::string FormatLogString(const char* format, ...)
{
    va_list ap;
    va_start(ap, format);
    va_list ap2;
    va_copy(ap2, ap);
    int n = vsnprintf(nullptr, 0, format, ap);
    va_end(ap);
    std::string out;
    if (n > 0)
    {
        out.resize(static_cast<size_t>(n));
        vsnprintf(out.data(), out.size() + 1, format, ap2);
    }
    va_end(ap2);
    return out;
}
