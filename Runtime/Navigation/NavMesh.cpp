/*
 * Keeps navigation tiles in a hashed grid and turns their polygons into a graph by chaining links
 * within tiles, across tile borders and through off-mesh connections. Tiles, links and connections
 * live in pools addressed by slot index; references to tiles and connections also carry a salt, so
 * one held after a detach no longer resolves. Init must succeed before AttachTile, which checks a
 * blob, links it to its neighbours and retries connections that still lack an end. Detaching
 * undoes this from both sides, and the searches walk the same grid and link lists.
 */
#include "Runtime/Navigation/NavMesh.h"
#include "Runtime/Navigation/NavMeshAlloc.h"
#include "Runtime/Navigation/NavMeshGeometry.h"
#include "Runtime/Navigation/NavMeshTile.h"

#include <cfloat>
#include <cstdarg>
#include <cstdio>
#include <climits>
#include <cmath>
#include <cstring>
#include <new>

// [SECTION] pools and helpers
// [SECTION] tiles: attach, links, border joining, detach
// [SECTION] references
// [SECTION] polygon search
// [SECTION] off-mesh connections

using namespace nav;

namespace
{
const int kMaxTilesPerCell = 32;
const int kMaxProfilePoints = 64;
const int kJoinProfilePoints = 16;
// Upper limit on how many polygons of one neighbouring tile a single border edge is linked to.
const int kMaxConnections = 4;
// Tile coordinates beyond this are refused so neighbour arithmetic cannot overflow.
const int kMaxTileCoord = 1 << 28;

// New slots start at salt 1, and the detach code skips 0 when it wraps, so slots in use keep a
// nonzero salt.
inline void InitSalt(dtMeshTile& t) { t.salt = 1; }
inline void InitSalt(NavOffMeshConnection& c) { c.salt = 1; }
inline void InitSalt(NavLink&) {}

// Takes a slot from the free list, which is threaded through the items' own next fields, and
// returns -1 when the limit is reached or memory runs out. Growing may move the whole array, so
// pointers and references into a pool must be fetched again after allocating from that same pool.
template<class T> int PoolAlloc(NavSlotPool<T>& pool, int32_t maxCapacity)
{
    if (pool.freeHead == -1)
    {
        const int32_t oldCap = pool.capacity;
        if (oldCap >= maxCapacity)
            return -1;
        const int32_t newCap = oldCap == 0 ? 4 : Min<int64_t>(int64_t(oldCap) * 2, maxCapacity);
        T* items = static_cast<T*>(NavRealloc(pool.items, sizeof(T) * size_t(newCap)));
        if (items == nullptr)
            return -1;
        // The new slots are chained in ascending order. Growing from 4 to 8 links 4, 5, 6 and 7,
        // ends the chain with -1 and makes 4 the new head.
        for (int32_t i = oldCap; i < newCap; ++i)
        {
            std::memset(&items[i], 0, sizeof(T));
            items[i].next = (i + 1 < newCap) ? i + 1 : -1;
            InitSalt(items[i]);
        }
        pool.items = items;
        pool.capacity = newCap;
        pool.freeHead = oldCap;
    }
    const int i = pool.freeHead;
    pool.freeHead = pool.items[i].next;
    // Zero is a valid slot index and not an end marker, so the caller must set next before the
    // item joins a list.
    pool.items[i].next = 0;
    return i;
}

// Overwrites next, so callers walking a list must read the following index first. The salt is left
// alone; whoever hands out references to the slot has to advance it before releasing.
template<class T> void PoolRelease(NavSlotPool<T>& pool, int i)
{
    pool.items[i].next = pool.freeHead;
    pool.freeHead = i;
}

// Unsigned arithmetic wraps in a defined way for negative coordinates too. Masking needs a
// power-of-two table, and different cells can share a bucket, so lookups still compare x and y.
inline int TileHash(int x, int y, int mask)
{
    const uint32_t h = uint32_t(x) * 0x8DA6B343u + uint32_t(y) * 0xD8163841u;
    return int(h & uint32_t(mask));
}

// Sides go round the cell in eight steps: 0 is +x, 2 is +y, 4 is -x, 6 is -y, and the odd ones are
// diagonals. Four steps further is the opposite side, so side 1 (+1, +1) faces side 5 (-1, -1).
inline void NeighbourCell(int x, int y, int side, int& nx, int& ny)
{
    static const int dx[8] = { 1, 1, 0, -1, -1, -1, 0, 1 };
    static const int dy[8] = { 0, 1, 1, 1, 0, -1, -1, -1 };
    nx = x + dx[side & 7];
    ny = y + dy[side & 7];
}

inline int OppositeSide(int side) { return (side + 4) & 7; }

// Points of a polygon edge refined by the detail vertices lying on it, reduced to maxPoints.
int BuildEdgeProfile(const dtMeshTile* tile, int pi, int edge, int maxPoints, float* out)
{
    // The output must have room for kMaxProfilePoints points even when maxPoints is smaller,
    // because the reduction happens in place after all points have been gathered.
    const NavPoly& poly = tile->polys[pi];
    const float* va = TileVert(tile, poly.verts[edge]);
    const float* vb = TileVert(tile, poly.verts[(edge + 1) % poly.vertCount]);
    float ts[kMaxProfilePoints];
    int n = 0;
    Copy(&out[0], va); ts[n++] = 0.0f;
    Copy(&out[3], vb); ts[n++] = 1.0f;
    const float ex = vb[0] - va[0], ez = vb[2] - va[2];
    const float elen = std::sqrt(ex * ex + ez * ez);
    // An edge with no horizontal length gets a zero factor, so every t becomes 0 and is refused
    // below instead of dividing by zero.
    const float invLen = elen > 0.0f ? 1.0f / elen : 0.0f;
    const NavDetailSubMesh& dm = tile->detailMeshes[pi];
    for (int k = 0; k < dm.vertCount && n < kMaxProfilePoints; ++k)
    {
        const float* dv = &tile->detailVerts[(dm.vertBase + k) * 3];
        float segT;
        if (HorizontalSegmentDistance(dv, va, vb, segT) >= 1e-4f)
            continue;
        const float t = Dist2D(va, dv) * invLen;
        // Detail vertices that coincide with an end of the edge are dropped, since both ends are
        // already in the profile.
        if (t < 1e-4f || t > 0.9999f)
            continue;
        // Insertion keeps the points ordered by t. With ts = 0, 0.6, 1 and t = 0.3, at becomes 1
        // and the last two points move up by one.
        int at = 0;
        while (at < n && ts[at] < t)
            ++at;
        for (int m = n; m > at; --m)
        {
            ts[m] = ts[m - 1];
            Copy(&out[m * 3], &out[(m - 1) * 3]);
        }
        ts[at] = t;
        Copy(&out[at * 3], dv);
        ++n;
    }
    // Each round removes the inner point closest to the segment between its two neighbours, the
    // one whose loss changes the shape least. The loop runs from 1 to n - 2, so the two ends of
    // the edge survive.
    while (n > maxPoints)
    {
        int best = 1;
        float bestDist = FLT_MAX;
        for (int m = 1; m < n - 1; ++m)
        {
            float t;
            const float d = SegmentDistance(&out[m * 3], &out[(m - 1) * 3], &out[(m + 1) * 3], t);
            if (d < bestDist)
            {
                bestDist = d;
                best = m;
            }
        }
        for (int m = best; m < n - 1; ++m)
        {
            ts[m] = ts[m + 1];
            Copy(&out[m * 3], &out[(m + 1) * 3]);
        }
        --n;
    }
    return n;
}

// (u, h) pairs along the border axis, increasing in u.
void ProfileToUH(const float* pts, int n, int side, float* uh)
{
    // Borders on sides 0 and 4 have a fixed x and run along z, so u is z there; otherwise u is x.
    const int ua = (side == 0 || side == 4) ? 2 : 0;
    for (int i = 0; i < n; ++i)
    {
        uh[i * 2] = pts[i * 3 + ua];
        uh[i * 2 + 1] = pts[i * 3 + 1];
    }
    // Facing edges of two tiles may run in opposite directions. Reversing the one that decreases
    // lets ProfilesOverlap treat the first pair as the lowest u and the last as the highest.
    if (n >= 2 && uh[0] > uh[(n - 1) * 2])
    {
        for (int i = 0, j = n - 1; i < j; ++i, --j)
        {
            std::swap(uh[i * 2], uh[j * 2]);
            std::swap(uh[i * 2 + 1], uh[j * 2 + 1]);
        }
    }
}

// Interpolates the height at u. A segment with almost no extent in u returns the height of its
// first point, which avoids a division by nearly zero.
inline float LineHeight(const float* a, const float* b, float u)
{
    const float du = b[0] - a[0];
    if (std::fabs(du) < 1e-12f)
        return a[1];
    return a[1] + (b[1] - a[1]) * (u - a[0]) / du;
}

// Compares every pair of segments over their common range of u and reports a match when the
// heights cross or come within cellSize of each other at either end of that range. With cellSize
// 0.2 the squared limit is 0.04, so a gap of 0.15 (0.0225) matches and one of 0.3 (0.09) does not,
// unless the profiles cross.
bool ProfilesOverlap(const float* a, int na, const float* b, int nb, float cellSize)
{
    const float thr = cellSize * cellSize;
    for (int i = 0; i + 1 < na; ++i)
    {
        const float* a0 = &a[i * 2];
        const float* a1 = &a[(i + 1) * 2];
        for (int j = 0; j + 1 < nb; ++j)
        {
            const float* b0 = &b[j * 2];
            const float* b1 = &b[(j + 1) * 2];
            // Each segment is shortened by 0.01 at both ends, so edges that merely meet at a
            // corner do not count as overlapping.
            const float umin = Max(a0[0] + 0.01f, b0[0] + 0.01f);
            const float umax = Min(a1[0] - 0.01f, b1[0] - 0.01f);
            if (umin > umax)
                continue;
            const float dmin = LineHeight(b0, b1, umin) - LineHeight(a0, a1, umin);
            const float dmax = LineHeight(b0, b1, umax) - LineHeight(a0, a1, umax);
            if (dmin * dmax < 0.0f || dmin * dmin <= thr || dmax * dmax <= thr)
                return true;
        }
    }
    return false;
}
} // namespace

// [SECTION] creation --------------------------------------------------------------------------

dtNavMesh::dtNavMesh()
    : m_TileMinX(INT32_MAX), m_TileMinY(INT32_MAX), m_TileMaxX(INT32_MIN), m_TileMaxY(INT32_MIN)
{
}

// Slots without a header are free and own nothing. Tile data is released only under kTileFreeData;
// otherwise it still belongs to whoever passed it in.
dtNavMesh::~dtNavMesh()
{
    for (int i = 0; i < m_Tiles.capacity; ++i)
    {
        dtMeshTile& t = m_Tiles.items[i];
        if (t.header == nullptr)
            continue;
        NavFree(t.firstLink);
        if (t.flags & kTileFreeData)
            NavFree(t.data);
    }
    NavFree(m_Tiles.items);
    NavFree(m_Links.items);
    NavFree(m_OffMesh.items);
    NavFree(m_Buckets);
}

dtNavMesh* dtNavMesh::Create()
{
    void* mem = NavAlloc(sizeof(dtNavMesh));
    return mem ? new (mem) dtNavMesh() : nullptr;
}

void dtNavMesh::Destroy(dtNavMesh* mesh)
{
    if (mesh == nullptr)
        return;
    // The object was built by placement new in NavAlloc memory, so the destructor is called by
    // hand and the block goes back through NavFree; plain delete would not match.
    mesh->~dtNavMesh();
    NavFree(mesh);
}

NavStatus dtNavMesh::Init(const NavMeshParams& params)
{
    ++m_Revision;
    m_Params = params;
    m_HashSize = 1024;
    // The mask picks a bucket only because the table size is a power of two: 1023 keeps the low
    // ten bits.
    m_HashMask = 1023;
    NavFree(m_Buckets);
    m_Buckets = static_cast<int32_t*>(NavAlloc(sizeof(int32_t) * size_t(m_HashSize)));
    if (m_Buckets == nullptr)
        return kNavFailure | kNavOutOfMemory;
    // -1 ends a chain. Zero could not serve, because it is the index of the first tile slot.
    for (int i = 0; i < m_HashSize; ++i)
        m_Buckets[i] = -1;
    return kNavSuccess;
}

// [SECTION] tiles -----------------------------------------------------------------------------

NavPolyRef dtNavMesh::GetTileRef(const dtMeshTile* tile) const
{
    if (tile == nullptr)
        return 0;
    // The slot comes from pointer arithmetic, so the tile must be an element of this mesh's pool
    // and not a copy.
    const int slot = int(tile - m_Tiles.items);
    return EncodeTileRef(tile->salt, uint32_t(slot));
}

// Several surfaces can have a tile in the same cell, so the surface id is part of the key.
// AttachTile uses this lookup to refuse a second tile with the same key.
dtMeshTile* dtNavMesh::TileAtMutable(int x, int y, uint32_t surfaceId)
{
    if (m_Buckets == nullptr)
        return nullptr;
    for (int i = m_Buckets[TileHash(x, y, m_HashMask)]; i != -1; i = m_Tiles.items[i].next)
    {
        dtMeshTile& t = m_Tiles.items[i];
        if (t.header && t.header->x == x && t.header->y == y && t.surfaceId == surfaceId)
            return &t;
    }
    return nullptr;
}

NavPolyRef dtNavMesh::TileRefAt(int x, int y, uint32_t surfaceId) const
{
    return GetTileRef(const_cast<dtNavMesh*>(this)->TileAtMutable(x, y, surfaceId));
}

// Returns null for a slot out of range, an empty slot or a salt that differs, which is how a
// reference to a detached tile is told from one to the tile that took over its slot.
const dtMeshTile* dtNavMesh::TileByRef(NavPolyRef ref) const
{
    if (ref == 0)
        return nullptr;
    const uint32_t slot = DecodeRefTile(ref);
    if (slot >= uint32_t(m_Tiles.capacity))
        return nullptr;
    const dtMeshTile& t = m_Tiles.items[slot];
    if (t.salt != DecodeRefSalt(ref) || t.header == nullptr)
        return nullptr;
    return &t;
}

// Collects the tiles of all surfaces in the cell and stops at capacity without reporting that more
// exist. The pointers lead into the tile pool and go stale when it grows.
int dtNavMesh::TilesAt(int x, int y, const dtMeshTile** tiles, int capacity) const
{
    if (m_Buckets == nullptr)
        return 0;
    int n = 0;
    for (int i = m_Buckets[TileHash(x, y, m_HashMask)]; i != -1 && n < capacity; i = m_Tiles.items[i].next)
    {
        const dtMeshTile& t = m_Tiles.items[i];
        if (t.header && t.header->x == x && t.header->y == y)
            tiles[n++] = &t;
    }
    return n;
}

int dtNavMesh::NeighbourTilesAt(int x, int y, int side, const dtMeshTile** tiles, int capacity) const
{
    int nx, ny;
    NeighbourCell(x, y, side, nx, ny);
    return TilesAt(nx, ny, tiles, capacity);
}

int dtNavMesh::AllocLink()
{
    return PoolAlloc(m_Links, INT32_MAX / 2);
}

void dtNavMesh::ReleaseLink(int index)
{
    PoolRelease(m_Links, index);
}

// Returns the address of the list head so that callers can change it in place, or null when the
// reference does not resolve. For a connection the address lies inside the connection pool; for a
// polygon it lies in the tile's separately allocated firstLink array.
int32_t* dtNavMesh::FirstLinkSlot(NavPolyRef ref)
{
    if (DecodeRefKind(ref) == kPolyKindOffMesh)
    {
        NavOffMeshConnection* c = OffMeshMutable(ref);
        return c ? &c->firstLink : nullptr;
    }
    const dtMeshTile* tile;
    const NavPoly* poly;
    if (NavStatusFailed(ResolveRef(ref, &tile, &poly)) || tile->firstLink == nullptr)
        return nullptr;
    return &tile->firstLink[DecodeRefIndex(ref)];
}

// Unlinks and releases the first link in owner's list that leads to target, and does nothing if
// there is none. It serves to remove the opposite direction of a link while its other end is being
// detached.
void dtNavMesh::RemoveLinkTo(NavPolyRef owner, NavPolyRef target)
{
    int32_t* head = FirstLinkSlot(owner);
    if (head == nullptr)
        return;
    int32_t prev = -1;
    for (int32_t l = *head; l != -1; prev = l, l = m_Links.items[l].next)
    {
        if (m_Links.items[l].target != target)
            continue;
        if (prev == -1)
            *head = m_Links.items[l].next;
        else
            m_Links.items[prev].next = m_Links.items[l].next;
        // A connection's link stores the endpoint number in edge. Clearing the matching polygon
        // marks that end as open, so a later AttachTile tries to join it again.
        if (DecodeRefKind(owner) == kPolyKindOffMesh)
        {
            NavOffMeshConnection* c = OffMeshMutable(owner);
            if (m_Links.items[l].edge == 0)
                c->startPoly = 0;
            else
                c->endPoly = 0;
        }
        ReleaseLink(l);
        return;
    }
}

// Edge neighbours are stored as 0 for none, as a value with the external bit for a tile border, or
// as a polygon index plus one. A value of 5 therefore links to polygon 4 of the same tile.
void dtNavMesh::BuildInternalLinks(dtMeshTile* tile, NavPolyRef tileRef)
{
    const int slot = int(tile - m_Tiles.items);
    for (int pi = 0; pi < tile->header->polyCount; ++pi)
    {
        const NavPoly& poly = tile->polys[pi];
        // Links are put at the front of the list, so going through the edges backwards leaves them
        // in ascending edge order. GetGroundLinkTargets depends on that order when it reads the
        // neighbours directly instead of the list.
        for (int e = poly.vertCount - 1; e >= 0; --e)
        {
            const uint16_t nei = poly.neis[e];
            if (nei == 0 || (nei & kNavExternalLink))
                continue;
            const int l = AllocLink();
            if (l < 0)
            {
                // The tile is still attached, but the flag records that the stored neighbours no
                // longer match the links one for one.
                m_InternalLinkMissing = true;
                continue;
            }
            tile = &m_Tiles.items[slot];
            NavLink& link = m_Links.items[l];
            link.target = tileRef | NavPolyRef(nei - 1);
            link.edge = uint8_t(e);
            link.side = kNavLinkSideInternal;
            link.portalMin = 0;
            link.portalMax = 0;
            link.next = tile->firstLink[pi];
            tile->firstLink[pi] = l;
        }
    }
}

// Creates links from the polygons of A to those of B only; callers make a second call with the
// slots swapped for the way back. A side of -1 accepts border edges of every side. Tiles of
// different surfaces are not joined.
void dtNavMesh::JoinTiles(int slotA, int slotB, int side)
{
    const dtMeshTile* a = &m_Tiles.items[slotA];
    const dtMeshTile* b = &m_Tiles.items[slotB];
    if (a->surfaceId != b->surfaceId)
        return;
    const NavPolyRef refA = GetTileRef(a);
    const NavPolyRef refB = GetTileRef(b);
    float profA[kMaxProfilePoints * 3], profB[kMaxProfilePoints * 3];
    float uhA[kJoinProfilePoints * 2], uhB[kJoinProfilePoints * 2];
    for (int pi = 0; pi < a->header->polyCount; ++pi)
    {
        const NavPoly& poly = a->polys[pi];
        for (int e = 0; e < poly.vertCount; ++e)
        {
            const uint16_t nei = poly.neis[e];
            if (!(nei & kNavExternalLink))
                continue;
            // For a border edge the low byte holds the side of the tile it lies on.
            const int edgeSide = nei & 0xFF;
            if (side != -1 && edgeSide != side)
                continue;
            const int na = BuildEdgeProfile(a, pi, e, kJoinProfilePoints, profA);
            if (na < 2)
                continue;
            ProfileToUH(profA, na, edgeSide, uhA);
            const int sB = OppositeSide(edgeSide);
            // This is the coordinate that stays fixed along the border: x for sides 0 and 4,
            // otherwise z. Edges of B must agree in it to within 0.01 to be candidates.
            const int constAxis = (edgeSide == 0 || edgeSide == 4) ? 0 : 2;
            const float c = profA[constAxis];

            NavPolyRef conRefs[kMaxConnections];
            float conMin[kMaxConnections], conMax[kMaxConnections];
            int ncon = 0;
            for (int pj = 0; pj < b->header->polyCount && ncon < kMaxConnections; ++pj)
            {
                const NavPoly& pb = b->polys[pj];
                for (int eb = 0; eb < pb.vertCount; ++eb)
                {
                    if (pb.neis[eb] != (kNavExternalLink | sB))
                        continue;
                    if (std::fabs(TileVert(b, pb.verts[eb])[constAxis] - c) > 0.01f)
                        continue;
                    const int nb = BuildEdgeProfile(b, pj, eb, kJoinProfilePoints, profB);
                    if (nb < 2)
                        continue;
                    ProfileToUH(profB, nb, sB, uhB);
                    if (!ProfilesOverlap(uhA, na, uhB, nb, m_Params.cellSize))
                        continue;
                    // The profiles increase in u, so the shared stretch runs from the larger of
                    // the two starts to the smaller of the two ends.
                    conMin[ncon] = Max(uhA[0], uhB[0]);
                    conMax[ncon] = Min(uhA[(na - 1) * 2], uhB[(nb - 1) * 2]);
                    conRefs[ncon] = refB | NavPolyRef(pj);
                    ++ncon;
                    // One matching edge is enough, so a polygon of B gets at most one link from
                    // this edge.
                    break;
                }
            }
            for (int k = 0; k < ncon; ++k)
            {
                const int l = AllocLink();
                if (l < 0)
                    continue;
                a = &m_Tiles.items[slotA];
                const float* va = TileVert(a, poly.verts[e]);
                const float* vb = TileVert(a, poly.verts[(e + 1) % poly.vertCount]);
                const int axis = (edgeSide == 2 || edgeSide == 6) ? 0 : 2;
                const float d = vb[axis] - va[axis];
                // Turns the shared stretch into fractions of the edge from va to vb, stored in
                // steps of 1/255. If the edge runs from 10 down to 0 and the stretch is 2 to 6, t0
                // is 0.8 and t1 is 0.4, which Min and Max store as 102 and 204. An edge with no
                // extent along the axis keeps the full range.
                float t0 = 0.0f, t1 = 1.0f;
                if (std::fabs(d) > 1e-12f)
                {
                    t0 = Clamp((conMin[k] - va[axis]) / d, 0.0f, 1.0f);
                    t1 = Clamp((conMax[k] - va[axis]) / d, 0.0f, 1.0f);
                }
                NavLink& link = m_Links.items[l];
                link.target = conRefs[k];
                link.edge = uint8_t(e);
                link.side = uint8_t(edgeSide);
                link.portalMin = uint8_t(255.0f * Min(t0, t1));
                link.portalMax = uint8_t(255.0f * Max(t0, t1));
                link.next = a->firstLink[pi];
                a->firstLink[pi] = l;
            }
            (void)refA;
        }
    }
}

namespace
{
std::string FormatTileFault(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Messages longer than 159 characters are cut, since vsnprintf stays within the buffer and ends it
// with a zero.
std::string FormatTileFault(const char* format, ...)
{
    char buffer[160];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof(buffer), format, args);
    va_end(args);
    return buffer;
}
} // namespace

// All checks on the blob come before the first change to pools or grid, so a refused tile leaves
// the mesh as it was apart from the revision. The data is not copied: the tile points into it, and
// it has to outlive the tile. On failure it is not freed, whatever the flags say, and remains with
// the caller.
NavStatus dtNavMesh::AttachTile(unsigned char* data, int dataSize, uint32_t flags, uint32_t surfaceId, NavPolyRef* outRef,
                                std::string* outFault)
{
    ++m_Revision; // also on failure: cheaper to recompute than to reason about partial work
    if (outRef)
        *outRef = 0;
    auto fail = [outFault](NavStatus status, std::string fault) {
        if (outFault)
            *outFault = std::move(fault);
        return status;
    };
    // The blob is read in place through casts to structures of four-byte values, hence the
    // alignment test. The size test makes the header readable before any field is used.
    if (data == nullptr || dataSize < int(sizeof(NavTileHeader)) || (reinterpret_cast<uintptr_t>(data) & 3) != 0 ||
        m_Buckets == nullptr)
        return fail(kNavFailure | kNavInvalidParam, FormatTileFault("%d bytes: no aligned tile header, or no mesh to attach to", dataSize));
    const NavTileHeader* header = reinterpret_cast<const NavTileHeader*>(data);
    if (header->magic != kNavTileMagic)
        return fail(kNavFailure | kNavWrongMagic, "wrong magic");
    if (header->version != kNavTileVersion)
        return fail(kNavFailure | kNavWrongVersion, FormatTileFault("version %d", header->version));
    if (header->x < -kMaxTileCoord || header->x > kMaxTileCoord || header->y < -kMaxTileCoord || header->y > kMaxTileCoord)
        return fail(kNavFailure | kNavInvalidParam, FormatTileFault("tile coordinates (%d, %d) out of range", header->x, header->y));
    if (TileAtMutable(header->x, header->y, surfaceId) != nullptr)
        return fail(kNavFailure, FormatTileFault("a tile of the surface is already at (%d, %d)", header->x, header->y));
    // The size worked out from the header's counts must match exactly, which ensures that the
    // arrays located further down end within the blob.
    const int64_t expected = ComputeTileDataSize(*header);
    if (expected < 0 || expected != int64_t(dataSize))
        return fail(kNavFailure, expected < 0 ? std::string("negative count in the header")
                                              : FormatTileFault("%d bytes where the header's counts call for %lld", dataSize,
                                                                static_cast<long long>(expected)));
    // Blobs come from files and from carving: every index must be checked before links are built.
    if (const char* fault = ValidateTileData(data, size_t(dataSize)))
        return fail(kNavFailure | kNavInvalidParam, fault);

    // Allocated before the tile slot is taken, so running out of memory here needs nothing undone.
    // Each polygon starts with an empty list, marked by -1.
    int32_t* firstLink = nullptr;
    if (header->polyCount > 0)
    {
        firstLink = static_cast<int32_t*>(NavAlloc(sizeof(int32_t) * size_t(header->polyCount)));
        if (firstLink == nullptr)
            return kNavFailure | kNavOutOfMemory;
        for (int i = 0; i < header->polyCount; ++i)
            firstLink[i] = -1;
    }
    const int slot = PoolAlloc(m_Tiles, 0x0FFFFFFF);
    if (slot < 0)
    {
        NavFree(firstLink);
        return kNavFailure | kNavOutOfMemory;
    }
    dtMeshTile* tile = &m_Tiles.items[slot];
    const int bucket = TileHash(header->x, header->y, m_HashMask);
    // Puts the tile at the front of its bucket's chain. From here on TilesAt and TileAtMutable can
    // reach it, so the header must be set before either of them runs.
    tile->next = m_Buckets[bucket];
    m_Buckets[bucket] = slot;

    // The arrays follow the header without gaps, in the order used here, and the factors are bytes
    // per element. With 10 vertices the polygons begin 120 bytes after the header.
    unsigned char* p = data + sizeof(NavTileHeader);
    tile->header = header;
    tile->verts = reinterpret_cast<const float*>(p);
    p += 12 * size_t(header->vertCount);
    tile->polys = reinterpret_cast<const NavPoly*>(p);
    p += 32 * size_t(header->polyCount);
    tile->detailMeshes = reinterpret_cast<const NavDetailSubMesh*>(p);
    p += 12 * size_t(header->detailMeshCount);
    tile->detailVerts = reinterpret_cast<const float*>(p);
    p += 12 * size_t(header->detailVertCount);
    tile->detailTris = reinterpret_cast<const NavDetailTri*>(p);
    p += 8 * size_t(header->detailTriCount);
    // A null tree makes CollectPolygons test the polygons one by one.
    tile->bvTree = header->bvNodeCount > 0 ? reinterpret_cast<const NavBVNode*>(p) : nullptr;
    tile->surfaceId = surfaceId;
    tile->data = data;
    tile->dataSize = dataSize;
    tile->flags = flags;
    tile->firstLink = firstLink;

    const NavPolyRef tileRef = EncodeTileRef(tile->salt, uint32_t(slot));
    BuildInternalLinks(tile, tileRef);

    const dtMeshTile* others[kMaxTilesPerCell];
    int n = TilesAt(header->x, header->y, others, kMaxTilesPerCell);
    int otherSlots[kMaxTilesPerCell];
    for (int i = 0; i < n; ++i)
        otherSlots[i] = int(others[i] - m_Tiles.items);
    for (int i = 0; i < n; ++i)
    {
        if (otherSlots[i] == slot)
            continue;
        JoinTiles(slot, otherSlots[i], -1);
        JoinTiles(otherSlots[i], slot, -1);
    }
    // Each neighbour is joined in both directions. Seen from the other tile the shared border lies
    // on the opposite side, so side 2 here is side 6 there.
    for (int side = 0; side < 8; ++side)
    {
        n = NeighbourTilesAt(header->x, header->y, side, others, kMaxTilesPerCell);
        for (int i = 0; i < n; ++i)
            otherSlots[i] = int(others[i] - m_Tiles.items);
        for (int i = 0; i < n; ++i)
        {
            JoinTiles(slot, otherSlots[i], side);
            JoinTiles(otherSlots[i], slot, OppositeSide(side));
        }
    }
    // Count the tile and widen the bounds first: the endpoint search below must see it.
    ++m_TileCount;
    m_TileMinX = Min(m_TileMinX, header->x);
    m_TileMinY = Min(m_TileMinY, header->y);
    m_TileMaxX = Max(m_TileMaxX, header->x);
    m_TileMaxY = Max(m_TileMaxY, header->y);
    // Connections added before their ground was loaded get another try at finding the missing end;
    // complete ones are skipped.
    for (int c = m_OffMeshHead; c != -1; c = m_OffMesh.items[c].next)
    {
        const NavOffMeshConnection& con = m_OffMesh.items[c];
        if (con.startPoly == 0 || con.endPoly == 0)
            JoinOffMesh(c);
    }
    if (outRef)
        *outRef = tileRef;
    return kNavSuccess;
}

// Takes the tile out of the grid, removes links in both directions, opens the connection ends that
// rested on it, and only then clears the slot. The header has to stay in place until then, because
// removing links still resolves references to this tile. The data is handed back through outData
// only when the tile does not own it.
NavStatus dtNavMesh::DetachTile(NavPolyRef tileRef, unsigned char** outData, int* outDataSize)
{
    ++m_Revision;
    if (outData)
        *outData = nullptr;
    if (outDataSize)
        *outDataSize = 0;
    if (tileRef == 0)
        return kNavFailure | kNavInvalidParam;
    const uint32_t slot = DecodeRefTile(tileRef);
    if (slot >= uint32_t(m_Tiles.capacity))
        return kNavFailure | kNavInvalidParam;
    dtMeshTile* tile = &m_Tiles.items[slot];
    if (tile->salt != DecodeRefSalt(tileRef) || tile->header == nullptr)
        return kNavFailure | kNavInvalidParam;
    const NavPolyRef base = EncodeTileRef(tile->salt, slot);

    // Unchain from the hash bucket.
    const int bucket = TileHash(tile->header->x, tile->header->y, m_HashMask);
    int32_t prev = -1;
    for (int32_t i = m_Buckets[bucket]; i != -1; prev = i, i = m_Tiles.items[i].next)
    {
        if (i != int32_t(slot))
            continue;
        if (prev == -1)
            m_Buckets[bucket] = tile->next;
        else
            m_Tiles.items[prev].next = tile->next;
        break;
    }

    for (int pi = 0; pi < tile->header->polyCount; ++pi)
    {
        const NavPolyRef polyRef = base | NavPolyRef(pi);
        int32_t l = tile->firstLink[pi];
        while (l != -1)
        {
            // Releasing a link overwrites its next field with the free list, so the following
            // index is read beforehand.
            const int32_t next = m_Links.items[l].next;
            const NavPolyRef target = m_Links.items[l].target;
            // The target's link back to this polygon goes first; otherwise the other tile or
            // connection would keep a link to a tile that no longer exists.
            RemoveLinkTo(target, polyRef);
            ReleaseLink(l);
            l = next;
        }
        tile->firstLink[pi] = -1;
    }
    // The links of the polygons are not enough to find every connection here: the end of a one-way
    // connection has no link from the polygon back to it. Each connection is therefore checked for
    // ends that still name this tile.
    for (int c = m_OffMeshHead; c != -1; c = m_OffMesh.items[c].next)
    {
        NavOffMeshConnection& con = m_OffMesh.items[c];
        const NavPolyRef conRef = EncodeOffMeshRef(con.salt, uint32_t(c));
        for (int endpoint = 0; endpoint < 2; ++endpoint)
        {
            const NavPolyRef poly = endpoint == 0 ? con.startPoly : con.endPoly;
            if (poly == 0 || TileRefOf(poly) != base)
                continue;
            int32_t prevLink = -1;
            int32_t l = con.firstLink;
            while (l != -1)
            {
                const int32_t next = m_Links.items[l].next;
                // Only links of the endpoint being opened are dropped; the link at the other end
                // stays if its tile is still attached.
                if (m_Links.items[l].edge == endpoint)
                {
                    if (prevLink == -1)
                        con.firstLink = next;
                    else
                        m_Links.items[prevLink].next = next;
                    ReleaseLink(l);
                }
                else
                    prevLink = l;
                l = next;
            }
            if (endpoint == 0)
                con.startPoly = 0;
            else
                con.endPoly = 0;
            (void)conRef;
        }
    }

    if (tile->flags & kTileFreeData)
        NavFree(tile->data);
    else
    {
        if (outData)
            *outData = tile->data;
        if (outDataSize)
            *outDataSize = tile->dataSize;
    }
    NavFree(tile->firstLink);
    const uint32_t salt = tile->salt;
    // Zeroing clears the header, which is what marks the slot as free for the lookups and the
    // destructor. It must happen before PoolRelease, which stores the free-list index in next.
    std::memset(tile, 0, sizeof(*tile));
    // A new salt makes all references to the old tile fail. It stays within 16 bits and skips 0,
    // so 0xFFFF is followed by 1.
    tile->salt = (salt + 1) & 0xFFFF;
    if (tile->salt == 0)
        tile->salt = 1;
    PoolRelease(m_Tiles, int(slot));
    --m_TileCount;
    return kNavSuccess;
}

// [SECTION] references ------------------------------------------------------------------------

NavOffMeshConnection* dtNavMesh::OffMeshMutable(NavPolyRef ref)
{
    // The salt check refuses references to a connection that has been detached, even after its
    // slot has been used again.
    if (DecodeRefKind(ref) != kPolyKindOffMesh)
        return nullptr;
    const uint32_t slot = DecodeRefIndex(ref);
    if (slot >= uint32_t(m_OffMesh.capacity) || m_OffMesh.items[slot].salt != DecodeRefSalt(ref))
        return nullptr;
    return &m_OffMesh.items[slot];
}

const NavOffMeshConnection* dtNavMesh::GetOffMeshConnection(NavPolyRef ref) const
{
    return const_cast<dtNavMesh*>(this)->OffMeshMutable(ref);
}

bool dtNavMesh::IsValidRef(NavPolyRef ref) const
{
    if (ref == 0)
        return false;
    if (DecodeRefKind(ref) == kPolyKindOffMesh)
        return GetOffMeshConnection(ref) != nullptr;
    const dtMeshTile* t;
    const NavPoly* p;
    return NavStatusSucceeded(ResolveRef(ref, &t, &p));
}

// A reference that does not resolve yields flags 0 and area 0 rather than an error. Either output
// may be null.
void dtNavMesh::GetPolyFlagsAndArea(NavPolyRef ref, uint32_t* flags, uint8_t* area) const
{
    uint32_t f = 0;
    uint8_t a = 0;
    if (DecodeRefKind(ref) == kPolyKindOffMesh)
    {
        if (const NavOffMeshConnection* c = GetOffMeshConnection(ref))
        {
            f = c->flags;
            a = c->area;
        }
    }
    else
    {
        const dtMeshTile* t;
        const NavPoly* p;
        if (NavStatusSucceeded(ResolveRef(ref, &t, &p)))
        {
            f = p->flags;
            a = p->area;
        }
    }
    if (flags)
        *flags = f;
    if (area)
        *area = a;
}

uint32_t dtNavMesh::GetPolyFlags(NavPolyRef ref) const
{
    uint32_t f;
    GetPolyFlagsAndArea(ref, &f, nullptr);
    return f;
}

uint8_t dtNavMesh::GetPolyArea(NavPolyRef ref) const
{
    uint8_t a;
    GetPolyFlagsAndArea(ref, nullptr, &a);
    return a;
}

const NavLink* dtNavMesh::GetFirstLink(NavPolyRef ref) const
{
    const int32_t* head = const_cast<dtNavMesh*>(this)->FirstLinkSlot(ref);
    return head ? GetLink(*head) : nullptr;
}

// Returns the number of vertices, or 0 for a reference that is not a valid ground polygon.
// Neighbours are laid out in blocks of perEdge entries with 0 for unused ones: with perEdge 4,
// edge 2 owns entries 8 to 11. verts needs three floats per vertex.
int dtNavMesh::GetPolyEdges(NavPolyRef ref, float* verts, NavPolyRef* neighbours, int perEdge) const
{
    const dtMeshTile* tile;
    const NavPoly* poly;
    if (DecodeRefKind(ref) != kPolyKindGround || NavStatusFailed(ResolveRef(ref, &tile, &poly)))
        return 0;
    const int n = poly->vertCount;
    if (verts)
        for (int i = 0; i < n; ++i)
            Copy(&verts[i * 3], TileVert(tile, poly->verts[i]));
    if (neighbours && perEdge > 0)
    {
        for (int i = 0; i < n * perEdge; ++i)
            neighbours[i] = 0;
        // Without border edges the only ground links are the internal ones, one per named edge.
        bool border = !HasAllInternalLinks();
        for (int e = 0; e < n && !border; ++e)
            border = (poly->neis[e] & kNavExternalLink) != 0;
        if (!border)
        {
            // The low 16 bits hold the polygon index, so clearing them leaves the part shared by
            // all polygons of the tile.
            const NavPolyRef base = ref & ~NavPolyRef(0xFFFF);
            for (int e = 0; e < n; ++e)
                if (poly->neis[e] != 0)
                    neighbours[e * perEdge] = base | NavPolyRef(poly->neis[e] - 1);
            return n;
        }
        for (const NavLink* l = GetLink(tile->firstLink[DecodeRefIndex(ref)]); l; l = NextLink(l))
        {
            if (l->target == 0 || DecodeRefKind(l->target) != kPolyKindGround || l->edge >= n)
                continue;
            // A border edge can have several neighbours; they fill the edge's block in list order,
            // and those beyond perEdge are dropped.
            NavPolyRef* slots = &neighbours[l->edge * perEdge];
            for (int k = 0; k < perEdge; ++k)
                if (slots[k] == 0)
                {
                    slots[k] = l->target;
                    break;
                }
        }
    }
    return n;
}

// Writes the ground polygons reachable by one link and returns their number, or -1 when they do
// not fit, in which case out is already filled up to capacity. A reference that resolves to
// nothing gives 0.
int dtNavMesh::GetGroundLinkTargets(NavPolyRef ref, NavPolyRef* out, int capacity) const
{
    const dtMeshTile* tile;
    const NavPoly* poly;
    if (NavStatusFailed(ResolveRef(ref, &tile, &poly)))
    {
        // Off-mesh connections keep their own lists.
        int n = 0;
        for (const NavLink* l = GetFirstLink(ref); l; l = NextLink(l))
            if (l->target != 0 && DecodeRefKind(l->target) == kPolyKindGround)
            {
                if (n == capacity)
                    return -1;
                out[n++] = l->target;
            }
        return n;
    }
    const int nv = poly->vertCount;
    // Looks for a reason to walk the list: an internal link that could not be made, or a border
    // edge whose targets are known only from links. Without either, the neighbours stored in the
    // polygon are enough.
    bool border = !HasAllInternalLinks();
    for (int e = 0; e < nv && !border; ++e)
        border = (poly->neis[e] & kNavExternalLink) != 0;
    int n = 0;
    if (!border)
    {
        // Internal links follow any others in the list, by ascending edge; other links of a
        // polygon without border edges lead to off-mesh connections.
        const NavPolyRef base = ref & ~NavPolyRef(0xFFFF);
        for (int e = 0; e < nv; ++e)
            if (poly->neis[e] != 0)
            {
                if (n == capacity)
                    return -1;
                out[n++] = base | NavPolyRef(poly->neis[e] - 1);
            }
        return n;
    }
    for (const NavLink* l = GetLink(tile->firstLink[DecodeRefIndex(ref)]); l; l = NextLink(l))
        if (l->target != 0 && DecodeRefKind(l->target) == kPolyKindGround)
        {
            if (n == capacity)
                return -1;
            out[n++] = l->target;
        }
    return n;
}

// [SECTION] polygon search --------------------------------------------------------------------

namespace
{
// Clamps before converting, because turning an out-of-range float into an int is undefined; the
// negated comparison also sends NaN to the lower limit. Floor matters below zero: -0.5 with tiles
// of 10 belongs to cell -1, where plain truncation would give 0.
int TileCoordOf(float v, float tileSize)
{
    float q = v / tileSize;
    const float lim = 16777216.0f;
    if (!(q >= -lim))
        q = -lim;
    if (q > lim)
        q = lim;
    return int(std::floor(q));
}

// Limits the value to 16 bits before the cast. NaN fails the first comparison and becomes 0.
inline uint16_t Quantise(float v)
{
    if (!(v > 0.0f))
        return 0;
    if (v >= 65535.0f)
        return 65535;
    return uint16_t(v);
}
} // namespace

// Hands the callback the polygons whose bounds touch the box, in batches of up to 32, so one tile
// may lead to several calls and a batch never mixes tiles. These are bounding tests, so the
// callback may get polygons that do not reach into the box themselves. Without tiles or a callback
// it succeeds and reports nothing.
NavStatus dtNavMesh::CollectPolygons(const float* centre, const float* ext, dtQueryCallback* callback) const
{
    if (m_TileCount == 0 || callback == nullptr)
        return kNavSuccess;
    float qmin[3], qmax[3];
    Sub(qmin, centre, ext);
    Add(qmax, centre, ext);
    // Limiting the range to the cells that have held tiles keeps a huge box from visiting endless
    // empty cells. Detaching does not shrink this range, so it can be wider than needed.
    int x0 = m_TileMinX, x1 = m_TileMaxX, y0 = m_TileMinY, y1 = m_TileMaxY;
    if (m_Params.tileSize > 0.0f)
    {
        x0 = Max(x0, TileCoordOf(qmin[0], m_Params.tileSize));
        x1 = Min(x1, TileCoordOf(qmax[0], m_Params.tileSize));
        y0 = Max(y0, TileCoordOf(qmin[2], m_Params.tileSize));
        y1 = Min(y1, TileCoordOf(qmax[2], m_Params.tileSize));
    }
    const int kBatch = 32;
    NavPolyRef refs[kBatch];
    const NavPoly* polys[kBatch];
    const dtMeshTile* tiles[kMaxTilesPerCell];
    for (int y = y0; y <= y1; ++y)
    {
        for (int x = x0; x <= x1; ++x)
        {
            const int nt = TilesAt(x, y, tiles, kMaxTilesPerCell);
            for (int ti = 0; ti < nt; ++ti)
            {
                const dtMeshTile* tile = tiles[ti];
                const NavPolyRef base = GetTileRef(tile);
                int n = 0;
                auto collect = [&](int pi) {
                    // A full batch is delivered before the next polygon is added, and the
                    // remainder goes out after the tile has been searched.
                    if (n == kBatch)
                    {
                        callback->HandlePolygons(tile, refs, polys, n);
                        n = 0;
                    }
                    refs[n] = base | NavPolyRef(pi);
                    polys[n] = &tile->polys[pi];
                    ++n;
                };
                const NavTileHeader* h = tile->header;
                if (tile->bvTree)
                {
                    const float* tbmin = h->bmin;
                    const float* tbmax = h->bmax;
                    const float qfac = h->bvQuantFactor;
                    uint16_t bmin[3], bmax[3];
                    for (int k = 0; k < 3; ++k)
                    {
                        const float lo = Clamp(qmin[k], tbmin[k], tbmax[k]) - tbmin[k];
                        const float hi = Clamp(qmax[k], tbmin[k], tbmax[k]) - tbmin[k];
                        // Rounds outwards so that quantising cannot lose a polygon: the minimum
                        // goes down to an even number and the maximum up to an odd one. A scaled
                        // value of 7.6 becomes 6 as a minimum and 9 as a maximum.
                        bmin[k] = uint16_t(Quantise(qfac * lo) & 0xFFFE);
                        bmax[k] = uint16_t(Quantise(qfac * hi + 1.0f) | 1);
                    }
                    int i = 0;
                    const int end = h->bvNodeCount;
                    while (i < end)
                    {
                        const NavBVNode& node = tile->bvTree[i];
                        const bool overlap = node.bmin[0] <= bmax[0] && node.bmax[0] >= bmin[0] &&
                                             node.bmin[1] <= bmax[1] && node.bmax[1] >= bmin[1] &&
                                             node.bmin[2] <= bmax[2] && node.bmax[2] >= bmin[2];
                        const bool leaf = node.i >= 0;
                        if (leaf && overlap)
                            collect(node.i);
                        // Nodes are stored in depth-first order. A hit or a leaf moves on to the
                        // next node, while a missed inner node holds the negated distance past its
                        // subtree: -5 skips five nodes ahead.
                        if (overlap || leaf)
                            ++i;
                        else
                            i += -node.i;
                    }
                }
                else
                {
                    for (int pi = 0; pi < h->polyCount; ++pi)
                    {
                        const NavPoly& p = tile->polys[pi];
                        float pmin[3], pmax[3];
                        Copy(pmin, TileVert(tile, p.verts[0]));
                        Copy(pmax, pmin);
                        for (int k = 1; k < p.vertCount; ++k)
                        {
                            const float* v = TileVert(tile, p.verts[k]);
                            for (int a = 0; a < 3; ++a)
                            {
                                pmin[a] = Min(pmin[a], v[a]);
                                pmax[a] = Max(pmax[a], v[a]);
                            }
                        }
                        if (OverlapBounds(qmin, qmax, pmin, pmax))
                            collect(pi);
                    }
                }
                if (n > 0)
                    callback->HandlePolygons(tile, refs, polys, n);
            }
        }
    }
    return kNavSuccess;
}

namespace
{
// Keeps the polygon whose detail surface comes closest to the centre. The best distance carries
// over between batches and tiles, and on a tie the polygon seen first stays.
class NearestQuery : public dtQueryCallback
{
public:
    const dtNavMesh* mesh = nullptr;
    NavPolyRef bestRef = 0;
    float bestDistSqr = FLT_MAX;
    const float* centre = nullptr;
    float bestPoint[3] = { 0, 0, 0 };

    void HandlePolygons(const dtMeshTile* tile, const NavPolyRef* refs, const NavPoly* const* polys, int count) override
    {
        for (int i = 0; i < count; ++i)
        {
            // The index into the detail meshes is recovered from the polygon's position in the
            // tile's array. Measuring against the detail triangles follows the refined surface; a
            // polygon without any keeps FLT_MAX and cannot win.
            const int pi = int(polys[i] - tile->polys);
            const NavDetailSubMesh& dm = tile->detailMeshes[pi];
            float closest[3] = { 0, 0, 0 };
            float best = FLT_MAX;
            for (int t = 0; t < dm.triCount; ++t)
            {
                const float* v[3];
                DetailTriVerts(tile, pi, t, v);
                float pt[3];
                ClosestPointOnTriangle(pt, centre, v[0], v[1], v[2]);
                const float d = DistSqr(pt, centre);
                if (d < best)
                {
                    best = d;
                    Copy(closest, pt);
                }
            }
            if (best < bestDistSqr)
            {
                bestDistSqr = best;
                bestRef = refs[i];
                Copy(bestPoint, closest);
            }
        }
    }
};
} // namespace

// Returns 0 when the box meets no polygon, and nearest is then the origin, so callers must check
// the reference first. The point found can lie outside the box, because polygons are picked by
// their bounds.
NavPolyRef dtNavMesh::findNearestPoly(const float* centre, const float* extents, float* nearest) const
{
    NearestQuery q;
    q.mesh = this;
    q.centre = centre;
    CollectPolygons(centre, extents, &q);
    if (nearest)
        Copy(nearest, q.bestPoint);
    return q.bestRef;
}

// [SECTION] off-mesh connections --------------------------------------------------------------

void dtNavMesh::BumpChangeCounter()
{
    ++m_Revision;
    ++m_ChangeCounter;
    // Zero is skipped when the counter wraps, so a bumped counter never reads 0.
    if (m_ChangeCounter == 0)
        m_ChangeCounter = 1;
}

// Tries to attach each open end of a connection to the ground and leaves joined ends alone, so it
// can be called again whenever a tile arrives. An end with no ground close enough simply stays
// open.
void dtNavMesh::JoinOffMesh(int slot)
{
    const float ext[3] = { m_Params.walkableRadius, m_Params.walkableClimb, m_Params.walkableRadius };
    for (int endpoint = 0; endpoint < 2; ++endpoint)
    {
        NavOffMeshConnection* con = &m_OffMesh.items[slot];
        NavPolyRef& polyField = endpoint == 0 ? con->startPoly : con->endPoly;
        if (polyField != 0)
            continue;
        const float* pos = endpoint == 0 ? con->startPos : con->endPos;
        float nearest[3];
        const NavPolyRef ref = findNearestPoly(pos, ext, nearest);
        if (ref == 0)
            continue;
        // The search uses a box, but an end may only snap within a circle of the walkable radius.
        // With a radius of 0.5, a point 0.4 away in both x and z fits the box but is refused, as
        // 0.32 exceeds 0.25.
        if (Dist2DSqr(pos, nearest) > m_Params.walkableRadius * m_Params.walkableRadius ||
            std::fabs(nearest[1] - pos[1]) > m_Params.walkableClimb)
            continue;
        const NavPolyRef conRef = EncodeOffMeshRef(con->salt, uint32_t(slot));
        const int l = AllocLink();
        if (l < 0)
            continue;
        con = &m_OffMesh.items[slot];
        Copy(endpoint == 0 ? con->startSnapped : con->endSnapped, nearest);
        (endpoint == 0 ? con->startPoly : con->endPoly) = ref;
        NavLink& link = m_Links.items[l];
        link.target = ref;
        link.edge = uint8_t(endpoint);
        link.side = kNavLinkSideInternal;
        link.portalMin = link.portalMax = 0;
        link.next = con->firstLink;
        con->firstLink = l;
        // The link made above leads from the connection to the ground. This one leads from the
        // ground into the connection, so it decides where an agent can enter: at the start in any
        // case, at the end only when the lowest bit of direction is set.
        if (endpoint == 0 || (con->direction & 1))
        {
            int32_t* head = FirstLinkSlot(ref);
            const int back = head ? AllocLink() : -1;
            if (back < 0)
                continue;
            head = FirstLinkSlot(ref);
            NavLink& bl = m_Links.items[back];
            bl.target = conRef;
            bl.edge = uint8_t(endpoint);
            bl.side = kNavLinkSideInternal;
            bl.portalMin = bl.portalMax = 0;
            bl.next = *head;
            *head = back;
        }
    }
}

// Returns 0 when the mesh has no tiles or no slot can be had. Otherwise the reference is valid
// even if neither end found ground, so a nonzero result does not mean that the connection can be
// used yet.
NavPolyRef dtNavMesh::AttachOffMeshConnection(const NavOffMeshConnectionParams& params)
{
    if (m_TileCount == 0)
        return 0;
    const int slot = PoolAlloc(m_OffMesh, 0x10000);
    if (slot < 0)
        return 0;
    NavOffMeshConnection& con = m_OffMesh.items[slot];
    // The salt outlives the clearing, because it is what sets this connection apart from earlier
    // ones in the same slot.
    const uint32_t salt = con.salt;
    std::memset(&con, 0, sizeof(con));
    con.salt = salt;
    Copy(con.startPos, params.start);
    Copy(con.endPos, params.end);
    con.radius = params.radius;
    con.costOverride = params.costOverride;
    con.direction = params.direction;
    con.flags = params.flags;
    con.area = params.area;
    con.linkType = params.linkType;
    con.userValue = params.userValue;
    // Link 0 is a real link, so the zeroed field must be set to the end marker before JoinOffMesh
    // adds to the list.
    con.firstLink = -1;
    con.next = m_OffMeshHead;
    m_OffMeshHead = slot;
    // The connection has to be in the list and fully filled in by now, since joining reads its
    // positions, direction and salt from the pool.
    JoinOffMesh(slot);
    BumpChangeCounter();
    return EncodeOffMeshRef(m_OffMesh.items[slot].salt, uint32_t(slot));
}

// Removes the links in both directions, takes the connection off the list and then retires its
// salt. References to it fail from then on, and a second call with the same one returns an
// invalid-parameter failure.
NavStatus dtNavMesh::DetachOffMeshConnection(NavPolyRef ref)
{
    NavOffMeshConnection* con = OffMeshMutable(ref);
    if (con == nullptr)
        return kNavFailure | kNavInvalidParam;
    const int slot = int(DecodeRefIndex(ref));
    int32_t l = con->firstLink;
    while (l != -1)
    {
        const int32_t next = m_Links.items[l].next;
        RemoveLinkTo(m_Links.items[l].target, ref);
        ReleaseLink(l);
        l = next;
    }
    con = &m_OffMesh.items[slot];
    con->firstLink = -1;
    int32_t prev = -1;
    for (int32_t c = m_OffMeshHead; c != -1; prev = c, c = m_OffMesh.items[c].next)
    {
        if (c != slot)
            continue;
        // con->next is still the list link here; PoolRelease overwrites it later, so unchaining
        // has to come first.
        if (prev == -1)
            m_OffMeshHead = con->next;
        else
            m_OffMesh.items[prev].next = con->next;
        break;
    }
    con->salt = (con->salt + 1) & 0xFFFF;
    if (con->salt == 0)
        con->salt = 1;
    con->startPoly = con->endPoly = 0;
    PoolRelease(m_OffMesh, slot);
    BumpChangeCounter();
    return kNavSuccess;
}

NavStatus dtNavMesh::SetOffMeshConnectionCost(NavPolyRef ref, float cost)
{
    NavOffMeshConnection* con = OffMeshMutable(ref);
    if (con == nullptr)
        return kNavFailure | kNavInvalidParam;
    // Every negative cost is stored as -1, and so is NaN, because it fails the comparison.
    con->costOverride = cost >= 0.0f ? cost : -1.0f;
    BumpChangeCounter();
    return kNavSuccess;
}

NavStatus dtNavMesh::SetOffMeshConnectionFlags(NavPolyRef ref, uint32_t flags)
{
    NavOffMeshConnection* con = OffMeshMutable(ref);
    if (con == nullptr)
        return kNavFailure | kNavInvalidParam;
    // Replaces all flags; a caller that wants to change one bit has to read the others first.
    con->flags = flags;
    BumpChangeCounter();
    return kNavSuccess;
}

NavStatus dtNavMesh::GetOffMeshConnectionUserValue(NavPolyRef ref, int32_t* value) const
{
    const NavOffMeshConnection* con = GetOffMeshConnection(ref);
    if (con == nullptr)
        return kNavFailure | kNavInvalidParam;
    if (value)
        *value = con->userValue;
    return kNavSuccess;
}

// Orders the two ends by direction of travel, using the link to the polygon the agent comes from.
// Arriving from the polygon at the end swaps them. If prevRef is not linked to the connection the
// call fails and leaves start and end untouched.
NavStatus dtNavMesh::GetOffMeshConnectionEndpoints(NavPolyRef prevRef, NavPolyRef ref, float* start, float* end) const
{
    const NavOffMeshConnection* con = GetOffMeshConnection(ref);
    if (con == nullptr)
        return kNavFailure | kNavInvalidParam;
    for (const NavLink* l = GetLink(con->firstLink); l; l = NextLink(l))
    {
        if (l->target != prevRef)
            continue;
        if (l->edge == 1)
        {
            Copy(start, con->endPos);
            Copy(end, con->startPos);
        }
        else
        {
            Copy(start, con->startPos);
            Copy(end, con->endPos);
        }
        return kNavSuccess;
    }
    return kNavFailure;
}
