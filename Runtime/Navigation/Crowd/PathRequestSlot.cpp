/*
 * Runs one path search at a time, spread over several Update calls. Request stores the inputs and
 * returns a handle; Update starts the search, continues it within the budget and copies the
 * finished path into result; FetchResult hands that out and frees the slot. A handle of 0 marks
 * the slot as free, and a status of 0 marks a request not yet started.
 */
#include "Runtime/Navigation/Crowd/PathRequestSlot.h"
#include "Runtime/Navigation/NavMesh.h"
#include "Runtime/Navigation/NavMeshAlloc.h"
#include "Runtime/Navigation/NavMeshGeometry.h"

#include <climits>
#include <cstring>

bool PathRequestSlot::Init(int step, int maxNodes, const dtNavMesh* m)
{
    Destroy();
    mesh = m;
    query = dtNavMeshQuery::Create(m, maxNodes);
    if (query == nullptr)
        return false;
    growStep = step < 1 ? 1 : step;
    handle = 0;
    result = static_cast<NavPolyRef*>(NavAlloc(sizeof(NavPolyRef) * size_t(growStep)));
    if (result == nullptr)
        return false;
    resultCapacity = growStep;
    return true;
}

void PathRequestSlot::Destroy()
{
    dtNavMeshQuery::Destroy(query);
    query = nullptr;
    NavFree(result);
    result = nullptr;
    resultCapacity = 0;
    resultCount = 0;
}

int PathRequestSlot::Request(NavPolyRef s, NavPolyRef e, const float* sp, const float* ep, const dtQueryFilter* f)
{
    if (handle != 0)
        return 0;
    const int h = nextHandle;
    // Handles run through the negatives after INT_MAX and skip 0.
    nextHandle = h == INT_MAX ? INT_MIN : h + 1;
    if (nextHandle == 0)
        nextHandle = 1;
    handle = h;
    nav::Copy(startPosition, sp);
    nav::Copy(endPosition, ep);
    startRef = s;
    endRef = e;
    filter = *f;
    status = 0;
    resultCount = 0;
    keepAlive = 0;
    return h;
}

void PathRequestSlot::Update(int budget, int* used)
{
    if (used)
        *used = 0;
    if (handle == 0 || query == nullptr)
        return;
    if (status & (kNavSuccess | kNavFailure))
    {
        // A finished result survives two more updates; the third frees the slot if nobody fetched
        // it.
        if (keepAlive++ >= 2)
        {
            handle = 0;
            status = 0;
        }
        return;
    }
    if (status == 0)
    {
        status = query->StartPathSearch(startRef, endRef, startPosition, endPosition, &filter);
        // Read at the start, so a mesh change during the search leaves the result with an older
        // version.
        meshVersion = int(mesh->GetChangeCounter());
    }
    if (NavStatusInProgress(status))
    {
        int done = 0;
        status = query->ContinuePathSearch(budget, &done);
        if (used)
            *used = done;
    }
    if (NavStatusSucceeded(status))
    {
        // Finishing and copying overwrite the status, so the detail bits of the search are put
        // aside and added back for FetchResult.
        const NavStatus details = status & kNavStatusDetailMask;
        int n = 0;
        NavStatus s = query->FinishPathSearch(&n);
        if (NavStatusSucceeded(s) && n > resultCapacity)
        {
            // Rounds up to whole steps: 33 polygons with a step of 32 give 64. If growing fails,
            // the old array and capacity stay in use.
            const int64_t want = (int64_t(n) + growStep - 1) / growStep * growStep;
            NavPolyRef* grown = static_cast<NavPolyRef*>(NavRealloc(result, sizeof(NavPolyRef) * size_t(want)));
            if (grown)
            {
                result = grown;
                resultCapacity = int(want);
            }
        }
        if (NavStatusSucceeded(s))
            s = query->CopyPathResult(result, &resultCount, resultCapacity);
        status = s | details;
    }
}

// Success here means that the handle matched, not that a path was found, so check GetStatus first.
// The handle is spent by this call.
NavStatus PathRequestSlot::FetchResult(int h, NavPolyRef* refs, int* count, float* endPos, int* meshVersionOut, int capacity)
{
    if (h == 0 || h != handle)
        return kNavFailure;
    const NavStatus s = status;
    handle = 0;
    status = 0;
    const int n = resultCount < capacity ? resultCount : capacity;
    if (n > 0)
        std::memcpy(refs, result, sizeof(NavPolyRef) * size_t(n));
    if (count)
        *count = n;
    if (endPos)
        nav::Copy(endPos, endPosition);
    // PolygonCorridor treats version 0 as stale, so a path from a search that ran out of nodes can
    // be marked for replanning.
    if (meshVersionOut)
        *meshVersionOut = (s & kNavOutOfNodes) ? 0 : meshVersion;
    return (s & kNavStatusDetailMask) | kNavSuccess;
}

void PathRequestSlot::ForgetMeshVersion(int h)
{
    // Before the search starts there is nothing to forget, because Update reads the version at
    // that point.
    if (h != 0 && h == handle && NavStatusInProgress(status))
        meshVersion = 0;
}
