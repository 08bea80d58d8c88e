/*
 * Checks the bytes BlobWriteTransfer produces: where blocks land, how offsets are stored and when
 * equal data is shared. The tests built on structs push a root block, let Transfer append the
 * targets behind it, pop, and then read the raw blob back; the first two drive the placement calls
 * by hand. An offset counts from its own slot, not from the start of the blob, so expected values
 * appear as target minus slot.
 */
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
    // Nonzero filler makes the zero read back below proof that a null pointer writes its slot.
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
    // The length 20 rounds up to 32 for an alignment of 16, and 32 less the slot at 8 gives 24.
    // savedLength keeps the 20 from before the rounding.
    EXPECT_EQ(24, offset);
    EXPECT_EQ(8u, p.slot);
    EXPECT_EQ(32u, p.target);
    EXPECT_EQ(20u, p.savedLength);
    EXPECT_EQ(16u, t.Top().writeOffset);
    // The target has its place, but no Push has followed to claim it.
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
    // The root fills 16 bytes, with count at 0 and the slot at 8. The leaf lands at 16, so the
    // stored offset is 16 - 8 = 8; its 6 bytes of fields are padded to 8, which makes 24 in all.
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
    // Two separate arrays with equal contents, so sharing has to come from comparing bytes, not
    // addresses.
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
            // The second slot sits at 8 and reaches the shared array at 16. Unshared, its own
            // array starts at 32 and the offset is 24.
            EXPECT_EQ(16 - 8, second);
        }
        else
        {
            EXPECT_EQ(48u, blob.size());
            EXPECT_EQ(32 - 8, second);
        }
    }
}

// An array of zeros followed by fields of the same record: when the array is written, those
// fields are still zero, but they are not finished and must not be shared.
struct ArrayThenFields
{
    int32_t* values = nullptr;
    int32_t a = 5;
    int32_t b = 7;
    template<class TF> void Transfer(TF& t)
    {
        t.TransferOffsetArray(values, 2, "values");
        t.Transfer(a, "a");
        t.Transfer(b, "b");
    }
};

struct TwoRecords
{
    ArrayThenFields* first = nullptr;
    ArrayThenFields* second = nullptr;
    template<class TF> void Transfer(TF& t)
    {
        t.TransferOffsetPtr(first, "first");
        t.TransferOffsetPtr(second, "second");
    }
};

int32_t ReadInt(const dynamic_array<uint8_t>& blob, size_t at)
{
    int32_t v;
    memcpy(&v, blob.data() + at, 4);
    return v;
}

// The record {values -> {x, y}, a, b} at `at`, read through its offset.
void ExpectRecord(const dynamic_array<uint8_t>& blob, size_t at, int32_t x, int32_t y, int32_t a, int32_t b)
{
    int64_t offset;
    memcpy(&offset, blob.data() + at, 8);
    // The fatal checks stop this helper before it follows a null or out-of-range offset; they
    // return only from here, so the calling test carries on.
    ASSERT_NE(offset, 0);
    const size_t values = size_t(int64_t(at) + offset);
    ASSERT_LE(values + 8, blob.size());
    EXPECT_EQ(ReadInt(blob, values), x);
    EXPECT_EQ(ReadInt(blob, values + 4), y);
    EXPECT_EQ(ReadInt(blob, at + 8), a);
    EXPECT_EQ(ReadInt(blob, at + 12), b);
}

TEST(BlobWriteTransfer, ReduceCopySharesOnlyFinishedTargets)
{
    int32_t zeros[2] = {0, 0}, alsoZeros[2] = {0, 0};
    ArrayThenFields r;
    r.values = zeros;
    dynamic_array<uint8_t> blob(kMemTempAlloc);
    BlobWriteTransfer t(blob, 0, -2);
    t.SetReduceCopy(true);
    t.Push(16, &r, 8);
    r.Transfer(t);
    t.Pop();
    // Bytes 8 to 15 hold a and b, still zero while the array is written. Sharing them would make
    // values read 5 and 7 afterwards, so the array takes its own 8 bytes behind the 16-byte
    // record.
    ExpectRecord(blob, 0, 0, 0, 5, 7);
    EXPECT_EQ(blob.size(), 24u);

    // Two such records behind pointers: the second's array may share the first's, which is
    // finished by then. (The records differ: their array offsets are relative to themselves.)
    ArrayThenFields one, two;
    one.values = zeros;
    two.values = alsoZeros;
    TwoRecords both;
    both.first = &one;
    both.second = &two;
    dynamic_array<uint8_t> shared(kMemTempAlloc);
    BlobWriteTransfer u(shared, 0, -2);
    u.SetReduceCopy(true);
    u.Push(16, &both, 8);
    both.Transfer(u);
    u.Pop();
    size_t arrays[2];
    for (size_t i = 0; i < 2; ++i)
    {
        int64_t offset, inner;
        memcpy(&offset, shared.data() + 8 * i, 8);
        const size_t record = size_t(int64_t(8 * i) + offset);
        ExpectRecord(shared, record, 0, 0, 5, 7);
        memcpy(&inner, shared.data() + record, 8);
        arrays[i] = size_t(int64_t(record) + inner);
    }
    EXPECT_EQ(arrays[0], arrays[1]);
    // One root, two records and a single array make 56 bytes. With that array at 32 and the second
    // record at 40, the second array offset is -8, which is why offsets are read as signed.
    EXPECT_EQ(shared.size(), 16u + 2 * 16 + 8);
}
}
