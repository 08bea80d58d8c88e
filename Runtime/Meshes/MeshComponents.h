// MeshFilter (33) names the mesh of a game object and pushes it to the MeshRenderer (23) of the
// same object (Runtime/Graphics/MeshRendering), which caches it and follows its changes.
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

// How the MeshFilter reaches the MeshRenderer (23) of its game object: the renderer lives in
// the graphics module above this one, which installs these when its classes start.
struct MeshFilterRendererHooks
{
    void (*setMesh)(Component& renderer, InstanceID mesh) = nullptr;
    InstanceID (*getMesh)(const Component& renderer) = nullptr;
};
MeshFilterRendererHooks& GetMeshFilterRendererHooks();
