#include "Runtime/Core/Jobs/JobScheduler.h"
#include "Runtime/Navigation/Carving/CarveHull.h"
#include "Runtime/Navigation/Carving/CarvingScheduler.h"
#include "Runtime/Navigation/Carving/DetailMesh.h"
#include "Runtime/Navigation/Carving/DynamicMesh.h"
#include "Runtime/Navigation/Carving/ObstacleShape.h"
#include "Runtime/Navigation/Carving/TileCarver.h"
#include "Runtime/Navigation/NavMesh.h"
#include "Runtime/Navigation/NavMeshAlloc.h"
#include "Runtime/Navigation/NavMeshGeometry.h"
#include "Runtime/Navigation/NavMeshQuery.h"
#include "Runtime/Navigation/NavMeshTile.h"
#include "Runtime/Navigation/Tests/NavTestTileBuilder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace
{
const float kRadius = 0.5f, kHeight = 2.0f, kTileSize = 16.0f;

CarveShape Box(float x, float y, float z, float hx, float hy, float hz)
{
    CarveShape s;
    s.kind = kCarveBox;
    s.centre = Vector3f(x, y, z);
    s.size = Vector3f(hx, hy, hz);
    s.bounds = ComputeCarveShapeBounds(s);
    return s;
}

CarveShape Capsule(float x, float y, float z, float r, float hh)
{
    CarveShape s;
    s.kind = kCarveCapsule;
    s.centre = Vector3f(x, y, z);
    s.size = Vector3f(r, hh, r);
    s.bounds = ComputeCarveShapeBounds(s);
    return s;
}

struct Counter : QueryDetailBVTreeCallback
{
    std::vector<int> batches;
    void ProcessTriangles(const DetailMesh&, const DetailPolyRecord&, const int*, int count) override { batches.push_back(count); }
};

// Mesh plus the baked blobs, in the role the navigation manager plays for the scheduler.
struct TestCarveHost : ICarvingHost
{
    dtNavMesh mesh;
    std::vector<std::unique_ptr<TileBlob>> baked;
    int restores = 0, removes = 0, adds = 0;

    explicit TestCarveHost(int tiles, int subdiv = 1)
    {
        mesh.Init(TestNavParams(kTileSize));
        for (int x = 0; x < tiles; ++x)
        {
            QuadGridDesc d;
            d.tileX = x;
            d.cells = 8;
            d.detailSubdiv = subdiv;
            baked.emplace_back(new TileBlob(BuildQuadGridTile(d)));
            mesh.AttachTile(baked.back()->aligned, baked.back()->size, 0, 0, nullptr);
        }
    }
    void GetCarveParams(float& h, float& r, float& t) const override
    {
        h = kHeight;
        r = kRadius;
        t = kTileSize;
    }
    void ListBakedTiles(dynamic_array<BakedTileInfo>& out) const override
    {
        for (const auto& b : baked)
        {
            const NavTileHeader* h = reinterpret_cast<const NavTileHeader*>(b->aligned);
            out.push_back(BakedTileInfo{ { Vector3f(h->bmin), Vector3f(h->bmax) }, h->x, h->y, 0 });
        }
    }
    bool FindBakedTile(int, int x, int y, const unsigned char** data, int* size) const override
    {
        for (const auto& b : baked)
        {
            const NavTileHeader* h = reinterpret_cast<const NavTileHeader*>(b->aligned);
            if (h->x == x && h->y == y)
            {
                *data = b->aligned;
                *size = b->size;
                return true;
            }
        }
        return false;
    }
    const dtMeshTile* Current(int x, int y) const { return mesh.TileByRef(mesh.TileRefAt(x, y, 0)); }
    void RestoreBakedTile(int s, int x, int y) override
    {
        ++restores;
        const unsigned char* data = nullptr;
        int size = 0;
        if (!FindBakedTile(s, x, y, &data, &size))
            return;
        const dtMeshTile* t = Current(x, y);
        if (t && t->data == data)
            return;
        if (t)
            mesh.DetachTile(mesh.TileRefAt(x, y, 0), nullptr, nullptr);
        mesh.AttachTile(const_cast<unsigned char*>(data), size, 0, 0, nullptr);
    }
    void RemoveTileAt(int, int x, int y) override
    {
        ++removes;
        if (NavPolyRef r = mesh.TileRefAt(x, y, 0))
            mesh.DetachTile(r, nullptr, nullptr);
    }
    bool AddCarvedTile(unsigned char* data, int size, int) override
    {
        ++adds;
        return NavStatusSucceeded(mesh.AttachTile(data, size, kTileFreeData, 0, nullptr));
    }
};

struct TestObstacle : ICarvingObstacle
{
    CarveShape shape;
    int version = 1;
    int GetCarvingVersion() const override { return version; }
    void FillCarveShape(CarveShape& out) const override { out = shape; }
};

// Nearest walkable point to p within a small box, or false when nothing is there.
bool Walkable(const dtNavMesh& mesh, float x, float z, float* nearest = nullptr)
{
    dtNavMeshQuery* q = dtNavMeshQuery::Create(&mesh, 64);
    dtQueryFilter f;
    const float p[3] = { x, 0, z }, ext[3] = { 0.05f, 1, 0.05f };
    NavPolyRef r;
    float pt[3];
    q->findNearestPoly(p, ext, &f, &r, pt);
    dtNavMeshQuery::Destroy(q);
    if (nearest)
        nav::Copy(nearest, pt);
    // Box overlap alone is not enough: the polygon must hold the point.
    return r != 0 && (pt[0] - x) * (pt[0] - x) + (pt[2] - z) * (pt[2] - z) < 1e-6f;
}
} // namespace

TEST(CarveHull, UprightAndTiltedBoxes)
{
    dynamic_array<Plane> planes(kMemTempAlloc);
    const Vector3f centre(8, 0, 8);
    ASSERT_TRUE(BuildBoxHull(planes, Box(8, 1, 8, 1, 1, 1), centre, kHeight, kRadius));
    // Four right-angle corners: one mitre vertex each, so 4 vertical planes, then top and bottom.
    EXPECT_EQ(6u, planes.size());
    EXPECT_FLOAT_EQ(-1.0f, planes[4].b);
    EXPECT_FLOAT_EQ(1.0f, planes[5].b);

    // A long bar: a cube's weighted up direction stays vertical however it is tilted.
    CarveShape tilted = Box(8, 1, 8, 2, 0.5f, 0.5f);
    const float a = 30.0f * 3.14159265f / 180.0f;
    tilted.axisY = Vector3f(std::sin(a), std::cos(a), 0);
    tilted.axisX = Vector3f(std::cos(a), -std::sin(a), 0);
    tilted.bounds = ComputeCarveShapeBounds(tilted);
    ASSERT_TRUE(BuildBoxHull(planes, tilted, centre, kHeight, kRadius));
    ASSERT_EQ(4u + 4u, planes.size()); // its footprint is still a rectangle
    // Before the horizontal pair: bottom and top along the tilted up direction.
    const Plane& bottom = planes[planes.size() - 4];
    const Plane& top = planes[planes.size() - 3];
    EXPECT_GT(std::fabs(top.a), 0.1f);
    EXPECT_LT(std::fabs(top.b), 0.9848077f);
    EXPECT_FLOAT_EQ(-top.a, bottom.a);
    EXPECT_FLOAT_EQ(-top.b, bottom.b);
    EXPECT_FLOAT_EQ(0.0f, planes[planes.size() - 2].a);
    EXPECT_FLOAT_EQ(-1.0f, planes[planes.size() - 2].b); // extra horizontal pair
    EXPECT_FLOAT_EQ(1.0f, planes[planes.size() - 1].b);

    // A degenerate footprint carves nothing.
    EXPECT_FALSE(BuildBoxHull(planes, Box(8, 1, 8, 0, 1, 0), centre, kHeight, 0.0f));
    EXPECT_TRUE(planes.empty());
}

// How many of the first `vertical` planes pass through the point: 2 at a vertex of the footprint.
int PlanesThrough(const dynamic_array<Plane>& planes, size_t vertical, const Vector3f& p)
{
    int n = 0;
    for (size_t i = 0; i < vertical; ++i)
        n += std::fabs(planes[i].Distance(p)) < 1e-4f;
    return n;
}

TEST(CarveHull, SharpCornersGetTwoVerticesRightAnglesOne)
{
    // Footprint triangle (0,0) (4,0) (0,1): a right angle at the origin, two sharp corners.
    const Vector3f pts[6] = { Vector3f(0, 0, 0), Vector3f(4, 0, 0), Vector3f(0, 0, 1),
                              Vector3f(0, 1, 0), Vector3f(4, 1, 0), Vector3f(0, 1, 1) };
    CarveShape s = Box(0, 0.5f, 0, 1, 0.5f, 1);
    dynamic_array<Plane> planes(kMemTempAlloc);
    const float r = 0.25f;
    ASSERT_TRUE(BuildCarveHull(planes, s, Vector3f(0, 0, 0), pts, 6, kHeight, r));
    ASSERT_EQ(5u + 2u, planes.size());
    // The right angle keeps one mitre vertex, at the corner pushed out diagonally by the radius.
    EXPECT_EQ(2, PlanesThrough(planes, 5, Vector3f(-r, 0, -r)));
    // The sharp tip at (4,0): whichever way round the hull runs, its two vertices sit one radius
    // off the two edges and D·radius ahead of the tip along the incoming edge.
    const Vector2f tip(4, 0), dirs[2] = { Vector2f(1, 0), Vector2f(4, -1) * (1.0f / std::sqrt(17.0f)) };
    int matched = 0;
    for (int o = 0; o < 2; ++o)
    {
        const Vector2f t = dirs[o], v = dirs[1 - o] * -1.0f;
        const float c = t.x * v.x + t.y * v.y;
        ASSERT_LT(c, -1e-4f);
        const float D = 0.25f + 0.75f * std::fabs(c);
        for (float sign : { 1.0f, -1.0f })
        {
            const Vector2f nt = Vector2f(-t.y, t.x) * sign, nv = Vector2f(-v.y, v.x) * sign;
            const Vector2f a = tip + nt * r + t * (D * r), b = tip + nv * r + t * (D * r);
            if (PlanesThrough(planes, 5, Vector3f(a.x, 0, a.y)) == 2 && PlanesThrough(planes, 5, Vector3f(b.x, 0, b.y)) == 2)
                ++matched;
        }
    }
    EXPECT_EQ(1, matched);
    // Nothing of the footprint itself lies outside the widened hull.
    for (const Vector3f& p : pts)
        for (size_t i = 0; i < 5; ++i)
            EXPECT_LE(planes[i].Distance(Vector3f(p.x, 0, p.z)), 1e-4f);
}

TEST(CarveHull, ScratchLimitsRefuseExcessInput)
{
    CarvePolygon big(kMemTempAlloc), out(kMemTempAlloc);
    for (int i = 0; i < 40; ++i)
        big.push_back(Vector3f(std::cos(i * 0.157f), 0, std::sin(i * 0.157f)));
    EXPECT_EQ(kClipRefused, ClipPolygonByPlane(big, out, Plane(1, 0, 0, 0)));
    ClipPolygonByPlanes(big, std::vector<Plane>{ Plane(1, 0, 0, 0.5f) }.data(), 1, out);
    EXPECT_TRUE(big.empty());

    DynamicMesh mesh(0.001f);
    Vector3f poly[40], q[40];
    uint8_t labels[40];
    for (int i = 0; i < 33; ++i)
        poly[i] = Vector3f(float(i), 0, 0);
    const Plane p(1, 0, 0, 0);
    EXPECT_EQ(-1, mesh.ClipPolygonToHull(poly, 33, &p, 1, q, labels));
    std::vector<Plane> many(129, Plane(0, 0, 1, -100));
    EXPECT_EQ(-1, mesh.ClipPolygonToHull(poly, 3, many.data(), 129, q, labels));
}

TEST(DynamicMesh, MergeNeedsStrictConvexity)
{
    DynamicMesh::Piece a, b, m;
    a.n = b.n = 3;
    // Two halves of the unit square (T > 0 winding) merge into the square.
    a.v[0] = Vector3f(0, 0, 0); a.v[1] = Vector3f(0, 0, 1); a.v[2] = Vector3f(1, 0, 1);
    b.v[0] = Vector3f(0, 0, 0); b.v[1] = Vector3f(1, 0, 1); b.v[2] = Vector3f(1, 0, 0);
    ASSERT_TRUE(DynamicMesh::TryMergePolygons(a, b, m));
    EXPECT_EQ(4, m.n);
    // A reflex result is refused.
    b.v[2] = Vector3f(0.2f, 0, 0.8f);
    EXPECT_FALSE(DynamicMesh::TryMergePolygons(a, b, m));
}

TEST(DetailMesh, TreeOnlyAboveSixTrianglesAndBatchesOf32)
{
    QuadGridDesc d;
    d.cells = 2;
    d.detailSubdiv = 4; // 32 triangles per polygon
    TileBlob t{ BuildQuadGridTile(d) };
    ASSERT_EQ(nullptr, ValidateTileData(t.aligned, size_t(t.size)));
    DetailMesh dm;
    BuildDetailMesh(t.aligned, dm);
    ASSERT_EQ(4u, dm.polys.size());
    EXPECT_GT(dm.polys[0].nodeCount, 0);
    Counter all;
    QueryDetailBVTree(dm, dm.polys[0], Vector3f(-100, 0, -100), Vector3f(100, 0, 100), all);
    EXPECT_EQ((std::vector<int>{ 32 }), all.batches);
    Counter none;
    QueryDetailBVTree(dm, dm.polys[0], Vector3f(50, 0, 50), Vector3f(60, 0, 60), none);
    EXPECT_TRUE(none.batches.empty());

    QuadGridDesc plain;
    plain.cells = 2;
    TileBlob p{ BuildQuadGridTile(plain) };
    DetailMesh dp;
    BuildDetailMesh(p.aligned, dp);
    EXPECT_EQ(0, dp.polys[0].nodeCount);
    Counter far;
    QueryDetailBVTree(dp, dp.polys[0], Vector3f(50, 0, 50), Vector3f(60, 0, 60), far);
    EXPECT_EQ((std::vector<int>{ 2 }), far.batches); // no tree: every triangle
}

// A polygon of 50 detail triangles on a slope: batches of 32 then the rest, boxes that ignore
// height, and heights picked inside the polygon, along its nearest edge just outside, and left
// as given farther away.
TEST(DetailMesh, HeightsArePickedInsideOrNearAPolygonAndBoxesIgnoreHeight)
{
    QuadGridDesc d;
    d.cells = 2;
    d.detailSubdiv = 5;
    d.height = [](float, float z) { return 0.25f * z; };
    TileBlob t{ BuildQuadGridTile(d) };
    ASSERT_EQ(nullptr, ValidateTileData(t.aligned, size_t(t.size)));
    DetailMesh dm;
    BuildDetailMesh(t.aligned, dm);
    const DetailPolyRecord& r = dm.polys[0];
    ASSERT_EQ(50, r.triCount);
    Counter above;
    QueryDetailBVTree(dm, r, Vector3f(-100, 500, -100), Vector3f(100, 500, 100), above);
    EXPECT_EQ((std::vector<int>{ 32, 18 }), above.batches);

    float minX = 1e30f, minZ = 1e30f, maxZ = -1e30f, yLo = 0, yHi = 0;
    for (int k = 0; k < r.vertCount; ++k)
    {
        const Vector3f& v = dm.verts[size_t(r.vertBase + k)];
        minX = std::min(minX, v.x);
        minZ = std::min(minZ, v.z);
        maxZ = std::max(maxZ, v.z);
    }
    for (int k = 0; k < r.vertCount; ++k)
    {
        const Vector3f& v = dm.verts[size_t(r.vertBase + k)];
        if (v.x == minX && v.z == minZ)
            yLo = v.y;
        if (v.x == minX && v.z == maxZ)
            yHi = v.y;
    }
    ASSERT_NE(yLo, yHi);
    const float z = minZ + 0.3f * (maxZ - minZ);
    const float onSlope = yLo + 0.3f * (yHi - yLo);
    struct Case { const char* name; float x; float expected; } cases[] = {
        { "inside", minX + 1.0f, onSlope },
        { "just outside an edge", minX - 0.05f, onSlope },
        { "farther away", minX - 0.5f, 1000.0f },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(c.expected, PickDetailPolyHeight(dm, 0, Vector3f(c.x, 1000.0f, z)), 1e-3f);
    }
}

TEST(TileCarving, BoxAndCapsuleAreCutOutAndTheTileStaysValid)
{
    struct Case
    {
        const char* name;
        CarveShape shape;
        float clear; // half size of the footprint that must be gone
    };
    for (const Case& c : { Case{ "box", Box(8, 1, 8, 1, 1, 1), 1.4f }, Case{ "capsule", Capsule(8, 1, 8, 1, 1), 1.4f } })
    {
        SCOPED_TRACE(c.name);
        TestCarveHost host(1);
        unsigned char* data = nullptr;
        int size = 0;
        ASSERT_EQ(kCarveNewTile, CarveTile(&data, &size, host.baked[0]->aligned, host.baked[0]->size, 1, &c.shape,
                                           kHeight, kRadius, kTileSize));
        ASSERT_NE(nullptr, data);
        ASSERT_EQ(nullptr, ValidateTileData(data, size_t(size)));
        host.RemoveTileAt(0, 0, 0);
        ASSERT_TRUE(host.AddCarvedTile(data, size, 0));
        EXPECT_FALSE(Walkable(host.mesh, 8, 8));
        EXPECT_FALSE(Walkable(host.mesh, 8 + c.clear, 8));
        EXPECT_FALSE(Walkable(host.mesh, 8, 8 - c.clear));
        EXPECT_TRUE(Walkable(host.mesh, 8 + 2.2f, 8));
        EXPECT_TRUE(Walkable(host.mesh, 2, 2));
        EXPECT_TRUE(Walkable(host.mesh, 14, 14));

        // A path from one side to the other goes round the hole.
        TestNavWorld w;
        dtNavMeshQuery* q = dtNavMeshQuery::Create(&host.mesh, 2048);
        dtQueryFilter f;
        const float a[3] = { 5, 0, 8 }, b[3] = { 11, 0, 8 }, ext[3] = { 0.2f, 1, 0.2f };
        NavPolyRef ra, rb;
        float pt[3];
        q->findNearestPoly(a, ext, &f, &ra, pt);
        q->findNearestPoly(b, ext, &f, &rb, pt);
        ASSERT_NE(0u, ra);
        ASSERT_NE(0u, rb);
        q->StartPathSearch(ra, rb, a, b, &f);
        q->ContinuePathSearch(65535, nullptr);
        int len;
        EXPECT_FALSE(q->FinishPathSearch(&len) & kNavPartialResult);
        dtNavMeshQuery::Destroy(q);
    }
}

TEST(TileCarving, UnchangedCasesAndBadInput)
{
    TestCarveHost host(1);
    unsigned char* data = reinterpret_cast<unsigned char*>(1);
    int size = 7;
    const CarveShape floating = Box(8, 6, 8, 1, 1, 1); // bottom 5 above ground, agents 2 high
    EXPECT_EQ(kCarveUnchanged, CarveTile(&data, &size, host.baked[0]->aligned, host.baked[0]->size, 1, &floating,
                                         kHeight, kRadius, kTileSize));
    EXPECT_EQ(nullptr, data);
    EXPECT_EQ(0, size);
    EXPECT_EQ(kCarveUnchanged, CarveTile(&data, &size, host.baked[0]->aligned, host.baked[0]->size, 0, nullptr, kHeight,
                                         kRadius, kTileSize));
    const CarveShape low = Box(8, 2.5f, 8, 1, 1, 1); // bottom 1.5 above ground: carves
    EXPECT_EQ(kCarveNewTile, CarveTile(&data, &size, host.baked[0]->aligned, host.baked[0]->size, 1, &low, kHeight,
                                       kRadius, kTileSize));
    NavFree(data);

    TileBlob bad{ BuildQuadGridTile(QuadGridDesc{}) };
    bad.header()->version = 3;
    EXPECT_EQ(kCarveNotATile, CarveTile(&data, &size, bad.aligned, bad.size, 1, &low, kHeight, kRadius, kTileSize));
    TileBlob corrupt{ BuildQuadGridTile(QuadGridDesc{}) };
    corrupt.polys()[0].verts[0] = 9999;
    EXPECT_EQ(kCarveNotATile, CarveTile(&data, &size, corrupt.aligned, corrupt.size, 1, &low, kHeight, kRadius, kTileSize));
}

TEST(TileCarving, DetailedTileCarvesWithClippedDetailMeshes)
{
    TestCarveHost host(1, 3);
    const CarveShape s = Box(7.3f, 1, 8.6f, 1.2f, 1, 0.7f);
    unsigned char* data = nullptr;
    int size = 0;
    ASSERT_EQ(kCarveNewTile, CarveTile(&data, &size, host.baked[0]->aligned, host.baked[0]->size, 1, &s, kHeight, kRadius,
                                       kTileSize));
    EXPECT_EQ(nullptr, ValidateTileData(data, size_t(size)));
    host.RemoveTileAt(0, 0, 0);
    ASSERT_TRUE(host.AddCarvedTile(data, size, 0));
    EXPECT_FALSE(Walkable(host.mesh, 7.3f, 8.6f));
    float pt[3];
    ASSERT_TRUE(Walkable(host.mesh, 3.1f, 3.3f, pt));
    EXPECT_NEAR(0.0f, pt[1], 1e-4f);
}

// The carved tile is rebuilt without the baked links: every edge on the tile's bounds must get
// its side's outer link again, or the neighbouring tiles could not connect to it.
TEST(TileCarving, EdgesOnTheTileBoundsGetTheirSideLinkAndACoveredTileHasNoPolygons)
{
    TestCarveHost host(1);
    const CarveShape s = Box(8, 1, 8, 1, 1, 1);
    unsigned char* data = nullptr;
    int size = 0;
    ASSERT_EQ(kCarveNewTile, CarveTile(&data, &size, host.baked[0]->aligned, host.baked[0]->size, 1, &s, kHeight, kRadius,
                                       kTileSize));
    ASSERT_EQ(nullptr, ValidateTileData(data, size_t(size)));
    const NavTileHeader* h = reinterpret_cast<const NavTileHeader*>(data);
    const float* verts = reinterpret_cast<const float*>(data + sizeof(NavTileHeader));
    const NavPoly* polys = reinterpret_cast<const NavPoly*>(verts + 3 * h->vertCount);
    int perSide[4] = {};
    for (int p = 0; p < h->polyCount; ++p)
        for (int k = 0; k < polys[p].vertCount; ++k)
        {
            const float* a = &verts[polys[p].verts[k] * 3];
            const float* b = &verts[polys[p].verts[(k + 1) % polys[p].vertCount] * 3];
            auto on = [](float u, float v, float bound) { return std::fabs(u - bound) < 0.01f && std::fabs(v - bound) < 0.01f; };
            int side = -1;
            if (on(a[0], b[0], h->bmax[0]))
                side = 0;
            else if (on(a[2], b[2], h->bmax[2]))
                side = 1;
            else if (on(a[0], b[0], h->bmin[0]))
                side = 2;
            else if (on(a[2], b[2], h->bmin[2]))
                side = 3;
            if (side < 0)
            {
                EXPECT_EQ(0, polys[p].neis[k] & 0x8000) << "inner edge of polygon " << p;
                continue;
            }
            EXPECT_EQ(0x8000 + 2 * side, polys[p].neis[k]) << "polygon " << p << " edge " << k;
            ++perSide[side];
        }
    for (int side = 0; side < 4; ++side)
        EXPECT_GT(perSide[side], 0) << "side " << side;
    NavFree(data);

    const CarveShape cover = Box(8, 1, 8, 9, 1, 9);
    ASSERT_EQ(kCarveNewTile, CarveTile(&data, &size, host.baked[0]->aligned, host.baked[0]->size, 1, &cover, kHeight,
                                       kRadius, kTileSize));
    ASSERT_NE(nullptr, data);
    EXPECT_EQ(0, reinterpret_cast<const NavTileHeader*>(data)->polyCount);
    EXPECT_EQ(72, size);
    NavFree(data);
}

// An obstacle over most of a finely detailed tile collects thousands of surface points; the hole
// is the hull of all of them, so no corner of the footprint stays walkable.
TEST(TileCarving, LargeObstacleOverAFineDetailMeshCarvesItsWholeFootprint)
{
    TestCarveHost host(1, 12); // 96 x 96 detail cells: over 6000 surface points under the box
    const CarveShape s = Box(8, 1, 8, 6, 1, 6);
    unsigned char* data = nullptr;
    int size = 0;
    ASSERT_EQ(kCarveNewTile, CarveTile(&data, &size, host.baked[0]->aligned, host.baked[0]->size, 1, &s, kHeight, kRadius,
                                       kTileSize));
    ASSERT_EQ(nullptr, ValidateTileData(data, size_t(size)));
    host.RemoveTileAt(0, 0, 0);
    ASSERT_TRUE(host.AddCarvedTile(data, size, 0));
    int walkable = 0;
    for (float x = 2.25f; x < 14.0f; x += 0.5f)
        for (float z = 2.25f; z < 14.0f; z += 0.5f)
            walkable += Walkable(host.mesh, x, z) ? 1 : 0;
    EXPECT_EQ(0, walkable);
    EXPECT_TRUE(Walkable(host.mesh, 0.5f, 0.5f));
}

TEST(CarvingScheduler, CarveMoveAndRestore)
{
    TestCarveHost host(2);
    CarvingScheduler scheduler(&host);
    TestObstacle obstacle;
    obstacle.shape = Box(8, 1, 8, 1, 1, 1);
    int handle = -1;
    scheduler.RegisterObstacle(&obstacle, handle);
    EXPECT_EQ(0, handle);

    scheduler.CollectRequests();
    ASSERT_EQ(1, scheduler.GetRequestCount()); // only tile 0 lies under the obstacle
    EXPECT_EQ(0, scheduler.GetRequest(0).x);
    scheduler.ScheduleCarving();
    scheduler.CompleteAndApply();
    EXPECT_EQ(1, host.adds);
    EXPECT_NE(host.baked[0]->aligned, host.Current(0, 0)->data);
    EXPECT_FALSE(Walkable(host.mesh, 8, 8));

    // Nothing changed: nothing scheduled.
    scheduler.CollectRequests();
    EXPECT_EQ(0, scheduler.GetRequestCount());

    // Moved onto the border: the old tile and both new ones are requested.
    obstacle.shape = Box(16, 1, 8, 1, 1, 1);
    ++obstacle.version;
    scheduler.CollectRequests();
    EXPECT_EQ(2, scheduler.GetRequestCount());
    scheduler.ScheduleCarving();
    scheduler.CompleteAndApply();
    EXPECT_TRUE(Walkable(host.mesh, 8, 8));
    EXPECT_FALSE(Walkable(host.mesh, 15.5f, 8));
    EXPECT_FALSE(Walkable(host.mesh, 16.5f, 8));

    // Gone: both tiles return to their baked data.
    scheduler.UnregisterObstacle(handle);
    EXPECT_EQ(-1, handle);
    scheduler.CollectRequests();
    EXPECT_EQ(2, scheduler.GetRequestCount());
    EXPECT_TRUE(scheduler.GetRequest(0).shapes.empty());
    scheduler.ScheduleCarving();
    scheduler.CompleteAndApply();
    EXPECT_EQ(host.baked[0]->aligned, host.Current(0, 0)->data);
    EXPECT_EQ(host.baked[1]->aligned, host.Current(1, 0)->data);
    EXPECT_TRUE(Walkable(host.mesh, 16.5f, 8));
}

// A batch collected while the previous one is still scheduled keeps its tiles: scheduling applies
// only the finished batch, never the new requests whose results are not computed yet.
TEST(CarvingScheduler, CollectingDuringAScheduledBatchKeepsTheTiles)
{
    TestCarveHost host(2);
    CarvingScheduler scheduler(&host);
    TestObstacle obstacle;
    obstacle.shape = Box(8, 1, 8, 1, 1, 1);
    int handle = -1;
    scheduler.RegisterObstacle(&obstacle, handle);
    scheduler.CollectRequests();
    scheduler.ScheduleCarving();

    obstacle.shape = Box(16, 1, 8, 1, 1, 1);
    ++obstacle.version;
    scheduler.CollectRequests();
    EXPECT_EQ(3, scheduler.GetRequestCount()); // one scheduled, two waiting
    scheduler.ScheduleCarving();
    EXPECT_EQ(2, scheduler.GetRequestCount()); // the first batch applied, the second scheduled
    EXPECT_FALSE(Walkable(host.mesh, 8, 8));
    scheduler.CompleteAndApply();
    EXPECT_EQ(0, scheduler.GetRequestCount());

    ASSERT_NE(nullptr, host.Current(0, 0));
    ASSERT_NE(nullptr, host.Current(1, 0));
    EXPECT_TRUE(Walkable(host.mesh, 8, 8));
    EXPECT_TRUE(Walkable(host.mesh, 4, 4));
    EXPECT_TRUE(Walkable(host.mesh, 28, 4));
    EXPECT_FALSE(Walkable(host.mesh, 15.5f, 8));
    EXPECT_FALSE(Walkable(host.mesh, 16.5f, 8));

    // Scheduling with nothing new collected leaves the scheduled batch alone.
    obstacle.shape = Box(24, 1, 8, 1, 1, 1);
    ++obstacle.version;
    scheduler.CollectRequests();
    scheduler.ScheduleCarving();
    const int scheduled = scheduler.GetRequestCount();
    scheduler.ScheduleCarving();
    EXPECT_EQ(scheduled, scheduler.GetRequestCount());
    scheduler.CompleteAndApply();
    EXPECT_TRUE(Walkable(host.mesh, 16.5f, 8));
    EXPECT_FALSE(Walkable(host.mesh, 24, 8));
}

// With the job system the carve jobs run in the background: the mesh changes only when the
// batch is completed and applied, and a scheduler destroyed before that frees the new tiles
// without touching its host.
TEST(CarvingScheduler, BackgroundBatchIsAppliedOnlyWhenCompleted)
{
    JobScheduler::Create(2);
    {
        TestCarveHost host(2);
        TestObstacle obstacle;
        obstacle.shape = Box(8, 1, 8, 1, 1, 1);
        {
            CarvingScheduler scheduler(&host);
            int handle = -1;
            scheduler.RegisterObstacle(&obstacle, handle);
            scheduler.CollectRequests();
            scheduler.ScheduleCarving();
            EXPECT_EQ(0, host.removes + host.adds + host.restores);
            EXPECT_TRUE(Walkable(host.mesh, 8, 8));
            scheduler.CompleteAndApply();
            EXPECT_EQ(1, host.adds);
            EXPECT_FALSE(Walkable(host.mesh, 8, 8));

            obstacle.shape = Box(24, 1, 8, 1, 1, 1);
            ++obstacle.version;
            scheduler.CollectRequests();
            scheduler.ScheduleCarving();
        }
        EXPECT_EQ(1, host.adds); // the second batch never reached the mesh
        EXPECT_FALSE(Walkable(host.mesh, 8, 8));
        EXPECT_TRUE(Walkable(host.mesh, 24, 8));
    }
    JobScheduler::Destroy();
}

TEST(CarvingScheduler, NewSurfaceIsCarvedAndShapeOrderDoesNotMatter)
{
    TestCarveHost host(1);
    CarvingScheduler scheduler(&host);
    TestObstacle a, b;
    a.shape = Box(5, 1, 5, 1, 1, 1);
    b.shape = Capsule(11, 1, 10, 1, 1);
    int ha, hb;
    scheduler.RegisterObstacle(&a, ha);
    scheduler.RegisterObstacle(&b, hb);
    scheduler.CollectRequests();
    scheduler.ScheduleCarving();
    scheduler.CompleteAndApply();
    const dtMeshTile* t = host.Current(0, 0);
    const std::vector<unsigned char> first(t->data, t->data + t->dataSize);

    scheduler.MarkSurfaceLoaded(0);
    scheduler.CollectRequests();
    ASSERT_EQ(1, scheduler.GetRequestCount()); // carved again because the surface is new
    std::swap(const_cast<CarveRequest&>(scheduler.GetRequest(0)).shapes[0],
              const_cast<CarveRequest&>(scheduler.GetRequest(0)).shapes[1]);
    scheduler.ScheduleCarving();
    scheduler.CompleteAndApply();
    t = host.Current(0, 0);
    EXPECT_EQ(first, std::vector<unsigned char>(t->data, t->data + t->dataSize));
}

namespace
{
float PolyArea(const DynamicMesh& m, int p)
{
    const DynamicMesh::Poly& poly = m.GetPoly(p);
    float a = 0.0f;
    for (int k = 1; k + 1 < poly.vertCount; ++k)
    {
        const Vector3f& v0 = m.GetVertex(poly.verts[0]);
        const Vector3f& v1 = m.GetVertex(poly.verts[k]);
        const Vector3f& v2 = m.GetVertex(poly.verts[k + 1]);
        a += 0.5f * TurnValue(Vector2f(v0.x, v0.z), Vector2f(v1.x, v1.z), Vector2f(v2.x, v2.z));
    }
    return a;
}

DynamicMesh SquareMesh()
{
    DynamicMesh m(0.001f);
    const Vector3f v[4] = { { 0, 0, 0 }, { 0, 0, 2 }, { 2, 0, 2 }, { 2, 0, 0 } };
    for (const Vector3f& p : v)
        m.AddVertex(p);
    const uint16_t idx[4] = { 0, 1, 2, 3 };
    m.AddPolygon(idx, 4, 0);
    return m;
}
} // namespace

TEST(DynamicMesh, HullInsideRemovesHalfCutKeepsTheRest)
{
    DynamicMesh::DetailHull all;
    all.polys.push_back(0);
    const Plane box[4] = { Plane(-1, 0, 0, -5), Plane(1, 0, 0, -5), Plane(0, 0, -1, -5), Plane(0, 0, 1, -5) };
    for (const Plane& p : box)
        all.planes.push_back(p);
    DynamicMesh inside = SquareMesh();
    EXPECT_TRUE(inside.ClipPolys(&all, 1));
    EXPECT_EQ(0, inside.GetPolyCount());

    // Keep x < 1: the hull is x >= 1 (within the far box).
    DynamicMesh::DetailHull half;
    half.polys.push_back(0);
    half.planes.push_back(Plane(-1, 0, 0, 1));
    for (const Plane& p : box)
        half.planes.push_back(p);
    DynamicMesh m = SquareMesh();
    ASSERT_TRUE(m.ClipPolys(&half, 1));
    m.Cleanup();
    float area = 0.0f;
    for (int p = 0; p < m.GetPolyCount(); ++p)
    {
        EXPECT_EQ(1, m.GetPoly(p).carved);
        EXPECT_GT(PolyArea(m, p), 0.0f);
        for (int k = 0; k < m.GetPoly(p).vertCount; ++k)
            EXPECT_LE(m.GetVertex(m.GetPoly(p).verts[k]).x, 1.0f + 1e-5f);
        area += PolyArea(m, p);
    }
    EXPECT_NEAR(2.0f, area, 1e-4f);

    // A hull listing other source polygons leaves this one alone.
    DynamicMesh other = SquareMesh();
    half.polys[0] = 7;
    EXPECT_FALSE(other.ClipPolys(&half, 1));
    EXPECT_EQ(1, other.GetPolyCount());
}

TEST(DynamicMesh, WeldingReusesNearVertices)
{
    DynamicMesh m(0.01f);
    const int a = m.FindOrAddVertex(Vector3f(0.001f, 0, 0));
    EXPECT_EQ(a, m.FindOrAddVertex(Vector3f(-0.004f, 0, 0.002f))); // other side of zero, same cell
    EXPECT_NE(a, m.FindOrAddVertex(Vector3f(0.02f, 0, 0)));
    EXPECT_EQ(2, m.GetVertCount());
}

// A distance within the tolerance of a plane counts as on it: a polygon lying within the
// tolerance stays whole, one beyond it is outside the hull.
TEST(DynamicMesh, DistancesWithinTheToleranceCountAsOnThePlane)
{
    DynamicMesh mesh(0.001f);
    const Vector3f tri[3] = { { 0, 0, 0 }, { 0, 0, 1 }, { 1, 0, 0 } };
    const struct
    {
        float offset; // the plane is y + offset = 0
        int expected; // vertices of the inside part
    } cases[] = { { 0.0005f, 3 }, { -0.0005f, 3 }, { -0.002f, 3 }, { 0.002f, 0 } };
    for (const auto& c : cases)
    {
        const Plane plane(0, 1, 0, c.offset);
        Vector3f q[DynamicMesh::kMaxClipVerts];
        uint8_t labels[DynamicMesh::kMaxClipVerts];
        ASSERT_EQ(c.expected, mesh.ClipPolygonToHull(tri, 3, &plane, 1, q, labels)) << c.offset;
        for (int k = 0; k < c.expected; ++k)
        {
            EXPECT_EQ(k, labels[k]) << c.offset;
            EXPECT_EQ(tri[k].x, q[k].x) << c.offset;
            EXPECT_EQ(tri[k].z, q[k].z) << c.offset;
        }
    }
}

// A hull whose inside part of the polygon is one vertex: the rest is a fan from that vertex, and
// the two triangles next to it, which have no area, are left out.
TEST(DynamicMesh, AHullTouchingOneVertexLeavesAFanWithoutItsFlatTriangles)
{
    DynamicMesh m = SquareMesh();
    // x >= 2 and z >= 2, within a far box: the square's corner (2, 2) only.
    DynamicMesh::DetailHull corner;
    corner.polys.push_back(0);
    const Plane planes[4] = { Plane(-1, 0, 0, 2), Plane(0, 0, -1, 2), Plane(1, 0, 0, -5), Plane(0, 0, 1, -5) };
    for (const Plane& p : planes)
        corner.planes.push_back(p);

    const Vector3f square[4] = { m.GetVertex(0), m.GetVertex(1), m.GetVertex(2), m.GetVertex(3) };
    Vector3f q[DynamicMesh::kMaxClipVerts];
    uint8_t labels[DynamicMesh::kMaxClipVerts];
    ASSERT_EQ(1, m.ClipPolygonToHull(square, 4, corner.planes.data(), 4, q, labels));
    EXPECT_EQ(2.0f, q[0].x);
    EXPECT_EQ(2.0f, q[0].z);
    DynamicMesh::Piece fan[8];
    const int n = m.TriangulateOutside(square, 4, q, 1, labels, corner.planes.data(), fan, 8);
    ASSERT_EQ(2, n);
    for (int i = 0; i < n; ++i)
    {
        const Vector3f& a = fan[i].v[0];
        EXPECT_EQ(2.0f, a.x);
        EXPECT_EQ(2.0f, a.z);
        EXPECT_GT(TurnValue(Vector2f(a.x, a.z), Vector2f(fan[i].v[1].x, fan[i].v[1].z), Vector2f(fan[i].v[2].x, fan[i].v[2].z)), 0.0f);
    }

    // In the mesh the fan replaces the square and covers all of it again.
    ASSERT_TRUE(m.ClipPolys(&corner, 1));
    m.Cleanup();
    float area = 0.0f;
    for (int p = 0; p < m.GetPolyCount(); ++p)
    {
        EXPECT_EQ(1, m.GetPoly(p).carved);
        EXPECT_EQ(0, m.GetSourceId(p));
        area += PolyArea(m, p);
    }
    EXPECT_NEAR(4.0f, area, 1e-5f);
}

// Clean-up removes a sliver left between two polygons after collapsing its short edge in every
// polygon, so that the two then share an edge and become neighbours.
TEST(DynamicMesh, CleanupCollapsesASliverIntoItsNeighboursAndLinksThem)
{
    for (const bool sliver : { false, true })
    {
        DynamicMesh m(0.01f);
        // The left square as two triangles; the right quad starts a hair to the right of the
        // square's corner (2, 0), the sliver fills the gap.
        const Vector3f v[7] = { { 0, 0, 0 }, { 0, 0, 2 }, { 2, 0, 2 }, { 2, 0, 0 }, { 2.00005f, 0, 0 }, { 4, 0, 2 }, { 4, 0, 0 } };
        for (const Vector3f& p : v)
            m.AddVertex(p);
        const uint16_t left1[3] = { 0, 1, 2 }, left2[3] = { 0, 2, 3 }, right[4] = { 4, 2, 5, 6 }, thin[3] = { 3, 2, 4 };
        m.AddPolygon(left1, 3, 0);
        m.AddPolygon(left2, 3, 1);
        m.AddPolygon(right, 4, 2);
        if (sliver)
            m.AddPolygon(thin, 3, 3);
        m.Cleanup();

        ASSERT_EQ(3, m.GetPolyCount()) << sliver;
        EXPECT_EQ(sliver ? 6 : 7, m.GetVertCount()) << sliver;
        EXPECT_EQ(2, m.GetPoly(0).neis[2]) << sliver; // the two triangles, whatever else
        EXPECT_EQ(1, m.GetPoly(1).neis[0]) << sliver;
        EXPECT_EQ(sliver ? 3 : 0, m.GetPoly(1).neis[1]) << sliver;
        EXPECT_EQ(sliver ? 2 : 0, m.GetPoly(2).neis[0]) << sliver;
        for (int p = 0; p < 3; ++p)
            EXPECT_EQ(p, m.GetSourceId(p)) << sliver;
    }
}
