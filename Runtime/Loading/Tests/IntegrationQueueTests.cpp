#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "Runtime/Loading/IntegrationQueue.h"

namespace
{
struct Record24
{
    int32_t values[6];
};

// Records what was integrated; the lock can be made busy and uploads unfinished.
class RecordingTarget : public IntegrationTarget
{
public:
    bool TryLockIntegration() override
    {
        if (busyTries > 0)
        {
            --busyTries;
            return false;
        }
        return !busy && (locked = true);
    }
    void TakeObjectAwaitingIntegration(InstanceID id) override
    {
        EXPECT_TRUE(locked);
        locked = false;
        taken.push_back(id);
    }
    bool IsUploadComplete(uint64_t handle, uint64_t) override { return handle != unfinishedHandle; }

    bool busy = false;
    int busyTries = 0; // refusals before the lock is free
    bool locked = false;
    uint64_t unfinishedHandle = ~0ull;
    std::vector<InstanceID> taken;
};
}

TEST(IntegrationBlockQueue, TwentyFourByteRecordsSkipTheBlockEnd)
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
        IntegrationBlockQueue q(32768, kMemSerialization);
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
        EXPECT_EQ(q.GetUsedBytes(), 0);
        EXPECT_EQ(q.GetBlockCount(), 1); // drained blocks with a successor are freed
    }
}

TEST(IntegrationBlockQueue, ConcurrentProducerKeepsOrderAcrossGrowingBlocks)
{
    IntegrationBlockQueue q(4096, kMemSerialization);
    const int kCount = 200000;
    std::atomic<bool> done{false};
    std::thread producer([&] {
        for (int i = 0; i < kCount; ++i)
        {
            Record24 r = {};
            r.values[0] = i;
            r.values[5] = -i;
            EXPECT_TRUE(q.Push(&r, sizeof(r)));
        }
        done = true;
    });
    int expected = 0;
    bool ok = true;
    while (expected < kCount)
    {
        Record24 r;
        if (!q.Peek(&r, sizeof(r)))
        {
            std::this_thread::yield();
            continue;
        }
        ok = ok && r.values[0] == expected && r.values[5] == -expected;
        q.Pop(sizeof(r));
        ++expected;
    }
    producer.join();
    EXPECT_TRUE(ok);
    EXPECT_TRUE(q.IsEmpty());
}

TEST(IntegrationQueues, IntegrateRespectsLockUploadsAndLimit)
{
    IntegrationQueues queues;
    RecordingTarget target;
    EXPECT_TRUE(queues.Integrate(0, target)) << "empty queues are finished whatever the limit";

    queues.PushInstanceID(2);
    queues.PushInstanceID(4);
    queues.PushUpload(UploadRecord{7, 1, 6, 0});
    queues.PushUpload(UploadRecord{8, 1, 8, 0});

    EXPECT_FALSE(queues.Integrate(0, target));
    EXPECT_TRUE(target.taken.empty()) << "a limit of 0 integrates nothing";

    target.busy = true;
    EXPECT_FALSE(queues.Integrate(100, target));
    EXPECT_TRUE(target.taken.empty()) << "a busy integration lock leaves the record queued";

    target.busy = false;
    target.unfinishedHandle = 7;
    EXPECT_FALSE(queues.Integrate(100, target));
    EXPECT_EQ(target.taken, (std::vector<InstanceID>{2, 4})) << "an unfinished upload holds back uploads only";

    target.unfinishedHandle = ~0ull;
    EXPECT_TRUE(queues.Integrate(100, target));
    EXPECT_EQ(target.taken, (std::vector<InstanceID>{2, 4, 6, 8}));
    queues.FreeAll();
    EXPECT_EQ(queues.InstanceIDQueue().GetTotalBlockBytes(), 0);
}

// Without a time limit a lock the loading thread holds for a while is waited for: the load then
// ends in this frame whatever the thread was doing. With a limit it is given up on.
TEST(IntegrationQueues, BusyLockIsWaitedForOnlyWhenAsked)
{
    for (const bool wait : {false, true})
    {
        SCOPED_TRACE(wait);
        IntegrationQueues queues;
        RecordingTarget target;
        queues.PushInstanceID(2);
        queues.PushUpload(UploadRecord{7, 1, 6, 0});
        target.busyTries = 3;
        EXPECT_EQ(queues.Integrate(100, target, wait), wait);
        const std::vector<InstanceID> expected = wait ? std::vector<InstanceID>{2, 6} : std::vector<InstanceID>();
        EXPECT_EQ(target.taken, expected);
        queues.FreeAll();
    }
}

TEST(IntegrationBlockQueue, CapacityLimitRefusesWithoutLosingRecords)
{
    IntegrationBlockQueue q(4096, kMemSerialization);
    q.SetCapacity(8);
    int32_t v = 1;
    EXPECT_TRUE(q.Push(&v, 4));
    EXPECT_TRUE(q.Push(&v, 4));
    EXPECT_FALSE(q.Push(&v, 4));
    EXPECT_EQ(q.GetUsedBytes(), 8);
}

// A record the limit refuses leaves no bytes behind: the next record, pushed once the consumer
// made room, reads back whole (a partial skip before it shifted every later record).
TEST(IntegrationBlockQueue, RecordAfterACapacityRefusalReadsBackWhole)
{
    IntegrationBlockQueue q(4096, kMemSerialization);
    q.SetCapacity(30);
    Record24 first = {{1, 2, 3, 4, 5, 6}};
    Record24 second = {{7, 8, 9, 10, 11, 12}};
    ASSERT_TRUE(q.Push(&first, sizeof(first)));
    EXPECT_FALSE(q.Push(&second, sizeof(second)));
    EXPECT_EQ(q.GetUsedBytes(), 24);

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
