#include "Runtime/Navigation/NavMesh.h"
#include "Runtime/Navigation/NavMeshQuery.h"
#include "Runtime/Navigation/Tests/NavTestTileBuilder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cmath>

namespace
{
// 2 x 2 tiles of 16 units, 8 quads of 2 units per side: a 32 x 32 floor. A wall fills x 14..18
// for z below 24, so paths from the west half to the east half go round its north end.
struct WallWorld : ::testing::Test
{
    TestNavWorld world;
    dtQueryFilter filter;
    const float ext[3] = { 1, 2, 1 };

    void SetUp() override
    {
        world.Build(2, 2, 8, 16.0f, [](float x, float z) { return x > 14 && x < 18 && z < 24; });
        ASSERT_NE(nullptr, world.query);
    }
    NavPolyRef PolyAt(float x, float z, float* pt = nullptr)
    {
        const float p[3] = { x, 0, z };
        NavPolyRef r = 0;
        float tmp[3];
        world.query->findNearestPoly(p, ext, &filter, &r, pt ? pt : tmp);
        return r;
    }
    std::vector<NavPolyRef> FindPath(NavPolyRef s, NavPolyRef e, const float* sp, const float* ep, NavStatus* st = nullptr,
                                     int step = 65535)
    {
        dtNavMeshQuery* q = world.query;
        NavStatus status = q->StartPathSearch(s, e, sp, ep, &filter);
        while (NavStatusInProgress(status))
            status = q->ContinuePathSearch(step, nullptr);
        int len = 0;
        status = q->FinishPathSearch(&len);
        std::vector<NavPolyRef> path(256);
        int n = 0;
        status = q->CopyPathResult(path.data(), &n, int(path.size()));
        if (st)
            *st = status;
        path.resize(size_t(n));
        return path;
    }
    bool Linked(NavPolyRef a, NavPolyRef b)
    {
        for (const NavLink* l = world.mesh->GetFirstLink(a); l; l = world.mesh->NextLink(l))
            if (l->target == b)
                return true;
        return false;
    }
};
} // namespace

TEST_F(WallWorld, NearestPolygonAndHeights)
{
    float pt[3];
    const NavPolyRef r = PolyAt(5.0f, 5.3f, pt);
    ASSERT_NE(0u, r);
    EXPECT_FLOAT_EQ(5.0f, pt[0]);
    EXPECT_FLOAT_EQ(0.0f, pt[1]);
    EXPECT_FLOAT_EQ(5.3f, pt[2]);

    // Inside the wall: the nearest point lies on the wall's side.
    const NavPolyRef w = PolyAt(15.2f, 10.0f, pt);
    ASSERT_NE(0u, w);
    EXPECT_FLOAT_EQ(14.0f, pt[0]);

    const float far[3] = { 100, 0, 100 };
    NavPolyRef none = 1;
    float np[3] = { 9, 9, 9 };
    EXPECT_EQ(kNavSuccess, world.query->findNearestPoly(far, ext, &filter, &none, np));
    EXPECT_EQ(0u, none);
    EXPECT_EQ(0.0f, np[0] + np[1] + np[2]);

    dtQueryFilter none2;
    none2.includeMask = 0;
    EXPECT_EQ(0u, [&] { NavPolyRef x; world.query->findNearestPoly(far, ext, &none2, &x, np); return x; }());
}

// Polygons in the order the mesh hands them to a query, for tie checks.
struct CollectOrder : dtQueryCallback
{
    std::vector<NavPolyRef> refs;
    void HandlePolygons(const dtMeshTile*, const NavPolyRef* r, const NavPoly* const*, int count) override
    {
        refs.insert(refs.end(), r, r + count);
    }
};

TEST_F(WallWorld, EqualDistancesKeepTheFirstPolygonFound)
{
    // On the edge shared by two quads both are at distance 0.
    const float p[3] = { 4, 0, 5 }, small[3] = { 0.1f, 1, 0.1f };
    CollectOrder order;
    world.mesh->CollectPolygons(p, small, &order);
    ASSERT_GE(order.refs.size(), 2u);
    NavPolyRef r = 0;
    float pt[3];
    ASSERT_EQ(kNavSuccess, world.query->findNearestPoly(p, small, &filter, &r, pt));
    EXPECT_EQ(order.refs[0], r);
}

// One tile of 4 x 4 quads, 4 units each, on a slope y = x / 4, with an off-mesh link from
// (2, 2) to (10, 2) across it.
struct SlopeWorld : ::testing::Test
{
    dtNavMesh mesh;
    dtNavMeshQuery* query = nullptr;
    std::vector<int> cellPoly;
    NavPolyRef link = 0;
    void SetUp() override
    {
        ASSERT_EQ(kNavSuccess, mesh.Init(TestNavParams()));
        QuadGridDesc d;
        d.height = [](float x, float) { return 0.25f * x; };
        d.detailSubdiv = 2;
        const std::vector<unsigned char> blob = BuildQuadGridTile(d, &cellPoly);
        unsigned char* data = CopyBlobForMesh(blob);
        NavPolyRef first = 0;
        ASSERT_EQ(kNavSuccess, mesh.AttachTile(data, int(blob.size()), kTileFreeData, 0, &first));
        NavOffMeshConnectionParams p{};
        p.start[0] = 2; p.start[1] = 0.5f; p.start[2] = 2;
        p.end[0] = 10; p.end[1] = 2.5f; p.end[2] = 2;
        p.costOverride = -1;
        p.flags = 1;
        p.direction = 1;
        link = mesh.AttachOffMeshConnection(p);
        ASSERT_NE(0u, link);
        query = dtNavMeshQuery::Create(&mesh, 64);
        ASSERT_NE(nullptr, query);
    }
    void TearDown() override { dtNavMeshQuery::Destroy(query); }
    NavPolyRef Cell(float x, float z)
    {
        const float p[3] = { x, 0.25f * x, z }, ext[3] = { 0.01f, 1, 0.01f };
        dtQueryFilter f;
        NavPolyRef r = 0;
        float pt[3];
        query->findNearestPoly(p, ext, &f, &r, pt);
        return r;
    }
};

TEST_F(SlopeWorld, SurfacePointsAndHeights)
{
    const NavPolyRef cell = Cell(1, 1); // the quad x 0..4, z 0..4
    ASSERT_NE(0u, cell);
    float out[3];
    // Above the polygon: its own (x, z), the detail surface's height.
    const float above[3] = { 3, 9, 1.5f };
    ASSERT_EQ(kNavSuccess, query->NearestPointOnPolygon(cell, above, out));
    EXPECT_FLOAT_EQ(3.0f, out[0]);
    EXPECT_NEAR(0.75f, out[1], 1e-5f);
    EXPECT_FLOAT_EQ(1.5f, out[2]);

    // Beside it: the nearest edge point, then the detail height found along the nearest detail edge.
    const float beside[3] = { 6, 9, 2 };
    ASSERT_EQ(kNavSuccess, query->NearestPointOnPolygon(cell, beside, out));
    EXPECT_NEAR(4.0f, out[0], 1e-5f);
    EXPECT_NEAR(1.0f, out[1], 1e-5f);
    EXPECT_NEAR(2.0f, out[2], 1e-5f);
    float h = 0;
    ASSERT_EQ(kNavSuccess, query->SamplePolyHeight(cell, beside, &h));
    EXPECT_NEAR(1.0f, h, 1e-5f);

    // The edge variant: the position itself inside, the edge point with edge heights outside.
    ASSERT_EQ(kNavSuccess, query->NearestPointOnPolygonEdge(cell, above, out));
    EXPECT_FLOAT_EQ(9.0f, out[1]);
    ASSERT_EQ(kNavSuccess, query->NearestPointOnPolygonEdge(cell, beside, out));
    EXPECT_NEAR(4.0f, out[0], 1e-5f);
    EXPECT_NEAR(1.0f, out[1], 1e-5f);
}

TEST_F(SlopeWorld, OffMeshLinksAnswerWithTheirEndpoints)
{
    float out[3];
    const float nearStart[3] = { 5, 0, 2 };
    ASSERT_EQ(kNavSuccess, query->NearestPointOnPolygon(link, nearStart, out));
    EXPECT_FLOAT_EQ(2.0f, out[0]);
    // Equally far from both snapped ends: the end wins, and never a point between.
    const float middle[3] = { 6, 1.5f, 2 };
    ASSERT_EQ(kNavSuccess, query->NearestPointOnPolygon(link, middle, out));
    EXPECT_FLOAT_EQ(10.0f, out[0]);
    ASSERT_EQ(kNavSuccess, query->NearestPointOnPolygonEdge(link, middle, out));
    EXPECT_FLOAT_EQ(10.0f, out[0]);

    // Height blends the snapped ends by the 3D distances to them.
    const float at[3] = { 4, 1, 2 };
    const float d0 = std::sqrt(4.0f + 0.25f), d1 = std::sqrt(36.0f + 2.25f);
    float h = 0;
    ASSERT_EQ(kNavSuccess, query->SamplePolyHeight(link, at, &h));
    EXPECT_NEAR(0.5f + d0 / (d0 + d1) * 2.0f, h, 1e-5f);

    // Invalid references.
    const NavPolyRef gone = link;
    ASSERT_EQ(kNavSuccess, mesh.DetachOffMeshConnection(link));
    EXPECT_TRUE(NavStatusFailed(query->NearestPointOnPolygon(gone, at, out)));
    EXPECT_TRUE(NavStatusDetail(query->NearestPointOnPolygonEdge(gone, at, out), kNavInvalidParam));
    EXPECT_TRUE(NavStatusDetail(query->SamplePolyHeight(gone, at, &h), kNavInvalidParam));
    EXPECT_TRUE(NavStatusDetail(query->NearestPointOnPolygon(0, at, out), kNavInvalidParam));
    EXPECT_TRUE(NavStatusDetail(query->SamplePolyHeight(0, at, &h), kNavInvalidParam));
}

// Allocation hooks that fail the n-th allocation from now (0: none) and count what is still held.
int g_FailAllocationAt = 0;
int g_LiveAllocations = 0;
void* FailingAlloc(size_t size)
{
    if (g_FailAllocationAt > 0 && --g_FailAllocationAt == 0)
        return nullptr;
    void* p = std::malloc(size);
    g_LiveAllocations += p != nullptr;
    return p;
}
void* FailingRealloc(void* p, size_t size) { return std::realloc(p, size); }
void CountingFree(void* p)
{
    g_LiveAllocations -= p != nullptr;
    std::free(p);
}

TEST(NavQueryCreation, NodeCountLimitsAndAllocationFailures)
{
    dtNavMesh mesh;
    ASSERT_EQ(kNavSuccess, mesh.Init(TestNavParams()));
    for (int bad : { 1, 3, 65536 })
    {
        NavStatus status = 0;
        EXPECT_EQ(nullptr, dtNavMeshQuery::Create(&mesh, bad, &status)) << bad;
        EXPECT_TRUE(NavStatusFailed(status) && NavStatusDetail(status, kNavInvalidParam)) << bad;
    }
    for (int good : { 0, 4, 65535 })
    {
        NavStatus status = 0;
        dtNavMeshQuery* q = dtNavMeshQuery::Create(&mesh, good, &status);
        EXPECT_NE(nullptr, q) << good;
        EXPECT_EQ(kNavSuccess, status) << good;
        dtNavMeshQuery::Destroy(q);
    }

    // Every allocation of a full query failing in turn: no query, out of memory, nothing held.
    static const NavAllocHooks hooks{ FailingAlloc, FailingRealloc, CountingFree, FailingAlloc, CountingFree };
    SetNavAllocHooks(&hooks);
    g_LiveAllocations = 0;
    g_FailAllocationAt = 0;
    dtNavMeshQuery::Destroy(dtNavMeshQuery::Create(&mesh, 4096));
    EXPECT_EQ(0, g_LiveAllocations);
    for (int failing = 1; failing <= 12; ++failing) // a full query makes 11 allocations
    {
        g_FailAllocationAt = failing;
        NavStatus status = 0;
        dtNavMeshQuery* q = dtNavMeshQuery::Create(&mesh, 4096, &status);
        const bool failed = g_FailAllocationAt == 0;
        EXPECT_EQ(failed, q == nullptr) << failing;
        EXPECT_EQ(failed, NavStatusFailed(status) && NavStatusDetail(status, kNavOutOfMemory)) << failing;
        dtNavMeshQuery::Destroy(q);
        EXPECT_EQ(0, g_LiveAllocations) << failing;
    }
    g_FailAllocationAt = 0;
    SetNavAllocHooks(nullptr);
}

TEST_F(WallWorld, PathGoesRoundTheWallAndIsContiguous)
{
    const float sp[3] = { 3, 0, 3 }, ep[3] = { 29, 0, 3 };
    NavStatus st;
    const std::vector<NavPolyRef> path = FindPath(PolyAt(3, 3), PolyAt(29, 3), sp, ep, &st);
    ASSERT_GE(path.size(), 2u);
    EXPECT_TRUE(NavStatusSucceeded(st));
    EXPECT_FALSE(st & kNavPartialResult);
    EXPECT_EQ(PolyAt(3, 3), path.front());
    EXPECT_EQ(PolyAt(29, 3), path.back());
    for (size_t i = 1; i < path.size(); ++i)
        EXPECT_TRUE(Linked(path[i - 1], path[i])) << i;
    // It must pass the wall's north end (cells x 14..18 at z >= 24).
    bool passedGap = false;
    for (NavPolyRef r : path)
        passedGap |= r == PolyAt(15, 25) || r == PolyAt(17, 25);
    EXPECT_TRUE(passedGap);

    // Sliced one iteration at a time gives the same corridor.
    EXPECT_EQ(path, FindPath(PolyAt(3, 3), PolyAt(29, 3), sp, ep, nullptr, 1));
}

TEST_F(WallWorld, PathSearchEdgeCases)
{
    const float sp[3] = { 3, 0, 3 }, ep[3] = { 3.5f, 0, 3.5f };
    dtNavMeshQuery* q = world.query;
    const NavPolyRef a = PolyAt(3, 3);

    // Same polygon: success at once, length 1, the start reference copied.
    EXPECT_EQ(kNavSuccess, q->StartPathSearch(a, a, sp, ep, &filter));
    int len = 0;
    EXPECT_TRUE(NavStatusSucceeded(q->FinishPathSearch(&len)));
    EXPECT_EQ(1, len);
    NavPolyRef out[4] = {};
    int n = 0;
    EXPECT_TRUE(NavStatusSucceeded(q->CopyPathResult(out, &n, 4)));
    EXPECT_EQ(1, n);
    EXPECT_EQ(a, out[0]);

    // Invalid references and a filtered start.
    EXPECT_EQ(kNavFailure | kNavInvalidParam, q->StartPathSearch(0, a, sp, ep, &filter));
    EXPECT_EQ(kNavFailure | kNavInvalidParam, q->StartPathSearch(a | 0xFFFF, a, sp, ep, &filter));
    dtQueryFilter closed;
    closed.includeMask = 2;
    EXPECT_EQ(kNavFailure, q->StartPathSearch(a, PolyAt(29, 3), sp, ep, &closed));

    // Zero iterations: still in progress.
    const float ep2[3] = { 29, 0, 3 };
    ASSERT_EQ(kNavInProgress, q->StartPathSearch(a, PolyAt(29, 3), sp, ep2, &filter));
    int done = -1;
    EXPECT_EQ(kNavInProgress, q->ContinuePathSearch(0, &done));
    EXPECT_EQ(0, done);

    // A buffer exactly as long as the path still reports buffer-too-small.
    NavStatus st;
    const std::vector<NavPolyRef> full = FindPath(a, PolyAt(29, 3), sp, ep2, &st);
    EXPECT_FALSE(st & kNavBufferTooSmall);
    q->StartPathSearch(a, PolyAt(29, 3), sp, ep2, &filter);
    q->ContinuePathSearch(65535, nullptr);
    q->FinishPathSearch(&len);
    EXPECT_EQ(int(full.size()), len);
    std::vector<NavPolyRef> exact(full.size());
    st = q->CopyPathResult(exact.data(), &n, int(exact.size()));
    EXPECT_TRUE(st & kNavBufferTooSmall);
    EXPECT_EQ(full, exact);
}

TEST(NavPathSearch, UnreachableEndGivesPartialPathToNearestExplored)
{
    TestNavWorld world;
    // A full-height wall at x 14..18: the east half is unreachable.
    world.Build(2, 2, 8, 16.0f, [](float x, float) { return x > 14 && x < 18; });
    dtQueryFilter f;
    const float ext[3] = { 1, 2, 1 };
    const float sp[3] = { 3, 0, 9 }, ep[3] = { 29, 0, 9 };
    NavPolyRef s, e;
    float tmp[3];
    world.query->findNearestPoly(sp, ext, &f, &s, tmp);
    world.query->findNearestPoly(ep, ext, &f, &e, tmp);
    EXPECT_EQ(kNavInProgress, world.query->StartPathSearch(s, e, sp, ep, &f));
    const NavStatus st = world.query->ContinuePathSearch(65535, nullptr);
    EXPECT_TRUE(NavStatusSucceeded(st));
    int len;
    EXPECT_TRUE(world.query->FinishPathSearch(&len) & kNavPartialResult);
    std::vector<NavPolyRef> path(static_cast<size_t>(len));
    int n;
    world.query->CopyPathResult(path.data(), &n, len);
    NavPolyRef nearest;
    const float wallSide[3] = { 13, 0, 9 };
    world.query->findNearestPoly(wallSide, ext, &f, &nearest, tmp);
    EXPECT_EQ(nearest, path.back());
}

TEST(NavPathSearch, OneWayOffMeshConnectionOnlyFromItsStart)
{
    TestNavWorld world;
    world.Build(2, 1, 8, 16.0f, [](float x, float) { return x > 14 && x < 18; });
    NavOffMeshConnectionParams p{};
    p.start[0] = 13; p.start[2] = 5;
    p.end[0] = 19; p.end[2] = 5;
    p.costOverride = -1;
    p.flags = 1;
    p.area = 0;
    const NavPolyRef con = world.mesh->AttachOffMeshConnection(p);
    ASSERT_NE(0u, con);
    dtQueryFilter f;
    const float ext[3] = { 1, 2, 1 };
    auto search = [&](const float* sp, const float* ep) {
        NavPolyRef s, e;
        float tmp[3];
        world.query->findNearestPoly(sp, ext, &f, &s, tmp);
        world.query->findNearestPoly(ep, ext, &f, &e, tmp);
        world.query->StartPathSearch(s, e, sp, ep, &f);
        world.query->ContinuePathSearch(65535, nullptr);
        int len;
        return world.query->FinishPathSearch(&len);
    };
    const float west[3] = { 3, 0, 5 }, east[3] = { 29, 0, 5 };
    EXPECT_FALSE(search(west, east) & kNavPartialResult);
    EXPECT_TRUE(search(east, west) & kNavPartialResult);

    // Off-mesh area above 31 folds into the 32-entry cost table.
    f.areaCost[1] = 5.0f;
    ASSERT_EQ(kNavSuccess, world.mesh->DetachOffMeshConnection(con));
    p.area = 33;
    const NavPolyRef con2 = world.mesh->AttachOffMeshConnection(p);
    EXPECT_FLOAT_EQ(5.0f, world.query->GetCostFactor(con2, &f));
}

TEST_F(WallWorld, CornerPathFollowsTheWallEnd)
{
    const float sp[3] = { 3, 0, 3 }, ep[3] = { 29, 0, 3 };
    const std::vector<NavPolyRef> path = FindPath(PolyAt(3, 3), PolyAt(29, 3), sp, ep);
    float pts[8 * 3];
    uint8_t flags[8];
    NavPolyRef refs[8];
    int n = 0;
    const NavStatus st =
        world.query->BuildCornerPath(sp, ep, path.data(), int(path.size()), pts, flags, refs, &n, 8);
    EXPECT_TRUE(NavStatusSucceeded(st));
    // The grid corridor is a staircase, so the funnel may add corners of its own; the wall's two
    // north corners must be among them, in order, between the start and end flags.
    ASSERT_GE(n, 4);
    EXPECT_EQ(kCornerStart, flags[0]);
    EXPECT_EQ(kCornerEnd, flags[n - 1]);
    EXPECT_EQ(0u, refs[n - 1]);
    EXPECT_FLOAT_EQ(29, pts[(n - 1) * 3]);
    int wallCorner = -1;
    for (int i = 1; i + 1 < n; ++i)
    {
        EXPECT_EQ(0, flags[i]);
        if (pts[i * 3] == 14 && pts[i * 3 + 2] == 24)
            wallCorner = i;
    }
    ASSERT_GT(wallCorner, 0);
    EXPECT_FLOAT_EQ(18, pts[(wallCorner + 1) * 3]);
    EXPECT_FLOAT_EQ(24, pts[(wallCorner + 1) * 3 + 2]);

    // One polygon: start and end. A two-point buffer that fits exactly says so.
    const float ep2[3] = { 3.5f, 0, 3.5f };
    const NavPolyRef one = path[0];
    EXPECT_EQ(kNavSuccess | kNavBufferTooSmall, world.query->BuildCornerPath(sp, ep2, &one, 1, pts, flags, refs, &n, 2));
    EXPECT_EQ(2, n);
    EXPECT_EQ(kCornerStart, flags[0]);
    EXPECT_EQ(kCornerEnd, flags[1]);
    // An end equal to the start replaces the start corner.
    EXPECT_TRUE(NavStatusSucceeded(world.query->BuildCornerPath(sp, sp, &one, 1, pts, flags, refs, &n, 4)));
    EXPECT_EQ(1, n);
    EXPECT_EQ(kCornerEnd, flags[0]);
    const NavPolyRef zero = 0;
    EXPECT_EQ(kNavFailure | kNavInvalidParam, world.query->BuildCornerPath(sp, ep, &zero, 1, pts, flags, refs, &n, 4));
}

TEST_F(WallWorld, CastRayStopsAtWallsAndEndsInsideStart)
{
    NavRayHit hit;
    NavPolyRef visited[32];
    int n = 0;
    const NavPolyRef s = PolyAt(3, 3);
    const float a[3] = { 3, 0, 3 }, inside[3] = { 3.5f, 0, 3.2f };
    EXPECT_EQ(kNavSuccess, world.query->CastRay(s, a, inside, &filter, &hit, visited, &n, 32));
    EXPECT_EQ(1.0f, hit.t);
    EXPECT_EQ(s, hit.lastPoly);
    EXPECT_EQ(s, hit.polyBeyond);
    EXPECT_EQ(1, n);

    const float b[3] = { 12.5f, 0, 10.5f }, c[3] = { 16.5f, 0, 10.5f };
    EXPECT_EQ(kNavSuccess, world.query->CastRay(PolyAt(12.5f, 10.5f), b, c, &filter, &hit, visited, &n, 32));
    EXPECT_NEAR(0.375f, hit.t, 1e-5f);
    EXPECT_EQ(0u, hit.polyBeyond);
    EXPECT_EQ(PolyAt(12.5f, 10.5f), hit.lastPoly);
    EXPECT_NEAR(-1.0f, hit.normalX, 1e-6f);
    EXPECT_NEAR(1.5f, hit.pathCost, 1e-4f); // cost sum 0.375 x ray length 4

    // A polygon the filter excludes stops the ray and is reported beyond it.
    TestNavWorld w2;
    w2.Build(1, 1, 8, 16.0f);
    dtQueryFilter f2;
    f2.includeMask = 1;
    const float p0[3] = { 1, 0, 1 }, p1[3] = { 9, 0, 1 };
    NavPolyRef start;
    float tmp[3];
    w2.query->findNearestPoly(p0, ext, &f2, &start, tmp);
    world.mesh->GetPolyFlags(start);
    NavPolyRef blocked;
    const float bp[3] = { 5, 0, 1 };
    w2.query->findNearestPoly(bp, ext, &f2, &blocked, tmp);
    // Flip the flags of the middle polygon through its blob.
    const dtMeshTile* tile = nullptr;
    const NavPoly* poly = nullptr;
    w2.mesh->ResolveRef(blocked, &tile, &poly);
    ASSERT_NE(nullptr, poly);
    const_cast<NavPoly*>(poly)->flags = 2;
    EXPECT_EQ(kNavSuccess, w2.query->CastRay(start, p0, p1, &f2, &hit, visited, &n, 32));
    EXPECT_EQ(blocked, hit.polyBeyond);
    EXPECT_NEAR(0.375f, hit.t, 1e-5f);
}

TEST_F(WallWorld, SlideAlongSurfaceStopsAtTheWall)
{
    const float sp[3] = { 12.5f, 0, 10.5f }, ep[3] = { 16, 0, 11 };
    float result[3];
    NavPolyRef visited[16];
    int n = 0;
    EXPECT_EQ(kNavSuccess, world.query->SlideAlongSurface(PolyAt(12.5f, 10.5f), sp, ep, &filter, result, visited, &n, 16));
    EXPECT_FLOAT_EQ(14.0f, result[0]);
    EXPECT_FLOAT_EQ(11.0f, result[2]);
    ASSERT_GE(n, 1);
    EXPECT_EQ(PolyAt(12.5f, 10.5f), visited[0]);
    EXPECT_EQ(PolyAt(13, 11), visited[n - 1]);

    // Reaching a neighbour polygon: the end itself.
    const float ep2[3] = { 12.5f, 0, 13 };
    EXPECT_EQ(kNavSuccess, world.query->SlideAlongSurface(PolyAt(12.5f, 10.5f), sp, ep2, &filter, result, visited, &n, 16));
    EXPECT_FLOAT_EQ(13.0f, result[2]);
    EXPECT_EQ(2, n);
    EXPECT_EQ(kNavSuccess | kNavBufferTooSmall,
              world.query->SlideAlongSurface(PolyAt(12.5f, 10.5f), sp, ep2, &filter, result, visited, &n, 1));
}

TEST_F(WallWorld, WallSegmentsAndNearbyPolygons)
{
    float segs[16 * 6];
    NavPolyRef refs[16];
    int n = 0;
    // Cell (6, 4) of tile 0 touches the wall on its east side (x = 14).
    const NavPolyRef r = PolyAt(13, 9);
    EXPECT_EQ(kNavSuccess, world.query->CollectWallSegments(r, &filter, segs, nullptr, &n, 16));
    ASSERT_EQ(1, n);
    EXPECT_FLOAT_EQ(14, segs[0]);
    EXPECT_FLOAT_EQ(14, segs[3]);
    EXPECT_EQ(kNavSuccess, world.query->CollectWallSegments(r, &filter, segs, refs, &n, 16));
    EXPECT_EQ(4, n);

    // A border edge with a joined neighbour tile: the portal with its reference, no wall.
    const NavPolyRef border = PolyAt(15, 25); // tile (0, 1) cell (7, 4): east edge on the tile border
    EXPECT_EQ(kNavSuccess, world.query->CollectWallSegments(border, &filter, segs, refs, &n, 16));
    int portals = 0;
    for (int i = 0; i < n; ++i)
        portals += refs[i] != 0;
    EXPECT_EQ(3, portals); // west, north and the east tile; the south side is the wall
    EXPECT_EQ(4, n);

    NavPolyRef near[16], parents[16];
    const float c[3] = { 3, 0, 3 };
    EXPECT_EQ(kNavSuccess, world.query->CollectNearbyPolygons(PolyAt(3, 3), c, &filter, near, parents, &n, 16, 1.5f));
    EXPECT_EQ(9, n); // the 3 x 3 block: diagonal portals lie 1.41 from the centre
    EXPECT_EQ(kNavSuccess, world.query->CollectNearbyPolygons(PolyAt(3, 3), c, &filter, near, parents, &n, 16, 1.2f));
    EXPECT_EQ(5, n);
    EXPECT_EQ(0u, parents[0]);
    EXPECT_EQ(kNavSuccess | kNavBufferTooSmall,
              world.query->CollectNearbyPolygons(PolyAt(3, 3), c, &filter, near, parents, &n, 2, 1.5f));
    EXPECT_EQ(2, n);
}

// The slide keeps exploring while its queue has room (its taken front is reused): along a strip
// of 56 quads, more than the queue holds but within the node pool, it reaches its end point.
TEST(NavLocalSearch, SlideFollowsAStripLongerThanItsQueue)
{
    TestNavWorld world;
    world.Build(4, 1, 8, 16.0f, [](float x, float z) { return z > 4 || x > 56; });
    ASSERT_NE(nullptr, world.query);
    dtQueryFilter filter;
    const float ext[3] = { 0.5f, 2, 0.5f };
    const float start[3] = { 1, 0, 1 }, end[3] = { 55, 0, 3 };
    NavPolyRef startRef = 0;
    float pt[3];
    world.query->findNearestPoly(start, ext, &filter, &startRef, pt);
    ASSERT_NE(0u, startRef);
    float result[3];
    NavPolyRef visited[64];
    int n = 0;
    EXPECT_EQ(kNavSuccess, world.query->SlideAlongSurface(startRef, start, end, &filter, result, visited, &n, 64));
    EXPECT_FLOAT_EQ(result[0], 55.0f);
    EXPECT_FLOAT_EQ(result[2], 3.0f);
    EXPECT_GE(n, 28); // one quad per step along the strip at least
}
