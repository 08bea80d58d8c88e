/*
 * Produces navmesh test data in memory: single tiles made of a grid of quads, and whole worlds of
 * such tiles with a query on top. BuildQuadGridTile writes the sections in the order the tile
 * format fixes, and TestNavWorld::Build calls it for each tile, then moves the bytes into memory
 * that the mesh can own. TileBlob instead keeps an aligned copy that a test may damage, and finds
 * the polygons from the vertex count in its header.
 */
#include "Runtime/Navigation/Tests/NavTestTileBuilder.h"
#include "Runtime/Navigation/NavTileBuilding.h"
#include "Runtime/Navigation/NavMesh.h"
#include "Runtime/Navigation/NavMeshAlloc.h"
#include "Runtime/Navigation/NavMeshQuery.h"

#include <algorithm>
#include <cstring>

using NavTileBuilding::Append;
using NavTileBuilding::BuildBV;
using NavTileBuilding::BVItem;

// Makes one quad for each cell that isn't blocked, numbered row by row. All (cells + 1) squared
// grid vertices are stored, even those no quad uses. cells must be at least 1, as the tile size is
// divided by it. If cellPoly is given, it receives the polygon index of each cell, or -1 for a
// blocked one.
std::vector<unsigned char> BuildQuadGridTile(const QuadGridDesc& d, std::vector<int>* cellPoly)
{
    const int n = d.cells;
    const float cs = d.tileSize / float(n);
    const float ox = d.tileX * d.tileSize, oz = d.tileY * d.tileSize;
    auto heightAt = [&](float x, float z) { return d.height ? d.height(x, z) : 0.0f; };
    // Cells outside the grid count as blocked, and the range is tested first, so the callback
    // never sees an index outside the tile.
    auto isBlocked = [&](int i, int j) { return i < 0 || j < 0 || i >= n || j >= n || (d.blocked && d.blocked(i, j)); };

    std::vector<float> verts;
    for (int j = 0; j <= n; ++j)
        for (int i = 0; i <= n; ++i)
        {
            const float x = ox + i * cs, z = oz + j * cs;
            verts.push_back(x);
            verts.push_back(heightAt(x, z));
            verts.push_back(z);
        }
    // Rows hold n + 1 vertices: with n = 3, vertex (1, 2) is 2 * 4 + 1 = 9. The 16-bit result
    // limits a tile to 255 cells a side.
    auto vid = [&](int i, int j) { return uint16_t(j * (n + 1) + i); };

    // Numbers are given out in a pass of their own because a quad refers to its north and east
    // neighbours before those are built. The main loop must visit the cells in the same order, or
    // these numbers would name the wrong polygons.
    std::vector<int> polyOf(size_t(n * n), -1);
    int pc = 0;
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i)
            if (!isBlocked(i, j))
                polyOf[size_t(j * n + i)] = pc++;
    if (cellPoly)
        *cellPoly = polyOf;

    std::vector<NavPoly> polys;
    std::vector<NavDetailSubMesh> dmeshes;
    std::vector<uint16_t> dtris;
    std::vector<float> dverts;
    float ymin = 1e30f, ymax = -1e30f;
    for (size_t k = 1; k < verts.size(); k += 3)
    {
        ymin = std::min(ymin, verts[k]);
        ymax = std::max(ymax, verts[k]);
    }
    std::vector<BVItem> items;
    // A cell is four quantised steps wide.
    const float qfac = 4.0f / cs;
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i)
        {
            if (isBlocked(i, j))
                continue;
            // Zeroed, so the vertex and neighbour slots beyond the fourth stay 0.
            NavPoly p{};
            p.vertCount = 4;
            p.verts[0] = vid(i, j);
            p.verts[1] = vid(i, j + 1);
            p.verts[2] = vid(i + 1, j + 1);
            p.verts[3] = vid(i + 1, j);
            // e0 west (x0), e1 north (z1), e2 east (x1), e3 south (z0)
            const int ni[4] = { i - 1, i, i + 1, i };
            const int nj[4] = { j, j + 1, j, j - 1 };
            // Side codes in edge order: west 4, north 2, east 0, south 6.
            const int side[4] = { 4, 2, 0, 6 };
            for (int e = 0; e < 4; ++e)
            {
                // An edge on the tile's rim is marked for linking to another tile, an inner edge
                // stores the neighbour's index plus one, and 0 is a wall. In an open 3 by 3 grid,
                // polygon 0 gets the west code, 4 (polygon 3), 2 (polygon 1) and the south code.
                const bool border = ni[e] < 0 || nj[e] < 0 || ni[e] >= n || nj[e] >= n;
                if (border)
                    p.neis[e] = uint16_t(kNavExternalLink | side[e]);
                else if (!isBlocked(ni[e], nj[e]))
                    p.neis[e] = uint16_t(polyOf[size_t(nj[e] * n + ni[e])] + 1);
                else
                    p.neis[e] = 0;
            }
            p.area = d.area ? d.area(i, j) : 0;
            p.flags = NavAreaFlags(p.area);
            NavDetailSubMesh dm{};
            // Both bases are taken before this cell adds its data, and count whole vertices (3
            // floats) and whole triangles (4 values).
            dm.vertBase = uint32_t(dverts.size() / 3);
            dm.vertCount = 0;
            dm.triBase = uint32_t(dtris.size() / 4);
            const int sd = std::max(1, d.detailSubdiv);
            if (sd == 1)
            {
                // Two triangles over the quad's own corners, so no detail vertices are needed. The
                // fourth value of each is left at 0.
                dm.triCount = 2;
                const uint16_t tris[8] = { 0, 1, 2, 0, 0, 2, 3, 0 };
                dtris.insert(dtris.end(), tris, tris + 8);
            }
            else
            {
                // Grid point (a along x, b along z); corners are the polygon's own vertices.
                std::vector<int> index(size_t((sd + 1) * (sd + 1)), -1);
                auto at = [&](int a, int b) -> int& { return index[size_t(b * (sd + 1) + a)]; };
                at(0, 0) = 0; at(0, sd) = 1; at(sd, sd) = 2; at(sd, 0) = 3;
                // Local numbers 0 to 3 are the quad's corners, so number 4 is the detail vertex at
                // vertBase. Numbering and storing go together to keep that mapping. With sd = 2
                // there are 9 points, 5 of them new (4 to 8), and 8 triangles.
                int next = 4;
                for (int b = 0; b <= sd; ++b)
                    for (int a = 0; a <= sd; ++a)
                    {
                        if (at(a, b) >= 0)
                            continue;
                        at(a, b) = next++;
                        const float x = ox + (i + float(a) / sd) * cs, z = oz + (j + float(b) / sd) * cs;
                        dverts.push_back(x);
                        dverts.push_back(heightAt(x, z));
                        dverts.push_back(z);
                    }
                dm.vertCount = uint16_t(next - 4);
                for (int b = 0; b < sd; ++b)
                    for (int a = 0; a < sd; ++a)
                    {
                        // Both triangles share the diagonal from (a, b) to (a + 1, b + 1) and turn
                        // the same way as the quad.
                        const uint16_t t0[4] = { uint16_t(at(a, b)), uint16_t(at(a, b + 1)), uint16_t(at(a + 1, b + 1)), 0 };
                        const uint16_t t1[4] = { uint16_t(at(a, b)), uint16_t(at(a + 1, b + 1)), uint16_t(at(a + 1, b)), 0 };
                        dtris.insert(dtris.end(), t0, t0 + 4);
                        dtris.insert(dtris.end(), t1, t1 + 4);
                    }
                dm.triCount = uint16_t(2 * sd * sd);
            }
            BVItem item;
            float pmin[3] = { 1e30f, 1e30f, 1e30f }, pmax[3] = { -1e30f, -1e30f, -1e30f };
            for (int k = 0; k < 4; ++k)
                for (int a = 0; a < 3; ++a)
                {
                    pmin[a] = std::min(pmin[a], verts[p.verts[k] * 3 + a]);
                    pmax[a] = std::max(pmax[a], verts[p.verts[k] * 3 + a]);
                }
            // The same corner as the header's bmin, which the quantised boxes are measured from.
            const float bmin[3] = { ox, ymin, oz };
            for (int a = 0; a < 3; ++a)
            {
                // The clamp keeps rounding from producing a negative value, which has no 16-bit
                // form. The added step at the top makes up for truncation: the second cell in x
                // spans 4 to 8 and is stored as 4 to 9, and a flat tile gets 0 to 1 in y.
                item.bmin[a] = uint16_t(std::max(0.0f, (pmin[a] - bmin[a]) * qfac));
                item.bmax[a] = uint16_t(std::max(0.0f, (pmax[a] - bmin[a]) * qfac + 1.0f));
            }
            // Read before the push below, so it is this quad's own index.
            item.poly = int(polys.size());
            items.push_back(item);
            polys.push_back(p);
            // Pushed together with its polygon, so that sub-mesh k describes polygon k.
            dmeshes.push_back(dm);
        }
    std::vector<NavBVNode> nodes;
    // Left out for an empty tile as well; the node count is then 0.
    if (d.withBVTree && !items.empty())
        BuildBV(items, 0, int(items.size()), nodes);

    NavTileHeader h{};
    h.magic = kNavTileMagic;
    h.version = kNavTileVersion;
    h.x = d.tileX;
    h.y = d.tileY;
    // The counts are in elements, not floats or bytes, and must agree with what is appended below,
    // since the tile's size is computed from them.
    h.polyCount = int(polys.size());
    h.vertCount = int(verts.size() / 3);
    h.detailMeshCount = int(dmeshes.size());
    h.detailVertCount = int(dverts.size() / 3);
    h.detailTriCount = int(dtris.size() / 4);
    h.bvNodeCount = int(nodes.size());
    h.bmin[0] = ox; h.bmin[1] = ymin; h.bmin[2] = oz;
    h.bmax[0] = ox + d.tileSize; h.bmax[1] = ymax; h.bmax[2] = oz + d.tileSize;
    h.bvQuantFactor = qfac;

    std::vector<unsigned char> out;
    // Readers find each section by adding up the sizes of those before it, so this order can't
    // change on its own.
    Append(out, &h, 1);
    Append(out, verts.data(), verts.size());
    Append(out, polys.data(), polys.size());
    Append(out, dmeshes.data(), dmeshes.size());
    Append(out, dverts.data(), dverts.size());
    Append(out, dtris.data(), dtris.size());
    Append(out, nodes.data(), nodes.size());
    return out;
}

TileBlob::TileBlob(const std::vector<unsigned char>& b) : bytes(b)
{
    size = int(b.size());
    // Words of 64 bits give the alignment that a byte vector doesn't promise. The extra word gives
    // an empty blob some storage and keeps a size raised by one within the allocation: 24 bytes
    // get 4 words, or 32 bytes.
    storage.reset(new uint64_t[(b.size() + 7) / 8 + 1]);
    aligned = reinterpret_cast<unsigned char*>(storage.get());
    if (!b.empty())
        std::memcpy(aligned, b.data(), b.size());
}

NavPoly* TileBlob::polys()
{
    // Worked out afresh from the header at each call, at 12 bytes a vertex, so changing vertCount
    // moves the result.
    return reinterpret_cast<NavPoly*>(aligned + sizeof(NavTileHeader) + 12 * size_t(header()->vertCount));
}

NavMeshParams TestNavParams(float tileSize)
{
    NavMeshParams p;
    p.tileSize = tileSize;
    p.walkableHeight = 2.0f;
    p.walkableRadius = 0.5f;
    p.walkableClimb = 0.5f;
    p.cellSize = 0.25f;
    return p;
}

unsigned char* CopyBlobForMesh(const std::vector<unsigned char>& bytes)
{
    // Taken from NavAlloc so that a mesh given kTileFreeData can release it. Until an attach
    // succeeds, the caller owns it.
    unsigned char* p = static_cast<unsigned char*>(NavAlloc(bytes.size()));
    std::memcpy(p, bytes.data(), bytes.size());
    return p;
}

TestNavWorld::~TestNavWorld()
{
    // The query was created over the mesh and so is destroyed first.
    dtNavMeshQuery::Destroy(query);
    delete mesh;
}

void TestNavWorld::Build(int tilesX, int tilesY, int cells, float tileSize,
                         const std::function<bool(float x, float z)>& blockedAt)
{
    mesh = new dtNavMesh();
    mesh->Init(TestNavParams(tileSize));
    for (int ty = 0; ty < tilesY; ++ty)
        for (int tx = 0; tx < tilesX; ++tx)
        {
            QuadGridDesc d;
            d.tileX = tx;
            d.tileY = ty;
            d.tileSize = tileSize;
            d.cells = cells;
            const float cs = tileSize / cells;
            // Turns a cell into the world position of its centre: with 16-unit tiles of 4 cells,
            // cell 0 of tile 1 is asked about at 18. The lambda refers to locals of this function,
            // so it must not outlive the iteration.
            if (blockedAt)
                d.blocked = [&, tx, ty, cs](int i, int j) {
                    return blockedAt(tx * tileSize + (i + 0.5f) * cs, ty * tileSize + (j + 0.5f) * cs);
                };
            const std::vector<unsigned char> blob = BuildQuadGridTile(d);
            unsigned char* data = CopyBlobForMesh(blob);
            // On success the mesh owns the data; after a refusal it is still ours to free.
            if (NavStatusFailed(mesh->AttachTile(data, int(blob.size()), kTileFreeData, 0, nullptr)))
                NavFree(data);
        }
    query = dtNavMeshQuery::Create(mesh, 4096);
}

// FNV-1a step over the bytes. Passing one result in as the next h hashes several blocks as if they
// were joined; a size of 0 returns h unchanged.
uint64_t HashBytes(const void* data, size_t size, uint64_t h)
{
    const unsigned char* p = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < size; ++i)
    {
        h ^= p[i];
        h *= 1099511628211ull;
    }
    return h;
}
