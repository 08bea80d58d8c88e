// Mesh loading against reading and copying its bytes, CPU skinning against a plain loop of the
// same arithmetic, and combining many small meshes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "Runtime/Meshes/Mesh.h"
#include "Runtime/Meshes/MeshCombiner.h"
#include "Runtime/Meshes/MeshSkinning.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/ObjectModule.h"
#include "Runtime/Serialization/CacheReader.h"
#include "Runtime/Serialization/StreamReadTransfer.h"
#include "Runtime/Serialization/StreamWriteTransfer.h"

// Declared at global scope on purpose: inside the unnamed namespace below, this would name a
// different function, local to this program unit, and the link would fail.
void QueueMeshesClassRegistrations();

namespace
{
// Registers the classes on the first call, through the initializer of a function-local static, and
// then creates an empty mesh. The caller owns the result and has to release it with Free.
Mesh* NewMesh()
{
    static bool registered = [] {
        ClassRegistry::StaticInitialize();
        // Both sets of registrations are queued before RegisterQueuedObjectModelClasses runs, so
        // that a single call covers the object model and the mesh classes. Mesh has to be
        // registered before CreateObject is asked for its class ID.
        QueueObjectModelClassRegistrations();
        QueueMeshesClassRegistrations();
        RegisterQueuedObjectModelClasses();
        return true;
    }();
    (void)registered;
    return static_cast<Mesh*>(ClassRegistry::CreateObject(Mesh::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
}

// Cleanup has to come first, because it runs on the live object and DestroyAndFree ends that
// object's life. The pointer must not be null and is dangling afterwards.
void Free(Mesh* mesh)
{
    mesh->CleanupBeforeDelete();
    Object::DestroyAndFree(mesh);
}

// A 100,000-vertex mesh (positions, normals, one coordinate set) as stored bytes.
const std::vector<uint8_t>& BigMeshBytes()
{
    // The bytes are built once, on the first call, and shared by the load benchmark and its peer.
    // Both call this before their timed loops, so building is not measured.
    static std::vector<uint8_t> bytes = [] {
        Mesh* mesh = NewMesh();
        const uint32_t count = 100000;
        mesh->ResizeVertices(count, (1u << kShaderChannelVertex) | (1u << kShaderChannelNormal) | (1u << kShaderChannelTexCoord0));
        StrideIterator<Vector3f> p = mesh->GetVertexData().MakeStrideIterator<Vector3f>(kShaderChannelVertex);
        for (uint32_t i = 0; i < count; ++i)
            p[i] = Vector3f(float(i % 300), float(i / 300), 0.0f);
        std::vector<uint32_t> tris;
        // Consecutive vertices form separate triangles. The last start is 65532, giving 21845
        // triangles and a highest index of 65534, so each index fits 16 bits although the mesh has
        // more vertices than that. The vertices beyond are stored but not used by a triangle.
        for (uint32_t i = 0; i + 2 < 65535; i += 3)
            tris.insert(tris.end(), {i, i + 1, i + 2});
        mesh->SetIndices32(tris.data(), tris.size(), 0, kPrimitiveTriangles);
        dynamic_array<uint8_t> out(kMemTempAlloc);
        MemoryCacheWriter sink(out);
        StreamWriteTransfer w;
        w.SetupWrite(0, &sink);
        mesh->TransferWrite(w);
        // The write is completed before out is copied. The bytes then move into a std::vector,
        // because out ends with this lambda while the result stays for the rest of the program.
        w.CompleteWriting();
        Free(mesh);
        return std::vector<uint8_t>(out.begin(), out.end());
    }();
    return bytes;
}

void BM_LoadMesh100k(benchmark::State& state)
{
    const std::vector<uint8_t>& bytes = BigMeshBytes();
    for (auto _ : state)
    {
        // Creating the mesh and freeing it are inside the timed region, so the figure is for a
        // whole load into a new object, not for parsing alone.
        Mesh* mesh = NewMesh();
        MemoryCacherRead source(bytes.data(), bytes.size(), 4096);
        StreamReadTransfer r;
        r.SetupRead(0, kMemTempAlloc, &source, 0, bytes.size());
        mesh->TransferRead(r);
        r.GetCache().Finish();
        benchmark::DoNotOptimize(mesh->GetVertexCount());
        Free(mesh);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}
BENCHMARK(BM_LoadMesh100k);

// Peer: reading the same bytes through the cursor and copying them once more.
void BM_ReadAndCopyMeshBytes100k(benchmark::State& state)
{
    const std::vector<uint8_t>& bytes = BigMeshBytes();
    // Both buffers are allocated ahead of the loop, so the peer's time holds only the read and the
    // extra copy.
    std::vector<uint8_t> copy(bytes.size()), again(bytes.size());
    for (auto _ : state)
    {
        MemoryCacherRead source(bytes.data(), bytes.size(), 4096);
        CacheReader cursor;
        cursor.Begin(&source, 0, bytes.size());
        cursor.Read(copy.data(), copy.size());
        cursor.Finish();
        std::memcpy(again.data(), copy.data(), copy.size());
        benchmark::DoNotOptimize(again.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}
BENCHMARK(BM_ReadAndCopyMeshBytes100k);

struct SkinScene
{
    static const int kVertices = 1000;
    // A vertex has ten floats: position, normal and a four-component tangent. Members are
    // initialized in the order they are declared, so in must stay above out, whose size is taken
    // from it.
    std::vector<float> in = std::vector<float>(size_t(kVertices) * 10);
    std::vector<float> out = std::vector<float>(in.size());
    std::vector<BoneInfluence> skin = std::vector<BoneInfluence>(kVertices);
    Matrix4x4f bones[32];
    SkinScene()
    {
        for (int v = 0; v < kVertices; ++v)
        {
            const float vertex[10] = {float(v), 1, 2, 0, 1, 0, 1, 0, 0, 1};
            std::memcpy(&in[size_t(v) * 10], vertex, sizeof(vertex));
            for (int k = 0; k < 4; ++k)
            {
                skin[size_t(v)].weight[k] = 0.25f;
                // The four bones lie 7 apart and wrap at 32, so they are always distinct: vertex
                // 20 uses 20, 27, 2 and 9. With four weights of 0.25 the sum is 1.
                skin[size_t(v)].boneIndex[k] = (v + k * 7) % 32;
            }
        }
        for (int b = 0; b < 32; ++b)
        {
            bones[b].SetIdentity();
            // Bone b only shifts along x by b. Vertex 0 blends bones 0, 7, 14 and 21, so it moves
            // by 42 / 4 = 10.5, while normals and tangents keep their direction.
            bones[b].Get(0, 3) = float(b);
        }
    }
};

void BM_SkinOnCpu1000x100(benchmark::State& state)
{
    SkinScene scene;
    SkinMeshInfo info;
    info.inVertices = reinterpret_cast<const uint8_t*>(scene.in.data());
    info.outVertices = reinterpret_cast<uint8_t*>(scene.out.data());
    // The byte offsets restate the scene's layout: ten floats make a stride of 40, the normal
    // starts after three floats at 12 and the tangent after six at 24. A change to the vertex in
    // SkinScene has to be repeated here.
    info.inStride = info.outStride = 40;
    info.normalOffset = 12;
    info.tangentOffset = 24;
    info.hasNormals = info.hasTangents = true;
    info.vertexCount = SkinScene::kVertices;
    info.bonesPerVertex = 4;
    info.boneCount = 32;
    info.boneInfluences = scene.skin.data();
    info.boneMatrices = scene.bones;
    // The same mesh is skinned 100 times per iteration, each pass reading the unchanged input and
    // overwriting the output. One iteration therefore counts as 100,000 vertices.
    for (auto _ : state)
        for (int mesh = 0; mesh < 100; ++mesh)
        {
            DeformSkinnedMesh(info);
            benchmark::DoNotOptimize(scene.out.data());
        }
    state.SetItemsProcessed(int64_t(state.iterations()) * 100 * SkinScene::kVertices);
}
BENCHMARK(BM_SkinOnCpu1000x100);

// Peer: the same weighted matrix sum and transforms in a plain scalar loop.
void BM_SkinPlainLoop1000x100(benchmark::State& state)
{
    SkinScene scene;
    for (auto _ : state)
        for (int mesh = 0; mesh < 100; ++mesh)
        {
            for (int v = 0; v < SkinScene::kVertices; ++v)
            {
                const BoneInfluence& b = scene.skin[size_t(v)];
                // The blended matrix must start from zero for each vertex, as the loop below only
                // adds to it.
                float m[16] = {};
                for (int k = 0; k < 4; ++k)
                    for (int e = 0; e < 16; ++e)
                        m[e] += b.weight[k] * scene.bones[b.boneIndex[k]].m_Data[e];
                const float* s = &scene.in[size_t(v) * 10];
                float* o = &scene.out[size_t(v) * 10];
                // The matrix is stored by columns, so m[12 + r] is the translation, which is added
                // to the position alone. The bottom row is skipped, which holds because the bones
                // are affine. For vertex 0, x becomes 1 * 0 + 10.5.
                for (int r = 0; r < 3; ++r)
                {
                    o[r] = m[r] * s[0] + m[4 + r] * s[1] + m[8 + r] * s[2] + m[12 + r];
                    o[3 + r] = m[r] * s[3] + m[4 + r] * s[4] + m[8 + r] * s[5];
                    o[6 + r] = m[r] * s[6] + m[4 + r] * s[7] + m[8 + r] * s[8];
                }
                o[9] = s[9];
            }
            benchmark::DoNotOptimize(scene.out.data());
        }
    state.SetItemsProcessed(int64_t(state.iterations()) * 100 * SkinScene::kVertices);
}
BENCHMARK(BM_SkinPlainLoop1000x100);

void BM_Combine1000SmallMeshes(benchmark::State& state)
{
    Mesh* quad = NewMesh();
    const Vector3f p[4] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    const Vector3f n[4] = {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}};
    const float uv[8] = {0, 0, 1, 0, 1, 1, 0, 1};
    const uint32_t tris[6] = {0, 1, 2, 0, 2, 3};
    quad->SetVertices(p, 4);
    quad->SetNormals(n, 4);
    quad->SetUVs(0, uv, 2, 4);
    quad->SetIndices32(tris, 6, 0, kPrimitiveTriangles);
    // All instances point at the one quad and differ in their x shift, so instance i covers x from
    // i to i + 1. Together they hold 4000 vertices and 6000 indices.
    std::vector<CombineInstance> instances(1000);
    for (int i = 0; i < 1000; ++i)
    {
        instances[size_t(i)].mesh = quad;
        instances[size_t(i)].transform.SetIdentity();
        instances[size_t(i)].transform.Get(0, 3) = float(i);
    }
    Mesh* dest = NewMesh();
    for (auto _ : state)
    {
        // The destination is reused, so from the second iteration on the combiner writes into a
        // mesh that already holds the previous result.
        MeshCombiner::CombineMeshes(instances.data(), instances.size(), *dest, true, true);
        benchmark::DoNotOptimize(dest->GetVertexCount());
    }
    // The quad may only be freed after the last combine, since the instances keep raw pointers to
    // it.
    Free(dest);
    Free(quad);
}
BENCHMARK(BM_Combine1000SmallMeshes);
} // namespace
