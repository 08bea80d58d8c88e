#include "Runtime/GfxDevice/Threaded/ThreadedDynamicVBO.h"

#include "Runtime/GfxDevice/Threaded/GfxCommandStream.h"
#include "Runtime/GfxDevice/Threaded/GfxDeviceClient.h"

ThreadedDynamicVBO::ThreadedDynamicVBO(GfxDeviceClient& client)
    : DynamicVBO(client), m_Client(client)
{
}

bool ThreadedDynamicVBO::GetChunk(uint32_t stride, uint32_t vertexCount, uint32_t indexCount, int topology, DynamicVBOChunkHandle* handle)
{
    m_Forwarded = m_Client.CommandStream() == nullptr;
    if (m_Forwarded)
        return m_Client.GetRealDevice() && m_Client.GetRealDevice()->GetDynamicVBO().GetChunk(stride, vertexCount, indexCount, topology, handle);
    return DynamicVBO::GetChunk(stride, vertexCount, indexCount, topology, handle);
}

void ThreadedDynamicVBO::ReleaseChunk(DynamicVBOChunkHandle& handle, uint32_t verticesUsed, uint32_t indicesUsed)
{
    if (m_Forwarded)
    {
        if (m_Client.GetRealDevice())
            m_Client.GetRealDevice()->GetDynamicVBO().ReleaseChunk(handle, verticesUsed, indicesUsed);
        return;
    }
    if (!IsChunkOpen() || !IsHandleValid(handle))
        return;
    CloseChunk(verticesUsed, indicesUsed);
    GfxCommandStream* s = m_Client.CommandStream();
    if (!s || GetUsedVertices() == 0)
        return;
    // The bytes used travel in pieces; the render thread fills a chunk of the real buffer with them.
    const GfxDynamicChunkBlock block{GetStride(), GetUsedVertices(), GetUsedIndices(), GetTopology(), handle};
    s->WriteCommand(kGfxCmd_DynamicVBOChunk);
    s->WriteA8(block);
    s->WriteData(GetVertexStaging(), (uint64_t)block.stride * block.vertexCount, true);
    if (block.indexCount)
        s->WriteData(GetIndexStaging(), (uint64_t)block.indexCount * 2, true);
    s->Publish();
}

void ThreadedDynamicVBO::DrawChunk(const DynamicVBOChunkHandle& handle, const ChannelAssignment& channels, VertexDeclaration* declaration,
                                   const DrawBuffersRange* ranges, int rangeCount)
{
    if (m_Forwarded)
    {
        if (m_Client.GetRealDevice() && declaration)
            m_Client.GetRealDevice()->GetDynamicVBO().DrawChunk(handle, channels, static_cast<ClientVertexDeclaration*>(declaration)->real,
                                                                ranges, rangeCount);
        return;
    }
    GfxCommandStream* s = m_Client.CommandStream();
    if (!s || handle.chunkId == 0 || handle.chunkId != GetReleasedChunk() || GetUsedVertices() == 0 || !declaration)
        return;
    const int count = ranges && rangeCount > 0 ? rangeCount : 1;
    for (int i = 0; i < count; ++i)
    {
        GfxDynamicDrawBlock block;
        block.channels = channels;
        block.rangeGiven = ranges && rangeCount > 0 ? 1 : 0;
        block.declaration = declaration;
        block.handle = handle;
        if (block.rangeGiven)
            block.range = ranges[i];
        s->WriteCommand(kGfxCmd_DynamicVBODraw);
        s->WriteA8(block);
        s->Publish();
    }
}

void ThreadedDynamicVBO::NewFrame(uint32_t frameIndex)
{
    DynamicVBO::NewFrame(frameIndex);
    if (GfxCommandStream* s = m_Client.CommandStream())
    {
        s->WriteCommand(kGfxCmd_BeginDynamicVBOFrame);
        s->Write<uint32_t>(frameIndex);
        s->Publish();
    }
    else if (m_Client.GetRealDevice())
        m_Client.GetRealDevice()->BeginDynamicVBOFrame(frameIndex);
}
