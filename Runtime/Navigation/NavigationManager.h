// The engine-wide owner of run-time navigation: the live tiled mesh built from the loaded
// navigation data assets (one surface per asset), its queries, the crowd that moves the agents,
// the carving scheduler, and the registries of active agents and obstacles. Created by the
// navigation settings class at start-up, destroyed at shutdown.
//
// Per frame (main thread):
//   first hook   Update            apply finished carving, update the crowd, write agents back
//   second hook  LateUpdate        obstacle roles (crowd or carving), schedule carving
// Jobs: crowd slices, write-back slices and carve jobs run on the job system's workers; the main
// thread completes every fence before it touches the mesh again.
#pragma once

#include <cstdint>
#include <iterator>
#include <map>

#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Navigation/Carving/CarvingScheduler.h"
#include "Runtime/Navigation/NavMeshTypes.h"

class CrowdSimulation;
class dtNavMesh;
class dtNavMeshQuery;
class HeightMeshQuery;
class NavMeshAgent;
class NavMeshData;
class NavMeshObstacle;
struct dtQueryFilter;

// The native path object behind a managed path (64 bytes with its polygon array).
struct NavMeshPath
{
    int32_t meshVersion = 0;
    int32_t status = 2; // 0 complete, 1 partial, 2 invalid
    dynamic_array<NavPolyRef> polygons = dynamic_array<NavPolyRef>(kMemDynamicArray);
    Vector3f sourcePosition;
    Vector3f targetPosition;
};

// The record a position sample fills; the managed hit struct has this layout (36 bytes).
struct NavMeshHit
{
    Vector3f position;
    Vector3f normal;
    float distance;
    int32_t mask;
    int32_t hit;
};
static_assert(sizeof(NavMeshHit) == 36, "the managed hit record is 36 bytes");

class NavigationManager final : public ICarvingHost
{
public:
    static void Create();
    static void Destroy();

    // Scene entries: an asset is added once however many scenes list it.
    void LoadSceneData(uint32_t sceneHandle, NavMeshData* data);
    void UnloadSceneData(uint32_t sceneHandle);
    // A merged scene's entries become the destination's: its data stays while that scene lives.
    void MoveSceneData(uint32_t fromHandle, uint32_t toHandle);
    void RemoveData(NavMeshData* data);
    int AddData(NavMeshData* data); // surface id, 0 on failure
    void RemoveLoadedSurface(int surfaceId);
    int GetSurfaceCount() const { return int(m_Surfaces.size()); }
    NavMeshData* GetSurfaceData(int index) const;
    int GetSceneEntryCount() const { return int(m_SceneEntries.size()); }
    // The off-mesh connections a surface attached for its asset's links (0 past the end).
    NavPolyRef GetSurfaceOffMeshConnection(int surfaceId, int index) const;

    void RegisterAgent(NavMeshAgent& agent);
    void UnregisterAgent(NavMeshAgent& agent);
    void RegisterObstacle(NavMeshObstacle& obstacle);
    void UnregisterObstacle(NavMeshObstacle& obstacle);
    int GetAgentCount() const { return int(m_Agents.size()); }
    // A scene's objects are activated before its navigation data is added: an agent activated
    // meanwhile without a mesh waits for the data instead of reporting at once. The end of the
    // activation reports it for each agent that still has no mesh.
    void BeginSceneActivation();
    void EndSceneActivation();
    bool DeferNoMeshWarning();
    int GetObstacleCount() const { return int(m_Obstacles.size()); }
    // Obstacle roles, for inspection: the slots it holds (-1 = none).
    int GetObstacleCarvingSlot(const NavMeshObstacle& obstacle) const;
    int GetObstacleCrowdSlot(const NavMeshObstacle& obstacle) const;

    bool SamplePosition(const Vector3f& position, NavMeshHit& hit, const dtQueryFilter& filter, float maxDistance) const;
    int CalculatePath(NavMeshPath& path, const Vector3f& source, const Vector3f& target, const dtQueryFilter& filter) const;
    int CalculateCorners(Vector3f* corners, int maxCorners, const NavMeshPath& path) const;

    // Frame hooks. Update reads the frame delta from the time source; the explicit form is the
    // same work with a given delta.
    void Update();
    void UpdateWithDeltaTime(float dt);
    void LateUpdate();
    void UpdateObstacles(float dt);
    void UpdateCarving();

    CrowdSimulation* GetCrowd() const { return m_Crowd; }
    CarvingScheduler* GetCarving() const { return m_Carving; }
    const dtNavMesh* GetMesh() const { return m_Mesh; }
    const dtNavMeshQuery* GetQuery() const { return m_Query; }
    const Vector3f& GetQueryExtents() const { return m_QueryExtents; }
    int GetNextSurfaceId() const { return m_NextSurfaceId; }

    // ICarvingHost
    void GetCarveParams(float& walkableHeight, float& walkableRadius, float& tileSize) const override;
    void ListBakedTiles(dynamic_array<BakedTileInfo>& out) const override;
    bool FindBakedTile(int surfaceId, int x, int y, const unsigned char** data, int* size) const override;
    void RestoreBakedTile(int surfaceId, int x, int y) override;
    void RemoveTileAt(int surfaceId, int x, int y) override;
    bool AddCarvedTile(unsigned char* data, int size, int surfaceId) override;

private:
    struct ObstacleEntry
    {
        NavMeshObstacle* obstacle;
        int carvingSlot;
        int crowdSlot;
    };
    struct TileCoord
    {
        int32_t x, y;
    };
    struct LoadedSurface
    {
        NavMeshData* data = nullptr;
        dynamic_array<TileCoord> tiles = dynamic_array<TileCoord>(kMemAI);
        dynamic_array<NavPolyRef> offMeshConnections = dynamic_array<NavPolyRef>(kMemAI);
    };
    struct SceneMeshEntry
    {
        uint32_t sceneHandle;
        NavMeshData* data;
    };

    NavigationManager();
    ~NavigationManager();

    void CreateMesh(NavMeshData& data);
    bool CreateCrowd(float reach);
    int LoadTiles(NavMeshData& data);
    void ClearNavMesh();
    void PlaceUnplacedAgents();
    void RemoveObstacleSlots(ObstacleEntry& entry);
    void InstallJobRunners();

    float m_TileSize = 0, m_WalkableHeight = 0, m_WalkableRadius = 0, m_WalkableClimb = 0, m_CellSize = 0;
    Vector3f m_QueryExtents;
    float m_PredictionTime = 2.0f;
    int m_PathIterationsPerFrame = 100;
    dynamic_array<NavMeshAgent*> m_Agents = dynamic_array<NavMeshAgent*>(kMemDynamicArray);
    dynamic_array<ObstacleEntry> m_Obstacles = dynamic_array<ObstacleEntry>(kMemDynamicArray);
    CrowdSimulation* m_Crowd = nullptr;
    CarvingScheduler* m_Carving = nullptr;
    dtNavMesh* m_Mesh = nullptr;
    dtNavMeshQuery* m_Query = nullptr;
    HeightMeshQuery* m_HeightQuery = nullptr;
    int m_NextSurfaceId = 0;
    bool m_SceneActivating = false;
    int m_DeferredNoMeshWarnings = 0;
    std::map<int, LoadedSurface> m_Surfaces;
    dynamic_array<SceneMeshEntry> m_SceneEntries = dynamic_array<SceneMeshEntry>(kMemDynamicArray);
};

// Between NavigationManager::Create and Destroy; null otherwise.
NavigationManager* GetNavigationManagerPtr();
NavigationManager& GetNavigationManager();

// What the player loop calls: its two navigation slots read these (set while the manager exists).
struct NavigationPlayerLoopHooks
{
    void (*update)() = nullptr;
    void (*lateUpdate)() = nullptr;
};
NavigationPlayerLoopHooks& GetNavigationPlayerLoopHooks();
