/*
 * Owns the crowd's storage and the calls that change it between updates: agents and obstacles live
 * in arrays whose unused slots form a free list threaded through the elements themselves. Init
 * sets up the arrays and must come before SetNavMesh, which builds the queries that AddAgent and
 * RequestDestination search with. A destination is snapped to the mesh and becomes an entry in a
 * queue of slots, whose head may hold the single running path search; the per-frame update
 * advances that search. Slot numbers stay fixed when the arrays grow, but pointers into the arrays
 * do not.
 */
#include "Runtime/Navigation/Crowd/CrowdSimulation.h"
#include "Runtime/Navigation/Carving/ObstacleShape.h"
#include "Runtime/Navigation/Crowd/NeighbourHashGrid.h"
#include "Runtime/Navigation/HeightMeshQuery.h"
#include "Runtime/Navigation/NavMesh.h"
#include "Runtime/Navigation/NavMeshAlloc.h"
#include "Runtime/Navigation/NavMeshGeometry.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <new>

using namespace nav;

namespace
{
// Reallocates as raw bytes and zeroes only the added tail, so no constructor runs; callers
// construct what needs more than zeros. On failure arr is left as it was. Callers raise their
// capacity only after all their arrays have grown, so after a failure halfway the next attempt
// simply grows again from the same old count.
template<class T> bool GrowArray(T*& arr, int oldCount, int newCount)
{
    T* p = static_cast<T*>(NavRealloc(static_cast<void*>(arr), sizeof(T) * size_t(newCount)));
    if (p == nullptr)
        return false;
    std::memset(static_cast<void*>(p + oldCount), 0, sizeof(T) * size_t(newCount - oldCount));
    arr = p;
    return true;
}
} // namespace

CrowdSimulation::CrowdSimulation()
{
    for (int i = 0; i < kAvoidanceSettingsCount; ++i)
        m_Avoidance[i] = AvoidanceSettings();
}

CrowdSimulation::~CrowdSimulation()
{
    ReleaseAll();
}

void CrowdSimulation::ReleaseAll()
{
    // Corridors must be released while the agent array still exists, because freeing the array
    // runs no destructors.
    for (int i = 0; i < m_AgentCapacity; ++i)
        m_Agents[i].corridor.Release();
    NavFree(m_Agents);
    NavFree(m_Traversals);
    NavFree(m_Filters);
    NavFree(m_ActiveAgents);
    NavFree(m_RequestQueue);
    NavFree(m_Obstacles);
    NavFree(m_ActiveObstacles);
    NavFree(m_PathBuffer);
    NavFree(m_OccupiedLinks);
    NavFree(m_Snapshot);
    m_Agents = nullptr;
    m_Traversals = nullptr;
    m_Filters = nullptr;
    m_ActiveAgents = nullptr;
    m_RequestQueue = nullptr;
    m_Obstacles = nullptr;
    m_ActiveObstacles = nullptr;
    m_PathBuffer = nullptr;
    m_OccupiedLinks = nullptr;
    m_Snapshot = nullptr;
    m_AgentCapacity = m_ObstacleCapacity = 0;
    m_FreeAgent = m_FreeObstacle = 0;
    m_PathBufferCapacity = m_OccupiedCount = m_OccupiedCapacity = m_SnapshotCapacity = 0;
    m_RequestQueueCount = 0;
    NeighbourHashGrid::Destroy(m_Grid);
    m_Grid = nullptr;
    m_PathSlot.Destroy();
    dtNavMeshQuery::Destroy(m_Query);
    m_Query = nullptr;
    for (dtNavMeshQuery*& q : m_SliceQueries)
    {
        dtNavMeshQuery::Destroy(q);
        q = nullptr;
    }
}

// Starts from nothing on each call: agents, obstacles and queries from an earlier use are dropped,
// so SetNavMesh has to follow before agents can be added.
bool CrowdSimulation::Init(int maxAgents)
{
    ReleaseAll();
    for (int i = 0; i < kAvoidanceSettingsCount; ++i)
        m_Avoidance[i] = AvoidanceSettings();
    m_DefaultFilter = dtQueryFilter();
    if (!GrowAgents(Max(1, maxAgents)) || !GrowObstacles(Max(1, maxAgents)))
        return false;
    m_PathBufferCapacity = 32;
    m_PathBuffer = static_cast<NavPolyRef*>(NavAlloc(sizeof(NavPolyRef) * 32));
    return m_PathBuffer != nullptr;
}

bool CrowdSimulation::SetNavMesh(const dtNavMesh* mesh, const HeightMeshQuery* heightQuery, int maxNodes, float reach)
{
    m_Mesh = mesh;
    // Kept corners belong to the previous mesh and must not be reused by steering.
    for (int i = 0; i < m_AgentCapacity; ++i)
        m_Agents[i].cornersKept = false;
    if (!m_PathSlot.Init(32, maxNodes, mesh))
        return false;
    dtNavMeshQuery::Destroy(m_Query);
    m_Query = dtNavMeshQuery::Create(mesh, Min(maxNodes, 512));
    bool ok = m_Query != nullptr;
    // Each possible slice gets its own query, since slices may run at the same time and a query
    // holds search state.
    for (dtNavMeshQuery*& q : m_SliceQueries)
    {
        dtNavMeshQuery::Destroy(q);
        q = dtNavMeshQuery::Create(mesh, kSliceQueryNodes);
        ok = ok && q != nullptr;
    }
    // A reach of 2 gives search extents of 4, 3 and 4 for snapping points to the mesh.
    Set(m_NearestExtents, 2.0f * reach, 1.5f * reach, 2.0f * reach);
    m_HeightQuery = heightQuery;
    return ok;
}

void CrowdSimulation::SetAvoidanceSettings(int index, const AvoidanceSettings& s)
{
    if (index >= 0 && index < kAvoidanceSettingsCount)
        m_Avoidance[index] = s;
}

const AvoidanceSettings& CrowdSimulation::GetAvoidanceSettings(int index) const
{
    // An index out of range reads entry 0, so an odd avoidanceQuality in an agent's parameters
    // still yields settings.
    return m_Avoidance[index >= 0 && index < kAvoidanceSettingsCount ? index : 0];
}

// Free agent slots are linked through neighbourCount, and an index equal to the capacity ends the
// list. Growing a full array from 4 to 8 chains 4, 5, 6, 7 and ends with 8.
bool CrowdSimulation::GrowAgents(int n)
{
    if (n <= m_AgentCapacity)
        return true;
    const int old = m_AgentCapacity;
    if (!GrowArray(m_Agents, old, n) || !GrowArray(m_RequestQueue, old, n) || !GrowArray(m_Filters, old, n) ||
        !GrowArray(m_Traversals, old, n) || !GrowArray(m_ActiveAgents, old, n))
        return false;
    for (int i = old; i < n; ++i)
    {
        CrowdAgentState& a = m_Agents[i];
        // The slot's memory has only been zeroed, so the corridor is constructed in place before
        // anything uses it.
        new (&a.corridor) PolygonCorridor();
        a.walls.Reset();
        a.agentFlags = 0;
        a.cornersKept = false;
        a.neighbourCount = i + 1; // free chain
        m_Filters[i] = dtQueryFilter();
        m_Traversals[i].connection = 0;
    }
    // Chain the new slots in front of any remaining free ones.
    m_Agents[n - 1].neighbourCount = m_FreeAgent < old ? m_FreeAgent : n;
    m_FreeAgent = old;
    m_AgentCapacity = n;
    // The grid is sized from both capacities and is therefore rebuilt. Growth counts as a success
    // even if that fails, as the slots themselves are ready.
    return RecreateGrid() || true;
}

bool CrowdSimulation::GrowObstacles(int n)
{
    if (n <= m_ObstacleCapacity)
        return true;
    const int old = m_ObstacleCapacity;
    if (!GrowArray(m_Obstacles, old, n) || !GrowArray(m_ActiveObstacles, old, n))
        return false;
    for (int i = old; i < n; ++i)
    {
        m_Obstacles[i].shape = 0;
        m_Obstacles[i].nextFree = i + 1;
    }
    m_Obstacles[n - 1].nextFree = m_FreeObstacle < old ? m_FreeObstacle : n;
    m_FreeObstacle = old;
    m_ObstacleCapacity = n;
    return RecreateGrid() || true;
}

bool CrowdSimulation::RecreateGrid()
{
    NeighbourHashGrid* grid = NeighbourHashGrid::Create();
    if (grid == nullptr || !grid->Init((m_AgentCapacity + m_ObstacleCapacity) * 8))
    {
        NeighbourHashGrid::Destroy(grid);
        return false; // the old grid stays in use
    }
    NeighbourHashGrid::Destroy(m_Grid);
    m_Grid = grid;
    return true;
}

void CrowdSimulation::SetAgentParams(int slot, const AgentMoveParams& params)
{
    CrowdAgentState& a = m_Agents[slot];
    a.params = params;
    dtQueryFilter& f = m_Filters[slot];
    // Only a changed area mask affects the path. The corridor is marked stale instead of being
    // cut, so the agent keeps moving along it, and a search already in the slot loses its mesh
    // version because it began under the old mask.
    if (f.includeMask != params.areaMask)
    {
        f.includeMask = params.areaMask;
        if (a.cornerCount > 0 || a.corridor.GetPathCount() > 1 || a.corridor.IsPartial())
            a.corridor.SetStale(true);
        if (a.requestState == kRequestInSlot)
            m_PathSlot.ForgetMeshVersion(m_CurrentRequest);
    }
}

bool CrowdSimulation::AddAgent(int& slot, const float* p, const AgentMoveParams& params)
{
    slot = -1;
    if (m_Mesh == nullptr || m_Query == nullptr)
        return false;
    // The start is searched with the agent's own area mask, so it cannot be placed on a polygon
    // its filter rejects.
    dtQueryFilter filter = m_DefaultFilter;
    filter.includeMask = params.areaMask;
    NavPolyRef ref = 0;
    float pt[3];
    m_Query->findNearestPoly(p, m_NearestExtents, &filter, &ref, pt);
    if (ref == 0)
        return false;
    if (m_HeightQuery)
    {
        Vector3f v(pt);
        if (m_HeightQuery->GetHeight(v))
            pt[1] = v.y;
    }
    if (m_FreeAgent >= m_AgentCapacity && !GrowAgents(Max(1, 2 * m_AgentCapacity)))
        return false;
    const int s = m_FreeAgent;
    CrowdAgentState& a = m_Agents[s];
    if (!a.corridor.Init(m_Mesh, 32))
        return false;
    // The slot leaves the free list only after its corridor has been set up, so the earlier
    // returns leave the list unchanged. The next free index must be read before neighbourCount is
    // cleared below.
    m_FreeAgent = a.neighbourCount;
    m_Filters[s] = filter;
    a.corridor.Reset(ref, pt);
    a.walls.Reset();
    a.params = params;
    a.neighbourCount = 0;
    a.cornerCount = 0;
    a.cornersKept = false;
    Copy(a.position, pt);
    Set(a.displacement, 0, 0, 0);
    Set(a.desiredVelocity, 0, 0, 0);
    Set(a.velocity, 0, 0, 0);
    Set(a.newVelocity, 0, 0, 0);
    Set(a.moveDelta, 0, 0, 0);
    // A negative value means the distance is not known; RemainingDistance then works it out on
    // demand.
    a.remainingDistance = -1.0f;
    a.topologyTimer = 0.0f;
    a.desiredSpeed = 0.0f;
    a.moveState = kMoveIdle;
    a.agentFlags = kAgentActive;
    a.targetRef = 0;
    a.requestState = kRequestNone;
    Copy(a.requestedTarget, pt);
    Copy(a.targetPosition, pt);
    m_Traversals[s].connection = 0;
    slot = s;
    return true;
}

// Gives the link back and returns the agent to walking. It does nothing for a slot without a
// connection, so RemoveAgent can call it for agents in other states too. The occupied list has no
// order, so its last entry fills the gap.
void CrowdSimulation::CompleteTraversal(int slot, bool moveToEnd)
{
    LinkTraversal& t = m_Traversals[slot];
    if (t.connection == 0)
        return;
    for (int i = 0; i < m_OccupiedCount; ++i)
        if (m_OccupiedLinks[i] == t.connection)
        {
            m_OccupiedLinks[i] = m_OccupiedLinks[--m_OccupiedCount];
            break;
        }
    t.connection = 0;
    CrowdAgentState& a = m_Agents[slot];
    a.moveState = kMoveWalking;
    a.remainingDistance = -1.0f;
    if (moveToEnd)
        Copy(a.position, t.endPosition);
}

// Cancels the search in the slot as well, so qi must be the entry that owns it, or no search may
// be running. Later entries move up one place: taking index 0 from 5, 7, 9 leaves 7, 9. Resetting
// requestState is left to the caller.
void CrowdSimulation::RemoveFromQueue(int qi)
{
    const int slot = m_RequestQueue[qi];
    m_Agents[slot].agentFlags &= uint8_t(~kAgentQueued);
    m_PathSlot.Cancel();
    m_CurrentRequest = 0;
    for (int i = qi + 1; i < m_RequestQueueCount; ++i)
        m_RequestQueue[i - 1] = m_RequestQueue[i];
    --m_RequestQueueCount;
}

void CrowdSimulation::RemoveAgent(int& slot)
{
    // Refusing a slot that is already free matters: linking it in twice would turn the free list
    // into a loop.
    if (!IsValidAgent(slot))
    {
        slot = -1;
        return;
    }
    const int s = slot;
    CompleteTraversal(s, false);
    CrowdAgentState& a = m_Agents[s];
    a.agentFlags &= uint8_t(~kAgentActive);
    a.corridor.Release();
    if (a.requestState != kRequestNone)
    {
        // The queue holds slot numbers, so an entry left behind would act on the next agent given
        // this slot. The shared search is cancelled only when it belongs to this agent.
        for (int i = 0; i < m_RequestQueueCount; ++i)
            if (m_RequestQueue[i] == s)
            {
                if (a.requestState == kRequestInSlot)
                {
                    m_PathSlot.Cancel();
                    m_CurrentRequest = 0;
                }
                for (int k = i + 1; k < m_RequestQueueCount; ++k)
                    m_RequestQueue[k - 1] = m_RequestQueue[k];
                --m_RequestQueueCount;
                break;
            }
        a.requestState = kRequestNone;
    }
    a.agentFlags = 0;
    a.neighbourCount = m_FreeAgent;
    m_FreeAgent = s;
    slot = -1;
}

// A running search for the same polygon is kept, while one for another polygon is cancelled and
// queued again at the tail. A waiting request keeps its place, because ProcessPathRequests
// resolves requestedTarget afresh when its turn comes. With no request pending, the corridor first
// tries to take the new target without a search.
void CrowdSimulation::SetMoveTarget(int slot, NavPolyRef ref, const float* pos)
{
    CrowdAgentState& a = m_Agents[slot];
    if (a.requestState == kRequestInSlot)
    {
        if (ref == a.targetRef)
            return;
        m_PathSlot.Cancel();
        m_CurrentRequest = 0;
        // The agent in the slot is the queue's head.
        if (m_RequestQueueCount > 0)
        {
            for (int k = 1; k < m_RequestQueueCount; ++k)
                m_RequestQueue[k - 1] = m_RequestQueue[k];
            --m_RequestQueueCount;
        }
    }
    else if (a.requestState == kRequestQueued)
    {
        a.targetRef = ref;
        return;
    }
    else if (a.corridor.RetargetOnLastPolygon(ref, pos))
        return;
    // An agent has at most one entry here and the queue is as long as the agent array, so
    // appending needs no bounds check.
    m_RequestQueue[m_RequestQueueCount++] = slot;
    a.targetRef = ref;
    a.requestState = kRequestQueued;
    a.agentFlags |= kAgentQueued;
    Copy(a.targetPosition, pos);
}

bool CrowdSimulation::RequestDestination(int slot, const float* p)
{
    if (!IsValidAgent(slot))
        return false;
    CrowdAgentState& a = m_Agents[slot];
    // The raw point is stored before the search, because replanning calls this method again with
    // it.
    Copy(a.requestedTarget, p);
    a.agentFlags |= kAgentHasDestination;
    NavPolyRef ref = 0;
    float pt[3];
    m_Query->findNearestPoly(p, m_NearestExtents, &m_Filters[slot], &ref, pt);
    if (ref == 0)
    {
        a.targetRef = 0;
        return false;
    }
    SetMoveTarget(slot, ref, pt);
    // An agent on a link finishes it first; CompleteTraversal then sets it walking.
    if (a.moveState != kMoveOnLink)
        a.moveState = kMoveWalking;
    return true;
}

void CrowdSimulation::WarpAgent(int slot, const float* p)
{
    if (!IsValidAgent(slot))
        return;
    CrowdAgentState& a = m_Agents[slot];
    Copy(a.position, p);
    a.remainingDistance = -1.0f;
    // For an agent that is not idle only the position changes here, and the corridor follows in
    // the update. An idle one has its corridor moved at once and cut to one polygon, and takes the
    // position the corridor ended up with.
    if (a.moveState != kMoveIdle)
        return;
    a.corridor.AdvancePosition(p, m_Query, &m_Filters[slot]);
    a.corridor.Reset(a.corridor.GetFirstPoly(), a.corridor.GetPosition());
    Copy(a.position, a.corridor.GetPosition());
    a.cornerCount = 0;
    a.cornersKept = false;
}

void CrowdSimulation::SetAgentAreaCosts(int slot, const float* costs, int n)
{
    if (!IsValidAgent(slot) || n < 1)
        return;
    // The present corridor is not marked stale, so new costs alone do not trigger a new plan.
    for (int i = 0; i < Min(n, int(kNavMaxAreas)); ++i)
        m_Filters[slot].areaCost[i] = costs[i];
}

void CrowdSimulation::SetAgentStopped(int slot, bool stopped)
{
    if (!IsValidAgent(slot))
        return;
    if (stopped)
        m_Agents[slot].agentFlags |= kAgentStopped;
    else
        m_Agents[slot].agentFlags &= uint8_t(~kAgentStopped);
}

bool CrowdSimulation::AddObstacle(int& slot)
{
    slot = -1;
    if (m_FreeObstacle >= m_ObstacleCapacity && !GrowObstacles(Max(1, 2 * m_ObstacleCapacity)))
        return false;
    const int s = m_FreeObstacle;
    m_FreeObstacle = m_Obstacles[s].nextFree;
    std::memset(&m_Obstacles[s], 0, sizeof(CrowdObstacle));
    // A nonzero shape marks the slot as taken. Until a shape is set it is a capsule with zero
    // extents.
    m_Obstacles[s].shape = 1;
    slot = s;
    return true;
}

void CrowdSimulation::RemoveObstacle(int& slot)
{
    // The shape test keeps a free slot from being linked into the free list twice.
    if (slot < 0 || slot >= m_ObstacleCapacity || m_Obstacles[slot].shape == 0)
    {
        slot = -1;
        return;
    }
    m_Obstacles[slot].shape = 0;
    m_Obstacles[slot].nextFree = m_FreeObstacle;
    m_FreeObstacle = slot;
    slot = -1;
}

void CrowdSimulation::SetObstacleMotion(int slot, const float* p, const float* v)
{
    Copy(m_Obstacles[slot].position, p);
    Copy(m_Obstacles[slot].velocity, v);
}

namespace
{
// The bounds belong to the box aligned with the world axes around the turned shape; the grid and
// the neighbour search use them, while avoidance and collision use the shape itself.
void SetOrientedShape(CrowdObstacle& o, int shape, const float* he, const float* ax, const float* ay, const float* az,
                      const Vector3f& bounds)
{
    o.shape = shape;
    Copy(o.halfExtents, he);
    Copy(o.axisX, ax);
    Copy(o.axisY, ay);
    Copy(o.axisZ, az);
    Set(o.boundsExtent, bounds.x, bounds.y, bounds.z);
}
} // namespace

void CrowdSimulation::SetObstacleCapsule(int slot, const float* he, const float* ax, const float* ay, const float* az)
{
    SetOrientedShape(m_Obstacles[slot], 1, he, ax, ay, az, CapsuleBoundsHalfExtents(Vector3f(he), Vector3f(ay)));
}

void CrowdSimulation::SetObstacleBox(int slot, const float* he, const float* ax, const float* ay, const float* az)
{
    SetOrientedShape(m_Obstacles[slot], 2, he, ax, ay, az,
                     BoxBoundsHalfExtents(Vector3f(he), Vector3f(ax), Vector3f(ay), Vector3f(az)));
}
