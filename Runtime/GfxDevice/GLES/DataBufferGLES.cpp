/*
 * Wraps GL buffer objects whose storage is created on first need and recycles them by frame
 * number. A buffer comes from the pool's Acquire, is filled, is stamped by MarkUsed in a frame
 * that reads it, and goes back through Release. That stamp is compared with the pool's completed
 * frame to tell whether the GPU may still read the buffer, so EndFrame has to run once per frame
 * for anything pending to become free. The constant-buffer set builds on this: SetData changes CPU
 * copies, Commit uploads and binds them, and MarkUsed then protects them from being overwritten.
 */
#include "Runtime/GfxDevice/GLES/DataBufferGLES.h"

#include "Runtime/Core/Log/LogReport.h"

#include <algorithm>
#include <cstring>

// ---------------------------------------------------------------------------------------------
// Plain operations

namespace GLBufferOps
{
GLenum UsageHint(int usage)
{
    switch (usage)
    {
    case 0: case 4: case 7: return GL_STATIC_DRAW;
    case 1: case 5: case 8: case 9: case 10: return GL_DYNAMIC_DRAW;
    case 2: case 6: return GL_STREAM_DRAW;
    case 3: return GL_STATIC_COPY;
    default:
        PrintfConsole("ERROR: Invalid DataBufferGLES usage: %d\n", usage);
        return GL_DYNAMIC_DRAW;
    }
}

// Picks the target index that the dispatch's BindBuffer takes, not a GL enum. Usages 0-2 and 4-6
// use copy target 2 when the context has it, unless the workaround flag forces their own target.
// For example, usage 5 gives 2 with copy buffers, but 0 with the workaround or without copy
// buffers. Usages 3 and 7-10 ignore the workaround.
int UsageTarget(int usage, const GraphicsCapabilities& caps)
{
    const int copyOr = caps.gles.hasCopyBuffer ? 2 : -1;
    if (usage >= 0 && usage <= 2)
        return caps.gles.maliBufferWorkaround ? 1 : (copyOr >= 0 ? copyOr : 1);
    if (usage >= 4 && usage <= 6)
        return caps.gles.maliBufferWorkaround ? 0 : (copyOr >= 0 ? copyOr : 0);
    if (usage == 3 || (usage >= 7 && usage <= 10))
        return copyOr >= 0 ? copyOr : 1;
    // Allocate tests for this value and creates nothing for an unknown usage.
    return kDataBufferNoTarget;
}

// BindBuffer returns the GL enum for the index, which the GL call then needs. The new buffer is
// still bound on return, unlike in the functions below that unbind.
GLuint CreateBuffer(GLDispatchGLES& api, const GraphicsCapabilities& caps, int target, GLsizeiptr size, const void* data, GLenum hint)
{
    GLuint name = 0;
    api.gl.GenBuffers(1, &name);
    const GLenum t = api.BindBuffer(name, target, caps);
    api.gl.BufferData(t, size, data, hint);
    return name;
}

// Respecifies the whole storage under the same name, so earlier contents are gone even when data
// is null.
void SetBufferData(GLDispatchGLES& api, const GraphicsCapabilities& caps, GLuint name, int target, GLsizeiptr size, const void* data, GLenum hint)
{
    api.gl.BufferData(api.BindBuffer(name, target, caps), size, data, hint);
    api.UnbindBuffer(target, caps);
}

void SetBufferSubData(GLDispatchGLES& api, const GraphicsCapabilities& caps, GLuint name, int target, GLintptr offset, GLsizeiptr size, const void* data)
{
    api.gl.BufferSubData(api.BindBuffer(name, target, caps), offset, size, data);
    api.UnbindBuffer(target, caps);
}

// Returns null when the entry point is missing or GL refuses the mapping, so callers must check
// the result.
void* MapBuffer(GLDispatchGLES& api, const GraphicsCapabilities& caps, GLuint name, int target, GLintptr offset, GLsizeiptr length, GLbitfield access)
{
    if (!api.gl.MapBufferRange)
        return nullptr;
    void* p = api.gl.MapBufferRange(api.BindBuffer(name, target, caps), offset, length, access);
    api.UnbindBuffer(target, caps); // a mapping outlives the binding
    return p;
}

void UnmapBuffer(GLDispatchGLES& api, const GraphicsCapabilities& caps, GLuint name, int target)
{
    if (!api.gl.UnmapBuffer)
        return;
    // MapBuffer dropped the binding, so the buffer has to be bound again before GL can unmap it.
    api.gl.UnmapBuffer(api.BindBuffer(name, target, caps));
    api.UnbindBuffer(target, caps);
}

void FlushMappedBuffer(GLDispatchGLES& api, const GraphicsCapabilities& caps, GLuint name, int target, GLintptr offset, GLsizeiptr length)
{
    if (!api.gl.FlushMappedBufferRange)
        return;
    api.gl.FlushMappedBufferRange(api.BindBuffer(name, target, caps), offset, length);
    api.UnbindBuffer(target, caps);
}

void CopyBuffer(GLDispatchGLES& api, const GraphicsCapabilities& caps, GLuint source, GLuint destination, GLintptr sourceOffset, GLintptr destinationOffset, GLsizeiptr size)
{
    if (!api.gl.CopyBufferSubData)
        return;
    // Both through their own shadows: the upload-target rule does not apply to a copy.
    GraphicsCapabilities apart = caps;
    // Set only in a local copy of the capabilities, so the device's own flags stay as they are.
    apart.gles.maliBufferWorkaround = true;
    // Index 2 is the copy-write binding and 3 the copy-read one, matching the enums passed below.
    // Both stay bound afterwards.
    api.BindBuffer(destination, 2, apart);
    api.BindBuffer(source, 3, apart);
    api.gl.CopyBufferSubData(GL_COPY_READ_BUFFER, GL_COPY_WRITE_BUFFER, sourceOffset, destinationOffset, size);
}

void ClearBuffer(GLDispatchGLES& api, const GraphicsCapabilities& caps, GLuint name, int target)
{
    if (!api.gl.ClearBufferData)
        return;
    const uint32_t zero = 0;
    api.gl.ClearBufferData(api.BindBuffer(name, target, caps), GL_R32UI, GL_RED, GL_UNSIGNED_INT, &zero);
    api.UnbindBuffer(target, caps);
}

// Zeroes the range with a GL clear, or through a write mapping when that is not offered; with
// neither it does nothing. Both ways work in whole 4-byte words, so offset and size should be
// multiples of 4.
void ClearBufferRange(GLDispatchGLES& api, const GraphicsCapabilities& caps, GLuint name, int target, GLintptr offset, GLsizeiptr size)
{
    const uint32_t zero = 0;
    if (caps.gles.hasClearBufferObject && api.gl.ClearBufferSubData)
    {
        api.gl.ClearBufferSubData(api.BindBuffer(name, target, caps), GL_R32UI, offset, size, GL_RED, GL_UNSIGNED_INT, &zero);
        api.UnbindBuffer(target, caps);
        return;
    }
    if (!caps.gles.hasMapBufferRange)
        return;
    // The old bytes of the range may be discarded because the loop overwrites them, which spares
    // the driver from preserving them.
    void* p = MapBuffer(api, caps, name, target, offset, size, GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_RANGE_BIT);
    if (!p)
        return;
    for (GLsizeiptr i = 0; i + 4 <= size; i += 4)
        memcpy(static_cast<uint8_t*>(p) + i, &zero, 4);
    UnmapBuffer(api, caps, name, target);
}
}

// ---------------------------------------------------------------------------------------------
// DataBufferGLES

DataBufferGLES::DataBufferGLES(DataBufferPoolGLES& pool, int size, int usage, bool clear)
    : m_Pool(pool), m_Size(size), m_Usage(usage), m_Hint(GLBufferOps::UsageHint(usage))
{
    // Without clear no GL object exists yet: the name stays 0 until the first Allocate, Upload,
    // Map or CopyFrom.
    if (!clear)
        return;
    Allocate(size, nullptr);
    const int target = GLBufferOps::UsageTarget(m_Usage, pool.GetCaps());
    if (pool.GetCaps().gles.hasClearBufferObject)
        GLBufferOps::ClearBuffer(pool.GetApi(), pool.GetCaps(), m_Name, target);
    else
        GLBufferOps::ClearBufferRange(pool.GetApi(), pool.GetCaps(), m_Name, target, 0, size);
}

DataBufferGLES::~DataBufferGLES()
{
    // The name is 0 when storage was never created, or when the pool zeroed it because the context
    // is gone; neither case may reach GL.
    if (m_Name != 0)
        m_Pool.GetApi().DeleteBuffer(m_Name, m_Pool.GetCaps());
}

// Creates the GL object the first time and respecifies its storage later, keeping the name.
// Contents are replaced by data, or left undefined when data is null. The recorded size follows
// the new storage.
void DataBufferGLES::Allocate(int size, const void* data)
{
    const int target = GLBufferOps::UsageTarget(m_Usage, m_Pool.GetCaps());
    if (target == kDataBufferNoTarget)
        return;
    if (m_Name != 0)
        GLBufferOps::SetBufferData(m_Pool.GetApi(), m_Pool.GetCaps(), m_Name, target, size, data, m_Hint);
    else
        m_Name = GLBufferOps::CreateBuffer(m_Pool.GetApi(), m_Pool.GetCaps(), target, size, data, m_Hint);
    m_Size = size;
    m_FrameAllocated = m_Pool.GetCurrentFrame();
    m_Allocated = true;
}

// Grows but never shrinks allocated storage; growing loses the contents.
void DataBufferGLES::EnsureSize(int size)
{
    if (!m_Allocated || m_Size < size)
        Allocate(size, nullptr);
}

void DataBufferGLES::Upload(int offset, int size, const void* data)
{
    if (!m_Allocated)
    {
        // A first upload that covers the whole buffer creates and fills the storage in one GL
        // call. A partial one needs the full storage first, then writes its part.
        if (offset == 0 && size == m_Size)
        {
            Allocate(size, data);
            m_FrameWritten = m_Pool.GetCurrentFrame();
            return;
        }
        Allocate(m_Size, nullptr);
    }
    // Null data transfers nothing, yet the frame still counts as written. The range must lie
    // inside the storage, since GL rejects a write past its end.
    if (data)
        GLBufferOps::SetBufferSubData(m_Pool.GetApi(), m_Pool.GetCaps(), m_Name, GLBufferOps::UsageTarget(m_Usage, m_Pool.GetCaps()), offset, size, data);
    m_FrameWritten = m_Pool.GetCurrentFrame();
}

void DataBufferGLES::MarkWritten()
{
    m_FrameWritten = m_Pool.GetCurrentFrame();
}

void* DataBufferGLES::Map(int offset, int length, GLbitfield access)
{
    if (!m_Allocated)
        Allocate(m_Size, nullptr);
    // Remembered for Unmap, which does not count a read-only mapping as a write.
    m_MappedReadOnly = (access & GL_MAP_READ_BIT) && !(access & GL_MAP_WRITE_BIT);
    return GLBufferOps::MapBuffer(m_Pool.GetApi(), m_Pool.GetCaps(), m_Name, GLBufferOps::UsageTarget(m_Usage, m_Pool.GetCaps()), offset, length, access);
}

void DataBufferGLES::FlushMapped(int offset, int length)
{
    if (m_Pool.GetCaps().gles.hasMapBufferRange)
        GLBufferOps::FlushMappedBuffer(m_Pool.GetApi(), m_Pool.GetCaps(), m_Name, GLBufferOps::UsageTarget(m_Usage, m_Pool.GetCaps()), offset, length);
}

void DataBufferGLES::Unmap()
{
    GLBufferOps::UnmapBuffer(m_Pool.GetApi(), m_Pool.GetCaps(), m_Name, GLBufferOps::UsageTarget(m_Usage, m_Pool.GetCaps()));
    if (!m_MappedReadOnly)
        m_FrameWritten = m_Pool.GetCurrentFrame();
}

// Only the destination gets storage here, so the source must already have its own.
void DataBufferGLES::CopyFrom(const DataBufferGLES& source, int sourceOffset, int destinationOffset, int size)
{
    if (!m_Allocated)
        Allocate(m_Size, nullptr);
    GLBufferOps::CopyBuffer(m_Pool.GetApi(), m_Pool.GetCaps(), source.m_Name, m_Name, sourceOffset, destinationOffset, size);
    m_FrameWritten = m_Pool.GetCurrentFrame();
}

void DataBufferGLES::MarkUsed()
{
    m_FrameUsed = m_Pool.GetCurrentFrame();
}

// With completed frame 7 and current frame 10, a buffer last used in frame 8 is in flight and one
// last used in frame 7 is not. A buffer never marked used has frame 0 and so is never in flight.
bool DataBufferGLES::IsInFlight() const
{
    return m_FrameUsed <= m_Pool.GetCurrentFrame() && m_FrameUsed > m_Pool.GetCompletedFrame();
}

// The caller must drop its pointer: the pool may delete the buffer or give it to someone else.
void DataBufferGLES::Release()
{
    m_Pool.Release(this);
}

// ---------------------------------------------------------------------------------------------
// Pool

DataBufferPoolGLES::DataBufferPoolGLES(GLDispatchGLES& api, const GraphicsCapabilities& caps)
    : m_Api(api), m_Caps(caps)
{
}

DataBufferPoolGLES::~DataBufferPoolGLES()
{
    DestroyAll(true);
}

DataBufferGLES* DataBufferPoolGLES::Acquire(int size, int usage, bool clear)
{
    if (usage >= 0 && usage < kDataBufferUsageCount)
    {
        std::multimap<int, DataBufferGLES*>& free = m_Free[usage];
        // The smallest free buffer that fits, among those of the same usage. A request for 100
        // bytes accepts 100 to 149; a 150-byte buffer is left for larger requests. The result
        // keeps its own size, which can exceed the request.
        auto it = free.lower_bound(size);
        if (it != free.end() && it->first < size * 3 / 2)
        {
            DataBufferGLES* b = it->second;
            free.erase(it);
            if (clear)
                GLBufferOps::ClearBufferRange(m_Api, m_Caps, b->m_Name, GLBufferOps::UsageTarget(usage, m_Caps), 0, b->m_Size);
            return b;
        }
    }
    return new DataBufferGLES(*this, size, usage, clear);
}

// Call only when the buffer is not in flight, as Acquire hands out free buffers without checking.
// It is filed under its present size, which Allocate may have changed since it was acquired.
void DataBufferPoolGLES::Free(DataBufferGLES* b)
{
    if (b->m_Usage >= 0 && b->m_Usage < kDataBufferUsageCount)
        m_Free[b->m_Usage].emplace(b->m_Size, b);
    else
        delete b;
}

void DataBufferPoolGLES::Release(DataBufferGLES* b)
{
    if (!b)
        return;
    if (b->IsInFlight())
        m_Pending.push_back(b);
    else
        Free(b);
}

// Without fences the completed frame trails by a fixed distance: the counters start at 4 and 0 and
// advance together. A buffer used in frame 4 becomes free at the fourth EndFrame, when the
// completed frame reaches 4.
void DataBufferPoolGLES::EndFrame()
{
    if (m_Caps.gles.isNotES2b && m_Api.gl.FenceSync && m_Api.gl.ClientWaitSync)
    {
        // The software rasteriser counts a fence as signalled before its own thread has let go
        // of the fence's lock: deleted at once, the fence's memory could be written after it was
        // freed. The newest signalled fence is deleted only once a later one has signalled (the
        // rasteriser finishes signalling fences in order).
        size_t done = 0;
        // A zero timeout polls without blocking. Fences are queued oldest first, so the loop stops
        // at the first unsignalled one and the completed frame only moves forward.
        while (done < m_Fences.size() && m_Api.gl.ClientWaitSync(m_Fences[done].sync, 0, 0) == GL_ALREADY_SIGNALED)
        {
            m_CompletedFrame = m_Fences[done].frame;
            if (m_SignalledSync != nullptr)
                m_Api.gl.DeleteSync(m_SignalledSync);
            m_SignalledSync = m_Fences[done].sync;
            ++done;
        }
        m_Fences.erase(m_Fences.begin(), m_Fences.begin() + done);
        // Issued after the frame's commands and tagged with its number, so its signal means that
        // this frame is done. It has to come before the current frame advances.
        m_Fences.push_back({m_Api.gl.FenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0), m_CurrentFrame});
    }
    else
        ++m_CompletedFrame;
    ++m_CurrentFrame;
    for (size_t i = 0; i < m_Pending.size();)
    {
        if (m_Pending[i]->IsInFlight())
        {
            ++i;
            continue;
        }
        Free(m_Pending[i]);
        // The last entry fills the gap and the index stays put, so the moved buffer is tested
        // next. Order in the list does not matter.
        m_Pending[i] = m_Pending.back();
        m_Pending.pop_back();
    }
    if (m_CurrentFrame % 10 != 0)
        return;
    for (auto& free : m_Free)
        for (auto it = free.begin(); it != free.end();)
        {
            DataBufferGLES* b = it->second;
            // Size counts as extra idle time, about one frame per 6000 bytes and at most 50. A
            // 600-byte buffer is trimmed after 59 frames without use, a 600000-byte one after 9,
            // at the next tenth-frame pass.
            const double idle = (double)(m_CurrentFrame - b->m_FrameUsed) + std::min(b->m_Size * 0.00016666666, 50.0);
            if (idle >= 59 && !b->IsInFlight())
            {
                it = free.erase(it);
                delete b;
            }
            else
                ++it;
        }
}

// Covers only pending and free buffers. Buffers still held by callers refer back to this pool, so
// they must be released before it is destroyed.
void DataBufferPoolGLES::DestroyAll(bool withGL)
{
    auto destroy = [withGL](DataBufferGLES* b) {
        // A zero name makes the destructor skip its GL delete, so only the CPU object goes.
        if (!withGL)
            b->m_Name = 0;
        delete b;
    };
    for (DataBufferGLES* b : m_Pending)
        destroy(b);
    m_Pending.clear();
    for (auto& free : m_Free)
    {
        for (auto& entry : free)
            destroy(entry.second);
        free.clear();
    }
    if (withGL && m_Api.gl.DeleteSync)
    {
        for (const Fence& f : m_Fences)
            m_Api.gl.DeleteSync(f.sync);
        if (m_SignalledSync != nullptr)
            m_Api.gl.DeleteSync(m_SignalledSync);
    }
    m_Fences.clear();
    m_SignalledSync = nullptr;
}

void DataBufferPoolGLES::ForgetAll()
{
    DestroyAll(false);
}

size_t DataBufferPoolGLES::GetFreeCount() const
{
    size_t n = 0;
    for (const auto& free : m_Free)
        n += free.size();
    return n;
}

// ---------------------------------------------------------------------------------------------
// Constant-buffer set

void ConstantBufferSetGLES::Add(int identifier, int size)
{
    // Size fills the high half and identifier the low half: identifier 5 with size 256 gives
    // 0x0000010000000005. The unsigned cast stops a negative identifier from spreading into the
    // size half.
    const uint64_t key = (uint32_t)identifier | ((uint64_t)(uint32_t)size << 32);
    if (std::find(m_Keys.begin(), m_Keys.end(), key) != m_Keys.end())
        return;
    Entry e;
    // The copy starts as zeros and the entry starts dirty, so the first Commit uploads the block
    // even if nobody has set data.
    e.data.assign((size_t)std::max(size, 0), 0);
    e.buffer = m_Pool.Acquire(size, 8, false);
    m_Entries.push_back(std::move(e));
    m_Keys.push_back(key);
}

uint32_t ConstantBufferSetGLES::Find(int identifier, int size, int slot)
{
    const uint64_t key = (uint32_t)identifier | ((uint64_t)(uint32_t)size << 32);
    auto it = std::find(m_Keys.begin(), m_Keys.end(), key);
    if (it == m_Keys.end())
        return (uint32_t)-1;
    const uint32_t index = (uint32_t)(it - m_Keys.begin());
    if (slot >= 0)
        SetSlot(index, slot);
    return index;
}

void ConstantBufferSetGLES::SetSlot(uint32_t index, int slot)
{
    // The upper limit is the largest value the entry's 16-bit slot can hold.
    if (index >= m_Entries.size() || slot < 0 || slot > 0x7FFF)
        return;
    // Keeps each slot with a single entry; otherwise Commit would bind two buffers to it and the
    // later one would win.
    for (Entry& e : m_Entries)
        if (e.slot == slot)
            e.slot = -1;
    m_Entries[index].slot = (int16_t)slot;
}

void ConstantBufferSetGLES::SetData(uint32_t index, int offset, const void* source, int length)
{
    if (index >= m_Entries.size() || offset < 0 || length <= 0)
        return;
    Entry& e = m_Entries[index];
    // A write past the block is cut at its end rather than written beyond the copy.
    if ((size_t)offset >= e.data.size())
        return;
    // For a 64-byte block, a 32-byte write at offset 48 is cut to 16 bytes.
    length = std::min(length, (int)(e.data.size() - offset));
    // Equal bytes leave the dirty flag alone, which saves an upload and possibly a replacement
    // buffer.
    if (memcmp(e.data.data() + offset, source, (size_t)length) == 0)
        return;
    memcpy(e.data.data() + offset, source, (size_t)length);
    e.dirty = true;
}

void ConstantBufferSetGLES::Commit()
{
    for (Entry& e : m_Entries)
    {
        if (e.dirty)
        {
            // A block the GPU may still read is replaced, never overwritten.
            if (e.buffer->IsInFlight())
            {
                const int size = (int)e.data.size();
                // Being in flight, the old buffer goes to the pending list, so the Acquire that
                // follows cannot return it.
                e.buffer->Release();
                e.buffer = m_Pool.Acquire(size, 8, false);
            }
            e.buffer->Upload(0, (int)e.data.size(), e.data.data());
        }
        // Runs for clean entries too, because a slot may have changed without any change of data.
        // Entries without a slot are uploaded but not bound.
        if (e.slot >= 0)
            m_Pool.GetApi().BindUniformBuffer(e.slot, e.buffer->GetName());
        e.dirty = false;
    }
}

// Call once the bound blocks are used by the frame. Without this stamp Commit would see them as
// idle and overwrite them in place.
void ConstantBufferSetGLES::MarkUsed()
{
    for (Entry& e : m_Entries)
        if (e.slot >= 0)
            e.buffer->MarkUsed();
}

void ConstantBufferSetGLES::Clear()
{
    // Buffers go back through the pool, so the pool must outlive this set. Keys and entries are
    // cleared together because they share indices.
    for (Entry& e : m_Entries)
        e.buffer->Release();
    m_Entries.clear();
    m_Keys.clear();
}
