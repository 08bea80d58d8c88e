/*
 * Joins small meshes into one draw by transforming their vertices on the CPU and rebasing their
 * 16-bit indices. DynamicBatcher reserves a dynamic vertex buffer chunk in Begin, appends each
 * mesh behind the previous one in AddMesh, then gives the chunk back and draws it in End; the
 * running vertex and index counts tie these calls together. AddMesh relies on the free vertex and
 * index writers, while the compact writer serves callers that keep their own cursors. Until Begin
 * has succeeded, AddMesh and End do nothing.
 */
#include "Runtime/GfxDevice/DynamicBatching.h"

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Core/Kernels/VertexKernels.h"
#include "Runtime/Core/Log/LogReport.h"

#include <bit>
#include <chrono>
#include <cmath>
#include <cstring>
#include <vector>

// The channel count tightens the vertex limit: with three channels 300 vertices give exactly 900
// and pass, with four the largest mesh has 225.
bool IsMeshDynamicBatchable(bool hasVertexData, uint32_t channelMask, int vertexCount)
{
    return hasVertexData && vertexCount <= 300 && vertexCount * std::popcount(channelMask) <= 900;
}

int WriteBatchIndices(uint16_t* dst, const uint16_t* src, int count, int firstVertex, int destBaseVertex, bool strip)
{
    if (!dst || !src || count <= 0)
        return 0;
    // May be negative: with firstVertex 100 and destBaseVertex 40 the delta is -60, and source
    // index 103 becomes 43.
    const int delta = destBaseVertex - firstVertex;
    int written = 0;
    if (strip && destBaseVertex != 0)
    {
        // Repeating the last index written and the new strip's first one leaves only zero-area
        // triangles between the strips. dst[-1] must already be an index of this batch, so AddMesh
        // passes strip as false while no index has been written.
        dst[0] = dst[-1];
        dst[1] = (uint16_t)(src[0] + delta);
        written = 2;
    }
    for (int i = 0; i < count; ++i)
        dst[written++] = (uint16_t)(src[i] + delta);
    // Two stitching indices and an even count let the next strip start at an even position, where
    // its facing does not flip. Five source indices behind another strip take 2 + 5 + 1 = 8
    // entries.
    if (strip && (count & 1))
    {
        dst[written] = dst[written - 1];
        ++written;
    }
    return written;
}

int WriteBatchVertices(uint8_t* dst, const Matrix4x4f& matrix, const BatchVertexSource& s, int firstVertex, int vertexCount)
{
    if (!dst || !s.data || vertexCount <= 0 || firstVertex < 0 || s.stride <= 0 || s.copyBytes < 0 || s.copyBytes > 20 ||
        (s.copyBytes & 3))
        return 0;
    // The byte count is formed in 64 bits before it is compared with the source size: vertices 10
    // to 29 of 32 bytes each need 960 bytes.
    const uint64_t end = (uint64_t)(firstVertex + vertexCount) * (uint64_t)s.stride;
    if (end > s.dataSize)
        return 0;
    const uint8_t* begin = s.data + (size_t)firstVertex * s.stride;
    const VertexKernelChannels channels = s.tangentOffset >= 0 ? kVertexKernelPositionNormalTangent
                                          : (s.normal ? kVertexKernelPositionNormal : kVertexKernelPosition);
    GetTransformVerticesKernel(channels, s.copyBytes)(begin, begin + (size_t)vertexCount * s.stride, begin + s.copyOffset, matrix, dst,
                                                      s.stride, s.tangentOffset >= 0 ? begin + s.tangentOffset : nullptr);
    // The packed vertex has its normal at byte 12, right behind the position. A normal of zero
    // length stays as it is, since dividing by its length would give NaN.
    if (s.renormalize && s.normal)
    {
        const size_t outStride = (size_t)s.BatchStride();
        for (int v = 0; v < vertexCount; ++v)
        {
            float n[3];
            uint8_t* at = dst + (size_t)v * outStride + 12;
            memcpy(n, at, sizeof(n));
            const float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
            if (length > 0.0f)
            {
                for (float& c : n)
                    c /= length;
                memcpy(at, n, sizeof(n));
            }
        }
    }
    return vertexCount;
}

// Both cursors end just behind what was written, so calls can follow one another without the
// caller computing offsets. Without indices or an index destination the vertices are still
// written.
int WriteBatchVerticesCompact(BatchWriteCursors& destination, const BatchCompactSource& source, uint32_t channelFlags, int vertexCount,
                              const uint16_t* indices, int indexCount, int indexBase)
{
    if (!destination.vertices || !source.vertices || !source.matrix || vertexCount <= 0)
        return 0;
    const uint8_t* begin = source.vertices;
    const uint8_t* end = begin + (size_t)vertexCount * 20;
    const bool normal = (channelFlags & (1u << kShaderChannelNormal)) != 0;
    // A tangent counts only together with a normal; the tangent bit alone gives the 24-byte
    // vertex.
    const bool tangent = normal && (channelFlags & (1u << kShaderChannelTangent)) != 0;
    int stride = 24;
    if (tangent)
    {
        TransformSpriteVerticesWithNormalTangent(begin, end, *source.matrix, destination.vertices, source.color);
        stride = 52;
    }
    else if (normal)
    {
        TransformSpriteVerticesWithNormal(begin, end, *source.matrix, destination.vertices, source.color);
        stride = 36;
    }
    else
        TransformSpriteVertices(begin, end, *source.matrix, destination.vertices, source.color);
    // 100 vertices with a normal move the cursor by 3600 bytes.
    destination.vertices += (size_t)vertexCount * stride;
    if (indices && indexCount > 0 && destination.indices)
    {
        if (indexBase != 0)
            for (int i = 0; i < indexCount; ++i)
                destination.indices[i] = (uint16_t)(indices[i] + indexBase);
        else
            memcpy(destination.indices, indices, (size_t)indexCount * 2);
        destination.indices += indexCount;
    }
    return vertexCount;
}

// A steady clock never runs backwards, so the difference taken in End cannot be negative.
static uint64_t HostTicks()
{
    return (uint64_t)std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// On a false result no new batch is open. When the reason is a batch that is already open, that
// batch stays as it was and can still be filled and ended.
bool DynamicBatcher::Begin(const VertexChannelsLayout& layout, const ChannelAssignment& channels, int stride, int vertexCount,
                           int indexCount, int topology)
{
    if (m_Open)
    {
        ErrorString("BeginDynamicBatching: a batch is already open");
        return false;
    }
    if (vertexCount <= 0 || vertexCount > 65535 || indexCount < 0 || indexCount > 32000 * 2)
        return false;
    m_Quads = topology == kPrimitiveQuads;
    if (m_Quads)
    {
        // Four quad indices become six, so 400 make room for 600. The chunk is then requested as
        // triangles, and DynamicVBO has no quads left to convert.
        indexCount = indexCount / 4 * 6;
        topology = kPrimitiveTriangles;
    }
    // Strips may add stitching indices: room for three per mesh beyond the counts.
    const int indexRoom = indexCount + (topology == kPrimitiveTriangleStrip ? 3 * 256 : 0);
    m_Open = m_Device.GetDynamicVBO().GetChunk((uint32_t)stride, (uint32_t)vertexCount, (uint32_t)indexRoom, (uint32_t)topology, m_Chunk);
    if (!m_Open)
        return false;
    m_Layout = layout;
    m_Channels = channels;
    m_Stride = stride;
    m_Topology = topology;
    m_MaxVertices = vertexCount;
    m_MaxIndices = indexRoom;
    m_Vertices = m_Indices = m_Meshes = 0;
    m_BeginTicks = HostTicks();
    return true;
}

// A mesh is added whole or not at all: each refusal returns before the counts change, so the next
// mesh continues at the same place.
void DynamicBatcher::AddMesh(const Matrix4x4f& matrix, const BatchVertexSource& source, int firstVertex, int vertexCount,
                             const uint16_t* indices, int indexCount)
{
    if (!m_Open)
        return;
    if (source.BatchStride() != m_Stride)
    {
        ErrorString("DynamicBatchMesh: the mesh's vertex layout differs from the batch's");
        return;
    }
    // Once rebased, an index outside the range would address another mesh's vertices or memory
    // behind the batch.
    for (int i = 0; i < indexCount; ++i)
        if (indices[i] < firstVertex || indices[i] >= firstVertex + vertexCount)
        {
            ErrorString("DynamicBatchMesh: an index is outside the mesh's vertex range");
            return;
        }
    // Declared outside the block because indices points into it until the index writer has run.
    std::vector<uint16_t> triangles;
    if (m_Quads)
    {
        // Each quad (a, b, c, d) becomes the triangles (a, b, c) and (a, c, d).
        triangles.reserve((size_t)indexCount / 4 * 6);
        for (int q = 0; q + 3 < indexCount; q += 4)
        {
            const uint16_t* s = indices + q;
            triangles.insert(triangles.end(), {s[0], s[1], s[2], s[0], s[2], s[3]});
        }
        indices = triangles.data();
        indexCount = (int)triangles.size();
    }
    // The writes are checked against the chunk: a mesh that does not fit is refused whole.
    const int stitch = m_Topology == kPrimitiveTriangleStrip ? 3 : 0;
    if (vertexCount > m_MaxVertices - m_Vertices || indexCount + stitch > m_MaxIndices - m_Indices)
    {
        ErrorString("DynamicBatchMesh: the mesh does not fit the batch");
        return;
    }
    const int written = WriteBatchVertices(m_Chunk.vertexData + (size_t)m_Vertices * m_Stride, matrix, source, firstVertex, vertexCount);
    if (written == 0)
        return;
    const bool strip = m_Topology == kPrimitiveTriangleStrip;
    // This happens when the meshes added so far had vertices but no indices.
    if (strip && m_Indices == 0 && m_Vertices > 0)
    {
        // Nothing written to stitch to yet: rebase without the two stitching indices.
        int n = WriteBatchIndices(m_Chunk.indexData, indices, indexCount, firstVertex, m_Vertices, false);
        // Passing strip as false also turns off the padding of an odd strip, so it is done here.
        if (n > 0 && (indexCount & 1))
        {
            m_Chunk.indexData[n] = m_Chunk.indexData[n - 1];
            ++n;
        }
        m_Indices += n;
    }
    else
        m_Indices += WriteBatchIndices(m_Chunk.indexData + m_Indices, indices, indexCount, firstVertex, m_Vertices, strip);
    // Advanced only after the indices are written, because they are rebased to the old count.
    m_Vertices += written;
    ++m_Meshes;
}

void DynamicBatcher::End(int transformType)
{
    if (!m_Open)
        return;
    m_Open = false;
    m_Device.GetFrameStats().counters.dynamicBatchingTicks += HostTicks() - m_BeginTicks;
    DynamicVBO& vbo = m_Device.GetDynamicVBO();
    // Released even when the batch stayed empty, or the chunk would remain open and block the next
    // one. The release also has to come before DrawChunk, which ignores an open chunk.
    vbo.ReleaseChunk(m_Chunk, (uint32_t)m_Vertices, (uint32_t)m_Indices);
    if (m_Vertices == 0 || m_Indices == 0)
        return;
    m_Device.SetWorldMatrixAndType(Matrix4x4f(), transformType);
    vbo.DrawChunk(m_Chunk, m_Channels, LayoutChannelMask(m_Layout), m_Device.GetVertexDeclaration(m_Layout));
    m_Device.AddDrawCallStats(GetPrimitiveCount(m_Indices, m_Topology), m_Vertices, m_Meshes);
}
