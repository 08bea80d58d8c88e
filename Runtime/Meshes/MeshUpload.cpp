// Upload of changed vertex streams and indices into the device buffers, the triangle-list form
// of strip and quad submeshes, buffers for a draw, and the device-side skin data.
#include <algorithm>
#include <cstring>

#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/GfxDevice/DefaultVertexStreams.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Meshes/IndexStrips.h"
#include "Runtime/Meshes/Mesh.h"
#include "Runtime/Meshes/MeshRenderingData.h"
#include "Runtime/Meshes/VertexLayout.h"

// The object is built with placement new in memory from MemAlloc under kMemVertexData, so a plain
// delete would not match how it was obtained.
SharedMeshRenderingData* SharedMeshRenderingData::Create()
{
    void* memory = MemAlloc(sizeof(SharedMeshRenderingData), 16, kMemVertexData, 0, __FILE__, __LINE__);
    return new (memory) SharedMeshRenderingData();
}

// Copies the handles, not the contents: afterwards both records name the same device buffers. The
// serial comes along because the release methods find the device that made a buffer through it.
SharedMeshRenderingData* SharedMeshRenderingData::Clone(const SharedMeshRenderingData& other)
{
    SharedMeshRenderingData* copy = Create();
    copy->m_IndexBuffer = other.m_IndexBuffer;
    copy->m_DeviceSerial = other.m_DeviceSerial;
    for (int s = 0; s < kMaxMeshStreams; ++s)
        copy->m_Streams[s] = other.m_Streams[s];
    copy->m_Layout = other.m_Layout;
    copy->m_VertexLayout = other.m_VertexLayout;
    copy->m_HasLayout = other.m_HasLayout;
    return copy;
}

// Deletes through the device recorded in m_DeviceSerial. When that device no longer lives, the
// handle is just forgotten. The whole entry is reset, so the stride goes with the buffer.
void SharedMeshRenderingData::ReleaseVertexBuffer(int stream)
{
    if (m_Streams[stream].buffer != nullptr)
        if (GfxDevice* maker = FindLiveGfxDevice(m_DeviceSerial))
            maker->DeleteBuffer(m_Streams[stream].buffer);
    m_Streams[stream] = MeshStreamEntry();
}

// Leaves m_DeviceSerial alone, because the vertex streams may still need it to find their maker.
void SharedMeshRenderingData::ReleaseIndexBuffer()
{
    if (m_IndexBuffer != nullptr)
        if (GfxDevice* maker = FindLiveGfxDevice(m_DeviceSerial))
            maker->DeleteBuffer(m_IndexBuffer);
    m_IndexBuffer = nullptr;
}

// Does nothing when a buffer exists, and leaves the pointer null without a device. The serial is
// one value for the index buffer and the vertex streams together, so buffers of another device
// must be given up before this runs.
void SharedMeshRenderingData::CreateIndexBuffer()
{
    if (m_IndexBuffer == nullptr)
        if (GfxDevice* device = GetUncheckedGfxDevice())
        {
            m_IndexBuffer = device->CreateIndexBuffer();
            m_DeviceSerial = device->GetSerial();
        }
}

// The serial is cleared last: both release methods look up the maker by it, and with the serial
// gone the buffers could not be deleted.
void SharedMeshRenderingData::ReleaseBuffers()
{
    ReleaseIndexBuffer();
    for (int s = 0; s < kMaxMeshStreams; ++s)
        ReleaseVertexBuffer(s);
    m_VertexLayout = nullptr;
    m_HasLayout = false;
    m_DeviceSerial = 0;
}

namespace
{
// Appends the triangle-list form of every strip and quad submesh and records its range.
void AppendConvertedRanges(SharedMeshData& d, dynamic_array<uint16_t>& indices)
{
    for (SubMesh& sm : d.m_SubMeshes)
    {
        // The sum is done in 64 bits because indexCount * 2 can wrap in 32: a count of 0x80000000
        // would become 0 bytes and seem to fit. An odd firstByte is skipped too, since the indices
        // are read as 16-bit values.
        const bool fits = uint64_t(sm.firstByte) + uint64_t(sm.indexCount) * 2 <= d.m_IndexBuffer.size() && (sm.firstByte & 1) == 0;
        if (!fits)
            continue;
        // Reads from the block's own index buffer and not from the output array, whose storage may
        // move while push_back grows it.
        const uint16_t* s = reinterpret_cast<const uint16_t*>(d.m_IndexBuffer.data() + sm.firstByte);
        const size_t before = indices.size();
        if (sm.topology == kPrimitiveTriangleStrip && sm.indexCount > 2)
            DestripifyAppend16(s, sm.indexCount, indices);
        else if (sm.topology == kPrimitiveQuads && sm.indexCount > 3)
        {
            // Each group of four becomes two triangles that share the first and third corner: 4 5
            // 6 7 gives 4 5 6 and 4 6 7. One to three indices left over at the end are dropped.
            for (uint32_t q = 0; q + 4 <= sm.indexCount; q += 4)
            {
                const uint16_t tri[6] = {s[q], s[q + 1], s[q + 2], s[q], s[q + 2], s[q + 3]};
                for (uint16_t v : tri)
                    indices.push_back(v);
            }
        }
        else
            continue;
        // The range is a byte offset into the combined buffer. With 100 original indices and a
        // first quad submesh of 8, before is 100, so convertedFirstByte is 200 and
        // convertedIndexCount is 12.
        sm.convertedFirstByte = uint32_t(before * 2);
        sm.convertedIndexCount = uint32_t(indices.size() - before);
    }
}
} // namespace

// Sends the streams and indices whose dirty bits are set. Without a device it returns early and
// the bits stay set, so a later call still has the work to do.
void Mesh::UploadBuffers()
{
    GfxDevice* device = GetUncheckedGfxDevice();
    if (device == nullptr)
        return;
    const int mode = (m_StateBits & kMeshDynamic) != 0 ? 1 : 0;
    const int label = (m_StateBits & kMeshStreamingHint) != 0 ? 1 : 0;
    // Must come before the dirty bits are tested, because giving up buffers of another device sets
    // both of them. The rendering record is then unshared before its entries are written.
    GiveUpForeignBuffers(*device);
    UnshareRenderingData();
    SharedMeshData& d = *m_SharedData;
    // The device reads the geometry block in place (flag 1) and drops this reference once the
    // updates written before the release are done; an edit meanwhile copies the block first.
    d.AddRef();
    if ((m_StateBits & kMeshVerticesDirty) != 0)
    {
        const VertexData& vd = d.m_VertexData;
        ReleaseSkinBuffers();
        for (int s = 0; s < kMaxMeshStreams; ++s)
        {
            const StreamInfo& stream = vd.GetStream(s);
            // A stream without channels, without vertices or with its data dropped goes to the
            // else branch, which releases a buffer left from an earlier upload.
            if (stream.channelMask != 0 && vd.GetVertexCount() > 0 && vd.GetDataPtr() != nullptr)
            {
                MeshStreamEntry& e = m_RenderingData->m_Streams[s];
                if (e.buffer == nullptr)
                {
                    e.buffer = device->CreateVertexBuffer();
                    m_RenderingData->m_DeviceSerial = device->GetSerial();
                }
                // The size is stride times vertex count: 100 vertices of 32 bytes send 3200 bytes,
                // starting at the stream's offset in the vertex data.
                device->UpdateBuffer(e.buffer, mode, label, uint32_t(stream.stride) * vd.GetVertexCount(),
                                     vd.GetDataPtr() + stream.offset, 1);
                device->SetBufferName(e.buffer, GetName());
                e.stride = stream.stride;
            }
            else
                m_RenderingData->ReleaseVertexBuffer(s);
        }
        // The channels are filled in before the cache is asked, since the lookup takes this layout
        // as its argument.
        for (int c = 0; c < kShaderChannelCount; ++c)
            m_RenderingData->m_Layout.channels[c] = vd.GetChannel(c);
        m_RenderingData->m_VertexLayout = GetVertexLayoutCache().GetOrCreate(m_RenderingData->m_Layout);
        // Vertices dropped after an upload (buffers given up on a device switch) leave nothing
        // to draw from: the mesh draws nothing rather than from default streams alone.
        m_RenderingData->m_HasLayout = vd.GetDataPtr() != nullptr || vd.GetVertexCount() == 0;
    }
    if ((m_StateBits & kMeshIndicesDirty) != 0)
    {
        // Fewer than two bytes hold no 16-bit index. Releasing the buffer leaves a null index
        // buffer for GetMeshBuffers to hand out.
        if (d.m_IndexBuffer.size() < 2)
            m_RenderingData->ReleaseIndexBuffer();
        else
        {
            m_RenderingData->CreateIndexBuffer();
            bool convert = false;
            // One strip or quad submesh is enough to send the combined form. The original indices
            // stay at the front of it, so the firstByte of each submesh remains valid.
            for (const SubMesh& sm : d.m_SubMeshes)
                convert = convert || sm.topology == kPrimitiveQuads || sm.topology == kPrimitiveTriangleStrip;
            GfxBuffer* ib = m_RenderingData->m_IndexBuffer;
            if (convert)
            {
                dynamic_array<uint16_t> indices(kMemTempAlloc);
                indices.resize_uninitialized(d.m_IndexBuffer.size() / 2);
                std::memcpy(indices.data(), d.m_IndexBuffer.data(), indices.size() * 2);
                // Runs before the upload because it both lengthens the array and records where
                // each converted range starts.
                AppendConvertedRanges(d, indices);
                // The last argument is 0 here, unlike the in-place uploads: the temporary array is
                // gone at the end of this scope, so the device must not go on reading from it.
                device->UpdateBuffer(ib, mode, label, uint32_t(indices.size() * 2), indices.data(), 0);
            }
            else
                device->UpdateBuffer(ib, mode, label, uint32_t(d.m_IndexBuffer.size() / 2 * 2), d.m_IndexBuffer.data(), 1);
            device->SetBufferName(ib, GetName());
        }
    }
    m_StateBits &= uint8_t(~(kMeshVerticesDirty | kMeshIndicesDirty));
    // Covers an upload of indices alone as well. GetSkinBuffer makes the skin buffers again when
    // they are next asked for.
    ReleaseSkinBuffers();
    device->ReleaseSharedMeshData(&d);
}

// Brings the device copy up to date and, for a mesh that is no longer readable, drops the copies
// in main memory. Formats are converted before the upload so that the buffers receive the
// converted data.
void Mesh::UploadMeshData(bool markNoLongerReadable)
{
    if (markNoLongerReadable)
        m_IsReadable = false;
    ClearDerivedSkinData();
    GfxDevice* device = GetUncheckedGfxDevice();
    const bool hasHalf = device != nullptr && GetGraphicsCaps().hasVertexHalfFloat;
    ConvertFormatsForDevice(hasHalf, false);
    if ((m_StateBits & (kMeshVerticesDirty | kMeshIndicesDirty)) != 0)
        UploadBuffers();
    // The data stays for a readable mesh, for a skinned one, because skinning on the CPU reads the
    // vertices, and when there is no device, because then nothing was uploaded and the geometry
    // would be lost.
    if (m_IsReadable || !m_SharedData->m_Skin.empty() || device == nullptr)
        return;
    // Other holders of the block keep their geometry: the arrays are emptied in this mesh's own
    // copy.
    UnshareMeshData();
    if (!m_KeepVertices)
        m_SharedData->m_VertexData.Deallocate();
    if (!m_KeepIndices)
        m_SharedData->m_IndexBuffer.clear_dealloc();
}

// Buffers belong to the device that made them. On another device they are given up (through
// their maker while it lives: deleting them through this one would reach into its own buffer
// lists and context) and the mesh is marked for making them again here, so no device is ever
// handed a buffer of another.
void Mesh::GiveUpForeignBuffers(GfxDevice& device)
{
    const uint64_t serial = device.GetSerial();
    // A serial of 0 means that no buffer has been made yet, so there is nothing to give up.
    if (m_RenderingData != nullptr && m_RenderingData->m_DeviceSerial != 0 && m_RenderingData->m_DeviceSerial != serial)
    {
        UnshareRenderingData();
        m_RenderingData->ReleaseBuffers();
        m_StateBits |= kMeshVerticesDirty | kMeshIndicesDirty;
    }
    // Skin buffers carry their own serial because GetSkinBuffer makes them later, apart from the
    // mesh buffers.
    if (m_SkinDeviceSerial != 0 && m_SkinDeviceSerial != serial)
        ReleaseSkinBuffers();
}

void Mesh::MoveBuffersToCurrentDevice()
{
    GfxDevice* device = GetUncheckedGfxDevice();
    if (device == nullptr || m_RenderingData == nullptr || m_RenderingData->m_DeviceSerial == 0 ||
        m_RenderingData->m_DeviceSerial == device->GetSerial())
        return;
    GiveUpForeignBuffers(*device);
    // Without the vertices (dropped after the first upload) nothing can be made again and the
    // mesh draws nothing here.
    if (m_IsReadable || m_KeepVertices)
        UploadBuffers();
}

// Fills the record for a draw. Without append it starts afresh with this mesh's index buffer; with
// append it adds streams after those already there and leaves the index buffer, default streams
// and declaration alone.
bool Mesh::GetMeshBuffers(MeshBuffers& buffers, uint32_t requestedChannels, Mesh* additional, bool append)
{
    MoveBuffersToCurrentDevice();
    if (additional != nullptr && additional != this)
        additional->MoveBuffersToCurrentDevice();
    if ((m_IsReadable || m_KeepVertices) && (m_StateBits & (kMeshVerticesDirty | kMeshIndicesDirty)) != 0)
        UploadBuffers();
    // A mesh without a layout or vertices empties the whole record, also with append set, so the
    // caller must not use what it held before.
    if (!m_RenderingData->m_HasLayout || GetVertexCount() == 0)
    {
        buffers = MeshBuffers();
        return false;
    }
    if (!append)
    {
        buffers.indexBuffer = m_RenderingData->m_IndexBuffer;
        buffers.streamCount = 0;
    }
    // A mesh passed as its own additional mesh is ignored, or its streams would be listed twice.
    const SharedMeshRenderingData* extra =
        additional != nullptr && additional != this && additional->m_RenderingData != nullptr ? additional->m_RenderingData : nullptr;
    VertexLayout* joined = AppendMeshStreams(buffers, *m_RenderingData, extra);
    if (!append && m_RenderingData->m_VertexLayout != nullptr)
    {
        // Channels of the joined mesh count as available, so no default stream is added for them.
        // When its streams did not fit, joined is null and they do not count.
        uint32_t available = GetChannelMask();
        if (joined != nullptr)
            available |= joined->GetAvailableChannels();
        if (GfxDevice* device = GetUncheckedGfxDevice())
            AddDefaultVertexStreams(*device, buffers, GetVertexCount(), requestedChannels, available);
        buffers.vertexDecl = m_RenderingData->m_VertexLayout->GetVertexDeclaration(requestedChannels, joined);
    }
    return buffers.indexBuffer != nullptr || buffers.streamCount != 0;
}

void AddDefaultVertexStreams(GfxDevice& device, MeshBuffers& buffers, uint32_t vertexCount, uint32_t required, uint32_t available)
{
    VertexStreamSource streams[kMaxMeshBufferStreams];
    const int count = std::min<int>((int)buffers.streamCount, kMaxMeshBufferStreams);
    // The new streams are placed from count upwards, and the loop copies back just those: with 2
    // streams present and a total of 3, entry 2 alone is written.
    const int total = AddDefaultStreams(device, streams, count, kMaxMeshBufferStreams, GetDefaultedChannels(required, available), vertexCount);
    for (int i = count; i < total; ++i)
        buffers.streams[i] = MeshStreamEntry{streams[i].buffer, streams[i].stride};
    buffers.streamCount = (uint32_t)total;
}

void AddDefaultVertexStreams(GfxDevice& device, MeshBuffers& buffers, const DrawBuffersRange& range, uint32_t required, uint32_t available)
{
    // Default streams must reach the last vertex of the draw: base 100, first 20 and count 50 need
    // 170 vertices. A sum past 32 bits is held at UINT32_MAX instead of wrapping to a small count.
    const uint64_t vertices = (uint64_t)range.baseVertex + range.firstVertex + range.vertexCount;
    AddDefaultVertexStreams(device, buffers, vertices > UINT32_MAX ? UINT32_MAX : (uint32_t)vertices, required, available);
}

VertexLayout* AppendMeshStreams(MeshBuffers& buffers, const SharedMeshRenderingData& main, const SharedMeshRenderingData* additional)
{
    // The record holds four streams; streams beyond them are refused.
    for (const MeshStreamEntry& e : main.m_Streams)
        if (e.buffer != nullptr && buffers.streamCount < uint32_t(kMaxMeshStreams))
            buffers.streams[buffers.streamCount++] = e;
    if (additional == nullptr || !additional->m_HasLayout || additional->m_VertexLayout == nullptr)
        return nullptr;
    // Counted before anything is added, so that the second mesh goes in whole or not at all. With
    // three streams present and two more wanted, 5 exceeds 4 and null is returned.
    uint32_t extra = 0;
    for (const MeshStreamEntry& e : additional->m_Streams)
        extra += e.buffer != nullptr ? 1 : 0;
    // Part of a mesh's streams would leave its channels naming streams that are not there.
    if (extra == 0 || buffers.streamCount + extra > uint32_t(kMaxMeshStreams))
        return nullptr;
    for (const MeshStreamEntry& e : additional->m_Streams)
        if (e.buffer != nullptr)
            buffers.streams[buffers.streamCount++] = e;
    return additional->m_VertexLayout;
}

void Mesh::GetSubMeshDrawRange(size_t submesh, bool hullOrDomainActive, uint32_t out[7]) const
{
    GetSubMeshDrawRange(GetSubMesh(submesh), hullOrDomainActive, out);
}

void Mesh::GetSubMeshDrawRange(const SubMesh& sm, bool hullOrDomainActive, uint32_t out[7])
{
    // Relies on SubMesh starting with seven 32-bit fields in the order GetSubMeshDrawBuffersRange
    // reads them: topology, first byte, index count, base vertex, first vertex, vertex count.
    // Reordering those fields would silently change the draws.
    std::memcpy(out, &sm, 7 * sizeof(uint32_t));
    const bool strip = sm.topology == kPrimitiveTriangleStrip;
    const bool quads = sm.topology == kPrimitiveQuads;
    // Strips are replaced by their triangle list when a hull or domain stage is active, and quads
    // when none is. In the opposite cases the stored indices are drawn as they are.
    if ((hullOrDomainActive && strip) || (!hullOrDomainActive && quads))
    {
        out[0] = kPrimitiveTriangles;
        out[1] = sm.convertedFirstByte;
        out[2] = sm.convertedIndexCount;
    }
}

bool Mesh::GetSubMeshDrawBuffersRange(size_t submesh, bool hullOrDomainActive, DrawBuffersRange& range) const
{
    uint32_t r[7];
    GetSubMeshDrawRange(submesh, hullOrDomainActive, r);
    // A submesh with vertices but no indices still yields a range; it is refused when both counts
    // are zero.
    if (r[2] == 0 && r[5] == 0)
        return false;
    range = DrawBuffersRange();
    range.topology = int32_t(r[0]);
    range.firstIndexByte = r[1];
    range.indexCount = r[2];
    range.baseVertex = r[3];
    range.firstVertex = r[4];
    range.vertexCount = r[5];
    return true;
}

void Mesh::ReleaseSkinBuffers()
{
    // One serial serves the three slots. They are emptied even when their maker is gone, since the
    // handles mean nothing then.
    GfxDevice* maker = FindLiveGfxDevice(m_SkinDeviceSerial);
    for (GfxBuffer*& b : m_SkinBuffers)
    {
        if (b != nullptr && maker != nullptr)
            maker->DeleteBuffer(b);
        b = nullptr;
    }
    m_SkinDeviceSerial = 0;
}

GfxBuffer* Mesh::GetSkinBuffer(int bonesPerVertex)
{
    const void* influences = m_SharedData->GetSkinInfluences(bonesPerVertex);
    if (influences == nullptr)
        return nullptr;
    MeshBuffers local;
    // Comes before the slot is looked at: it may upload pending edits, which releases the skin
    // buffers, and an earlier look could return one made from old weights.
    if (!GetMeshBuffers(local, GetChannelMask(), nullptr, false) || local.indexBuffer == nullptr)
        return nullptr;
    const int slot = bonesPerVertex == 4 ? 0 : bonesPerVertex == 2 ? 1 : 2;
    GfxDevice* device = GetUncheckedGfxDevice();
    if (device == nullptr)
        return nullptr;
    // MoveBuffersToCurrentDevice returns early when the mesh buffers already belong to this
    // device, so the serial of the skin buffers is tested here.
    GiveUpForeignBuffers(*device);
    if (m_SkinBuffers[slot] != nullptr)
        return m_SkinBuffers[slot];
    // The sizes must match the elements GetSkinInfluences returns. For 100 entries with two bones,
    // 16 * 100 gives 1600 bytes.
    const uint32_t elementSize = bonesPerVertex == 4 ? 32 : bonesPerVertex == 2 ? 16 : 4;
    GfxBuffer* b = device->CreateVertexBuffer();
    device->UpdateBuffer(b, 0, 0, elementSize * uint32_t(m_SharedData->m_Skin.size()), influences, 0);
    m_SkinBuffers[slot] = b;
    m_SkinDeviceSerial = device->GetSerial();
    return b;
}
