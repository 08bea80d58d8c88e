// The task-information stand-in: the basic record of the current task, and refusals for another
// task, another flavour or a record too small.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Platform/Services/MachTask.h"
#include "Platform/Services/ResidentMemory.h"

namespace
{
TEST(MachTask, BasicInfoOfTheCurrentTaskAndRefusedArguments)
{
    int32_t words[TASK_BASIC_INFO_64_COUNT + 2] = {};
    mach_msg_type_number_t count = TASK_BASIC_INFO_64_COUNT + 2;
    ASSERT_EQ(task_info(mach_task_self(), TASK_BASIC_INFO_64, words, &count), KERN_SUCCESS);
    EXPECT_EQ(count, 10u);
    TaskBasicInfo64 info;
    std::memcpy(&info, words, sizeof info);
    // Copied out first: the packed record's 64-bit fields are not 8-byte aligned.
    const uint64_t resident = info.residentSize, virtualSize = info.virtualSize;
    const int32_t userMicroseconds = info.userTime[1];
    EXPECT_GT(resident, 0u);
    EXPECT_GE(virtualSize, resident);
    EXPECT_GE(userMicroseconds, 0);
    EXPECT_LT(userMicroseconds, 1000000);

    struct Case
    {
        mach_port_t task;
        task_flavor_t flavor;
        mach_msg_type_number_t count;
    };
    const Case refused[] = {
        {mach_task_self() + 1, TASK_BASIC_INFO_64, TASK_BASIC_INFO_64_COUNT}, // another task
        {mach_task_self(), 20, TASK_BASIC_INFO_64_COUNT},                     // another flavour
        {mach_task_self(), TASK_BASIC_INFO_64, TASK_BASIC_INFO_64_COUNT - 1}, // record too small
    };
    for (const Case& c : refused)
    {
        int32_t untouched[TASK_BASIC_INFO_64_COUNT] = {7};
        mach_msg_type_number_t n = c.count;
        EXPECT_EQ(task_info(c.task, c.flavor, untouched, &n), KERN_INVALID_ARGUMENT) << c.flavor;
        EXPECT_EQ(untouched[0], 7);
        EXPECT_EQ(n, c.count);
    }
}

TEST(MachTask, ResidentMemoryGrowsWhenMemoryIsTouched)
{
    const int64_t before = GetResidentMemoryBytes();
    ASSERT_GT(before, 0);
    std::vector<char> block(64 << 20);
    for (size_t i = 0; i < block.size(); i += 4096)
        block[i] = 1;
    EXPECT_GE(GetResidentMemoryBytes(), before + (32 << 20));
    EXPECT_EQ(block[4096], 1);
}
} // namespace
