/*
 * Checks the bit-packed vectors at byte level, then runs whole meshes through CompressedMesh,
 * which is built on them. The plain tests pack a small array, look at the chosen width, range and
 * bytes, and unpack it again. The MeshTest cases fill a mesh from the fixture, compress it and
 * decompress into a second, fresh mesh, so a value can only arrive there through the packed
 * record. Some of them overwrite single vectors of a valid record before decompressing, to reach
 * layouts that Compress did not produce from that mesh.
 */
#include "Runtime/Meshes/Tests/MeshTestSupport.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "Runtime/Math/Quaternion.h"
#include "Runtime/Meshes/CompressedMesh.h"
#include "Runtime/Math/PackedBitVector.h"

namespace
{
// Copies into a std::vector so that a whole byte string can be compared with the expected one by a
// single EXPECT_EQ.
std::vector<uint8_t> Bytes(const dynamic_array<uint8_t>& d) { return std::vector<uint8_t>(d.begin(), d.end()); }
} // namespace

TEST(PackedBitVector, IntegerBitPatterns)
{
    struct Case
    {
        std::vector<uint32_t> values;
        int bits;
        std::vector<uint8_t> bytes;
    };
    // Items are laid down from the lowest bit up and may straddle bytes. With 3 bits, {0, 1, 5}
    // gives 0 | 1 << 3 | 5 << 6 = 0x148, stored as 0x48, 0x01. The width is what the largest value
    // needs: 5 takes 3 bits, 3 takes 2, and all zeros take none and store no bytes.
    const Case cases[] = {
        {{0, 1, 5}, 3, {0x48, 0x01}},
        {{1, 2, 3}, 2, {0x39}},
        {{0, 0, 0}, 0, {}},
        {{0xFFFFFFFFu, 1}, 32, {0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0, 0, 0}},
    };
    for (const Case& c : cases)
    {
        PackedBitVectorInt v;
        v.Pack(c.values.data(), int(c.values.size()));
        EXPECT_EQ(c.bits, v.m_BitSize);
        EXPECT_EQ(c.bytes, Bytes(v.m_Data));
        // The filler 99 matters for the zero-width case: Unpack has to write the zeros itself
        // although there is no data to read.
        std::vector<uint32_t> out(c.values.size(), 99);
        v.Unpack(out.data());
        EXPECT_EQ(c.values, out);
    }
}

TEST(PackedBitVector, FloatQuantisationEdges)
{
    PackedBitVectorFloat empty;
    // The arguments after the pointer are floats per chunk, byte stride between chunks, chunk
    // count, bits per item and the adjustment flag. Zero chunks make zero items, so the null
    // pointer has nothing to supply. The minimum and maximum keep their infinite starting values,
    // which leaves a range of -INFINITY, and the requested 40 bits are capped at 32.
    empty.Pack(nullptr, 3, 12, 0, 40, false);
    EXPECT_EQ(0u, empty.m_NumItems);
    EXPECT_EQ(-INFINITY, empty.m_Range);
    EXPECT_EQ(INFINITY, empty.m_Start);
    EXPECT_EQ(32, empty.m_BitSize);
    EXPECT_TRUE(empty.m_Data.empty());

    const float same[4] = {2.5f, 2.5f, 2.5f, 2.5f};
    PackedBitVectorFloat flat;
    // Equal values have range 0, so the requested 8 bits drop to 0 and nothing is stored; Unpack
    // then returns the start value, 2.5, for each item.
    flat.Pack(same, 4, 16, 1, 8, false);
    EXPECT_EQ(0, flat.m_BitSize);
    EXPECT_EQ(0.0f, flat.m_Range);
    EXPECT_TRUE(flat.m_Data.empty());
    float out[4] = {};
    flat.Unpack(out, 4, 16);
    EXPECT_EQ(2.5f, out[3]);

    // Bit-size adjustment: a range of 5 adds ceil(log2 5) = 3 bits.
    const float uv[2] = {-1.0f, 4.0f};
    PackedBitVectorFloat adjusted;
    // The range is 4 - (-1) = 5, so the 10 requested bits become 13. The extra bits keep the step
    // size from growing with the range.
    adjusted.Pack(uv, 2, 8, 1, 10, true);
    EXPECT_EQ(13, adjusted.m_BitSize);

    // 32-bit items use 2^32 - 1 levels and keep both ends exactly.
    const float wide[3] = {0.0f, 1.0f, 0.5f};
    PackedBitVectorFloat full;
    full.Pack(wide, 1, 4, 3, 32, false);
    float back[3];
    full.Unpack(back, 1, 4);
    EXPECT_EQ(0.0f, back[0]);
    EXPECT_EQ(1.0f, back[1]);
    EXPECT_NEAR(0.5f, back[2], 1e-7f);

    // Interleaved chunks: every other float of a stride-8 array.
    const float interleaved[6] = {1, 100, 2, 100, 3, 100};
    PackedBitVectorFloat chunks;
    chunks.Pack(interleaved, 1, 8, 3, 16, false);
    float restored[3];
    // Starts at item 1 and reads two chunks of one float, so restored[0] receives the second
    // packed value, 2, and restored[1] the third, 3. The 100s were skipped by the stride while
    // packing.
    chunks.Unpack(restored, 1, 4, 1, 2);
    EXPECT_NEAR(2.0f, restored[0], 1e-4f);
    EXPECT_NEAR(3.0f, restored[1], 1e-4f);
}

TEST(PackedBitVector, QuaternionHeadersAndRoundTrip)
{
    const Quaternionf q[4] = {Quaternionf(0, 0, 0, 1), Quaternionf(0, 0, 0, -1), Quaternionf(0.5f, -0.5f, 0.5f, 0.5f),
                              Quaternionf(0.1825742f, 0.3651484f, -0.5477226f, 0.7302967f)};
    PackedBitVectorQuat v;
    v.Pack(q, 4);
    // Four bytes for each quaternion: a 3-bit header, and 29 bits that hold three components as 9
    // + 10 + 10.
    ASSERT_EQ(16u, v.m_Data.size());
    // The low two bits of the header name the largest component, with 3 for w, and bit 2 is set
    // when that component is negative. So w = 1 gives 3 and w = -1 gives 4 + 3 = 7.
    EXPECT_EQ(3, v.m_Data[0] & 7);
    EXPECT_EQ(7, v.m_Data[4] & 7);
    EXPECT_EQ(0, v.m_Data[8] & 7); // |x| = |y| = |z| = |w|: x wins
    Quaternionf out[4];
    v.Unpack(out);
    // Components truncate to 9 or 10 bits (no rounding term): within about one step.
    EXPECT_NEAR(1.0f, out[0].w, 1e-4f);
    EXPECT_NEAR(-1.0f, out[1].w, 1e-4f);
    EXPECT_NEAR(-0.5f, out[2].y, 5e-3f);
    EXPECT_NEAR(0.7302967f, out[3].w, 5e-3f);
    EXPECT_NEAR(-0.5477226f, out[3].z, 5e-3f);
}

// Weights are stored in 31sts, and a vertex's list ends as soon as its sum reaches 31. A fourth
// weight is not stored, because it is whatever the first three leave over.
TEST_F(MeshTest, CompressedWeightsAddUpTo31AndDecode)
{
    Mesh* mesh = MakeMesh();
    const Vector3f p[3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    ASSERT_TRUE(mesh->SetVertices(p, 3));
    SharedMeshData& d = mesh->GetSharedData();
    // The new influences start zeroed, so only the non-zero weights and bone indices are set
    // below.
    d.m_Skin.resize_initialized(3);
    d.m_Skin[0].weight[0] = d.m_Skin[0].weight[1] = 0.5f;
    d.m_Skin[0].boneIndex[1] = 1;
    for (int k = 0; k < 4; ++k)
    {
        d.m_Skin[1].weight[k] = 0.25f;
        d.m_Skin[1].boneIndex[k] = k + 2;
    }
    // A vertex without any weight is stored as fully bound to its first bone, which is why it
    // comes back with weight 1 on bone 6.
    d.m_Skin[2].boneIndex[0] = 6; // all weights zero
    CompressedMesh c;
    c.Compress(*mesh, GetMeshCompressionSettings(1));
    std::vector<uint32_t> weights(c.m_Weights.m_NumItems), bones(c.m_BoneIndices.m_NumItems);
    c.m_Weights.Unpack(weights.data());
    c.m_BoneIndices.Unpack(bones.data());
    // Vertex 0: 0.5 * 31 = 15.5 truncates to 15, and the last weight takes the remaining 16.
    // Vertex 1: 0.25 * 31 = 7.75 truncates to 7 three times. Vertex 2 stores 31.
    EXPECT_EQ((std::vector<uint32_t>{15, 16, 7, 7, 7, 31}), weights);
    // Seven indices against six weights: vertex 1 stores its fourth bone even though that bone's
    // weight is implied.
    EXPECT_EQ((std::vector<uint32_t>{0, 1, 2, 3, 4, 5, 6}), bones);

    Mesh* back = MakeMesh();
    ASSERT_TRUE(c.Decompress(*back));
    const dynamic_array<BoneInfluence>& skin = back->GetSharedData().m_Skin;
    ASSERT_EQ(3u, skin.size());
    EXPECT_FLOAT_EQ(15.0f / 31.0f, skin[0].weight[0]);
    EXPECT_FLOAT_EQ(0.0f, skin[0].weight[2]);
    EXPECT_FLOAT_EQ(7.0f / 31.0f, skin[1].weight[2]);
    // The implied weight: 31 - 7 - 7 - 7 = 10. It absorbs the truncation of the other three, so
    // 0.25 comes back as about 0.32.
    EXPECT_FLOAT_EQ(10.0f / 31.0f, skin[1].weight[3]);
    EXPECT_EQ(5, skin[1].boneIndex[3]);
    EXPECT_FLOAT_EQ(1.0f, skin[2].weight[0]);
    EXPECT_EQ(6, skin[2].boneIndex[0]);
}

TEST_F(MeshTest, CompressedNormalsColoursAndOldCoordinateLayouts)
{
    Mesh* mesh = MakeMesh();
    const Vector3f p[2] = {{0, 0, 0}, {1, 0, 0}};
    const Vector3f n[2] = {{1, 0, 0}, {0, 0.6f, -0.8f}};
    ASSERT_TRUE(mesh->SetVertices(p, 2));
    ASSERT_TRUE(mesh->SetNormals(n, 2));
    CompressedMesh c;
    c.Compress(*mesh, GetMeshCompressionSettings(1));
    Mesh* back = MakeMesh();
    ASSERT_TRUE(c.Decompress(*back));
    StrideIterator<Vector3f> bn = back->GetChannelIterator<Vector3f>(kShaderChannelNormal, kChannelFormatFloat, 3);
    EXPECT_LE(bn[0].z, 0.0f); // z exactly 0 is stored with sign 0: never positive
    EXPECT_NEAR(-0.8f, bn[1].z, 1e-2f);

    // Colours inside 0..1 decode to bytes, outside to floats.
    for (float top : {1.0f, 2.0f})
    {
        CompressedMesh colours = c;
        const float rgba[8] = {0, 0.5f, 1, 1, top, 0, 0, 1};
        // Two chunks of four floats, 16 bytes apart. The packed range decides the decoded format:
        // a maximum of 1 gives kChannelFormatColor, a maximum of 2 gives floats.
        colours.m_FloatColors.Pack(rgba, 4, 16, 2, 8, false);
        Mesh* m = MakeMesh();
        ASSERT_TRUE(colours.Decompress(*m));
        EXPECT_EQ(top > 1.0f ? kChannelFormatFloat : kChannelFormatColor, m->GetVertexData().GetChannel(kShaderChannelColor).format);
    }

    // A record without a coordinate layout and 4 x vc items holds two 2-component sets.
    CompressedMesh old = c;
    const float uv[8] = {0, 0, 1, 1, 0.5f, 0.5f, 0.25f, 0.75f};
    // Eight items for two vertices are 4 x 2. The sets lie one after the other, so set 1 starts at
    // item 4 and holds (0.5, 0.5) and (0.25, 0.75).
    old.m_UV.Pack(uv, 8, 0, 1, 16, false);
    old.m_UVInfo = 0;
    Mesh* m = MakeMesh();
    ASSERT_TRUE(old.Decompress(*m));
    EXPECT_EQ(2, m->GetVertexData().GetChannel(kShaderChannelTexCoord1).dimension);
    StrideIterator<float> uv1 = m->GetChannelIterator<float>(kShaderChannelTexCoord1, kChannelFormatFloat, 2);
    // The iterator steps from vertex to vertex; taking the element's address reaches that vertex's
    // own components, here u of vertex 1.
    EXPECT_NEAR(0.25f, (&uv1[1])[0], 1e-4f);
}

TEST_F(MeshTest, CompressedHalfFloatCoordinatesKeepTheirSet)
{
    Mesh* mesh = MakeMesh();
    const Vector3f p[2] = {{0, 0, 0}, {1, 0, 0}};
    ASSERT_TRUE(mesh->SetVertices(p, 2));
    ChannelFormat formats[kShaderChannelCount] = {};
    formats[kShaderChannelTexCoord0] = {kChannelFormatFloat16, 2};
    const uint32_t mask = (1u << kShaderChannelVertex) | (1u << kShaderChannelTexCoord0);
    mesh->ResizeVertexData(2, mask, 1u << kShaderChannelTexCoord0, formats, mesh->GetStreamLayoutForResize());
    const uint16_t halves[2][2] = {{0x3800, 0}, {0x3C00, 0x4000}}; // (0.5, 0) and (1, 2)
    // A byte iterator still advances by the channel's stride, so each memcpy lands on one vertex's
    // pair of halves.
    StrideIterator<uint8_t> it = mesh->GetVertexData().MakeStrideIterator<uint8_t>(kShaderChannelTexCoord0);
    for (int v = 0; v < 2; ++v)
        std::memcpy(&it[size_t(v)], halves[v], sizeof(halves[v]));

    CompressedMesh c;
    c.Compress(*mesh, GetMeshCompressionSettings(1));
    EXPECT_EQ(5u, c.m_UVInfo); // set 0: present, two components
    Mesh* back = MakeMesh();
    ASSERT_TRUE(c.Decompress(*back));
    // Half-float input is decoded as 32-bit floats, so the channel is asked for in that format;
    // the null check guards the reads below.
    StrideIterator<float> uv = back->GetChannelIterator<float>(kShaderChannelTexCoord0, kChannelFormatFloat, 2);
    ASSERT_FALSE(uv.IsNull());
    EXPECT_NEAR(0.5f, (&uv[0])[0], 1e-3f);
    EXPECT_NEAR(2.0f, (&uv[1])[1], 1e-3f);
}

// Decompress produces one influence per vertex whatever the lengths of the packed arrays. Surplus
// entries are left unread, and a vertex whose bone index is missing keeps zero weight and bone 0.
TEST_F(MeshTest, CompressedSkinDataPastTheVerticesIsIgnored)
{
    Mesh* mesh = MakeMesh();
    const Vector3f p[2] = {{0, 0, 0}, {1, 0, 0}};
    ASSERT_TRUE(mesh->SetVertices(p, 2));
    CompressedMesh base;
    base.Compress(*mesh, GetMeshCompressionSettings(1));
    struct Case
    {
        const char* what;
        std::vector<uint32_t> weights, bones;
        float firstWeight[2];
        int firstBone[2];
    };
    // A stored 31 is a full weight and closes its vertex, so each vertex here consumes one weight
    // and one bone. In the last case vertex 0 takes bone 9 and vertex 1 finds none left.
    const Case cases[] = {
        {"surplus weights and bones", {31, 31, 31, 31}, {4, 5, 6, 7}, {1.0f, 1.0f}, {4, 5}},
        {"weights without bone indices", {31, 31}, {}, {0.0f, 0.0f}, {0, 0}},
        {"bone indices run out after the first vertex", {31, 31}, {9}, {1.0f, 0.0f}, {9, 0}},
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.what);
        CompressedMesh c = base;
        c.m_Weights.Pack(k.weights.data(), int(k.weights.size()));
        c.m_BoneIndices.Pack(k.bones.data(), int(k.bones.size()));
        Mesh* back = MakeMesh();
        ASSERT_TRUE(c.Decompress(*back));
        const dynamic_array<BoneInfluence>& skin = back->GetSharedData().m_Skin;
        ASSERT_EQ(2u, skin.size());
        for (int v = 0; v < 2; ++v)
        {
            EXPECT_FLOAT_EQ(k.firstWeight[v], skin[v].weight[0]);
            EXPECT_EQ(k.firstBone[v], skin[v].boneIndex[0]);
        }
    }
}
