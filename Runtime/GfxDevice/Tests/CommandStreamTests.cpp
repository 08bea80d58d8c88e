// The device command stream's byte layout, data forms and publication, and the worker's reading
// of it: what the writer reserves the reader must reserve the same way, or everything after it
// is out of step.
#include "Runtime/GfxDevice/Tests/GfxTestHelpers.h"
#include "Runtime/GfxDevice/Threaded/GfxCommandStream.h"
#include "Runtime/GfxDevice/Threaded/GfxDeviceClient.h"
#include "Runtime/GfxDevice/Threaded/GfxDeviceWorker.h"
#include "TestSupport/GfxDevice/RecordingGfxDevice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <set>
#include <string>
#include <thread>

namespace
{
    uint32_t U32At(const GfxCommandStream& s, uint32_t offset)
    {
        uint32_t v;
        memcpy(&v, s.GetBytes() + offset, 4);
        return v;
    }

    std::vector<uint8_t> Pattern(size_t n)
    {
        std::vector<uint8_t> v(n);
        for (size_t i = 0; i < n; ++i)
            v[i] = (uint8_t)(i * 7 + i / 251);
        return v;
    }

    // Records what the compute and naming operations received.
    struct CapturingDevice : RecordingGfxDevice
    {
        std::vector<uint8_t> computeData;
        int computeBuffer = 0;
        std::string textureName;
        void SetComputeBufferData(int id, const void* data, size_t size) override
        {
            computeBuffer = id;
            computeData.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
        }
        void SetTextureName(int, const char* name) override { textureName = name; }
        float depthBias = 0, slopeBias = 0;
        void SetGlobalDepthBias(float bias, float slope) override
        {
            depthBias = bias;
            slopeBias = slope;
        }
        int deviceOption = 0, blendBarriers = 0, display = -1;
        bool wireframe = false;
        void SetDeviceOption(int value) override { deviceOption = value; }
        void BlendBarrier() override { ++blendBarriers; }
        void SetWireframe(bool enable) override { wireframe = enable; }
        bool GetWireframe() const override { return wireframe; }
        bool BeginDisplay(int index) override
        {
            display = index;
            return true;
        }
        ComputeProgramHandle* hinted = nullptr;
        void ReleaseComputeProgramHint(ComputeProgramHandle*& program) override { hinted = program; }
        RenderSurfaceBase *backColor = nullptr, *backDepth = nullptr;
        void SetBackBufferColorDepthSurface(RenderSurfaceBase* color, RenderSurfaceBase* depth) override
        {
            backColor = color;
            backDepth = depth;
        }
        float LODFade() { return GetBuiltinParamValues().vectors[kShaderVecLODFade][0]; }
    };
}

TEST(GfxCommandStream, ItemsAreFourByteMultiplesAndEightByteItemsAlign)
{
    GfxCommandStream s(GfxCommandStream::kModeRecording, 256);
    s.WriteCommand(kGfxCmd_SetTextureName);           // 0..4
    s.WriteA8<uint64_t>(0x1122334455667788ull);       // 8..16 (4..8 padding)
    s.WriteString("hello", 6);                        // 16..24: 6 bytes rounded up to 8
    s.Write<uint64_t>(42);                            // 24..32: not A8, 4-aligned
    s.Write<uint32_t>(7);                             // 32..36
    s.Write<uint64_t>(43);                            // 36..44
    EXPECT_EQ(s.GetWrittenSize(), 44u);
    EXPECT_EQ(U32At(s, 0), (uint32_t)kGfxCmd_SetTextureName);
    EXPECT_EQ(U32At(s, 8), 0x55667788u);
    EXPECT_EQ(memcmp(s.GetBytes() + 16, "hello\0\0\0", 8), 0);
    EXPECT_EQ(U32At(s, 36), 43u);
}

TEST(GfxCommandStream, ChunkedDataIsPiecesOf4096EachFollowedByTheMarker)
{
    GfxCommandStream s(GfxCommandStream::kModeRecording, 256);
    const std::vector<uint8_t> data = Pattern(10000);
    s.WriteData(data.data(), data.size(), true);
    // total, then 4096 + marker, 4096 + marker, 1808 + marker
    ASSERT_EQ(s.GetWrittenSize(), 4u + 3 * 4 + 10000);
    EXPECT_EQ(U32At(s, 0), 10000u);
    EXPECT_EQ(U32At(s, 4 + 4096), GfxCommandStream::kChunkMarker);
    EXPECT_EQ(U32At(s, 4 + 4096 + 4 + 4096), GfxCommandStream::kChunkMarker);
    EXPECT_EQ(U32At(s, 4 + 2 * (4096 + 4) + 1808), GfxCommandStream::kChunkMarker);
    EXPECT_EQ(memcmp(s.GetBytes() + 4 + 4096 + 4, data.data() + 4096, 4096), 0);

    GfxCommandStream r(s.GetBytes(), s.GetWrittenSize());
    std::vector<uint8_t> back;
    ASSERT_TRUE(r.ReadData(data.size(), back, true));
    EXPECT_EQ(back, data);
}

TEST(GfxCommandStream, DataUpToHalfTheBufferIsCopiedAndLargerIsChunked)
{
    const uint32_t size = 64 * 1024;
    struct Case { uint32_t bytes; bool chunked; };
    const Case cases[] = {{size / 2, false}, {size / 2 + 1, true}, {0, false}, {3, false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.bytes);
        GfxCommandStream s(GfxCommandStream::kModeThreaded, size);
        EXPECT_EQ(s.UsesChunks(c.bytes, false), c.chunked);
        const std::vector<uint8_t> data = Pattern(c.bytes);
        s.WriteCommand(kGfxCmd_SetComputeBufferData);
        s.WriteData(data.data(), data.size());
        s.Write<uint32_t>(0xabcd);
        s.Publish();
        const uint32_t pieces = (c.bytes + 4095) / 4096;
        const uint32_t expected = 4 + ((c.bytes + 3) & ~3u) + (c.chunked ? 4 + 4 * pieces : 0) + 4;
        EXPECT_EQ(s.GetRing().GetWriterPosition(), expected);
        ASSERT_EQ(s.ReadCommand(), (uint32_t)kGfxCmd_SetComputeBufferData);
        std::vector<uint8_t> back;
        ASSERT_TRUE(s.ReadData(c.bytes, back));
        EXPECT_EQ(back, data);
        EXPECT_EQ(s.Read<uint32_t>(), 0xabcdu);
    }
    // A recording never chunks unless the command asks.
    GfxCommandStream rec(GfxCommandStream::kModeRecording, 256);
    EXPECT_FALSE(rec.UsesChunks(size, false));
    EXPECT_TRUE(rec.UsesChunks(4, true));
}

TEST(GfxCommandStream, ItemsCrossingTheEndStartAtTheBeginningOnBothSides)
{
    GfxCommandStream s(GfxCommandStream::kModeThreaded, 256);
    for (uint32_t i = 0; i < 200; ++i)
    {
        s.WriteCommand(kGfxCmd_SetViewport);
        s.Write<uint32_t>(i);
        s.WriteA8<uint64_t>(0x100000000ull * i + 5);
        const RectInt r = {(int)i, 2, 3, (int)(i * 3)};
        s.Write(r);
        s.Publish();
        ASSERT_EQ(s.ReadCommand(), (uint32_t)kGfxCmd_SetViewport) << i;
        ASSERT_EQ(s.Read<uint32_t>(), i);
        ASSERT_EQ(s.ReadA8<uint64_t>(), 0x100000000ull * i + 5);
        const RectInt back = s.Read<RectInt>();
        ASSERT_EQ(back.x, (int)i);
        ASSERT_EQ(back.height, (int)(i * 3));
        s.Release();
    }
    EXPECT_GT(s.GetRing().GetWriterWrapBase(), 0u);
    EXPECT_EQ(s.GetRing().GetWriterWrapBase(), s.GetRing().GetReaderWrapBase());
}

TEST(GfxCommandStream, ACommandIsNotSeenUntilPublished)
{
    GfxCommandStream s(GfxCommandStream::kModeThreaded, 4096);
    s.WriteCommand(kGfxCmd_DisableScissor);
    EXPECT_FALSE(s.GetRing().HasData());
    s.WriteCommand(kGfxCmd_Clear);
    s.Publish();
    EXPECT_TRUE(s.GetRing().HasData());
}

namespace
{
    // A reader thread that takes viewport commands off a threaded stream and keeps their widths.
    struct SleepingReader
    {
        GfxCommandStream stream{GfxCommandStream::kModeThreaded, 256 * 1024};
        std::vector<int> widths; // the reader's until it is joined
        std::atomic<size_t> taken{0};
        std::thread thread;

        void Start(size_t commands)
        {
            thread = std::thread([this, commands] {
                while (widths.size() < commands && stream.ReadCommand() == kGfxCmd_SetViewport)
                {
                    widths.push_back(stream.Read<RectInt>().width);
                    stream.Release();
                    taken.fetch_add(1);
                }
            });
        }
        // Until the reader took n commands and sleeps again.
        void WaitUntilAsleepAfter(size_t n)
        {
            while (taken.load() < n || !stream.IsReaderAsleep())
                std::this_thread::yield();
        }
        void Write(int width)
        {
            stream.WriteCommand(kGfxCmd_SetViewport);
            stream.Write(RectInt{0, 0, width, 1});
        }
    };
}

// The reader sleeps when it runs out of commands. One command published leaves it asleep (it
// takes it at the end of its nap); a flush wakes it at once, and so does a batch's worth of
// commands, each with a single wake-up however many publishes the batch took.
TEST(GfxCommandStream, ASleepingReaderIsWokenByAFlushOrABatchOnce)
{
    SleepingReader r;
    const int batch = (int)(GfxCommandStream::kWakeBatchBytes / (4 + sizeof(RectInt))) + 1;
    r.Start(2 + batch + 1);
    r.WaitUntilAsleepAfter(0);
    r.Write(1);
    r.stream.Publish();
    EXPECT_EQ(r.stream.GetReaderWakeCount(), 0u);
    // From here on only a wake-up ends the reader's sleep.
    r.stream.SetReaderNapMicroseconds(60 * 1000 * 1000);

    r.WaitUntilAsleepAfter(1);
    const uint32_t beforeFlush = r.stream.GetReaderWakeCount();
    r.Write(2);
    r.stream.Flush();
    EXPECT_EQ(r.stream.GetReaderWakeCount(), beforeFlush + 1);

    r.WaitUntilAsleepAfter(2);
    const uint32_t beforeBatch = r.stream.GetReaderWakeCount();
    for (int i = 0; i < batch; ++i)
    {
        r.Write(100 + i);
        r.stream.Publish();
    }
    EXPECT_EQ(r.stream.GetReaderWakeCount(), beforeBatch + 1);
    r.Write(7);
    r.stream.Flush();
    r.thread.join();
    ASSERT_EQ(r.widths.size(), (size_t)(2 + batch + 1));
    EXPECT_EQ(r.widths[0], 1);
    EXPECT_EQ(r.widths[1], 2);
    for (int i = 0; i < batch; ++i)
        ASSERT_EQ(r.widths[2 + i], 100 + i);
    EXPECT_EQ(r.widths.back(), 7);
}

// A writer that pauses at random between commands, so the reader falls asleep and wakes at
// every point of a command's publication: every command arrives once, in order.
TEST(GfxCommandStream, CommandsArriveInOrderWhileTheReaderSleepsAndWakes)
{
    SleepingReader r;
    const int commands = 20000;
    r.Start(commands);
    uint32_t seed = 12345;
    for (int i = 0; i < commands; ++i)
    {
        r.Write(i);
        seed = seed * 1664525u + 1013904223u;
        if ((seed >> 28) == 0)
            r.stream.Flush();
        else
            r.stream.Publish();
        if ((seed >> 24) % 64 == 1)
            std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    r.stream.Flush();
    r.thread.join();
    ASSERT_EQ(r.widths.size(), (size_t)commands);
    for (int i = 0; i < commands; ++i)
        ASSERT_EQ(r.widths[i], i);
    EXPECT_GT(r.stream.GetReaderWakeCount(), 0u);
}

TEST(GfxDeviceWorker, AnUnknownIdIsReportedAndReadingGoesOn)
{
    RecordingGfxDevice device;
    GfxDeviceWorker worker(nullptr, device);
    GfxCommandStream s(GfxCommandStream::kModeRecording, 256);
    s.WriteCommand(kGfxCmd_InvalidateState);
    s.WriteCommand(10002);
    s.WriteCommand(kGfxCmd_SetViewport);
    s.Write(RectInt{1, 2, 30, 40});
    s.WriteCommand(kGfxCmd_EndDisplayList);
    GfxCommandStream r(s.GetBytes(), s.GetWrittenSize());
    LogCapture log;
    EXPECT_EQ(worker.RunCommand(r, device), GfxDeviceWorker::kCommandDone);
    EXPECT_EQ(worker.RunCommand(r, device), GfxDeviceWorker::kCommandDone);
    EXPECT_TRUE(log.Contains("Gfx command not handled: 10002 (Last command: " + std::to_string(int(kGfxCmd_InvalidateState)) + ")"));
    EXPECT_EQ(worker.GetUnhandledCount(), 1u);
    EXPECT_EQ(worker.RunCommand(r, device), GfxDeviceWorker::kCommandDone);
    EXPECT_EQ(device.GetViewport().width, 30);
    EXPECT_EQ(worker.RunCommand(r, device), GfxDeviceWorker::kCommandEndOfList);
    EXPECT_EQ(worker.RunCommand(r, device), GfxDeviceWorker::kCommandEndOfStream);
}

// A buffer write past the end of the real buffer is refused on the render thread; its bytes are
// still read, so the next command is found.
TEST(GfxDeviceWorker, ABufferWritePastTheEndIsRefusedAndReadingGoesOn)
{
    RecordingGfxDevice device;
    GfxDeviceWorker worker(nullptr, device);
    GfxBuffer* real = device.CreateVertexBuffer();
    ASSERT_NE(real, nullptr);
    const uint8_t zeros[16] = {};
    device.UpdateBuffer(real, kGfxBufferUsageDynamic, kGfxBufferModeDynamic, 16, zeros, 0);
    ThreadedBuffer proxy;
    proxy.size = 16;
    proxy.real = real;
    const uint8_t bytes[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    GfxCommandStream s(GfxCommandStream::kModeRecording, 256);
    struct { ThreadedBuffer* buffer; uint64_t offset, length; } head = {&proxy, 8, 16};
    s.WriteCommand(kGfxCmd_BufferWrite);
    s.WriteA8(head);
    s.WriteData(bytes, 16);
    s.WriteCommand(kGfxCmd_SetViewport);
    s.Write(RectInt{1, 2, 30, 40});
    GfxCommandStream r(s.GetBytes(), s.GetWrittenSize());
    LogCapture log;
    EXPECT_EQ(worker.RunCommand(r, device), GfxDeviceWorker::kCommandDone);
    EXPECT_TRUE(log.Contains("Illegal offset/size in BeginBufferWrite()"));
    const auto* recorded = static_cast<const RecordingGfxDevice::RecordedBuffer*>(real);
    ASSERT_EQ(recorded->data.size(), 16u);
    EXPECT_EQ(std::vector<uint8_t>(recorded->data.begin(), recorded->data.end()), std::vector<uint8_t>(16, 0));
    EXPECT_EQ(worker.RunCommand(r, device), GfxDeviceWorker::kCommandDone);
    EXPECT_EQ(device.GetViewport().width, 30);
    device.DeleteBuffer(real);
}

TEST(GfxDeviceWorker, LargeDataAndNamesReachTheRenderThreadIntactAfterTheCallerReusesItsMemory)
{
    CapturingDevice* real = new CapturingDevice();
    GfxDeviceClient client(true, 0);
    client.BindRealDevice(real, true);
    // More than the whole ring: the render thread consumes pieces while they are written.
    std::vector<uint8_t> data = Pattern(GfxCommandStream::kThreadedSize + 12345);
    const std::vector<uint8_t> expected = data;
    client.SetComputeBufferData(9, data.data(), data.size());
    std::fill(data.begin(), data.end(), 0);
    std::string name = "road tiles";
    const int id = GfxDevice::CreateTextureID();
    client.SetTextureName(id, name.c_str());
    name = "xxxxxxxxxx";
    client.SetViewport(RectInt{0, 0, 17, 19});
    ASSERT_TRUE(client.WaitForWorker());
    EXPECT_EQ(real->computeBuffer, 9);
    EXPECT_TRUE(real->computeData == expected);
    EXPECT_EQ(real->textureName, "road tiles");
    EXPECT_EQ(real->GetViewport().height, 19);
}

// A list that ends inside a command: the command is not performed with zeros or stale stack
// values, the error names it, and nothing after it is read.
TEST(GfxDeviceWorker, ACommandWhosePayloadIsMissingIsReportedAndNotPerformed)
{
    const std::set<uint32_t> withoutPayload = {
        kGfxCmd_InvalidateState, kGfxCmd_DisableScissor, kGfxCmd_BeginFrame, kGfxCmd_EndFrame, kGfxCmd_Quit,
        kGfxCmd_EndDisplayList, kGfxCmd_ClearRandomWriteTargets, kGfxCmd_FinishRendering, kGfxCmd_InsertCPUFence,
        kGfxCmd_SyncFrameStats, kGfxCmd_RenderThreadGivesUpOwnership, kGfxCmd_RenderThreadTakesOwnership,
        kGfxCmd_BlendBarrier, kGfxCmd_ResetFrameStats, kGfxCmd_BeginFrameStats, kGfxCmd_EndFrameStats, kGfxCmd_SaveStats,
        kGfxCmd_RestoreStats, kGfxCmd_AddSetPassStat};
    int checked = 0;
    for (uint32_t id = kGfxCmd_FirstID; id <= kGfxCmd_LastID; ++id)
    {
        if (withoutPayload.count(id))
            continue;
        RecordingGfxDevice device;
        GfxDeviceWorker worker(nullptr, device);
        GfxCommandStream s(GfxCommandStream::kModeRecording, 64);
        s.WriteCommand(id);
        GfxCommandStream r(s.GetBytes(), s.GetWrittenSize());
        LogCapture log;
        const GfxDeviceWorker::CommandResult result = worker.RunCommand(r, device);
        if (worker.GetUnhandledCount() > 0)
            continue; // not a command id
        ++checked;
        EXPECT_EQ(result, GfxDeviceWorker::kCommandEndOfStream) << id;
        EXPECT_TRUE(log.Contains("command " + std::to_string(id) + " ends before its data")) << id;
        EXPECT_TRUE(device.log.empty()) << id << ": " << device.log.front();
        EXPECT_EQ(device.GetViewport().width, 0) << id;
    }
    EXPECT_GT(checked, 90);
}

// The shadow casters' depth offset is the real device's to apply: kept only on the client, the
// threaded device's shadow edges differed from the direct device's.
TEST(GfxDeviceClient, TheGlobalDepthBiasReachesTheRealDeviceWithOrWithoutARenderThread)
{
    for (bool threaded : {false, true})
    {
        SCOPED_TRACE(threaded);
        CapturingDevice* real = new CapturingDevice();
        GfxDeviceClient client(threaded, 0);
        client.BindRealDevice(real, true);
        client.SetGlobalDepthBias(1.0f, 2.5f);
        ASSERT_TRUE(!threaded || client.WaitForWorker());
        EXPECT_EQ(real->depthBias, 1.0f);
        EXPECT_EQ(real->slopeBias, 2.5f);
        client.SetGlobalDepthBias(0.0f, 0.0f);
        ASSERT_TRUE(!threaded || client.WaitForWorker());
        EXPECT_EQ(real->slopeBias, 0.0f);
    }
}

TEST(GfxDeviceWorker, AListCutInsideACommandStopsBeforeIt)
{
    struct Case { const char* name; uint32_t id; std::vector<uint64_t> items; const char* operation; };
    const Case cases[] = {
        // Both surfaces but not the rectangle.
        {"grab", kGfxCmd_GrabIntoRenderTexture, {0, 0}, "GrabIntoRenderTexture"},
        // The present record announced but missing.
        {"present", kGfxCmd_PresentFrame, {0x100}, "PresentFrame"},
        // A draw without its topology and counts.
        {"draw", kGfxCmd_DrawNullGeometry, {}, "DrawNullGeometry"},
    };
    for (const Case& c : cases)
    {
        RecordingGfxDevice device;
        GfxDeviceWorker worker(nullptr, device);
        GfxCommandStream s(GfxCommandStream::kModeRecording, 256);
        s.WriteCommand(kGfxCmd_SetViewport);
        s.Write(RectInt{1, 2, 30, 40});
        s.WriteCommand(c.id);
        for (uint64_t item : c.items)
            s.WriteA8(item);
        GfxCommandStream r(s.GetBytes(), s.GetWrittenSize());
        LogCapture log;
        EXPECT_EQ(worker.RunCommand(r, device), GfxDeviceWorker::kCommandDone) << c.name;
        EXPECT_EQ(worker.RunCommand(r, device), GfxDeviceWorker::kCommandEndOfStream) << c.name;
        EXPECT_EQ(device.GetViewport().width, 30) << c.name;
        EXPECT_TRUE(std::find(device.log.begin(), device.log.end(), c.operation) == device.log.end()) << c.name;
        EXPECT_TRUE(log.Contains("ends before its data")) << c.name;
        EXPECT_EQ(worker.RunCommand(r, device), GfxDeviceWorker::kCommandEndOfStream) << c.name;
    }
}

// Device state the render thread's device must see as the caller set it: option, blend barrier,
// wireframe, LOD fade, frame statistics, display, back buffer and compute hints. Both with the
// render thread and straight to the real device.
TEST(GfxDeviceClient, DeviceStateAndStatisticsReachTheRealDeviceWithOrWithoutARenderThread)
{
    for (bool threaded : {false, true})
    {
        SCOPED_TRACE(threaded);
        CapturingDevice* real = new CapturingDevice();
        GfxDeviceClient client(threaded, 0);
        client.BindRealDevice(real, true);
        auto* program = reinterpret_cast<ComputeProgramHandle*>(uintptr_t(0x1000));
        client.SetDeviceOption(7);
        client.BlendBarrier();
        client.SetWireframe(true);
        client.SetLODFade(0.5f);
        client.ResetFrameStats();
        client.AddDrawCallStats(10, 30, 2);
        client.AddDrawCallStatsSecondary(4, 12, 3);
        client.AddSetPassStat();
        client.BeginDisplay(1);
        client.ReleaseComputeProgramHint(program);
        ASSERT_TRUE(!threaded || client.WaitForWorker());
        EXPECT_EQ(real->deviceOption, 7);
        EXPECT_EQ(real->blendBarriers, 1);
        EXPECT_TRUE(real->wireframe);
        EXPECT_TRUE(client.GetWireframe()) << "answered by the client";
        EXPECT_EQ(real->LODFade(), 0.5f);
        EXPECT_EQ(client.GetBuiltinParamValues().vectors[kShaderVecLODFade][1], 0.5f) << "the client's own built-ins too";
        EXPECT_EQ(real->display, 1);
        EXPECT_EQ(real->hinted, program);
        const GfxDeviceCounters& c = real->GetFrameStats().counters;
        EXPECT_EQ(c.dynamicBatchedObjects, 2);
        EXPECT_EQ(c.dynamicBatchedVertices, 30);
        EXPECT_EQ(c.staticBatchedObjects, 3);
        EXPECT_EQ(c.passChanges, 1);
        client.SyncFrameStats();
        EXPECT_EQ(client.GetFrameStats().counters.dynamicBatchedPrimitives, 10) << "the render thread's counts come back";

        // Saved and restored on both sides; a reset clears the real device's counters.
        client.SaveStats();
        client.ResetFrameStats();
        ASSERT_TRUE(!threaded || client.WaitForWorker());
        EXPECT_EQ(real->GetFrameStats().counters.passChanges, 0);
        client.RestoreStats();
        ASSERT_TRUE(!threaded || client.WaitForWorker());
        EXPECT_EQ(real->GetFrameStats().counters.passChanges, 1);
    }
}

// The back buffer given to the client: the real device gets the real surfaces behind the
// proxies, and the client's own back-buffer records take their descriptions and keep naming the
// real device's back-buffer records (with a render thread, the surfaces given may not exist yet
// when the client copies them).
TEST(GfxDeviceClient, BackBufferSurfacesReachTheRealDeviceAsItsOwn)
{
    for (bool threaded : {false, true})
    {
        SCOPED_TRACE(threaded);
        CapturingDevice* real = new CapturingDevice();
        GfxDeviceClient client(threaded, 0);
        client.BindRealDevice(real, true);
        RenderSurfaceBase* color = client.CreateRenderColorSurface(0, 32, 16, 1, 1, kTexDim2D, 0, 0);
        RenderSurfaceBase* depth = client.CreateRenderDepthSurface(0, 32, 16, 1, kTexDim2D, 2, 0);
        ASSERT_NE(color, nullptr);
        ASSERT_NE(depth, nullptr);
        client.SetBackBufferColorDepthSurface(color, depth);
        ASSERT_TRUE(!threaded || client.WaitForWorker());
        EXPECT_EQ(real->backColor, static_cast<ClientRenderSurface*>(color)->real);
        EXPECT_NE(real->backColor, nullptr);
        EXPECT_EQ(real->backDepth, static_cast<ClientRenderSurface*>(depth)->real);
        ASSERT_NE(client.GetBackBufferColorSurface(), nullptr);
        EXPECT_EQ(client.GetBackBufferColorSurface()->width, 32);
        EXPECT_TRUE(client.GetBackBufferColorSurface()->backBuffer);
        EXPECT_EQ(static_cast<ClientRenderSurface*>(client.GetBackBufferColorSurface())->real, real->GetBackBufferColorSurface());
        ASSERT_NE(client.GetBackBufferDepthSurface(), nullptr);
        EXPECT_EQ(static_cast<ClientRenderSurface*>(client.GetBackBufferDepthSurface())->real, real->GetBackBufferDepthSurface());
        client.DestroyRenderSurface(color);
        client.DestroyRenderSurface(depth);
    }
}

// Commands by their numbers, as a recorded list holds them: the depth bias is 10091 and 10163 is
// the back buffer; a worker reading them performs those operations.
TEST(GfxDeviceWorker, CommandsAreReadByTheirTableIds)
{
    CapturingDevice device;
    GfxDeviceWorker worker(nullptr, device);
    GfxCommandStream s(GfxCommandStream::kModeRecording, 256);
    s.WriteCommand(10091);
    s.Write<float>(1.5f);
    s.Write<float>(0.25f);
    s.WriteCommand(10093);
    s.Write<uint32_t>(1);
    s.WriteCommand(10021);
    s.Write<float>(0.75f);
    s.WriteCommand(10003);
    s.Write<int32_t>(3);
    s.WriteCommand(10008);
    s.WriteCommand(10163);
    s.WriteA8<RenderSurfaceBase*>(nullptr);
    s.WriteA8<RenderSurfaceBase*>(nullptr);
    s.WriteCommand(kGfxCmd_EndDisplayList);
    GfxCommandStream r(s.GetBytes(), s.GetWrittenSize());
    LogCapture log;
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(worker.RunCommand(r, device), GfxDeviceWorker::kCommandDone) << i;
    EXPECT_EQ(worker.RunCommand(r, device), GfxDeviceWorker::kCommandEndOfList);
    EXPECT_EQ(worker.GetUnhandledCount(), 0u);
    EXPECT_EQ(device.depthBias, 1.5f);
    EXPECT_EQ(device.slopeBias, 0.25f);
    EXPECT_TRUE(device.wireframe);
    EXPECT_EQ(device.LODFade(), 0.75f);
    EXPECT_EQ(device.deviceOption, 3);
    EXPECT_EQ(device.blendBarriers, 1);
}
