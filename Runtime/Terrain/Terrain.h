// The terrain component (class 218): places a terrain data asset in a scene with its drawing,
// material and lightmap settings. While enabled and active it is listed by the terrain manager,
// which culls it per camera; it keeps one renderer set per camera that sees it, built on first
// sight and freed when unused for more than 100 frames, when it moves, or when its data changes.
// Data changes arrive as TerrainChangedFlags and are applied once per cull. Main thread only.
#pragma once

#include <cstdint>

#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Math/Vector4.h"
#include "Runtime/Meshes/MeshTypes.h"
#include "Runtime/Objects/Behaviour.h"
#include "Runtime/Objects/PPtr.h"

class Camera;
class Material;
class Mesh;
class SplatMaterials;
class TerrainData;
class TerrainPatchRenderer;
class TerrainTreeRenderer;
class DetailRenderer;

// A terrain's renderers for one camera.
struct TerrainCameraRenderers
{
    const Camera* camera = nullptr; // compared, never dereferenced here
    TerrainPatchRenderer* patchRenderer = nullptr;
    TerrainTreeRenderer* treeRenderer = nullptr;
    DetailRenderer* detailRenderer = nullptr;
    int32_t lastUsedFrame = 0;
};

class Terrain : public Behaviour
{
    ZAVEL_DECLARE_OBJECT_CLASS(Terrain, Behaviour, 218)
public:
    enum RenderFlags { kRenderHeightmap = 1, kRenderTrees = 2, kRenderDetails = 4, kRenderAll = 7 };
    // Sets unused for more than this many frames are freed.
    static constexpr uint32_t kUnusedFrameLimit = 100;

    explicit Terrain(MemLabelId label);
    ~Terrain() override;

    template<class TransferFunction> void Transfer(TransferFunction& transfer);

    void CleanupBeforeDelete() override;
    void SetDefaultValues() override { Reset(); }
    void ResetWithOwner() override { Reset(); }
    void AddToManager() override;
    void RemoveFromManager() override;

    void Reset();
    TerrainData* GetTerrainData() const;
    InstanceID GetTerrainDataID() const { return m_TerrainData; }
    void SetTerrainData(InstanceID terrainData);
    void SetMaterialTemplate(InstanceID material);
    InstanceID GetMaterialTemplateID() const { return m_MaterialTemplate; }
    Vector3f GetPosition() const;
    AABB GetBounds() const;

    // The set for the camera (refreshing its last used frame), created when asked and possible;
    // null when the camera does not see the terrain's layer.
    TerrainCameraRenderers* GetRenderersForCamera(const Camera& camera, uint32_t cullingMask, bool create);
    TerrainCameraRenderers* FindRenderers(const Camera& camera);
    size_t GetRendererSetCount() const { return m_Renderers.size(); }
    template<class F> void ForEachRendererSet(F f)
    {
        for (TerrainCameraRenderers& set : m_Renderers)
            f(set);
    }
    void CollectUnusedRenderers();
    void ApplyDirtyFlags();
    void ClearRenderers();
    void OnTerrainChanged(uint32_t flags);
    uint32_t GetDirtyFlags() const { return m_DirtyFlags; }

    // A change of world position since the last cull drops every set; true when it moved.
    bool UpdateCachedPosition();

    void SetLightmapIndex(int index, int which);
    void SetLightmapIndices(uint32_t pair);
    uint32_t GetLightmapIndices() const { return uint32_t(m_LightmapIndex) | uint32_t(m_LightmapIndexDynamic) << 16; }
    int GetLightmapIndex(int which) const { return which == 0 ? m_LightmapIndex : m_LightmapIndexDynamic; }
    Vector4f GetLightmapScaleOffset(int which) const;
    void SetLightmapScaleOffset(const Vector4f& st, int which);
    const Vector4f& GetDynamicUVST() const { return m_DynamicUVST; }
    void SetDynamicUVST(const Vector4f& st) { m_DynamicUVST = st; }

    Material* GetBaseMapMaterial() const;
    SplatMaterials* GetSplatMaterials() const { return m_SplatMaterials; }
    Mesh* GetQuadMesh();

    // Neighbours: left (-x), right (+x), bottom (-z), top (+z).
    enum Side { kLeft = 0, kRight = 1, kBottom = 2, kTop = 3 };
    void SetNeighbor(Side side, Terrain* terrain) { m_Neighbors[side] = PPtr<Terrain>(terrain); }
    Terrain* GetNeighbor(Side side) const { return m_Neighbors[side].Get(); }

    // Settings.
    float m_TreeDistance;
    float m_TreeBillboardDistance;
    float m_TreeCrossFadeLength;
    int32_t m_TreeMaximumFullLODCount;
    float m_DetailObjectDistance;
    float m_DetailObjectDensity;
    float m_HeightmapPixelError;
    float m_SplatMapDistance;
    int32_t m_HeightmapMaximumLOD;
    bool m_CastShadows;
    bool m_DrawHeightmap;
    bool m_DrawTreesAndFoliage;
    int32_t m_ReflectionProbeUsage;
    int32_t m_MaterialType;
    Color32 m_LegacySpecular;
    float m_LegacyShininess;
    bool m_BakeLightProbesForTrees;
    Vector4f m_ChunkDynamicUVST;
    int32_t m_RenderFlags = kRenderAll;
    bool m_CollectDetailPatches = true;

    bool IsRegistered() const { return m_Registered; }
    // The frame count the sets are aged by (null: the time manager's).
    static void SetFrameSourceForTests(int (*source)());

private:
    void DestroyRendererSet(TerrainCameraRenderers& set);
    void ApplyLightmapsTo(TerrainCameraRenderers& set);

    InstanceID m_TerrainData = 0;
    InstanceID m_MaterialTemplate = 0;
    uint16_t m_LightmapIndex = 0xFFFF;
    uint16_t m_LightmapIndexDynamic = 0xFFFF;
    Vector4f m_LightmapTilingOffset = Vector4f(1, 1, 0, 0);
    Vector4f m_LightmapTilingOffsetDynamic = Vector4f(1, 1, 0, 0);
    Vector4f m_DynamicUVST = Vector4f(1, 1, 0, 0);

    bool m_Registered = false;
    bool m_HasLastPosition = false;
    Vector3f m_LastPosition;
    SplatMaterials* m_SplatMaterials = nullptr;
    InstanceID m_QuadMesh = 0;
    PPtr<Terrain> m_Neighbors[4];
    uint32_t m_DirtyFlags = 0;
    dynamic_array<TerrainCameraRenderers> m_Renderers;
};
