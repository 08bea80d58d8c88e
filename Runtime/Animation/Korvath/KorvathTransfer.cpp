/*
 * Formats bad counts, failed allocations and refused constants as error log entries. Reporting
 * changes no transfer state, so a caller that must stop a read has to mark the pass failed itself.
 */
#include "Runtime/Animation/Korvath/KorvathTransfer.h"

#include "Runtime/Core/Log/LogReport.h"

namespace korvath
{
namespace detail
{
void ReportBadCount(int64_t count, uint64_t remaining)
{
    // The casts give the format the exact types it names, since 64-bit typedefs are plain long on
    // some platforms.
    ReportLogMessage(FormatLogString("Animation data: stored element count %lld does not fit in the %llu bytes left",
                                     (long long)count, (unsigned long long)remaining)
                         .c_str(),
                     0, __FILE__, __LINE__, kLogModeError, 0);
}

void ReportAllocationFailure(uint64_t bytes)
{
    ReportLogMessage(FormatLogString("Animation data: allocation of %llu bytes failed", (unsigned long long)bytes).c_str(), 0,
                     __FILE__, __LINE__, kLogModeError, 0);
}
}
}

namespace korvath
{
namespace detail
{
void ReportRefusedConstant(const char* typeName, const char* reason)
{
    ReportLogMessage(FormatLogString("Animation data: the %s read is refused: %s", typeName, reason).c_str(), 0, __FILE__,
                     __LINE__, kLogModeError, 0);
}
}
}
