/*
 * Builds a patch's triangles for one combination of stitched sides, turns them into a strip and
 * caches it under its 4-bit mask. The first Get for a mask runs BuildTriangleList, strips the
 * result and keeps a 16-bit copy; later calls return the same pointer. Release empties the cache,
 * so pointers handed out before it must not be used afterwards.
 */
#include "Runtime/Terrain/PatchIndexLists.h"

#include <cstring>

#include "Runtime/Core/Memory/MemoryManager.h"
#include "Runtime/Meshes/IndexStrips.h"

namespace PatchIndexLists
{
namespace
{
struct Entry
{
    uint32_t count = 0;
    uint16_t* indices = nullptr;
    // Also set when stripping failed, so a mask that gave no strip is not tried again on each Get.
    bool built = false;
};
Entry s_Entries[16];

struct Builder
{
    dynamic_array<uint32_t>& out;
    void V(int x, int z) { out.push_back(uint32_t(17 * x + z)); }
    void T(int x0, int z0, int x1, int z1, int x2, int z2) { V(x0, z0), V(x1, z1), V(x2, z2); }
};

// The corner fans; (x side full, z side stitched) and (x side stitched, z side full) differ.
void Corner(Builder& b, bool xFull, bool zFull, int corner)
{
    // With both sides full the interior grid already covers this corner.
    if (xFull && zFull)
        return;
    // Two stitched sides leave an L of three quads. At (-x, +z) its fans skip (0, 15) and (1, 16),
    // and the fourth quad, from (1, 14) to (2, 15), belongs to the interior grid.
    const bool both = !xFull && !zFull;
    switch (corner)
    {
    case 0: // (-x, +z)
        if (both)
            b.T(0, 14, 1, 15, 1, 14), b.T(1, 15, 2, 16, 2, 15), b.T(0, 16, 1, 15, 0, 14), b.T(2, 16, 1, 15, 0, 16);
        else if (xFull)
            b.T(0, 16, 1, 15, 0, 15), b.T(1, 15, 2, 16, 2, 15), b.T(2, 16, 1, 15, 0, 16);
        else
            b.T(1, 15, 1, 14, 0, 14), b.T(0, 16, 1, 15, 0, 14), b.T(1, 15, 0, 16, 1, 16);
        break;
    case 1: // (+x, +z)
        if (both)
            b.T(15, 15, 16, 14, 15, 14), b.T(14, 16, 15, 15, 14, 15), b.T(15, 15, 16, 16, 16, 14), b.T(15, 15, 14, 16, 16, 16);
        else if (xFull)
            b.T(15, 15, 16, 16, 16, 15), b.T(14, 16, 15, 15, 14, 15), b.T(15, 15, 14, 16, 16, 16);
        else
            b.T(15, 14, 15, 15, 16, 14), b.T(15, 15, 16, 16, 16, 14), b.T(16, 16, 15, 15, 15, 16);
        break;
    case 2: // (-x, -z)
        if (both)
            b.T(1, 1, 0, 2, 1, 2), b.T(2, 0, 1, 1, 2, 1), b.T(1, 1, 0, 0, 0, 2), b.T(1, 1, 2, 0, 0, 0);
        else if (xFull)
            b.T(1, 1, 0, 0, 0, 1), b.T(2, 0, 1, 1, 2, 1), b.T(1, 1, 2, 0, 0, 0);
        else
            b.T(1, 2, 1, 1, 0, 2), b.T(1, 1, 0, 0, 0, 2), b.T(0, 0, 1, 1, 1, 0);
        break;
    default: // (+x, -z)
        if (both)
            b.T(16, 2, 15, 1, 15, 2), b.T(15, 1, 14, 0, 14, 1), b.T(16, 0, 15, 1, 16, 2), b.T(14, 0, 15, 1, 16, 0);
        else if (xFull)
            b.T(16, 0, 15, 1, 16, 1), b.T(15, 1, 14, 0, 14, 1), b.T(14, 0, 15, 1, 16, 0);
        else
            b.T(15, 1, 15, 2, 16, 2), b.T(16, 0, 15, 1, 16, 2), b.T(15, 1, 16, 0, 15, 0);
        break;
    }
}
}

void BuildTriangleList(int mask, dynamic_array<uint32_t>& out)
{
    mask &= 15;
    out.clear();
    // Enough for the largest list: mask 15 gives 16 * 16 quads of 6 indices, 1536 in all.
    out.reserve(1734);
    Builder b{out};
    const bool mx = (mask & kSideMinusX) != 0, px = (mask & kSidePlusX) != 0;
    const bool pz = (mask & kSidePlusZ) != 0, mz = (mask & kSideMinusZ) != 0;
    // 1. Stitched sides: fans around the inner vertex opposite each skipped side vertex.
    for (int a = 2; a <= 12; a += 2)
        if (!mx)
            b.T(1, a, 0, a, 1, a + 1), b.T(0, a, 0, a + 2, 1, a + 1), b.T(0, a + 2, 1, a + 2, 1, a + 1);
    // The fans cover vertices 2 to 14; Corner fills the two quads at either end. For a = 2 the
    // three triangles meet at (15, 3), and one edge runs straight from (16, 2) to (16, 4), so (16,
    // 3) is not used.
    for (int a = 2; a <= 12; a += 2)
        if (!px)
            b.T(15, a, 15, a + 1, 16, a), b.T(16, a, 15, a + 1, 16, a + 2), b.T(16, a + 2, 15, a + 1, 15, a + 2);
    for (int a = 2; a <= 12; a += 2)
        if (!pz)
            b.T(a, 16, a + 1, 15, a, 15), b.T(a + 1, 15, a, 16, a + 2, 16), b.T(a + 2, 16, a + 2, 15, a + 1, 15);
    for (int a = 2; a <= 12; a += 2)
        if (!mz)
            b.T(a, 0, a, 1, a + 1, 1), b.T(a + 1, 1, a + 2, 0, a, 0), b.T(a + 2, 0, a + 1, 1, a + 2, 1);
    // 2. Corners where at least one side is stitched.
    Corner(b, mx, pz, 0);
    Corner(b, px, pz, 1);
    Corner(b, mx, mz, 2);
    Corner(b, px, mz, 3);
    // 3. The interior grid.
    const int x0 = mx ? 0 : 1, x1 = px ? 16 : 15, z0 = mz ? 0 : 1, z1 = pz ? 16 : 15;
    // For mask 0 the bounds are 1 and 15, so 14 * 14 quads remain inside the ring of fans. Both
    // triangles of a quad wind the same way as the fans, which keeps the whole patch facing one
    // side.
    for (int z = z0; z < z1; ++z)
        for (int x = x0; x < x1; ++x)
            b.T(x, z, x, z + 1, x + 1, z + 1), b.T(x, z, x + 1, z + 1, x + 1, z);
}

const uint16_t* Get(int mask, uint32_t& count)
{
    Entry& e = s_Entries[mask & 15];
    if (!e.built)
    {
        e.built = true;
        dynamic_array<uint32_t> list(kMemVertexData);
        BuildTriangleList(mask, list);
        dynamic_array<uint32_t> strip(kMemVertexData);
        // A list that does not make one strip draws nothing.
        if (Stripify(list.data(), list.size(), strip) && !strip.empty())
        {
            e.indices = static_cast<uint16_t*>(MemAlloc(strip.size() * sizeof(uint16_t), 16, kMemVertexData, 0, __FILE__, __LINE__));
            // The largest vertex index is 17 * 16 + 16 = 288, so 16 bits hold it.
            for (size_t i = 0; i < strip.size(); ++i)
                e.indices[i] = uint16_t(strip[i]);
            e.count = uint32_t(strip.size());
        }
    }
    count = e.count;
    return e.indices;
}

void Release()
{
    for (Entry& e : s_Entries)
    {
        if (e.indices)
            MemFree(e.indices, kMemVertexData);
        // Resetting built as well lets a later Get build the strip afresh.
        e = Entry();
    }
}
}
