/*
 * Deforms mesh vertices on the CPU, blend shapes first and bones second, with one SkinMeshInfo
 * describing the buffers, layout and inputs of a run. SkinMeshInfo::Create allocates that record
 * together with its matrices and weights; DeformSkinnedMeshJob runs it and frees it if the record
 * says so. DeformSkinnedMesh waits for the record's fence before reading vertices, lets
 * ApplyBlendShapes fill a scratch copy, and passes that or the original input to SkinVertices.
 * SkinVertices checks the bone indices, then uses a vector kernel or the portable loop. Normal
 * calculation and channel lookup are independent helpers.
 */
#include "Runtime/Meshes/MeshSkinning.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "Runtime/Core/Kernels/VertexKernels.h"
#include "Runtime/Core/Memory/MemoryManager.h"
#include "Runtime/Core/Utilities/WeakPtr.h"
#include "Runtime/Meshes/MeshTypes.h"

namespace
{
// Rounded up to a multiple of 64, so that the matrices placed after the header start on a 64-byte
// boundary of the 64-aligned block.
const size_t kHeaderSize = (sizeof(SkinMeshInfo) + 63) & ~size_t(63);
}

SkinMeshInfo* SkinMeshInfo::Create(int boneCount, int blendShapeCount)
{
    // With neither bones nor shapes, room for one matrix is still reserved: DeformSkinnedMesh can
    // apply a single matrix to a mesh without bones. The boneMatrices pointer is set below only
    // for a positive bone count.
    const int sizedBones = boneCount == 0 && blendShapeCount == 0 ? 1 : boneCount;
    // One block holds header, matrices (64 bytes each) and weights (4 bytes each). With 3 bones
    // and 5 shapes, the weights start 192 bytes after the header and take 20 bytes.
    const size_t size = kHeaderSize + 64 * size_t(std::max(0, sizedBones)) + 4 * size_t(std::max(0, blendShapeCount));
    auto* block = static_cast<uint8_t*>(MemAlloc(size, 64, kMemTempJobAlloc, 0, __FILE__, __LINE__));
    // Must precede the constructions below, which it would otherwise wipe out. It also starts all
    // weights at 0, which ApplyBlendShapes skips.
    std::memset(block, 0, size);
    SkinMeshInfo* info = new (block) SkinMeshInfo();
    info->freeAfterDeform = true;
    info->boneCount = boneCount;
    info->blendShapeCount = blendShapeCount;
    if (boneCount > 0)
    {
        info->boneMatrices = reinterpret_cast<Matrix4x4f*>(block + kHeaderSize);
        for (int i = 0; i < boneCount; ++i)
            new (&info->boneMatrices[i]) Matrix4x4f();
    }
    if (blendShapeCount > 0)
        info->blendShapeWeights = reinterpret_cast<float*>(block + kHeaderSize + 64 * size_t(std::max(0, sizedBones)));
    return info;
}

void SkinMeshInfo::Free(SkinMeshInfo* info)
{
    if (info == nullptr)
        return;
    // Work behind the fence may still use the block, so it has to finish before anything is
    // released.
    if (!info->fence.IsEmpty())
        CompleteJobFence(info->fence);
    if (info->sharedDataReference != nullptr)
        info->sharedDataReference->Release(kMemVertexData);
    // The record was built with placement new, so its destructor is called by hand; the single
    // MemFree then returns matrices and weights too.
    info->~SkinMeshInfo();
    MemFree(info, kMemTempJobAlloc);
}

namespace
{
void ApplyFrame(const SkinMeshInfo& info, const BlendShapeData& data, uint32_t frame, float weight, uint8_t* dest)
{
    // Adds one frame's weighted deltas to `dest`. A frame lists only the vertices it moves, each
    // with its index, so cost follows the list and not the mesh size.
    if (weight <= 0.0001f || frame >= data.shapes.size())
        return;
    weight = std::min(weight, 1.0f);
    const MeshBlendShape& f = data.shapes[frame];
    // Summed in 64 bits because 32 would wrap: 4294967290 + 10 would become 4.
    const uint64_t end = std::min<uint64_t>(uint64_t(f.firstVertex) + f.vertexCount, data.vertices.size());
    // Tangents change only together with normals, and only when both the mesh and the frame have
    // them. Just x, y and z are touched, so a tangent's w keeps its value.
    const bool both = info.hasNormals && info.hasTangents && f.hasNormals && f.hasTangents;
    for (uint64_t s = f.firstVertex; s < end; ++s)
    {
        const BlendShapeVertex& v = data.vertices[size_t(s)];
        // The index comes from outside data: never write past the vertices.
        if (v.index >= uint32_t(info.vertexCount))
            continue;
        uint8_t* vertex = dest + size_t(v.index) * size_t(info.inStride);
        auto add = [&](int offset, const Vector3f& delta) {
            float* p = reinterpret_cast<float*>(vertex + offset);
            p[0] += weight * delta.x;
            p[1] += weight * delta.y;
            p[2] += weight * delta.z;
        };
        add(0, v.vertex);
        if (both)
        {
            add(info.normalOffset, v.normal);
            add(info.tangentOffset, v.tangent);
        }
        else if (info.hasNormals && f.hasNormals)
            add(info.normalOffset, v.normal);
    }
}
} // namespace

void ApplyBlendShapes(const SkinMeshInfo& info, uint8_t* dest)
{
    // The full copy comes first because frames only add to it; `dest` is therefore complete even
    // without shapes. It needs vertexCount * inStride bytes and must not overlap the input.
    std::memcpy(dest, info.inVertices, size_t(info.vertexCount) * size_t(info.inStride));
    if (info.blendShapes == nullptr)
        return;
    const BlendShapeData& data = *info.blendShapes;
    const int channels = std::min<int>(info.blendShapeCount, int(data.channels.size()));
    for (int i = 0; i < channels; ++i)
    {
        const float w = info.blendShapeWeights[i];
        // Written as a negated comparison so that a NaN weight is skipped as well.
        if (!(w > 0.0001f))
            continue;
        const MeshBlendShapeChannel& ch = data.channels[size_t(i)];
        // Frame ranges come from outside data: every frame read stays inside the frame lists.
        if (ch.frameIndex < 0 || ch.frameCount <= 0 || size_t(ch.frameIndex) + size_t(ch.frameCount) > data.shapes.size() ||
            size_t(ch.frameIndex) + size_t(ch.frameCount) > data.fullWeights.size())
            continue;
        const uint32_t first = uint32_t(ch.frameIndex);
        const float* full = data.fullWeights.data() + first;
        // Up to the first frame the shape fades in from the base mesh: weight 50 with a full
        // weight of 100 applies 0.5. A lone frame also lands here above its full weight, where
        // ApplyFrame caps the factor at 1.
        if (ch.frameCount == 1 || w < full[0])
        {
            ApplyFrame(info, data, first, full[0] != 0.0f ? w / full[0] : 0.0f, dest);
            continue;
        }
        // Finds the pair of frames around w. With full weights 30, 60, 100 and w = 80, j stops at
        // 1, a is (80 - 60) / 40 = 0.5, and frames 1 and 2 get half each. The bound keeps j + 1
        // inside the channel.
        int j = 0;
        while (j < ch.frameCount - 2 && full[j + 1] < w)
            ++j;
        // Past the last frame the last frame holds.
        if (w >= full[ch.frameCount - 1])
        {
            ApplyFrame(info, data, first + uint32_t(ch.frameCount - 1), 1.0f, dest);
            continue;
        }
        const float span = full[j + 1] - full[j];
        // Two frames with equal full weights would divide by zero; the later one is taken whole
        // instead.
        const float a = span > 0.0f ? (w - full[j]) / span : 1.0f;
        ApplyFrame(info, data, first + uint32_t(j), 1.0f - a, dest);
        ApplyFrame(info, data, first + uint32_t(j) + 1, a, dest);
    }
}

namespace
{
template<int Bones>
void SkinPortable(const SkinMeshInfo& info, const uint8_t* input)
{
    const float* matrices = reinterpret_cast<const float*>(info.boneMatrices);
    for (int v = 0; v < info.vertexCount; ++v)
    {
        const uint8_t* in = input + size_t(v) * size_t(info.inStride);
        uint8_t* out = info.outVertices + size_t(v) * size_t(info.outStride);
        float m[16] = {};
        // A single influence is just a bone index with an implied weight of 1, so the matrix is
        // copied unblended.
        if constexpr (Bones == 1)
            std::memcpy(m, matrices + 16 * static_cast<const int32_t*>(info.boneInfluences)[v], sizeof(m));
        else
        {
            const float* weights;
            const int32_t* indices;
            if constexpr (Bones == 2)
            {
                const BoneInfluence2& b = static_cast<const BoneInfluence2*>(info.boneInfluences)[v];
                weights = b.weight;
                indices = b.index;
            }
            else
            {
                const BoneInfluence& b = static_cast<const BoneInfluence*>(info.boneInfluences)[v];
                weights = b.weight;
                indices = b.boneIndex;
            }
            // The matrices are blended first and the vertex is transformed once. Weights are used
            // as given, without normalizing: 0.75 and 0.25 over x translations 4 and 8 give 3 + 2
            // = 5.
            for (int k = 0; k < Bones; ++k)
                for (int e = 0; e < 16; ++e)
                    m[e] += weights[k] * matrices[16 * indices[k] + e];
        }
        float p[3], r[3];
        std::memcpy(p, in, 12);
        for (int row = 0; row < 3; ++row)
            r[row] = m[row] * p[0] + m[4 + row] * p[1] + m[8 + row] * p[2] + m[12 + row];
        // Carries over everything skinning does not rewrite, such as a tangent's w. The position
        // was read beforehand, so skinning in place also works.
        if (out != in)
            std::memmove(out, in, size_t(info.outStride));
        std::memcpy(out, r, 12);
        // Directions use the 3x3 part without the translation in elements 12 to 14. The result is
        // not renormalized, so its length follows the matrix's scale.
        auto direction = [&](int offset) {
            float d[3], o[3];
            std::memcpy(d, in + offset, 12);
            for (int row = 0; row < 3; ++row)
                o[row] = m[row] * d[0] + m[4 + row] * d[1] + m[8 + row] * d[2];
            std::memcpy(out + offset, o, 12);
        };
        if (info.hasNormals)
            direction(info.normalOffset);
        if (info.hasNormals && info.hasTangents)
            direction(info.tangentOffset);
    }
}

bool InfluencesInRange(const SkinMeshInfo& info)
{
    // Runs over all vertices before any output is written. Indices with zero weight are checked
    // too, because the blend loop reads their matrices as well.
    const int n = info.vertexCount;
    auto ok = [&](int32_t index) { return index >= 0 && index < info.boneCount; };
    switch (info.bonesPerVertex)
    {
        case 1:
            for (int v = 0; v < n; ++v)
                if (!ok(static_cast<const int32_t*>(info.boneInfluences)[v]))
                    return false;
            return true;
        case 2:
            for (int v = 0; v < n; ++v)
            {
                const BoneInfluence2& b = static_cast<const BoneInfluence2*>(info.boneInfluences)[v];
                if (!ok(b.index[0]) || !ok(b.index[1]))
                    return false;
            }
            return true;
        case 4:
            for (int v = 0; v < n; ++v)
            {
                const BoneInfluence& b = static_cast<const BoneInfluence*>(info.boneInfluences)[v];
                for (int k = 0; k < 4; ++k)
                    if (!ok(b.boneIndex[k]))
                        return false;
            }
            return true;
        default:
            return false;
    }
}
} // namespace

bool SkinVertices(const SkinMeshInfo& info, const uint8_t* input)
{
    // On false nothing has been written, which leaves the caller free to supply its own output.
    if (info.boneInfluences == nullptr || info.boneMatrices == nullptr || !InfluencesInRange(info))
        return false;
    // The vector kernels take packed position, normal, tangent vertices.
    const bool normals = info.hasNormals;
    const bool tangents = info.hasNormals && info.hasTangents;
    const int packed = tangents ? 40 : normals ? 24 : 12;
    // The kernels assume fixed offsets: position at 0, normal at 12, tangent at 24, 40 bytes in
    // total. Any other layout, or a null kernel, goes to the portable loop.
    const bool layoutFits = info.inStride == packed && info.outStride == packed && (!normals || info.normalOffset == 12) &&
                            (!tangents || info.tangentOffset == 24);
    if (SkinVerticesKernel kernel = layoutFits ? GetSkinVerticesKernel(info.bonesPerVertex, normals, tangents) : nullptr)
    {
        kernel(info.boneMatrices, input, input + size_t(info.vertexCount) * size_t(packed), info.boneInfluences, info.outVertices);
        return true;
    }
    switch (info.bonesPerVertex)
    {
        case 1: SkinPortable<1>(info, input); break;
        case 2: SkinPortable<2>(info, input); break;
        // Only 4 can arrive here, since InfluencesInRange refuses counts other than 1, 2 and 4.
        default: SkinPortable<4>(info, input); break;
    }
    return true;
}

bool DeformSkinnedMesh(SkinMeshInfo& info)
{
    if (!info.fence.IsEmpty())
        CompleteJobFence(info.fence);
    // Having nothing to deform counts as success.
    if (info.outVertices == nullptr || info.inVertices == nullptr || info.vertexCount <= 0)
        return true;
    const size_t bytes = size_t(info.vertexCount) * size_t(info.inStride);
    const bool shapes = info.blendShapeCount > 0 && info.blendShapes != nullptr;
    if (!shapes && info.boneCount == 0)
    {
        std::memcpy(info.outVertices, info.inVertices, bytes);
        if (info.boneMatrices != nullptr)
        {
            // Without bones, matrix 0 moves the positions only; the other attributes keep the
            // bytes just copied.
            const Matrix4x4f& m = info.boneMatrices[0];
            for (int v = 0; v < info.vertexCount; ++v)
            {
                Vector3f p;
                std::memcpy(&p, info.inVertices + size_t(v) * size_t(info.inStride), 12);
                const Vector3f r = m.MultiplyVector3(p);
                std::memcpy(info.outVertices + size_t(v) * size_t(info.outStride), &r, 12);
            }
        }
        return true;
    }
    uint8_t* temp = nullptr;
    const uint8_t* input = info.inVertices;
    if (shapes)
    {
        // Shapes go into scratch memory so that the source vertices stay unchanged for later runs.
        temp = static_cast<uint8_t*>(MemAlloc(bytes, 16, kMemTempAlloc, 0, __FILE__, __LINE__));
        ApplyBlendShapes(info, temp);
        input = temp;
        if (info.boneCount == 0)
            std::memcpy(info.outVertices, temp, bytes);
    }
    bool ok = true;
    if (info.boneCount > 0 && !SkinVertices(info, input))
    {
        // If skinning is refused, the output still gets the unskinned vertices, with shapes
        // applied, and the result is false.
        std::memcpy(info.outVertices, input, bytes);
        ok = false;
    }
    if (temp != nullptr)
        MemFree(temp, kMemTempAlloc);
    return ok;
}

void DeformSkinnedMeshJob(SkinMeshInfo* info)
{
    // Has to happen before the deform, which writes through outVertices.
    if (info->outputOverride != nullptr)
        info->outVertices = static_cast<uint8_t*>(info->outputOverride);
    DeformSkinnedMesh(*info);
    // With the flag set, as Create leaves it, the record is gone after this call and must not be
    // touched again.
    if (info->freeAfterDeform)
        SkinMeshInfo::Free(info);
}

void CalculateNormals(const Vector3f* positions, const uint32_t* indices, int vertexCount, int triangleCount, Vector3f* normals)
{
    for (int v = 0; v < vertexCount; ++v)
        normals[v] = Vector3f(0, 0, 0);
    for (int t = 0; t < triangleCount; ++t)
    {
        const uint32_t a = indices[t * 3], b = indices[t * 3 + 1], c = indices[t * 3 + 2];
        // One index out of range drops the whole triangle, before any position is read.
        if (a >= uint32_t(vertexCount) || b >= uint32_t(vertexCount) || c >= uint32_t(vertexCount))
            continue;
        const Vector3f e1 = positions[b] - positions[a], e2 = positions[c] - positions[a];
        // The cross product keeps its length, twice the triangle's area, so larger triangles weigh
        // more in the shared normals. (0,0,0), (1,0,0), (0,1,0) gives (0,0,1).
        const Vector3f n(e1.y * e2.z - e1.z * e2.y, e1.z * e2.x - e1.x * e2.z, e1.x * e2.y - e1.y * e2.x);
        normals[a] += n;
        normals[b] += n;
        normals[c] += n;
    }
    for (int v = 0; v < vertexCount; ++v)
    {
        const float len = std::sqrt(normals[v].x * normals[v].x + normals[v].y * normals[v].y + normals[v].z * normals[v].z);
        // Vertices without a usable triangle keep a zero normal instead of dividing by zero.
        if (len > 0.0f)
            normals[v] *= 1.0f / len;
    }
}

int BlendShapeData::FindChannelByHash(uint32_t nameHash) const
{
    // A linear search: the first channel wins if two share a hash.
    for (size_t i = 0; i < channels.size(); ++i)
        if (channels[i].nameHash == nameHash)
            return int(i);
    return -1;
}

const char* BlendShapeData::GetChannelName(int index) const
{
    if (index < 0 || size_t(index) >= channels.size())
        return "";
    // The pointer belongs to the channel's string, so it lasts only as long as that string is
    // unchanged.
    return channels[size_t(index)].name.c_str();
}
