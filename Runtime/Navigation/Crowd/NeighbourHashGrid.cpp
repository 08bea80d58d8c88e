/*
 * Files each rectangle under the grid cells it covers and later lists the ids found in the cells
 * of a query rectangle. Init must succeed before use, and Clear empties the grid and sets the cell
 * size before the next batch of AddItem calls. Items live in one pool and are chained per bucket
 * by 16-bit index, with 0xFFFF ending a chain. Different cells can share a bucket, so QueryItems
 * compares the cell stored in each item.
 */
#include "Runtime/Navigation/Crowd/NeighbourHashGrid.h"
#include "Runtime/Navigation/NavMeshAlloc.h"

#include <cmath>
#include <cstring>
#include <new>

namespace
{
// Cell of a coordinate; guarded so a huge or non-finite value cannot overflow the conversion.
inline int CellOf(float v, float inv)
{
    float c = std::floor(v * inv);
    // Written as a negated test so that NaN, which fails the comparison, also lands here.
    if (!(c >= -1.0e6f))
        c = -1.0e6f;
    if (c > 1.0e6f)
        c = 1.0e6f;
    return int(c);
}
inline int MinI(int a, int b) { return a < b ? a : b; }
inline int MaxI(int a, int b) { return a > b ? a : b; }
} // namespace

NeighbourHashGrid* NeighbourHashGrid::Create()
{
    void* mem = NavAlloc(sizeof(NeighbourHashGrid));
    return mem ? new (mem) NeighbourHashGrid() : nullptr;
}

// Counterpart of Create: the object was placed in NavAlloc memory, so its destructor is called by
// hand, after the two arrays it owns are freed.
void NeighbourHashGrid::Destroy(NeighbourHashGrid* grid)
{
    if (grid == nullptr)
        return;
    NavFree(grid->buckets);
    NavFree(grid->pool);
    grid->~NeighbourHashGrid();
    NavFree(grid);
}

void NeighbourHashGrid::ResetBounds()
{
    // Inverted bounds: until an item is added the minimum exceeds the maximum, and QueryItems
    // returns 0 before reading a bucket.
    boundsMinX = boundsMinY = 65535;
    boundsMaxX = boundsMaxY = -65535;
}

bool NeighbourHashGrid::Init(int maxItems)
{
    // This limit keeps pool indices at 65534 or below, so none equals the end mark 0xFFFF.
    if (maxItems > 65535)
        maxItems = 65535;
    if (maxItems < 1)
        maxItems = 1;
    // Rounds up to a power of two, which the mask in BucketOf needs: 100 gives 99, then 127 after
    // the shifts, then 128 buckets.
    uint32_t v = uint32_t(maxItems - 1);
    v |= v >> 1; v |= v >> 2; v |= v >> 4; v |= v >> 8; v |= v >> 16;
    const int count = int(v + 1);
    uint16_t* b = static_cast<uint16_t*>(NavRealloc(buckets, sizeof(uint16_t) * size_t(count)));
    if (b == nullptr)
        return false;
    buckets = b;
    bucketCount = count;
    GridItem* p = static_cast<GridItem*>(NavRealloc(pool, sizeof(GridItem) * size_t(maxItems)));
    if (p == nullptr)
        return false;
    pool = p;
    poolSize = maxItems;
    std::memset(buckets, 0xFF, sizeof(uint16_t) * size_t(bucketCount));
    poolHead = 0;
    ResetBounds();
    invCellSizeX = invCellSizeY = 1.0f;
    return true;
}

void NeighbourHashGrid::Clear(float cellSizeX, float cellSizeY)
{
    std::memset(buckets, 0xFF, sizeof(uint16_t) * size_t(bucketCount));
    poolHead = 0;
    ResetBounds();
    invCellSizeX = cellSizeX > 0.0f ? 1.0f / cellSizeX : 1.0f;
    invCellSizeY = cellSizeY > 0.0f ? 1.0f / cellSizeY : 1.0f;
}

// Takes one pool entry per covered cell: with 2-unit cells, x from 1 to 5 covers cells 0 to 2 and,
// in a single row, uses three entries.
void NeighbourHashGrid::AddItem(uint16_t id, float minX, float minY, float maxX, float maxY)
{
    const int ix0 = CellOf(minX, invCellSizeX), iy0 = CellOf(minY, invCellSizeY);
    const int ix1 = CellOf(maxX, invCellSizeX), iy1 = CellOf(maxY, invCellSizeY);
    boundsMinX = MinI(boundsMinX, ix0);
    boundsMinY = MinI(boundsMinY, iy0);
    boundsMaxX = MaxI(boundsMaxX, ix1);
    boundsMaxY = MaxI(boundsMaxY, iy1);
    for (int y = iy0; y <= iy1; ++y)
        for (int x = ix0; x <= ix1; ++x)
        {
            // A full pool drops the remaining cells without notice, so maxItems has to allow for
            // cells covered, not just for ids.
            if (poolHead >= poolSize)
                return;
            const int idx = poolHead++ & 0xFFFF;
            GridItem& item = pool[idx];
            item.id = id;
            item.cellX = int16_t(x);
            item.cellY = int16_t(y);
            const int b = BucketOf(item.cellX, item.cellY);
            item.next = buckets[b];
            buckets[b] = uint16_t(idx);
        }
}

int NeighbourHashGrid::QueryItems(float minX, float minY, float maxX, float maxY, uint16_t* ids, int maxIds) const
{
    if (maxIds <= 0)
        return 0;
    const int ix0 = MaxI(boundsMinX, CellOf(minX, invCellSizeX));
    const int iy0 = MaxI(boundsMinY, CellOf(minY, invCellSizeY));
    const int ix1 = MinI(boundsMaxX, CellOf(maxX, invCellSizeX));
    const int iy1 = MinI(boundsMaxY, CellOf(maxY, invCellSizeY));
    if (ix0 > ix1 || iy0 > iy1)
        return 0;
    int n = 0;
    // Within one cell an id added once shows up once, so the search for duplicates is skipped.
    if (ix0 == ix1 && iy0 == iy1)
    {
        const int16_t cx = int16_t(ix0), cy = int16_t(iy0);
        for (uint16_t i = buckets[BucketOf(cx, cy)]; i != 0xFFFF; i = pool[i].next)
        {
            if (pool[i].cellX != cx || pool[i].cellY != cy)
                continue;
            ids[n++] = pool[i].id;
            if (n == maxIds)
                return n;
        }
        return n;
    }
    const int cx = (ix0 + ix1) / 2, cy = (iy0 + iy1) / 2;
    // Forced odd so the rings reach both ends of the range: a range 4 wide gives 5, hence rings 1
    // and 2.
    const int side = MaxI(ix1 - ix0 + 1, iy1 - iy0 + 1) | 1;
    // The spiral of side * side steps is the centre cell and then rings 1 .. side / 2, each walked
    // as four straight runs: up the right column, left along the top row, down the left column,
    // right along the bottom row. Clipping the runs to the range visits the same cells in the
    // same order without stepping through the ones outside it.
    auto cell = [&](int x, int y) {
        // Only ids from earlier cells need checking, since one AddItem call puts its id in a cell
        // once.
        const int before = n;
        const int16_t sx = int16_t(x), sy = int16_t(y);
        for (uint16_t i = buckets[BucketOf(sx, sy)]; i != 0xFFFF; i = pool[i].next)
        {
            const GridItem& item = pool[i];
            if (item.cellX != sx || item.cellY != sy)
                continue;
            bool dup = false;
            for (int k = 0; k < before; ++k)
                if (ids[k] == item.id)
                {
                    dup = true;
                    break;
                }
            if (dup)
                continue;
            ids[n++] = item.id;
            if (n == maxIds)
                return true;
        }
        return false;
    };
    if (cx >= ix0 && cx <= ix1 && cy >= iy0 && cy <= iy1 && cell(cx, cy))
        return n;
    for (int k = 1; k <= side / 2; ++k)
    {
        // Each corner belongs to one run, so a ring visits no cell twice: ring 1 is four runs of 2
        // cells, 8 in all.
        const int right = cx + k, top = cy + k, left = cx - k, bottom = cy - k;
        if (right >= ix0 && right <= ix1)
            for (int y = MaxI(bottom + 1, iy0), ye = MinI(top, iy1); y <= ye; ++y)
                if (cell(right, y))
                    return n;
        if (top >= iy0 && top <= iy1)
            for (int x = MinI(right - 1, ix1), xe = MaxI(left, ix0); x >= xe; --x)
                if (cell(x, top))
                    return n;
        if (left >= ix0 && left <= ix1)
            for (int y = MinI(top - 1, iy1), ye = MaxI(bottom, iy0); y >= ye; --y)
                if (cell(left, y))
                    return n;
        if (bottom >= iy0 && bottom <= iy1)
            for (int x = MaxI(left + 1, ix0), xe = MinI(right, ix1); x <= xe; ++x)
                if (cell(x, bottom))
                    return n;
    }
    return n;
}
