// Plain types of the run-time navigation mesh: references, status words, the tile blob layout
// and the mesh's link and slot records. The blob records are file format: their sizes are fixed.
#pragma once

#include <cstdint>

typedef uint64_t NavPolyRef;
typedef uint32_t NavStatus;

// ---- status words -----------------------------------------------------------------------------
enum : NavStatus
{
    kNavFailure = 0x80000000u,
    kNavSuccess = 0x40000000u,
    kNavInProgress = 0x20000000u,
    kNavStatusDetailMask = 0x00FFFFFFu,
    kNavWrongMagic = 0x1,
    kNavWrongVersion = 0x2,
    kNavOutOfMemory = 0x4,
    kNavInvalidParam = 0x8,
    kNavBufferTooSmall = 0x10,
    kNavOutOfNodes = 0x20,
    kNavPartialResult = 0x40,
};

inline bool NavStatusFailed(NavStatus s) { return (s & kNavFailure) != 0; }
inline bool NavStatusSucceeded(NavStatus s) { return (s & kNavSuccess) != 0; }
inline bool NavStatusInProgress(NavStatus s) { return (s & kNavInProgress) != 0; }
inline bool NavStatusDetail(NavStatus s, uint32_t bit) { return (s & bit) != 0; }

// ---- references -------------------------------------------------------------------------------
// salt (16) | tile slot (28) | kind (4) | polygon or off-mesh slot (16)
enum NavPolyKind
{
    kPolyKindGround = 0,
    kPolyKindOffMesh = 1,
};

inline NavPolyRef EncodeTileRef(uint32_t salt, uint32_t slot)
{
    return (NavPolyRef(salt & 0xFFFF) << 48) | (NavPolyRef(slot & 0x0FFFFFFF) << 20);
}
inline NavPolyRef EncodePolyRef(uint32_t salt, uint32_t slot, uint32_t poly)
{
    return EncodeTileRef(salt, slot) | NavPolyRef(poly & 0xFFFF);
}
inline NavPolyRef EncodeOffMeshRef(uint32_t salt, uint32_t slot)
{
    return (NavPolyRef(salt & 0xFFFF) << 48) | 0x10000u | NavPolyRef(slot & 0xFFFF);
}
inline uint32_t DecodeRefSalt(NavPolyRef r) { return uint32_t(r >> 48) & 0xFFFF; }
inline uint32_t DecodeRefTile(NavPolyRef r) { return uint32_t(r >> 20) & 0x0FFFFFFF; }
inline uint32_t DecodeRefKind(NavPolyRef r) { return uint32_t(r >> 16) & 0xF; }
inline uint32_t DecodeRefIndex(NavPolyRef r) { return uint32_t(r) & 0xFFFF; }
inline NavPolyRef TileRefOf(NavPolyRef r) { return r & ~NavPolyRef(0xFFFFF); }

// ---- tile blob --------------------------------------------------------------------------------
enum
{
    kNavTileMagic = 0x444E4156, // "VAND" little-endian bytes 0x56 0x41 0x4E 0x44
    kNavTileVersion = 16,
    kNavMaxPolyVerts = 6,
    kNavMaxAreas = 32,
    kNavExternalLink = 0x8000,
    kNavLinkSideInternal = 255,
    kNavNullLink = -1,
};

struct NavTileHeader
{
    uint32_t magic;
    int32_t version;
    int32_t x;
    int32_t y;
    uint32_t reserved;
    int32_t polyCount;
    int32_t vertCount;
    int32_t detailMeshCount;
    int32_t detailVertCount;
    int32_t detailTriCount;
    int32_t bvNodeCount;
    float bmin[3];
    float bmax[3];
    float bvQuantFactor;
};
static_assert(sizeof(NavTileHeader) == 72, "tile header is file format");

struct NavPoly
{
    uint16_t verts[kNavMaxPolyVerts];
    uint16_t neis[kNavMaxPolyVerts];
    uint32_t flags;
    uint8_t vertCount;
    uint8_t area;
    uint8_t reserved[2];
};
static_assert(sizeof(NavPoly) == 32, "polygon record is file format");

struct NavDetailSubMesh
{
    uint32_t vertBase;
    uint32_t triBase;
    uint16_t vertCount;
    uint16_t triCount;
};
static_assert(sizeof(NavDetailSubMesh) == 12, "detail record is file format");

struct NavBVNode
{
    uint16_t bmin[3];
    uint16_t bmax[3];
    int32_t i;
};
static_assert(sizeof(NavBVNode) == 16, "BV node is file format");

// Detail triangle: three vertex indices and an edge-flag word.
typedef uint16_t NavDetailTri[4];
static_assert(sizeof(NavDetailTri) == 8, "detail triangle is file format");

// ---- navigation parameters ---------------------------------------------------------------------
struct NavMeshParams
{
    float tileSize = 0.0f;       // side of a square tile [world units]
    float walkableHeight = 0.0f;
    float walkableRadius = 0.0f;
    float walkableClimb = 0.0f;
    float cellSize = 0.0f;

    template<class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(tileSize, "tileSize");
        transfer.Transfer(walkableHeight, "walkableHeight");
        transfer.Transfer(walkableRadius, "walkableRadius");
        transfer.Transfer(walkableClimb, "walkableClimb");
        transfer.Transfer(cellSize, "cellSize");
    }
    static const char* GetTypeString() { return "NavMeshParams"; }
};

// Two parameter sets can share one mesh when the bake sizes match; cellSize is not compared.
bool NavMeshParamsMatch(const NavMeshParams& a, const NavMeshParams& b);

// ---- run-time records --------------------------------------------------------------------------
struct NavLink
{
    NavPolyRef target;
    int32_t next;
    uint8_t edge;
    uint8_t side;
    uint8_t portalMin;
    uint8_t portalMax;
};

struct NavOffMeshConnection
{
    float startPos[3];
    float startSnapped[3];
    NavPolyRef startPoly;
    float endPos[3];
    float endSnapped[3];
    NavPolyRef endPoly;
    float radius;
    float costOverride; // -1 = use the area cost
    uint8_t direction;  // bit 0 = bidirectional
    uint32_t flags;
    uint8_t area;
    uint16_t linkType;
    int32_t userValue;
    int32_t firstLink;
    uint32_t salt;
    int32_t next;
};

struct NavOffMeshConnectionParams
{
    float start[3];
    float end[3];
    float radius;
    float costOverride;
    uint8_t direction;
    uint32_t flags;
    uint8_t area;
    uint16_t linkType;
    int32_t userValue;
};

enum NavTileFlags
{
    kTileFreeData = 1, // the mesh owns the blob
};

struct dtMeshTile
{
    uint32_t surfaceId;
    uint32_t salt;
    const NavTileHeader* header;
    int32_t* firstLink;
    const NavPoly* polys;
    const float* verts;
    const NavDetailSubMesh* detailMeshes;
    const float* detailVerts;
    const NavDetailTri* detailTris;
    const NavBVNode* bvTree;
    unsigned char* data;
    int32_t dataSize;
    uint32_t flags;
    int32_t next;
};

inline const float* TileVert(const dtMeshTile* t, int i) { return &t->verts[i * 3]; }

// The three corners of detail triangle `tri` of polygon `pi`.
inline void DetailTriVerts(const dtMeshTile* tile, int pi, int tri, const float* v[3])
{
    const NavPoly& poly = tile->polys[pi];
    const NavDetailSubMesh& dm = tile->detailMeshes[pi];
    const NavDetailTri& t = tile->detailTris[dm.triBase + tri];
    for (int k = 0; k < 3; ++k)
        v[k] = t[k] < poly.vertCount ? TileVert(tile, poly.verts[t[k]])
                                     : &tile->detailVerts[(dm.vertBase + (t[k] - poly.vertCount)) * 3];
}

// Areas are 0 to 31; anything larger is folded so it can never index the 32-entry cost table.
inline uint32_t NavAreaIndex(uint32_t area) { return area & (kNavMaxAreas - 1); }
inline uint32_t NavAreaFlags(uint32_t area) { return 1u << NavAreaIndex(area); }
