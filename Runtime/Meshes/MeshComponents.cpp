#include "Runtime/Meshes/MeshComponents.h"

#include <algorithm>

#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/MessageHandler.h"
#include "Runtime/Objects/NativeMessages.h"
#include "Runtime/Objects/TransferEntryPoints.h"
#include "Runtime/Serialization/SafeReadTransfer.h"

ZAVEL_IMPLEMENT_CLASS(MeshFilter)
ZAVEL_IMPLEMENT_TRANSFER_ENTRY_POINTS(MeshFilter)
ZAVEL_IMPLEMENT_CLASS(MeshRenderer)
ZAVEL_IMPLEMENT_TRANSFER_ENTRY_POINTS(MeshRenderer)

namespace
{
void OnFilterAddComponent(void* receiver, int, MessageData&)
{
    static_cast<MeshFilter*>(receiver)->AssignMeshToRenderer();
}

MeshRenderer* RendererOf(const Component& c)
{
    GameObject* go = c.GetGameObjectPtr();
    return go != nullptr ? static_cast<MeshRenderer*>(go->GetComponentByExactClassID(MeshRenderer::kClassID)) : nullptr;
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
    if (MeshRenderer* r = RendererOf(*this))
        r->SetMeshInstanceID(id);
}

void MeshFilter::AssignMeshToRenderer()
{
    MeshRenderer* r = RendererOf(*this);
    if (r != nullptr && r->GetMeshInstanceID() != m_Mesh.GetInstanceID())
        r->SetMeshInstanceID(m_Mesh.GetInstanceID());
}

// ---------------------------------------------------------------------------------------------
// MeshRenderer

AABB ComputeSubsetBounds(const Mesh& mesh, const uint32_t* subsetIndices, size_t subsetCount, size_t materialCount)
{
    const size_t subMeshes = mesh.GetSubMeshCount();
    if (subsetCount == 0 || subMeshes == 0)
        return mesh.GetBounds();
    // A subset index past the last submesh (or a material past the subset list) names the last.
    auto subMeshFor = [&](size_t material) {
        const uint32_t index = subsetIndices[std::min(material, subsetCount - 1)];
        return &mesh.GetSubMesh(std::min<size_t>(index, subMeshes - 1));
    };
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

MeshRenderer::MeshRenderer(MemLabelId label) : Component(label)
{
    m_MeshNode.user = this;
}

void MeshRenderer::InitializeClass()
{
    RegisterMessageHandler(kClassID, kOnDidModifyMeshBounds, &OnMeshChanged, kOnDidModifyMeshBounds.parameterKind);
    RegisterMessageHandler(kClassID, kOnDidModifyMesh, &OnMeshChanged, kOnDidModifyMesh.parameterKind);
    RegisterMessageHandler(kClassID, kOnDidModifyMeshDelete, &OnMeshDeleted, kOnDidModifyMeshDelete.parameterKind);
}

void MeshRenderer::OnMeshChanged(void* receiver, int, MessageData&)
{
    static_cast<MeshRenderer*>(receiver)->BoundsChanged();
}

void MeshRenderer::OnMeshDeleted(void* receiver, int, MessageData&)
{
    auto* r = static_cast<MeshRenderer*>(receiver);
    r->m_CachedMesh = nullptr;
    r->BoundsChanged();
}

void MeshRenderer::PostLoadActivate(int mode)
{
    Super::PostLoadActivate(mode);
    UpdateCachedMesh();
}

void MeshRenderer::CleanupBeforeDelete()
{
    m_MeshNode.Unlink();
    m_CachedMesh = nullptr;
    Super::CleanupBeforeDelete();
}

void MeshRenderer::SetMeshInstanceID(InstanceID id)
{
    m_MeshInstanceID = id;
    UpdateCachedMesh();
}

Mesh* MeshRenderer::GetAdditionalVertexStreams() const
{
    return m_AdditionalVertexStreams.Get();
}

void MeshRenderer::UpdateCachedMesh()
{
    Mesh* mesh = m_MeshInstanceID != 0 ? PPtr<Mesh>(m_MeshInstanceID).Get() : nullptr;
    if (mesh == m_CachedMesh)
        return;
    // A renderer whose mesh changes leaves its static batch.
    if (m_CachedMesh != nullptr)
        ClearSubsetIndices();
    m_CachedMesh = mesh;
    BoundsChanged();
    m_MeshNode.Unlink();
    if (mesh != nullptr)
        mesh->AddObjectUser(m_MeshNode);
}

void MeshRenderer::SetSubsetIndices(const uint32_t* indices, size_t count)
{
    m_SubsetIndices.clear();
    for (size_t i = 0; i < count; ++i)
        m_SubsetIndices.push_back(indices[i]);
    BoundsChanged();
}

void MeshRenderer::ClearSubsetIndices()
{
    m_SubsetIndices.clear();
    BoundsChanged();
}

void MeshRenderer::BoundsChanged()
{
    m_BoundsDirty = true;
    ++m_BoundsChanges;
}

const AABB& MeshRenderer::GetLocalAABB()
{
    if (!m_BoundsDirty)
        return m_LocalAABB;
    m_BoundsDirty = false;
    if (m_CachedMesh == nullptr)
        m_LocalAABB = AABB();
    else
        m_LocalAABB = ComputeSubsetBounds(*m_CachedMesh, m_SubsetIndices.data(), m_SubsetIndices.size(), m_MaterialCount);
    return m_LocalAABB;
}
