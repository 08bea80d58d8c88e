// The engine's moving-agent simulation: agent and obstacle slots, per-agent filters, path
// requests and the per-frame update. Per-agent phases run as slices through a job runner; the
// reads one slice makes of other agents come from a snapshot taken before the phase, so results
// do not depend on the number of workers or the order in which slices run.
#pragma once

#include "Runtime/Navigation/Crowd/NearbyWalls.h"
#include "Runtime/Navigation/Crowd/PathRequestSlot.h"
#include "Runtime/Navigation/Crowd/PolygonCorridor.h"
#include "Runtime/Navigation/Crowd/VelocitySampler.h"
#include "Runtime/Navigation/NavMeshQuery.h"

class dtNavMesh;
class HeightMeshQuery;
class NeighbourHashGrid;

struct AgentMoveParams
{
    float radius = 0.5f;
    float height = 2.0f;
    float maxAcceleration = 8.0f;
    float maxSpeed = 3.5f;
    float stoppingDistance = 0.0f;
    uint32_t areaMask = 0xFFFFFFFFu;
    uint8_t priority = 49;
    uint8_t updateFlags = 0;
    uint8_t avoidanceQuality = 0;
    uint8_t pad = 0;
};

enum CrowdUpdateFlags
{
    kCrowdAvoidance = 1,
    kCrowdAutoTraverseLinks = 2,
    kCrowdAutoBraking = 4,
    kCrowdAutoRepath = 8,
};

enum CrowdAgentFlags
{
    kAgentActive = 1,
    kAgentBraking = 2,
    kAgentQueued = 4,
    kAgentStopped = 8,
    kAgentHasDestination = 16,
    kAgentReplan = 32,
};

enum CrowdMoveState
{
    kMoveIdle = 0,
    kMoveWalking = 1,
    kMoveOnLink = 2,
    kMoveWaitingForLink = 3,
};

enum CrowdRequestState
{
    kRequestNone = 0,
    kRequestQueued = 1,
    kRequestInSlot = 2,
};

struct CrowdNeighbour
{
    int id; // active-agent index, or active-agent count + active-obstacle index
    float time;
};

struct CrowdAgentState
{
    enum { kMaxNeighbours = 8, kMaxCorners = 4 };

    PolygonCorridor corridor;
    NearbyWalls walls;
    AgentMoveParams params;
    CrowdNeighbour neighbours[kMaxNeighbours];
    int neighbourCount; // next free slot while the slot is free
    NavPolyRef cornerRefs[kMaxCorners];
    float cornerPoints[kMaxCorners * 3];
    uint8_t cornerFlags[kMaxCorners];
    int cornerCount;
    // The corners are those of the corridor at this revision and mesh revision while
    // cornersKept is set; steering then reuses them instead of walking the corridor again.
    uint32_t cornerRevision;
    uint32_t cornerMeshRevision;
    NavStatus cornerStatus;
    bool cornersKept;
    float position[3];
    float displacement[3];
    float desiredVelocity[3];
    float velocity[3];
    float newVelocity[3];
    float moveDelta[3];
    float remainingDistance;
    float topologyTimer;
    float desiredSpeed;
    float requestedTarget[3];
    float targetPosition[3];
    NavPolyRef targetRef;
    uint8_t requestState;
    uint8_t moveState;
    uint8_t agentFlags;
};

struct LinkTraversal
{
    float initialPosition[3];
    float startPosition[3];
    float endPosition[3];
    NavPolyRef connection;
    float travelled;
    float length;
};

struct CrowdObstacle
{
    float position[3];
    float velocity[3];
    float halfExtents[3];
    float boundsExtent[3];
    float axisX[3], axisY[3], axisZ[3];
    int shape; // 0 free, 1 capsule, 2 box
    int nextFree;
};

// Runs `count` slices of one phase: fn(data, 0 .. count - 1) in any order, on any threads, and
// returns when all are done. The default is a plain loop on the calling thread.
typedef void (*CrowdJobFunc)(void* data, int index);
struct CrowdJobRunner
{
    void (*run)(void* user, CrowdJobFunc fn, void* data, int count) = nullptr;
    void* user = nullptr;
    int workerCount = 0; // worker threads beside the caller; decides the slice count
};

class CrowdSimulation
{
public:
    enum { kMaxSlices = 16, kSliceQueryNodes = 500, kAgentsPerSlice = 50, kAvoidanceSettingsCount = 5 };

    CrowdSimulation();
    ~CrowdSimulation();
    CrowdSimulation(const CrowdSimulation&) = delete;
    CrowdSimulation& operator=(const CrowdSimulation&) = delete;

    bool Init(int maxAgents);
    bool SetNavMesh(const dtNavMesh* mesh, const HeightMeshQuery* heightQuery, int maxNodes, float reach);
    void SetJobRunner(const CrowdJobRunner& runner) { m_Runner = runner; }
    void SetPredictionTime(float t) { m_PredictionTime = t; }
    void SetPathIterationsPerFrame(int n) { m_PathIterationsPerFrame = n; }

    void SetAvoidanceSettings(int index, const AvoidanceSettings& s);
    const AvoidanceSettings& GetAvoidanceSettings(int index) const;

    bool AddAgent(int& slot, const float* position, const AgentMoveParams& params);
    void RemoveAgent(int& slot);
    void SetAgentParams(int slot, const AgentMoveParams& params);
    bool RequestDestination(int slot, const float* position);
    void WarpAgent(int slot, const float* position);
    void SetAgentAreaCosts(int slot, const float* costs, int n);
    void SetAgentStopped(int slot, bool stopped);
    const CrowdAgentState& GetAgent(int slot) const { return m_Agents[slot]; }
    const LinkTraversal& GetLinkTraversal(int slot) const { return m_Traversals[slot]; }
    void SetTraversalConnection(int slot, NavPolyRef ref) { m_Traversals[slot].connection = ref; }
    float RemainingDistance(int slot);
    int GetAgentCapacity() const { return m_AgentCapacity; }
    bool IsValidAgent(int slot) const
    {
        return slot >= 0 && slot < m_AgentCapacity && (m_Agents[slot].agentFlags & kAgentActive);
    }

    bool AddObstacle(int& slot);
    void RemoveObstacle(int& slot);
    void SetObstacleMotion(int slot, const float* position, const float* velocity);
    void SetObstacleCapsule(int slot, const float* halfExtents, const float* axisX, const float* axisY, const float* axisZ);
    void SetObstacleBox(int slot, const float* halfExtents, const float* axisX, const float* axisY, const float* axisZ);
    int GetObstacleCapacity() const { return m_ObstacleCapacity; }

    void UpdateCrowd(float dt);

    // Slice layout of the last update (for tests): count and the agents per slice.
    int GetLastSliceCount() const { return m_SliceCount; }
    static int ComputeSliceCount(int workerCount, int agentCount);

    // Per-phase context; public so the phase jobs (free functions) can read it.
    struct Snapshot
    {
        float position[3];
        float velocity[3];
        float desiredVelocity[3];
        float radius;
        float height;
        uint8_t priority;
    };

private:
    friend struct CrowdUpdateContext;
    bool GrowAgents(int n);
    bool GrowObstacles(int n);
    bool RecreateGrid();
    void ReleaseAll();
    void CompleteTraversal(int slot, bool moveToEnd);
    void SetMoveTarget(int slot, NavPolyRef ref, const float* pos);
    void RemoveFromQueue(int queueIndex);
    void ProcessPathRequests();
    void FetchPath(int slot);
    void OptimizeTopologyStep(float dt);
    void RebuildGrid();
    void ResolveCollisions();
    void HandleOffMeshLinks(float dt);
    void RunPhase(CrowdJobFunc fn, void* data);
    void TakeSnapshot();

    int m_AgentCapacity = 0;
    int m_FreeAgent = 0;
    dtQueryFilter m_DefaultFilter;
    CrowdAgentState* m_Agents = nullptr;
    LinkTraversal* m_Traversals = nullptr;
    dtQueryFilter* m_Filters = nullptr;
    PathRequestSlot m_PathSlot;
    AvoidanceSettings m_Avoidance[kAvoidanceSettingsCount];
    NeighbourHashGrid* m_Grid = nullptr;
    NavPolyRef* m_PathBuffer = nullptr;
    int m_PathBufferCapacity = 0;
    NavPolyRef* m_OccupiedLinks = nullptr; // small set; linear search
    int m_OccupiedCount = 0;
    int m_OccupiedCapacity = 0;
    int* m_ActiveAgents = nullptr;
    int* m_ActiveObstacles = nullptr;
    int m_ActiveAgentCount = 0;
    int m_ActiveObstacleCount = 0;
    int m_ObstacleCapacity = 0;
    int m_FreeObstacle = 0;
    CrowdObstacle* m_Obstacles = nullptr;
    float m_NearestExtents[3] = { 1, 1, 1 };
    float m_PredictionTime = 2.0f;
    int m_PathIterationsPerFrame = 100;
    int m_CurrentRequest = 0;
    int* m_RequestQueue = nullptr;
    int m_RequestQueueCount = 0;
    dtNavMeshQuery* m_Query = nullptr;
    dtNavMeshQuery* m_SliceQueries[kMaxSlices] = {};
    const HeightMeshQuery* m_HeightQuery = nullptr;
    const dtNavMesh* m_Mesh = nullptr;
    CrowdJobRunner m_Runner;

    // Per-update scratch.
    Snapshot* m_Snapshot = nullptr;
    int m_SnapshotCapacity = 0;
    int m_SliceCount = 0;
    int m_SliceStart[kMaxSlices + 1] = {};
    float m_Dt = 0.0f;
};
