/*
 * Keeps a list of polygons whose first entry belongs to the current position and whose last
 * normally belongs to the target, and edits it in place as the agent moves. AssignCorridor loads a
 * planned path, AdvancePosition updates its front, the two Optimize methods splice in a better
 * leading part, and CollectCorners reads off the points to steer by. Init has to run first,
 * because the others rely on its array, mesh and growth step. A mesh version of 0 marks the
 * corridor as stale.
 */
#include "Runtime/Navigation/Crowd/PolygonCorridor.h"
#include "Runtime/Navigation/NavMesh.h"
#include "Runtime/Navigation/NavMeshAlloc.h"
#include "Runtime/Navigation/NavMeshGeometry.h"
#include "Runtime/Navigation/NavMeshQuery.h"

#include <cstring>

using namespace nav;

bool PolygonCorridor::Init(const dtNavMesh* m, int cap)
{
    ++revision;
    mesh = m;
    if (cap < 1)
        cap = 1;
    growStep = cap;
    NavFree(path);
    path = static_cast<NavPolyRef*>(NavAlloc(sizeof(NavPolyRef) * size_t(cap)));
    if (path == nullptr)
    {
        // Zero capacity makes Reset and Clear return before touching the missing array.
        capacity = 0;
        return false;
    }
    count = 0;
    capacity = cap;
    flags = kValid;
    meshVersion = int(mesh->GetChangeCounter());
    return true;
}

void PolygonCorridor::Release()
{
    ++revision;
    NavFree(path);
    path = nullptr;
    capacity = 0;
    count = 0;
}

void PolygonCorridor::Reset(NavPolyRef ref, const float* pos)
{
    ++revision;
    if (capacity < 1)
        return;
    path[0] = ref;
    count = 1;
    Copy(position, pos);
    Copy(target, pos);
    flags = ref ? kValid : 0;
    meshVersion = int(mesh->GetChangeCounter());
}

void PolygonCorridor::Clear()
{
    ++revision;
    if (capacity < 1)
        return;
    // One zero entry stays, so GetFirstPoly and GetLastPoly return 0; position and target are left
    // alone.
    path[0] = 0;
    count = 1;
    flags = 0;
    meshVersion = int(mesh->GetChangeCounter());
}

NavStatus PolygonCorridor::AssignCorridor(const float* tgt, const dtNavMeshQuery* query, const NavPolyRef* refs, int n,
                                          bool partial)
{
    ++revision;
    if (n < 0)
        n = 0;
    if (n > capacity)
    {
        // Grows in whole steps, computed in 64 bits so the rounding cannot overflow: with a step
        // of 256, 300 polygons give 512.
        const int64_t want = (int64_t(n) + growStep - 1) / growStep * growStep;
        if (want <= INT32_MAX)
        {
            NavPolyRef* grown = static_cast<NavPolyRef*>(NavRealloc(path, sizeof(NavPolyRef) * size_t(want)));
            if (grown)
            {
                path = grown;
                capacity = int(want);
            }
        }
    }
    // When the array could not grow, keep the leading part that fits: never write past it.
    if (n > capacity)
        n = capacity;
    Copy(target, tgt);
    if (n > 0)
        std::memcpy(path, refs, sizeof(NavPolyRef) * size_t(n));
    count = n;
    flags = uint8_t((n > 0 ? kValid : 0) | (partial ? kPartial : 0));
    if (n > 0)
    {
        // Only the height of the target is corrected, and it stays as given when sampling fails.
        float h = target[1];
        if (NavStatusSucceeded(query->SamplePolyHeight(path[n - 1], target, &h)))
            target[1] = h;
    }
    return kNavSuccess;
}

namespace
{
// The last path polygon that was also visited, and the first visit of it; -1 for none.
void FurthestCommon(const NavPolyRef* p, int n, const NavPolyRef* visited, int nv, int& furthestPath, int& furthestVisited)
{
    furthestPath = furthestVisited = -1;
    for (int i = n - 1; i >= 0; --i)
    {
        // Runs on after a match, so the lowest index wins when a polygon was visited more than
        // once.
        for (int j = nv - 1; j >= 0; --j)
            if (p[i] == visited[j])
            {
                furthestPath = i;
                furthestVisited = j;
            }
        if (furthestPath != -1)
            return;
    }
}
} // namespace

// Replaces the front with the way back from the polygon now occupied to the last shared one. Path
// 10 11 12 13 with visits 10 20 21 becomes 21 20 10 11 12 13; with visits 10 11 it becomes 11 12
// 13. Without a shared polygon the path is unchanged, and past cap the tail is cut.
int PolygonCorridor::MergeStartMoved(NavPolyRef* p, int n, int cap, const NavPolyRef* visited, int nv)
{
    int furthestPath, furthestVisited;
    FurthestCommon(p, n, visited, nv, furthestPath, furthestVisited);
    if (furthestPath == -1 || furthestVisited == -1)
        return n;
    const int req = Min(nv - furthestVisited, cap);
    const int orig = Min(furthestPath + 1, n);
    int size = Max(0, n - orig);
    if (req + size > cap)
        size = cap - req;
    // The tail has to move first, since the loop below overwrites the first req entries.
    if (size > 0)
        std::memmove(p + req, p + orig, sizeof(NavPolyRef) * size_t(size));
    for (int i = 0; i < req; ++i)
        p[i] = visited[(nv - 1) - i];
    return req + size;
}

// Puts the visited polygons in front of the shared one, in visiting order: path 10 11 12 13 with
// visits 10 20 12 becomes 10 20 12 13. If the shared polygon was the first visit, nothing comes
// before it and the path stays.
int PolygonCorridor::MergeShortcut(NavPolyRef* p, int n, int cap, const NavPolyRef* visited, int nv)
{
    int furthestPath, furthestVisited;
    FurthestCommon(p, n, visited, nv, furthestPath, furthestVisited);
    if (furthestPath == -1 || furthestVisited < 1)
        return n;
    const int req = Min(furthestVisited, cap);
    int size = Max(0, n - furthestPath);
    if (req + size > cap)
        size = cap - req;
    if (size > 0)
        std::memmove(p + req, p + furthestPath, sizeof(NavPolyRef) * size_t(size));
    for (int i = 0; i < req; ++i)
        p[i] = visited[i];
    return req + size;
}

NavStatus PolygonCorridor::AdvancePosition(const float* pos, const dtNavMeshQuery* query, const dtQueryFilter* filter)
{
    ++revision;
    if (Dist2DSqr(pos, position) == 0.0f)
        return kNavSuccess;
    if (count < 1)
        return kNavFailure | kNavInvalidParam;
    float result[3];
    NavPolyRef visited[16];
    int nv = 0;
    const NavStatus s = query->SlideAlongSurface(path[0], position, pos, filter, result, visited, &nv, 16);
    if (NavStatusFailed(s))
    {
        SetValid(false);
        return s;
    }
    count = MergeStartMoved(path, count, capacity, visited, nv);
    // Sampled after the merge, when path[0] is the polygon reached. The old height is the fallback
    // if the query writes none.
    float h = position[1];
    query->SamplePolyHeight(path[0], result, &h);
    position[0] = result[0];
    position[1] = h;
    position[2] = result[2];
    return s;
}

NavStatus PolygonCorridor::CollectCorners(float* points, uint8_t* cflags, NavPolyRef* refs, int* outCount, int maxCorners,
                                          const dtNavMeshQuery* query) const
{
    *outCount = 0;
    int n = 0;
    const NavStatus s = query->BuildCornerPath(position, target, path, count, points, cflags, refs, &n, maxCorners);
    if (n == 0)
        return kNavSuccess;
    // Drop corners at the current position; an off-mesh corner always stays.
    int first = 0;
    // The limit is squared, so this drops corners within 0.01 units.
    while (first < n && !(cflags[first] & kCornerOffMesh) && Dist2DSqr(&points[first * 3], position) <= 1e-4f)
        ++first;
    if (first > 0)
    {
        n -= first;
        std::memmove(points, points + first * 3, sizeof(float) * 3 * size_t(n));
        std::memmove(cflags, cflags + first, size_t(n));
        if (refs)
            std::memmove(refs, refs + first, sizeof(NavPolyRef) * size_t(n));
    }
    // Corners past the first off-mesh one are cut, as that link has to be crossed before they
    // matter.
    for (int i = 0; i < n; ++i)
        if (cflags[i] & kCornerOffMesh)
        {
            n = i + 1;
            break;
        }
    *outCount = n;
    return kNavSuccess | (s & kNavPartialResult);
}

void PolygonCorridor::OptimizeVisibility(const float* next, const dtNavMeshQuery* query, const dtQueryFilter* filter)
{
    ++revision;
    if (count < 1)
        return;
    NavRayHit hit;
    NavPolyRef visited[32];
    int nv = 0;
    query->CastRay(path[0], position, next, filter, &hit, visited, &nv, 32);
    // Merges only if the ray entered a second polygon and got practically all the way to next.
    if (nv > 1 && hit.t > 0.99f)
        count = MergeShortcut(path, count, capacity, visited, nv);
}

// Gives a new search eight iterations and splices in up to eight of its polygons. The search state
// is kept in query, so query must not have another sliced search under way. True means that a
// result was merged, even if the path came out the same.
bool PolygonCorridor::OptimizeTopology(dtNavMeshQuery* query, const dtQueryFilter* filter)
{
    ++revision;
    if (count < 3)
        return false;
    NavPolyRef res[8];
    int nres = 0;
    NavStatus s = query->StartPathSearch(path[0], path[count - 1], position, target, filter);
    if (!NavStatusFailed(s))
        s = query->ContinuePathSearch(8, nullptr);
    if (NavStatusSucceeded(s))
    {
        int len;
        s = query->FinishPartialPathSearch(path, count, &len);
        if (NavStatusSucceeded(s))
            s = query->CopyPathResult(res, &nres, 8);
    }
    if (!NavStatusSucceeded(s) || nres <= 0)
        return false;
    count = MergeShortcut(path, count, capacity, res, nres);
    return true;
}

bool PolygonCorridor::StartOffMeshTraversal(NavPolyRef ref, float* start, float* end, const dtNavMeshQuery* query)
{
    ++revision;
    NavPolyRef prev = 0;
    if (count > 0 && path[0] != ref)
    {
        int k = -1;
        for (int i = 0; i < count; ++i)
            if (path[i] == ref)
            {
                k = i;
                break;
            }
        // A link that ends the path leaves no polygon to continue on. Past this test k is at least
        // 1, because path[0] differs from ref.
        if (k < 0 || k == count - 1)
            return false;
        prev = path[k - 1];
        // Drops the path up to and including the link: 10 11 50 12 13 with ref 50 gives prev 11
        // and leaves 12 13.
        std::memmove(path, path + k + 1, sizeof(NavPolyRef) * size_t(count - (k + 1)));
        count -= k + 1;
    }
    else if (count == 0)
        return false;
    if (NavStatusFailed(query->GetMesh()->GetOffMeshConnectionEndpoints(prev, ref, start, end)))
        return false;
    Copy(position, end);
    return true;
}

void PolygonCorridor::SnapToTarget()
{
    ++revision;
    Copy(position, target);
    if (count > 0)
    {
        // The last polygon becomes the first too, so the path still starts under position.
        path[0] = path[count - 1];
        count = 1;
    }
}

bool PolygonCorridor::RetargetOnLastPolygon(NavPolyRef ref, const float* pos)
{
    ++revision;
    // In these cases the path cannot simply be kept, and the caller needs a new one to reach pos.
    if (count < 1 || ref != path[count - 1] || IsStale())
        return false;
    Copy(target, pos);
    return true;
}

bool PolygonCorridor::IsStale() const
{
    // The test for 0 comes on its own so that SetStale(true) holds even if the mesh counter is 0.
    return meshVersion == 0 || meshVersion != int(mesh->GetChangeCounter());
}

void PolygonCorridor::SetStale(bool stale)
{
    ++revision;
    meshVersion = stale ? 0 : int(mesh->GetChangeCounter());
}

void PolygonCorridor::SetValid(bool valid)
{
    ++revision;
    if (valid)
        flags |= kValid;
    else
        flags &= uint8_t(~kValid);
}
