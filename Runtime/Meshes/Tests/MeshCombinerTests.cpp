/*
 * Combines small meshes with hand-computed results and checks every stage of the merge:
 * transformed positions and normals, shifted indices, filled-in channels, bounds and skin data. A
 * helper builds each input from a mesh, a translation and a scale, and the tests then read the
 * destination back through its getters and channel iterators. Refused combines must leave the
 * destination as it was, whereas unusable single instances are logged and left out.
 */
#include "Runtime/Meshes/Tests/MeshTestSupport.h"

#include <cmath>

#include "Runtime/Math/Vector2.h"
#include "Runtime/Meshes/MeshCombiner.h"

namespace
{
// Writes the scale on the diagonal and the translation in the fourth column, so a point is scaled
// first and then moved. Fields not set here keep their defaults.
CombineInstance Instance(Mesh* mesh, const Vector3f& translate = Vector3f(0, 0, 0), const Vector3f& scale = Vector3f(1, 1, 1))
{
    CombineInstance i;
    i.mesh = mesh;
    i.transform.SetIdentity();
    i.transform.Get(0, 0) = scale.x;
    i.transform.Get(1, 1) = scale.y;
    i.transform.Get(2, 2) = scale.z;
    i.transform.Get(0, 3) = translate.x;
    i.transform.Get(1, 3) = translate.y;
    i.transform.Get(2, 3) = translate.z;
    return i;
}
} // namespace

TEST_F(MeshTest, CombiningTransformsVerticesAndOffsetsIndices)
{
    Mesh* a = MakeMesh("A");
    BuildQuad(*a);
    Mesh* plain = MakeMesh("Plain"); // positions only
    const Vector3f p[3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    const uint32_t tri[3] = {0, 1, 2};
    ASSERT_TRUE(plain->SetVertices(p, 3));
    ASSERT_TRUE(plain->SetIndices32(tri, 3, 0, kPrimitiveTriangles));
    const uint32_t colors[3] = {0x01020304, 0x01020304, 0x01020304};
    ASSERT_TRUE(plain->SetColors32(colors, 3));

    Mesh* dest = MakeMesh("Dest");
    // The scale of -1 in x mirrors the second mesh, which turns its triangle over unless the
    // winding is reversed too.
    const CombineInstance in[2] = {Instance(a, Vector3f(10, 0, 0)), Instance(plain, Vector3f(0, 0, 0), Vector3f(-1, 1, 1))};
    ASSERT_TRUE(MeshCombiner::CombineMeshes(in, 2, *dest, true, true));
    // Four quad vertices followed by three from the plain mesh, so the second instance starts at
    // vertex 4.
    ASSERT_EQ(7u, dest->GetVertexCount());
    Vector3f out[7];
    dest->GetVertices(out);
    // Corner (1, 1, 0) moved by 10 in x.
    EXPECT_EQ(Vector3f(11, 1, 0), out[2]);
    // Vertex 1 of the plain mesh, (1, 0, 0), mirrored in x.
    EXPECT_EQ(Vector3f(-1, 0, 0), out[5]);
    // The plain triangle 0, 1, 2 becomes 4, 5, 6 after adding the four quad vertices, and 6, 5, 4
    // after the reversal.
    dynamic_array<uint32_t> tris;
    dest->GetTriangles(tris);
    // The mirrored second instance has its winding reversed.
    EXPECT_EQ((std::vector<uint32_t>{0, 1, 2, 0, 2, 3, 6, 5, 4}), std::vector<uint32_t>(tris.begin(), tris.end()));
    StrideIterator<Vector3f> n = dest->GetChannelIterator<Vector3f>(kShaderChannelNormal, kChannelFormatFloat, 3);
    EXPECT_EQ(Vector3f(0, 0, 1), n[0]);
    EXPECT_EQ(Vector3f(0, 1, 0), n[5]); // no normals: up
    StrideIterator<uint32_t> c = dest->GetChannelIterator<uint32_t>(kShaderChannelColor, kChannelFormatColor, 4);
    EXPECT_EQ(0xFFFFFFFFu, c[0]); // no colours: white
    EXPECT_EQ(0x01020304u, c[4]);
    // The end iterator stands one past the last vertex of the same channel; a channel of another
    // format has neither.
    StrideIterator<Vector3f> nEnd = dest->GetChannelEndIterator<Vector3f>(kShaderChannelNormal, kChannelFormatFloat, 3);
    EXPECT_EQ(n.pointer + size_t(dest->GetVertexCount()) * size_t(n.stride), nEnd.pointer);
    EXPECT_EQ(n.stride, nEnd.stride);
    EXPECT_TRUE(dest->GetChannelEndIterator<uint32_t>(kShaderChannelNormal, kChannelFormatColor, 4).IsNull());
    // The quad reaches x = 11 and the mirrored triangle x = -1, so the centre is (11 - 1) / 2 = 5.
    EXPECT_FLOAT_EQ(5.0f, dest->GetBounds().m_Center.x);
}

TEST_F(MeshTest, CombiningRefusesBadDestinationsAndSkipsBadInstances)
{
    Mesh* a = MakeMesh("A");
    BuildQuad(*a);
    Mesh* dest = MakeMesh("Dest");
    BuildQuad(*dest);
    // The destination is itself an input here; the whole call is refused and its four vertices
    // stay, although the first instance is usable.
    CombineInstance in[3] = {Instance(a), Instance(dest), Instance(nullptr)};
    EXPECT_FALSE(MeshCombiner::CombineMeshes(in, 3, *dest, true, true));
    EXPECT_TRUE(LogContains("Cannot combine into a mesh that is also in the CombineInstances input: Dest"));
    EXPECT_EQ(4u, dest->GetVertexCount());

    Mesh* other = MakeMesh("Other");
    Mesh* extra = MakeMesh("Extra");
    const Vector3f one[1] = {{0, 0, 0}};
    ASSERT_TRUE(extra->SetVertices(one, 1));
    CombineInstance bad = Instance(a);
    // The additional mesh has one vertex against the four of A, so the two cannot be paired vertex
    // by vertex.
    bad.additionalMesh = extra;
    CombineInstance wrongSub = Instance(a);
    // A has a single submesh, so 4 is past the end.
    wrongSub.subMeshIndex = 4;
    const CombineInstance skipped[3] = {Instance(nullptr), bad, wrongSub};
    // Skipping all three inputs still counts as success and leaves an empty mesh with one submesh.
    ASSERT_TRUE(MeshCombiner::CombineMeshes(skipped, 3, *other, true, true));
    EXPECT_TRUE(LogContains("Combine mesh instance 0 is null."));
    EXPECT_TRUE(LogContains("Cannot combine mesh: A"));
    EXPECT_TRUE(LogContains("Submesh index 4 is invalid for mesh A."));
    EXPECT_EQ(0u, other->GetVertexCount());
    EXPECT_EQ(1u, other->GetSubMeshCount());
}

TEST_F(MeshTest, CombiningMoreVerticesThan16BitIndicesAddressIsRefused)
{
    Mesh* big = MakeMesh("Big");
    // Each copy fits 16-bit indices alone, but two make 80000 vertices.
    std::vector<Vector3f> p(40000, Vector3f(0, 0, 0));
    ASSERT_TRUE(big->SetVertices(p.data(), p.size()));
    Mesh* dest = MakeMesh("Dest");
    BuildQuad(*dest);
    const CombineInstance in[2] = {Instance(big), Instance(big)};
    EXPECT_FALSE(MeshCombiner::CombineMeshes(in, 2, *dest, true, true));
    EXPECT_TRUE(LogContains("more than the 65535"));
    EXPECT_EQ(4u, dest->GetVertexCount());

    // Stored offsets that push indices past 65535 leave that instance out.
    Mesh* quad = MakeMesh("Quad");
    BuildQuad(*quad);
    CombineInstance far = Instance(quad);
    // The quad's highest index is 3, and 65534 + 3 = 65537 does not fit 16 bits.
    far.vertexOffset = 65534;
    Mesh* batch = MakeMesh("Batch");
    // Calls the index step directly, so the offset stored in the instance is what shifts the
    // indices.
    MeshCombiner::CombineIndices(&far, 1, *batch, false, true);
    EXPECT_TRUE(LogContains("its indices would pass 65535"));
    EXPECT_EQ(0u, batch->GetSubMesh(0).indexCount);
}

TEST_F(MeshTest, LightmapScaleOffsetMakesASecondCoordinateSet)
{
    Mesh* a = MakeMesh("A");
    BuildQuad(*a);
    CombineInstance in = Instance(a);
    // x and y scale the coordinates, z and w are then added.
    in.lightmapScaleOffset = Vector4f(0.5f, 0.5f, 0.25f, 0.0f);
    Mesh* dest = MakeMesh("Dest");
    ASSERT_TRUE(MeshCombiner::CombineMeshes(&in, 1, *dest, true, true));
    StrideIterator<Vector2f> uv1 = dest->GetChannelIterator<Vector2f>(kShaderChannelTexCoord1, kChannelFormatFloat, 2);
    ASSERT_FALSE(uv1.IsNull());
    EXPECT_FLOAT_EQ(0.75f, uv1[2].x); // 0.25 + 0.5 * 1
    // 0 + 0.5 * 1, taken from the corner whose coordinates are (1, 1).
    EXPECT_FLOAT_EQ(0.5f, uv1[2].y);
}

// Texture coordinates take the widest dimension any instance has (narrower ones padded with 0);
// normals go through the inverse transpose under non-uniform scale and keep their length under
// uniform scale.
TEST_F(MeshTest, CombinedCoordinatesTakeTheWidestDimensionAndNormalsFollowTheScale)
{
    const Vector3f p[3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    const float h = std::sqrt(0.5f);
    const Vector3f normals[3] = {{h, h, 0}, {h, h, 0}, {h, h, 0}};
    const uint32_t tri[3] = {0, 1, 2};
    // Both meshes cut the same nine floats differently: with dimension 2 the second vertex is
    // (0.3, 0.4), with dimension 3 it is (0.4, 0.5, 0.6).
    auto make = [&](const char* name, int uvDim) {
        Mesh* m = MakeMesh(name);
        EXPECT_TRUE(m->SetVertices(p, 3));
        EXPECT_TRUE(m->SetNormals(normals, 3));
        const float uv[9] = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f, 0.9f};
        EXPECT_TRUE(m->SetUVs(0, uv, uvDim, 3));
        EXPECT_TRUE(m->SetIndices32(tri, 3, 0, kPrimitiveTriangles));
        return m;
    };
    Mesh* flat = make("Flat", 2);
    Mesh* deep = make("Deep", 3);
    Mesh* dest = MakeMesh("Dest");
    const CombineInstance in[2] = {Instance(flat, Vector3f(0, 0, 0), Vector3f(2, 1, 1)), Instance(deep, Vector3f(0, 0, 0), Vector3f(2, 2, 2))};
    ASSERT_TRUE(MeshCombiner::CombineMeshes(in, 2, *dest, true, true));
    ASSERT_EQ(3, int(dest->GetVertexData().GetChannel(kShaderChannelTexCoord0).dimension));
    // Six vertices of three components; the deep mesh starts at vertex 3, so its second vertex
    // ends at uv[14].
    float uv[18];
    ASSERT_TRUE(dest->GetUVs(0, uv, 3));
    EXPECT_FLOAT_EQ(0.3f, uv[3]);  // the flat mesh's second vertex
    EXPECT_FLOAT_EQ(0.4f, uv[4]);
    EXPECT_FLOAT_EQ(0.0f, uv[5]);
    EXPECT_FLOAT_EQ(0.6f, uv[14]); // the deep mesh keeps its third component
    StrideIterator<Vector3f> n = dest->GetChannelIterator<Vector3f>(kShaderChannelNormal, kChannelFormatFloat, 3);
    // Under scale (2, 1, 1) the inverse transpose halves x: (h, h, 0) becomes (h / 2, h, 0), and
    // normalising that gives (0.5k, k, 0). Multiplying by the plain matrix would tilt the normal
    // the other way.
    const float k = 1.0f / std::sqrt(1.25f);
    EXPECT_NEAR(0.5f * k, n[0].x, 1e-5f);
    EXPECT_NEAR(k, n[0].y, 1e-5f);
    // A uniform scale of 2 changes no direction, so the unit normal comes out as it went in.
    EXPECT_NEAR(h, n[3].x, 1e-5f);
    EXPECT_NEAR(h, n[3].y, 1e-5f);
}

TEST_F(MeshTest, CombiningSkinsOffsetsBoneIndicesAndKeepsBrokenOnesOutOfRange)
{
    // Two skinned quads with two bind poses each: the second one's bones move up by two, but an
    // index that was already out of range must not wrap into a valid bone.
    auto skinned = [&](const char* name, const int32_t (&first)[4]) {
        Mesh* m = MakeMesh(name);
        BuildQuad(*m);
        SharedMeshData& d = m->GetSharedData();
        d.m_Skin.resize_initialized(4);
        for (int v = 0; v < 4; ++v)
        {
            d.m_Skin[v].weight[0] = 1.0f;
            d.m_Skin[v].boneIndex[0] = first[v];
        }
        // Two bind poses per mesh set the bone offset for the mesh after it; the name hashes are
        // kept to the same count.
        d.m_BindPose.resize_initialized(2);
        m->GetBoneNameHashes().resize_initialized(2, 7);
        return m;
    };
    Mesh* a = skinned("A", {0, 1, 0, 1});
    Mesh* b = skinned("B", {1, INT32_MAX, -1, INT32_MAX - 1});
    Mesh* dest = MakeMesh("Dest");
    const CombineInstance in[2] = {Instance(a), Instance(b)};
    ASSERT_TRUE(MeshCombiner::CombineMeshes(in, 2, *dest, true, true));
    const SharedMeshData& out = dest->GetSharedData();
    ASSERT_EQ(8u, out.m_Skin.size());
    ASSERT_EQ(4u, out.m_BindPose.size());
    // For the second mesh, 1 + 2 = 3 is an ordinary shift. INT32_MAX stays, since adding 2 would
    // overflow, and INT32_MAX - 1 stops at INT32_MAX for the same reason. -1 also stays, because
    // -1 + 2 = 1 would name a real bone.
    const int32_t expected[8] = {0, 1, 0, 1, 3, INT32_MAX, -1, INT32_MAX};
    for (int v = 0; v < 8; ++v)
        EXPECT_EQ(expected[v], out.m_Skin[v].boneIndex[0]) << "vertex " << v;
    // The broken indices remain detectable against the four combined bones.
    EXPECT_FALSE(dest->CheckBoneIndices(4));
}
