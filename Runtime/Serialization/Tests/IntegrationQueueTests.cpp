#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "Runtime/Serialization/IntegrationQueue.h"

namespace
{
struct Record24
{
    int32_t values[6];
};

// Pops every 4-byte value the queue holds now.
std::vector<uint32_t> PopAll32(IntegrationQueue& q)
{
    std::vector<uint32_t> out;
    uint32_t v;
    while (q.Peek(&v, 4))
    {
        out.push_back(v);
        q.Pop(4);
    }
    return out;
}

// A record of 1 to 3 bytes puts every later 4-byte value off the 4-byte grid of the blocks.
void PushOdd(IntegrationQueue& q, uint32_t size)
{
    const uint8_t bytes[3] = {0xAA, 0xBB, 0xCC};
    ASSERT_TRUE(q.Push(bytes, size));
}

void PopOdd(IntegrationQueue& q, uint32_t size)
{
    uint8_t bytes[3] = {};
    ASSERT_TRUE(q.Peek(bytes, size));
    EXPECT_EQ(bytes[0], 0xAA);
    q.Pop(size);
}
}

// A block that fills gets its successor there and then, sized to all blocks so far: 4096, 4096,
// 8192, 16384 ... Drained blocks with a successor are freed.
TEST(IntegrationQueue, Push32ChainsTheNextBlockTheMomentOneFills)
{
    struct Case
    {
        int pushes;
        int blocks;
        uint32_t tailSize;
        int32_t totalBytes;
    } cases[] = {
        {1023, 1, 4096, 4096},
        {1024, 2, 4096, 8192},
        {2047, 2, 4096, 8192},
        {2048, 3, 8192, 16384},
        {4096, 4, 16384, 32768},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.pushes);
        IntegrationQueue q;
        for (int i = 0; i < c.pushes; ++i)
            ASSERT_TRUE(q.Push32(uint32_t(i) * 2 + 2));
        EXPECT_EQ(q.GetBlockCount(), c.blocks);
        EXPECT_EQ(q.GetTailBlockSize(), c.tailSize);
        EXPECT_EQ(q.GetTotalBlockBytes(), c.totalBytes);
        EXPECT_EQ(q.GetFill(), uint32_t(c.pushes) * 4);

        const std::vector<uint32_t> seen = PopAll32(q);
        ASSERT_EQ(seen.size(), size_t(c.pushes));
        for (int i = 0; i < c.pushes; ++i)
            ASSERT_EQ(seen[i], uint32_t(i) * 2 + 2) << i;
        EXPECT_TRUE(q.IsEmpty());
        EXPECT_EQ(q.GetBlockCount(), 1);
        EXPECT_EQ(q.GetTailBlockSize(), c.tailSize);
    }
}

// Off the 4-byte grid a block ends with 1 to 3 bytes of room: the producer skips them (they count
// in the fill) and the consumer skips the same bytes, so every value reads back whole and in order.
TEST(IntegrationQueue, Push32SkipsTheBytesBeforeABlockEndAndTheReaderSkipsThemToo)
{
    struct Case
    {
        uint32_t oddSize;
        uint32_t skipped;
    } cases[] = {{1, 3}, {2, 2}, {3, 1}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.oddSize);
        IntegrationQueue q(16);
        PushOdd(q, c.oddSize);
        for (uint32_t v : {10u, 20u, 30u})
            ASSERT_TRUE(q.Push32(v));
        EXPECT_EQ(q.GetBlockCount(), 1);
        // 40 skips the block's last bytes; the block is full and its successor takes 40.
        ASSERT_TRUE(q.Push32(40));
        EXPECT_EQ(q.GetBlockCount(), 2);
        EXPECT_EQ(q.GetFill(), c.oddSize + 12 + c.skipped + 4);

        PopOdd(q, c.oddSize);
        EXPECT_EQ(PopAll32(q), (std::vector<uint32_t>{10, 20, 30, 40}));
        EXPECT_EQ(q.GetFill(), 0u);
        EXPECT_EQ(q.GetBlockCount(), 1);
    }
}

// With the reader part-way through the block, the writer wraps to the ring's start: bytes are
// skipped at the ring's end, and again where the ring runs into unread data (the block is full
// then and its successor is made first).
TEST(IntegrationQueue, Push32SkipsAtTheRingEndAndWhereTheRingFills)
{
    IntegrationQueue q(16);
    PushOdd(q, 2); // bytes 0-1
    for (uint32_t v : {10u, 20u, 30u})
        ASSERT_TRUE(q.Push32(v)); // 2-13
    PopOdd(q, 2);
    uint32_t v = 0;
    ASSERT_TRUE(q.Peek(&v, 4));
    EXPECT_EQ(v, 10u);
    q.Pop(4); // reader at 6

    ASSERT_TRUE(q.Push32(40)); // 14-15 skipped, 40 at 0-3
    EXPECT_EQ(q.GetBlockCount(), 1) << "the ring still had room";
    ASSERT_TRUE(q.Push32(50)); // 4-5 skipped (they reach the unread 20), 50 in the successor
    EXPECT_EQ(q.GetBlockCount(), 2);
    EXPECT_EQ(q.GetFill(), 16u + 4u) << "the block full from the reader on, and 50";

    EXPECT_EQ(PopAll32(q), (std::vector<uint32_t>{20, 30, 40, 50}));
    EXPECT_EQ(q.GetFill(), 0u);
    EXPECT_EQ(q.GetBlockCount(), 1);
}

// At the capacity the push is refused and nothing queued is lost. A limit that falls inside the
// bytes before a block end lets them be skipped; one that falls where the block still has room
// for a value skips nothing (a skip there would be read as the start of the value behind it).
TEST(IntegrationQueue, Push32IsRefusedAtTheCapacity)
{
    {
        IntegrationQueue q;
        q.SetCapacity(8);
        EXPECT_TRUE(q.Push32(1));
        EXPECT_TRUE(q.Push32(2));
        EXPECT_FALSE(q.Push32(3));
        EXPECT_EQ(q.GetFill(), 8u);
        EXPECT_EQ(q.GetBlockCount(), 1);
        EXPECT_EQ(PopAll32(q), (std::vector<uint32_t>{1, 2}));
        EXPECT_TRUE(q.Push32(3)) << "room made by the consumer is used again";
        EXPECT_EQ(PopAll32(q), (std::vector<uint32_t>{3}));
    }
    {
        IntegrationQueue q;
        q.SetCapacity(10);
        ASSERT_TRUE(q.Push32(1));
        ASSERT_TRUE(q.Push32(2));
        EXPECT_FALSE(q.Push32(3));
        EXPECT_EQ(q.GetFill(), 8u) << "no bytes skipped in the middle of the block";
        uint32_t v = 0;
        ASSERT_TRUE(q.Peek(&v, 4));
        q.Pop(4);
        ASSERT_TRUE(q.Push32(3));
        EXPECT_EQ(PopAll32(q), (std::vector<uint32_t>{2, 3}));
    }
    {
        IntegrationQueue q(16);
        q.SetCapacity(15);
        PushOdd(q, 2);
        for (uint32_t v : {10u, 20u, 30u})
            ASSERT_TRUE(q.Push32(v)); // 2-13
        EXPECT_FALSE(q.Push32(40));
        EXPECT_EQ(q.GetFill(), 15u) << "one of the two bytes before the block end skipped";
        EXPECT_EQ(q.GetBlockCount(), 1) << "no successor at the capacity";
        PopOdd(q, 2);
        uint32_t v = 0;
        ASSERT_TRUE(q.Peek(&v, 4));
        q.Pop(4);
        ASSERT_TRUE(q.Push32(40));
        EXPECT_EQ(PopAll32(q), (std::vector<uint32_t>{20, 30, 40}));
        EXPECT_EQ(q.GetFill(), 0u);
    }
}

TEST(IntegrationQueue, TwentyFourByteRecordsSkipTheBlockEnd)
{
    // 1365 records of 24 bytes leave 8 bytes before the end of a 32768-byte block.
    struct Case
    {
        bool consumeFirst;
        int expectedBlocks;
    } cases[] = {{true, 1}, {false, 2}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.consumeFirst);
        IntegrationQueue q(32768, kMemSerialization);
        Record24 r = {};
        for (int i = 0; i < 1365; ++i)
        {
            r.values[0] = i;
            ASSERT_TRUE(q.Push(&r, sizeof(r)));
        }
        // Two records consumed leave room at the start for the next one and one more.
        for (int i = 0; c.consumeFirst && i < 2; ++i)
        {
            Record24 out;
            ASSERT_TRUE(q.Peek(&out, sizeof(out)));
            EXPECT_EQ(out.values[0], i);
            q.Pop(sizeof(out));
        }
        r.values[0] = 9999;
        ASSERT_TRUE(q.Push(&r, sizeof(r)));
        EXPECT_EQ(q.GetBlockCount(), c.expectedBlocks);
        if (c.expectedBlocks == 2)
        {
            EXPECT_EQ(q.GetTotalBlockBytes(), 65536);
        }

        std::vector<int> seen;
        Record24 out;
        while (q.Peek(&out, sizeof(out)))
        {
            seen.push_back(out.values[0]);
            q.Pop(sizeof(out));
        }
        ASSERT_EQ(seen.size(), c.consumeFirst ? 1364u : 1366u);
        EXPECT_EQ(seen.back(), 9999);
        for (size_t i = 0; i + 1 < seen.size(); ++i)
            EXPECT_EQ(seen[i], (int)i + (c.consumeFirst ? 2 : 0));
        EXPECT_TRUE(q.IsEmpty());
        EXPECT_EQ(q.GetFill(), 0u);
        EXPECT_EQ(q.GetBlockCount(), 1); // drained blocks with a successor are freed
    }
}

// The consumer runs beside the producer while blocks are chained and freed, for both pushes.
TEST(IntegrationQueue, ConcurrentProducerKeepsOrderAcrossGrowingBlocks)
{
    for (const bool values32 : {false, true})
    {
        SCOPED_TRACE(values32);
        IntegrationQueue q(4096, kMemSerialization);
        const int kCount = 200000;
        std::thread producer([&] {
            for (int i = 0; i < kCount; ++i)
            {
                Record24 r = {};
                r.values[0] = i;
                r.values[5] = -i;
                EXPECT_TRUE(values32 ? q.Push32(uint32_t(i)) : q.Push(&r, sizeof(r)));
            }
        });
        int expected = 0;
        bool ok = true;
        while (expected < kCount)
        {
            Record24 r;
            const uint32_t size = values32 ? 4 : sizeof(r);
            if (!q.Peek(&r, size))
            {
                std::this_thread::yield();
                continue;
            }
            ok = ok && r.values[0] == expected && (values32 || r.values[5] == -expected);
            q.Pop(size);
            ++expected;
        }
        producer.join();
        EXPECT_TRUE(ok);
        EXPECT_TRUE(q.IsEmpty());
    }
}

TEST(IntegrationQueue, CapacityLimitRefusesRecordsWithoutLosingAny)
{
    IntegrationQueue q(4096, kMemSerialization);
    q.SetCapacity(8);
    int32_t v = 1;
    EXPECT_TRUE(q.Push(&v, 4));
    EXPECT_TRUE(q.Push(&v, 4));
    EXPECT_FALSE(q.Push(&v, 4));
    EXPECT_EQ(q.GetFill(), 8u);
}

// A record the limit refuses leaves no bytes behind: the next record, pushed once the consumer
// made room, reads back whole (a partial skip before it shifted every later record).
TEST(IntegrationQueue, RecordAfterACapacityRefusalReadsBackWhole)
{
    IntegrationQueue q(4096, kMemSerialization);
    q.SetCapacity(30);
    Record24 first = {{1, 2, 3, 4, 5, 6}};
    Record24 second = {{7, 8, 9, 10, 11, 12}};
    ASSERT_TRUE(q.Push(&first, sizeof(first)));
    EXPECT_FALSE(q.Push(&second, sizeof(second)));
    EXPECT_EQ(q.GetFill(), 24u);

    Record24 out;
    ASSERT_TRUE(q.Peek(&out, sizeof(out)));
    EXPECT_EQ(out.values[0], 1);
    q.Pop(sizeof(out));
    ASSERT_TRUE(q.Push(&second, sizeof(second)));
    ASSERT_TRUE(q.Peek(&out, sizeof(out)));
    for (int k = 0; k < 6; ++k)
        EXPECT_EQ(out.values[k], second.values[k]) << k;
    q.Pop(sizeof(out));
    EXPECT_TRUE(q.IsEmpty());
}
