#include "Runtime/GfxDevice/DynamicVBO.h"

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Core/Log/LogReport.h"

#include <atomic>
#include <cstring>

namespace
{
    std::atomic<uint32_t> s_ChunkCounter{0};
}

DynamicVBO::DynamicVBO(GfxDevice& device)
    : m_Device(device)
{
}

DynamicVBO::~DynamicVBO()
{
    m_Device.DeleteBuffer(m_VertexBuffer);
    m_Device.DeleteBuffer(m_IndexBuffer);
}

bool DynamicVBO::GetChunk(uint32_t stride, uint32_t vertexCount, uint32_t indexCount, int topology, DynamicVBOChunkHandle* handle)
{
    if (!handle)
        return false;
    *handle = DynamicVBOChunkHandle();
    if (m_Open)
    {
        ErrorString("DynamicVBO: a chunk is already open");
        return false;
    }
    const uint64_t vertexBytes = (uint64_t)stride * vertexCount;
    if (stride == 0 || vertexCount == 0 || vertexBytes > kMaxChunkVertexBytes || indexCount > kMaxChunkIndices ||
        (indexCount > 0 && vertexCount > 65536) || topology < 0 || topology >= kPrimitiveTypeCount)
    {
        ErrorStringMsg("DynamicVBO: a chunk of %u vertices of %u bytes and %u indices is not possible", vertexCount, stride, indexCount);
        return false;
    }
    m_VertexStaging.resize((size_t)vertexBytes);
    m_IndexStaging.resize(indexCount);
    m_Stride = stride;
    m_Topology = (uint32_t)topology;
    m_MaxVertices = vertexCount;
    m_MaxIndices = indexCount;
    m_Open = true;
    m_ChunkId = s_ChunkCounter.fetch_add(1) + 1;
    handle->vertices = m_VertexStaging.data();
    handle->indices = indexCount ? m_IndexStaging.data() : nullptr;
    handle->chunkId = m_ChunkId;
    handle->frame = m_Frame;
    return true;
}

bool DynamicVBO::IsHandleValid(const DynamicVBOChunkHandle& h) const
{
    return h.chunkId != 0 && h.chunkId == m_ChunkId && h.frame == m_Frame;
}

void DynamicVBO::CloseChunk(uint32_t verticesUsed, uint32_t indicesUsed)
{
    m_Open = false;
    m_Vertices = verticesUsed < m_MaxVertices ? verticesUsed : m_MaxVertices;
    m_Indices = indicesUsed < m_MaxIndices ? indicesUsed : m_MaxIndices;
    m_ReleasedChunk = m_ChunkId;
}

void DynamicVBO::ReleaseChunk(DynamicVBOChunkHandle& handle, uint32_t verticesUsed, uint32_t indicesUsed)
{
    if (!m_Open || !IsHandleValid(handle))
        return;
    CloseChunk(verticesUsed, indicesUsed);
    if (m_Vertices == 0)
        return;
    if (!m_VertexBuffer)
        m_VertexBuffer = m_Device.CreateVertexBuffer();
    m_Device.UpdateBuffer(m_VertexBuffer, kGfxBufferUsageStream, kGfxBufferModeDynamic, m_Vertices * m_Stride, m_VertexStaging.data(), 0);
    if (m_Indices > 0)
    {
        if (!m_IndexBuffer)
            m_IndexBuffer = m_Device.CreateIndexBuffer();
        m_Device.UpdateBuffer(m_IndexBuffer, kGfxBufferUsageStream, kGfxBufferModeDynamic, m_Indices * 2, m_IndexStaging.data(), 0);
    }
}

void DynamicVBO::DrawChunk(const DynamicVBOChunkHandle& handle, const ChannelAssignment& channels, VertexDeclaration* declaration,
                           const DrawBuffersRange* ranges, int rangeCount)
{
    if (handle.chunkId == 0 || handle.chunkId != m_ReleasedChunk || m_Vertices == 0 || !declaration)
        return;
    VertexStreamSource stream{m_VertexBuffer, m_Stride};
    DrawBuffersRange whole;
    whole.topology = (int32_t)m_Topology;
    whole.indexCount = m_Indices;
    whole.vertexCount = m_Vertices;
    if (!ranges || rangeCount <= 0)
    {
        ranges = &whole;
        rangeCount = 1;
    }
    m_Device.DrawBuffers(m_Indices ? m_IndexBuffer : nullptr, &stream, 1, ranges, rangeCount, declaration, channels);
}

void DynamicVBO::NewFrame(uint32_t frameIndex)
{
    m_Frame = frameIndex & 0xFFFF;
}

// ---------------------------------------------------------------------------------------------
// Immediate mode

ImmediateModeBuffer::ImmediateModeBuffer(GfxDevice& device)
    : m_Device(device)
{
    ResetAttributes();
    memset(&m_Saved, 0, sizeof(m_Saved));
    m_Channels.Bind(0, kShaderChannelVertex);
    m_Channels.Bind(1, kShaderChannelColor);
    m_Channels.Bind(2, kShaderChannelNormal);
    for (int t = 0; t < 4; ++t)
        m_Channels.Bind(4 + t, kShaderChannelTexCoord0 + t);
}

ImmediateModeBuffer::~ImmediateModeBuffer() = default;

void ImmediateModeBuffer::ResetAttributes()
{
    memset(&m_Current, 0, sizeof(m_Current));
    for (float& c : m_Current.color)
        c = 1.0f;
}

bool ImmediateModeBuffer::Begin(int topology)
{
    if (m_Write)
        return true;
    m_Topology = topology;
    m_Count = 0;
    // Quads are drawn as triangles: two per quad, from indices written at End.
    const uint32_t indices = topology == kPrimitiveQuads ? kCapacity / 4 * 6 : 0;
    const int chunkTopology = topology == kPrimitiveQuads ? kPrimitiveTriangles : topology;
    if (!m_Device.GetDynamicVBO().GetChunk(kVertexSize, kCapacity, indices, chunkTopology, &m_Chunk))
        return false;
    m_Write = reinterpret_cast<ImmediateVertex*>(m_Chunk.vertices);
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
    if (n == kCapacity - 1 && m_Topology == kPrimitiveTriangleStrip)
        m_Saved = m_Current;
    if (n == kCapacity)
    {
        const int topology = m_Topology;
        const ImmediateVertex current = m_Current;
        End();
        if (!Begin(topology))
            return;
        m_Current = current;
        if (topology == kPrimitiveTriangleStrip)
        {
            m_Write[0] = m_Saved;
            m_Write[1] = current;
            m_Count = 2;
        }
    }
}

void ImmediateModeBuffer::End()
{
    if (!m_Write)
        return;
    DynamicVBO& vbo = m_Device.GetDynamicVBO();
    uint32_t indexCount = 0;
    if (m_Topology == kPrimitiveQuads)
    {
        const int quads = m_Count / 4;
        for (int q = 0; q < quads; ++q)
        {
            const uint16_t b = (uint16_t)(4 * q);
            const uint16_t idx[6] = {(uint16_t)(b + 1), (uint16_t)(b + 2), b, (uint16_t)(b + 2), (uint16_t)(b + 3), b};
            memcpy(m_Chunk.indices + 6 * q, idx, sizeof(idx));
        }
        indexCount = (uint32_t)quads * 6;
    }
    const uint32_t vertices = m_Topology == kPrimitiveQuads ? (uint32_t)(m_Count / 4 * 4) : (uint32_t)m_Count;
    vbo.ReleaseChunk(m_Chunk, vertices, indexCount);
    if (vertices > 0 && (m_Topology != kPrimitiveQuads || indexCount > 0))
    {
        VertexChannelsLayout layout;
        layout.channels[kShaderChannelVertex] = ChannelInfo{0, 0, kChannelFormatFloat, 3};
        layout.channels[kShaderChannelNormal] = ChannelInfo{0, 12, kChannelFormatFloat, 3};
        layout.channels[kShaderChannelColor] = ChannelInfo{0, 24, kChannelFormatFloat, 4};
        for (int t = 0; t < 4; ++t)
            layout.channels[kShaderChannelTexCoord0 + t] = ChannelInfo{0, (uint8_t)(40 + 12 * t), kChannelFormatFloat, 3};
        vbo.DrawChunk(m_Chunk, m_Channels, m_Device.GetVertexDeclaration(layout));
    }
    m_Write = nullptr;
    m_Count = 0;
}
