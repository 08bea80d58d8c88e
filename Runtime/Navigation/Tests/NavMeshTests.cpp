/*
 * Builds small grid tiles in memory, attaches them to a mesh and checks what the mesh derives from
 * them: links across tile borders, off-mesh connections, box queries and per-edge neighbours. The
 * tests lean on how a reference is put together. A tile reference carries polygon index 0, so
 * OR-ing in an index names one of its polygons, and a salt in it makes references stale once their
 * tile is detached. A mesh needs Init before the first attach. Attach and detach also alter what
 * stays behind, so several tests look at the surviving tile or connection afterwards.
 */
#include "Runtime/Navigation/NavMesh.h"
#include "Runtime/Navigation/NavMeshAlloc.h"
#include "Runtime/Navigation/NavMeshQuery.h"
#include "Runtime/Navigation/Tests/NavTestTileBuilder.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace
{
// Keeps the size of each batch apart from the references, so a test can check both how results
// were split and what they were.
struct CountingCallback : dtQueryCallback
{
    std::vector<int> batches;
    std::vector<NavPolyRef> refs;
    void HandlePolygons(const dtMeshTile*, const NavPolyRef* r, const NavPoly* const*, int count) override
    {
        batches.push_back(count);
        refs.insert(refs.end(), r, r + count);
    }
};

// Walks the polygon's link list. The default side of -2 switches the filter off; other values must
// match the link's side exactly.
int CountLinks(const dtNavMesh& mesh, NavPolyRef ref, int side = -2)
{
    int n = 0;
    for (const NavLink* l = mesh.GetFirstLink(ref); l; l = mesh.NextLink(l))
        if (side == -2 || l->side == side)
            ++n;
    return n;
}

struct TwoTiles : ::testing::Test
{
    dtNavMesh mesh;
    TileBlob a{ BuildQuadGridTile(Desc(0, 0.0f)) };
    TileBlob b{ BuildQuadGridTile(Desc(1, 0.0f)) };
    NavPolyRef refA = 0, refB = 0;

    // Captures y by value because the height function is called after Desc has returned.
    static QuadGridDesc Desc(int x, float y)
    {
        QuadGridDesc d;
        d.tileX = x;
        d.cells = 2;
        d.height = [y](float, float) { return y; };
        return d;
    }
    void SetUp() override { ASSERT_EQ(kNavSuccess, mesh.Init(TestNavParams())); }
    void AttachBoth()
    {
        ASSERT_EQ(kNavSuccess, mesh.AttachTile(a.aligned, a.size, 0, 0, &refA));
        ASSERT_EQ(kNavSuccess, mesh.AttachTile(b.aligned, b.size, 0, 0, &refB));
    }
};
} // namespace

TEST_F(TwoTiles, BorderLinksJoinBothWaysAndGoOnDetach)
{
    AttachBoth();
    // Tile 0 cell (1, j) is polygon j*2+1; its east edge faces tile 1 cell (0, j) = polygon j*2.
    const NavPolyRef eastA = refA | 1, westB = refB | 0;
    // Each direction is a link of its own: side 0 on the east edge, side 4 on the west edge facing
    // it.
    EXPECT_EQ(1, CountLinks(mesh, eastA, 0));
    EXPECT_EQ(1, CountLinks(mesh, westB, 4));
    const NavLink* l = mesh.GetFirstLink(eastA);
    // The polygon also has links to neighbours inside its own tile, so the border link need not
    // come first in the list.
    while (l && l->side != 0)
        l = mesh.NextLink(l);
    ASSERT_NE(nullptr, l);
    EXPECT_EQ(westB, l->target);
    // Both tiles have two cells along the border, so the edges coincide and the portal spans the
    // full 0 to 255 range.
    EXPECT_EQ(0, l->portalMin);
    EXPECT_EQ(255, l->portalMax);

    unsigned char* data = nullptr;
    int size = 0;
    // The tile was attached without kTileFreeData, so detaching hands the same buffer back. It
    // must also remove the link held by the tile that stays.
    ASSERT_EQ(kNavSuccess, mesh.DetachTile(refB, &data, &size));
    EXPECT_EQ(b.aligned, data);
    EXPECT_EQ(b.size, size);
    EXPECT_EQ(0, CountLinks(mesh, eastA, 0));
    EXPECT_FALSE(mesh.IsValidRef(westB));
    EXPECT_EQ(nullptr, mesh.TileByRef(refB));
    EXPECT_EQ(kNavFailure | kNavInvalidParam, mesh.DetachTile(refB, nullptr, nullptr));
}

TEST_F(TwoTiles, SameSurfaceTwiceFailsOtherSurfaceIsNotJoined)
{
    ASSERT_EQ(kNavSuccess, mesh.AttachTile(a.aligned, a.size, 0, 0, &refA));
    EXPECT_EQ(kNavFailure, mesh.AttachTile(a.aligned, a.size, 0, 0, nullptr));
    // These blobs do join when both are on surface 0, as AttachBoth shows; here only the surface
    // number 7 keeps them apart.
    ASSERT_EQ(kNavSuccess, mesh.AttachTile(b.aligned, b.size, 0, 7, &refB));
    EXPECT_EQ(0, CountLinks(mesh, refA | 1, 0));
    EXPECT_EQ(refB, mesh.TileRefAt(1, 0, 7));
    EXPECT_EQ(0u, mesh.TileRefAt(1, 0, 0));
}

TEST_F(TwoTiles, HeightStepJoinsWithinCellSize)
{
    const float cs = TestNavParams().cellSize;
    struct Case
    {
        float dy;
        bool joined;
    };
    // The limit is inclusive: a step of exactly one cell size still joins, one percent more does
    // not.
    for (const Case c : { Case{ cs, true }, Case{ cs * 1.01f, false }, Case{ 0.0f, true } })
    {
        SCOPED_TRACE(c.dy);
        dtNavMesh m;
        m.Init(TestNavParams());
        TileBlob hb{ BuildQuadGridTile(Desc(1, c.dy)) };
        NavPolyRef ra, rb;
        ASSERT_EQ(kNavSuccess, m.AttachTile(a.aligned, a.size, 0, 0, &ra));
        ASSERT_EQ(kNavSuccess, m.AttachTile(hb.aligned, hb.size, 0, 0, &rb));
        EXPECT_EQ(c.joined ? 1 : 0, CountLinks(m, ra | 1, 0));
    }
}

TEST(NavMesh, SaltMovesOnReuseAndWrapsToOne)
{
    dtNavMesh mesh;
    mesh.Init(TestNavParams());
    TileBlob t{ BuildQuadGridTile(QuadGridDesc{}) };
    NavPolyRef first = 0;
    ASSERT_EQ(kNavSuccess, mesh.AttachTile(t.aligned, t.size, 0, 0, &first));
    EXPECT_EQ(1u, DecodeRefSalt(first));
    NavPolyRef ref = first;
    for (int i = 0; i < 0xFFFF; ++i)
    {
        ASSERT_EQ(kNavSuccess, mesh.DetachTile(ref, nullptr, nullptr));
        ASSERT_EQ(kNavSuccess, mesh.AttachTile(t.aligned, t.size, 0, 0, &ref));
        // The last pass is left out because the salt is back at 1 there, which makes the first
        // reference match the tile again.
        if (i < 0xFFFE)
        {
            ASSERT_EQ(nullptr, mesh.TileByRef(first)) << i;
        }
    }
    // 0xFFFF detaches: salts 2 .. 0xFFFF, then wrap to 1.
    EXPECT_EQ(1u, DecodeRefSalt(ref));
    // The same slot is reused throughout, so the salt alone told the old references from the new
    // ones.
    EXPECT_EQ(DecodeRefTile(first), DecodeRefTile(ref));
}

TEST(NavMesh, CollectPolygonsBatchesOf32)
{
    for (bool bv : { true, false })
    {
        dtNavMesh mesh;
        mesh.Init(TestNavParams());
        QuadGridDesc d;
        d.cells = 6;
        d.withBVTree = bv;
        d.blocked = [](int i, int j) { return j == 5 && i < 3; }; // 36 - 3 = 33 polygons
        TileBlob t{ BuildQuadGridTile(d) };
        ASSERT_EQ(kNavSuccess, mesh.AttachTile(t.aligned, t.size, 0, 0, nullptr));
        CountingCallback cb;
        // The box reaches from -1 to 17 in x and z, past the whole 16-unit tile, so all 33
        // polygons are hit: one full batch and one left over.
        const float c[3] = { 8, 0, 8 }, e[3] = { 9, 1, 9 };
        EXPECT_EQ(kNavSuccess, mesh.CollectPolygons(c, e, &cb));
        EXPECT_EQ((std::vector<int>{ 32, 1 }), cb.batches);

        // With nothing in range the query still succeeds, but the callback is not called at all,
        // not even with a count of 0.
        CountingCallback none;
        const float far[3] = { 100, 0, 100 }, small[3] = { 1, 1, 1 };
        EXPECT_EQ(kNavSuccess, mesh.CollectPolygons(far, small, &none));
        EXPECT_TRUE(none.batches.empty());
    }
}

TEST(NavMesh, CollectPolygonsSameAnswerWithAndWithoutTree)
{
    std::vector<NavPolyRef> results[2];
    for (int bv = 0; bv < 2; ++bv)
    {
        dtNavMesh mesh;
        mesh.Init(TestNavParams());
        QuadGridDesc d;
        d.cells = 8;
        d.withBVTree = bv == 1;
        TileBlob t{ BuildQuadGridTile(d) };
        ASSERT_EQ(kNavSuccess, mesh.AttachTile(t.aligned, t.size, 0, 0, nullptr));
        CountingCallback cb;
        const float c[3] = { 5.1f, 0, 9.3f }, e[3] = { 2.5f, 1, 1.0f };
        mesh.CollectPolygons(c, e, &cb);
        // The two searches may visit polygons in different orders, and std::includes needs sorted
        // ranges. The references compare across the two meshes because each holds the same single
        // tile in a fresh mesh.
        std::sort(cb.refs.begin(), cb.refs.end());
        results[bv] = cb.refs;
    }
    // x in [2.6, 7.6] -> columns 1..3; z in [8.3, 10.3] -> rows 4..5 (cell size 2). The tree
    // works on quantised boxes, so it may hand out a few more, never fewer.
    EXPECT_EQ(6u, results[0].size());
    EXPECT_TRUE(std::includes(results[1].begin(), results[1].end(), results[0].begin(), results[0].end()));
}

TEST(NavMesh, OffMeshConnectionJoinsLaterAndOneWayLinksOnlyFromStart)
{
    dtNavMesh mesh;
    mesh.Init(TestNavParams());
    TileBlob a{ BuildQuadGridTile(QuadGridDesc{}) };
    QuadGridDesc far;
    // Tile 3 covers x 48 to 64, so the connection's end at x = 50 has no ground until this tile is
    // attached.
    far.tileX = 3;
    TileBlob b{ BuildQuadGridTile(far) };
    NavPolyRef ra, rb;
    ASSERT_EQ(kNavSuccess, mesh.AttachTile(a.aligned, a.size, 0, 0, &ra));

    NavOffMeshConnectionParams p{};
    p.start[0] = 14; p.start[2] = 2;
    p.end[0] = 50; p.end[2] = 2;
    p.radius = 0.5f;
    p.costOverride = -1;
    p.direction = 0; // one way
    p.flags = 1;
    p.area = 33;
    const uint32_t before = mesh.GetChangeCounter();
    const NavPolyRef con = mesh.AttachOffMeshConnection(p);
    ASSERT_NE(0u, con);
    EXPECT_EQ(kPolyKindOffMesh, DecodeRefKind(con));
    EXPECT_EQ(before + 1, mesh.GetChangeCounter());
    // The pointer is read again after later attaches and detaches, since the mesh updates the
    // connection's end polygons in place.
    const NavOffMeshConnection* c = mesh.GetOffMeshConnection(con);
    EXPECT_NE(0u, c->startPoly);
    EXPECT_EQ(0u, c->endPoly);

    ASSERT_EQ(kNavSuccess, mesh.AttachTile(b.aligned, b.size, 0, 0, &rb));
    EXPECT_NE(0u, c->endPoly);
    EXPECT_EQ(rb, TileRefOf(c->endPoly));
    // One way: the start polygon links to the connection, the end polygon does not.
    EXPECT_EQ(1, CountLinks(mesh, c->startPoly, kNavLinkSideInternal) - 2); // two internal neighbours
    int endToCon = 0;
    for (const NavLink* l = mesh.GetFirstLink(c->endPoly); l; l = mesh.NextLink(l))
        endToCon += l->target == con;
    EXPECT_EQ(0, endToCon);

    float s[3], e[3];
    // The endpoints come in travel order. Entering from the end polygon puts x = 50 first, even
    // though the connection is one way.
    EXPECT_EQ(kNavSuccess, mesh.GetOffMeshConnectionEndpoints(c->endPoly, con, s, e));
    EXPECT_FLOAT_EQ(50, s[0]);
    // Losing the ground under one end only clears that end; the connection itself lives on until
    // it is detached below.
    ASSERT_EQ(kNavSuccess, mesh.DetachTile(rb, nullptr, nullptr));
    EXPECT_EQ(0u, c->endPoly);

    ASSERT_EQ(kNavSuccess, mesh.DetachOffMeshConnection(con));
    EXPECT_FALSE(mesh.IsValidRef(con));
    EXPECT_EQ(kNavFailure | kNavInvalidParam, mesh.DetachOffMeshConnection(con));
    EXPECT_EQ(kNavFailure | kNavInvalidParam, mesh.SetOffMeshConnectionCost(con, 2.0f));
}

TEST(NavMesh, GetPolyEdgesReportsNeighboursPerEdge)
{
    dtNavMesh mesh;
    mesh.Init(TestNavParams());
    QuadGridDesc d;
    d.cells = 2;
    TileBlob t{ BuildQuadGridTile(d) };
    NavPolyRef tr;
    ASSERT_EQ(kNavSuccess, mesh.AttachTile(t.aligned, t.size, 0, 0, &tr));
    float verts[6 * 3];
    // Two neighbour slots per edge, matching the last argument of the call, so edge i starts at
    // index i * 2.
    NavPolyRef neis[6 * 2];
    ASSERT_EQ(4, mesh.GetPolyEdges(tr | 0, verts, neis, 2));
    EXPECT_EQ(0u, neis[0 * 2]);          // west border, nothing attached
    EXPECT_EQ(tr | 2, neis[1 * 2]);      // north neighbour
    EXPECT_EQ(tr | 1, neis[2 * 2]);      // east neighbour
    EXPECT_EQ(0u, neis[3 * 2]);
    // The tile has only polygons 0 to 3, so index 99 yields no edges.
    EXPECT_EQ(0, mesh.GetPolyEdges(tr | 99, verts, neis, 2));
}

TEST(NavMesh, AllocationHooksAreUsed)
{
    // The counters are static because lambdas without captures are needed to convert to plain
    // function pointers. They are reset since static values outlast one run of the test.
    static int allocs = 0, frees = 0;
    allocs = frees = 0;
    NavAllocHooks hooks{};
    hooks.alloc = [](size_t s) { ++allocs; return malloc(s); };
    // Not counted: resizing an existing block leaves the number of blocks to free unchanged.
    hooks.realloc = [](void* p, size_t s) { return realloc(p, s); };
    hooks.free = [](void* p) { ++frees; free(p); };
    SetNavAllocHooks(&hooks);
    {
        // The inner scope destroys the mesh while the hooks are still set, so its frees are
        // counted before the totals are compared.
        dtNavMesh mesh;
        mesh.Init(TestNavParams());
        dtNavMeshQuery* q = dtNavMeshQuery::Create(&mesh, 64);
        dtNavMeshQuery::Destroy(q);
    }
    EXPECT_GT(allocs, 3);
    EXPECT_EQ(allocs, frees);

    // The mesh object itself lives in the hooks too.
    allocs = frees = 0;
    dtNavMesh* made = dtNavMesh::Create();
    ASSERT_NE(nullptr, made);
    // Init is not called here, so the object itself is the one allocation.
    EXPECT_EQ(1, allocs);
    dtNavMesh::Destroy(made);
    EXPECT_EQ(1, frees);
    SetNavAllocHooks(nullptr);
}
