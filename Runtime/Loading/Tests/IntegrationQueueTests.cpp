#include <gtest/gtest.h>

#include <vector>

#include "Runtime/Loading/IntegrationQueue.h"

namespace
{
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
