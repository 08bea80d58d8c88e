/*
 * Tests AnimationCurve evaluation inside and outside the key range, key editing, and the state of
 * the segment cache. Small helpers build keys and curves, and a double-precision Hermite formula
 * serves as an independent reference. Where a test evaluates before it edits or inspects the
 * cache, that first call is what fills the cache.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "Runtime/Math/AnimationCurve.h"
#include "Runtime/Math/Tests/MathTestUtils.h"
#include "Runtime/Math/Tests/RecordingTransfer.h"

namespace
{
const float kInf = std::numeric_limits<float>::infinity();

// Slopes default to 0, so a segment between two such keys passes through the mean of their values
// at its midpoint.
Keyframe Key(float t, float v, float in = 0.0f, float out = 0.0f)
{
    Keyframe k(t, v);
    k.inSlope = in;
    k.outSlope = out;
    return k;
}

AnimationCurve MakeCurve(std::vector<Keyframe> keys, int pre = kCurveWrapClamp, int post = kCurveWrapClamp)
{
    AnimationCurve c;
    c.Assign(keys.data(), keys.data() + keys.size());
    c.SetPreInfinity(pre);
    c.SetPostInfinity(post);
    return c;
}

// Cubic Hermite in double precision, the reference for segment interiors.
double Hermite(const Keyframe& l, const Keyframe& r, double t)
{
    // Slopes are per unit of time, hence the factor dx. At s = 0.5 the weights are 0.5 for both
    // values, and dx/8 and -dx/8 for the slopes.
    const double dx = r.time - l.time, s = (t - l.time) / dx;
    return l.value * (2 * s * s * s - 3 * s * s + 1) + dx * l.outSlope * (s * s * s - 2 * s * s + s) +
           dx * r.inSlope * (s * s * s - s * s) + r.value * (3 * s * s - 2 * s * s * s);
}
} // namespace

TEST(AnimationCurve, WrapModesOnTheUnitRamp)
{
    // Slopes of 1 make the segment a straight line, so the expected value is simply the wrapped
    // time: 3.25 repeats to 0.25, and 1.75 ping-pongs to 2 - 1.75 = 0.25.
    struct Case { int post; float t; float expected; };
    const Case cases[] = {
        {kCurveWrapClamp, 0.5f, 0.5f},
        {kCurveWrapClamp, 2.0f, 1.0f},
        {kCurveWrapClamp, 1.0f, 1.0f},
        {kCurveWrapRepeat, 1.5f, 0.5f},
        {kCurveWrapRepeat, 3.25f, 0.25f},
        {kCurveWrapPingPong, 1.5f, 0.5f},
        {kCurveWrapPingPong, 1.75f, 0.25f},
    };
    for (const Case& c : cases)
    {
        AnimationCurve curve = MakeCurve({Key(0, 0, 1, 1), Key(1, 1, 1, 1)}, kCurveWrapClamp, c.post);
        EXPECT_NEAR(curve.Evaluate(c.t), c.expected, 1e-5f) << "mode " << c.post << " t " << c.t;
        EXPECT_NEAR(curve.EvaluateWithoutCache(c.t), c.expected, 1e-5f) << "mode " << c.post << " t " << c.t;
    }
}

TEST(AnimationCurve, CachedEvaluationMatchesDirectEvaluationInEveryMode)
{
    mathtest::Random rnd(51);
    std::vector<Keyframe> keys;
    float t = -1.0f;
    for (int i = 0; i < 8; ++i)
    {
        // Steps of at least 0.1 keep the times rising, and eight steps of at most 1 end at 7 or
        // below, so sweeps from -12 to 12 leave the key range on both sides.
        t += rnd.Range(0.1f, 1.0f);
        keys.push_back(Key(t, rnd.Range(-2, 2), rnd.Range(-3, 3), rnd.Range(-3, 3)));
    }
    for (int pre : {0, 1, 2})
    {
        for (int post : {0, 1, 2})
        {
            AnimationCurve curve = MakeCurve(keys, pre, post);
            // Forward, backward and jumping sweeps exercise the cached-segment search in both directions.
            std::vector<float> times;
            for (float x = -12.0f; x < 12.0f; x += 0.037f)
                times.push_back(x);
            for (float x = 12.0f; x > -12.0f; x -= 0.051f)
                times.push_back(x);
            for (int i = 0; i < 100; ++i)
                times.push_back(rnd.Range(-12, 12));
            for (float x : times)
            {
                const float direct = curve.EvaluateWithoutCache(x);
                EXPECT_NEAR(curve.Evaluate(x), direct, 2e-3f * (1 + std::fabs(direct))) << pre << " " << post << " t " << x;
            }
        }
    }
    // Interior values against the double-precision Hermite form.
    AnimationCurve curve = MakeCurve(keys);
    for (size_t i = 0; i + 1 < keys.size(); ++i)
    {
        const double mid = 0.5 * (keys[i].time + keys[i + 1].time);
        EXPECT_NEAR(curve.Evaluate(float(mid)), Hermite(keys[i], keys[i + 1], mid), 1e-4);
    }
}

TEST(AnimationCurve, SteppedKeyHoldsItsValue)
{
    // An infinite slope on either side of a segment must hold the left key's value until the right
    // key is reached: the first segment steps by its out slope, the second by its in slope.
    AnimationCurve curve = MakeCurve({Key(0, 3, 0, kInf), Key(1, 7), Key(2, 9, kInf, 0)});
    EXPECT_EQ(curve.Evaluate(0.0f), 3.0f);
    EXPECT_EQ(curve.Evaluate(0.99f), 3.0f);
    EXPECT_EQ(curve.EvaluateWithoutCache(0.5f), 3.0f);
    // Step into the last key (its in slope is infinite).
    EXPECT_EQ(curve.Evaluate(1.5f), 7.0f);
    EXPECT_EQ(curve.Evaluate(2.0f), 9.0f);
}

TEST(AnimationCurve, DegenerateCurvesGiveNoNaN)
{
    AnimationCurve empty;
    EXPECT_EQ(empty.Evaluate(1.0f), 0.0f);
    EXPECT_EQ(empty.EvaluateWithoutCache(1.0f), 0.0f);

    AnimationCurve one = MakeCurve({Key(5, 4)});
    EXPECT_EQ(one.Evaluate(-100.0f), 4.0f);

    for (int mode : {0, 1, 2})
    {
        // Both keys share time 1, so the span is zero and must not end up as a divisor. Which
        // value comes out is left open; it only has to be finite.
        AnimationCurve same = MakeCurve({Key(1, 2, 5, 5), Key(1, 6, 5, 5)}, mode, mode);
        for (float t : {0.0f, 1.0f, 1.00001f, 3.0f})
        {
            EXPECT_TRUE(std::isfinite(same.Evaluate(t))) << mode << " " << t;
            EXPECT_TRUE(std::isfinite(same.EvaluateWithoutCache(t))) << mode << " " << t;
        }
    }
}

TEST(AnimationCurve, AddKeyKeepsOrderAndRefusesDuplicateTimes)
{
    AnimationCurve curve = MakeCurve({Key(0, 0), Key(2, 2)});
    // Fills the cache at the very time where the next key goes in. With flat slopes, the midpoint
    // between 0 and 2 is 1.
    EXPECT_EQ(curve.Evaluate(1.0f), 1.0f);
    EXPECT_EQ(curve.AddKey(Key(1, 10)), 1);
    // The cached segment must not survive the change.
    EXPECT_EQ(curve.Evaluate(1.0f), 10.0f);
    EXPECT_EQ(curve.AddKey(Key(3, 0)), 3);
    EXPECT_EQ(curve.AddKey(Key(-1, 0)), 0);
    EXPECT_EQ(curve.AddKey(Key(1, 99)), -1);
    // Times are now -1, 0, 1, 2, 3; index 2 still holding 10 shows that the refused key did not
    // overwrite the old one.
    ASSERT_EQ(curve.GetKeyCount(), 5);
    EXPECT_EQ(curve.GetKey(2).value, 10.0f);
    for (int i = 1; i < curve.GetKeyCount(); ++i)
        EXPECT_LT(curve.GetKey(i - 1).time, curve.GetKey(i).time);

    // Removes the keys at indices 0 and 1, which leaves the one at time 1 first.
    curve.RemoveKeys(0, 2);
    EXPECT_EQ(curve.GetKeyCount(), 3);
    EXPECT_EQ(curve.GetKey(0).time, 1.0f);
    EXPECT_EQ(curve.GetCache().time, kInf);
}

TEST(AnimationCurve, RemoveInvalidKeysAndScaleTime)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // A NaN or infinite time, or an infinite value, disqualifies a key; of these six, the ones
    // with values 1, 3 and 5 remain.
    AnimationCurve curve = MakeCurve({Key(0, 1), Key(nan, 2), Key(1, kInf), Key(2, 3, 1, 1), Key(kInf, 4), Key(3, 5)});
    curve.RemoveInvalidKeys();
    ASSERT_EQ(curve.GetKeyCount(), 3);
    EXPECT_EQ(curve.GetKey(0).value, 1.0f);
    EXPECT_EQ(curve.GetKey(1).value, 3.0f);
    EXPECT_EQ(curve.GetKey(2).value, 5.0f);

    AnimationCurve ramp = MakeCurve({Key(0, 0, 1, 1), Key(1, 1, 1, 1)});
    const float before = ramp.Evaluate(0.3f);
    // Doubling the times must halve the slopes to keep the shape, so the value at 0.3 moves to
    // 0.6.
    ramp.ScaleTime(2.0f);
    EXPECT_EQ(ramp.GetKey(1).time, 2.0f);
    EXPECT_EQ(ramp.GetKey(1).inSlope, 0.5f);
    EXPECT_NEAR(ramp.Evaluate(0.6f), before, 1e-6f);
}

TEST(AnimationCurve, ClampCachesHoldTheEndValues)
{
    AnimationCurve curve = MakeCurve({Key(0, 2), Key(1, 5)});
    EXPECT_EQ(curve.Evaluate(10.0f), 5.0f);
    EXPECT_EQ(curve.GetCache().time, 1.0f);
    EXPECT_EQ(curve.GetCache().timeEnd, kInf);
    EXPECT_EQ(curve.Evaluate(-3.0f), 2.0f);
    // Before the first key the cached span starts 1000 ahead of the requested time, -3 - 1000, and
    // ends at the first key.
    EXPECT_EQ(curve.GetCache().time, -1003.0f);
    EXPECT_EQ(curve.GetCache().timeEnd, 0.0f);
}

TEST(AnimationCurve, VectorAndRotationCachesReset)
{
    Vector3CurveCache v;
    v.cache.time = 1.0f;
    v.cache.index = 4;
    v.secondCache.time = 2.0f;
    // The reset must reach both caches; an infinite time marks each as unset.
    v.ResetCache();
    EXPECT_EQ(v.cache.index, 0);
    EXPECT_EQ(v.cache.time, kInf);
    EXPECT_EQ(v.secondCache.time, kInf);
    QuaternionCurveCache q;
    q.cache.time = 0.0f;
    q.ResetCache();
    EXPECT_EQ(q.cache.time, kInf);
}

TEST(AnimationCurve, KeyframeTransferOrder)
{
    Keyframe k = Key(1, 2, 3, 4);
    RecordingTransfer w;
    k.Transfer(w);
    // Compares the whole list, so an added, renamed or reordered field fails too.
    EXPECT_EQ(w.steps, (std::vector<std::string>{"time", "value", "inSlope", "outSlope"}));
}
