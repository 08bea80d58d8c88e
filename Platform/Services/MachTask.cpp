/*
 * Answers the task query from two sources, page counts in /proc and processor times from
 * getrusage. The record is built locally and copied out last, so a failing call leaves the
 * caller's buffer and count untouched.
 */
#include "Platform/Services/MachTask.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace
{
// Any fixed non-zero value: there is one task.
constexpr mach_port_t kSelfTask = 0x103;

// Saturates instead of wrapping: 3000000000 becomes 2147483647, and a negative value becomes 0.
int32_t Clamp32(long long v) { return v > INT32_MAX ? INT32_MAX : v < 0 ? 0 : static_cast<int32_t>(v); }
} // namespace

mach_port_t mach_task_self() { return kSelfTask; }

kern_return_t task_info(mach_port_t task, task_flavor_t flavor, task_info_t info, mach_msg_type_number_t* count)
{
    if (task != kSelfTask || flavor != TASK_BASIC_INFO_64 || info == nullptr || count == nullptr || *count < TASK_BASIC_INFO_64_COUNT)
        return KERN_INVALID_ARGUMENT;

    // /proc/self/statm: total and resident sizes in pages.
    FILE* f = std::fopen("/proc/self/statm", "r");
    if (f == nullptr)
        return KERN_FAILURE;
    long long total = 0, resident = 0;
    const int read = std::fscanf(f, "%lld %lld", &total, &resident);
    std::fclose(f);
    const long page = ::sysconf(_SC_PAGESIZE);
    // Checked before the unsigned casts below, where a page size of -1 would turn into a huge
    // multiplier.
    if (read != 2 || total < 0 || resident < 0 || page <= 0)
        return KERN_FAILURE;

    // Zeroed first, so the fields not set below read 0, as do the times if getrusage fails.
    TaskBasicInfo64 record = {};
    record.virtualSize = static_cast<uint64_t>(total) * static_cast<uint64_t>(page);
    record.residentSize = static_cast<uint64_t>(resident) * static_cast<uint64_t>(page);
    rusage usage = {};
    if (::getrusage(RUSAGE_SELF, &usage) == 0)
    {
        record.userTime[0] = Clamp32(usage.ru_utime.tv_sec);
        record.userTime[1] = Clamp32(usage.ru_utime.tv_usec);
        record.systemTime[0] = Clamp32(usage.ru_stime.tv_sec);
        record.systemTime[1] = Clamp32(usage.ru_stime.tv_usec);
    }
    // Copied as bytes because the caller's buffer is typed as 32-bit words while the record holds
    // 64-bit fields.
    std::memcpy(info, &record, sizeof record);
    *count = TASK_BASIC_INFO_64_COUNT;
    return KERN_SUCCESS;
}
