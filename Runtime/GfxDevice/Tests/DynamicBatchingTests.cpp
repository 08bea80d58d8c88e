/*
 * Exercises dynamic batching from its rules up to a finished draw. The first two tests call free
 * functions that need no device: the check that decides whether a mesh is small enough, and the
 * writer that rebases and joins indices. The last one runs a batcher on the recording device
 * through Begin, AddMesh and End, then reads the indices and vertices back from the buffers of the
 * recorded draw.
 */
#include "Runtime/GfxDevice/DynamicBatching.h"
#include "Runtime/GfxDevice/Tests/GfxTestHelpers.h"
#include "TestSupport/GfxDevice/RecordingGfxDevice.h"

#include <gtest/gtest.h>

TEST(DynamicBatching, BatchableMeshes)
{
    // Two limits are at work. 301 vertices fail with two mask bits although 2 * 301 = 602 is well
    // below the 4 * 225 = 900 that passes, so the vertex count has its own limit. With four bits,
    // 300 vertices fail because 4 * 300 = 1200 is too much.
    EXPECT_FALSE(IsMeshDynamicBatchable(true, 0x3, 301));
    EXPECT_FALSE(IsMeshDynamicBatchable(true, 0xF, 300));
    EXPECT_TRUE(IsMeshDynamicBatchable(true, 0xF, 225));
    EXPECT_FALSE(IsMeshDynamicBatchable(false, 0x1, 3));
    EXPECT_EQ(GetMaxStaticBatchIndices(), 49152);
}

TEST(DynamicBatching, StripsAreStitched)
{
    uint16_t out[32] = {};
    const uint16_t a[4] = {0, 1, 2, 3};
    const uint16_t b[5] = {10, 11, 12, 13, 14};
    int n = WriteBatchIndices(out, a, 4, 0, 0, true);
    EXPECT_EQ(n, 4);
    // The second strip's vertices start at 4 in the batch; its source starts at vertex 10.
    const int m = WriteBatchIndices(out + n, b, 5, 10, 4, true);
    EXPECT_EQ(m, 2 + 5 + 1);
    // The join repeats the last index (3) and the new strip's first (4), giving triangles without
    // area. Source index 10 becomes 10 - 10 + 4 = 4. The odd strip gets one more 8, so the total
    // stays even and a following strip would keep its winding.
    const uint16_t expected[12] = {0, 1, 2, 3, 3, 4, 4, 5, 6, 7, 8, 8};
    EXPECT_EQ(memcmp(out, expected, sizeof(expected)), 0);
}

TEST(DynamicBatching, MeshesAreTransformedIntoOneDraw)
{
    RecordingGfxDevice device;
    struct V { float pos[3]; uint32_t color; };
    const V verts[3] = {{{0, 0, 0}, 0xFF0000FF}, {{1, 0, 0}, 0xFF00FF00}, {{0, 1, 0}, 0xFFFF0000}};
    BatchVertexSource src;
    src.data = reinterpret_cast<const uint8_t*>(verts);
    src.dataSize = sizeof(verts);
    src.stride = sizeof(V);
    // The 4 bytes after the position are copied as they are; the position is transformed.
    src.copyOffset = 12;
    src.copyBytes = 4;
    const uint16_t tri[3] = {0, 1, 2};
    VertexChannelsLayout layout;
    layout.channels[kShaderChannelVertex] = ChannelInfo{0, 0, kChannelFormatFloat, 3};
    layout.channels[kShaderChannelColor] = ChannelInfo{0, 12, kChannelFormatColor, 4};
    ChannelAssignment ch;
    ch.Bind(0, kShaderChannelVertex);
    ch.Bind(1, kShaderChannelColor);
    DynamicBatcher& batcher = device.GetDynamicBatcher();
    ASSERT_TRUE(batcher.Begin(layout, ch, src.BatchStride(), 6, 6, kPrimitiveTriangles));
    Matrix4x4f move;
    move.SetPosition(Vector3f(10, 0, 0));
    batcher.AddMesh(Matrix4x4f(), src, 0, 3, tri, 3);
    batcher.AddMesh(move, src, 0, 3, tri, 3);
    {
        LogCapture log;
        // Index 7 lies outside the 3 vertices. The mesh is left out whole, and the batch goes on
        // with the other two.
        const uint16_t bad[3] = {0, 1, 7};
        batcher.AddMesh(move, src, 0, 3, bad, 3);
        EXPECT_TRUE(log.Contains("outside the mesh's vertex range"));
    }
    batcher.End(0);
    ASSERT_EQ(device.draws.size(), 1u);
    EXPECT_EQ(device.draws[0].indexCount, 6);
    EXPECT_EQ(device.draws[0].vertexCount, 6);
    EXPECT_EQ(device.GetFrameStats().counters.dynamicBatchedObjects, 2);
    EXPECT_GT(device.GetFrameStats().counters.dynamicBatchingTicks, 0u) << "the time between begin and end is counted";
    const auto* ib = static_cast<const RecordingGfxDevice::RecordedBuffer*>(device.draws[0].indexBuffer);
    uint16_t indices[6];
    memcpy(indices, ib->data.data() + device.draws[0].firstIndexByte, sizeof(indices));
    // The second mesh's indices 0 to 2 are moved past the first mesh's 3 vertices and become 3 to
    // 5.
    EXPECT_EQ(indices[3], 3);
    EXPECT_EQ(indices[5], 5);
    // The second mesh was moved by 10 along x; colours were copied unchanged.
    const auto* vb = static_cast<const RecordingGfxDevice::RecordedBuffer*>(device.draws[0].vertexBuffer);
    ASSERT_NE(vb, nullptr);
    EXPECT_EQ(device.draws[0].stride, 16u);
    // The batch may start anywhere in the vertex buffer, so reads are relative to baseVertex.
    const size_t first = (size_t)device.draws[0].baseVertex * 16;
    ASSERT_GE(vb->data.size(), first + 6u * 16u);
    float x4;
    uint32_t color4;
    // Vertex 4 of the batch is vertex 1 of the second mesh: x = 1 + 10 = 11.
    memcpy(&x4, vb->data.data() + first + 4 * 16, 4);
    memcpy(&color4, vb->data.data() + first + 4 * 16 + 12, 4);
    EXPECT_FLOAT_EQ(x4, 11.0f);
    EXPECT_EQ(color4, 0xFF00FF00u);
}
