/*
 * Implements the renderer of one mesh tree. It borrows the material list and the mesh, owns its
 * property sheet, and answers the render loops' questions about layer, materials and subsets. Node
 * creation and drawing depend on m_Mesh, which SetMesh links to the mesh's list of users so that
 * it can be cleared when the mesh is destroyed.
 */
#include "Runtime/Terrain/TreeInstanceRenderer.h"

#include <new>

#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Meshes/Mesh.h"
#include "Runtime/Shaders/MaterialObject.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"
#include "Runtime/Terrain/TerrainTreeRenderer.h"

TreeIntermediateRenderer::TreeIntermediateRenderer(Kind kind, TerrainTreeRenderer& owner, int32_t instance)
    : m_Kind(kind), m_TreeRenderer(&owner), m_Instance(instance)
{
}

// The node can be in one mesh's list at a time, so it leaves the old list before it enters the new
// one. Null just detaches.
void TreeIntermediateRenderer::SetMesh(Mesh* mesh)
{
    if (mesh == m_Mesh)
        return;
    if (m_MeshNode.IsLinked())
        m_MeshNode.Unlink();
    m_Mesh = mesh;
    if (mesh != nullptr)
        mesh->AddIntermediateUser(m_MeshNode);
}

LegacyTreeInstanceRenderer::LegacyTreeInstanceRenderer(TerrainTreeRenderer& owner, int32_t instance, Mesh* mesh,
                                                       const dynamic_array<Material*, alignof(Material*)>* materials,
                                                       const Matrix4x4f& transform, const AABB& localBounds)
    : TreeIntermediateRenderer(kLegacyTree, owner, instance), m_Materials(materials)
{
    // The list is kept by pointer, not copied, so it must outlive this renderer. An empty list or
    // a null first material gives material ID 0.
    const Material* first = materials != nullptr && !materials->empty() ? (*materials)[0] : nullptr;
    Initialize(transform, localBounds, first != nullptr ? first->GetInstanceID() : 0, 0, 1, true);
    SetMesh(mesh);
    void* mem = MemAlloc(sizeof(Shaders::ShaderPropertySheet), 16, kMemShader, 0, __FILE__, __LINE__);
    m_CustomProperties = new (mem) Shaders::ShaderPropertySheet(kMemTerrain);
}

void LegacyTreeInstanceRenderer::DrawSubMesh(int subsetIndex, const RendererDrawContext& context)
{
    // The render loops hand the custom properties to the device with the pass; a pass that names
    // its channels gets exactly those.
    if (m_Mesh != nullptr && context.device != nullptr)
        DrawMeshSubset(*context.device, *m_Mesh, subsetIndex, nullptr, context.channels);
}

int LegacyTreeInstanceRenderer::AddAsRenderNode(RenderNodeQueue& queue, int callerValue0, int callerValue1, int tagID)
{
    // -1 means that no node was added.
    return m_Mesh != nullptr ? AddIntermediateMeshRenderNode(*this, *m_Mesh, queue, callerValue0, callerValue1, tagID) : -1;
}

void LegacyTreeInstanceRenderer::DrawMultiple(const RendererBatchInstance* instances, int count, const RendererDrawContext& context)
{
    DrawIntermediateMeshesMultiple(instances, count, context);
}

int LegacyTreeInstanceRenderer::GetLayer() const { return m_TreeRenderer->GetLayer(); }

int LegacyTreeInstanceRenderer::GetMaterialCount() const { return m_Materials != nullptr ? int(m_Materials->size()) : 0; }

int32_t LegacyTreeInstanceRenderer::GetMaterialID(int index) const
{
    // Index out of range, missing list and null material all give 0.
    if (m_Materials == nullptr || index < 0 || size_t(index) >= m_Materials->size())
        return 0;
    const Material* m = (*m_Materials)[size_t(index)];
    return m != nullptr ? m->GetInstanceID() : 0;
}
