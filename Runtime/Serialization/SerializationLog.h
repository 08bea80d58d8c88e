// Error reporting of the serialization code. Every report goes to ReportLogMessage; tests may
// also observe them (the observer is process-wide, main-thread only, and reset by tests).
#pragma once

#include <string>

void SerializationReport(const char* message, int mode, int line);
inline void SerializationReport(const std::string& message, int mode, int line) { SerializationReport(message.c_str(), mode, line); }

typedef void (*SerializationReportObserver)(const char* message, int mode, void* userData);
void SetSerializationReportObserver(SerializationReportObserver observer, void* userData);

enum
{
    kSerializationModeError = 1,
    kSerializationModeCorruption = 0x8011,
};
