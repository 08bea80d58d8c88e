// The crash-reporter kit: when the program dies of a fault (a bad access, a bus error, an illegal
// instruction, a division fault or an abort), it writes a report to standard error before the
// default action ends the program, so the exit status stays the signal's. The report names the
// signal, the faulting address and thread, and the native stack (module and offset of every
// frame, then names, files and lines where the build has them). Nothing is sent anywhere.
#pragma once

#include <string>

namespace CrashReporter
{
// Installs the handlers (once; later calls do nothing). False where the program runs under a
// sanitizer, whose own report of a fault is the better one: the handlers stay its.
bool Start();
bool IsStarted();
// False in a build under a sanitizer (Start then installs nothing).
bool Supported();
// The kit's test operation: a report of the calling thread's stack, headed "Crash report test",
// written to standard error as a crash's would be; the program goes on. Returns the report.
std::string WriteTestReport();
} // namespace CrashReporter
