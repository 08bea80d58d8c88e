/*
 * Sizes, byte-swaps and validates a navigation tile stored as one contiguous blob: a header, then
 * vertices, polygons, detail sub-meshes, detail vertices, detail triangles and BV nodes. The size
 * function, the data swap and the validator all rely on that order and on the same element sizes,
 * so a layout change must touch all three. The data swap reads its counts from a native-order
 * header: foreign data needs the header swapped first, while data being converted away from native
 * order needs it swapped last. Validation likewise expects native order throughout.
 */
#include "Runtime/Navigation/NavMeshTile.h"
#include "Runtime/Navigation/NavMeshTypes.h"

#include <cmath>
#include <cstring>

namespace
{
inline void Swap2(unsigned char* p) { std::swap(p[0], p[1]); }
inline void Swap4(unsigned char* p) { std::swap(p[0], p[3]); std::swap(p[1], p[2]); }

// Copies through memcpy because the blob pointer need not be aligned for a 32-bit read.
inline uint32_t Load32(const unsigned char* p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
} // namespace

// Returns -1 for any negative count. The products are 64-bit, so even the largest counts cannot
// overflow. For example, 4 vertices, 1 polygon, 1 detail sub-mesh and 2 detail triangles give 48 +
// 32 + 12 + 16 = 108 bytes after the header.
int64_t ComputeTileDataSize(const NavTileHeader& h)
{
    if (h.polyCount < 0 || h.vertCount < 0 || h.detailMeshCount < 0 || h.detailVertCount < 0 ||
        h.detailTriCount < 0 || h.bvNodeCount < 0)
        return -1;
    return int64_t(sizeof(NavTileHeader)) + 12 * int64_t(h.vertCount) + 32 * int64_t(h.polyCount) +
           12 * int64_t(h.detailMeshCount) + 12 * int64_t(h.detailVertCount) + 8 * int64_t(h.detailTriCount) +
           16 * int64_t(h.bvNodeCount);
}

// Works in both directions, since a header in either byte order is accepted and reversed. Calling
// it twice restores the original, so the caller must track which order the blob is in.
bool dtNavMeshHeaderSwapEndian(unsigned char* data, size_t size)
{
    if (data == nullptr || size < sizeof(NavTileHeader))
        return false;
    const uint32_t magic = Load32(data);
    const uint32_t version = Load32(data + 4);
    const bool native = magic == kNavTileMagic && version == kNavTileVersion;
    // These are compared as loaded, before any swap; 0x10000000, for instance, is 16 with its
    // bytes reversed.
    const bool swapped = magic == 0x56414E44u && version == 0x10000000u;
    if (!native && !swapped)
        return false;
    for (int w = 0; w < 18; ++w)
        Swap4(data + w * 4);
    return true;
}

bool dtNavMeshDataSwapEndian(unsigned char* data, size_t size)
{
    if (data == nullptr || size < sizeof(NavTileHeader))
        return false;
    // Works from a copy of the header, which this function leaves unchanged in the blob. A header
    // still in foreign order fails the magic test, and nothing is converted.
    NavTileHeader h;
    std::memcpy(&h, data, sizeof(h));
    if (h.magic != kNavTileMagic || h.version != kNavTileVersion)
        return false;
    // The counts come from the file: check them against the bytes we have before converting.
    const int64_t expected = ComputeTileDataSize(h);
    if (expected < 0 || uint64_t(expected) != size)
        return false;

    unsigned char* p = data + sizeof(NavTileHeader);
    for (int i = 0; i < h.vertCount * 3; ++i, p += 4)
        Swap4(p);
    for (int i = 0; i < h.polyCount; ++i, p += 32)
    {
        // Twelve 16-bit values fill bytes 0 to 23 and one 32-bit value follows at 24. Bytes 28 to
        // 31 are left as they are.
        for (int k = 0; k < 12; ++k)
            Swap2(p + k * 2);
        Swap4(p + 24);
    }
    for (int i = 0; i < h.detailMeshCount; ++i, p += 12)
    {
        Swap4(p);
        Swap4(p + 4);
        Swap2(p + 8);
        Swap2(p + 10);
    }
    for (int i = 0; i < h.detailVertCount * 3; ++i, p += 4)
        Swap4(p);
    for (int i = 0; i < h.detailTriCount; ++i, p += 8)
        for (int k = 0; k < 4; ++k)
            Swap2(p + k * 2);
    for (int i = 0; i < h.bvNodeCount; ++i, p += 16)
    {
        for (int k = 0; k < 6; ++k)
            Swap2(p + k * 2);
        Swap4(p + 12);
    }
    return true;
}

// Returns null when the tile passes, otherwise a static message for the first failure. Magic and
// version are not examined here. The order matters: the size check comes before any array is
// touched, and each index is checked against counts already accepted.
const char* ValidateTileData(const unsigned char* data, size_t size)
{
    if (data == nullptr || size < sizeof(NavTileHeader))
        return "blob smaller than its header";
    const NavTileHeader* h = reinterpret_cast<const NavTileHeader*>(data);
    const int64_t expected = ComputeTileDataSize(*h);
    if (expected < 0 || uint64_t(expected) != size)
        return "blob size does not match its counts";
    // The polygon loop below uses one index for both arrays, so they must be equally long.
    if (h->detailMeshCount != h->polyCount)
        return "detail sub-mesh count differs from polygon count";
    // Finiteness is tested explicitly because a NaN makes the min/max comparison false and would
    // slip through. Equal bounds are allowed, so a flat tile passes.
    for (int k = 0; k < 3; ++k)
        if (!std::isfinite(h->bmin[k]) || !std::isfinite(h->bmax[k]) || h->bmin[k] > h->bmax[k])
            return "bad tile bounds";
    if (!std::isfinite(h->bvQuantFactor) || h->bvQuantFactor < 0.0f)
        return "bad BV quantisation factor";

    const unsigned char* p = data + sizeof(NavTileHeader);
    const float* verts = reinterpret_cast<const float*>(p);
    p += 12 * size_t(h->vertCount);
    const NavPoly* polys = reinterpret_cast<const NavPoly*>(p);
    p += 32 * size_t(h->polyCount);
    const NavDetailSubMesh* dmeshes = reinterpret_cast<const NavDetailSubMesh*>(p);
    p += 12 * size_t(h->detailMeshCount);
    const float* dverts = reinterpret_cast<const float*>(p);
    p += 12 * size_t(h->detailVertCount);
    const NavDetailTri* dtris = reinterpret_cast<const NavDetailTri*>(p);
    p += 8 * size_t(h->detailTriCount);
    const NavBVNode* nodes = reinterpret_cast<const NavBVNode*>(p);

    for (int i = 0; i < h->vertCount * 3; ++i)
        if (!std::isfinite(verts[i]))
            return "vertex not finite";
    for (int i = 0; i < h->detailVertCount * 3; ++i)
        if (!std::isfinite(dverts[i]))
            return "detail vertex not finite";

    if (h->polyCount > 0xFFFF)
        return "too many polygons";
    for (int i = 0; i < h->polyCount; ++i)
    {
        const NavPoly& poly = polys[i];
        if (poly.vertCount < 3 || poly.vertCount > kNavMaxPolyVerts)
            return "polygon vertex count out of range";
        if (poly.area >= kNavMaxAreas)
            return "polygon area above 31";
        for (int e = 0; e < poly.vertCount; ++e)
        {
            if (poly.verts[e] >= h->vertCount)
                return "polygon vertex index out of range";
            // Zero means no neighbour and other internal values are the polygon index plus one, so
            // 3 names polygon 2. With the external flag set, the low 15 bits hold a border side
            // from 0 to 7 instead.
            const uint16_t nei = poly.neis[e];
            if (nei & kNavExternalLink)
            {
                if ((nei & 0x7FFF) > 7)
                    return "border side out of range";
            }
            else if (nei != 0 && int(nei) - 1 >= h->polyCount)
                return "neighbour polygon out of range";
            else if (nei != 0 && int(nei) - 1 == i)
                return "polygon is its own neighbour";
        }
        {
            const NavDetailSubMesh& dm = dmeshes[i];
            // The sum is widened to 64 bits so a huge base cannot wrap round to a small,
            // valid-looking end.
            if (uint64_t(dm.vertBase) + dm.vertCount > uint64_t(h->detailVertCount))
                return "detail vertex range out of bounds";
            if (uint64_t(dm.triBase) + dm.triCount > uint64_t(h->detailTriCount))
                return "detail triangle range out of bounds";
            // Detail triangles index the polygon's own corners and its extra detail vertices as
            // one range: 4 corners and 2 extra vertices allow 0 to 5.
            const int limit = poly.vertCount + dm.vertCount;
            for (int t = 0; t < dm.triCount; ++t)
            {
                const NavDetailTri& tri = dtris[dm.triBase + t];
                for (int k = 0; k < 3; ++k)
                    if (tri[k] >= limit)
                        return "detail triangle index out of range";
            }
        }
    }
    for (int i = 0; i < h->bvNodeCount; ++i)
    {
        // A value of zero or more is a leaf's polygon index; a negative one is an escape offset
        // whose magnitude is the number of nodes to step forward. At node 2, -3 leads to 5, which
        // is accepted with 5 nodes because landing just past the end finishes the walk.
        const int32_t v = nodes[i].i;
        if (v >= 0)
        {
            if (v >= h->polyCount)
                return "BV leaf polygon out of range";
        }
        else if (v == INT32_MIN || int64_t(i) - int64_t(v) > h->bvNodeCount)
            return "BV escape offset out of range";
    }
    return nullptr;
}

// Compares the four fields with an absolute tolerance, not a relative one. A NaN in any of them
// makes the result false.
bool NavMeshParamsMatch(const NavMeshParams& a, const NavMeshParams& b)
{
    const float eps = 1e-5f;
    return std::fabs(a.tileSize - b.tileSize) <= eps && std::fabs(a.walkableHeight - b.walkableHeight) <= eps &&
           std::fabs(a.walkableRadius - b.walkableRadius) <= eps && std::fabs(a.walkableClimb - b.walkableClimb) <= eps;
}
