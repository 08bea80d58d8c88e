// The particle buffer, the emission count and the per-particle modules on small hand-made
// buffers.
#include <gtest/gtest.h>

#include <cmath>

#include "Runtime/Particles/ParticleModules.h"
#include "Runtime/Particles/Tests/ParticleTestSupport.h"

namespace
{
// n particles at rest, age 0, lifetime 1, seeds 1..n.
void Fill(ParticleBuffer& b, size_t n)
{
    b.Resize(n);
    for (size_t i = 0; i < n; ++i)
    {
        b.position[i] = Vector3f(float(i), 0, 0);
        b.velocity[i] = Vector3f(0, 0, 0);
        b.animatedVelocity[i] = Vector3f(0, 0, 0);
        b.rotationZ[i] = 0.0f;
        b.size[i] = 1.0f;
        b.color[i] = 0xFFFFFFFFu;
        b.randomSeed[i] = uint32_t(i + 1);
        b.agePercent[i] = 0.0f;
        b.inverseStartLifetime[i] = 1.0f;
    }
}
} // namespace

TEST(ParticleBufferTest, OptionalArraysStartWithTheirDefaults)
{
    ParticleBuffer b;
    Fill(b, 3);
    b.EnableRotationalSpeed();
    b.angularVelocityZ[1] = 5.0f;
    b.Enable3DRotation(); // resets every angular velocity, Z included
    ASSERT_EQ(b.angularVelocityX.size(), 3u);
    EXPECT_EQ(b.angularVelocityZ[1], 0.0f);
    b.EnableAxisOfRotation();
    EXPECT_EQ(b.axisOfRotation[2], Vector3f(0, 1, 0));
    b.EnsureEmitAccumulators(2);
    EXPECT_EQ(b.numEmitAccumulators, 2);
    EXPECT_EQ(b.emitAccumulator[1].size(), 3u);
    // Every present array follows a resize.
    b.Resize(5);
    EXPECT_EQ(b.angularVelocityY.size(), 5u);
    EXPECT_EQ(b.axisOfRotation.size(), 5u);
}

TEST(ParticleBufferTest, RecordsRoundTrip)
{
    ParticleBuffer b;
    Fill(b, 2);
    b.EnableEmitterVelocity();
    b.emitterVelocityAtBirth[0] = Vector3f(7, 7, 7);
    Particle p;
    p.position = Vector3f(1, 2, 3);
    p.velocity = Vector3f(0, 1, 0);
    p.startLifetime = 2.0f;
    p.lifetime = 0.5f;
    p.size = 0.25f;
    p.color = 0x11223344u;
    p.randomSeed = 99;
    b.AddParticleRecords(&p, 1, Vector3f(3, 0, 0));
    ASSERT_EQ(b.Count(), 3u);
    EXPECT_FLOAT_EQ(b.agePercent[2], 75.0f);
    EXPECT_EQ(b.emitterVelocityAtBirth[0], Vector3f(7, 7, 7)); // existing ones keep theirs
    EXPECT_EQ(b.emitterVelocityAtBirth[2], Vector3f(3, 0, 0));

    Particle out[3];
    b.EnableAxisOfRotation();
    b.EnsureEmitAccumulators(2);
    b.CopyToRecords(out, 3);
    EXPECT_EQ(out[2].position, p.position);
    EXPECT_FLOAT_EQ(out[2].lifetime, 0.5f);
    EXPECT_FLOAT_EQ(out[2].startLifetime, 2.0f);
    EXPECT_EQ(out[2].color, p.color);
    EXPECT_EQ(out[2].randomSeed, 99u);
}

TEST(ParticleBufferTest, AppendFromFillsMissingArrays)
{
    ParticleBuffer main, staging;
    Fill(main, 1);
    main.EnableRotationalSpeed();
    main.EnableAxisOfRotation();
    Fill(staging, 2);
    main.Resize(3);
    main.AppendFrom(staging, 1, true, false);
    EXPECT_EQ(main.position[2], Vector3f(1, 0, 0));
    EXPECT_EQ(main.angularVelocityZ[2], 0.0f);
    EXPECT_EQ(main.axisOfRotation[1], Vector3f(0, 1, 0));
}

TEST(EmissionModuleTest, CarriesFractionsAndFiresBursts)
{
    EmissionModule e;
    e.rate.SetScalar(10.0f);
    float spacing = 0, remainder = 0;
    int continuous = 0;
    const Vector3f rest(0, 0, 0);
    std::vector<int> counts;
    for (int step = 0; step < 4; ++step)
    {
        const float t0 = step * 0.05f, t1 = t0 + 0.05f;
        counts.push_back(e.ComputeCount(spacing, remainder, continuous, rest, t0, t1, 0.05f, 5.0f));
    }
    EXPECT_EQ(counts, (std::vector<int>{0, 1, 0, 1}));
    EXPECT_NEAR(spacing, 2.0f, 1e-4f);

    // Bursts at 0 and at the cycle's end fire on the wrapping step only.
    EmissionModule b;
    b.rate.SetScalar(0.0f);
    b.m_BurstCount = 2;
    b.time[0] = 0.0f;
    b.time[1] = 5.0f;
    b.cnt[0] = b.cntmax[0] = 3;
    b.cnt[1] = b.cntmax[1] = 4;
    remainder = 0;
    EXPECT_EQ(b.ComputeCount(spacing, remainder, continuous, rest, 4.9f, 4.95f, 0.05f, 5.0f), 0);
    EXPECT_EQ(b.ComputeCount(spacing, remainder, continuous, rest, 4.98f, 0.02f, 0.04f, 5.0f), 7);
    EXPECT_EQ(continuous, 0);
    EXPECT_EQ(spacing, 1.0f);
}

TEST(EmissionModuleTest, DistanceNegativeRatesAndRandomBursts)
{
    float spacing = 0, remainder = 0;
    int continuous = 0;
    EmissionModule distance;
    distance.m_Type = 1;
    distance.rate.SetScalar(100.0f);
    EXPECT_EQ(distance.ComputeCount(spacing, remainder, continuous, Vector3f(0, 0, 0), 0, 1, 1, 5), 0);
    EXPECT_EQ(distance.ComputeCount(spacing, remainder, continuous, Vector3f(0, 2, 0), 0, 1, 0.5f, 5), 100);

    EmissionModule negative;
    negative.rate.SetScalar(-5.0f);
    remainder = 0;
    EXPECT_EQ(negative.ComputeCount(spacing, remainder, continuous, Vector3f(), 0, 1, 1, 5), 0);
    EXPECT_EQ(spacing, 1.0f);

    // Fixed bursts draw nothing: the random rate sequence is the same with and without them.
    EmissionModule plain, withBurst;
    for (EmissionModule* m : {&plain, &withBurst})
    {
        m->rate.SetRandomBetweenScalars(0.0f, 100.0f);
        m->random.Seed(7);
    }
    withBurst.m_BurstCount = 1;
    withBurst.cnt[0] = withBurst.cntmax[0] = 5;
    float r1 = 0, r2 = 0;
    for (int i = 0; i < 3; ++i)
    {
        const int a = plain.ComputeCount(spacing, r1, continuous, Vector3f(), 0.1f * i, 0.1f * i + 0.1f, 0.1f, 5);
        const int b = withBurst.ComputeCount(spacing, r2, continuous, Vector3f(), 0.1f * i, 0.1f * i + 0.1f, 0.1f, 5);
        EXPECT_EQ(b - a, i == 0 ? 5 : 0);
    }
    // A burst of 10 to 20 never gives 20.
    EmissionModule ranged;
    ranged.rate.SetScalar(0.0f);
    ranged.m_BurstCount = 1;
    ranged.cnt[0] = 10;
    ranged.cntmax[0] = 20;
    for (int i = 0; i < 200; ++i)
    {
        const int n = ranged.CountBursts(0.0f, 1.0f);
        EXPECT_GE(n, 10);
        EXPECT_LT(n, 20);
    }
}

TEST(ParticleModuleTest, LimitVelocityDampsTheExcess)
{
    ParticleSystemMainSettings settings;
    ParticleSystemRuntimeState state;
    const ParticleModuleContext c{settings, state};
    ParticleBuffer b;
    Fill(b, 1);
    ClampVelocityModule clamp;
    clamp.magnitude.SetScalar(4.0f);

    b.velocity[0] = Vector3f(6, 8, 0); // speed 10
    clamp.Update(c, b, 0, 1, 1.0f / 30.0f);
    EXPECT_NEAR(Magnitude(b.velocity[0]), 4.0f, 1e-4f);
    EXPECT_NEAR(b.velocity[0].x / b.velocity[0].y, 0.75f, 1e-5f);

    clamp.dampen = 0.0f;
    b.velocity[0] = Vector3f(0, 10, 0);
    clamp.Update(c, b, 0, 1, 1.0f / 30.0f);
    EXPECT_EQ(b.velocity[0], Vector3f(0, 10, 0));

    // At rest the total becomes exactly zero: the velocity cancels the animated velocity.
    clamp.dampen = 1.0f;
    b.velocity[0] = Vector3f(0, 0, 0);
    b.animatedVelocity[0] = Vector3f(1e-6f, 0, 0);
    clamp.Update(c, b, 0, 1, 0.1f);
    EXPECT_EQ(b.velocity[0], Vector3f(-1e-6f, 0, 0));

    ClampVelocityModule axes;
    axes.separateAxis = true;
    axes.x.SetScalar(2.0f);
    axes.y.SetScalar(100.0f);
    axes.z.SetScalar(100.0f);
    b.animatedVelocity[0] = Vector3f(0, 0, 0);
    b.velocity[0] = Vector3f(-5, 1, 0);
    axes.Update(c, b, 0, 1, 0.1f);
    EXPECT_EQ(b.velocity[0], Vector3f(-2, 1, 0));
}

// Limits in the other space: the clamped total goes back to the simulation space before the
// animated velocity (a simulation-space value) is taken off, so a particle under its limits
// keeps its velocity however the emitter is scaled.
TEST(ParticleModuleTest, LimitVelocityPerAxisInTheOtherSpace)
{
    ParticleSystemMainSettings settings; // local simulation
    ParticleSystemRuntimeState state;
    state.localToWorld.SetScale(Vector3f(0.5f, 0.5f, 0.5f));
    state.worldToLocal.SetScale(Vector3f(2, 2, 2));
    const ParticleModuleContext c{settings, state};
    ClampVelocityModule axes;
    axes.separateAxis = true;
    axes.inWorldSpace = true;
    axes.x.SetScalar(2.0f);
    axes.y.SetScalar(100.0f);
    axes.z.SetScalar(100.0f);
    const struct
    {
        Vector3f velocity, animated, expected;
    } cases[] = {
        {{0, 0, 0}, {1, 0, 0}, {0, 0, 0}},   // total 1 is 2 in the limits' space: at the limit
        {{0, 3, 0}, {1, 0, 0}, {0, 3, 0}},
        {{3, 0, 0}, {0.5f, 0, 0}, {0.5f, 0, 0}}, // total 3.5 is 7 there, clamped to 2: 1 back here
        {{-5, 0, 0}, {0, 0, 0}, {-1, 0, 0}},
    };
    for (const auto& k : cases)
    {
        ParticleBuffer b;
        Fill(b, 1);
        b.velocity[0] = k.velocity;
        b.animatedVelocity[0] = k.animated;
        axes.Update(c, b, 0, 1, 0.1f);
        for (int a = 0; a < 3; ++a)
            EXPECT_NEAR(b.velocity[0][a], k.expected[a], 1e-5f) << "velocity " << k.velocity.x << ", " << k.velocity.y << " axis " << a;
    }
}

TEST(ParticleModuleTest, VelocityAndInheritVelocity)
{
    ParticleSystemMainSettings settings;
    ParticleSystemRuntimeState state;
    ParticleBuffer b;
    Fill(b, 2);
    VelocityModule v;
    v.Update(ParticleModuleContext{settings, state}, b, 0, 2);
    EXPECT_EQ(b.animatedVelocity[1], Vector3f(1, 1, 1));

    // World-space values in a local simulation go through world-to-local.
    state.worldToLocal.SetScale(Vector3f(0.5f, 0.5f, 0.5f));
    v.inWorldSpace = true;
    b.animatedVelocity[0] = Vector3f(0, 0, 0);
    v.Update(ParticleModuleContext{settings, state}, b, 0, 1);
    EXPECT_EQ(b.animatedVelocity[0], Vector3f(0.5f, 0.5f, 0.5f));

    // x random between -1 and 1 with y and z constant: the max side, 1, for every particle.
    VelocityModule mixed;
    mixed.x.SetRandomBetweenScalars(-1.0f, 1.0f);
    mixed.y.SetScalar(0.0f);
    mixed.z.SetScalar(0.0f);
    mixed.x.mode = kMinMaxRandomBetweenScalars;
    b.animatedVelocity[0] = b.animatedVelocity[1] = Vector3f(0, 0, 0);
    settings.moveWithTransform = true;
    v.inWorldSpace = false;
    mixed.Update(ParticleModuleContext{settings, state}, b, 0, 2);
    EXPECT_EQ(b.animatedVelocity[0].x, 1.0f);
    EXPECT_EQ(b.animatedVelocity[1].x, 1.0f);

    InheritVelocityModule inherit;
    inherit.m_Mode = 1;
    state.emitterVelocity = Vector3f(2, 0, 0);
    b.animatedVelocity[0] = Vector3f(0, 0, 0);
    inherit.Update(ParticleModuleContext{settings, state}, b, 0, 1); // local simulation: nothing
    EXPECT_EQ(b.animatedVelocity[0], Vector3f(0, 0, 0));
    settings.moveWithTransform = false;
    inherit.Update(ParticleModuleContext{settings, state}, b, 0, 1);
    EXPECT_EQ(b.animatedVelocity[0], Vector3f(2, 0, 0));
}

// With a curve the initial mode reads each particle's emitter velocity at birth, scaled at its
// age; the constant initial modes were applied at birth and add nothing per step.
TEST(ParticleModuleTest, InheritVelocityInTheInitialMode)
{
    ParticleSystemMainSettings settings;
    settings.moveWithTransform = false;
    ParticleSystemRuntimeState state;
    state.emitterVelocity = Vector3f(0, 5, 0); // the emitter now, which this mode never reads
    ParticleBuffer b;
    Fill(b, 2);
    b.EnableEmitterVelocity();
    b.emitterVelocityAtBirth[0] = Vector3f(2, 0, 0);
    b.emitterVelocityAtBirth[1] = Vector3f(4, 0, 0);
    b.agePercent[1] = 50.0f;
    InheritVelocityModule inherit;
    Keyframe keys[2] = {Keyframe(0, 1), Keyframe(1, 0)};
    keys[0].outSlope = keys[0].inSlope = keys[1].inSlope = keys[1].outSlope = -1.0f;
    inherit.m_Curve.SetCurve(AnimationCurve(), 1.0f);
    inherit.m_Curve.maxCurve.Assign(keys, keys + 2);
    inherit.m_Curve.BuildOptimized();
    const ParticleModuleContext c{settings, state};
    inherit.Update(c, b, 0, 2);
    EXPECT_NEAR(b.animatedVelocity[0].x, 2.0f, 1e-5f);
    EXPECT_NEAR(b.animatedVelocity[1].x, 2.0f, 1e-5f); // half of 4 at half its life
    EXPECT_EQ(b.animatedVelocity[1].y, 0.0f);

    b.animatedVelocity[0] = b.animatedVelocity[1] = Vector3f(0, 0, 0);
    inherit.m_Curve.SetScalar(1.0f);
    inherit.Update(c, b, 0, 2);
    EXPECT_EQ(b.animatedVelocity[0], Vector3f(0, 0, 0));
    EXPECT_EQ(b.animatedVelocity[1], Vector3f(0, 0, 0));
}

TEST(ParticleModuleTest, RotationSignFollowsTheThreshold)
{
    ParticleBuffer b;
    Fill(b, 64);
    b.EnableRotationalSpeed();
    RotationModule r;
    r.curve.SetScalar(3.0f);
    r.Update(b, 0, 64, 0.0f);
    for (size_t i = 0; i < 64; ++i)
        EXPECT_EQ(b.angularVelocityZ[i], 3.0f);
    std::fill(b.angularVelocityZ.begin(), b.angularVelocityZ.end(), 0.0f);
    r.Update(b, 0, 64, 1.0f);
    for (size_t i = 0; i < 64; ++i)
        EXPECT_EQ(b.angularVelocityZ[i], -3.0f);
    std::fill(b.angularVelocityZ.begin(), b.angularVelocityZ.end(), 0.0f);
    r.Update(b, 0, 64, 0.5f);
    int negative = 0;
    for (size_t i = 0; i < 64; ++i)
        negative += b.angularVelocityZ[i] < 0.0f;
    EXPECT_GT(negative, 16);
    EXPECT_LT(negative, 48);
}

// Angular velocity from speed through the module's range, the x and y curves only with separate
// axes, and the closed-form rotation as the integral of the curve over each particle's age.
TEST(ParticleModuleTest, RotationBySpeedAxesAndClosedForm)
{
    ParticleBuffer b;
    Fill(b, 2);
    b.EnableRotationalSpeed();
    b.Enable3DRotation();
    b.velocity[0] = Vector3f(2, 0, 0);
    b.velocity[1] = Vector3f(0, 3, 0);
    b.animatedVelocity[1] = Vector3f(0, 3, 0); // speed 6 only with both velocities

    RotationBySpeedModule bySpeed;
    bySpeed.range = Vector2f(5, 5);
    bySpeed.CheckConsistency();
    EXPECT_FLOAT_EQ(bySpeed.range.x, 5.0f);
    EXPECT_FLOAT_EQ(bySpeed.range.y, 5.001f);
    Keyframe keys[2] = {Keyframe(0, 1), Keyframe(1, 3)};
    keys[0].outSlope = keys[0].inSlope = keys[1].inSlope = keys[1].outSlope = 2.0f;
    bySpeed.curve.SetCurve(AnimationCurve(), 1.0f);
    bySpeed.curve.maxCurve.Assign(keys, keys + 2);
    bySpeed.curve.BuildOptimized();
    bySpeed.x.SetScalar(7.0f);
    bySpeed.y.SetScalar(7.0f);
    bySpeed.Update(b, 0, 2, 0.0f);
    EXPECT_NEAR(b.angularVelocityZ[0], 1.0f, 1e-5f); // slower than 5: curve time 0
    EXPECT_NEAR(b.angularVelocityZ[1], 3.0f, 1e-5f); // faster than 5.001: curve time 1
    EXPECT_EQ(b.angularVelocityX[0], 0.0f);          // x and y ignored without separate axes
    EXPECT_EQ(b.angularVelocityY[1], 0.0f);
    bySpeed.separateAxes = true;
    bySpeed.Update(b, 0, 2, 0.0f);
    EXPECT_EQ(b.angularVelocityX[0], 7.0f);
    EXPECT_EQ(b.angularVelocityY[1], 7.0f);

    RotationModule rotation;
    rotation.curve.SetScalar(3.14159f);
    rotation.x.SetScalar(1.0f);
    b.inverseStartLifetime[0] = 0.5f; // lifetime 2 s, 1 s old
    b.agePercent[0] = 50.0f;
    b.inverseStartLifetime[1] = 0.25f; // lifetime 4 s, 3 s old
    b.agePercent[1] = 75.0f;
    rotation.UpdateProcedural(b, 1.0f); // every particle turns the negative way
    EXPECT_NEAR(b.rotationZ[0], -3.14159f * 1.0f, 1e-4f);
    EXPECT_NEAR(b.rotationZ[1], -3.14159f * 3.0f, 1e-4f);
    EXPECT_EQ(b.rotationX[0], 0.0f);
}

TEST(ParticleModuleTest, SizeAndColourFactors)
{
    ParticleBuffer b;
    Fill(b, 1);
    float size = 2.0f;
    SizeModule s;
    s.curve.SetScalar(-2.0f);
    s.ApplyToSizes(b, &size, 0, 1);
    EXPECT_EQ(size, 0.0f);

    SizeBySpeedModule bySpeed;
    bySpeed.range = Vector2f(0, 10);
    bySpeed.curve.SetCurve(AnimationCurve(), 1.0f);
    Keyframe keys[2] = {Keyframe(0, 1), Keyframe(1, 3)};
    keys[0].outSlope = keys[0].inSlope = keys[1].inSlope = keys[1].outSlope = 2.0f;
    bySpeed.curve.maxCurve.Assign(keys, keys + 2);
    bySpeed.curve.BuildOptimized();
    b.velocity[0] = Vector3f(20, 0, 0);
    size = 1.0f;
    bySpeed.ApplyToSizes(b, &size, 0, 1);
    EXPECT_NEAR(size, 3.0f, 1e-5f);
    bySpeed.range = Vector2f(5, 5);
    bySpeed.Validate();
    EXPECT_FLOAT_EQ(bySpeed.range.x, 4.999f);

    ColorModule c;
    c.enabled = true;
    c.gradient.maxColor = Color32(255, 0, 0, 128);
    uint32_t colors[1] = {Color32(100, 100, 100, 100).GetPacked()};
    c.Update(b, colors, 0, 1);
    EXPECT_EQ(Color32::FromPacked(colors[0]), Color32(100, 0, 0, 50));

    ColorBySpeedModule cs;
    cs.range = Vector2f(2, 1);
    cs.CheckConsistency();
    EXPECT_FLOAT_EQ(cs.range.x, 0.999f);
}

// The script query of one particle: its age from the record (a particle without a start
// lifetime counts as just born), its speed through the range, and the direct gradient form
// (fewer than two colour keys leave r, g and b white).
TEST(ParticleModuleTest, CurrentColourOfOneParticle)
{
    ColorModule overLife;
    overLife.gradient.mode = kGradientGradient;
    Gradient& g = overLife.gradient.maxGradient;
    g.m_Keys[0] = Color32(0, 0, 0, 0);
    g.m_Keys[1] = Color32(255, 255, 255, 255);
    struct Case
    {
        float startLifetime, lifetime;
        uint8_t colorKeys;
        Color32 want;
    };
    const Case cases[] = {
        {2.0f, 2.0f, 2, Color32(0, 0, 0, 0)},         // just born
        {2.0f, 0.0f, 2, Color32(255, 255, 255, 255)}, // at its end
        {0.0f, -1.0f, 2, Color32(0, 0, 0, 0)},        // no start lifetime: age 0, not a division by 0
        {2.0f, 0.0f, 1, Color32(255, 255, 255, 255)}, // one colour key: white, alpha from its keys
        {2.0f, 2.0f, 1, Color32(255, 255, 255, 0)},
    };
    for (const Case& c : cases)
    {
        g.m_NumColorKeys = c.colorKeys;
        Particle p;
        p.startLifetime = c.startLifetime;
        p.lifetime = c.lifetime;
        uint32_t color = 0xFFFFFFFFu;
        overLife.GetCurrentColor(p, color);
        EXPECT_EQ(Color32::FromPacked(color), c.want) << c.startLifetime << " " << c.lifetime << " " << int(c.colorKeys);
    }

    ColorBySpeedModule bySpeed;
    bySpeed.gradient = overLife.gradient;
    bySpeed.gradient.maxGradient.m_NumColorKeys = 2;
    bySpeed.range = Vector2f(0, 10);
    Particle fast;
    fast.velocity = Vector3f(0, 3, 0);
    fast.animatedVelocity = Vector3f(0, 7, 0);
    uint32_t color = 0xFFFFFFFFu;
    bySpeed.GetCurrentColor(fast, color);
    EXPECT_EQ(Color32::FromPacked(color), Color32(255, 255, 255, 255));
}

// A drawn size is the stored size times each module's factor, each factor clamped at 0 on its
// own: two negative factors must not make a visible particle.
TEST(ParticleModuleTest, SizeFactorsClampEachAtZero)
{
    ParticleBuffer b;
    Fill(b, 2);
    b.agePercent[1] = 100.0f;
    Keyframe keys[2] = {Keyframe(0, 1), Keyframe(1, 3)};
    keys[0].outSlope = keys[0].inSlope = keys[1].inSlope = keys[1].outSlope = 2.0f;
    struct Case
    {
        float overLife, bySpeed; // NaN: the 1..3 curve over the age
        float want0, want1;
    };
    const Case cases[] = {
        {-2.0f, -3.0f, 0.0f, 0.0f},
        {2.0f, 0.5f, 2.0f, 2.0f},
        {NAN, 1.0f, 2.0f, 6.0f},
        {NAN, -1.0f, 0.0f, 0.0f},
        {1.0f, 1.0f, 2.0f, 2.0f}, // defaults: unchanged
    };
    for (const Case& c : cases)
    {
        SizeModule overLife;
        if (std::isnan(c.overLife))
        {
            overLife.curve.SetCurve(AnimationCurve(), 1.0f);
            overLife.curve.maxCurve.Assign(keys, keys + 2);
            overLife.curve.BuildOptimized();
        }
        else
            overLife.curve.SetScalar(c.overLife);
        SizeBySpeedModule bySpeed;
        bySpeed.curve.SetScalar(c.bySpeed);
        float sizes[2] = {2.0f, 2.0f};
        overLife.ApplyToSizes(b, sizes, 0, 2);
        bySpeed.ApplyToSizes(b, sizes, 0, 2);
        EXPECT_NEAR(sizes[0], c.want0, 1e-5f) << c.overLife << " " << c.bySpeed;
        EXPECT_NEAR(sizes[1], c.want1, 1e-5f) << c.overLife << " " << c.bySpeed;
    }
}

TEST(ShapeModuleTest, PlacesWithinEachShape)
{
    ParticleSystemMainSettings settings;
    ParticleSystemRuntimeState state;
    const ParticleModuleContext c{settings, state};
    const Matrix4x4f identity;
    struct Case
    {
        int type;
        float boxX, arc;
        bool (*inside)(const Vector3f& p, const Vector3f& v);
    };
    const Case cases[] = {
        {kShapeCone, 1, 360, [](const Vector3f& p, const Vector3f& v) {
             return p.z == 0.0f && p.x * p.x + p.y * p.y <= 1.0001f && std::fabs(v.z - std::cos(25.0f * 3.1415927f / 180.0f) / Magnitude(Vector3f(v.x, v.y, v.z))) < 0.2f;
         }},
        {kShapeBox, 0, 360, [](const Vector3f& p, const Vector3f&) { return p.x == 0.0f && std::fabs(p.y) <= 0.5f; }},
        {kShapeCircle, 1, 90, [](const Vector3f& p, const Vector3f&) { return p.x >= -1e-6f && p.y >= -1e-6f; }},
        {kShapeSphere, 1, 360, [](const Vector3f& p, const Vector3f&) { return Magnitude(p) <= 1.0001f; }},
        {kShapeHemiSphereShell, 1, 360, [](const Vector3f& p, const Vector3f&) { return p.z >= 0.0f && std::fabs(Magnitude(p) - 1.0f) < 1e-4f; }},
    };
    for (const Case& k : cases)
    {
        ShapeModule shape;
        shape.type = k.type;
        shape.boxX = k.boxX;
        shape.arc = k.arc;
        shape.random.Seed(11);
        ParticleBuffer b;
        Fill(b, 50);
        for (size_t i = 0; i < 50; ++i)
        {
            b.position[i] = Vector3f(0, 0, 0);
            b.velocity[i] = Vector3f(0, 0, 1);
        }
        shape.PlaceParticles(c, b, identity, 0, true);
        for (size_t i = 0; i < 50; ++i)
        {
            EXPECT_TRUE(k.inside(b.position[i], b.velocity[i])) << "type " << k.type;
            EXPECT_NEAR(Magnitude(b.velocity[i]), 1.0f, 1e-4f) << "speed kept, type " << k.type;
        }
    }
}

TEST(ShapeModuleTest, ValidationAndDrawCounts)
{
    ShapeModule s;
    s.radius = -3.0f;
    s.type = 99;
    s.angle = 120.0f;
    s.Validate();
    EXPECT_EQ(s.radius, 0.01f);
    EXPECT_EQ(s.type, 14);
    EXPECT_EQ(s.angle, 90.0f);

    // Cone with random direction: four draws per particle; sphere with it: five.
    ParticleSystemMainSettings settings;
    ParticleSystemRuntimeState state;
    const ParticleModuleContext c{settings, state};
    struct Case
    {
        int type;
        int draws;
    };
    for (const Case k : {Case{kShapeCone, 4}, Case{kShapeSphere, 5}})
    {
        ShapeModule shape;
        shape.type = k.type;
        shape.randomDirection = true;
        shape.random.Seed(3);
        ParticleBuffer b;
        Fill(b, 1);
        shape.PlaceParticles(c, b, Matrix4x4f(), 0, true);
        ParticleRandom expected(3);
        for (int i = 0; i < k.draws; ++i)
            expected.NextUInt();
        EXPECT_EQ(shape.random.w, expected.w) << "type " << k.type;
    }
}

// The closed-form updates give what stepping would: a constant velocity moves a particle by
// v x age, a constant force by 0.5 x F x age^2 and speeds it up by F x age.
TEST(ParticleModuleTest, ProceduralUpdatesMatchTheClosedForms)
{
    ParticleSystemMainSettings settings;
    ParticleSystemRuntimeState state;
    const ParticleModuleContext c{settings, state};
    ParticleBuffer b;
    Fill(b, 2);
    b.inverseStartLifetime[0] = 0.5f; // lifetime 2 s
    b.agePercent[0] = 50.0f;          // 1 s old
    b.inverseStartLifetime[1] = 0.25f; // lifetime 4 s
    b.agePercent[1] = 75.0f;           // 3 s old
    const Vector3f start1 = b.position[1];

    VelocityModule v;
    v.x.SetScalar(2.0f);
    v.y.SetScalar(0.0f);
    v.z.SetScalar(0.0f);
    v.UpdateProcedural(c, b);
    EXPECT_NEAR(b.position[0].x, 0.0f + 2.0f * 1.0f, 1e-4f);
    EXPECT_NEAR(b.position[1].x, start1.x + 2.0f * 3.0f, 1e-4f);
    EXPECT_EQ(b.animatedVelocity[1], Vector3f(2, 0, 0));

    ForceModule f;
    f.x.SetScalar(0.0f);
    f.y.SetScalar(-4.0f);
    f.z.SetScalar(0.0f);
    f.UpdateProcedural(c, b);
    EXPECT_NEAR(b.position[1].y, -0.5f * 4.0f * 9.0f, 1e-3f);
    EXPECT_NEAR(b.velocity[1].y, -4.0f * 3.0f, 1e-4f);
    EXPECT_NEAR(b.velocity[0].y, -4.0f * 1.0f, 1e-4f);
}

TEST(ParticleModuleTest, SheetFramesFollowAgeCyclesAndRows)
{
    ParticleBuffer b;
    Fill(b, 3);
    b.agePercent[0] = 0.0f;
    b.agePercent[1] = 30.0f;
    b.agePercent[2] = 80.0f;
    float frames[3] = {-1, -1, -1};
    UVModule uv;
    uv.Validate();
    uv.ComputeSheetIndices(b, frames, 0, 3);
    for (float f : frames)
        EXPECT_EQ(f, 0.0f); // constant 1, one cycle: the first tile

    Keyframe keys[2] = {Keyframe(0, 0), Keyframe(1, 1)};
    keys[0].outSlope = keys[0].inSlope = keys[1].inSlope = keys[1].outSlope = 1.0f;
    AnimationCurve ramp;
    ramp.Assign(keys, keys + 2);
    uv.frameOverTime.SetCurve(ramp, 1.0f);
    uv.cycles = 2.0f;
    uv.ComputeSheetIndices(b, frames, 0, 3);
    EXPECT_NEAR(frames[1], 0.6f, 1e-5f);
    EXPECT_NEAR(frames[2], 0.6f, 1e-5f); // frac(1.6)

    // One row of four: row 1 covers [0.25, 0.5).
    uv.animationType = 1;
    uv.tilesY = 4;
    uv.rowIndex = 1;
    uv.randomRow = false;
    uv.ComputeSheetIndices(b, frames, 0, 3);
    EXPECT_NEAR(frames[0], 0.25f, 1e-6f);
    EXPECT_NEAR(frames[1], 0.25f + 0.6f * 0.25f, 1e-5f);

    UVModule bad;
    bad.tilesX = -3;
    bad.cycles = 2.7f;
    bad.rowIndex = 9;
    bad.animationType = 5;
    bad.Validate();
    EXPECT_EQ(bad.tilesX, 1);
    EXPECT_EQ(bad.cycles, 2.0f);
    EXPECT_EQ(bad.rowIndex, 0);
    EXPECT_EQ(bad.animationType, 1);

    // Fractions of a cycle count as one; a constant frame past the sheet ends on it.
    UVModule fraction;
    fraction.cycles = 0.3f;
    fraction.tilesY = 3;
    fraction.rowIndex = 9;
    fraction.frameOverTime.SetScalar(1.5f);
    fraction.Validate();
    EXPECT_EQ(fraction.cycles, 1.0f);
    EXPECT_EQ(fraction.rowIndex, 2);
    EXPECT_EQ(fraction.frameOverTime.scalar, 1.0f);
}
