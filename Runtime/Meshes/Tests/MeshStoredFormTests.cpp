// Stored meshes: fixtures written here field by field from the stored layout (not by the mesh's
// own writer), both byte orders, the compressed record, the oldest layouts, and files that must
// be refused.
#include "Runtime/Meshes/Tests/MeshTestSupport.h"

#include "Runtime/Meshes/CompressedMesh.h"
#include "Runtime/Serialization/CacheReader.h"
#include "Runtime/Serialization/SafeReadTransfer.h"
#include "Runtime/Serialization/StreamReadTransfer.h"
#include "Runtime/Serialization/StreamWriteTransfer.h"
#include "Runtime/Serialization/TypeTree.h"
#include "Runtime/Serialization/TypeTreeTransfer.h"
#include "Runtime/Math/Vector2.h"
#include "TestSupport/Serialization/OldLayoutRead.h"

namespace
{
// The five members stand in the order Write() stores them. Write() then adds six zero floats per
// submesh, so the struct is not a byte image of the stored record.
struct FixtureSubMesh
{
    uint32_t firstByte, indexCount;
    int32_t topology;
    uint32_t firstVertex, vertexCount;
};

// A version-8 plain mesh: positions (float x 3) and one coordinate set (float x 2) in stream 0.
struct PlainMeshFixture
{
    std::string name = "Fixture";
    // One triangle: it starts at byte 0, has 3 indices and topology 0, and covers vertices 0 to 2.
    // Tests that change indices or positions must keep this in step, or the mesh is refused.
    std::vector<FixtureSubMesh> subMeshes = {{0, 3, 0, 0, 3}};
    std::vector<uint16_t> indices = {0, 1, 2};
    std::vector<float> positions = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    // Two values per vertex. Write() indexes this by vertex for float coordinates, so a test that
    // adds positions has to add pairs here as well.
    std::vector<float> uvs = {0, 0, 1, 0, 0, 1};
    int64_t dataSize = -1; // -1: the real size
    // A negative value stores the number of positions. Any other value is stored as given, while
    // the vertex bytes still follow positions, which lets a test make the count and the data
    // disagree.
    int64_t vertexCount = -1;
    // Each entry is written as four weights and four bone indices, 32 bytes, with the full weight
    // on bone 0.
    uint32_t skinEntries = 0;
    std::vector<uint32_t> blendShapeVertexIndices;
    std::vector<std::pair<int32_t, int32_t>> blendShapeChannels; // (frameIndex, frameCount)
    // Any format but float makes Write() store two 16-bit values, so a vertex takes 16 bytes
    // instead of 20.
    uint8_t uvFormat = kChannelFormatFloat;
    uint8_t uvStream = 0;
    bool noChannels = false;
    bool bigEndian = false;

    std::vector<uint8_t> Write() const
    {
        // All numbers go through a writer of the chosen byte order. The index and vertex blocks
        // get writers of their own because their byte size has to be stored ahead of them.
        ByteWriter w(bigEndian);
        w.String(name);
        w.U32(uint32_t(subMeshes.size()));
        for (const FixtureSubMesh& s : subMeshes)
        {
            w.U32(s.firstByte).U32(s.indexCount).I32(s.topology).U32(s.firstVertex).U32(s.vertexCount);
            for (int k = 0; k < 6; ++k)
                w.F32(0);
        }
        // m_Shapes: vertices, shapes (one frame over all vertices), channels, full weights.
        w.U32(uint32_t(blendShapeVertexIndices.size()));
        for (uint32_t index : blendShapeVertexIndices)
        {
            // Nine floats and the index make 40 bytes per blend-shape vertex. Only the second
            // float is non-zero.
            for (int k = 0; k < 9; ++k)
                w.F32(k == 1 ? 0.5f : 0.0f);
            w.U32(index);
        }
        // The single frame exists only when there are blend-shape vertices. The same count heads
        // the full weights below, so the two lists stay equally long.
        const uint32_t frames = blendShapeVertexIndices.empty() ? 0 : 1;
        w.U32(frames);
        // First vertex, vertex count and two flag bytes come to 10 bytes, and Align pads the frame
        // to 12.
        if (frames)
            w.U32(0).U32(uint32_t(blendShapeVertexIndices.size())).U8(1).U8(0).Align();
        w.U32(uint32_t(blendShapeChannels.size()));
        // The frame range is stored unchecked, so a test can point a channel at frames that do not
        // exist.
        for (auto [first, count] : blendShapeChannels)
            w.String("ab").U32(0x1234).I32(first).I32(count);
        w.U32(frames);
        if (frames)
            w.F32(100.0f);
        w.U32(0);          // m_BindPose
        w.U32(0);          // m_BoneNameHashes
        w.U32(0);          // m_RootBoneNameHash
        w.U8(0).U8(1).U8(0).U8(0).Align(); // compression, readable, keep vertices, keep indices
        // m_IndexBuffer: 16-bit indices in the writer's byte order.
        ByteWriter ib(bigEndian);
        for (uint16_t i : indices)
            ib.U16(i);
        // The prefix counts bytes, not indices: three indices store 6, and Align then adds two
        // bytes that the prefix leaves out.
        w.U32(uint32_t(ib.Size())).Raw(ib.bytes.data(), ib.Size()).Align();
        w.U32(skinEntries);
        for (uint32_t i = 0; i < skinEntries; ++i)
            w.F32(1).F32(0).F32(0).F32(0).I32(0).I32(0).I32(0).I32(0);
        // m_VertexData
        const uint32_t count = vertexCount >= 0 ? uint32_t(vertexCount) : uint32_t(positions.size() / 3);
        // 0x09 sets bits 0 and 3, matching the two filled entries in the channel table below. The
        // final 8 is the number of table entries.
        w.U32(noChannels ? 0 : 0x09).U32(count).U32(8);
        // Each entry is stream, offset, format and dimension. The coordinates start at byte 12,
        // right after the three position floats. Single bytes have no byte order, so the table is
        // written raw.
        uint8_t channels[8][4] = {{0, 0, 0, 3}, {}, {}, {uvStream, 12, uvFormat, 2}, {}, {}, {}, {}};
        if (noChannels)
            std::memset(channels, 0, sizeof(channels));
        w.Raw(channels, sizeof(channels));
        ByteWriter vb(bigEndian);
        // Vertices are interleaved: 12 bytes of position, then 8 bytes of float coordinates or 4
        // bytes of the 16-bit pair. 0x3C00 is 1.0 as a half float.
        for (size_t v = 0; v < positions.size() / 3; ++v)
        {
            vb.F32(positions[v * 3]).F32(positions[v * 3 + 1]).F32(positions[v * 3 + 2]);
            if (uvFormat == kChannelFormatFloat)
                vb.F32(uvs[v * 2]).F32(uvs[v * 2 + 1]);
            else
                vb.U16(0x3C00).U16(0);
        }
        const uint32_t size = dataSize >= 0 ? uint32_t(dataSize) : uint32_t(vb.Size());
        // Cutting or zero-filling the block to the stored size keeps the prefix true, so
        // everything after it still lines up. With dataSize 40, three 20-byte vertices lose their
        // last 20 bytes and the reader meets a data size that is too small, not a shifted stream.
        vb.bytes.resize(size);
        w.U32(size).Raw(vb.bytes.data(), size).Align().Align();
        // Empty m_CompressedMesh: five float vectors and five integer vectors in stored order.
        auto floatVector = [&] { w.U32(0).F32(0).F32(0).U32(0).Align().U8(0).Align(); };
        // The integer form has no pair of floats, so it takes 12 bytes. Mixing up the two kinds in
        // the calls below would shift all that follows.
        auto intVector = [&] { w.U32(0).U32(0).Align().U8(0).Align(); };
        floatVector(); floatVector(); floatVector(); floatVector(); // vertices, uv, normals, tangents
        intVector();                                               // weights
        intVector(); intVector();                                  // normal signs, tangent signs
        floatVector();                                             // colours
        intVector(); intVector();                                  // bone indices, triangles
        w.U32(0);                                                  // m_UVInfo
        // The bounds: 0.5 for each centre component, then 0.25 for each extent. They deliberately
        // differ from what the positions would give, so a test can tell stored bounds from
        // computed ones.
        for (int k = 0; k < 6; ++k)
            w.F32(k < 3 ? 0.5f : 0.25f);
        w.I32(0);          // m_MeshUsageFlags
        w.U32(0).Align();  // baked convex
        w.U32(0).Align();  // baked triangles
        return w.bytes;
    }
};
} // namespace

TEST_F(MeshTest, HandWrittenPlainMeshReadsInBothByteOrders)
{
    for (bool big : {false, true})
    {
        SCOPED_TRACE(big ? "big-endian" : "little-endian");
        PlainMeshFixture f;
        f.bigEndian = big;
        // The last index is 5 because a missed swap would turn it into 0x0500, or 1280, far beyond
        // the six vertices.
        f.indices = {0, 1, 2, 2, 1, 5};
        // The submesh has to grow with the new lists: six indices over six vertices.
        f.subMeshes = {{0, 6, 0, 0, 6}};
        f.positions = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0, 2, 2, 2, -1, 3, 4};
        f.uvs = {0, 0, 1, 0, 0, 1, 1, 1, 0.5f, 0.5f, 0.25f, 0.75f};
        Mesh* mesh = MakeMesh();
        ReadMeshBytes(*mesh, f.Write(), big);
        EXPECT_FALSE(LogContains("refused"));
        EXPECT_STREQ("Fixture", mesh->GetName());
        ASSERT_EQ(6u, mesh->GetVertexCount());
        EXPECT_EQ(0x09u, mesh->GetChannelMask());
        dynamic_array<uint32_t> indices;
        mesh->GetIndices(indices, 0);
        ASSERT_EQ(6u, indices.size());
        EXPECT_EQ(5u, indices[5]); // stored as 0x00 0x05 in the big-endian file
        StrideIterator<Vector3f> p = mesh->GetChannelIterator<Vector3f>(kShaderChannelVertex, kChannelFormatFloat, 3);
        StrideIterator<Vector2f> uv = mesh->GetChannelIterator<Vector2f>(kShaderChannelTexCoord0, kChannelFormatFloat, 2);
        ASSERT_FALSE(p.IsNull());
        ASSERT_FALSE(uv.IsNull());
        // 12 bytes of position plus 8 of coordinates. The checks on vertex 5 then depend on this
        // step being right for the whole buffer.
        EXPECT_EQ(20, p.stride);
        EXPECT_FLOAT_EQ(-1.0f, p[5].x);
        EXPECT_FLOAT_EQ(4.0f, p[5].z);
        EXPECT_FLOAT_EQ(0.75f, uv[5].y);
        EXPECT_FLOAT_EQ(0.5f, mesh->GetBounds().m_Center.x);
        // The x positions run from -1 to 2, so computed bounds would also have centre 0.5, but
        // extent 1.5. It is the extent of 0.25 that shows the stored bounds are kept.
        EXPECT_FLOAT_EQ(0.25f, mesh->GetBounds().m_Extent.x);
    }
}

TEST_F(MeshTest, HalfFloatChannelsSwapPerComponentInBigEndianFiles)
{
    PlainMeshFixture f;
    f.bigEndian = true;
    f.uvFormat = kChannelFormatFloat16;
    Mesh* mesh = MakeMesh();
    ReadMeshBytes(*mesh, f.Write(), true);
    StrideIterator<uint16_t> uv = mesh->GetChannelIterator<uint16_t>(kShaderChannelTexCoord0, kChannelFormatFloat16, 2);
    ASSERT_FALSE(uv.IsNull());
    // Swapping the pair as one 32-bit word would also exchange its halves and give 0 and 0x3C00.
    // Taking the address of vertex 1 lets the index step through its two components.
    EXPECT_EQ(0x3C00, (&uv[1])[0]);
    EXPECT_EQ(0, (&uv[1])[1]);
}

TEST_F(MeshTest, WrittenMeshReadsBackIdentical)
{
    Mesh* source = MakeMesh("Quad");
    BuildQuad(*source);
    const uint16_t strip[5] = {0, 1, 2, 3, 0};
    // The second submesh is made first, as the strip below is assigned to submesh 1. Five indices
    // take 10 bytes, so the index data does not end on a multiple of four.
    source->SetSubMeshCount(2);
    ASSERT_TRUE(source->SetIndices16(strip, 5, 1, kPrimitiveTriangleStrip));
    const std::vector<uint8_t> bytes = WriteMeshBytes(*source);

    // The different name and the empty mesh make sure that what is compared below came from the
    // bytes.
    Mesh* copy = MakeMesh("Other");
    ReadMeshBytes(*copy, bytes, false);
    EXPECT_STREQ("Quad", copy->GetName());
    ASSERT_EQ(source->GetVertexCount(), copy->GetVertexCount());
    ASSERT_EQ(source->GetVertexData().GetDataSize(), copy->GetVertexData().GetDataSize());
    EXPECT_EQ(0, std::memcmp(source->GetVertexData().GetDataPtr(), copy->GetVertexData().GetDataPtr(),
                             source->GetVertexData().GetDataSize()));
    ASSERT_EQ(source->GetSharedData().m_IndexBuffer.size(), copy->GetSharedData().m_IndexBuffer.size());
    EXPECT_EQ(0, std::memcmp(source->GetSharedData().m_IndexBuffer.data(), copy->GetSharedData().m_IndexBuffer.data(),
                             source->GetSharedData().m_IndexBuffer.size()));
    ASSERT_EQ(2u, copy->GetSubMeshCount());
    for (size_t i = 0; i < 2; ++i)
    {
        SubMesh expected = source->GetSubMesh(i);
        // These two fields must come back as zero whatever the source holds, so they are cleared
        // before the bytewise comparison of the whole struct.
        expected.convertedFirstByte = expected.convertedIndexCount = 0;
        EXPECT_EQ(0, std::memcmp(&expected, &copy->GetSubMesh(i), sizeof(SubMesh)));
    }
}

TEST_F(MeshTest, CompressedMeshIsWrittenInItsRecordAndPlainWhenCloning)
{
    Mesh* source = MakeMesh("Packed");
    BuildQuad(*source);
    source->SetMeshCompression(1);
    std::vector<uint8_t> packed = WriteMeshBytes(*source);
    // The cloning flag overrides the compression setting, so the same mesh is written with its
    // full vertex data.
    std::vector<uint8_t> plain = WriteMeshBytes(*source, kIsCloningObject);
    EXPECT_LT(packed.size(), plain.size());

    Mesh* copy = MakeMesh();
    ReadMeshBytes(*copy, packed, false);
    ASSERT_EQ(4u, copy->GetVertexCount());
    EXPECT_EQ(source->GetChannelMask(), copy->GetChannelMask());
    dynamic_array<uint32_t> tris;
    copy->GetTriangles(tris);
    // The order is compared too, so the compressed form may not rotate or reorder the triangles.
    EXPECT_EQ((std::vector<uint32_t>{0, 1, 2, 0, 2, 3}), std::vector<uint32_t>(tris.begin(), tris.end()));
    Vector3f positions[4];
    copy->GetVertices(positions);
    // Positions pass through quantised integers and back, so they are compared with a tolerance
    // and not bit for bit.
    EXPECT_NEAR(1.0f, positions[2].x, 1e-5f);
    EXPECT_NEAR(1.0f, positions[2].y, 1e-5f);
    StrideIterator<Vector3f> n = copy->GetChannelIterator<Vector3f>(kShaderChannelNormal, kChannelFormatFloat, 3);
    EXPECT_NEAR(1.0f, n[3].z, 1e-5f);
}

TEST_F(MeshTest, HandWrittenCompressedRecordDecodes)
{
    // One triangle: positions (0,0,0) (1,0,0) (0,1,0) at 1 bit, indices 0 1 2 at 2 bits.
    CompressedMesh c;
    // Items are single components, so three vertices make nine items. With start 0, range 1 and
    // one bit, code 0 decodes to 0.0 and code 1 to 1.0.
    c.m_Vertices.m_NumItems = 9;
    c.m_Vertices.m_Range = 1.0f;
    c.m_Vertices.m_Start = 0.0f;
    c.m_Vertices.m_BitSize = 1;
    // Bits are taken from the lowest up. 0x88 has bits 3 and 7 set: item 3 is x of vertex 1 and
    // item 7 is y of vertex 2.
    c.m_Vertices.m_Data.push_back(0x88);
    // The ninth item no longer fits in the first byte. It is bit 0 here, z of vertex 2.
    c.m_Vertices.m_Data.push_back(0x00);
    c.m_Triangles.m_NumItems = 3;
    c.m_Triangles.m_BitSize = 2;
    // 0x24 is 00 10 01 00 in pairs of bits. Read from the low end, that gives 0, 1, 2, with the
    // top pair unused.
    c.m_Triangles.m_Data.push_back(0x24);
    Mesh* mesh = MakeMesh();
    ASSERT_TRUE(c.Decompress(*mesh));
    ASSERT_EQ(3u, mesh->GetVertexCount());
    Vector3f p[3];
    mesh->GetVertices(p);
    EXPECT_EQ(Vector3f(0, 0, 0), p[0]);
    EXPECT_EQ(Vector3f(1, 0, 0), p[1]);
    EXPECT_EQ(Vector3f(0, 1, 0), p[2]);
    const uint16_t* raw = mesh->GetSharedData().GetIndices();
    EXPECT_EQ(0, raw[0]);
    EXPECT_EQ(1, raw[1]);
    EXPECT_EQ(2, raw[2]);
}

TEST_F(MeshTest, MalformedFilesAreRefusedWithTheMeshName)
{
    struct Case
    {
        const char* what;
        // A plain function pointer is enough because the lambdas capture nothing. Each gets a
        // fresh, valid fixture and breaks it.
        void (*change)(PlainMeshFixture&);
        const char* message;
    };
    // The numbers follow from the default triangle. Four indices need 8 of the 6 index bytes, and
    // three indices from byte 2 also end at 8. Three vertices of 20 bytes need 60, so 40 is too
    // few.
    const Case cases[] = {
        {"submesh past the index buffer", [](PlainMeshFixture& f) { f.subMeshes[0].indexCount = 4; }, "reaches past the index buffer"},
        {"submesh starting past the buffer", [](PlainMeshFixture& f) { f.subMeshes[0].firstByte = 2; }, "reaches past the index buffer"},
        {"index beyond the vertices", [](PlainMeshFixture& f) { f.indices = {0, 1, 3}; }, "uses vertex 3 of 3"},
        {"vertex range beyond the vertices", [](PlainMeshFixture& f) { f.subMeshes[0].vertexCount = 4; }, "vertex range"},
        {"data smaller than count x stride", [](PlainMeshFixture& f) { f.dataSize = 40; }, "needs 60"},
        {"vertex count beyond the data", [](PlainMeshFixture& f) { f.vertexCount = 1000000; }, "vertices needs"},
        {"unknown topology", [](PlainMeshFixture& f) { f.subMeshes[0].topology = 9; }, "unknown topology"},
        {"channel in a stream past the four", [](PlainMeshFixture& f) { f.uvStream = 74; }, "unknown format, dimension or stream"},
        {"channel of an unknown format", [](PlainMeshFixture& f) { f.uvFormat = 9; }, "unknown format, dimension or stream"},
        {"vertices without channels", [](PlainMeshFixture& f) {
             // Everything that refers to a vertex is emptied, so neither the index check nor the
             // submesh range check can be what refuses the file.
             f.positions.clear();
             f.indices.clear();
             f.subMeshes[0] = {0, 0, 0, 0, 0};
             f.noChannels = true;
             // With no channels the stride is 0, and any count times 0 fits in empty data. A size
             // check alone would accept this count, so it needs a rule of its own.
             f.vertexCount = 100000000;
         }, "no vertex channels"},
        {"stride that misaligns the next vertex", [](PlainMeshFixture& f) { f.uvFormat = kChannelFormatColor; }, "not a multiple of 4"},
        {"skin shorter than the vertices", [](PlainMeshFixture& f) { f.skinEntries = 2; }, "skin has 2 entries"},
        {"blend-shape vertex beyond the vertices", [](PlainMeshFixture& f) { f.blendShapeVertexIndices = {0, 7}; }, "refers to vertex 7"},
        {"blend-shape channel beyond its frames", [](PlainMeshFixture& f) {
             f.blendShapeVertexIndices = {0};
             // One blend-shape vertex gives one frame, while this channel claims frames 0 and 1.
             f.blendShapeChannels = {{0, 2}};
         }, "outside the frame list"},
        {"negative blend-shape frame index", [](PlainMeshFixture& f) {
             f.blendShapeVertexIndices = {0};
             // First plus count is 0 here, which lies within the list, so checking only the end of
             // the range would let this through.
             f.blendShapeChannels = {{-1, 1}};
         }, "outside the frame list"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Without this, a message logged by an earlier case could satisfy the checks of this one.
        ClearLog();
        PlainMeshFixture f;
        f.name = "Broken";
        c.change(f);
        Mesh* mesh = MakeMesh();
        ReadMeshBytes(*mesh, f.Write(), false);
        EXPECT_TRUE(LogContains("Mesh 'Broken' is refused")) << (Log().empty() ? "" : Log()[0]);
        EXPECT_TRUE(LogContains(c.message));
        // A refused mesh is left empty, not half loaded: no vertices, no index bytes and a null
        // index pointer, but still one submesh.
        EXPECT_EQ(0u, mesh->GetVertexCount());
        EXPECT_TRUE(mesh->GetSharedData().m_IndexBuffer.empty());
        EXPECT_EQ(nullptr, mesh->GetSubMeshIndexData(0));
        EXPECT_EQ(1u, mesh->GetSubMeshCount());
    }
}

// Whatever a read leaves, the mesh keeps a submesh to draw and edit.
TEST_F(MeshTest, ReadsLeaveAtLeastOneSubmesh)
{
    PlainMeshFixture none;
    none.subMeshes.clear();
    PlainMeshFixture cut;
    std::vector<uint8_t> cutBytes = cut.Write();
    // The cut comes after the submesh record but before the vertex bytes. The stored submesh with
    // its 3 indices can therefore be read before the stream runs out, yet the mesh must not end up
    // with it.
    cutBytes.resize(cutBytes.size() / 3);
    const std::pair<const char*, std::vector<uint8_t>> cases[] = {
        {"stored without submeshes", none.Write()},
        {"cut short", cutBytes},
    };
    for (const auto& [what, bytes] : cases)
    {
        SCOPED_TRACE(what);
        Mesh* mesh = MakeMesh();
        BuildQuad(*mesh);
        // Starting from a filled mesh with three submeshes shows that the old ones are replaced
        // and not just left in place.
        mesh->SetSubMeshCount(3);
        ReadMeshBytes(*mesh, bytes, false);
        ASSERT_EQ(1u, mesh->GetSubMeshCount());
        EXPECT_EQ(0u, mesh->GetSharedData().m_SubMeshes[0].indexCount);
    }
}

TEST_F(MeshTest, CorruptCompressedRecordsAreRefused)
{
    struct Case
    {
        const char* what;
        void (*change)(CompressedMesh&);
    };
    const Case cases[] = {
        {"bit size past the word", [](CompressedMesh& c) { c.m_Triangles.m_BitSize = 255; }},
        {"data shorter than its items", [](CompressedMesh& c) { c.m_Vertices.m_Data.resize_uninitialized(1); }},
        {"normals for another vertex count", [](CompressedMesh& c) { c.m_Normals.m_NumItems = 2; }},
        {"position count not a multiple of 3", [](CompressedMesh& c) { c.m_Vertices.m_NumItems = 7; }},
        {"coordinates that do not match their layout", [](CompressedMesh& c) {
             c.m_UVInfo = 4 | 1; // one set of two components
             // One set of two components for the quad's four vertices needs 8 items, so 5 cannot
             // match.
             c.m_UV.m_NumItems = 5;
         }},
        {"vertex count beyond 16-bit indices", [](CompressedMesh& c) {
             c.m_Vertices.m_NumItems = 3 * 70000;
             // 70000 vertices are more than 16-bit indices can address. At zero bits per item no
             // data bytes are needed, so the huge item count does not fail for lack of data.
             c.m_Vertices.m_BitSize = 0;
         }},
    };
    Mesh* source = MakeMesh();
    BuildQuad(*source);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        CompressedMesh record;
        // Each case starts from a sound record of the quad and alters it, so the change is the
        // only cause of refusal.
        record.Compress(*source, GetMeshCompressionSettings(2));
        c.change(record);
        std::string why;
        EXPECT_FALSE(record.IsConsistent(why));
        Mesh* target = MakeMesh();
        // The target holds a quad beforehand, so the vertex count at the end can show that a
        // refused record leaves the mesh alone.
        BuildQuad(*target);
        ClearLog();
        EXPECT_FALSE(record.Decompress(*target));
        EXPECT_TRUE(LogContains("Corrupt compressed mesh"));
        EXPECT_EQ(4u, target->GetVertexCount()); // untouched
    }
}

namespace
{
struct OldSubMesh
{
    // The old record has a strip flag where the current one has a topology, and it stores no
    // vertex range. The reader has to supply both.
    uint32_t firstByte = 0, indexCount = 0, isTriStrip = 0;
    static const char* GetTypeString() { return "SubMesh"; }
    template<class T> void Transfer(T& t)
    {
        t.SetVersion(1);
        t.Transfer(firstByte, "firstByte");
        t.Transfer(indexCount, "indexCount");
        t.Transfer(isTriStrip, "isTriStrip");
    }
};

// A version-4 mesh as its writer laid it out: vertex arrays instead of vertex data.
struct OldMesh
{
    std::string name = "Old";
    std::vector<OldSubMesh> subMeshes;
    std::vector<uint8_t> indexBuffer;
    std::vector<Vector3f> vertices;
    std::vector<Vector2f> uv;
    static const char* GetTypeString() { return "Mesh"; }
    template<class T> void Transfer(T& t)
    {
        t.SetVersion(4);
        t.Transfer(name, "m_Name");
        t.Align();
        t.Transfer(subMeshes, "m_SubMeshes");
        t.Transfer(indexBuffer, "m_IndexBuffer");
        // The index buffer is a run of bytes of any length, so padding is needed before the float
        // arrays that follow.
        t.Align();
        t.Transfer(vertices, "m_Vertices");
        t.Transfer(uv, "m_UV");
    }
};

// Writes the old struct in the wanted byte order and reads it into the mesh through a type tree
// built from that same struct. The tree tells the reader which fields the stream holds, so it can
// match them by name to the current layout. The tree and the bytes must outlive the reader.
void ConvertOld(OldMesh& old, Mesh& mesh, bool big)
{
    TypeTree tree;
    BuildTypeTreeForStruct(old, tree, 0);
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    MemoryCacheWriter sink(bytes);
    if (big)
    {
        SwappedStreamWriteTransfer w;
        w.SetupWrite(0, &sink);
        w.Transfer(old, "Base");
        // Writing has to be completed before the bytes are read, since the reader below takes
        // their address and size.
        w.CompleteWriting();
    }
    else
    {
        StreamWriteTransfer w;
        w.SetupWrite(0, &sink);
        w.Transfer(old, "Base");
        w.CompleteWriting();
    }
    MemoryCacherRead source(bytes.data(), bytes.size(), 256);
    SafeReadTransfer r;
    // The swap flag must agree with the writer chosen above; the tree describes fields, not byte
    // order.
    r.SetupRead(tree.Root(), &source, 0, bytes.size(), big ? kSwapEndianess : 0, kMemTempAlloc);
    mesh.TransferSafeRead(r);
    r.GetCache().Finish();
}
} // namespace

TEST_F(MeshTest, OldVertexArraysAndTriStripFlagConvert)
{
    for (bool big : {false, true})
    {
        SCOPED_TRACE(big ? "big-endian" : "little-endian");
        OldMesh old;
        old.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
        old.uv = {{0, 0}, {1, 0}, {0, 1}};
        const uint16_t idx[4] = {0, 1, 2, 0};
        old.indexBuffer.resize(8);
        std::memcpy(old.indexBuffer.data(), idx, 8);
        // The buffer is stored as single bytes, which the swapping writer leaves in order. The
        // 16-bit indices inside have to be swapped by hand to look as a big-endian file holds
        // them.
        if (big)
            for (size_t i = 0; i < 8; i += 2)
                std::swap(old.indexBuffer[i], old.indexBuffer[i + 1]);
        // The second submesh starts at byte 6, the fourth index, and has its strip flag set. The
        // first has it clear and must become plain triangles.
        old.subMeshes = {{0, 3, 0}, {6, 1, 1}};
        Mesh* mesh = MakeMesh();
        ConvertOld(old, *mesh, big);
        EXPECT_FALSE(LogContains("refused"));
        ASSERT_EQ(3u, mesh->GetVertexCount());
        // The old layout stores no channel mask, so it has to be worked out from the vertex arrays
        // that are filled.
        EXPECT_EQ((1u << kShaderChannelVertex) | (1u << kShaderChannelTexCoord0), mesh->GetChannelMask());
        Vector3f p[3];
        mesh->GetVertices(p);
        EXPECT_EQ(Vector3f(0, 1, 0), p[2]);
        StrideIterator<Vector2f> uv = mesh->GetChannelIterator<Vector2f>(kShaderChannelTexCoord0, kChannelFormatFloat, 2);
        EXPECT_FLOAT_EQ(1.0f, uv[1].x);
        ASSERT_EQ(2u, mesh->GetSubMeshCount());
        EXPECT_EQ(kPrimitiveTriangles, mesh->GetSubMesh(0).topology);
        EXPECT_EQ(kPrimitiveTriangleStrip, mesh->GetSubMesh(1).topology);
        // An unswapped index would read 0x0200, or 512, instead of 2.
        EXPECT_EQ(2u, mesh->GetSharedData().GetIndices()[2]);
    }
}

namespace
{
// Stored vertex data with six channel entries (tangent in the sixth).
struct SixChannelMesh
{
    std::string name = "Six";
    // 0x81 sets bits 0 and 7, but the table has only six entries, so bit 7 cannot be used as an
    // index into it. The tangent has to be found in entry 5.
    uint32_t mask = 0x81, count = 1;
    std::vector<StoredChannelInfo> channels;
    std::vector<uint8_t> bytes;
    static const char* GetTypeString() { return "Mesh"; }
    struct VD
    {
        // Points back to the enclosing mesh and owns nothing. It is set in the outer Transfer just
        // before use, so the nested record can reach the mesh's fields.
        SixChannelMesh* m;
        static const char* GetTypeString() { return "VertexData"; }
        template<class T> void Transfer(T& t)
        {
            t.Transfer(m->mask, "m_CurrentChannels");
            t.Transfer(m->count, "m_VertexCount");
            t.Transfer(m->channels, "m_Channels");
            // The size goes ahead of the untyped bytes, as the reader needs it to know how many
            // follow.
            uint32_t size = uint32_t(m->bytes.size());
            t.TransferTypeless(&size, "m_DataSize");
            t.TransferTypelessData(size, m->bytes.data());
        }
    };
    template<class T> void Transfer(T& t)
    {
        t.SetVersion(8);
        t.Transfer(name, "m_Name");
        VD vd{this};
        t.Transfer(vd, "m_VertexData");
    }
};
} // namespace

TEST_F(MeshTest, SixStoredChannelEntriesPutTheSixthInTheTangent)
{
    SixChannelMesh old;
    old.channels.resize(6);
    old.channels[0].info = {0, 0, kChannelFormatFloat, 3};
    old.channels[5].info = {0, 12, kChannelFormatFloat, 4};
    // Seven floats, 28 bytes: the position, then a tangent that starts at byte 12. The last
    // component is -1, so reading the wrong offset or only three components shows up.
    const float vertex[7] = {1, 2, 3, 0, 0, 1, -1};
    old.bytes.resize(sizeof(vertex));
    std::memcpy(old.bytes.data(), vertex, sizeof(vertex));
    Mesh* mesh = MakeMesh();
    ReadThroughOldLayout(old, *mesh);
    EXPECT_FALSE(LogContains("refused"));
    EXPECT_EQ(0x81u, mesh->GetChannelMask());
    StrideIterator<float> t = mesh->GetChannelIterator<float>(kShaderChannelTangent, kChannelFormatFloat, 4);
    ASSERT_FALSE(t.IsNull());
    EXPECT_FLOAT_EQ(-1.0f, (&t[0])[3]);
}

namespace
{
// Takes a non-const reference because the same Transfer method serves reading and writing. The
// result is copied to a std::vector so it can be compared with a ByteWriter's bytes.
template<class T> std::vector<uint8_t> StreamBytes(T& data)
{
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    MemoryCacheWriter sink(bytes);
    StreamWriteTransfer w;
    w.SetupWrite(0, &sink);
    w.Transfer(data, "Base");
    w.CompleteWriting();
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}
} // namespace

TEST(MeshRecords, BlendShapesAndBindPosesHaveTheirStoredLayout)
{
    BlendShapeData empty;
    // Vertices, frames, channels and full weights each store a zero count, 16 bytes in all.
    EXPECT_EQ(ByteWriter().U32(0).U32(0).U32(0).U32(0).bytes, StreamBytes(empty));

    BlendShapeData shapes;
    MeshBlendShape frame;
    frame.firstVertex = 1;
    frame.vertexCount = 2;
    frame.hasNormals = true;
    shapes.shapes.push_back(frame);
    MeshBlendShapeChannel channel;
    channel.name.Assign("ab", 2, kMemString);
    channel.nameHash = 0xABCD;
    channel.frameIndex = 0;
    channel.frameCount = 1;
    shapes.channels.push_back(channel);
    shapes.fullWeights.push_back(100.0f);
    ByteWriter expected;
    expected.U32(0);                                             // vertices
    expected.U32(1).U32(1).U32(2).U8(1).U8(0).U8(0).U8(0);      // a frame is 12 bytes
    // The name is stored as its length, 2, then its letters without a terminator, then two zero
    // bytes up to the next multiple of four.
    expected.U32(1).U32(2).U8('a').U8('b').U8(0).U8(0).U32(0xABCD).I32(0).I32(1);
    expected.U32(1).F32(100.0f);
    EXPECT_EQ(expected.bytes, StreamBytes(shapes));

    // Memory holds the matrix column by column, the stream row by row.
    Matrix4x4f pose;
    pose.SetIdentity();
    // Elements 12 to 14 are the first three rows of the last column. In row order, row r of that
    // column is element 4r + 3, so they move to 3, 7 and 11.
    pose.m_Data[12] = 7.0f;
    pose.m_Data[13] = 8.0f;
    pose.m_Data[14] = 9.0f;
    StoredMatrix4x4 stored = StoredMatrix4x4::From(pose);
    const std::vector<uint8_t> bytes = StreamBytes(stored);
    float e[16];
    std::memcpy(e, bytes.data(), 64);
    EXPECT_EQ(7.0f, e[3]);
    EXPECT_EQ(8.0f, e[7]);
    EXPECT_EQ(9.0f, e[11]);
    Matrix4x4f back;
    stored.To(back);
    EXPECT_EQ(0, std::memcmp(&back, &pose, 64));

    // Reading a channel name with a zero byte keeps the text before it.
    ByteWriter named;
    // The length of 3 covers the zero byte and the 'y' after it, and Align adds one byte. The hash
    // and the frame range follow, so the whole record can be read.
    named.U32(3).U8('x').U8(0).U8('y').Align().U32(1).I32(0).I32(0);
    MeshBlendShapeChannel read;
    MemoryCacherRead source(named.bytes.data(), named.bytes.size(), 256);
    StreamReadTransfer r;
    r.SetupRead(0, kMemTempAlloc, &source, 0, named.bytes.size());
    r.Transfer(read, "Base");
    EXPECT_STREQ("x", read.name.c_str());
}
