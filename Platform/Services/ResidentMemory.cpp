#include "Platform/Services/ResidentMemory.h"

#include <cstring>

#include "Platform/Services/MachTask.h"

extern "C" int64_t GetResidentMemoryBytes()
{
    // The record is read as words; a zeroed one of the right alignment.
    int32_t words[TASK_BASIC_INFO_64_COUNT] = {};
    mach_msg_type_number_t count = TASK_BASIC_INFO_64_COUNT;
    if (task_info(mach_task_self(), TASK_BASIC_INFO_64, words, &count) != KERN_SUCCESS)
        return -1;
    TaskBasicInfo64 info;
    static_assert(sizeof info == sizeof words, "one record");
    std::memcpy(&info, words, sizeof info);
    return static_cast<int64_t>(info.residentSize);
}
