// Dynamic batching and the batch writers: small meshes are transformed on the CPU into one
// dynamic-vertex-buffer chunk and drawn with one call. The rules keep batches within 16-bit
// indices (65535 vertices), 32000 indices per batch; only small meshes qualify.
#pragma once

#include "Runtime/GfxDevice/DynamicVBO.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"

#include <cstdint>

class GfxDevice;
class Matrix4x4f;

const int kMaxStaticBatchIndices = 49152;
inline int GetMaxStaticBatchIndices() { return kMaxStaticBatchIndices; }

// At most 300 vertices and 900 vertex attributes (vertices x channels).
bool IsMeshDynamicBatchable(bool hasVertexData, uint32_t channelMask, int vertexCount);

// Writes count source indices rebased from firstVertex to destBaseVertex; a strip that is not the
// first in the batch is stitched with two degenerate indices, and an odd strip repeats its last
// index to keep the winding. destination must hold count + 3 indices. Returns indices written.
int WriteBatchIndices(uint16_t* destination, const uint16_t* source, int count, int firstVertex, int destBaseVertex,
                      bool strip);

// One mesh's interleaved vertices: position (3 floats) at offset 0, normal right after it when
// present, tangent (4 floats) at tangentOffset, and copyBytes (0..20, multiple of 4) copied from
// copyOffset (colour, texture coordinates). The batch vertex is packed: position, normal, copied
// bytes, tangent.
struct BatchVertexSource
{
    const uint8_t* data = nullptr;
    uint32_t dataSize = 0;
    int stride = 0;
    bool normal = false;
    int tangentOffset = -1;
    int copyOffset = 0;
    int copyBytes = 0;
    // A scaled transform lengthens or shortens normals; the batch is drawn without that
    // transform, so they are made unit length again when written.
    bool renormalize = false;
    int BatchStride() const { return 12 + (normal ? 12 : 0) + copyBytes + (tangentOffset >= 0 ? 16 : 0); }
};

// Transforms vertexCount vertices from firstVertex into destination; returns vertices written
// (0 when the range is outside the source).
int WriteBatchVertices(uint8_t* destination, const Matrix4x4f& matrix, const BatchVertexSource& source, int firstVertex,
                       int vertexCount);

// Sprite-like sources: 20-byte vertices (position, texture coordinate 0) with a matrix and a
// colour for all of them.
struct BatchCompactSource
{
    const uint8_t* vertices = nullptr;
    const Matrix4x4f* matrix = nullptr;
    uint32_t color = 0xFFFFFFFF;
};
// Where the next batch vertex and index go; the writers advance them.
struct BatchWriteCursors
{
    uint8_t* vertices = nullptr;
    uint16_t* indices = nullptr;
};
// Writes vertexCount vertices of 24 bytes (position, colour, texture coordinate), 36 with a
// normal (channel bit 1) or 52 with a normal and a tangent (bits 1 and 7), then indexCount
// indices with indexBase added. Returns the vertices written.
int WriteBatchVerticesCompact(BatchWriteCursors& destination, const BatchCompactSource& source, uint32_t channelFlags, int vertexCount,
                              const uint16_t* indices, int indexCount, int indexBase);

// The device's open dynamic batch (one per device).
class DynamicBatcher
{
public:
    explicit DynamicBatcher(GfxDevice& device) : m_Device(device) {}
    bool Begin(const VertexChannelsLayout& layout, const ChannelAssignment& channels, int stride, int vertexCount, int indexCount,
               int topology);
    void AddMesh(const Matrix4x4f& matrix, const BatchVertexSource& source, int firstVertex, int vertexCount,
                 const uint16_t* indices, int indexCount);
    void End(int transformType);
    bool IsOpen() const { return m_Open; }

private:
    GfxDevice& m_Device;
    DynamicVBOChunkHandle m_Chunk;
    VertexChannelsLayout m_Layout;
    ChannelAssignment m_Channels;
    int m_Stride = 0, m_Topology = 0, m_MaxVertices = 0, m_MaxIndices = 0;
    int m_Vertices = 0, m_Indices = 0, m_Meshes = 0;
    bool m_Open = false;
    uint64_t m_BeginTicks = 0; // host clock at Begin, nanoseconds
    bool m_Quads = false; // quad meshes are written as triangles
};
