// The device client's dynamic vertex buffer: while the client writes commands, a chunk is
// main-thread memory; releasing it sends the bytes used to the render thread, where they go into
// a chunk of the real device's dynamic vertex buffer under the same handle, and drawing it draws
// that chunk there. While the calling thread owns the real device, every call goes to the real
// buffer directly.
#pragma once

#include "Runtime/GfxDevice/DynamicVBO.h"

class GfxDeviceClient;

// The 40-byte head of a chunk's data command and the 96-byte block of its draw command.
struct GfxDynamicChunkBlock
{
    uint32_t stride, vertexCount, indexCount, primitiveType;
    DynamicVBOChunkHandle handle;
};
static_assert(sizeof(GfxDynamicChunkBlock) == 40, "chunk data block is 40 bytes");
struct GfxDynamicDrawBlock
{
    ChannelAssignment channels;
    uint32_t channelMask;
    VertexDeclaration* declaration; // the client's proxy
    DynamicVBOChunkHandle handle;
    DynamicVBODrawParams params;
    uint8_t paramsGiven;
    uint8_t unused[3];
};
static_assert(sizeof(GfxDynamicDrawBlock) == 96, "chunk draw block is 96 bytes");

class ThreadedDynamicVBO : public DynamicVBO
{
public:
    explicit ThreadedDynamicVBO(GfxDeviceClient& client);

    bool GetChunk(uint32_t vertexStride, uint32_t maxVertices, uint32_t maxIndices, uint32_t primitiveType,
                  DynamicVBOChunkHandle& handle) override;
    void ReleaseChunk(DynamicVBOChunkHandle& handle, uint32_t actualVertices, uint32_t actualIndices) override;
    void DrawChunk(const DynamicVBOChunkHandle& handle, const ChannelAssignment& channels, uint32_t channelMask,
                   VertexDeclaration* declaration, const DynamicVBODrawParams* params = nullptr) override;
    void NewFrame(uint32_t frame) override;

    // The real device's buffer as the render thread uses it: one made on the render thread
    // (its handles do not expire by frame, so recorded handles of a frame the main thread has
    // left behind still name their chunks).
    static DynamicVBO& RenderThreadBuffer(GfxDevice& real);

protected:
    void* AllocateVertexMemory(uint32_t, DynamicVBOChunkHandle&) override { return nullptr; }
    void* AllocateIndexMemory(uint32_t, DynamicVBOChunkHandle&) override { return nullptr; }
    void DrawChunkRange(const DynamicVBOChunkHandle&, const DrawBuffersRange&, uint32_t, const ChannelAssignment&, uint32_t,
                        VertexDeclaration*) override {}
    void CommitChunk(DynamicVBOChunkHandle&, uint32_t, uint32_t) override {}

private:
    void FreeStaging();

    GfxDeviceClient& m_Client;
    dynamic_array<uint8_t> m_VertexStaging;
    dynamic_array<uint16_t> m_IndexStaging;
    uint32_t m_UsedVertices = 0, m_UsedIndices = 0;
    uint32_t m_Stride = 0, m_RenderMode = 0;
    uint32_t m_MaxIndices = 0;
    DynamicVBOChunkHandle m_Released; // the last chunk sent
    bool m_Forwarded = false;         // the open chunk belongs to the real device's buffer
};
