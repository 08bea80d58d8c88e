// Mesh-node drawing: the render loops hand a run of mesh renderers that share one material pass
// to RenderMultipleMeshes, which draws it with as few device calls as it can: consecutive nodes of
// one static batch in one multi-range draw, consecutive small meshes merged into one dynamic
// batch, everything else node by node.
//
// The mesh and renderer records here are what the batcher needs of the mesh and renderer code;
// those modules fill them (a renderer answers through BatchRenderer).
#pragma once

#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/Math/Matrix4x4.h"

#include <cstdint>

class GfxDevice;

// One sub-mesh: its topology and where its indices and vertices lie.
struct BatchSubMesh
{
    int32_t topology = kPrimitiveTriangles;
    uint32_t firstIndex = 0;   // in indices (16-bit) from the start of the index buffer
    uint32_t indexCount = 0;
    uint32_t firstVertex = 0;
    uint32_t vertexCount = 0;
    // The range to draw while a hull or domain program is active, when it differs: quads stay
    // quads (patches of four) there, and strips become the mesh's triangle list. 0 indices: the
    // range above serves both.
    int32_t tessellationTopology = kPrimitiveTriangles;
    uint32_t tessellationFirstIndex = 0;
    uint32_t tessellationIndexCount = 0;
};

// What a mesh gives the batcher. The CPU copies (vertexData, indexData) serve dynamic batching;
// a mesh without them is drawn from its buffers only.
struct BatchMesh
{
    GfxBuffer* vertexBuffer = nullptr; // stream 0; null: the mesh cannot be drawn
    GfxBuffer* indexBuffer = nullptr;  // 16-bit indices
    uint32_t stride = 0;               // of stream 0
    VertexChannelsLayout layout;       // channels of the mesh (dimension 0: absent)
    const uint8_t* vertexData = nullptr;
    uint32_t vertexDataSize = 0;
    uint32_t vertexCount = 0;
    const uint16_t* indexData = nullptr;
    uint32_t indexDataCount = 0;
    const BatchSubMesh* subMeshes = nullptr;
    int32_t subMeshCount = 0;

    uint32_t ChannelMask() const;
};

// The vertices a draw of the mesh may reach: what its vertex buffer holds (its vertex count when
// that is larger), so default streams sized by it cover every index.
inline uint32_t BatchMeshVertexCount(const BatchMesh& mesh)
{
    const uint32_t held = mesh.vertexBuffer && mesh.stride ? (uint32_t)(mesh.vertexBuffer->size / mesh.stride) : 0;
    return held > mesh.vertexCount ? held : mesh.vertexCount;
}

// The renderer's side of a node.
class BatchRenderer
{
public:
    virtual ~BatchRenderer() = default;
    // The mesh (null: the renderer has none, kinds such as sprites and particles), its static
    // batch index (0: not statically batched) and an additional vertex stream (per-renderer
    // vertex colours) when it has one.
    virtual const BatchMesh* GetBatchMesh(uint32_t& staticBatchIndex, GfxBuffer*& additionalStream, uint32_t& additionalStride) const = 0;
    // Applies the renderer's custom property block to the device; false when it has none.
    virtual bool ApplyCustomProperties(GfxDevice& device, bool shared) const
    {
        (void)device;
        (void)shared;
        return false;
    }
};

enum BatchTransformFlags
{
    kBatchTransformRenormalize = 1u << 1, // scaled transform: normals need renormalising
    kBatchTransformNoDynamic = 1u << 2,   // never dynamically batched
};

struct BatchRenderNode
{
    Matrix4x4f world;
    const BatchRenderer* renderer = nullptr;
    uint32_t passThrough = 0;
    int32_t subsetIndex = 0;
    uint32_t transformFlags = 0; // also the transform type given to SetWorldMatrixAndType
    uint32_t reserved = 0;
};

struct BatchRenderNodeList
{
    const BatchRenderNode* nodes = nullptr;
    uint32_t count = 0;
    bool dynamicBatching = true;
};

// Channels bits 2-6 filled between the lowest and the highest requested one: a pass that reads
// texture coordinates 0 and 2 gets 1 as well, so batched vertices keep one contiguous block.
uint32_t GapFilledChannelMask(uint32_t channelMask);

// The render-node queue's side, for runs drawn from extracted nodes (rendering from jobs): a
// node's passThrough value is its index in the queue.
class BatchNodeQueue
{
public:
    virtual ~BatchNodeQueue() = default;
    virtual const BatchMesh* GetNodeMesh(uint32_t queueIndex, uint32_t& staticBatchIndex, GfxBuffer*& additionalStream,
                                         uint32_t& additionalStride) const = 0;
    virtual bool ApplyNodeCustomProperties(GfxDevice& device, uint32_t queueIndex, bool shared) const
    {
        (void)device; (void)queueIndex; (void)shared;
        return false;
    }
};

// Draws the run with the pass's channel set (channels.sourceMask: the channels its programs read).
void RenderMultipleMeshes(GfxDevice& device, const BatchRenderNodeList& list, const ChannelAssignment& channels, bool sharedProperties);
// The same over nodes extracted into the render-node queue: mesh and custom properties come
// from the queue's records.
void RenderMultipleMeshesFromNodeQueue(GfxDevice& device, const BatchNodeQueue& queue, const BatchRenderNodeList& list,
                                       const ChannelAssignment& channels, bool sharedProperties);
