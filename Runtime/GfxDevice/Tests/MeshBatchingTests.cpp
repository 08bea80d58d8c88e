// Mesh-node drawing against the recording device: which nodes share a draw, and what is drawn.
#include "Runtime/GfxDevice/MeshBatching.h"
#include "Runtime/GfxDevice/DynamicBatching.h"
#include "TestSupport/GfxDevice/RecordingGfxDevice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace
{
    // A mesh of `quads` unit quads side by side: position and the texture coordinates asked for.
    struct TestMesh
    {
        // Holds raw pointers into the three vectors below. They must stay alive and must not be
        // reallocated while the mesh is in use, unless the pointers are set again.
        BatchMesh mesh;
        std::vector<uint8_t> vertices;
        std::vector<uint16_t> indices;
        std::vector<BatchSubMesh> subMeshes;
    };

    // Builds the vertices, uploads them to the device and keeps a copy in memory that the mesh
    // points to. The result is heap allocated, so the address of its mesh stays fixed for
    // renderers that store it. Up to four texture coordinate sets fit; a vertex is 12 + 8 * uvSets
    // bytes, so 20 with one set and 28 with two.
    std::unique_ptr<TestMesh> MakeMesh(GfxDevice& device, int vertexCount, int topology, int uvSets, uint32_t indexCountOverride = 0)
    {
        auto t = std::make_unique<TestMesh>();
        const uint32_t stride = 12 + 8 * uvSets;
        t->vertices.resize((size_t)vertexCount * stride);
        for (int v = 0; v < vertexCount; ++v)
        {
            // Positions run in columns of two: vertex 5 is at (2, 1, 0). Vertex 0 is at the
            // origin, so in a batch its world x equals the x of its node.
            float data[3 + 8] = {(float)(v / 2), (float)(v % 2), 0};
            for (int u = 0; u < uvSets * 2; ++u)
                data[3 + u] = (float)(u + 1) * 0.1f;
            memcpy(t->vertices.data() + (size_t)v * stride, data, stride);
        }
        // Four vertices make a quad; vertices beyond the last multiple of four are not indexed.
        const int quads = vertexCount / 4;
        for (int q = 0; q < quads; ++q)
        {
            const uint16_t b = (uint16_t)(q * 4);
            // A quad mesh stores 4 indices per quad and a triangle mesh 6, cut along the diagonal
            // b to b + 2.
            if (topology == kPrimitiveQuads)
                t->indices.insert(t->indices.end(), {b, (uint16_t)(b + 1), (uint16_t)(b + 2), (uint16_t)(b + 3)});
            else
                t->indices.insert(t->indices.end(), {b, (uint16_t)(b + 1), (uint16_t)(b + 2), b, (uint16_t)(b + 2), (uint16_t)(b + 3)});
        }
        BatchMesh& m = t->mesh;
        m.vertexBuffer = device.CreateVertexBuffer();
        device.UpdateBuffer(m.vertexBuffer, kGfxBufferUsageStatic, kGfxBufferModeImmutable, (uint32_t)t->vertices.size(), t->vertices.data(), 0);
        m.indexBuffer = device.CreateIndexBuffer();
        device.UpdateBuffer(m.indexBuffer, kGfxBufferUsageStatic, kGfxBufferModeImmutable, (uint32_t)(t->indices.size() * 2), t->indices.data(), 0);
        m.stride = stride;
        // The layout has to match the way the vertices were packed above: three position floats at
        // byte 0, then two floats per texture coordinate set from byte 12.
        m.layout.channels[kShaderChannelVertex] = ChannelInfo{0, 0, kChannelFormatFloat, 3};
        for (int u = 0; u < uvSets; ++u)
            m.layout.channels[kShaderChannelTexCoord0 + u] = ChannelInfo{0, (uint8_t)(12 + 8 * u), kChannelFormatFloat, 2};
        m.vertexData = t->vertices.data();
        m.vertexDataSize = (uint32_t)t->vertices.size();
        m.vertexCount = (uint32_t)vertexCount;
        m.indexData = t->indices.data();
        m.indexDataCount = (uint32_t)t->indices.size();
        BatchSubMesh s;
        s.topology = topology;
        // An override makes the submesh claim a count the index data does not hold: 8 vertices
        // have 12 real indices but can pose as 30000. Zero keeps the real count.
        s.indexCount = indexCountOverride ? indexCountOverride : (uint32_t)t->indices.size();
        s.vertexCount = (uint32_t)vertexCount;
        t->subMeshes.push_back(s);
        m.subMeshes = t->subMeshes.data();
        m.subMeshCount = 1;
        return t;
    }

    // Answers with one fixed mesh, which may be null, and a static batch number. With number 0 the
    // node is left to dynamic batching or drawn alone; nodes sharing another number can go into
    // one static-batch draw.
    class TestRenderer : public BatchRenderer
    {
    public:
        TestRenderer(const BatchMesh* mesh, uint32_t staticBatch = 0) : m_Mesh(mesh), m_Static(staticBatch) {}
        const BatchMesh* GetBatchMesh(uint32_t& staticBatch, GfxBuffer*& extra, uint32_t& extraStride) const override
        {
            staticBatch = m_Static;
            extra = nullptr;
            extraStride = 0;
            return m_Mesh;
        }
        bool ApplyCustomProperties(GfxDevice&, bool shared) const override
        {
            applied.push_back(shared);
            return true;
        }
        // Records the shared flag of each call in order. It is mutable because the interface
        // method is const.
        mutable std::vector<bool> applied;

    private:
        const BatchMesh* m_Mesh;
        uint32_t m_Static;
    };

    // The x translation also serves as a label: a recorded draw's world matrix shows which node it
    // came from.
    BatchRenderNode Node(const BatchRenderer* r, float x, uint32_t flags = 0)
    {
        BatchRenderNode n;
        n.renderer = r;
        n.world.SetPosition(Vector3f(x, 0, 0));
        n.transformFlags = flags;
        return n;
    }

    // Binds the channels in the mask to consecutive slots, lowest bit first. For 0x9, bits 0 and 3
    // are set, so position goes to slot 0 and the first texture coordinate to slot 1.
    ChannelAssignment Channels(uint32_t mask)
    {
        ChannelAssignment c;
        int slot = 0;
        for (int ch = 0; ch < kShaderChannelCount; ++ch)
            if (mask & (1u << ch))
                c.Bind(slot++, ch);
        return c;
    }

    void Draw(GfxDevice& device, const std::vector<BatchRenderNode>& nodes, uint32_t channelMask, bool dynamic = true)
    {
        BatchRenderNodeList list;
        // The list points into the caller's vector and does not own it, so the nodes have to live
        // until the call below returns.
        list.nodes = nodes.data();
        list.count = (uint32_t)nodes.size();
        list.dynamicBatching = dynamic;
        RenderMultipleMeshes(device, list, Channels(channelMask), true);
    }
}

TEST(MeshBatching, StaticBatchDrawsStayWithinTheIndexLimit)
{
    struct Case { uint32_t indicesEach; size_t draws; };
    // Two nodes of 30000 indices add up to 60000 and are split into two draw calls, while 2 *
    // 20000 = 40000 goes into one.
    for (const Case c : {Case{30000, 2}, Case{20000, 1}})
    {
        RecordingGfxDevice device;
        auto mesh = MakeMesh(device, 8, kPrimitiveTriangles, 1, c.indicesEach);
        TestRenderer a(&mesh->mesh, 7), b(&mesh->mesh, 7);
        Draw(device, {Node(&a, 0), Node(&b, 1)}, 0x9);
        // The log counts device calls, whereas the draws list below counts ranges. Joining the
        // nodes lowers the first number and leaves the second at 2.
        EXPECT_EQ(std::count(device.log.begin(), device.log.end(), "DrawBuffers"), (long)c.draws) << c.indicesEach << " indices each";
        EXPECT_EQ(device.draws.size(), 2u) << "one range per node";
        EXPECT_EQ(device.GetFrameStats().counters.staticBatchedDrawCalls, (int)c.draws);
        EXPECT_EQ(device.GetFrameStats().counters.staticBatchedObjects, 2);
        EXPECT_EQ(device.draws[0].world.GetPosition().x, 0.0f) << "drawn with the first node's matrix";
    }
}

TEST(MeshBatching, DynamicBatchStopsBeforeANodeThatRefusesIt)
{
    RecordingGfxDevice device;
    auto mesh = MakeMesh(device, 4, kPrimitiveTriangles, 1);
    TestRenderer r(&mesh->mesh);
    // The refusing node sits in the middle, so the run falls into a batch of two, a single draw
    // and another batch of two. Batching must resume after the refusal, and the nodes must be
    // drawn in their given order.
    Draw(device, {Node(&r, 0), Node(&r, 2), Node(&r, 4, kBatchTransformNoDynamic), Node(&r, 6), Node(&r, 8)}, 0x9);
    ASSERT_EQ(device.draws.size(), 3u);
    // Two nodes of 6 indices and 4 vertices each make 12 and 8.
    EXPECT_EQ(device.draws[0].indexCount, 12);
    EXPECT_EQ(device.draws[0].vertexCount, 8);
    EXPECT_NE(device.draws[0].vertexBuffer, mesh->mesh.vertexBuffer) << "a batch draws from the dynamic vertex buffer";
    EXPECT_EQ(device.draws[1].vertexBuffer, mesh->mesh.vertexBuffer);
    EXPECT_EQ(device.draws[1].indexCount, 6);
    EXPECT_EQ(device.draws[1].world.GetPosition().x, 4.0f);
    EXPECT_EQ(device.draws[2].indexCount, 12);
    EXPECT_EQ(device.GetFrameStats().counters.dynamicBatchedObjects, 4);
    // Vertices are moved into world space: the last batch's second node starts at x = 8.
    const auto* vb = static_cast<const RecordingGfxDevice::RecordedBuffer*>(device.draws[2].vertexBuffer);
    float x;
    // A vertex is 20 bytes here and each node brings 4 vertices, so the second node's first vertex
    // lies 4 * 20 bytes after the batch's base vertex.
    memcpy(&x, vb->data.data() + (size_t)device.draws[2].baseVertex * 20 + 4 * 20, 4);
    EXPECT_FLOAT_EQ(x, 8.0f);
    // Three draws need two calls: the second batch adds none of its own.
    EXPECT_EQ(r.applied, std::vector<bool>({true, false})) << "shared at the start, copied for the node drawn alone";
}

// Batched vertices are drawn without their node's transform: the normals of a node with a scaled
// transform are made unit length again when the pass reads normals.
TEST(MeshBatching, ScaledNodesGetUnitNormalsInADynamicBatch)
{
    RecordingGfxDevice device;
    // Made without texture coordinates and thus with 12-byte vertices; the code below replaces
    // these with 24-byte ones that carry a normal.
    auto mesh = MakeMesh(device, 4, kPrimitiveTriangles, 0);
    // Position then normal (0, 0, 1).
    std::vector<uint8_t> vertices(4 * 24);
    for (int v = 0; v < 4; ++v)
    {
        const float data[6] = {(float)(v / 2), (float)(v % 2), 0, 0, 0, 1};
        memcpy(vertices.data() + v * 24, data, sizeof(data));
    }
    // The assignment can move the vector's storage, so the mesh's data pointer and size are set
    // again afterwards. The device buffer is a separate copy and is refilled as well.
    mesh->vertices = vertices;
    BatchMesh& m = mesh->mesh;
    device.UpdateBuffer(m.vertexBuffer, kGfxBufferUsageStatic, kGfxBufferModeImmutable, (uint32_t)vertices.size(), vertices.data(), 0);
    m.stride = 24;
    m.layout.channels[kShaderChannelNormal] = ChannelInfo{0, 12, kChannelFormatFloat, 3};
    m.vertexData = mesh->vertices.data();
    m.vertexDataSize = (uint32_t)mesh->vertices.size();
    TestRenderer r(&m);
    struct Case { uint32_t flags; uint32_t channels; float length; };
    // The normal (0, 0, 1) under a scale of 2 becomes (0, 0, 2), so its length is 2 unless the
    // node is flagged for renormalizing.
    const Case cases[] = {
        {kBatchTransformRenormalize, 0x3, 1.0f},
        {0, 0x3, 2.0f},                          // not flagged: left as transformed
    };
    for (const Case& c : cases)
    {
        // The device is kept for both cases; clearing the list makes draws[0] the draw of the
        // current one.
        device.draws.clear();
        std::vector<BatchRenderNode> nodes = {Node(&r, 0, c.flags), Node(&r, 2, c.flags)};
        for (BatchRenderNode& n : nodes)
            n.world.Scale(Vector3f(2, 2, 2));
        Draw(device, nodes, c.channels);
        ASSERT_EQ(device.draws.size(), 1u) << "one dynamic batch";
        const auto* vb = static_cast<const RecordingGfxDevice::RecordedBuffer*>(device.draws[0].vertexBuffer);
        for (int v = 0; v < 8; ++v)
        {
            float n[3];
            // The normal starts 12 bytes into each 24-byte vertex. The loop reads all 8 vertices,
            // 4 from each node.
            memcpy(n, vb->data.data() + ((size_t)device.draws[0].baseVertex + v) * 24 + 12, sizeof(n));
            EXPECT_FLOAT_EQ(std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]), c.length) << "flags " << c.flags << " vertex " << v;
        }
    }
}

TEST(MeshBatching, OnlySmallMeshesAreBatchedAndASingleOneIsDrawnAlone)
{
    struct Case { const char* name; int vertices; int nodes; size_t draws; };
    // MakeMesh builds whole quads, and 304 is the first multiple of four above 300.
    const Case cases[] = {
        {"one small mesh", 4, 1, 1},
        {"301 vertices", 304, 2, 2},  // 76 quads: beyond 300 vertices
        {"two small meshes", 4, 2, 1},
    };
    for (const Case& c : cases)
    {
        RecordingGfxDevice device;
        auto mesh = MakeMesh(device, c.vertices, kPrimitiveTriangles, 1);
        TestRenderer r(&mesh->mesh);
        std::vector<BatchRenderNode> nodes;
        for (int i = 0; i < c.nodes; ++i)
            nodes.push_back(Node(&r, (float)i));
        Draw(device, nodes, 0x9);
        EXPECT_EQ(device.draws.size(), c.draws) << c.name;
        // As many draws as nodes means that each was drawn alone from the mesh's own buffer. For
        // two small meshes 1 differs from 2, and the draw must use another buffer.
        EXPECT_EQ(device.draws[0].vertexBuffer == mesh->mesh.vertexBuffer, c.draws == (size_t)c.nodes) << c.name;
    }
}

TEST(MeshBatching, TextureCoordinateGapsAreFilled)
{
    // 0x29 has bits 0, 3 and 5 set. Bit 4 lies between two texture coordinates and is added: 0x29
    // + 0x10 = 0x39. The next mask, 0x83, has no texture coordinate bits and so no gap to fill.
    EXPECT_EQ(GapFilledChannelMask(0x29), 0x39u) << "position, uv0 and uv2 bring uv1";
    EXPECT_EQ(GapFilledChannelMask(0x83), 0x83u);
    RecordingGfxDevice device;
    auto mesh = MakeMesh(device, 4, kPrimitiveTriangles, 2);
    TestRenderer r(&mesh->mesh);
    Draw(device, {Node(&r, 0), Node(&r, 1)}, 0x29);
    ASSERT_EQ(device.draws.size(), 1u);
    // Position and two texture coordinates take 12 + 8 + 8 = 28 bytes. The mesh has no uv2, so
    // without the filled gap only position and uv0 would remain, at 20 bytes.
    EXPECT_EQ(device.draws[0].stride, 28u) << "the pass asks for uv0 and uv2: the batch keeps the mesh's uv1 too";
    EXPECT_EQ(device.draws[0].vertexCount, 8);
}

TEST(MeshBatching, QuadMeshesAreBatchedAsTriangles)
{
    RecordingGfxDevice device;
    auto mesh = MakeMesh(device, 4, kPrimitiveQuads, 1);
    TestRenderer r(&mesh->mesh);
    Draw(device, {Node(&r, 0), Node(&r, 3)}, 0x9);
    ASSERT_EQ(device.draws.size(), 1u);
    EXPECT_EQ(device.draws[0].topology, kPrimitiveTriangles);
    EXPECT_EQ(device.draws[0].indexCount, 12);
    const auto* ib = static_cast<const RecordingGfxDevice::RecordedBuffer*>(device.draws[0].indexBuffer);
    uint16_t idx[12];
    memcpy(idx, ib->data.data() + device.draws[0].firstIndexByte, sizeof(idx));
    // Each quad's 4 indices turn into 6. The second node's are raised by the 4 vertices before it,
    // so its quad 0, 1, 2, 3 becomes 4, 5, 6 and 4, 6, 7.
    const uint16_t expected[12] = {0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7};
    EXPECT_EQ(memcmp(idx, expected, sizeof(idx)), 0);
}

TEST(MeshBatching, NodesWithoutAMeshAreSkippedAndDynamicBatchingCanBeOff)
{
    RecordingGfxDevice device;
    auto mesh = MakeMesh(device, 4, kPrimitiveTriangles, 1);
    TestRenderer r(&mesh->mesh), none(nullptr);
    // Covers both ways to have no mesh: a renderer that returns null and a node without a
    // renderer. With dynamic batching off, the two nodes in between are drawn one by one although
    // they could share a batch.
    Draw(device, {Node(&none, 0), Node(&r, 1), Node(&r, 2), Node(nullptr, 3)}, 0x9, false);
    ASSERT_EQ(device.draws.size(), 2u);
    EXPECT_EQ(device.draws[0].world.GetPosition().x, 1.0f);
    EXPECT_EQ(device.draws[1].world.GetPosition().x, 2.0f);
}

TEST(MeshBatching, ARunFromTheNodeQueueIsDrawnLikeTheSameRunFromItsRenderers)
{
    // Static pair, a dynamic pair, a node refusing dynamic batching: the queue's records answer
    // for the nodes through their pass-through index.
    struct Queue : BatchNodeQueue
    {
        std::vector<std::pair<const BatchMesh*, uint32_t>> records;
        // Collects the indices the drawing code asks for, so the test can check that they came
        // from the nodes' pass-through values and stay within the five records.
        mutable std::vector<uint32_t> asked;
        const BatchMesh* GetNodeMesh(uint32_t index, uint32_t& staticBatch, GfxBuffer*& extra, uint32_t& extraStride) const override
        {
            asked.push_back(index);
            staticBatch = records[index].second;
            extra = nullptr;
            extraStride = 0;
            return records[index].first;
        }
    };
    // Draws the same five nodes through one of the two entry points and hands back the device log
    // and the index count of each draw, so that the two runs can be compared call by call.
    auto run = [](bool fromQueue, std::vector<std::string>& log, std::vector<int>& indexCounts) {
        RecordingGfxDevice device;
        auto small = MakeMesh(device, 4, kPrimitiveTriangles, 1);
        Queue queue;
        queue.records = {{&small->mesh, 3}, {&small->mesh, 3}, {&small->mesh, 0}, {&small->mesh, 0}, {&small->mesh, 0}};
        // The nodes keep raw pointers to the renderers. Holding each by unique_ptr keeps those
        // addresses valid while the vector grows.
        std::vector<std::unique_ptr<TestRenderer>> renderers;
        std::vector<BatchRenderNode> nodes;
        const uint32_t flags[5] = {0, 0, 0, 0, kBatchTransformNoDynamic};
        for (uint32_t i = 0; i < 5; ++i)
        {
            // The queue holds the nodes in the other order.
            const uint32_t record = 4 - i;
            // The renderer gets the mesh and static batch of the record its node refers to, which
            // makes both runs describe the same scene.
            renderers.push_back(std::make_unique<TestRenderer>(queue.records[record].first, queue.records[record].second));
            // In the queue run the node has no renderer, so its mesh can come from the queue
            // alone.
            BatchRenderNode n = Node(fromQueue ? nullptr : renderers.back().get(), (float)i, flags[i]);
            n.passThrough = record;
            nodes.push_back(n);
        }
        BatchRenderNodeList list;
        list.nodes = nodes.data();
        list.count = 5;
        if (fromQueue)
        {
            RenderMultipleMeshesFromNodeQueue(device, queue, list, Channels(0x9), true);
            EXPECT_FALSE(queue.asked.empty());
            EXPECT_TRUE(std::all_of(queue.asked.begin(), queue.asked.end(), [](uint32_t i) { return i < 5; }));
        }
        else
            RenderMultipleMeshes(device, list, Channels(0x9), true);
        log = device.log;
        for (const auto& d : device.draws)
            indexCounts.push_back(d.indexCount);
    };
    std::vector<std::string> direct, queued;
    std::vector<int> directCounts, queuedCounts;
    run(false, direct, directCounts);
    run(true, queued, queuedCounts);
    EXPECT_EQ(queued, direct);
    EXPECT_EQ(queuedCounts, directCounts);
    // Nodes 0-4 read queue records 4-0: the first three are one dynamic batch, the last two one
    // static-batch draw of two ranges (the flag that refuses dynamic batching does not matter there).
    EXPECT_EQ(directCounts, (std::vector<int>{18, 6, 6}));
}

TEST(MeshBatching, CompactVerticesAreWrittenWithTheChannelsAsked)
{
    // Two sprite vertices of 20 bytes: position, texture coordinate.
    const float source[10] = {1, 2, 3, 0.25f, 0.5f, -1, 0, 0, 1, 1};
    Matrix4x4f m;
    m.SetIdentity();
    m.SetPosition(Vector3f(10, 0, 0));
    BatchCompactSource src;
    src.vertices = reinterpret_cast<const uint8_t*>(source);
    src.matrix = &m;
    src.color = 0xFF102030;
    struct Case { uint32_t flags; int stride, colorOffset; int indexBase; };
    // The stride shows what each mask adds. Position, colour and texture coordinate take 12 + 4 +
    // 8 = 24 bytes; 0x2 puts 12 more ahead of the colour, and 0x80 adds 16 behind it. The colour
    // is written in all three cases.
    for (const Case& c : {Case{0x1, 24, 12, 0}, Case{0x3, 36, 24, 5}, Case{0x83, 52, 24, 5}})
    {
        // Room for two vertices of the largest stride plus 8 spare bytes. The 0xEE fill makes a
        // write past the end visible.
        std::vector<uint8_t> vertices(2 * 52 + 8, 0xEE);
        uint16_t written[4] = {};
        BatchWriteCursors dst;
        dst.vertices = vertices.data();
        dst.indices = written;
        const uint16_t indices[3] = {0, 1, 1};
        // The call returns the number of vertices written and moves both cursors past its output,
        // so a following call can append there. The index base is added to each index: with base
        // 5, the indices 0, 1, 1 become 5, 6, 6.
        EXPECT_EQ(WriteBatchVerticesCompact(dst, src, c.flags, 2, indices, 3, c.indexBase), 2);
        EXPECT_EQ(dst.vertices - vertices.data(), 2 * c.stride) << c.flags;
        EXPECT_EQ(dst.indices - written, 3);
        EXPECT_EQ(written[0], c.indexBase);
        EXPECT_EQ(written[2], 1 + c.indexBase);
        float x;
        memcpy(&x, vertices.data() + c.stride, 4);
        // The source x of -1 plus the translation of 10 gives 9.
        EXPECT_FLOAT_EQ(x, 9.0f) << "the second vertex moved by the matrix";
        uint32_t color;
        memcpy(&color, vertices.data() + c.stride + c.colorOffset, 4);
        EXPECT_EQ(color, 0xFF102030u) << c.flags;
        EXPECT_EQ(vertices[2 * c.stride], 0xEE) << "nothing written past the vertices";
    }
}
