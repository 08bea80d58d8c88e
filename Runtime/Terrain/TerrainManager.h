// The terrain module's one service object: the ordered list of active terrains and the
// operations the rest of the engine reaches through ITerrainManager. The module creates it at
// engine initialisation and frees it at clean-up. Main thread only.
#pragma once

#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/EngineServices/Modules/ITerrainManager.h"
#include "Runtime/Shaders/FastPropertyName.h"

class IntermediateRendererList;

class TerrainManager : public ITerrainManager
{
public:
    TerrainManager();
    ~TerrainManager() override;

    PhysicsKit::HeightField* HeightmapPhysicsShape(Heightmap& heightmap) override;
    Vector3f HeightmapSize(const Heightmap& heightmap) override;
    bool SampleHeight(Object* terrainData, const Vector3f& terrainPosition, const Vector3f& world, float& height) override;
    void CullTerrainsForCamera(Camera& camera, const CullingParameters& parameters) override;
    void ResetTerrainLightmaps() override;
    void AddTerrain(Terrain& terrain) override;
    void RemoveTerrain(Terrain& terrain) override;
    Terrain* FirstTerrain() override;
    const Terrain* const* TerrainList(size_t& count) override;
    void ReleaseTerrainGpuBuffers() override;
    void RestoreTerrainGpuBuffers() override;
    Material* TerrainMaterial(Object* terrain) override;
    const FastPropertyName* MainTexPropertyId() override;
    AABB TerrainWorldBounds(Object* terrain) override;
    AABB TerrainProbeAnchorBounds(Object* terrain) override;
    Mesh* TerrainQuadMesh(Object* terrain) override;
    void CollectTreeNodes(Camera& camera, dynamic_array<RendererSceneNode>& nodes, dynamic_array<AABB>& bounds) override;
    void RegisterTreeLodArrays(Camera& camera, LODGroupManager** table, int tableSize) override;
    void OffsetTerrainLightmapIndices(const int32_t* instanceIDs, size_t count, int staticOffset, int dynamicOffset) override;
    void ShiftTerrainLightmapIndices(int staticThreshold, int staticOffset, int dynamicThreshold, int dynamicOffset) override;
    Zavel::GameObject* CreateTerrainObject(Object* terrainData) override;
    void RefreshTerrainRegistrations() override;
    bool TerrainLightmapScaleOffset(Object* terrain, int which, float out[4]) override;

    // The same cull with the camera's own list of intermediate renderers given (tests).
    void CullTerrains(Camera& camera, uint32_t cullingMask, IntermediateRendererList& list);

private:
    // Insertion order; a terrain appears at most once.
    dynamic_array<Terrain*> m_Terrains;
    FastPropertyName m_MainTex;
};

// The module's manager while the module is installed, else null.
TerrainManager* GetTerrainManager();
// Installs and removes the manager (the module's start-up and clean-up entries).
void CreateTerrainManager();
void DestroyTerrainManager();
