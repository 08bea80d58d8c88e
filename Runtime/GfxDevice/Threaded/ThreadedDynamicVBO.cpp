#include "Runtime/GfxDevice/Threaded/ThreadedDynamicVBO.h"

#include "Runtime/Core/Threads/Thread.h"
#include "Runtime/GfxDevice/Threaded/GfxCommandStream.h"
#include "Runtime/GfxDevice/Threaded/GfxDeviceClient.h"

namespace
{
    // Staging above this is given back after each chunk; smaller staging is kept for the next.
    const size_t kKeptStagingBytes = 1u << 20;
}

ThreadedDynamicVBO::ThreadedDynamicVBO(GfxDeviceClient& client)
    : m_Client(client), m_VertexStaging(kMemTempAlloc), m_IndexStaging(kMemTempAlloc)
{
}

DynamicVBO& ThreadedDynamicVBO::RenderThreadBuffer(GfxDevice& real)
{
    // A buffer made on the main thread before the render thread took the device expires its
    // handles by the main thread's frame: the render thread makes its own.
    if (!real.GetDynamicVBO().HasFrameIndependentHandles() && !Thread::CurrentThreadIsMainThread())
        real.ReleaseDynamicVBO();
    return real.GetDynamicVBO();
}

void ThreadedDynamicVBO::FreeStaging()
{
    if (m_VertexStaging.size() > kKeptStagingBytes)
        m_VertexStaging.clear_dealloc();
    if (m_IndexStaging.size() * 2 > kKeptStagingBytes)
        m_IndexStaging.clear_dealloc();
}

bool ThreadedDynamicVBO::GetChunk(uint32_t vertexStride, uint32_t maxVertices, uint32_t maxIndices, uint32_t primitiveType,
                                  DynamicVBOChunkHandle& handle)
{
    CloseHeldChunk();
    m_Forwarded = m_Client.CommandStream() == nullptr;
    if (m_Forwarded)
    {
        GfxDevice* real = m_Client.GetRealDevice();
        return real && real->GetDynamicVBO().GetChunk(vertexStride, maxVertices, maxIndices, primitiveType, handle);
    }
    handle.vertexData = nullptr;
    handle.indexData = nullptr;
    if (!CheckChunkRequest(vertexStride, maxVertices, maxIndices, primitiveType) || !ValidateOrCreateHandle(handle))
        return false;
    m_Stride = vertexStride;
    m_RenderMode = primitiveType;
    m_MaxIndices = maxIndices;
    m_VertexStaging.resize_uninitialized((size_t)vertexStride * maxVertices);
    handle.vertexData = m_VertexStaging.data();
    if (maxIndices > 0)
    {
        m_IndexStaging.resize_uninitialized(maxIndices);
        handle.indexData = m_IndexStaging.data();
    }
    m_Open = true;
    m_OpenHandle = handle;
    return true;
}

void ThreadedDynamicVBO::ReleaseChunk(DynamicVBOChunkHandle& handle, uint32_t actualVertices, uint32_t actualIndices)
{
    if (m_Forwarded)
    {
        if (GfxDevice* real = m_Client.GetRealDevice())
            real->GetDynamicVBO().ReleaseChunk(handle, actualVertices, actualIndices);
        return;
    }
    if (!IsOpenChunk(handle))
        return;
    m_Open = false;
    const uint32_t maxVertices = m_Stride ? (uint32_t)(m_VertexStaging.size() / m_Stride) : 0;
    m_UsedVertices = actualVertices < maxVertices ? actualVertices : maxVertices;
    m_UsedIndices = actualIndices < m_MaxIndices ? actualIndices : m_MaxIndices;
    m_Released = handle;
    GfxCommandStream* s = m_Client.CommandStream();
    if (s && m_UsedVertices > 0 && (m_UsedIndices > 0 || m_MaxIndices == 0))
    {
        // The bytes used travel in pieces; the render thread fills a chunk of the real buffer
        // under the same handle.
        const GfxDynamicChunkBlock block{m_Stride, m_UsedVertices, m_UsedIndices, m_RenderMode, handle};
        s->WriteCommand(kGfxCmd_DynamicVBOChunk);
        s->WriteA8(block);
        s->WriteData(m_VertexStaging.data(), (uint64_t)block.stride * block.vertexCount, true);
        if (block.indexCount)
            s->WriteData(m_IndexStaging.data(), (uint64_t)block.indexCount * 2, true);
        s->Publish();
    }
    FreeStaging();
}

void ThreadedDynamicVBO::DrawChunk(const DynamicVBOChunkHandle& handle, const ChannelAssignment& channels, uint32_t channelMask,
                                   VertexDeclaration* declaration, const DynamicVBODrawParams* params)
{
    // Both sides name a chunk by its handle, so a chunk may be drawn on the side that does not
    // hold the device at the time it was made (the render thread's buffer has every chunk).
    m_Client.MarkActiveSurfacesDrawn();
    GfxCommandStream* s = m_Client.CommandStream();
    if (!s)
    {
        GfxDevice* real = m_Client.GetRealDevice();
        if (real && declaration)
            real->GetDynamicVBO().DrawChunk(handle, channels, channelMask, static_cast<ThreadedVertexDeclaration*>(declaration)->real, params);
        return;
    }
    if (!declaration || !IsHandleValid(handle) || IsOpenChunk(handle))
        return;
    GfxDynamicDrawBlock block{};
    block.channels = channels;
    block.channelMask = channelMask;
    block.declaration = declaration;
    block.handle = handle;
    block.paramsGiven = params ? 1 : 0;
    if (params)
        block.params = *params;
    else
    {
        const bool last = handle.id == m_Released.id && handle.frame == m_Released.frame;
        block.params.stride = m_Stride;
        block.params.vertexCount = last ? m_UsedVertices : 1; // an earlier chunk: the render thread knows its counts
        block.params.indexCount = last ? m_UsedIndices : 0;
    }
    if (block.params.vertexCount == 0)
        return;
    s->WriteCommand(kGfxCmd_DynamicVBODraw);
    s->WriteA8(block);
    s->Publish();
}

void ThreadedDynamicVBO::NewFrame(uint32_t frame)
{
    DynamicVBO::NewFrame(frame);
    if (GfxCommandStream* s = m_Client.CommandStream())
    {
        s->WriteCommand(kGfxCmd_BeginDynamicVBOFrame);
        s->Write<uint32_t>(frame);
        s->Publish();
    }
    else if (GfxDevice* real = m_Client.GetRealDevice())
        real->BeginDynamicVBOFrame(frame);
}
