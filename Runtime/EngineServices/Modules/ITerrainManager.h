// The terrain module's service as the rest of the engine sees it. Culling, lighting, GI,
// navigation and the terrain collider include only this header and reach the one implementation
// through GetITerrainManager (ModuleInterfaces.h), doing nothing when it is null; none of them
// links the terrain module. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Graphics/RendererScene.h"

class Object;
class Camera;
class Material;
class Mesh;
class Terrain;
class Heightmap;
class LODGroupManager;
struct AABB;
struct Vector3f;
struct CullingParameters;
struct FastPropertyName;
class BaseRenderer;
namespace Zavel { class GameObject; }
namespace PhysicsKit { class HeightField; }

class ITerrainManager
{
public:
    virtual ~ITerrainManager() {}

    // The heightmap's physics height field, built on first request (null without physics).
    virtual PhysicsKit::HeightField* HeightmapPhysicsShape(Heightmap& heightmap) = 0;
    // (x spacing x (width - 1), height scale, z spacing x (height - 1)).
    virtual Vector3f HeightmapSize(const Heightmap& heightmap) = 0;
    // Height of the terrain data placed at terrainPosition under world.x, world.z; false (and
    // `height` untouched) for anything but terrain data or a point off the terrain.
    virtual bool SampleHeight(Object* terrainData, const Vector3f& terrainPosition, const Vector3f& world,
                              float& height) = 0;
    virtual void CullTerrainsForCamera(Camera& camera, const CullingParameters& parameters) = 0;
    // Every live scene terrain loses its lightmap indices and tiling offsets.
    virtual void ResetTerrainLightmaps() = 0;
    virtual void AddTerrain(Terrain& terrain) = 0;
    virtual void RemoveTerrain(Terrain& terrain) = 0;
    virtual Terrain* FirstTerrain() = 0;
    // The listed terrains in the order they were added; valid until the next add or remove.
    virtual const Terrain* const* TerrainList(size_t& count) = 0;
    virtual void ReleaseTerrainGpuBuffers() = 0;
    virtual void RestoreTerrainGpuBuffers() = 0;
    // The material that stands for a terrain in GI and meta passes (its base-map material).
    virtual Material* TerrainMaterial(Object* terrain) = 0;
    virtual const FastPropertyName* MainTexPropertyId() = 0;
    virtual AABB TerrainWorldBounds(Object* terrain) = 0;
    virtual AABB TerrainProbeAnchorBounds(Object* terrain) = 0;
    // The unit quad the GI code draws for a terrain.
    virtual Mesh* TerrainQuadMesh(Object* terrain) = 0;
    // Appends to the camera's separate tree lists one scene node and world box per mesh tree that
    // the terrains drew for it in their last culling (none is created here).
    virtual void CollectTreeNodes(Camera& camera, dynamic_array<RendererSceneNode>& nodes, dynamic_array<AABB>& bounds) = 0;
    // Puts each drawing terrain's tree LOD group array for the camera at its index of the table.
    virtual void RegisterTreeLodArrays(Camera& camera, LODGroupManager** table, int tableSize) = 0;
    // Loaded terrains among the objects move their static index by staticOffset (when at most
    // 0xFFFD) and their dynamic index by dynamicOffset (when below 0xFFFE).
    virtual void OffsetTerrainLightmapIndices(const int32_t* instanceIDs, size_t count, int staticOffset,
                                              int dynamicOffset) = 0;
    // Listed terrains: an index at or above its threshold and below 0xFFFE moves by its offset.
    virtual void ShiftTerrainLightmapIndices(int staticThreshold, int staticOffset, int dynamicThreshold,
                                             int dynamicOffset) = 0;
    virtual Zavel::GameObject* CreateTerrainObject(Object* terrainData) = 0;
    virtual void RefreshTerrainRegistrations() = 0;
    // The terrain's lightmap scale (x, y) and offset (z, w) of kind `which` (0 baked, 1 real-time,
    // composed with its dynamic UV scale-offset); false for anything but a terrain.
    virtual bool TerrainLightmapScaleOffset(Object* terrain, int which, float out[4]) = 0;
};
