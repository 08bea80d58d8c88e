// The task-information call of the phone platform's kernel, answered on Linux from /proc and
// getrusage: only the current task and the 64-bit basic-information flavour exist here.
#pragma once

#include <cstdint>

typedef int32_t kern_return_t;
typedef uint32_t mach_port_t;
typedef uint32_t mach_msg_type_number_t;
typedef int32_t task_flavor_t;
typedef int32_t* task_info_t;

constexpr kern_return_t KERN_SUCCESS = 0;
constexpr kern_return_t KERN_INVALID_ARGUMENT = 4;
constexpr kern_return_t KERN_FAILURE = 5;

constexpr task_flavor_t TASK_BASIC_INFO_64 = 18;

// The basic-information record, packed on 4-byte boundaries: 40 bytes, 10 words.
#pragma pack(push, 4)
struct TaskBasicInfo64
{
    int32_t suspendCount;
    uint64_t virtualSize;  // bytes
    uint64_t residentSize; // bytes
    int32_t userTime[2];   // seconds, microseconds
    int32_t systemTime[2];
    int32_t policy;
};
#pragma pack(pop)
static_assert(sizeof(TaskBasicInfo64) == 40, "the record's size is part of the call's contract");
constexpr mach_msg_type_number_t TASK_BASIC_INFO_64_COUNT = sizeof(TaskBasicInfo64) / sizeof(int32_t);

// The current task's port.
mach_port_t mach_task_self();
// Fills the record of the flavour and sets *count to its size in words. KERN_INVALID_ARGUMENT
// for another task, an unknown flavour or a count too small for the record; KERN_FAILURE when
// the system cannot tell.
kern_return_t task_info(mach_port_t task, task_flavor_t flavor, task_info_t info, mach_msg_type_number_t* count);
