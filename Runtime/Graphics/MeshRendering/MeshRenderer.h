// MeshRenderer (23): the renderer component that draws the mesh its game object's MeshFilter
// names, with the renderer's materials. It caches the mesh, follows the mesh's changes through
// the mesh's user list, keeps the local box (the union of the named sub-meshes for a static
// batch), queues render nodes that keep the mesh's geometry and device buffers alive until the
// node is released, and draws one sub-mesh at a time. Main thread, except the node data which
// render jobs read.
#pragma once

#include "Runtime/Graphics/Renderer.h"
#include "Runtime/Graphics/RendererIntermediate.h"
#include "Runtime/Meshes/Mesh.h"
#include "Runtime/Meshes/MeshRenderingData.h"

class SharedMeshData;
namespace Shaders { class ShaderPropertySheet; }

// Hands a renderer's own property sheet to the device for the next draws (shared: the caller
// keeps the sheet alive and unchanged until the device used it).
void ApplyRendererSheet(GfxDevice& device, const Shaders::ShaderPropertySheet& sheet, bool shared);

// What a queued mesh node draws from: counted references to the mesh's geometry and device
// buffers (and the additional-streams mesh's), taken when the node is made.
struct MeshRenderNodeData
{
    SharedMeshData* sharedMesh = nullptr;
    SharedMeshData* additionalSharedMesh = nullptr;
    SharedMeshRenderingData* rendering = nullptr;
    SharedMeshRenderingData* additionalRendering = nullptr;
    InstanceID rendererInstanceID = 0;
    GfxBuffer* stream0Override = nullptr;

    void Fill(Mesh& mesh, Mesh* additional, InstanceID rendererID, GfxBuffer* stream0);
    void Release();
    // The buffers of a draw reading the required channels: main streams, the stream-0 override,
    // the additional mesh's streams, never more than four. With keepIndexAndStreams (bit 0 of
    // flags) the caller's index buffer and streams stay and only streams are appended. False
    // (and out cleared) without a layout or vertices; else whether anything can be drawn.
    bool BuildDrawBuffers(uint32_t requiredChannels, MeshBuffers& out, uint32_t flags) const;
};

// The draw of one sub-mesh of a queued mesh node from the buffers its data holds (the
// skinned buffer in place of stream 0 when it names one).
void DrawMeshRenderNode(const RenderNodeQueue& queue, int nodeIndex, const RendererDrawContext& context, int subMesh);
// A run of queued mesh nodes through the device's multi-mesh drawing, from what the nodes hold
// (their static-batch ids merge adjacent sub-meshes); nodes it cannot take draw alone, in order.
void DrawMeshRenderNodesMultiple(const RenderNodeQueue& queue, const RendererBatchInstance* instances, int count,
                                 const RendererDrawContext& context);

class MeshRenderer : public Renderer
{
    ZAVEL_DECLARE_OBJECT_CLASS(MeshRenderer, Renderer, 23)
public:
    explicit MeshRenderer(MemLabelId label);
    static void InitializeClass();
    static void CleanupClass();

    void PostLoadActivate(int mode) override;
    void CleanupBeforeDelete() override;

    template<class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        Super::Transfer(transfer);
        transfer.Transfer(m_AdditionalVertexStreams, "m_AdditionalVertexStreams", 0x1);
    }

    void SetMeshInstanceID(InstanceID id);
    InstanceID GetMeshInstanceID() const { return m_MeshInstanceID; }
    Mesh* GetCachedMesh() const { return m_CachedMesh; }
    // Resolved on every use, never cached.
    Mesh* GetAdditionalVertexStreams() const;
    void SetAdditionalVertexStreams(Mesh* mesh) { m_AdditionalVertexStreams = PPtr<Mesh>(mesh != nullptr ? mesh->GetInstanceID() : 0); }

    // The cached mesh's id while the renderer is in a static batch, else 0.
    int GetStaticBatchIndex() const override;
    int GetMeshRenderID() const override { return m_CachedMesh != nullptr ? int(m_CachedMesh->GetMeshID()) : 0; }

    void UpdateLocalAABB() override;
    void DrawSubMesh(int subsetIndex, const RendererDrawContext& context) override;
    // -1 (nothing added) without a mesh.
    int AddAsRenderNode(RenderNodeQueue& queue, int callerValue0, int callerValue1, int tagID) override;
    // Runs of mesh renderers sharing a pass go to the device's multi-mesh drawing (static-batch
    // ranges, small meshes merged on the CPU); a mesh it cannot take is drawn on its own, in order.
    bool CanDrawMultiple() const override { return true; }
    void DrawMultiple(const RendererBatchInstance* instances, int count, const RendererDrawContext& context) override;

    static void OnMeshChanged(void* receiver, int, MessageData&);
    static void OnMeshDeleted(void* receiver, int, MessageData&);

private:
    void UpdateCachedMesh();

    MeshUserNode m_MeshNode;
    Mesh* m_CachedMesh = nullptr;
    InstanceID m_MeshInstanceID = 0;
    PPtr<Mesh> m_AdditionalVertexStreams;
};
