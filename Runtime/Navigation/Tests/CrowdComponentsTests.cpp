/*
 * Exercises the crowd and carving building blocks one at a time: the neighbour grid, wall list,
 * velocity sampler, path corridor, path request slot and obstacle footprints. Tests that need a
 * navigation mesh build their own small TestNavWorld, so polygon refs and edits made in one test
 * do not reach another. Expected numbers follow from the geometry passed to Build: 8 cells over 16
 * units gives square polygons 2 units wide. The allocation hooks and the g_FailRealloc flag are
 * state outside any one test, so the test that changes them puts them back at its end.
 */
#include "Runtime/Navigation/Carving/ObstacleShape.h"
#include "Runtime/Navigation/Crowd/NearbyWalls.h"
#include "Runtime/Navigation/Crowd/NeighbourHashGrid.h"
#include "Runtime/Navigation/Crowd/PathRequestSlot.h"
#include "Runtime/Navigation/Crowd/PolygonCorridor.h"
#include "Runtime/Navigation/Crowd/VelocitySampler.h"
#include "Runtime/Navigation/NavMesh.h"
#include "Runtime/Navigation/NavMeshAlloc.h"
#include "Runtime/Navigation/Tests/NavTestTileBuilder.h"

#include <gtest/gtest.h>

#include <climits>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <memory>

namespace
{
// Squared distance on the ground plane: index 1, the height, is left out.
float Dist2DSqrHelper(const float* a, const float* b)
{
    return (a[0] - b[0]) * (a[0] - b[0]) + (a[2] - b[2]) * (a[2] - b[2]);
}
} // namespace

// ---- proximity grid ---------------------------------------------------------------------------

namespace
{
// Grids come from NeighbourHashGrid::Create and go back through Destroy, so a unique_ptr with the
// default delete would not match.
struct GridDeleter
{
    void operator()(NeighbourHashGrid* g) const { NeighbourHashGrid::Destroy(g); }
};
using GridPtr = std::unique_ptr<NeighbourHashGrid, GridDeleter>;
// items is the size of the entry pool. Clear sets a cell size of 1 unit, which the cell counts in
// the grid tests rely on.
GridPtr MakeGrid(int items)
{
    GridPtr g(NeighbourHashGrid::Create());
    // EXPECT rather than ASSERT, because gtest's fatal assertions need a function that returns
    // void.
    EXPECT_TRUE(g->Init(items));
    g->Clear(1.0f, 1.0f);
    return g;
}
} // namespace

TEST(NeighbourHashGrid, QueriesDeduplicateAndRespectBounds)
{
    GridPtr g = MakeGrid(64);
    uint16_t ids[16];
    EXPECT_EQ(0, g->QueryItems(0, 0, 5, 5, ids, 16)); // nothing added yet
    // 0.5 to 1.5 touches cells 0 and 1 on both axes, so one item takes 2 x 2 = 4 pool entries.
    // GetItemCount counts those entries, not distinct ids, while a query over all four cells
    // reports id 7 once.
    g->AddItem(7, 0.5f, 0.5f, 1.5f, 1.5f);             // spans four cells
    EXPECT_EQ(4, g->GetItemCount());
    ASSERT_EQ(1, g->QueryItems(0, 0, 2, 2, ids, 16));
    EXPECT_EQ(7, ids[0]);
    EXPECT_EQ(0, g->QueryItems(10, 10, 12, 12, ids, 16));

    // A single cell returns its items most recent first.
    g->AddItem(8, 0.2f, 0.2f, 0.3f, 0.3f);
    // Matching is by cell, not by exact box: item 7 starts at 0.5, outside this query, yet it is
    // returned because it shares cell (0, 0).
    ASSERT_EQ(2, g->QueryItems(0.1f, 0.1f, 0.4f, 0.4f, ids, 16));
    EXPECT_EQ(8, ids[0]);
    EXPECT_EQ(7, ids[1]);

    g->Clear(1.0f, 1.0f);
    EXPECT_EQ(0, g->QueryItems(0, 0, 2, 2, ids, 16));
}

TEST(NeighbourHashGrid, SpiralKeepsTheCentreWhenFull)
{
    GridPtr g = MakeGrid(64);
    g->AddItem(1, 0.1f, 0.1f, 0.2f, 0.2f);   // cell (0, 0)
    g->AddItem(2, 2.1f, 2.1f, 2.2f, 2.2f);   // cell (2, 2): the centre of the query below
    g->AddItem(3, 4.1f, 4.1f, 4.2f, 4.2f);   // cell (4, 4)
    uint16_t ids[1];
    // The query covers cells 0 to 4 on both axes but has room for one id. Scanning outwards from
    // the centre finds item 2 first; a scan from the low corner would return item 1.
    ASSERT_EQ(1, g->QueryItems(0, 0, 4.5f, 4.5f, ids, 1));
    EXPECT_EQ(2, ids[0]);

    // A full pool drops the rest silently.
    GridPtr small = MakeGrid(3);
    // The box covers ten cells in one row, but only three entries fit the pool.
    small->AddItem(1, 0, 0, 9.5f, 0.5f);
    EXPECT_EQ(3, small->GetItemCount());
}

// ---- local boundary -----------------------------------------------------------------------------

TEST(NearbyWalls, KeepsTheEightNearestSorted)
{
    NearbyWalls w;
    w.Reset();
    EXPECT_EQ(FLT_MAX, w.center[0]);
    // The first eight values fill the list. Then 6 pushes out 9, and 4 pushes out 8, which leaves
    // 0.5 to 7.
    const float ds[10] = { 5, 1, 9, 3, 7, 2, 8, 0.5f, 6, 4 };
    for (float d : ds)
    {
        // The distance is repeated as the x of the first end point, so the checks below also show
        // that each segment's points move together with its distance during sorting.
        const float seg[6] = { d, 0, 0, d, 0, 1 };
        w.InsertWall(d, seg);
    }
    ASSERT_EQ(8, w.segmentCount);
    const float want[8] = { 0.5f, 1, 2, 3, 4, 5, 6, 7 };
    for (int i = 0; i < 8; ++i)
    {
        EXPECT_EQ(want[i], w.segments[i].distance);
        EXPECT_EQ(want[i], w.segments[i].points[0]);
    }
}

TEST(NearbyWalls, UpdateFindsWallsAndExcludedAreas)
{
    TestNavWorld world;
    world.Build(1, 1, 8, 16.0f, [](float x, float) { return x > 10; });
    dtQueryFilter f;
    // At x = 9 the agent is in the middle of the cell from 8 to 10, exactly 1 unit from both its
    // west and east edges, and both lie within the 1.5 range used below.
    const float pos[3] = { 9, 0, 5 }, ext[3] = { 1, 1, 1 };
    NavPolyRef ref;
    float pt[3];
    world.query->findNearestPoly(pos, ext, &f, &ref, pt);
    NearbyWalls w;
    w.Reset();
    w.Update(ref, pos, 1.5f, world.query, &f);
    ASSERT_GE(w.segmentCount, 1);
    EXPECT_FLOAT_EQ(1.0f, w.segments[0].distance); // the wall at x = 10
    for (int i = 1; i < w.segmentCount; ++i)
        EXPECT_LE(w.segments[i - 1].distance, w.segments[i].distance);

    // Excluding the polygon west of the agent turns its shared edge into a wall.
    dtQueryFilter g;
    const float west[3] = { 7, 0, 5 };
    NavPolyRef westRef;
    world.query->findNearestPoly(west, ext, &f, &westRef, pt);
    const dtMeshTile* tile = nullptr;
    const NavPoly* poly = nullptr;
    world.mesh->ResolveRef(westRef, &tile, &poly);
    ASSERT_NE(nullptr, poly);
    // The polygon is edited in place, so it stays linked in the mesh and only the filter rejects
    // it: flags 2 share no bit with includeMask 1. westRef has to be looked up before this, while
    // the polygon still has its built flags.
    const_cast<NavPoly*>(poly)->flags = 2;
    g.includeMask = 1;
    w.Update(ref, pos, 1.5f, world.query, &g);
    EXPECT_FLOAT_EQ(1.0f, w.segments[0].distance);
    EXPECT_FLOAT_EQ(1.0f, w.segments[1].distance); // x = 8 edge, now a wall
    // A zero ref has no polygon to search from, and the walls of the previous update must not
    // survive it.
    w.Update(0, pos, 1.5f, world.query, &g);
    EXPECT_EQ(0, w.segmentCount);
}

// ---- obstacle avoidance sampling ----------------------------------------------------------------

TEST(VelocitySampler, EmptySurroundingsKeepDesiredVelocity)
{
    VelocitySampler s;
    const float pos[3] = { 0, 0, 0 }, vel[3] = { 0, 0, 0 }, des[3] = { 1, 0, 0 };
    s.Reset(pos, 0.5f, 2.0f);
    const float a[3] = { 5, 0, -1 }, b[3] = { 5, 0, 1 }, he[3] = { 1, 1, 1 }, up[3] = { 0, 1, 0 };
    s.AddCapsuleObstacle(a, he, up, vel); // circles and a rect ...
    float out[3];
    EXPECT_GT(s.GetCircleCount(), 0);
    VelocitySampler t;
    t.Reset(pos, 0.5f, 2.0f);
    (void)b;
    // With nothing added since Reset, the sampler evaluates no candidates and hands back the
    // desired velocity unchanged.
    EXPECT_EQ(0, t.SampleVelocity(vel, des, out, AvoidanceSettings(), 1.0f, 2.0f));
    EXPECT_EQ(1.0f, out[0]);

    AvoidanceSettings flat;
    // Depth 0 also yields zero samples, but with obstacles present the result is not the desired
    // velocity: (1, 0, 0) comes back with x = 0.7 and z = -0.04.
    flat.depth = 0;
    s.AddAgentCircle(a, vel, 0.5f, 1.0f);
    EXPECT_EQ(0, s.SampleVelocity(vel, des, out, flat, 1.0f, 2.0f));
    EXPECT_FLOAT_EQ(0.7f, out[0]);
    EXPECT_FLOAT_EQ(-0.04f, out[2]);
}

TEST(VelocitySampler, AvoidsAHeadOnAgentAndCapsLists)
{
    VelocitySampler s;
    const float pos[3] = { 0, 0, 0 }, vel[3] = { 1, 0, 0 }, des[3] = { 1, 0, 0 };
    // The two centres start 2 units apart and close at a speed of 2, so holding course would bring
    // them together after 1 time unit.
    const float other[3] = { 2, 0, 0 }, ovel[3] = { -1, 0, 0 };
    s.Reset(pos, 0.5f, 2.0f);
    s.AddAgentCircle(other, ovel, 0.5f, 0.5f);
    float out[3];
    const int n = s.SampleVelocity(vel, des, out, AvoidanceSettings(), 1.0f, 2.0f);
    EXPECT_GT(n, 1);
    EXPECT_LT(out[0], 0.75f); // gives way instead of keeping the collision course
    // Compared as squares, which saves the root; 0.002 is slack for rounding above the speed limit
    // of 1.
    EXPECT_LE(out[0] * out[0] + out[2] * out[2], 1.002f * 1.002f);

    // Together with the agent above this makes 111 additions, and those past kMaxItems are
    // dropped. The loop has to grow if kMaxItems is ever raised above 111.
    for (int i = 0; i < 110; ++i)
        s.AddAgentCircle(other, ovel, 0.5f, 0.5f);
    EXPECT_EQ(int(VelocitySampler::kMaxItems), s.GetCircleCount());
}

TEST(VelocitySampler, WallAheadSlowsTheAgent)
{
    VelocitySampler s;
    const float pos[3] = { 0, 0, 0 }, vel[3] = { 1, 0, 0 }, des[3] = { 1, 0, 0 };
    // Wall across the path at x = 0.6, wound so the agent is on its front side.
    const float p[3] = { 0.6f, 0, 1 }, q[3] = { 0.6f, 0, -1 };
    s.Reset(pos, 0.5f, 2.0f);
    s.AddWall(q, p); // seen from the back: ignored
    EXPECT_EQ(0, s.GetWallCount());
    s.AddWall(p, q);
    ASSERT_EQ(1, s.GetWallCount());
    float out[3];
    // The wall is the sampler's only obstacle, so any slowdown comes from it.
    s.SampleVelocity(vel, des, out, AvoidanceSettings(), 1.0f, 2.0f);
    EXPECT_LT(out[0], 0.9f);
}

// ---- path corridor ---------------------------------------------------------------------------------

TEST(PolygonCorridor, MergesStayWithinCapacity)
{
    NavPolyRef path[8] = { 1, 2, 3, 4, 5, 0, 0, 0 };
    const NavPolyRef visited[4] = { 1, 2, 3, 9 };
    // Start moved: the walk 1-2-3-9 ended on 9, which is not on the path; 3 is the furthest match.
    EXPECT_EQ(4, PolygonCorridor::MergeStartMoved(path, 5, 8, visited, 4));
    // The part of the walk after the match goes in front, and the path continues from the match: 1
    // and 2 are dropped, 9 is put before 3, 4, 5.
    EXPECT_EQ((std::vector<NavPolyRef>{ 9, 3, 4, 5 }), std::vector<NavPolyRef>(path, path + 4));
    // A capacity too small for the walk keeps only what fits.
    NavPolyRef tiny[2] = { 1, 2 };
    const NavPolyRef walk[4] = { 1, 7, 8, 9 };
    // The walk matches at 1, so a full merge would need five entries: the three new ones plus 1
    // and 2. The count must stop at the capacity of 2.
    EXPECT_EQ(2, PolygonCorridor::MergeStartMoved(tiny, 2, 2, walk, 4));

    NavPolyRef p2[4] = { 1, 2, 3, 4 };
    const NavPolyRef shortcut[3] = { 1, 7, 4 };
    // 4 is the furthest polygon found in both lists, so everything before it is replaced by the
    // shortcut's 1 and 7, and the path shrinks from four entries to three.
    EXPECT_EQ(3, PolygonCorridor::MergeShortcut(p2, 4, 4, shortcut, 3));
    EXPECT_EQ((std::vector<NavPolyRef>{ 1, 7, 4 }), std::vector<NavPolyRef>(p2, p2 + 3));

    NavPolyRef p3[2] = { 5, 6 };
    const NavPolyRef many[6] = { 1, 2, 3, 4, 6, 9 };
    // The match at 6 would put four entries in front of it, five in all, for an array of two.
    EXPECT_EQ(2, PolygonCorridor::MergeShortcut(p3, 2, 2, many, 6));
}

namespace
{
// The hooks are plain function pointers that carry no state, so the switch has to live outside the
// test.
bool g_FailRealloc = false;
void* TestAlloc(size_t s) { return malloc(s); }
// Returning null without touching p mimics a failed realloc, where the old block stays valid and
// is still owned by the caller.
void* TestRealloc(void* p, size_t s) { return g_FailRealloc ? nullptr : realloc(p, s); }
void TestFree(void* p) { free(p); }
} // namespace

TEST(PolygonCorridor, AssignNeverWritesPastTheArray)
{
    TestNavWorld world;
    world.Build(1, 1, 8, 16.0f);
    NavAllocHooks hooks{ TestAlloc, TestRealloc, TestFree, TestAlloc, TestFree };
    // The world is built before the hooks go in and destroyed after they are reset, while the
    // corridor lives in the inner scope, so its memory is taken and returned under the same hooks.
    SetNavAllocHooks(&hooks);
    {
        PolygonCorridor c;
        ASSERT_TRUE(c.Init(world.mesh, 4));
        // OR-ing a polygon index into the tile's base ref gives that polygon's ref. All 40 entries
        // are the same polygon, so a path cut to 4 entries still ends under the target and the
        // height check holds.
        std::vector<NavPolyRef> refs(40, world.mesh->TileRefAt(0, 0, 0) | 3);
        const float target[3] = { 7, 5, 1 };
        g_FailRealloc = true;
        // Growing from 4 to 40 fails here, yet the call succeeds: the corridor keeps its old array
        // and stores only the first 4 refs.
        EXPECT_EQ(kNavSuccess, c.AssignCorridor(target, world.query, refs.data(), 40, false));
        g_FailRealloc = false;
        EXPECT_EQ(4, c.GetCapacity());
        EXPECT_EQ(4, c.GetPathCount());
        EXPECT_FLOAT_EQ(0.0f, c.GetTarget()[1]); // height sampled on the last polygon
        EXPECT_EQ(kNavSuccess, c.AssignCorridor(target, world.query, refs.data(), 40, true));
        EXPECT_EQ(40, c.GetCapacity());
        EXPECT_TRUE(c.IsPartial());
        c.Release();
    }
    SetNavAllocHooks(nullptr);
}

TEST(PolygonCorridor, AdvanceCornersStalenessAndTopology)
{
    TestNavWorld world;
    // The blocked strip straddles the border between the two tiles at x = 16 and is open only from
    // z = 12, so the path must bend around it and the corridor has real corners to find.
    world.Build(2, 1, 8, 16.0f, [](float x, float z) { return x > 14 && x < 18 && z < 12; });
    dtQueryFilter f;
    const float ext[3] = { 1, 1, 1 };
    const float sp[3] = { 3, 0, 3 }, ep[3] = { 29, 0, 3 };
    NavPolyRef s, e;
    float tmp[3];
    world.query->findNearestPoly(sp, ext, &f, &s, tmp);
    world.query->findNearestPoly(ep, ext, &f, &e, tmp);
    // The sliced search must run in this order: start, continue, finish, then copy. The large
    // iteration budget lets a single continue call complete it.
    world.query->StartPathSearch(s, e, sp, ep, &f);
    world.query->ContinuePathSearch(65535, nullptr);
    int len;
    world.query->FinishPathSearch(&len);
    NavPolyRef path[64];
    int n;
    world.query->CopyPathResult(path, &n, 64);

    PolygonCorridor c;
    ASSERT_TRUE(c.Init(world.mesh, 32));
    c.Reset(s, sp);
    c.AssignCorridor(ep, world.query, path, n, false);
    EXPECT_FALSE(c.IsStale());

    // Same x/z, other height: nothing moves.
    const float up[3] = { 3, 5, 3 };
    c.AdvancePosition(up, world.query, &f);
    EXPECT_EQ(0.0f, c.GetPosition()[1]);
    // Moving from x = 3 to x = 5 crosses the cell edge at x = 4, so the polygon left behind falls
    // off the front of the path.
    const float step[3] = { 5, 0, 3 };
    EXPECT_TRUE(NavStatusSucceeded(c.AdvancePosition(step, world.query, &f)));
    EXPECT_FLOAT_EQ(5.0f, c.GetPosition()[0]);
    EXPECT_LT(c.GetPathCount(), n);

    float pts[12];
    uint8_t flags[4];
    NavPolyRef refs[4];
    int nc;
    EXPECT_TRUE(NavStatusSucceeded(c.CollectCorners(pts, flags, refs, &nc, 4, world.query)));
    ASSERT_GE(nc, 1);
    // The limit is squared, so the first corner must be more than 0.01 units away; a corner on top
    // of the agent would give no direction to steer in.
    EXPECT_GT(Dist2DSqrHelper(pts, c.GetPosition()), 1e-4f);

    // The connection lies at x = 40, past the 32 units the two tiles cover. The corridor goes
    // stale because the mesh changed at all, not because its own polygons did.
    NavOffMeshConnectionParams p{};
    p.start[0] = 40; p.end[0] = 41; p.costOverride = -1; p.flags = 1;
    world.mesh->AttachOffMeshConnection(p);
    EXPECT_TRUE(c.IsStale());
    c.SetStale(false);
    EXPECT_FALSE(c.IsStale());

    PolygonCorridor two;
    two.Init(world.mesh, 4);
    two.AssignCorridor(ep, world.query, path, 2, false);
    // Two polygons are too short a path to have anything to shortcut.
    EXPECT_FALSE(two.OptimizeTopology(world.query, &f));
    two.Release();
    c.Release();
}

// ---- path request slot --------------------------------------------------------------------------

TEST(PathRequestSlot, HandlesFetchAndExpiry)
{
    TestNavWorld world;
    world.Build(1, 1, 8, 16.0f);
    PathRequestSlot slot;
    ASSERT_TRUE(slot.Init(4, 256, world.mesh));
    dtQueryFilter f;
    const NavPolyRef tile = world.mesh->TileRefAt(0, 0, 0);
    const float a[3] = { 1, 0, 1 }, b[3] = { 15, 0, 15 };
    const int h = slot.Request(tile | 0, tile | 63, a, b, &f);
    EXPECT_EQ(1, h);
    EXPECT_EQ(0, slot.Request(tile | 0, tile | 63, a, b, &f)); // busy
    int used = 0;
    // Each update advances the search by a bounded number of iterations, so the caller polls until
    // either end state shows.
    while (!(slot.GetStatus(h) & (kNavSuccess | kNavFailure)))
        slot.Update(10, &used);
    EXPECT_TRUE(NavStatusSucceeded(slot.GetStatus(h)));
    // Seven steps in x and seven in z plus the start polygon make 15. That exceeds the 4 given to
    // Init, so that number does not limit the result length.
    EXPECT_EQ(15, slot.GetResultCount(h)); // diagonal staircase over an 8 x 8 grid
    slot.ForgetMeshVersion(h);              // finished: no effect
    NavPolyRef out[32];
    int n = 0, version = -1;
    float end[3];
    // A wrong handle fails without consuming the result, which the next call still fetches.
    EXPECT_EQ(kNavFailure, slot.FetchResult(h + 1, out, &n, end, &version, 32));
    EXPECT_TRUE(NavStatusSucceeded(slot.FetchResult(h, out, &n, end, &version, 32)));
    EXPECT_EQ(15, n);
    EXPECT_EQ(int(world.mesh->GetChangeCounter()), version);
    EXPECT_EQ(tile | 63, out[n - 1]);

    // A finished request nobody fetches is dropped on the third update.
    const int h2 = slot.Request(tile | 0, tile | 0, a, a, &f);
    // This update leaves the request finished; the next two keep it, and the one after them frees
    // the handle.
    slot.Update(10, &used);
    EXPECT_TRUE(NavStatusSucceeded(slot.GetStatus(h2)));
    slot.Update(10, &used);
    slot.Update(10, &used);
    EXPECT_TRUE(NavStatusSucceeded(slot.GetStatus(h2)));
    slot.Update(10, &used);
    EXPECT_EQ(kNavFailure, slot.GetStatus(h2));

    // Handles run through the negatives and skip 0.
    slot.SetNextHandle(INT_MAX);
    // INT_MAX is followed by INT_MIN, so valid handles can be negative and callers may only
    // compare against 0, the busy answer. The slot holds one request at a time, hence the Cancel
    // between requests.
    EXPECT_EQ(INT_MAX, slot.Request(tile, tile, a, a, &f));
    slot.Cancel();
    EXPECT_EQ(INT_MIN, slot.Request(tile, tile, a, a, &f));
    slot.Cancel();
    slot.SetNextHandle(-1);
    EXPECT_EQ(-1, slot.Request(tile, tile, a, a, &f));
    slot.Cancel();
    EXPECT_EQ(1, slot.Request(tile, tile, a, a, &f));
}

// A result that cannot be trusted against the mesh as it is now comes with mesh version 0, so
// that the corridor it feeds counts as stale: a search that ran out of nodes, and one whose mesh
// version was forgotten while it ran. A fetch copies no more than the caller has room for.
TEST(PathRequestSlot, UntrustedResultsComeWithMeshVersionZero)
{
    TestNavWorld world;
    world.Build(1, 1, 8, 16.0f);
    const NavPolyRef tile = world.mesh->TileRefAt(0, 0, 0);
    const float a[3] = { 1, 0, 1 }, b[3] = { 15, 0, 15 };
    dtQueryFilter f;
    const int counter = int(world.mesh->GetChangeCounter());
    const struct
    {
        const char* name;
        // Eight nodes cannot hold a search whose full path is 15 polygons long.
        int maxNodes;
        bool forget;
        int expectedVersion;
        bool outOfNodes;
    } cases[] = {
        { "whole search", 256, false, counter, false },
        { "out of nodes", 8, false, 0, true },
        { "version forgotten while searching", 256, true, 0, false },
    };
    for (const auto& c : cases)
    {
        PathRequestSlot slot;
        ASSERT_TRUE(slot.Init(4, c.maxNodes, world.mesh)) << c.name;
        const int h = slot.Request(tile | 0, tile | 63, a, b, &f);
        int used = 0;
        // A single iteration keeps the search running, which matters because ForgetMeshVersion has
        // no effect on a finished one.
        slot.Update(1, &used);
        EXPECT_EQ(1, used) << c.name;
        ASSERT_TRUE(NavStatusInProgress(slot.GetStatus(h))) << c.name;
        if (c.forget)
            slot.ForgetMeshVersion(h);
        // The bound turns a search that never ends into a failed assertion instead of a hang.
        for (int i = 0; i < 1000 && !(slot.GetStatus(h) & (kNavSuccess | kNavFailure)); ++i)
            slot.Update(10, &used);
        const NavStatus finished = slot.GetStatus(h);
        // Running out of nodes still counts as success; the kNavOutOfNodes bit marks it, and
        // FetchResult passes that bit on.
        ASSERT_TRUE(NavStatusSucceeded(finished)) << c.name;
        EXPECT_EQ(c.outOfNodes, (finished & kNavOutOfNodes) != 0) << c.name;
        const int count = slot.GetResultCount(h);
        // The result must be longer than the fetch capacity of 2, or the truncation below would
        // not be tested.
        ASSERT_GT(count, 2) << c.name;

        NavPolyRef out[4] = { 0, 0, 0, 0 };
        int n = -1, version = -1;
        float end[3] = {};
        const NavStatus s = slot.FetchResult(h, out, &n, end, &version, 2);
        EXPECT_TRUE(NavStatusSucceeded(s)) << c.name;
        EXPECT_EQ(c.outOfNodes, (s & kNavOutOfNodes) != 0) << c.name;
        EXPECT_EQ(2, n) << c.name;
        EXPECT_EQ(tile | 0, out[0]) << c.name;
        EXPECT_EQ(0u, out[2]) << c.name; // nothing past the capacity
        EXPECT_EQ(c.expectedVersion, version) << c.name;
        // The end point is the requested goal even when the search stopped short of it.
        EXPECT_EQ(b[0], end[0]) << c.name;
        EXPECT_EQ(b[2], end[2]) << c.name;
        // Fetched: the slot is empty and takes the next request.
        EXPECT_EQ(kNavFailure, slot.GetStatus(h)) << c.name;
        EXPECT_EQ(h + 1, slot.Request(tile | 0, tile | 63, a, b, &f)) << c.name;
    }
}

// ---- obstacle shapes ---------------------------------------------------------------------------------

TEST(ObstacleShape, HullSliceAndPenetration)
{
    // The repeated (1, 0) and the point halfway along the bottom edge must both vanish, leaving
    // the four corners of the unit square.
    Vector2f pts[6] = { { 0, 0 }, { 1, 0 }, { 1, 0 }, { 0.5f, 0 }, { 1, 1 }, { 0, 1 } };
    Vector2f hull[7];
    ASSERT_EQ(4, ConvexHull2D(pts, 6, hull));
    // Adding 3 modulo 4 steps back one corner without a negative index. A strictly positive turn
    // everywhere means one winding direction and no collinear points left.
    for (int i = 0; i < 4; ++i)
        EXPECT_GT(TurnValue(hull[(i + 3) % 4], hull[i], hull[(i + 1) % 4]), 0.0f);

    Vector3f corners[8];
    // The box spans -1 to 1 in x and z and 0 to 2 in y, so the height bands below are measured
    // against a bottom at 0 and a top at 2.
    BoxCornersOf(corners, Vector3f(0, 1, 0), Vector3f(1, 1, 1), Vector3f(1, 0, 0), Vector3f(0, 1, 0), Vector3f(0, 0, 1));
    float depth;
    EXPECT_EQ(1, BoxFootprintPenetration(depth, corners, Vector3f(0.5f, 0, 0), 0.25f, 0.5f, 1.5f));
    EXPECT_FLOAT_EQ(0.75f, depth); // 0.5 to the facing edge + radius
    // The centre is 0.1 outside the face at x = 1, so the 0.25 radius still reaches 0.15 in. At x
    // = 2 the gap of 1 is more than the radius.
    EXPECT_EQ(1, BoxFootprintPenetration(depth, corners, Vector3f(1.1f, 0, 0), 0.25f, 0.5f, 1.5f));
    EXPECT_NEAR(0.15f, depth, 1e-5f);
    EXPECT_EQ(0, BoxFootprintPenetration(depth, corners, Vector3f(2.0f, 0, 0), 0.25f, 0.5f, 1.5f));
    // Corners exactly at the band limits are not cross-section points.
    EXPECT_EQ(0, BoxFootprintPenetration(depth, corners, Vector3f(0.5f, 0, 0), 0.25f, 0.0f, 2.0f));
    // A band that only grazes the box top gives no footprint.
    EXPECT_EQ(0, BoxFootprintPenetration(depth, corners, Vector3f(0, 0, 0), 0.25f, 2.0f, 3.0f));

    // The return value says how to read the outputs: 0 is no footprint, 1 a circle, 2 a circle
    // swept from p0 to p1.
    Vector2f p0, p1;
    float r;
    // Vertical capsule whose cap alone meets the band: a circle.
    EXPECT_EQ(1, CapsuleFootprint(p0, p1, r, Vector3f(0, 0, 0), Vector3f(1, 2, 1), Vector3f(0, 1, 0), 1.5f, 3.0f));
    // Half height 2 and radius 1 put the cap's centre at y = 1. The band starts 0.5 above it, so
    // the cut has radius sqrt(1 - 0.25), about 0.866.
    EXPECT_NEAR(std::sqrt(1.0f - 0.25f), r, 1e-5f);
    EXPECT_EQ(0, CapsuleFootprint(p0, p1, r, Vector3f(0, 0, 0), Vector3f(1, 2, 1), Vector3f(0, 1, 0), 2.5f, 3.0f));
    // Lying capsule cut through its middle: a swept circle.
    EXPECT_EQ(2, CapsuleFootprint(p0, p1, r, Vector3f(0, 0, 0), Vector3f(0.5f, 2, 0.5f), Vector3f(1, 0, 0), -1.0f, 1.0f));
    EXPECT_FLOAT_EQ(0.5f, r);
    // The first and third axes are swapped, so the extent 1 lies along world z and 3 along world
    // x.
    const Vector3f b = BoxBoundsHalfExtents(Vector3f(1, 2, 3), Vector3f(0, 0, 1), Vector3f(0, 1, 0), Vector3f(1, 0, 0));
    EXPECT_EQ(Vector3f(3, 2, 1), b);
    EXPECT_EQ(Vector3f(0.5f, 2, 0.5f), CapsuleBoundsHalfExtents(Vector3f(0.5f, 2, 0.5f), Vector3f(0, 1, 0)));
}
