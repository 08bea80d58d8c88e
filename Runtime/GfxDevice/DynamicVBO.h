// The dynamic vertex buffer: transient geometry (immediate mode, dynamic batches, generated
// meshes) is written into a CPU chunk, uploaded into the device's own buffers on release and
// drawn from there. Built on the device interface alone, so every device (the OpenGL ES device,
// the threaded client, the recording device) uses the same one.
#pragma once

#include "Runtime/GfxDevice/GfxDeviceTypes.h"

#include <cstdint>
#include <new>
#include <vector>

class GfxDevice;

struct DynamicVBOChunkHandle
{
    uint8_t* vertices = nullptr;
    uint16_t* indices = nullptr;
    uint32_t chunkId = 0;        // 0: empty handle
    uint32_t frame = 0;
};

class DynamicVBO
{
public:
    // Limits of one chunk: 16-bit indices address at most 65536 vertices; vertex bytes are capped
    // so that a bad count cannot ask for an unbounded allocation.
    static const uint32_t kMaxChunkVertexBytes = 64u << 20;
    static const uint32_t kMaxChunkIndices = 3u << 20;

    explicit DynamicVBO(GfxDevice& device);
    virtual ~DynamicVBO();

    // Opens a chunk for up to vertexCount vertices of stride bytes and indexCount indices. False
    // (handle empty) for counts the buffer refuses or while another chunk is open.
    virtual bool GetChunk(uint32_t stride, uint32_t vertexCount, uint32_t indexCount, int topology, DynamicVBOChunkHandle* handle);
    // Closes the chunk keeping the first verticesUsed / indicesUsed; uploads them.
    virtual void ReleaseChunk(DynamicVBOChunkHandle& handle, uint32_t verticesUsed, uint32_t indicesUsed);
    // Draws the released chunk (indexed when it kept indices).
    virtual void DrawChunk(const DynamicVBOChunkHandle& handle, const ChannelAssignment& channels, VertexDeclaration* declaration,
                           const DrawBuffersRange* ranges = nullptr, int rangeCount = 0);
    virtual void NewFrame(uint32_t frameIndex);
    bool IsHandleValid(const DynamicVBOChunkHandle& handle) const;
    bool IsChunkOpen() const { return m_Open; }

protected:
    // Closes the open chunk's bookkeeping without uploading (a derived buffer sends the bytes).
    void CloseChunk(uint32_t verticesUsed, uint32_t indicesUsed);
    const uint8_t* GetVertexStaging() const { return m_VertexStaging.data(); }
    const uint16_t* GetIndexStaging() const { return m_IndexStaging.data(); }
    uint32_t GetStride() const { return m_Stride; }
    uint32_t GetTopology() const { return m_Topology; }
    uint32_t GetUsedVertices() const { return m_Vertices; }
    uint32_t GetUsedIndices() const { return m_Indices; }
    uint32_t GetReleasedChunk() const { return m_ReleasedChunk; }

private:
    GfxDevice& m_Device;
    GfxBuffer* m_VertexBuffer = nullptr;
    GfxBuffer* m_IndexBuffer = nullptr;
    std::vector<uint8_t> m_VertexStaging;
    std::vector<uint16_t> m_IndexStaging;
    uint32_t m_Stride = 0, m_Topology = 0, m_Vertices = 0, m_Indices = 0;
    uint32_t m_MaxVertices = 0, m_MaxIndices = 0;
    uint32_t m_ChunkId = 0, m_ReleasedChunk = 0;
    uint32_t m_Frame = 0;
    bool m_Open = false;
};

// The device's immediate-mode buffer: vertices of one primitive batch, drawn at End through the
// device's dynamic vertex buffer. 88-byte vertices: position, normal, colour (4 floats), texture
// coordinates 0..3 (3 floats each).
class ImmediateModeBuffer
{
public:
    static const int kCapacity = 768;
    static const int kVertexSize = 88;

    explicit ImmediateModeBuffer(GfxDevice& device);
    ~ImmediateModeBuffer();

    bool Begin(int topology);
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

private:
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
    ChannelAssignment m_Channels;
};

// The immediate-mode buffer's steps under their own names (the device's Immediate* operations
// run the same steps through its buffer).
inline ImmediateModeBuffer* ConstructImmediateModeBuffer(void* storage, GfxDevice& device) { return new (storage) ImmediateModeBuffer(device); }
inline void DestroyImmediateModeBuffer(ImmediateModeBuffer* buffer) { buffer->~ImmediateModeBuffer(); }
inline bool BeginImmediate(ImmediateModeBuffer& buffer, int topology) { return buffer.Begin(topology); }
inline void EndImmediate(ImmediateModeBuffer& buffer) { buffer.End(); }
inline void ResetImmediateAttributes(ImmediateModeBuffer& buffer) { buffer.ResetAttributes(); }
