// Shortcuts of the hot lookups must give exactly what the plain rules give: the neighbour grid's
// ring walk against a step-by-step spiral, the same-tile portal and ray lookups against the link
// list, the path search against a plain rendering of its rules, and the crowd's reuse of corners
// against a corridor that changed.
#include "Runtime/Navigation/Crowd/CrowdSimulation.h"
#include "Runtime/Navigation/Crowd/NeighbourHashGrid.h"
#include "Runtime/Navigation/NavMesh.h"
#include "Runtime/Navigation/NavMeshAlloc.h"
#include "Runtime/Navigation/NavMeshGeometry.h"
#include "Runtime/Navigation/NavMeshQuery.h"
#include "Runtime/Navigation/Tests/NavTestTileBuilder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <queue>
#include <set>
#include <tuple>
#include <random>
#include <unordered_map>
#include <vector>

namespace
{
// ---- neighbour grid -------------------------------------------------------------------------

struct GridRect
{
    // One item as it was added to the grid, with its rectangle in world units.
    uint16_t id;
    float minX, minY, maxX, maxY;
};

// The query as the rule states it: every step of the spiral, each cell's items newest first,
// ids already written before the cell skipped.
std::vector<uint16_t> SpiralReference(const std::vector<GridRect>& items, float qx0, float qy0, float qx1, float qy1,
                                      int maxIds)
{
    // Cells are one unit wide, like those the test sets with grid->Clear(1, 1). floor sends -0.5
    // to cell -1, not 0.
    auto cell = [](float v) { return int(std::floor(v)); };
    // Bounds start inside out, so an empty item list gives an empty range and an early return.
    int bx0 = 65535, by0 = 65535, bx1 = -65535, by1 = -65535;
    for (const GridRect& r : items)
    {
        bx0 = std::min(bx0, cell(r.minX));
        by0 = std::min(by0, cell(r.minY));
        bx1 = std::max(bx1, cell(r.maxX));
        by1 = std::max(by1, cell(r.maxY));
    }
    // The query is cut to the cells that hold items. This also moves the centre of the spiral, and
    // with it the order of the answer.
    const int ix0 = std::max(bx0, cell(qx0)), iy0 = std::max(by0, cell(qy0));
    const int ix1 = std::min(bx1, cell(qx1)), iy1 = std::min(by1, cell(qy1));
    std::vector<uint16_t> out;
    if (ix0 > ix1 || iy0 > iy1)
        return out;
    // Writes the items of one cell and returns true once the output is full.
    auto visit = [&](int x, int y) {
        // Duplicates are looked for only among ids from earlier cells, so the length before this
        // cell is fixed here.
        const size_t before = out.size();
        // Counts down because items added later come first.
        for (size_t k = items.size(); k-- > 0;)
        {
            const GridRect& r = items[k];
            if (x < cell(r.minX) || x > cell(r.maxX) || y < cell(r.minY) || y > cell(r.maxY))
                continue;
            if (std::find(out.begin(), out.begin() + long(before), r.id) != out.begin() + long(before))
                continue;
            out.push_back(r.id);
            if (int(out.size()) == maxIds)
                return true;
        }
        return false;
    };
    if (ix0 == ix1 && iy0 == iy1)
    {
        visit(ix0, iy0);
        return out;
    }
    // Integer division rounds toward zero: cells -3 to 0 give -3 / 2 = -1, not -2. The grid has to
    // choose the same centre, or the order differs.
    const int cx = (ix0 + ix1) / 2, cy = (iy0 + iy1) / 2;
    // The side is made odd so that the square around the centre covers the range: cells 0 to 3
    // have centre 1 and side 4 | 1 = 5, which spans -1 to 3.
    const int side = std::max(ix1 - ix0 + 1, iy1 - iy0 + 1) | 1;
    int ox = 0, oy = 0, dx = 0, dy = -1;
    for (int step = 0; step < side * side; ++step)
    {
        const int x = cx + ox, y = cy + oy;
        // Steps outside the range are walked but not visited.
        if (x >= ix0 && x <= ix1 && y >= iy0 && y <= iy1 && visit(x, y))
            return out;
        // True at the corners of the spiral, where the direction turns by a quarter. The first
        // step is a corner too and turns (0, -1) into (1, 0).
        if (ox == oy || (ox < 0 && ox == -oy) || (ox > 0 && ox == 1 - oy))
        {
            const int t = dx;
            dx = -dy;
            dy = t;
        }
        ox += dx;
        oy += dy;
    }
    return out;
}

// Compares ids and their order, because with a small buffer the order decides which neighbours are
// returned at all.
TEST(NeighbourHashGrid, RingWalkMatchesTheStepwiseSpiral)
{
    NeighbourHashGrid* grid = NeighbourHashGrid::Create();
    ASSERT_NE(nullptr, grid);
    ASSERT_TRUE(grid->Init(4096));
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> pos(-14.0f, 14.0f), size(0.0f, 2.5f);
    int compared = 0, truncated = 0;
    for (int round = 0; round < 40; ++round)
    {
        grid->Clear(1.0f, 1.0f);
        std::vector<GridRect> items;
        // From 10 items in the first round to 205 in the last, so both sparse and crowded cells
        // occur.
        const int n = 10 + round * 5;
        for (int i = 0; i < n; ++i)
        {
            const float x = pos(rng), z = pos(rng);
            items.push_back(GridRect{ uint16_t(i), x, z, x + size(rng), z + size(rng) });
            grid->AddItem(items.back().id, items.back().minX, items.back().minY, items.back().maxX, items.back().maxY);
        }
        // A full grid could not hold all the items the reference knows, so the comparison needs
        // room to spare.
        ASSERT_LT(grid->GetItemCount(), 4096);
        for (int q = 0; q < 20; ++q)
        {
            // Wide and narrow ranges, off-centre and across the origin, where the centre cell
            // rounds toward zero.
            const float x = pos(rng), z = pos(rng);
            const float hw = q % 4 == 0 ? 0.2f : size(rng) * 4.0f, hh = q % 3 == 0 ? size(rng) : size(rng) * 4.0f;
            // The small limits cut the answer short; 64 is the size of the buffer.
            for (int maxIds : { 1, 3, 8, 64 })
            {
                uint16_t ids[64];
                const int got = grid->QueryItems(x - hw, z - hh, x + hw, z + hh, ids, maxIds);
                const std::vector<uint16_t> want = SpiralReference(items, x - hw, z - hh, x + hw, z + hh, maxIds);
                // The sizes must match first, since std::equal then reads as many ids as the
                // reference has.
                ASSERT_EQ(want.size(), size_t(got)) << "round " << round << " query " << q;
                EXPECT_TRUE(std::equal(want.begin(), want.end(), ids)) << "round " << round << " query " << q;
                ++compared;
                truncated += got == maxIds;
            }
        }
    }
    EXPECT_EQ(40 * 20 * 4, compared);
    EXPECT_GT(truncated, 100); // the full-buffer cut is exercised, not only complete answers
    NeighbourHashGrid::Destroy(grid);
}

// ---- same-tile lookups ----------------------------------------------------------------------

bool g_FailRealloc = false;
void* PlainAlloc(size_t s) { return std::malloc(s); }
// While the flag is set, growing a block fails as realloc does when memory runs out: null comes
// back and the old block stays valid.
void* PlainRealloc(void* p, size_t s) { return g_FailRealloc ? nullptr : std::realloc(p, s); }
void PlainFree(void* p) { std::free(p); }

// Allocation hooks for the whole test: every navigation object lives and dies under them.
struct PlainHooks
{
    PlainHooks()
    {
        // Static, so the pointer handed over stays valid after the constructor returns.
        static const NavAllocHooks hooks{ PlainAlloc, PlainRealloc, PlainFree, PlainAlloc, PlainFree };
        SetNavAllocHooks(&hooks);
    }
    ~PlainHooks() { SetNavAllocHooks(nullptr); }
};

// Two tiles a side with 8 cells each over 16 units, which makes cells of 2 units.
const int kTiles = 2, kCells = 8;
const float kTileSize = 16.0f;

// Takes cell indices counted over the whole mesh, so the pattern runs on across tile borders.
// Column 2 is blocked in rows 0, 2, 3 and 4 but open in row 1; column 9 is a wall from row 4 to
// 11.
bool Pillars(int i, int j) { return (i % 5 == 2 && j % 4 != 1) || (i == 9 && j > 3 && j < 12); }

std::vector<unsigned char> Tile(int tx, int ty, int cells = kCells)
{
    QuadGridDesc d;
    d.tileX = tx;
    d.tileY = ty;
    d.tileSize = kTileSize;
    d.cells = cells;
    // Shifts by kCells even for another cell count: Tile(5, 5, 1) asks about cell (40, 40), which
    // is open, so that tile has its one polygon.
    d.blocked = [tx, ty](int i, int j) { return Pillars(tx * kCells + i, ty * kCells + j); };
    return BuildQuadGridTile(d);
}

void Attach(dtNavMesh& mesh, const std::vector<unsigned char>& blob)
{
    // The mesh gets a copy of its own and frees it, as kTileFreeData says; the caller's blob can
    // go.
    unsigned char* data = CopyBlobForMesh(blob);
    ASSERT_FALSE(NavStatusFailed(mesh.AttachTile(data, int(blob.size()), kTileFreeData, 0, nullptr)));
}

// The 2 x 2 tile mesh, after a stray tile came and went: with `dropLinks` that tile could not
// get its links, which turns the same-tile shortcuts off for good. Both meshes then hold the same
// tiles in the same slots with the same links.
void BuildMesh(dtNavMesh& mesh, bool dropLinks)
{
    mesh.Init(TestNavParams(kTileSize));
    Attach(mesh, Tile(5, 5, 1)); // one polygon: grows the tile pool but not the link pool
    mesh.DetachTile(mesh.TileRefAt(5, 5, 0), nullptr, nullptr);
    // The failure covers just this one attach. The tile still goes in, but its link pool cannot
    // grow, and the mesh remembers that after the tile has gone.
    g_FailRealloc = dropLinks;
    Attach(mesh, Tile(5, 5));
    g_FailRealloc = false;
    mesh.DetachTile(mesh.TileRefAt(5, 5, 0), nullptr, nullptr);
    // Both meshes attach in the same order, which keeps their polygon references equal and lets
    // the test use one list for both.
    for (int ty = 0; ty < kTiles; ++ty)
        for (int tx = 0; tx < kTiles; ++tx)
            Attach(mesh, Tile(tx, ty));
}

// Runs the same calls on a mesh that may use the shortcuts and on one that has to walk its links.
// Results are compared byte by byte, so even a rounding difference fails.
TEST(NavMeshQuery, SameTileShortcutsMatchTheLinkList)
{
    // Declared outside the inner block, so the hooks are removed only after the meshes and queries
    // in it are gone. Memory must be freed by the same functions that allocated it.
    PlainHooks hooks;
    {
        dtNavMesh fast, plain;
        BuildMesh(fast, false);
        BuildMesh(plain, true);
        // Without these two checks both meshes could take the same route and the comparison would
        // prove nothing.
        ASSERT_TRUE(fast.HasAllInternalLinks());
        ASSERT_FALSE(plain.HasAllInternalLinks());
        dtNavMeshQuery* qf = dtNavMeshQuery::Create(&fast, 2048);
        dtNavMeshQuery* qp = dtNavMeshQuery::Create(&plain, 2048);
        ASSERT_TRUE(qf && qp);
        dtQueryFilter filter;

        // Portals between every pair of polygons of the first tile and all linked pairs.
        std::vector<NavPolyRef> refs;
        for (int ty = 0; ty < kTiles; ++ty)
            for (int tx = 0; tx < kTiles; ++tx)
            {
                const NavPolyRef base = fast.TileRefAt(tx, ty, 0);
                ASSERT_EQ(base, plain.TileRefAt(tx, ty, 0));
                // A tile's base reference names its polygon 0, so the index can be put in with an
                // or.
                for (int p = 0; p < fast.TileByRef(base)->header->polyCount; ++p)
                    refs.push_back(base | NavPolyRef(p));
            }
        int portals = 0, failures = 0;
        auto comparePortal = [&](NavPolyRef a, NavPolyRef b) {
            // Zeroed, because the points are compared even when the call fails and leaves them
            // alone.
            float lf[3] = {}, rf[3] = {}, lp[3] = {}, rp[3] = {};
            const NavStatus sf = qf->GetPortalPoints(a, b, lf, rf, nullptr);
            const NavStatus sp = qp->GetPortalPoints(a, b, lp, rp, nullptr);
            ASSERT_EQ(sp, sf);
            EXPECT_EQ(0, std::memcmp(lf, lp, sizeof(lf)));
            EXPECT_EQ(0, std::memcmp(rf, rp, sizeof(rf)));
            portals += NavStatusSucceeded(sf);
            failures += NavStatusFailed(sf);
        };
        const int firstTile = fast.TileByRef(fast.TileRefAt(0, 0, 0))->header->polyCount;
        // Includes a polygon with itself and pairs that do not touch, which is where the failing
        // lookups come from.
        for (int a = 0; a < firstTile; ++a)
            for (int b = 0; b < firstTile; ++b)
                comparePortal(refs[size_t(a)], refs[size_t(b)]);
        for (NavPolyRef a : refs)
            for (const NavLink* l = plain.GetFirstLink(a); l; l = plain.NextLink(l))
                comparePortal(a, l->target);
        // Both outcomes must be common, or one branch of the lookup would go almost untested.
        EXPECT_GT(portals, 300);
        EXPECT_GT(failures, 1000);

        // Rays, paths and their corners across the tiles, walls and pillars.
        std::mt19937 rng(9);
        std::uniform_int_distribution<size_t> pick(0, refs.size() - 1);
        std::uniform_real_distribution<float> coord(0.2f, kTiles * kTileSize - 0.2f);
        int stoppedByWalls = 0, nearby = 0;
        for (int k = 0; k < 300; ++k)
        {
            const NavPolyRef start = refs[pick(rng)];
            float from[3], to[3];
            const float c[3] = { coord(rng), 0, coord(rng) };
            // Pulls a random point onto the start polygon, so the ray begins on the polygon it
            // names.
            qf->NearestPointOnPolygon(start, c, from);
            to[0] = coord(rng);
            to[1] = 0.0f;
            to[2] = coord(rng);
            NavRayHit hf, hp;
            NavPolyRef vf[128], vp[128];
            int nf = 0, np = 0;
            const NavStatus rf = qf->CastRay(start, from, to, &filter, &hf, vf, &nf, 128);
            const NavStatus rp = qp->CastRay(start, from, to, &filter, &hp, vp, &np, 128);
            // Status and count are asserted before the arrays, because the count sets how many
            // entries can be compared.
            ASSERT_EQ(rp, rf);
            ASSERT_EQ(np, nf);
            EXPECT_EQ(0, std::memcmp(&hf, &hp, sizeof(hf)));
            EXPECT_EQ(0, std::memcmp(vf, vp, sizeof(NavPolyRef) * size_t(nf)));
            // Counts rays that ended early with no polygon beyond the hit.
            stoppedByWalls += hf.t < 1.0f && hf.polyBeyond == 0;

            // Sliding, nearby polygons and walls read neighbours through the same shortcuts.
            float sf[3], sp[3];
            EXPECT_EQ(qp->SlideAlongSurface(start, from, to, &filter, sp, vp, &np, 16),
                      qf->SlideAlongSurface(start, from, to, &filter, sf, vf, &nf, 16));
            ASSERT_EQ(np, nf);
            EXPECT_EQ(0, std::memcmp(sf, sp, sizeof(sf)));
            EXPECT_EQ(0, std::memcmp(vf, vp, sizeof(NavPolyRef) * size_t(nf)));
            NavPolyRef parf[16], parp[16];
            // A radius of 2.5 reaches past a cell of 2 units, so neighbours of the start polygon
            // are found as well.
            EXPECT_EQ(qp->CollectNearbyPolygons(start, from, &filter, vp, parp, &np, 16, 2.5f),
                      qf->CollectNearbyPolygons(start, from, &filter, vf, parf, &nf, 16, 2.5f));
            ASSERT_EQ(np, nf);
            EXPECT_EQ(0, std::memcmp(vf, vp, sizeof(NavPolyRef) * size_t(nf)));
            EXPECT_EQ(0, std::memcmp(parf, parp, sizeof(NavPolyRef) * size_t(nf)));
            nearby += nf;
            for (int w = 0; w < nf; ++w)
            {
                // Six floats a segment, for its two end points, with room for 18 segments.
                float wf[6 * 18], wp[6 * 18];
                NavPolyRef rf[18], rp[18];
                int cf = 0, cp = 0;
                EXPECT_EQ(qp->CollectWallSegments(vp[w], &filter, wp, rp, &cp, 18),
                          qf->CollectWallSegments(vf[w], &filter, wf, rf, &cf, 18));
                ASSERT_EQ(cp, cf);
                EXPECT_EQ(0, std::memcmp(wf, wp, sizeof(float) * 6 * size_t(cf)));
                EXPECT_EQ(0, std::memcmp(rf, rp, sizeof(NavPolyRef) * size_t(cf)));
            }

            const NavPolyRef end = refs[pick(rng)];
            NavPolyRef pf[256], pp[256];
            int lf = 0, lp = 0;
            // The same search runs on both queries, and each fills its own path and length.
            for (auto [q, path, len] : { std::make_tuple(qf, pf, &lf), std::make_tuple(qp, pp, &lp) })
            {
                q->StartPathSearch(start, end, from, to, &filter);
                // A budget of 65535 steps, so the search can finish in this one call.
                q->ContinuePathSearch(65535, nullptr);
                int n = 0;
                q->FinishPathSearch(&n);
                q->CopyPathResult(path, len, 256);
            }
            ASSERT_EQ(lp, lf);
            EXPECT_EQ(0, std::memcmp(pf, pp, sizeof(NavPolyRef) * size_t(lf)));
            float cf[16 * 3], cp[16 * 3];
            uint8_t ff[16], fp[16];
            int ncf = 0, ncp = 0;
            // Each side builds its corners from its own path; the paths were found equal just
            // above.
            EXPECT_EQ(qp->BuildCornerPath(from, to, pp, lp, cp, fp, nullptr, &ncp, 16),
                      qf->BuildCornerPath(from, to, pf, lf, cf, ff, nullptr, &ncf, 16));
            ASSERT_EQ(ncp, ncf);
            EXPECT_EQ(0, std::memcmp(cf, cp, sizeof(float) * 3 * size_t(ncf)));
            EXPECT_EQ(0, std::memcmp(ff, fp, size_t(ncf)));
        }
        EXPECT_GT(stoppedByWalls, 50);
        EXPECT_GT(nearby, 300 * 8);
        // The queries go before the meshes they were created on, which are destroyed at the end of
        // the block.
        dtNavMeshQuery::Destroy(qf);
        dtNavMeshQuery::Destroy(qp);
    }
}

// ---- path search ----------------------------------------------------------------------------

// Where a corridor enters a polygon: the point of the portal nearest the previous entry point,
// kept within the portal's middle 90 %; the left point of a portal of (almost) no length.
void EntryPoint(float* out, const float* from, const float* left, const float* right)
{
    // The search and both cost functions below share this rule; if it changed for one of them,
    // their costs could no longer be compared.
    float edge[3], d[3];
    nav::Sub(edge, right, left);
    const float lengthSqr = nav::LenSqr(edge);
    // The limit is on the squared length, so it means portals shorter than 0.01 units.
    if (lengthSqr <= 1e-4f)
    {
        nav::Copy(out, left);
        return;
    }
    nav::Sub(d, from, left);
    // The clamp keeps the point off the portal's ends: on a portal 2 units long, a point level
    // with the left end gives 0, becomes 0.05 and lands 0.1 units in.
    const float t = std::min(std::max(nav::Dot(d, edge) / lengthSqr, 0.05f), 0.95f);
    nav::Mad(out, left, edge, t);
}

// The search as its rules read: one node per polygon in a map, the heap's push, pop and modify as
// stated, and every expansion's heuristic worked out afresh. Returns the path; sets `partial`.
std::vector<NavPolyRef> PlainSearch(const dtNavMesh& mesh, const dtNavMeshQuery& q, const dtQueryFilter& f,
                                    NavPolyRef startRef, NavPolyRef endRef, const float* sp, const float* ep, bool& partial)
{
    struct Node
    {
        // `cost` is the way walked from the start to `pos`; `total` adds the estimate for the rest
        // and orders the heap.
        float pos[3], cost, total;
        // Index into `nodes`, -1 for the start. Indices are used because the vector moves its
        // nodes when it grows.
        int parent;
        // Both false means the polygon has not been reached, so it has no entry point yet.
        bool open, closed;
        NavPolyRef ref;
    };
    std::vector<Node> nodes;
    std::unordered_map<NavPolyRef, int> index;
    // Binary heap of node indices with the smallest total at the front.
    std::vector<int> heap;
    auto up = [&](int i, int n) {
        int parent = (i - 1) / 2;
        // Moves larger parents down until `n` fits. Equal totals do not move, and this tie rule
        // matters because it decides which of two equal paths comes out.
        while (i > 0 && nodes[size_t(heap[size_t(parent)])].total > nodes[size_t(n)].total)
        {
            heap[size_t(i)] = heap[size_t(parent)];
            i = parent;
            parent = (i - 1) / 2;
        }
        heap[size_t(i)] = n;
    };
    auto pop = [&] {
        const int top = heap[0], last = heap.back();
        // The last entry leaves its place first; it fills the hole that opens when the top is
        // taken.
        heap.pop_back();
        const int count = int(heap.size());
        if (count == 0)
            return top;
        int hole = 0, child = 1;
        while (child < count)
        {
            // The hole sinks to the bottom along the smaller child, the left one on a tie. The
            // last entry is then lifted from there, so ties can end up in another order than with
            // the usual sift down.
            if (child + 1 < count && nodes[size_t(heap[size_t(child + 1)])].total < nodes[size_t(heap[size_t(child)])].total)
                ++child;
            heap[size_t(hole)] = heap[size_t(child)];
            hole = child;
            child = hole * 2 + 1;
        }
        up(hole, last);
        return top;
    };
    auto node = [&](NavPolyRef r) {
        // The first request for a polygon creates its node; later ones find the same node,
        // whatever way they come from.
        auto [it, added] = index.emplace(r, int(nodes.size()));
        if (added)
            nodes.push_back(Node{ { 0, 0, 0 }, 0, 0, -1, false, false, r });
        return it->second;
    };
    // The start's estimate is measured from the point of the start polygon nearest the end, or
    // from the start position if that point cannot be found.
    float nearest[3];
    if (NavStatusFailed(q.NearestPointOnPolygon(startRef, ep, nearest)))
        nav::Copy(nearest, sp);
    // The factor keeps the estimate slightly below the straight distance.
    const float h0 = nav::Dist(ep, nearest) * 0.999f;
    const int s = node(startRef);
    nav::Copy(nodes[size_t(s)].pos, sp);
    nodes[size_t(s)].total = h0;
    nodes[size_t(s)].open = true;
    heap.push_back(s);
    // The best node so far, for the case that the end is not reached. It starts as the start
    // itself, so a path has at least one polygon.
    int lastBest = s;
    float lastBestH = h0;
    while (!heap.empty())
    {
        const int b = pop();
        nodes[size_t(b)].open = false;
        nodes[size_t(b)].closed = true;
        const NavPolyRef bref = nodes[size_t(b)].ref;
        // The search stops when the end polygon is taken from the heap, not when it is first seen,
        // as a cheaper way to it may still be waiting.
        if (bref == endRef)
        {
            lastBest = b;
            break;
        }
        // The polygon this one was reached from, 0 at the start; the loop skips it so that no step
        // goes straight back.
        const NavPolyRef parentRef = nodes[size_t(b)].parent >= 0 ? nodes[size_t(nodes[size_t(b)].parent)].ref : 0;
        const float factor = q.GetCostFactor(bref, &f);
        for (const NavLink* l = mesh.GetFirstLink(bref); l; l = mesh.NextLink(l))
        {
            const NavPolyRef nref = l->target;
            if (nref == 0 || nref == parentRef || !f.Passes(mesh.GetPolyFlags(nref)))
                continue;
            // Must come before the references below: adding a node can move the vector and would
            // leave them dangling.
            const int n = node(nref);
            Node& nn = nodes[size_t(n)];
            const Node& bn = nodes[size_t(b)];
            const bool visited = nn.open || nn.closed;
            // The entry point is fixed by the first polygon that reaches this one. Later visits
            // reuse it, even if they come through another portal.
            if (!visited)
            {
                float left[3], right[3];
                if (NavStatusFailed(q.GetPortalPoints(bref, nref, left, right, nullptr)))
                    continue;
                EntryPoint(nn.pos, bn.pos, left, right);
            }
            float cost = bn.cost + nav::Dist(nn.pos, bn.pos) * factor, h = 0.0f;
            // The last leg is added to the end polygon at once and its estimate stays 0, so its
            // total is the full cost of the path.
            if (nref == endRef)
                cost += nav::Dist(ep, nn.pos) * q.GetCostFactor(nref, &f);
            else
            {
                float onEdge[3];
                if (NavStatusFailed(q.NearestPointOnPolygonEdge(nref, ep, onEdge)))
                    continue;
                h = nav::Dist(ep, onEdge) * 0.999f;
            }
            // Done before the cost check below, so a visit that does not improve the node can
            // still make it the best one.
            if (h < lastBestH)
            {
                lastBestH = h;
                lastBest = n;
            }
            const float total = cost + h;
            // An equal total does not replace the parent, so the first way found wins.
            if (visited && total >= nn.total)
                continue;
            nn.parent = b;
            nn.cost = cost;
            nn.total = total;
            // A closed polygon is opened again when a cheaper way to it turns up.
            nn.closed = false;
            if (nn.open)
                up(int(std::find(heap.begin(), heap.end(), n) - heap.begin()), n);
            else
            {
                nn.open = true;
                heap.push_back(n);
                up(int(heap.size()) - 1, n);
            }
        }
    }
    partial = nodes[size_t(lastBest)].ref != endRef; // the node of the smallest heuristic
    std::vector<NavPolyRef> path;
    // Follows the parents back from the best node and inserts at the front, which puts the start
    // first.
    for (int n = lastBest; n >= 0; n = nodes[size_t(n)].parent)
        path.insert(path.begin(), nodes[size_t(n)].ref);
    return path;
}

TEST(NavMeshQuery, PathSearchFollowsItsRulesExactly)
{
    // Pillars, a wall with gaps and a closed pocket that no search can enter.
    TestNavWorld world;
    // Cells are 2 units wide, so x / 2 gives the column. The ring two cells from (12, 12) is
    // blocked and closes off the open cells 11 to 13 in both directions.
    world.Build(2, 2, 8, 16.0f, [](float x, float z) {
        const int i = int(x / 2), j = int(z / 2);
        const bool pocketRing = std::max(std::abs(i - 12), std::abs(j - 12)) == 2;
        return pocketRing || (i % 4 == 2 && j % 3 != 1) || (j == 7 && i % 6 != 0);
    });
    dtQueryFilter f;
    // A factor other than 1 makes a missing area cost show up in the totals.
    f.areaCost[0] = 1.5f;
    std::mt19937 rng(21);
    std::uniform_real_distribution<float> coord(0.5f, 31.5f);
    const float ext[3] = { 1.0f, 2.0f, 1.0f };
    int compared = 0, partial = 0;
    for (int k = 0; k < 200; ++k)
    {
        const float a[3] = { coord(rng), 0, coord(rng) }, b[3] = { coord(rng), 0, coord(rng) };
        NavPolyRef ra = 0, rb = 0;
        float pa[3], pb[3];
        world.query->findNearestPoly(a, ext, &f, &ra, pa);
        world.query->findNearestPoly(b, ext, &f, &rb, pb);
        // Random points can fall on blocked ground, and a start and end in one polygon leave
        // nothing to search.
        if (ra == 0 || rb == 0 || ra == rb)
            continue;
        bool plainPartial = false;
        // The plain search gets the same references and snapped positions; it reads the mesh and
        // leaves the running of path searches on the query to the calls below.
        const std::vector<NavPolyRef> want = PlainSearch(*world.mesh, *world.query, f, ra, rb, pa, pb, plainPartial);
        world.query->StartPathSearch(ra, rb, pa, pb, &f);
        world.query->ContinuePathSearch(65535, nullptr);
        int len = 0, n = 0;
        const NavStatus st = world.query->FinishPathSearch(&len);
        NavPolyRef got[512];
        world.query->CopyPathResult(got, &n, 512);
        // A search that gives up must say so, and must return the same partial path.
        ASSERT_EQ(plainPartial, (st & kNavPartialResult) != 0) << "pair " << k;
        ASSERT_EQ(want.size(), size_t(n)) << "pair " << k;
        EXPECT_TRUE(std::equal(want.begin(), want.end(), got)) << "pair " << k;
        ++compared;
        partial += plainPartial;
    }
    EXPECT_GT(compared, 150);
    EXPECT_GT(partial, 3); // ends in the pocket
}

// Path cost as the search counts it: from the start through the entry point of each portal of
// the corridor to the end, each leg weighted by the cost of the polygon it crosses.
float CorridorCost(const dtNavMesh& mesh, const dtNavMeshQuery& q, const dtQueryFilter& f, const NavPolyRef* path,
                   int n, const float* sp, const float* ep)
{
    float pos[3], cost = 0.0f;
    nav::Copy(pos, sp);
    for (int i = 0; i + 1 < n; ++i)
    {
        float left[3], right[3], mid[3];
        // Being listed next to each other is not enough: the two polygons must be joined by a link
        // before their portal counts.
        bool linked = false;
        for (const NavLink* l = mesh.GetFirstLink(path[i]); l; l = mesh.NextLink(l))
            linked |= l->target == path[i + 1];
        // The -1 cannot pass the caller's check, which wants at least the shortest cost.
        if (!linked || NavStatusFailed(q.GetPortalPoints(path[i], path[i + 1], left, right, nullptr)))
            return -1.0f; // not a corridor
        EntryPoint(mid, pos, left, right);
        cost += nav::Dist(pos, mid) * q.GetCostFactor(path[i], &f);
        nav::Copy(pos, mid);
    }
    // The last leg runs from the last entry point to the end, at the cost of the last polygon.
    return cost + nav::Dist(pos, ep) * q.GetCostFactor(path[n - 1], &f);
}

// The cheapest walk from the start to the end by the search's own entry rule, without its one
// node per polygon: every walk is a state of its own (polygon and entry point), expanded
// cheapest first, so the first to arrive is the cheapest corridor counted as CorridorCost counts.
float BruteForceCost(const dtNavMesh& mesh, const dtNavMeshQuery& q, const dtQueryFilter& f, NavPolyRef startRef,
                     NavPolyRef endRef, const float* sp, const float* ep)
{
    struct Walk
    {
        // Cost so far, up to `pos`.
        float cost;
        NavPolyRef into; // 0: arrived at the end position
        float pos[3];
        // Turned round because std::priority_queue puts the largest element on top; this way the
        // cheapest walk comes first.
        bool operator<(const Walk& o) const { return cost > o.cost; }
    };
    std::priority_queue<Walk> open;
    open.push(Walk{ 0.0f, startRef, { sp[0], sp[1], sp[2] } });
    std::set<std::tuple<NavPolyRef, int, int, int>> seen; // entry points a millimetre apart are one
    // The limit on states keeps the search finite; running into it returns FLT_MAX, which the test
    // reports as a failure.
    while (!open.empty() && seen.size() < 400000)
    {
        const Walk w = open.top();
        open.pop();
        // The cheapest walk is taken out first, so the first arrival cannot be beaten by one still
        // waiting.
        if (w.into == 0)
            return w.cost;
        // Walks that enter a polygon within the same rounded millimetre are merged and the
        // cheapest survives, since it is taken out first: 1.2341 and 1.2344 both give 1234.
        if (!seen.emplace(w.into, int(std::lround(w.pos[0] * 1000)), int(std::lround(w.pos[1] * 1000)), int(std::lround(w.pos[2] * 1000))).second)
            continue;
        const float factor = q.GetCostFactor(w.into, &f);
        // The arrival is queued rather than returned, so it still competes with other walks. This
        // walk also goes on through the polygon's links.
        if (w.into == endRef)
            open.push(Walk{ w.cost + nav::Dist(w.pos, ep) * factor, 0, { ep[0], ep[1], ep[2] } });
        for (const NavLink* l = mesh.GetFirstLink(w.into); l; l = mesh.NextLink(l))
        {
            float left[3], right[3];
            if (l->target == 0 || !f.Passes(mesh.GetPolyFlags(l->target)) ||
                NavStatusFailed(q.GetPortalPoints(w.into, l->target, left, right, nullptr)))
                continue;
            // Turning back is allowed here; such walks only cost more and do not change the
            // result.
            Walk next{ 0.0f, l->target, {} };
            EntryPoint(next.pos, w.pos, left, right);
            next.cost = w.cost + nav::Dist(w.pos, next.pos) * factor;
            open.push(next);
        }
    }
    return FLT_MAX;
}

// Measures how much the one-node-per-polygon search loses against trying the walks one by one,
// with both costs counted by the same entry rule.
TEST(NavMeshQuery, PathSearchCostIsNearTheBruteForceShortest)
{
    // Walls with gaps between two areas of different cost, across four tiles.
    TestNavWorld world;
    world.Build(2, 2, 6, 12.0f, [](float x, float z) {
        const int i = int(x / 2), j = int(z / 2);
        // Twelve cells a side. Column 4 is a wall with openings in rows 1 and 9, row 6 is blocked
        // from column 2 to 9, and column 8 is blocked from row 8 up.
        return (i == 4 && j != 1 && j != 9) || (j == 6 && i > 1 && i < 10) || (i == 8 && j > 7);
    });
    dtQueryFilter f;
    f.areaCost[0] = 1.5f;
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> coord(0.5f, 23.5f);
    const float ext[3] = { 1.0f, 2.0f, 1.0f };
    int compared = 0, cheapest = 0;
    float worst = 1.0f;
    double sum = 0;
    for (int k = 0; k < 120; ++k)
    {
        const float a[3] = { coord(rng), 0, coord(rng) }, b[3] = { coord(rng), 0, coord(rng) };
        NavPolyRef ra = 0, rb = 0;
        float pa[3], pb[3];
        world.query->findNearestPoly(a, ext, &f, &ra, pa);
        world.query->findNearestPoly(b, ext, &f, &rb, pb);
        if (ra == 0 || rb == 0 || ra == rb)
            continue;
        world.query->StartPathSearch(ra, rb, pa, pb, &f);
        world.query->ContinuePathSearch(65535, nullptr);
        int len = 0, n = 0;
        const NavStatus st = world.query->FinishPathSearch(&len);
        NavPolyRef got[512];
        world.query->CopyPathResult(got, &n, 512);
        const float shortest = BruteForceCost(*world.mesh, *world.query, f, ra, rb, pa, pb);
        ASSERT_LT(shortest, FLT_MAX) << "pair " << k; // the fixture is connected
        ASSERT_FALSE(st & kNavPartialResult) << "pair " << k;
        // Start and end polygons differ, so a complete path has at least two entries.
        ASSERT_GT(n, 1);
        ASSERT_EQ(ra, got[0]);
        ASSERT_EQ(rb, got[n - 1]);
        const float found = CorridorCost(*world.mesh, *world.query, f, got, n, pa, pb);
        // The small margin allows for rounding. A corridor clearly cheaper than the shortest would
        // mean the two costs are not counted alike.
        ASSERT_GE(found, shortest * 0.9999f) << "pair " << k; // a valid corridor, counted alike
        // Keeps the largest ratio of found to shortest cost; 1.2 would be a path a fifth too
        // expensive.
        worst = std::max(worst, found / shortest);
        sum += found / shortest;
        cheapest += found <= shortest * 1.0001f;
        ++compared;
    }
    // One node per polygon keeps the entry point of its first parent, so a search may miss the
    // cheapest walk now and then, by a little.
    EXPECT_LT(worst, 1.2f);
    EXPECT_LT(sum / compared, 1.03);
    EXPECT_GT(cheapest, compared / 2);
    EXPECT_GT(compared, 100);
}

// ---- crowd corners --------------------------------------------------------------------------

// Steering reuses the corners of the previous frame only while the corridor is unchanged: a new
// destination behind the agent must turn it in the same frame.
TEST(CrowdSimulation, SteersByFreshCornersOnceTheCorridorChanges)
{
    TestNavWorld world;
    world.Build(2, 1, 8, 16.0f);
    CrowdSimulation crowd;
    ASSERT_TRUE(crowd.Init(4));
    ASSERT_TRUE(crowd.SetNavMesh(world.mesh, nullptr, 4096, 5.0f));
    // Enough search steps for a request to be solved within one update, which the check right
    // after the turn depends on.
    crowd.SetPathIterationsPerFrame(4096);
    AgentMoveParams p;
    p.radius = 0.4f;
    p.maxSpeed = 3.0f;
    p.updateFlags = kCrowdAutoRepath;
    int slot = -1;
    // On a strip 32 units long the east goal lies in the second tile and the west goal in the
    // agent's own tile, on opposite sides of it.
    const float start[3] = { 12, 0, 8 };
    ASSERT_TRUE(crowd.AddAgent(slot, start, p));
    const float east[3] = { 28, 0, 8 }, west[3] = { 2, 0, 8 };
    ASSERT_TRUE(crowd.RequestDestination(slot, east));
    // A third of a second at 3 units a second covers less than 1 unit, so the agent is under way
    // and far from its goal when the new request comes.
    for (int f = 0; f < 10; ++f)
        crowd.UpdateCrowd(1.0f / 30.0f);
    // Makes sure the agent really steers east first, so there are corners from earlier frames that
    // could be reused.
    ASSERT_GT(crowd.GetAgent(slot).desiredVelocity[0], 2.0f);
    ASSERT_GT(crowd.GetAgent(slot).position[0], start[0]);

    ASSERT_TRUE(crowd.RequestDestination(slot, west));
    // Just one update: corners kept from the old corridor would still point east here.
    crowd.UpdateCrowd(1.0f / 30.0f);
    // The desired velocity is checked, as the steering sets it at once while the actual velocity
    // may need time to turn.
    EXPECT_LT(crowd.GetAgent(slot).desiredVelocity[0], -2.0f);
    EXPECT_EQ(kMoveWalking, crowd.GetAgent(slot).moveState);
}
} // namespace
