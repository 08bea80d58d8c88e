// Meshes from untrusted bytes: bit 0 of the first byte picks the byte-swapped stream read; the
// rest is read through the mesh's read entry point (plain or compressed geometry, blend shapes,
// skin). An accepted mesh then goes through what drawing, skinning and editing read: triangles,
// bounds, bone bounds, normals, compression round trip, combining and CPU deformation.
// With ZAVEL_MESHES_WRITE_SEEDS=<folder> the target writes its seeds there and exits.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Fuzz/FuzzObjectRead.h"
#include "Runtime/Meshes/CompressedMesh.h"
#include "Runtime/Meshes/Mesh.h"
#include "Runtime/Meshes/MeshCombiner.h"
#include "Runtime/Meshes/MeshSkinning.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/ObjectModule.h"
#include "Runtime/Serialization/StreamWriteTransfer.h"

// Each input is read into a new mesh, and a mesh that reads successfully is run through geometry
// queries, a deformation pass, a compression round trip and a merge with its own decompressed
// copy. Helper meshes are destroyed within that pass and the input mesh by the entry point, so
// inputs share only the class registry set up at start. In seed mode one small quad is built up in
// stages and saved after each, and the process ends before any input runs.
void QueueMeshesClassRegistrations();

namespace
{
void WriteSeeds(const std::string& folder)
{
    std::vector<std::vector<uint8_t>> seeds;
    Mesh* mesh = static_cast<Mesh*>(CreateFuzzObject(Mesh::kClassID));
    mesh->SetName("seed");
    const Vector3f p[4] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    const Vector3f n[4] = {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}};
    const float uv[8] = {0, 0, 1, 0, 1, 1, 0, 1};
    const uint32_t colors[4] = {0xFF0000FF, 0xFF00FF00, 0xFFFF0000, 0xFFFFFFFF};
    const uint32_t tris[6] = {0, 1, 2, 0, 2, 3};
    // As a strip, 0, 1, 3, 2 covers the same quad as the six-index list above: two triangles,
    // 0-1-3 and then 1-3-2. The seed thus holds both topologies and both index setters.
    const uint16_t strip[4] = {0, 1, 3, 2};
    mesh->SetVertices(p, 4);
    mesh->SetNormals(n, 4);
    mesh->SetUVs(0, uv, 2, 4);
    mesh->SetColors32(colors, 4);
    mesh->SetSubMeshCount(2);
    mesh->SetIndices32(tris, 6, 0, kPrimitiveTriangles);
    mesh->SetIndices16(strip, 4, 1, kPrimitiveTriangleStrip);
    // The bytes are taken now, while the mesh has neither skin nor shapes; the same object is
    // extended below, so moving this line would lose the plain seed.
    seeds.push_back(WriteFuzzSeed(0, *mesh));
    // Skin and blend shapes.
    SharedMeshData& d = mesh->GetSharedData();
    d.m_Skin.resize_initialized(4);
    for (BoneInfluence& b : d.m_Skin)
    {
        // The two weights sum to 1, and bone index 1 is valid only because two bind poses follow.
        b.weight[0] = 0.75f;
        b.weight[1] = 0.25f;
        b.boneIndex[1] = 1;
    }
    d.m_BindPose.resize_initialized(2);
    mesh->GetBoneNameHashes().resize_initialized(2, 7);
    BlendShapeData& shapes = mesh->GetBlendShapes();
    BlendShapeVertex v;
    v.vertex = Vector3f(0, 0, 1);
    v.index = 2;
    shapes.vertices.push_back(v);
    // The counts have to agree along the chain: one channel with one frame, one full weight for
    // that frame, and one stored vertex that moves mesh vertex 2 by 1 along z.
    MeshBlendShape frame;
    frame.vertexCount = 1;
    frame.hasNormals = true;
    shapes.shapes.push_back(frame);
    shapes.fullWeights.push_back(100.0f);
    MeshBlendShapeChannel channel;
    channel.name.Assign("lift", 4, kMemString);
    channel.nameHash = 1234;
    channel.frameCount = 1;
    shapes.channels.push_back(channel);
    seeds.push_back(WriteFuzzSeed(0, *mesh));
    // Skin and shapes stay on the mesh, so these three seeds hold the same content at levels 1 to
    // 3, making five files in all, seed0 to seed4.
    for (uint8_t level = 1; level <= 3; ++level)
    {
        mesh->SetMeshCompression(level);
        seeds.push_back(WriteFuzzSeed(0, *mesh));
    }
    DestroyFuzzObject(mesh);
    for (size_t i = 0; i < seeds.size(); ++i)
    {
        const std::string path = folder + "/seed" + std::to_string(i);
        if (FILE* f = std::fopen(path.c_str(), "wb"))
        {
            std::fwrite(seeds[i].data(), 1, seeds[i].size(), f);
            std::fclose(f);
        }
    }
}

void Exercise(Mesh& mesh)
{
    dynamic_array<uint32_t> tris(kMemTempAlloc);
    mesh.GetTriangles(tris);
    mesh.RecalculateBounds();
    (void)mesh.GetCachedBonesBounds();
    (void)mesh.GetPrimitiveCount();
    for (size_t i = 0; i < mesh.GetSubMeshCount(); ++i)
        mesh.RecalculateSubMeshVertexRange(i);

    // Deform stream 0 with every blend shape at full weight and identity bones.
    const VertexData& vd = mesh.GetVertexData();
    const BlendShapeData& shapes = mesh.GetBlendShapes();
    const int bones = int(mesh.GetSharedData().m_BindPose.size());
    // The deformer is handed raw stream 0 memory, so positions must exist there as floats with at
    // least three components. Other layouts skip this block but still go through the compression
    // and merge below.
    if (vd.GetDataPtr() != nullptr && vd.GetChannel(kShaderChannelVertex).format == kChannelFormatFloat &&
        vd.GetChannel(kShaderChannelVertex).dimension >= 3 && vd.GetChannel(kShaderChannelVertex).stream == 0 && bones < 256)
    {
        SkinMeshInfo* info = SkinMeshInfo::Create(bones, int(shapes.channels.size()));
        info->inVertices = vd.GetDataPtr() + vd.GetStream(0).offset;
        info->inStride = info->outStride = int(vd.GetStride(0));
        info->vertexCount = int(vd.GetVertexCount());
        // The output uses the input's stride, plus 16 spare bytes: 4 vertices of 24 bytes need 96
        // + 16 = 112. The cast makes the product size_t rather than int.
        std::vector<uint8_t> out(size_t(info->inStride) * info->vertexCount + 16);
        info->outVertices = out.data();
        info->blendShapes = &shapes;
        for (int i = 0; i < info->blendShapeCount; ++i)
            info->blendShapeWeights[i] = 100.0f;
        // Influences are passed on only after their bone indices are checked against the bind pose
        // count. Otherwise the bone count drops to 0 and blend shapes alone are applied.
        if (bones > 0 && mesh.CheckBoneIndices(bones))
        {
            info->bonesPerVertex = 4;
            info->boneInfluences = mesh.GetSharedData().GetSkinInfluences(4);
        }
        else
            info->boneCount = 0;
        DeformSkinnedMesh(*info);
        SkinMeshInfo::Free(info);
    }

    CompressedMesh packed;
    packed.Compress(mesh, GetMeshCompressionSettings(2));
    Mesh* copy = static_cast<Mesh*>(CreateFuzzObject(Mesh::kClassID));
    packed.Decompress(*copy);
    // Meshes of 20000 vertices or more skip the merge, which bounds the work one input can cause.
    if (mesh.GetVertexCount() < 20000)
    {
        CombineInstance instances[2];
        instances[0].mesh = &mesh;
        instances[1].mesh = copy;
        Mesh* combined = static_cast<Mesh*>(CreateFuzzObject(Mesh::kClassID));
        MeshCombiner::CombineMeshes(instances, 2, *combined, false, true);
        DestroyFuzzObject(combined);
    }
    DestroyFuzzObject(copy);
    // This rewrites the normals, so it runs last: deformation, compression and merging above work
    // on the normals that were read from the input.
    mesh.RecalculateNormals();
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    ClassRegistry::StaticInitialize();
    QueueObjectModelClassRegistrations();
    QueueMeshesClassRegistrations();
    RegisterQueuedObjectModelClasses();
    if (const char* folder = std::getenv("ZAVEL_MESHES_WRITE_SEEDS"))
    {
        WriteSeeds(folder);
        std::exit(0);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    Mesh* mesh = static_cast<Mesh*>(CreateFuzzObject(Mesh::kClassID));
    // Only bit 0 counts, so 2 reads like 0 and 3 like 1. A rejected mesh skips Exercise but is
    // still destroyed below.
    if (ReadObjectFromFuzzBytes(*mesh, data + 1, size - 1, (data[0] & 1) != 0, kMemGeometry))
        Exercise(*mesh);
    DestroyFuzzObject(mesh);
    return 0;
}
