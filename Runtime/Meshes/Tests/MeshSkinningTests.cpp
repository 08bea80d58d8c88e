#include "Runtime/Meshes/Tests/MeshTestSupport.h"

#include <cmath>

#include "Runtime/Core/Jobs/JobScheduler.h"
#include "Runtime/Core/Jobs/JobTypes.h"
#include "Runtime/Core/Threads/Thread.h"

#include "Runtime/Math/Quaternion.h"
#include "Runtime/Meshes/MeshSkinning.h"
#include "Runtime/Serialization/PPtrRemapTransfer.h"

namespace
{
// One shape vertex moving vertex 0 by (1, 0, 0); channels of frames with the given full weights.
struct ShapeFixture
{
    BlendShapeData data;
    std::vector<float> vertices = std::vector<float>(6, 0.0f); // two vertices, positions only
    explicit ShapeFixture(std::vector<float> fullWeights, uint32_t index = 0)
    {
        for (size_t f = 0; f < fullWeights.size(); ++f)
        {
            BlendShapeVertex v;
            v.vertex = Vector3f(float(f + 1), 0, 0);
            v.index = index;
            data.vertices.push_back(v);
            MeshBlendShape s;
            s.firstVertex = uint32_t(f);
            s.vertexCount = 1;
            data.shapes.push_back(s);
            data.fullWeights.push_back(fullWeights[f]);
        }
        MeshBlendShapeChannel ch;
        ch.frameIndex = 0;
        ch.frameCount = int32_t(fullWeights.size());
        data.channels.push_back(ch);
    }
    float Apply(float weight)
    {
        std::vector<float> out(6, -1.0f);
        SkinMeshInfo info;
        info.inVertices = reinterpret_cast<const uint8_t*>(vertices.data());
        info.inStride = info.outStride = 12;
        info.vertexCount = 2;
        info.blendShapes = &data;
        info.blendShapeCount = 1;
        info.blendShapeWeights = &weight;
        ApplyBlendShapes(info, reinterpret_cast<uint8_t*>(out.data()));
        EXPECT_EQ(0.0f, out[3]);
        return out[0];
    }
};
} // namespace

TEST(MeshSkinning, BlendShapeFramesBlendByFullWeight)
{
    struct Case
    {
        std::vector<float> fullWeights;
        float weight;
        float x; // frame f moves vertex 0 by f + 1
    };
    const Case cases[] = {
        {{100}, 0.0001f, 0.0f},
        {{100}, 0.011f, 0.00011f},
        {{100}, 50, 0.5f},
        {{100}, 150, 1.0f},
        {{50, 100}, 75, 0.5f * 1 + 0.5f * 2},
        {{50, 100}, 25, 0.5f},
        {{50, 100}, 300, 2.0f}, // past the last frame: the last frame holds
    };
    for (const Case& c : cases)
    {
        ShapeFixture f(c.fullWeights);
        EXPECT_NEAR(c.x, f.Apply(c.weight), 1e-6f) << c.weight;
    }
    // A stored vertex index past the vertices is skipped, not written.
    ShapeFixture outside({100}, 7);
    EXPECT_EQ(0.0f, outside.Apply(100));
    // A channel whose frames leave the frame list is skipped.
    ShapeFixture broken({100});
    broken.data.channels[0].frameCount = 3;
    EXPECT_EQ(0.0f, broken.Apply(100));
}

namespace
{
// Vertices of position, normal, tangent (stride 40) and their skin.
struct SkinFixture
{
    std::vector<float> in;
    std::vector<BoneInfluence> skin;
    Matrix4x4f bones[2];
    int count = 0;
    SkinFixture()
    {
        for (int v = 0; v < 5; ++v)
        {
            const float f = float(v);
            const float vertex[10] = {f, 1, -f, 0, 1, 0, 1, 0, 0, -1};
            in.insert(in.end(), vertex, vertex + 10);
            BoneInfluence b;
            b.weight[0] = 0.25f * float(v % 5);
            b.weight[1] = 1.0f - b.weight[0];
            b.boneIndex[0] = 0;
            b.boneIndex[1] = 1;
            skin.push_back(b);
        }
        count = 5;
        bones[0].SetIdentity();
        bones[0].Get(0, 3) = 2.0f;
        bones[1].SetIdentity();
        bones[1].Get(0, 0) = 0.0f; // 90 degrees about z
        bones[1].Get(0, 1) = -1.0f;
        bones[1].Get(1, 0) = 1.0f;
        bones[1].Get(1, 1) = 0.0f;
    }
    std::vector<float> Skin(int stride, bool normals, bool tangents)
    {
        // Re-pack into the requested stride: position, normal, tangent, padding.
        std::vector<float> src(size_t(count) * stride / 4, 7.0f), dst(src.size(), -3.0f);
        for (int v = 0; v < count; ++v)
            std::memcpy(&src[size_t(v) * stride / 4], &in[size_t(v) * 10], 40);
        SkinMeshInfo info;
        info.inVertices = reinterpret_cast<const uint8_t*>(src.data());
        info.outVertices = reinterpret_cast<uint8_t*>(dst.data());
        info.inStride = info.outStride = stride;
        info.vertexCount = count;
        info.hasNormals = normals;
        info.hasTangents = tangents;
        info.normalOffset = 12;
        info.tangentOffset = 24;
        info.bonesPerVertex = 4;
        info.boneCount = 2;
        info.boneInfluences = skin.data();
        info.boneMatrices = bones;
        EXPECT_TRUE(DeformSkinnedMesh(info));
        return dst;
    }
};
} // namespace

TEST(MeshSkinning, VectorAndPortableKernelsAgree)
{
    SkinFixture f;
    const std::vector<float> packed = f.Skin(40, true, true);  // packed layout: the vector kernels
    const std::vector<float> padded = f.Skin(48, true, true);  // padded layout: the portable kernel
    for (int v = 0; v < f.count; ++v)
        for (int k = 0; k < 10; ++k)
            EXPECT_NEAR(packed[size_t(v) * 10 + k], padded[size_t(v) * 12 + k], 1e-5f) << v << " " << k;
    // Vertex 0 is all bone 1: (0, 1, 0) rotated gives (-1, 0, 0); the tangent's w is kept.
    EXPECT_NEAR(-1.0f, packed[0], 1e-6f);
    EXPECT_NEAR(0.0f, packed[1], 1e-6f);
    EXPECT_NEAR(-1.0f, packed[3], 1e-6f); // normal (0, 1, 0) -> (-1, 0, 0)
    EXPECT_EQ(-1.0f, packed[9]);
    // Half and half: translate by 1 and half the rotation.
    EXPECT_NEAR(0.5f * (2 + 2) + 0.5f * (-1), packed[20], 1e-5f);
    // Tangents without normals: positions only.
    const std::vector<float> noNormals = f.Skin(40, false, true);
    EXPECT_NEAR(packed[10], noNormals[10], 1e-6f);
    EXPECT_EQ(0.0f, noNormals[13]); // the normal is copied, not transformed
}

// Without bones and blend shapes the vertices are copied; a single matrix given with them turns
// the positions by its upper 3x3 (no translation) and leaves the other floats as they were.
TEST(MeshSkinning, WithoutBonesOrShapesTheVerticesAreCopiedOrTurnedByOneMatrix)
{
    const std::vector<float> in = {1, 2, 3, 7, 4, 5, 6, 8}; // position and one more float, two vertices
    SkinMeshInfo* info = SkinMeshInfo::Create(0, 0);
    std::vector<float> out(in.size(), -1.0f);
    info->inVertices = reinterpret_cast<const uint8_t*>(in.data());
    info->outVertices = reinterpret_cast<uint8_t*>(out.data());
    info->inStride = info->outStride = 16;
    info->vertexCount = 2;
    EXPECT_TRUE(DeformSkinnedMesh(*info));
    EXPECT_EQ(in, out);
    Matrix4x4f turn;
    turn.SetTRS(Vector3f(10, 10, 10), AxisAngleToQuaternion(Vector3f(0, 0, 1), 3.14159265f / 2), Vector3f(1, 1, 1));
    info->boneMatrices = &turn;
    EXPECT_TRUE(DeformSkinnedMesh(*info));
    EXPECT_NEAR(-2.0f, out[0], 1e-5f);
    EXPECT_NEAR(1.0f, out[1], 1e-5f);
    EXPECT_NEAR(3.0f, out[2], 1e-5f);
    EXPECT_EQ(7.0f, out[3]);
    EXPECT_NEAR(-5.0f, out[4], 1e-5f);
    EXPECT_EQ(8.0f, out[7]);
    info->boneMatrices = nullptr;
    SkinMeshInfo::Free(info);
}

TEST(MeshSkinning, OutOfRangeBoneIndicesLeaveAPlainCopy)
{
    SkinFixture f;
    f.skin[3].boneIndex[1] = 2;
    std::vector<float> out(size_t(f.count) * 10, 0.0f);
    SkinMeshInfo info;
    info.inVertices = reinterpret_cast<const uint8_t*>(f.in.data());
    info.outVertices = reinterpret_cast<uint8_t*>(out.data());
    info.inStride = info.outStride = 40;
    info.vertexCount = f.count;
    info.bonesPerVertex = 4;
    info.boneCount = 2;
    info.boneInfluences = f.skin.data();
    info.boneMatrices = f.bones;
    EXPECT_FALSE(DeformSkinnedMesh(info));
    EXPECT_EQ(f.in, out);
}

// The record's fence is work that must finish first (the pose job filling the bone matrices):
// the deformation waits for it before it reads them.
TEST(MeshSkinning, DeformationWaitsForTheRecordsFence)
{
    ASSERT_EQ(JobScheduler::Get(), nullptr);
    JobScheduler::Create(1);
    const float in[3] = {1, 2, 3};
    float out[3] = {0, 0, 0};
    const int32_t bone = 0;
    SkinMeshInfo* info = SkinMeshInfo::Create(1, 0);
    info->freeAfterDeform = false;
    info->inVertices = reinterpret_cast<const uint8_t*>(in);
    info->outVertices = reinterpret_cast<uint8_t*>(out);
    info->inStride = info->outStride = 12;
    info->vertexCount = 1;
    info->bonesPerVertex = 1;
    info->boneInfluences = &bone;
    ScheduleJob(info->fence, [](void* data) {
        Thread::Sleep(0.05); // the pose arrives late
        static_cast<SkinMeshInfo*>(data)->boneMatrices[0].SetTranslate(Vector3f(10, 0, 0));
    }, info);
    EXPECT_TRUE(DeformSkinnedMesh(*info));
    EXPECT_FLOAT_EQ(11.0f, out[0]);
    EXPECT_FLOAT_EQ(2.0f, out[1]);
    SkinMeshInfo::Free(info);
    JobScheduler::Destroy();
}

TEST(MeshSkinning, NormalsAreAreaWeightedAndUnusedVerticesStayZero)
{
    const Vector3f p[5] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {9, 9, 9}};
    const uint32_t tris[9] = {0, 1, 2, 0, 3, 1, 2, 2, 2};
    Vector3f n[5];
    CalculateNormals(p, tris, 5, 3, n);
    const float s = 1.0f / std::sqrt(2.0f);
    EXPECT_NEAR(0.0f, n[0].x, 1e-6f);
    EXPECT_NEAR(s, n[0].y, 1e-6f);
    EXPECT_NEAR(s, n[0].z, 1e-6f);
    EXPECT_EQ(Vector3f(0, 0, 1), n[2]);
    EXPECT_EQ(Vector3f(0, 0, 0), n[4]);
}

TEST_F(MeshTest, RecalculateNormalsAndTheRemapPassMakeTheGeometryPrivate)
{
    Mesh* mesh = MakeMesh();
    BuildQuad(*mesh);
    SharedMeshData* held = mesh->AcquireSharedMeshData();
    mesh->RecalculateNormals();
    EXPECT_NE(held, &mesh->GetSharedData());
    StrideIterator<Vector3f> n = mesh->GetChannelIterator<Vector3f>(kShaderChannelNormal, kChannelFormatFloat, 3);
    EXPECT_EQ(Vector3f(0, 0, 1), n[1]);
    held->Release();

    held = mesh->AcquireSharedMeshData();
    PPtrRemapTransfer remap(0, nullptr, false);
    mesh->TransferRemapPPtrs(remap);
    EXPECT_NE(held, &mesh->GetSharedData());
    EXPECT_EQ(0, std::memcmp(held->m_VertexData.GetDataPtr(), mesh->GetVertexData().GetDataPtr(), held->m_VertexData.GetDataSize()));
    held->Release();
}

TEST(MeshSkinning, ChannelLookupByHashAndName)
{
    BlendShapeData data;
    MeshBlendShapeChannel a, b;
    a.name.Assign("smile", 5, kMemString);
    a.nameHash = 11;
    b.name.Assign("blink", 5, kMemString);
    b.nameHash = 22;
    data.channels.push_back(a);
    data.channels.push_back(b);
    EXPECT_EQ(1, data.FindChannelByHash(22));
    EXPECT_EQ(-1, data.FindChannelByHash(33));
    EXPECT_STREQ("blink", data.GetChannelName(1));
    EXPECT_STREQ("", data.GetChannelName(2));
    EXPECT_STREQ("", data.GetChannelName(-1));
}
