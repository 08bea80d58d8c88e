#include <gtest/gtest.h>

#include "Runtime/Serialization/BlobWriteTransfer.h"

namespace
{
TEST(BlobWriteTransfer, NullOffsetPointer)
{
    dynamic_array<uint8_t> blob(kMemTempAlloc);
    BlobWriteTransfer t(blob, 0, -2);
    t.SetReduceCopy(true);
    t.Push(16, nullptr, 8);
    BlobPlacement p;
    memset(blob.data(), 0xAA, 16);
    t.BeginOffsetPtr(false, &p, 4);
    EXPECT_EQ(16u, blob.size());
    EXPECT_EQ(size_t(0xFFFFF), p.slot);
    EXPECT_EQ(size_t(0xFFFFF), p.target);
    EXPECT_EQ(size_t(0xFFFFF), p.savedLength);
    int64_t slot;
    memcpy(&slot, blob.data(), 8);
    EXPECT_EQ(0, slot);
    t.ReduceCopy(p, 4);
    EXPECT_EQ(16u, blob.size());
    EXPECT_FALSE(t.HasPendingBlock());
}

TEST(BlobWriteTransfer, OffsetToAnAlignedTarget)
{
    dynamic_array<uint8_t> blob(kMemTempAlloc);
    BlobWriteTransfer t(blob, 0, -2);
    t.Push(20, nullptr, 4);
    t.Top().writeOffset = 8;
    BlobPlacement p;
    t.BeginOffsetPtr(true, &p, 16);
    int64_t offset;
    memcpy(&offset, blob.data() + 8, 8);
    EXPECT_EQ(24, offset);
    EXPECT_EQ(8u, p.slot);
    EXPECT_EQ(32u, p.target);
    EXPECT_EQ(20u, p.savedLength);
    EXPECT_EQ(16u, t.Top().writeOffset);
    EXPECT_TRUE(t.HasPendingBlock());
}

TEST(BlobWriteTransfer, OffsetWidthFollowsTheTarget)
{
    struct Case { int32_t platform; bool wide; };
    for (Case c : {Case{13, false}, Case{-2, true}, Case{19, true}, Case{24, true}, Case{25, true}, Case{9, false}})
    {
        dynamic_array<uint8_t> blob(kMemTempAlloc);
        BlobWriteTransfer t(blob, 0, c.platform);
        EXPECT_EQ(c.wide, t.HasWideOffsets()) << c.platform;
    }
}

struct Leaf
{
    uint32_t a = 0x01020304;
    uint16_t b = 0x0506;
    template<class TF> void Transfer(TF& t) { t.Transfer(a, "a"); t.Transfer(b, "b"); }
};
struct Root
{
    uint32_t count = 7;
    Leaf* leaf = nullptr;
    template<class TF> void Transfer(TF& t)
    {
        t.Transfer(count, "count");
        t.TransferOffsetPtr(leaf, "leaf");
    }
};

TEST(BlobWriteTransfer, SwappedValuesAndOffsets)
{
    Leaf leaf;
    Root root;
    root.leaf = &leaf;
    dynamic_array<uint8_t> blob(kMemTempAlloc);
    BlobWriteTransfer t(blob, kSwapEndianess, 13);
    t.Push(16, &root, 8);
    root.Transfer(t);
    t.Pop();
    // Pointer slots sit at multiples of 8 even with 4-byte offsets; the leaf's block is its whole
    // record, padding included.
    const uint8_t expected[24] = {0, 0, 0, 7, 0, 0, 0, 0, 0, 0, 0, 8, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 0, 0};
    ASSERT_EQ(sizeof(expected), blob.size());
    EXPECT_EQ(0, memcmp(expected, blob.data(), sizeof(expected)));
}

struct Pair16
{
    int32_t* first = nullptr;
    int32_t* second = nullptr;
    template<class TF> void Transfer(TF& t)
    {
        t.TransferOffsetArray(first, 4, "first");
        t.TransferOffsetArray(second, 4, "second");
    }
};

TEST(BlobWriteTransfer, ReduceCopySharesEqualArrays)
{
    int32_t a[4] = {1, 2, 3, 4}, b[4] = {1, 2, 3, 4};
    for (bool reduce : {false, true})
    {
        Pair16 p;
        p.first = a;
        p.second = b;
        dynamic_array<uint8_t> blob(kMemTempAlloc);
        BlobWriteTransfer t(blob, 0, -2);
        t.SetReduceCopy(reduce);
        t.Push(16, &p, 8);
        p.Transfer(t);
        t.Pop();
        int64_t first, second;
        memcpy(&first, blob.data(), 8);
        memcpy(&second, blob.data() + 8, 8);
        EXPECT_EQ(16, first);
        if (reduce)
        {
            EXPECT_EQ(32u, blob.size());
            EXPECT_EQ(16 - 8, second);
        }
        else
        {
            EXPECT_EQ(48u, blob.size());
            EXPECT_EQ(32 - 8, second);
        }
    }
}
}
