/*
 * Keeps one navigation mesh, with its queries, crowd and carving scheduler, and feeds it from
 * baked assets. The first asset added creates the mesh and fixes the bake settings; later ones
 * must match and become further surfaces, and removing the last surface tears the mesh down while
 * agents and obstacles stay registered. Each frame, Update applies finished carving, steps the
 * crowd and writes agents back to their transforms, then LateUpdate refreshes obstacles and starts
 * new carving. Carve jobs read the baked tiles, so code that changes the set of surfaces first
 * completes them.
 */
#include "Runtime/Navigation/NavigationManager.h"

#include <algorithm>
#include <cmath>

#include "Runtime/Core/Jobs/JobScheduler.h"
#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Core/Memory/MemoryManager.h"
#include "Runtime/Navigation/Crowd/CrowdSimulation.h"
#include "Runtime/Navigation/HeightMeshQuery.h"
#include "Runtime/Navigation/NavigationLog.h"
#include "Runtime/Navigation/NavMesh.h"
#include "Runtime/Navigation/NavMeshAgent.h"
#include "Runtime/Navigation/NavMeshAlloc.h"
#include "Runtime/Navigation/NavMeshData.h"
#include "Runtime/Navigation/NavMeshObstacle.h"
#include "Runtime/Navigation/NavMeshQuery.h"
#include "Runtime/Objects/GameManager.h"
#include "Runtime/Objects/Transform.h"
#include "Runtime/Physics/PhysicsTime.h"

// =====================================================================================
// [SECTION] Globals, memory hooks and job runners
// =====================================================================================
namespace
{
// Null before Create and after Destroy; GetNavigationManager dereferences it unchecked, so code
// that may run outside that span uses the pointer version.
NavigationManager* s_Manager = nullptr;

// Memory has to be freed under the label it was allocated with, hence separate pairs for lasting
// and temporary blocks.
void* HookAlloc(size_t size) { return MemAlloc(size, 16, kMemAI, 0, __FILE__, __LINE__); }
void* HookRealloc(void* p, size_t size) { return MemRealloc(p, size, 16, kMemAI, 0, __FILE__, __LINE__); }
void HookFree(void* p) { MemFree(p, kMemAI); }
void* HookTempAlloc(size_t size) { return MemAlloc(size, 16, kMemTempAlloc, 0, __FILE__, __LINE__); }
void HookTempFree(void* p) { MemFree(p, kMemTempAlloc); }
const NavAllocHooks kHooks = { &HookAlloc, &HookRealloc, &HookFree, &HookTempAlloc, &HookTempFree };

// Both runners hand each index to one job of a for-each group and wait for all of them; without a
// job system (tools, some tests) they are plain loops.
struct IndexedCall
{
    void (*fn)(void* data, int index);
    void* data;
};
void RunIndexed(void* p, unsigned index)
{
    const IndexedCall* call = static_cast<const IndexedCall*>(p);
    call->fn(call->data, int(index));
}
// Returns only when every index has been handled, so callers may pass data that lives on their
// stack. A single item runs inline, as a job would gain nothing.
void RunOnJobs(void (*fn)(void*, int), void* data, int count)
{
    if (count <= 0)
        return;
    if (JobScheduler::Get() == nullptr || count == 1)
    {
        for (int i = 0; i < count; ++i)
            fn(data, i);
        return;
    }
    // This local is read by the jobs, which is valid only because the fence is completed before
    // the function returns.
    IndexedCall call = { fn, data };
    JobFence fence;
    ScheduleJobForEach(fence, &RunIndexed, &call, count);
    CompleteJobFence(fence);
}
void CrowdRunner(void*, CrowdJobFunc fn, void* data, int count) { RunOnJobs(fn, data, count); }

// The write-back slices: one static block, so only one write-back runs at a time.
struct WriteBackSlice
{
    NavMeshAgent** agents;
    Transform** transforms;
    int* masks;
    int count;
    float dt;
};
enum { kMaxWriteBackSlices = 16 };
WriteBackSlice s_WriteBackSlices[kMaxWriteBackSlices];

// Runs on worker threads. Each slice covers its own range of agents, transforms and masks, so no
// two jobs write the same element; listeners are told later, on the calling thread.
void WriteBackJob(void* data, unsigned index)
{
    const WriteBackSlice& s = static_cast<WriteBackSlice*>(data)[index];
    for (int i = 0; i < s.count; ++i)
    {
        s.masks[i] = s.agents[i]->UpdateTransform(s.dt);
        s.transforms[i] = s.agents[i]->GetGameObjectPtr() ? s.agents[i]->GetGameObject().GetTransformPtr() : nullptr;
    }
}

void ManagerUpdateHook()
{
    if (s_Manager)
        s_Manager->Update();
}
void ManagerLateUpdateHook()
{
    if (s_Manager)
        s_Manager->LateUpdate();
}

const Vector3f kInfinity3(INFINITY, INFINITY, INFINITY);
} // namespace

NavigationManager* GetNavigationManagerPtr() { return s_Manager; }
NavigationManager& GetNavigationManager() { return *s_Manager; }

NavigationPlayerLoopHooks& GetNavigationPlayerLoopHooks()
{
    static NavigationPlayerLoopHooks s_Hooks;
    return s_Hooks;
}

// =====================================================================================
// [SECTION] Life cycle
// =====================================================================================
NavigationManager::NavigationManager() { SetNavAllocHooks(&kHooks); }

// Tears down in dependency order: the mesh goes first, which also finishes running carve jobs,
// then the obstacles leave the crowd and the scheduler while both still exist, and only then are
// those two deleted.
NavigationManager::~NavigationManager()
{
    ClearNavMesh();
    for (ObstacleEntry& e : m_Obstacles)
        RemoveObstacleSlots(e);
    delete m_Crowd;
    m_Crowd = nullptr;
    delete m_Carving;
    m_Carving = nullptr;
    // Components that outlive the manager are no longer registered anywhere.
    for (NavMeshAgent* agent : m_Agents)
        agent->SetRegistryIndex(-1);
    for (ObstacleEntry& e : m_Obstacles)
        e.obstacle->SetRegistryIndex(-1);
    // Comes last, because what is destroyed above must be freed through the same hooks that
    // allocated it.
    SetNavAllocHooks(nullptr);
}

// A second call does nothing while a manager exists, so the hooks and the pointer always belong to
// one instance.
void NavigationManager::Create()
{
    if (s_Manager != nullptr)
        return;
    s_Manager = new NavigationManager();
    GetNavigationPlayerLoopHooks().update = &ManagerUpdateHook;
    GetNavigationPlayerLoopHooks().lateUpdate = &ManagerLateUpdateHook;
}

void NavigationManager::Destroy()
{
    // The loop hooks are cleared first so that no frame callback can start on a manager being
    // deleted.
    GetNavigationPlayerLoopHooks() = NavigationPlayerLoopHooks();
    delete s_Manager;
    s_Manager = nullptr;
}

// =====================================================================================
// [SECTION] Scene entries and surfaces
// =====================================================================================
void NavigationManager::LoadSceneData(uint32_t sceneHandle, NavMeshData* data)
{
    if (data == nullptr)
        return;
    // Several scenes may name the same asset. Its tiles are attached for the first one only, and
    // each scene adds an entry that acts as a reference to it.
    bool listed = false;
    for (const SceneMeshEntry& e : m_SceneEntries)
        listed = listed || e.data == data;
    if (!listed)
        AddData(data);
    m_SceneEntries.push_back(SceneMeshEntry{ sceneHandle, data });
}

void NavigationManager::UnloadSceneData(uint32_t sceneHandle)
{
    // The assets are gathered first and removed afterwards, because RemoveData edits
    // m_SceneEntries itself.
    dynamic_array<NavMeshData*> collected(kMemTempAlloc);
    for (size_t i = 0; i < m_SceneEntries.size();)
    {
        if (m_SceneEntries[i].sceneHandle != sceneHandle)
        {
            ++i;
            continue;
        }
        collected.push_back(m_SceneEntries[i].data);
        // The last entry fills the gap, so i stays put and the moved entry is examined next.
        m_SceneEntries[i] = m_SceneEntries.back();
        m_SceneEntries.pop_back();
    }
    for (NavMeshData* data : collected)
    {
        // An asset goes only when no remaining scene entry names it: if scenes 1 and 2 share it,
        // unloading 1 leaves its surface loaded.
        bool stillUsed = false;
        for (const SceneMeshEntry& e : m_SceneEntries)
            stillUsed = stillUsed || e.data == data;
        if (!stillUsed)
            RemoveData(data);
    }
}

void NavigationManager::MoveSceneData(uint32_t fromHandle, uint32_t toHandle)
{
    for (SceneMeshEntry& e : m_SceneEntries)
        if (e.sceneHandle == fromHandle)
            e.sceneHandle = toHandle;
}

void NavigationManager::RemoveData(NavMeshData* data)
{
    // Ids are copied out before anything is removed, since RemoveLoadedSurface erases from the map
    // this loop walks.
    dynamic_array<int> ids(kMemTempAlloc);
    for (const auto& [id, surface] : m_Surfaces)
        if (surface.data == data)
            ids.push_back(id);
    for (int id : ids)
        RemoveLoadedSurface(id);

    dynamic_array<uint32_t> handles(kMemTempAlloc);
    for (const SceneMeshEntry& e : m_SceneEntries)
        if (e.data == data)
            handles.push_back(e.sceneHandle);
    for (uint32_t h : handles)
        for (size_t i = 0; i < m_SceneEntries.size();)
        {
            if (m_SceneEntries[i].sceneHandle == h)
            {
                m_SceneEntries[i] = m_SceneEntries.back();
                m_SceneEntries.pop_back();
            }
            else
                ++i;
        }
}

// Returns the new surface id, or 0 on failure; ids start at 1, so 0 is never a real surface.
int NavigationManager::AddData(NavMeshData* data)
{
    if (data == nullptr)
        return 0;
    if (m_Mesh == nullptr)
    {
        CreateMesh(*data);
        if (m_Mesh == nullptr)
            return 0;
    }
    else
    {
        // All surfaces share one mesh and one set of agent dimensions, so these four values must
        // agree to within 0.00001: a radius of 0.5 against 0.50002 is refused. Cell size is not
        // compared; the first asset's value stays in use.
        const NavMeshParams& p = data->m_NavMeshParams;
        if (std::fabs(p.tileSize - m_TileSize) > 1e-5f || std::fabs(p.walkableHeight - m_WalkableHeight) > 1e-5f ||
            std::fabs(p.walkableRadius - m_WalkableRadius) > 1e-5f || std::fabs(p.walkableClimb - m_WalkableClimb) > 1e-5f)
        {
            NavReportError("Loading additional NavMesh failed. NavMeshes must be baked using identical bake settings.");
            return 0;
        }
    }
    const int id = LoadTiles(*data);
    if (id == 0)
    {
        // When the first asset fails to load, the empty mesh is dropped again, so the next asset
        // can set its own bake settings instead of being compared with those of the failed one.
        if (m_Surfaces.empty())
            ClearNavMesh();
        return 0;
    }
    PlaceUnplacedAgents();
    return id;
}

// Picks up agents that were registered while there was no mesh as well as those ClearNavMesh took
// out of the crowd.
void NavigationManager::PlaceUnplacedAgents()
{
    for (size_t i = 0; i < m_Agents.size(); ++i)
        if (!m_Agents[i]->IsPlaced())
            m_Agents[i]->Place();
}

// Either builds the mesh, query, height query and crowd completely or leaves none of the first
// three behind. Other methods rely on this: a non-null m_Query implies that the mesh, height query
// and crowd are there too.
void NavigationManager::CreateMesh(NavMeshData& data)
{
    ClearNavMesh();
    if (data.m_NavMeshTiles.empty())
        return;
    const NavMeshParams& p = data.m_NavMeshParams;
    m_TileSize = p.tileSize;
    m_WalkableHeight = p.walkableHeight;
    m_WalkableRadius = p.walkableRadius;
    m_WalkableClimb = p.walkableClimb;
    m_CellSize = p.cellSize;
    m_QueryExtents = Vector3f(m_WalkableRadius, m_WalkableHeight, m_WalkableRadius);

    // Each branch of the chain runs only when the steps before it succeeded, so stage names the
    // first step that failed and stays null when all went well.
    const char* stage = nullptr;
    m_Mesh = dtNavMesh::Create();
    if (m_Mesh == nullptr)
        stage = "Out of memory";
    else if (NavStatusFailed(m_Mesh->Init(p)))
        stage = "Initialization";
    else if ((m_Query = dtNavMeshQuery::Create(m_Mesh, 4096)) == nullptr)
        stage = "Query allocation";
    else if ((m_HeightQuery = new (std::nothrow) HeightMeshQuery()) == nullptr)
        stage = "Height query allocation";
    else
    {
        // The search height is slightly more than the climb: a climb of 0.4 gives 0.42.
        m_HeightQuery->SetSearchParameters(1.05f * m_WalkableClimb, m_CellSize);
        if (!CreateCrowd(10.0f * m_WalkableRadius))
            stage = "Crowd initialization";
    }
    if (stage != nullptr)
    {
        NavReportError(FormatLogString("Creating NavMesh failed: '%s'", stage).c_str());
        // Frees whatever part of the chain was already built and resets the pointers, which
        // AddData reads as failure.
        ClearNavMesh();
        return;
    }
    // The scheduler is created with the first mesh and kept when meshes are cleared; only the
    // destructor deletes it.
    if (m_Carving == nullptr)
    {
        m_Carving = new CarvingScheduler(this);
    }
}

// The crowd object is made once and survives mesh changes, so later calls only hand it the new
// mesh, height query and reach.
bool NavigationManager::CreateCrowd(float reach)
{
    if (m_Crowd == nullptr)
    {
        m_Crowd = new CrowdSimulation();
        if (!m_Crowd->Init(4))
            return false;
        static const uint8_t kQuality[4][3] = { { 5, 2, 1 }, { 5, 2, 2 }, { 7, 2, 3 }, { 7, 3, 3 } };
        // Setting 0 is left as it is and serves as the template: settings 1 to 4 copy it and
        // replace divisions, rings and depth. Row 0 of the table therefore becomes setting 1.
        const AvoidanceSettings base = m_Crowd->GetAvoidanceSettings(0);
        for (int i = 0; i < 4; ++i)
        {
            AvoidanceSettings s = base;
            s.divisions = kQuality[i][0];
            s.rings = kQuality[i][1];
            s.depth = kQuality[i][2];
            m_Crowd->SetAvoidanceSettings(i + 1, s);
        }
    }
    m_Crowd->SetPredictionTime(m_PredictionTime);
    m_Crowd->SetPathIterationsPerFrame(m_PathIterationsPerFrame);
    return m_Crowd->SetNavMesh(m_Mesh, m_HeightQuery, 4096, reach);
}

// Attaches all tiles of one asset under a new surface id, then its height data and off-mesh links.
// One bad tile fails the whole asset.
int NavigationManager::LoadTiles(NavMeshData& data)
{
    // Carve jobs read the registry of baked tiles.
    if (m_Carving)
        m_Carving->CompleteAndApply();
    // ClearNavMesh resets the counter to 0, so numbering starts again at 1 with every new mesh; an
    // id must not be kept across a clear.
    const int id = m_NextSurfaceId == 0 ? 1 : m_NextSurfaceId;
    m_NextSurfaceId = id + 1;

    LoadedSurface surface;
    surface.data = &data;
    for (size_t i = 0; i < data.m_NavMeshTiles.size(); ++i)
    {
        dynamic_array<unsigned char>& bytes = data.m_NavMeshTiles[i].m_MeshData;
        // An empty tile is skipped without failing the load, so surface.tiles can be shorter than
        // the asset's tile list.
        if (bytes.empty())
            continue;
        NavPolyRef ref = 0;
        std::string fault;
        // Flag 0 means the mesh does not own the bytes: it points straight into the asset, which
        // must stay alive with its buffers unmoved until the surface is removed.
        const NavStatus status = m_Mesh->AttachTile(bytes.data(), int(bytes.size()), 0, uint32_t(id), &ref, &fault);
        if (NavStatusFailed(status))
        {
            if (NavStatusDetail(status, kNavWrongMagic) || NavStatusDetail(status, kNavWrongVersion))
                NavReportError("Loading NavMesh failed - wrong format. Please rebake the NavMesh.");
            else if (NavStatusDetail(status, kNavOutOfMemory))
                NavReportError("Loading NavMesh failed - out of memory.");
            else
            {
                NavReportError(FormatLogString("Loading NavMesh tile #%i failed. Error code: %x", int(i), status).c_str());
                // What the tile checks found goes on a line of its own, after the error itself.
                if (!fault.empty())
                    ReportLogMessage(FormatLogString("NavMesh tile #%i: %s", int(i), fault.c_str()).c_str(), 0, "", 0, kLogModeLog, 0);
            }
            // The tiles attached so far point into this asset's bytes and belong to no surface:
            // they go now, not when the bytes are freed under them.
            for (const TileCoord& t : surface.tiles)
                m_Mesh->DetachTile(m_Mesh->TileRefAt(t.x, t.y, uint32_t(id)), nullptr, nullptr);
            return 0;
        }
        const dtMeshTile* tile = m_Mesh->TileByRef(ref);
        // Coordinates are remembered rather than the reference, because carving can replace the
        // tile at a position and the reference would then be stale.
        surface.tiles.push_back(TileCoord{ tile->header->x, tile->header->y });
    }
    // Height data and links are added only after all tiles are in, so the failure branch above has
    // nothing but tiles to undo.
    m_HeightQuery->AddSurface(id, data.m_HeightMeshes.data(), int(data.m_HeightMeshes.size()), data.m_Heightmaps.data(),
                              int(data.m_Heightmaps.size()));
    for (const AutoOffMeshLinkData& link : data.m_OffMeshLinks)
    {
        // The stored area is a byte; the mesh indexes 32-entry cost tables with it.
        NavOffMeshConnectionParams params = MakeOffMeshParams(link);
        // Area 33, for instance, becomes 33 & 31 = 1.
        params.area = uint8_t(NavAreaIndex(params.area));
        if (NavPolyRef r = m_Mesh->AttachOffMeshConnection(params))
            surface.offMeshConnections.push_back(r);
    }
    m_Surfaces.emplace(id, std::move(surface));
    if (m_Carving)
        m_Carving->MarkSurfaceLoaded(id);
    return id;
}

void NavigationManager::RemoveLoadedSurface(int surfaceId)
{
    // Jobs must finish before the surface goes, since they may still be reading its baked tiles;
    // their results are applied now and removed below with the rest.
    if (m_Carving)
        m_Carving->CompleteAndApply();
    auto it = m_Surfaces.find(surfaceId);
    if (it == m_Surfaces.end())
        return;
    m_HeightQuery->RemoveSurface(surfaceId);
    // Looking up by coordinate and surface finds whatever sits there now, baked or carved; a zero
    // reference means carving has left that position empty.
    for (const TileCoord& t : it->second.tiles)
        if (NavPolyRef ref = m_Mesh->TileRefAt(t.x, t.y, uint32_t(surfaceId)))
            m_Mesh->DetachTile(ref, nullptr, nullptr);
    for (NavPolyRef c : it->second.offMeshConnections)
        m_Mesh->DetachOffMeshConnection(c);
    m_Surfaces.erase(it);
    // The map entry is already erased here, so the last surface to leave takes the mesh, the query
    // and every agent's crowd slot with it.
    if (m_Surfaces.empty())
        ClearNavMesh();
}

// The index counts the connections that were attached, not the asset's links: if the second of
// three links was refused, index 1 gives the third. Out of range or an unknown surface gives 0.
NavPolyRef NavigationManager::GetSurfaceOffMeshConnection(int surfaceId, int index) const
{
    auto it = m_Surfaces.find(surfaceId);
    if (it == m_Surfaces.end() || index < 0 || index >= int(it->second.offMeshConnections.size()))
        return 0;
    return it->second.offMeshConnections[size_t(index)];
}

NavMeshData* NavigationManager::GetSurfaceData(int index) const
{
    if (index < 0 || index >= int(m_Surfaces.size()))
        return nullptr;
    // Walks the map from its start, so the index is a position in the map's order and not a
    // surface id.
    auto it = m_Surfaces.begin();
    std::advance(it, index);
    return it->second.data;
}

// Returns the manager to its state without a mesh. The crowd, the scheduler, the registries and
// the scene entries are kept, so registered agents can be placed again on the next mesh.
void NavigationManager::ClearNavMesh()
{
    if (m_Carving)
        m_Carving->CompleteAndApply();
    // Agents leave the crowd before the mesh they stand on is destroyed, and forgetting the slot
    // is what makes PlaceUnplacedAgents consider them again.
    if (m_Crowd)
        for (NavMeshAgent* agent : m_Agents)
            if (agent->IsPlaced())
            {
                int slot = agent->GetCrowdSlot();
                m_Crowd->RemoveAgent(slot);
                agent->ForgetCrowdSlot();
            }
    // The query was created on the mesh, so it is destroyed first.
    dtNavMeshQuery::Destroy(m_Query);
    m_Query = nullptr;
    delete m_HeightQuery;
    m_HeightQuery = nullptr;
    dtNavMesh::Destroy(m_Mesh);
    m_Mesh = nullptr;
    m_NextSurfaceId = 0;
    m_Surfaces.clear();
    m_PredictionTime = 2.0f;
    m_PathIterationsPerFrame = 100;
}

// =====================================================================================
// [SECTION] Registries
// =====================================================================================
namespace
{
const char* kNoMeshForAgent = "Failed to create agent because there is no valid NavMesh";
const char* kAgentAndObstacle =
    "NavMeshAgent and NavMeshObstacle components are active at the same time. This can lead to errorneous behavior.";
}

// The agent stores its own position in the array, which lets UnregisterAgent find it without a
// search; -1 means not registered.
void NavigationManager::RegisterAgent(NavMeshAgent& agent)
{
    agent.SetRegistryIndex(int(m_Agents.size()));
    m_Agents.push_back(&agent);
    if (GameObject* go = agent.GetGameObjectPtr())
        if (auto* o = static_cast<NavMeshObstacle*>(go->GetComponentDerivedFrom(NavMeshObstacle::kClassID)))
            if (o->GetRegistryIndex() != -1)
                NavReportWarning(kAgentAndObstacle, go->GetInstanceID());
}

void NavigationManager::UnregisterAgent(NavMeshAgent& agent)
{
    const int index = agent.GetRegistryIndex();
    // Checking the stored pointer as well as the range makes a repeated call, or one for an agent
    // not listed here, harmless.
    if (index < 0 || index >= int(m_Agents.size()) || m_Agents[size_t(index)] != &agent)
        return;
    m_Agents[size_t(index)] = m_Agents.back();
    m_Agents[size_t(index)]->SetRegistryIndex(index);
    m_Agents.pop_back();
    // Has to follow the swap: when the agent is itself the last entry, the lines above write its
    // old index back into it.
    agent.SetRegistryIndex(-1);
}

void NavigationManager::RegisterObstacle(NavMeshObstacle& obstacle)
{
    obstacle.SetRegistryIndex(int(m_Obstacles.size()));
    // Both slots start at -1, meaning none; UpdateObstacles requests them on a later frame,
    // depending on whether the obstacle carves.
    m_Obstacles.push_back(ObstacleEntry{ &obstacle, -1, -1 });
    if (GameObject* go = obstacle.GetGameObjectPtr())
        if (auto* a = static_cast<NavMeshAgent*>(go->GetComponentDerivedFrom(NavMeshAgent::kClassID)))
            if (a->GetRegistryIndex() != -1)
                NavReportWarning(kAgentAndObstacle, go->GetInstanceID());
}

// Gives back the carving and crowd slots the entry holds and marks both as empty, so calling it
// again does nothing.
void NavigationManager::RemoveObstacleSlots(ObstacleEntry& e)
{
    if (e.carvingSlot != -1 && m_Carving)
        m_Carving->UnregisterObstacle(e.carvingSlot);
    if (e.crowdSlot != -1 && m_Crowd)
        m_Crowd->RemoveObstacle(e.crowdSlot);
    e.carvingSlot = -1;
    e.crowdSlot = -1;
}

void NavigationManager::UnregisterObstacle(NavMeshObstacle& obstacle)
{
    const int index = obstacle.GetRegistryIndex();
    if (index < 0 || index >= int(m_Obstacles.size()) || m_Obstacles[size_t(index)].obstacle != &obstacle)
        return;
    // The slots are released before the entry is overwritten, since the entry is where they are
    // recorded.
    RemoveObstacleSlots(m_Obstacles[size_t(index)]);
    m_Obstacles[size_t(index)] = m_Obstacles.back();
    m_Obstacles[size_t(index)].obstacle->SetRegistryIndex(index);
    m_Obstacles.pop_back();
    obstacle.SetRegistryIndex(-1);
}

void NavigationManager::BeginSceneActivation()
{
    m_SceneActivating = true;
    m_DeferredNoMeshWarnings = 0;
}

// Reports the held-back warnings only if there is still no mesh: three agents enabled before their
// scene's mesh loads produce no warning once it has loaded, and three otherwise.
void NavigationManager::EndSceneActivation()
{
    const int deferred = m_DeferredNoMeshWarnings;
    m_SceneActivating = false;
    m_DeferredNoMeshWarnings = 0;
    if (m_Mesh == nullptr)
        for (int i = 0; i < deferred; ++i)
            NavReportWarning(kNoMeshForAgent);
}

// True means the warning was counted and EndSceneActivation will decide about it; false means no
// activation is under way and nothing was recorded.
bool NavigationManager::DeferNoMeshWarning()
{
    if (!m_SceneActivating)
        return false;
    ++m_DeferredNoMeshWarnings;
    return true;
}

int NavigationManager::GetObstacleCarvingSlot(const NavMeshObstacle& obstacle) const
{
    const int i = obstacle.GetRegistryIndex();
    // The index is checked for range because an unregistered obstacle carries -1.
    return i >= 0 && i < int(m_Obstacles.size()) ? m_Obstacles[size_t(i)].carvingSlot : -1;
}

int NavigationManager::GetObstacleCrowdSlot(const NavMeshObstacle& obstacle) const
{
    const int i = obstacle.GetRegistryIndex();
    return i >= 0 && i < int(m_Obstacles.size()) ? m_Obstacles[size_t(i)].crowdSlot : -1;
}

// =====================================================================================
// [SECTION] Queries
// =====================================================================================
bool NavigationManager::SamplePosition(const Vector3f& p, NavMeshHit& hit, const dtQueryFilter& filter, float d) const
{
    if (m_Query != nullptr)
    {
        // The search box is a cube of half-size d, whose corners lie further away than d, so the
        // distance is checked again below. With d = 1, a point offset by 0.9 on two axes is in the
        // box but about 1.27 away and is refused.
        const float extents[3] = { d, d, d };
        NavPolyRef ref = 0;
        Vector3f q;
        m_Query->findNearestPoly(&p.x, extents, &filter, &ref, &q.x);
        const float dist = Magnitude(q - p);
        if (ref != 0 && dist <= d)
        {
            // Runs after the distance was measured, so hit.distance refers to the point on the
            // polygon and not to any height adjustment.
            if (m_HeightQuery)
                m_HeightQuery->GetHeight(q);
            hit.position = q;
            hit.normal = Vector3f(0, 0, 0);
            hit.distance = dist;
            hit.mask = int32_t(m_Mesh->GetPolyFlags(ref));
            hit.hit = 1;
            return true;
        }
    }
    // A miss overwrites every field, so nothing from an earlier hit survives in the structure.
    hit.position = kInfinity3;
    hit.normal = Vector3f(0, 0, 0);
    hit.distance = INFINITY;
    hit.mask = 0;
    hit.hit = 0;
    return false;
}

// Finds a polygon path between the mesh points nearest to s and t and stores it in path. Returns
// the number of polygons, or 0 on failure; path.status becomes 0 for a complete path, 1 for a
// partial one and 2 for a failed search.
int NavigationManager::CalculatePath(NavMeshPath& path, const Vector3f& s, const Vector3f& t, const dtQueryFilter& filter) const
{
    if (m_Query == nullptr)
        return 0;
    // NaN and infinite coordinates are refused before they reach the spatial search.
    for (int k = 0; k < 3; ++k)
        if (!std::isfinite(s[k]) || !std::isfinite(t[k]))
            return 0;
    NavPolyRef endRef = 0, startRef = 0;
    Vector3f t2, s2;
    m_Query->findNearestPoly(&t.x, &m_QueryExtents.x, &filter, &endRef, &t2.x);
    // The target is looked up first, so an unreachable target point saves the second lookup.
    if (endRef == 0)
        return 0;
    m_Query->findNearestPoly(&s.x, &m_QueryExtents.x, &filter, &startRef, &s2.x);
    if (startRef == 0)
        return 0;

    // The path search state lives in the query; the manager's query is used from the main thread only.
    dtNavMeshQuery* q = const_cast<dtNavMeshQuery*>(m_Query);
    int n = 0;
    NavStatus status = q->StartPathSearch(startRef, endRef, &s2.x, &t2.x, &filter);
    if (NavStatusSucceeded(status) || NavStatusInProgress(status))
    {
        int done = 0;
        status = q->ContinuePathSearch(65535, &done);
        // Anything but a failure goes on to FinishPathSearch, so a search that is still in
        // progress is concluded with what it has.
        if (!NavStatusFailed(status))
        {
            status = q->FinishPathSearch(&n);
            // Rounds up to a multiple of 32, so repeated searches of similar length reuse the
            // buffer: 33 polygons give (33 + 31) / 32 * 32 = 64, while 32 stay 32.
            const size_t capacity = size_t((std::max(n, 0) + 31) / 32 * 32);
            if (path.polygons.capacity() < capacity)
                path.polygons.reserve(capacity);
            if (!NavStatusFailed(status))
            {
                path.polygons.resize_uninitialized(capacity);
                NavStatus copy = q->CopyPathResult(path.polygons.data(), &n, int(capacity));
                // A failed copy turns the whole search into a failure; otherwise only its partial
                // bit is merged into the status, so a cut-short copy is reported as a partial
                // path.
                if (NavStatusFailed(copy))
                {
                    status = copy;
                    n = 0;
                }
                else
                    status |= copy & kNavPartialResult;
            }
        }
        else
            n = 0;
    }
    else
        n = 0;
    path.meshVersion = int32_t(m_Mesh->GetChangeCounter());
    // Trims the array from the rounded capacity to the real count, as CalculateCorners takes its
    // size as the path length.
    path.polygons.resize_uninitialized(size_t(std::max(n, 0)));
    // The points snapped to the mesh are stored, not the caller's own, because corners are built
    // from them and they must lie on the path's polygons.
    path.sourcePosition = s2;
    path.targetPosition = t2;
    if (NavStatusFailed(status) || n <= 0)
    {
        path.status = 2;
        return 0;
    }
    // The last polygon of a partial path does not contain the target, so the end point is moved to
    // the closest point on that polygon. Without this the corners would lead beyond the polygons
    // found.
    if (NavStatusDetail(status, kNavPartialResult))
    {
        Vector3f closest;
        if (NavStatusFailed(m_Query->NearestPointOnPolygon(path.polygons[size_t(n - 1)], &t2.x, &closest.x)))
        {
            path.status = 2;
            return 0;
        }
        path.status = 1;
        path.targetPosition = closest;
    }
    else
        path.status = 0;
    return n;
}

// Fills corners with up to m points and returns how many were written. Fewer than two places, no
// mesh or an empty path gives 0.
int NavigationManager::CalculateCorners(Vector3f* corners, int m, const NavMeshPath& path) const
{
    if (m <= 1 || corners == nullptr || m_Query == nullptr || path.polygons.empty())
        return 0;
    int k = 0;
    const NavStatus status = m_Query->BuildCornerPath(&path.sourcePosition.x, &path.targetPosition.x, path.polygons.data(),
                                                      int(path.polygons.size()), &corners[0].x, nullptr, nullptr, &k, m);
    return NavStatusFailed(status) ? 0 : k;
}

// =====================================================================================
// [SECTION] Per frame
// =====================================================================================
void NavigationManager::Update() { UpdateWithDeltaTime(GetPhysicsTime().GetDeltaTime()); }

// Called before each crowd step, so the runner always carries the current worker count, or 0 when
// there is no job system.
void NavigationManager::InstallJobRunners()
{
    CrowdJobRunner runner;
    runner.run = &CrowdRunner;
    runner.workerCount = JobScheduler::Get() ? JobScheduler::Get()->GetWorkerThreadCount() : 0;
    m_Crowd->SetJobRunner(runner);
}

void NavigationManager::UpdateWithDeltaTime(float dt)
{
    if (m_Query == nullptr)
        return;
    // Carving scheduled in an earlier LateUpdate is applied before the agents move, and this
    // happens even when time stands still or there are no agents.
    if (m_Carving)
        m_Carving->CompleteAndApply();
    const int n = int(m_Agents.size());
    if (dt == 0.0f || n == 0)
        return;

    InstallJobRunners();
    m_Crowd->UpdateCrowd(dt);

    // Worker threads fill these two arrays and the loop at the end reads them, so notifying does
    // not depend on m_Agents keeping its order.
    dynamic_array<Transform*> transforms(kMemTempAlloc);
    dynamic_array<int> masks(kMemTempAlloc);
    transforms.resize_initialized(size_t(n), nullptr);
    masks.resize_initialized(size_t(n), 0);
    // One slice for every ten agents or so, at most 16: 25 agents give 25 / 10 + 1 = 3 slices.
    const int s = std::min(n / 10 + 1, int(kMaxWriteBackSlices));
    int start = 0;
    for (int k = 0; k < s; ++k)
    {
        // Dividing what is left by the slices left spreads the remainder and covers every agent:
        // 25 agents in 3 slices become 8, 8 and 9.
        const int count = (n - start) / (s - k);
        s_WriteBackSlices[k] = WriteBackSlice{ m_Agents.data() + start, transforms.data() + start, masks.data() + start, count, dt };
        start += count;
    }
    if (JobScheduler::Get() != nullptr && s > 1)
    {
        JobFence fence;
        ScheduleJobForEach(fence, &WriteBackJob, s_WriteBackSlices, s);
        CompleteJobFence(fence);
    }
    else
        for (int k = 0; k < s; ++k)
            WriteBackJob(s_WriteBackSlices, unsigned(k));

    // Notifications go out only after all jobs are done, on the calling thread. They are muted for
    // agents meanwhile, because the changes come from the agents' own write-back.
    NavMeshAgent::SetTransformMessagesMuted(true);
    for (int i = 0; i < n; ++i)
        if (masks[size_t(i)] != 0 && transforms[size_t(i)] != nullptr)
            transforms[size_t(i)]->NotifyTransformChanged(masks[size_t(i)]);
    NavMeshAgent::SetTransformMessagesMuted(false);
}

void NavigationManager::LateUpdate()
{
    // Obstacles come first, so one that has just come to rest is registered with the scheduler
    // before requests are collected in the same frame.
    UpdateObstacles(GetPhysicsTime().GetDeltaTime());
    UpdateCarving();
}

void NavigationManager::UpdateObstacles(float dt)
{
    for (size_t i = 0; i < m_Obstacles.size(); ++i)
    {
        ObstacleEntry& e = m_Obstacles[i];
        NavMeshObstacle& o = *e.obstacle;
        o.UpdateState(dt);
        // An obstacle affects agents in one of two ways: at rest and set to carve, it cuts the
        // mesh; while it moves, or if it does not carve, the crowd steers around it.
        const bool carves = o.GetCarving() && !o.IsMoving();
        if (m_Carving)
        {
            if (carves && e.carvingSlot == -1)
                m_Carving->RegisterObstacle(&o, e.carvingSlot);
            else if (!carves && e.carvingSlot != -1)
                m_Carving->UnregisterObstacle(e.carvingSlot);
        }
        if (m_Crowd == nullptr)
            continue;
        // A carving obstacle gives up its crowd slot, so agents do not also steer around something
        // already missing from the mesh.
        if (carves)
        {
            if (e.crowdSlot != -1)
                m_Crowd->RemoveObstacle(e.crowdSlot);
            continue;
        }
        // When no crowd slot can be had, the obstacle is skipped for this frame; the next
        // LateUpdate comes through here again.
        if (e.crowdSlot == -1 && !m_Crowd->AddObstacle(e.crowdSlot))
            continue;
        const Vector3f size = o.GetScaledExtents();
        Vector3f centre, ax, ay, az;
        o.GetWorldCenterAndAxes(centre, ax, ay, az);
        // Position, velocity and shape are sent every frame, so changes to the transform or size
        // need no separate notice.
        m_Crowd->SetObstacleMotion(e.crowdSlot, &centre.x, &o.GetVelocity().x);
        if (o.GetShape() == NavMeshObstacle::kBox)
            m_Crowd->SetObstacleBox(e.crowdSlot, &size.x, &ax.x, &ay.x, &az.x);
        else
            m_Crowd->SetObstacleCapsule(e.crowdSlot, &size.x, &ax.x, &ay.x, &az.x);
    }
}

void NavigationManager::UpdateCarving()
{
    if (m_Carving == nullptr)
        return;
    m_Carving->CollectRequests();
    m_Carving->ScheduleCarving();
    // Normally the jobs run on and their results are applied by the next Update; with this flag at
    // 0 they are completed at once, so the mesh is current when LateUpdate returns.
    if (GetRuntimeModeFlag() == 0)
        m_Carving->CompleteAndApply();
}

// =====================================================================================
// [SECTION] Tile services for carving
// =====================================================================================
void NavigationManager::GetCarveParams(float& walkableHeight, float& walkableRadius, float& tileSize) const
{
    walkableHeight = m_WalkableHeight;
    walkableRadius = m_WalkableRadius;
    tileSize = m_TileSize;
}

// Reads the asset's bytes, not the live mesh, so tiles that carving has replaced or removed are
// still listed with their original bounds. Appends to out without clearing it.
void NavigationManager::ListBakedTiles(dynamic_array<BakedTileInfo>& out) const
{
    size_t total = 0;
    for (const auto& [id, surface] : m_Surfaces)
        total += surface.data->m_NavMeshTiles.size();
    out.reserve(out.size() + total);
    for (const auto& [id, surface] : m_Surfaces)
        for (const NavMeshTileData& t : surface.data->m_NavMeshTiles)
        {
            // Blobs shorter than the 72-byte header are passed over, as the fields read below
            // would lie outside them.
            if (t.m_MeshData.size() < sizeof(NavTileHeader))
                continue;
            const NavTileHeader* h = reinterpret_cast<const NavTileHeader*>(t.m_MeshData.data());
            BakedTileInfo info;
            info.bounds.min = Vector3f(h->bmin[0], h->bmin[1], h->bmin[2]);
            info.bounds.max = Vector3f(h->bmax[0], h->bmax[1], h->bmax[2]);
            info.x = h->x;
            info.y = h->y;
            info.surfaceId = id;
            out.push_back(info);
        }
}

// Returns a pointer into the asset's own buffer, valid only while the asset keeps it; the caller
// must neither free nor change the bytes. On false, data and size are left untouched.
bool NavigationManager::FindBakedTile(int surfaceId, int x, int y, const unsigned char** data, int* size) const
{
    auto it = m_Surfaces.find(surfaceId);
    if (it == m_Surfaces.end())
        return false;
    for (const NavMeshTileData& t : it->second.data->m_NavMeshTiles)
    {
        if (t.m_MeshData.size() < sizeof(NavTileHeader))
            continue;
        const NavTileHeader* h = reinterpret_cast<const NavTileHeader*>(t.m_MeshData.data());
        if (h->x == x && h->y == y)
        {
            *data = t.m_MeshData.data();
            *size = int(t.m_MeshData.size());
            return true;
        }
    }
    return false;
}

// An empty position is not an error: the reference is then 0 and nothing happens.
void NavigationManager::RemoveTileAt(int surfaceId, int x, int y)
{
    if (m_Mesh == nullptr)
        return;
    if (NavPolyRef ref = m_Mesh->TileRefAt(x, y, uint32_t(surfaceId)))
        m_Mesh->DetachTile(ref, nullptr, nullptr);
}

void NavigationManager::RestoreBakedTile(int surfaceId, int x, int y)
{
    const unsigned char* baked = nullptr;
    int size = 0;
    if (m_Mesh == nullptr || !FindBakedTile(surfaceId, x, y, &baked, &size))
        return;
    if (NavPolyRef ref = m_Mesh->TileRefAt(x, y, uint32_t(surfaceId)))
    {
        // Comparing data pointers shows whether the baked tile is already in place; if so, it
        // keeps its reference and nothing is rebuilt.
        if (m_Mesh->TileByRef(ref)->data == baked)
            return;
        // A carved tile was attached with kTileFreeData, so the mesh owns its blob and needs no
        // buffer from the caller here.
        m_Mesh->DetachTile(ref, nullptr, nullptr);
    }
    // Baked bytes are attached unowned, as at load: the asset keeps them.
    m_Mesh->AttachTile(const_cast<unsigned char*>(baked), size, 0, uint32_t(surfaceId), nullptr);
}

// The scheduler frees the data itself when this returns false.
bool NavigationManager::AddCarvedTile(unsigned char* data, int size, int surfaceId)
{
    if (m_Mesh == nullptr)
        return false;
    // The flag hands the blob to the mesh, so after a true result the caller must no longer free
    // it.
    return !NavStatusFailed(m_Mesh->AttachTile(data, size, kTileFreeData, uint32_t(surfaceId), nullptr));
}
