/*
 * Turns triangle lists into strips and back, and checks that no step mirrors a triangle.
 * StripBuilder needs Init to succeed before Compute can deliver a result; Stripify does the job in
 * one call into a caller's array, and the Destripify functions append the expanded triangles.
 * Exact strips are compared for small inputs, while the closed mesh is judged only by the
 * triangles it expands to.
 */
#include <gtest/gtest.h>

#include <vector>

#include "Runtime/Meshes/IndexStrips.h"
#include "Runtime/Meshes/StripBuilder.h"

TEST(StripBuilder, BuildsJoinsAndRefusesNonManifoldInput)
{
    struct Case
    {
        const char* what;
        std::vector<uint32_t> triangles;
        std::vector<uint32_t> strip;
    };
    // Every second triangle of a strip is read with its first two corners swapped, so 3, 2, 1, 0
    // gives (3, 2, 1) and (1, 2, 0). To join separate triangles, corners are repeated to make
    // degenerate ones. In the last case (5, 3, 4) begins at position 6; one repeat fewer would put
    // it at an odd position and mirror it.
    const Case cases[] = {
        {"one triangle", {0, 1, 2}, {2, 0, 1}},
        {"two triangles sharing an edge", {0, 1, 2, 2, 1, 3}, {3, 2, 1, 0}},
        {"two separate triangles", {0, 1, 2, 3, 4, 5}, {2, 0, 1, 1, 5, 5, 5, 3, 4}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        StripBuilder b;
        ASSERT_TRUE(b.Init(c.triangles.data(), uint32_t(c.triangles.size() / 3)));
        StripResult r;
        ASSERT_TRUE(b.Compute(r));
        ASSERT_EQ(1u, r.count) << "joined into one";
        EXPECT_EQ(c.strip, std::vector<uint32_t>(r.indices, r.indices + r.lengths[0]));
    }
    // Neighbour words: the shared edge b-c of (0, 1, 2) is edge 2; in (2, 1, 3) it is a-b, edge 0.
    StripBuilder pair;
    const uint32_t shared[6] = {0, 1, 2, 2, 1, 3};
    ASSERT_TRUE(pair.Init(shared, 2));
    const StripAdjacency& adjacency = pair.GetAdjacency();
    // The low 30 bits hold the neighbouring face and the top two bits the edge on that face. Face
    // 0 therefore points to face 1, edge 0, and face 1 back to face 0, edge 2. The latter word is
    // negative as an int32_t, so a border must be tested as -1, not by sign.
    EXPECT_EQ(int32_t(1u | 0u << 30), adjacency.faces[0].neighbour[2]);
    EXPECT_EQ(int32_t(0u | 2u << 30), adjacency.faces[1].neighbour[0]);
    EXPECT_EQ(-1, adjacency.faces[0].neighbour[0]) << "a border";
    // Three triangles share the edge 0-1, more than a neighbour word can express. Init refuses the
    // list, and Compute afterwards yields no strips.
    const uint32_t fan[9] = {0, 1, 2, 1, 0, 3, 0, 1, 4};
    StripBuilder bad;
    EXPECT_FALSE(bad.Init(fan, 3));
    StripResult none;
    EXPECT_FALSE(bad.Compute(none));
    EXPECT_EQ(0u, none.count);
    // A list the builder refuses leaves no stale strip behind.
    dynamic_array<uint32_t> strip;
    ASSERT_TRUE(Stripify(shared, 6, strip));
    EXPECT_FALSE(Stripify(fan, 9, strip));
    EXPECT_TRUE(strip.empty());
}

TEST(StripBuilder, StripsOfAClosedMeshCoverEveryTriangleWithItsWinding)
{
    // A tetrahedron: every edge shared by two triangles.
    const uint32_t tet[12] = {0, 1, 2, 0, 3, 1, 1, 3, 2, 2, 3, 0};
    dynamic_array<uint32_t> strip;
    ASSERT_TRUE(Stripify(tet, 12, strip));
    // The expansion used here takes 16-bit indices, so the 32-bit strip is narrowed first; the
    // tetrahedron's indices go no higher than 3.
    std::vector<uint16_t> s(strip.begin(), strip.end());
    dynamic_array<uint16_t> tris;
    DestripifyAppend16(s.data(), s.size(), tris);
    ASSERT_EQ(12u, tris.size());
    // Each emitted triangle is one of the input triangles, rotated, never mirrored.
    auto same = [](const uint16_t* t, const uint32_t* u) {
        for (int r = 0; r < 3; ++r)
            if (t[0] == u[r] && t[1] == u[(r + 1) % 3] && t[2] == u[(r + 2) % 3])
                return true;
        return false;
    };
    for (int i = 0; i < 4; ++i)
    {
        bool found = false;
        for (int j = 0; j < 4; ++j)
            found = found || same(&tris[size_t(i) * 3], &tet[j * 3]);
        EXPECT_TRUE(found) << i;
    }
    // An empty list counts as a failure and also clears the strip left from the call above.
    EXPECT_FALSE(Stripify(tet, 0, strip));
    EXPECT_TRUE(strip.empty());
}

TEST(IndexStrips, ExpandSkippingDegeneratesAndKeepingWinding)
{
    struct Case
    {
        std::vector<uint16_t> strip;
        std::vector<uint32_t> triangles;
    };
    // Degenerate windows are dropped but still count for the parity. In the second case (3, 4, 5)
    // starts at position 5, which is odd, and comes out as (4, 3, 5).
    const Case cases[] = {
        {{0, 1, 2, 3}, {0, 1, 2, 2, 1, 3}},
        {{0, 1, 2, 2, 3, 3, 4, 5}, {0, 1, 2, 4, 3, 5}},
        {{0, 1}, {}},
        {{0, 0, 1, 2}, {1, 0, 2}},
    };
    for (const Case& c : cases)
    {
        dynamic_array<uint32_t> out;
        // A value already in the output must survive in front, since the function appends and does
        // not clear.
        out.push_back(77);
        DestripifyAppend32(c.strip.data(), c.strip.size(), out);
        ASSERT_EQ(c.triangles.size() + 1, out.size());
        EXPECT_EQ(77u, out[0]);
        EXPECT_EQ(c.triangles, std::vector<uint32_t>(out.begin() + 1, out.end()));
        EXPECT_EQ(int(c.triangles.size() / 3), CountStripTriangles(c.strip.data(), c.strip.size()));
    }
}
