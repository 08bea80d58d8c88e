// The crowd's per-frame update.
//
//   preparation          active lists, occupied links, slices          calling thread
//   phase A (slices)     corridor validity and repair                   jobs
//   replanning, path requests, topology, grid                           calling thread
//   phase B (slices)     neighbours and walls                           jobs
//   phase C (slices)     corners and steering                           jobs
//   phase D (slices)     avoidance and integration                      jobs
//   collision resolution                                                calling thread
//   phase E (slices)     corridor move and height                       jobs
//   off-mesh links                                                      calling thread
//   phase F (slices)     measured velocity                              jobs
//
// Jobs write only the agents of their own slice. What they read of other agents comes from a
// snapshot the calling thread takes before phases B, C and D, so a slice never sees another
// slice's writes of the same phase.
#include "Runtime/Navigation/Crowd/CrowdSimulation.h"
#include "Runtime/Navigation/Carving/ObstacleShape.h"
#include "Runtime/Navigation/Crowd/NeighbourHashGrid.h"
#include "Runtime/Navigation/HeightMeshQuery.h"
#include "Runtime/Navigation/NavMesh.h"
#include "Runtime/Navigation/NavMeshAlloc.h"
#include "Runtime/Navigation/NavMeshGeometry.h"

#include <cmath>
#include <cstring>
#include <cfloat>
#include <limits>

using namespace nav;

namespace
{
const float kInf = std::numeric_limits<float>::infinity();
// In agent radii: an agent of radius 0.5 is pushed away by others whose centres are within 1.25.
const float kSeparationReach = 2.5f;
const float kSeparationStrength = 0.7f;
const float kCollisionStrength = 0.7f;
// In agent radii, used both to start a link and to limit the length of the approach to its start.
const float kLinkTriggerRadius = 2.25f;
const float kLinkApproachShare = 0.15f;
// In the time unit of dt; a corridor younger than this since its last topology pass is left alone.
const float kTopologyInterval = 0.5f;
const int kRepairCheck = 8;
const int kRepairSearch = 20;
const int kRepairIterations = 128;
const int kRepairResult = 128;

// Share of a mutual conflict that self resolves. Equal priorities split it, and the smaller number
// gives way to the larger: self 49 against other 50 yields 1, the reverse yields 0.
float PriorityWeight(uint8_t self, uint8_t other)
{
    if (other == self)
        return 0.5f;
    return other > self ? 1.0f : 0.0f;
}

// 3D length of position -> corners when the last corner is the end; otherwise infinity.
float PathLength(const CrowdAgentState& a)
{
    if (a.cornerCount > 0)
    {
        // Without the end among the corners, only part of the way is known, and a finite sum would
        // look like an early arrival to the stopping test.
        if (!(a.cornerFlags[a.cornerCount - 1] & kCornerEnd))
            return kInf;
        float len = Dist(a.position, &a.cornerPoints[0]);
        for (int i = 1; i < a.cornerCount; ++i)
            len += Dist(&a.cornerPoints[(i - 1) * 3], &a.cornerPoints[i * 3]);
        return len;
    }
    // With no corners but a single polygon, agent and target share that polygon, so the straight
    // line is the path.
    if (a.corridor.GetPathCount() == 1)
        return Dist(a.position, a.corridor.GetTarget());
    return kInf;
}

// Horizontal distance for braking. While the end is not yet among the corners it returns cap,
// which lets the caller choose between a clipped value and infinity.
float DistanceToEnd(const CrowdAgentState& a, float cap)
{
    if (a.cornerCount > 0)
    {
        if (a.cornerFlags[a.cornerCount - 1] & kCornerEnd)
            return Dist2D(a.position, &a.cornerPoints[(a.cornerCount - 1) * 3]);
        return cap;
    }
    return Dist2D(a.position, a.corridor.GetTarget());
}

// Changes v by at most maxDelta and lands exactly on the target when it is nearer than that, so
// the result never swings past it.
void MoveTowards(float* v, const float* target, float maxDelta)
{
    float d[3];
    Sub(d, target, v);
    const float len = Len(d);
    if (len > maxDelta && len > 0.0f)
        Scale(d, d, maxDelta / len);
    Add(v, v, d);
}
} // namespace

struct CrowdUpdateContext
{
    CrowdSimulation* crowd;

    static void PhaseA(void* data, int slice);
    static void PhaseB(void* data, int slice);
    static void PhaseC(void* data, int slice);
    static void PhaseD(void* data, int slice);
    static void PhaseE(void* data, int slice);
    static void PhaseF(void* data, int slice);

    static void RepairCorridor(CrowdSimulation& c, int slot, dtNavMeshQuery* q);
    static void FindNeighbours(CrowdSimulation& c, int index);
};

// Aims at four slices per thread so uneven slices even out, but gives each at least 50 agents and
// never exceeds the number of slice queries. Three workers and 120 agents: 4 x 4 is 16, 120 / 50
// is 2, so two slices.
int CrowdSimulation::ComputeSliceCount(int workerCount, int n)
{
    if (workerCount + 1 <= 1 || n < kAgentsPerSlice)
        return 1;
    int s = Min(4 * (workerCount + 1), int(kMaxSlices));
    s = Min(s, n / kAgentsPerSlice);
    return Max(s, 1);
}

// Returns only when the slices are done, which is what lets the next phase read what this one
// wrote. A custom runner must keep that promise.
void CrowdSimulation::RunPhase(CrowdJobFunc fn, void* data)
{
    if (m_Runner.run)
        m_Runner.run(m_Runner.user, fn, data, m_SliceCount);
    else
        for (int i = 0; i < m_SliceCount; ++i)
            fn(data, i);
}

// Entries are indexed by position in the active list, not by slot; grid ids and neighbour ids
// below the agent count use the same index.
void CrowdSimulation::TakeSnapshot()
{
    for (int i = 0; i < m_ActiveAgentCount; ++i)
    {
        const CrowdAgentState& a = m_Agents[m_ActiveAgents[i]];
        Snapshot& s = m_Snapshot[i];
        Copy(s.position, a.position);
        Copy(s.velocity, a.velocity);
        Copy(s.desiredVelocity, a.desiredVelocity);
        s.radius = a.params.radius;
        s.height = a.params.height;
        s.priority = a.params.priority;
    }
}

// ---- phase A: corridor validity ----------------------------------------------------------------

void CrowdUpdateContext::RepairCorridor(CrowdSimulation& c, int slot, dtNavMeshQuery* q)
{
    CrowdAgentState& a = c.m_Agents[slot];
    const dtQueryFilter* f = &c.m_Filters[slot];
    PolygonCorridor& cor = a.corridor;
    const dtNavMesh* mesh = c.m_Mesh;
    auto passable = [&](NavPolyRef r) { return r != 0 && f->Passes(mesh->GetPolyFlags(r)); };

    const int count = cor.GetPathCount();
    const NavPolyRef* path = cor.GetPath();
    NavPolyRef startPoly = count > 0 ? path[0] : 0;
    bool failed = false;
    int blocked = -1;
    int k = -1;
    NavPolyRef endPoly = 0;
    float endPoint[3];

    // The agent stands on nothing it may use, so it is moved to the nearest polygon its filter
    // accepts. Without one, there is no place to start a detour.
    if (!passable(startPoly))
    {
        NavPolyRef r = 0;
        float pt[3];
        q->findNearestPoly(a.position, c.m_NearestExtents, f, &r, pt);
        if (r == 0)
            failed = true;
        else
        {
            Copy(a.position, pt);
            startPoly = r;
        }
    }
    if (!failed)
    {
        // Only the first eight polygons are checked in each update; a block further along is
        // noticed once the agent gets closer.
        const int n = Min(count, kRepairCheck);
        for (int i = 0; i < n; ++i)
            if (!passable(path[i]))
            {
                blocked = i;
                break;
            }
        if (blocked < 0 && count > 0)
            return; // the first polygons are passable (step 1 did not run: path[0] passed)
        // Reached with an empty path: the gap is taken to begin at index 0, and the search for an
        // end falls through to the target.
        if (blocked < 0)
            blocked = 0;
        const int c0 = blocked;
        // Looks at up to 20 polygons behind the blocked one for the place where the old path can
        // be joined again. With a block at 3 in a long path, these are indices 4 to 23.
        const int windowEnd = Min(c0 + kRepairSearch + 1, count);
        for (int i = c0 + 1; i < windowEnd; ++i)
            if (passable(path[i]))
            {
                k = i;
                break;
            }
        if (k >= 0)
        {
            endPoly = path[k];
            // The part behind path[k] still leads to the old target, so the target is kept.
            Copy(endPoint, cor.GetTarget());
        }
        else
        {
            bool found = false;
            // The window reached the end of the path, so nothing behind the block is usable. The
            // detour then leads to the passable polygon nearest the target, which may differ from
            // the old last one.
            if (c0 + kRepairSearch + 1 >= count)
            {
                float pt[3];
                NavPolyRef r = 0;
                q->findNearestPoly(cor.GetTarget(), c.m_NearestExtents, f, &r, pt);
                if (r != 0)
                {
                    endPoly = r;
                    Copy(endPoint, pt);
                    found = true;
                }
            }
            if (!found)
            {
                // At least two passable polygons lie ahead of the agent's block, so it can go on
                // walking and try again in a later update, when the window has moved on.
                if (c0 >= 2)
                    return; // keep the corridor for this frame
                failed = true;
            }
        }
    }
    if (!failed)
    {
        const int c0 = blocked;
        NavPolyRef searchStart = startPoly;
        float startPoint[3];
        Copy(startPoint, a.position);
        // The search starts from the last good polygon before the gap, which keeps the part
        // already being walked. With a block at index 0 or 1 it starts where the agent stands.
        if (c0 >= 2)
        {
            searchStart = path[c0 - 1];
            q->NearestPointOnPolygon(searchStart, a.position, startPoint);
        }
        const bool partial = cor.IsPartial();
        const NavPolyRef oldLast = cor.GetLastPoly();
        if (searchStart == endPoly)
        {
            NavPolyRef one = searchStart;
            cor.AssignCorridor(endPoint, q, &one, 1, partial);
            return;
        }
        NavStatus s = q->StartPathSearch(searchStart, endPoly, startPoint, endPoint, f);
        if (NavStatusInProgress(s))
            s = q->ContinuePathSearch(kRepairIterations, nullptr);
        int len = 0;
        s = q->FinishPathSearch(&len);
        NavPolyRef res[kRepairResult];
        int nres = 0;
        // A partial result does not reach the joining polygon, so the old tail could not be
        // attached to it.
        if (NavStatusFailed(s) || (s & kNavPartialResult))
            failed = true;
        else
            q->CopyPathResult(res, &nres, kRepairResult);
        if (!failed)
        {
            const int tail = k >= 0 ? count - (k + 1) : 0;
            // Example: ten polygons, block at 3, joined again at 5, a detour of 4. That is
            // startPoly, path[1] and path[2], three of the detour, then path[6] to path[9]: 1 + 2
            // + 3 + 4 = 10. The detour's first polygon is skipped because it is the search start,
            // already in the list.
            const int total = 1 + (c0 >= 2 ? c0 - 1 : 0) + Max(nres - 1, 0) + tail;
            // A separate buffer is needed because path still points at the corridor's own list,
            // which AssignCorridor is about to replace.
            NavPolyRef* buf = static_cast<NavPolyRef*>(NavTempAlloc(sizeof(NavPolyRef) * size_t(total)));
            if (buf == nullptr)
                failed = true;
            else
            {
                int m = 0;
                buf[m++] = startPoly;
                for (int i = 1; i < c0 && c0 >= 2; ++i)
                    buf[m++] = path[i];
                for (int i = 1; i < nres; ++i)
                    buf[m++] = res[i];
                for (int i = 0; i < tail; ++i)
                    buf[m++] = path[k + 1 + i];
                // A short corridor that now ends on another polygon than before asks for a full
                // plan, since the wanted end may be reachable by another route.
                if (m <= 7 && (a.params.updateFlags & kCrowdAutoRepath) && buf[m - 1] != oldLast)
                    a.agentFlags |= kAgentReplan;
                float tgt[3];
                Copy(tgt, endPoint);
                cor.AssignCorridor(tgt, q, buf, m, partial);
                // The agent may have been moved to a new polygon above, so the corridor is given
                // the matching position.
                cor.SetPosition(a.position);
                NavTempFree(buf);
                return;
            }
        }
    }
    // Fail: restart the corridor where the agent stands and ask for a new plan.
    if (startPoly != 0)
        cor.Reset(startPoly, a.position);
    else
        cor.Clear();
    // Set regardless of kCrowdAutoRepath. The calling thread acts on it right after this phase,
    // and RequestDestination turns the agent back from idle to walking if the target can be found.
    a.agentFlags |= kAgentReplan;
    a.walls.Reset();
    a.cornerCount = 0;
    a.cornersKept = false;
    a.neighbourCount = 0;
    a.agentFlags &= uint8_t(~kAgentQueued);
    // Clearing the target polygon keeps SetMoveTarget from taking a search that is still in the
    // slot as good enough: no found polygon equals 0, so that search is cancelled and started
    // anew.
    a.targetRef = 0;
    a.moveState = kMoveIdle;
    a.remainingDistance = -1.0f;
    Set(a.desiredVelocity, 0, 0, 0);
}

// Agents on a link are skipped because their position is interpolated between the link's ends. The
// replan conditions only raise a flag, since the request queue and its query are shared and belong
// to the calling thread.
void CrowdUpdateContext::PhaseA(void* data, int slice)
{
    CrowdSimulation& c = *static_cast<CrowdUpdateContext*>(data)->crowd;
    dtNavMeshQuery* q = c.m_SliceQueries[slice];
    for (int i = c.m_SliceStart[slice]; i < c.m_SliceStart[slice + 1]; ++i)
    {
        const int slot = c.m_ActiveAgents[i];
        CrowdAgentState& a = c.m_Agents[slot];
        if (a.moveState == kMoveOnLink)
            continue;
        RepairCorridor(c, slot, q);
        if ((a.agentFlags & kAgentHasDestination) && (a.params.updateFlags & kCrowdAutoRepath))
        {
            if (!a.corridor.IsValid())
                a.agentFlags |= kAgentReplan;
            else if (a.corridor.IsPartial() && a.corridor.IsStale() && a.cornerCount > 0 &&
                     (a.cornerFlags[0] & kCornerEnd) && Dist2D(a.position, &a.cornerPoints[0]) < a.params.radius)
                a.agentFlags |= kAgentReplan;
        }
    }
}

// ---- path requests (calling thread) -------------------------------------------------------------

void CrowdSimulation::FetchPath(int slot)
{
    CrowdAgentState& a = m_Agents[slot];
    const int want = m_PathSlot.GetResultCount(m_CurrentRequest) + a.corridor.GetPathCount();
    if (want > m_PathBufferCapacity)
    {
        // Rounds up to a multiple of 32: a need of 33 gives 64. If the memory cannot be had, the
        // old buffer stays and its capacity limits the fetch and the join below.
        const int cap = (want + 31) / 32 * 32;
        NavPolyRef* p = static_cast<NavPolyRef*>(NavRealloc(m_PathBuffer, sizeof(NavPolyRef) * size_t(cap)));
        if (p)
        {
            m_PathBuffer = p;
            m_PathBufferCapacity = cap;
        }
    }
    int n = 0, meshVersion = 0;
    float endPoint[3];
    const NavStatus s = m_PathSlot.FetchResult(m_CurrentRequest, m_PathBuffer, &n, endPoint, &meshVersion, m_PathBufferCapacity);
    // The fetched version is the corridor's from here on, whether or not the result is taken.
    if (NavStatusSucceeded(s))
        a.corridor.SetMeshVersion(meshVersion);
    if (!NavStatusSucceeded(s) || n <= 0 || m_PathBuffer[0] != a.corridor.GetLastPoly())
        return;
    const int m = a.corridor.GetPathCount();
    if (m > 1)
    {
        // The corridor's last polygon is also the result's first, so one copy is left out. A
        // corridor of 3 and a result of 5 give a prefix of 2 and a total of 7.
        const int prefix = m - 1;
        const int keep = Min(n, m_PathBufferCapacity - prefix);
        if (keep <= 0)
            return;
        // The result moves up first, within the same buffer, and only then is the prefix written
        // where it began. The reverse order would overwrite the result's head.
        std::memmove(m_PathBuffer + prefix, m_PathBuffer, sizeof(NavPolyRef) * size_t(keep));
        std::memcpy(m_PathBuffer, a.corridor.GetPath(), sizeof(NavPolyRef) * size_t(prefix));
        n = prefix + keep;
    }
    const bool partial = (s & kNavPartialResult) != 0;
    const NavPolyRef last = m_PathBuffer[n - 1];
    // If the path stops short of the wanted polygon, the fetched end point may lie outside the
    // last one reached, so it is pulled onto that polygon.
    if (last == a.targetRef)
        a.corridor.AssignCorridor(endPoint, m_Query, m_PathBuffer, n, partial);
    else
    {
        float pt[3];
        if (NavStatusFailed(m_Query->NearestPointOnPolygon(last, endPoint, pt)))
            return;
        a.corridor.AssignCorridor(pt, m_Query, m_PathBuffer, n, partial);
    }
}

// Works through the queue with one search at a time, and what a search uses up comes off the
// iterations left for this call. Removing an entry moves the next one to the same index, which is
// why those branches continue without advancing qi. A search that outlasts the budget stays at the
// head and resumes in the next update.
void CrowdSimulation::ProcessPathRequests()
{
    int budget = m_PathIterationsPerFrame;
    int qi = 0;
    while (qi < m_RequestQueueCount)
    {
        if (qi > 0 && budget <= 0)
            break;
        const int slot = m_RequestQueue[qi];
        CrowdAgentState& a = m_Agents[slot];
        // An entry counts only while its agent is active and still marked as queued;
        // RepairCorridor withdraws a request by clearing that mark.
        if ((a.agentFlags & (kAgentActive | kAgentQueued)) != (kAgentActive | kAgentQueued))
        {
            if (a.requestState == kRequestInSlot)
            {
                m_PathSlot.Cancel();
                m_CurrentRequest = 0;
            }
            a.requestState = kRequestNone;
            RemoveFromQueue(qi);
            continue;
        }
        if (a.requestState == kRequestQueued)
        {
            // The destination is resolved now and not when it was queued, so the latest
            // requestedTarget and the current filter decide.
            NavPolyRef ref = 0;
            float pt[3];
            m_Query->findNearestPoly(a.requestedTarget, m_NearestExtents, &m_Filters[slot], &ref, pt);
            if (ref == 0)
            {
                a.requestState = kRequestNone;
                RemoveFromQueue(qi);
                continue;
            }
            a.targetRef = ref;
            Copy(a.targetPosition, pt);
            const NavPolyRef first = a.corridor.GetFirstPoly();
            if (first != 0)
                m_CurrentRequest = m_PathSlot.Request(first, ref, a.corridor.GetPosition(), pt, &m_Filters[slot]);
            // Zero means no search began, either because the corridor has no first polygon or
            // because the slot refused the request. The id was cleared when the previous entry
            // left the queue, so no old value shows here.
            if (m_CurrentRequest == 0)
            {
                a.requestState = kRequestNone;
                RemoveFromQueue(qi);
                continue;
            }
            a.requestState = kRequestInSlot;
            // While the search runs the corridor is just the starting polygon with the new target,
            // so the agent can already set off that way. FetchPath later attaches the result to
            // it.
            a.corridor.AssignCorridor(pt, m_Query, &first, 1, false);
        }
        if (a.requestState == kRequestInSlot)
        {
            int used = 0;
            m_PathSlot.Update(budget, &used);
            budget -= used;
            const NavStatus s = m_PathSlot.GetStatus(m_CurrentRequest);
            if (NavStatusFailed(s))
            {
                // An invalid corridor makes phase A ask for a new plan in the next update if the
                // agent has a destination and kCrowdAutoRepath.
                a.corridor.SetValid(false);
                a.requestState = kRequestNone;
                RemoveFromQueue(qi);
                continue;
            }
            if (NavStatusSucceeded(s))
            {
                FetchPath(slot);
                a.requestState = kRequestNone;
                RemoveFromQueue(qi);
                continue;
            }
            break; // still searching: the agent stays at the head
        }
        ++qi;
    }
}

// Spends one topology pass per update, on the walking agent that has waited longest beyond the
// interval. The others keep their time and so come up in later updates. Corridors of one or two
// polygons are passed over and gain no waiting time.
void CrowdSimulation::OptimizeTopologyStep(float dt)
{
    int best = -1;
    float bestTime = kTopologyInterval;
    for (int i = 0; i < m_ActiveAgentCount; ++i)
    {
        const int slot = m_ActiveAgents[i];
        CrowdAgentState& a = m_Agents[slot];
        if (a.moveState != kMoveWalking || a.corridor.GetPathCount() <= 2)
            continue;
        a.topologyTimer += dt;
        if (a.topologyTimer > bestTime)
        {
            bestTime = a.topologyTimer;
            best = slot;
        }
    }
    if (best >= 0)
    {
        m_Agents[best].corridor.OptimizeTopology(m_Query, &m_Filters[best]);
        m_Agents[best].topologyTimer = 0.0f;
    }
}

// Enters each agent and obstacle with the box it sweeps during the prediction time. Ids are 16
// bits wide, agents first and obstacles after them, so the two counts together are held to 65535;
// FindNeighbours must split the ids at the same agent count.
void CrowdSimulation::RebuildGrid()
{
    const int nAgents = Min(m_ActiveAgentCount, 65535);
    const int nObstacles = Min(m_ActiveObstacleCount, 65535 - nAgents);
    const int n = nAgents + nObstacles;
    if (n == 0)
    {
        m_Grid->Clear(1.0f, 1.0f);
        return;
    }
    const float t = m_PredictionTime;
    float sumX = 0.0f, sumZ = 0.0f;
    for (int i = 0; i < nAgents; ++i)
    {
        const CrowdAgentState& a = m_Agents[m_ActiveAgents[i]];
        sumX += 2.0f * a.params.radius + t * std::fabs(a.velocity[0]);
        sumZ += 2.0f * a.params.radius + t * std::fabs(a.velocity[2]);
    }
    for (int i = 0; i < nObstacles; ++i)
    {
        const CrowdObstacle& o = m_Obstacles[m_ActiveObstacles[i]];
        sumX += 2.0f * o.boundsExtent[0] + t * std::fabs(o.velocity[0]);
        sumZ += 2.0f * o.boundsExtent[2] + t * std::fabs(o.velocity[2]);
    }
    // A cell is as large as the average swept box, so an item touches few cells. Radius 0.5 and a
    // speed of 3 along x over a time of 2 contribute 1 + 6 = 7 to the x sum. The lower limit of 1
    // covers crowds of tiny, resting items.
    m_Grid->Clear(Max(1.0f, sumX / n), Max(1.0f, sumZ / n));
    auto add = [&](uint16_t id, const float* p, const float* v, float ex, float ez) {
        const float x1 = p[0] + v[0] * t, z1 = p[2] + v[2] * t;
        // Taking the minimum and maximum of both end points keeps the box the right way round for
        // negative velocities.
        m_Grid->AddItem(id, Min(p[0], x1) - ex, Min(p[2], z1) - ez, Max(p[0], x1) + ex, Max(p[2], z1) + ez);
    };
    for (int i = 0; i < nAgents; ++i)
    {
        const CrowdAgentState& a = m_Agents[m_ActiveAgents[i]];
        add(uint16_t(i), a.position, a.velocity, a.params.radius, a.params.radius);
    }
    for (int i = 0; i < nObstacles; ++i)
    {
        const CrowdObstacle& o = m_Obstacles[m_ActiveObstacles[i]];
        add(uint16_t(nAgents + i), o.position, o.velocity, o.boundsExtent[0], o.boundsExtent[2]);
    }
}

// ---- phase B: neighbours and walls ---------------------------------------------------------------

void CrowdUpdateContext::FindNeighbours(CrowdSimulation& c, int index)
{
    CrowdAgentState& a = c.m_Agents[c.m_ActiveAgents[index]];
    const CrowdSimulation::Snapshot& self = c.m_Snapshot[index];
    a.neighbourCount = 0;
    const float reach = a.params.radius + a.params.maxSpeed * c.m_PredictionTime;
    uint16_t ids[64];
    const int nids = c.m_Grid->QueryItems(self.position[0] - reach, self.position[2] - reach, self.position[0] + reach,
                                          self.position[2] + reach, ids, 64);
    const int nAgents = Min(c.m_ActiveAgentCount, 65535);
    float dir[3] = { self.desiredVelocity[0], 0.0f, self.desiredVelocity[2] };
    const float dlen = std::sqrt(dir[0] * dir[0] + dir[2] * dir[2]);
    const bool useDir = dlen > 0.01f;
    // Below a speed of 0.01 the direction means little, so the test for items behind the agent is
    // switched off and all sides count.
    if (useDir)
        Scale(dir, dir, 1.0f / dlen);
    const float ylo = self.position[1], yhi = self.position[1] + self.height;
    for (int k = 0; k < nids; ++k)
    {
        const int id = ids[k];
        float pos[3], oy0, oy1, orad, ospeed;
        if (id < nAgents)
        {
            if (id == index)
                continue;
            const CrowdSimulation::Snapshot& o = c.m_Snapshot[id];
            // A smaller number gives way, so this agent ignores it; the other one lists this agent
            // and does the avoiding.
            if (o.priority < self.priority)
                continue;
            Copy(pos, o.position);
            oy0 = o.position[1];
            oy1 = o.position[1] + o.height;
            orad = o.radius;
            ospeed = Len(o.velocity);
        }
        else
        {
            const CrowdObstacle& o = c.m_Obstacles[c.m_ActiveObstacles[id - nAgents]];
            Copy(pos, o.position);
            oy0 = o.position[1] - o.boundsExtent[1];
            oy1 = o.position[1] + o.boundsExtent[1];
            // The horizontal half diagonal of the bounds, a circle that holds the obstacle
            // whichever way it is turned.
            orad = std::sqrt(o.boundsExtent[0] * o.boundsExtent[0] + o.boundsExtent[2] * o.boundsExtent[2]);
            ospeed = Len(o.velocity);
        }
        // Skips items wholly above or below, such as agents on another floor.
        if (oy1 < ylo || oy0 > yhi)
            continue;
        const float dx = pos[0] - self.position[0], dz = pos[2] - self.position[2];
        // Behind means further back along the wanted direction than both radii together, so an
        // item still overlapping from behind is kept.
        if (useDir && dir[0] * dx + dir[2] * dz < -(self.radius + orad))
            continue;
        const float denom = a.params.maxSpeed + ospeed;
        const float dist = std::sqrt(dx * dx + dz * dz) - orad - self.radius;
        // The shortest time in which the gap could close, both at speed and head on. Centres 5
        // apart with radii of 0.5 leave 4; at speeds 3.5 and 1.5 that is 4 / 5 = 0.8. Overlapping
        // items get a negative time and move to the front. With no speed at all, only overlap
        // counts.
        const float time = denom > 0.0f ? dist / denom : (dist > 0.0f ? kInf : 0.0f);
        if (time > c.m_PredictionTime)
            continue;
        int at = a.neighbourCount;
        while (at > 0 && a.neighbours[at - 1].time > time)
            --at;
        // The list is full of items that are met no later than this one.
        if (at >= CrowdAgentState::kMaxNeighbours)
            continue;
        // Makes room at the insertion point; when the list already holds eight, the last and
        // latest entry falls out.
        const int last = Min(a.neighbourCount, CrowdAgentState::kMaxNeighbours - 1);
        for (int m = last; m > at; --m)
            a.neighbours[m] = a.neighbours[m - 1];
        a.neighbours[at].id = id;
        a.neighbours[at].time = time;
        a.neighbourCount = Min(a.neighbourCount + 1, int(CrowdAgentState::kMaxNeighbours));
    }
}

void CrowdUpdateContext::PhaseB(void* data, int slice)
{
    CrowdSimulation& c = *static_cast<CrowdUpdateContext*>(data)->crowd;
    dtNavMeshQuery* q = c.m_SliceQueries[slice];
    for (int i = c.m_SliceStart[slice]; i < c.m_SliceStart[slice + 1]; ++i)
    {
        const int slot = c.m_ActiveAgents[i];
        CrowdAgentState& a = c.m_Agents[slot];
        const bool avoid = a.moveState != kMoveOnLink && (a.params.updateFlags & kCrowdAvoidance);
        if (!avoid)
        {
            // The list must be emptied and not just left alone, because separation, avoidance and
            // collision all walk it later in this update.
            a.neighbourCount = 0;
            continue;
        }
        FindNeighbours(c, i);
        const PolygonCorridor& cor = a.corridor;
        // No walls are gathered when the corridor is a single polygon, or when the next corner is
        // the end or a link. Walls there would push the agent away from the point it has to reach.
        // The corners are those of the last corridor phase.
        if (cor.GetPathCount() == 0 || cor.GetFirstPoly() == 0 || cor.GetFirstPoly() == cor.GetLastPoly() ||
            (a.cornerCount > 0 && (a.cornerFlags[0] & (kCornerEnd | kCornerOffMesh))))
        {
            a.walls.Reset();
            continue;
        }
        const float range = a.params.radius + c.m_PredictionTime * Len(a.velocity);
        // Walls are gathered again only after moving a quarter of the range. Radius 0.5,
        // prediction 2 and speed 3.5 give a range of 7.5, so a new list after 1.875. A centre of
        // FLT_MAX stands for an empty list and forces the first one.
        if (a.walls.center[0] == FLT_MAX || Dist2D(a.walls.center, a.position) >= range * 0.25f)
            a.walls.Update(cor.GetFirstPoly(), a.position, range, q, &c.m_Filters[slot]);
    }
}

// ---- phase C: corners and steering ---------------------------------------------------------------

void CrowdUpdateContext::PhaseC(void* data, int slice)
{
    CrowdSimulation& c = *static_cast<CrowdUpdateContext*>(data)->crowd;
    dtNavMeshQuery* q = c.m_SliceQueries[slice];
    const float dt = c.m_Dt;
    const int nAgents = c.m_ActiveAgentCount;
    for (int i = c.m_SliceStart[slice]; i < c.m_SliceStart[slice + 1]; ++i)
    {
        const int slot = c.m_ActiveAgents[i];
        CrowdAgentState& a = c.m_Agents[slot];
        const dtQueryFilter* f = &c.m_Filters[slot];
        if (a.moveState == kMoveWalking)
        {
            PolygonCorridor& cor = a.corridor;
            // Usually nothing moved the corridor since the last frame's corridor phase, whose
            // corners then still hold.
            const bool kept = a.cornersKept && a.cornerRevision == cor.GetRevision() &&
                              a.cornerMeshRevision == c.m_Mesh->GetRevision();
            const NavStatus cs = kept ? a.cornerStatus
                                      : cor.CollectCorners(a.cornerPoints, a.cornerFlags, a.cornerRefs, &a.cornerCount,
                                                           CrowdAgentState::kMaxCorners, q);
            a.remainingDistance = PathLength(a);
            if (a.cornerCount == 1)
            {
                // The corners end early although the corridor goes on, so the corridor is no
                // longer usable as it stands and phase A can ask for a new plan.
                if (cs & kNavPartialResult)
                    cor.SetValid(false);
                else if (Dist2DSqr(&a.cornerPoints[0], cor.GetPosition()) >= 1e-4f)
                    cor.OptimizeVisibility(&a.cornerPoints[0], q, f);
            }
            else if (a.cornerCount >= 2 && Dist2DSqr(&a.cornerPoints[3], cor.GetPosition()) >= 1e-4f)
            {
                NavRayHit hit;
                int nv;
                q->CastRay(cor.GetFirstPoly(), cor.GetPosition(), &a.cornerPoints[3], f, &hit, nullptr, &nv, 0);
                const float c1 = hit.pathCost;
                bool shortcut = false;
                // With two corners or more, the direct way to the second is taken only if it costs
                // less than going by the first: 5 against 3 + 4 passes, 8 against 3 + 4 does not.
                // A direct cost below 1 is not pursued.
                if (c1 >= 1.0f)
                {
                    q->CastRay(cor.GetFirstPoly(), cor.GetPosition(), &a.cornerPoints[0], f, &hit, nullptr, &nv, 0);
                    const float c2 = hit.pathCost;
                    // The second leg starts on the first corner's polygon, but only if that is a
                    // ground polygon; otherwise the ray starts from the corridor's first one.
                    q->CastRay(a.cornerRefs[0] && DecodeRefKind(a.cornerRefs[0]) == kPolyKindGround ? a.cornerRefs[0]
                                                                                                     : cor.GetFirstPoly(),
                               &a.cornerPoints[0], &a.cornerPoints[3], f, &hit, nullptr, &nv, 0);
                    const float c3 = hit.pathCost;
                    shortcut = c1 < c2 + c3;
                }
                if (shortcut)
                    cor.OptimizeVisibility(&a.cornerPoints[3], q, f);
            }
        }
        // The flag holds for one update; it is set again below if braking still applies, and phase
        // D reads it.
        a.agentFlags &= uint8_t(~kAgentBraking);
        if (a.moveState != kMoveWalking)
        {
            a.desiredSpeed = 0.0f;
            Set(a.desiredVelocity, 0, 0, 0);
            continue;
        }
        float dir[3] = { 0, 0, 0 };
        const float* to = nullptr;
        if (a.cornerCount > 0)
            to = &a.cornerPoints[0];
        else if (a.corridor.GetPathCount() > 0)
            to = a.corridor.GetTarget();
        if (to)
        {
            dir[0] = to[0] - a.position[0];
            dir[2] = to[2] - a.position[2];
            const float l = std::sqrt(dir[0] * dir[0] + dir[2] * dir[2]);
            if (l > 0.0f)
                Scale(dir, dir, 1.0f / l);
            else
                Set(dir, 0, 0, 0);
        }
        float speed = (a.agentFlags & kAgentStopped) ? 0.0f : a.params.maxSpeed;
        // An unknown end gives an infinite remaining distance, so this stop cannot trigger before
        // the end comes into view.
        if (a.remainingDistance < a.params.stoppingDistance && (a.cornerCount > 0 || a.corridor.GetPathCount() > 1))
            speed = 0.0f;
        a.desiredSpeed = speed;
        if (a.params.updateFlags & kCrowdAutoBraking)
        {
            // Braking begins within two radii of the end. The clipped distance controls the
            // slowing, while the unclipped one tells whether the end is really in view.
            const float cap = 2.0f * a.params.radius;
            const float uncapped = DistanceToEnd(a, kInf);
            const float d = Min(DistanceToEnd(a, cap), cap);
            const float s = Len(a.velocity);
            const float step = dt * s;
            // This step would reach or pass the end, so the agent is put on the target and
            // stopped. At speed 3 and dt 0.02 a step is 0.06, so a distance of 0.05 qualifies. The
            // second test covers steps longer than the braking zone itself, and infinity keeps it
            // from firing while the end is out of view.
            if ((d < cap && d < step + 1e-4f) || (cap < step && uncapped < step))
            {
                a.desiredSpeed = 0.0f;
                a.corridor.SnapToTarget();
                Copy(a.position, a.corridor.GetPosition());
                Set(a.velocity, 0, 0, 0);
                a.walls.Reset();
                a.agentFlags |= kAgentBraking;
            }
            else if (d < cap && d * a.params.maxSpeed < cap * s)
            {
                // Slows by s * s / (2 * d), the constant rate that brings speed s to zero over
                // distance d. With s 3, d 0.5 and dt 0.02 that is 3 - 0.18 = 2.82. The test above
                // starts this only when s exceeds maxSpeed * d / cap, here 1.75 for maxSpeed 3.5
                // and cap 1.
                a.desiredSpeed = d > 0.0f ? s - dt * s * s / (2.0f * d) : 0.0f;
                a.walls.Reset();
                a.agentFlags |= kAgentBraking;
            }
        }
        Scale(a.desiredVelocity, dir, a.desiredSpeed);
        a.desiredVelocity[1] = 0.0f;

        // Separation reads the other agents from the snapshot taken before this phase.
        const CrowdSimulation::Snapshot& self = c.m_Snapshot[i];
        const float reach = kSeparationReach * a.params.radius;
        float sum[3] = { 0, 0, 0 };
        float count = 0.0f;
        for (int k = 0; k < a.neighbourCount; ++k)
        {
            const int id = a.neighbours[k].id;
            // Obstacles are left to avoidance and collision; separation acts between agents only.
            if (id >= nAgents)
                continue;
            const CrowdSimulation::Snapshot& o = c.m_Snapshot[id];
            const float dx = self.position[0] - o.position[0], dz = self.position[2] - o.position[2];
            const float d2 = dx * dx + dz * dz;
            // Nearly coincident centres give no direction and would divide by almost zero;
            // ResolveCollisions parts them.
            if (d2 < 1e-5f || d2 > reach * reach)
                continue;
            const float dist = std::sqrt(d2);
            // Fades from full strength at contact of the centres to zero at the reach. The factor
            // 2 cancels the half share of equal priorities, and the division by dist makes dx and
            // dz a unit direction. Radius 0.5 and distance 0.5: (1 - 0.16) * 0.7 * 2 * 0.5 gives a
            // push of 0.588.
            const float w = (1.0f - (dist / reach) * (dist / reach)) * kSeparationStrength * 2.0f *
                            PriorityWeight(self.priority, o.priority) / dist;
            sum[0] += dx * w;
            sum[2] += dz * w;
            count += 1.0f;
        }
        if (count > 1e-4f)
        {
            // The average and not the sum, so a dense crowd does not push harder than a single
            // neighbour.
            a.desiredVelocity[0] += sum[0] / count;
            a.desiredVelocity[2] += sum[2] / count;
            const float l2 = LenSqr(a.desiredVelocity);
            const float s2 = a.desiredSpeed * a.desiredSpeed;
            if (l2 > s2 && l2 > 0.0f)
                Scale(a.desiredVelocity, a.desiredVelocity, s2 / l2);
        }
    }
}

// ---- phase D: avoidance and integration ----------------------------------------------------------

void CrowdUpdateContext::PhaseD(void* data, int slice)
{
    CrowdSimulation& c = *static_cast<CrowdUpdateContext*>(data)->crowd;
    const float dt = c.m_Dt;
    const int nAgents = c.m_ActiveAgentCount;
    VelocitySampler* sampler = static_cast<VelocitySampler*>(NavTempAlloc(sizeof(VelocitySampler)));
    for (int i = c.m_SliceStart[slice]; i < c.m_SliceStart[slice + 1]; ++i)
    {
        const int slot = c.m_ActiveAgents[i];
        CrowdAgentState& a = c.m_Agents[slot];
        if (a.moveState != kMoveOnLink)
        {
            if ((a.params.updateFlags & kCrowdAvoidance) && sampler)
            {
                const CrowdSimulation::Snapshot& self = c.m_Snapshot[i];
                sampler->Reset(self.position, a.params.radius, a.params.height);
                for (int k = 0; k < a.neighbourCount; ++k)
                {
                    const int id = a.neighbours[k].id;
                    if (id < nAgents)
                    {
                        const CrowdSimulation::Snapshot& o = c.m_Snapshot[id];
                        const CrowdAgentState& other = c.m_Agents[c.m_ActiveAgents[id]];
                        bool mutual = false;
                        // Reading another agent's list directly is allowed here, because neighbour
                        // lists are not written in this phase.
                        for (int m = 0; m < other.neighbourCount; ++m)
                            mutual |= other.neighbours[m].id == i;
                        // The work is shared only if the other agent also lists this one. If its
                        // list was full or it is on a link, it will not swerve for this agent,
                        // which must then do all the avoiding.
                        const float w = mutual ? PriorityWeight(self.priority, o.priority) : 1.0f;
                        sampler->AddAgentCircle(o.position, o.velocity, o.radius, w);
                    }
                    else
                    {
                        const CrowdObstacle& o = c.m_Obstacles[c.m_ActiveObstacles[id - nAgents]];
                        if (o.shape == 2)
                            sampler->AddBoxObstacle(o.position, o.halfExtents, o.axisX, o.axisY, o.axisZ, o.velocity);
                        else
                            sampler->AddCapsuleObstacle(o.position, o.halfExtents, o.axisY, o.velocity);
                    }
                }
                for (int k = 0; k < a.walls.segmentCount; ++k)
                    sampler->AddWall(a.walls.segments[k].points, a.walls.segments[k].points + 3);
                sampler->SampleVelocity(a.velocity, a.desiredVelocity, a.newVelocity,
                                        c.GetAvoidanceSettings(a.params.avoidanceQuality), a.desiredSpeed,
                                        c.m_PredictionTime);
            }
            else
                Copy(a.newVelocity, a.desiredVelocity);
        }
        // Holds the starting position until phase F turns it into a velocity. It is stored for
        // agents on links too, so their movement is measured as well.
        Copy(a.moveDelta, a.position);
        // Moves with the velocity from before this update's change; the new one takes effect in
        // the next update.
        if (a.moveState != kMoveOnLink)
            Mad(a.position, a.position, a.velocity, dt);
        // The largest change of velocity in one update: an acceleration of 8 and dt 0.02 allow
        // 0.16.
        const float maxDelta = dt * a.params.maxAcceleration;
        if (a.agentFlags & kAgentBraking)
        {
            // While braking, the sampled velocity is discarded. Slowing down takes the wanted
            // velocity at once, since phase C already worked out the rate and a second limit could
            // carry the agent past the end. Speeding up stays limited.
            if (Len(a.desiredVelocity) > Len(a.velocity))
            {
                MoveTowards(a.velocity, a.desiredVelocity, maxDelta);
                Copy(a.desiredVelocity, a.velocity);
                Copy(a.newVelocity, a.velocity);
            }
            else
            {
                Copy(a.velocity, a.desiredVelocity);
                Copy(a.newVelocity, a.desiredVelocity);
            }
        }
        else
            MoveTowards(a.velocity, a.newVelocity, maxDelta);
    }
    NavTempFree(sampler);
}

// ---- collision resolution (calling thread) -------------------------------------------------------

void CrowdSimulation::ResolveCollisions()
{
    const int nAgents = m_ActiveAgentCount;
    for (int iter = 0; iter < 4; ++iter)
    {
        for (int i = 0; i < nAgents; ++i)
        {
            const int slot = m_ActiveAgents[i];
            CrowdAgentState& a = m_Agents[slot];
            if (a.moveState == kMoveOnLink)
                continue;
            Set(a.displacement, 0, 0, 0);
            float w = 0.0f;
            for (int k = 0; k < a.neighbourCount; ++k)
            {
                const int id = a.neighbours[k].id;
                if (id < nAgents)
                {
                    const int oslot = m_ActiveAgents[id];
                    const CrowdAgentState& o = m_Agents[oslot];
                    float diff[3] = { a.position[0] - o.position[0], 0.0f, a.position[2] - o.position[2] };
                    const float d2 = diff[0] * diff[0] + diff[2] * diff[2];
                    const float rsum = a.params.radius + o.params.radius;
                    if (d2 >= rsum * rsum)
                        continue; // touching is not overlapping: no push, and no share of the others'
                    const float dist = std::sqrt(d2);
                    if (dist < 1e-4f)
                    {
                        // Without a usable direction, agents step sideways to their desired
                        // velocity, and the slot order picks the side, so two that want the same
                        // way go to opposite sides.
                        if (oslot < slot)
                            Set(diff, -a.desiredVelocity[2], 0.0f, a.desiredVelocity[0]);
                        else
                            Set(diff, a.desiredVelocity[2], 0.0f, -a.desiredVelocity[0]);
                        Mad(a.displacement, a.displacement, diff, 0.01f);
                    }
                    else
                    {
                        // Radii of 0.5 at distance 0.8 overlap by 0.2. With equal priorities each
                        // moves 0.2 * 0.5 * 0.7 = 0.07, which leaves 0.06 for the following
                        // passes.
                        const float pen = (rsum - dist) * PriorityWeight(a.params.priority, o.params.priority) * kCollisionStrength;
                        Mad(a.displacement, a.displacement, diff, pen / dist);
                    }
                    w += 1.0f;
                }
                else
                {
                    const CrowdObstacle& o = m_Obstacles[m_ActiveObstacles[id - nAgents]];
                    float depth = 0.0f;
                    int hit = 0;
                    const Vector3f pos(a.position);
                    if (o.shape == 2)
                    {
                        Vector3f corners[8];
                        BoxCornersOf(corners, Vector3f(o.position), Vector3f(o.halfExtents), Vector3f(o.axisX),
                                     Vector3f(o.axisY), Vector3f(o.axisZ));
                        hit = BoxFootprintPenetration(depth, corners, pos, a.params.radius, a.position[1],
                                                      a.position[1] + a.params.height);
                    }
                    else
                        hit = CapsuleFootprintPenetration(depth, Vector3f(o.position), Vector3f(o.halfExtents),
                                                          Vector3f(o.axisY), pos, a.params.radius, a.position[1],
                                                          a.position[1] + a.params.height);
                    if (!hit)
                        continue;
                    // The push goes straight away from the obstacle's centre. Obstacles do not
                    // move in return, so the agent takes the whole depth times the strength, with
                    // no priority share.
                    float dir[3] = { a.position[0] - o.position[0], 0.0f, a.position[2] - o.position[2] };
                    const float l = std::sqrt(dir[0] * dir[0] + dir[2] * dir[2]);
                    // Standing on the centre there is no direction to take, so x is chosen.
                    if (l < 1e-4f)
                        Set(dir, 1, 0, 0);
                    else
                        Scale(dir, dir, 1.0f / l);
                    Mad(a.displacement, a.displacement, dir, depth * kCollisionStrength);
                    w += 1.0f;
                }
            }
            // Averages the pushes, so an agent squeezed by several neighbours is not thrown by
            // their sum.
            if (w > 1e-4f)
                Scale(a.displacement, a.displacement, 1.0f / w);
        }
        for (int i = 0; i < nAgents; ++i)
        {
            CrowdAgentState& a = m_Agents[m_ActiveAgents[i]];
            // Agents on links keep their position, and their displacement is not refreshed in the
            // first loop.
            if (a.moveState != kMoveOnLink)
                Add(a.position, a.position, a.displacement);
        }
    }
}

// ---- phase E: corridor and height ----------------------------------------------------------------

void CrowdUpdateContext::PhaseE(void* data, int slice)
{
    CrowdSimulation& c = *static_cast<CrowdUpdateContext*>(data)->crowd;
    dtNavMeshQuery* q = c.m_SliceQueries[slice];
    const bool heights = c.m_HeightQuery && c.m_HeightQuery->HasSurfaces();
    for (int i = c.m_SliceStart[slice]; i < c.m_SliceStart[slice + 1]; ++i)
    {
        const int slot = c.m_ActiveAgents[i];
        CrowdAgentState& a = c.m_Agents[slot];
        if (a.moveState == kMoveOnLink)
        {
            a.remainingDistance = kInf;
            continue;
        }
        a.corridor.AdvancePosition(a.position, q, &c.m_Filters[slot]);
        // The corridor's answer replaces the position, which undoes any push that led off the
        // walkable surface.
        Copy(a.position, a.corridor.GetPosition());
        // An idle agent follows no path, so its corridor is kept down to the polygon it stands on
        // however far it is pushed.
        if (a.moveState == kMoveIdle)
            a.corridor.Reset(a.corridor.GetFirstPoly(), a.corridor.GetPosition());
        a.cornerStatus = a.corridor.CollectCorners(a.cornerPoints, a.cornerFlags, a.cornerRefs, &a.cornerCount,
                                                   CrowdAgentState::kMaxCorners, q);
        // Stored after the move and the reset above, so the revisions describe the corridor these
        // corners came from. Any later change of corridor or mesh makes phase C collect them
        // again.
        a.cornerRevision = a.corridor.GetRevision();
        a.cornerMeshRevision = c.m_Mesh->GetRevision();
        a.cornersKept = true;
        a.remainingDistance = PathLength(a);
        if (heights)
        {
            // Only the agent's height changes. The corridor keeps its own position, so the corners
            // just collected stay valid.
            Vector3f p(a.position);
            if (c.m_HeightQuery->GetHeight(p))
                a.position[1] = p.y;
        }
    }
}

// ---- off-mesh links (calling thread) -------------------------------------------------------------

void CrowdSimulation::HandleOffMeshLinks(float dt)
{
    for (int i = 0; i < m_ActiveAgentCount; ++i)
    {
        const int slot = m_ActiveAgents[i];
        CrowdAgentState& a = m_Agents[slot];
        if (a.moveState == kMoveOnLink)
            continue;
        bool trigger = false;
        if (a.cornerCount > 0 && (a.cornerFlags[a.cornerCount - 1] & kCornerOffMesh))
        {
            const float* corner = &a.cornerPoints[(a.cornerCount - 1) * 3];
            const float d2 = Dist2DSqr(a.position, corner);
            const float r = kLinkTriggerRadius * a.params.radius;
            // Close enough is 2.25 radii, 1.125 for a radius of 0.5, or the distance covered in
            // this step, so a fast agent cannot jump over the start of the link.
            trigger = d2 < r * r || d2 < dt * dt * LenSqr(a.velocity);
        }
        if (trigger)
        {
            // Waiting is the state unless the link can be taken now. An agent that stays in it
            // gets zero velocity from phase C and tries again in each update while it is near the
            // link.
            a.moveState = kMoveWaitingForLink;
            const NavPolyRef con = a.cornerRefs[a.cornerCount - 1];
            bool occupied = false;
            for (int k = 0; k < m_OccupiedCount; ++k)
                occupied |= m_OccupiedLinks[k] == con;
            if (!occupied)
            {
                LinkTraversal& t = m_Traversals[slot];
                if (a.corridor.StartOffMeshTraversal(con, t.startPosition, t.endPosition, m_Query))
                {
                    if (m_OccupiedCount == m_OccupiedCapacity)
                    {
                        const int cap = Max(8, m_OccupiedCapacity * 2);
                        NavPolyRef* p = static_cast<NavPolyRef*>(NavRealloc(m_OccupiedLinks, sizeof(NavPolyRef) * size_t(cap)));
                        if (p)
                        {
                            m_OccupiedLinks = p;
                            m_OccupiedCapacity = cap;
                        }
                    }
                    // Entered at once, so a later agent in this loop finds the link taken.
                    if (m_OccupiedCount < m_OccupiedCapacity)
                        m_OccupiedLinks[m_OccupiedCount++] = con;
                    Copy(t.initialPosition, a.position);
                    t.connection = con;
                    t.travelled = 0.0f;
                    t.length = Dist2D(t.startPosition, t.endPosition);
                    a.moveState = kMoveOnLink;
                    // The old corners and neighbours belong to the near side of the link and must
                    // not steer the agent.
                    a.cornerCount = 0;
                    a.cornersKept = false;
                    a.neighbourCount = 0;
                }
                else
                    a.corridor.SetValid(false);
            }
        }
        else if (a.moveState == kMoveWaitingForLink)
            a.moveState = kMoveWalking;
    }
    for (int i = 0; i < m_ActiveAgentCount; ++i)
    {
        const int slot = m_ActiveAgents[i];
        CrowdAgentState& a = m_Agents[slot];
        LinkTraversal& t = m_Traversals[slot];
        // A stopped agent rests where it is on the link and still holds it. Without
        // kCrowdAutoTraverseLinks the agent is not moved here.
        if (t.connection == 0 || (a.agentFlags & kAgentStopped) || !(a.params.updateFlags & kCrowdAutoTraverseLinks))
            continue;
        t.travelled += 2.0f * a.params.maxSpeed * dt;
        // The crossing has two legs: from where the agent stood to the link's start, then on to
        // its end. Length 4 and radius 0.5 give a first leg of min(1.125, 0.6) = 0.6, so the
        // second uses the remaining 3.4.
        const float ta = Min(kLinkTriggerRadius * a.params.radius, kLinkApproachShare * t.length);
        float heading[3];
        if (t.travelled < ta)
        {
            const float u = ta > 0.0f ? t.travelled / ta : 1.0f;
            Lerp(a.position, t.initialPosition, t.startPosition, u);
            Sub(heading, t.startPosition, t.initialPosition);
        }
        else
        {
            const float span = t.length - ta;
            // A link whose ends lie straight above each other has length 0; it goes directly to
            // the end and finishes in its first step.
            const float u = span > 0.0f ? (t.travelled - ta) / span : 1.0f;
            Lerp(a.position, t.startPosition, t.endPosition, u);
            Sub(heading, t.endPosition, t.startPosition);
            if (t.travelled >= t.length)
            {
                // Frees the link and sets the agent walking before the corridor is moved to the
                // landing point, so the next update treats it like any other agent.
                CompleteTraversal(slot, false);
                a.corridor.AdvancePosition(a.position, m_Query, &m_Filters[slot]);
                Copy(a.position, a.corridor.GetPosition());
                Sub(heading, a.position, t.endPosition);
            }
        }
        heading[1] = 0.0f;
        const float l = std::sqrt(heading[0] * heading[0] + heading[2] * heading[2]);
        if (l > 0.0f)
            Scale(heading, heading, 1.0f / l);
        // The velocity is set along the leg so that the next snapshot and prediction see the agent
        // moving, although its position came from interpolation.
        Scale(a.velocity, heading, a.params.maxSpeed);
        Copy(a.newVelocity, a.velocity);
    }
}

// ---- phase F: measured velocity -------------------------------------------------------------------

void CrowdUpdateContext::PhaseF(void* data, int slice)
{
    CrowdSimulation& c = *static_cast<CrowdUpdateContext*>(data)->crowd;
    const float inv = c.m_Dt > 0.0f ? 1.0f / c.m_Dt : 0.0f;
    for (int i = c.m_SliceStart[slice]; i < c.m_SliceStart[slice + 1]; ++i)
    {
        CrowdAgentState& a = c.m_Agents[c.m_ActiveAgents[i]];
        float d[3];
        Sub(d, a.position, a.moveDelta);
        Scale(a.moveDelta, d, inv);
    }
}

// ---- the update -----------------------------------------------------------------------------------

float CrowdSimulation::RemainingDistance(int slot)
{
    if (!IsValidAgent(slot))
        return kInf;
    CrowdAgentState& a = m_Agents[slot];
    if (a.remainingDistance >= 0.0f)
        return a.remainingDistance;
    if (a.moveState == kMoveOnLink)
        return kInf;
    a.corridor.CollectCorners(a.cornerPoints, a.cornerFlags, a.cornerRefs, &a.cornerCount, CrowdAgentState::kMaxCorners,
                              m_Query);
    return PathLength(a);
}

void CrowdSimulation::UpdateCrowd(float dt)
{
    if (m_Mesh == nullptr || m_Query == nullptr || m_Grid == nullptr)
        return;
    m_Dt = dt;
    // Grown here, before the phases, to one entry per agent slot, since an agent holds at most one
    // link.
    if (m_OccupiedCapacity < m_AgentCapacity)
    {
        NavPolyRef* p = static_cast<NavPolyRef*>(NavRealloc(m_OccupiedLinks, sizeof(NavPolyRef) * size_t(m_AgentCapacity)));
        if (p == nullptr)
            return;
        m_OccupiedLinks = p;
        m_OccupiedCapacity = m_AgentCapacity;
    }
    // The active list and the occupied links are built anew from the agents in each update, so a
    // connection set through SetTraversalConnection is counted as well.
    m_ActiveAgentCount = 0;
    m_OccupiedCount = 0;
    for (int i = 0; i < m_AgentCapacity; ++i)
    {
        if (!(m_Agents[i].agentFlags & kAgentActive))
            continue;
        m_ActiveAgents[m_ActiveAgentCount++] = i;
        const NavPolyRef con = m_Traversals[i].connection;
        if (con != 0 && m_OccupiedCount < m_OccupiedCapacity)
            m_OccupiedLinks[m_OccupiedCount++] = con;
    }
    if (m_ActiveAgentCount == 0)
        return;
    m_ActiveObstacleCount = 0;
    for (int i = 0; i < m_ObstacleCapacity; ++i)
        if (m_Obstacles[i].shape != 0)
            m_ActiveObstacles[m_ActiveObstacleCount++] = i;

    if (m_SnapshotCapacity < m_ActiveAgentCount)
    {
        Snapshot* s = static_cast<Snapshot*>(NavRealloc(m_Snapshot, sizeof(Snapshot) * size_t(m_AgentCapacity)));
        if (s == nullptr)
            return;
        m_Snapshot = s;
        m_SnapshotCapacity = m_AgentCapacity;
    }

    const int n = m_ActiveAgentCount;
    m_SliceCount = ComputeSliceCount(m_Runner.workerCount, n);
    int start = 0;
    for (int k = 0; k < m_SliceCount; ++k)
    {
        m_SliceStart[k] = start;
        // Shares out what is left among the slices still to come, so sizes differ by at most one:
        // 130 agents in 3 slices give 43, 43 and 44.
        start += (n - start) / (m_SliceCount - k);
    }
    m_SliceStart[m_SliceCount] = n;

    CrowdUpdateContext ctx{ this };
    RunPhase(&CrowdUpdateContext::PhaseA, &ctx);

    // Phase A could only flag these agents. The flag is cleared even if no polygon is found, and
    // phase A may raise it again in the next update.
    for (int i = 0; i < n; ++i)
    {
        const int slot = m_ActiveAgents[i];
        if (m_Agents[slot].agentFlags & kAgentReplan)
        {
            RequestDestination(slot, m_Agents[slot].requestedTarget);
            m_Agents[slot].agentFlags &= uint8_t(~kAgentReplan);
        }
    }
    ProcessPathRequests();
    OptimizeTopologyStep(dt);
    // Built after repairs and requests, which can move agents, and before phase B, whose jobs only
    // read it.
    RebuildGrid();

    TakeSnapshot();
    RunPhase(&CrowdUpdateContext::PhaseB, &ctx);
    TakeSnapshot();
    RunPhase(&CrowdUpdateContext::PhaseC, &ctx);
    // Needed again because phase C changes desired velocities and may snap braking agents to their
    // target.
    TakeSnapshot();
    RunPhase(&CrowdUpdateContext::PhaseD, &ctx);
    // Collision comes after all agents have moved and before phase E, which puts the pushed agents
    // back on the mesh.
    ResolveCollisions();
    RunPhase(&CrowdUpdateContext::PhaseE, &ctx);
    HandleOffMeshLinks(dt);
    RunPhase(&CrowdUpdateContext::PhaseF, &ctx);
}
