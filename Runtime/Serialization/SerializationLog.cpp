/*
 * Sends each serialization message to the log, then to one optional observer.
 */
#include "Runtime/Serialization/SerializationLog.h"

#include "Runtime/Core/Log/LogReport.h"

namespace
{
SerializationReportObserver s_Observer = nullptr;
// Handed back as is, never freed here.
void* s_ObserverData = nullptr;
}

void SerializationReport(const char* message, int mode, int line)
{
    ReportLogMessage(message, 0, "", line, mode, 0);
    if (s_Observer != nullptr)
        s_Observer(message, mode, s_ObserverData);
}

void SetSerializationReportObserver(SerializationReportObserver observer, void* userData)
{
    // Replaces any earlier observer; null stops the calls.
    s_Observer = observer;
    s_ObserverData = userData;
}
