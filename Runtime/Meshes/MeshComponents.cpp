/*
 * Keeps the mesh named by a filter in step with the renderer of its game object, and works out the
 * local box of a mesh drawn through a list of submesh indices. The renderer is reached only
 * through one shared hook table; while its setMesh entry is empty, pushes do nothing. A push
 * follows loading, the add-component message and a new mesh id.
 */
#include "Runtime/Meshes/MeshComponents.h"

#include <algorithm>

#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/MessageHandler.h"
#include "Runtime/Objects/NativeMessages.h"
#include "Runtime/Objects/TransferEntryPoints.h"
#include "Runtime/Serialization/SafeReadTransfer.h"

ZAVEL_IMPLEMENT_CLASS(MeshFilter)
ZAVEL_IMPLEMENT_TRANSFER_ENTRY_POINTS(MeshFilter)

namespace
{
void OnFilterAddComponent(void* receiver, int, MessageData&)
{
    static_cast<MeshFilter*>(receiver)->AssignMeshToRenderer();
}

const int kMeshRendererClassID = 23;

Component* RendererOf(const Component& c)
{
    GameObject* go = c.GetGameObjectPtr();
    // An empty setMesh hook also gives null, so callers may call that hook after checking just the
    // returned pointer.
    return go != nullptr && GetMeshFilterRendererHooks().setMesh != nullptr ? go->GetComponentByExactClassID(kMeshRendererClassID) : nullptr;
}
} // namespace

// ---------------------------------------------------------------------------------------------
// MeshFilter

void MeshFilter::InitializeClass()
{
    RegisterRenamedField("MeshFilter", "m_LodMesh", "m_Mesh");
    RegisterMessageHandler(kClassID, kOnDidAddComponent, &OnFilterAddComponent, kOnDidAddComponent.parameterKind);
}

void MeshFilter::PostLoadActivate(int mode)
{
    Super::PostLoadActivate(mode);
    AssignMeshToRenderer();
}

void MeshFilter::SetMeshInstanceID(InstanceID id)
{
    m_Mesh.SetInstanceID(id);
    if (Component* r = RendererOf(*this))
        GetMeshFilterRendererHooks().setMesh(*r, id);
}

void MeshFilter::AssignMeshToRenderer()
{
    Component* r = RendererOf(*this);
    const MeshFilterRendererHooks& hooks = GetMeshFilterRendererHooks();
    // Without a getMesh hook the current id is unknown, so the push happens anyway.
    if (r != nullptr && (hooks.getMesh == nullptr || hooks.getMesh(*r) != m_Mesh.GetInstanceID()))
        hooks.setMesh(*r, m_Mesh.GetInstanceID());
}

MeshFilterRendererHooks& GetMeshFilterRendererHooks()
{
    static MeshFilterRendererHooks hooks;
    return hooks;
}

// ---------------------------------------------------------------------------------------------
// Sub-mesh bounds of a static batch

AABB ComputeSubsetBounds(const Mesh& mesh, const uint32_t* subsetIndices, size_t subsetCount, size_t materialCount)
{
    const size_t subMeshes = mesh.GetSubMeshCount();
    if (subsetCount == 0 || subMeshes == 0)
        return mesh.GetBounds();
    // A subset index past the last submesh (or a material past the subset list) names the last.
    auto subMeshFor = [&](size_t material) {
        // With subset indices {2, 5} and four submeshes, material 0 gives submesh 2, and material
        // 1 or above asks for 5 and gets submesh 3.
        const uint32_t index = subsetIndices[std::min(material, subsetCount - 1)];
        return &mesh.GetSubMesh(std::min<size_t>(index, subMeshes - 1));
    };
    // Zero materials also take the first box, since the loop below would leave the union empty.
    if (materialCount <= 1)
        return subMeshFor(0)->localAABB;
    MinMaxAABB box;
    for (size_t i = 0; i < materialCount; ++i)
    {
        const AABB& b = subMeshFor(i)->localAABB;
        box.Encapsulate(b.GetMin());
        box.Encapsulate(b.GetMax());
    }
    return AABB::FromMinMax(box.m_Min, box.m_Max);
}
