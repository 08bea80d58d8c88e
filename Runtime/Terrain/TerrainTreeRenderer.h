// Draws a terrain's trees for one camera: near trees as their prototype meshes with wind bending,
// tint, scale and a cross-fade, farther trees as camera-facing billboards textured by the tree
// imposter and batched per leaf of the cull tree, trees beyond the tree distance not at all.
// Main thread only (camera culling).
#pragma once

#include <cstdint>

#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Graphics/RendererScene.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Objects/ObjectDefines.h"

class Camera;
class IntermediateRendererList;
class LODGroupManager;
class Material;
class TreeIntermediateRenderer;
class TreeDatabase;
class TreeImposter;
struct TreeCullNode;
struct Plane;
namespace Shaders { class ShaderPropertySheet; }

// A directional light as the tree shaders see it.
struct TreeLight
{
    Vector3f forward; // the light's rotation applied to (0, 0, 1)
    ColorRGBAf color;
};

class TerrainTreeRenderer
{
public:
    static constexpr int kLeafCapacity = 500;

    TerrainTreeRenderer(TreeDatabase& database, const Vector3f& position);
    ~TerrainTreeRenderer();
    TerrainTreeRenderer(const TerrainTreeRenderer&) = delete;
    TerrainTreeRenderer& operator=(const TerrainTreeRenderer&) = delete;

    // Draws into `list` (the camera's intermediate renderers) for this frame.
    void Render(Camera& camera, const TreeLight* lights, int lightCount, int layer, float treeDistance, float billboardDistance,
                float crossFadeLength, IntermediateRendererList& list);
    // The same with explicit view: used by Render and by tools that have no camera object. The
    // imposter's images follow `camera` when one is given.
    void RenderFromView(const Vector3f& cameraPosition, const Vector3f& cameraForward, const Plane* planes, int planeCount,
                        const TreeLight* lights, int lightCount, int layer, float treeDistance, float billboardDistance,
                        float crossFadeLength, IntermediateRendererList* list, Camera* camera = nullptr);
    // The data's trees changed: the cull tree is rebuilt now, the mesh trees on the next render.
    void RequestRebuild();
    // One instance renderer per mesh tree whose prototype mesh resolves; ReleaseInstanceRenderers
    // destroys them all and rewinds the arena.
    void BuildInstanceRenderers();
    void ReleaseInstanceRenderers();
    // Copies of the scene node and world box of each mesh tree of the last render, appended.
    void AppendSceneNodes(dynamic_array<RendererSceneNode>& nodes, dynamic_array<AABB>& bounds) const;
    // Registered with cameras; mesh trees use no LOD group.
    LODGroupManager& LodGroupArray() { return *m_LodGroups; }
    int32_t GetLayer() const { return m_Layer; }
    // The instance renderer of a tree, or null (no mesh, or not built yet).
    TreeIntermediateRenderer* GetInstanceRenderer(int32_t instance) const;
    const RendererSceneNode* GetInstanceNode(int32_t instance) const;
    size_t GetInstanceRendererCount() const;
    void ReloadTrees() { RequestRebuild(); }
    int GetReloadCount() const { return m_Reloads; }

    TreeDatabase* GetDatabase() const { return m_Database; }
    const Vector3f& GetPosition() const { return m_Position; }
    TreeImposter* GetImposter() const { return m_Imposter; }
    Material* GetBillboardMaterial() const;
    const dynamic_array<int32_t>& GetMeshTrees() const { return m_MeshTrees; }
    const dynamic_array<TreeCullNode*>& GetVisibleLeaves() const { return m_VisibleLeaves; }
    const dynamic_array<int32_t>& GetBillboards() const { return m_Billboards; }
    TreeCullNode* GetCullTree() const { return m_CullTree; }
    // The cross-fade value of the last render for a mesh tree (1 inside the billboard distance).
    float GetLastFade(int32_t instance) const;
    // The mesh-tree properties of the last render, or null.
    const Shaders::ShaderPropertySheet* GetTreeProperties(int32_t instance) const;
    void DestroyBillboardMeshes();

private:
    class Arena;
    void AnimateMeshTree(int32_t instance, float nearDistance, float fade, const Vector3f& forward, float squash, double time);

    TreeDatabase* m_Database = nullptr;
    Vector3f m_Position;
    Vector3f m_TerrainSize;
    InstanceID m_BillboardMaterial = 0;
    Shaders::ShaderPropertySheet* m_BillboardProperties = nullptr;
    int32_t m_Layer = -1;
    TreeCullNode* m_CullTree = nullptr;
    dynamic_array<int32_t> m_MeshTrees{kMemTerrain};
    dynamic_array<int32_t> m_Billboards{kMemTerrain};
    InstanceID m_BillboardListMesh = 0;
    dynamic_array<TreeCullNode*> m_VisibleLeaves{kMemTerrain};
    TreeImposter* m_Imposter = nullptr;
    int32_t m_ColorSpace = 0;
    Arena* m_Arena = nullptr;
    bool m_RebuildRequested = false;
    dynamic_array<int32_t> m_InstanceToRenderer{kMemTerrain}; // -1: no instance renderer
    // One node and world box per instance renderer, in creation order.
    dynamic_array<RendererSceneNode> m_TreeNodes{kMemTerrain};
    dynamic_array<AABB> m_TreeBounds{kMemTerrain};
    LODGroupManager* m_LodGroups = nullptr;
    dynamic_array<InstanceID> m_PrototypeMeshes{kMemTerrain};
    // Per instance: the cross-fade of the last render (mesh trees only).
    dynamic_array<float> m_Fades{kMemTerrain};
    int m_Reloads = 0;
};
