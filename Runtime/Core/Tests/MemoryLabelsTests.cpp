/*
 * Checks the names given for memory labels, including values outside the fixed range, and the
 * alignment of blocks allocated under the default label.
 */
#include <gtest/gtest.h>
#include <cstdint>
#include <cstring>

#include "Runtime/Core/Memory/MemoryManager.h"

TEST(MemoryLabels, NamesFollowTheFixedNumbering)
{
    struct Case { MemLabelId label; const char* name; };
    const Case cases[] = {
        {kMemTempLabels, "TempLabels"}, {kMemNewDelete, "NewDelete"}, {kMemBaseObject, "BaseObject"},
        {kMemEditorMetric, "EditorMetric"}, {kMemLabelCount, "Custom"}, {-1, "Custom"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(GetMemLabelName(c.label), c.name) << c.label;
}

TEST(MemoryManager, SmallAlignmentsGiveSixteenByteBlocks)
{
    for (size_t align : {1, 2, 4, 8, 16})
    {
        // The size is zero, yet a real block has to come back, and it is freed like any other.
        void* p = MemAlloc(0, align, kMemDefault, 0, __FILE__, __LINE__);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
        MemFree(p, kMemDefault);
    }
}
