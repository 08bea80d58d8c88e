// The dynamic vertex buffer over a device's own buffers, on the recording device: where chunks
// land in the shared buffers, how buffers grow, quads, frames and handles.
#include "Runtime/GfxDevice/DynamicVBO.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/Tests/GfxTestHelpers.h"
#include "TestSupport/GfxDevice/RecordingGfxDevice.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

namespace
{
    using Buffer = RecordingGfxDevice::RecordedBuffer;

    // Vertices of stride bytes, each byte the value; released with every vertex used.
    DynamicVBOChunkHandle Fill(DynamicVBO& vbo, uint32_t stride, uint32_t vertices, uint8_t value,
                               int primitive = kPrimitiveTriangles)
    {
        DynamicVBOChunkHandle h;
        // EXPECT rather than ASSERT, since ASSERT cannot be used in a function that returns a
        // value. That is why vertexData is checked before the memset.
        EXPECT_TRUE(vbo.GetChunk(stride, vertices, 0, (uint32_t)primitive, h));
        if (h.vertexData)
            memset(h.vertexData, value, (size_t)stride * vertices);
        vbo.ReleaseChunk(h, vertices, 0);
        return h;
    }

    // A declaration with a single position of two floats, 8 bytes. It fits the chunks drawn here
    // whatever their stride, because the stride comes from the chunk and none of them is below 8.
    struct DrawSetup
    {
        ChannelAssignment channels;
        VertexDeclaration* decl = nullptr;
        explicit DrawSetup(GfxDevice& device)
        {
            VertexChannelsLayout layout;
            layout.channels[kShaderChannelVertex] = ChannelInfo{0, 0, kChannelFormatFloat, 2};
            decl = device.GetVertexDeclaration(layout);
            channels.Bind(0, kShaderChannelVertex);
        }
        static constexpr uint32_t kMask = 1u << kShaderChannelVertex;
    };
}

TEST(DynamicVBO, RequestsThatCannotBeMetAreRefused)
{
    RecordingGfxDevice device;
    DynamicVBO& vbo = device.GetDynamicVBO();
    struct Case { const char* name; uint32_t stride, vertices, indices, primitive; };
    // 16 * 0xFFFFFFFF bytes do not fit in 32 bits, so the size must not be computed with
    // wrap-around. A 16-bit index reaches vertices 0 to 65535, which rules out 70000 vertices with
    // indices. The quads ask for no indices but get generated ones, so the same limit holds for
    // them.
    const Case cases[] = {
        {"no stride", 0, 10, 0, kPrimitiveTriangles},
        {"no vertices", 16, 0, 0, kPrimitiveTriangles},
        {"unbounded vertex bytes", 16, 0xFFFFFFFFu, 0, kPrimitiveTriangles},
        {"16-bit indices past 65536 vertices", 16, 70000, 3, kPrimitiveTriangles},
        {"quads made into indexed triangles past 65536 vertices", 16, 70000, 0, kPrimitiveQuads},
        {"unknown primitive", 16, 3, 0, 99},
    };
    LogCapture log;
    for (const Case& c : cases)
    {
        // A new handle for each case, so the null pointers checked below cannot be affected by an
        // earlier request.
        DynamicVBOChunkHandle h;
        EXPECT_FALSE(vbo.GetChunk(c.stride, c.vertices, c.indices, c.primitive, h)) << c.name;
        EXPECT_EQ(h.vertexData, nullptr) << c.name;
        EXPECT_EQ(h.indexData, nullptr) << c.name;
    }
    EXPECT_TRUE(log.Contains("is not possible"));

    DynamicVBOChunkHandle open;
    ASSERT_TRUE(vbo.GetChunk(12, 3, 3, kPrimitiveTriangles, open));
    DynamicVBOChunkHandle second;
    // The refused request must not disturb the chunk that is open: it is still released normally
    // afterwards.
    EXPECT_FALSE(vbo.GetChunk(12, 3, 0, kPrimitiveTriangles, second)) << "one chunk open at a time";
    EXPECT_TRUE(log.Contains("already open"));
    vbo.ReleaseChunk(open, 3, 3);
    EXPECT_FALSE(vbo.IsChunkOpen());
}

TEST(DynamicVBO, ChunksShareBuffersAtWholeVertices)
{
    RecordingGfxDevice device;
    GenericDynamicVBO vbo(device, kGfxBufferUsageStream, 1048576, 65536);
    // 5 vertices of 16 bytes end at 80; the next chunk's 24-byte vertices start at 96.
    const DynamicVBOChunkHandle a = Fill(vbo, 16, 5, 0x11);
    const DynamicVBOChunkHandle b = Fill(vbo, 24, 10, 0x22);
    const DynamicVBOChunk* ra = vbo.GetChunkRecord(a, false);
    const DynamicVBOChunk* rb = vbo.GetChunkRecord(b, false);
    ASSERT_NE(ra, nullptr);
    ASSERT_NE(rb, nullptr);
    EXPECT_EQ(ra->vertexOffset, 0u);
    // Draws address the buffer in whole vertices, so a chunk has to start at a multiple of its own
    // stride. 80 is not a multiple of 24; 96 is.
    EXPECT_EQ(rb->vertexOffset, 96u);
    EXPECT_EQ(ra->vertexBuffer, rb->vertexBuffer);
    ASSERT_EQ(vbo.GetVertexBufferCount(), 1u);
    EXPECT_EQ(vbo.GetVertexBuffer(0)->size, 1048576u) << "the first 100 bytes make a 1 MiB buffer";

    // Each chunk draws its own bytes: the second from vertex 96 / 24 = 4.
    DrawSetup setup(device);
    vbo.DrawChunk(a, setup.channels, setup.kMask, setup.decl);
    vbo.DrawChunk(b, setup.channels, setup.kMask, setup.decl);
    ASSERT_EQ(device.draws.size(), 2u);
    EXPECT_EQ(device.draws[0].firstVertex, 0u);
    EXPECT_EQ(device.draws[1].firstVertex, 4u);
    EXPECT_EQ(device.draws[1].vertexCount, 10);
    EXPECT_EQ(device.draws[1].stride, 24u);
    const Buffer* vb = static_cast<const Buffer*>(device.draws[1].vertexBuffer);
    // Byte 79 is the last of the first chunk (5 * 16 = 80). The second chunk covers 10 * 24 = 240
    // bytes, from 96 to 96 + 239.
    EXPECT_EQ(vb->data[79], 0x11);
    EXPECT_EQ(vb->data[96], 0x22);
    EXPECT_EQ(vb->data[96 + 239], 0x22);

    // A part of a chunk: bytes within it, and a part reaching past it is refused.
    DynamicVBODrawParams part;
    part.stride = 24;
    // The offset counts from the start of the chunk: 48 / 24 = 2 vertices in, plus the chunk's own
    // start at vertex 4, gives vertex 6.
    part.firstVertexByte = 48;
    part.vertexCount = 3;
    vbo.DrawChunk(b, setup.channels, setup.kMask, setup.decl, &part);
    ASSERT_EQ(device.draws.size(), 3u);
    EXPECT_EQ(device.draws[2].firstVertex, 6u);
    LogCapture log;
    // 2 + 9 = 11 vertices reach past the chunk's 10. The check is against the chunk and not the
    // buffer, which has plenty of room left.
    part.vertexCount = 9;
    vbo.DrawChunk(b, setup.channels, setup.kMask, setup.decl, &part);
    EXPECT_EQ(device.draws.size(), 3u);
    EXPECT_TRUE(log.Contains("outside the chunk"));
}

TEST(DynamicVBO, BuffersGrowByTheirModeAndAChunkThatWouldFillOneMovesOn)
{
    RecordingGfxDevice device;
    {
        // Shared buffers: powers of two above the floor; ending exactly at the end moves on.
        GenericDynamicVBO vbo(device, kGfxBufferUsageStream, 128, 0);
        // Each chunk takes 4 * 16 = 64 bytes. The second would end at 64 + 64 = 128, exactly the
        // buffer's size, and that already sends it to a new buffer at offset 0.
        const DynamicVBOChunkHandle a = Fill(vbo, 16, 4, 1);
        const DynamicVBOChunkHandle b = Fill(vbo, 16, 4, 2);
        EXPECT_EQ(vbo.GetChunkRecord(b, false)->vertexOffset, 0u);
        EXPECT_NE(vbo.GetChunkRecord(a, false)->vertexBuffer, vbo.GetChunkRecord(b, false)->vertexBuffer);
        Fill(vbo, 1024, 1536, 3); // 1.5 MiB
        ASSERT_EQ(vbo.GetVertexBufferCount(), 3u);
        EXPECT_EQ(vbo.GetVertexBuffer(0)->size, 128u);
        // 1.5 MiB is far above the 128-byte floor and rounds up to the next power of two.
        EXPECT_EQ(vbo.GetVertexBuffer(2)->size, 2u << 20);
    }
    {
        // One buffer per chunk, sized to each chunk, also down.
        GenericDynamicVBO vbo(device, kGfxBufferUsageDynamic, 0, 0);
        Fill(vbo, 16, 10, 1);
        // AdvanceFrame returns the frame that has just ended, and NewFrame takes that number. From
        // then on the buffer can be used again.
        vbo.NewFrame(DynamicVBO::AdvanceFrame());
        Fill(vbo, 16, 4, 1);
        ASSERT_EQ(vbo.GetVertexBufferCount(), 1u);
        // The 160-byte buffer of the previous frame is reused and shrinks to 4 * 16 = 64 bytes
        // instead of keeping its larger size.
        EXPECT_EQ(vbo.GetVertexBuffer(0)->size, 64u);
        // The first buffer is taken for this frame, so a second chunk needs another one.
        Fill(vbo, 16, 4, 1);
        EXPECT_EQ(vbo.GetVertexBufferCount(), 2u);
    }
    // Both dynamic buffers went out of scope with their blocks, so the device should have no
    // vertex buffer left.
    EXPECT_EQ(device.CountBuffers(kGfxBufferVertex), 0) << "a destroyed buffer deletes its device buffers";
}

TEST(DynamicVBO, QuadsBecomeTrianglesWhereTheDeviceHasNoQuads)
{
    RecordingGfxDevice device;
    GenericDynamicVBO vbo(device, kGfxBufferUsageStream, 0, 0);
    DrawSetup setup(device);
    struct Case { const char* name; uint32_t vertices; std::vector<uint16_t> quadIndices; std::vector<uint16_t> expected; };
    // Each quad a, b, c, d becomes the triangles a, b, c and a, c, d. Leftovers that do not fill a
    // quad are dropped: 6 vertices give 6 / 4 = 1 quad and 6 indices, and 9 quad indices give 2
    // quads and 12 indices, without the trailing 1.
    const Case cases[] = {
        {"six vertices: one quad, the last two dropped", 6, {}, {0, 1, 2, 0, 2, 3}},
        {"eight vertices", 8, {}, {0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7}},
        {"the caller's quad indices", 8, {4, 5, 6, 7, 0, 1, 2, 3, 1}, {4, 5, 6, 4, 6, 7, 0, 1, 2, 0, 2, 3}},
        {"fewer than four: nothing", 3, {}, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        device.draws.clear();
        DynamicVBOChunkHandle h;
        // An index count of 0 asks for plain quads in vertex order. The triangle indices are then
        // generated, although the caller never gets to write any.
        ASSERT_TRUE(vbo.GetChunk(8, c.vertices, (uint32_t)c.quadIndices.size(), kPrimitiveQuads, h));
        memset(h.vertexData, 0, (size_t)8 * c.vertices);
        if (!c.quadIndices.empty())
        {
            ASSERT_NE(h.indexData, nullptr);
            memcpy(h.indexData, c.quadIndices.data(), c.quadIndices.size() * 2);
        }
        vbo.ReleaseChunk(h, c.vertices, (uint32_t)c.quadIndices.size());
        const DynamicVBOChunk* r = vbo.GetChunkRecord(h, false);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->primitiveType, kPrimitiveTriangles);
        EXPECT_EQ(r->indexCount, c.expected.size());
        vbo.DrawChunk(h, setup.channels, setup.kMask, setup.decl);
        // The chunk is valid but has no indices, so drawing it must do nothing; there is no draw
        // to look at further down.
        if (c.expected.empty())
        {
            EXPECT_TRUE(device.draws.empty());
            continue;
        }
        ASSERT_EQ(device.draws.size(), 1u);
        EXPECT_EQ(device.draws[0].topology, kPrimitiveTriangles);
        const Buffer* ib = static_cast<const Buffer*>(device.draws[0].indexBuffer);
        ASSERT_NE(ib, nullptr);
        std::vector<uint16_t> got(c.expected.size());
        // The chunk's indices need not start at the beginning of the index buffer, so the draw's
        // byte offset is added.
        memcpy(got.data(), ib->data.data() + device.draws[0].firstIndexByte, got.size() * 2);
        EXPECT_EQ(got, c.expected);
    }
}

TEST(DynamicVBO, HandlesLastOneFrameAndTheBuffersAreReusedFromTheStart)
{
    RecordingGfxDevice device;
    DynamicVBO& vbo = device.GetDynamicVBO();
    DrawSetup setup(device);
    DynamicVBOChunkHandle first = Fill(vbo, 16, 8, 0xA1);
    Fill(vbo, 16, 8, 0xA2);
    const int32_t firstId = first.id;
    EXPECT_TRUE(vbo.IsHandleValid(first));
    EXPECT_EQ(first.frame, DynamicVBO::GetCurrentFrame());
    const GfxBuffer* buffer = vbo.GetChunkRecord(first, false)->vertexBuffer;

    // An indexed chunk released with no indices draws nothing.
    DynamicVBOChunkHandle indexed;
    // Asking for indices makes the chunk an indexed one. Releasing it with 0 used must not turn it
    // into a plain draw of its 3 vertices.
    ASSERT_TRUE(vbo.GetChunk(16, 3, 3, kPrimitiveTriangles, indexed));
    vbo.ReleaseChunk(indexed, 3, 0);
    vbo.DrawChunk(indexed, setup.channels, setup.kMask, setup.decl);
    EXPECT_TRUE(device.draws.empty());

    // The frame number moves on first, then the device's dynamic buffer is told which frame ended.
    // Handles carry the frame they were made in, so those of the ended frame no longer match.
    const uint32_t ended = DynamicVBO::AdvanceFrame();
    device.ResetDynamicVBO(ended);
    EXPECT_FALSE(vbo.IsHandleValid(first)) << "a handle of the frame that ended";
    vbo.DrawChunk(first, setup.channels, setup.kMask, setup.decl);
    EXPECT_TRUE(device.draws.empty());

    // The old handle gets a new chunk; the frame's first chunk lands at the start of the same
    // buffer, and no buffer is created.
    const int created = device.CountBuffers(kGfxBufferVertex);
    // Passing in an outdated handle is allowed: it is filled in again with the new frame and a new
    // id.
    ASSERT_TRUE(vbo.GetChunk(16, 4, 0, kPrimitiveTriangles, first));
    EXPECT_EQ(first.frame, ended + 1);
    EXPECT_EQ(first.id, 0) << "ids restart with the frame";
    (void)firstId;
    memset(first.vertexData, 0xB1, 64);
    vbo.ReleaseChunk(first, 4, 0);
    const DynamicVBOChunk* r = vbo.GetChunkRecord(first, false);
    EXPECT_EQ(r->vertexBuffer, buffer);
    EXPECT_EQ(r->vertexOffset, 0u);
    EXPECT_EQ(device.CountBuffers(kGfxBufferVertex), created);
    vbo.DrawChunk(first, setup.channels, setup.kMask, setup.decl);
    ASSERT_EQ(device.draws.size(), 1u);
    const Buffer* vb = static_cast<const Buffer*>(device.draws[0].vertexBuffer);
    EXPECT_EQ(vb->data[0], 0xB1);
    // The earlier chunk had filled 8 * 16 = 128 bytes with 0xA1. The new one covers the first 64,
    // so byte 64 still shows the old value.
    EXPECT_EQ(vb->data[64], 0xA1) << "only the bytes used were written";

    // A chunk left open when the frame ends is dropped, its write ended.
    DynamicVBOChunkHandle open;
    ASSERT_TRUE(vbo.GetChunk(16, 4, 0, kPrimitiveTriangles, open));
    LogCapture log;
    device.ResetDynamicVBO(DynamicVBO::AdvanceFrame());
    EXPECT_TRUE(log.Contains("still open"));
    EXPECT_FALSE(vbo.IsChunkOpen());
    // Succeeds only if the dropped chunk no longer counts as open, because a second chunk would be
    // refused.
    Fill(vbo, 16, 4, 0xC1);
}

TEST(DynamicVBO, ABufferMadeOffTheMainThreadKeepsItsHandlesAcrossFrames)
{
    RecordingGfxDevice device;
    DrawSetup setup(device);
    // Made and used on another thread, as the render thread does.
    std::thread([&] {
        GenericDynamicVBO vbo(device, kGfxBufferUsageStream, 0, 0);
        // The thread that creates the buffer makes the difference: handles from one made off the
        // main thread are not tied to the current frame.
        EXPECT_TRUE(vbo.HasFrameIndependentHandles());
        DynamicVBOChunkHandle own = Fill(vbo, 8, 3, 1);
        // The frame field holds just the marker bit and no frame number, so advancing the frame
        // does not by itself make the handle invalid.
        EXPECT_EQ(own.frame, DynamicVBO::kFrameIndependentBit);
        // A handle recorded on the main thread in some earlier frame keeps its id here.
        DynamicVBOChunkHandle recorded;
        // An id chosen elsewhere, with a frame that differs from the current one. GetChunk must
        // file the chunk under this id instead of giving out its own, or draws recorded with the
        // handle would not find it.
        recorded.id = 5;
        recorded.frame = DynamicVBO::GetCurrentFrame() + 7;
        ASSERT_TRUE(vbo.GetChunk(8, 3, 0, kPrimitiveTriangles, recorded));
        EXPECT_EQ(recorded.id, 5);
        memset(recorded.vertexData, 2, 24);
        vbo.ReleaseChunk(recorded, 3, 0);
        EXPECT_TRUE(vbo.IsHandleValid(recorded));
        vbo.DrawChunk(recorded, setup.channels, setup.kMask, setup.decl);
        EXPECT_EQ(device.draws.size(), 1u);
        // The end of the recorded handle's frame forgets it; the own table restarts its ids.
        vbo.NewFrame(recorded.frame & 0xFFFF);
        vbo.DrawChunk(recorded, setup.channels, setup.kMask, setup.decl);
        vbo.DrawChunk(own, setup.channels, setup.kMask, setup.decl);
        // Still the one draw from before: neither the recorded handle nor the buffer's own one
        // finds a chunk any more.
        EXPECT_EQ(device.draws.size(), 1u);
        DynamicVBOChunkHandle fresh;
        ASSERT_TRUE(vbo.GetChunk(8, 3, 0, kPrimitiveTriangles, fresh));
        EXPECT_EQ(fresh.id, 0);
        // The join right after this keeps the test's locals, which the lambda captures by
        // reference, alive while the thread runs, and means that the device is used by one thread
        // at a time. A failed ASSERT inside leaves just the lambda.
        vbo.ReleaseChunk(fresh, 3, 0);
    }).join();
}
