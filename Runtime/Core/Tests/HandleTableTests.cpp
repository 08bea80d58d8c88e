/*
 * Checks the handles HandleTable gives out and the free list behind them. A handle packs a slot
 * index with a generation, and freeing a slot makes its old handles invalid while the index is
 * used again. The tests cover reuse order, generation wrap, bad frees and a full table.
 */
#include <gtest/gtest.h>

#include "Runtime/Core/Tests/MemoryTestSupport.h"
#include "Runtime/Core/Utilities/HandleTable.h"

namespace
{
// The low 24 bits are the index and the high 8 the generation: 0x02000001 is index 1, generation
// 2.
uint32_t IndexOf(uint32_t h) { return h & 0xFFFFFF; }
uint32_t GenerationOf(uint32_t h) { return h >> 24; }
class HandleTableTest : public MemoryTest
{
};
}

TEST_F(HandleTableTest, HandlesCarryAGenerationThatInvalidatesOldOnes)
{
    HandleTable table(kMemDefault);
    const uint32_t first = table.Allocate();
    EXPECT_EQ(IndexOf(first), 1u);
    EXPECT_EQ(GenerationOf(first), 1u);
    EXPECT_TRUE(table.IsValid(first));
    table.Free(first);
    EXPECT_FALSE(table.IsValid(first));
    const uint32_t second = table.Allocate();
    EXPECT_EQ(IndexOf(second), 1u);
    EXPECT_EQ(GenerationOf(second), 2u);
    EXPECT_FALSE(table.IsValid(first));
    EXPECT_TRUE(table.IsValid(second));
    EXPECT_FALSE(table.IsValid(0));
    // Index 5 with generation 1 looks well formed, but only index 1 was ever handed out.
    EXPECT_FALSE(table.IsValid(0x01000005));
}

TEST_F(HandleTableTest, GenerationsWrapAfter256Reuses)
{
    HandleTable table(kMemDefault);
    const uint32_t original = table.Allocate();
    uint32_t h = original;
    // The generation has 8 bits, so it runs from 1 through 255 and 0 back to 1, and the 256th
    // reuse yields the original handle again.
    for (int i = 0; i < 256; ++i)
    {
        table.Free(h);
        h = table.Allocate();
        EXPECT_EQ(IndexOf(h), 1u);
    }
    EXPECT_EQ(h, original);
    EXPECT_TRUE(table.IsValid(original));
}

TEST_F(HandleTableTest, FreeAllHandsOutTheHighestIndexFirst)
{
    HandleTable table(kMemDefault);
    uint32_t handles[5];
    for (uint32_t& h : handles)
        h = table.Allocate();
    table.Free(handles[2]);
    table.FreeAll();
    for (uint32_t h : handles)
        EXPECT_FALSE(table.IsValid(h));
    // 1, 2, 4 and 5 are pushed in ascending order on top of 3, which was already free.
    EXPECT_EQ(IndexOf(table.Allocate()), 5u);
    EXPECT_EQ(IndexOf(table.Allocate()), 4u);
    const uint32_t again = table.Allocate();
    EXPECT_EQ(IndexOf(again), 2u);
    EXPECT_EQ(GenerationOf(again), 2u);
    // AllocateIndex returns the bare index, without the generation bits that Allocate adds.
    EXPECT_EQ(table.AllocateIndex(), 1u);
    EXPECT_EQ(table.AllocateIndex(), 3u);
}

TEST_F(HandleTableTest, StaleFreesDoNotCorruptTheFreeList)
{
    HandleTable table(kMemDefault);
    const uint32_t a = table.Allocate();
    table.Free(a);
    CapturedOutput out;
    table.Free(a);        // already free
    table.FreeIndex(0);   // reserved
    table.FreeIndex(77);  // never allocated
    out.Take();
    const uint32_t b = table.Allocate();
    const uint32_t c = table.Allocate();
    // Had the second free pushed the index again, both allocations would have returned the same
    // slot.
    EXPECT_NE(IndexOf(b), IndexOf(c));
}

TEST_F(HandleTableTest, AFullTableRefusesInsteadOfHandingOutIndexZero)
{
    HandleTable table(kMemDefault);
    // Index 0 is reserved, so the table holds 16,777,215 entries, one fewer than 24 bits can
    // number.
    for (uint32_t i = 1; i < (1u << 24); ++i)
        ASSERT_EQ(IndexOf(table.Allocate()), i);
    CapturedOutput out;
    EXPECT_EQ(table.Allocate(), HandleTable::kInvalidHandle);
    out.Take();
    // One freed slot is enough to make the full table usable again.
    table.FreeIndex(12345);
    EXPECT_EQ(IndexOf(table.Allocate()), 12345u);
}
