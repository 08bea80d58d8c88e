// MeshFilter (33) names the mesh of a game object and pushes it to the MeshRenderer (23) of the
// same object, which caches it, follows its changes through the mesh's user list and keeps the
// bounds. The renderer component base (class 25) does not exist yet: MeshRenderer derives from
// Component and keeps the two renderer fields its bounds need (subset indices, material count);
// drawing waits for the render loop.
#pragma once

#include "Runtime/Meshes/Mesh.h"
#include "Runtime/Objects/GameObject.h"
#include "Runtime/Objects/PPtr.h"

class MeshFilter : public Component
{
    ZAVEL_DECLARE_OBJECT_CLASS(MeshFilter, Component, 33)
public:
    explicit MeshFilter(MemLabelId label) : Component(label) {}
    static void InitializeClass();

    void PostLoadActivate(int mode) override;

    InstanceID GetMeshInstanceID() const { return m_Mesh.GetInstanceID(); }
    void SetMeshInstanceID(InstanceID id);
    void SetMesh(Mesh* mesh) { SetMeshInstanceID(mesh != nullptr ? mesh->GetInstanceID() : 0); }
    void AssignMeshToRenderer();

    template<class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        Super::Transfer(transfer);
        transfer.Transfer(m_Mesh, "m_Mesh", kTransferUsingFlowMappingStyle);
    }

private:
    PPtr<Mesh> m_Mesh;
};

// Local box of a mesh drawn through subset indices (a static batch): the union of the submesh
// boxes the materials name. Indices past the last submesh name the last one; no submesh at all
// gives the mesh's box.
AABB ComputeSubsetBounds(const Mesh& mesh, const uint32_t* subsetIndices, size_t subsetCount, size_t materialCount);

class MeshRenderer : public Component
{
    ZAVEL_DECLARE_OBJECT_CLASS(MeshRenderer, Component, 23)
public:
    explicit MeshRenderer(MemLabelId label);
    static void InitializeClass();

    void PostLoadActivate(int mode) override;
    void CleanupBeforeDelete() override;

    void SetMeshInstanceID(InstanceID id);
    InstanceID GetMeshInstanceID() const { return m_MeshInstanceID; }
    Mesh* GetCachedMesh() const { return m_CachedMesh; }
    Mesh* GetAdditionalVertexStreams() const;
    void SetAdditionalVertexStreams(Mesh* mesh) { m_AdditionalVertexStreams = PPtr<Mesh>(mesh); }
    InstanceID GetStaticBatchIndex() const
    {
        return m_CachedMesh != nullptr && !m_SubsetIndices.empty() ? m_CachedMesh->GetInstanceID() : 0;
    }
    uint32_t GetMeshRenderID() const { return m_CachedMesh != nullptr ? m_CachedMesh->GetMeshID() : 0; }

    // Renderer fields the bounds need until the renderer base exists.
    void SetSubsetIndices(const uint32_t* indices, size_t count);
    void ClearSubsetIndices();
    const dynamic_array<uint32_t>& GetSubsetIndices() const { return m_SubsetIndices; }
    void SetMaterialCount(size_t count) { m_MaterialCount = count; }

    // The local box, refreshed when the bounds are dirty.
    const AABB& GetLocalAABB();
    bool IsBoundsDirty() const { return m_BoundsDirty; }
    int GetBoundsChangeCount() const { return m_BoundsChanges; }

    template<class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        Super::Transfer(transfer);
        transfer.Transfer(m_AdditionalVertexStreams, "m_AdditionalVertexStreams", kHideInEditorMask);
    }

    static void OnMeshChanged(void* receiver, int, MessageData&);
    static void OnMeshDeleted(void* receiver, int, MessageData&);

private:
    void UpdateCachedMesh();
    void BoundsChanged();

    MeshUserNode m_MeshNode;
    Mesh* m_CachedMesh = nullptr;
    InstanceID m_MeshInstanceID = 0;
    PPtr<Mesh> m_AdditionalVertexStreams;
    dynamic_array<uint32_t> m_SubsetIndices{kMemRenderer};
    size_t m_MaterialCount = 1;
    AABB m_LocalAABB;
    bool m_BoundsDirty = true;
    int m_BoundsChanges = 0;
};
