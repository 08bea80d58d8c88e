// Internal calls of ZavelEngine.Debug, ZavelEngine.DebugLogHandler and the native end of
// ZavelEngine.UnhandledExceptionHandler (the start-up list registers them).
#pragma once

#include <cstdint>

void RegisterDebugInternalCalls();

// The report mode of a managed log type (an unknown type reports as an assertion).
int LogModeForManagedLogType(int32_t logType);

// An exception that nothing caught, on the main thread, stops the program in order: the managed
// handler has logged it with its stack trace, then the shutdown hook runs (the player installs
// its shutdown path) and the process exits with kUnhandledExceptionExitStatus. On other threads
// the call returns. Without a hook the process only flushes its output and exits.
typedef void (*UnhandledExceptionShutdownFunc)();
void SetUnhandledExceptionShutdownHook(UnhandledExceptionShutdownFunc hook);
UnhandledExceptionShutdownFunc GetUnhandledExceptionShutdownHook();
constexpr int kUnhandledExceptionExitStatus = 70; // EX_SOFTWARE: an internal software error
