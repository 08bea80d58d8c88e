// The run-time tiled navigation mesh: attached tile blobs indexed by grid position, the links
// between their polygons and the off-mesh connections. No locks: changed only by its owner while
// no crowd job runs; read by any number of query objects meanwhile.
#pragma once

#include <string>

#include "Runtime/Navigation/NavMeshTypes.h"

class dtQueryCallback
{
public:
    virtual ~dtQueryCallback() {}
    virtual void HandlePolygons(const dtMeshTile* tile, const NavPolyRef* refs, const NavPoly* const* polys, int count) = 0;
};

// Growable slot pool with a free list; elements carry an int32 `next`.
template<class T> struct NavSlotPool
{
    int32_t freeHead = -1;
    int32_t capacity = 0;
    T* items = nullptr;
};

class dtNavMesh
{
public:
    dtNavMesh();
    ~dtNavMesh();
    dtNavMesh(const dtNavMesh&) = delete;
    dtNavMesh& operator=(const dtNavMesh&) = delete;

    // A mesh made here lives in the navigation allocation hooks like its pools; null when out of memory.
    static dtNavMesh* Create();
    static void Destroy(dtNavMesh* mesh);

    NavStatus Init(const NavMeshParams& params);
    const NavMeshParams& GetParams() const { return m_Params; }

    // Tiles ------------------------------------------------------------------------------------
    // On failure outFault (when given) says what was found, for the load's error report.
    NavStatus AttachTile(unsigned char* data, int dataSize, uint32_t flags, uint32_t surfaceId, NavPolyRef* outRef,
                         std::string* outFault = nullptr);
    NavStatus DetachTile(NavPolyRef tileRef, unsigned char** outData, int* outDataSize);
    NavPolyRef TileRefAt(int x, int y, uint32_t surfaceId) const;
    const dtMeshTile* TileByRef(NavPolyRef tileRef) const;
    int TilesAt(int x, int y, const dtMeshTile** tiles, int capacity) const;
    int NeighbourTilesAt(int x, int y, int side, const dtMeshTile** tiles, int capacity) const;
    NavPolyRef GetTileRef(const dtMeshTile* tile) const;
    int GetTileCount() const { return m_TileCount; }
    int GetTileCapacity() const { return m_Tiles.capacity; }
    const dtMeshTile* GetTileSlot(int i) const { return &m_Tiles.items[i]; }

    // References -------------------------------------------------------------------------------
    // Hot in every query: defined inline below.
    inline NavStatus ResolveRef(NavPolyRef ref, const dtMeshTile** tile, const NavPoly** poly) const;
    inline void ResolveRefUnchecked(NavPolyRef ref, const dtMeshTile** tile, const NavPoly** poly) const;
    bool IsValidRef(NavPolyRef ref) const;
    uint32_t GetPolyFlags(NavPolyRef ref) const;
    uint8_t GetPolyArea(NavPolyRef ref) const;
    void GetPolyFlagsAndArea(NavPolyRef ref, uint32_t* flags, uint8_t* area) const;
    const NavLink* GetFirstLink(NavPolyRef ref) const;
    const NavLink* GetLink(int index) const { return index >= 0 ? &m_Links.items[index] : nullptr; }
    const NavLink* NextLink(const NavLink* link) const { return GetLink(link->next); }
    int GetPolyEdges(NavPolyRef ref, float* verts, NavPolyRef* neighbours, int perEdge) const;
    // The non-zero ground targets of a polygon's links in list order; -1 when more than `capacity`.
    int GetGroundLinkTargets(NavPolyRef ref, NavPolyRef* out, int capacity) const;
    // True while every polygon has a link for each neighbour its tile names: its first link to a
    // polygon of the same tile is then the one through the lowest such edge, and queries may read
    // the edge from the polygon instead of walking the link list.
    bool HasAllInternalLinks() const { return !m_InternalLinkMissing; }

    // Polygon search ---------------------------------------------------------------------------
    NavStatus CollectPolygons(const float* centre, const float* extents, dtQueryCallback* callback) const;
    NavPolyRef findNearestPoly(const float* centre, const float* extents, float* nearest) const;

    // Off-mesh connections ---------------------------------------------------------------------
    NavPolyRef AttachOffMeshConnection(const NavOffMeshConnectionParams& params);
    NavStatus DetachOffMeshConnection(NavPolyRef ref);
    NavStatus SetOffMeshConnectionCost(NavPolyRef ref, float cost);
    NavStatus SetOffMeshConnectionFlags(NavPolyRef ref, uint32_t flags);
    NavStatus GetOffMeshConnectionUserValue(NavPolyRef ref, int32_t* value) const;
    NavStatus GetOffMeshConnectionEndpoints(NavPolyRef prevRef, NavPolyRef ref, float* start, float* end) const;
    const NavOffMeshConnection* GetOffMeshConnection(NavPolyRef ref) const;
    uint32_t GetChangeCounter() const { return m_ChangeCounter; }
    // Bumped by every change of tiles, links or off-mesh connections, so that results computed
    // from the mesh can be kept until it changes.
    uint32_t GetRevision() const { return m_Revision; }

private:
    dtMeshTile* TileAtMutable(int x, int y, uint32_t surfaceId);
    int AllocLink();
    void ReleaseLink(int index);
    int32_t* FirstLinkSlot(NavPolyRef ref);
    void RemoveLinkTo(NavPolyRef owner, NavPolyRef target);
    void BuildInternalLinks(dtMeshTile* tile, NavPolyRef tileRef);
    void JoinTiles(int tileA, int tileB, int side);
    void JoinOffMesh(int slot);
    void BumpChangeCounter();
    NavOffMeshConnection* OffMeshMutable(NavPolyRef ref);

    int32_t m_HashSize = 0;
    int32_t m_HashMask = 0;
    int32_t* m_Buckets = nullptr;
    NavSlotPool<dtMeshTile> m_Tiles;
    int32_t m_TileCount = 0;
    NavSlotPool<NavLink> m_Links;
    NavSlotPool<NavOffMeshConnection> m_OffMesh;
    int32_t m_OffMeshHead = -1;
    uint32_t m_ChangeCounter = 1;
    bool m_InternalLinkMissing = false; // sticky: set when a link could not be allocated
    uint32_t m_Revision = 1;
    int32_t m_TileMinX, m_TileMinY, m_TileMaxX, m_TileMaxY;
    NavMeshParams m_Params;
};

inline NavStatus dtNavMesh::ResolveRef(NavPolyRef ref, const dtMeshTile** outTile, const NavPoly** outPoly) const
{
    if (ref == 0)
        return kNavFailure;
    const uint32_t slot = DecodeRefTile(ref);
    if (DecodeRefKind(ref) != kPolyKindGround || slot >= uint32_t(m_Tiles.capacity))
        return kNavFailure | kNavInvalidParam;
    const dtMeshTile& t = m_Tiles.items[slot];
    const uint32_t pi = DecodeRefIndex(ref);
    if (t.salt != DecodeRefSalt(ref) || t.header == nullptr || pi >= uint32_t(t.header->polyCount))
        return kNavFailure | kNavInvalidParam;
    *outTile = &t;
    *outPoly = &t.polys[pi];
    return kNavSuccess;
}

inline void dtNavMesh::ResolveRefUnchecked(NavPolyRef ref, const dtMeshTile** outTile, const NavPoly** outPoly) const
{
    if (DecodeRefKind(ref) != kPolyKindGround)
    {
        *outTile = nullptr;
        *outPoly = nullptr;
        return;
    }
    const dtMeshTile& t = m_Tiles.items[DecodeRefTile(ref)];
    *outTile = &t;
    *outPoly = &t.polys[DecodeRefIndex(ref)];
}

inline bool NavPolyPassesMask(uint32_t flags, uint32_t mask) { return (flags & mask) != 0; }
