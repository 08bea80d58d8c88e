// The threaded device client over the recording device: commands run on the render thread, in
// order; results come back; waits are bounded.
#include "Runtime/Core/Callbacks/CallbackArray.h"
#include "Runtime/GfxDevice/DynamicVBO.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/GpuProgram.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/StereoDeviceModule.h"
#include "Runtime/GfxDevice/Tests/GfxTestHelpers.h"
#include "Runtime/GfxDevice/Threaded/GfxDeviceClient.h"
#include "TestSupport/GfxDevice/RecordingGfxDevice.h"
#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Core/Threads/StreamRingBuffer.h"
#include "Runtime/Core/Memory/MemoryManager.h"
#include "Runtime/Core/Utilities/WeakPtr.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <atomic>
#include <functional>
#include <thread>

namespace
{
    // A command that keeps the render thread busy until the flag is set.
    struct BusyUntil
    {
        // Only the pointer travels with the command, so the flag has to outlive it. A test that
        // keeps the flag on its stack has to set it and let the render thread get past the command
        // before it returns.
        std::atomic<bool>* flag;
        void operator()(GfxDevice&) const
        {
            // There is no time limit here: a test that forgets to set the flag leaves the render
            // thread in this loop. The short sleep keeps the wait from taking a whole core.
            while (!flag->load())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    };

    // A program of a given kind: a stage, or 6 for one holding every stage.
    struct KindProgram : GpuProgram
    {
        // The kind is stored as given, without a range check, so that a test can also make a
        // program of an unknown kind such as -1.
        explicit KindProgram(int kind) { m_Kind = kind; }
    };
    // Shared by the tests that only need the vertex and fragment stages to count as active. It has
    // no code to run, so it suits only a device that records what it is told.
    KindProgram s_WholeProgram(6);

    // Gives each test a client with a render thread and a recording device behind it. Tests read
    // the recording through real, which is sound only after a wait has shown that the render
    // thread is done writing it.
    struct ClientFixture : ::testing::Test
    {
        // The client takes this pointer over when it is bound and destroys the device with itself,
        // so a test must not delete it.
        RecordingGfxDevice* real = new RecordingGfxDevice();
        // The first argument asks for a render thread. The tests that loop over threaded pass
        // false here to have the operations run directly on the calling thread.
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
    client.PresentFrame();
    // The wait comes before the first look at real: until then the render thread may still be
    // adding to the log and the list of clears.
    ASSERT_TRUE(client.WaitForPresent());
    ASSERT_EQ(real->presentedFrames, 1);
    EXPECT_FALSE(pthread_equal(real->lastThread, pthread_self()));
    const std::vector<std::string> expected = {"BeginFrame", "Clear", "EndFrame", "PresentFrame"};
    // The whole log is compared, so an extra command sent by the client fails the test just as a
    // missing or misplaced one does.
    EXPECT_EQ(real->log, expected);
    EXPECT_EQ(real->clears[0].color[1], 1.0f);
}

// Calls that would change nothing on the render thread write nothing.
TEST_F(ClientFixture, EndFrameOutsideAFrameAndAnUnchangedInvertWriteNothing)
{
    StreamRingBuffer& ring = client.CommandStream()->GetRing();
    // The writer's position moves when a command is put into the ring, so comparing it before and
    // after a call shows at once whether something was sent, without asking the render thread.
    auto writes = [&](auto call) {
        const uint32_t before = ring.GetWriterPosition();
        call();
        return ring.GetWriterPosition() != before;
    };
    EXPECT_FALSE(writes([&] { client.EndFrame(); }));
    // False is the value the client starts with, so the first call that changes anything is the
    // one with true.
    EXPECT_FALSE(writes([&] { client.SetInvertProjectionMatrix(false); }));
    EXPECT_TRUE(writes([&] { client.SetInvertProjectionMatrix(true); }));
    EXPECT_FALSE(writes([&] { client.SetInvertProjectionMatrix(true); }));
    client.BeginFrame();
    EXPECT_TRUE(writes([&] { client.EndFrame(); }));
    // The frame was closed by the call before, so the client is outside a frame again and a second
    // end has nothing to close.
    EXPECT_FALSE(writes([&] { client.EndFrame(); }));
    client.SetInvertProjectionMatrix(false);
    ASSERT_TRUE(client.WaitForWorker());
    EXPECT_EQ(std::count(real->log.begin(), real->log.end(), "EndFrame"), 1);
}

// Pins down which state requests cost a command. The client returns a known state for a repeated
// description, and a group of common states is made in advance when the real device is bound.
TEST_F(ClientFixture, OnlyTheFirstRequestForAStateSendsACreateCommand)
{
    StreamRingBuffer& ring = client.CommandStream()->GetRing();
    auto sends = [&](auto create) {
        const uint32_t before = ring.GetWriterPosition();
        create();
        return ring.GetWriterPosition() != before;
    };
    GfxBlendState alphaBlend;
    alphaBlend.srcBlend = kBlendSrcAlpha;
    EXPECT_TRUE(sends([&] { client.CreateBlendState(alphaBlend); }));
    EXPECT_FALSE(sends([&] { client.CreateBlendState(alphaBlend); }));
    // Made at binding: every depth state, the unblended write masks and the unbiased cull modes
    // (a slope bias of -0 included); a depth bias is a state of its own.
    for (uint8_t write = 0; write <= 1; ++write)
        for (uint8_t func = kFuncDisabled; func <= kFuncAlways; ++func)
            EXPECT_FALSE(sends([&] { client.CreateDepthState(GfxDepthState{write, func}); })) << int(write) << " " << int(func);
    GfxBlendState redOnly;
    // With blending left off and only the write mask changed, this is one of the states made in
    // advance. The alpha blend above was not, which is why its first request sent a command.
    redOnly.renderTargetWriteMask = 8;
    EXPECT_FALSE(sends([&] { client.CreateBlendState(redOnly); }));
    // -0.0f equals 0.0f as a number but differs in its bits. A lookup that compared or hashed raw
    // bytes would take this for a new state and send a command.
    GfxRasterState front{kCullFront, 0, -0.0f};
    EXPECT_FALSE(sends([&] { client.CreateRasterState(front); }));
    GfxRasterState biased{kCullBack, 1, 0.0f};
    EXPECT_TRUE(sends([&] { client.CreateRasterState(biased); }));
    // A state made at binding still reaches the render thread as the real device's object.
    client.SetBlendState(client.CreateBlendState(redOnly));
    // The blend state was found without a create command, so this wait and the mask check show
    // that the real device nevertheless has an object for it.
    ASSERT_TRUE(client.WaitForWorker());
    ASSERT_NE(real->GetCurrentBlend(), nullptr);
    EXPECT_EQ(real->GetCurrentBlend()->sourceState.renderTargetWriteMask, 8u);
}

TEST(GfxDeviceClient, BindingTakesTheRealDevicesOptionAndKey)
{
    struct KeyedDevice : RecordingGfxDevice
    {
        // Returns a fixed key, so the value seen at the client can only have come from the device
        // bound to it.
        uint64_t GetDeviceCacheKey() override { return 0x1234; }
    };
    KeyedDevice* real = new KeyedDevice();
    // The option is set before the client exists, so the client has to fetch it while binding.
    real->SetDeviceOption(7);
    GfxDeviceClient client(false, 0);
    client.BindRealDevice(real, true);
    EXPECT_EQ(client.GetDeviceOption(), 7);
    EXPECT_EQ(client.GetDeviceCacheKey(), 0x1234u);
    GfxDeviceClient alone(false, 0);
    // Binding no device at all is allowed. The client then reports an option of 1 and a key of 0
    // instead of asking a device that is not there.
    alone.BindRealDevice(nullptr, false);
    EXPECT_EQ(alone.GetDeviceOption(), 1);
    EXPECT_EQ(alone.GetDeviceCacheKey(), 0u);
}

// The same write is made with and without a render thread and must leave the same bytes in the
// real buffer, though the memory handed to the caller comes from different places.
TEST(GfxDeviceClient, BufferWritesGoStraightIntoTheRealBufferWhenNothingIsSerialized)
{
    for (bool threaded : {false, true})
    {
        RecordingGfxDevice* real = new RecordingGfxDevice();
        GfxDeviceClient client(threaded, 0);
        client.BindRealDevice(real, true);
        GfxBuffer* vb = client.CreateVertexBuffer();
        // Without source data the call only sets the size. The real buffer gets 64 zero bytes,
        // which lets the checks below spot a write that strays outside its range.
        client.UpdateBuffer(vb, kGfxBufferUsageDynamic, kGfxBufferModeDynamic, 64, nullptr, 0);
        // The render thread has to be finished with the creation and the update before this thread
        // clears the log, because both threads would otherwise touch the same vector.
        ASSERT_TRUE(client.WaitForWorker());
        real->log.clear();
        uint8_t* p = static_cast<uint8_t*>(client.BeginBufferWrite(vb, 16, 0));
        ASSERT_NE(p, nullptr) << "threaded " << threaded;
        // Without a render thread the real device hands out the memory; with one the client stages.
        EXPECT_EQ(real->log, threaded ? std::vector<std::string>{} : std::vector<std::string>{"BeginBufferWrite"}) << "threaded " << threaded;
        memset(p, 0xAB, 8);
        client.EndBufferWrite(vb, 8);
        ASSERT_TRUE(client.WaitForWorker());
        // By now the count is one in both modes. With a render thread the device's own
        // BeginBufferWrite happens late, when the staged bytes are copied over.
        EXPECT_EQ(std::count(real->log.begin(), real->log.end(), "BeginBufferWrite"), 1) << "threaded " << threaded;
        EXPECT_EQ(real->log.back(), "EndBufferWrite") << "threaded " << threaded;
        // The buffer the client gave out is a proxy, and its real member is the device's object
        // that holds the recorded bytes. It is read after the wait, since the render thread fills
        // it.
        const auto* written = static_cast<const RecordingGfxDevice::RecordedBuffer*>(static_cast<ThreadedBuffer*>(vb)->real);
        ASSERT_EQ(written->data.size(), 64u);
        // The write starts at byte 16 and its end call says 8 bytes, so bytes 16 to 23 change.
        // Bytes 15 and 24 are the neighbours that have to stay zero.
        EXPECT_EQ(written->data[15], 0);
        EXPECT_EQ(written->data[16], 0xAB) << "threaded " << threaded;
        EXPECT_EQ(written->data[23], 0xAB);
        EXPECT_EQ(written->data[24], 0);
        client.DeleteBuffer(vb);
        ASSERT_TRUE(client.WaitForWorker());
    }
}

TEST(GfxDeviceClient, EachFrameTakesTheRealDevicesCurrentCacheKey)
{
    struct KeyedDevice : RecordingGfxDevice
    {
        // Atomic because the test changes the key while a render thread exists that may be reading
        // it.
        std::atomic<uint64_t> key{0x10};
        uint64_t GetDeviceCacheKey() override { return key.load(); }
    };
    for (bool threaded : {false, true})
    {
        KeyedDevice* real = new KeyedDevice();
        GfxDeviceClient client(threaded, 0);
        client.BindRealDevice(real, true);
        EXPECT_EQ(client.GetDeviceCacheKey(), 0x10u);
        real->key = 0x20;
        EXPECT_EQ(client.GetDeviceCacheKey(), 0x10u) << "kept between frames";
        // The key is refreshed as part of starting the frame and is checked right after the call,
        // with no further wait, in both modes.
        client.BeginFrame();
        EXPECT_EQ(client.GetDeviceCacheKey(), 0x20u) << "threaded " << threaded;
        client.EndFrame();
        ASSERT_TRUE(client.WaitForWorker());
    }
}

// With a render thread the client hands out a surface before it can know whether the real device
// managed to make one. Failure is therefore reported through a flag on the surface and not by a
// null result.
TEST(GfxDeviceClient, ASurfaceTheRealDeviceCannotMakeIsMarkedWithoutStorage)
{
    for (bool threaded : {false, true})
    {
        RecordingGfxDevice* real = new RecordingGfxDevice();
        real->failSurfaceCreation = true;
        GfxDeviceClient client(threaded, 0);
        client.BindRealDevice(real, true);
        RenderSurfaceBase* s = client.CreateRenderColorSurface(GfxDevice::CreateTextureID(), 8, 8, 1, 1, kTexDim2D, 0, 0);
        ASSERT_NE(s, nullptr);
        ASSERT_TRUE(client.WaitForWorker());
        // Checked only after the wait: with a render thread the flag is set when the create
        // command runs, which is later than the return of the create call.
        EXPECT_TRUE(s->flags & kSurfaceNoStorage) << "threaded " << threaded;
        // A surface without storage is still a record the caller has to give back.
        client.DestroyRenderSurface(s);
        ASSERT_TRUE(client.WaitForWorker());
    }
}

TEST_F(ClientFixture, AStencilReferenceAloneGoesWithTheLastStencilState)
{
    client.SetStencilRef(3); // no stencil state yet: nothing to go with
    GfxStencilState st;
    st.stencilEnable = 1;
    DeviceStencilState* proxy = client.CreateStencilState(st);
    client.SetStencilState(proxy, 1);
    // The real device is given the reference together with a stencil state. The client remembers
    // the last state and sends it again with the new reference.
    client.SetStencilRef(4);
    ASSERT_TRUE(client.WaitForWorker());
    EXPECT_EQ(real->GetCurrentStencilRef(), 4);
    // One call for the state with reference 1 and one for the same state with reference 4. The
    // first reference, 3, had no state to go with and adds none.
    EXPECT_EQ(std::count(real->log.begin(), real->log.end(), "SetStencilState"), 2);
}

TEST_F(ClientFixture, StateProxiesMapToRealStatesMadeOnTheRenderThread)
{
    GfxBlendState b;
    b.srcBlend = kBlendSrcAlpha;
    DeviceBlendState* proxy = client.CreateBlendState(b);
    // Two requests with the same description give the same proxy, so callers can compare states by
    // pointer.
    EXPECT_EQ(proxy, client.CreateBlendState(b));
    client.SetBlendState(proxy);
    ASSERT_TRUE(client.WaitForWorker());
    ASSERT_NE(real->GetCurrentBlend(), nullptr);
    // The render thread's device must get its own object. If the proxy were passed through, the
    // real device would treat a client record as one of its states.
    EXPECT_NE(static_cast<const void*>(real->GetCurrentBlend()), static_cast<const void*>(proxy));
    EXPECT_EQ(real->GetCurrentBlend()->sourceState.srcBlend, kBlendSrcAlpha);
}

TEST_F(ClientFixture, BuffersAndUploadsTravelWithTheirData)
{
    GfxBuffer* vb = client.CreateVertexBuffer();
    std::vector<float> data = {1, 2, 3};
    // The last argument is 0, so the bytes are copied into the stream during the call. With 1 they
    // would be read in place later, and the change to data[0] would show.
    client.UpdateBuffer(vb, kGfxBufferUsageDynamic, 0, 12, data.data(), 0);
    data[0] = 99; // the caller may reuse its memory at once
    // Offset 8 and size 4 address the third float, so the buffer should end up as 1, 2, 7.
    float* w = static_cast<float*>(client.BeginBufferWrite(vb, 8, 4));
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(w) % 32, 0u); // writers may use aligned vector stores
    *w = 7;
    client.EndBufferWrite(vb, 4);
    // A write that wrote nothing sends nothing.
    StreamRingBuffer& ring = client.CommandStream()->GetRing();
    ASSERT_NE(client.BeginBufferWrite(vb, 0, 0), nullptr);
    // The position is taken after the begin call, so it is the end call alone that must leave the
    // stream untouched.
    const uint32_t before = ring.GetWriterPosition();
    client.EndBufferWrite(vb, 0);
    EXPECT_EQ(ring.GetWriterPosition(), before);
    std::vector<uint8_t> pixels(4 * 4 * 4, 9);
    const int id = GfxDevice::CreateTextureID();
    EXPECT_TRUE(client.UploadTexture2D(id, kTexDim2D, pixels.data(), pixels.size(), 4, 4, kTexFormatRGBA32, 1, 0, 0));
    // Changed before the render thread is known to have run. The recorded texture must still start
    // with 9, which shows that the upload took its own copy.
    pixels[0] = 0;
    ASSERT_TRUE(client.WaitForWorker());
    // Counted on the real device before and after the deletion, so the test also shows that
    // deleting the proxy removes the object behind it.
    ASSERT_EQ(real->CountBuffers(kGfxBufferVertex), 1);
    const auto* stored = static_cast<const RecordingGfxDevice::RecordedBuffer*>(static_cast<ThreadedBuffer*>(vb)->real);
    ASSERT_EQ(stored->data.size(), 12u);
    float values[3];
    memcpy(values, stored->data.data(), 12);
    EXPECT_EQ(values[0], 1.0f);
    EXPECT_EQ(values[1], 2.0f);
    EXPECT_EQ(values[2], 7.0f);
    ASSERT_EQ(real->textures.count(id), 1u);
    EXPECT_EQ(real->textures[id].data[0], 9);
    client.DeleteBuffer(vb);
    ASSERT_TRUE(client.WaitForWorker());
    EXPECT_EQ(real->CountBuffers(kGfxBufferVertex), 0);
}

// A count the render thread refused halfway through a command would leave its remaining bytes in
// the stream to be read as commands. The client therefore checks counts first and writes nothing
// for a refused call.
TEST_F(ClientFixture, CountsTheRenderThreadWouldRefuseAreRefusedBeforeTheStream)
{
    LogCapture log;
    VertexChannelsLayout layout;
    // One entry more than the limit, so the array really has as many elements as the call claims.
    VertexStreamSource streams[kMaxVertexStreams + 1];
    DrawBuffersRange range;
    client.DrawBuffers(nullptr, streams, kMaxVertexStreams + 1, &range, 1, client.GetVertexDeclaration(layout), ChannelAssignment());
    ASSERT_TRUE(client.WaitForWorker());
    EXPECT_TRUE(log.Contains("vertex streams"));
    EXPECT_TRUE(real->draws.empty());

    // Ranges that would not fit the stream are refused too, and the stream stays in step.
    std::vector<DrawBuffersRange> ranges(GfxCommandStream::kThreadedSize / sizeof(DrawBuffersRange) + 1);
    // One range more than would fill the whole ring. A wait for that much free space could not
    // end, so the call has to be turned down before it asks for room.
    client.DrawBuffers(nullptr, streams, 1, ranges.data(), (int)ranges.size(), client.GetVertexDeclaration(layout), ChannelAssignment());
    const float color[4] = {0, 0, 1, 1};
    // A clear follows each refused call. It arrives once and with its blue intact only if the
    // refused call left nothing half written in the stream.
    client.Clear(kGfxClearColor, color, 1, 0);
    ASSERT_TRUE(client.WaitForWorker());
    EXPECT_TRUE(log.Contains("ranges (at most 65536)"));
    EXPECT_TRUE(real->draws.empty());
    ASSERT_EQ(real->clears.size(), 1u);
    EXPECT_EQ(real->clears[0].color[2], 1.0f);

    // So are compute resources past the render thread's limit: it goes on reading.
    std::vector<ComputeTextureBinding> textures(GfxDeviceClient::kMaxComputeResources + 1, ComputeTextureBinding{1, 0, 2});
    // One binding past the limit is enough for the refusal. The second clear after it brings the
    // count to two, so the render thread went on reading commands.
    client.UpdateComputeResources((int)textures.size(), textures.data(), nullptr, 0, nullptr, 0, nullptr);
    client.Clear(kGfxClearColor, color, 1, 0);
    ASSERT_TRUE(client.WaitForWorker());
    EXPECT_TRUE(log.Contains("(at most 4096 each)"));
    EXPECT_EQ(real->clears.size(), 2u);
}

TEST_F(ClientFixture, ReadbackWaitsForTheAnswer)
{
    const float color[4] = {1, 0, 0, 1};
    client.Clear(kGfxClearColor, color, 1, 0);
    uint8_t px[4 * 4] = {};
    // The call returns with the pixels in place, so no separate wait is needed. The clear was
    // queued earlier and runs first, which is why the capture sees red.
    ASSERT_TRUE(client.CaptureScreenshot(0, 0, 2, 2, px, sizeof(px)));
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ(px[i * 4], 255) << i;
        EXPECT_EQ(px[i * 4 + 1], 0) << i;
        EXPECT_EQ(px[i * 4 + 2], 0) << i;
        EXPECT_EQ(px[i * 4 + 3], 255) << i;
    }
}

TEST_F(ClientFixture, AnUnansweredRequestTimesOutInsteadOfBlocking)
{
    std::atomic<bool> release{false};
    client.SetWaitTimeoutMs(50);
    // A command that keeps the render thread busy past the wait limit.
    client.RunForTests(BusyUntil{&release});
    LogCapture log;
    EXPECT_FALSE(client.WaitForWorker());
    EXPECT_TRUE(log.Contains("did not answer"));
    release = true;
    // The limit is raised again before the next wait, so that a slow machine does not turn the
    // second half of the test into another timeout.
    client.SetWaitTimeoutMs(10000);
    EXPECT_TRUE(client.WaitForWorker()) << "a late answer to the abandoned wait does not confuse the next one";
}

TEST_F(ClientFixture, OwnershipMovesBetweenThreads)
{
    client.AcquireThreadOwnership();
    const float red[4] = {1, 0, 0, 1};
    // Goes straight to the real device, past the client. This is allowed only while the calling
    // thread owns the device, because the render thread keeps off it then.
    real->Clear(kGfxClearColor, red, 1, 0); // this thread owns the device now
    EXPECT_TRUE(pthread_equal(real->lastThread, pthread_self()));
    client.ReleaseThreadOwnership();
    const float color[4] = {0, 0, 1, 1};
    client.Clear(kGfxClearColor, color, 1, 0);
    ASSERT_TRUE(client.WaitForWorker());
    // After the release the device is back with the render thread, so the clear sent through the
    // client runs there again.
    EXPECT_FALSE(pthread_equal(real->lastThread, pthread_self()));
}

TEST(GfxDeviceSetup, RendererAndLevelSelection)
{
    EXPECT_EQ(RendererFromRenderingAPI(2), kGfxRendererOpenGLES20);
    EXPECT_EQ(RendererFromRenderingAPI(3), kGfxRendererOpenGLES3x);
    EXPECT_EQ(RendererFromRenderingAPI(4), kGfxRendererMetal);
    EXPECT_EQ(RendererFromRenderingAPI(5), kGfxRendererVulkan);
    EXPECT_EQ(RendererFromRenderingAPI(6), kGfxRendererNull);
    EXPECT_EQ(GLESLevelForRenderer(kGfxRendererOpenGLES20, 2), 1);
    EXPECT_EQ(GLESLevelForRenderer(kGfxRendererOpenGLES3x, 3), 2);
    // A level above the highest known one is brought down to it: 9 gives 4, while 3 gives 2. For
    // OpenGL ES 2.0 the result is 1.
    EXPECT_EQ(GLESLevelForRenderer(kGfxRendererOpenGLES3x, 9), 4);
    EXPECT_EQ(GLESLevelForRenderer(kGfxRendererOpenGLCore, 3), 13);
    // The start-of-graphics list runs first, before any device exists, even when none comes of it.
    static int s_GraphicsStartCalls;
    // Both values are static because the callback below has to be a plain function. A lambda
    // converts to one only if it captures nothing, and statics can be used without a capture.
    static bool s_DeviceAtGraphicsStart;
    // Reset here because statics keep their values if the test is run more than once in the same
    // process.
    s_GraphicsStartCalls = 0;
    s_DeviceAtGraphicsStart = false;
    // Hands previous back unchanged, so the value passed from one callback of the list to the next
    // is not disturbed by this one.
    auto atStart = [](void* previous) -> void* {
        ++s_GraphicsStartCalls;
        s_DeviceAtGraphicsStart = IsGfxDevice();
        return previous;
    };
    CallbackArray& startList = GetEngineCallbacks()[kCallbackGraphicsInitStart];
    // The cast turns the lambda into the function pointer type the list expects. The same cast is
    // used to unregister it, so the list is given the same pointer both times.
    ASSERT_TRUE(startList.RegisterTyped(static_cast<CallbackArray::ChainedFunction>(atStart)));
    // No device for API 6 (no renderer) nor for Metal on this platform; nothing becomes current.
    EXPECT_EQ(InitializeGfxDevice(6), nullptr);
    EXPECT_EQ(InitializeGfxDevice(4), nullptr);
    EXPECT_EQ(GetSelectedRenderingAPI(), 4) << "the last API asked for, even when no device came of it";
    EXPECT_FALSE(IsGfxDevice());
    // The list belongs to the whole process. Left registered, the callback would go on running in
    // later tests that start graphics.
    startList.UnregisterTyped(static_cast<CallbackArray::ChainedFunction>(atStart));
    // One call for each InitializeGfxDevice above, although neither returned a device.
    EXPECT_EQ(s_GraphicsStartCalls, 2);
    EXPECT_FALSE(s_DeviceAtGraphicsStart);
    DestroyRealGfxDevice(); // without a real device: nothing
}

namespace
{
    // Display lists are counted references, so the owner gives up its share with Release. Deleting
    // the list would break a call that is still queued or an outer list that refers to it.
    struct ListDeleter { void operator()(GfxDisplayList* l) const { l->Release(); } };
    using ListRef = std::unique_ptr<GfxDisplayList, ListDeleter>;

    ListRef EndRecording(GfxDeviceClient& client)
    {
        // Starts as null and is wrapped as it comes back. When the recording cannot be replayed
        // the result is an empty reference, so callers check it before use.
        GfxDisplayList* list = nullptr;
        client.EndRecordingDisplayList(list);
        return ListRef(list);
    }
}

TEST_F(ClientFixture, DisplayListsPlayOnceAtTheEndReplayAndNestAtMostFourDeep)
{
    const float color[4] = {0, 0, 1, 1};
    EXPECT_TRUE(client.BeginRecordingDisplayList());
    EXPECT_TRUE(client.IsRecording());
    client.Clear(kGfxClearColor, color, 1, 0);
    ASSERT_TRUE(client.WaitForWorker());
    // The wait before this check matters: without it the list could be empty just because the
    // render thread had not got that far.
    EXPECT_TRUE(real->clears.empty()) << "recording does not run the commands";
    ListRef inner = EndRecording(client);
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(inner->GetCommandCount(), 1u);
    ASSERT_TRUE(client.WaitForWorker());
    EXPECT_EQ(real->clears.size(), 1u) << "the recorded operations take effect at the end of the recording";

    client.CallDisplayList(inner.get());
    client.CallDisplayList(inner.get());
    ASSERT_TRUE(client.WaitForWorker());
    // One clear from the end of the recording and one for each of the two calls.
    EXPECT_EQ(real->clears.size(), 3u);

    // Each level calls the one below: depth 5 is refused, depth 4 runs.
    std::vector<ListRef> levels;
    levels.push_back(std::move(inner));
    // levels[0] is the plain list, and each round wraps the last one, so levels[i] is i + 1 deep.
    // The loop ends with levels[4] at depth 5.
    for (int i = 0; i < 4; ++i)
    {
        client.BeginRecordingDisplayList();
        client.CallDisplayList(levels.back().get());
        levels.push_back(EndRecording(client));
    }
    ASSERT_TRUE(client.WaitForWorker());
    // Ending each recording above also played its contents. Those clears are dropped here so that
    // the next count covers a single call.
    real->clears.clear();
    client.CallDisplayList(levels[3].get()); // 4 deep
    ASSERT_TRUE(client.WaitForWorker());
    EXPECT_EQ(real->clears.size(), 1u);
    LogCapture log;
    client.CallDisplayList(levels[4].get()); // 5 deep
    ASSERT_TRUE(client.WaitForWorker());
    // Still one clear: the list that is too deep stops before it reaches the innermost one, and
    // the refusal is logged instead.
    EXPECT_EQ(real->clears.size(), 1u);
    EXPECT_TRUE(log.Contains("nest deeper than 4"));
    // The outer lists hold the inner ones: releasing the inner first leaves them playable.
    levels.erase(levels.begin(), levels.begin() + 3);
    real->clears.clear();
    // After the erase, levels[0] is the list of depth 4. The three lists below it live on only
    // through the references held by the lists that call them.
    client.CallDisplayList(levels[0].get());
    ASSERT_TRUE(client.WaitForWorker());
    EXPECT_EQ(real->clears.size(), 1u);
}

TEST_F(ClientFixture, AListReleasedRightAfterItsCallIsStillPlayed)
{
    // The render thread is held back, so the call is played only after the caller let go.
    std::atomic<bool> go{false};
    const float color[4] = {1, 0, 0, 1};
    client.BeginRecordingDisplayList();
    client.Clear(kGfxClearColor, color, 1, 0);
    ListRef list = EndRecording(client);
    ASSERT_NE(list, nullptr);
    // While this command spins, the three calls stay in the stream and the list is released before
    // any of them is played. Each queued call therefore needs a hold on the list of its own.
    client.RunForTests(BusyUntil{&go});
    for (int i = 0; i < 3; ++i)
        client.CallDisplayList(list.get());
    list.reset();
    go = true;
    ASSERT_TRUE(client.WaitForWorker());
    // One play at the end of the recording and three from the calls.
    EXPECT_EQ(real->clears.size(), 4u);
}

TEST_F(ClientFixture, ARecordingThatCannotBeReplayedYieldsNoListButTakesEffectOnce)
{
    std::vector<uint8_t> pixels(16, 3);
    const int texture = GfxDevice::CreateTextureID();
    GfxBuffer* vb = client.CreateVertexBuffer();
    const uint32_t data = 5;
    client.UpdateBuffer(vb, kGfxBufferUsageDynamic, 0, 4, &data, 0);
    ASSERT_TRUE(client.WaitForWorker()); // the render thread is done with the device's log
    // Each operation is one that may be carried out once but not repeated from a list. They run in
    // this order, and the last check of the test needs the deletion to come after the upload.
    struct Case { const char* name; std::function<void()> op; };
    const Case cases[] = {
        {"texture upload", [&] { client.UploadTexture2D(texture, kTexDim2D, pixels.data(), pixels.size(), 2, 2, kTexFormatRGBA32, 1, 0, 0); }},
        {"buffer name", [&] { client.SetBufferName(vb, "name"); }},
        {"texture deletion", [&] { client.DeleteTexture(texture); }},
    };
    for (const Case& c : cases)
    {
        // Cleared for each case so that an entry found later belongs to this operation. The wait
        // at the end of the round before keeps the render thread away from the log here.
        real->log.clear();
        client.BeginRecordingDisplayList();
        c.op();
        // A value other than null goes in, so a null afterwards shows that the call itself cleared
        // the pointer. It does not point to an object and must not be followed.
        GfxDisplayList* list = reinterpret_cast<GfxDisplayList*>(1);
        EXPECT_FALSE(client.EndRecordingDisplayList(list)) << c.name;
        EXPECT_EQ(list, nullptr) << c.name;
        ASSERT_TRUE(client.WaitForWorker());
        // No list comes out, but the commands sent between begin and end must not be lost.
        EXPECT_FALSE(real->log.empty()) << c.name << " ran once";
    }
    EXPECT_EQ(real->textures.count(texture), 0u) << "upload, then deletion, each once";
    client.DeleteBuffer(vb);
}

TEST_F(ClientFixture, ObjectsAndAnswersAreNeverDeferredToAListsReplay)
{
    const float color[4] = {0, 1, 0, 1};
    client.Clear(kGfxClearColor, color, 1, 0);
    client.BeginRecordingDisplayList();
    // Created in the middle of the recording. If the creation went into the list, the buffer would
    // not exist before a replay, and each replay would make another one.
    GfxBuffer* vb = client.CreateVertexBuffer();
    uint8_t px[4] = {};
    EXPECT_TRUE(client.CaptureScreenshot(0, 0, 1, 1, px, sizeof(px))) << "a request needing an answer runs at once";
    // Green at full strength comes from the clear sent before the recording began, so the request
    // saw the real device's current contents.
    EXPECT_EQ(px[1], 255);
    ListRef list = EndRecording(client);
    ASSERT_NE(list, nullptr);
    // Neither the creation nor the capture was recorded, so the list is valid but empty.
    EXPECT_EQ(list->GetCommandCount(), 0u);

    // The buffer exists now: an update after the recording reaches it, and replays make no more.
    const float data[3] = {1, 2, 3};
    client.UpdateBuffer(vb, kGfxBufferUsageStatic, 0, sizeof(data), data, 0);
    client.CallDisplayList(list.get());
    client.CallDisplayList(list.get());
    ASSERT_TRUE(client.WaitForWorker());
    // Two calls of the list later there is still one vertex buffer.
    ASSERT_EQ(real->CountBuffers(kGfxBufferVertex), 1);
    EXPECT_EQ(static_cast<ThreadedBuffer*>(vb)->real->size, sizeof(data));
    client.DeleteBuffer(vb);
}

TEST_F(ClientFixture, ShaderParametersLiveAsLongAsTheCommandsThatUseThem)
{
    // Created with one reference, which belongs to this test until the Release further down.
    GpuProgramParameters* params = new GpuProgramParameters();
    params->AddVectorParam(0, kShaderParamFloat, 4, "_Color", -1);
    params->Prepare();
    const uint8_t values[8] = {};

    // A list keeps its own reference; the direct call holds one until it ran.
    client.BeginRecordingDisplayList();
    client.SetShaders(nullptr, params, values, sizeof(values));
    ListRef list = EndRecording(client);
    ASSERT_NE(list, nullptr);
    std::atomic<bool> go{false};
    // Holds the direct call and the list's call in the stream until the caller's reference is
    // gone. The parameters then stay alive only if the commands have kept references of their own.
    client.RunForTests(BusyUntil{&go});
    client.SetShaders(nullptr, params, values, sizeof(values));
    client.CallDisplayList(list.get());
    params->Release(); // the caller's reference
    go = true;
    ASSERT_TRUE(client.WaitForWorker());
    // The end of the recording, the direct call and the call of the list each set the shaders
    // once, with one parameter value each.
    const std::vector<int> expected = {1, 1, 1};
    EXPECT_EQ(real->shaderValueCounts, expected);
    // Reading params after the caller's release is sound only because the list is still in scope.
    // A count of 2 here would mean that a finished command had not let go of its reference.
    EXPECT_EQ(params->GetRefCount(), 1) << "only the list holds the parameters now";
}

TEST_F(ClientFixture, AnswersOutliveAnAbandonedWait)
{
    // The request times out while the render thread is busy and runs later: it writes into
    // memory of its own, never into the caller's freed buffer.
    std::atomic<bool> go{false};
    client.SetWaitTimeoutMs(50);
    client.RunForTests(BusyUntil{&go});
    {
        // The buffers of the three requests live in this block and are freed at its end, while the
        // render thread is still held. An answer written straight into them would then hit freed
        // memory.
        LogCapture log;
        std::vector<uint8_t> px(16, 7);
        EXPECT_FALSE(client.CaptureScreenshot(0, 0, 2, 2, px.data(), px.size()));
        EXPECT_EQ(px[0], 7);
        std::vector<uint8_t> image(16, 7);
        ImageReference ref;
        ref.width = ref.height = 2;
        // ImageReference is given the address and size of the caller's pixels, so the vector
        // behind it has to stay in place while the call uses it.
        ref.data = image.data();
        ref.dataSize = image.size();
        EXPECT_FALSE(client.ReadbackImage(ref, 0, 0, 2, 2, 0, 0));
        std::vector<uint8_t> contents(16, 7);
        client.GetComputeBufferData(1, contents.data(), contents.size());
        // GetComputeBufferData returns no result here, so an unchanged first byte is the sign that
        // nothing was copied out after the timeout.
        EXPECT_EQ(contents[0], 7);
        EXPECT_TRUE(log.Contains("did not answer"));
    }
    go = true;
    // Raised before the final wait, which has to cover the three late requests as well as the end
    // of the busy command.
    client.SetWaitTimeoutMs(10000);
    ASSERT_TRUE(client.WaitForWorker());
    EXPECT_EQ(std::count(real->log.begin(), real->log.end(), "ReadbackImage"), 1) << "the requests ran late";
}

TEST_F(ClientFixture, ReadbackKeepsThePixelsOutsideTheRectangle)
{
    const float color[4] = {1, 1, 1, 1};
    client.Clear(kGfxClearColor, color, 1, 0);
    std::vector<uint8_t> image(2 * 2 * 4, 7);
    ImageReference ref;
    ref.width = ref.height = 2;
    ref.data = image.data();
    ref.dataSize = image.size();
    // Reads one pixel from (0, 0) and stores it at (1, 1). That pixel starts at byte (1 * 2 + 1) *
    // 4 = 12, and the bytes before it must keep their 7.
    ASSERT_TRUE(client.ReadbackImage(ref, 0, 0, 1, 1, 1, 1));
    EXPECT_EQ(image[0], 7);
    EXPECT_EQ(image[(1 * 2 + 1) * 4], 255);
}

TEST(GfxDeviceClient, EveryOperationReachesTheRealDeviceThreadedOrNot)
{
    // Operations on the real device's own state run on the calling thread, which takes the
    // device from the render thread for them.
    struct Op { const char* logged; std::function<void(GfxDeviceClient&)> call; bool onCallingThread = false; };
    // Stands in for the back buffer of both devices below. It is declared outside the loop so that
    // it outlives the clients that refer to it.
    RenderSurfaceBase surface;
    // Each entry names what the real device must log for one client call.
    // SetShaderPropertiesShared is expected under the name of the copying form. Texture 77 is
    // registered before it is unregistered, so the order of those two entries matters. The small
    // integers cast to pointers are only passed along and must not be followed.
    const Op ops[] = {
        {"SetShaderPropertiesCopied", [](GfxDeviceClient& c) { c.SetShaderPropertiesCopied(ShaderPropertySheet()); }},
        {"SetShaderPropertiesCopied", [](GfxDeviceClient& c) { c.SetShaderPropertiesShared(ShaderPropertySheet()); }},
        {"SetGpuProgramName", [](GfxDeviceClient& c) { c.SetGpuProgramName(reinterpret_cast<GpuProgram*>(8), "program"); }},
        {"DrawNullGeometryIndirect", [](GfxDeviceClient& c) { c.DrawNullGeometryIndirect(kPrimitiveTriangles, 3, 0); }},
        {"ResolveDepthIntoTexture", [&](GfxDeviceClient& c) { c.ResolveDepthIntoTexture(nullptr, nullptr); }},
        {"SetRenderSurfaceHint", [](GfxDeviceClient& c) { c.SetRenderSurfaceHint(nullptr, 1, 0); }},
        {"SetRenderSurfaceName", [&](GfxDeviceClient& c) { c.SetRenderSurfaceName(c.GetBackBufferColorSurface(), "surface"); }},
        {"RegisterNativeTexture", [](GfxDeviceClient& c) { c.RegisterNativeTexture(77, 5, kTexDim2D); }},
        {"UnregisterNativeTexture", [](GfxDeviceClient& c) { c.UnregisterNativeTexture(77); }},
        {"PresentFrameWith", [](GfxDeviceClient& c) { c.PresentFrameWith(reinterpret_cast<void*>(1)); }},
        {"RenderThreadNoOp", [](GfxDeviceClient& c) { c.RenderThreadNoOp(); }, true},
        {"SetActiveContext", [](GfxDeviceClient& c) { c.SetActiveContext(reinterpret_cast<void*>(1)); }},
        {"ReloadResources", [](GfxDeviceClient& c) { c.ReloadResources(); }, true},
        {"SetStereoTarget", [](GfxDeviceClient& c) { c.SetStereoTarget(1); }},
        {"PassToStereoModuleA", [](GfxDeviceClient& c) { c.PassToStereoModuleA(1); }},
        {"PassToStereoModuleB", [](GfxDeviceClient& c) { c.PassToStereoModuleB(2); }},
        {"PassToStereoModuleC", [](GfxDeviceClient& c) { c.PassToStereoModuleC(3); }},
        {"CopyComputeBufferCount", [](GfxDeviceClient& c) { c.CopyComputeBufferCount(1, 2, 0); }},
        {"BeginPluginRendering", [](GfxDeviceClient& c) { c.RunPluginCallback([](int) {}, 4); }},
    };
    for (bool threaded : {false, true})
    {
        RecordingGfxDevice* real = new RecordingGfxDevice();
        // Set before binding, so the client finds a back buffer for the entry that names its
        // surface.
        real->SetBackBufferColorDepthSurface(&surface, &surface);
        GfxDeviceClient client(threaded, 0);
        client.BindRealDevice(real, true);
        for (const Op& op : ops)
        {
            // Safe to clear here because the round before ended with a wait. Each search then
            // finds only what the current operation logged.
            real->log.clear();
            op.call(client);
            ASSERT_TRUE(client.WaitForWorker());
            EXPECT_NE(std::find(real->log.begin(), real->log.end(), op.logged), real->log.end())
                << op.logged << (threaded ? " (threaded)" : " (direct)");
            // Without a render thread the operations run on the calling thread anyway, so there is
            // nothing to tell apart.
            if (threaded)
            {
                // Expected to be the calling thread only for the entries marked so,
                // RenderThreadNoOp and ReloadResources, and the render thread for the others.
                EXPECT_EQ(pthread_equal(real->lastThread, pthread_self()) != 0, op.onCallingThread) << op.logged;
            }
        }
        EXPECT_EQ(real->GetStereoTarget(), 1);
        EXPECT_EQ(client.GetStereoTarget(), 1);
        // 0 means the identifier has no native texture any more, so the unregister call undid the
        // earlier registration.
        EXPECT_EQ(TextureIdMap::Get(77), 0);
    }
}

TEST_F(ClientFixture, CPUFencesPassInStreamOrder)
{
    std::atomic<bool> go{false};
    // Keeps the fences from being passed while their numbers are checked, so the numbers have to
    // come from the calling thread's side.
    client.RunForTests(BusyUntil{&go});
    EXPECT_EQ(client.GetNextCPUFence(), 1u);
    const uint32_t first = client.InsertCPUFence();
    const uint32_t second = client.InsertCPUFence();
    EXPECT_EQ(first, 1u);
    EXPECT_EQ(second, 2u);
    EXPECT_EQ(client.GetNextCPUFence(), 3u);
    // Has to come before the wait on a fence: the fences lie behind the busy command and could not
    // be reached otherwise.
    go = true;
    client.WaitOnCPUFence(second);
    client.WaitOnCPUFence(first); // already passed: no wait
    LogCapture log;
    // Asks for fence 3, which was not inserted. Waiting for it could not end, so the client
    // reports the number and returns.
    client.WaitOnCPUFence(client.GetNextCPUFence());
    EXPECT_TRUE(log.Contains("CPU fence is invalid or very old!"));

    GfxDeviceClient direct(false, 0);
    direct.BindRealDevice(new RecordingGfxDevice(), true);
    EXPECT_EQ(direct.InsertCPUFence(), 0u) << "without a render thread every fence has passed";
    direct.WaitOnCPUFence(0);
}

namespace
{
    // Held at file level because the registered callbacks are plain functions of one integer and
    // have no place to carry a pointer to the test's data.
    std::vector<std::pair<int, int>> s_PluginCalls; // (plug-in, event)
    pthread_t s_PluginThread;
}

TEST_F(ClientFixture, PluginRenderEventsRunOnTheRenderThreadBetweenBeginAndEnd)
{
    s_PluginCalls.clear();
    RegisterPluginRenderEventFunction([](int e) { s_PluginCalls.push_back({1, e}); s_PluginThread = pthread_self(); });
    RegisterPluginRenderEventFunction([](int e) { s_PluginCalls.push_back({2, e}); });
    // The event number 7 goes to both plug-ins in the order they were registered.
    client.NotifyPluginsRenderEvent(7);
    ASSERT_TRUE(client.WaitForWorker());
    // Registration is global and would carry over into later tests. It is undone only after the
    // wait, when the render thread is done with the callbacks.
    ResetPluginRenderEventFunctions();
    EXPECT_EQ(s_PluginCalls, (std::vector<std::pair<int, int>>{{1, 7}, {2, 7}}));
    EXPECT_FALSE(pthread_equal(s_PluginThread, pthread_self()));
    // Each plug-in gets a begin and an end of its own around its callback, so the device can put
    // its state back before the next one runs.
    const std::vector<std::string> expected = {"BeginPluginRendering", "EndPluginRendering", "BeginPluginRendering", "EndPluginRendering"};
    EXPECT_EQ(real->log, expected);
}

// The active stages follow the programs' kinds, not the slots they were put in.
TEST(GfxDeviceClient, ActiveShaderStagesFollowTheProgramKinds)
{
    // Declared ahead of the clients, so the programs outlive the commands that carry pointers to
    // them.
    KindProgram vertex(kShaderVertex), fragment(kShaderFragment), geometry(kShaderGeometry), whole(6), unknown(-1);
    struct Case
    {
        const char* name;
        std::vector<std::pair<int, GpuProgram*>> slots;
        std::vector<int> active;
    };
    // A program of kind 6 in the vertex slot makes the vertex and fragment stages active but not
    // geometry. A vertex program in the geometry slot activates neither stage, because slot and
    // kind have to agree.
    const Case cases[] = {
        {"one program for every stage", {{kShaderVertex, &whole}}, {kShaderVertex, kShaderFragment}},
        {"separate stages", {{kShaderVertex, &vertex}, {kShaderFragment, &fragment}, {kShaderGeometry, &geometry}},
         {kShaderVertex, kShaderFragment, kShaderGeometry}},
        {"a program in another stage's slot", {{kShaderGeometry, &vertex}}, {}},
        {"a program of unknown kind", {{kShaderVertex, &unknown}}, {}},
        {"no programs", {}, {}},
    };
    for (bool threaded : {false, true})
        for (const Case& c : cases)
        {
            SCOPED_TRACE(std::string(c.name) + (threaded ? ", threaded" : ", direct"));
            RecordingGfxDevice* real = new RecordingGfxDevice();
            GfxDeviceClient client(threaded, 0);
            client.BindRealDevice(real, true);
            // Stages left active by an earlier set are cleared.
            GfxShaderSet all;
            // A first set turns stages on before the case's own set replaces it. In the case
            // without programs, a stage that was left over would show up in active.
            for (int stage = kShaderVertex; stage < kShaderStageCount; ++stage)
                all.programs[stage] = &whole;
            client.SetShadersMainThread(all, ShaderPropertySheet());
            GfxShaderSet set;
            for (const auto& [slot, program] : c.slots)
                set.programs[slot] = program;
            client.SetShadersMainThread(set, ShaderPropertySheet());
            std::vector<int> active;
            // The client answers from its own record, so the stages can be read before the render
            // thread has seen either set.
            for (int stage = 0; stage < kShaderStageCount; ++stage)
                if (client.IsShaderActive(stage))
                    active.push_back(stage);
            EXPECT_EQ(active, c.active);
            ASSERT_TRUE(client.WaitForWorker());
        }
}

TEST_F(ClientFixture, ShadersFromAPropertySheetTravelAsPreparedValues)
{
    GpuProgramParameters* params = new GpuProgramParameters();
    params->AddVectorParam(0, kShaderParamFloat, 4, "_Color", -1);
    // The sheet below is given no value for this name, yet it still counts as a parameter and
    // takes its place in the value buffer.
    params->AddVectorParam(1, kShaderParamFloat, 4, "_ProjectionParams", -1);
    params->Prepare();
    GfxShaderSet set;
    set.programs[kShaderVertex] = set.programs[kShaderFragment] = &s_WholeProgram;
    set.params[kShaderVertex] = params;
    ShaderPropertySheet sheet;
    sheet.SetVector(GetShaderPropertyID("_Color"), 1, 0, 0, 1);
    client.SetShadersMainThread(set, sheet);
    // Released right after the call, possibly before the render thread has used the values, so the
    // command has to keep what it needs.
    params->Release();
    EXPECT_TRUE(client.IsShaderActive(kShaderVertex));
    EXPECT_TRUE(client.IsShaderActive(kShaderFragment));
    EXPECT_FALSE(client.IsShaderActive(kShaderGeometry));
    ASSERT_TRUE(client.WaitForWorker());
    std::vector<uint8_t> expected;
    // A second set of parameters with the same layout, used only to work out how many bytes the
    // values take. The expected size then follows the format of WriteValueBuffer and is not a
    // fixed number here.
    GpuProgramParameters probe;
    probe.AddVectorParam(0, kShaderParamFloat, 4, "_Color", -1);
    probe.AddVectorParam(1, kShaderParamFloat, 4, "_ProjectionParams", -1);
    probe.Prepare();
    probe.WriteValueBuffer(sheet, nullptr, expected);
    EXPECT_EQ(real->threadableSizes[kShaderVertex], expected.size());
    EXPECT_EQ(real->threadableSizes[kShaderFragment], 0u) << "a stage without parameters sends no values";
    // One set of shaders arrived, with two parameters.
    EXPECT_EQ(real->shaderValueCounts, (std::vector<int>{2}));

    // The threadable device itself refuses the main-thread form.
    LogCapture log;
    RecordingGfxDevice direct;
    // This form belongs to the client, which turns a sheet into prepared values. The recording
    // device takes only the prepared values, so it logs an error and records nothing.
    direct.SetShadersMainThread(set, sheet);
    EXPECT_TRUE(log.Contains("Don't call SetShadersMainThread on threadable device"));
    EXPECT_TRUE(direct.shaderValueCounts.empty());
}

// A display device that paces frames itself decides when a frame starts: the next frame does
// not wait for the previous present. One that does not pace leaves the wait in place.
TEST_F(ClientFixture, ADisplayThatPacesFramesItselfIsNotWaitedFor)
{
    // The flag is a plain member, so the same registered object can answer differently in the two
    // passes.
    struct Display : IStereoDeviceModule
    {
        bool paces = true;
        bool PacesFramesItself() const override { return paces; }
    } display;
    // The module is registered for the whole process by address. It is taken out again at the end
    // because display lives on this test's stack.
    SetStereoDeviceModule(&display);
    client.SetWaitTimeoutMs(50);
    for (bool paces : {true, false})
    {
        display.paces = paces;
        std::atomic<bool> go{false};
        client.BeginFrame();
        // Sits in front of the present in the stream, so the present cannot happen before go is
        // set. A frame start that waits for it has to run into the limit of 50 ms.
        client.RunForTests(BusyUntil{&go});
        client.EndFrame();
        client.PresentFrame();
        {
            LogCapture log;
            client.BeginFrame();
            // The message appears only in the pass where the display does not pace frames. Its
            // absence in the other pass shows that the frame start did not wait at all.
            EXPECT_EQ(log.Contains("did not present"), !paces) << "paces " << paces;
        }
        if (paces)
        {
            // Checked only in the first pass, while no present has run yet. In the second pass the
            // present from the first has already been counted.
            EXPECT_EQ(client.GetPresentedFrameCount(), 0u) << "the frame started before the present ran";
        }
        client.EndFrame();
        go = true;
        // The longer limit is for draining the stream. The short one comes back afterwards,
        // because the next pass relies on a quick timeout.
        client.SetWaitTimeoutMs(10000);
        ASSERT_TRUE(client.WaitForWorker());
        client.SetWaitTimeoutMs(50);
    }
    SetStereoDeviceModule(nullptr);
    // One present from each pass, so the frame whose wait ran out was still presented later.
    EXPECT_EQ(real->presentedFrames, 2);
}

TEST_F(ClientFixture, TheMainThreadRunsAtMostOneFrameAhead)
{
    // Presenting does not wait; the next frame's start waits for that present.
    std::atomic<bool> go{false};
    client.BeginFrame();
    client.RunForTests(BusyUntil{&go});
    client.EndFrame();
    client.PresentFrame();
    EXPECT_EQ(client.GetPresentedFrameCount(), 0u) << "the present is still queued behind the busy render thread";
    // Another thread has to free the render thread, because this one will be blocked in the next
    // BeginFrame. The delay makes it likely that the frame start is already waiting when go is
    // set.
    std::thread release([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        go = true;
    });
    client.BeginFrame();
    // The count is one as soon as BeginFrame returns, so the frame start did wait for the queued
    // present.
    EXPECT_EQ(client.GetPresentedFrameCount(), 1u);
    // Joined before the block goes on, since the thread refers to go on this stack.
    release.join();
    client.EndFrame();

    // Two presents in one frame: the next frame waits for the first only, and not until its time
    // limit runs out.
    client.SetWaitTimeoutMs(5000);
    client.PresentFrame();
    client.PresentFrame();
    {
        LogCapture log;
        const auto start = std::chrono::steady_clock::now();
        client.BeginFrame();
        // Half of the 5000 ms limit. A frame start that waited for a present that was not coming
        // would use up the whole limit and fail here.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2500));
        EXPECT_FALSE(log.Contains("did not present"));
    }
    client.EndFrame();

    // A render thread that does not present in time is reported, and the frame goes on.
    std::atomic<bool> stuck{false};
    // The render thread is held again, this time with no helper to free it, so the next frame
    // start has to give up on its own.
    client.RunForTests(BusyUntil{&stuck});
    client.PresentFrame();
    client.PresentFrame();
    client.SetWaitTimeoutMs(50);
    {
        LogCapture log;
        client.BeginFrame();
        EXPECT_TRUE(log.Contains("did not present"));
    }
    stuck = true;
    client.SetWaitTimeoutMs(10000);
    ASSERT_TRUE(client.WaitForWorker());
    // One present from the first part and two from each of the two later parts. Those whose wait
    // ran out were late, not lost.
    EXPECT_EQ(real->presentedFrames, 5);
}

// Covers who owns the real device: binding makes it the current real device, and destroying the
// client destroys it too and clears that global record.
TEST(GfxDeviceClient, TheDeviceBehindAClientIsTheRealDeviceWhileTheClientLives)
{
    for (bool threaded : {false, true})
    {
        RecordingGfxDevice* real = new RecordingGfxDevice();
        {
            GfxDeviceClient client(threaded, 0);
            client.BindRealDevice(real, true);
            EXPECT_TRUE(IsRealGfxDevice(real));
            EXPECT_EQ(&GetRealGfxDevice(), real);
        }
        EXPECT_FALSE(IsRealGfxDevice(real)) << "the client took its real device with it";
        // With the device already gone this has to do nothing. A stale global pointer would lead
        // to a second destruction.
        DestroyRealGfxDevice(); // nothing is left to destroy twice
    }
}

TEST_F(ClientFixture, DrawsWithManyRangesAndStreamsReplayFromAListIntact)
{
    GfxBuffer* ib = client.CreateIndexBuffer();
    GfxBuffer* vb[3] = {client.CreateVertexBuffer(), client.CreateVertexBuffer(), client.CreateVertexBuffer()};
    std::vector<uint16_t> indices(60, 0);
    // Sixty indices of two bytes. The ranges below stay inside: the last starts at byte 30, index
    // 15, and uses 8 indices.
    client.UpdateBuffer(ib, kGfxBufferUsageStatic, 0, (uint32_t)indices.size() * 2, indices.data(), 0);
    VertexChannelsLayout layout{};
    VertexDeclaration* decl = client.GetVertexDeclaration(layout);
    const VertexStreamSource streams[3] = {{vb[0], 12}, {vb[1], 8}, {vb[2], 4}};
    DrawBuffersRange ranges[6];
    // Each range gets counts of its own, 3 to 8 indices and 10 to 15 vertices, so a range that is
    // lost, repeated or out of order can be seen in the recorded draws.
    for (int i = 0; i < 6; ++i)
    {
        ranges[i].firstIndexByte = (uint32_t)i * 6;
        ranges[i].indexCount = 3 + (uint32_t)i;
        ranges[i].vertexCount = 10 + (uint32_t)i;
    }
    ChannelAssignment channels;
    channels.Bind(0, kShaderChannelVertex);
    ASSERT_TRUE(client.BeginRecordingDisplayList());
    client.DrawBuffers(ib, streams, 3, ranges, 6, decl, channels);
    ListRef list = EndRecording(client);
    ASSERT_NE(list, nullptr);
    client.CallDisplayList(list.get());
    ASSERT_TRUE(client.WaitForWorker());
    ASSERT_EQ(real->draws.size(), 12u); // played at the end of the recording, then once more
    for (size_t i = 0; i < real->draws.size(); ++i)
    {
        const RecordingGfxDevice::RecordedDraw& d = real->draws[i];
        // The draws come in two runs of six, so i % 6 gives the range a draw came from: draw 7 is
        // range 1 of the replay, with 4 indices.
        EXPECT_EQ(d.indexCount, 3 + (int)(i % 6));
        EXPECT_EQ(d.vertexCount, 10 + (int)(i % 6));
        EXPECT_EQ(d.streamCount, 3);
        EXPECT_NE(d.vertexBuffer, nullptr);
        EXPECT_NE(d.vertexBuffer, static_cast<const GfxBuffer*>(vb[0])); // the real buffer, not the proxy
        EXPECT_EQ(d.channelMask, channels.sourceMask);
    }
    // The buffers are deleted only after the replay, because the list's draw names them each time
    // it is played.
    client.DeleteBuffer(ib);
    for (GfxBuffer* b : vb)
        client.DeleteBuffer(b);
}

TEST(GfxDeviceClient, ArgumentsArriveWholeThreadedOrNot)
{
    // Cut to 32 bits, the number would lose its upper digits and the text logged for it would
    // differ from the expected one.
    const intptr_t wide = (intptr_t)0x123456789abLL; // more than 32 bits
    const float uniform[4] = {1, 2, 3, 4};
    ShaderPropertySheet sheet;
    sheet.SetVector(GetShaderPropertyID("_Color"), 1, 0, 3, 1);
    sheet.SetTexture(GetShaderPropertyID("_MainTex"), 42, kTexDim2D);
    // Written in the order of the calls below and compared as a whole. The names and numbers show
    // that strings, signs and values arrive complete, which a log of call names alone could not.
    const std::vector<std::string> expected = {
        "stereo A " + std::to_string(wide), "stereo B -7", "stereo C 0",
        "buffer vertices", "program a program name", "surface back",
        "sheet 1 0 3 1 tex 42", "uniform _Tint 16: 1 2 3 4",
    };
    RenderSurfaceBase surface;
    for (bool threaded : {false, true})
    {
        RecordingGfxDevice* real = new RecordingGfxDevice();
        real->SetBackBufferColorDepthSurface(&surface, &surface);
        GfxDeviceClient client(threaded, 0);
        client.BindRealDevice(real, true);
        GfxBuffer* vb = client.CreateVertexBuffer();
        client.PassToStereoModuleA(wide);
        client.PassToStereoModuleB(-7);
        client.PassToStereoModuleC(0);
        client.SetBufferName(vb, "vertices");
        // The program is an invented address that only travels through the stream; neither side
        // may follow it. The compute program further down is the same.
        client.SetGpuProgramName(reinterpret_cast<GpuProgram*>(8), "a program name");
        client.SetRenderSurfaceName(client.GetBackBufferColorSurface(), "back");
        client.SetShaderPropertiesCopied(sheet);
        client.SetComputeUniform(reinterpret_cast<ComputeProgramHandle*>(8), "_Tint", sizeof(uniform), uniform);
        ASSERT_TRUE(client.WaitForWorker());
        EXPECT_EQ(real->details, expected) << (threaded ? "threaded" : "direct");
        client.DeleteBuffer(vb);
    }
}

TEST_F(ClientFixture, OwnershipNestsAndTheOwnerCallsTheDeviceDirectly)
{
    const float color[4] = {0, 0, 1, 1};
    client.AcquireThreadOwnership();
    // Taken twice by the same thread, so the client has to count. A simple flag would give the
    // device back at the first release.
    client.AcquireThreadOwnership();
    client.Clear(kGfxClearColor, color, 1, 0);
    EXPECT_TRUE(pthread_equal(real->lastThread, pthread_self())) << "the owner's operations go straight to the device";
    // There is no wait before this check, since the owner's clear does not pass through the
    // stream.
    EXPECT_EQ(real->clears.size(), 1u) << "and take effect at once";
    client.ReleaseThreadOwnership(); // inner: the calling thread still owns the device
    client.Clear(kGfxClearColor, color, 1, 0);
    EXPECT_TRUE(pthread_equal(real->lastThread, pthread_self()));
    client.ReleaseThreadOwnership();
    client.Clear(kGfxClearColor, color, 1, 0);
    ASSERT_TRUE(client.WaitForWorker());
    EXPECT_FALSE(pthread_equal(real->lastThread, pthread_self()));
    // Two clears made as the owner and one through the render thread.
    EXPECT_EQ(real->clears.size(), 3u);
    // One release more than there were acquisitions. If the count went below zero, the next
    // command might run on the wrong thread, which is what the clear after it checks.
    client.ReleaseThreadOwnership(); // unbalanced: nothing happens
    client.Clear(kGfxClearColor, color, 1, 0);
    ASSERT_TRUE(client.WaitForWorker());
    EXPECT_FALSE(pthread_equal(real->lastThread, pthread_self()));
}

// The shell puts its display's buffers behind the real device's back buffer while it owns the
// device; the client's back buffer then takes their shape and still stands for the same surface.
TEST_F(ClientFixture, TheBackBufferTakesWhatTheOwnerSetOnTheRealDevice)
{
    RenderSurfaceBase* back = client.GetBackBufferColorSurface();
    RenderSurfaceBase* realBack = real->GetBackBufferColorSurface();
    ASSERT_NE(back, nullptr);
    ASSERT_NE(realBack, nullptr);
    client.AcquireThreadOwnership();
    // Sizes that differ from the client's current ones, so the later comparison cannot succeed
    // without a copy.
    realBack->width = back->width + 17;
    realBack->height = back->height + 5;
    realBack->samples = 4;
    // Called while this thread still owns the device, because it reads the real device's surface,
    // which the render thread could otherwise be using.
    client.SyncBackBufferFromReal();
    client.ReleaseThreadOwnership();
    // The surface is updated in place. Code that fetched the pointer earlier goes on holding a
    // valid back buffer.
    EXPECT_EQ(client.GetBackBufferColorSurface(), back);
    EXPECT_EQ(back->width, realBack->width);
    EXPECT_EQ(back->height, realBack->height);
    EXPECT_EQ(back->samples, 4);
    EXPECT_TRUE(back->backBuffer);
    RenderTargetSetup setup;
    setup.color[0] = back;
    setup.depth = client.GetBackBufferDepthSurface();
    setup.colorCount = 1;
    client.SetRenderTargets(setup);
    ASSERT_TRUE(client.WaitForWorker());
    // The setup named the client's surface, and the real device has to end up with its own, not
    // with the proxy.
    EXPECT_EQ(real->GetActiveRenderColorSurface(0), realBack);
}

// The client's back buffer stays the real device's record when the shell hands over its own
// surfaces, so that destroying those later leaves the back buffer usable.
TEST(GfxDeviceClient, TheBackBufferKeepsTheRealDevicesRecordWhenSurfacesAreHandedOver)
{
    for (bool threaded : {false, true})
    {
        RecordingGfxDevice* real = new RecordingGfxDevice();
        GfxDeviceClient client(threaded, 0);
        client.BindRealDevice(real, true);
        RenderSurfaceBase* realBack = real->GetBackBufferColorSurface();
        ASSERT_NE(realBack, nullptr);
        // An unusual size, 33 by 21, that the back buffer can only have taken over from this
        // surface.
        RenderSurfaceBase* color = client.CreateRenderColorSurface(GfxDevice::CreateTextureID(), 33, 21, 1, 1, kTexDim2D, 0, 0);
        RenderSurfaceBase* depth = client.CreateRenderDepthSurface(0, 33, 21, 1, kTexDim2D, 0, 0);
        client.SetBackBufferColorDepthSurface(color, depth);
        // Destroyed straight after being handed over. If the back buffer pointed at these records
        // instead of taking their values, the render target setup below would use freed memory.
        client.DestroyRenderSurface(color);
        client.DestroyRenderSurface(depth);
        RenderTargetSetup setup;
        setup.color[0] = client.GetBackBufferColorSurface();
        setup.depth = client.GetBackBufferDepthSurface();
        setup.colorCount = 1;
        client.SetRenderTargets(setup);
        ASSERT_TRUE(client.WaitForWorker());
        // The pointer is unchanged while width and height are the new ones: the shape is copied
        // into the record that was already there.
        EXPECT_EQ(real->GetBackBufferColorSurface(), realBack) << "threaded " << threaded;
        EXPECT_EQ(real->GetActiveRenderColorSurface(0), realBack) << "threaded " << threaded;
        EXPECT_EQ(realBack->width, 33);
        EXPECT_EQ(realBack->height, 21);
        EXPECT_TRUE(realBack->backBuffer);
        EXPECT_EQ(client.GetBackBufferColorSurface()->width, 33);
    }
}

// An empty colour entry of a target setup is the back buffer; an empty depth entry stays empty.
TEST(GfxDeviceClient, AnEmptyTargetEntryIsTheBackBuffer)
{
    for (bool threaded : {false, true})
    {
        RecordingGfxDevice* real = new RecordingGfxDevice();
        GfxDeviceClient client(threaded, 0);
        client.BindRealDevice(real, true);
        RenderSurfaceBase* color = client.CreateRenderColorSurface(GfxDevice::CreateTextureID(), 8, 8, 1, 1, kTexDim2D, 0, 0);
        // The depth entry is left at its default, so this one setup covers both rules: a colour
        // entry that is given and a depth entry that stays empty.
        RenderTargetSetup setup;
        setup.color[0] = color;
        setup.colorCount = 1;
        client.SetRenderTargets(setup);
        ASSERT_TRUE(client.WaitForWorker());
        EXPECT_NE(real->GetActiveRenderColorSurface(0), real->GetBackBufferColorSurface()) << "threaded " << threaded;
        EXPECT_EQ(real->GetActiveRenderDepthSurface(), nullptr) << "threaded " << threaded;
        // Only the colour entry changes and the count stays 1, so the empty entry is one that is
        // actually in use.
        setup.color[0] = nullptr;
        client.SetRenderTargets(setup);
        ASSERT_TRUE(client.WaitForWorker());
        EXPECT_EQ(real->GetActiveRenderColorSurface(0), real->GetBackBufferColorSurface()) << "threaded " << threaded;
        client.DestroyRenderSurface(color);
    }
}

// Colour and depth targets of different sizes are reported, and set all the same.
TEST_F(ClientFixture, MismatchedTargetSizesAreReportedAndSet)
{
    RenderSurfaceBase* color = client.CreateRenderColorSurface(0, 256, 256, 1, 1, kTexDim2D, kTexFormatRGBA32, 0);
    RenderSurfaceBase* depth = client.CreateRenderDepthSurface(0, 128, 128, 1, kTexDim2D, 1, 0);
    RenderTargetSetup setup;
    setup.color[0] = color;
    setup.depth = depth;
    setup.colorCount = 1;
    // The message is reported once only. An earlier report in the same process would keep it
    // silent here, so the record of reported messages is cleared first.
    ClearReportedOnceMessages();
    LogCapture log;
    client.SetRenderTargets(setup);
    EXPECT_TRUE(log.Contains("Dimensions of color surface does not match dimensions of depth surface"));
    ASSERT_TRUE(client.WaitForWorker());
    EXPECT_NE(real->GetActiveRenderColorSurface(0), real->GetBackBufferColorSurface());
    // The client's own record has to name the two proxies, so a mismatch does not make it fall
    // back to the back buffer.
    EXPECT_EQ(client.GetActiveRenderColorSurface(0), color);
    EXPECT_EQ(client.GetActiveRenderDepthSurface(), depth);
    RenderTargetSetup back;
    back.color[0] = client.GetBackBufferColorSurface();
    back.depth = client.GetBackBufferDepthSurface();
    back.colorCount = 1;
    // The back buffer is made current again before the two surfaces are destroyed, so that neither
    // device keeps a target that no longer exists.
    client.SetRenderTargets(back);
    client.DestroyRenderSurface(color);
    client.DestroyRenderSurface(depth);
    ASSERT_TRUE(client.WaitForWorker());
}

// Follows the flags kept for each surface: 0 when nothing is known, 1 after a clear, 2 after a
// draw, and 3 once a surface is left as a target. The client answers from its own records, so the
// checks need no wait.
TEST_F(ClientFixture, SurfaceContentFlagsFollowClearsTargetsAndPresents)
{
    RenderSurfaceBase* color = client.CreateRenderColorSurface(0, 8, 8, 1, 1, kTexDim2D, kTexFormatRGBA32, 0);
    RenderSurfaceBase* depth = client.CreateRenderDepthSurface(0, 8, 8, 1, kTexDim2D, 1, 0);
    RenderSurfaceBase* back = client.GetBackBufferColorSurface();
    const float c[4] = {0, 0, 0, 1};
    client.Clear(kGfxClearColor, c, 1, 0);
    EXPECT_EQ(client.GetSurfaceContentFlags(back), 1u);
    RenderTargetSetup setup;
    setup.color[0] = color;
    setup.depth = depth;
    setup.colorCount = 1;
    client.SetRenderTargets(setup);
    // Binding other targets is what changes the back buffer here from 1 to 3.
    EXPECT_EQ(client.GetSurfaceContentFlags(back), 3u) << "left with contents";
    EXPECT_EQ(client.GetSurfaceContentFlags(color), 0u) << "nothing known yet";
    client.Clear(kGfxClearColor | kGfxClearDepth, c, 1, 0);
    EXPECT_EQ(client.GetSurfaceContentFlags(color), 1u);
    EXPECT_EQ(client.GetSurfaceContentFlags(depth), 1u);
    // A draw touches both the colour and the depth target, and its flag replaces that of the
    // clear: 1 becomes 2, not 3.
    client.DrawNullGeometry(kPrimitiveTriangles, 3, 1);
    EXPECT_EQ(client.GetSurfaceContentFlags(color), 2u) << "drawn into";
    EXPECT_EQ(client.GetSurfaceContentFlags(depth), 2u);
    client.Clear(kGfxClearColor | kGfxClearDepth, c, 1, 0);
    // Affects the named surface alone, unlike ClearActiveSurfaceFlags below, which resets the
    // targets that are bound at the time.
    client.ClearSurfaceFlag(depth);
    EXPECT_EQ(client.GetSurfaceContentFlags(depth), 0u);
    client.Clear(kGfxClearDepth, c, 1, 0);
    client.ClearActiveSurfaceFlags();
    EXPECT_EQ(client.GetSurfaceContentFlags(color), 0u);
    EXPECT_EQ(client.GetSurfaceContentFlags(depth), 0u);
    client.PresentFrame();
    // The back buffer is reset by the present although another surface is the current target at
    // that moment.
    EXPECT_EQ(client.GetSurfaceContentFlags(back), 0u);
    RenderTargetSetup backSetup;
    backSetup.color[0] = back;
    backSetup.colorCount = 1;
    client.SetRenderTargets(backSetup);
    client.Clear(kGfxClearColor, c, 1, 0);
    ASSERT_EQ(client.GetSurfaceContentFlags(back), 1u);
    client.BeginFrameStats();
    EXPECT_EQ(client.GetSurfaceContentFlags(back), 0u) << "a frame's statistics start with an unknown back buffer";
    // The records are freed on the render thread after the commands that still name them.
    client.DestroyRenderSurface(color);
    client.DestroyRenderSurface(depth);
    ASSERT_TRUE(client.WaitForWorker());
    EXPECT_EQ(std::count(real->log.begin(), real->log.end(), "DestroyRenderSurface"), 2);
}

namespace
{
    // Atomic because the destructors may run on the render thread while the test reads the
    // counters.
    std::atomic<int> s_SubProgramsGone{0};
    std::atomic<int> s_SharedGone{0};
    pthread_t s_GoneOn;
    struct CountedSubProgram : GfxSubProgram
    {
        ~CountedSubProgram() override
        {
            ++s_SubProgramsGone;
            // A plain value and not an atomic, so it may be read only after a wait has shown that
            // the destructor is done.
            s_GoneOn = pthread_self();
        }
    };
    struct CountedShared : ThreadSharedObject
    {
        ~CountedShared() override { ++s_SharedGone; }
    };
    ThreadSharedObject* NewShared(MemLabelId label)
    {
        // The object is built in memory allocated under the given label and is not made with plain
        // new, so each kind of shared data below can come from the label that fits it.
        return new (ZAVEL_MALLOC(label, sizeof(CountedShared))) CountedShared();
    }
}

TEST(GfxDeviceClient, SubProgramsAndSharedDataGoOnlyAfterTheCommandsBeforeThem)
{
    for (bool threaded : {false, true})
    {
        s_SubProgramsGone = 0;
        s_SharedGone = 0;
        GfxDeviceClient client(threaded, 0);
        client.BindRealDevice(new RecordingGfxDevice(), true);
        // Starts as true without a render thread, as there is nothing to hold back then. With one,
        // the busy command keeps the releases below waiting in the stream.
        std::atomic<bool> go{!threaded};
        if (threaded)
            client.RunForTests(BusyUntil{&go});
        client.DestroySubProgram(new CountedSubProgram());
        // Null is accepted and counts for nothing: the total of sub-programs gone stays at one.
        client.DestroySubProgram(nullptr);
        client.ReleaseSharedMeshData(NewShared(kMemVertexData));
        client.ReleaseSharedTextureData(NewShared(kMemTexture));
        client.ReleaseAsyncCommandArg(NewShared(kMemTempJobAlloc));
        EXPECT_EQ(s_SubProgramsGone.load(), threaded ? 0 : 1);
        EXPECT_EQ(s_SharedGone.load(), threaded ? 0 : 3) << "the render thread has not reached them yet";
        go = true;
        ASSERT_TRUE(client.WaitForWorker());
        EXPECT_EQ(s_SubProgramsGone.load(), 1);
        EXPECT_EQ(s_SharedGone.load(), 3);
        // Tells where the destructor ran: on the render thread if there is one, and otherwise on
        // the calling thread.
        EXPECT_EQ(pthread_equal(s_GoneOn, pthread_self()) == 0, threaded);

        // Released while recording: the list may still need it, so it lives as long as the list.
        ThreadSharedObject* shared = NewShared(kMemVertexData);
        ASSERT_TRUE(client.BeginRecordingDisplayList());
        client.ReleaseSharedMeshData(shared);
        GfxDisplayList* list = nullptr;
        ASSERT_TRUE(client.EndRecordingDisplayList(list));
        ASSERT_TRUE(client.WaitForWorker());
        // The stream has been drained and the count still stands at 3, so the list has taken over
        // the reference that was given up during the recording.
        EXPECT_EQ(s_SharedGone.load(), 3);
        list->Release();
        // The list's own release frees the object at once, with no command in between.
        EXPECT_EQ(s_SharedGone.load(), 4);
    }
}

// Geometry handed over by reference (update flag 1) is read in place by the render thread until
// its owner's release; a display list is replayed after that release, so it keeps a copy.
TEST(GfxDeviceClient, ABlockUpdatedByReferenceIntoAListIsCopiedForTheReplays)
{
    struct Block : CountedShared
    {
        float values[4] = {1, 2, 3, 4};
        ~Block() override
        {
            // Volatile keeps the compiler from leaving these writes out. It could otherwise drop
            // them, since the object is about to end and nothing reads the values afterwards.
            volatile float* v = values; // scribbled so that a read after the release shows
            for (int i = 0; i < 4; ++i)
                v[i] = -1.0f;
        }
    };
    for (bool threaded : {false, true})
    {
        s_SharedGone = 0;
        auto* real = new RecordingGfxDevice();
        GfxDeviceClient client(threaded, 0);
        client.BindRealDevice(real, true);
        GfxBuffer* vb = client.CreateVertexBuffer();
        Block* block = new (ZAVEL_MALLOC(kMemVertexData, sizeof(Block))) Block();
        // The expected bytes are copied now, since the block will have been overwritten and freed
        // by the time they are compared.
        const std::vector<uint8_t> expected(reinterpret_cast<const uint8_t*>(block->values),
                                            reinterpret_cast<const uint8_t*>(block->values) + sizeof(block->values));

        ASSERT_TRUE(client.BeginRecordingDisplayList());
        client.UpdateBuffer(vb, kGfxBufferUsageStatic, 0, sizeof(block->values), block->values, 1);
        ListRef list = EndRecording(client);
        ASSERT_NE(list, nullptr);
        // Released only after the recording has ended, so the list does not take this reference
        // over. The block goes away while the list lives on, and only a copy can feed the replay.
        client.ReleaseSharedMeshData(block);
        const uint8_t zeros[16] = {};
        // Overwrites what the recording's own play had put into the buffer. The match further down
        // can then come only from the replay.
        client.UpdateBuffer(vb, kGfxBufferUsageStatic, 0, sizeof(zeros), zeros, 0);
        ASSERT_TRUE(client.WaitForWorker());
        EXPECT_EQ(s_SharedGone.load(), 1) << "the owner's release frees the block";

        client.CallDisplayList(list.get());
        ASSERT_TRUE(client.WaitForWorker());
        const auto* recorded = static_cast<const RecordingGfxDevice::RecordedBuffer*>(static_cast<ThreadedBuffer*>(vb)->real);
        EXPECT_EQ(recorded->data, expected) << (threaded ? "threaded" : "direct");
        client.DeleteBuffer(vb);
    }
}

namespace
{
    std::atomic<int> s_RenderTextureReloads{0};
}

TEST(GfxDeviceClient, ALostDeviceRecoversOnTheCallingThreadAndTheFrameGoesOn)
{
    // The hook is global and serves the whole test. It is taken out again at the end so that later
    // tests do not add to the counter.
    SetDeviceResourceReloadHook(kReloadRenderTextures, [] { ++s_RenderTextureReloads; });
    RenderSurfaceBase surface;
    for (bool threaded : {false, true})
    {
        // Runs the recovery once with success and once with failure, in both modes, because the
        // frame may be opened again only in the first case.
        for (bool recoverable : {true, false})
        {
            s_RenderTextureReloads = 0;
            // The recovery's own thread: the frame start after it may already have run on the
            // render thread.
            struct RecoveringDevice : RecordingGfxDevice
            {
                pthread_t recoveryThread{};
                bool HandleInvalidState() override
                {
                    // Remembered separately from lastThread, which a later command could overwrite
                    // before the test reads it.
                    recoveryThread = pthread_self();
                    return RecordingGfxDevice::HandleInvalidState();
                }
            };
            RecoveringDevice* real = new RecoveringDevice();
            real->SetBackBufferColorDepthSurface(&surface, &surface);
            GfxDeviceClient client(threaded, 0);
            client.BindRealDevice(real, true);
            EXPECT_TRUE(client.HandleInvalidState()) << "a valid device needs nothing";
            client.BeginFrame();
            // After this the render thread is idle, so the log and the valid and recoverable flags
            // can be changed from here.
            ASSERT_TRUE(client.WaitForWorker());
            real->log.clear();
            real->valid = false;
            real->recoverable = recoverable;
            EXPECT_EQ(client.HandleInvalidState(), recoverable);
            EXPECT_TRUE(pthread_equal(real->recoveryThread, pthread_self())) << "the device was taken for the recovery";
            ASSERT_TRUE(client.WaitForWorker());
            // The reload hook runs once whether or not the device came back.
            EXPECT_EQ(s_RenderTextureReloads.load(), 1);
            // The open frame is closed before the device tries to recover, and a new one is begun
            // only if that worked. A device lost for good leaves the client outside a frame.
            std::vector<std::string> expected = {"SetRenderTargets", "EndFrame", "HandleInvalidState"};
            if (recoverable)
                expected.push_back("BeginFrame");
            EXPECT_EQ(real->log, expected) << (threaded ? "threaded" : "direct") << (recoverable ? "" : ", lost for good");
            EXPECT_EQ(client.IsInsideFrame(), recoverable);
        }
    }
    SetDeviceResourceReloadHook(kReloadRenderTextures, nullptr);
}

TEST(GfxDeviceClient, AListTakesItsShaderValuesFromTheSheetItIsCalledWith)
{
    GpuProgramParameters* params = new GpuProgramParameters();
    params->AddVectorParam(0, kShaderParamFloat, 4, "_Color", -1);
    params->AddTextureParam(0, -1, "_MainTex", kTexDim2D);
    params->Prepare();
    GfxShaderSet set;
    set.programs[kShaderVertex] = set.programs[kShaderFragment] = &s_WholeProgram;
    set.params[kShaderVertex] = params;
    // Builds sheets with the same two names and different values, so that a replay with the wrong
    // sheet shows up in the bytes.
    auto sheetOf = [](float g, int texture) {
        ShaderPropertySheet sheet;
        sheet.SetVector(GetShaderPropertyID("_Color"), 1, g, 0, 1);
        sheet.SetTexture(GetShaderPropertyID("_MainTex"), texture, kTexDim2D);
        return sheet;
    };
    const ShaderPropertySheet recorded = sheetOf(0.25f, 5), other = sheetOf(0.75f, 9), none;
    // The expected bytes are made with the parameters' own writer, so the comparison covers the
    // whole value buffer without fixing its layout in this test.
    auto bytesOf = [&](const ShaderPropertySheet& sheet) {
        std::vector<uint8_t> bytes;
        params->WriteValueBuffer(sheet, nullptr, bytes);
        return bytes;
    };
    for (bool threaded : {false, true})
    {
        SCOPED_TRACE(threaded ? "threaded" : "direct");
        RecordingGfxDevice* real = new RecordingGfxDevice();
        GfxDeviceClient client(threaded, 0);
        client.BindRealDevice(real, true);
        ASSERT_TRUE(client.BeginRecordingDisplayList());
        client.SetShadersMainThread(set, recorded);
        GfxDisplayList* list = nullptr;
        ASSERT_TRUE(client.EndRecordingDisplayList(list));
        // The list notes which of its values come from a sheet. These are the places a call with
        // another sheet writes over.
        EXPECT_EQ(client.GetPatchCount(list), 2u) << "the colour and the texture";
        ASSERT_TRUE(client.WaitForWorker());
        EXPECT_EQ(real->threadableValues[kShaderVertex], bytesOf(recorded)) << "played once with the recorded values";

        struct Call { const char* name; const ShaderPropertySheet* sheet; const ShaderPropertySheet* expected; };
        // The order matters: the second call passes no sheet and has to repeat the values of the
        // first. The third shows that a sheet without the values gives zeros and not leftovers,
        // and the fourth that the recorded values can still be put back.
        const Call calls[] = {
            {"another sheet", &other, &other},
            {"no sheet: the last values stay", nullptr, &other},
            {"a sheet without the values: zero", &none, &none},
            {"the recorded sheet again", &recorded, &recorded},
        };
        for (const Call& c : calls)
        {
            if (c.sheet)
                client.CallDisplayList(list, *c.sheet);
            else
                client.CallDisplayList(list);
            // Waits after each call, because the device keeps only the latest values for a stage
            // and the next call would replace them.
            ASSERT_TRUE(client.WaitForWorker());
            EXPECT_EQ(real->threadableValues[kShaderVertex], bytesOf(*c.expected)) << c.name;
        }
        list->Release();
    }
    params->Release();
}

// A call leaves the client as the recording did: its shader stages and stencil bits; a matrix
// the call's sheet lacks plays as the identity.
TEST(GfxDeviceClient, ACallLeavesTheRecordedStagesAndStencilBitsAndMissingMatricesAreIdentity)
{
    GpuProgramParameters* params = new GpuProgramParameters();
    params->AddMatrixParam(0, kShaderParamFloat, "_Placement", 4, 4, -1);
    params->Prepare();
    GfxShaderSet set;
    set.programs[kShaderVertex] = set.programs[kShaderFragment] = &s_WholeProgram;
    set.params[kShaderVertex] = params;
    ShaderPropertySheet recorded;
    // A scale by 2, clearly not the identity. If the recorded matrix were played in place of the
    // missing one, the diagonal would read 2, 2, 2, 1.
    float scale[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1};
    recorded.SetMatrix(GetShaderPropertyID("_Placement"), scale);
    for (bool threaded : {false, true})
    {
        SCOPED_TRACE(threaded ? "threaded" : "direct");
        RecordingGfxDevice* real = new RecordingGfxDevice();
        GfxDeviceClient client(threaded, 0);
        client.BindRealDevice(real, true);
        ASSERT_TRUE(client.BeginRecordingDisplayList());
        client.SetShadersMainThread(set, recorded);
        client.SetGlobalStencilRefBits(4);
        GfxDisplayList* list = nullptr;
        ASSERT_TRUE(client.EndRecordingDisplayList(list));
        // Puts the client back to no shaders and no stencil bits, so that what the checks find
        // after the call must have been set by the call itself.
        client.SetShadersMainThread(GfxShaderSet(), ShaderPropertySheet());
        client.SetGlobalStencilRefBits(0);
        ASSERT_FALSE(client.IsShaderActive(kShaderVertex));

        client.CallDisplayList(list, ShaderPropertySheet());
        // Checked before the wait: the call updates the client's own record at once, without an
        // answer from the render thread.
        EXPECT_TRUE(client.IsShaderActive(kShaderVertex));
        EXPECT_TRUE(client.IsShaderActive(kShaderFragment));
        EXPECT_EQ(client.GetGlobalStencilRefBits(), 4);
        ASSERT_TRUE(client.WaitForWorker());
        const std::vector<uint8_t>& values = real->threadableValues[kShaderVertex];
        // The matrix starts after the first 4 bytes of the values and takes 16 floats, or 64
        // bytes. The assertion keeps the copy below inside the vector.
        ASSERT_GE(values.size(), 4u + 64u);
        float m[16];
        memcpy(m, values.data() + 4, sizeof(m));
        // In a 4 by 4 matrix stored as 16 floats the diagonal is at 0, 5, 10 and 15, the multiples
        // of 5.
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ(m[i], (i % 5 == 0) ? 1.0f : 0.0f) << i;
        list->Release();
    }
    params->Release();
}

// A chunk with nothing to draw sends nothing (its staging is free again); a draw of nothing still
// counts as a draw for the targets. With the device lost on the render thread a chunk's bytes
// are read past, and the command after them still runs.
TEST_F(ClientFixture, EmptyChunksSendNothingAndALostDeviceSkipsAChunksBytes)
{
    StreamRingBuffer& ring = client.CommandStream()->GetRing();
    DynamicVBO& vbo = client.GetDynamicVBO();
    VertexChannelsLayout layout{};
    layout.channels[kShaderChannelVertex] = ChannelInfo{0, 0, kChannelFormatFloat, 4};
    VertexDeclaration* decl = client.GetVertexDeclaration(layout);
    ChannelAssignment channels;
    channels.Bind(0, kShaderChannelVertex);
    const uint32_t mask = 1u << kShaderChannelVertex;
    struct Case { const char* what; uint32_t maxIndices, usedVertices, usedIndices; };
    // The second case has three vertices written but none of the indices it asked for, which
    // leaves nothing to draw just as surely as having no vertices.
    const Case cases[] = {
        {"no vertices", 0, 0, 0},
        {"indices asked for and none used", 6, 3, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        DynamicVBOChunkHandle h;
        ASSERT_TRUE(vbo.GetChunk(16, 4, c.maxIndices, kPrimitiveTriangles, h));
        // Taken after GetChunk, so the comparison covers only what releasing the chunk writes.
        const uint32_t before = ring.GetWriterPosition();
        vbo.ReleaseChunk(h, c.usedVertices, c.usedIndices);
        EXPECT_EQ(ring.GetWriterPosition(), before);
        EXPECT_FALSE(vbo.IsChunkOpen());
    }
    RenderSurfaceBase* back = client.GetBackBufferColorSurface();
    // Sets the back buffer's flag to 1 first, so the 2 found after the empty draw must come from
    // that draw.
    client.Clear(kGfxClearColor, std::array<float, 4>{0, 0, 0, 1}.data(), 1, 0);
    DynamicVBOChunkHandle h;
    ASSERT_TRUE(vbo.GetChunk(16, 4, 0, kPrimitiveTriangles, h));
    vbo.ReleaseChunk(h, 3, 0);
    // Only the stride is filled in. The counts keep their defaults, and the draw then covers no
    // vertices.
    DynamicVBODrawParams none;
    none.stride = 16;
    const uint32_t before = ring.GetWriterPosition();
    vbo.DrawChunk(h, channels, mask, decl, &none);
    EXPECT_EQ(ring.GetWriterPosition(), before) << "a draw of no vertices";
    EXPECT_EQ(client.GetSurfaceContentFlags(back), 2u) << "the targets count as drawn into all the same";

    ASSERT_TRUE(client.WaitForWorker());
    // Changed only after the wait, when the render thread has nothing left that reads the flag.
    // The chunk that follows is then received by a lost device.
    real->valid = false;
    DynamicVBOChunkHandle lost;
    // 600 vertices of 16 bytes make 9600 bytes, which at 4096 a piece travel as three. The lost
    // device has to read past every one of them to find the next command.
    ASSERT_TRUE(vbo.GetChunk(16, 600, 0, kPrimitiveTriangles, lost)); // more than one piece of bytes
    memset(lost.vertexData, 1, 16 * 600);
    vbo.ReleaseChunk(lost, 600, 0);
    vbo.DrawChunk(lost, channels, mask, decl);
    // Sits behind the chunk in the stream and makes the device valid again. If part of the chunk's
    // bytes were left unread, they would be taken for this command.
    client.RunForTests([](GfxDevice& d) { static_cast<RecordingGfxDevice&>(d).valid = true; });
    const size_t drawsBefore = real->draws.size();
    ASSERT_TRUE(client.WaitForWorker());
    EXPECT_EQ(real->draws.size(), drawsBefore) << "nothing is drawn on a lost device";
    EXPECT_TRUE(real->valid) << "the command after the chunk's bytes ran";
}

TEST(GfxDeviceClient, DynamicGeometryReachesTheRealDevicesOwnBuffer)
{
    // More than one 4096-byte piece of vertices, and indices; drawn whole, then by a part. A
    // second chunk follows in the same frame and the first is drawn again after it.
    const uint32_t stride = 16, vertices = 1000, used = 900;
    for (bool threaded : {false, true})
    {
        SCOPED_TRACE(threaded ? "threaded" : "direct");
        RecordingGfxDevice* real = new RecordingGfxDevice();
        GfxDeviceClient client(threaded, 0);
        client.BindRealDevice(real, true);
        DynamicVBO& vbo = client.GetDynamicVBO();
        DynamicVBOChunkHandle h;
        ASSERT_TRUE(vbo.GetChunk(stride, vertices, 6, kPrimitiveTriangles, h));
        // The pattern repeats only every 256 bytes, so a piece that is missing or shifted by a few
        // bytes shows up in the comparison further down.
        for (uint32_t i = 0; i < vertices * stride; ++i)
            h.vertexData[i] = (uint8_t)(i * 7);
        // The last index, 899, is the highest vertex that is kept: 1000 vertices are reserved and
        // 900 released as used.
        const uint16_t indices[6] = {0, 1, 2, 2, 1, 899};
        memcpy(h.indexData, indices, sizeof(indices));
        // States how much of the reservation was filled. 900 * 16 = 14400 bytes of vertices are to
        // be drawn, not the 16000 that were asked for.
        vbo.ReleaseChunk(h, used, 6);
        VertexChannelsLayout layout{};
        layout.channels[kShaderChannelVertex] = ChannelInfo{0, 0, kChannelFormatFloat, 4};
        VertexDeclaration* decl = client.GetVertexDeclaration(layout);
        ChannelAssignment channels;
        channels.Bind(0, kShaderChannelVertex);
        const uint32_t mask = 1u << kShaderChannelVertex;
        vbo.DrawChunk(h, channels, mask, decl);
        // Draws three of the six indices of the same chunk, so a chunk can be drawn in parts
        // without being filled again.
        DynamicVBODrawParams part;
        part.stride = stride;
        part.vertexCount = used;
        part.indexCount = 3;
        vbo.DrawChunk(h, channels, mask, decl, &part);

        DynamicVBOChunkHandle second;
        // Another stride and no indices, so the second chunk cannot pass for a part of the first
        // one.
        ASSERT_TRUE(vbo.GetChunk(8, 3, 0, kPrimitiveTriangles, second));
        memset(second.vertexData, 0x5A, 24);
        vbo.ReleaseChunk(second, 3, 0);
        vbo.DrawChunk(second, channels, mask, decl);
        vbo.DrawChunk(h, channels, mask, decl);
        ASSERT_TRUE(client.WaitForWorker());
        ASSERT_EQ(real->draws.size(), 4u);
        EXPECT_EQ(real->draws[0].indexCount, 6);
        EXPECT_EQ(real->draws[0].vertexCount, (int)used);
        EXPECT_EQ(real->draws[1].indexCount, 3);
        EXPECT_EQ(real->draws[2].indexBuffer, nullptr);
        EXPECT_EQ(real->draws[2].vertexCount, 3);
        EXPECT_EQ(real->draws[2].stride, 8u);
        EXPECT_EQ(real->draws[3].indexCount, 6) << "the first chunk is still drawable";
        const auto* vb = static_cast<const RecordingGfxDevice::RecordedBuffer*>(real->draws[0].vertexBuffer);
        ASSERT_NE(vb, nullptr);
        ASSERT_GE(vb->data.size(), (size_t)used * stride);
        // The chunk may lie anywhere in the device's shared buffer. For an indexed draw baseVertex
        // tells where it begins, and it is turned into bytes with the stride.
        const size_t base = (size_t)real->draws[0].baseVertex * stride;
        for (uint32_t i = 0; i < used * stride; ++i)
            ASSERT_EQ(vb->data[base + i], (uint8_t)(i * 7)) << i;
        const auto* vb2 = static_cast<const RecordingGfxDevice::RecordedBuffer*>(real->draws[2].vertexBuffer);
        ASSERT_NE(vb2, nullptr);
        // A draw without indices gives its start as firstVertex instead, here in steps of 8 bytes.
        EXPECT_EQ(vb2->data[(size_t)real->draws[2].firstVertex * 8], 0x5A);
        const auto* ib = static_cast<const RecordingGfxDevice::RecordedBuffer*>(real->draws[0].indexBuffer);
        ASSERT_NE(ib, nullptr);
        ASSERT_GE(ib->data.size(), real->draws[0].firstIndexByte + sizeof(indices));
        EXPECT_EQ(memcmp(ib->data.data() + real->draws[0].firstIndexByte, indices, sizeof(indices)), 0);
        if (threaded)
        {
            EXPECT_FALSE(pthread_equal(real->lastThread, pthread_self()));
        }
        // A handle of no chunk draws nothing; neither does a chunk of a frame that ended.
        DynamicVBOChunkHandle other = h;
        // An identifier that no chunk has, with the other fields copied from a valid handle, so
        // that it is the identifier alone that gets the draw refused.
        other.id += 1000;
        vbo.DrawChunk(other, channels, mask, decl);
        // Moves on to the next frame. The handle h is unchanged, but its chunk belonged to the
        // frame before, so the draw after this adds nothing to the four.
        client.ResetDynamicVBO(DynamicVBO::AdvanceFrame());
        vbo.DrawChunk(h, channels, mask, decl);
        ASSERT_TRUE(client.WaitForWorker());
        EXPECT_EQ(real->draws.size(), 4u);
    }
}

TEST_F(ClientFixture, CopyingTheBuiltinBlockTakesTheValuesAndForgetsTheTargets)
{
    RecordingGfxDevice other;
    // Written into a second device that is not bound to the client, so the values can reach the
    // client only through the copy.
    other.GetBuiltinParamValues().vectors[3][2] = 7.5f;
    other.GetBuiltinParamValues().textures[1].textureID = 12;
    real->log.clear();
    client.CopyBuiltinParamBlock(other);
    EXPECT_EQ(client.GetBuiltinParamValues().vectors[3][2], 7.5f);
    EXPECT_EQ(client.GetBuiltinParamValues().textures[1].textureID, 12);
    // The targets are not part of what is copied. The client is left with none set, and a caller
    // has to set them again before drawing.
    EXPECT_EQ(client.GetActiveRenderTargetCount(), 0);
    EXPECT_EQ(client.GetActiveRenderColorSurface(0), nullptr);
    ASSERT_TRUE(client.WaitForWorker());
    EXPECT_TRUE(real->log.empty()) << "nothing reaches the real device";
}
