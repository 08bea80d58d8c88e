/*
 * Exercises WeldVertices on meshes with repeated positions, with positions that are merely close
 * or odd, and with more vertices or higher indices than it accepts. The vectors are passed in and
 * changed in place, so each test reads them back to see either compacted arrays or the old
 * contents.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "Runtime/EngineServices/Geometry/VertexWelding.h"

namespace
{
TEST(GeometryWeldTest, DuplicatesMergeAndIndicesFollow)
{
    Vector3f A(0, 0, 0), B(1, 0, 0), C(0, 1, 0), D(0, 0, 1);
    // The repeated C and B in slots 3 and 4 fold onto slots 2 and 1, and D closes the gap by
    // moving from 5 to 3.
    std::vector<Vector3f> positions{A, B, C, C, B, D};
    std::vector<uint16_t> indices{0, 1, 2, 3, 4, 5};
    std::vector<int32_t> remap;
    EXPECT_TRUE(WeldVertices(positions, indices, &remap));
    ASSERT_EQ(positions.size(), 4u);
    EXPECT_EQ(positions[3].z, 1.0f);
    EXPECT_EQ(indices, (std::vector<uint16_t>{0, 1, 2, 2, 1, 3}));
    EXPECT_EQ(remap, (std::vector<int32_t>{0, 1, 2, 2, 1, 3}));
}

TEST(GeometryWeldTest, ExactComparisonKeepsNearAndNaNVerticesApart)
{
    float x = 1.0f, nextX = std::nextafter(1.0f, 2.0f);
    // Float equality alone would join the two zeros, and byte equality alone would join two NaNs
    // with the same bits, so neither passes by itself.
    std::vector<Vector3f> positions{Vector3f(x, 0, 0), Vector3f(nextX, 0, 0), Vector3f(NAN, 0, 0), Vector3f(NAN, 0, 0),
                                    Vector3f(0, 0, 0.0f), Vector3f(0, 0, -0.0f)};
    std::vector<uint16_t> indices{0, 1, 2, 3, 4, 5};
    std::vector<Vector3f> before = positions;
    WeldResult r;
    EXPECT_FALSE(WeldVertices(positions, indices, nullptr, &r));
    EXPECT_EQ(r, kWeldNothingMerged);
    EXPECT_EQ(positions.size(), before.size()) << "nothing merged: arrays unchanged";
    EXPECT_EQ(indices, (std::vector<uint16_t>{0, 1, 2, 3, 4, 5}));
}

// 16-bit indices address at most 65536 vertices: a larger mesh used to be welded with indices
// that wrapped, and an index past the vertices read outside the remap.
TEST(GeometryWeldTest, MeshesThatIndicesCannotAddressAreRefusedUntouched)
{
    std::vector<Vector3f> big(kMaxWeldVertices + 1, Vector3f(1, 2, 3));
    std::vector<uint16_t> indices{0, 1, 2};
    WeldResult r;
    EXPECT_FALSE(WeldVertices(big, indices, nullptr, &r));
    EXPECT_EQ(r, kWeldRefused);
    EXPECT_EQ(big.size(), kMaxWeldVertices + 1);

    std::vector<Vector3f> limit(kMaxWeldVertices, Vector3f(1, 2, 3));
    // All the vertices are equal, so the highest possible index must be rewritten to 0.
    std::vector<uint16_t> last{65535};
    EXPECT_TRUE(WeldVertices(limit, last, nullptr, &r)) << "exactly 65536 vertices still fit";
    EXPECT_EQ(limit.size(), 1u);
    EXPECT_EQ(last[0], 0);

    std::vector<Vector3f> small{Vector3f(0, 0, 0), Vector3f(0, 0, 0)};
    // Index 7 lies past the two vertices; the call is refused although those two could merge.
    std::vector<uint16_t> bad{0, 1, 7};
    EXPECT_FALSE(WeldVertices(small, bad, nullptr, &r));
    EXPECT_EQ(r, kWeldRefused);
    EXPECT_EQ(small.size(), 2u);
    EXPECT_EQ(bad[2], 7);
}
}
