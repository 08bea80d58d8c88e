// Shadow casters: the light-extruded culling planes at the Part's edge cases, caster culling
// against brute force, cascade masks, and the draw-key sort equal to a serial sort with any
// number of workers and extra jobs.
#include "Runtime/Lighting/ShadowCasters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "Runtime/Core/Jobs/JobScheduler.h"
#include "Runtime/Graphics/SharedLightData.h"

namespace
{
// A camera at the origin looking down -z: its frustum planes and clip-to-world matrix.
struct Frustum
{
    CullingPlane planes[6];
    Matrix4x4f clipToWorld;
    Matrix4x4f worldToClip;
    Frustum()
    {
        worldToClip.SetPerspective(60, 1.0f, 1.0f, 50.0f);
        ExtractProjectionPlanes(worldToClip, planes);
        Matrix4x4f::InvertFull(worldToClip, clipToWorld);
    }
};

void UseWorkers(int workers)
{
    if (JobScheduler::Get())
        JobScheduler::Destroy();
    if (workers > 0)
        JobScheduler::Create(workers);
}

class ShadowCastersTest : public ::testing::Test
{
protected:
    void TearDown() override { UseWorkers(0); }
};
}

TEST_F(ShadowCastersTest, PlanesAtTheEdgeCases)
{
    const Frustum f;
    CullingPlane out[kMaxShadowCasterPlanes];

    // A directional light along the view: only the far plane faces it, and its four edges.
    int n = CalculateShadowCasterCullingPlanes(false, f.planes, f.clipToWorld, Vector3f(), kLightDirectional, Vector3f(0, 0, -1), out,
                                               nullptr, 1.0f, 1.0f);
    ASSERT_EQ(n, 5);
    EXPECT_EQ(out[0].normal, f.planes[5].normal);

    // A point light well inside: every plane kept as it was, no edge planes.
    n = CalculateShadowCasterCullingPlanes(false, f.planes, f.clipToWorld, Vector3f(), kLightPoint, Vector3f(0, 0, -10), out, nullptr,
                                           1.0f, 1.0f);
    ASSERT_EQ(n, 6);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(out[i].distance, f.planes[i].distance) << i;

    // Just behind the near plane (within 0.01): the near plane moves onto the light.
    const Vector3f justBehind(0, 0, -1.0f + 0.005f);
    n = CalculateShadowCasterCullingPlanes(false, f.planes, f.clipToWorld, Vector3f(), kLightPoint, justBehind, out, nullptr, 1.0f, 1.0f);
    ASSERT_GE(n, 6);
    EXPECT_NEAR(out[4].DistanceTo(justBehind), 0.0f, 1e-5f);

    // Well behind the camera: the near plane is dropped; its silhouette edges take over, never
    // more than ten planes in all.
    n = CalculateShadowCasterCullingPlanes(false, f.planes, f.clipToWorld, Vector3f(), kLightPoint, Vector3f(0, 0, 20), out, nullptr,
                                           1.0f, 1.0f);
    EXPECT_LE(n, kMaxShadowCasterPlanes);
    for (int i = 0; i < n; ++i)
        EXPECT_GE(out[i].DistanceTo(Vector3f(0, 0, -25)), 0.0f) << i; // the view's inside stays inside

    // Excluded planes do not become culling planes by themselves.
    const bool excluded[6] = {true, true, true, true, false, false};
    n = CalculateShadowCasterCullingPlanes(false, f.planes, f.clipToWorld, Vector3f(), kLightPoint, Vector3f(0, 0, -10), out, excluded,
                                           1.0f, 1.0f);
    EXPECT_EQ(n, 2);
}

TEST_F(ShadowCastersTest, CullingMatchesBruteForceWithAnyWorkerCount)
{
    const Frustum f;
    CullingPlane planes[kMaxShadowCasterPlanes];
    const int n = CalculateShadowCasterCullingPlanes(false, f.planes, f.clipToWorld, Vector3f(), kLightDirectional,
                                                     Normalize(Vector3f(0.3f, -1, -0.2f)), planes, nullptr, 1.0f, 1.0f);
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> pos(-60, 60), size(0.1f, 3);
    std::vector<AABB> boxes(20003); // not a whole number of sixteens
    std::vector<uint8_t> casts(boxes.size());
    for (size_t i = 0; i < boxes.size(); ++i)
    {
        boxes[i] = AABB(Vector3f(pos(rng), pos(rng), pos(rng) - 30), Vector3f(size(rng), size(rng), size(rng)));
        casts[i] = i % 7 != 0;
    }
    CasterCascadeInput cascades;
    cascades.cascadeCount = 4;
    cascades.lightX = Vector3f(1, 0, 0);
    cascades.lightY = Normalize(Vector3f(0, 1, 1));
    for (int c = 0; c < 4; ++c)
    {
        cascades.valid[c] = true;
        const float r = 5.0f * float(1 << c);
        cascades.splitSpheres[c] = Vector4f(0, 0, -r, r * r);
    }
    std::vector<int32_t> expected;
    std::vector<uint32_t> expectedMasks;
    for (size_t i = 0; i < boxes.size(); ++i)
        if (casts[i] && IntersectAABBPlanes(boxes[i], planes, n))
        {
            expected.push_back(int32_t(i));
            expectedMasks.push_back(CalculateCasterCascadeMask(boxes[i], cascades));
        }
    ASSERT_GT(expected.size(), 100u);
    ASSERT_NE(std::count(expectedMasks.begin(), expectedMasks.end(), 15u), std::ptrdiff_t(expectedMasks.size())); // masks differ
    for (int workers : {0, 1, 4})
    {
        UseWorkers(workers);
        std::vector<int32_t> visible;
        CullShadowCasters(boxes.data(), boxes.size(), planes, n, casts.data(), visible);
        EXPECT_EQ(visible, expected) << workers;
        std::vector<uint32_t> masks;
        CullShadowCasters(boxes.data(), boxes.size(), planes, n, casts.data(), visible, &cascades, &masks);
        EXPECT_EQ(visible, expected) << workers;
        EXPECT_EQ(masks, expectedMasks) << workers;
    }
}

// A local light beside the view (at (20, 0, -20), shining along -x, 30 degrees each side, range 8
// for the point light): every light keeps a caster between it and the view; a caster in the view
// but outside the light's own volume is kept only while the light is on the screen.
TEST_F(ShadowCastersTest, OffscreenLightsKeepOnlyCastersInTheirVolume)
{
    const Frustum f;
    const Vector3f position(20, 0, -20);
    Matrix4x4f lightToWorld, worldToLight;
    lightToWorld.SetTRS(position, AxisAngleToQuaternion(Vector3f(0, 1, 0), -1.5707964f), Vector3f(1, 1, 1));
    Matrix4x4f::InvertFull(lightToWorld, worldToLight);
    ASSERT_NEAR(lightToWorld.GetAxisZ().x, -1.0f, 1e-5f);
    const float cotangent = 1.7320508f; // 30 degrees each side
    const AABB between(Vector3f(14, 0, -20), Vector3f(0.5f, 0.5f, 0.5f)), inViewOnly(Vector3f(0, 0, -45), Vector3f(1, 1, 1));
    const struct
    {
        int type;
        bool offScreen;
        bool keepsInViewOnly;
    } cases[] = {{kLightSpot, false, true}, {kLightSpot, true, false}, {kLightPoint, false, true}, {kLightPoint, true, false}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << (c.type == kLightSpot ? "spot" : "point") << (c.offScreen ? " off screen" : " on screen"));
        LightCasterTest test;
        test.planeCount = CalculateShadowCasterCullingPlanes(false, f.planes, f.clipToWorld, Vector3f(), c.type, position, test.planes,
                                                             nullptr, 1.0f, 1.0f);
        if (c.offScreen)
            SetupOffscreenLightVolume(test, c.type, worldToLight, position, 8.0f, cotangent);
        EXPECT_TRUE(PassesLightCasterTest(test, between));
        EXPECT_EQ(PassesLightCasterTest(test, inViewOnly), c.keepsInViewOnly);
        EXPECT_FALSE(PassesLightCasterTest(test, AABB(Vector3f(30, 0, -20), Vector3f(1, 1, 1)))); // behind the light
    }

    // The spot frustum once more in the caster's own space: a turned rod 6 long across the cone's
    // axis 8 in front of the light (the cone there 4.6 each side) is inside; moved 8 off the axis
    // it is not.
    LightCasterTest spot;
    SetupOffscreenLightVolume(spot, kLightSpot, worldToLight, position, 20.0f, cotangent);
    const AABB rod(Vector3f(), Vector3f(3, 0.1f, 0.1f));
    Matrix4x4f across, aside;
    across.SetTRS(Vector3f(12, 0, -20), AxisAngleToQuaternion(Vector3f(0, 1, 0), 1.5707964f), Vector3f(1, 1, 1));
    aside.SetTRS(Vector3f(12, 0, -28), AxisAngleToQuaternion(Vector3f(0, 1, 0), 1.5707964f), Vector3f(1, 1, 1));
    EXPECT_TRUE(PassesLightCasterLocalTest(spot, rod, across));
    EXPECT_FALSE(PassesLightCasterLocalTest(spot, rod, aside));
    // The far end, range 20 from the light at x = 20: a box reaching 0.02 past it is kept, one
    // starting 0.02 beyond it is not.
    EXPECT_TRUE(PassesLightCasterTest(spot, AABB(Vector3f(-0.48f, 0, -20), Vector3f(0.5f, 0.5f, 0.5f))));
    EXPECT_FALSE(PassesLightCasterTest(spot, AABB(Vector3f(-0.52f, 0, -20), Vector3f(0.5f, 0.5f, 0.5f))));
    LightCasterTest point;
    SetupOffscreenLightVolume(point, kLightPoint, worldToLight, position, 20.0f, cotangent);
    EXPECT_TRUE(PassesLightCasterLocalTest(point, rod, aside)); // the sphere needs no second test
}

TEST_F(ShadowCastersTest, CascadeMasks)
{
    CasterCascadeInput in;
    in.lightX = Vector3f(1, 0, 0);
    in.lightY = Vector3f(0, 1, 0);
    in.cascadeCount = 1;
    in.valid[0] = true;
    in.splitSpheres[0] = Vector4f(100, 100, 100, 1);
    EXPECT_EQ(CalculateCasterCascadeMask(AABB(Vector3f(), Vector3f(1, 1, 1)), in) & 1u, 0u); // far from the sphere
    in.stableFit = false;
    EXPECT_EQ(CalculateCasterCascadeMask(AABB(Vector3f(), Vector3f(1, 1, 1)), in), 1u);

    // Two stable cascades: spheres around x = 0 and x = 10, seen along z.
    in.cascadeCount = 2;
    in.stableFit = true;
    in.valid[1] = true;
    in.splitSpheres[0] = Vector4f(0, 0, 0, 4);
    in.splitSpheres[1] = Vector4f(10, 0, 0, 4);
    EXPECT_EQ(CalculateCasterCascadeMask(AABB(Vector3f(0.5f, 0, 50), Vector3f(0.1f, 0.1f, 0.1f)), in), 1u);
    EXPECT_EQ(CalculateCasterCascadeMask(AABB(Vector3f(9, 0, -50), Vector3f(0.1f, 0.1f, 0.1f)), in), 2u);
}

// Two close-fit cascades (1 to 10 and 10 to 50 in front of the camera): a caster belongs to a
// cascade when it lies in the cascade's depth range or can throw a shadow into it along the
// light. The far caster's shadow toward the camera reaches the first slice's floor (y = -5 at
// z = -10, inside the 60 degree view), the near caster's away from it the second slice's.
TEST_F(ShadowCastersTest, CascadePlanesKeepCastersThatShadowTheSlice)
{
    const Frustum f;
    const struct
    {
        const char* what;
        Vector3f light;
        uint32_t nearCaster, farCaster; // masks of casters at (0, 0, -5) and (0, 15, -30)
    } cases[] = {
        {"light shining away from the camera", Vector3f(0, -1, -1), 3u, 2u},
        {"light shining toward the camera", Vector3f(0, -1, 1), 1u, 3u},
    };
    for (const auto& c : cases)
    {
        CasterCascadeInput in;
        in.cascadeCount = 2;
        in.stableFit = false;
        const float splits[3] = {1.0f, 10.0f, 50.0f};
        for (int k = 0; k < 2; ++k)
        {
            in.valid[k] = true;
            in.planeCount[k] = CalculateCascadeCasterPlanes(false, f.planes, f.clipToWorld, Vector3f(0, 0, 0), 1.0f, 50.0f,
                                                            Normalize(c.light), splits[k], splits[k + 1], k == 0, k == 1, in.planes[k]);
            EXPECT_GT(in.planeCount[k], 0) << c.what;
        }
        EXPECT_EQ(CalculateCasterCascadeMask(AABB(Vector3f(0, 0, -5), Vector3f(0.5f, 0.5f, 0.5f)), in), c.nearCaster) << c.what;
        EXPECT_EQ(CalculateCasterCascadeMask(AABB(Vector3f(0, 15, -30), Vector3f(0.5f, 0.5f, 0.5f)), in), c.farCaster) << c.what;
    }
}

TEST_F(ShadowCastersTest, LODFadesDrawAlikeBySixteenthsAndSign)
{
    const struct
    {
        float a, b;
        bool equal;
    } cases[] = {
        {0.50f, 0.51f, true},    // 8 and 8 sixteenths
        {0.50f, 0.5625f, false}, // 8 and 9
        {0.0f, 0.01f, false},    // zero is its own class
        {-0.5f, -0.5000005f, true},
        {-0.5f, -0.5001f, false},
        {-0.01f, 0.01f, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ShadowLODFadesEqual(c.a, c.b), c.equal) << c.a << " " << c.b;
}

TEST_F(ShadowCastersTest, KeysAndTheirSortEqualASerialSort)
{
    Matrix4x4f clip;
    clip.SetPerspective(60, 1, 1, 100);
    EXPECT_EQ(MakeShadowCasterKey(false, 0, 0, clip, Vector3f(0, 0, 10)) & 0x3FFF, 0u);      // behind the camera
    EXPECT_EQ(MakeShadowCasterKey(false, 0, 0, clip, Vector3f(0, 0, -500)) & 0x3FFF, 16383u); // past the far plane
    const uint64_t k = MakeShadowCasterKey(true, 0xFFFFFFFFu, 0x12345, clip, Vector3f(0, 0, -10));
    EXPECT_EQ(k >> 63, 1u);
    EXPECT_EQ((k >> 32) & 0x7FFFFFFFu, 0x7FFFFFFFu);
    EXPECT_EQ((k >> 16) & 0xFFFFu, 0x2345u);
    EXPECT_EQ((k >> 14) & 3u, 0u);
    EXPECT_EQ(ShadowCasterSortJobCount(63), 0);
    EXPECT_EQ(ShadowCasterSortJobCount(64), 1);
    EXPECT_EQ(ShadowCasterSortJobCount(511), 3);
    EXPECT_EQ(ShadowCasterSortJobCount(100000), 4);

    std::mt19937_64 rng(3);
    for (size_t count : {size_t(2), size_t(31), size_t(63), size_t(64), size_t(1000), size_t(30000)})
    {
        std::vector<ShadowCasterDrawItem> items(count);
        for (size_t i = 0; i < count; ++i)
            items[i] = ShadowCasterDrawItem{rng() % (count / 2 + 1) << 14 | (rng() & 3), uint32_t(i), uint64_t(i)};
        std::vector<ShadowCasterDrawItem> serial = items;
        UseWorkers(0);
        SortShadowCasterDrawItems(serial.data(), serial.size(), 0);
        std::vector<uint64_t> keys;
        for (const auto& it : items)
            keys.push_back(it.key);
        std::sort(keys.begin(), keys.end());
        for (size_t i = 0; i < count; ++i)
            ASSERT_EQ(serial[i].key, keys[i]) << count;
        for (int workers : {1, 4})
        {
            UseWorkers(workers);
            std::vector<ShadowCasterDrawItem> parallel = items;
            SortShadowCasterDrawItems(parallel.data(), parallel.size(), ShadowCasterSortJobCount(count));
            for (size_t i = 0; i < count; ++i)
            {
                ASSERT_EQ(parallel[i].key, serial[i].key) << count << " " << workers;
                ASSERT_EQ(parallel[i].entry, serial[i].entry) << count << " " << workers; // ties in the same order too
            }
        }
    }
}
