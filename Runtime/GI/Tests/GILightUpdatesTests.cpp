// Light records for the GI solver, the light set's differences and the worker settings.
#include "Runtime/GI/Realtime/GILightUpdates.h"

#include <gtest/gtest.h>

#include <cmath>

#include "Runtime/Graphics/SharedLightData.h"

TEST(GILightUpdates, WorkerCountFollowsTheCpuShare)
{
    // The share is rounded down and kept between 1 and the processor count: 16 at 30% is 4.8 and
    // gives 4, 150% of 8 stays 8, and -5% still gives one worker.
    const struct
    {
        int processors;
        float percent;
        int expected;
    } cases[] = {{8, 25, 2}, {4, 25, 1}, {8, 100, 8}, {8, 150, 8}, {8, -5, 1}, {16, 30, 4}};
    for (const auto& c : cases)
        EXPECT_EQ(ComputeGIWorkerThreadCount(c.processors, c.percent), c.expected) << c.processors << " " << c.percent;
}

TEST(GILightUpdates, ColourGoesLinearAfterIntensityAndBounce)
{
    const struct
    {
        // One value for each branch of the curve: 0.04 is on the straight part near black, 0.5 on
        // the sRGB power curve (about 0.214), and 2.0, above 1, takes a plain 2.2 power (about
        // 4.59).
        float value, expected;
    } cases[] = {{0.04f, 0.04f / 12.92f}, {0.5f, std::pow(0.555f / 1.055f, 2.4f)}, {1.0f, 1.0f}, {2.0f, std::pow(2.0f, 2.2f)}};
    for (const auto& c : cases)
    {
        // value = colour 0.5 x intensity 2 x bounce c.value
        const Vector4f out = GetLightGIColor(ColorRGBAf(0.5f, 0.5f, 0.5f, 0.5f), 2.0f, c.value);
        EXPECT_NEAR(out.x, c.expected, 1e-5f) << c.value;
        EXPECT_NEAR(out.w, c.value, 1e-6f) << c.value; // alpha is not converted
    }
}

TEST(GILightUpdates, RecordsByKind)
{
    float falloff[16];
    FillLightFalloffTable(falloff);
    EXPECT_EQ(falloff[0], 0.0f);
    EXPECT_EQ(falloff[1], 0.0f);
    // 0.68138516 squared is about 0.4643, so the entry is 1 / (1 + 25 x 0.4643), about 0.079. The
    // table climbs from 0 at its start to 1 in its last entry.
    EXPECT_NEAR(falloff[2], 1.0f / (1.0f + 25.0f * 0.68138516f * 0.68138516f), 1e-6f);
    EXPECT_EQ(falloff[15], 1.0f);

    SharedLightData light(kMemDefault);
    light.m_Type = kLightSpot;
    light.m_SpotAngle = 30.0f;
    light.m_Range = 7.0f;
    light.m_LightToWorld.SetTranslate(Vector3f(1, 2, 3));
    const Hash128 id(5, 6, 7, 8);
    // A quarter turn about x: forward (0, 0, 1) turns to (0, -1, 0).
    const Quaternionf down(0.70710677f, 0, 0, 0.70710677f);
    GILightRecord spot;
    ASSERT_TRUE(MakeGILightRecord(id, light, down, 1.0f, falloff, spot));
    EXPECT_EQ(spot.kind, kGILightSpot);
    // The record holds the 30 degree spot angle in radians, and beside it a second, smaller angle
    // for the solver.
    EXPECT_NEAR(spot.coneAngle, 0.5235988f, 1e-6f);
    EXPECT_NEAR(spot.solverConeAngle, 0.3805181f, 1e-6f);
    EXPECT_NEAR(spot.direction.y, -1.0f, 1e-6f);
    EXPECT_EQ(spot.position.x, 1.0f);
    EXPECT_EQ(spot.position.w, 1.0f);
    EXPECT_EQ(spot.range, 7.0f);
    // This compares addresses: the record points at the caller's table and holds no copy, so the
    // table has to outlive the record.
    EXPECT_EQ(spot.falloff, falloff);
    EXPECT_EQ(spot.id, id);

    light.m_Type = kLightPoint;
    GILightRecord point;
    ASSERT_TRUE(MakeGILightRecord(id, light, down, 1.0f, falloff, point));
    EXPECT_EQ(point.kind, kGILightPoint);
    EXPECT_EQ(point.direction.y, 0.0f); // points have no direction

    light.m_Type = kLightDirectional;
    GILightRecord sun;
    ASSERT_TRUE(MakeGILightRecord(id, light, down, 1.0f, falloff, sun));
    EXPECT_EQ(sun.kind, kGILightDirectional);
    // A directional light has no falloff with distance, so its record carries no table.
    EXPECT_EQ(sun.falloff, nullptr);

    // Not sent: no bounce, or a type the solver has no kind for.
    EXPECT_FALSE(MakeGILightRecord(id, light, down, 0.0f, falloff, sun));
    light.m_Type = kLightArea;
    // The bounce is back at 1 here, so the refusal comes from the type alone.
    EXPECT_FALSE(MakeGILightRecord(id, light, down, 1.0f, falloff, sun));
}

TEST(GILightUpdates, LightSetSendsOnlyDifferences)
{
    GILightSet set;
    std::vector<GILightEntry> removed, added;
    const GILightEntry a{Hash128(1, 0, 0, 0), 10}, b{Hash128(2, 0, 0, 0), 11}, c{Hash128(3, 0, 0, 0), 12};
    // b is passed first, yet a comes first in added: the differences do not follow the order of
    // the input.
    EXPECT_TRUE(set.Sync({b, a}, removed, added));
    EXPECT_TRUE(removed.empty());
    ASSERT_EQ(added.size(), 2u);
    EXPECT_EQ(added[0].instanceID, 10);
    EXPECT_FALSE(set.Sync({a, b}, removed, added)); // same lights in another order
    // Against the stored a and b, a has gone, c is new and b appears in neither list. added held
    // two entries before and holds one now, so Sync replaces the lists' contents instead of
    // appending.
    EXPECT_TRUE(set.Sync({c, b}, removed, added));
    ASSERT_EQ(removed.size(), 1u);
    EXPECT_EQ(removed[0].instanceID, 10);
    ASSERT_EQ(added.size(), 1u);
    EXPECT_EQ(added[0].instanceID, 12);
    EXPECT_EQ(set.Size(), 2u);

    // A light's hash follows its colour: the changed light is removed and added again.
    SharedLightData light(kMemDefault);
    const Hash128 first = ComputeLightHash(light, 1.0f);
    light.m_Color = ColorRGBAf(1, 0, 0, 1);
    // The set compares entries by hash, so a setting left out of the hash could change without the
    // solver hearing of it.
    EXPECT_NE(ComputeLightHash(light, 1.0f), first);
}

// Moving a directional light changes nothing it lights; moving a point light does.
TEST(GILightUpdates, LightHashIgnoresWhereADirectionalLightStands)
{
    for (const int type : {int(kLightDirectional), int(kLightPoint)})
    {
        SharedLightData a(kMemDefault), b(kMemDefault);
        a.m_Type = b.m_Type = type;
        // The position is set in both matrices, with the opposite sign in the inverse, so the test
        // notices whichever of them the hash takes it from.
        a.m_LightToWorld.SetPosition(Vector3f(1, 2, 3));
        b.m_LightToWorld.SetPosition(Vector3f(-4, 5, 9));
        a.m_WorldToLight.SetPosition(Vector3f(-1, -2, -3));
        b.m_WorldToLight.SetPosition(Vector3f(4, -5, -9));
        if (type == kLightDirectional)
            EXPECT_EQ(ComputeLightHash(a, 1.0f), ComputeLightHash(b, 1.0f));
        else
            EXPECT_NE(ComputeLightHash(a, 1.0f), ComputeLightHash(b, 1.0f));
        // The type itself is part of the hash.
        SharedLightData c(a, kMemDefault);
        // The copy differs from a in its type and nothing else, so the hashes can differ for no
        // other reason.
        c.m_Type = type == kLightDirectional ? kLightPoint : kLightDirectional;
        EXPECT_NE(ComputeLightHash(a, 1.0f), ComputeLightHash(c, 1.0f));
    }
}

// SyncGIWorkerProperties stores what it is given in p and returns whether anything differed, so
// the order of the calls matters: each is compared with what the one before left behind.
TEST(GILightUpdates, WorkerPropertiesSentOnlyWhenSettingsChange)
{
    UpdateManagerWorkerProperties p;
    EXPECT_EQ(p.updateLimit, 1);
    // True although no setting was changed by hand: a new p has a limit of 1 and the first call
    // raises it to 2. The same call repeated below finds nothing to send.
    EXPECT_TRUE(SyncGIWorkerProperties(p, 1, 1, 1, false)); // the limit is not yet 2
    EXPECT_EQ(p.updateLimit, 2);
    EXPECT_EQ(p.fifth, 0.2f);
    EXPECT_FALSE(SyncGIWorkerProperties(p, 1, 1, 1, false));
    EXPECT_TRUE(SyncGIWorkerProperties(p, 1, 1, 1, true));
    // Two values differ from the call before, the scale and the flag, which goes back to false.
    EXPECT_TRUE(SyncGIWorkerProperties(p, 0.5f, 1, 1, false));
    EXPECT_EQ(p.bounceScale, 0.5f);
}
