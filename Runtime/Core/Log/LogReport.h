// The one report function for errors, warnings and messages.
#pragma once

#include <cstdarg>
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

// Log types handed to log handlers (and to the managed log callbacks).
enum LogType
{
    kLogTypeError = 0,
    kLogTypeAssert = 1,
    kLogTypeWarning = 2,
    kLogTypeLog = 3,
    kLogTypeException = 4,
};

// Console categories chosen by the printer.
enum ConsoleCategory
{
    kConsoleError = 0,
    kConsoleAssert = 1,
    kConsoleWarning = 2,
    kConsoleLog = 3,
    kConsolePlain = 5,
};

// Stack-trace log type: 0 none, 1 script only (start value), 2 full.
enum StackTraceLogType
{
    kStackTraceNone = 0,
    kStackTraceScriptOnly = 1,
    kStackTraceFull = 2,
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

// The report after the rewrite hook: handlers, then the console.
void WriteLogMessage(const char* message, const char* stackTraceA, const char* stackTraceB, int errorNum,
                     const char* file, int line, int mode, int instanceID, int identifier, intptr_t extra);

// Reports only the first time the (text, mode, instance id) key is seen, until the set is cleared.
void ReportLogMessageOnce(const char* message, int mode, int instanceID);
// Called at the end of each scene-load step.
void ClearReportedOnceMessages();

int LogTypeFromMode(int mode);
int ConsoleCategoryFromMode(int mode);

// Console output. The category selects the printer; 5 is plain output.
void PrintfConsole(const char* format, ...) __attribute__((format(printf, 1, 2)));
void PrintfConsoleV(int category, const char* format, va_list args);
void PrintfConsoleLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
void PrintfConsoleWarning(const char* format, ...) __attribute__((format(printf, 1, 2)));
void PrintfConsoleAssert(const char* format, ...) __attribute__((format(printf, 1, 2)));
void PrintfConsoleError(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Prints a long text line by line, each line cut into pieces of at most 1023 characters.
void PrintfConsoleLines(const char* text);

// Installed by the application shell; a zero result suppresses the console write.
typedef int (*ConsoleHookFunc)(int category, const char* format, va_list args);
void SetConsoleHook(ConsoleHookFunc hook);

// Installed by the scripting layer: fills the two stack traces and may correct file and line.
typedef void (*LogRewriteHookFunc)(const std::string& message, std::string& stackTraceA, std::string& stackTraceB,
                                   int errorNum, std::string& file, int& line, int mode, int instanceID);
void SetLogRewriteHook(LogRewriteHookFunc hook);

// Sets the stack-trace log type of every log type (the "stackTraceLogType" option's setting).
void SetStackTraceLogType(int type);
// ... or of one log type (LogType): a run may keep traces for errors and exceptions while its
// plain messages print one line each.
void SetStackTraceLogType(int logType, int type);
// The type of plain log messages, and of the given log type.
int GetStackTraceLogType();
int GetStackTraceLogType(int logType);

// Log handlers live in list 37 of the engine callback table.
typedef void (*LogHandlerFunc)(const char* message, const char* stackTrace, int logType, bool isMainThread);
bool RegisterLogHandler(LogHandlerFunc handler);

// Test hook: clears hooks, handlers, the reported-once set and the stack-trace types (back to 1).
void ResetLogStateForTests();
