// Pieces shared by code that bakes navigation tiles (the content builder, test tiles): the tile's
// bounding-volume tree and the byte appender for its sections.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "Runtime/Navigation/NavMeshTypes.h"

namespace NavTileBuilding
{
// One polygon's quantised bounds.
struct BVItem
{
    uint16_t bmin[3], bmax[3];
    int poly;
};

// Appends the tree over items [lo, hi) to out in depth-first order: leaves hold their polygon,
// inner nodes the negative count of nodes to skip. Splits along the longer of x and z.
void BuildBV(std::vector<BVItem>& items, int lo, int hi, std::vector<NavBVNode>& out);

template<class T> void Append(std::vector<unsigned char>& out, const T* data, size_t count)
{
    const size_t at = out.size();
    out.resize(at + sizeof(T) * count);
    if (count > 0)
        std::memcpy(&out[at], data, sizeof(T) * count);
}
} // namespace NavTileBuilding
