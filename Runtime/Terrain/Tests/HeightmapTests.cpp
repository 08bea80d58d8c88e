// Heightmap queries: patch arithmetic, clamped and interpolated heights, Sobel normals (also
// across a neighbouring terrain), patch bounds and the patch tables built from samples.
#include "Runtime/Terrain/Heightmap.h"

#include <cmath>
#include <vector>

#include "Runtime/Terrain/TerrainData.h"
#include "Runtime/Terrain/TerrainPatchRenderer.h"
#include "Runtime/Terrain/Tests/TerrainTestSupport.h"

class HeightmapTest : public TerrainTest
{
};

TEST_F(HeightmapTest, PatchIndicesPutFinerLevelsFirst)
{
    Heightmap h(nullptr);
    std::vector<int16_t> samples(513 * 513, 0);
    ASSERT_TRUE(h.SetHeights(513, 513, samples.data(), samples.size(), Vector3f(1, 1, 1)));
    EXPECT_EQ(h.GetLevels(), 5);
    EXPECT_EQ(h.GetPatchIndex(0, 0, 1), 1024);
    EXPECT_EQ(h.GetPatchIndex(0, 0, 5), 1364);
    EXPECT_EQ(h.GetPatchIndex(31, 31, 0), 1023);
    EXPECT_EQ(h.GetTotalPatchCount(), 1365);
    const AABB root = h.GetBounds();
    EXPECT_EQ(root.m_Center.x, 256);
    EXPECT_EQ(root.m_Extent.z, 256);
    // Flat patches still get a little height.
    EXPECT_FLOAT_EQ(root.m_Extent.y, 0.0001f);
    // Sizes that do not form the quad tree are refused and change nothing.
    EXPECT_FALSE(h.SetHeights(512, 512, samples.data(), samples.size(), Vector3f(1, 1, 1)));
    EXPECT_FALSE(h.SetHeights(513, 257, samples.data(), samples.size(), Vector3f(1, 1, 1)));
    EXPECT_EQ(h.GetWidth(), 513);
    // A buffer one sample short of the size it claims is refused with a message, not read past.
    std::vector<int16_t> shortBuffer(17 * 17 - 1, 7);
    EXPECT_FALSE(h.SetHeights(17, 17, shortBuffer.data(), shortBuffer.size(), Vector3f(1, 1, 1)));
    EXPECT_TRUE(LogContains("288 samples given, 289 needed"));
    EXPECT_EQ(h.GetWidth(), 513);
    EXPECT_EQ(h.GetRawHeight(3, 3), 0);
}

TEST_F(HeightmapTest, HeightsClampAndInterpolateOverTheDiagonal)
{
    // h(x, z) = 100 x + 10 z on a 17 x 17 grid, except one raised sample.
    std::vector<int16_t> samples(17 * 17);
    for (int x = 0; x < 17; ++x)
        for (int z = 0; z < 17; ++z)
            samples[size_t(z + x * 17)] = int16_t(100 * x + 10 * z);
    samples[size_t(1 + 1 * 17)] = 32766;
    Heightmap h(nullptr);
    ASSERT_TRUE(h.SetHeights(17, 17, samples.data(), samples.size(), Vector3f(2, 600, 4)));
    const float unit = 600.0f / 32766.0f;
    EXPECT_FLOAT_EQ(h.GetHeight(1, 1), 600.0f);
    EXPECT_FLOAT_EQ(h.GetHeight(-5, 3), 30 * unit);
    EXPECT_FLOAT_EQ(h.GetHeight(40, 40), 1760 * unit);
    EXPECT_EQ(h.GetSize(), Vector3f(32, 600, 64));
    const struct
    {
        float u, v, expected; // in samples
    } cases[] = {
        {1, 1, 1760},                          // the last sample
        {0, 0, 0},
        {0.5f / 16, 0.25f / 16, 0.5f * 100 + 0.25f * (32766 - 100)}, // below the diagonal: x first
        {0.25f / 16, 0.5f / 16, 0.5f * 10 + 0.25f * (32766 - 10)},   // above it: z first
        {3.5f / 16, 7.0f / 16, 350 + 70},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(h.GetInterpolatedHeight(c.u, c.v), c.expected * unit, 1e-3f) << c.u << ", " << c.v;
    // A negative sample is a little below zero.
    samples[0] = -1;
    ASSERT_TRUE(h.SetHeights(17, 17, samples.data(), samples.size(), Vector3f(2, 600, 4)));
    EXPECT_LT(h.GetHeight(0, 0), 0.0f);
}

TEST_F(HeightmapTest, NormalsFollowTheSlopeAndCrossIntoTheNeighbour)
{
    // A ramp along x: rises 3 units per sample on a spacing of 1.
    auto* left = MakeTerrainData(0, Vector3f(1, 32766, 1), [](int x, int) { return 3 * x; });
    // The right terrain continues the ramp at its own start.
    auto* right = MakeTerrainData(0, Vector3f(1, 32766, 1), [](int x, int) { return 48 + 3 * x; });
    const Heightmap& h = left->GetHeightmap();
    const Vector3f inner = h.GetSampleNormal(8, 8);
    const Vector3f expected = NormalizeSafe(Vector3f(-24, 8, 0)); // gx = 4 * 2 * 3 over spacing 1
    EXPECT_NEAR(inner.x, expected.x, 1e-5f);
    EXPECT_NEAR(inner.y, expected.y, 1e-5f);
    EXPECT_NEAR(h.GetInterpolatedNormal(0.5f, 0.5f).x, expected.x, 1e-5f);

    // On the right edge the samples clamp without a neighbour (half the slope is seen) and
    // continue with one.
    TerrainPatchRenderer leftRenderer(left->GetInstanceID(), Vector3f(0, 0, 0));
    TerrainPatchRenderer rightRenderer(right->GetInstanceID(), Vector3f(16, 0, 0));
    const Vector3f clamped = h.GetNormalAcrossBorders(16, 8, &leftRenderer);
    EXPECT_NEAR(clamped.x, NormalizeSafe(Vector3f(-12, 8, 0)).x, 1e-5f);
    leftRenderer.SetNeighbours(nullptr, nullptr, &rightRenderer, nullptr);
    const Vector3f across = h.GetNormalAcrossBorders(16, 8, &leftRenderer);
    EXPECT_NEAR(across.x, expected.x, 1e-5f);
}

TEST_F(HeightmapTest, PatchTablesComeFromTheSamples)
{
    // A single bump in the middle of a 33 x 33 map: the root patch cannot show it, level 0 can.
    auto* data = MakeTerrainData(1, Vector3f(1, 32766, 1), [](int x, int z) { return x == 15 && z == 15 ? 1000 : 0; });
    const Heightmap& h = data->GetHeightmap();
    EXPECT_FLOAT_EQ(h.GetPrecomputedError(0, 0, 1), 1000.0f);
    for (int pz = 0; pz < 2; ++pz)
        for (int px = 0; px < 2; ++px)
            EXPECT_EQ(h.GetPrecomputedError(px, pz, 0), 0.0f);
    const AABB bump = h.GetPatchBounds(0, 0, 0);
    EXPECT_FLOAT_EQ(bump.m_Center.y, 500);
    EXPECT_FLOAT_EQ(bump.m_Extent.y, 500);
    EXPECT_FLOAT_EQ(h.GetPatchBounds(1, 1, 0).m_Extent.y, 0.0001f);
    EXPECT_EQ(h.GetPatchBounds(1, 0, 0).m_Center.x, 24);

    // Vertices of patch (0, 0) at level 0: positions, heights and coordinates in order 17 i + j.
    struct Vertex
    {
        Vector3f position, normal;
        float uv[2];
    };
    std::vector<Vertex> v(289);
    h.BuildPatchVertices(&v[0].position, 32, &v[0].normal, 32, v[0].uv, 32, 0, 0, 0, nullptr);
    EXPECT_EQ(v[15 * 17 + 15].position, Vector3f(15, 1000, 15));
    EXPECT_FLOAT_EQ(v[16 * 17 + 1].uv[0], 0.5f);
    EXPECT_FLOAT_EQ(v[16 * 17 + 1].uv[1], 1.0f / 32);
}
