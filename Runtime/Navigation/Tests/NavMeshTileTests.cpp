/*
 * Exercises the binary navmesh tile format from end to end: converting byte order, checking sizes
 * and contents, attaching, querying, carving and looking up detail triangles. The test tiles come
 * from SmallTile, a grid of 3 by 3 quads; a test damages a copy and expects a refusal that leaves
 * the blob or the mesh as it was. Where a tile must be aligned and writable, the bytes go through
 * TileBlob. The random test accepts either outcome from attaching, but a tile that gets in must
 * survive the queries, the detach and the carving.
 */
#include "Runtime/Navigation/Carving/TileCarver.h"
#include "Runtime/Navigation/NavMesh.h"
#include "Runtime/Navigation/NavMeshAlloc.h"
#include "Runtime/Navigation/NavMeshQuery.h"
#include "Runtime/Navigation/NavMeshTile.h"
#include "Runtime/Navigation/Tests/NavTestTileBuilder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace
{
std::vector<unsigned char> SmallTile(bool bv = true)
{
    QuadGridDesc d;
    d.cells = 3;
    d.withBVTree = bv;
    return BuildQuadGridTile(d);
}

// Reverses every 2- and 4-byte field of a native blob, as a file of the other byte order holds it.
std::vector<unsigned char> ToOtherOrder(std::vector<unsigned char> b)
{
    // The body goes first because its conversion reads the counts from a header in the machine's
    // order. Swapping the header first would make this step fail, so the way back runs in the
    // opposite order.
    EXPECT_TRUE(dtNavMeshDataSwapEndian(b.data(), b.size()));
    EXPECT_TRUE(dtNavMeshHeaderSwapEndian(b.data(), b.size()));
    return b;
}
} // namespace

TEST(NavTileFormat, SwapRoundTripHeaderThenBody)
{
    const std::vector<unsigned char> native = SmallTile();
    std::vector<unsigned char> other = ToOtherOrder(native);
    EXPECT_NE(native, other);
    // The first byte is the low byte of the magic on a little-endian machine and the high byte
    // after the swap, so these two values hold for a little-endian build.
    EXPECT_EQ(0x56, native[0]);
    EXPECT_EQ(0x44, other[0]);

    // The body step refuses a header that is not in the machine's order.
    std::vector<unsigned char> copy = other;
    EXPECT_FALSE(dtNavMeshDataSwapEndian(copy.data(), copy.size()));
    EXPECT_EQ(other, copy);

    ASSERT_TRUE(dtNavMeshHeaderSwapEndian(copy.data(), copy.size()));
    ASSERT_TRUE(dtNavMeshDataSwapEndian(copy.data(), copy.size()));
    EXPECT_EQ(native, copy);
}

TEST(NavTileFormat, HeaderSwapRejectsUnknownMagic)
{
    std::vector<unsigned char> b = SmallTile();
    // 0x56 becomes 0xA9, so the magic matches in neither byte order and the blob must come back
    // unchanged.
    b[0] ^= 0xFF;
    const std::vector<unsigned char> before = b;
    EXPECT_FALSE(dtNavMeshHeaderSwapEndian(b.data(), b.size()));
    EXPECT_EQ(before, b);
    EXPECT_FALSE(dtNavMeshHeaderSwapEndian(b.data(), 10));
}

TEST(NavTileFormat, BodySwapChecksSizeBeforeTouchingTheBlob)
{
    // An inflated count in the header must not make the conversion walk past the blob.
    std::vector<unsigned char> b = SmallTile();
    NavTileHeader h;
    std::memcpy(&h, b.data(), sizeof(h));
    // At 8 bytes a triangle this count asks for about 1 GB, far more than the blob holds.
    h.detailTriCount = 0x7FFFFFF;
    std::memcpy(b.data(), &h, sizeof(h));
    const std::vector<unsigned char> before = b;
    EXPECT_FALSE(dtNavMeshDataSwapEndian(b.data(), b.size()));
    EXPECT_EQ(before, b);

    std::vector<unsigned char> c = SmallTile();
    // One byte short of the size that the counts add up to is refused too; the size has to match
    // exactly.
    EXPECT_FALSE(dtNavMeshDataSwapEndian(c.data(), c.size() - 1));
    // h still carries the first tile's other fields, which equal this tile's, so the negative
    // count is the single difference.
    h.detailTriCount = -3;
    std::memcpy(c.data(), &h, sizeof(h));
    EXPECT_FALSE(dtNavMeshDataSwapEndian(c.data(), c.size()));
}

TEST(NavTileFormat, BuilderObeysSizeRuleAndValidates)
{
    // Without the tree the node section is empty and bvNodeCount is 0; the size rule has to hold
    // for both forms.
    for (bool bv : { true, false })
    {
        const std::vector<unsigned char> b = SmallTile(bv);
        NavTileHeader h;
        std::memcpy(&h, b.data(), sizeof(h));
        EXPECT_EQ(int64_t(b.size()), ComputeTileDataSize(h));
        TileBlob blob(b);
        // Null means that no fault was found.
        EXPECT_EQ(nullptr, ValidateTileData(blob.aligned, b.size()));
    }
}

// ---- malformed tiles are refused by the mesh before anything reads them -------------------------

namespace
{
// One way to damage a sound tile. The status is compared as a whole, so a case also pins down
// which detail bits accompany the failure.
struct Corruption
{
    const char* name;
    // May change the bytes or just blob.size, which is the size handed to AttachTile.
    std::function<void(TileBlob&)> apply;
    NavStatus expected;
};
} // namespace

TEST(NavTileFormat, AttachRefusesMalformedTiles)
{
    // The values are chosen against a tile of 16 vertices and 9 polygons: vertex 500 and neighbour
    // 0x7FFF do not exist. Neighbours are stored as index plus one, so a 1 in polygon 0 names
    // polygon 0 itself. Border edges carry a side code, of which the builder writes 0, 2, 4 and 6,
    // and 0x8009 holds 9. Faults of overall size give the plain failure, while bad contents add
    // kNavInvalidParam.
    const std::vector<Corruption> cases = {
        { "magic", [](TileBlob& b) { b.header()->magic = 0x12345678; }, kNavFailure | kNavWrongMagic },
        { "version", [](TileBlob& b) { b.header()->version = 15; }, kNavFailure | kNavWrongVersion },
        { "size plus one", [](TileBlob& b) { b.size += 1; }, kNavFailure },
        { "size minus one", [](TileBlob& b) { b.size -= 1; }, kNavFailure },
        { "inflated count", [](TileBlob& b) { b.header()->polyCount = 0x7FFFFFFF; }, kNavFailure },
        { "vertex index", [](TileBlob& b) { b.polys()[0].verts[1] = 500; }, kNavFailure | kNavInvalidParam },
        { "seven vertices", [](TileBlob& b) { b.polys()[0].vertCount = 7; }, kNavFailure | kNavInvalidParam },
        { "two vertices", [](TileBlob& b) { b.polys()[0].vertCount = 2; }, kNavFailure | kNavInvalidParam },
        { "neighbour index", [](TileBlob& b) { b.polys()[0].neis[1] = 0x7FFF; }, kNavFailure | kNavInvalidParam },
        { "border side", [](TileBlob& b) { b.polys()[0].neis[0] = 0x8009; }, kNavFailure | kNavInvalidParam },
        { "own neighbour", [](TileBlob& b) { b.polys()[0].neis[1] = 1; }, kNavFailure | kNavInvalidParam },
        { "area 32", [](TileBlob& b) { b.polys()[0].area = 32; }, kNavFailure | kNavInvalidParam },
        { "detail tri range",
          [](TileBlob& b) {
              // The sub-meshes start right behind the last polygon, one for each polygon.
              auto* dm = reinterpret_cast<NavDetailSubMesh*>(b.polys() + b.header()->polyCount);
              dm[1].triBase = 1000;
          },
          kNavFailure | kNavInvalidParam },
        { "detail tri index",
          [](TileBlob& b) {
              auto* dm = reinterpret_cast<NavDetailSubMesh*>(b.polys() + b.header()->polyCount);
              // Detail vertices are stored between the sub-meshes and the triangles, so this
              // address is right only for a tile that has none.
              auto* tris = reinterpret_cast<uint16_t*>(dm + b.header()->detailMeshCount);
              // The second corner of the first triangle. A quad without detail vertices of its own
              // allows 0 to 3.
              tris[1] = 9;
          },
          kNavFailure | kNavInvalidParam },
        { "BV leaf",
          [](TileBlob& b) {
              // The nodes are the last section, at 16 bytes each, so their start is found by
              // counting back from the end.
              auto* nodes = reinterpret_cast<NavBVNode*>(b.aligned + b.size - 16 * b.header()->bvNodeCount);
              // A leaf holds a polygon index of zero or more, an inner node a negative escape
              // offset. The first leaf gets 99, where 8 is the highest polygon.
              for (int i = 0; i < b.header()->bvNodeCount; ++i)
                  if (nodes[i].i >= 0)
                  {
                      nodes[i].i = 99;
                      break;
                  }
          },
          kNavFailure | kNavInvalidParam },
        { "BV escape",
          [](TileBlob& b) {
              auto* nodes = reinterpret_cast<NavBVNode*>(b.aligned + b.size - 16 * b.header()->bvNodeCount);
              // The root's escape offset now leads far past the last node.
              nodes[0].i = -1000;
          },
          kNavFailure | kNavInvalidParam },
        { "NaN bounds", [](TileBlob& b) { b.header()->bmin[0] = std::nanf(""); }, kNavFailure | kNavInvalidParam },
    };
    for (const Corruption& c : cases)
    {
        SCOPED_TRACE(c.name);
        TileBlob blob(SmallTile());
        c.apply(blob);
        // Declared after the blob and so destroyed before it, while the bytes it was given still
        // exist.
        dtNavMesh mesh;
        ASSERT_EQ(kNavSuccess, mesh.Init(TestNavParams()));
        // A non-zero start value shows that a refused attach clears the reference instead of
        // leaving it alone.
        NavPolyRef ref = 123;
        EXPECT_EQ(c.expected, mesh.AttachTile(blob.aligned, blob.size, 0, 0, &ref));
        EXPECT_EQ(0u, ref);
        EXPECT_EQ(0, mesh.GetTileCount());
        EXPECT_EQ(0u, mesh.TileRefAt(0, 0, 0));
    }
}

TEST(NavTileFormat, AttachRefusesMisalignedOrTinyBlob)
{
    dtNavMesh mesh;
    mesh.Init(TestNavParams());
    const std::vector<unsigned char> b = SmallTile();
    // Two spare words leave room for the copy to start one byte in: 100 bytes give 14 words, or
    // 112 bytes, and 101 are needed.
    std::vector<uint64_t> storage(b.size() / 8 + 2);
    unsigned char* odd = reinterpret_cast<unsigned char*>(storage.data()) + 1;
    std::memcpy(odd, b.data(), b.size());
    EXPECT_TRUE(NavStatusFailed(mesh.AttachTile(odd, int(b.size()), 0, 0, nullptr)));
    // This address is aligned, but 40 bytes are fewer than a header takes.
    EXPECT_TRUE(NavStatusFailed(mesh.AttachTile(reinterpret_cast<unsigned char*>(storage.data()), 40, 0, 0, nullptr)));
}

TEST(NavTileFormat, CorruptedTilesNeverBreakAttachQueriesOrDetach)
{
    // Flip random bytes of a good tile: attaching either refuses it or yields a tile that every
    // query walks safely (the sanitizer build checks the reads).
    const std::vector<unsigned char> good = SmallTile();
    uint32_t seed = 12345;
    // A fixed seed gives the same flips on every run, so a failing round can be repeated. The low
    // 8 bits are dropped because in a generator of this kind they repeat after short periods.
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    int attached = 0;
    for (int round = 0; round < 3000; ++round)
    {
        TileBlob blob(good);
        // One to four flips; two that hit the same bit cancel out.
        const int flips = 1 + int(next() % 4);
        for (int f = 0; f < flips; ++f)
            blob.aligned[next() % uint32_t(blob.size)] ^= uint8_t(1u << (next() % 8));
        dtNavMesh mesh;
        mesh.Init(TestNavParams());
        NavPolyRef ref = 0;
        if (NavStatusFailed(mesh.AttachTile(blob.aligned, blob.size, 0, 0, &ref)))
            continue;
        ++attached;
        dtNavMeshQuery* q = dtNavMeshQuery::Create(&mesh, 128);
        dtQueryFilter f;
        const float c[3] = { 6, 0, 6 }, ext[3] = { 20, 20, 20 }, far[3] = { 1, 0, 11 };
        NavPolyRef near = 0;
        float pt[3];
        q->findNearestPoly(c, ext, &f, &near, pt);
        // Zero means that no polygon was found near the centre, which leaves the other queries
        // without a start.
        if (near)
        {
            NavPolyRef other = 0;
            q->findNearestPoly(far, ext, &f, &other, pt);
            if (other && NavStatusInProgress(q->StartPathSearch(near, other, c, far, &f)))
                q->ContinuePathSearch(1000, nullptr);
            int len;
            q->FinishPathSearch(&len);
            NavPolyRef path[64];
            int n = 0;
            q->CopyPathResult(path, &n, 64);
            // Room for the 4 corners passed as the limit, three floats each.
            float corners[12];
            uint8_t flags[4];
            int nc;
            if (n > 0)
                q->BuildCornerPath(c, far, path, n, corners, flags, nullptr, &nc, 4);
            NavRayHit hit;
            q->CastRay(near, c, far, &f, &hit, path, &n, 64);
            // Room for 16 segments of two end points, six floats each.
            float segs[16 * 6];
            q->CollectWallSegments(near, &f, segs, path, &n, 16);
        }
        // The query was created over this mesh, so it goes before the tile is taken out.
        dtNavMeshQuery::Destroy(q);
        // The tile was attached without kTileFreeData, so its bytes still belong to blob and can
        // be carved below.
        EXPECT_EQ(kNavSuccess, mesh.DetachTile(ref, nullptr, nullptr));

        // Carving reads the same bytes; whatever it writes must be a sound tile again.
        CarveShape box;
        box.centre = Vector3f(6, 0.5f, 6);
        box.size = Vector3f(1.5f, 1, 1.5f);
        // The bounds are derived from centre and size, so they are computed after both are set.
        box.bounds = ComputeCarveShapeBounds(box);
        unsigned char* carved = nullptr;
        int carvedSize = 0;
        if (CarveTile(&carved, &carvedSize, blob.aligned, blob.size, 1, &box, 2.0f, 0.5f, 16.0f) == kCarveNewTile && carved)
        {
            EXPECT_EQ(nullptr, ValidateTileData(carved, size_t(carvedSize)));
            // A new tile belongs to the caller and is released with NavFree.
            NavFree(carved);
        }
    }
    EXPECT_GT(attached, 0); // some flips (heights, flags) leave a sound tile
}

TEST(NavTileFormat, DetailIndicesBelowTheVertexCountNameThePolygonsOwnVertices)
{
    // A triangle polygon over tile vertices 4, 1, 3 with two detail vertices of its own at 5.
    const float verts[5 * 3] = { 0, 0, 0, 1, 0, 0, 2, 0, 0, 3, 0, 0, 4, 0, 0 };
    // The contents don't matter, since the checks compare addresses.
    const float detail[7 * 3] = {};
    NavPoly poly{};
    poly.vertCount = 3;
    poly.verts[0] = 4;
    poly.verts[1] = 1;
    poly.verts[2] = 3;
    NavDetailSubMesh dm{};
    dm.vertBase = 5;
    dm.vertCount = 2;
    dm.triBase = 1;
    dm.triCount = 1;
    // triBase is 1, so the first entry is a decoy: a lookup that ignored the base would return
    // vertex 4 three times.
    const NavDetailTri tris[2] = { { 0, 0, 0, 0 }, { 2, 3, 4, 0 } };
    dtMeshTile tile{};
    tile.polys = &poly;
    tile.verts = verts;
    tile.detailMeshes = &dm;
    tile.detailVerts = detail;
    tile.detailTris = tris;
    const float* v[3];
    // Indices below vertCount (3) go through poly.verts: 2 gives tile vertex 3. Higher ones count
    // from vertBase: 3 gives 5 + 0 and 4 gives 5 + 1.
    DetailTriVerts(&tile, 0, 0, v);
    EXPECT_EQ(&verts[3 * 3], v[0]) << "index 2: the polygon's third vertex";
    EXPECT_EQ(&detail[5 * 3], v[1]) << "index 3: the polygon's first detail vertex";
    EXPECT_EQ(&detail[6 * 3], v[2]);
}
