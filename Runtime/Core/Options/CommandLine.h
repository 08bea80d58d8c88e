// The process arguments and the options read from them. An option is an argument "-name"
// (name compared ignoring ASCII case); its values are the arguments after it up to the next one
// that begins with "-". Set once on the main thread at start-up, read anywhere afterwards.
#pragma once

#include <string>
#include <vector>

// Keeps argv as given (not copied: it must outlive the program's use of it) and reads the
// start-up options "batchmode", "automated", "runNativeTests" and "stackTraceLogType".
void SetCommandLine(int argc, const char* const* argv);
bool HasCommandLineOption(const char* name);
std::vector<std::string> GetCommandLineValues(const char* name);
std::string GetFirstCommandLineValue(const char* name);

bool IsBatchMode();
bool IsHumanControllingUs();
bool IsRunningNativeTests();
// 0 none, 1 script only (the default), 2 full; from "-stackTraceLogType None|ScriptOnly|Full".
int GetCommandLineStackTraceLogType();

// Forgets the arguments and restores the flags' defaults (tests).
void ResetCommandLine();
