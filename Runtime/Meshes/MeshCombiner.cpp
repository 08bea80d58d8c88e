/*
 * Combines instances of several meshes into one destination mesh in two passes over the same
 * instance list, vertices first and then indices. CombineMeshes filters the input and refuses a
 * total over the 16-bit limit before it touches the destination. CombineVertices then measures the
 * union of all channels, clears and resizes the destination and fills it instance by instance.
 * CombineIndices appends each instance's triangles, shifted by the number of vertices before it.
 * The two passes share no offset table, so the result is right only if both count the same
 * instances in the same order.
 */
#include "Runtime/Meshes/MeshCombiner.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Images/HalfFloat.h"

namespace
{
const uint32_t kMaxCombinedVertices = 65535;

// Only for instances with a mesh.
const Mesh& ChannelSource(const CombineInstance& inst, int channel) { return *MeshCombiner::GetChannelSource(inst, channel); }

// Dereferences the channel source, so inst.mesh must not be null; the callers test IsValidInstance
// first.
bool HasChannel(const CombineInstance& inst, int channel)
{
    return ChannelSource(inst, channel).GetVertexData().HasChannel(channel);
}

// The comparison is exact: x and y are the scale, z and w the offset, and 1, 1, 0, 0 leaves
// coordinates as they are.
bool IsIdentityScaleOffset(const Vector4f& v)
{
    return v.x == 1.0f && v.y == 1.0f && v.z == 0.0f && v.w == 0.0f;
}

// Reads component k of a channel as a float whatever its stored format.
float ReadComponent(const VertexData& vd, int channel, uint32_t vertex, int k)
{
    const ChannelInfo& c = vd.GetChannel(channel);
    // Components the channel does not store read as zero, so a two-component coordinate copied
    // into a three-component set gets 0 as its third value.
    if (k >= c.dimension)
        return 0.0f;
    // The iterator steps by the stride of the stream, so p is the first byte of this vertex's
    // channel and k only selects within it.
    const uint8_t* p = &vd.MakeStrideIterator<uint8_t>(channel)[vertex];
    switch (c.format)
    {
        case kChannelFormatFloat:
        {
            float f;
            std::memcpy(&f, p + 4 * k, 4);
            return f;
        }
        case kChannelFormatColor: return float(p[k]) / 255.0f;
        // The cast to int8_t restores the sign: byte 0x81 is -127 and reads as -1, where an
        // unsigned read would give 129/127.
        case kChannelFormatByte: return float(int8_t(p[k])) / 127.0f;
        // Every remaining format is read as half floats, two bytes per component.
        default:
        {
            uint16_t h;
            std::memcpy(&h, p + 2 * k, 2);
            return Images::HalfToFloat(h);
        }
    }
}

enum ScaleClass
{
    kNoScale,
    kUniformScale,
    kNonUniformScale,
};

// Measures the lengths of the three matrix columns, which are the scales along the mesh's axes.
// The first length is also handed back, as the divisor for the uniform case.
ScaleClass Classify(const Matrix4x4f& m, float& firstColumnLength)
{
    const float e = 0.00001f;
    float len[3];
    for (int c = 0; c < 3; ++c)
        len[c] = std::sqrt(m.Get(0, c) * m.Get(0, c) + m.Get(1, c) * m.Get(1, c) + m.Get(2, c) * m.Get(2, c));
    firstColumnLength = len[0];
    if (std::fabs(len[0] - 1) <= e && std::fabs(len[1] - 1) <= e && std::fabs(len[2] - 1) <= e)
        return kNoScale;
    const float lo = std::min({len[0], len[1], len[2]}), hi = std::max({len[0], len[1], len[2]});
    // Uniform means the longest and shortest columns agree to about one part in 100000. Lengths 2,
    // 2, 2 are uniform; 1, 2, 1 are not. A zero column counts as non-uniform, and testing lo first
    // keeps it out of the division.
    return lo > 0.0f && hi / lo < 1.0f + e ? kUniformScale : kNonUniformScale;
}

// Transforms a direction the way normals and tangents of an instance are transformed.
struct DirectionTransform
{
    // The matrix directions are multiplied by: the instance's own, or its inverse transpose when
    // the scale is non-uniform. It stays unused while `use` is false.
    Matrix4x4f matrix;
    ScaleClass scale = kNoScale;
    float divide = 1.0f;

    explicit DirectionTransform(const Matrix4x4f& m, bool useMatrices)
    {
        // Without matrices `use` stays false and Apply hands each vector back untouched.
        if (!useMatrices)
            return;
        float first = 1.0f;
        scale = Classify(m, first);
        matrix = m;
        if (scale == kNonUniformScale)
        {
            // Under non-uniform scale the plain matrix would tilt normals off their surface; the
            // inverse transpose keeps them perpendicular. With scale (2, 1, 1) the direction (1,
            // 1, 0) becomes (0.5, 1, 0), which Apply then brings to unit length.
            Matrix4x4f inverse;
            Matrix4x4f::Invert3D(m, inverse);
            matrix = inverse;
            matrix.Transpose();
        }
        else if (scale == kUniformScale && first > 0.0f)
            divide = first;
        use = true;
    }
    Vector3f Apply(const Vector3f& v) const
    {
        if (!use)
            return v;
        Vector3f r = matrix.MultiplyVector3(v);
        if (scale == kNonUniformScale)
        {
            // The inverse transpose does not keep lengths, so the result is normalised here; a
            // zero vector is returned as it is to avoid dividing by zero.
            const float len = std::sqrt(r.x * r.x + r.y * r.y + r.z * r.z);
            return len > 0.0f ? r * (1.0f / len) : r;
        }
        // For a uniform scale, dividing by it restores the input's length without a square root
        // per vertex: at scale 2, (0, 1, 0) becomes (0, 2, 0) and then (0, 1, 0). Without scale
        // the divisor is 1. Input that was not of unit length stays so.
        return r * (1.0f / divide);
    }
    bool use = false;
};
} // namespace

// The test that both passes of CombineVertices use to skip an instance. An additional mesh must
// have exactly as many vertices as the main one, because its channels are read with the main
// mesh's vertex numbers.
bool MeshCombiner::IsValidInstance(const CombineInstance& inst)
{
    if (inst.mesh == nullptr || inst.mesh->GetVertexCount() == 0 || inst.mesh->GetVertexData().GetDataPtr() == nullptr)
        return false;
    if (inst.subMeshIndex < 0 || size_t(inst.subMeshIndex) >= inst.mesh->GetSubMeshCount())
        return false;
    return inst.additionalMesh == nullptr || inst.additionalMesh->GetVertexCount() == inst.mesh->GetVertexCount();
}

// Unusable instances are skipped, most of them with a warning. An unreadable destination, a
// destination among the instances' meshes, or too many vertices fails the whole call before the
// destination changes. When no instance is left the call still succeeds and leaves the destination
// without vertices.
bool MeshCombiner::CombineMeshes(const CombineInstance* instances, size_t count, Mesh& dest, bool merge, bool useMatrices)
{
    if (!dest.IsReadable())
    {
        ErrorStringMsg("Cannot combine into mesh that does not allow access: %s", dest.GetName());
        return false;
    }
    dynamic_array<CombineInstance> accepted(kMemTempAlloc);
    uint64_t total = 0;
    for (size_t i = 0; i < count; ++i)
    {
        const CombineInstance& inst = instances[i];
        if (inst.mesh == nullptr)
        {
            WarningStringMsg("Combine mesh instance %zu is null.", i);
            continue;
        }
        // This fails instead of skipping because CombineVertices clears the destination before it
        // reads any source vertices.
        if (inst.mesh == &dest)
        {
            ErrorStringMsg("Cannot combine into a mesh that is also in the CombineInstances input: %s", dest.GetName());
            return false;
        }
        if (inst.subMeshIndex < 0 || size_t(inst.subMeshIndex) >= inst.mesh->GetSubMeshCount())
        {
            WarningStringMsg("Submesh index %d is invalid for mesh %s.", inst.subMeshIndex, inst.mesh->GetName());
            continue;
        }
        if (!inst.mesh->IsReadable())
        {
            WarningStringMsg("Cannot combine mesh that does not allow access: %s", inst.mesh->GetName());
            continue;
        }
        if (inst.mesh->GetVertexCount() == 0)
            continue;
        // After the checks above, this catches a mesh without vertex data or an additional mesh
        // whose vertex count differs.
        if (!IsValidInstance(inst))
        {
            WarningStringMsg("Cannot combine mesh: %s", inst.mesh->GetName());
            continue;
        }
        accepted.push_back(inst);
        total += inst.mesh->GetVertexCount();
    }
    if (total > kMaxCombinedVertices)
    {
        ErrorStringMsg("Cannot combine meshes into %s: the result would have %llu vertices, more than the 65535 that 16-bit indices address.",
                       dest.GetName(), (unsigned long long)total);
        return false;
    }
    // A copy, because CombineVertices passes this string to SetName on the same mesh, and the name
    // should not be replaced from its own storage.
    std::string name = dest.GetName();
    // Both calls get the filtered list, so the offset CombineVertices counts for an instance
    // equals the base CombineIndices gives its triangles. The total was checked above against the
    // same limit.
    CombineVertices(accepted.data(), accepted.size(), name.c_str(), dest, useMatrices);
    CombineIndices(accepted.data(), accepted.size(), dest, merge, false);
    dest.RecalculateBounds();
    return true;
}

// The first loop only gathers totals, channels, coordinate widths and skin; the second writes. The
// destination keeps its content when the vertex limit is exceeded, since clearing comes after that
// check. Indices are left to CombineIndices.
bool MeshCombiner::CombineVertices(const CombineInstance* instances, size_t count, const char* name, Mesh& dest, bool useMatrices)
{
    uint64_t total = 0;
    uint32_t mask = 0;
    int uvDim[4] = {2, 2, 2, 2};
    bool skin = false;
    size_t bindPoses = 0;
    for (size_t i = 0; i < count; ++i)
    {
        const CombineInstance& inst = instances[i];
        if (!IsValidInstance(inst))
            continue;
        total += inst.mesh->GetVertexCount();
        mask |= inst.mesh->GetChannelMask();
        if (inst.additionalMesh != nullptr)
            mask |= inst.additionalMesh->GetChannelMask();
        // Each coordinate set gets the widest dimension found in any instance, and at least two.
        for (int k = 0; k < 4; ++k)
            if (HasChannel(inst, kShaderChannelTexCoord0 + k))
                uvDim[k] = std::max<int>(uvDim[k], ChannelSource(inst, kShaderChannelTexCoord0 + k).GetVertexData().GetChannel(kShaderChannelTexCoord0 + k).dimension);
        if (HasChannel(inst, kShaderChannelTexCoord0))
        {
            const int d0 = ChannelSource(inst, kShaderChannelTexCoord0).GetVertexData().GetChannel(kShaderChannelTexCoord0).dimension;
            // An instance with a lightmap placement but no second coordinate set needs that set
            // created, so its first set can be copied there and scaled. It takes at least the
            // width of the first set. The third set is treated the same way for the realtime
            // lightmap.
            if (!HasChannel(inst, kShaderChannelTexCoord1) && !IsIdentityScaleOffset(inst.lightmapScaleOffset))
            {
                mask |= 1u << kShaderChannelTexCoord1;
                uvDim[1] = std::max(uvDim[1], d0);
            }
            if (!HasChannel(inst, kShaderChannelTexCoord2) && !IsIdentityScaleOffset(inst.realtimeLightmapScaleOffset))
            {
                mask |= 1u << kShaderChannelTexCoord2;
                uvDim[2] = std::max(uvDim[2], d0);
            }
        }
        const SharedMeshData& d = inst.mesh->GetSharedData();
        // One instance with both influences and bind poses makes the whole result skinned; the
        // bind poses of every valid instance are counted, skinned or not.
        if (!d.m_Skin.empty() && !d.m_BindPose.empty())
            skin = true;
        bindPoses += d.m_BindPose.size();
    }
    if (total > kMaxCombinedVertices)
    {
        ErrorStringMsg("Cannot combine meshes into %s: the result would have %llu vertices, more than the 65535 that 16-bit indices address.",
                       name, (unsigned long long)total);
        return false;
    }
    // An instance lacking a set is filled from a lower one, so no set may be narrower than the set
    // before it. Widths 3, 2, 2, 4 become 3, 3, 3, 4.
    for (int k = 1; k < 4; ++k)
        uvDim[k] = std::max(uvDim[k], uvDim[k - 1]);

    ChannelFormat formats[kShaderChannelCount];
    for (int c = 0; c < kShaderChannelCount; ++c)
        formats[c] = kDefaultChannelFormats[c];
    for (int k = 0; k < 4; ++k)
        formats[kShaderChannelTexCoord0 + k].dimension = uint8_t(uvDim[k]);
    dest.Clear(true);
    SharedMeshData& out = dest.GetSharedData();
    if (skin)
        out.m_Skin.resize_initialized(size_t(total));
    dest.ResizeVertexData(uint32_t(total), mask, mask, formats, skin ? kStreamLayoutSkinned : kStreamLayoutSingle);
    dest.SetName(name);
    // Colours are written below as r, g, b, a bytes, which is the stored order, so the bit
    // claiming device order must go.
    dest.SetStateBits(uint8_t(dest.GetStateBits() & ~kMeshColorsInDeviceOrder));
    const VertexData& vd = dest.GetVertexData();

    if (skin)
    {
        out.m_BindPose.resize_initialized(bindPoses);
        dest.GetBoneNameHashes().resize_initialized(bindPoses, 0);
    }
    // Both offsets advance at the end of each valid instance: `offset` by its vertices,
    // `poseOffset` by its bind poses.
    uint32_t offset = 0;
    size_t poseOffset = 0;
    for (size_t i = 0; i < count; ++i)
    {
        const CombineInstance& inst = instances[i];
        if (!IsValidInstance(inst))
            continue;
        const uint32_t n = inst.mesh->GetVertexCount();
        const VertexData& src = inst.mesh->GetVertexData();
        StrideIterator<Vector3f> pos = vd.MakeStrideIterator<Vector3f>(kShaderChannelVertex);
        for (uint32_t v = 0; v < n && !pos.IsNull(); ++v)
        {
            const Vector3f p(ReadComponent(src, kShaderChannelVertex, v, 0), ReadComponent(src, kShaderChannelVertex, v, 1),
                             ReadComponent(src, kShaderChannelVertex, v, 2));
            pos[offset + v] = useMatrices ? inst.transform.MultiplyPoint3(p) : p;
        }
        const DirectionTransform directions(inst.transform, useMatrices);
        if ((mask & (1u << kShaderChannelNormal)) != 0)
        {
            // The channel exists in the result because some instance has it. Instances without
            // normals get a constant up vector, which is not transformed.
            const VertexData& s = ChannelSource(inst, kShaderChannelNormal).GetVertexData();
            const bool has = s.HasChannel(kShaderChannelNormal);
            StrideIterator<Vector3f> nrm = vd.MakeStrideIterator<Vector3f>(kShaderChannelNormal);
            for (uint32_t v = 0; v < n; ++v)
                nrm[offset + v] = has ? directions.Apply(Vector3f(ReadComponent(s, kShaderChannelNormal, v, 0),
                                                                  ReadComponent(s, kShaderChannelNormal, v, 1),
                                                                  ReadComponent(s, kShaderChannelNormal, v, 2)))
                                      : Vector3f(0, 1, 0);
        }
        if ((mask & (1u << kShaderChannelTangent)) != 0)
        {
            const VertexData& s = ChannelSource(inst, kShaderChannelTangent).GetVertexData();
            const bool has = s.HasChannel(kShaderChannelTangent);
            StrideIterator<Vector4f> tan = vd.MakeStrideIterator<Vector4f>(kShaderChannelTangent);
            for (uint32_t v = 0; v < n; ++v)
            {
                if (!has)
                {
                    tan[offset + v] = Vector4f(1, 0, 0, 1);
                    continue;
                }
                // Only x, y and z are a direction. The fourth component is copied unchanged, as
                // the matrix must not alter it.
                const Vector3f t = directions.Apply(Vector3f(ReadComponent(s, kShaderChannelTangent, v, 0),
                                                             ReadComponent(s, kShaderChannelTangent, v, 1),
                                                             ReadComponent(s, kShaderChannelTangent, v, 2)));
                tan[offset + v] = Vector4f(t, ReadComponent(s, kShaderChannelTangent, v, 3));
            }
        }
        for (int k = 0; k < 4; ++k)
        {
            const int channel = kShaderChannelTexCoord0 + k;
            if ((mask & (1u << channel)) == 0)
                continue;
            const int dim = vd.GetChannel(channel).dimension;
            // Looks for the nearest set at or below k that the instance has: with sets 0 and 1
            // present, set 3 is filled from set 1. If none is found, `from` stays -1 and the
            // coordinates are zero.
            int from = -1;
            for (int j = k; j >= 0 && from < 0; --j)
                if (HasChannel(inst, kShaderChannelTexCoord0 + j))
                    from = kShaderChannelTexCoord0 + j;
            const VertexData* source = from >= 0 ? &ChannelSource(inst, from).GetVertexData() : nullptr;
            StrideIterator<float> uv = vd.MakeStrideIterator<float>(channel);
            const Vector4f* so = k == 1 ? &inst.lightmapScaleOffset : k == 2 ? &inst.realtimeLightmapScaleOffset : nullptr;
            for (uint32_t v = 0; v < n; ++v)
            {
                float* o = &uv[offset + v];
                for (int c = 0; c < dim; ++c)
                    o[c] = source != nullptr ? ReadComponent(*source, from, v, c) : 0.0f;
                // Applies whether the values came from the set itself or a lower one. With scale
                // 0.5 and offset 0.25, a coordinate of 1 becomes 0.75.
                if (so != nullptr && dim == 2 && !IsIdentityScaleOffset(*so))
                {
                    o[0] = so->z + so->x * o[0];
                    o[1] = so->w + so->y * o[1];
                }
            }
        }
        if ((mask & (1u << kShaderChannelColor)) != 0)
        {
            const VertexData& s = ChannelSource(inst, kShaderChannelColor).GetVertexData();
            const bool has = s.HasChannel(kShaderChannelColor);
            StrideIterator<uint8_t> col = vd.MakeStrideIterator<uint8_t>(kShaderChannelColor);
            for (uint32_t v = 0; v < n; ++v)
                for (int c = 0; c < 4; ++c)
                {
                    // Missing colours become opaque white. Values are clamped to 0..1 and rounded
                    // to the nearest byte, so 0.5 gives 128; the comparisons also turn a NaN into
                    // 0.
                    const float f = has ? ReadComponent(s, kShaderChannelColor, v, c) : 1.0f;
                    (&col[offset + v])[c] = uint8_t((f > 0.0f ? (f < 1.0f ? f : 1.0f) : 0.0f) * 255.0f + 0.5f);
                }
        }
        if (skin)
        {
            const SharedMeshData& d = inst.mesh->GetSharedData();
            for (uint32_t v = 0; v < n; ++v)
            {
                // Vertices beyond the end of the source's skin keep the default influence, so
                // unskinned instances still fill their part of the array. Indices shift with the
                // poses: bone 3 of an instance that follows 20 poses becomes 23.
                BoneInfluence b;
                if (v < d.m_Skin.size())
                {
                    b = d.m_Skin[v];
                    // A broken index stays broken: a negative one is left alone, and one that
                    // the offset would carry past the int range stays the highest, so skinning
                    // refuses it rather than reading another mesh's bone.
                    for (int32_t& index : b.boneIndex)
                        if (index >= 0)
                            index = int32_t(std::min<int64_t>(int64_t(index) + int64_t(poseOffset), INT32_MAX));
                }
                out.m_Skin[offset + v] = b;
            }
            for (size_t p = 0; p < d.m_BindPose.size(); ++p)
            {
                // Bone name hashes are used only if there is one per bind pose; otherwise zeros
                // are written, which keeps the two arrays the same length.
                out.m_BindPose[poseOffset + p] = d.m_BindPose[p];
                dest.GetBoneNameHashes()[poseOffset + p] =
                    inst.mesh->GetBoneNameHashes().size() == d.m_BindPose.size() ? inst.mesh->GetBoneNameHashes()[p] : 0;
            }
            poseOffset += d.m_BindPose.size();
        }
        offset += n;
    }
    // A mesh has a single root bone hash, so the first instance's is taken.
    if (skin && count > 0 && instances[0].mesh != nullptr)
        dest.SetRootBoneNameHash(instances[0].mesh->GetRootBoneNameHash());
    dest.SetChannelsDirty(mask, false);
    return true;
}

// The additional mesh wins for each channel it has, and the main mesh supplies the rest. The main
// mesh is returned even if it lacks the channel, so callers must still check. A mesh may come back
// while `valid` is set to false.
const Mesh* MeshCombiner::GetChannelSource(const CombineInstance& inst, int channel, bool* valid)
{
    if (valid != nullptr)
        *valid = IsValidInstance(inst);
    if (inst.mesh == nullptr)
        return nullptr;
    if (inst.additionalMesh != nullptr && inst.additionalMesh->GetVertexData().HasChannel(channel))
        return inst.additionalMesh;
    return inst.mesh;
}

// An instance without a usable submesh adds nothing and counts as success. False means an index
// would not fit 16 bits, and then `out` is unchanged.
bool MeshCombiner::AppendInstanceTriangles(const CombineInstance& inst, uint32_t base, dynamic_array<uint16_t>& out)
{
    if (inst.mesh == nullptr || inst.subMeshIndex < 0 || size_t(inst.subMeshIndex) >= inst.mesh->GetSubMeshCount())
        return true;
    dynamic_array<uint32_t> tris(kMemTempAlloc);
    inst.mesh->GetTriangles(tris, size_t(inst.subMeshIndex));
    uint32_t highest = 0;
    for (uint32_t t : tris)
        highest = std::max(highest, t);
    // The sum is made in 64 bits so it cannot wrap. Base 65000 with highest index 600 gives 65600
    // and is refused; unchecked, the cast below would turn it into 64.
    if (!tris.empty() && uint64_t(base) + highest > kMaxCombinedVertices)
    {
        ErrorStringMsg("Cannot combine mesh %s at vertex %u: its indices would pass 65535.", inst.mesh->GetName(), base);
        return false;
    }
    // Mirrored instances take their triangles in reverse so they keep their front faces.
    const bool mirrored = inst.transform.GetDeterminant() < 0.0f;
    // Walking the list backwards turns 0 1 2 3 4 5 into 5 4 3 2 1 0: each triangle's winding
    // flips, and the triangles also come out in reverse order.
    if (!mirrored)
        for (uint32_t t : tris)
            out.push_back(uint16_t(base + t));
    else
        for (size_t k = tris.size(); k-- > 0;)
            out.push_back(uint16_t(base + tris[k]));
    return true;
}

// Merging puts all triangles in one submesh; otherwise submesh i belongs to instance i, and stays
// empty when that instance has no mesh. With useStoredOffsets the caller's vertexOffset is the
// base, negative values counting as 0.
void MeshCombiner::CombineIndices(const CombineInstance* instances, size_t count, Mesh& dest, bool merge, bool useStoredOffsets)
{
    dynamic_array<dynamic_array<uint16_t>> lists(kMemTempAlloc);
    lists.resize_initialized(merge ? 1 : count, dynamic_array<uint16_t>(kMemTempAlloc));
    uint32_t running = 0;
    for (size_t i = 0; i < count; ++i)
    {
        const CombineInstance& inst = instances[i];
        if (inst.mesh == nullptr)
            continue;
        const uint32_t base = useStoredOffsets ? uint32_t(std::max(0, inst.vertexOffset)) : running;
        // Advances for every instance with a mesh, even if its submesh adds no triangles, since
        // its vertices still take up room in the destination.
        running += inst.mesh->GetVertexCount();
        AppendInstanceTriangles(inst, base, lists[merge ? 0 : i]);
    }
    // The submeshes must exist before SetTriangles fills them by index. Passing false leaves out
    // the bounds recalculation at this step, while they have no new triangles yet.
    dest.SetSubMeshCount(lists.size(), false);
    for (size_t j = 0; j < lists.size(); ++j)
        dest.SetTriangles(lists[j].data(), lists[j].size(), j, kPrimitiveTriangles,
                          kSetTrianglesSource16Bit | kSetTrianglesMarkCollisionStale);
}
