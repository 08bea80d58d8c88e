/*
 * Builds a tile's bounding-volume tree by recursive median splits, writing each parent ahead of
 * its two subtrees in one flat array.
 */
#include "Runtime/Navigation/NavTileBuilding.h"

#include <algorithm>

namespace NavTileBuilding
{
void BuildBV(std::vector<BVItem>& items, int lo, int hi, std::vector<NavBVNode>& out)
{
    // The slot is claimed now and filled through its index, because the recursive calls grow the
    // vector and may move its storage.
    const int nodeIndex = int(out.size());
    out.push_back(NavBVNode{});
    NavBVNode node{};
    for (int k = 0; k < 3; ++k)
    {
        node.bmin[k] = 0xFFFF;
        node.bmax[k] = 0;
    }
    for (int i = lo; i < hi; ++i)
        for (int k = 0; k < 3; ++k)
        {
            node.bmin[k] = std::min(node.bmin[k], items[size_t(i)].bmin[k]);
            node.bmax[k] = std::max(node.bmax[k], items[size_t(i)].bmax[k]);
        }
    if (hi - lo == 1)
    {
        node.i = items[size_t(lo)].poly;
        out[size_t(nodeIndex)] = node;
        return;
    }
    const int axis = node.bmax[0] - node.bmin[0] >= node.bmax[2] - node.bmin[2] ? 0 : 2;
    std::sort(items.begin() + lo, items.begin() + hi, [axis](const BVItem& a, const BVItem& b) { return a.bmin[axis] < b.bmin[axis]; });
    const int mid = (lo + hi) / 2;
    BuildBV(items, lo, mid, out);
    BuildBV(items, mid, hi, out);
    // Three items give five nodes, so the root stores -5; leaves store a polygon index instead.
    node.i = -int(out.size() - size_t(nodeIndex)); // the escape index: nodes to skip
    out[size_t(nodeIndex)] = node;
}
} // namespace NavTileBuilding
