// Curves, polynomial forms, the random generator and the packed colour arithmetic, checked
// against values worked out by hand.
#include "Runtime/Particles/ParticleCurves.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
// Assign takes a begin and end pointer, so an empty vector passes an empty range and gives a curve
// without keys. One of the fast form cases below relies on that.
AnimationCurve Curve(std::vector<Keyframe> keys)
{
    AnimationCurve c;
    c.Assign(keys.data(), keys.data() + keys.size());
    return c;
}
// Slopes default to zero, which makes the curve flat at the key. Two such keys of equal value hold
// that value, while keys of different value are joined by an eased cubic, not by a straight line.
Keyframe Key(float t, float v, float in = 0.0f, float out = 0.0f)
{
    Keyframe k(t, v);
    k.inSlope = in;
    k.outSlope = out;
    return k;
}
} // namespace

TEST(ParticleRandomTest, GeneratorMatchesItsDefinition)
{
    ParticleRandom r(5);
    // Seed words by the closed forms.
    EXPECT_EQ(r.y, 5u * 1812433253u + 1u);
    // Each seed word is the previous one times 1812433253 plus 1, wrapping at 32 bits. Multiplied
    // out from the seed, this gives the constants used here for z and w.
    EXPECT_EQ(r.z, 5u * 88293849u + 1812433254u);
    EXPECT_EQ(r.w, 5u * 1790253981u + 1900727103u);
    // One step by hand.
    uint32_t x = 5, w = r.w;
    // For seed 5, t is 5 ^ 10240 = 10245, and t ^ (t >> 8) is 10245 ^ 40 = 10285. The words are
    // copied beforehand because NextUInt advances the generator.
    const uint32_t t = x ^ (x << 11);
    const uint32_t expected = w ^ (w >> 19) ^ t ^ (t >> 8);
    EXPECT_EQ(r.NextUInt(), expected);
    // ParticleRandom01 is the first output scaled by 2^-23.
    EXPECT_FLOAT_EQ(ParticleRandom01(5), float(expected & 0x7FFFFFu) / 8388608.0f);
    // The largest draw gives exactly 1.
    EXPECT_EQ(ParticleRandom::ToFloat(0x7FFFFFu), 1.0f);
    EXPECT_EQ(ParticleRandom::ToFloat(0u), 0.0f);
}

TEST(ParticleRandomTest, AutomaticSeedsCountUpFrom4920)
{
    // The counter is shared by the whole process, so it is reset here in case an earlier test drew
    // seeds, and again at the end for later tests.
    ParticleRandom::ResetAutoSeedForTests();
    EXPECT_EQ(ParticleRandom::NextAutoSeed(), 4920u);
    EXPECT_EQ(ParticleRandom::NextAutoSeed(), 4921u);
    EXPECT_EQ(ParticleRandom::NextAutoSeed(), 4922u);
    ParticleRandom::ResetAutoSeedForTests();
}

TEST(MinMaxCurveTest, EvaluatesEachMode)
{
    MinMaxCurve def;
    for (float t : {0.0f, 0.5f, 1.0f})
        for (float r : {0.0f, 0.7f, 1.0f})
            EXPECT_FLOAT_EQ(def.Evaluate(t, r), 1.0f);

    MinMaxCurve scalars;
    scalars.SetRandomBetweenScalars(1.0f, 3.0f);
    // The scalar multiplies the random pick between 1 and 3, so r = 0 gives 2 x 1 and r = 1 gives
    // 2 x 3. It is changed after the curves were set, hence the rebuild before evaluating.
    scalars.scalar = 2.0f;
    scalars.BuildOptimized();
    EXPECT_FLOAT_EQ(scalars.Evaluate(0.3f, 0.0f), 2.0f);
    EXPECT_FLOAT_EQ(scalars.Evaluate(0.3f, 1.0f), 6.0f);

    // A linear ramp 0 -> 4 (slopes 4), scaled by 0.5: fast form and keyframed form agree.
    MinMaxCurve ramp;
    ramp.SetCurve(Curve({Key(0, 0, 4, 4), Key(1, 4, 4, 4)}), 0.5f);
    ASSERT_TRUE(ramp.isOptimized);
    EXPECT_NEAR(ramp.Evaluate(0.25f, 0.3f), 0.5f, 1e-5f);
    EXPECT_NEAR(ramp.EvaluateSlow(0.25f, 0.3f), 0.5f, 1e-5f);

    // Random between a flat 1 (min) and the ramp (max), weight 0.25 at t = 0.5: 0.75 x 1 + 0.25 x 2.
    MinMaxCurve mix = ramp;
    mix.mode = kMinMaxRandomBetweenCurves;
    TwoSegmentCubicCurve unused;
    // The scalar 0.5 copied from the ramp applies to the min curve too, so the flat curve is
    // stored as 2 to evaluate to 1.
    SetConstantCurve(mix.minCurve, unused, 2.0f);
    mix.BuildOptimized();
    EXPECT_NEAR(mix.Evaluate(0.5f, 0.25f), 0.75f * 1.0f + 0.25f * 1.0f, 1e-5f);
}

TEST(MinMaxCurveTest, FastFormOnlyForShortCurvesSpanningZeroToOne)
{
    struct Case
    {
        std::vector<Keyframe> keys;
        bool valid;
    };
    // The first key may miss 0 by a small tolerance: 0.00005 passes and 0.0002 does not. Three
    // keys fill both segments, a fourth would need another one, and a curve without keys is
    // accepted.
    const Case cases[] = {
        {{Key(0, 1), Key(1, 1)}, true},
        {{Key(0.00005f, 1), Key(1, 1)}, true},
        {{Key(0.0002f, 1), Key(1, 1)}, false},
        {{Key(0, 1), Key(0.3f, 2), Key(1, 1)}, true},
        {{Key(0, 1), Key(0.3f, 2), Key(0.6f, 2), Key(1, 1)}, false},
        {{}, true},
    };
    for (const Case& c : cases)
    {
        MinMaxCurve curve;
        curve.SetCurve(Curve(c.keys), 1.0f);
        EXPECT_EQ(curve.isOptimized, c.valid) << c.keys.size() << " keys";
    }
}

TEST(TwoSegmentCubicCurveTest, SplitsAtTheMiddleKey)
{
    TwoSegmentCubicCurve two;
    // Two keys need only one cubic. It is stored in both segments with the split at 1, so either
    // segment gives the same result.
    ASSERT_TRUE(two.Build(Curve({Key(0, 0), Key(1, 1)}), 1.0f));
    EXPECT_EQ(two.split, 1.0f);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(two.segments[0][i], two.segments[1][i]);

    // Keys 0 -> 1 -> 3 with slopes matching the lines: segment 0 up to 0.3, segment 1 after.
    TwoSegmentCubicCurve three;
    ASSERT_TRUE(three.Build(Curve({Key(0, 0, 0, 0), Key(0.3f, 1, 0, 0), Key(1, 3, 0, 0)}), 2.0f));
    EXPECT_FLOAT_EQ(three.split, 0.3f);
    EXPECT_NEAR(three.Evaluate(0.3f), 2.0f, 1e-5f);       // end of segment 0, scaled by 2
    EXPECT_NEAR(three.Evaluate(0.30001f), 2.0f, 1e-3f);   // start of segment 1
    EXPECT_NEAR(three.Evaluate(1.0f), 6.0f, 1e-4f);
}

TEST(TwoSegmentCubicCurveTest, IntegratesConstants)
{
    TwoSegmentCubicCurve c;
    AnimationCurve flat;
    SetConstantCurve(flat, c, 2.0f);
    TwoSegmentCubicCurve once = c;
    once.Integrate();
    EXPECT_NEAR(once.EvaluateIntegral(0.5f), 1.0f, 1e-6f); // 2t
    TwoSegmentCubicCurve twice = c;
    // Moving the split to 0.5 makes the integration carry over a segment border. The first
    // integral there is 2 x 0.5 = 1, and at t = 1 the double integral is 0.25 + 1 x 0.5 + 0.25 =
    // 1.
    twice.split = 0.5f;
    twice.DoubleIntegrate();
    EXPECT_NEAR(twice.splitIntegral, 1.0f, 1e-6f);
    EXPECT_NEAR(twice.segments[0][3], 1.0f, 1e-6f); // d = 1: t^2
    EXPECT_NEAR(twice.EvaluateDoubleIntegral(0.4f), 0.16f, 1e-6f);
    EXPECT_NEAR(twice.EvaluateDoubleIntegral(1.0f), 1.0f, 1e-5f);
    const ValueRange range = once.GetIntegralRange();
    EXPECT_LE(range.min, 0.0f);
    EXPECT_NEAR(range.max, 2.0f, 1e-5f);
}

TEST(PiecewiseCubicCurveTest, BuildsLeadInAndTailSegments)
{
    PiecewiseCubicCurve p;
    // The keys leave gaps at both ends, so a constant 1 is added before 0.2 and a constant 3 after
    // 0.8. The last end time lies past 1, which keeps t = 1 inside the tail.
    p.Build(Curve({Key(0.2f, 1), Key(0.8f, 3)}), 1.0f);
    ASSERT_EQ(p.count, 3);
    EXPECT_EQ(p.segments[0][3], 1.0f);
    EXPECT_FLOAT_EQ(p.endTimes[0], 0.2f);
    EXPECT_FLOAT_EQ(p.endTimes[1], 0.8f);
    EXPECT_FLOAT_EQ(p.endTimes[2], 1.01f);
    EXPECT_EQ(p.segments[2][3], 3.0f);

    // The integral of a constant 1 then 3 (cubic between): 0.2 at t = 0.2.
    PiecewiseCubicCurve q = p;
    q.Integrate();
    EXPECT_NEAR(q.EvaluateIntegral(0.2f), 0.2f, 1e-6f);
    EXPECT_EQ(q.EvaluateIntegral(2.0f), 1.0f); // beyond the last end time

    // Nine keys span eight segments. At steps of 0.125 they reach from 0 to 1 and fit, but at
    // steps of 0.1 they stop at 0.8 and the added tail makes one segment too many.
    std::vector<Keyframe> nine, nineShort;
    for (int i = 0; i < 9; ++i)
    {
        nine.push_back(Key(i * 0.125f, 1));
        nineShort.push_back(Key(i * 0.1f, 1));
    }
    EXPECT_TRUE(PiecewiseCubicCurve::IsValid(Curve(nine)));
    EXPECT_FALSE(PiecewiseCubicCurve::IsValid(Curve(nineShort)));
}

TEST(SolveCubicTest, RootsByCase)
{
    struct Case
    {
        float a, b, c, d;
        int count;
        float firstRoot;
    };
    // Zero leading coefficients lower the degree: a lone constant has no root, and 2x - 1 is
    // solved as a line.
    const Case cases[] = {
        {0, 0, 0, 1, 0, 0.0f},
        {0, 0, 2, -1, 1, 0.5f},
        {1, 0, 0, -8, 1, 2.0f},
        {1, -6, 11, -6, 3, 0.0f}, // roots 1, 2, 3 in some order
    };
    for (const Case& c : cases)
    {
        float roots[3] = {};
        const int n = SolveCubic(c.a, c.b, c.c, c.d, roots);
        EXPECT_EQ(n, c.count);
        if (c.count == 1)
        {
            EXPECT_NEAR(roots[0], c.firstRoot, 1e-4f);
        }
        // Putting each root back into the polynomial checks it without depending on the order of
        // the roots.
        for (int i = 0; i < n; ++i)
            EXPECT_NEAR(((c.a * roots[i] + c.b) * roots[i] + c.c) * roots[i] + c.d, 0.0f, 1e-3f);
    }
}

TEST(MinMaxCurveTest, ValueRangeKeepsTheScalarsSign)
{
    MinMaxCurve flat;
    flat.scalar = -1.0f;
    ValueRange r = flat.GetValueRange();
    EXPECT_FLOAT_EQ(r.min, -1.0f);
    EXPECT_FLOAT_EQ(r.max, -1.0f);

    MinMaxCurve ramp;
    ramp.SetCurve(Curve({Key(0, 0, 1, 1), Key(1, 1, 1, 1)}), -1.0f);
    // Each bound is multiplied by the scalar without swapping: 0 x -1 stays the min and 1 x -1 =
    // -1 the max. Callers cannot assume min <= max.
    r = ramp.GetValueRange();
    EXPECT_FLOAT_EQ(r.min, 0.0f);
    EXPECT_FLOAT_EQ(r.max, -1.0f);

    // A bump 0 -> 0 with slopes 4 and -4 peaks at 1 in the middle.
    MinMaxCurve bump;
    bump.SetCurve(Curve({Key(0, 0, 4, 4), Key(1, 0, -4, -4)}), 1.0f);
    // Both keys are 0, so the peak is found only by looking between them: the cubic reduces to
    // 4t(1 - t), which is 1 at t = 0.5.
    r = bump.GetValueRange();
    EXPECT_NEAR(r.max, 1.0f, 1e-5f);
    EXPECT_NEAR(r.min, 0.0f, 1e-6f);
}

TEST(ParticleColorTest, PackedArithmetic)
{
    // Red sits in the lowest byte and alpha in the highest, so black here is opaque.
    const uint32_t white = 0xFFFFFFFFu, black = 0xFF000000u;
    // Lerp weights run from 0 to 256. At 255 a channel gets 255 x 255 / 256, cut to 254, so only
    // 256 reaches the end colour.
    EXPECT_EQ(PackedColorLerp(black, white, 255) & 0xFFu, 254u);   // one 256th short
    EXPECT_EQ(PackedColorLerp(black, white, 256), white);
    EXPECT_EQ(PackedColorMultiply(0x64646464u, white), 0x64646464u); // white leaves it
    // (255, 0, 0, 128) tint on (100, 100, 100, 100): (100, 0, 0, 50).
    EXPECT_EQ(PackedColorMultiply(0x64646464u, 0x800000FFu), 0x32000064u);
    EXPECT_EQ(GradientTime16(-1.0f), 0u);
    EXPECT_EQ(GradientTime16(2.0f), 65535u);
    EXPECT_EQ(GradientTime16(0.5f), 32768u);
}

TEST(ParticleColorTest, GradientFormsAgree)
{
    MinMaxGradient g;
    g.mode = kGradientGradient;
    g.maxGradient.m_Keys[0] = Color32(0, 0, 0, 255);
    g.maxGradient.m_Keys[1] = Color32(200, 100, 50, 55);
    MinMaxGradient::Fast fast;
    g.BuildFastGradients(fast);
    for (float t : {0.0f, 0.25f, 0.5f, 1.0f})
    {
        // The two forms may round differently, so each channel may be off by one. The bytes are
        // cast to int before subtracting because an unsigned difference would wrap.
        const uint32_t direct = g.Evaluate(0, t), quick = g.EvaluateFast(fast, 0, t);
        for (int shift = 0; shift < 32; shift += 8)
            EXPECT_LE(std::abs(int((direct >> shift) & 0xFF) - int((quick >> shift) & 0xFF)), 1) << t;
    }
    EXPECT_EQ(g.Evaluate(0, 0.0f), 0xFF000000u);
    EXPECT_EQ(g.Evaluate(0, 1.0f), Color32(200, 100, 50, 55).GetPacked());
    MinMaxGradient two;
    two.mode = kGradientRandomBetweenColors;
    two.minColor = Color32(0, 0, 0, 0);
    // A random byte of 255 is again one 256th short of the max colour, so every channel, alpha
    // included, ends at 254 (0xFE).
    EXPECT_EQ(two.Evaluate(255, 0.5f), 0xFEFEFEFEu);
}

TEST(ParticleSpaceTest, SelectsTheConversion)
{
    Matrix4x4f l2w, w2l, m;
    // Scales of 2 and 0.5 keep the two matrices distinct, so a swapped choice would show.
    l2w.SetScale(Vector3f(2, 2, 2));
    w2l.SetScale(Vector3f(0.5f, 0.5f, 0.5f));
    // Equal flags need no conversion: the result is false and the matrix is still written, as
    // identity.
    EXPECT_FALSE(SelectSpaceMatrix(m, true, true, l2w, w2l));
    EXPECT_TRUE(m == Matrix4x4f::identity);
    EXPECT_TRUE(SelectSpaceMatrix(m, true, false, l2w, w2l));
    EXPECT_TRUE(m == l2w);
    Matrix4x4f first, second;
    // The pair holds the conversion and its way back, so the second matrix undoes the first.
    EXPECT_TRUE(SelectSpaceMatrixPair(first, second, false, true, l2w, w2l));
    EXPECT_TRUE(first == w2l);
    EXPECT_TRUE(second == l2w);
}
