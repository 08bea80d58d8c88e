/*
 * Turns a failed shell check into one assertion-mode log line, then returns.
 */
#include "Classes/Zavel/ShellAssert.h"

#include "Runtime/Core/Log/LogReport.h"

void ShellAssertionFailure(const char* message)
{
    ReportLogMessage(message, 0, __FILE__, __LINE__, kLogModeAssert, 0);
}
