#include "Runtime/GfxDevice/AsyncGeometry.h"
#include "Runtime/GfxDevice/Tests/GfxTestHelpers.h"
#include "Runtime/Core/Jobs/JobScheduler.h"
#include "TestSupport/GfxDevice/RecordingGfxDevice.h"

#include <gtest/gtest.h>

#include <atomic>

namespace
{
    std::atomic<int> s_JobsRun{0};
    std::atomic<int> s_NullPointers{0};

    void FillJob(GfxAsyncOutput* out, void* data)
    {
        ++s_JobsRun;
        if (!out->vertices)
        {
            ++s_NullPointers;
            return;
        }
        memset(out->vertices, *static_cast<uint8_t*>(data), out->vertexSize);
    }

    // Runs each case with no job workers (jobs inline) and with a worker pool.
    class AsyncGeometryTest : public ::testing::TestWithParam<int>
    {
    protected:
        void SetUp() override
        {
            s_JobsRun = 0;
            s_NullPointers = 0;
            if (GetParam() > 0)
                JobScheduler::Create(GetParam());
        }
        void TearDown() override
        {
            if (GetParam() > 0)
                JobScheduler::Destroy();
        }
    };
}

TEST_P(AsyncGeometryTest, JobsFillTheirMemoryAndSyncClosesIt)
{
    RecordingGfxDevice device;
    AsyncGeometry& async = device.GetAsyncGeometry();
    GfxBuffer* vb[3];
    GfxAsyncOutput out[3];
    GfxAsyncCommand cmds[3];
    uint8_t values[3] = {7, 8, 9};
    for (int i = 0; i < 3; ++i)
    {
        vb[i] = device.CreateVertexBuffer();
        device.UpdateBuffer(vb[i], kGfxBufferUsageDynamic, 0, 64, nullptr, 0);
        cmds[i].id = async.AllocateCommandID();
        cmds[i].output = &out[i];
        cmds[i].jobData = &values[i];
        cmds[i].vertexBuffer = vb[i];
        cmds[i].vertexSize = 32;
        cmds[i].vertexOffset = 16;
    }
    async.ExecuteAsync(&FillJob, cmds, 3);
    for (int i = 0; i < 3; ++i)
        async.SyncAsyncCommand(cmds[i].id);
    async.SyncAsyncCommand(cmds[0].id); // repeated: nothing
    EXPECT_EQ(s_JobsRun.load(), 3);
    for (int i = 0; i < 3; ++i)
    {
        const auto& data = static_cast<RecordingGfxDevice::RecordedBuffer*>(vb[i])->data;
        EXPECT_EQ(data[15], 0);
        EXPECT_EQ(data[16], values[i]);
        EXPECT_EQ(data[47], values[i]);
        EXPECT_EQ(data[48], 0);
        device.DeleteBuffer(vb[i]);
    }
}

TEST_P(AsyncGeometryTest, AJobNeverGetsANullPointerForPromisedMemory)
{
    RecordingGfxDevice device;
    AsyncGeometry& async = device.GetAsyncGeometry();
    GfxBuffer* vb = device.CreateVertexBuffer();
    device.UpdateBuffer(vb, kGfxBufferUsageDynamic, 0, 16, nullptr, 0);
    GfxAsyncOutput out;
    GfxAsyncCommand cmd;
    uint8_t value = 1;
    cmd.id = async.AllocateCommandID();
    cmd.output = &out;
    cmd.jobData = &value;
    cmd.vertexBuffer = vb;
    cmd.vertexSize = 64; // larger than the buffer: the write cannot be opened
    LogCapture log;
    async.ExecuteAsync(&FillJob, &cmd, 1);
    async.SyncAsyncCommand(cmd.id);
    EXPECT_EQ(s_JobsRun.load(), 0);
    EXPECT_EQ(s_NullPointers.load(), 0);
    EXPECT_EQ(out.vertices, nullptr);
    EXPECT_TRUE(log.Contains("its job is not run"));
    device.DeleteBuffer(vb);
}

INSTANTIATE_TEST_SUITE_P(Workers, AsyncGeometryTest, ::testing::Values(0, 2));

TEST(AsyncGeometry, DefaultStreamsGrowByPowersOfTwo)
{
    RecordingGfxDevice device;
    AsyncGeometry& async = device.GetAsyncGeometry();
    GfxBuffer* b = async.GetDefaultStream(0, 3);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->size, 32u);
    EXPECT_EQ(async.GetDefaultStream(0, 3), b);
    EXPECT_EQ(b->size, 32u);
    async.GetDefaultStream(0, 5);
    EXPECT_EQ(b->size, 64u);
    const auto& data = static_cast<RecordingGfxDevice::RecordedBuffer*>(b)->data;
    EXPECT_EQ(data[8], 0xFF);
    EXPECT_EQ(data[12], 0);
    GfxBuffer* n = async.GetDefaultStream(1, 0);
    EXPECT_EQ(n->size, 8u);
    EXPECT_EQ(static_cast<RecordingGfxDevice::RecordedBuffer*>(n)->data[2], 0xFF);
    EXPECT_EQ(async.GetDefaultStream(2, 1), nullptr);
}
