// The stitched index lists of a patch: every mask tiles the 16 x 16 square exactly once with one
// winding, stitched sides use only their even vertices, and the strips are cached.
#include "Runtime/Terrain/PatchIndexLists.h"

#include <gtest/gtest.h>

#include <cmath>

#include "Runtime/Meshes/IndexStrips.h"

namespace
{
struct Point
{
    int x, z;
};
Point At(uint32_t index) { return Point{int(index / 17), int(index % 17)}; }
double Cross(const Point& a, const Point& b, const Point& c)
{
    return double(b.x - a.x) * double(c.z - a.z) - double(b.z - a.z) * double(c.x - a.x);
}

// Covers each of 64 x 64 probe points inside every quad once: gaps and overlaps both show.
void ExpectTiling(const dynamic_array<uint32_t>& list, int mask)
{
    const int kProbe = 4;
    std::vector<int> hits(size_t(16 * kProbe) * size_t(16 * kProbe), 0);
    for (size_t t = 0; t + 2 < list.size(); t += 3)
    {
        const Point a = At(list[t]), b = At(list[t + 1]), c = At(list[t + 2]);
        const double area = Cross(a, b, c);
        ASSERT_LT(area, 0) << "mask " << mask << " triangle " << t / 3 << " turns the other way";
        for (int px = 0; px < 16 * kProbe; ++px)
            for (int pz = 0; pz < 16 * kProbe; ++pz)
            {
                // Probe points sit off every grid line and diagonal.
                const double x = (px + 0.37) / kProbe, z = (pz + 0.71) / kProbe;
                auto side = [&](const Point& p, const Point& q) {
                    return double(q.x - p.x) * (z - p.z) - double(q.z - p.z) * (x - p.x);
                };
                if (side(a, b) < 0 && side(b, c) < 0 && side(c, a) < 0)
                    ++hits[size_t(px * 16 * kProbe + pz)];
            }
    }
    for (size_t i = 0; i < hits.size(); ++i)
        ASSERT_EQ(hits[i], 1) << "mask " << mask << " probe " << i;
}
} // namespace

TEST(PatchIndexListsTest, EveryMaskTilesThePatchOnceWithOneWinding)
{
    for (int mask = 0; mask < 16; ++mask)
    {
        dynamic_array<uint32_t> list;
        PatchIndexLists::BuildTriangleList(mask, list);
        const int stitched = 4 - __builtin_popcount(unsigned(mask));
        EXPECT_EQ(list.size(), size_t(3 * (512 - 8 * stitched))) << mask;
        ExpectTiling(list, mask);
        // A stitched side uses only the vertices with an even coordinate along it.
        for (uint32_t index : list)
        {
            const Point p = At(index);
            if (!(mask & PatchIndexLists::kSideMinusX) && p.x == 0)
            {
                EXPECT_EQ(p.z % 2, 0) << mask;
            }
            if (!(mask & PatchIndexLists::kSidePlusX) && p.x == 16)
            {
                EXPECT_EQ(p.z % 2, 0) << mask;
            }
            if (!(mask & PatchIndexLists::kSidePlusZ) && p.z == 16)
            {
                EXPECT_EQ(p.x % 2, 0) << mask;
            }
            if (!(mask & PatchIndexLists::kSideMinusZ) && p.z == 0)
            {
                EXPECT_EQ(p.x % 2, 0) << mask;
            }
        }
    }
}

TEST(PatchIndexListsTest, StripsAreCachedPerLowFourBitsAndExpandToTheList)
{
    PatchIndexLists::Release();
    uint32_t count = 0, again = 0, high = 0;
    const uint16_t* strip = PatchIndexLists::Get(5, count);
    ASSERT_NE(strip, nullptr);
    EXPECT_EQ(PatchIndexLists::Get(5, again), strip);
    EXPECT_EQ(PatchIndexLists::Get(5 | 0x30, high), strip);
    EXPECT_EQ(again, count);
    // The strip gives back the same triangles (as sets of three, any rotation).
    dynamic_array<uint16_t> triangles;
    StripToTriangles(strip, count, triangles);
    dynamic_array<uint32_t> list;
    PatchIndexLists::BuildTriangleList(5, list);
    EXPECT_EQ(triangles.size(), list.size());
    dynamic_array<uint32_t> expanded;
    for (uint16_t i : triangles)
        expanded.push_back(i);
    ExpectTiling(expanded, 5);
    PatchIndexLists::Release();
}
