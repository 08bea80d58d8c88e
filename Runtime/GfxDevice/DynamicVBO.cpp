/*
 * Hands out short-lived vertex and index memory and draws from it. A caller takes a chunk with
 * GetChunk, writes through the handle's pointers, closes it with ReleaseChunk and may then draw it
 * with DrawChunk; a buffer has at most one chunk open at a time. DynamicVBO does the checks, the
 * handles and the quad conversion, while GenericDynamicVBO supplies the records and the memory
 * from device buffers. ImmediateModeBuffer gathers single vertices and sends them through such a
 * chunk or through a vertex buffer of its own. NewFrame drops a chunk left open and lets the
 * memory be used again.
 */
#include "Runtime/GfxDevice/DynamicVBO.h"

#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Core/Threads/Thread.h"
#include "Runtime/GfxDevice/DefaultVertexStreams.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"

#include <atomic>
#include <cstring>

namespace
{
    // Process-wide frame state. The frame number is written by the main thread once per frame;
    // the counters hand out ids to every buffer.
    std::atomic<uint32_t> s_FrameNumber{0};
    // Restarted by AdvanceFrame, so ids stay small enough to serve as indices into the record
    // tables.
    std::atomic<int32_t> s_FrameHandleCounter{0};
    std::atomic<int32_t> s_FrameIndependentCounter{0};

    // Rounding 100 up to a multiple of 24 gives 120. The sum is formed in 64 bits, and a result
    // too large for 32 bits is clamped instead of wrapping to a small offset.
    uint32_t RoundUp(uint32_t value, uint32_t multiple)
    {
        if (multiple <= 1)
            return value;
        const uint64_t r = ((uint64_t)value + multiple - 1) / multiple * multiple;
        return r > UINT32_MAX ? UINT32_MAX : (uint32_t)r;
    }

    // Subtracting one first keeps exact powers as they are: 4096 stays 4096, while 4097 becomes
    // 4096, is filled to 8191 by the shifts and ends as 8192.
    uint32_t NextPowerOfTwo(uint32_t v)
    {
        if (v <= 1)
            return 1;
        if (v > 0x80000000u)
            return v; // no larger power of two: exactly what was asked
        --v;
        v |= v >> 1;
        v |= v >> 2;
        v |= v >> 4;
        v |= v >> 8;
        v |= v >> 16;
        return v + 1;
    }
}

// The constructing thread decides the kind of handle: a buffer made off the main thread does not
// tie its chunks to the main thread's frame number.
DynamicVBO::DynamicVBO()
    : m_QuadIndices(kMemTempAlloc), m_FrameIndependent(!Thread::CurrentThreadIsMainThread())
{
}

DynamicVBO::~DynamicVBO() = default;

// Returns the number of the frame that ended. The top-level flag bit is masked out of the new
// number, so a frame number can never be mistaken for a frame-independent handle. A separate load
// and store suffice because one thread writes the number.
uint32_t DynamicVBO::AdvanceFrame()
{
    const uint32_t ended = s_FrameNumber.load(std::memory_order_relaxed);
    s_FrameNumber.store((ended + 1) & ~kFrameIndependentBit, std::memory_order_relaxed);
    s_FrameHandleCounter.store(0, std::memory_order_relaxed);
    return ended;
}

uint32_t DynamicVBO::GetCurrentFrame()
{
    return s_FrameNumber.load(std::memory_order_relaxed);
}

// A frame-bound handle expires as soon as the frame number moves on, because its id may then be
// given to another chunk. Frame-independent handles are only tested for having an id.
bool DynamicVBO::IsHandleValid(const DynamicVBOChunkHandle& handle) const
{
    if (handle.id == -1)
        return false;
    if (m_FrameIndependent || (handle.frame & kFrameIndependentBit))
        return true;
    return handle.frame == GetCurrentFrame();
}

// Keeps the id of a handle that is still current, so filling the same handle twice in a frame
// overwrites its record instead of using up another id. A handle without an id or from another
// frame is reset and gets a new one. The atomic add keeps ids distinct when buffers on several
// threads ask at once.
bool DynamicVBO::ValidateOrCreateHandle(DynamicVBOChunkHandle& handle) const
{
    const bool stale = handle.id < 0 || (!m_FrameIndependent && !(handle.frame & kFrameIndependentBit) && handle.frame != GetCurrentFrame());
    if (!stale)
        return handle.id < kMaxChunksPerFrame;
    handle = DynamicVBOChunkHandle();
    int32_t id;
    if (m_FrameIndependent)
    {
        id = s_FrameIndependentCounter.fetch_add(1, std::memory_order_relaxed);
        handle.frame = kFrameIndependentBit;
    }
    else
    {
        id = s_FrameHandleCounter.fetch_add(1, std::memory_order_relaxed);
        handle.frame = GetCurrentFrame() & ~kFrameIndependentBit;
    }
    if (id < 0 || id >= kMaxChunksPerFrame)
    {
        ErrorStringMsg("DynamicVBO: more than %d chunks in one frame; the chunk is refused", kMaxChunksPerFrame);
        return false;
    }
    handle.id = id;
    return true;
}

bool DynamicVBO::ConvertsQuads(uint32_t primitiveType)
{
    return primitiveType == (uint32_t)kPrimitiveQuads && !GetGraphicsCaps().hasNativeQuads;
}

bool DynamicVBO::CheckChunkRequest(uint32_t vertexStride, uint32_t maxVertices, uint32_t maxIndices, uint32_t primitiveType) const
{
    // In 32 bits a stride of 65536 with 65536 vertices would wrap to zero and pass the size limit.
    const uint64_t vertexBytes = (uint64_t)vertexStride * maxVertices;
    // Indices (given, or made from quads) are 16-bit: they address at most 65536 vertices.
    const bool indexed = maxIndices > 0 || ConvertsQuads(primitiveType);
    if (vertexStride == 0 || maxVertices == 0 || vertexBytes > kMaxChunkVertexBytes || maxIndices > kMaxChunkIndices ||
        (indexed && maxVertices > 65536) || primitiveType >= (uint32_t)kPrimitiveTypeCount)
    {
        ErrorStringMsg("DynamicVBO: a chunk of %u vertices of %u bytes and %u indices is not possible", maxVertices, vertexStride, maxIndices);
        return false;
    }
    if (m_Open)
    {
        // Two open chunks would be given overlapping memory.
        ErrorString("DynamicVBO: a chunk is already open");
        return false;
    }
    return true;
}

// The base class keeps no records, so GetChunk fails here unless a derived class overrides this.
DynamicVBOChunk* DynamicVBO::GetChunkRecord(const DynamicVBOChunkHandle&, bool)
{
    return nullptr;
}

// On success the handle holds write pointers for the reserved maximum and the chunk stays open
// until ReleaseChunk. On failure both pointers are null and no new chunk is open.
bool DynamicVBO::GetChunk(uint32_t vertexStride, uint32_t maxVertices, uint32_t maxIndices, uint32_t primitiveType,
                          DynamicVBOChunkHandle& handle)
{
    CloseHeldChunk();
    handle.vertexData = nullptr;
    handle.indexData = nullptr;
    // The request is checked before the handle, so a refused request does not use up an id.
    if (!CheckChunkRequest(vertexStride, maxVertices, maxIndices, primitiveType) || !ValidateOrCreateHandle(handle))
        return false;
    DynamicVBOChunk* record = GetChunkRecord(handle, true);
    if (!record)
        return false;
    *record = DynamicVBOChunk();
    record->stride = vertexStride;
    record->primitiveType = (int32_t)primitiveType;
    record->hasIndices = maxIndices != 0;
    record->vertexCount = maxVertices;
    record->indexCount = maxIndices;
    const uint32_t vertexBytes = vertexStride * maxVertices;
    uint32_t indexBytes = 2 * maxIndices;
    bool ok = true;
    if (ConvertsQuads(primitiveType))
    {
        // The caller's quad indices go to scratch memory; device indices are taken at release.
        if (maxIndices > 0)
        {
            m_QuadIndices.resize_uninitialized(maxIndices);
            handle.indexData = m_QuadIndices.data();
            ok = handle.indexData != nullptr;
        }
        indexBytes = 0;
    }
    if (ok && vertexBytes > 0)
        ok = (handle.vertexData = static_cast<uint8_t*>(AllocateVertexMemory(vertexBytes, handle))) != nullptr;
    if (ok && indexBytes > 0)
        ok = (handle.indexData = static_cast<uint16_t*>(AllocateIndexMemory(indexBytes, handle))) != nullptr;
    if (!ok)
    {
        // The vertex write may have begun before the index memory failed, and committing zero
        // counts ends it. This has to come before the record is cleared, because the commit finds
        // the buffers through the record.
        CommitChunk(handle, 0, 0);
        *record = DynamicVBOChunk(); // nothing to draw under this handle
        handle.vertexData = nullptr;
        handle.indexData = nullptr;
        m_QuadIndices.clear_dealloc();
        return false;
    }
    m_Open = true;
    m_OpenHandle = handle;
    return true;
}

// Closes the chunk with the counts really written, which may be lower than those reserved. A
// handle that is not the open chunk is ignored, so a second release does nothing.
void DynamicVBO::ReleaseChunk(DynamicVBOChunkHandle& handle, uint32_t actualVertices, uint32_t actualIndices)
{
    if (!IsOpenChunk(handle))
        return;
    DynamicVBOChunk* record = GetChunkRecord(handle, false);
    if (!record)
        return;
    m_Open = false;
    // More than was reserved would run into the next chunk.
    record->vertexCount = actualVertices < record->vertexCount ? actualVertices : record->vertexCount;
    record->indexCount = actualIndices < record->indexCount ? actualIndices : record->indexCount;
    if (ConvertsQuads((uint32_t)record->primitiveType))
    {
        const uint32_t n = record->hasIndices ? record->indexCount : record->vertexCount;
        if (n > 0)
        {
            // Vertices or indices beyond the last whole quad are dropped: 10 give 2 quads and 12
            // indices. Without caller indices the second quad is 4, 5, 6, 7 and becomes (4, 5, 6)
            // and (4, 6, 7).
            const uint32_t quads = n / 4;
            uint16_t* out = quads > 0 ? static_cast<uint16_t*>(AllocateIndexMemory(quads * 6 * 2, handle)) : nullptr;
            const uint16_t* in = record->hasIndices ? m_QuadIndices.data() : nullptr;
            for (uint32_t q = 0; out && q < quads; ++q)
            {
                uint16_t i[4];
                for (uint32_t k = 0; k < 4; ++k)
                    i[k] = in ? in[4 * q + k] : (uint16_t)(4 * q + k);
                uint16_t* t = out + 6 * q;
                t[0] = i[0], t[1] = i[1], t[2] = i[2];
                t[3] = i[0], t[4] = i[2], t[5] = i[3];
            }
            record->primitiveType = kPrimitiveTriangles;
            record->hasIndices = 1;
            // Without index memory the chunk is committed with no indices and draws nothing.
            record->indexCount = out ? quads * 6 : 0;
        }
        m_QuadIndices.clear_dealloc();
    }
    CommitChunk(handle, record->vertexCount, record->indexCount);
}

// Suits data whose size is known beforehand: the counts reserved are also the counts released, and
// on return the chunk is closed and ready for DrawChunk.
bool DynamicVBO::FillChunk(uint32_t vertexStride, const void* vertices, uint32_t vertexCount, const uint16_t* indices, uint32_t indexCount,
                           DynamicVBOChunkHandle& handle)
{
    if (!GetChunk(vertexStride, vertexCount, indexCount, kPrimitiveTriangles, handle))
        return false;
    std::memcpy(handle.vertexData, vertices, size_t(vertexCount) * vertexStride);
    std::memcpy(handle.indexData, indices, size_t(indexCount) * sizeof(uint16_t));
    ReleaseChunk(handle, vertexCount, indexCount);
    return true;
}

// Draws the whole chunk, or the part given by params, whose start positions are byte offsets
// within the chunk. An expired or still open chunk, an empty one and a null declaration draw
// nothing.
void DynamicVBO::DrawChunk(const DynamicVBOChunkHandle& handle, const ChannelAssignment& channels, uint32_t channelMask,
                           VertexDeclaration* declaration, const DynamicVBODrawParams* params)
{
    if (!declaration || !IsHandleValid(handle) || IsOpenChunk(handle))
        return;
    const DynamicVBOChunk* record = GetChunkRecord(handle, false);
    if (!record || record->primitiveType < 0 || (record->hasIndices && record->indexCount == 0) || record->vertexCount == 0)
        return;
    DynamicVBODrawParams p;
    if (params)
        p = *params;
    else
    {
        p.stride = record->stride;
        p.vertexCount = record->vertexCount;
        p.indexCount = record->indexCount;
    }
    // A part must lie inside the chunk: past it are other chunks' bytes.
    const uint64_t chunkVertexBytes = (uint64_t)record->stride * record->vertexCount;
    // With 100 vertices of 24 bytes the chunk has 2400 bytes; a part of 60 vertices from byte 1200
    // would end at 2640 and is refused. The 64-bit sums keep large offsets from wrapping past the
    // test.
    if ((uint64_t)p.firstVertexByte + (uint64_t)p.stride * p.vertexCount > chunkVertexBytes ||
        (record->hasIndices && (uint64_t)p.firstIndexByte + 2ull * p.indexCount > 2ull * record->indexCount))
    {
        ErrorString("DynamicVBO: the part of the chunk to draw lies outside the chunk");
        return;
    }
    if (p.vertexCount == 0 || (record->hasIndices && p.indexCount == 0))
        return;
    DrawBuffersRange range;
    range.topology = record->primitiveType;
    if (record->hasIndices)
    {
        range.firstIndexByte = p.firstIndexByte;
        range.indexCount = p.indexCount;
        // This field carries bytes here, not a vertex number, and so does firstVertex below.
        // GenericDynamicVBO::DrawChunkRange adds the chunk's own offset and divides by the stride,
        // so an override of it has to do that conversion.
        range.baseVertex = p.firstVertexByte;
    }
    else
        range.firstVertex = p.firstVertexByte;
    range.vertexCount = p.vertexCount;
    DrawChunkRange(handle, range, p.stride, channels, channelMask, declaration);
}

void DynamicVBO::NewFrame(uint32_t)
{
    s_FrameIndependentCounter.store(0, std::memory_order_relaxed);
    CloseHeldChunk();
    if (m_Open)
    {
        // Its memory is about to be handed out again: the chunk is dropped, its writes ended.
        ErrorString("DynamicVBO: a chunk was still open when the frame ended; it is dropped");
        m_Open = false;
        // Zero counts end the device write without claiming any of the reserved memory.
        CommitChunk(m_OpenHandle, 0, 0);
        m_QuadIndices.clear_dealloc();
    }
}

// ---------------------------------------------------------------------------------------------
// Over the device's own buffers

GenericDynamicVBO::GenericDynamicVBO(GfxDevice& device, int bufferMode, uint32_t minVertexBufferSize, uint32_t minIndexBufferSize)
    : m_Device(device), m_BufferMode(bufferMode), m_MinVertexBufferSize(minVertexBufferSize), m_MinIndexBufferSize(minIndexBufferSize),
      m_Records{dynamic_array<DynamicVBOChunk>(kMemRenderer), dynamic_array<DynamicVBOChunk>(kMemRenderer),
                dynamic_array<DynamicVBOChunk>(kMemRenderer)}
{
    m_VertexBuffers.reserve(8);
    m_IndexBuffers.reserve(8);
    for (auto& table : m_Records)
        table.reserve(64);
}

GenericDynamicVBO::~GenericDynamicVBO()
{
    for (GfxBuffer* b : m_VertexBuffers)
        m_Device.DeleteBuffer(b);
    for (GfxBuffer* b : m_IndexBuffers)
        m_Device.DeleteBuffer(b);
}

// Frame-bound records are split by the lowest bit of the frame number, so those of one frame
// survive while the next one fills the other table. Frame-independent records have the third
// table.
DynamicVBOChunk* GenericDynamicVBO::GetChunkRecord(const DynamicVBOChunkHandle& handle, bool create)
{
    if (handle.id < 0 || handle.id >= kMaxChunksPerFrame)
        return nullptr;
    dynamic_array<DynamicVBOChunk>& table = m_Records[(handle.frame & kFrameIndependentBit) ? 2 : (handle.frame & 1)];
    const size_t index = (size_t)handle.id;
    if (index >= table.size())
    {
        if (!create)
            return nullptr;
        // Ids come from counters shared by all buffers, so one table can have gaps; they are
        // filled with default records. Growing can move the records, so a record pointer holds
        // only until the next creating lookup. The allocations within GetChunk look up without
        // creating and leave its pointer valid.
        table.resize_initialized(index + 1, DynamicVBOChunk());
    }
    return &table[index];
}

// In stream mode chunks follow one another in a buffer until the next does not fit; in the other
// modes each chunk starts a buffer of its own. The offset is a reference to the member, so
// CommitChunk later reads the same rounded start that was used here.
void* GenericDynamicVBO::AllocateMemory(bool vertex, uint32_t bytes, DynamicVBOChunk& record)
{
    std::vector<GfxBuffer*>& buffers = vertex ? m_VertexBuffers : m_IndexBuffers;
    uint32_t& offset = vertex ? m_VertexOffset : m_IndexOffset;
    int64_t& index = vertex ? m_VertexBufferIndex : m_IndexBufferIndex;
    const uint32_t minimum = vertex ? m_MinVertexBufferSize : m_MinIndexBufferSize;
    if (m_BufferMode == kGfxBufferUsageStream)
    {
        if (index < 0)
        {
            index = 0;
            offset = 0;
        }
        else
        {
            // Vertices start at a whole vertex (the draw addresses them by vertex number);
            // indices at an even byte as well.
            offset = RoundUp(offset, record.stride);
            if (!vertex)
                offset = RoundUp(offset, 2);
            // A chunk that would fill the buffer to its last byte also moves on: at offset 65000
            // of 65536, 535 bytes stay and 536 go to the next buffer.
            if ((uint64_t)offset + bytes >= buffers[(size_t)index]->size)
            {
                ++index;
                offset = 0;
            }
        }
    }
    else
    {
        ++index;
        offset = 0;
    }
    if ((size_t)index >= buffers.size())
    {
        GfxBuffer* created = vertex ? m_Device.CreateVertexBuffer() : m_Device.CreateIndexBuffer();
        if (!created)
            return nullptr;
        buffers.push_back(created);
        index = (int64_t)buffers.size() - 1;
    }
    GfxBuffer* buffer = buffers[(size_t)index];
    const uint32_t needed = bytes > minimum ? bytes : minimum;
    uint32_t newSize = 0;
    // These two modes keep the buffer at exactly the needed size, shrinking it too. Otherwise it
    // only grows, to a power of two. In stream mode growth happens only at offset 0, since a chunk
    // placed further in has already been found to fit, so no earlier chunk in the buffer is lost.
    if (m_BufferMode == kGfxBufferUsageDynamic || m_BufferMode == 4)
        newSize = buffer->size != needed ? needed : 0;
    else if (buffer->size < needed)
        newSize = NextPowerOfTwo(needed);
    if (newSize)
        m_Device.UpdateBuffer(buffer, m_BufferMode, kGfxBufferModeDynamic, newSize, nullptr, 0);
    // The size shows whether the update worked. The buffer enters the record only after this test,
    // so CommitChunk does not end a write that was never begun.
    if (buffer->size < needed)
        return nullptr;
    (vertex ? record.vertexBuffer : record.indexBuffer) = buffer;
    return m_Device.BeginBufferWrite(buffer, offset, bytes);
}

void* GenericDynamicVBO::AllocateVertexMemory(uint32_t bytes, DynamicVBOChunkHandle& handle)
{
    DynamicVBOChunk* record = GetChunkRecord(handle, false);
    return record ? AllocateMemory(true, bytes, *record) : nullptr;
}

void* GenericDynamicVBO::AllocateIndexMemory(uint32_t bytes, DynamicVBOChunkHandle& handle)
{
    DynamicVBOChunk* record = GetChunkRecord(handle, false);
    return record ? AllocateMemory(false, bytes, *record) : nullptr;
}

// Stores where the chunk began, then moves the offsets past the used bytes only, so the unused
// part of a reservation goes to the next chunk. If 1000 vertices of 24 bytes were reserved at
// offset 0 and 10 written, the free space begins at byte 240. This works because no second chunk
// can be opened in between.
void GenericDynamicVBO::CommitChunk(DynamicVBOChunkHandle& handle, uint32_t vertexCount, uint32_t indexCount)
{
    DynamicVBOChunk* record = GetChunkRecord(handle, false);
    if (!record)
        return;
    const uint32_t vertexBytes = record->stride * vertexCount;
    record->vertexOffset = m_VertexOffset;
    m_VertexOffset += vertexBytes;
    record->indexOffset = m_IndexOffset;
    m_IndexOffset += 2 * indexCount;
    if (record->vertexBuffer)
        m_Device.EndBufferWrite(record->vertexBuffer, vertexBytes);
    if (record->indexBuffer)
        m_Device.EndBufferWrite(record->indexBuffer, 2 * indexCount);
}

void GenericDynamicVBO::DrawChunkRange(const DynamicVBOChunkHandle& handle, const DrawBuffersRange& range, uint32_t stride,
                                       const ChannelAssignment& channels, uint32_t channelMask, VertexDeclaration* declaration)
{
    const DynamicVBOChunk* record = GetChunkRecord(handle, false);
    if (!record || !record->vertexBuffer || !declaration)
        return;
    // A chunk at byte 240 drawn from its byte 48 with a stride of 24 starts at vertex 12. The
    // division rounds up, which changes nothing while the offsets are whole vertices, as
    // AllocateMemory arranges for the chunk's start.
    auto toVertex = [stride](uint64_t byte) { return stride ? (uint32_t)((byte + stride - 1) / stride) : 0u; };
    DrawBuffersRange r = range;
    const bool indexed = record->hasIndices && record->indexBuffer;
    if (indexed)
    {
        r.firstIndexByte += record->indexOffset;
        r.baseVertex = toVertex((uint64_t)record->vertexOffset + range.baseVertex);
    }
    else
        r.firstVertex = toVertex((uint64_t)record->vertexOffset + range.firstVertex);
    // Channels the chunk does not hold (outside the mask, or in a stream other than its one)
    // leave the declaration; those the program reads and the device must feed read its default
    // streams, appended after the chunk's.
    VertexChannelsLayout layout = declaration->layout;
    // A new declaration is looked up only if the layout was altered; otherwise the caller's is
    // used as it is.
    bool changed = false;
    for (int c = 0; c < kShaderChannelCount; ++c)
        if (layout.channels[c].IsValid() && (!(channelMask & (1u << c)) || layout.channels[c].stream != 0))
        {
            layout.channels[c] = ChannelInfo();
            changed = true;
        }
    // Stream 0 is the chunk; the two free places are for default streams, which start at stream 1.
    VertexStreamSource streams[3] = {{record->vertexBuffer, stride}};
    const uint32_t provided = GetLayoutChannels(layout);
    const int streamCount = AddDefaultStreamsToMeshBuffers(m_Device, streams, 1, 3, r, channels.sourceMask, provided);
    if (streamCount > 1)
    {
        MapDefaultedChannels(layout, GetDefaultedChannels(channels.sourceMask, provided), 1);
        changed = true;
    }
    if (changed)
        declaration = m_Device.GetVertexDeclaration(layout);
    m_Device.DrawBuffers(indexed ? record->indexBuffer : nullptr, streams, streamCount, &r, 1, declaration, channels);
}

void GenericDynamicVBO::NewFrame(uint32_t frame)
{
    // The base class runs first because it may still have to commit an open chunk, which needs
    // that chunk's record. Clearing the tables earlier would leave the buffer write unfinished.
    DynamicVBO::NewFrame(frame);
    m_Records[frame & 1].clear();
    m_Records[2].clear();
    // An index of -1 makes the next chunk start at the first buffer again. The buffers themselves
    // are kept and are deleted only by the destructor.
    m_VertexBufferIndex = -1;
    m_IndexBufferIndex = -1;
    m_VertexOffset = 0;
    m_IndexOffset = 0;
}

// ---------------------------------------------------------------------------------------------
// Immediate mode

namespace
{
    // The 88-byte immediate vertex as channels of stream 0; mask gets the channels it holds.
    VertexChannelsLayout ImmediateVertexLayout(uint32_t& mask)
    {
        // Position takes bytes 0 to 11, normal 12 to 23, colour 24 to 39, and the four texture
        // coordinates start at 40, 52, 64 and 76, which ends at 88. The offsets must match
        // ImmediateVertex, since its bytes are copied unchanged into the buffer.
        VertexChannelsLayout layout;
        layout.channels[kShaderChannelVertex] = ChannelInfo{0, 0, kChannelFormatFloat, 3};
        layout.channels[kShaderChannelNormal] = ChannelInfo{0, 12, kChannelFormatFloat, 3};
        layout.channels[kShaderChannelColor] = ChannelInfo{0, 24, kChannelFormatFloat, 4};
        mask = (1u << kShaderChannelVertex) | (1u << kShaderChannelNormal) | (1u << kShaderChannelColor);
        for (int t = 0; t < 4; ++t)
        {
            layout.channels[kShaderChannelTexCoord0 + t] = ChannelInfo{0, (uint8_t)(40 + 12 * t), kChannelFormatFloat, 3};
            mask |= 1u << (kShaderChannelTexCoord0 + t);
        }
        return layout;
    }
}

ImmediateModeBuffer::ImmediateModeBuffer(GfxDevice& device)
    : m_Device(device)
{
    ResetAttributes();
    memset(&m_Saved, 0, sizeof(m_Saved));
    const GraphicsCapabilities& caps = GetGraphicsCaps();
    // Read once, so Begin and End take the same path for the whole life of this object.
    m_UsesDynamicVBO = caps.immediateModeUsesDynamicVBO;
    if (caps.usesGenericVertexAttributes)
    {
        // Devices that bind vertex inputs by generic slot only.
        m_Channels.Bind(12, kShaderChannelVertex);
        m_Channels.Bind(13, kShaderChannelNormal);
        m_Channels.Bind(14, kShaderChannelColor);
        for (int t = 0; t < 4; ++t)
            m_Channels.Bind(15 + t, kShaderChannelTexCoord0 + t);
    }
    else
    {
        m_Channels.Bind(0, kShaderChannelVertex);
        m_Channels.Bind(1, kShaderChannelColor);
        m_Channels.Bind(2, kShaderChannelNormal);
        for (int t = 0; t < 4; ++t)
            m_Channels.Bind(4 + t, kShaderChannelTexCoord0 + t);
    }
}

ImmediateModeBuffer::~ImmediateModeBuffer()
{
    if (m_OwnVertexBuffer)
        m_Device.DeleteBuffer(m_OwnVertexBuffer);
    if (m_QuadIndexBuffer)
        m_Device.DeleteBuffer(m_QuadIndexBuffer);
}

// Sets everything to zero except the colour, which becomes opaque white, so vertices without a
// colour of their own are not black.
void ImmediateModeBuffer::ResetAttributes()
{
    memset(&m_Current, 0, sizeof(m_Current));
    for (float& c : m_Current.color)
        c = 1.0f;
}

// A non-null m_Write is what marks a batch as open. Calling this during an open batch returns true
// but keeps that batch's topology, channels and vertices.
bool ImmediateModeBuffer::Begin(int topology, const ChannelAssignment* channels)
{
    if (m_Write)
        return true;
    m_BatchChannels = channels ? *channels : m_Channels;
    m_Topology = topology;
    m_Count = 0;
    if (m_UsesDynamicVBO)
    {
        // Quads go to the buffer as quads: it draws them as triangles where the device has no quads.
        if (!m_Device.GetDynamicVBO().GetChunk(kVertexSize, kCapacity, 0, (uint32_t)topology, m_Chunk))
            return false;
        m_Write = reinterpret_cast<ImmediateVertex*>(m_Chunk.vertexData);
    }
    else
    {
        const uint32_t bytes = (uint32_t)(kCapacity * kVertexSize);
        // Created at the first batch with room for the full capacity, then written from offset 0
        // by each later batch.
        if (!m_OwnVertexBuffer)
        {
            m_OwnVertexBuffer = m_Device.CreateVertexBuffer();
            if (!m_OwnVertexBuffer)
                return false;
            m_Device.UpdateBuffer(m_OwnVertexBuffer, kGfxBufferUsageDynamic, kGfxBufferModeDynamic, bytes, nullptr, 0);
        }
        m_Write = static_cast<ImmediateVertex*>(m_Device.BeginBufferWrite(m_OwnVertexBuffer, 0, bytes));
        if (!m_Write)
            return false;
    }
    // Attributes set before Begin do not carry into the batch. This runs only after the memory was
    // obtained, so a failed Begin leaves them alone.
    ResetAttributes();
    m_ReportedDrop = false;
    return true;
}

void ImmediateModeBuffer::TexCoord(int unit, float x, float y, float z)
{
    if (unit < 0 || unit > 3)
        return;
    m_Current.texCoord[unit][0] = x;
    m_Current.texCoord[unit][1] = y;
    m_Current.texCoord[unit][2] = z;
}

// Stores the position together with the current attributes, so a normal, colour or texture
// coordinate stays in force until it is changed. A full batch is drawn and reopened here, without
// the caller noticing.
void ImmediateModeBuffer::Vertex(float x, float y, float z)
{
    if (!m_Write)
    {
        // A vertex outside an open batch (or after a failed reopen) is dropped, never silently.
        ++m_Dropped;
        if (!m_ReportedDrop)
        {
            m_ReportedDrop = true;
            ErrorString("ImmediateVertex: no open immediate batch; the vertex is dropped");
        }
        return;
    }
    m_Current.position[0] = x;
    m_Current.position[1] = y;
    m_Current.position[2] = z;
    m_Write[m_Count] = m_Current;
    const int n = ++m_Count;
    // A strip cut at the capacity needs its last two vertices again. The second to last is kept
    // here because the write memory is given up in End.
    if (n == kCapacity - 1 && m_Topology == kPrimitiveTriangleStrip)
        m_Saved = m_Current;
    if (n == kCapacity)
    {
        const int topology = m_Topology;
        // Copied because Begin resets the current attributes, which the caller expects to last
        // across the split.
        const ImmediateVertex current = m_Current;
        const ChannelAssignment channels = m_BatchChannels;
        End();
        if (!Begin(topology, &channels))
            return;
        m_Current = current;
        if (topology == kPrimitiveTriangleStrip)
        {
            // Starting the new batch with the two shared vertices lets the next vertex form the
            // triangle that would have followed in an uncut strip.
            m_Write[0] = m_Saved;
            m_Write[1] = current;
            m_Count = 2;
        }
    }
}

// Closes the batch and draws what it holds. The chunk is released even if the vertices form no
// primitive, since otherwise it would stay open and block the device's dynamic buffer. Quads may
// have become triangles during the release, so the draw takes the topology from the chunk's
// record.
void ImmediateModeBuffer::End()
{
    if (!m_Write)
        return;
    if (!m_UsesDynamicVBO)
    {
        DrawOwnBuffer();
        m_Write = nullptr;
        m_Count = 0;
        return;
    }
    DynamicVBO& vbo = m_Device.GetDynamicVBO();
    vbo.ReleaseChunk(m_Chunk, (uint32_t)m_Count, 0);
    if (GetPrimitiveCount(m_Count, m_Topology) > 0)
    {
        uint32_t mask = 0;
        const VertexChannelsLayout layout = ImmediateVertexLayout(mask);
        vbo.DrawChunk(m_Chunk, m_BatchChannels, mask, m_Device.GetVertexDeclaration(layout));
    }
    m_Write = nullptr;
    m_Count = 0;
}

void ImmediateModeBuffer::DrawOwnBuffer()
{
    // The write is ended before the early return, so an empty batch does not leave the buffer open
    // for writing.
    m_Device.EndBufferWrite(m_OwnVertexBuffer, (uint32_t)(m_Count * kVertexSize));
    if (GetPrimitiveCount(m_Count, m_Topology) <= 0)
        return;
    DrawBuffersRange range;
    range.topology = m_Topology;
    range.vertexCount = (uint32_t)m_Count;
    GfxBuffer* indices = nullptr;
    if (m_Topology == kPrimitiveQuads)
    {
        // The index pattern does not depend on the vertices, so one buffer for the full capacity
        // is made at the first quad batch and serves all later ones.
        if (!m_QuadIndexBuffer)
        {
            m_QuadIndexBuffer = m_Device.CreateIndexBuffer();
            if (!m_QuadIndexBuffer)
                return;
            uint16_t quads[kQuadIndexCount];
            for (int q = 0; q < kCapacity / 4; ++q)
            {
                // Quad 1 starts at vertex 4 and gives (5, 6, 4) and (6, 7, 4): the same winding as
                // the conversion in ReleaseChunk, with the quad's first vertex placed last in both
                // triangles.
                const uint16_t b = (uint16_t)(4 * q);
                const uint16_t six[6] = {(uint16_t)(b + 1), (uint16_t)(b + 2), b, (uint16_t)(b + 2), (uint16_t)(b + 3), b};
                memcpy(quads + 6 * q, six, sizeof(six));
            }
            m_Device.UpdateBuffer(m_QuadIndexBuffer, kGfxBufferUsageStatic, kGfxBufferModeImmutable, sizeof(quads), quads, 0);
        }
        indices = m_QuadIndexBuffer;
        range.topology = kPrimitiveTriangles;
        // Only whole quads are drawn: 10 vertices use 12 indices and the last two vertices are
        // left out.
        range.indexCount = (uint32_t)(m_Count / 4 * 6);
    }
    uint32_t mask = 0;
    const VertexChannelsLayout layout = ImmediateVertexLayout(mask);
    const VertexStreamSource stream = {m_OwnVertexBuffer, (uint32_t)kVertexSize};
    m_Device.DrawBuffers(indices, &stream, 1, &range, 1, m_Device.GetVertexDeclaration(layout), m_BatchChannels);
}
