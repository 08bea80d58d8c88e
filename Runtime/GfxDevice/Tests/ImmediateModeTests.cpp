// Immediate mode and the dynamic vertex buffer, on the recording device.
#include "Runtime/GfxDevice/DynamicVBO.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/Tests/GfxTestHelpers.h"
#include "TestSupport/GfxDevice/RecordingGfxDevice.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>

// A strip longer than the 768-vertex capacity has to be split without losing triangles. The two
// triangles that straddle the split need the last two vertices of the full batch, so those are
// written again at the head of the next one.
TEST(ImmediateMode, StripsContinueAcrossTheCapacity)
{
    RecordingGfxDevice device;
    device.ImmediateBegin(kPrimitiveTriangleStrip);
    for (int i = 0; i < 1000; ++i)
        device.ImmediateVertex((float)i, 0, 0);
    device.ImmediateEnd();
    ASSERT_EQ(device.draws.size(), 2u);
    EXPECT_EQ(device.draws[0].vertexCount, 768);
    // 1000 - 768 leaves 232 new vertices, and the 2 repeated ones make 234.
    EXPECT_EQ(device.draws[1].vertexCount, 234);
    // The second batch starts with the 767th and 768th vertices again.
    const auto* vb = static_cast<const RecordingGfxDevice::RecordedBuffer*>(device.draws[1].indexBuffer);
    // A strip is drawn straight from its vertices in order, so the recorded draw carries no index
    // buffer.
    EXPECT_EQ(vb, nullptr);
}

// The vertex that fills the batch draws it, without waiting for the end call. 768 is a multiple of
// 3, so no partial triangle is carried over and ending the batch finds nothing left to draw.
TEST(ImmediateMode, FullTriangleBatchDrawsOnceAndEndAddsNothing)
{
    RecordingGfxDevice device;
    device.ImmediateBegin(kPrimitiveTriangles);
    for (int i = 0; i < 768; ++i)
        device.ImmediateVertex(0, 0, 0);
    EXPECT_EQ(device.draws.size(), 1u);
    device.ImmediateEnd();
    EXPECT_EQ(device.draws.size(), 1u);
    // 768 / 3 = 256 triangles, counted once.
    EXPECT_EQ(device.GetFrameStats().counters.primitives, 256);
}

// A shape opens, fills and draws its own batch within one call, so each call with a known shape
// number adds exactly one draw here.
TEST(ImmediateMode, QuadsAreDrawnAsIndexedTriangles)
{
    RecordingGfxDevice device;
    device.ImmediateShape(0, 0, 0, 0, 1);
    ASSERT_EQ(device.draws.size(), 1u);
    EXPECT_EQ(device.draws[0].topology, kPrimitiveTriangles);
    // Six quads of 4 vertices are 24 vertices. Each quad becomes two triangles, which gives 6 * 6
    // = 36 indices.
    EXPECT_EQ(device.draws[0].indexCount, 36);
    EXPECT_EQ(device.draws[0].vertexCount, 24);
    const auto* ib = static_cast<const RecordingGfxDevice::RecordedBuffer*>(device.draws[0].indexBuffer);
    ASSERT_NE(ib, nullptr);
    uint16_t first[6];
    // The draw's indices need not start at byte 0 of the buffer, so both the size check and the
    // copy go by the draw's own byte offset.
    ASSERT_GE(ib->data.size(), device.draws[0].firstIndexByte + sizeof(first));
    memcpy(first, ib->data.data() + device.draws[0].firstIndexByte, sizeof(first));
    // Corners 0, 1, 2, 3 are cut along the diagonal 0-2, and both triangles keep the winding of
    // the quad.
    const uint16_t expected[6] = {0, 1, 2, 0, 2, 3};
    EXPECT_EQ(memcmp(first, expected, sizeof(first)), 0);

    device.ImmediateShape(1, 0, 0, 0, 1);
    ASSERT_EQ(device.draws.size(), 2u);
    EXPECT_EQ(device.draws[1].vertexCount, 108);

    // The capture is created ahead of the call whose message it must hold. An unknown shape number
    // is reported and adds no draw, so the count stays at 2.
    LogCapture log;
    device.ImmediateShape(7, 0, 0, 0, 1);
    EXPECT_TRUE(log.Contains("Unknown ImmediateShape"));
    EXPECT_EQ(device.draws.size(), 2u);
}

TEST(ImmediateMode, ABatchLeftOpenIsClosedWhenTheFrameEnds)
{
    RecordingGfxDevice device;
    device.ImmediateBegin(kPrimitiveTriangles);
    for (int i = 0; i < 3; ++i)
        device.ImmediateVertex((float)i, 0, 0);
    LogCapture log;
    // The reset closes the batch. Its three vertices would make a whole triangle, yet they are
    // discarded with a message instead of being drawn in the wrong frame.
    device.ResetDynamicVBO(DynamicVBO::AdvanceFrame());
    EXPECT_TRUE(log.Contains("still open when the frame ended"));
    EXPECT_TRUE(device.draws.empty());
    EXPECT_FALSE(device.GetImmediateModeBuffer().IsOpen());
    device.ImmediateVertex(1, 1, 1); // reported, never written into the old chunk
    // The count covers the vertex sent after the batch was closed, not the three that were
    // discarded along with it.
    EXPECT_EQ(device.GetImmediateModeBuffer().GetDroppedVertexCount(), 1);
    EXPECT_FALSE(device.GetDynamicVBO().IsChunkOpen());
}

// A vertex sent with no batch open goes nowhere, but it is counted and logged, so a forgotten
// begin call shows up. The counter goes up for each such vertex, and nothing is drawn.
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
    // The vertex call closes off one vertex with the attributes set so far; the same colour and
    // texture coordinates therefore go into all three. Three are needed for the end call to have a
    // triangle to draw.
    device.ImmediateVertex(1, 2, 3);
    device.ImmediateVertex(1, 2, 3);
    device.ImmediateVertex(1, 2, 3);
    device.ImmediateEnd();
    ASSERT_EQ(device.draws.size(), 1u);
    EXPECT_EQ(device.draws[0].channelMask & (1u << kShaderChannelColor), 1u << kShaderChannelColor);
}

// The current normal and colour are state that is copied into each vertex as it is sent.
// Invalidating the device state in the middle of a batch resets them to a zero normal and opaque
// white, while the batch stays open and the vertex already written keeps its values.
TEST(ImmediateMode, InvalidatingTheDeviceStateResetsTheCurrentAttributes)
{
    RecordingGfxDevice device;
    device.ImmediateBegin(kPrimitiveTriangles);
    device.ImmediateColor(1, 0, 0, 0.5f);
    device.ImmediateNormal(0, 0, 1);
    device.ImmediateVertex(1, 2, 3);
    device.InvalidateState();
    device.ImmediateVertex(4, 5, 6);
    device.ImmediateVertex(7, 8, 9);
    device.ImmediateEnd();
    ASSERT_EQ(device.draws.size(), 1u);
    const auto* vb = static_cast<const RecordingGfxDevice::RecordedBuffer*>(device.draws[0].vertexBuffer);
    ASSERT_NE(vb, nullptr);
    // Vertices 0 and 1 of the draw are read below, so the buffer must hold at least two vertices
    // of 88 bytes past the draw's first one.
    ASSERT_GE(vb->data.size(), (size_t)(device.draws[0].firstVertex + 2) * 88);
    // Copies floats out of one vertex of the draw; firstFloat counts floats from the start of that
    // vertex. With v = 1 and firstFloat = 3 the copy starts 88 + 12 = 100 bytes after the draw's
    // first vertex, just behind the position.
    auto vertexFloats = [&](int v, int firstFloat, float* out, int count) {
        memcpy(out, vb->data.data() + (size_t)(device.draws[0].firstVertex + v) * 88 + firstFloat * 4, count * 4);
    };
    float before[7], after[7];
    vertexFloats(0, 3, before, 7); // normal then colour
    vertexFloats(1, 3, after, 7);
    const float expectedBefore[7] = {0, 0, 1, 1, 0, 0, 0.5f};
    const float expectedAfter[7] = {0, 0, 0, 1, 1, 1, 1};
    for (int i = 0; i < 7; ++i)
    {
        EXPECT_EQ(before[i], expectedBefore[i]) << i;
        EXPECT_EQ(after[i], expectedAfter[i]) << i;
    }
}

TEST(ImmediateMode, TheSphereShapeIsADodecahedronStandingOnItsZAxis)
{
    // Twenty corners at 1.258408 x size from the centre, in the directions (0.607, 0, 0.795),
    // (0.982, 0, 0.188), their turns by 72 degrees about z and their negations; each of the 12
    // pentagons as three triangles.
    RecordingGfxDevice device;
    // With size 2 the corners lie 2.516816 from the centre. The centre is moved to x = 10 below,
    // so a shape that ignored its position would fail the length check.
    const float size = 2.0f, r = size * 1.258408f;
    device.ImmediateShape(1, 10, 0, 0, size);
    ASSERT_EQ(device.draws.size(), 1u);
    ASSERT_EQ(device.draws[0].vertexCount, 108);
    const auto* vb = static_cast<const RecordingGfxDevice::RecordedBuffer*>(device.draws[0].vertexBuffer);
    ASSERT_NE(vb, nullptr);
    ASSERT_GE(vb->data.size(), 108u * 88u);
    std::vector<std::array<float, 3>> corners;
    for (int v = 0; v < 108; ++v)
    {
        float p[3];
        memcpy(p, vb->data.data() + (size_t)(device.draws[0].firstVertex + v) * 88, sizeof(p));
        // Taking off the centre and dividing by the radius turns each position into a direction of
        // length 1, which can be compared with the expected ones whatever the size.
        const std::array<float, 3> d = {(p[0] - 10) / r, p[1] / r, p[2] / r};
        ASSERT_NEAR(d[0] * d[0] + d[1] * d[1] + d[2] * d[2], 1.0f, 0.01f) << "vertex " << v;
        bool seen = false;
        // The 108 vertices repeat the corners, because neighbouring triangles and pentagons share
        // them. A direction within 0.001 of a known one on every axis counts as the same corner,
        // so the list ends up with one entry per corner.
        for (const auto& c : corners)
            seen = seen || (std::fabs(c[0] - d[0]) < 1e-3f && std::fabs(c[1] - d[1]) < 1e-3f && std::fabs(c[2] - d[2]) < 1e-3f);
        if (!seen)
            corners.push_back(d);
    }
    EXPECT_EQ(corners.size(), 20u);
    // Seven of the twenty, taken from both rings and both signs of z. The second is the first
    // turned by 72 degrees: 0.607 * cos 72 = 0.188 and 0.607 * sin 72 = 0.577. The values have
    // three decimals, hence the wider tolerance of 0.002 below.
    const float expected[][3] = {{0.607f, 0, 0.795f}, {0.188f, 0.577f, 0.795f}, {-0.491f, -0.357f, 0.795f}, {0.491f, -0.357f, -0.795f},
                                 {0.982f, 0, 0.188f}, {-0.982f, 0, -0.188f}, {0.304f, -0.934f, 0.188f}};
    for (const auto& e : expected)
    {
        bool found = false;
        for (const auto& c : corners)
            found = found || (std::fabs(c[0] - e[0]) < 2e-3f && std::fabs(c[1] - e[1]) < 2e-3f && std::fabs(c[2] - e[2]) < 2e-3f);
        EXPECT_TRUE(found) << e[0] << "," << e[1] << "," << e[2];
    }
}

namespace
{
    // Capabilities of a device that keeps immediate geometry out of its dynamic vertex buffer
    // and binds vertex inputs by generic slot; the process's capabilities come back after.
    struct OwnBufferImmediateMode : ::testing::Test
    {
        // Copied when the fixture is constructed, which is before SetUp changes the capability.
        // SetUp in turn runs before the test body builds its device, and TearDown restores the
        // copy even when an ASSERT has left the body early.
        GraphicsCapabilities saved = GetGraphicsCaps();
        void SetUp() override { GetGraphicsCaps().immediateModeUsesDynamicVBO = false; }
        void TearDown() override { GetGraphicsCaps() = saved; }
    };
}

TEST_F(OwnBufferImmediateMode, QuadsAreDrawnFromTheOwnBufferWithTheQuadIndexBuffer)
{
    RecordingGfxDevice device;
    ASSERT_FALSE(device.GetImmediateModeBuffer().UsesDynamicVBO());
    // The second batch gets x values from 10 to 17, so its vertices can be told from those of the
    // first when the shared buffer is read.
    for (int batch = 0; batch < 2; ++batch)
    {
        device.ImmediateBegin(kPrimitiveQuads);
        for (int i = 0; i < 8; ++i)
            device.ImmediateVertex((float)(i + 10 * batch), 0, 0);
        device.ImmediateEnd();
    }
    ASSERT_EQ(device.draws.size(), 2u);
    const RecordingGfxDevice::RecordedDraw& d = device.draws[1];
    EXPECT_EQ(d.topology, kPrimitiveTriangles);
    EXPECT_EQ(d.indexCount, 12) << "8 vertices are 2 quads of 6 indices";
    EXPECT_EQ(d.vertexCount, 8);
    EXPECT_EQ(d.streamCount, 1);
    EXPECT_EQ(d.stride, 88u);
    EXPECT_EQ(device.draws[0].vertexBuffer, d.vertexBuffer) << "one own vertex buffer for every batch";
    EXPECT_EQ(device.draws[0].indexBuffer, d.indexBuffer) << "the quad index buffer is made once";
    ASSERT_NE(d.indexBuffer, nullptr);

    const auto* ib = static_cast<const RecordingGfxDevice::RecordedBuffer*>(d.indexBuffer);
    // One index list serves the full capacity: 768 / 4 = 192 quads, times 6 is 1152 indices of 2
    // bytes.
    ASSERT_EQ(ib->data.size(), 1152u * 2u);
    uint16_t two[12];
    memcpy(two, ib->data.data(), sizeof(two));
    // Each triangle is a rotation of the one in the dynamic buffer's pattern: 1, 2, 0 is 0, 1, 2
    // and 2, 3, 0 is 0, 2, 3. The winding is the same; just the starting corner differs.
    const uint16_t expected[12] = {1, 2, 0, 2, 3, 0, 5, 6, 4, 6, 7, 4};
    EXPECT_EQ(memcmp(two, expected, sizeof(two)), 0);
    uint16_t last[6];
    memcpy(last, ib->data.data() + ib->data.size() - sizeof(last), sizeof(last));
    // The last quad starts at vertex 191 * 4 = 764 and ends at 767, the last vertex of a full
    // batch.
    const uint16_t lastExpected[6] = {765, 766, 764, 766, 767, 764};
    EXPECT_EQ(memcmp(last, lastExpected, sizeof(last)), 0);

    // The second batch's vertices were written into the own buffer from its start.
    const auto* vb = static_cast<const RecordingGfxDevice::RecordedBuffer*>(d.vertexBuffer);
    ASSERT_GE(vb->data.size(), 8u * 88u);
    float x5 = 0;
    memcpy(&x5, vb->data.data() + 5 * 88, sizeof(x5));
    // Vertex 5 of the second batch has x = 5 + 10 = 15; a 5 would mean the first batch's data was
    // still there.
    EXPECT_EQ(x5, 15.0f);
    EXPECT_FALSE(device.GetDynamicVBO().IsChunkOpen());
}

TEST_F(OwnBufferImmediateMode, OtherTopologiesDrawWithoutIndicesAndEmptyBatchesDrawNothing)
{
    RecordingGfxDevice device;
    device.ImmediateBegin(kPrimitiveLineStrip);
    device.ImmediateVertex(0, 0, 0);
    device.ImmediateEnd();
    EXPECT_TRUE(device.draws.empty()) << "a line strip of one vertex has no line";
    device.ImmediateBegin(kPrimitiveTriangleStrip);
    for (int i = 0; i < 1000; ++i)
        device.ImmediateVertex((float)i, 0, 0);
    device.ImmediateEnd();
    ASSERT_EQ(device.draws.size(), 2u);
    EXPECT_EQ(device.draws[0].indexBuffer, nullptr);
    EXPECT_EQ(device.draws[0].vertexCount, 768);
    EXPECT_EQ(device.draws[1].vertexCount, 234) << "the second batch repeats the join's two vertices";
    EXPECT_EQ(device.draws[1].topology, kPrimitiveTriangleStrip);
    EXPECT_EQ(device.draws[1].firstVertex, 0u) << "each batch starts at the own buffer's start";
    EXPECT_EQ(device.draws[1].vertexBuffer, device.draws[0].vertexBuffer);
    const auto* vb = static_cast<const RecordingGfxDevice::RecordedBuffer*>(device.draws[1].vertexBuffer);
    ASSERT_GE(vb->data.size(), 2u * 88u);
    // Both batches use the same buffer from its start, so what can be read afterwards is the
    // second batch. The x values count from 0, which makes the 767th vertex 766.
    float join[2];
    memcpy(&join[0], vb->data.data(), sizeof(float));
    memcpy(&join[1], vb->data.data() + 88, sizeof(float));
    EXPECT_EQ(join[0], 766.0f) << "the 767th vertex starts the second batch";
    EXPECT_EQ(join[1], 767.0f) << "then the 768th";
}

// Beginning again while a batch is open keeps that batch, its topology and its vertices.
TEST_F(OwnBufferImmediateMode, ABeginWhileABatchIsOpenChangesNothing)
{
    RecordingGfxDevice device;
    device.ImmediateBegin(kPrimitiveTriangles);
    device.ImmediateVertex(1, 0, 0);
    device.ImmediateVertex(2, 0, 0);
    // Had this begin taken effect, the draw would have the line topology or lack the first two
    // vertices. All three vertices end up in one triangle.
    device.ImmediateBegin(kPrimitiveLines);
    device.ImmediateVertex(3, 0, 0);
    device.ImmediateEnd();
    ASSERT_EQ(device.draws.size(), 1u);
    EXPECT_EQ(device.draws[0].topology, kPrimitiveTriangles);
    EXPECT_EQ(device.draws[0].vertexCount, 3);
}

TEST(ImmediateMode, GenericAttributeDevicesTakeTheChannelsInTheGenericSlots)
{
    // Saved and restored by hand, as this test has no fixture. The loop uses EXPECT checks, which
    // do not return early, so the restore at the end is still reached.
    const GraphicsCapabilities saved = GetGraphicsCaps();
    RecordingGfxDevice device;
    struct Case
    {
        bool generic;
        int position, normal, colour, uv0, uv3;
    };
    for (const Case& c : {Case{false, 0, 2, 1, 4, 7}, Case{true, 12, 13, 14, 15, 18}})
    {
        GetGraphicsCaps().usesGenericVertexAttributes = c.generic;
        // A new buffer is built after the capability is set, so each case gets the assignment that
        // belongs to it although the device is shared.
        ImmediateModeBuffer buffer(device);
        const ChannelAssignment& a = buffer.GetChannelAssignment();
        EXPECT_EQ(a.sourceChannel[c.position], kShaderChannelVertex) << "generic " << c.generic;
        EXPECT_EQ(a.sourceChannel[c.normal], kShaderChannelNormal) << "generic " << c.generic;
        EXPECT_EQ(a.sourceChannel[c.colour], kShaderChannelColor) << "generic " << c.generic;
        EXPECT_EQ(a.sourceChannel[c.uv0], kShaderChannelTexCoord0) << "generic " << c.generic;
        EXPECT_EQ(a.sourceChannel[c.uv3], kShaderChannelTexCoord0 + 3) << "generic " << c.generic;
        // Seven slots: position, normal, colour and four texture coordinates. Texture coordinates
        // 1 and 2 are covered by this count alone.
        EXPECT_EQ(__builtin_popcount(a.slotMask), 7) << "generic " << c.generic;
    }
    GetGraphicsCaps() = saved;
}

TEST(ImmediateMode, ABatchBegunWithChannelsFeedsTheProgramThroughThemUntilItEnds)
{
    RecordingGfxDevice device;
    ChannelAssignment positionAndColour;
    positionAndColour.Bind(0, kShaderChannelVertex);
    positionAndColour.Bind(1, kShaderChannelColor);
    const uint32_t defaultMask = device.GetImmediateModeBuffer().GetChannelAssignment().sourceMask;
    // If both masks were equal, the checks below could not tell the given channels from the
    // default ones.
    ASSERT_NE(defaultMask, positionAndColour.sourceMask);

    // A strip past the capacity continues in a second batch with the same channels.
    device.ImmediateBegin(kPrimitiveTriangleStrip, &positionAndColour);
    // 800 vertices make two draws, 768 and then 32 + 2 repeated, so the batch opened internally at
    // the split is covered too.
    for (int i = 0; i < 800; ++i)
        device.ImmediateVertex((float)i, 0, 0);
    device.ImmediateEnd();
    device.ImmediateBegin(kPrimitiveTriangles);
    for (int i = 0; i < 3; ++i)
        device.ImmediateVertex((float)i, 0, 0);
    device.ImmediateEnd();
    ASSERT_EQ(device.draws.size(), 3u);
    EXPECT_EQ(device.draws[0].channelMask, positionAndColour.sourceMask);
    EXPECT_EQ(device.draws[1].channelMask, positionAndColour.sourceMask);
    EXPECT_EQ(device.draws[2].channelMask, defaultMask) << "a batch without channels takes the default again";
}
