// GL data buffers of the OpenGL ES device: a buffer object that knows its size, usage and the
// frames in which it was written and used; a pool that recycles them once the GPU is done with
// them (GL fences where the context has sync objects, a fixed frame delay otherwise); and the
// constant-buffer set that keeps a CPU copy of each uniform block and uploads changed blocks,
// taking a fresh buffer when the old one may still be read. Device thread only.
#pragma once

#include "Runtime/GfxDevice/GLES/GLDispatch.h"

#include <map>
#include <vector>

class DataBufferPoolGLES;

// Pool usages: 0-2 vertex data (static, dynamic, stream), 3 static copy, 4-6 index data, 7
// static, 8 constant buffers, 9 compute buffers, 10 counter buffers.
enum { kDataBufferUsageCount = 11 };
const int kDataBufferNoTarget = (int)0xDEADDEAD;

// Plain buffer operations through the dispatch's binding shadow.
namespace GLBufferOps
{
    GLuint CreateBuffer(GLDispatchGLES& api, const GraphicsCapabilities& caps, int target, GLsizeiptr size, const void* data, GLenum hint);
    void SetBufferData(GLDispatchGLES& api, const GraphicsCapabilities& caps, GLuint name, int target, GLsizeiptr size, const void* data, GLenum hint);
    void SetBufferSubData(GLDispatchGLES& api, const GraphicsCapabilities& caps, GLuint name, int target, GLintptr offset, GLsizeiptr size, const void* data);
    void* MapBuffer(GLDispatchGLES& api, const GraphicsCapabilities& caps, GLuint name, int target, GLintptr offset, GLsizeiptr length, GLbitfield access);
    void UnmapBuffer(GLDispatchGLES& api, const GraphicsCapabilities& caps, GLuint name, int target);
    void FlushMappedBuffer(GLDispatchGLES& api, const GraphicsCapabilities& caps, GLuint name, int target, GLintptr offset, GLsizeiptr length);
    void CopyBuffer(GLDispatchGLES& api, const GraphicsCapabilities& caps, GLuint source, GLuint destination, GLintptr sourceOffset, GLintptr destinationOffset, GLsizeiptr size);
    void ClearBuffer(GLDispatchGLES& api, const GraphicsCapabilities& caps, GLuint name, int target);
    void ClearBufferRange(GLDispatchGLES& api, const GraphicsCapabilities& caps, GLuint name, int target, GLintptr offset, GLsizeiptr size);
    GLenum UsageHint(int usage);
    int UsageTarget(int usage, const GraphicsCapabilities& caps);
}

class DataBufferGLES
{
public:
    DataBufferGLES(DataBufferPoolGLES& pool, int size, int usage, bool clear);
    ~DataBufferGLES();
    DataBufferGLES(const DataBufferGLES&) = delete;
    DataBufferGLES& operator=(const DataBufferGLES&) = delete;

    void Allocate(int size, const void* data);
    void EnsureSize(int size);
    void Upload(int offset, int size, const void* data);
    void MarkWritten();
    void* Map(int offset, int length, GLbitfield access);
    void FlushMapped(int offset, int length);
    void Unmap();
    void CopyFrom(const DataBufferGLES& source, int sourceOffset, int destinationOffset, int size);
    void MarkUsed();
    bool IsInFlight() const;
    // Back to the pool (pending while the GPU may still read it).
    void Release();

    GLuint GetName() const { return m_Name; }
    int GetSize() const { return m_Size; }
    int GetUsage() const { return m_Usage; }
    uint32_t GetFrameUsed() const { return m_FrameUsed; }
    uint32_t GetFrameWritten() const { return m_FrameWritten; }

private:
    friend class DataBufferPoolGLES;
    DataBufferPoolGLES& m_Pool;
    GLuint m_Name = 0;
    int m_Size;
    int m_Usage;
    GLenum m_Hint;
    bool m_Allocated = false;
    bool m_MappedReadOnly = false;
    uint32_t m_FrameAllocated = 0, m_FrameWritten = 0, m_FrameUsed = 0;
};

class DataBufferPoolGLES
{
public:
    DataBufferPoolGLES(GLDispatchGLES& api, const GraphicsCapabilities& caps);
    // Deletes every buffer it holds.
    ~DataBufferPoolGLES();

    // A free buffer of at least size and less than one and a half times it, else a new one.
    DataBufferGLES* Acquire(int size, int usage, bool clear);
    void Release(DataBufferGLES* buffer);
    // Once per frame: retires signalled fences, frees pending buffers the GPU is done with and
    // every tenth frame trims buffers left idle.
    void EndFrame();
    // The context is gone: forget every buffer without GL calls.
    void ForgetAll();

    uint32_t GetCurrentFrame() const { return m_CurrentFrame; }
    uint32_t GetCompletedFrame() const { return m_CompletedFrame; }
    size_t GetFreeCount() const;
    size_t GetPendingCount() const { return m_Pending.size(); }
    GLDispatchGLES& GetApi() const { return m_Api; }
    const GraphicsCapabilities& GetCaps() const { return m_Caps; }

private:
    void Free(DataBufferGLES* buffer);
    void DestroyAll(bool withGL);

    GLDispatchGLES& m_Api;
    const GraphicsCapabilities& m_Caps;
    uint32_t m_CurrentFrame = 4;
    uint32_t m_CompletedFrame = 0;
    std::vector<DataBufferGLES*> m_Pending;
    std::multimap<int, DataBufferGLES*> m_Free[kDataBufferUsageCount];
    struct Fence { GLsync sync; uint32_t frame; };
    std::vector<Fence> m_Fences;
    GLsync m_SignalledSync = nullptr; // the newest signalled fence, not yet deleted
};

// The uniform blocks of the device: CPU copies compared before they change, uploaded at Commit.
class ConstantBufferSetGLES
{
public:
    explicit ConstantBufferSetGLES(DataBufferPoolGLES& pool) : m_Pool(pool) {}
    ~ConstantBufferSetGLES() { Clear(); }

    void Add(int identifier, int size);
    // The entry's index, or (uint32_t)-1; a slot of 0 or more becomes the entry's slot.
    uint32_t Find(int identifier, int size, int slot);
    // The entry is bound at the slot from the next Commit; an entry that held the slot gives it up.
    void SetSlot(uint32_t index, int slot);
    void SetData(uint32_t index, int offset, const void* source, int length);
    void Commit();
    void MarkUsed();
    void Clear();

    size_t GetCount() const { return m_Entries.size(); }
    bool IsDirty(uint32_t index) const { return index < m_Entries.size() && m_Entries[index].dirty; }
    const DataBufferGLES* GetBuffer(uint32_t index) const { return index < m_Entries.size() ? m_Entries[index].buffer : nullptr; }

private:
    struct Entry
    {
        std::vector<uint8_t> data;
        DataBufferGLES* buffer = nullptr;
        int16_t slot = -1;
        bool dirty = true;
    };
    DataBufferPoolGLES& m_Pool;
    // Identifier and size side by side: no two blocks share a key whatever their sizes.
    std::vector<uint64_t> m_Keys;
    std::vector<Entry> m_Entries;
};
