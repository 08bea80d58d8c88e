// A render node: the copy of a renderer's drawing state that the render loops and the device
// worker read after the main thread moves on. Materials are held as counted references of their
// shared drawing data, so a material edited or destroyed mid-frame cannot pull state from under
// a draw. The queue owns the nodes and a per-frame byte buffer for the per-material records.
#pragma once

#include <cstdint>

#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Graphics/BaseRenderer.h"

namespace Shaders { class SharedMaterialData; }

// One per material slot, in the queue's node data.
struct RenderNodeMaterial
{
    Shaders::SharedMaterialData* shared = nullptr; // one reference held by the queue
    int32_t tagValue = -1;
    int32_t materialID = 0;
    int32_t reserved = 0;
};
static_assert(sizeof(RenderNodeMaterial) == 24, "per-material records are packed in the node data");

enum RenderNodeFlags : uint8_t
{
    kRenderNodeCanDrawMultiple = 1,
    kRenderNodeTwoSidedShadows = 2,
    kRenderNodeReceiveShadows = 4,
};

class RenderNodeQueue;

// A node kind's own drawing, from what the node holds (it may run after the renderer changed):
// one sub-mesh with the applied pass, and a run of the queue's nodes in one multi-draw (each
// instance's nodeIndex names its node).
typedef void (*RenderNodeDrawCallback)(const RenderNodeQueue& queue, int nodeIndex, const RendererDrawContext& context, int subMesh);
typedef void (*RenderNodeDrawMultipleCallback)(const RenderNodeQueue& queue, const RendererBatchInstance* instances, int count,
                                               const RendererDrawContext& context);

struct RenderNode
{
    int32_t callerValue0 = 0;
    int32_t callerValue1 = 0;
    Matrix4x4f worldMatrix;
    int32_t transformType = 0;
    int32_t materialCount = 0;
    uint32_t propertySheetHash = 0;
    Vector4f lightmapScaleOffset[2];
    uint16_t lightmapIndex[2] = {kNoLightmapIndex, kNoLightmapIndex};
    int32_t reflectionProbeUsage = 0;
    intptr_t lightProbeProxy = -1;
    int32_t lightProbeProxyIndex = -1;
    AABB worldAABB;
    uint32_t materialsOffset = 0;
    uint32_t subsetIndicesOffset = 0;
    int32_t customDataOffset = -1;
    // Releases what the renderer kind keeps at customDataOffset (references it took); run by
    // the queue when it forgets the node.
    void (*releaseCustomData)(void* data) = nullptr;
    // Null: the batcher draws through the node's renderer (DrawSubMesh, DrawMultiple).
    RenderNodeDrawCallback drawCallback = nullptr;
    RenderNodeDrawMultipleCallback drawMultipleCallback = nullptr;
    uint8_t flags = 0;
    uint8_t rendererType = 0;
    int32_t nodeKind = 0;
    // Mesh nodes: the mesh's render id and the static-batch mesh id (0: not in a static batch),
    // as they were when the node was made; the run drawer merges by the latter.
    int32_t meshRenderID = 0;
    int32_t staticBatchIndex = 0;
    uint32_t sortKey = kDefaultRendererSortKey;
    int32_t layer = 0;
    BaseRenderer* renderer = nullptr;
    Shaders::ShaderPropertySheet* customProperties = nullptr; // one reference held by the queue
};

class RenderNodeQueue
{
public:
    RenderNodeQueue();
    ~RenderNodeQueue();
    RenderNodeQueue(const RenderNodeQueue&) = delete;
    RenderNodeQueue& operator=(const RenderNodeQueue&) = delete;

    // Appends a default node; references in it belong to the queue from then on.
    int AddNode();
    RenderNode& GetNode(int index) { return m_Nodes[(size_t)index]; }
    const RenderNode& GetNode(int index) const { return m_Nodes[(size_t)index]; }
    int GetNodeCount() const { return (int)m_Nodes.size(); }

    // Bytes in the node data buffer (16-byte aligned); returns the offset.
    uint32_t AllocateNodeData(uint32_t bytes);
    void* GetNodeData(uint32_t offset) { return m_NodeData.data() + offset; }
    size_t GetNodeDataCapacity() const { return m_NodeData.capacity(); }
    const void* GetNodeData(uint32_t offset) const { return m_NodeData.data() + offset; }
    const RenderNodeMaterial& GetMaterial(const RenderNode& node, int slot) const
    {
        return static_cast<const RenderNodeMaterial*>(GetNodeData(node.materialsOffset))[slot];
    }
    int GetSubsetIndex(const RenderNode& node, int slot) const
    {
        return static_cast<const int32_t*>(GetNodeData(node.subsetIndicesOffset))[slot];
    }

    // Releases every reference and forgets every node.
    void Clear();

private:
    dynamic_array<RenderNode> m_Nodes;
    dynamic_array<uint8_t> m_NodeData;
};
