/*
 * Converts a mesh to bit-packed vectors and back. Compress packs each channel on its own, storing
 * only x and y of normals and tangents plus sign bits, and thins skin weights to five-bit values
 * whose remainder is implied. Decompress calls IsConsistent before it changes the mesh, then
 * restores indices, builds a fresh vertex layout, fills the channels and finally decodes the skin.
 * The item order Compress writes for coordinates, signs and weights is exactly what Decompress
 * walks, so the two must change together.
 */
#include "Runtime/Meshes/CompressedMesh.h"

#include <algorithm>
#include <cmath>

#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Meshes/Mesh.h"

namespace
{
// One row per compression level. Row 0 holds -1 throughout; in the later rows no bit count grows
// as the level rises.
const MeshCompressionSettings kSettings[4] = {{-1, -1, -1, -1}, {20, 8, 16, 8}, {16, 8, 10, 6}, {10, 6, 8, 4}};

// Indices are 16-bit: a stored mesh never addresses more vertices.
const uint32_t kMaxCompressedVertices = 65536;
} // namespace

MeshCompressionSettings GetMeshCompressionSettings(int level)
{
    // Levels outside 0 to 3 take the nearest row: 7 uses row 3, -2 uses row 0.
    return kSettings[std::clamp(level, 0, 3)];
}

// Resets the object first, because m_UVInfo is built up with OR and an empty vector is how
// Decompress recognises a channel the mesh did not have.
void CompressedMesh::Compress(const Mesh& mesh, const MeshCompressionSettings& settings)
{
    *this = CompressedMesh();
    const VertexData& vd = mesh.GetVertexData();
    const int vc = int(vd.GetVertexCount());
    const SharedMeshData& shared = mesh.GetSharedData();

    // Positions and coordinates are read in place from the interleaved stream.
    StrideIterator<float> positions = vd.MakeStrideIterator<float>(kShaderChannelVertex);
    if (!positions.IsNull() && vd.GetChannel(kShaderChannelVertex).format == kChannelFormatFloat)
        m_Vertices.Pack(&positions[0], 3, positions.stride, vc, settings.positionBits, false);
    else
        m_Vertices.Pack(nullptr, 3, 12, 0, settings.positionBits, false);

    m_Triangles.Pack(shared.GetIndices(), int(shared.GetIndexCount()));

    dynamic_array<float> uv(kMemTempAlloc);
    for (int k = 0; k < 4; ++k)
    {
        const ChannelInfo& c = vd.GetChannel(kShaderChannelTexCoord0 + k);
        if (c.dimension == 0)
            continue;
        // Each set owns four bits: the low two hold dimension - 1, bit 2 marks the set as present.
        // A two-component set 1 gives (1 | 4) << 4 = 0x50.
        m_UVInfo |= uint32_t((c.dimension - 1) | 4) << (4 * k);
        if (c.format == kChannelFormatFloat)
        {
            StrideIterator<float> it = vd.MakeStrideIterator<float>(kShaderChannelTexCoord0 + k);
            for (int v = 0; v < vc; ++v)
                for (int d = 0; d < c.dimension; ++d)
                    uv.push_back((&it[size_t(v)])[d]);
        }
        else
        {
            // Half floats and bytes are widened, so the set keeps its place in the layout.
            const size_t at = uv.size();
            // Grows the array before asking for its address, since resizing may move the data; the
            // offset stays valid where a pointer would not.
            uv.resize_initialized(at + size_t(vc) * c.dimension, 0.0f);
            mesh.GetUVs(k, uv.data() + at, c.dimension);
        }
    }
    // All sets go in as one run, set after set, and share one packed vector. Only the layout bits
    // tell where a set begins.
    if (!uv.empty())
        m_UV.Pack(uv.data(), int(uv.size()), 0, 1, settings.uvBits, true);

    StrideIterator<float> normals = mesh.GetChannelIterator<float>(kShaderChannelNormal, kChannelFormatFloat, 3);
    if (!normals.IsNull())
    {
        // Packs two of the three components; z is rebuilt from the unit length, so only its sign
        // is kept. A z of exactly 0 is stored like a negative one.
        m_Normals.Pack(&normals[0], 2, normals.stride, vc, settings.normalBits, false);
        dynamic_array<uint32_t> signs(kMemTempAlloc);
        for (int v = 0; v < vc; ++v)
            signs.push_back((&normals[size_t(v)])[2] > 0.0f ? 1 : 0);
        m_NormalSigns.Pack(signs.data(), vc);
    }
    StrideIterator<float> tangents = mesh.GetChannelIterator<float>(kShaderChannelTangent, kChannelFormatFloat, 4);
    if (!tangents.IsNull())
    {
        m_Tangents.Pack(&tangents[0], 2, tangents.stride, vc, settings.normalBits, false);
        dynamic_array<uint32_t> signs(kMemTempAlloc);
        for (int v = 0; v < vc; ++v)
        {
            // Two signs per vertex, z then w, so vertex v owns entries 2v and 2v + 1.
            signs.push_back((&tangents[size_t(v)])[2] > 0.0f ? 1 : 0);
            signs.push_back((&tangents[size_t(v)])[3] > 0.0f ? 1 : 0);
        }
        m_TangentSigns.Pack(signs.data(), vc * 2);
    }
    const ChannelInfo& color = vd.GetChannel(kShaderChannelColor);
    if (color.dimension != 0)
    {
        dynamic_array<float> colors(kMemTempAlloc);
        StrideIterator<uint8_t> it = vd.MakeStrideIterator<uint8_t>(kShaderChannelColor);
        for (int v = 0; v < vc; ++v)
            for (int k = 0; k < 4; ++k)
            {
                const uint8_t* p = &it[size_t(v)];
                // Components the channel lacks become 1, so a three-component colour gets full
                // alpha.
                if (color.format == kChannelFormatColor)
                    colors.push_back(k < color.dimension ? float(p[k]) / 255.0f : 1.0f);
                else if (color.format == kChannelFormatFloat)
                    colors.push_back(k < color.dimension ? reinterpret_cast<const float*>(p)[k] : 1.0f);
            }
        // The loop above pushes nothing for other formats, so the array is still empty here and
        // gets its four floats per vertex from GetColors.
        if (color.format != kChannelFormatColor && color.format != kChannelFormatFloat)
        {
            colors.resize_initialized(size_t(vc) * 4, 1.0f);
            mesh.GetColors(colors.data());
        }
        m_FloatColors.Pack(colors.data(), 4, 16, vc, settings.colorBits, false);
    }

    if (!shared.m_Skin.empty())
    {
        dynamic_array<uint32_t> weights(kMemTempAlloc), bones(kMemTempAlloc);
        for (const BoneInfluence& b : shared.m_Skin)
        {
            // Index of the last non-zero weight, or 0 if all four are zero.
            int last = 0;
            for (int j = 3; j >= 1; --j)
                if (b.weight[j] != 0.0f)
                {
                    last = j;
                    break;
                }
            uint32_t sum = 0;
            int emitted = 0;
            // Emits at most three weights and stops early once they add up to 31, the total that
            // ends a vertex when decoding.
            for (int k = 0; k < 3 && k <= last && sum <= 30; ++k)
            {
                const float scaled = b.weight[k] * 31.0f;
                // Truncates to 0 to 31. Negative and NaN weights become 0, and weights above 1
                // become 31.
                const uint32_t w = scaled > 0.0f ? std::min<uint32_t>(uint32_t(std::min(scaled, 31.0f)), 31) : 0;
                weights.push_back(w);
                bones.push_back(uint32_t(b.boneIndex[k]));
                sum += w;
                ++emitted;
            }
            // Truncation loses some of the total, and the decoder needs 31 to move on, so the last
            // weight takes the rest: 0.6 and 0.4 become 18 and 12, then 18 and 13. Four influences
            // store only the fourth bone index, its weight being implied: four times 0.25 gives 7,
            // 7, 7 and leaves 10. A vertex with all weights zero ends up fully on its first bone.
            if (last < 3 && sum < 31 && emitted > 0)
                weights.back() += 31 - sum;
            else if (last == 3 && sum < 31)
                bones.push_back(uint32_t(b.boneIndex[3]));
        }
        m_Weights.Pack(weights.data(), int(weights.size()));
        m_BoneIndices.Pack(bones.data(), int(bones.size()));
    }
}

// Stops at the first problem and describes it in error; on success error is left unchanged.
bool CompressedMesh::IsConsistent(std::string& error) const
{
    const uint32_t v = m_Vertices.m_NumItems;
    if (v % 3 != 0)
    {
        error = "position count is not a multiple of 3";
        return false;
    }
    const uint64_t vc = v / 3;
    // 65536 is allowed, as the highest index is then 65535.
    if (vc > kMaxCompressedVertices)
    {
        error = "more vertices than 16-bit indices address";
        return false;
    }
    // With no normals stored the sign count is not examined, and Decompress does not read the
    // signs then either.
    if (m_Normals.m_NumItems != 0 && (m_Normals.m_NumItems != 2 * vc || m_NormalSigns.m_NumItems != vc))
    {
        error = "normal or normal sign count does not match the vertex count";
        return false;
    }
    if (m_Tangents.m_NumItems != 0 && (m_Tangents.m_NumItems != 2 * vc || m_TangentSigns.m_NumItems != 2 * vc))
    {
        error = "tangent or tangent sign count does not match the vertex count";
        return false;
    }
    if (m_FloatColors.m_NumItems != 0 && m_FloatColors.m_NumItems != 4 * vc)
    {
        error = "colour count does not match the vertex count";
        return false;
    }
    // Coordinates are read set after set: the stream must hold every item the layout names.
    // Surplus items are left unread. Weights and bone indices need no check: decoding stops
    // at the vertex count and at the last bone index.
    uint64_t uvItems = 0;
    // Sums the dimensions of the sets marked present. A layout of 0x65 means two components in set
    // 0 and three in set 1, so 100 vertices need 500 items. Without a layout, stored coordinates
    // count as one two-component set.
    if (m_UVInfo != 0)
    {
        for (int k = 0; k < 4; ++k)
            if (((m_UVInfo >> (4 * k)) & 4) != 0)
                uvItems += (((m_UVInfo >> (4 * k)) & 3) + 1) * vc;
    }
    else if (m_UV.m_NumItems != 0)
        uvItems = 2 * vc;
    if (m_UV.m_NumItems < uvItems)
    {
        error = "fewer texture coordinates than their layout needs";
        return false;
    }
    // An index buffer is held in 32-bit byte counts.
    if (m_Triangles.m_NumItems > 0x3FFFFFFFu || (m_Triangles.m_BitSize == 0 && m_Triangles.m_NumItems > 3 * kMaxCompressedVertices))
    {
        // The general limit keeps two bytes per index within 32 bits: 0x3FFFFFFF * 2 = 2147483646.
        // Items of zero bits take up no data that could bound their count, so they get the tighter
        // limit of 3 * 65536 = 196608.
        error = "triangle count is out of range";
        return false;
    }
    // Every vector is tested, including those whose counts were not compared above, because
    // Decompress unpacks on the strength of this result.
    const PackedBitVectorFloat* floats[] = {&m_Vertices, &m_UV, &m_Normals, &m_Tangents, &m_FloatColors};
    const PackedBitVectorInt* ints[] = {&m_NormalSigns, &m_TangentSigns, &m_Weights, &m_BoneIndices, &m_Triangles};
    for (const PackedBitVectorFloat* f : floats)
        if (!f->Fits())
        {
            error = "a packed vector's bit size or data length does not fit its items";
            return false;
        }
    for (const PackedBitVectorInt* i : ints)
        if (!i->Fits())
        {
            error = "a packed vector's bit size or data length does not fit its items";
            return false;
        }
    return true;
}

bool CompressedMesh::IsConsistent() const
{
    std::string unused;
    return IsConsistent(unused);
}

// Returns false before the mesh is modified if the data is inconsistent; on success its indices,
// vertex data and skin are all replaced.
bool CompressedMesh::Decompress(Mesh& mesh) const
{
    std::string why;
    if (!IsConsistent(why))
    {
        ErrorString("Corrupt compressed mesh");
        return false;
    }
    const uint32_t vc = m_Vertices.m_NumItems / 3;
    SharedMeshData& shared = mesh.GetSharedData();
    mesh.UnshareMeshData();
    // Fetched after UnshareMeshData, so the writes below go to the data the mesh holds once that
    // call is done.
    SharedMeshData& d = mesh.GetSharedData();
    (void)shared;

    // Two bytes per 16-bit index.
    d.m_IndexBuffer.resize_initialized(size_t(m_Triangles.m_NumItems) * 2, 0);
    m_Triangles.Unpack(reinterpret_cast<uint16_t*>(d.m_IndexBuffer.data()));

    // Starts from the default formats; only coordinates and out-of-range colours override them
    // below.
    ChannelFormat formats[kShaderChannelCount];
    for (int c = 0; c < kShaderChannelCount; ++c)
        formats[c] = kDefaultChannelFormats[c];
    uint32_t mask = 0;
    if (m_Vertices.m_NumItems != 0)
        mask |= 1u << kShaderChannelVertex;
    if (m_Normals.m_NumItems != 0)
        mask |= 1u << kShaderChannelNormal;
    int uvDims[4] = {0, 0, 0, 0};
    if (m_UVInfo != 0)
    {
        for (int k = 0; k < 4; ++k)
        {
            // Reverses the packing in Compress: 5 is a present set of two components, 6 one of
            // three.
            const uint32_t nibble = (m_UVInfo >> (4 * k)) & 0xF;
            if ((nibble & 4) == 0)
                continue;
            uvDims[k] = int(nibble & 3) + 1;
            mask |= 1u << (kShaderChannelTexCoord0 + k);
            formats[kShaderChannelTexCoord0 + k] = {kChannelFormatFloat, uint8_t(uvDims[k])};
        }
    }
    else if (m_UV.m_NumItems != 0)
    {
        // Without a layout, set 0 has two components; a second such set exists only if there are
        // exactly four items per vertex.
        uvDims[0] = 2;
        mask |= 1u << kShaderChannelTexCoord0;
        if (m_UV.m_NumItems == 4 * vc)
        {
            uvDims[1] = 2;
            mask |= 1u << kShaderChannelTexCoord1;
        }
    }
    if (m_Tangents.m_NumItems != 0)
        mask |= 1u << kShaderChannelTangent;
    if (m_FloatColors.m_NumItems != 0)
    {
        mask |= 1u << kShaderChannelColor;
        // Byte colours can hold only 0 to 1, so a packed range reaching outside that switches the
        // channel to floats.
        if (m_FloatColors.m_Start < 0.0f || m_FloatColors.m_Start + m_FloatColors.m_Range > 1.0f)
            formats[kShaderChannelColor] = {kChannelFormatFloat, 4};
    }
    // A fresh layout: every channel takes the table's format.
    mesh.ResizeVertexData(vc, mask, mask, formats, mesh.GetStreamLayoutForResize());
    mesh.SetStateBits(uint8_t(mesh.GetStateBits() & ~kMeshColorsInDeviceOrder));
    // Taken after the resize, so the iterators below follow the new layout.
    const VertexData& vd = mesh.GetVertexData();

    // With no vertices there is no first element to take the address of.
    if (vc != 0)
    {
        StrideIterator<float> pos = vd.MakeStrideIterator<float>(kShaderChannelVertex);
        m_Vertices.Unpack(&pos[0], 3, pos.stride, 0, int(vc));
        // Counts floats, not vertices: after a two-component set of 100 vertices the next set
        // starts at 200.
        int start = 0;
        for (int k = 0; k < 4; ++k)
        {
            if (uvDims[k] == 0)
                continue;
            StrideIterator<float> uv = vd.MakeStrideIterator<float>(kShaderChannelTexCoord0 + k);
            m_UV.Unpack(&uv[0], uvDims[k], uv.stride, start, int(vc));
            start += uvDims[k] * int(vc);
        }
        if (m_Normals.m_NumItems != 0)
        {
            StrideIterator<float> n = vd.MakeStrideIterator<float>(kShaderChannelNormal);
            m_Normals.Unpack(&n[0], 2, n.stride, 0, int(vc));
            dynamic_array<uint32_t> signs(kMemTempAlloc);
            signs.resize_uninitialized(m_NormalSigns.m_NumItems);
            m_NormalSigns.Unpack(signs.data());
            for (uint32_t v = 0; v < vc; ++v)
            {
                float* p = &n[v];
                // Unpack filled only x and y; z follows from unit length. For x 0.6 and y 0 this
                // leaves 0.64, so z is 0.8.
                const float s = 1.0f - p[0] * p[0] - p[1] * p[1];
                if (s >= 0.0f)
                    p[2] = std::sqrt(s);
                else
                {
                    // Rounding in the packed values can push x and y past unit length, where the
                    // square root would be NaN. The pair is scaled back to length 1 and z becomes
                    // 0.
                    const float len = std::sqrt(p[0] * p[0] + p[1] * p[1]);
                    p[0] /= len;
                    p[1] /= len;
                    p[2] = 0.0f;
                }
                // The root is never negative, so the stored sign alone decides the side.
                if (signs[v] == 0)
                    p[2] = -p[2];
            }
        }
        if (m_Tangents.m_NumItems != 0)
        {
            StrideIterator<float> t = vd.MakeStrideIterator<float>(kShaderChannelTangent);
            m_Tangents.Unpack(&t[0], 2, t.stride, 0, int(vc));
            dynamic_array<uint32_t> signs(kMemTempAlloc);
            signs.resize_uninitialized(m_TangentSigns.m_NumItems);
            m_TangentSigns.Unpack(signs.data());
            for (uint32_t v = 0; v < vc; ++v)
            {
                float* p = &t[v];
                // Same reconstruction as for normals, but the signs come in pairs.
                const float s = 1.0f - p[0] * p[0] - p[1] * p[1];
                if (s >= 0.0f)
                    p[2] = std::sqrt(s);
                else
                {
                    const float len = std::sqrt(p[0] * p[0] + p[1] * p[1]);
                    p[0] /= len;
                    p[1] /= len;
                    p[2] = 0.0f;
                }
                if (signs[2 * v] == 0)
                    p[2] = -p[2];
                // w is only ever 1 or -1 after decoding, whatever its stored magnitude was.
                p[3] = signs[2 * v + 1] == 1 ? 1.0f : -1.0f;
            }
        }
        if (m_FloatColors.m_NumItems != 0)
        {
            dynamic_array<float> colors(kMemTempAlloc);
            colors.resize_uninitialized(size_t(vc) * 4);
            m_FloatColors.Unpack(colors.data(), 4, 16, 0, int(vc));
            StrideIterator<uint8_t> c = vd.MakeStrideIterator<uint8_t>(kShaderChannelColor);
            const bool bytes = vd.GetChannel(kShaderChannelColor).format == kChannelFormatColor;
            for (uint32_t v = 0; v < vc; ++v)
                for (int k = 0; k < 4; ++k)
                {
                    const float f = colors[v * 4 + k];
                    // Clamps to 0 to 1 and rounds to nearest, so 0.5 becomes 128. Float channels
                    // keep the value unclamped.
                    if (bytes)
                        (&c[v])[k] = uint8_t((f > 0.0f ? (f < 1.0f ? f : 1.0f) : 0.0f) * 255.0f + 0.5f);
                    else
                        reinterpret_cast<float*>(&c[v])[k] = f;
                }
        }
    }

    // Cleared first, so data without weights leaves the mesh unskinned.
    d.m_Skin.clear();
    if (m_Weights.m_NumItems != 0)
    {
        // A vertex takes one to three weights and at most four bone indices: what lies past
        // vc of them is never reached and is not read.
        dynamic_array<uint32_t> weights(kMemTempAlloc), bones(kMemTempAlloc);
        weights.resize_uninitialized(std::min<uint64_t>(m_Weights.m_NumItems, 3ull * vc));
        bones.resize_uninitialized(std::min<uint64_t>(m_BoneIndices.m_NumItems, 4ull * vc));
        m_Weights.UnpackFirst(weights.data(), uint32_t(weights.size()));
        m_BoneIndices.UnpackFirst(bones.data(), uint32_t(bones.size()));
        d.m_Skin.resize_initialized(vc);
        // Weights carry no vertex markers: vertex and slot say where the next one goes, and sum
        // tells when a vertex is complete.
        uint32_t vertex = 0, slot = 0, sum = 0;
        // Advances separately from i, because a fourth influence uses a bone index but has no
        // stored weight.
        size_t bone = 0;
        // Ends when weights, vertices or bone indices run out; vertices not reached keep their
        // initial influences.
        for (size_t i = 0; i < weights.size() && vertex < vc && bone < bones.size(); ++i)
        {
            BoneInfluence& b = d.m_Skin[vertex];
            b.weight[slot] = float(double(weights[i]) / 31.0);
            b.boneIndex[slot] = int32_t(bones[bone++]);
            sum += weights[i];
            // Weights 18 and 13 reach 31 in slot 1, so the following weight opens the next vertex.
            if (sum >= 31)
            {
                // Remaining slots stay zero.
                ++vertex;
                slot = 0;
                sum = 0;
            }
            else if (slot == 2)
            {
                // Three weights short of 31 imply a fourth: 7, 7, 7 leaves 10, stored as 10/31. If
                // the indices have run out, bone 0 is used.
                b.weight[3] = float(double(31 - sum) / 31.0);
                b.boneIndex[3] = bone < bones.size() ? int32_t(bones[bone++]) : 0;
                ++vertex;
                slot = 0;
                sum = 0;
            }
            else
                ++slot;
        }
    }
    mesh.ClearDerivedSkinData();
    return true;
}
