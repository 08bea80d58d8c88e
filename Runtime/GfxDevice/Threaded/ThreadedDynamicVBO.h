// The device client's dynamic vertex buffer: while the client writes commands, a chunk is
// main-thread memory; releasing it sends the bytes used to the render thread, where they go into
// a chunk of the real device's dynamic vertex buffer, and drawing it draws that chunk there. While
// the calling thread owns the real device, everything goes to the real buffer directly.
#pragma once

#include "Runtime/GfxDevice/DynamicVBO.h"

class GfxDeviceClient;

// The 40-byte head of a chunk's data command and the block of its draw command.
struct GfxDynamicChunkBlock
{
    uint32_t stride, vertexCount, indexCount, topology;
    DynamicVBOChunkHandle handle;
};
static_assert(sizeof(GfxDynamicChunkBlock) == 40, "chunk data block is 40 bytes");
struct GfxDynamicDrawBlock
{
    ChannelAssignment channels;
    uint32_t rangeGiven;
    VertexDeclaration* declaration; // the client's proxy
    DynamicVBOChunkHandle handle;
    DrawBuffersRange range;
};

class ThreadedDynamicVBO : public DynamicVBO
{
public:
    explicit ThreadedDynamicVBO(GfxDeviceClient& client);

    bool GetChunk(uint32_t stride, uint32_t vertexCount, uint32_t indexCount, int topology, DynamicVBOChunkHandle* handle) override;
    void ReleaseChunk(DynamicVBOChunkHandle& handle, uint32_t verticesUsed, uint32_t indicesUsed) override;
    void DrawChunk(const DynamicVBOChunkHandle& handle, const ChannelAssignment& channels, VertexDeclaration* declaration,
                   const DrawBuffersRange* ranges = nullptr, int rangeCount = 0) override;
    void NewFrame(uint32_t frameIndex) override;

private:
    GfxDeviceClient& m_Client;
    bool m_Forwarded = false; // the open chunk belongs to the real device's buffer
};
