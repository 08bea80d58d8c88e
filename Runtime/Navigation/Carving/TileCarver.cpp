/*
 * Cuts obstacle hulls out of one baked tile and writes the result as a new tile blob. CarveTile
 * validates the baked bytes, turns each shape into planes, and BuildDetailHulls fits those planes
 * to the detail surface of each connected group of polygons. DynamicMesh then clips the polygons,
 * carved vertices get new heights, and ClipDetailMeshes rebuilds the detail triangles of carved
 * pieces. Sizes are summed first, then a single allocation is filled section by section. Clipping
 * works relative to the tile centre, which is added back before positions reach the blob.
 */
#include "Runtime/Navigation/Carving/TileCarver.h"
#include "Runtime/Core/Memory/MemoryManager.h"
#include "Runtime/Navigation/Carving/CarveHull.h"
#include "Runtime/Navigation/Carving/DetailMesh.h"
#include "Runtime/Navigation/Carving/DynamicMesh.h"
#include "Runtime/Navigation/Carving/ObstacleShape.h"
#include "Runtime/Navigation/NavMeshAlloc.h"
#include "Runtime/Navigation/NavMeshGeometry.h"
#include "Runtime/Navigation/NavMeshTile.h"
#include "Runtime/Navigation/NavMeshTypes.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

namespace
{
// Pointers into a tile blob. It owns nothing and is valid only as long as the bytes it was made
// from.
struct TileView
{
    const NavTileHeader* header;
    const float* verts;
    const NavPoly* polys;
    const NavDetailSubMesh* detail;
    const float* detailVerts;
    const uint16_t* detailTris;
};

// The sections lie back to back in the order read here, and nothing is bounds-checked, so the blob
// must have passed ValidateTileData. With 4 vertices and 1 polygon the detail records start 48 +
// 32 = 80 bytes after the header.
TileView ViewOf(const unsigned char* data)
{
    TileView v;
    v.header = reinterpret_cast<const NavTileHeader*>(data);
    const unsigned char* p = data + sizeof(NavTileHeader);
    v.verts = reinterpret_cast<const float*>(p);
    p += 12 * size_t(v.header->vertCount);
    v.polys = reinterpret_cast<const NavPoly*>(p);
    p += 32 * size_t(v.header->polyCount);
    v.detail = reinterpret_cast<const NavDetailSubMesh*>(p);
    p += 12 * size_t(v.header->detailMeshCount);
    v.detailVerts = reinterpret_cast<const float*>(p);
    p += 12 * size_t(v.header->detailVertCount);
    v.detailTris = reinterpret_cast<const uint16_t*>(p);
    return v;
}

// Vertical plane through a and b; only x/z set its direction. For a = (0,0,0), b = (2,0,0) the
// normal is (0,0,1). With the hull winding of ObstacleShape.h the interior then lies at negative
// z, so normals point outward.
Plane EdgePlane(const Vector3f& a, const Vector3f& b)
{
    const float dx = b.x - a.x, dz = b.z - a.z;
    const float L = std::sqrt(dx * dx + dz * dz);
    Vector3f n(0, 0, 0);
    // An edge this short in x/z keeps a zero normal instead of dividing by a length near zero. Its
    // plane then evaluates to 0 at every point.
    if (L > 1e-5f)
        n = Vector3f(-dz / L, 0.0f, dx / L);
    return Plane(n.x, n.y, n.z, -(n.x * a.x + n.y * a.y + n.z * a.z));
}

// Detail geometry of one carved piece. `tris` holds three indices per triangle, without the fourth
// flag value that the blob format adds.
struct ClippedDetailMesh
{
    int polyIndex = 0;
    dynamic_array<Vector3f> verts = dynamic_array<Vector3f>(kMemTempAlloc);
    dynamic_array<uint16_t> tris = dynamic_array<uint16_t>(kMemTempAlloc);
};

// Detail triangle `tri` of `poly`, clipped by the planes: the result in `out`.
void ClipDetailTriangle(const DetailMesh& mesh, const DetailPolyRecord& poly, int tri, const Plane* planes, int planeCount,
                        CarvePolygon& out, CarvePolygon& scratch)
{
    // Source triangles take four values each. The first three are corners counted from the
    // polygon's own vertBase.
    const uint16_t* t = &mesh.tris[size_t(tri) * 4];
    out.clear();
    for (int k = 0; k < 3; ++k)
        out.push_back(mesh.verts[size_t(poly.vertBase + t[k])]);
    ClipPolygonByPlanes(out, planes, planeCount, scratch);
}

// One slot per polygon of the cleaned mesh: a detail mesh clipped from the source polygon's
// detail surface for every carved piece that cannot take a plain fan; the others stay empty.
void ClipDetailMeshes(dynamic_array<ClippedDetailMesh*>& clipped, const DynamicMesh& mesh, const DetailMesh& dmesh,
                      const Vector3f& centre, float tolerance)
{
    // Clips the source polygon's detail triangles to a new polygon's outline.
    class ClipCallback : public QueryDetailBVTreeCallback
    {
    public:
        ClippedDetailMesh* out;
        Plane edges[DynamicMesh::kMaxVerts];
        int edgeCount = 0;
        // Appends directly to out->verts, so the indices it returns can be stored as triangle
        // corners unchanged.
        VertexWelder welder;
        CarvePolygon scratch = CarvePolygon(kMemTempAlloc), scratch2 = CarvePolygon(kMemTempAlloc);

        ClipCallback(ClippedDetailMesh* o, float radius) : out(o), welder(o->verts, 64, radius) {}

        void ProcessTriangles(const DetailMesh& mesh, const DetailPolyRecord& poly, const int* tris, int count) override
        {
            for (int i = 0; i < count; ++i)
            {
                ClipDetailTriangle(mesh, poly, tris[i], edges, edgeCount, scratch, scratch2);
                const int n = int(scratch.size());
                // Guards the reads of scratch[0] and scratch[1] below; a triangle clipped away
                // entirely ends here.
                if (n < 2)
                    continue;
                const int a = welder.FindOrAddVertex(scratch[0]);
                int c = welder.FindOrAddVertex(scratch[1]);
                // Splits the clipped convex polygon into a fan around its first point: five points
                // give (0,1,2), (0,2,3), (0,3,4).
                for (int k = 2; k < n; ++k)
                {
                    const int e = welder.FindOrAddVertex(scratch[size_t(k)]);
                    // Welding can map two corners to one index, and such a collapsed triangle is
                    // dropped. The size test keeps the indices within 16 bits for the casts below.
                    if (a != c && c != e && a != e && out->verts.size() <= 0xFFFF)
                    {
                        out->tris.push_back(uint16_t(a));
                        out->tris.push_back(uint16_t(c));
                        out->tris.push_back(uint16_t(e));
                    }
                    // Advances even after a dropped triangle, so the fan continues from the latest
                    // corner.
                    c = e;
                }
            }
        }
    };

    const int P = mesh.GetPolyCount();
    clipped.resize_initialized(size_t(P), nullptr);
    for (int p = 0; p < P; ++p)
    {
        const DynamicMesh::Poly& poly = mesh.GetPoly(p);
        if (poly.carved != 1)
            continue;
        const DetailPolyRecord& src = dmesh.polys[size_t(mesh.GetSourceId(p))];
        // The slot stays null, which makes CarveTile write a plain fan for this piece.
        if (src.vertCount == poly.vertCount)
            continue;
        // Placement new on temp memory: the object must be ended by an explicit destructor call
        // and ZAVEL_FREE, as freeClipped in CarveTile does.
        ClippedDetailMesh* cm = new (ZAVEL_MALLOC(kMemTempAlloc, sizeof(ClippedDetailMesh))) ClippedDetailMesh();
        cm->polyIndex = p;
        ClipCallback cb(cm, tolerance);
        Vector3f mn = mesh.GetVertex(poly.verts[0]), mx = mn;
        for (int k = 0; k < poly.vertCount; ++k)
        {
            const Vector3f& a = mesh.GetVertex(poly.verts[k]);
            const Vector3f& b = mesh.GetVertex(poly.verts[(k + 1) % poly.vertCount]);
            cb.edges[cb.edgeCount++] = EdgePlane(a, b);
            for (int ax = 0; ax < 3; ++ax)
            {
                mn[ax] = std::min(mn[ax], a[ax]);
                mx[ax] = std::max(mx[ax], a[ax]);
            }
        }
        // Widens the query box in x/z so that triangles just touching the outline are not lost to
        // rounding. With a tolerance of 1/1024 each side moves out by about 0.002.
        mn.x -= 2 * tolerance;
        mn.z -= 2 * tolerance;
        mx.x += 2 * tolerance;
        mx.z += 2 * tolerance;
        QueryDetailBVTree(dmesh, src, mn, mx, cb);
        // The centre may be added only after the query, because the welder compares new
        // centre-relative points with the ones already stored in this array.
        for (size_t k = 0; k < cm->verts.size(); ++k)
            cm->verts[k] += centre;
        clipped[size_t(p)] = cm;
    }
}

// Turns one obstacle hull into a vertical-sided hull for each connected group of marked polygons.
// Flood fill forms the groups, so unconnected surfaces, such as two floors, each get a footprint
// taken from their own detail surface. A group the obstacle does not reach is still appended, but
// with an empty polygon list.
void BuildDetailHulls(dynamic_array<DynamicMesh::DetailHull>& hulls, const dynamic_array<Plane>& hullPlanes,
                      const NavMinMaxAABB& box, const DetailMesh& dmesh, const TileView& tile, const dynamic_array<uint8_t>& marked)
{
    const int pc = tile.header->polyCount;
    dynamic_array<uint8_t> taken(size_t(pc), 0, kMemTempAlloc);
    // Collects the detail-surface points inside an obstacle hull.
    class ClipCallback : public QueryDetailBVTreeCallback
    {
    public:
        const dynamic_array<Plane>* planes;
        dynamic_array<Vector3f> points = dynamic_array<Vector3f>(kMemTempAlloc);
        // Must be declared after `points`: members are constructed in declaration order and the
        // welder keeps its vertices in that array.
        VertexWelder welder{ points, 64, 0.01f };
        CarvePolygon scratch = CarvePolygon(kMemTempAlloc), scratch2 = CarvePolygon(kMemTempAlloc);
        // Cleared by the caller before each query. It tells whether that polygon has any surface
        // inside the hull, which `points` cannot show because it gathers the whole group.
        bool hit = false;

        void ProcessTriangles(const DetailMesh& mesh, const DetailPolyRecord& poly, const int* tris, int count) override
        {
            for (int i = 0; i < count; ++i)
            {
                ClipDetailTriangle(mesh, poly, tris[i], planes->data(), int(planes->size()), scratch, scratch2);
                for (size_t k = 0; k < scratch.size(); ++k)
                    welder.FindOrAddVertex(scratch[k]);
                if (!scratch.empty())
                    hit = true;
            }
        }
    };

    dynamic_array<int> stack(kMemTempAlloc);
    ClipCallback cb;
    cb.planes = &hullPlanes;
    for (int start = 0; start < pc; ++start)
    {
        if (!marked[size_t(start)] || taken[size_t(start)])
            continue;
        DynamicMesh::DetailHull group;
        stack.clear();
        stack.push_back(start);
        taken[size_t(start)] = 1;
        while (!stack.empty())
        {
            const int p = stack.back();
            stack.pop_back();
            group.polys.push_back(p);
            const NavPoly& poly = tile.polys[p];
            for (int e = 0; e < poly.vertCount; ++e)
            {
                const uint16_t v = poly.neis[e];
                // 0 means no neighbour, and the high bit marks a tile border edge, so neither
                // leads to a polygon in this tile. Other values are index + 1: 5 names polygon 4.
                if (v == 0 || (v & 0x8000))
                    continue;
                const int nb = v - 1;
                if (nb < pc && marked[size_t(nb)] && !taken[size_t(nb)])
                {
                    // Marked when pushed rather than when popped, so a polygon reachable over two
                    // edges enters the stack once.
                    taken[size_t(nb)] = 1;
                    stack.push_back(nb);
                }
            }
        }
        // Reset per group and not per polygon: the points of all its polygons must end up in one
        // hull.
        cb.welder.Reset();
        for (size_t i = 0; i < group.polys.size();)
        {
            cb.hit = false;
            QueryDetailBVTree(dmesh, dmesh.polys[size_t(group.polys[i])], box.min, box.max, cb);
            if (!cb.hit)
            {
                // Swap-remove: the last polygon moves into slot i, and i stays put so that the
                // moved one is tested too.
                group.polys[i] = group.polys.back();
                group.polys.pop_back();
            }
            else
                ++i;
        }
        if (cb.points.empty())
            group.polys.clear();
        else
        {
            const int n = int(cb.points.size()); // every point: a hull of some of them would leave part of the obstacle walkable
            dynamic_array<Vector2f> pts(kMemTempAlloc), hull(kMemTempAlloc);
            pts.resize_initialized(size_t(n), Vector2f());
            // ConvexHull2D needs room for one point more than its input.
            hull.resize_initialized(size_t(n) + 1, Vector2f());
            for (int i = 0; i < n; ++i)
                pts[size_t(i)] = Vector2f(cb.points[size_t(i)].x, cb.points[size_t(i)].z);
            int nh = ConvexHull2D(pts.data(), n, hull.data());
            nh = SimplifyPolygon2D(hull.data(), nh, 0.01f);
            // Fewer than three corners after simplification enclose no area, so the group is
            // emptied and carves nothing.
            if (nh > 2)
                for (int k = 0; k < nh; ++k)
                {
                    const Vector2f& a = hull[size_t(k)];
                    const Vector2f& b = hull[size_t((k + 1) % nh)];
                    // The y of 0 is arbitrary, since EdgePlane builds a vertical plane.
                    group.planes.push_back(EdgePlane(Vector3f(a.x, 0, a.y), Vector3f(b.x, 0, b.y)));
                }
            else
                group.polys.clear();
        }
        hulls.push_back(std::move(group));
    }
}
} // namespace

// Both outputs are cleared first and set only at the very end, so any early return leaves null and
// 0. On success the caller receives the block obtained from NavAlloc. kCarveNewTile alone does not
// prove there is data: the pointer must be tested as well.
int CarveTile(unsigned char** outData, int* outSize, const unsigned char* baked, int bakedSize, int shapeCount,
              const CarveShape* shapes, float heightExpansion, float radius, float tileSize)
{
    *outData = nullptr;
    *outSize = 0;
    if (shapeCount <= 0)
        return kCarveUnchanged;
    // The size must be checked before the header fields are read.
    if (baked == nullptr || bakedSize < int(sizeof(NavTileHeader)))
        return kCarveNotATile;
    const NavTileHeader* bh = reinterpret_cast<const NavTileHeader*>(baked);
    if (bh->magic != kNavTileMagic || bh->version != kNavTileVersion)
        return kCarveNotATile;
    // The baked bytes come from an asset: every index is checked before the carve reads them.
    if (ValidateTileData(baked, size_t(bakedSize)) != nullptr)
        return kCarveNotATile;
    const TileView tile = ViewOf(baked);
    // Working around the centre keeps float precision. At a coordinate near 10000 neighbouring
    // floats are about 0.001 apart, as coarse as the tolerance `t` of a tile 16 units wide.
    const Vector3f centre((bh->bmin[0] + bh->bmax[0]) * 0.5f, (bh->bmin[1] + bh->bmax[1]) * 0.5f,
                          (bh->bmin[2] + bh->bmax[2]) * 0.5f);
    DetailMesh dmesh;
    BuildDetailMesh(baked, dmesh);

    dynamic_array<DynamicMesh::DetailHull> hulls(kMemTempAlloc);
    dynamic_array<Plane> planes(kMemTempAlloc);
    dynamic_array<uint8_t> marked(kMemTempAlloc);
    const int pc = bh->polyCount;
    for (int s = 0; s < shapeCount; ++s)
    {
        const CarveShape& shape = shapes[s];
        bool built = false;
        if (shape.kind == kCarveBox)
            built = BuildBoxHull(planes, shape, centre, heightExpansion, radius);
        else if (shape.kind == kCarveCapsule)
            built = BuildCapsuleHull(planes, shape, centre, heightExpansion, radius);
        // A shape of another kind, or one whose builder fails, is skipped without stopping the
        // rest.
        if (!built)
            continue;
        NavMinMaxAABB box{ shape.bounds.min - centre, shape.bounds.max - centre };
        // 1.415 is just above the square root of 2, the reach of a right-angled corner whose two
        // sides both move out by `radius`. A radius of 0.5 widens the box by 0.7075 per side.
        box.min.x -= 1.415f * radius;
        box.max.x += 1.415f * radius;
        box.min.z -= 1.415f * radius;
        box.max.z += 1.415f * radius;
        // Only the bottom is lowered, so surfaces a little below the obstacle are considered too,
        // while the top stays at the shape's bounds.
        box.min.y -= 1.415f * heightExpansion;
        marked.resize_initialized(size_t(pc), 0);
        for (int p = 0; p < pc; ++p)
        {
            const DetailPolyRecord& r = dmesh.polys[size_t(p)];
            // Starts inverted, so a polygon without detail vertices fails the overlap test below
            // and stays unmarked.
            Vector3f mn(3.4e38f, 3.4e38f, 3.4e38f), mx(-3.4e38f, -3.4e38f, -3.4e38f);
            for (int k = 0; k < r.vertCount; ++k)
            {
                const Vector3f& v = dmesh.verts[size_t(r.vertBase + k)];
                for (int a = 0; a < 3; ++a)
                {
                    mn[a] = std::min(mn[a], v[a]);
                    mx[a] = std::max(mx[a], v[a]);
                }
            }
            // Overlap of the two boxes unless they are apart on some axis; merely touching counts
            // as overlap.
            marked[size_t(p)] = !(mn.x > box.max.x || mx.x < box.min.x || mn.y > box.max.y || mx.y < box.min.y ||
                                  mn.z > box.max.z || mx.z < box.min.z);
        }
        BuildDetailHulls(hulls, planes, box, dmesh, tile, marked);
    }

    // Tolerance that scales with the tile: size 16 gives 16 / 16384, about 0.00098.
    // ClipDetailMeshes welds with the same value.
    const float t = tileSize / 16384.0f;
    DynamicMesh mesh(t);
    mesh.Reserve(bh->vertCount, pc);
    for (int v = 0; v < bh->vertCount; ++v)
        mesh.AddVertex(Vector3f(&tile.verts[v * 3]) - centre);
    // The baked index p goes in as the source id. It later finds the area, the detail surface and
    // the baked detail mesh of each resulting piece.
    for (int p = 0; p < pc; ++p)
        mesh.AddPolygon(tile.polys[p].verts, tile.polys[p].vertCount, p);

    if (!mesh.ClipPolys(hulls.data(), int(hulls.size())))
        return kCarveUnchanged;

    // New heights for the vertices of carved pieces, from their source's detail surface.
    {
        // Each vertex gets one source, so pieces sharing it stay joined at one height; if their
        // sources differ, the last one wins. Vertices used by no carved piece keep -1 and their
        // baked height.
        dynamic_array<int> owner(size_t(mesh.GetVertCount()), -1, kMemTempAlloc);
        for (int p = 0; p < mesh.GetPolyCount(); ++p)
        {
            const DynamicMesh::Poly& poly = mesh.GetPoly(p);
            if (poly.carved != 1)
                continue;
            for (int k = 0; k < poly.vertCount; ++k)
                owner[poly.verts[k]] = mesh.GetSourceId(p);
        }
        for (int v = 0; v < mesh.GetVertCount(); ++v)
            if (owner[size_t(v)] >= 0)
                mesh.SetVertexY(v, PickDetailPolyHeight(dmesh, owner[size_t(v)], mesh.GetVertex(v)));
    }
    // Must come before the counts are read and before ClipDetailMeshes, whose slots are indexed by
    // the polygons that remain.
    mesh.Cleanup();

    const int P = mesh.GetPolyCount();
    const int V = mesh.GetVertCount();
    dynamic_array<ClippedDetailMesh*> clipped(kMemTempAlloc);
    ClipDetailMeshes(clipped, mesh, dmesh, centre, t);

    // A polygon taken over from the baked tile keeps its baked detail mesh only while clean-up left
    // its vertex count alone; otherwise its baked triangles could name vertices it no longer has,
    // so it gets a fan like a carved piece.
    auto keepsBakedDetail = [&](int p) {
        const DynamicMesh::Poly& poly = mesh.GetPoly(p);
        return poly.carved != 1 && poly.vertCount == tile.polys[mesh.GetSourceId(p)].vertCount;
    };

    // Size of the new tile.
    int64_t DV = 0, DT = 0;
    // Must choose among the same three cases as the writing loop further down: clipped mesh, fan
    // or baked copy. If the two disagreed, that loop would write past the block or leave gaps.
    for (int p = 0; p < P; ++p)
    {
        const DynamicMesh::Poly& poly = mesh.GetPoly(p);
        if (!keepsBakedDetail(p))
        {
            if (clipped[size_t(p)])
            {
                DV += int64_t(clipped[size_t(p)]->verts.size());
                DT += int64_t(clipped[size_t(p)]->tris.size() / 3);
            }
            else
                DT += poly.vertCount - 2;
        }
        else
        {
            const NavDetailSubMesh& d = tile.detail[mesh.GetSourceId(p)];
            DV += d.vertCount;
            DT += d.triCount;
        }
    }
    // Header, vertices, polygons, detail records, detail vertices and detail triangles at four
    // 16-bit values each. V = 4, P = 1, DV = 0, DT = 2 gives 72 + 48 + 32 + 12 + 0 + 16 = 180. The
    // sum is 64-bit so that it can be compared with INT32_MAX before narrowing to the int result.
    const int64_t size = 72 + 12 * int64_t(V) + 32 * int64_t(P) + 12 * int64_t(P) + 12 * DV + 8 * DT;
    // A size over the limit takes the same path as a failed allocation.
    unsigned char* data = size <= INT32_MAX ? static_cast<unsigned char*>(NavAlloc(size_t(size))) : nullptr;
    auto freeClipped = [&] {
        for (size_t i = 0; i < clipped.size(); ++i)
            if (clipped[i] != nullptr)
            {
                clipped[i]->~ClippedDetailMesh();
                ZAVEL_FREE(kMemTempAlloc, clipped[i]);
            }
    };
    if (data == nullptr)
    {
        freeClipped();
        return kCarveNewTile;
    }
    std::memset(data, 0, size_t(size));
    // Everything but the counts, including the bounds, carries over from the baked header. The
    // node count is 0 because the size above reserves no room for a tree.
    NavTileHeader h = *bh;
    h.polyCount = P;
    h.vertCount = V;
    h.detailMeshCount = P;
    h.detailVertCount = int32_t(DV);
    h.detailTriCount = int32_t(DT);
    h.bvNodeCount = 0;
    std::memcpy(data, &h, sizeof(h));
    // The section order must match ViewOf, which is how this blob would be read back.
    float* overts = reinterpret_cast<float*>(data + sizeof(NavTileHeader));
    NavPoly* opolys = reinterpret_cast<NavPoly*>(overts + 3 * V);
    NavDetailSubMesh* odm = reinterpret_cast<NavDetailSubMesh*>(opolys + P);
    float* odv = reinterpret_cast<float*>(odm + P);
    uint16_t* odt = reinterpret_cast<uint16_t*>(odv + 3 * DV);
    for (int v = 0; v < V; ++v)
    {
        const Vector3f w = mesh.GetVertex(v) + centre;
        overts[v * 3] = w.x;
        overts[v * 3 + 1] = w.y;
        overts[v * 3 + 2] = w.z;
    }
    for (int p = 0; p < P; ++p)
    {
        const DynamicMesh::Poly& mp = mesh.GetPoly(p);
        NavPoly& np = opolys[p];
        std::memcpy(np.verts, mp.verts, sizeof(np.verts));
        std::memcpy(np.neis, mp.neis, sizeof(np.neis));
        np.area = tile.polys[mesh.GetSourceId(p)].area;
        // Derived afresh from the area, not copied from the baked polygon.
        np.flags = NavAreaFlags(np.area);
        np.vertCount = mp.vertCount;
        for (int k = 0; k < mp.vertCount; ++k)
        {
            // An edge that already has a neighbour inside the tile is left alone; only open edges
            // can be tile borders.
            if (np.neis[k] != 0)
                continue;
            const float* A = &overts[np.verts[k] * 3];
            const float* B = &overts[np.verts[(k + 1) % mp.vertCount] * 3];
            auto near = [](float a, float b) { return std::fabs(a - b) < 0.01f; };
            // An open edge lying on a side of the baked bounds gets the high bit plus a side code:
            // +x 0, +z 2, -x 4, -z 6. The direction test accepts only edges whose outward side
            // faces out of the tile. With bmax x = 16, an edge from (16, z 5) to (16, z 2) becomes
            // 0x8000. An edge matching no side, such as one cut by an obstacle, keeps 0.
            if (B[2] < A[2] && near(A[0], bh->bmax[0]) && near(B[0], bh->bmax[0]))
                np.neis[k] = 0x8000;
            else if (B[0] > A[0] && near(A[2], bh->bmax[2]) && near(B[2], bh->bmax[2]))
                np.neis[k] = 0x8002;
            else if (B[2] > A[2] && near(A[0], bh->bmin[0]) && near(B[0], bh->bmin[0]))
                np.neis[k] = 0x8004;
            else if (B[0] < A[0] && near(A[2], bh->bmin[2]) && near(B[2], bh->bmin[2]))
                np.neis[k] = 0x8006;
        }
    }
    // Running totals of detail vertices and triangles already written; they become the bases of
    // the next polygon.
    uint32_t vb = 0, tb = 0;
    for (int p = 0; p < P; ++p)
    {
        const DynamicMesh::Poly& mp = mesh.GetPoly(p);
        NavDetailSubMesh& d = odm[p];
        const int n = mp.vertCount;
        if (!keepsBakedDetail(p) && clipped[size_t(p)])
        {
            const ClippedDetailMesh& cm = *clipped[size_t(p)];
            d.vertBase = vb;
            d.triBase = tb;
            d.vertCount = uint16_t(cm.verts.size());
            d.triCount = uint16_t(cm.tris.size() / 3);
            // Bit e is set for a detail vertex that lies on polygon edge e in x/z. Both sides of
            // the comparison are in world space by now.
            dynamic_array<uint8_t> mask(cm.verts.size(), 0, kMemTempAlloc);
            for (size_t k = 0; k < cm.verts.size(); ++k)
            {
                odv[(vb + k) * 3] = cm.verts[k].x;
                odv[(vb + k) * 3 + 1] = cm.verts[k].y;
                odv[(vb + k) * 3 + 2] = cm.verts[k].z;
                for (int e = 0; e < n; ++e)
                {
                    float u;
                    if (HorizontalSegmentDistance(cm.verts[k].GetPtr(), &overts[mp.verts[e] * 3],
                                                  &overts[mp.verts[(e + 1) % n] * 3], u) < 1e-4f)
                        mask[k] |= uint8_t(1 << e);
                }
            }
            for (size_t k = 0; k < cm.tris.size() / 3; ++k)
            {
                const uint16_t a = cm.tris[k * 3], b = cm.tris[k * 3 + 1], c = cm.tris[k * 3 + 2];
                uint16_t* o = &odt[(tb + k) * 4];
                // Corner indices below n name the polygon's own vertices, so detail vertices start
                // at n: with n = 5, index 2 becomes 7.
                o[0] = uint16_t(a + n);
                o[1] = uint16_t(b + n);
                o[2] = uint16_t(c + n);
                // A triangle edge is on the outline when both its ends lie on one polygon edge: ab
                // sets 1, bc 4, ca 16. Masks a = 3, b = 2, c = 1 give 1 + 16 = 17.
                o[3] = uint16_t(((mask[a] & mask[b]) ? 1 : 0) + ((mask[b] & mask[c]) ? 4 : 0) + ((mask[c] & mask[a]) ? 16 : 0));
            }
            vb += d.vertCount;
            tb += d.triCount;
        }
        else if (!keepsBakedDetail(p))
        {
            // A fan uses only the polygon's own vertices, so it adds triangles but no detail
            // vertices and leaves vb unchanged.
            d.vertBase = 0;
            d.triBase = tb;
            d.vertCount = 0;
            d.triCount = uint16_t(n - 2);
            for (int i = 0; i < n - 2; ++i)
            {
                uint16_t* o = &odt[(tb + i) * 4];
                o[0] = 0;
                o[1] = uint16_t(i + 1);
                o[2] = uint16_t(i + 2);
                // The side opposite corner 0 is always on the outline (4); the first triangle adds
                // 1 and the last 16. For n = 5 the flags are 5, 4, 20; a lone triangle gets 21.
                o[3] = uint16_t(4 + (i == 0 ? 1 : 0) + (i == n - 3 ? 16 : 0));
            }
            tb += d.triCount;
        }
        else
        {
            const NavDetailSubMesh& s = tile.detail[mesh.GetSourceId(p)];
            d.vertBase = vb;
            d.triBase = tb;
            d.vertCount = s.vertCount;
            d.triCount = s.triCount;
            // Baked triangles can be copied verbatim: their corners count from the polygon, not
            // the tile, and the polygon's vertex count is unchanged. Only the bases differ.
            std::memcpy(&odv[vb * 3], &tile.detailVerts[s.vertBase * 3], sizeof(float) * 3 * s.vertCount);
            std::memcpy(&odt[tb * 4], &tile.detailTris[s.triBase * 4], sizeof(uint16_t) * 4 * s.triCount);
            vb += s.vertCount;
            tb += s.triCount;
        }
    }
    freeClipped();
    *outData = data;
    *outSize = int(size);
    return kCarveNewTile;
}
