// Building and changing a mesh's geometry: vertex channels, indices per submesh, submesh count,
// clearing. Every setter copies a shared geometry block first and leaves the mesh as it was when
// its input is refused.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Meshes/IndexStrips.h"
#include "Runtime/Meshes/Mesh.h"
#include "Runtime/Meshes/MeshSkinning.h"
#include "Runtime/Objects/NativeMessages.h"

namespace
{
// The %s takes the property name, so SetSimpleChannel and SetUVs share this text.
const char* const kOutOfBounds = "Mesh.%s is out of bounds. The supplied array needs to be the same size as the Mesh.vertices array.";

// Adds or re-formats one channel to (format, dimension), keeping the others.
void SetChannelFormat(Mesh& mesh, int channel, uint8_t format, uint8_t dimension)
{
    // Only this channel's entry is filled in, because the mask passed to Resize below names no
    // other channel.
    ChannelFormat formats[kShaderChannelCount] = {};
    formats[channel] = {format, dimension};
    const ChannelInfo& c = mesh.GetVertexData().GetChannel(channel);
    const bool same = c.dimension == dimension && c.format == format;
    // The channel is there in this format already: nothing to lay out again (every setter asks).
    if (same && (mesh.GetChannelMask() & (1u << channel)) != 0)
        return;
    mesh.GetVertexDataForWriting().Resize(mesh.GetVertexCount(), same ? 0 : 1u << channel, 0,
                                          mesh.GetStreamLayoutForResize(), formats);
}

// The iterator is typed as bytes but steps by the vertex stride, so &it[i] is where vertex i keeps
// this channel. The source is tightly packed: with 12-byte elements, element 2 starts at byte 24.
template<size_t Bytes>
void CopyElements(StrideIterator<uint8_t> it, const uint8_t* src, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        std::memcpy(&it[i], src + i * Bytes, Bytes);
}

// Copies raw bytes, whatever T is: SetUVs passes floats with an elementBytes of 8 for two
// components. Nothing here compares count with the vertex count or elementBytes with the channel's
// format, so callers check the length and call SetChannelFormat first.
template<class T>
void CopyIntoChannel(Mesh& mesh, int channel, const T* values, size_t count, size_t elementBytes)
{
    StrideIterator<uint8_t> it = mesh.GetVertexData().MakeStrideIterator<uint8_t>(channel);
    if (it.IsNull())
        return;
    const uint8_t* src = reinterpret_cast<const uint8_t*>(values);
    // The channel sizes the setters use get copies of a fixed size.
    switch (elementBytes)
    {
        case 4: CopyElements<4>(it, src, count); return;
        case 8: CopyElements<8>(it, src, count); return;
        case 12: CopyElements<12>(it, src, count); return;
        case 16: CopyElements<16>(it, src, count); return;
        default: break;
    }
    for (size_t i = 0; i < count; ++i)
        std::memcpy(&it[i], src + i * elementBytes, elementBytes);
}
} // namespace

// Replaces all positions and with them the vertex count, which the other channel setters then have
// to match. Both refusals come before UnshareMeshData, so a refused call does not even copy a
// shared block.
bool Mesh::SetVertices(const Vector3f* positions, size_t n)
{
    if (n >= 65536)
    {
        ErrorStringObject("Mesh.vertices is too large. A mesh may not have more than 65000 vertices.", GetInstanceID());
        return false;
    }
    // Only a shrinking mesh can leave indices without a vertex, so the scan of the whole index
    // buffer is skipped otherwise. With a highest index of 7, n = 8 is accepted and n = 7 is
    // refused.
    if (n < GetVertexCount())
    {
        const SharedMeshData& d = *m_SharedData;
        for (size_t i = 0; i < d.GetIndexCount(); ++i)
            if (d.GetIndices()[i] >= n)
            {
                ErrorStringObject("Mesh.vertices is too small. The supplied vertex array has less vertices than are referenced by the triangles array.",
                                  GetInstanceID());
                return false;
            }
    }
    UnshareMeshData();
    const uint32_t old = GetVertexCount();
    const bool countChanged = n != old;
    if (countChanged)
    {
        // The position bit is added for a mesh that has no channels yet; the channels it already
        // has stay in the layout.
        const uint32_t mask = GetChannelMask() | (1u << kShaderChannelVertex);
        ResizeVertexData(uint32_t(n), mask, 0, kDefaultChannelFormats, GetStreamLayoutForResize());
        const uint32_t others = GetChannelMask() & ~(1u << kShaderChannelVertex);
        // Going from 4 to 6 vertices, vertices 4 and 5 need starting values in the other channels.
        // Positions are left out because all of them are overwritten below.
        if (old != 0 && n > old && others != 0)
            GetVertexDataForWriting().InitNewVertices(old, uint32_t(n - old), others);
    }
    // Positions may be stored in another format, and the copy below writes 12 raw bytes per
    // vertex, so the channel has to be three floats first.
    SetChannelFormat(*this, kShaderChannelVertex, kChannelFormatFloat, 3);
    CopyIntoChannel(*this, kShaderChannelVertex, positions, n, sizeof(Vector3f));
    SetChannelsDirty(1u << kShaderChannelVertex, false);
    // Only a changed count recalculates the bounds in this method. A caller that moves the same
    // number of vertices far enough to need a new box has to ask for it.
    if (countChanged)
    {
        RecalculateBoundsNoNotify();
        NotifyBoundsChanged();
    }
    return true;
}

namespace
{
// Common path of normals, tangents and colours. Null or empty data removes the channel; any other
// length than the vertex count is refused before the channel is touched. The element size must
// agree with format and dimension, such as 12 bytes for three floats, because the values are
// copied without conversion.
bool SetSimpleChannel(Mesh& mesh, int channel, const char* name, const void* data, size_t n, uint8_t format,
                      uint8_t dimension, size_t elementBytes)
{
    mesh.UnshareMeshData();
    if (data != nullptr && n > 0)
    {
        if (n != mesh.GetVertexCount())
        {
            ErrorStringMsg(kOutOfBounds, name);
            return false;
        }
        SetChannelFormat(mesh, channel, format, dimension);
        CopyIntoChannel(mesh, channel, static_cast<const uint8_t*>(data), n, elementBytes);
    }
    else
        mesh.RemoveChannel(channel);
    mesh.SetStateBits(uint8_t(mesh.GetStateBits() | kMeshVerticesDirty));
    mesh.NotifyObjectUsers(kOnDidModifyMesh);
    return true;
}
} // namespace

bool Mesh::SetNormals(const Vector3f* normals, size_t n)
{
    return SetSimpleChannel(*this, kShaderChannelNormal, "normals", normals, n, kChannelFormatFloat, 3, 12);
}

bool Mesh::SetTangents(const float* tangents, size_t n)
{
    return SetSimpleChannel(*this, kShaderChannelTangent, "tangents", tangents, n, kChannelFormatFloat, 4, 16);
}

bool Mesh::SetColors32(const uint32_t* colors, size_t n)
{
    const bool ok = SetSimpleChannel(*this, kShaderChannelColor, "colors", colors, n, kChannelFormatColor, 4, 4);
    // The device colour order equals the stored order on every device here.
    if (ok)
        m_StateBits &= uint8_t(~kMeshColorsInDeviceOrder);
    return ok;
}

// The component count also sets the stored width: two floats take 8 bytes a vertex, and setting
// the same channel later with four re-formats it to 16. Sets map to consecutive channels, so set 1
// is kShaderChannelTexCoord0 + 1 and is called uv2 in the error.
bool Mesh::SetUVs(int set, const float* values, int components, size_t n)
{
    static const char* const kNames[4] = {"uv", "uv2", "uv3", "uv4"};
    // A bad set or component count is refused without a log message, before a shared block is
    // copied.
    if (set < 0 || set > 3 || components < 1 || components > 4)
        return false;
    UnshareMeshData();
    const int channel = kShaderChannelTexCoord0 + set;
    if (values == nullptr || n == 0)
    {
        RemoveChannel(channel);
        SetChannelsDirty(1u << channel, false);
        return true;
    }
    if (n != GetVertexCount())
    {
        ErrorStringMsg(kOutOfBounds, kNames[set]);
        return false;
    }
    SetChannelFormat(*this, channel, kChannelFormatFloat, uint8_t(components));
    CopyIntoChannel(*this, channel, values, n, sizeof(float) * size_t(components));
    SetChannelsDirty(1u << channel, false);
    return true;
}


// Makes room for n 16-bit indices in one submesh and returns where they start. The caller must
// have unshared the mesh and checked the submesh number, as SetTriangles does. Vertex range and
// box of the submesh are left to the caller, and the pointer holds only until the index buffer is
// next resized or replaced.
uint16_t* Mesh::ResizeSubMeshIndexRange(size_t submesh, size_t n, int topology)
{
    // Submeshes stay packed in order: rebuild the buffer around the changed range. Growing
    // inserts zero bytes at the end; shrinking drops bytes from the start.
    SharedMeshData& d = *m_SharedData;
    dynamic_array<SubMesh>& subs = d.m_SubMeshes;
    SubMesh& sm = subs[submesh];
    const size_t oldBytes = size_t(sm.indexCount) * 2;
    // Both ends are clamped to the buffer, so a submesh record that reaches past it cannot make
    // the copies below read beyond the end.
    const size_t start = std::min<size_t>(sm.firstByte, d.m_IndexBuffer.size());
    const size_t oldEnd = std::min(start + oldBytes, d.m_IndexBuffer.size());
    // The second test fails when clamping cut the range short; such a record takes the rebuild
    // path.
    if (oldEnd == d.m_IndexBuffer.size() && start + oldBytes == oldEnd)
    {
        // The range ends the buffer (one submesh, or the last): resize in place, keeping the
        // buffer's storage, with the same bytes the rebuild below would give.
        const size_t keep = std::min(oldBytes, n * 2);
        // The tail has to move to the front before the resize cuts it off. Shrinking from 6
        // indices to 4 keeps the last 8 of 12 bytes, moved from byte 4 to byte 0 of the range; the
        // two areas overlap, hence memmove.
        if (n * 2 < oldBytes && keep != 0)
            std::memmove(d.m_IndexBuffer.data() + start, d.m_IndexBuffer.data() + oldEnd - keep, keep);
        d.m_IndexBuffer.resize_uninitialized(start + n * 2);
        if (n * 2 > oldBytes)
            std::memset(d.m_IndexBuffer.data() + start + oldBytes, 0, n * 2 - oldBytes);
        sm.firstByte = uint32_t(start);
        sm.indexCount = uint32_t(n);
        sm.topology = topology;
        // Later submeshes are empty here when the order is packed, but their starts must still
        // follow the new end of the buffer.
        for (size_t i = submesh + 1; i < subs.size(); ++i)
            subs[i].firstByte = subs[i - 1].firstByte + subs[i - 1].indexCount * 2;
        return reinterpret_cast<uint16_t*>(d.m_IndexBuffer.data() + start);
    }
    dynamic_array<uint8_t> rebuilt(kMemVertexData);
    // The parts are the bytes before the range, the resized range and the bytes after it. With two
    // submeshes of 3 indices, growing the first to 6 gives 0 + 12 + 6 = 18 bytes, and the loop at
    // the end moves the second from byte 6 to byte 12.
    rebuilt.resize_uninitialized(start + n * 2 + (d.m_IndexBuffer.size() - oldEnd));
    // Empty arrays may have no storage at all: copy only what exists.
    auto copyBytes = [](void* to, const void* from, size_t count) {
        if (count != 0)
            std::memcpy(to, from, count);
    };
    copyBytes(rebuilt.data(), d.m_IndexBuffer.data(), start);
    uint16_t* dest = reinterpret_cast<uint16_t*>(rebuilt.data() + start);
    const size_t keep = std::min(oldBytes, n * 2);
    if (n != 0)
        std::memset(dest, 0, n * 2);
    // Growing copies the clamped length, so whatever the old buffer did not hold stays zero.
    if (n * 2 >= oldBytes)
        copyBytes(dest, d.m_IndexBuffer.data() + start, oldEnd - start);
    else
        copyBytes(dest, d.m_IndexBuffer.data() + oldEnd - keep, keep);
    copyBytes(rebuilt.data() + start + n * 2, d.m_IndexBuffer.data() + oldEnd, d.m_IndexBuffer.size() - oldEnd);
    d.m_IndexBuffer = std::move(rebuilt);
    sm.firstByte = uint32_t(start);
    sm.indexCount = uint32_t(n);
    sm.topology = topology;
    for (size_t i = submesh + 1; i < subs.size(); ++i)
        subs[i].firstByte = subs[i - 1].firstByte + subs[i - 1].indexCount * 2;
    return reinterpret_cast<uint16_t*>(d.m_IndexBuffer.data() + start);
}

// All checks run before the resize, so a refused list leaves the indices and the submesh record as
// they were. With kSetTrianglesOnlyResize the source is neither checked nor read and may be null;
// the range is only resized.
bool Mesh::SetTriangles(const void* src, size_t n, size_t submesh, int topology, int options)
{
    UnshareMeshData();
    if (src == nullptr && n > 0 && (options & kSetTrianglesOnlyResize) == 0)
    {
        ErrorStringObject("failed setting triangles. triangles is NULL", GetInstanceID());
        return false;
    }
    if (submesh >= GetSubMeshCount())
    {
        ErrorStringObject("Failed setting triangles. Submesh index is out of bounds.", GetInstanceID());
        return false;
    }
    // Only triangle lists have their length checked; other topologies are accepted with any count.
    if (topology == kPrimitiveTriangles && n % 3 != 0)
    {
        ErrorStringObject("Failed setting triangles. The number of supplied triangle indices must be a multiple of 3.", GetInstanceID());
        return false;
    }
    const bool source16 = (options & kSetTrianglesSource16Bit) != 0;
    auto indexAt = [&](size_t i) -> uint32_t {
        return source16 ? static_cast<const uint16_t*>(src)[i] : static_cast<const uint32_t*>(src)[i];
    };
    // Indices are compared at their full width before being narrowed to 16 bits. Cast first, 65536
    // would become 0 and pass as a valid index.
    if ((options & kSetTrianglesOnlyResize) == 0)
    {
        const uint32_t vc = GetVertexCount();
        for (size_t i = 0; i < n; ++i)
            if (indexAt(i) >= vc)
            {
                ReportLogMessage(FormatLogString("Failed setting triangles. Some indices are referencing out of bounds vertices. IndexCount: %d, VertexCount: %d",
                                                 int(n), int(vc)).c_str(),
                                 0, __FILE__, __LINE__, kLogModeError, GetInstanceID());
                return false;
            }
    }
    uint16_t* dest = ResizeSubMeshIndexRange(submesh, n, topology);
    if ((options & kSetTrianglesOnlyResize) == 0)
        for (size_t i = 0; i < n; ++i)
            dest[i] = uint16_t(indexAt(i));
    SubMesh& sm = m_SharedData->m_SubMeshes[submesh];

    // The whole-mesh option takes range and box from the mesh instead of scanning the new indices,
    // so m_LocalAABB must be up to date before this call.
    if ((options & kSetTrianglesWholeMesh) != 0)
    {
        sm.firstVertex = 0;
        sm.vertexCount = GetVertexCount();
        sm.localAABB = m_LocalAABB;
    }
    else
    {
        RecalculateSubMeshVertexRange(submesh);
        if ((options & kSetTrianglesSkipBounds) == 0)
        {
            RecalculateSubMeshBounds(submesh);
            NotifyBoundsChanged();
        }
    }
    if ((options & kSetTrianglesMarkCollisionStale) != 0)
        m_CollisionCache.MarkStale();
    SetChannelsDirty(0, true);
    return true;
}

void Mesh::SetSubMeshCount(size_t count, bool recalculateBounds)
{
    UnshareMeshData();
    SharedMeshData& d = *m_SharedData;
    // Zero leaves no submesh at all, so SetTriangles refuses every submesh number until one is
    // added again.
    if (count == 0)
    {
        d.m_IndexBuffer.clear();
        d.m_SubMeshes.clear();
        return;
    }
    if (count < d.m_SubMeshes.size())
    {
        // Submeshes are packed in order, so the start of the first dropped one is where the buffer
        // is cut. With three submeshes of 6 indices, a count of 1 keeps the first 12 bytes.
        d.m_IndexBuffer.resize_uninitialized(std::min<size_t>(d.m_SubMeshes[count].firstByte, d.m_IndexBuffer.size()));
        d.m_SubMeshes.resize_uninitialized(count);
        return;
    }
    // The same count changes nothing (the bounds a caller set stay too).
    if (count == d.m_SubMeshes.size())
        return;
    while (d.m_SubMeshes.size() < count)
    {
        // A new submesh starts at the end of the buffer, which keeps the packed order that
        // ResizeSubMeshIndexRange relies on.
        SubMesh sm;
        sm.firstByte = uint32_t(d.m_IndexBuffer.size());
        d.m_SubMeshes.push_back(sm);
    }
    if (recalculateBounds)
    {
        RecalculateBoundsNoNotify();
        NotifyBoundsChanged();
    }
}

// Joins the triangles of all submeshes in submesh order. A submesh of lines or points logs an
// error and adds nothing, while the others are still collected.
void Mesh::GetTriangles(dynamic_array<uint32_t>& out) const
{
    out.clear();
    for (size_t i = 0; i < GetSubMeshCount(); ++i)
        AppendSubMeshTriangles(out, i);
}

void Mesh::GetTriangles(dynamic_array<uint32_t>& out, size_t submesh) const
{
    out.clear();
    AppendSubMeshTriangles(out, submesh);
}

// Adds to out without clearing it, which lets GetTriangles call it once per submesh; on an error
// out keeps what it had.
void Mesh::AppendSubMeshTriangles(dynamic_array<uint32_t>& out, size_t submesh) const
{
    if (submesh >= GetSubMeshCount())
    {
        ErrorStringObject("Failed getting triangles. Submesh index is out of bounds.", GetInstanceID());
        return;
    }
    const SubMesh& sm = GetSubMesh(submesh);
    if (sm.topology == kPrimitiveLines || sm.topology == kPrimitiveLineStrip || sm.topology == kPrimitivePoints)
    {
        ErrorStringObject("Failed getting triangles. Submesh topology is lines or points.", GetInstanceID());
        return;
    }
    if (const uint16_t* idx = GetSubMeshIndexData(submesh))
        SubMeshToTriangles(idx, sm.indexCount, sm.topology, out);
}

void Mesh::QuadsToTriangles(const uint16_t* quads, uint32_t count, dynamic_array<uint32_t>& out)
{
    // A trailing group of fewer than four indices is dropped.
    for (uint32_t q = 0; q + 4 <= count; q += 4)
    {
        // Splits the quad along the diagonal from its first to its third corner and keeps the
        // winding: 4 5 6 7 becomes 4 5 6 and 4 6 7.
        const uint32_t tri[6] = {quads[q], quads[q + 1], quads[q + 2], quads[q], quads[q + 2], quads[q + 3]};
        for (uint32_t t : tri)
            out.push_back(t);
    }
}

void Mesh::SubMeshToTriangles(const uint16_t* indices, uint32_t count, int topology, dynamic_array<uint32_t>& out)
{
    switch (topology)
    {
        case kPrimitiveTriangles:
            for (uint32_t i = 0; i < count; ++i)
                out.push_back(indices[i]);
            break;
        case kPrimitiveQuads:
            QuadsToTriangles(indices, count, out);
            break;
        case kPrimitiveTriangleStrip:
        {
            // The strip is unpacked into a temporary 16-bit list first, because out holds 32-bit
            // indices.
            dynamic_array<uint16_t> tris(kMemTempAlloc);
            StripToTriangles(indices, count, tris);
            for (uint16_t t : tris)
                out.push_back(t);
            break;
        }
        default:
            break;
    }
}

// Gives the stored indices unchanged for any topology, so a quad submesh yields four per quad
// where GetTriangles yields six.
void Mesh::GetIndices(dynamic_array<uint32_t>& out, size_t submesh) const
{
    out.clear();
    if (submesh >= GetSubMeshCount())
    {
        ErrorStringObject("Failed getting indices. Submesh index is out of bounds.", GetInstanceID());
        return;
    }
    if (const uint16_t* idx = GetSubMeshIndexData(submesh))
        for (uint32_t i = 0; i < GetSubMesh(submesh).indexCount; ++i)
            out.push_back(idx[i]);
}

// Leaves one blank submesh behind, so triangles can be set on submesh 0 straight away. Unlike
// ResetGeometry, it does not clear m_BindPose itself.
void Mesh::Clear(bool keepVertexLayout)
{
    UnshareMeshData();
    SharedMeshData& d = *m_SharedData;
    // Read before the vertex data goes, because SetChannelsDirty at the end has to name the
    // channels that were there.
    const uint32_t oldMask = GetChannelMask();
    d.m_SubMeshes.clear();
    d.m_SubMeshes.resize_initialized(1);
    m_Shapes.Clear();
    d.m_IndexBuffer.clear();
    if (GetVertexCount() != 0)
    {
        // Resizing to zero vertices with the old mask keeps the channel layout for the next
        // SetVertices; swapping in an empty block forgets it.
        if (keepVertexLayout)
            ResizeVertexData(0, oldMask, 0, kDefaultChannelFormats, GetStreamLayoutForResize());
        else
        {
            VertexData empty;
            d.m_VertexData.Swap(empty);
            m_StateBits |= kMeshVerticesDirty;
        }
    }
    d.m_Skin.clear_dealloc();
    m_StateBits &= uint8_t(~kMeshColorsInDeviceOrder);
    ClearDerivedSkinData();
    SetChannelsDirty(oldMask, true);
}

// Goes further than Clear: bind pose, bone name hashes, cached bone bounds and packed positions
// are dropped too. It sets the dirty bits directly and calls neither SetChannelsDirty nor
// NotifyObjectUsers.
void Mesh::ResetGeometry()
{
    UnshareMeshData();
    SharedMeshData& d = *m_SharedData;
    VertexData empty;
    d.m_VertexData.Swap(empty);
    d.m_IndexBuffer.clear_dealloc();
    d.m_SubMeshes.clear();
    d.m_SubMeshes.resize_initialized(1);
    d.m_Skin.clear_dealloc();
    d.m_BindPose.clear_dealloc();
    d.ClearSkinCaches();
    m_Shapes.Clear();
    m_BoneNameHashes.clear_dealloc();
    m_CachedBonesBounds.clear_dealloc();
    m_PackedPositions.clear_dealloc();
    m_MaxBoneIndex = -1;
    m_LocalAABB = AABB();
    m_StateBits |= kMeshVerticesDirty | kMeshIndicesDirty;
}

// Computes normals from the triangles of all submeshes and replaces the old ones. A mesh without
// vertices skips the work but is still marked dirty and announced as modified.
void Mesh::RecalculateNormals()
{
    UnshareMeshData();
    const uint32_t count = GetVertexCount();
    if (count != 0)
    {
        ChannelFormat formats[kShaderChannelCount] = {};
        formats[kShaderChannelVertex] = {kChannelFormatFloat, 3};
        formats[kShaderChannelNormal] = {kChannelFormatFloat, 3};
        const ChannelInfo& p = GetVertexData().GetChannel(kShaderChannelVertex);
        const ChannelInfo& n = GetVertexData().GetChannel(kShaderChannelNormal);
        // Both channels must be three floats, since the result is written through a Vector3f
        // iterator. A missing normal channel has dimension 0, so the same test adds it.
        uint32_t reformat = 0;
        if (p.format != kChannelFormatFloat || p.dimension != 3)
            reformat |= 1u << kShaderChannelVertex;
        if (n.format != kChannelFormatFloat || n.dimension != 3)
            reformat |= 1u << kShaderChannelNormal;
        if (reformat != 0)
            GetVertexDataForWriting().Resize(count, reformat, 0, GetStreamLayoutForResize(), formats);
        dynamic_array<uint32_t> tris(kMemTempAlloc);
        GetTriangles(tris);
        dynamic_array<Vector3f> positions(kMemTempAlloc), normals(kMemTempAlloc);
        positions.resize_uninitialized(count);
        normals.resize_uninitialized(count);
        // CalculateNormals takes plain arrays, while the vertex block interleaves or strides its
        // data, so positions and normals pass through packed copies.
        GetVertices(positions.data());
        CalculateNormals(positions.data(), tris.data(), int(count), int(tris.size() / 3), normals.data());
        StrideIterator<Vector3f> out = GetVertexData().MakeStrideIterator<Vector3f>(kShaderChannelNormal);
        for (uint32_t i = 0; i < count; ++i)
            out[i] = normals[i];
    }
    m_StateBits |= kMeshVerticesDirty;
    NotifyObjectUsers(kOnDidModifyMesh);
}

namespace
{
// Copies one channel out in the requested format through a scratch vertex block.
bool CopyChannelOut(const Mesh& mesh, int channel, uint8_t format, uint8_t dimension, void* out, size_t elementBytes)
{
    // The scratch block holds just this channel in the wanted format, so CopyChannels does the
    // conversion and the loop below packs the result. A missing channel returns false with out
    // untouched. The caller provides vertex count times elementBytes: 100 colours read as floats
    // need 1600 bytes.
    const VertexData& src = mesh.GetVertexData();
    if (src.GetChannel(channel).dimension == 0 || src.GetDataPtr() == nullptr)
        return false;
    ChannelFormat formats[kShaderChannelCount] = {};
    formats[channel] = {format, dimension};
    VertexData scratch;
    scratch.Resize(src.GetVertexCount(), 1u << channel, 0, kStreamLayoutSingle, formats);
    if (!CopyChannels(src.GetVertexCount(), 1u << channel, src, scratch))
        return false;
    StrideIterator<uint8_t> it = scratch.MakeStrideIterator<uint8_t>(channel);
    for (uint32_t i = 0; i < src.GetVertexCount(); ++i)
        std::memcpy(static_cast<uint8_t*>(out) + i * elementBytes, &it[i], elementBytes);
    return true;
}
} // namespace

// Without positions out stays as it was and nothing is returned to say so, so callers should not
// rely on its contents then.
void Mesh::GetVertices(Vector3f* out) const
{
    const ChannelInfo& c = GetVertexData().GetChannel(kShaderChannelVertex);
    if (c.format != kChannelFormatFloat || c.dimension != 3)
    {
        // Positions stored in another format (half floats, two components) read back converted.
        CopyChannelOut(*this, kShaderChannelVertex, kChannelFormatFloat, 3, out, sizeof(Vector3f));
        return;
    }
    StrideIterator<Vector3f> it = GetChannelIterator<Vector3f>(kShaderChannelVertex, kChannelFormatFloat, 3);
    if (it.IsNull())
        return;
    for (uint32_t i = 0; i < GetVertexCount(); ++i)
        out[i] = it[i];
}

bool Mesh::GetColors32(uint32_t* out) const
{
    return CopyChannelOut(*this, kShaderChannelColor, kChannelFormatColor, 4, out, 4);
}

bool Mesh::GetColors(float* out) const
{
    return CopyChannelOut(*this, kShaderChannelColor, kChannelFormatFloat, 4, out, 16);
}

// The component count is the width the caller wants, not the stored one, and it sets the spacing
// in out: two components put vertex 3 at float 6.
bool Mesh::GetUVs(int set, float* out, int components) const
{
    if (set < 0 || set > 3 || components < 1 || components > 4)
        return false;
    return CopyChannelOut(*this, kShaderChannelTexCoord0 + set, kChannelFormatFloat, uint8_t(components), out, 4 * size_t(components));
}

bool Mesh::GetNormals(Vector3f* out) const
{
    return CopyChannelOut(*this, kShaderChannelNormal, kChannelFormatFloat, 3, out, sizeof(Vector3f));
}

bool Mesh::GetTangents(float* out) const
{
    return CopyChannelOut(*this, kShaderChannelTangent, kChannelFormatFloat, 4, out, 4 * sizeof(float));
}

void Mesh::CopyTransformed(Mesh& dest, const Mesh& source, const Matrix4x4f& matrix)
{
    // When two meshes share a block, dest gets its own before anything is written, so the source
    // keeps its geometry.
    dest.UnshareMeshData();
    const VertexData& src = source.GetVertexData();
    const uint32_t count = src.GetVertexCount();
    ChannelFormat formats[kShaderChannelCount];
    src.GetChannelFormats(formats);
    dest.m_PackedPositions.clear_dealloc();
    // Takes over the source's formats and drops channels that only dest had. If dest has positions
    // and colours and the source has positions and normals, the colours go.
    dest.GetVertexDataForWriting().Resize(count, src.GetChannelMask() | dest.GetChannelMask(),
                                          dest.GetChannelMask() & ~src.GetChannelMask(), src.GetStreamLayout(), formats);
    // Same layout as the source: take every channel whole first, then transform in place.
    if (src.GetDataPtr() != nullptr && dest.GetVertexData().GetDataPtr() != nullptr)
        CopyChannels(count, src.GetChannelMask(), src, dest.GetVertexDataForWriting());
    const VertexData& vd = dest.GetVertexData();
    StrideIterator<Vector3f> p = dest.GetChannelIterator<Vector3f>(kShaderChannelVertex, kChannelFormatFloat, 3);
    for (uint32_t i = 0; i < count && !p.IsNull(); ++i)
        p[i] = matrix.MultiplyPoint3(p[i]);
    Matrix4x4f normalMatrix;
    // Normals need the inverse transpose to stay perpendicular under uneven scale. With x scaled
    // by 2, the normal (1, 1, 0) becomes (0.5, 1, 0), which is still at right angles to the
    // surface direction (1, -1, 0), now (2, -1, 0).
    Matrix4x4f::Invert3D(matrix, normalMatrix);
    normalMatrix.Transpose();
    auto normalise = [](Vector3f v) {
        const float len = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
        // A vector of almost no length, such as one flattened by a zero scale, becomes zero
        // instead of being divided by nearly nothing.
        return len > 0.00001f ? v * (1.0f / len) : Vector3f(0, 0, 0);
    };
    StrideIterator<Vector3f> n = dest.GetChannelIterator<Vector3f>(kShaderChannelNormal, kChannelFormatFloat, 3);
    for (uint32_t i = 0; i < count && !n.IsNull(); ++i)
        n[i] = normalise(normalMatrix.MultiplyVector3(n[i]));
    // Tangents lie along the surface, so they use the matrix itself. The Vector3f view covers
    // three of the four floats, which leaves the fourth as copied from the source.
    StrideIterator<Vector3f> t = dest.GetChannelIterator<Vector3f>(kShaderChannelTangent, kChannelFormatFloat, 4);
    for (uint32_t i = 0; i < count && !t.IsNull(); ++i)
        t[i] = normalise(matrix.MultiplyVector3(t[i]));
    (void)vd;
    // When dest is the source itself, indices, submeshes and skin are already in place.
    if (&dest.GetSharedData() != &source.GetSharedData())
    {
        dest.m_SharedData->m_IndexBuffer = source.GetSharedData().m_IndexBuffer;
        dest.m_SharedData->m_SubMeshes = source.GetSharedData().m_SubMeshes;
        dest.m_SharedData->m_Skin = source.GetSharedData().m_Skin;
    }
    // Colours were copied as stored, so the bit that tells their order has to come from the source
    // as well.
    dest.m_StateBits = uint8_t((dest.m_StateBits & ~kMeshColorsInDeviceOrder) | (source.m_StateBits & kMeshColorsInDeviceOrder));
    dest.m_LocalAABB = source.m_LocalAABB;
    dest.m_CollisionCache.MarkStale();
    dest.SetChannelsDirty(src.GetChannelMask(), true);
    // The skin was replaced above, so whatever was derived from the old one must not stay.
    dest.ClearDerivedSkinData();
}
