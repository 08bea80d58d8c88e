// The dynamic vertex buffer: geometry rebuilt every frame (immediate mode, dynamic batches,
// trails, billboards, generated meshes, the warm-up triangle) is written into chunks of device
// memory that live for one frame. GenericDynamicVBO sub-allocates the chunks from a few device
// buffers that are kept and rewound every frame; the threaded client has its own (records the
// chunks into the command stream, Threaded/ThreadedDynamicVBO.h).
#pragma once

#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"

#include <cstdint>
#include <new>
#include <vector>

class GfxDevice;

// Valid for the frame it was made in (or for ever when frame has bit 31 set: a buffer owned by
// another thread than the main thread does not expire its handles by frame).
struct DynamicVBOChunkHandle
{
    uint8_t* vertexData = nullptr;
    uint16_t* indexData = nullptr;
    int32_t id = -1; // -1: no chunk
    uint32_t frame = 0;
};
static_assert(sizeof(DynamicVBOChunkHandle) == 24, "chunk handle is 24 bytes");

// A part of a released chunk to draw: byte offsets within the chunk and counts.
struct DynamicVBODrawParams
{
    uint32_t stride = 0;
    uint32_t firstVertexByte = 0;
    uint32_t vertexCount = 0;
    uint32_t firstIndexByte = 0;
    uint32_t indexCount = 0;
};

// What a handle names: where its bytes went and what to draw.
struct DynamicVBOChunk
{
    uint8_t hasIndices = 0;
    uint32_t stride = 0;
    uint32_t vertexCount = 0, indexCount = 0; // reserved, then the counts released
    int32_t primitiveType = -1;
    GfxBuffer* vertexBuffer = nullptr;
    GfxBuffer* indexBuffer = nullptr;
    uint32_t vertexOffset = 0, indexOffset = 0;
};

class DynamicVBO
{
public:
    // Limits of one chunk: 16-bit indices address at most 65536 vertices; vertex bytes are capped
    // so that a bad count cannot ask for an unbounded allocation.
    static const uint32_t kMaxChunkVertexBytes = 64u << 20;
    static const uint32_t kMaxChunkIndices = 3u << 20;
    static constexpr uint32_t kFrameIndependentBit = 0x80000000u;
    // Chunk ids index the record tables directly; a frame asking for more is refused.
    static constexpr int32_t kMaxChunksPerFrame = 1 << 20;

    DynamicVBO();
    virtual ~DynamicVBO();
    DynamicVBO(const DynamicVBO&) = delete;
    DynamicVBO& operator=(const DynamicVBO&) = delete;

    // Opens a chunk with room for maxVertices vertices of vertexStride bytes and maxIndices
    // 16-bit indices. A handle still valid in this frame keeps its id (the chunk is refilled).
    // False, with null pointers, when the counts are refused, the memory cannot be had, or
    // another chunk is still open.
    virtual bool GetChunk(uint32_t vertexStride, uint32_t maxVertices, uint32_t maxIndices, uint32_t primitiveType,
                          DynamicVBOChunkHandle& handle);
    // Ends the writes with the counts written (at most those reserved).
    virtual void ReleaseChunk(DynamicVBOChunkHandle& handle, uint32_t actualVertices, uint32_t actualIndices);
    // A chunk holding a copy of these triangles, opened, filled and released in one step, ready
    // for DrawChunk; false (nothing open) when no chunk is granted.
    bool FillChunk(uint32_t vertexStride, const void* vertices, uint32_t vertexCount, const uint16_t* indices, uint32_t indexCount,
                   DynamicVBOChunkHandle& handle);
    // Draws a released chunk, whole or the part params names. Channels outside channelMask (the
    // channels the chunk's vertices hold) are read from the device's default streams.
    virtual void DrawChunk(const DynamicVBOChunkHandle& handle, const ChannelAssignment& channels, uint32_t channelMask,
                           VertexDeclaration* declaration, const DynamicVBODrawParams* params = nullptr);
    // The frame that ended (only its low 16 bits are read): its chunks are forgotten.
    virtual void NewFrame(uint32_t frame);
    virtual DynamicVBOChunk* GetChunkRecord(const DynamicVBOChunkHandle& handle, bool create);

    bool IsHandleValid(const DynamicVBOChunkHandle& handle) const;
    bool IsChunkOpen() const { return m_Open; }
    // An open chunk that jobs are still filling (the asynchronous geometry's): close(user) waits
    // for them and releases it. It runs before another chunk is opened or the frame ends, so a
    // holder may leave its chunk open past the call that opened it. Null: none.
    void SetHeldChunkCloser(void (*close)(void* user), void* user)
    {
        m_HeldCloser = close;
        m_HeldUser = user;
    }
    void CloseHeldChunk()
    {
        if (void (*close)(void*) = m_HeldCloser)
        {
            m_HeldCloser = nullptr;
            close(m_HeldUser);
        }
    }
    bool HasFrameIndependentHandles() const { return m_FrameIndependent; }

    // Once per player-loop frame (main thread): the next frame begins, frame handle ids restart
    // at 0; answers the number of the frame that ended.
    static uint32_t AdvanceFrame();
    static uint32_t GetCurrentFrame();

protected:
    virtual void* AllocateVertexMemory(uint32_t bytes, DynamicVBOChunkHandle& handle) = 0;
    virtual void* AllocateIndexMemory(uint32_t bytes, DynamicVBOChunkHandle& handle) = 0;
    virtual void DrawChunkRange(const DynamicVBOChunkHandle& handle, const DrawBuffersRange& range, uint32_t stride,
                                const ChannelAssignment& channels, uint32_t channelMask, VertexDeclaration* declaration) = 0;
    virtual void CommitChunk(DynamicVBOChunkHandle& handle, uint32_t vertexCount, uint32_t indexCount) = 0;

    // Keeps a handle still valid in this frame, else makes a new one. False when the frame has
    // run out of ids.
    bool ValidateOrCreateHandle(DynamicVBOChunkHandle& handle) const;
    bool CheckChunkRequest(uint32_t vertexStride, uint32_t maxVertices, uint32_t maxIndices, uint32_t primitiveType) const;
    bool IsOpenChunk(const DynamicVBOChunkHandle& handle) const
    {
        return m_Open && handle.id == m_OpenHandle.id && handle.frame == m_OpenHandle.frame;
    }
    // Quads the device cannot draw are turned into triangles at release.
    static bool ConvertsQuads(uint32_t primitiveType);

    dynamic_array<uint16_t> m_QuadIndices;
    bool m_FrameIndependent;
    bool m_Open = false;
    DynamicVBOChunkHandle m_OpenHandle;
    void (*m_HeldCloser)(void*) = nullptr;
    void* m_HeldUser = nullptr;
};

// The dynamic vertex buffer over a device's own buffers. Mode 2 (kGfxBufferUsageStream)
// sub-allocates chunks from shared buffers of at least the minimum sizes, growing by powers of
// two; mode 1 (kGfxBufferUsageDynamic) gives each chunk a buffer of its own size. Buffers are
// kept and rewound every frame.
class GenericDynamicVBO : public DynamicVBO
{
public:
    GenericDynamicVBO(GfxDevice& device, int bufferMode, uint32_t minVertexBufferSize, uint32_t minIndexBufferSize);
    ~GenericDynamicVBO() override;

    void NewFrame(uint32_t frame) override;
    DynamicVBOChunk* GetChunkRecord(const DynamicVBOChunkHandle& handle, bool create) override;

    int GetBufferMode() const { return m_BufferMode; }
    size_t GetVertexBufferCount() const { return m_VertexBuffers.size(); }
    size_t GetIndexBufferCount() const { return m_IndexBuffers.size(); }
    GfxBuffer* GetVertexBuffer(size_t i) const { return i < m_VertexBuffers.size() ? m_VertexBuffers[i] : nullptr; }
    GfxBuffer* GetIndexBuffer(size_t i) const { return i < m_IndexBuffers.size() ? m_IndexBuffers[i] : nullptr; }

protected:
    void* AllocateVertexMemory(uint32_t bytes, DynamicVBOChunkHandle& handle) override;
    void* AllocateIndexMemory(uint32_t bytes, DynamicVBOChunkHandle& handle) override;
    void DrawChunkRange(const DynamicVBOChunkHandle& handle, const DrawBuffersRange& range, uint32_t stride,
                        const ChannelAssignment& channels, uint32_t channelMask, VertexDeclaration* declaration) override;
    void CommitChunk(DynamicVBOChunkHandle& handle, uint32_t vertexCount, uint32_t indexCount) override;

private:
    void* AllocateMemory(bool vertex, uint32_t bytes, DynamicVBOChunk& record);

    GfxDevice& m_Device;
    int m_BufferMode;
    std::vector<GfxBuffer*> m_VertexBuffers;
    std::vector<GfxBuffer*> m_IndexBuffers;
    uint32_t m_VertexOffset = 0, m_IndexOffset = 0;
    int64_t m_VertexBufferIndex = -1, m_IndexBufferIndex = -1;
    uint32_t m_MinVertexBufferSize, m_MinIndexBufferSize;
    // Records of frame handles by the parity of their frame, then of frame-independent handles;
    // indexed by handle id. They belong to this buffer (and so to the thread that owns it).
    dynamic_array<DynamicVBOChunk> m_Records[3];
};

// The device's immediate-mode buffer: vertices of one primitive batch, drawn at End through the
// device's dynamic vertex buffer, or through a vertex buffer of its own where the capabilities
// say the device does not take immediate geometry in its dynamic buffer. 88-byte vertices:
// position, normal, colour (4 floats), texture coordinates 0..3 (3 floats each).
class ImmediateModeBuffer
{
public:
    static const int kCapacity = 768;
    static const int kVertexSize = 88;
    // Indices of the own quad index buffer: six per quad of a full batch.
    static const int kQuadIndexCount = kCapacity / 4 * 6;

    explicit ImmediateModeBuffer(GfxDevice& device);
    ~ImmediateModeBuffer();

    // channels: the batch's assignment of channels to program inputs (null: the default one).
    bool Begin(int topology, const ChannelAssignment* channels = nullptr);
    void End();
    bool IsOpen() const { return m_Write != nullptr; }
    void ResetAttributes();
    void Vertex(float x, float y, float z);
    void Normal(float x, float y, float z) { m_Current.normal[0] = x; m_Current.normal[1] = y; m_Current.normal[2] = z; }
    void Color(float r, float g, float b, float a) { m_Current.color[0] = r; m_Current.color[1] = g; m_Current.color[2] = b; m_Current.color[3] = a; }
    void TexCoord(int unit, float x, float y, float z);
    int GetVertexCount() const { return m_Count; }
    // Vertices refused because the batch could not be (re)opened.
    int GetDroppedVertexCount() const { return m_Dropped; }
    bool UsesDynamicVBO() const { return m_UsesDynamicVBO; }
    // Which vertex input slot each immediate channel feeds by default.
    const ChannelAssignment& GetChannelAssignment() const { return m_Channels; }

private:
    void DrawOwnBuffer();

    struct ImmediateVertex
    {
        float position[3];
        float normal[3];
        float color[4];
        float texCoord[4][3];
    };
    static_assert(sizeof(ImmediateVertex) == kVertexSize, "immediate vertex is 88 bytes");

    GfxDevice& m_Device;
    DynamicVBOChunkHandle m_Chunk;
    ImmediateVertex* m_Write = nullptr;
    ImmediateVertex m_Current;
    ImmediateVertex m_Saved;
    int m_Count = 0;
    int m_Topology = 0;
    int m_Dropped = 0;
    bool m_ReportedDrop = false;
    // Copied from the capabilities when the buffer is made.
    bool m_UsesDynamicVBO = true;
    GfxBuffer* m_OwnVertexBuffer = nullptr; // made on first use
    GfxBuffer* m_QuadIndexBuffer = nullptr; // made at the first quad batch
    ChannelAssignment m_Channels;      // fixed when the buffer is made
    ChannelAssignment m_BatchChannels; // the open batch's, copied at Begin
};

// The immediate-mode buffer's steps under their own names (the device's Immediate* operations
// run the same steps through its buffer).
inline ImmediateModeBuffer* ConstructImmediateModeBuffer(void* storage, GfxDevice& device) { return new (storage) ImmediateModeBuffer(device); }
inline void DestroyImmediateModeBuffer(ImmediateModeBuffer* buffer) { buffer->~ImmediateModeBuffer(); }
inline bool BeginImmediate(ImmediateModeBuffer& buffer, int topology, const ChannelAssignment* channels = nullptr)
{
    return buffer.Begin(topology, channels);
}
inline void EndImmediate(ImmediateModeBuffer& buffer) { buffer.End(); }
inline void ResetImmediateAttributes(ImmediateModeBuffer& buffer) { buffer.ResetAttributes(); }
