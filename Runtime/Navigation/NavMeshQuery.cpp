/*
 * Answers nearest-point, height and portal questions on the mesh and runs an A* path search that
 * can be spread over several calls. A search goes through StartPathSearch, then ContinuePathSearch
 * until it is no longer in progress, then one of the Finish calls, then CopyPathResult, which
 * resets it. Its state lives in m_Search, the node pool and the open list, so one query object
 * carries one search at a time. Nodes come from the pool by polygon reference and keep their
 * parent as an index inside their flags; the open list holds pointers into that pool.
 */
#include "Runtime/Navigation/NavMeshQuery.h"
#include "Runtime/Navigation/NavMesh.h"
#include "Runtime/Navigation/NavMeshAlloc.h"
#include "Runtime/Navigation/NavMeshGeometry.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <new>

// [SECTION] node pool and open list
// [SECTION] creation
// [SECTION] nearest polygon, surface point, height
// [SECTION] sliced path search

using namespace nav;

namespace
{
// The heuristic is the straight distance from the polygon's nearest point to the end, a little
// under so it never overestimates (area costs are 1 or more).
const float kHeuristicScale = 0.999f;
// Entry points stay inside the middle 90 % of a portal.
const float kPortalClampMin = 0.05f;
const float kPortalClampMax = 0.95f;

// Callers keep only the low bits of the result, so the shifts fold the high bits of the 64-bit
// reference down into them. Otherwise references that differ only high up would crowd into the
// same buckets.
inline uint32_t HashRef(NavPolyRef a)
{
    uint64_t k = a;
    k = ~k + (k << 18);
    k ^= k >> 31;
    k *= 21;
    k ^= k >> 11;
    k *= 65;
    k ^= k >> 22;
    return uint32_t(k);
}

// Values of 1 or less give 1; 250 gives 256.
inline int NextPow2(int v)
{
    int p = 1;
    while (p < v)
        p <<= 1;
    return p;
}

} // namespace

// [SECTION] node pool and open list -----------------------------------------------------------

dtNodePool* dtNodePool::Create(int maxNodes, int bucketCount)
{
    void* mem = NavAlloc(sizeof(dtNodePool));
    if (mem == nullptr)
        return nullptr;
    dtNodePool* p = new (mem) dtNodePool();
    p->m_MaxNodes = maxNodes;
    // Must be a power of two, because lookups mask the hash with m_BucketCount - 1 instead of
    // dividing.
    p->m_BucketCount = bucketCount;
    p->m_Used = 0;
    p->m_Nodes = static_cast<dtNode*>(NavAlloc(sizeof(dtNode) * size_t(maxNodes)));
    // Chains are 16-bit indices with 0xFFFF as the end mark, so the largest usable index is 65534
    // and a pool can hold at most 65535 nodes.
    p->m_Next = static_cast<uint16_t*>(NavAlloc(sizeof(uint16_t) * size_t(maxNodes)));
    p->m_Buckets = static_cast<uint16_t*>(NavAlloc(sizeof(uint16_t) * size_t(bucketCount)));
    if (!p->m_Nodes || !p->m_Next || !p->m_Buckets)
    {
        Destroy(p);
        return nullptr;
    }
    std::memset(p->m_Nodes, 0, sizeof(dtNode) * size_t(maxNodes));
    std::memset(p->m_Next, 0xFF, sizeof(uint16_t) * size_t(maxNodes));
    p->Clear();
    return p;
}

void dtNodePool::Destroy(dtNodePool* p)
{
    if (p == nullptr)
        return;
    NavFree(p->m_Nodes);
    NavFree(p->m_Next);
    NavFree(p->m_Buckets);
    p->~dtNodePool();
    NavFree(p);
}

void dtNodePool::Clear()
{
    // Emptying the buckets is enough to forget all nodes. Their memory is reused by GetNode, so
    // node pointers obtained before a Clear no longer stand for the same polygon.
    std::memset(m_Buckets, 0xFF, sizeof(uint16_t) * size_t(m_BucketCount));
    m_Used = 0;
}

// A lookup only: unlike GetNode it does not add a node, so null means the search has not touched
// this polygon.
dtNode* dtNodePool::FindNode(NavPolyRef id) const
{
    const uint32_t bucket = HashRef(id) & uint32_t(m_BucketCount - 1);
    for (uint16_t i = m_Buckets[bucket]; i != 0xFFFF; i = m_Next[i])
        if (m_Nodes[i].id == id)
            return &m_Nodes[i];
    return nullptr;
}

dtNode* dtNodePool::GetNode(NavPolyRef id)
{
    const uint32_t bucket = HashRef(id) & uint32_t(m_BucketCount - 1);
    for (uint16_t i = m_Buckets[bucket]; i != 0xFFFF; i = m_Next[i])
        if (m_Nodes[i].id == id)
            return &m_Nodes[i];
    // The pool does not grow. Callers must handle null, which means the node budget is used up.
    if (m_Used >= m_MaxNodes)
        return nullptr;
    const uint16_t i = uint16_t(m_Used++);
    dtNode* node = &m_Nodes[i];
    node->cost = 0.0f;
    node->total = 0.0f;
    node->id = id;
    // Zero flags mean neither open nor closed and no parent. The position is left as it was, so
    // the caller has to set it.
    node->flags = 0;
    // The new node goes to the front of its bucket's chain; its own link must be written before
    // the bucket head is replaced.
    m_Next[i] = m_Buckets[bucket];
    m_Buckets[bucket] = i;
    return node;
}

dtNodeQueue* dtNodeQueue::Create(int capacity)
{
    void* mem = NavAlloc(sizeof(dtNodeQueue));
    if (mem == nullptr)
        return nullptr;
    dtNodeQueue* q = new (mem) dtNodeQueue();
    q->m_Capacity = capacity;
    q->m_Count = 0;
    // The one spare slot matches the check in Push, which still accepts an entry when the count
    // equals the capacity.
    q->m_Heap = static_cast<Entry*>(NavAlloc(sizeof(Entry) * size_t(capacity + 1)));
    if (q->m_Heap == nullptr)
    {
        Destroy(q);
        return nullptr;
    }
    return q;
}

void dtNodeQueue::Destroy(dtNodeQueue* q)
{
    if (q == nullptr)
        return;
    NavFree(q->m_Heap);
    q->~dtNodeQueue();
    NavFree(q);
}

// Moves larger parents down and writes e once, in its final place. Entries carry their own copy of
// the total, so comparing does not have to reach into the nodes. Equal totals do not move past
// each other.
void dtNodeQueue::BubbleUp(int i, Entry e)
{
    int parent = (i - 1) / 2;
    while (i > 0 && m_Heap[parent].total > e.total)
    {
        m_Heap[i] = m_Heap[parent];
        i = parent;
        parent = (i - 1) / 2;
    }
    m_Heap[i] = e;
}

void dtNodeQueue::Push(dtNode* node)
{
    // The pool never hands out more nodes than the heap holds.
    if (m_Count > m_Capacity)
        return;
    ++m_Count;
    BubbleUp(m_Count - 1, Entry{ node->total, node });
}

dtNode* dtNodeQueue::Pop()
{
    // The list must not be empty; the search checks Empty before each call.
    dtNode* top = m_Heap[0].node;
    --m_Count;
    if (m_Count == 0)
        return top;
    const Entry last = m_Heap[m_Count];
    int hole = 0;
    int child = 1;
    // The hole sinks to a leaf along the smaller children without looking at the last entry, which
    // is then bubbled up from there. Totals 1, 3, 2, 5, 4 lose the 1: the 2 moves to the top, 4
    // fills its slot and 2, 3, 4, 5 remain.
    while (child < m_Count)
    {
        if (child + 1 < m_Count && m_Heap[child + 1].total < m_Heap[child].total)
            ++child;
        m_Heap[hole] = m_Heap[child];
        hole = child;
        child = hole * 2 + 1;
    }
    BubbleUp(hole, last);
    return top;
}

void dtNodeQueue::Modify(dtNode* node)
{
    // A linear scan finds the entry. Moving it upwards only is enough because the search calls
    // this just after lowering the total; a raised total would break the heap order.
    for (int i = 0; i < m_Count; ++i)
        if (m_Heap[i].node == node)
        {
            BubbleUp(i, Entry{ node->total, node });
            return;
        }
}

// [SECTION] creation --------------------------------------------------------------------------

dtNavMeshQuery* dtNavMeshQuery::Create(const dtNavMesh* mesh, int maxNodes, NavStatus* status)
{
    NavStatus ignored;
    NavStatus& result = status != nullptr ? *status : ignored;
    result = kNavSuccess;
    // Zero asks for a query without path search: the main pool and open list are not created and
    // StartPathSearch reports failure. The lower limit keeps maxNodes / 4 at 1 or more, and the
    // upper one fits the pool's 16-bit indices.
    if (maxNodes != 0 && (maxNodes < 4 || maxNodes > 65535))
    {
        result = kNavFailure | kNavInvalidParam;
        return nullptr;
    }
    void* mem = NavAlloc(sizeof(dtNavMeshQuery));
    if (mem == nullptr)
    {
        result = kNavFailure | kNavOutOfMemory;
        return nullptr;
    }
    dtNavMeshQuery* q = new (mem) dtNavMeshQuery();
    q->m_Mesh = mesh;
    q->m_SmallPool = dtNodePool::Create(64, 32);
    bool ok = q->m_SmallPool != nullptr;
    if (ok && maxNodes != 0)
    {
        // About four nodes per bucket when full: 1000 nodes give 250, rounded up to 256 buckets.
        q->m_Pool = dtNodePool::Create(maxNodes, NextPow2(maxNodes / 4));
        q->m_Open = dtNodeQueue::Create(maxNodes);
        ok = q->m_Pool && q->m_Open;
    }
    if (!ok)
    {
        // Goes through the destructor, whose Destroy calls skip the parts that are null, so a
        // half-built query is released the same way as a complete one.
        Destroy(q);
        result = kNavFailure | kNavOutOfMemory;
        return nullptr;
    }
    return q;
}

void dtNavMeshQuery::Destroy(dtNavMeshQuery* q)
{
    if (q == nullptr)
        return;
    q->~dtNavMeshQuery();
    NavFree(q);
}

dtNavMeshQuery::~dtNavMeshQuery()
{
    dtNodePool::Destroy(m_SmallPool);
    dtNodePool::Destroy(m_Pool);
    dtNodeQueue::Destroy(m_Open);
}

float dtNavMeshQuery::GetCostFactor(NavPolyRef ref, const dtQueryFilter* filter) const
{
    if (DecodeRefKind(ref) == kPolyKindOffMesh)
    {
        const NavOffMeshConnection* c = m_Mesh->GetOffMeshConnection(ref);
        if (c == nullptr)
            return 1.0f;
        // An override of exactly -1 means none is set, and the connection's area then decides the
        // cost like that of a ground polygon.
        if (c->costOverride != -1.0f)
            return c->costOverride;
        return filter->GetAreaCost(c->area);
    }
    return filter->GetAreaCost(m_Mesh->GetPolyArea(ref));
}

// [SECTION] nearest polygon, surface point, height --------------------------------------------

namespace
{
// Receives polygons in batches from CollectPolygons and keeps the closest one that passes the
// filter. It stores only pointers to the query, filter and centre, which must outlive the
// collection.
class NearestQuery : public dtQueryCallback
{
public:
    const dtNavMeshQuery* query = nullptr;
    const dtQueryFilter* filter = nullptr;
    NavPolyRef bestRef = 0;
    float bestDistSqr = FLT_MAX;
    const float* centre = nullptr;
    float bestPoint[3] = { 0, 0, 0 };

    void HandlePolygons(const dtMeshTile*, const NavPolyRef* refs, const NavPoly* const* polys, int count) override
    {
        for (int i = 0; i < count; ++i)
        {
            if (!filter->Passes(polys[i]->flags))
                continue;
            float pt[3];
            // A polygon whose nearest point cannot be computed is passed over and does not end the
            // whole query.
            if (NavStatusFailed(query->NearestPointOnPolygon(refs[i], centre, pt)))
                continue;
            const float d = DistSqr(pt, centre);
            // The distance is the full 3D one, height included. On a tie the polygon seen first is
            // kept.
            if (d < bestDistSqr)
            {
                bestDistSqr = d;
                bestRef = refs[i];
                Copy(bestPoint, pt);
            }
        }
    }
};
} // namespace

NavStatus dtNavMeshQuery::findNearestPoly(const float* centre, const float* extents, const dtQueryFilter* filter,
                                          NavPolyRef* outRef, float* outPoint) const
{
    NearestQuery q;
    q.query = this;
    q.filter = filter;
    q.centre = centre;
    // The status tells only how the collection went. When no polygon qualifies, the reference
    // stays 0 and the point (0, 0, 0), so callers need to check the reference.
    const NavStatus s = m_Mesh->CollectPolygons(centre, extents, &q);
    if (outRef)
        *outRef = q.bestRef;
    if (outPoint)
        Copy(outPoint, q.bestPoint);
    return s;
}

NavStatus dtNavMeshQuery::NearestPointOnPolygon(NavPolyRef ref, const float* pos, float* out) const
{
    if (DecodeRefKind(ref) == kPolyKindOffMesh)
    {
        const NavOffMeshConnection* c = m_Mesh->GetOffMeshConnection(ref);
        if (c == nullptr)
            return kNavFailure;
        // A connection has no surface, so the answer is the nearer of its two end points; on a tie
        // the end point wins.
        const float d0 = DistSqr(pos, c->startSnapped);
        const float d1 = DistSqr(pos, c->endSnapped);
        Copy(out, d0 < d1 ? c->startSnapped : c->endSnapped);
        return kNavSuccess;
    }
    const dtMeshTile* tile;
    const NavPoly* poly;
    if (NavStatusFailed(m_Mesh->ResolveRef(ref, &tile, &poly)))
        return kNavFailure | kNavInvalidParam;
    float verts[kNavMaxPolyVerts * 3], dist[kNavMaxPolyVerts], t[kNavMaxPolyVerts];
    const int n = poly->vertCount;
    for (int i = 0; i < n; ++i)
        Copy(&verts[i * 3], TileVert(tile, poly->verts[i]));
    // Over the polygon the horizontal position is kept as it is; outside it moves to the nearest
    // edge. In both cases the height is replaced below.
    if (DistanceToPolygonEdges(pos, verts, n, dist, t))
        Copy(out, pos);
    else
    {
        int best = 0;
        for (int i = 1; i < n; ++i)
            if (dist[i] < dist[best])
                best = i;
        // Entry j of the distances belongs to the edge from vertex j to j + 1. For a quad with
        // best = 3 this blends between vertices 3 and 0.
        Lerp(out, &verts[best * 3], &verts[((best + 1) % n) * 3], t[best]);
    }
    float h;
    // The reference was resolved above, so this yields the height of the detail surface, which can
    // differ from the flat blend of the polygon's corners.
    SamplePolyHeight(ref, out, &h);
    out[1] = h;
    return kNavSuccess;
}

NavStatus dtNavMeshQuery::NearestPointOnPolygonEdge(NavPolyRef ref, const float* pos, float* out) const
{
    if (DecodeRefKind(ref) == kPolyKindOffMesh)
    {
        const NavOffMeshConnection* c = m_Mesh->GetOffMeshConnection(ref);
        if (c == nullptr)
            return kNavFailure | kNavInvalidParam;
        const float d0 = DistSqr(pos, c->startSnapped);
        const float d1 = DistSqr(pos, c->endSnapped);
        Copy(out, d0 < d1 ? c->startSnapped : c->endSnapped);
        return kNavSuccess;
    }
    const dtMeshTile* tile;
    const NavPoly* poly;
    if (NavStatusFailed(m_Mesh->ResolveRef(ref, &tile, &poly)))
        return kNavFailure | kNavInvalidParam;
    NearestPointOnGroundEdge(tile, poly, pos, out);
    return kNavSuccess;
}

// Unlike NearestPointOnPolygon this does not sample the detail mesh: a point above or below the
// polygon is returned with its own height, and an outside point gets the height of the edge. The
// search calls it per neighbour through NearestPointOnPolygonEdge, where skipping the triangles
// saves work.
void dtNavMeshQuery::NearestPointOnGroundEdge(const dtMeshTile* tile, const NavPoly* poly, const float* pos, float* out)
{
    float verts[kNavMaxPolyVerts * 3], dist[kNavMaxPolyVerts], t[kNavMaxPolyVerts];
    const int n = poly->vertCount;
    for (int i = 0; i < n; ++i)
        Copy(&verts[i * 3], TileVert(tile, poly->verts[i]));
    if (DistanceToPolygonEdges(pos, verts, n, dist, t))
    {
        Copy(out, pos);
        return;
    }
    int best = 0;
    for (int i = 1; i < n; ++i)
        if (dist[i] < dist[best])
            best = i;
    Lerp(out, &verts[best * 3], &verts[((best + 1) % n) * 3], t[best]);
}

NavStatus dtNavMeshQuery::SamplePolyHeight(NavPolyRef ref, const float* pos, float* height) const
{
    if (DecodeRefKind(ref) == kPolyKindOffMesh)
    {
        const NavOffMeshConnection* c = m_Mesh->GetOffMeshConnection(ref);
        if (c == nullptr)
            return kNavFailure | kNavInvalidParam;
        const float d0 = Dist(pos, c->startSnapped);
        const float d1 = Dist(pos, c->endSnapped);
        const float sum = d0 + d1;
        // The height is blended by how near pos is to each end: distances 1 and 3 give u = 0.25,
        // so ends at heights 0 and 4 yield 1. Both distances are zero only if pos and both ends
        // coincide, and then the start height is used.
        const float u = sum > 0.0f ? d0 / sum : 0.0f;
        if (height)
            *height = c->startSnapped[1] + u * (c->endSnapped[1] - c->startSnapped[1]);
        return kNavSuccess;
    }
    const dtMeshTile* tile;
    const NavPoly* poly;
    if (NavStatusFailed(m_Mesh->ResolveRef(ref, &tile, &poly)))
        return kNavFailure | kNavInvalidParam;
    // Detail meshes are stored in parallel with the polygons, so the polygon's position in its
    // array is also the index of its detail mesh.
    const int pi = int(poly - tile->polys);
    const NavDetailSubMesh& dm = tile->detailMeshes[pi];
    for (int t = 0; t < dm.triCount; ++t)
    {
        const float* v[3];
        DetailTriVerts(tile, pi, t, v);
        float h;
        if (HeightInTriangle(pos, v[0], v[1], v[2], h))
        {
            if (height)
                *height = h;
            return kNavSuccess;
        }
    }
    // Reached when no triangle contains pos horizontally, for example just outside the border. The
    // height is then taken from the closest point on the triangle edges.
    float best = FLT_MAX;
    float bestH = FLT_MAX;
    for (int t = 0; t < dm.triCount; ++t)
    {
        const float* v[3];
        DetailTriVerts(tile, pi, t, v);
        for (int k = 0; k < 3; ++k)
        {
            const float* a = v[k];
            const float* b = v[(k + 1) % 3];
            float u;
            const float d = HorizontalSegmentDistance(pos, a, b, u);
            if (d < best)
            {
                best = d;
                bestH = a[1] + (b[1] - a[1]) * u;
            }
        }
    }
    if (height)
        *height = bestH;
    return kNavSuccess;
}

NavStatus dtNavMeshQuery::GetPortalPoints(NavPolyRef from, NavPolyRef to, float* left, float* right, uint32_t* toKind) const
{
    if (toKind)
        *toKind = DecodeRefKind(to);
    // A connection is entered or left at a single point, so left and right come out equal. The
    // link's edge number says which end it is attached to, with 0 for the start.
    if (DecodeRefKind(from) == kPolyKindOffMesh || DecodeRefKind(to) == kPolyKindOffMesh)
    {
        for (const NavLink* l = m_Mesh->GetFirstLink(from); l; l = m_Mesh->NextLink(l))
        {
            if (l->target != to)
                continue;
            const NavOffMeshConnection* c =
                m_Mesh->GetOffMeshConnection(DecodeRefKind(from) == kPolyKindOffMesh ? from : to);
            if (c == nullptr)
                return kNavFailure;
            const float* p = l->edge == 0 ? c->startSnapped : c->endSnapped;
            Copy(left, p);
            Copy(right, p);
            return kNavSuccess;
        }
        return kNavFailure;
    }
    const dtMeshTile *fromTile, *toTile;
    const NavPoly *fromPoly, *toPoly;
    if (NavStatusFailed(m_Mesh->ResolveRef(from, &fromTile, &fromPoly)) ||
        NavStatusFailed(m_Mesh->ResolveRef(to, &toTile, &toPoly)))
        return kNavFailure | kNavInvalidParam;
    // neis holds index + 1 in 16 bits, so 0 can mean no neighbour; the index limit keeps that sum
    // within 0x7FFF.
    if (fromTile == toTile && m_Mesh->HasAllInternalLinks() && DecodeRefIndex(to) < 0x7FFF)
    {
        // Same tile: internal links are listed by ascending edge and nothing else targets a
        // polygon of this tile, so the lowest edge naming the neighbour is the link the list
        // walk below would find, without touching the link pool.
        const uint16_t nei = uint16_t(DecodeRefIndex(to) + 1);
        const int n = fromPoly->vertCount;
        for (int e = 0; e < n; ++e)
            if (fromPoly->neis[e] == nei)
            {
                Copy(left, TileVert(fromTile, fromPoly->verts[e]));
                Copy(right, TileVert(fromTile, fromPoly->verts[(e + 1) % n]));
                return kNavSuccess;
            }
        return kNavFailure | kNavInvalidParam;
    }
    const int fromIndex = int(fromPoly - fromTile->polys);
    for (const NavLink* l = m_Mesh->GetLink(fromTile->firstLink[fromIndex]); l; l = m_Mesh->NextLink(l))
    {
        if (l->target != to)
            continue;
        const float* va = TileVert(fromTile, fromPoly->verts[l->edge]);
        const float* vb = TileVert(fromTile, fromPoly->verts[(l->edge + 1) % fromPoly->vertCount]);
        // A border link may cover only part of the edge, given in steps of 1/255. With portalMin =
        // 51 and portalMax = 204 the portal runs from 0.2 to 0.8 of the edge.
        if (l->side != kNavLinkSideInternal && (l->portalMin != 0 || l->portalMax != 255))
        {
            const float smin = Max(l->portalMin / 255.0f, 0.0f);
            const float smax = Min(l->portalMax / 255.0f, 1.0f);
            Lerp(left, va, vb, smin);
            Lerp(right, va, vb, smax);
        }
        else
        {
            Copy(left, va);
            Copy(right, vb);
        }
        return kNavSuccess;
    }
    return kNavFailure | kNavInvalidParam;
}

// [SECTION] sliced path search ----------------------------------------------------------------

void dtNavMeshQuery::ResetSearch()
{
    // Clearing by memset requires m_Search to hold plain data only. The filter pointer, the path
    // head and both references are zero afterwards.
    std::memset(&m_Search, 0, sizeof(m_Search));
}

NavStatus dtNavMeshQuery::StartPathSearch(NavPolyRef startRef, NavPolyRef endRef, const float* startPos,
                                          const float* endPos, const dtQueryFilter* filter)
{
    ResetSearch();
    // Set to failure before any check, so an early return leaves a search that the later calls
    // refuse to continue.
    m_Search.status = kNavFailure;
    m_Search.startRef = startRef;
    m_Search.endRef = endRef;
    Copy(m_Search.startPos, startPos);
    Copy(m_Search.endPos, endPos);
    // Only the pointer is kept, so the filter must stay alive and unchanged in meaning until the
    // search is over.
    m_Search.filter = filter;
    if (m_Pool == nullptr || filter == nullptr || startRef == 0 || endRef == 0 || !m_Mesh->IsValidRef(startRef) ||
        !m_Mesh->IsValidRef(endRef))
        return kNavFailure | kNavInvalidParam;
    // Only the start polygon is tested here. The end polygon is filtered like other neighbours, so
    // a blocked end leads to a partial path rather than a failure at this point.
    if (!filter->Passes(m_Mesh->GetPolyFlags(startRef)))
        return kNavFailure;
    // Start and end in one polygon need no nodes. The Finish and Copy calls recognise the equal
    // references and give a path of one entry.
    if (startRef == endRef)
    {
        m_Search.status = kNavSuccess;
        return kNavSuccess;
    }
    // Both are cleared together because the open list points into the pool.
    m_Pool->Clear();
    m_Open->Clear();
    float nearest[3];
    if (NavStatusFailed(NearestPointOnPolygon(startRef, endPos, nearest)))
        Copy(nearest, startPos);
    const float h = Dist(endPos, nearest) * kHeuristicScale;
    // Cannot run out here: the pool was just cleared and holds at least four nodes.
    dtNode* start = m_Pool->GetNode(startRef);
    Copy(start->pos, startPos);
    start->cost = 0.0f;
    start->total = h;
    start->flags = kNodeOpen;
    m_Open->Push(start);
    m_Search.status = kNavInProgress;
    // Gives FinishPathSearch something to return even if no neighbour turns out to be closer to
    // the end.
    m_Search.lastBestNode = start;
    m_Search.lastBestHeuristic = h;
    return kNavInProgress;
}

NavStatus dtNavMeshQuery::ContinuePathSearch(int maxIterations, int* doneIterations)
{
    int iter = 0;
    if (doneIterations)
        *doneIterations = 0;
    if (!NavStatusInProgress(m_Search.status))
        return m_Search.status;
    // The mesh may change between two calls, so both ends are checked again before the search goes
    // on.
    if (!m_Mesh->IsValidRef(m_Search.startRef) || !m_Mesh->IsValidRef(m_Search.endRef))
    {
        m_Search.status = kNavFailure;
        return m_Search.status;
    }
    const dtQueryFilter* filter = m_Search.filter;
    while (iter < maxIterations && !m_Open->Empty())
    {
        dtNode* best = m_Open->Pop();
        best->flags &= ~kNodeOpen;
        best->flags |= kNodeClosed;
        ++iter;
        // The search ends when the end polygon is taken from the open list, not when it is first
        // seen, since a cheaper way to it may still turn up before then.
        if (best->id == m_Search.endRef)
        {
            m_Search.lastBestNode = best;
            // The detail bits survive the change of status, so a shortage of nodes noted earlier
            // still reaches the caller.
            m_Search.status = kNavSuccess | (m_Search.status & kNavStatusDetailMask);
            if (doneIterations)
                *doneIterations = iter;
            return m_Search.status;
        }
        const NavPolyRef bestRef = best->id;
        if (!m_Mesh->IsValidRef(bestRef))
        {
            m_Search.status = kNavFailure;
            if (doneIterations)
                *doneIterations = iter;
            return m_Search.status;
        }
        // The start node has no parent and yields a null here, which leaves parentRef at 0.
        const dtNode* parentNode = m_Pool->GetNodeAtIdx(best->flags & kNodeParentMask);
        const NavPolyRef parentRef = parentNode ? parentNode->id : 0;
        // The reference was just validated: resolve it once for the whole expansion.
        const dtMeshTile* bestTile = nullptr;
        const NavPoly* bestPoly = nullptr;
        m_Mesh->ResolveRefUnchecked(bestRef, &bestTile, &bestPoly);
        // Crossing a polygon is charged with that polygon's own factor, so the distance to the
        // next entry point uses the factor of best and not of the neighbour.
        const float bestFactor = bestPoly ? filter->GetAreaCost(bestPoly->area) : GetCostFactor(bestRef, filter);

        const NavLink* first = bestPoly ? (bestTile->firstLink ? m_Mesh->GetLink(bestTile->firstLink[DecodeRefIndex(bestRef)]) : nullptr)
                                        : m_Mesh->GetFirstLink(bestRef);
        for (const NavLink* l = first; l; l = m_Mesh->NextLink(l))
        {
            const NavPolyRef neighbourRef = l->target;
            // Going straight back to the parent cannot shorten the path, so that link is skipped
            // before any node is looked up.
            if (neighbourRef == 0 || neighbourRef == parentRef)
                continue;
            // Links always point at live polygons or connections: detaching removes them.
            const dtMeshTile* nTile = nullptr;
            const NavPoly* nPoly = nullptr;
            uint32_t nFlags;
            uint8_t nArea;
            if (DecodeRefKind(neighbourRef) == kPolyKindGround)
            {
                m_Mesh->ResolveRefUnchecked(neighbourRef, &nTile, &nPoly);
                nFlags = nPoly->flags;
                nArea = nPoly->area;
            }
            else
                m_Mesh->GetPolyFlagsAndArea(neighbourRef, &nFlags, &nArea);
            if (!filter->Passes(nFlags))
                continue;
            dtNode* node = m_Pool->GetNode(neighbourRef);
            if (node == nullptr)
            {
                // With the pool exhausted, polygons that already have a node can still be
                // improved. The search carries on with those and records that the result may
                // suffer.
                m_Search.status |= kNavOutOfNodes;
                continue;
            }
            // Flags of zero also cover a node that was created earlier but dropped by a continue
            // below; its position is then computed afresh.
            const bool visited = (node->flags & (kNodeOpen | kNodeClosed)) != 0;
            if (!visited)
            {
                // The search is bound by misses on the mesh: fetch the link head this node will
                // read when it is expanded, while the other neighbours are worked out.
                if (nPoly && nTile->firstLink)
                    __builtin_prefetch(&nTile->firstLink[DecodeRefIndex(neighbourRef)]);
                // The entry point is fixed on the first visit. A later, cheaper route changes the
                // parent and the cost but keeps this position.
                float left[3], right[3];
                if (bestPoly && nPoly)
                {
                    // Ground to ground: the portal is the edge of this very link.
                    const float* va = &bestTile->verts[bestPoly->verts[l->edge] * 3];
                    const float* vb = &bestTile->verts[bestPoly->verts[(l->edge + 1) % bestPoly->vertCount] * 3];
                    if (l->side != kNavLinkSideInternal && (l->portalMin != 0 || l->portalMax != 255))
                    {
                        Lerp(left, va, vb, Max(l->portalMin / 255.0f, 0.0f));
                        Lerp(right, va, vb, Min(l->portalMax / 255.0f, 1.0f));
                    }
                    else
                    {
                        Copy(left, va);
                        Copy(right, vb);
                    }
                }
                else if (NavStatusFailed(GetPortalPoints(bestRef, neighbourRef, left, right, nullptr)))
                    continue;
                // Enter at the portal point nearest the parent's entry point.
                float edge[3], toParent[3];
                Sub(edge, right, left);
                const float lengthSqr = LenSqr(edge);
                // Portals up to 0.01 long have no useful direction to project on, so their left
                // point is taken.
                if (lengthSqr > 1e-4f)
                {
                    Sub(toParent, best->pos, left);
                    // On a portal 2 units long a projection of t = -0.3 is raised to 0.05, which
                    // puts the entry point 0.1 from the left end and away from the corner.
                    const float t = Min(Max(Dot(toParent, edge) / lengthSqr, kPortalClampMin), kPortalClampMax);
                    Mad(node->pos, left, edge, t);
                }
                else
                    Copy(node->pos, left);
            }
            // With 4 already spent, 3 units to the portal and a factor of 2, the neighbour costs 4
            // + 3 * 2 = 10.
            float cost = best->cost + Dist(node->pos, best->pos) * bestFactor;
            float heuristic;
            if (neighbourRef == m_Search.endRef)
            {
                const float endFactor = nPoly ? filter->GetAreaCost(nArea) : GetCostFactor(neighbourRef, filter);
                // The last leg, from the portal to the end position, is known exactly. It goes
                // into the cost, and no estimate remains.
                cost += Dist(m_Search.endPos, node->pos) * endFactor;
                heuristic = 0.0f;
            }
            else
            {
                float nearest[3];
                if (NavStatusFailed(NearestPointOnPolygonEdge(neighbourRef, m_Search.endPos, nearest)))
                    continue;
                heuristic = Dist(m_Search.endPos, nearest) * kHeuristicScale;
            }
            // Remembers the node closest to the end by estimate, whatever it cost to reach.
            // FinishPathSearch falls back on it when the end is not reached.
            if (heuristic < m_Search.lastBestHeuristic)
            {
                m_Search.lastBestHeuristic = heuristic;
                m_Search.lastBestNode = node;
            }
            const float total = cost + heuristic;
            // A known node is touched again only for a strictly lower total. This also makes sure
            // that Modify sees falling totals only.
            if (visited && total >= node->total)
                continue;
            node->id = neighbourRef;
            // Clearing the closed bit lets a finished node be reopened when a cheaper route
            // appears. The open bit is kept, as it decides below between moving the existing entry
            // and adding one.
            node->flags = (node->flags & ~(kNodeParentMask | kNodeClosed)) | m_Pool->GetNodeIdx(best);
            node->cost = cost;
            node->total = total;
            if (node->flags & kNodeOpen)
                m_Open->Modify(node);
            else
            {
                node->flags |= kNodeOpen;
                m_Open->Push(node);
            }
        }
    }
    // An empty list means that all reachable polygons have been expanded. That counts as success
    // here, and FinishPathSearch marks the result as partial if the end was not among them.
    if (m_Open->Empty())
        m_Search.status = kNavSuccess | (m_Search.status & kNavStatusDetailMask);
    if (doneIterations)
        *doneIterations = iter;
    return m_Search.status;
}

namespace
{
// Reverses the parent chain ending at `node`; returns the new head and the chain length.
dtNode* ReverseChain(dtNodePool* pool, dtNode* node, int& length)
{
    dtNode* prev = nullptr;
    length = 0;
    while (node)
    {
        // The next node is read before the parent bits are overwritten. A chain C to B to A, with
        // A the start, becomes A to B to C, so from then on the parent bits name the successor.
        // The search must not be continued on these nodes.
        dtNode* next = pool->GetNodeAtIdx(node->flags & kNodeParentMask);
        node->flags = (node->flags & ~kNodeParentMask) | pool->GetNodeIdx(prev);
        prev = node;
        node = next;
        ++length;
    }
    return prev;
}
} // namespace

NavStatus dtNavMeshQuery::FinishPathSearch(int* length)
{
    if (length)
        *length = 0;
    // A search still in progress is accepted too and yields the path to the best node so far.
    if (NavStatusFailed(m_Search.status))
    {
        ResetSearch();
        return kNavFailure;
    }
    if (m_Search.startRef == m_Search.endRef)
    {
        if (length)
            *length = 1;
        return kNavSuccess | (m_Search.status & kNavStatusDetailMask);
    }
    if (m_Search.lastBestNode == nullptr)
        return kNavFailure;
    // The bit is stored in m_Search, so CopyPathResult reports it again.
    if (m_Search.lastBestNode->id != m_Search.endRef)
        m_Search.status |= kNavPartialResult;
    int n;
    m_Search.pathHead = ReverseChain(m_Pool, m_Search.lastBestNode, n);
    if (length)
        *length = n;
    return kNavSuccess | (m_Search.status & kNavStatusDetailMask);
}

NavStatus dtNavMeshQuery::FinishPartialPathSearch(const NavPolyRef* existing, int existingCount, int* length)
{
    if (length)
        *length = 0;
    if (existing == nullptr || existingCount <= 0)
        return kNavFailure;
    if (NavStatusFailed(m_Search.status))
    {
        ResetSearch();
        return kNavFailure;
    }
    if (m_Search.startRef == m_Search.endRef)
    {
        if (length)
            *length = 1;
        return kNavSuccess;
    }
    dtNode* node = nullptr;
    // Walks the earlier path from its far end and stops at the first polygon this search has a
    // node for, so the result shares as much of that path's end as possible.
    for (int i = existingCount - 1; i >= 0 && node == nullptr; --i)
        node = m_Pool->FindNode(existing[i]);
    if (node == nullptr)
        return kNavFailure;
    int n;
    // The chain leads from the start to that polygon, even if another node lies closer to the end.
    m_Search.pathHead = ReverseChain(m_Pool, node, n);
    if (length)
        *length = n;
    return kNavSuccess | (m_Search.status & kNavStatusDetailMask);
}

NavStatus dtNavMeshQuery::CopyPathResult(NavPolyRef* path, int* count, int capacity)
{
    if (count)
        *count = 0;
    if (NavStatusFailed(m_Search.status))
    {
        ResetSearch();
        return kNavFailure;
    }
    // Saved now because ResetSearch wipes the status before the function returns.
    const NavStatus details = m_Search.status & kNavStatusDetailMask;
    if (m_Search.startRef == m_Search.endRef)
    {
        if (capacity > 0)
        {
            path[0] = m_Search.startRef;
            if (count)
                *count = 1;
        }
        ResetSearch();
        return kNavSuccess | details;
    }
    // The head is set by the Finish calls, so copying without one of them fails.
    if (m_Search.pathHead == nullptr)
        return kNavFailure;
    int n = 0;
    NavStatus extra = 0;
    // After the reversal the parent bits lead from the start towards the end, so the references
    // come out in walking order.
    for (dtNode* node = m_Search.pathHead; node; node = m_Pool->GetNodeAtIdx(node->flags & kNodeParentMask))
    {
        if (n >= capacity)
        {
            extra = kNavBufferTooSmall;
            break;
        }
        path[n++] = node->id;
    }
    if (n >= capacity)
        extra = kNavBufferTooSmall;
    // The result can be fetched once; another path needs a new StartPathSearch.
    ResetSearch();
    if (count)
        *count = n;
    return kNavSuccess | details | extra;
}
