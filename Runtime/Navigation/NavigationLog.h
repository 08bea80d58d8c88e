// Navigation reports through the engine log without a source location, with the object as context.
#pragma once

#include "Runtime/Core/Log/LogReport.h"

inline void NavReportError(const char* message, int instanceID = 0)
{
    ReportLogMessage(message, 0, "", 0, kLogModeError, instanceID);
}
inline void NavReportWarning(const char* message, int instanceID = 0)
{
    ReportLogMessage(message, 0, "", 0, kLogModeScriptingWarning, instanceID);
}
