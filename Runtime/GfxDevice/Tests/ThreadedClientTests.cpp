// The threaded device client over the recording device: commands run on the render thread, in
// order; results come back; waits are bounded.
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/Tests/GfxTestHelpers.h"
#include "Runtime/GfxDevice/Threaded/GfxDeviceClient.h"
#include "TestSupport/GfxDevice/RecordingGfxDevice.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
    struct ClientFixture : ::testing::Test
    {
        RecordingGfxDevice* real = new RecordingGfxDevice();
        GfxDeviceClient client{true, 0};
        void SetUp() override { client.BindRealDevice(real, true); }
    };
}

TEST_F(ClientFixture, CommandsRunOnTheRenderThreadInOrder)
{
    const float color[4] = {0, 1, 0, 1};
    client.BeginFrame();
    client.Clear(kGfxClearColor, color, 1, 0);
    client.EndFrame();
    client.PresentFrame(); // waits for the worker
    ASSERT_EQ(real->presentedFrames, 1);
    EXPECT_FALSE(pthread_equal(real->lastThread, pthread_self()));
    const std::vector<std::string> expected = {"BeginFrame", "Clear", "EndFrame", "PresentFrame"};
    EXPECT_EQ(real->log, expected);
    EXPECT_EQ(real->clears[0].color[1], 1.0f);
}

TEST_F(ClientFixture, StateProxiesMapToRealStatesMadeOnTheRenderThread)
{
    GfxBlendState b;
    b.srcBlend = kBlendSrcAlpha;
    DeviceBlendState* proxy = client.CreateBlendState(b);
    EXPECT_EQ(proxy, client.CreateBlendState(b));
    client.SetBlendState(proxy);
    ASSERT_TRUE(client.WaitForWorker());
    ASSERT_NE(real->GetCurrentBlend(), nullptr);
    EXPECT_NE(static_cast<const void*>(real->GetCurrentBlend()), static_cast<const void*>(proxy));
    EXPECT_EQ(real->GetCurrentBlend()->sourceState.srcBlend, kBlendSrcAlpha);
}

TEST_F(ClientFixture, BuffersAndUploadsTravelWithTheirData)
{
    GfxBuffer* vb = client.CreateVertexBuffer();
    std::vector<float> data = {1, 2, 3};
    client.UpdateBuffer(vb, kGfxBufferUsageDynamic, 0, 12, data.data(), 0);
    data[0] = 99; // the caller may reuse its memory at once
    float* w = static_cast<float*>(client.BeginBufferWrite(vb, 8, 4));
    ASSERT_NE(w, nullptr);
    *w = 7;
    client.EndBufferWrite(vb, 4);
    std::vector<uint8_t> pixels(4 * 4 * 4, 9);
    const int id = GfxDevice::CreateTextureID();
    EXPECT_TRUE(client.UploadTexture2D(id, kTexDim2D, pixels.data(), pixels.size(), 4, 4, kTexFormatRGBA32, 1, 0, 0));
    pixels[0] = 0;
    ASSERT_TRUE(client.WaitForWorker());
    ASSERT_EQ(real->CountBuffers(kGfxBufferVertex), 1);
    ASSERT_EQ(real->textures.count(id), 1u);
    EXPECT_EQ(real->textures[id].data[0], 9);
    client.DeleteBuffer(vb);
    ASSERT_TRUE(client.WaitForWorker());
    EXPECT_EQ(real->CountBuffers(kGfxBufferVertex), 0);
}

TEST_F(ClientFixture, TooManyStreamsAreRefusedBeforeTheStream)
{
    LogCapture log;
    VertexChannelsLayout layout;
    VertexStreamSource streams[kMaxVertexStreams + 1];
    DrawBuffersRange range;
    client.DrawBuffers(nullptr, streams, kMaxVertexStreams + 1, &range, 1, client.GetVertexDeclaration(layout), ChannelAssignment());
    ASSERT_TRUE(client.WaitForWorker());
    EXPECT_TRUE(log.Contains("vertex streams"));
    EXPECT_TRUE(real->draws.empty());
}

TEST_F(ClientFixture, ReadbackWaitsForTheAnswer)
{
    const float color[4] = {1, 0, 0, 1};
    client.Clear(kGfxClearColor, color, 1, 0);
    uint8_t px[4 * 4] = {};
    ASSERT_TRUE(client.CaptureScreenshot(0, 0, 2, 2, px, sizeof(px)));
    EXPECT_EQ(px[0], 255);
    EXPECT_EQ(px[1], 0);
}

TEST_F(ClientFixture, AnUnansweredRequestTimesOutInsteadOfBlocking)
{
    std::atomic<bool> release{false};
    client.SetWaitTimeoutMs(50);
    // A command that keeps the render thread busy past the wait limit.
    std::atomic<bool>* flag = &release;
    struct Busy
    {
        std::atomic<bool>* flag;
        void operator()(GfxDevice&) const
        {
            while (!flag->load())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    };
    client.RunForTests(Busy{flag});
    LogCapture log;
    EXPECT_FALSE(client.WaitForWorker());
    EXPECT_TRUE(log.Contains("did not answer"));
    release = true;
    client.SetWaitTimeoutMs(10000);
    EXPECT_TRUE(client.WaitForWorker()) << "a late answer to the abandoned wait does not confuse the next one";
}

TEST_F(ClientFixture, OwnershipMovesBetweenThreads)
{
    client.AcquireThreadOwnership();
    const float red[4] = {1, 0, 0, 1};
    real->Clear(kGfxClearColor, red, 1, 0); // this thread owns the device now
    EXPECT_TRUE(pthread_equal(real->lastThread, pthread_self()));
    client.ReleaseThreadOwnership();
    const float color[4] = {0, 0, 1, 1};
    client.Clear(kGfxClearColor, color, 1, 0);
    ASSERT_TRUE(client.WaitForWorker());
    EXPECT_FALSE(pthread_equal(real->lastThread, pthread_self()));
}

TEST(GfxDeviceSetup, RendererAndLevelSelection)
{
    EXPECT_EQ(RendererFromRenderingAPI(2), kGfxRendererOpenGLES20);
    EXPECT_EQ(RendererFromRenderingAPI(3), kGfxRendererOpenGLES3x);
    EXPECT_EQ(RendererFromRenderingAPI(4), kGfxRendererMetal);
    EXPECT_EQ(RendererFromRenderingAPI(5), kGfxRendererNull);
    EXPECT_EQ(GLESLevelForRenderer(kGfxRendererOpenGLES20, 2), 1);
    EXPECT_EQ(GLESLevelForRenderer(kGfxRendererOpenGLES3x, 3), 2);
    EXPECT_EQ(GLESLevelForRenderer(kGfxRendererOpenGLES3x, 9), 4);
    EXPECT_EQ(GLESLevelForRenderer(kGfxRendererOpenGLCore, 3), 13);
    // No device for API 5 (no renderer) nor for Metal on this platform; nothing becomes current.
    EXPECT_EQ(InitializeGfxDevice(5), nullptr);
    EXPECT_EQ(InitializeGfxDevice(4), nullptr);
    EXPECT_FALSE(IsGfxDevice());
    DestroyRealGfxDevice(); // without a real device: nothing
}

TEST_F(ClientFixture, DisplayListsReplayAndNestAtMostFourDeep)
{
    const float color[4] = {0, 0, 1, 1};
    client.BeginRecordingDisplayList();
    EXPECT_TRUE(client.IsRecording());
    client.Clear(kGfxClearColor, color, 1, 0);
    std::vector<uint8_t> pixels(16, 3);
    client.UploadTexture2D(GfxDevice::CreateTextureID(), kTexDim2D, pixels.data(), pixels.size(), 2, 2, kTexFormatRGBA32, 1, 0, 0);
    std::unique_ptr<GfxDisplayList> inner(client.EndRecordingDisplayList());
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(inner->GetCommandCount(), 2u);
    ASSERT_TRUE(client.WaitForWorker());
    EXPECT_TRUE(real->clears.empty()) << "recording does not run the commands";

    client.CallDisplayList(inner.get());
    client.CallDisplayList(inner.get()); // replays keep their payloads
    ASSERT_TRUE(client.WaitForWorker());
    EXPECT_EQ(real->clears.size(), 2u);

    // Each level calls the one below: depth 5 is refused, depth 4 runs.
    std::vector<std::unique_ptr<GfxDisplayList>> levels;
    levels.emplace_back(std::move(inner));
    for (int i = 0; i < 4; ++i)
    {
        client.BeginRecordingDisplayList();
        client.CallDisplayList(levels.back().get());
        levels.emplace_back(client.EndRecordingDisplayList());
    }
    real->clears.clear();
    client.CallDisplayList(levels[3].get()); // 4 deep
    ASSERT_TRUE(client.WaitForWorker());
    EXPECT_EQ(real->clears.size(), 1u);
    LogCapture log;
    client.CallDisplayList(levels[4].get()); // 5 deep
    ASSERT_TRUE(client.WaitForWorker());
    EXPECT_EQ(real->clears.size(), 1u);
    EXPECT_TRUE(log.Contains("nest deeper than 4"));
}
