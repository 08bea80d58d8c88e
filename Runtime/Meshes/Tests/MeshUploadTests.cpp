/*
 * Checks what a mesh hands to the graphics device: converted index lists, vertex streams, skin
 * buffers, default streams and draw layouts. A recording device keeps the uploaded bytes, so the
 * tests can compare them with what the mesh was given. Later tests put a threaded client or other
 * devices in its place, to follow block references and buffer ownership when the device changes.
 * Meshes release their buffers through the current device, so a device has to stay installed until
 * the meshes using it are gone or moved.
 */
#include "Runtime/Meshes/Tests/MeshTestSupport.h"

#include <memory>
#include <set>

#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Meshes/MeshRenderingData.h"
#include "Runtime/Meshes/VertexLayout.h"
#include "TestSupport/GfxDevice/RecordingGfxDevice.h"

namespace
{
class MeshUploadTest : public MeshTest
{
protected:
    void SetUp() override
    {
        // The base fixture builds the class registry and log capture first; the device goes in
        // before a test makes a mesh.
        MeshTest::SetUp();
        SetGfxDevice(&m_Device);
    }
    void TearDown() override
    {
        MeshTest::TearDown(); // meshes release their buffers through the device
        SetGfxDevice(nullptr);
    }
    // Reads a recorded index buffer as 16-bit values. The cast holds for buffers made by a
    // RecordingGfxDevice; one from the threaded client has to be unwrapped first.
    static std::vector<uint16_t> Indices(GfxBuffer* buffer)
    {
        const auto* b = static_cast<const RecordingGfxDevice::RecordedBuffer*>(buffer);
        std::vector<uint16_t> out(b->data.size() / 2);
        std::memcpy(out.data(), b->data.data(), out.size() * 2);
        return out;
    }
    // Tests that install another device put this one back before they end, because TearDown cleans
    // up meshes through whichever device is current.
    RecordingGfxDevice m_Device;
};
} // namespace

TEST_F(MeshUploadTest, StripAndQuadSubMeshesGetATriangleListForm)
{
    struct Case
    {
        const char* what;
        int topology;
        std::vector<uint16_t> indices;
        // The triangle list that the upload puts after the sub-mesh's own indices in the same
        // buffer.
        std::vector<uint16_t> appended;
        bool hullStage;
        uint32_t drawnTopology;
    };
    // Every second strip triangle has two corners swapped to keep its winding: 0, 1, 2 then 2, 1,
    // 3 then 2, 3, 4. In the degenerate strip the triangle 0, 0, 1 is dropped, but the next still
    // counts as second and becomes 1, 0, 2. Five quad indices make one quad, and the fifth is
    // ignored.
    const Case cases[] = {
        {"strip", kPrimitiveTriangleStrip, {0, 1, 2, 3, 4}, {0, 1, 2, 2, 1, 3, 2, 3, 4}, false, kPrimitiveTriangleStrip},
        {"strip with a degenerate start", kPrimitiveTriangleStrip, {0, 0, 1, 2}, {1, 0, 2}, true, kPrimitiveTriangles},
        {"quads drop a partial quad", kPrimitiveQuads, {0, 1, 2, 3, 4}, {0, 1, 2, 0, 2, 3}, false, kPrimitiveTriangles},
        {"quads stay quads for a hull stage", kPrimitiveQuads, {0, 1, 2, 3}, {0, 1, 2, 0, 2, 3}, true, kPrimitiveQuads},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Mesh* mesh = MakeMesh();
        std::vector<Vector3f> p(5, Vector3f(0, 0, 0));
        ASSERT_TRUE(mesh->SetVertices(p.data(), 5));
        ASSERT_TRUE(mesh->SetIndices16(c.indices.data(), c.indices.size(), 0, c.topology));
        mesh->UploadBuffers();
        std::vector<uint16_t> expected = c.indices;
        expected.insert(expected.end(), c.appended.begin(), c.appended.end());
        EXPECT_EQ(expected, Indices(mesh->GetRenderingData()->m_IndexBuffer));
        const SubMesh& sm = mesh->GetSubMesh(0);
        // The converted list starts where the sub-mesh's indices end, for example at byte 5 * 2 =
        // 10 for the first strip.
        EXPECT_EQ(c.indices.size() * 2, sm.convertedFirstByte);
        EXPECT_EQ(c.appended.size(), sm.convertedIndexCount);
        uint32_t range[7];
        mesh->GetSubMeshDrawRange(0, c.hullStage, range);
        // A hull stage turns the choice round: strips are drawn from the triangle list and quads
        // as they are. Without one, strips stay strips and quads use the list.
        EXPECT_EQ(c.drawnTopology, range[0]);
        // The upload clears both change bits, which a new mesh starts with.
        EXPECT_EQ(0u, mesh->GetStateBits() & (kMeshVerticesDirty | kMeshIndicesDirty));
    }
}

TEST_F(MeshUploadTest, NonReadableMeshesDrawFromTheDeviceOnly)
{
    Mesh* mesh = MakeMesh("Static");
    BuildQuad(*mesh);
    mesh->SetIsReadable(false);
    // Activation uploads the mesh and then gives up its CPU vertices and indices, because it is
    // not readable. The vertex count has to survive, since drawing needs it.
    mesh->PostLoadActivate(0);
    EXPECT_EQ(nullptr, mesh->GetVertexData().GetDataPtr());
    EXPECT_TRUE(mesh->GetSharedData().m_IndexBuffer.empty());
    EXPECT_EQ(4u, mesh->GetVertexCount());
    MeshBuffers buffers;
    ASSERT_TRUE(mesh->GetMeshBuffers(buffers, mesh->GetChannelMask(), nullptr, false));
    EXPECT_EQ(1u, buffers.streamCount);
    // Position 12, normal 12 and coordinates 8 bytes make 32 per vertex.
    EXPECT_EQ(32u, buffers.streams[0].stride);
    const auto* vb = static_cast<const RecordingGfxDevice::RecordedBuffer*>(buffers.streams[0].buffer);
    EXPECT_EQ(4u * 32u, vb->data.size());
    EXPECT_EQ((std::vector<uint16_t>{0, 1, 2, 0, 2, 3}), Indices(buffers.indexBuffer));

    // A skinned mesh keeps its CPU copies: skinning reads them.
    Mesh* skinned = MakeMesh("Skinned");
    BuildQuad(*skinned);
    skinned->GetSharedData().m_Skin.resize_initialized(4);
    skinned->SetIsReadable(false);
    skinned->PostLoadActivate(0);
    // The same steps as for the static mesh, yet the vertex data is still there because of the
    // skin weights.
    EXPECT_NE(nullptr, skinned->GetVertexData().GetDataPtr());

    // A mesh whose indices are emptied gives up its device index buffer at the next upload.
    Mesh* emptied = MakeMesh();
    BuildQuad(*emptied);
    emptied->UploadBuffers();
    ASSERT_NE(nullptr, emptied->GetRenderingData()->m_IndexBuffer);
    emptied->SetSubMeshCount(0);
    // Marks the indices as changed without naming a vertex channel, so the next upload looks at
    // the index buffer again.
    emptied->SetChannelsDirty(0, true);
    emptied->UploadBuffers();
    EXPECT_EQ(nullptr, emptied->GetRenderingData()->m_IndexBuffer);
}

// Activation brings the colours into the device's byte order (marked on the mesh, so a write
// takes them back to the stored order) and the device buffer holds them in that order.
TEST_F(MeshUploadTest, ActivationHandsTheDeviceItsColourOrder)
{
    Mesh* mesh = MakeMesh();
    BuildQuad(*mesh);
    const uint32_t colors[4] = {0x11223344, 0x55667788, 0x99AABBCC, 0xDDEEFF00};
    ASSERT_TRUE(mesh->SetColors32(colors, 4));
    // The mark must start clear, or the check after the upload would prove nothing.
    ASSERT_EQ(0, mesh->GetStateBits() & kMeshColorsInDeviceOrder);
    mesh->UploadMeshData(false);
    EXPECT_NE(0, mesh->GetStateBits() & kMeshColorsInDeviceOrder);
    MeshBuffers buffers;
    ASSERT_TRUE(mesh->GetMeshBuffers(buffers, mesh->GetChannelMask(), nullptr, false));
    const VertexData& vd = mesh->GetVertexData();
    const ChannelInfo& channel = vd.GetChannel(kShaderChannelColor);
    // Makes sure the colour stream exists among the fetched ones before it is used as an array
    // index.
    ASSERT_LT(channel.stream, buffers.streamCount);
    const auto* vb = static_cast<const RecordingGfxDevice::RecordedBuffer*>(buffers.streams[channel.stream].buffer);
    for (uint32_t v = 0; v < 4; ++v)
    {
        uint32_t drawn = 0;
        // A vertex's colour lies at v times the stream's stride plus the channel's offset within
        // the vertex.
        std::memcpy(&drawn, vb->data.data() + v * vd.GetStream(channel.stream).stride + channel.offset, 4);
        EXPECT_EQ(colors[v], drawn) << v;
    }
}

TEST_F(MeshUploadTest, DrawBuffersHoldAtMostFourStreams)
{
    Mesh* mesh = MakeMesh();
    BuildQuad(*mesh);
    // The weights go in before the colours: adding the colour channel lays the vertices out again,
    // and by then the mesh counts as skinned.
    mesh->GetSharedData().m_Skin.resize_initialized(4); // skinned layout: two streams
    const uint32_t colors[4] = {};
    ASSERT_TRUE(mesh->SetColors32(colors, 4));
    // Without a second stream the sums below would not reach the limit of four.
    ASSERT_NE(0u, mesh->GetVertexData().GetStream(1).channelMask);
    Mesh* extra = MakeMesh();
    BuildQuad(*extra);
    extra->GetSharedData().m_Skin.resize_initialized(4);
    ASSERT_TRUE(extra->SetColors32(colors, 4));
    MeshBuffers buffers;
    ASSERT_TRUE(mesh->GetMeshBuffers(buffers, mesh->GetChannelMask(), extra, false));
    EXPECT_EQ(2u, buffers.streamCount); // the extra mesh has no device streams before its upload
    extra->UploadBuffers();
    ASSERT_TRUE(mesh->GetMeshBuffers(buffers, mesh->GetChannelMask(), extra, false));
    // Two streams from the mesh and two from the uploaded extra mesh fill the record exactly.
    EXPECT_EQ(4u, buffers.streamCount);
    Mesh* third = MakeMesh();
    BuildQuad(*third);
    third->GetSharedData().m_Skin.resize_initialized(4);
    ASSERT_TRUE(third->SetColors32(colors, 4));
    third->UploadBuffers();
    ASSERT_TRUE(mesh->GetMeshBuffers(buffers, mesh->GetChannelMask(), third, true));
    EXPECT_EQ(4u, buffers.streamCount); // the extra streams are refused, not written past the record

    Mesh* empty = MakeMesh();
    // The record still holds four streams from the call above. A failed fetch must empty it, so
    // that a caller does not draw with leftovers.
    EXPECT_FALSE(empty->GetMeshBuffers(buffers, 0, nullptr, false));
    EXPECT_EQ(0u, buffers.streamCount);
    EXPECT_EQ(nullptr, buffers.indexBuffer);
}

TEST_F(MeshUploadTest, SkinBuffersHoldTheReducedInfluences)
{
    Mesh* mesh = MakeMesh();
    BuildQuad(*mesh);
    mesh->GetSharedData().m_Skin.resize_initialized(4);
    mesh->GetSharedData().m_Skin[1].weight[0] = 0.5f;
    mesh->GetSharedData().m_Skin[1].weight[1] = 0.5f;
    GfxBuffer* two = mesh->GetSkinBuffer(2);
    ASSERT_NE(nullptr, two);
    // The buffer is made once for each influence count and handed out again while the weights stay
    // the same.
    EXPECT_EQ(two, mesh->GetSkinBuffer(2));
    // Two weights and two bone indices of 4 bytes each make 16 bytes per vertex. With one
    // influence just the 4-byte index remains.
    EXPECT_EQ(4u * 16u, static_cast<const RecordingGfxDevice::RecordedBuffer*>(two)->data.size());
    EXPECT_EQ(4u * 4u, static_cast<const RecordingGfxDevice::RecordedBuffer*>(mesh->GetSkinBuffer(1))->data.size());
    Mesh* unskinned = MakeMesh();
    BuildQuad(*unskinned);
    // No weights, no buffer, even for the full four influences.
    EXPECT_EQ(nullptr, unskinned->GetSkinBuffer(4));
}

TEST_F(MeshUploadTest, RequestedChannelsTheMeshLacksReadTheDeviceDefaults)
{
    GraphicsCapabilities& caps = GetGraphicsCaps();
    // The capabilities are shared by the whole process, so the old value is kept and put back at
    // the end.
    const uint32_t saved = caps.defaultableVertexChannels;
    // Coordinates are left out on purpose: the mesh lacks TexCoord1 as well, and this shows what
    // happens to a missing channel without a default.
    caps.defaultableVertexChannels = (1u << kShaderChannelNormal) | (1u << kShaderChannelColor) | (1u << kShaderChannelTangent);
    Mesh* mesh = MakeMesh();
    const Vector3f p[3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    ASSERT_TRUE(mesh->SetVertices(p, 3));
    const uint32_t requested = (1u << kShaderChannelVertex) | (1u << kShaderChannelNormal) | (1u << kShaderChannelTangent) |
                               (1u << kShaderChannelColor) | (1u << kShaderChannelTexCoord1);
    MeshBuffers buffers;
    ASSERT_TRUE(mesh->GetMeshBuffers(buffers, requested, nullptr, false));
    ASSERT_NE(nullptr, buffers.vertexDecl);
    // The normal comes first walking the channels up: its kind's stream is appended first, the
    // colour's second; the tangent shares the normal's.
    ASSERT_EQ(3u, buffers.streamCount) << "the mesh's stream and one default stream per kind";
    EXPECT_EQ(m_Device.GetDefaultStream(1, 3), buffers.streams[1].buffer);
    EXPECT_EQ(m_Device.GetDefaultStream(0, 3), buffers.streams[2].buffer);
    EXPECT_EQ(8u, buffers.streams[1].stride);
    EXPECT_EQ(8u, buffers.streams[2].stride);
    EXPECT_NE(buffers.streams[1].buffer, buffers.streams[2].buffer);
    struct Case { int channel, stream, offset; };
    // Normal at offset 0 and tangent at offset 4 share one 8-byte element of stream 1. The colour
    // has stream 2 to itself.
    for (const Case& c : {Case{kShaderChannelNormal, 1, 0}, Case{kShaderChannelColor, 2, 0}, Case{kShaderChannelTangent, 1, 4}})
    {
        const ChannelInfo& info = buffers.vertexDecl->layout.channels[c.channel];
        EXPECT_EQ(c.stream, info.stream) << c.channel;
        EXPECT_EQ(c.offset, info.offset) << c.channel;
        EXPECT_EQ(4, info.dimension) << c.channel;
    }
    EXPECT_EQ(0, buffers.vertexDecl->layout.channels[kShaderChannelTexCoord1].dimension) << "no coordinate to read, no default";
    EXPECT_EQ(0, buffers.vertexDecl->layout.channels[kShaderChannelTexCoord0].dimension) << "not requested";
    EXPECT_EQ(3, buffers.vertexDecl->layout.channels[kShaderChannelVertex].dimension) << "the mesh's own";
    caps.defaultableVertexChannels = saved;
}

TEST_F(MeshUploadTest, LayoutsAreInternedAndFillMissingCoordinatesFromTheLastOne)
{
    GraphicsCapabilities& caps = GetGraphicsCaps();
    const uint32_t saved = caps.defaultableVertexChannels;
    // Colour is not defaultable here, which the entry count further down depends on.
    caps.defaultableVertexChannels = (1u << kShaderChannelNormal) | (1u << kShaderChannelTangent);
    VertexLayoutCache& cache = GetVertexLayoutCache();
    const uint32_t posUV = (1u << kShaderChannelVertex) | (1u << kShaderChannelTexCoord0);
    VertexLayout* layout = cache.GetOrCreateForMask(posUV);
    // The mask and the full description lead to the same entry, so layouts can be compared by
    // pointer.
    EXPECT_EQ(layout, cache.GetOrCreate(CalculateSingleStreamLayout(posUV))) << "one layout per description";
    VertexChannelsLayout shifted = layout->GetChannels();
    // Coordinates normally follow the 12-byte position. Moving them to 16 makes a different
    // description, which must get a layout and a higher ID of its own.
    shifted.channels[kShaderChannelTexCoord0].offset = 16;
    VertexLayout* other = cache.GetOrCreate(shifted);
    EXPECT_NE(layout, other);
    EXPECT_GT(other->GetID(), layout->GetID());
    EXPECT_EQ(posUV, layout->GetAvailableChannels());

    // A second coordinate reads the first one's data; normal and tangent share the default stream.
    const uint32_t uv1 = 1u << kShaderChannelTexCoord1;
    const uint32_t normalTangent = (1u << kShaderChannelNormal) | (1u << kShaderChannelTangent);
    // The layout has a single stream, number 0, so the default stream appended for normal and
    // tangent becomes number 1.
    const VertexChannelsLayout drawn = layout->GetDrawLayout(posUV | uv1 | normalTangent, nullptr);
    const ChannelInfo uv0 = layout->GetChannels().channels[kShaderChannelTexCoord0];
    const ChannelInfo got = drawn.channels[kShaderChannelTexCoord1];
    EXPECT_TRUE(got.stream == uv0.stream && got.offset == uv0.offset && got.format == uv0.format && got.dimension == uv0.dimension);
    EXPECT_EQ(1, drawn.channels[kShaderChannelNormal].stream);
    EXPECT_EQ(0, drawn.channels[kShaderChannelNormal].offset);
    EXPECT_EQ(1, drawn.channels[kShaderChannelTangent].stream);
    EXPECT_EQ(4, drawn.channels[kShaderChannelTangent].offset);
    // A channel neither present nor defaultable drops out before the key: the reduced request's entry.
    layout->GetDrawLayout(posUV, nullptr);
    const size_t entries = layout->GetDrawLayoutCount();
    layout->GetDrawLayout(posUV | (1u << kShaderChannelColor), nullptr);
    // Colour is dropped from the request first, so the lookup finds the entry already made for
    // posUV and adds none.
    EXPECT_EQ(entries, layout->GetDrawLayoutCount());

    // An additional layout's channels come from the streams after this layout's and replace its own.
    VertexLayout* colours = cache.GetOrCreateForMask((1u << kShaderChannelVertex) | (1u << kShaderChannelColor));
    const VertexChannelsLayout joined = layout->GetDrawLayout(posUV | (1u << kShaderChannelColor), colours);
    EXPECT_EQ(entries + 1, layout->GetDrawLayoutCount()) << "with an additional layout: an entry of its own";
    // Stream 0 of the additional layout is moved up by this layout's one stream. The colour keeps
    // its offset of 12, right after that layout's position.
    EXPECT_EQ(1, joined.channels[kShaderChannelColor].stream);
    EXPECT_EQ(12, joined.channels[kShaderChannelColor].offset);
    EXPECT_EQ(1, joined.channels[kShaderChannelVertex].stream) << "the additional layout's positions win";
    caps.defaultableVertexChannels = saved;
}

// Through the render-thread client the geometry block travels by pointer: the mesh keeps a
// reference until the render thread is past the update, and an edit made meanwhile copies the
// block instead of changing the bytes the render thread is about to read.
#include <atomic>
#include <chrono>
#include <thread>

#include "Runtime/GfxDevice/Threaded/GfxDeviceClient.h"
#include "Runtime/Meshes/SharedMeshData.h"

TEST_F(MeshUploadTest, TheRenderThreadReadsTheBlockInPlaceUntilItsReferenceIsDropped)
{
    auto* real = new RecordingGfxDevice();
    GfxDeviceClient client(true, 0);
    client.BindRealDevice(real, true);
    SetGfxDevice(&client);
    // Holds the worker in the loop below. The mesh's upload queues up behind it and stays pending
    // while the test edits the mesh.
    std::atomic<bool> go{false};
    // The flag is captured by reference, so it has to outlive the worker's loop; the wait after
    // releasing it sees to that.
    client.RunForTests([&go](GfxDevice&) {
        while (!go.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });

    Mesh* mesh = MakeMesh("InPlace");
    const Vector3f before[3] = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
    const uint32_t tri[3] = {0, 1, 2};
    ASSERT_TRUE(mesh->SetVertices(before, 3));
    ASSERT_TRUE(mesh->SetIndices32(tri, 3, 0, kPrimitiveTriangles));
    mesh->UploadBuffers();
    SharedMeshData* uploaded = &mesh->GetSharedData();
    EXPECT_EQ(2, uploaded->GetRefCount()) << "the render thread's reference, held until it is past the update";
    const Vector3f after[3] = {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}};
    // The block is shared with the pending upload, so this edit goes into a copy and the queued
    // update still finds the old positions.
    ASSERT_TRUE(mesh->SetVertices(after, 3));
    EXPECT_NE(uploaded, &mesh->GetSharedData()) << "the edit copies the block the render thread still reads";

    go = true;
    // Returns once the worker has run what was queued, so the recorded bytes can be read from this
    // thread.
    ASSERT_TRUE(client.WaitForWorker());
    // The mesh holds the client's wrapper; the bytes are in the buffer that the real device made
    // for it.
    const auto* buffer = static_cast<const RecordingGfxDevice::RecordedBuffer*>(
        static_cast<ThreadedBuffer*>(mesh->GetRenderingData()->m_Streams[0].buffer)->real);
    ASSERT_EQ(sizeof(before), buffer->data.size());
    // The device got the positions from before the edit, although the mesh already holds zeros.
    EXPECT_EQ(0, std::memcmp(before, buffer->data.data(), sizeof(before)));
    EXPECT_EQ(1, mesh->GetSharedData().GetRefCount());

    // Destroyed while the client is still current, so its buffers go back through the device that
    // made them. The second wait lets the worker finish those deletions.
    Destroy(mesh);
    ASSERT_TRUE(client.WaitForWorker());
    // The client ends with this test, so the fixture's device is put back before TearDown uses the
    // current one.
    SetGfxDevice(&m_Device);
}

// One mesh drawn on a device and then on another (fetched, hung on a render node or skinned):
// the second device is handed only buffers it made, whether the first is still there (its buffers go back through it) or gone and a new
// device was made at its very address; the mesh's last buffers go through the second device.
namespace
{
// Owns the buffers it makes, as a GL context does, and counts the buffers of others it is asked
// to delete (it leaves them alone).
class BufferOwningDevice : public RecordingGfxDevice
{
public:
    GfxBuffer* CreateIndexBuffer() override { return Keep(RecordingGfxDevice::CreateIndexBuffer()); }
    GfxBuffer* CreateVertexBuffer() override { return Keep(RecordingGfxDevice::CreateVertexBuffer()); }
    // Null is ignored and an unknown buffer just counted. A known one leaves the set before the
    // base class deletes it, so the set holds no dead pointer.
    void DeleteBuffer(GfxBuffer* buffer) override
    {
        if (buffer == nullptr)
            return;
        if (made.erase(buffer) == 0)
        {
            ++strangers;
            return;
        }
        RecordingGfxDevice::DeleteBuffer(buffer);
    }
    // True only for a complete record: an index buffer and at least one stream, each made by this
    // device. An empty record from a failed fetch therefore counts as a failure.
    bool Made(const MeshBuffers& b) const
    {
        bool mine = b.indexBuffer != nullptr && made.count(b.indexBuffer) != 0;
        for (uint32_t s = 0; s < b.streamCount; ++s)
            mine = mine && made.count(b.streams[s].buffer) != 0;
        return mine && b.streamCount != 0;
    }
    std::set<const GfxBuffer*> made;
    int strangers = 0;

private:
    // Both create calls pass through here, so skin buffers made with them are counted as well.
    GfxBuffer* Keep(GfxBuffer* b)
    {
        made.insert(b);
        return b;
    }
};

// The two ways a draw reaches a mesh's buffers: fetched for the draw, or hung on a render node.
MeshBuffers FetchBuffers(Mesh& mesh)
{
    // The fetch result is not checked here; a failed fetch leaves an empty record, which Made()
    // rejects.
    MeshBuffers b;
    mesh.GetMeshBuffers(b, mesh.GetChannelMask(), nullptr, false);
    return b;
}
MeshBuffers NodeBuffers(Mesh& mesh)
{
    // The reference is held just while the pointers are copied out. The record then has plain
    // pointers, good as long as the mesh keeps its rendering data.
    SharedMeshRenderingData* r = mesh.AcquireRenderingData();
    MeshBuffers b;
    AppendMeshStreams(b, *r, nullptr);
    b.indexBuffer = r->m_IndexBuffer;
    r->Release();
    return b;
}
// A skinned draw: the mesh's buffers and its skin influences.
MeshBuffers SkinBuffers(Mesh& mesh)
{
    MeshBuffers b = FetchBuffers(mesh);
    // Added as one more stream, so that Made() checks the skin buffer along with the others.
    b.streams[b.streamCount++].buffer = mesh.GetSkinBuffer(4);
    return b;
}
} // namespace

TEST_F(MeshUploadTest, ASecondDeviceDrawsWithBuffersOfItsOwn)
{
    struct Case
    {
        const char* what;
        MeshBuffers (*draw)(Mesh&);
        bool firstGone;
        size_t buffers; // made on the second device, once
    };
    // Two buffers are the index buffer and the quad's one vertex stream; a skinned draw adds the
    // skin buffer.
    const Case cases[] = {
        {"fetched, first device still there", &FetchBuffers, false, 2},
        {"fetched, first device gone, its address reused", &FetchBuffers, true, 2},
        {"render node, first device still there", &NodeBuffers, false, 2},
        {"render node, first device gone, its address reused", &NodeBuffers, true, 2},
        {"skinned, first device still there", &SkinBuffers, false, 3},
        {"skinned, first device gone, its address reused", &SkinBuffers, true, 3},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Raw storage lets the test end one device and build the next at exactly the same address.
        alignas(BufferOwningDevice) unsigned char slot[sizeof(BufferOwningDevice)];
        BufferOwningDevice* first = new (slot) BufferOwningDevice();
        SetGfxDevice(first);
        Mesh* mesh = MakeMesh();
        BuildQuad(*mesh);
        mesh->GetSharedData().m_Skin.resize_initialized(4);
        mesh->UploadBuffers();
        ASSERT_TRUE(first->Made(c.draw(*mesh)));

        std::unique_ptr<BufferOwningDevice> kept;
        BufferOwningDevice* second = nullptr;
        if (c.firstGone)
        {
            // The mesh still points at buffers of the ended device, and the new one has the same
            // address. Comparing device pointers would miss the change, so the mesh has to notice
            // it some other way.
            first->~BufferOwningDevice();
            second = new (slot) BufferOwningDevice();
        }
        else
        {
            kept = std::make_unique<BufferOwningDevice>();
            second = kept.get();
        }
        SetGfxDevice(second);
        // The first draw makes the buffers anew. The second has to find them in place, which the
        // count after the loop confirms.
        for (int draw = 0; draw < 2; ++draw)
            EXPECT_TRUE(second->Made(c.draw(*mesh))) << draw;
        EXPECT_EQ(second->made.size(), c.buffers) << "made once";
        if (!c.firstGone)
        {
            EXPECT_TRUE(first->made.empty()) << "the first device's buffers went back through it";
            EXPECT_EQ(first->strangers, 0);
            // Built with placement new, so its destructor is called by hand.
            first->~BufferOwningDevice();
        }
        // The mesh goes while the second device is current; an empty set and no strangers show
        // that each buffer went back to its maker.
        Destroy(mesh);
        EXPECT_TRUE(second->made.empty());
        EXPECT_EQ(second->strangers, 0);
        SetGfxDevice(&m_Device);
        // In the other cases the unique_ptr owns the second device and ends it.
        if (c.firstGone)
            second->~BufferOwningDevice();
    }
}

// A mesh whose vertices were dropped after its upload cannot make its buffers again on another
// device: it draws nothing there instead of handing over the other device's buffers.
TEST_F(MeshUploadTest, AMeshWithoutItsVerticesDrawsNothingOnAnotherDevice)
{
    BufferOwningDevice first;
    SetGfxDevice(&first);
    Mesh* mesh = MakeMesh();
    BuildQuad(*mesh);
    // Uploads and then drops the CPU vertices, so the first device's buffers hold the last copy.
    mesh->UploadMeshData(true);
    ASSERT_TRUE(first.Made(FetchBuffers(*mesh)));
    BufferOwningDevice second;
    SetGfxDevice(&second);
    // The second pass follows on from the first: an explicit upload must not bring back buffers
    // either, as there is still nothing to fill them from.
    for (const bool renderLoopUpload : {false, true})
    {
        SCOPED_TRACE(renderLoopUpload ? "after the render loop's upload of the dirty mesh" : "fetched");
        if (renderLoopUpload)
            mesh->UploadBuffers();
        MeshBuffers b;
        EXPECT_FALSE(mesh->GetMeshBuffers(b, mesh->GetChannelMask(), nullptr, false));
        EXPECT_EQ(b.indexBuffer, nullptr);
        EXPECT_EQ(b.streamCount, 0u);
        EXPECT_FALSE(mesh->GetRenderingData()->m_HasLayout);
    }
    // The first device got its buffers back when the mesh met the second one, and the second was
    // not asked to make or delete a thing.
    EXPECT_TRUE(first.made.empty());
    EXPECT_TRUE(second.made.empty());
    EXPECT_EQ(first.strangers + second.strangers, 0);
    // Both devices end with this function, so the mesh goes first and the fixture's device is put
    // back after it.
    Destroy(mesh);
    SetGfxDevice(&m_Device);
}
