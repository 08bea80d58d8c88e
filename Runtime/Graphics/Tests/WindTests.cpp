/*
 * Checks the noise function, wind zones, tree wind simulation and its shader properties against
 * values worked out by hand. The tree tests start from MakeWind, whose samples encode their own
 * curve and index, so an output shows which sample it came from. Time is passed in as plain
 * numbers, so Advance and Update are driven forward in explicit steps and no real clock is
 * involved. Wind zones go through a shared registry, which the zone test leaves empty again.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "Runtime/Core/StaticInit/StaticInitRegistry.h"
#include "Runtime/Graphics/Wind.h"
#include "Runtime/Meshes/MeshTypes.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"

namespace
{
TEST(PerlinNoise, MatchesTheReferenceAndIsSymmetric)
{
    // Reference values from a separate script of the improved-noise algorithm.
    struct Case { float x, y, expected; };
    // Points with two whole coordinates, such as (3, 7), lie on the noise lattice, where the
    // result is 0.
    const Case cases[] = {{0.5f, 0.5f, -0.25f}, {1.25f, 3.75f, -0.20895767f}, {10.3f, 200.7f, -0.24610793f},
                          {300.1f, 0.9f, -0.09738071f}, {0, 0, 0}, {3, 7, 0}, {-12, 4, 0}};
    for (const Case& c : cases)
    {
        EXPECT_NEAR(c.expected, PerlinNoise(c.x, c.y), 2e-5f) << c.x << "," << c.y;
        // Negating a coordinate must give the identical float, hence EQ and not NEAR.
        EXPECT_EQ(PerlinNoise(c.x, c.y), PerlinNoise(-c.x, c.y));
        EXPECT_EQ(PerlinNoise(c.x, c.y), PerlinNoise(c.x, -c.y));
    }
    // PerlinNoise is 0 at the origin, as the cases show, while the script variant gives about
    // 0.4653 there.
    EXPECT_FLOAT_EQ(0.69f / 1.483f, PerlinNoiseScript(0, 0));
    // Infinite input has to come back as 0, and finite input far beyond the integer range must
    // still give a finite result.
    EXPECT_EQ(0.0f, PerlinNoise(INFINITY, 1.5f));
    EXPECT_TRUE(std::isfinite(PerlinNoise(3e38f, 1e20f)));
}

TEST(WindZone, ForcesByModeAndReach)
{
    // Centre and half-size: the box spans x 9 to 11, y -2 to 2 and z -1 to 1.
    const AABB box(Vector3f(10, 0, 0), Vector3f(1, 2, 1));

    WindZone directional;
    // Length 2 on purpose: the expected z is windMain (3), not 6, so the direction has to be
    // normalised. Turbulence travels separately in w.
    directional.forward = Vector3f(0, 0, 2);
    directional.windMain = 3.0f;
    directional.windTurbulence = 0.5f;
    directional.windPulseMagnitude = 0.0f;
    EXPECT_EQ(Vector4f(0, 0, 3, 0.5f), directional.ComputeForce(box, 12.5));

    WindZone farSphere;
    farSphere.mode = WindZone::kSpherical;
    farSphere.position = Vector3f(0, 0, 0);
    farSphere.radius = 8.9f;  // the box starts at x = 9
    EXPECT_EQ(Vector4f(0, 0, 0, 0), farSphere.ComputeForce(box, 0));
    // Out of reach, GetDirection reports failure through its return value.
    Vector3f d;
    float strength = -1;
    EXPECT_FALSE(farSphere.GetDirection(box, d, strength));

    // The copy keeps the spherical mode and the origin position; only reach and strengths change.
    WindZone sphere = farSphere;
    sphere.radius = 18.0f;
    sphere.windPulseMagnitude = 0.0f;
    sphere.windMain = 2.0f;
    sphere.windTurbulence = 1.0f;
    // attenuation 1 - 81 / 324 = 0.75; direction towards (10, 1, 0).
    const Vector3f dir = Normalize(Vector3f(10, 1, 0));
    // Attenuation scales both parts: x and y carry direction x windMain 2 x 0.75, and w carries
    // turbulence 1 x 0.75.
    const Vector4f f = sphere.ComputeForce(box, 0);
    EXPECT_NEAR(dir.x * 2 * 0.75f, f.x, 1e-5f);
    EXPECT_NEAR(dir.y * 2 * 0.75f, f.y, 1e-5f);
    EXPECT_NEAR(0.75f, f.w, 1e-6f);

    // The pulse at time t: 1 + m (cos a + cos 0.375a + cos 0.05a) 0.333 with a = t pi freq + 0.1 cx + 0.1 cz.
    directional.windPulseMagnitude = 0.5f;
    directional.windPulseFrequency = 0.25f;
    // With t = 2, frequency 0.25 and the box centre at x = 10, z = 0, a is pi / 2 + 1, about
    // 2.571. The pulse is then about 1.12, so z is about 3.36.
    const double a = 2.0 * M_PI * 0.25 + 1.0;
    const float pulse = 1.0f + 0.5f * float(std::cos(a) + std::cos(0.375 * a) + std::cos(0.05 * a)) * 0.333f;
    EXPECT_NEAR(3.0f * pulse, directional.ComputeForce(box, 2.0).z, 1e-5f);

    // The zones are locals registered by address, so both must be removed before the test returns.
    AddWindZone(&directional);
    AddWindZone(&sphere);
    const Vector4f sum = ComputeWindForce(box, 2.0);
    RemoveWindZone(&directional);
    RemoveWindZone(&sphere);
    EXPECT_NEAR(directional.ComputeForce(box, 2.0).z + sphere.ComputeForce(box, 2.0).z, sum.z, 1e-5f);
    EXPECT_TRUE(GetWindZones().empty());
}

// A parameter block whose curve k holds samples 10k + i, so sampling is visible in the outputs.
TreeWindState MakeWind()
{
    TreeWindState s;
    // Curves sit 40 apart and samples 4 apart, starting at 16: curve 2, sample 3 is at 16 + 80 +
    // 12 = 108 and holds 23.
    for (int k = 0; k < 10; ++k)
        for (int i = 0; i < 10; ++i)
            s.params.SetF(16 + 40 * k + 4 * i, float(10 * k + i));
    // An eleventh curve at 424 holds 100 to 109; it shows up in the y of kWindGlobal.
    for (int i = 0; i < 10; ++i)
        s.params.SetF(424 + 4 * i, float(100 + i));
    return s;
}

TEST(TreeWind, CurvesSampleByStrength)
{
    const TreeWindState s = MakeWind();
    struct Case { float strength; float expected; };
    // Strength 0.5 falls at position 4.5 of the samples 0 to 9, midway between 24 and 25.
    // Strengths outside 0 to 1 clamp to the end samples.
    const Case cases[] = {{0.0f, 20.0f}, {0.5f, 24.5f}, {1.0f, 29.0f}, {-0.5f, 20.0f}, {2.0f, 29.0f}};
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(c.expected, s.params.C(16 + 80, c.strength)) << c.strength;
}

TEST(TreeWind, StrengthAndGustSaturateAtTheLastSample)
{
    TreeWindState s = MakeWind();
    // Current, start and target strength are equal, so no transition alters the value while the
    // test advances.
    s.strength = 1.2f;
    s.strengthStartValue = 1.2f;
    s.targetStrength = 1.2f;
    s.gust = 0.3f;
    // The first call only sets the time base; the phases checked below come from the 0.5 s step
    // alone.
    TreeWind::Advance(s, true, 0.0);
    TreeWind::Advance(s, true, 0.5);
    EXPECT_EQ(1.0f, s.outputs[kWindVector].w);
    EXPECT_FLOAT_EQ(109.0f, s.outputs[kWindGlobal].y);
    EXPECT_FLOAT_EQ(1.0f / 50.0f, s.outputs[kWindGlobal].z);
    // Each phase grew by dt x sample 9 of its curve.
    for (int k = 0; k < 10; ++k)
        EXPECT_FLOAT_EQ(0.5f * float(10 * k + 9), s.oscillationPhase[k]) << k;
    EXPECT_FLOAT_EQ(0.5f * 9.0f, s.outputs[kWindGlobal].x);

    // Switching the wind off writes fixed neutral vectors, which are not all zero.
    TreeWind::Advance(s, false, 1.0);
    EXPECT_EQ(Vector4f(1, 0, 0, 0), s.outputs[kWindVector]);
    EXPECT_EQ(Vector4f(0, 0, 1, 1), s.outputs[kWindGlobal]);
    EXPECT_EQ(Vector4f(0, 0, 0, 1), s.outputs[kWindFrondRipple]);
}

TEST(TreeWind, TransitionsReachTheirTargetsAndRepeatsStartNone)
{
    TreeWindState s = MakeWind();
    // Sets the state's time to 10, from which the transitions below are measured.
    TreeWind::Advance(s, true, 10.0);
    TreeWind::SetDirectionAndStrength(s, Vector4f(0, 0, 1, 0.5f));
    // Strength response 5 s: change 0.5 takes 5 x 0.5 + 2.5 x 0.5 = 3.75 s; direction at right
    // angles: l = 0.5, 2.5 x 0.5 + 1.25 x 0.5 = 1.875 s.
    EXPECT_DOUBLE_EQ(13.75, s.strengthEnd);
    EXPECT_DOUBLE_EQ(11.875, s.directionEnd);
    TreeWind::Advance(s, true, 11.0);
    EXPECT_GT(s.strength, 0.0f);
    EXPECT_LT(s.strength, 0.5f);
    // Sending the same target again at 11 must not restart anything: the end stays at 13.75 and
    // the start at 10.
    TreeWind::SetDirectionAndStrength(s, Vector4f(0, 0, 1, 0.5f));
    EXPECT_DOUBLE_EQ(13.75, s.strengthEnd);
    EXPECT_DOUBLE_EQ(10.0, s.directionStart);
    TreeWind::Advance(s, true, 20.0);
    EXPECT_FLOAT_EQ(0.5f, s.strength);
    EXPECT_NEAR(1.0f, s.direction.z, 1e-6f);
    EXPECT_FALSE(s.HasTransition(20.0));
}

class TreeWindSheetTest : public testing::Test
{
protected:
    // Property names are looked up as IDs in these tests, so the name registry has to exist before
    // any test body runs.
    void SetUp() override
    {
        StaticInitRegistry::ExecuteInitializations();
        FastPropertyName::InitRegistry();
    }
    float Vec(const Shaders::ShaderPropertySheet& sheet, const char* name, int c)
    {
        const int pos = sheet.FindPosition(Shaders::kShaderPropVector, ShaderPropertyID(name));
        EXPECT_GE(pos, 0) << name;
        // NAN compares unequal to everything, so the caller's check fails as well and no value is
        // read from a negative position.
        if (pos < 0)
            return NAN;
        const Shaders::Vector4f v = sheet.GetVectorAt(pos);
        return (&v.x)[c];
    }
    float Enabled(const Shaders::ShaderPropertySheet& sheet)
    {
        return sheet.GetFloatAt(sheet.FindPosition(Shaders::kShaderPropFloat, ShaderPropertyID("_WindEnabled")));
    }
};

TEST_F(TreeWindSheetTest, InstancesRunTheirOwnPhasesAndNoWindZeroesOnce)
{
    TreeWindState s = MakeWind();
    TreeWind::SetDirectionAndStrength(s, Vector4f(1, 0, 0, 0.5f));
    TreeWind::Advance(s, true, 0.0);
    TreeWind::Advance(s, true, 1.0);

    Shaders::ShaderPropertySheet full(kMemRenderer);
    // Values from 100 up make an instance phase easy to tell from the state's own. They replace
    // just the phase components: phase 2 lands in the z of _VL_WindBranch, while _VL_WindGlobal y
    // still comes from the state.
    TreeWind::InstancePhases phases = {{100, 101, 102, 103, 104, 105, 106, 107, 108, 109}};
    TreeWind::SetShaderProperties(full, false, &s, &phases);
    EXPECT_EQ(1.0f, Enabled(full));
    EXPECT_EQ(100.0f, Vec(full, "_VL_WindGlobal", 0));
    EXPECT_EQ(102.0f, Vec(full, "_VL_WindBranch", 2));
    EXPECT_EQ(105.0f, Vec(full, "_VL_WindLeaf1Twitch", 2));
    EXPECT_EQ(109.0f, Vec(full, "_VL_WindFrondRipple", 0));
    EXPECT_EQ(s.outputs[kWindGlobal].y, Vec(full, "_VL_WindGlobal", 1));
    EXPECT_EQ(s.outputs[kWindVector].w, Vec(full, "_VL_WindVector", 3));

    Shaders::ShaderPropertySheet reduced(kMemRenderer);
    // The reduced set keeps the adherences but leaves out the branch vector, and without instance
    // phases the global phase is 0.
    TreeWind::SetShaderProperties(reduced, true, &s, nullptr);
    EXPECT_EQ(0.0f, Vec(reduced, "_VL_WindGlobal", 0));
    EXPECT_EQ(s.outputs[kWindBranchAdherences].x, Vec(reduced, "_VL_WindBranchAdherences", 0));
    EXPECT_FALSE(reduced.HasProperty(ShaderPropertyID("_VL_WindBranch")));

    TreeWind::SetShaderProperties(full, false, nullptr, nullptr);
    EXPECT_EQ(0.0f, Enabled(full));
    EXPECT_EQ(0.0f, Vec(full, "_VL_WindGlobal", 1));
    // A second call without wind must leave the sheet's content, and so its hash, unchanged.
    const int32_t zeroHash = full.GetHash();
    TreeWind::SetShaderProperties(full, false, nullptr, nullptr);
    EXPECT_EQ(zeroHash, full.GetHash());
}

TEST(TreeWindManager, OnlyUsedWindsAdvanceAndLocalWindsFollowTheirOffset)
{
    TreeWindManager manager;
    TreeWindState global = MakeWind();
    bool dirty = false;
    manager.AddGlobalWind(&global, &dirty);
    TreeWind::Advance(global, true, 1.0);
    const float phase = global.oscillationPhase[0];

    manager.Update(2.0);  // nobody used it: the clock moves, the simulation does not
    EXPECT_EQ(2.0, global.lastUpdate);
    EXPECT_EQ(phase, global.oscillationPhase[0]);

    TreeWindManager::LocalWind* slot = nullptr;
    // A zero offset needs no wind of its own, so null is returned and nothing is stored.
    EXPECT_EQ(nullptr, manager.GetLocalWind(TreeWindManager::Key{Vector3f(0, 0, 0)}, &slot, &global, 2.0));
    EXPECT_EQ(0u, manager.GetLocalWindCount());

    // The global target strength is still 0, so the local target equals the offset's length, 0.8.
    // The slot lets the later request at 2.5 find the same wind.
    TreeWindState* local = manager.GetLocalWind(TreeWindManager::Key{Vector3f(0, 0, 0.8f)}, &slot, &global, 2.0);
    ASSERT_NE(nullptr, local);
    EXPECT_TRUE(dirty);
    EXPECT_EQ(1u, manager.GetLocalWindCount());
    EXPECT_FLOAT_EQ(0.8f, local->targetStrength);
    EXPECT_EQ(local, manager.GetLocalWind(TreeWindManager::Key{Vector3f(0, 0, 0.8f)}, &slot, &global, 2.5));
    // The requests above marked the winds as used, so this update advances the local one and
    // clears the dirty flag.
    manager.Update(3.0);
    EXPECT_FALSE(dirty);
    EXPECT_EQ(3.0, local->lastUpdate);

    // Once the offset is gone and the transitions have run out, the tree uses the global again.
    EXPECT_EQ(nullptr, manager.GetLocalWind(TreeWindManager::Key{Vector3f(0, 0, 0)}, &slot, &global, 100.0));
    EXPECT_EQ(nullptr, slot);
    EXPECT_EQ(0u, manager.GetLocalWindCount());
}
} // namespace
