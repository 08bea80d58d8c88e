// Corridor and local queries of dtNavMeshQuery: corner path (funnel), sliding, ray cast, nearby
// polygons and wall segments. They use only the 64-node pool and fixed local arrays.
#include "Runtime/Navigation/NavMeshQuery.h"
#include "Runtime/Navigation/NavMesh.h"
#include "Runtime/Navigation/NavMeshGeometry.h"

#include <cfloat>
#include <cmath>
#include <cstring>

using namespace nav;

namespace
{
// Bound on the polygons waiting in a local search. It sizes an array on the stack, so Enqueue has
// to refuse a node rather than grow the queue.
const int kLocalQueueSize = 48;
// Most links remembered for one border edge in CollectWallSegments. Its array has two more slots,
// so the two end markers fit even when this limit is reached.
const int kMaxIntervals = 16;

// Appends to a front-taken queue while it holds fewer than kLocalQueueSize nodes; the taken
// front is reused once the end is reached. False when the queue is full.
bool Enqueue(dtNode** queue, int& head, int& tail, dtNode* node)
{
    // Testing for full comes first: past this point a tail at the array's end means that head is
    // above 0, so the shift below frees at least one slot.
    if (tail - head >= kLocalQueueSize)
        return false;
    if (tail == kLocalQueueSize)
    {
        // The waiting nodes can overlap their destination, hence memmove. With head 10 and tail
        // 48, the 38 waiting nodes move to slots 0..37 and the next one goes into slot 38. The
        // caller's head and tail change too, as they are references.
        std::memmove(queue, queue + head, sizeof(queue[0]) * size_t(tail - head));
        tail -= head;
        head = 0;
    }
    queue[tail++] = node;
    return true;
}

// Output side of BuildCornerPath. flags and refs may be null, points may not. Append does not
// check for room before adding a new point, so the caller must stop once it returns true or test n
// against capacity itself.
struct CornerWriter
{
    float* points;
    uint8_t* flags;
    NavPolyRef* refs;
    int capacity;
    int n;

    // Returns true when the walk must stop (output full or the end written).
    bool Append(const float* pos, uint8_t flag, NavPolyRef ref)
    {
        // A corner on the same spot as the last one replaces its flag and ref, so the output holds
        // no two equal neighbouring points. The later meaning wins: a start point that is also an
        // off-mesh entry ends up tagged kCornerOffMesh. This path returns false even for
        // kCornerEnd, as no slot was used.
        if (n > 0 && SamePoint(&points[(n - 1) * 3], pos))
        {
            if (flags)
                flags[n - 1] = flag;
            if (refs)
                refs[n - 1] = ref;
            return false;
        }
        Copy(&points[n * 3], pos);
        if (flags)
            flags[n] = flag;
        if (refs)
            refs[n] = ref;
        ++n;
        return n >= capacity || flag == kCornerEnd;
    }
    NavStatus Done(int* count) const
    {
        *count = n;
        // A full buffer reports kNavBufferTooSmall even when the end point was the one that filled
        // it. The last flag, not this status, tells whether the end was written.
        return kNavSuccess | (n >= capacity ? NavStatus(kNavBufferTooSmall) : NavStatus(0));
    }
};

// Stretch of a polygon edge in 255ths of its length, with the polygon behind it, or ref 0 for
// none. The signed 16-bit fields leave room for the end markers -1 and 256, which lie outside the
// 0..255 range of a link.
struct Interval
{
    NavPolyRef ref;
    int16_t tmin, tmax;
};

// Keeps the list sorted along the edge by inserting before the first interval that starts at or
// after tmax. With 0..100 stored, 100..255 goes behind it. Intervals are not merged, and one that
// finds the list full is dropped without notice.
void InsertInterval(Interval* ints, int& n, int maxInts, int16_t tmin, int16_t tmax, NavPolyRef ref)
{
    if (n + 1 > maxInts)
        return;
    int idx = 0;
    while (idx < n && tmax > ints[idx].tmin)
        ++idx;
    for (int k = n; k > idx; --k)
        ints[k] = ints[k - 1];
    ints[idx].ref = ref;
    ints[idx].tmin = tmin;
    ints[idx].tmax = tmax;
    ++n;
}
} // namespace

// Pulls a string through the portals between successive path polygons. The funnel is an apex with
// a left and a right side; each portal narrows it, and when one side crosses the other, the
// crossed side's point becomes a corner and the new apex. A corner's ref is the polygon entered
// there, 0 for the end. A path of one polygon yields just the start and the end.
NavStatus dtNavMeshQuery::BuildCornerPath(const float* startPos, const float* endPos, const NavPolyRef* path,
                                          int pathCount, float* points, uint8_t* flags, NavPolyRef* refs, int* count,
                                          int capacity) const
{
    *count = 0;
    if (path == nullptr || pathCount <= 0 || path[0] == 0 || capacity <= 0 || points == nullptr)
        return kNavFailure | kNavInvalidParam;
    CornerWriter out{ points, flags, refs, capacity, 0 };
    // With a capacity of 1 the start alone fills the output, so the walk ends here.
    if (out.Append(startPos, kCornerStart, path[0]))
        return out.Done(count);

    if (pathCount > 1)
    {
        float apex[3], portalLeft[3], portalRight[3];
        Copy(apex, startPos);
        Copy(portalLeft, startPos);
        Copy(portalRight, startPos);
        // Each index names the portal that last set that side. A restart resumes right behind it,
        // so index and point must be updated together.
        int apexIndex = 0, leftIndex = 0, rightIndex = 0;
        NavPolyRef leftRef = path[0], rightRef = path[0];
        uint32_t leftKind = kPolyKindGround, rightKind = kPolyKindGround;
        // The funnel restarts behind each new corner; remember the portals it already fetched.
        const int kPortalCache = 64;
        float cacheLeft[kPortalCache * 3], cacheRight[kPortalCache * 3];
        uint32_t cacheKind[kPortalCache];
        int cachedUpTo = 0;

        // Every restart normally writes a corner; the cap only stops degenerate data from cycling.
        int guard = 0;
        // For 10 polygons and room for 16 points this gives 40 + 1024 + 64 = 1128 steps. If the
        // cap is hit, the loop just ends and the end point is still added below.
        const int maxSteps = 4 * pathCount + 64 * capacity + 64;
        for (int i = 0; i < pathCount && guard < maxSteps; ++i, ++guard)
        {
            float left[3], right[3];
            uint32_t toKind = kPolyKindGround;
            if (i + 1 < pathCount)
            {
                NavStatus ps = kNavSuccess;
                // Portals 0 to 63 are fetched once and then served from the arrays. They fill
                // without gaps, since i first reaches each index in order. From portal 64 on, a
                // restart calls GetPortalPoints again.
                if (i < cachedUpTo)
                {
                    Copy(left, &cacheLeft[i * 3]);
                    Copy(right, &cacheRight[i * 3]);
                    toKind = cacheKind[i];
                }
                else
                {
                    ps = GetPortalPoints(path[i], path[i + 1], left, right, &toKind);
                    if (!NavStatusFailed(ps) && i == cachedUpTo && i < kPortalCache)
                    {
                        Copy(&cacheLeft[i * 3], left);
                        Copy(&cacheRight[i * 3], right);
                        cacheKind[i] = toKind;
                        ++cachedUpTo;
                    }
                }
                // The path is broken between these two polygons. The output closes with the point
                // on path[i]'s edges nearest to the end, flagged 0 instead of kCornerEnd, and the
                // status carries kNavPartialResult while still counting as success.
                if (NavStatusFailed(ps))
                {
                    float closest[3];
                    if (NavStatusFailed(NearestPointOnPolygonEdge(path[i], endPos, closest)))
                        return kNavFailure | kNavInvalidParam;
                    if (out.n < capacity)
                        out.Append(closest, 0, path[i]);
                    *count = out.n;
                    return kNavSuccess | kNavPartialResult | (out.n >= capacity ? NavStatus(kNavBufferTooSmall) : NavStatus(0));
                }
                if (i == 0)
                {
                    float t;
                    // A start lying on the first portal would give triangles without area and so
                    // no usable side test; that portal is skipped. The distance is squared, so
                    // 1e-6 means within 0.001 units.
                    if (HorizontalSegmentDistance(apex, left, right, t) < 1e-6f)
                    {
                        // Skipping the portal would also lose the corner where an off-mesh
                        // connection begins, so it is written here.
                        if (DecodeRefKind(path[1]) == kPolyKindOffMesh && out.n < capacity)
                        {
                            if (out.Append(left, kCornerOffMesh, path[1]))
                                return out.Done(count);
                        }
                        continue;
                    }
                }
            }
            else
            {
                // The end acts as a last portal of zero width. With nextRef 0, a corner taken from
                // it is recognised as the end when its flag is chosen.
                Copy(left, endPos);
                Copy(right, endPos);
                toKind = kPolyKindGround;
            }
            const NavPolyRef nextRef = i + 1 < pathCount ? path[i + 1] : 0;

            // Zero or negative area means that the new right point does not widen the funnel. A
            // point that would widen it is ignored and the old side stays.
            if (TriArea2D(apex, portalRight, right) <= 0.0f)
            {
                // The side may move in while it stays on its own side of the left one. A side
                // equal to the apex belongs to a freshly started funnel and takes any point.
                if (SamePoint(apex, portalRight) || TriArea2D(apex, portalLeft, right) > 0.0f)
                {
                    Copy(portalRight, right);
                    rightRef = nextRef;
                    rightKind = toKind;
                    rightIndex = i;
                }
                else
                {
                    // The right side has crossed the left, so the path must bend at the left
                    // point. If portal 2 set the left side and portal 5 makes the right cross it,
                    // the corner is written with path[3], i goes back to 2 and the loop continues
                    // with portal 3.
                    Copy(apex, portalLeft);
                    apexIndex = leftIndex;
                    const uint8_t flag = leftRef == 0 ? kCornerEnd : (leftKind == kPolyKindOffMesh ? kCornerOffMesh : 0);
                    if (out.Append(apex, flag, leftRef))
                        return out.Done(count);
                    // Folding both sides onto the apex makes the SamePoint tests accept the next
                    // portal as a new funnel.
                    Copy(portalLeft, apex);
                    Copy(portalRight, apex);
                    leftIndex = rightIndex = apexIndex;
                    i = apexIndex;
                    continue;
                }
            }
            // Mirror of the right side with the signs turned round. It runs second and so compares
            // against a right side this same portal may just have moved.
            if (TriArea2D(apex, portalLeft, left) >= 0.0f)
            {
                if (SamePoint(apex, portalLeft) || TriArea2D(apex, portalRight, left) < 0.0f)
                {
                    Copy(portalLeft, left);
                    leftRef = nextRef;
                    leftKind = toKind;
                    leftIndex = i;
                }
                else
                {
                    Copy(apex, portalRight);
                    apexIndex = rightIndex;
                    const uint8_t flag = rightRef == 0 ? kCornerEnd : (rightKind == kPolyKindOffMesh ? kCornerOffMesh : 0);
                    if (out.Append(apex, flag, rightRef))
                        return out.Done(count);
                    Copy(portalLeft, apex);
                    Copy(portalRight, apex);
                    leftIndex = rightIndex = apexIndex;
                    i = apexIndex;
                    continue;
                }
            }
        }
    }
    // If the last corner already lies on the end, Append retags it as kCornerEnd with ref 0
    // instead of adding a second point.
    if (out.n < capacity || SamePoint(&points[(out.n - 1) * 3], endPos))
        out.Append(endPos, kCornerEnd, 0);
    return out.Done(count);
}

// Moves from start towards end across the surface and stops at the nearest reachable point if the
// end is not on it. The search spreads breadth first from the start polygon inside a circle round
// the move, and visited receives the polygons from start to stop. When no candidate turns up,
// result is startPos and visited stays empty.
NavStatus dtNavMeshQuery::SlideAlongSurface(NavPolyRef startRef, const float* startPos, const float* endPos,
                                            const dtQueryFilter* filter, float* result, NavPolyRef* visited,
                                            int* visitedCount, int visitedCapacity) const
{
    *visitedCount = 0;
    if (startRef == 0 || DecodeRefKind(startRef) != kPolyKindGround || !m_Mesh->IsValidRef(startRef))
        return kNavFailure | kNavInvalidParam;
    if (!filter->Passes(m_Mesh->GetPolyFlags(startRef)))
        return kNavFailure;

    // The local searches share this pool. Without the clear, closed marks and parent indices from
    // an earlier query would make polygons look visited.
    m_SmallPool->Clear();
    dtNode* queue[kLocalQueueSize];
    int head = 0, tail = 0;
    dtNode* startNode = m_SmallPool->GetNode(startRef);
    // Closed with parent index 0 marks the root; GetNodeAtIdx(0) is null, which ends the walk back
    // along the chain.
    startNode->flags = kNodeClosed;
    queue[tail++] = startNode;

    float centre[3];
    Lerp(centre, startPos, endPos, 0.5f);
    // The circle has its centre halfway and just covers both points: a move of 4 units gives a
    // radius of 2.001. The small margin keeps edges touching the start or end inside, even for a
    // move of zero length.
    const float radius = Dist(startPos, endPos) * 0.5f + 0.001f;
    const float radSqr = radius * radius;

    float bestPos[3];
    Copy(bestPos, startPos);
    float bestDist = FLT_MAX;
    dtNode* bestNode = nullptr;
    float verts[kNavMaxPolyVerts * 3];
    NavPolyRef neis[kNavMaxPolyVerts * 4];
    while (head < tail)
    {
        dtNode* cur = queue[head++];
        const int nv = m_Mesh->GetPolyEdges(cur->id, verts, neis, 4);
        // The end itself is reachable, so the search stops at once. Its height is copied as given,
        // not fitted to the polygon.
        if (PointInConvexPolygon(endPos, verts, nv))
        {
            bestNode = cur;
            Copy(bestPos, endPos);
            break;
        }
        for (int e = 0; e < nv; ++e)
        {
            const float* va = &verts[e * 3];
            const float* vb = &verts[((e + 1) % nv) * 3];
            int counted = 0;
            for (int k = 0; k < 4; ++k)
            {
                const NavPolyRef nref = neis[e * 4 + k];
                if (nref == 0)
                    continue;
                dtNode* node = m_SmallPool->GetNode(nref);
                if (node == nullptr || (node->flags & kNodeClosed))
                    continue;
                if (!filter->Passes(m_Mesh->GetPolyFlags(nref)))
                    continue;
                float t;
                if (HorizontalSegmentDistance(centre, va, vb, t) > radSqr)
                    continue;
                // Counted before the queue test, so an open edge is not taken for a stopping place
                // just because the queue is full.
                ++counted;
                if (tail - head < kLocalQueueSize)
                {
                    // A node is closed when queued, not when taken out, so it enters the queue
                    // once. One refused for lack of room stays unmarked and can still be reached
                    // from another polygon.
                    node->flags = kNodeClosed | m_SmallPool->GetNodeIdx(cur);
                    Enqueue(queue, head, tail, node);
                }
            }
            // No new polygon was found across this edge, so its point nearest to the end is a
            // candidate, and the closest over all searched polygons wins.
            if (counted == 0)
            {
                float t;
                const float d = HorizontalSegmentDistance(endPos, va, vb, t);
                if (d < bestDist)
                {
                    bestDist = d;
                    Lerp(bestPos, va, vb, t);
                    bestNode = cur;
                }
            }
        }
    }
    NavStatus status = kNavSuccess;
    int n = 0;
    if (bestNode)
    {
        // Reverse the chain so it runs from the start.
        dtNode* prev = nullptr;
        // Parents point back to the start: C to B to A becomes A to B to C. Turning the links
        // round needs no extra array and lets a short visited buffer keep the polygons nearest the
        // start.
        dtNode* node = bestNode;
        while (node)
        {
            dtNode* next = m_SmallPool->GetNodeAtIdx(node->flags & kNodeParentMask);
            node->flags = (node->flags & ~kNodeParentMask) | m_SmallPool->GetNodeIdx(prev);
            prev = node;
            node = next;
        }
        for (node = prev; node; node = m_SmallPool->GetNodeAtIdx(node->flags & kNodeParentMask))
        {
            if (n >= visitedCapacity)
            {
                status |= kNavBufferTooSmall;
                break;
            }
            visited[n++] = node->id;
        }
    }
    Copy(result, bestPos);
    *visitedCount = n;
    return status;
}

// Walks a straight ray from polygon to polygon until it ends or meets an edge it may not cross.
// hit->t is the fraction of the segment covered. The filter is asked about polygons to be entered,
// not about the start polygon. If the walk breaks off because a polygon cannot be resolved,
// lastPoly and the normal stay zero.
NavStatus dtNavMeshQuery::CastRay(NavPolyRef startRef, const float* startPos, const float* endPos,
                                  const dtQueryFilter* filter, NavRayHit* hit, NavPolyRef* visited, int* visitedCount,
                                  int visitedCapacity) const
{
    std::memset(hit, 0, sizeof(*hit));
    if (visitedCount)
        *visitedCount = 0;
    if (startRef == 0 || DecodeRefKind(startRef) != kPolyKindGround || !m_Mesh->IsValidRef(startRef))
        return kNavFailure | kNavInvalidParam;
    NavPolyRef cur = startRef, prev = 0;
    float tSoFar = 0.0f, costSum = 0.0f, tOut = 0.0f;
    NavStatus status = kNavSuccess;
    int n = 0;
    float verts[kNavMaxPolyVerts * 3];
    // A ray crosses each polygon once; inconsistent neighbour data could send it round a loop.
    const int kMaxRaySteps = 1 << 16;
    for (int step = 0;; ++step)
    {
        if (step >= kMaxRaySteps)
        {
            tOut = tSoFar;
            break;
        }
        const dtMeshTile* tile;
        const NavPoly* poly;
        if (cur == 0 || NavStatusFailed(m_Mesh->ResolveRef(cur, &tile, &poly)))
        {
            tOut = tSoFar;
            break;
        }
        const int nv = poly->vertCount;
        for (int i = 0; i < nv; ++i)
            Copy(&verts[i * 3], &tile->verts[poly->verts[i] * 3]);
        float tmin, tmax;
        int segMin, segMax;
        const bool clipped = ClipSegmentByPolygon(startPos, endPos, verts, nv, tmin, tmax, segMin, segMax);
        if (!clipped && segMax != -1)
        {
            tOut = tSoFar;
            break;
        }
        // tSoFar may not fall, so a polygon merely touched at a corner adds no distance or cost.
        // The sum is in fractions of the ray: 0.4 at cost 1 and 0.6 at cost 3 give 2.2.
        if (tmax > tSoFar)
        {
            costSum += (tmax - tSoFar) * filter->GetAreaCost(poly->area);
            tSoFar = tmax;
        }
        // A full buffer cuts the list short but does not stop the ray; t and the cost are still
        // worked out to the end.
        if (visited && n < visitedCapacity)
            visited[n++] = cur;
        else
            status |= kNavBufferTooSmall;
        // No exit edge means that the ray ends inside this polygon. lastPoly and polyBeyond are
        // then equal, which sets this apart from a stop at an edge.
        if (segMax == -1)
        {
            tOut = 1.0f;
            hit->lastPoly = hit->polyBeyond = cur;
            break;
        }
        NavPolyRef next = 0;
        const int pi = int(poly - tile->polys);
        const uint16_t nei = poly->neis[segMax];
        // neis stores the polygon index plus one, and 0 means no neighbour. A value of 5 puts
        // index 4 into the low 16 bits of the current ref, keeping its tile part and saving a walk
        // through the links.
        const bool internalEdge = !(nei & kNavExternalLink) && m_Mesh->HasAllInternalLinks();
        if (internalEdge && nei != 0)
            next = (cur & ~NavPolyRef(0xFFFF)) | NavPolyRef(nei - 1); // the edge's own internal link
        // A wall edge has no ground link; only border edges need the link list.
        for (const NavLink* l = internalEdge ? nullptr : m_Mesh->GetLink(tile->firstLink[pi]); l; l = m_Mesh->NextLink(l))
        {
            if (l->edge != segMax || l->target == 0 || DecodeRefKind(l->target) != kPolyKindGround)
                continue;
            if (l->side != kNavLinkSideInternal)
            {
                if (l->side & 1)
                    continue;
                // A link may open just part of a border edge, so the crossing point must fall
                // within its range. On an edge from z = 10 to z = 20, portal limits 51 and 102
                // mean 12 to 14; a ray crossing at z = 13 passes.
                if (l->portalMin != 0 || l->portalMax != 255)
                {
                    const float* va = &verts[l->edge * 3];
                    const float* vb = &verts[((l->edge + 1) % nv) * 3];
                    const int axis = (l->side == 0 || l->side == 4) ? 2 : 0;
                    float lmin = va[axis] + (vb[axis] - va[axis]) * (l->portalMin / 255.0f);
                    float lmax = va[axis] + (vb[axis] - va[axis]) * (l->portalMax / 255.0f);
                    // The edge can run towards falling coordinates, which would leave the limits
                    // in reverse order.
                    if (lmin > lmax)
                        std::swap(lmin, lmax);
                    const float x = startPos[axis] + (endPos[axis] - startPos[axis]) * tmax;
                    if (x < lmin || x > lmax)
                        continue;
                }
            }
            next = l->target;
            break;
        }
        // Refusing the previous polygon stops a ray along a shared edge from bouncing between two
        // neighbours.
        if (next != 0 && next != prev && next != cur && filter->Passes(m_Mesh->GetPolyFlags(next)))
        {
            prev = cur;
            cur = next;
            continue;
        }
        const float* va = &verts[segMax * 3];
        const float* vb = &verts[((segMax + 1) % nv) * 3];
        const float dx = vb[0] - va[0], dz = vb[2] - va[2];
        const float len = std::sqrt(dx * dx + dz * dz);
        if (len > 0.0f)
        {
            // The edge direction turned by a quarter on the ground plane, at unit length. An edge
            // from (0, 0) to (2, 0) in x and z gives the normal (0, -1). An edge without length
            // leaves it zero.
            hit->normalX = dz / len;
            hit->normalZ = -dx / len;
        }
        hit->lastPoly = cur;
        // 0 when nothing lies behind the edge, otherwise the neighbour that was not entered, for
        // example because the filter refused it.
        hit->polyBeyond = next;
        tOut = tSoFar;
        break;
    }
    hit->t = tOut;
    // The sum holds fractions times area cost, so the full segment length turns it into a distance
    // cost: 2.2 on a ray of 10 units gives 22.
    hit->pathCost = costSum * Dist(startPos, endPos);
    if (visitedCount)
        *visitedCount = n;
    return status;
}

// Collects polygons breadth first through links whose portal comes within radius of centre,
// leaving out those that overlap a result already taken. parents[i] is the polygon from which
// refs[i] was reached, 0 for the start. The start polygon is listed without asking the filter.
NavStatus dtNavMeshQuery::CollectNearbyPolygons(NavPolyRef startRef, const float* centre, const dtQueryFilter* filter,
                                                NavPolyRef* refs, NavPolyRef* parents, int* count, int capacity,
                                                float radius) const
{
    *count = 0;
    if (startRef == 0 || DecodeRefKind(startRef) != kPolyKindGround || !m_Mesh->IsValidRef(startRef))
        return kNavFailure | kNavInvalidParam;
    m_SmallPool->Clear();
    dtNode* queue[kLocalQueueSize];
    int head = 0, tail = 0;
    dtNode* startNode = m_SmallPool->GetNode(startRef);
    startNode->flags = kNodeClosed;
    queue[tail++] = startNode;
    NavStatus status = kNavSuccess;
    int n = 0;
    if (capacity > 0)
    {
        refs[n] = startRef;
        if (parents)
            parents[n] = 0;
        ++n;
    }
    else
        status |= kNavBufferTooSmall;
    const float radSqr = radius * radius;
    float nverts[kNavMaxPolyVerts * 3], pverts[kNavMaxPolyVerts * 3];
    // Every candidate is tested against all results so far: keep the results' vertices and the
    // current polygon's link targets at hand rather than fetching them for each test.
    const int kKeptResults = 16, kKeptLinks = 32;
    // Slot j belongs to refs[j], so both must be filled together. Results from the 17th on are not
    // kept and are fetched into pverts for each test.
    float keptVerts[kKeptResults][kNavMaxPolyVerts * 3];
    int keptCount[kKeptResults];
    if (n > 0)
        keptCount[0] = m_Mesh->GetPolyEdges(startRef, keptVerts[0], nullptr, 0);
    NavPolyRef curLinks[kKeptLinks];
    while (head < tail)
    {
        dtNode* cur = queue[head++];
        const NavPolyRef curRef = cur->id;
        // Ground neighbours in link order; -1 when there are too many to keep.
        const int nCurLinks = m_Mesh->GetGroundLinkTargets(curRef, curLinks, kKeptLinks);
        // Results linked to the current polygon are exempt from the overlap test, as they may
        // share an edge or corner with the candidate.
        auto connectedToCurrent = [&](NavPolyRef pastRef) {
            if (nCurLinks >= 0)
            {
                for (int k = 0; k < nCurLinks; ++k)
                    if (curLinks[k] == pastRef)
                        return true;
                return false;
            }
            for (const NavLink* k = m_Mesh->GetFirstLink(curRef); k; k = m_Mesh->NextLink(k))
                if (k->target == pastRef)
                    return true;
            return false;
        };
        auto visit = [&](NavPolyRef nref) {
            dtNode* node = m_SmallPool->GetNode(nref);
            if (node == nullptr || (node->flags & kNodeClosed))
                return;
            if (!filter->Passes(m_Mesh->GetPolyFlags(nref)))
                return;
            float va[3], vb[3];
            if (NavStatusFailed(GetPortalPoints(curRef, nref, va, vb, nullptr)))
                return;
            float t;
            if (HorizontalSegmentDistance(centre, va, vb, t) > radSqr)
                return;
            // Closed before the overlap test, so a rejected polygon is not tested again from
            // another neighbour.
            node->flags = kNodeClosed | m_SmallPool->GetNodeIdx(cur);
            const int nn = m_Mesh->GetPolyEdges(nref, nverts, nullptr, 0);
            bool overlap = false;
            for (int j = 0; j < n && !overlap; ++j)
            {
                if (connectedToCurrent(refs[j]))
                    continue;
                if (j < kKeptResults)
                    overlap = PolygonsOverlap(nverts, nn, keptVerts[j], keptCount[j]);
                else
                {
                    const int np = m_Mesh->GetPolyEdges(refs[j], pverts, nullptr, 0);
                    overlap = PolygonsOverlap(nverts, nn, pverts, np);
                }
            }
            if (overlap)
                return;
            if (n < capacity)
            {
                if (n < kKeptResults)
                {
                    std::memcpy(keptVerts[n], nverts, sizeof(float) * 3 * size_t(nn));
                    keptCount[n] = nn;
                }
                refs[n] = nref;
                if (parents)
                    parents[n] = curRef;
                ++n;
            }
            else
                status |= kNavBufferTooSmall;
            // Polygons beyond the capacity are still queued, so the search goes on. One refused by
            // a full queue stays in the results, but its neighbours are not explored from it.
            Enqueue(queue, head, tail, node);
        };
        if (nCurLinks >= 0)
            for (int k = 0; k < nCurLinks; ++k)
                visit(curLinks[k]);
        else
            for (const NavLink* l = m_Mesh->GetFirstLink(curRef); l; l = m_Mesh->NextLink(l))
                if (l->target != 0 && DecodeRefKind(l->target) == kPolyKindGround)
                    visit(l->target);
    }
    *count = n;
    return status;
}

// Writes the edges of one polygon as segments of six floats, two points each. Without segmentRefs
// the output holds walls; with it, links to neighbours are written too, with the neighbour's ref,
// and wall segments carry 0.
NavStatus dtNavMeshQuery::CollectWallSegments(NavPolyRef ref, const dtQueryFilter* filter, float* segments,
                                              NavPolyRef* segmentRefs, int* count, int capacity) const
{
    *count = 0;
    const dtMeshTile* tile;
    const NavPoly* poly;
    if (DecodeRefKind(ref) != kPolyKindGround || NavStatusFailed(m_Mesh->ResolveRef(ref, &tile, &poly)))
        return kNavFailure | kNavInvalidParam;
    NavStatus status = kNavSuccess;
    int n = 0;
    auto emit = [&](const float* a, const float* b, NavPolyRef r) {
        if (n >= capacity)
        {
            // The walk continues after this, so count stops at capacity while the status tells
            // that segments were dropped.
            status |= kNavBufferTooSmall;
            return;
        }
        Copy(&segments[n * 6], a);
        Copy(&segments[n * 6 + 3], b);
        if (segmentRefs)
            segmentRefs[n] = r;
        ++n;
    };
    const NavPolyRef base = TileRefOf(ref);
    const int pi = int(poly - tile->polys);
    const int nv = poly->vertCount;
    Interval ints[kMaxIntervals + 2];
    // Edge j runs from vertex j to vertex i, the next one round. Starting with j at the last
    // vertex handles the closing edge first.
    for (int i = 0, j = nv - 1; i < nv; j = i++)
    {
        const float* vj = &tile->verts[poly->verts[j] * 3];
        const float* vi = &tile->verts[poly->verts[i] * 3];
        const uint16_t nei = poly->neis[j];
        if (nei & kNavExternalLink)
        {
            int nints = 0;
            for (const NavLink* l = m_Mesh->GetLink(tile->firstLink[pi]); l; l = m_Mesh->NextLink(l))
            {
                // A link refused by the filter is left out, so its stretch of the edge comes out
                // as a gap and is written as wall.
                if (l->edge != j || l->target == 0 || !filter->Passes(m_Mesh->GetPolyFlags(l->target)))
                    continue;
                InsertInterval(ints, nints, kMaxIntervals, l->portalMin, l->portalMax, l->target);
            }
            // The markers close the list at both ends, so open stretches at the edge's ends show
            // up as ordinary gaps. Links over 0..100 and 150..255 leave one wall, 100..150. With
            // no links at all, the gap is 0..255, the whole edge.
            InsertInterval(ints, nints, kMaxIntervals + 2, -1, 0, 0);
            InsertInterval(ints, nints, kMaxIntervals + 2, 255, 256, 0);
            for (int k = 1; k < nints; ++k)
            {
                if (segmentRefs && ints[k].ref)
                {
                    float a[3], b[3];
                    Lerp(a, vj, vi, ints[k].tmin / 255.0f);
                    Lerp(b, vj, vi, ints[k].tmax / 255.0f);
                    emit(a, b, ints[k].ref);
                }
                const int imin = ints[k - 1].tmax;
                const int imax = ints[k].tmin;
                if (imin != imax)
                {
                    float a[3], b[3];
                    Lerp(a, vj, vi, imin / 255.0f);
                    Lerp(b, vj, vi, imax / 255.0f);
                    emit(a, b, 0);
                }
            }
            continue;
        }
        NavPolyRef neiRef = 0;
        if (nei != 0)
            neiRef = base | NavPolyRef(nei - 1);
        // Without segmentRefs an edge that leads to a passable neighbour is no wall and is left
        // out; one whose neighbour the filter refuses is written.
        if (!segmentRefs && neiRef != 0 && filter->Passes(m_Mesh->GetPolyFlags(neiRef)))
            continue;
        emit(vj, vi, segmentRefs ? neiRef : 0);
    }
    *count = n;
    return status;
}
