// The one report function for errors, warnings and messages.
#pragma once

#include <cstdint>

// Mode bits; Parts of the engine report with these numbers.
enum LogModeBits
{
    kLogModeError = 0x1,
    kLogModeAssert = 0x2,
    kLogModeLog = 0x4,
    kLogModeFatal = 0x10,
    kLogModeAssetImportError = 0x40,
    kLogModeAssetImportWarning = 0x80,
    kLogModeScriptingError = 0x100,
    kLogModeScriptingWarning = 0x200,
    kLogModeScriptingLog = 0x400,
    kLogModeScriptCompileError = 0x800,
    kLogModeScriptCompileWarning = 0x1000,
    kLogModeStickyError = 0x2000,
    kLogModeMayIgnoreLineNumber = 0x4000,
    kLogModeReportBug = 0x8000,
    kLogModeScriptingException = 0x20000,
    kLogModeGraphCompileError = 0x100000,
    kLogModeScriptingAssertion = 0x200000,
};

void ReportLogMessage(const char* message, int errorNum, const char* file, int line, int mode,
                      int instanceID, int identifier = 0, intptr_t extra = 0);

// printf-style formatting into a heap string; for messages built from values.
#include <string>
std::string FormatLogString(const char* format, ...) __attribute__((format(printf, 1, 2)));

#define ErrorString(msg) ReportLogMessage((msg), 0, __FILE__, __LINE__, kLogModeError, 0)
#define ErrorStringObject(msg, instanceID) ReportLogMessage((msg), 0, __FILE__, __LINE__, kLogModeError, (instanceID))
#define WarningString(msg) ReportLogMessage((msg), 0, __FILE__, __LINE__, kLogModeScriptingWarning, 0)
#define LogString(msg) ReportLogMessage((msg), 0, __FILE__, __LINE__, kLogModeLog, 0)
#define ErrorStringMsg(...) ReportLogMessage(FormatLogString(__VA_ARGS__).c_str(), 0, __FILE__, __LINE__, kLogModeError, 0)
#define WarningStringMsg(...) ReportLogMessage(FormatLogString(__VA_ARGS__).c_str(), 0, __FILE__, __LINE__, kLogModeScriptingWarning, 0)
