/*
 * Bakes flat navigation tiles from walkable rectangles on the ground plane. The bounds of the
 * rectangles give the range of tiles; each tile is cut into square cells, and a cell whose centre
 * lies in a rectangle becomes one four-cornered polygon. Polygons are linked to their neighbours,
 * boxed for the bounding-volume tree and written behind a header into one blob. Tiles are baked
 * independently, yet their border links agree because each asks the same source about cells on the
 * whole grid.
 */
#include "tools/ContentBuilder/NavigationBake.h"
#include "Runtime/Navigation/NavTileBuilding.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace
{
using NavTileBuilding::Append;
using NavTileBuilding::BuildBV;
using NavTileBuilding::BVItem;

// Whether the cell of the whole grid at (ci, cj) is walkable.
bool Walkable(const NavigationSource& s, int ci, int cj)
{
    // The centre decides: with cells of 0.5, cell 3 is tested at 1.75. A rectangle is x min, z
    // min, x max, z max, its edges included.
    const float x = (float(ci) + 0.5f) * s.cellSize, z = (float(cj) + 0.5f) * s.cellSize;
    for (const std::array<float, 4>& r : s.walkable)
        if (x >= r[0] && x <= r[2] && z >= r[1] && z <= r[3])
            return true;
    return false;
}

BakedNavTile BakeTile(const NavigationSource& s, int tx, int tz)
{
    // Rounded, since the float quotient may fall just below the whole number. The tile size has to
    // be a multiple of the cell size for the cells to fill the tile.
    const int n = int(std::lround(s.tileSize / s.cellSize));
    const float cs = s.cellSize, ox = float(tx) * s.tileSize, oz = float(tz) * s.tileSize;
    auto walkable = [&](int i, int j) { return Walkable(s, tx * n + i, tz * n + j); };

    std::vector<float> verts;
    for (int j = 0; j <= n; ++j)
        for (int i = 0; i <= n; ++i)
        {
            verts.push_back(ox + float(i) * cs);
            verts.push_back(0.0f);
            verts.push_back(oz + float(j) * cs);
        }
    // Corners are numbered row by row, n + 1 to a row. The ids fit sixteen bits up to n = 255,
    // where the last one is 65535.
    auto vid = [&](int i, int j) { return uint16_t(j * (n + 1) + i); };

    // Polygons are numbered before any is built, because a cell links to east and north neighbours
    // that come later. The loop below must visit cells in this same order, so that each number is
    // the polygon's index in `polys`.
    std::vector<int> polyOf(size_t(n * n), -1);
    int count = 0;
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i)
            if (walkable(i, j))
                polyOf[size_t(j * n + i)] = count++;

    std::vector<NavPoly> polys;
    std::vector<NavDetailSubMesh> details;
    std::vector<uint16_t> detailTris;
    std::vector<BVItem> items;
    // Four units to a cell in the tree's integer boxes.
    const float quantize = 4.0f / cs;
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i)
        {
            if (polyOf[size_t(j * n + i)] < 0)
                continue;
            NavPoly p{};
            p.vertCount = 4;
            // Edge e runs from corner e to the next one, so this corner order fixes the edge order
            // west, north, east, south used below.
            p.verts[0] = vid(i, j);
            p.verts[1] = vid(i, j + 1);
            p.verts[2] = vid(i + 1, j + 1);
            p.verts[3] = vid(i + 1, j);
            // Edges west, north, east, south; across a tile edge the link goes through the
            // neighbouring tile's side (4 west, 2 north, 0 east, 6 south).
            const int ni[4] = {i - 1, i, i + 1, i};
            const int nj[4] = {j, j + 1, j, j - 1};
            const int side[4] = {4, 2, 0, 6};
            for (int e = 0; e < 4; ++e)
            {
                const bool outside = ni[e] < 0 || nj[e] < 0 || ni[e] >= n || nj[e] >= n;
                if (outside)
                    p.neis[e] = walkable(ni[e], nj[e]) ? uint16_t(kNavExternalLink | side[e]) : 0;
                else
                    p.neis[e] = walkable(ni[e], nj[e]) ? uint16_t(polyOf[size_t(nj[e] * n + ni[e])] + 1) : 0;
            }
            p.area = 0;
            p.flags = NavAreaFlags(p.area);
            NavDetailSubMesh d{};
            d.vertBase = 0;
            d.vertCount = 0;
            // Each detail triangle takes four entries, three corners of its own polygon and a flag
            // value, hence the division by 4. No extra detail vertices are needed on flat ground.
            d.triBase = uint32_t(detailTris.size() / 4);
            d.triCount = 2;
            const uint16_t tris[8] = {0, 1, 2, 0, 0, 2, 3, 0};
            detailTris.insert(detailTris.end(), tris, tris + 8);
            BVItem item;
            const float pmin[3] = {ox + float(i) * cs, 0.0f, oz + float(j) * cs};
            const float pmax[3] = {pmin[0] + cs, 0.0f, pmin[2] + cs};
            const float bmin[3] = {ox, 0.0f, oz};
            for (int a = 0; a < 3; ++a)
            {
                item.bmin[a] = uint16_t(std::max(0.0f, (pmin[a] - bmin[a]) * quantize));
                // The added unit makes up for truncation and gives the flat box some height: cell
                // 3 spans 12 to 17 on x, and every cell 0 to 1 on y.
                item.bmax[a] = uint16_t(std::max(0.0f, (pmax[a] - bmin[a]) * quantize + 1.0f));
            }
            item.poly = int(polys.size());
            items.push_back(item);
            polys.push_back(p);
            details.push_back(d);
        }
    std::vector<NavBVNode> nodes;
    if (!items.empty())
        BuildBV(items, 0, int(items.size()), nodes);

    NavTileHeader h{};
    h.magic = kNavTileMagic;
    h.version = kNavTileVersion;
    h.x = tx;
    h.y = tz;
    h.polyCount = int(polys.size());
    h.vertCount = int(verts.size() / 3);
    h.detailMeshCount = int(details.size());
    h.detailVertCount = 0;
    h.detailTriCount = int(detailTris.size() / 4);
    h.bvNodeCount = int(nodes.size());
    h.bmin[0] = ox;
    h.bmin[1] = 0.0f;
    h.bmin[2] = oz;
    h.bmax[0] = ox + s.tileSize;
    h.bmax[1] = 0.0f;
    h.bmax[2] = oz + s.tileSize;
    h.bvQuantFactor = quantize;

    BakedNavTile tile;
    tile.x = tx;
    tile.z = tz;
    // A blob left empty tells the caller to drop the tile.
    if (polys.empty())
        return tile;
    // The header goes first, as its counts give the lengths of the arrays that follow in this
    // order.
    Append(tile.blob, &h, 1);
    Append(tile.blob, verts.data(), verts.size());
    Append(tile.blob, polys.data(), polys.size());
    Append(tile.blob, details.data(), details.size());
    Append(tile.blob, detailTris.data(), detailTris.size());
    Append(tile.blob, nodes.data(), nodes.size());
    return tile;
}
} // namespace

// Tile and cell size must come from the source that was baked. The other values do not influence
// the bake: rectangles are not shrunk by the radius.
NavMeshParams NavigationParams(const NavigationSource& source)
{
    NavMeshParams p;
    p.tileSize = source.tileSize;
    p.walkableHeight = 2.0f;
    p.walkableRadius = 0.5f;
    p.walkableClimb = 0.5f;
    p.cellSize = source.cellSize;
    return p;
}

std::vector<BakedNavTile> BakeNavigation(const NavigationSource& source)
{
    std::vector<BakedNavTile> tiles;
    if (source.walkable.empty())
        return tiles;
    float xMin = source.walkable[0][0], zMin = source.walkable[0][1], xMax = source.walkable[0][2], zMax = source.walkable[0][3];
    for (const std::array<float, 4>& r : source.walkable)
    {
        xMin = std::min(xMin, r[0]);
        zMin = std::min(zMin, r[1]);
        xMax = std::max(xMax, r[2]);
        zMax = std::max(zMax, r[3]);
    }
    // Floor rather than a plain cast keeps negative coordinates right: with tiles of 16, x = -3
    // belongs to tile -1, not 0. A maximum of exactly 32 also visits tile 2, which has no walkable
    // cell and is dropped.
    const int tx0 = int(std::floor(xMin / source.tileSize)), tx1 = int(std::floor(xMax / source.tileSize));
    const int tz0 = int(std::floor(zMin / source.tileSize)), tz1 = int(std::floor(zMax / source.tileSize));
    for (int tz = tz0; tz <= tz1; ++tz)
        for (int tx = tx0; tx <= tx1; ++tx)
        {
            BakedNavTile tile = BakeTile(source, tx, tz);
            if (!tile.blob.empty())
                tiles.push_back(std::move(tile));
        }
    return tiles;
}
