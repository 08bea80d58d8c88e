// Immediate mode and the dynamic vertex buffer, on the recording device.
#include "Runtime/GfxDevice/DynamicVBO.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/Tests/GfxTestHelpers.h"
#include "TestSupport/GfxDevice/RecordingGfxDevice.h"

#include <gtest/gtest.h>

TEST(ImmediateMode, StripsContinueAcrossTheCapacity)
{
    RecordingGfxDevice device;
    device.ImmediateBegin(kPrimitiveTriangleStrip);
    for (int i = 0; i < 1000; ++i)
        device.ImmediateVertex((float)i, 0, 0);
    device.ImmediateEnd();
    ASSERT_EQ(device.draws.size(), 2u);
    EXPECT_EQ(device.draws[0].vertexCount, 768);
    EXPECT_EQ(device.draws[1].vertexCount, 234);
    // The second batch starts with the 767th and 768th vertices again.
    const auto* vb = static_cast<const RecordingGfxDevice::RecordedBuffer*>(device.draws[1].indexBuffer);
    EXPECT_EQ(vb, nullptr);
}

TEST(ImmediateMode, FullTriangleBatchDrawsOnceAndEndAddsNothing)
{
    RecordingGfxDevice device;
    device.ImmediateBegin(kPrimitiveTriangles);
    for (int i = 0; i < 768; ++i)
        device.ImmediateVertex(0, 0, 0);
    EXPECT_EQ(device.draws.size(), 1u);
    device.ImmediateEnd();
    EXPECT_EQ(device.draws.size(), 1u);
    EXPECT_EQ(device.GetFrameStats().counters.primitives, 256);
}

TEST(ImmediateMode, QuadsAreDrawnAsIndexedTriangles)
{
    RecordingGfxDevice device;
    device.ImmediateShape(0, 0, 0, 0, 1);
    ASSERT_EQ(device.draws.size(), 1u);
    EXPECT_EQ(device.draws[0].topology, kPrimitiveTriangles);
    EXPECT_EQ(device.draws[0].indexCount, 36);
    EXPECT_EQ(device.draws[0].vertexCount, 24);
    const auto* ib = static_cast<const RecordingGfxDevice::RecordedBuffer*>(device.draws[0].indexBuffer);
    ASSERT_NE(ib, nullptr);
    uint16_t first[6];
    memcpy(first, ib->data.data(), sizeof(first));
    const uint16_t expected[6] = {1, 2, 0, 2, 3, 0};
    EXPECT_EQ(memcmp(first, expected, sizeof(first)), 0);

    device.ImmediateShape(1, 0, 0, 0, 1);
    ASSERT_EQ(device.draws.size(), 2u);
    EXPECT_EQ(device.draws[1].vertexCount, 108);

    LogCapture log;
    device.ImmediateShape(7, 0, 0, 0, 1);
    EXPECT_TRUE(log.Contains("Unknown ImmediateShape"));
    EXPECT_EQ(device.draws.size(), 2u);
}

TEST(ImmediateMode, VerticesWithoutAnOpenBatchAreReportedNotLost)
{
    RecordingGfxDevice device;
    LogCapture log;
    device.ImmediateVertex(1, 2, 3);
    device.ImmediateVertex(1, 2, 3);
    EXPECT_EQ(device.GetImmediateModeBuffer().GetDroppedVertexCount(), 2);
    EXPECT_TRUE(log.Contains("no open immediate batch"));
    EXPECT_TRUE(device.draws.empty());
}

TEST(ImmediateMode, VertexAttributesReachTheBuffer)
{
    RecordingGfxDevice device;
    device.ImmediateBegin(kPrimitiveTriangles);
    device.ImmediateColor(0.5f, 0.25f, 1, 1);
    device.ImmediateTexCoordAll(3, 4, 5);
    device.ImmediateTexCoord(9, 7, 7, 7); // ignored
    device.ImmediateVertex(1, 2, 3);
    device.ImmediateVertex(1, 2, 3);
    device.ImmediateVertex(1, 2, 3);
    device.ImmediateEnd();
    ASSERT_EQ(device.draws.size(), 1u);
    EXPECT_EQ(device.draws[0].channelMask & (1u << kShaderChannelColor), 1u << kShaderChannelColor);
}

TEST(DynamicVBO, ChunksAreBoundedAndHandlesExpireWithTheFrame)
{
    RecordingGfxDevice device;
    DynamicVBO& vbo = device.GetDynamicVBO();
    DynamicVBOChunkHandle h;
    LogCapture log;
    EXPECT_FALSE(vbo.GetChunk(0, 10, 0, kPrimitiveTriangles, &h));
    EXPECT_FALSE(vbo.GetChunk(16, 0xFFFFFFFFu, 0, kPrimitiveTriangles, &h));
    EXPECT_FALSE(vbo.GetChunk(16, 70000, 3, kPrimitiveTriangles, &h)) << "16-bit indices";
    EXPECT_EQ(h.vertices, nullptr);
    ASSERT_TRUE(vbo.GetChunk(12, 3, 3, kPrimitiveTriangles, &h));
    DynamicVBOChunkHandle second;
    EXPECT_FALSE(vbo.GetChunk(12, 3, 0, kPrimitiveTriangles, &second)) << "one chunk at a time";
    EXPECT_TRUE(vbo.IsHandleValid(h));
    vbo.NewFrame(5);
    EXPECT_FALSE(vbo.IsHandleValid(h));
    vbo.ReleaseChunk(h, 3, 3); // stale: ignored, chunk stays open
    EXPECT_TRUE(vbo.IsChunkOpen());
}
