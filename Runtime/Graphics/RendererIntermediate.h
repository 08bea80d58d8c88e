// Renderers that live for one frame: draws not backed by a renderer component (meshes drawn by
// script or by the terrain). They are culled like components from flat lists (the scene's, or
// one camera's) and deleted when the list is released after the camera or the frame.
#pragma once

#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/Graphics/BaseRenderer.h"
#include "Runtime/Meshes/MeshIntermediateLink.h"
#include "Runtime/Objects/BaseObject.h"

class IntermediateRendererList;
class Mesh;
struct ChannelAssignment;

// A renderer that draws a mesh sits in that mesh's list of intermediate renderers through its
// link node, so the mesh can tell it when it changes or goes (MeshIntermediateUser).
class IntermediateRenderer : public BaseRenderer, public MeshIntermediateUser
{
public:
    IntermediateRenderer();
    // Leaves the mesh's list when still in one.
    ~IntermediateRenderer() override;

    // The renderer keeps the bounds it was made with: a mesh change mid-frame moves nothing.
    void OnMeshChanged() override {}

    // Matrix and local box fixed for the frame; layers outside 0..31 become 0.
    void Initialize(const Matrix4x4f& matrix, const AABB& localBounds, int32_t materialID, int layer, int castShadows, bool receiveShadows);
    // Copies the sheet's values into the renderer's own storage (made private first).
    void SetPropertyBlock(const Shaders::ShaderPropertySheet& sheet);

    void RendererBecameVisible() override { m_IsVisible = true; }
    void RendererBecameInvisible() override { m_IsVisible = false; }
    int GetLayer() const override { return m_Layer; }
    int GetMaterialCount() const override { return 1; }
    int32_t GetMaterialID(int) const override { return m_MaterialID; }
    void UpdateTransformInfo() override {}
    uint32_t GetLayerMask() const { return 1u << m_Layer; }
    // The mesh the renderer draws; null for kinds that draw their own buffers.
    virtual Mesh* GetMesh() const { return nullptr; }

protected:
    int32_t m_MaterialID = 0;
    int32_t m_Layer = 0;
    MeshIntermediateNode m_MeshNode; // user = this; unlinked until a mesh takes it
};

class MeshIntermediateRenderer : public IntermediateRenderer
{
public:
    // Draws one sub-mesh of `mesh` (out-of-range sub-meshes become 0) for the frame; added to
    // `list` when given, else to the renderer scene's list.
    static MeshIntermediateRenderer* Create(const Matrix4x4f& matrix, Mesh* mesh, int32_t materialID, int layer, int castShadows,
                                            bool receiveShadows, int subMesh, IntermediateRendererList* list);

    void DrawSubMesh(int subsetIndex, const RendererDrawContext& context) override;
    bool CanDrawMultiple() const override { return GetMesh() != nullptr; }
    // Runs of mesh draws go through the mesh renderers' multi-mesh drawing.
    void DrawMultiple(const RendererBatchInstance* instances, int count, const RendererDrawContext& context) override;
    // -1 (nothing added) without a mesh; otherwise a mesh node that holds the mesh's data and
    // device buffers (uploaded first when the mesh changed) until the queue releases it.
    int AddAsRenderNode(RenderNodeQueue& queue, int callerValue0, int callerValue1, int tagID) override;
    int GetSubsetIndex(int) const override { return m_SubMesh; }
    // The mesh while it lives (held by instance id, so a mesh destroyed mid-frame draws nothing).
    Mesh* GetMesh() const override;
    // The mesh is being deleted: the renderer forgets it and adds and draws nothing for the rest
    // of its frame.
    void OnMeshDestroyed() override;

private:
    InstanceID m_Mesh = 0;
    int32_t m_SubMesh = 0;
};

// One draw of a canvas batch: a range of the renderer's buffers and the values set before it.
struct CanvasBatchRecord
{
    DrawBuffersRange range;
    Shaders::ShaderPropertySheet* properties = nullptr; // one reference held by the renderer; null: none
};

// A batch of canvas geometry in the canvas's own buffers (which outlive the frame), drawn as its
// records in order.
class CanvasBatchIntermediateRenderer : public IntermediateRenderer
{
public:
    // Added to `list` when given, else to the renderer scene's list.
    static CanvasBatchIntermediateRenderer* Create(GfxBuffer* vertexBuffer, uint32_t stride, VertexDeclaration* declaration, uint32_t channelMask,
                                                   GfxBuffer* indexBuffer, const Matrix4x4f& matrix, uint16_t sortValue, const AABB& bounds,
                                                   int32_t materialID, int layer, int castShadows, bool receiveShadows,
                                                   IntermediateRendererList* list);
    ~CanvasBatchIntermediateRenderer() override;

    // Appends a draw; the sheet (may be null) is copied by reference.
    void AddBatch(const DrawBuffersRange& range, Shaders::ShaderPropertySheet* properties);
    size_t GetBatchCount() const { return m_Batches.size(); }
    // Every record in order, each after its values.
    void DrawSubMesh(int subsetIndex, const RendererDrawContext& context) override;
    uint16_t GetCanvasSortValue() const override { return m_SortValue; }
    // The sorting-layer-and-order key the canvas computes for its batch.
    void SetSortingKey(uint32_t key) { m_SortKey = key; }
    // Frees the records (the renderer draws nothing afterwards).
    void ReleasePerFrameData();
    void OnMeshDestroyed() override { ReleasePerFrameData(); }

private:
    GfxBuffer* m_VertexBuffer = nullptr;
    GfxBuffer* m_IndexBuffer = nullptr;
    VertexDeclaration* m_Declaration = nullptr;
    uint32_t m_Stride = 0;
    uint32_t m_ChannelMask = 0;
    uint16_t m_SortValue = 0;
    dynamic_array<CanvasBatchRecord> m_Batches{kMemDynamicArray};
};

// A mesh node prepared as a mesh renderer prepares its own (changed buffers uploaded, the mesh's
// data held by the node), and the mesh renderers' multi-mesh drawing: for intermediate renderers
// of other modules that draw a mesh.
int AddIntermediateMeshRenderNode(BaseRenderer& renderer, Mesh& mesh, RenderNodeQueue& queue, int callerValue0, int callerValue1, int tagID);
void DrawIntermediateMeshesMultiple(const RendererBatchInstance* instances, int count, const RendererDrawContext& context);

// The slots of the standard vertex inputs for each channel the mask holds (position 0, colour
// 1, normal 2, texture coordinates 4 to 7), as the device binds its programs' standard attributes.
ChannelAssignment StandardChannelAssignment(uint32_t channelMask);

// Draws one sub-mesh of a mesh with the device's current pass and matrices, with the streams of
// `additional` (null: none) after the mesh's own; a sub-mesh outside the list draws the last one.
// passChannels: what the pass application answered (Material::SetPass); when it names slots the
// draw feeds exactly those channels, else every channel of the geometry. False without geometry
// or when the range is empty.
bool DrawMeshSubset(GfxDevice& device, Mesh& mesh, int subMesh, Mesh* additional = nullptr,
                    const ChannelAssignment* passChannels = nullptr);
