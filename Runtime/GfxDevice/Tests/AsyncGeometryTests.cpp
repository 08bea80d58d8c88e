/*
 * Tests that asynchronous geometry jobs write where they were told, that synchronising closes
 * their memory, and that no job runs when its memory cannot be had. The jobs report through global
 * atomic counters, which the tests read after a synchronisation. The first tests write into
 * ordinary vertex buffers, the later ones into a dynamic chunk shared by a call's commands.
 */
#include "Runtime/GfxDevice/AsyncGeometry.h"
#include "Runtime/GfxDevice/DynamicVBO.h"
#include "Runtime/GfxDevice/Tests/GfxTestHelpers.h"
#include "Runtime/Core/Jobs/JobScheduler.h"
#include "TestSupport/GfxDevice/RecordingGfxDevice.h"

#include <gtest/gtest.h>

#include <atomic>

namespace
{
    // Atomic because jobs may run on several workers at once.
    std::atomic<int> s_JobsRun{0};
    std::atomic<int> s_NullPointers{0};

    // Counts a null pointer instead of asserting, which leaves the checks to the test's own
    // thread. The data argument must point to a single byte, the fill value.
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
            // The counters are global and would otherwise carry the previous case's totals into
            // this one.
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
        // The commands hold pointers to the outputs and values, so these arrays must outlive the
        // synchronisation.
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
        // A 32-byte write at offset 16 covers bytes 16 to 47 of the 64. Bytes 15 and 48 must keep
        // their zeros, which shows the write stayed inside its range.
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
    // The log capture must already exist here, since the message is expected from this call or
    // from the synchronisation after it.
    async.ExecuteAsync(&FillJob, &cmd, 1);
    async.SyncAsyncCommand(cmd.id);
    EXPECT_EQ(s_JobsRun.load(), 0);
    EXPECT_EQ(s_NullPointers.load(), 0);
    EXPECT_EQ(out.vertices, nullptr);
    EXPECT_TRUE(log.Contains("its job is not run"));
    device.DeleteBuffer(vb);
}

INSTANTIATE_TEST_SUITE_P(Workers, AsyncGeometryTest, ::testing::Values(0, 2));

namespace
{
    // The value is both the fill byte and the mark that tells FillChunkJob which stride its
    // command uses.
    struct Span { uint8_t value; };
    // Writes the value into every vertex byte and each index as its own position.
    void FillChunkJob(GfxAsyncOutput* out, void* data)
    {
        ++s_JobsRun;
        const uint8_t v = static_cast<Span*>(data)->value;
        // For chunk commands vertexSize is a number of vertices, so it is multiplied by the
        // stride: value 1 fills 3 * 12 = 36 bytes, value 2 fills 2 * 8 = 16.
        if (out->vertices)
            memset(out->vertices, v, out->vertexSize * (v == 1 ? 12u : 8u));
        for (uint32_t i = 0; i < out->indexSize; ++i)
            static_cast<uint16_t*>(out->indices)[i] = (uint16_t)(v * 100 + i);
    }
}

TEST_P(AsyncGeometryTest, DynamicGeometrySharesOneChunkAtTheCommonStride)
{
    RecordingGfxDevice device;
    AsyncGeometry& async = device.GetAsyncGeometry();
    Span spans[2] = {{1}, {2}};
    GfxAsyncOutput out[2];
    GfxAsyncDynamicCommand cmds[2];
    // The last three numbers are stride, vertex count and index count: 3 vertices of 12 bytes with
    // 6 indices, then 2 vertices of 8 bytes with 3 indices.
    cmds[0] = {async.AllocateCommandID(), &out[0], &spans[0], 12, 3, 6};
    cmds[1] = {async.AllocateCommandID(), &out[1], &spans[1], 8, 2, 3};
    DynamicVBOChunkHandle handle;
    async.ExecuteAsyncWithDynamicGeometry(&FillChunkJob, cmds, 2, kPrimitiveTriangles, &handle);
    ASSERT_NE(handle.vertexData, nullptr);
    // 36 bytes, then the second command at 40 (a multiple of 8): 56 bytes in 24-byte vertices = 3.
    EXPECT_EQ(static_cast<uint8_t*>(out[0].vertices), handle.vertexData);
    EXPECT_EQ(static_cast<uint8_t*>(out[1].vertices), handle.vertexData + 40);
    // Indices are packed in command order, so the second command starts after the first one's 6.
    EXPECT_EQ(static_cast<uint16_t*>(out[1].indices), handle.indexData + 6);
    EXPECT_EQ(out[0].vertexSize, 3u);
    EXPECT_EQ(out[1].indexSize, 3u);
    EXPECT_TRUE(device.GetDynamicVBO().IsChunkOpen());
    // Only the first command is synchronised, yet both jobs must have run, because the chunk they
    // share cannot be released while one may still be writing.
    async.SyncAsyncCommand(cmds[0].id);
    EXPECT_EQ(s_JobsRun.load(), 2);
    EXPECT_FALSE(device.GetDynamicVBO().IsChunkOpen()) << "synchronising the first command released the chunk";
    ASSERT_GE(device.CountBuffers(kGfxBufferVertex), 1);
    async.SyncAsyncCommand(cmds[0].id); // again: nothing
    async.SyncAsyncCommand(cmds[1].id);

    // Geometry that no chunk can hold: no job, empty outputs, and the next call works.
    LogCapture log;
    // 70000 vertices are more than 16-bit indices can address.
    GfxAsyncDynamicCommand big = {async.AllocateCommandID(), &out[0], &spans[0], 12, 70000, 3};
    async.ExecuteAsyncWithDynamicGeometry(&FillChunkJob, &big, 1, kPrimitiveTriangles, &handle);
    EXPECT_TRUE(log.Contains("no dynamic vertex buffer chunk"));
    EXPECT_EQ(out[0].vertices, nullptr);
    EXPECT_EQ(handle.vertexData, nullptr);
    async.SyncAsyncCommand(big.id);
    EXPECT_EQ(s_JobsRun.load(), 2);
    // A small request straight after the refused one shows that the refusal left no chunk open.
    // With an index count of 0 the job's index loop does nothing.
    GfxAsyncDynamicCommand small = {async.AllocateCommandID(), &out[0], &spans[0], 12, 1, 0};
    async.ExecuteAsyncWithDynamicGeometry(&FillChunkJob, &small, 1, kPrimitiveTriangles, &handle);
    EXPECT_NE(out[0].vertices, nullptr);
    async.SyncAllAsyncCommands();
    EXPECT_EQ(s_JobsRun.load(), 3);
}

// A chunk left open for its jobs is closed, the jobs awaited, by the next chunk anyone asks for
// and by the frame's end; its geometry is then whole, and a late synchronisation does nothing.
TEST_P(AsyncGeometryTest, AHeldChunkIsClosedBeforeTheNextChunkAndAtTheFrameEnd)
{
    RecordingGfxDevice device;
    AsyncGeometry& async = device.GetAsyncGeometry();
    DynamicVBO& vbo = device.GetDynamicVBO();
    Span span{1};
    GfxAsyncOutput out;
    GfxAsyncDynamicCommand cmd = {async.AllocateCommandID(), &out, &span, 12, 3, 3};
    DynamicVBOChunkHandle held;
    async.ExecuteAsyncWithDynamicGeometry(&FillChunkJob, &cmd, 1, kPrimitiveTriangles, &held);
    ASSERT_TRUE(vbo.IsChunkOpen());
    DynamicVBOChunkHandle other;
    ASSERT_TRUE(vbo.GetChunk(12, 1, 0, kPrimitiveTriangles, other)) << "the held chunk does not block another";
    EXPECT_EQ(s_JobsRun.load(), 1) << "its job ran first";
    vbo.ReleaseChunk(other, 1, 0);
    // Looked up by the old handle after another chunk was opened and released, so this checks that
    // the held chunk's record kept its 3 vertices and 3 indices.
    const DynamicVBOChunk* record = vbo.GetChunkRecord(held, false);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->vertexCount, 3u) << "released whole";
    EXPECT_EQ(record->indexCount, 3u);
    async.SyncAsyncCommand(cmd.id);
    EXPECT_EQ(s_JobsRun.load(), 1);

    LogCapture log;
    // The earlier id has already been synchronised, so the second round takes a new one; the rest
    // of the command is reused.
    cmd.id = async.AllocateCommandID();
    async.ExecuteAsyncWithDynamicGeometry(&FillChunkJob, &cmd, 1, kPrimitiveTriangles, &held);
    ASSERT_TRUE(vbo.IsChunkOpen());
    // Starting a new frame must wait for the job and then close the chunk, so the job count
    // reaches 2 without any explicit synchronisation.
    vbo.NewFrame(DynamicVBO::AdvanceFrame());
    EXPECT_FALSE(vbo.IsChunkOpen());
    EXPECT_EQ(s_JobsRun.load(), 2);
    EXPECT_FALSE(log.Contains("still open")) << "closed, not dropped";
    async.SyncAsyncCommand(cmd.id);
}
