/*
 * Fits animation curves into cubic polynomials that can be evaluated, integrated once or twice and
 * searched for extremes, and evaluates colour gradients in integer arithmetic. HermiteSegment
 * turns a pair of keys into four coefficients; a small form holds curves of up to three keys, a
 * larger one up to eight segments. MinMaxCurve multiplies its scalar into these forms and takes
 * the small one for its integral ranges when it fits. Integration rewrites coefficients in place,
 * so a form is built, integrated once and then read by the matching evaluator. Gradients are read
 * from their keys or from prebuilt tables.
 */
#include "Runtime/Particles/ParticleCurves.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>

namespace
{
std::atomic<uint32_t> s_AutoSeed{4919u};
const float kInf = std::numeric_limits<float>::infinity();
}

// Relaxed order is enough: callers need distinct numbers, and no other data is published through
// the counter. The added 1 makes the result the counter's new value.
uint32_t ParticleRandom::NextAutoSeed() { return s_AutoSeed.fetch_add(1u, std::memory_order_relaxed) + 1u; }
void ParticleRandom::ResetAutoSeedForTests() { s_AutoSeed.store(4919u); }

// Keeps no state, so the same seed gives the same number at any time and on any thread. The low 23
// bits divided by 2^23 fit a float exactly, and the largest, 8388607 / 8388608, stays below 1.
float ParticleRandom01(uint32_t s)
{
    const uint32_t x = s;
    const uint32_t w = s * 1790253981u + 1900727103u;
    const uint32_t t = x ^ (x << 11);
    const uint32_t r = (w ^ (w >> 19) ^ t ^ (t >> 8)) & 0x7FFFFFu;
    return float(r) * (1.0f / 8388608.0f);
}

// =====================================================================================
// [SECTION] Cubic roots
// =====================================================================================
int SolveCubic(float af, float bf, float cf, float df, float roots[3])
{
    // Writes the real roots and returns their number, 0 to 3. They are not sorted and may repeat.
    // Below this limit the cubic term is dropped and the equation is solved as a quadratic or a
    // line, since dividing by a tiny a would ruin the result.
    if (std::fabs(af) >= 0.0001f)
    {
        const double a = af, b = bf, c = cf, d = df;
        // Shifting x by b / 3a removes the square term. The sign of h + q * q then tells whether
        // the closed form needs real cube roots or the cosine. Doubles limit the loss when nearly
        // equal terms cancel.
        const double f = b / a / 3.0;
        const double g = (c / a) / 3.0 - f * f;
        const double h = g * g * g;
        const double q = (d / a) * 0.5 + f * f * f - (c / a) * f * 0.5;
        double root;
        if (h + q * q >= 0.0)
        {
            // For x^3 - 8, f and g are 0 and q is -4, so u = 8, w = 2 and the root is 2. A zero w
            // would divide by zero; the root is then just the shift.
            const double u = std::sqrt(h + q * q) - q;
            const double w = std::cbrt(u); // keeps u's sign
            root = w != 0.0 ? w - f - g / w : -f;
        }
        else
        {
            const double r = std::sqrt(-h);
            // Rounding can push the quotient slightly outside -1 to 1, where acos gives NaN, hence
            // the clamp.
            const double phi = std::acos(std::clamp(-q / r, -1.0, 1.0));
            const double cr = std::cbrt(r);
            // For x^3 - x, g = -1/3 and phi is a right angle, so the root is 2 * 0.577 * 0.866 =
            // 1. The quadratic that remains then gives 0 and -1.
            root = (cr - g / cr) * std::cos(phi / 3.0) - f;
        }
        const float x0 = float(root);
        roots[0] = x0;
        // Deflate: a x^2 + (x0 a + b) x + (x0 b + c + x0^2 a).
        const float qb = x0 * af + bf;
        const float qc = x0 * bf + cf + x0 * x0 * af;
        if (std::fabs(af) < 0.00001f)
        {
            if (std::fabs(qb) > 0.00001f)
            {
                roots[1] = -qc / qb;
                return 2;
            }
            return 1;
        }
        const float disc = qb * qb - 4.0f * af * qc;
        // The other two roots are complex, so the first is the only real one.
        if (disc < 0.0f)
            return 1;
        const float s = std::sqrt(disc);
        roots[1] = (s - qb) * 0.5f / af;
        roots[2] = (-s - qb) * 0.5f / af;
        return 3;
    }
    if (std::fabs(bf) < 0.00001f)
    {
        if (std::fabs(cf) > 0.00001f)
        {
            roots[0] = -df / cf;
            return 1;
        }
        // What is left is a constant, which gives no usable root even if it is zero.
        return 0;
    }
    const float disc = cf * cf - 4.0f * bf * df;
    if (disc < 0.0f)
        return 0;
    const float s = std::sqrt(disc);
    roots[0] = (s - cf) * 0.5f / bf;
    roots[1] = (-s - cf) * 0.5f / bf;
    return 2;
}

void HermiteSegment(const Keyframe& l, const Keyframe& r, float out[4])
{
    // The same cubic the curve's own segment cache evaluates.
    const float dx = std::max(r.time - l.time, 0.0001f);
    const float dv = r.value - l.value;
    const float m1 = l.outSlope, m2 = r.inSlope;
    // An infinite slope marks a step: the segment holds the left key's value up to the next key.
    if (m1 == kInf || m2 == kInf)
    {
        out[0] = out[1] = out[2] = 0.0f;
        out[3] = l.value;
        return;
    }
    const float dx2 = dx * dx;
    // The result is a cubic in the time since the left key, not in a 0 to 1 fraction. Keys (0, 0)
    // and (1, 1) with flat slopes give -2, 3, 0, 0, which is 0.5 at h = 0.5.
    out[0] = (dx * m1 + dx * m2 - 2.0f * dv) / (dx2 * dx);
    out[1] = (3.0f * dv - 2.0f * dx * m1 - dx * m2) / dx2;
    out[2] = m1;
    out[3] = l.value;
}

namespace
{
inline float Poly(const float* s, float h) { return ((s[0] * h + s[1]) * h + s[2]) * h + s[3]; }

// Widens the range by the stationary points and the end of one segment of an integrated form
// (the segment's value at h is h x Poly(h), whose derivative is 4a h^3 + 3b h^2 + 2c h + d).
template<class ValueAt>
void ExpandIntegratedSegment(ValueRange& range, const float* s, float start, float end, ValueAt valueAt)
{
    float roots[3];
    const int n = SolveCubic(4.0f * s[0], 3.0f * s[1], 2.0f * s[2], s[3], roots);
    for (int i = 0; i < n; ++i)
    {
        // The roots count from the start of the segment. Those outside it belong to no point of
        // this curve and are skipped; the start itself is covered by the initial 0 or by the end
        // of the segment before.
        const float t = start + roots[i];
        if (t >= start && t < end)
            range.Expand(valueAt(t));
    }
    range.Expand(valueAt(end));
}

// Samples at steps of 0.05 instead of solving for the stationary points, so an extreme between two
// samples is approximated. Time 0 is covered by the initial 0.
template<class Form>
ValueRange SampleDoubleIntegral(const Form& form)
{
    ValueRange range;
    range.min = range.max = 0.0f;
    float t = 0.05f;
    for (int i = 0; i < 20; ++i)
    {
        range.Expand(form.EvaluateDoubleIntegral(t));
        t += 0.05f;
    }
    return range;
}
} // namespace

// =====================================================================================
// [SECTION] Two-segment form
// =====================================================================================
bool TwoSegmentCubicCurve::IsValid(const AnimationCurve& curve)
{
    const int n = curve.GetKeyCount();
    if (n > 3)
        return false;
    if (n < 2)
        return true;
    // Two or three keys must span 0 to 1, because this form has no segment for a constant lead-in
    // or tail.
    return std::fabs(curve.GetKey(0).time) <= 0.0001f && std::fabs(curve.GetKey(n - 1).time - 1.0f) <= 0.0001f;
}

bool TwoSegmentCubicCurve::Build(const AnimationCurve& curve, float scale)
{
    // Refusing before anything is written leaves the previous contents of the form unchanged.
    if (!IsValid(curve))
        return false;
    std::memset(segments, 0, sizeof(segments));
    split = 1.0f;
    splitIntegral = 0.0f;
    const int n = curve.GetKeyCount();
    if (n == 0)
        return true;
    if (n == 1)
    {
        segments[0][3] = segments[1][3] = curve.GetKey(0).value * scale;
        return true;
    }
    // Two keys make one segment, used on both sides of a split at the end; three make two.
    HermiteSegment(curve.GetKey(0), curve.GetKey(1), segments[0]);
    if (n == 3)
    {
        HermiteSegment(curve.GetKey(1), curve.GetKey(2), segments[1]);
        // The time of the middle key; the second segment counts its time from here.
        split = curve.GetKey(1).time;
    }
    else
        std::memcpy(segments[1], segments[0], sizeof(segments[1]));
    // A cubic is linear in its coefficients, so scaling all four scales the curve. This runs after
    // the copy above, so both segments are scaled once.
    for (auto& s : segments)
        for (float& c : s)
            c *= scale;
    return true;
}

// Turns a h^3 + b h^2 + c h + d into its integral divided by h, which still fits in four
// coefficients; EvaluateIntegral multiplies the h back. Calling it twice would divide twice.
void TwoSegmentCubicCurve::Integrate()
{
    for (auto& s : segments)
    {
        s[0] *= 0.25f;
        s[1] /= 3.0f;
        s[2] *= 0.5f;
    }
}

void TwoSegmentCubicCurve::DoubleIntegrate()
{
    const float* s0 = segments[0];
    const float s = split;
    // The integral over the whole first segment. It needs the original coefficients, so it must be
    // taken before the loop below changes them.
    splitIntegral = s * (s0[3] + s * (0.5f * s0[2] + s * (s0[1] / 3.0f + 0.25f * s0[0] * s)));
    for (auto& seg : segments)
    {
        // Integrating h^3, h^2, h and 1 twice gives h^5 / 20, h^4 / 12, h^3 / 6 and h^2 / 2. The
        // common h^2 is left out and put back by the evaluator.
        seg[0] /= 20.0f;
        seg[1] /= 12.0f;
        seg[2] /= 6.0f;
        seg[3] *= 0.5f;
    }
}

float TwoSegmentCubicCurve::EvaluateIntegral(float t) const
{
    // a is the time spent in the first segment and b the time past the split. Before the split b
    // is 0 and the second term vanishes; after it a stays at the split, so the first term is the
    // full first integral.
    const float a = std::min(t, split), b = std::max(t - split, 0.0f);
    return a * Poly(segments[0], a) + b * Poly(segments[1], b);
}

float TwoSegmentCubicCurve::EvaluateDoubleIntegral(float t) const
{
    const float a = std::min(t, split), b = std::max(t - split, 0.0f);
    // The integral reached at the split keeps counting for the time b after it. For a constant 2
    // split at 0.5, splitIntegral is 1 and t = 1 gives 0.5 + 0.25 + 0.25 = 1, which is 2 * 1 * 1 /
    // 2.
    return b * splitIntegral + a * a * Poly(segments[0], a) + b * b * Poly(segments[1], b);
}

ValueRange TwoSegmentCubicCurve::GetIntegralRange() const
{
    ValueRange range;
    range.min = range.max = 0.0f;
    auto at = [this](float t) { return EvaluateIntegral(t); };
    ExpandIntegratedSegment(range, segments[0], 0.0f, split, at);
    ExpandIntegratedSegment(range, segments[1], split, 1.0f, at);
    return range;
}

ValueRange TwoSegmentCubicCurve::GetDoubleIntegralRange() const { return SampleDoubleIntegral(*this); }

// =====================================================================================
// [SECTION] Piecewise form
// =====================================================================================
bool PiecewiseCubicCurve::IsValid(const AnimationCurve& curve)
{
    const int n = curve.GetKeyCount();
    if (n == 0)
        return true;
    // Counts n - 1 segments between the keys, plus a constant one if the first key is not at 0 and
    // another if the last is not at 1. Eight keys from 0.1 to 0.9 need 9 and are refused; seven
    // need 8 and fit.
    const int needed = (curve.GetKey(n - 1).time != 1.0f ? 1 : 0) + n - (curve.GetKey(0).time == 0.0f ? 1 : 0);
    return needed < 9;
}

bool PiecewiseCubicCurve::Build(const AnimationCurve& curve, float scale)
{
    *this = PiecewiseCubicCurve();
    endTimes[0] = 1.01f;
    const int n = curve.GetKeyCount();
    if (n == 0)
        return true;
    if (n == 1)
    {
        segments[0][3] = curve.GetKey(0).value * scale;
        return true;
    }
    int o = 0;
    // A first key after 0 gets a constant segment in front of it, and o shifts all key segments by
    // one.
    if (curve.GetKey(0).time != 0.0f)
    {
        segments[0][3] = curve.GetKey(0).value;
        endTimes[0] = curve.GetKey(0).time;
        o = 1;
    }
    // The caller checks IsValid; a longer curve keeps its first eight segments.
    for (int i = 0; i < n - 1 && i + o < kMaxSegments; ++i)
    {
        HermiteSegment(curve.GetKey(i), curve.GetKey(i + 1), segments[i + o]);
        endTimes[i + o] = curve.GetKey(i + 1).time;
    }
    count = std::min(n - 1 + o, int(kMaxSegments));
    if (curve.GetKey(n - 1).time != 1.0f && count < kMaxSegments)
    {
        std::memset(segments[count], 0, sizeof(segments[count]));
        segments[count][3] = curve.GetKey(n - 1).value;
        ++count;
    }
    // The last segment ends beyond 1, so that a time of 1, or one that rounding put slightly above
    // it, still finds a segment.
    endTimes[count - 1] = 1.01f;
    for (int i = 0; i < count; ++i)
        for (float& c : segments[i])
            c *= scale;
    return true;
}

// Stores the integral from 0 to the start of each segment. It reads the coefficients of the value
// form, so both integration methods call it before they rescale them.
void PiecewiseCubicCurve::FillIntegralTable()
{
    integralAtStart[0] = 0.0f;
    for (int i = 1; i < count; ++i)
    {
        const float* s = segments[i - 1];
        const float w = endTimes[i - 1] - (i >= 2 ? endTimes[i - 2] : 0.0f);
        integralAtStart[i] = integralAtStart[i - 1] + w * (s[3] + w * (0.5f * s[2] + w * (s[1] / 3.0f + w * 0.25f * s[0])));
    }
}

void PiecewiseCubicCurve::Integrate()
{
    FillIntegralTable();
    for (int i = 0; i < count; ++i)
    {
        segments[i][0] *= 0.25f;
        segments[i][1] /= 3.0f;
        segments[i][2] *= 0.5f;
    }
}

void PiecewiseCubicCurve::DoubleIntegrate()
{
    FillIntegralTable();
    for (int i = 0; i < count; ++i)
    {
        segments[i][0] /= 20.0f;
        segments[i][1] /= 12.0f;
        segments[i][2] /= 6.0f;
        segments[i][3] *= 0.5f;
    }
    // Unlike the table above, this sum uses the rescaled coefficients. Over a segment of width w
    // the double integral grows by w times the integral at its start, plus the segment's own
    // share.
    float sum = 0.0f;
    for (int i = 0; i < count; ++i)
    {
        doubleIntegralAtStart[i] = sum;
        const float* s = segments[i];
        const float w = std::max(endTimes[i] - (i > 0 ? endTimes[i - 1] : 0.0f), 0.0f);
        sum += w * integralAtStart[i] + w * w * (s[3] + w * (s[2] + w * (s[1] + s[0] * w)));
    }
}

// Returns the first segment whose end is not below t, and sets h to the time since its start. A
// time exactly on a boundary belongs to the earlier segment. Past the last end it returns -1 and
// leaves h unset, so callers must test the index first.
int PiecewiseCubicCurve::FindSegment(float t, float& h) const
{
    for (int i = 0; i < count; ++i)
        if (endTimes[i] >= t)
        {
            h = t - (i > 0 ? endTimes[i - 1] : 0.0f);
            return i;
        }
    return -1;
}

float PiecewiseCubicCurve::EvaluateIntegral(float t) const
{
    float h;
    const int i = FindSegment(t, h);
    if (i < 0)
        return 1.0f;
    return integralAtStart[i] + h * Poly(segments[i], h);
}

float PiecewiseCubicCurve::EvaluateDoubleIntegral(float t) const
{
    float h;
    const int i = FindSegment(t, h);
    if (i < 0)
        return 1.0f;
    // The three parts are the total at the segment's start, the integral at that start continued
    // for h, and the segment's own double integral.
    return doubleIntegralAtStart[i] + h * integralAtStart[i] + h * h * Poly(segments[i], h);
}

ValueRange PiecewiseCubicCurve::GetIntegralRange() const
{
    ValueRange range;
    range.min = range.max = 0.0f;
    auto at = [this](float t) { return EvaluateIntegral(t); };
    for (int i = 0; i < count; ++i)
        ExpandIntegratedSegment(range, segments[i], i > 0 ? endTimes[i - 1] : 0.0f, endTimes[i], at);
    return range;
}

ValueRange PiecewiseCubicCurve::GetDoubleIntegralRange() const { return SampleDoubleIntegral(*this); }

// Keys at both 0 and 1 make the curve acceptable to the two-segment form. The form is built with a
// scale of 1, so an owner with another scalar has to build it again.
void SetConstantCurve(AnimationCurve& curve, TwoSegmentCubicCurve& form, float value)
{
    const Keyframe keys[2] = {Keyframe(0.0f, value), Keyframe(1.0f, value)};
    curve.Assign(keys, keys + 2);
    curve.RemoveInvalidKeys();
    curve.ResetCache();
    form.Build(curve, 1.0f);
}

// =====================================================================================
// [SECTION] MinMaxCurve
// =====================================================================================
MinMaxCurve::MinMaxCurve() : maxCurve(kMemDynamicArray), minCurve(kMemDynamicArray)
{
    SetConstantCurve(maxCurve, maxForm, 1.0f);
    SetConstantCurve(minCurve, minForm, 0.0f);
    for (AnimationCurve* c : {&maxCurve, &minCurve})
    {
        c->SetPreInfinity(kCurveWrapClamp);
        c->SetPostInfinity(kCurveWrapClamp);
    }
}

// r is the weight of the maximum curve. With scalar 2, curve values 3 and 1 and r = 0.25, the
// result is 0.25 * 6 + 0.75 * 2 = 3.
float MinMaxCurve::EvaluateSlow(float t, float r) const
{
    const float a = scalar * maxCurve.EvaluateWithoutCache(t);
    if (mode == kMinMaxRandomBetweenCurves)
        return r * a + (1.0f - r) * (scalar * minCurve.EvaluateWithoutCache(t));
    return a;
}

// Must run again after a change to the scalar, the mode or the keys, as all three are baked into
// the forms. The flag is cleared first, so a curve that does not fit leaves it off and
// GetIntegralRange takes the piecewise path.
bool MinMaxCurve::BuildOptimized()
{
    isOptimized = false;
    if (!maxForm.Build(maxCurve, scalar))
        return false;
    const bool random = mode == kMinMaxRandomBetweenCurves || mode == kMinMaxRandomBetweenScalars;
    // In modes with a single curve the second form repeats the first, so code that reads both gets
    // the same result without testing the mode.
    isOptimized = minForm.Build(random ? minCurve : maxCurve, scalar);
    return isOptimized;
}

void MinMaxCurve::BuildPiecewise(PiecewiseCubicCurve out[2]) const
{
    out[0].Build(maxCurve, scalar);
    const bool random = mode == kMinMaxRandomBetweenCurves || mode == kMinMaxRandomBetweenScalars;
    out[1].Build(random ? minCurve : maxCurve, scalar);
}

// The minimum curve is tested only in the modes that use it; in the others an oversized one does
// no harm.
bool MinMaxCurve::SupportsPiecewise() const
{
    if (!PiecewiseCubicCurve::IsValid(maxCurve))
        return false;
    if (mode == kMinMaxRandomBetweenCurves || mode == kMinMaxRandomBetweenScalars)
        return PiecewiseCubicCurve::IsValid(minCurve);
    return true;
}

// Works on forms passed in by the caller, because the result can no longer be evaluated as plain
// values. The range methods below pass local copies and so leave the members alone.
void MinMaxCurve::IntegrateOptimized(TwoSegmentCubicCurve forms[2])
{
    forms[0].Integrate();
    forms[1].Integrate();
}
void MinMaxCurve::DoubleIntegrateOptimized(TwoSegmentCubicCurve forms[2])
{
    forms[0].DoubleIntegrate();
    forms[1].DoubleIntegrate();
}
void MinMaxCurve::IntegratePiecewise(PiecewiseCubicCurve forms[2])
{
    forms[0].Integrate();
    forms[1].Integrate();
}
void MinMaxCurve::DoubleIntegratePiecewise(PiecewiseCubicCurve forms[2])
{
    forms[0].DoubleIntegrate();
    forms[1].DoubleIntegrate();
}

void MinMaxCurve::SetRandomBetweenScalars(float low, float high)
{
    // The two limits go into the curves themselves, so the scalar must be 1 or they would be
    // multiplied by it. The local form is only an argument for SetConstantCurve; the members are
    // built at the end.
    scalar = 1.0f;
    mode = kMinMaxRandomBetweenScalars;
    TwoSegmentCubicCurve unused;
    SetConstantCurve(minCurve, unused, low);
    SetConstantCurve(maxCurve, unused, high);
    BuildOptimized();
}

void MinMaxCurve::SetCurve(const AnimationCurve& curve, float multiplier)
{
    maxCurve = curve;
    scalar = multiplier;
    mode = kMinMaxCurve;
    BuildOptimized();
}

namespace
{
// Widens by the curve's key values and the extremes of its Hermite segments.
void ExtendValueRange(ValueRange& range, const AnimationCurve& curve)
{
    const int n = curve.GetKeyCount();
    if (n == 0)
        return;
    range.Expand(curve.GetKey(0).value);
    for (int i = 0; i + 1 < n; ++i)
    {
        const Keyframe& k0 = curve.GetKey(i);
        const Keyframe& k1 = curve.GetKey(i + 1);
        float s[4];
        HermiteSegment(k0, k1, s);
        // Coefficients of the segment's derivative, whose roots are the candidates for a minimum
        // or maximum. For a segment of -2, 3, 0, 0 they are -6, 6 and 0, with roots at 0 and 1.
        const float a = 3.0f * s[0], b = 2.0f * s[1], c = s[2];
        float roots[2];
        int count = 0;
        // An almost zero square term leaves a line with at most one root; the quadratic formula
        // would divide by a.
        if (std::fabs(a) < 1e-5f)
        {
            if (std::fabs(b) > 1e-5f)
                roots[count++] = -c / b;
        }
        else
        {
            const float disc = b * b - 4.0f * a * c;
            if (disc >= 0.0f)
            {
                const float sq = std::sqrt(disc);
                roots[count++] = (0.5f / a) * (sq - b);
                roots[count++] = (0.5f / a) * (-sq - b);
            }
        }
        for (int r = 0; r < count; ++r)
            if (roots[r] >= 0.0f && k0.time + roots[r] < k1.time)
                range.Expand(Poly(s, roots[r]));
        range.Expand(Poly(s, k1.time - k0.time));
    }
}

ValueRange Combine(const ValueRange& a, const ValueRange& b)
{
    ValueRange r;
    r.min = std::min(a.min, b.min);
    r.max = std::max(a.max, b.max);
    return r;
}
} // namespace

ValueRange MinMaxCurve::GetValueRange() const
{
    ValueRange range;
    ExtendValueRange(range, maxCurve);
    if (mode == kMinMaxRandomBetweenCurves || mode == kMinMaxRandomBetweenScalars)
        ExtendValueRange(range, minCurve);
    ValueRange out;
    // The keys are read without the scalar, so it is applied here. The integral ranges need no
    // such step, because their forms already contain it.
    out.min = scalar * range.min;
    out.max = scalar * range.max;
    return out;
}

ValueRange MinMaxCurve::GetIntegralRange() const
{
    if (isOptimized)
    {
        // Copies, since integration in place would destroy the members that normal evaluation
        // relies on.
        TwoSegmentCubicCurve fast[2] = {maxForm, minForm};
        IntegrateOptimized(fast);
        return Combine(fast[0].GetIntegralRange(), fast[1].GetIntegralRange());
    }
    PiecewiseCubicCurve forms[2];
    BuildPiecewise(forms);
    IntegratePiecewise(forms);
    return Combine(forms[0].GetIntegralRange(), forms[1].GetIntegralRange());
}

ValueRange MinMaxCurve::GetDoubleIntegralRange() const
{
    if (isOptimized)
    {
        TwoSegmentCubicCurve fast[2] = {maxForm, minForm};
        DoubleIntegrateOptimized(fast);
        return Combine(fast[0].GetDoubleIntegralRange(), fast[1].GetDoubleIntegralRange());
    }
    PiecewiseCubicCurve forms[2];
    BuildPiecewise(forms);
    DoubleIntegratePiecewise(forms);
    return Combine(forms[0].GetDoubleIntegralRange(), forms[1].GetDoubleIntegralRange());
}

// =====================================================================================
// [SECTION] Gradients
// =====================================================================================
namespace
{
// First pair i, i + 1 whose second time is not below t (clamped into the key times), and the
// 0..256 weight of key i + 1.
void FindPair(const uint16_t* times, int count, uint32_t t16, int& i, uint32_t& f)
{
    // Times outside the keys are pulled to the first or last key, so the colour holds there. The
    // caller must pass at least two keys, as i starts at count - 2.
    uint32_t t = std::max<uint32_t>(t16, times[0]);
    t = std::min<uint32_t>(t, times[count - 1]);
    t = std::max<uint32_t>(t, std::min<uint32_t>(times[0], times[count - 1]));
    i = count - 2;
    for (int k = 0; k + 1 < count; ++k)
        if (times[k + 1] >= t)
        {
            i = k;
            break;
        }
    uint32_t span = uint32_t(times[i + 1]) - uint32_t(times[i]);
    // Two keys at the same time would divide by zero, and keys out of order would wrap the
    // unsigned difference.
    if (times[i + 1] <= times[i])
        span = 1;
    const uint32_t d = t >= times[i] ? t - times[i] : 0u;
    // For keys at 0 and 65535 and t = 32768, the quotient is 32768 and the weight 128, half of
    // 256. At the second key it reaches 256, which means that key alone.
    f = std::min<uint32_t>(((d << 16) / span) >> 8, 256u);
}
} // namespace

uint32_t EvaluateGradient16(const Gradient& g, uint32_t t16)
{
    // A track with fewer than two keys is not read: without colour keys the result is white.
    uint32_t color = 0xFFFFFFFFu;
    const int numColor = std::min<int>(g.m_NumColorKeys, Gradient::kMaxNumKeys);
    const int numAlpha = std::min<int>(g.m_NumAlphaKeys, Gradient::kMaxNumKeys);
    if (numColor >= 2)
    {
        int i;
        uint32_t f;
        FindPair(g.m_ColorTimes, numColor, t16, i, f);
        color = PackedColorLerp(g.m_Keys[i].GetPacked(), g.m_Keys[i + 1].GetPacked(), f);
    }
    // Alpha has its own times but shares the key array with the colours. Its value replaces the
    // alpha byte of the colour blend; with fewer than two alpha keys that byte stays.
    if (numAlpha >= 2)
    {
        int i;
        uint32_t f;
        FindPair(g.m_AlphaTimes, numAlpha, t16, i, f);
        const int a0 = g.m_Keys[i].a, a1 = g.m_Keys[i + 1].a;
        // The difference may be negative, so this is signed arithmetic. From 200 to 100 with
        // weight 128, -12800 >> 8 is -50 and the result is 150.
        const uint32_t a = uint32_t(a0 + ((int(f) * (a1 - a0)) >> 8)) & 0xFFu;
        color = (color & 0x00FFFFFFu) | (a << 24);
    }
    return color;
}

uint32_t EvaluateFastGradient(const GradientFastTable& table, uint32_t t16)
{
    const uint32_t n = std::min<uint32_t>(table.count, 16u);
    if (n < 2)
        return 0xFFFFFFFFu;
    // std::clamp needs a lower bound that is not above the upper one, so the upper bound is at
    // least the first time.
    uint32_t t = std::clamp(t16, table.times[0], std::max(table.times[0], table.times[n - 1]));
    uint32_t i = n - 2;
    for (uint32_t k = 0; k + 1 < n; ++k)
        if (table.times[k + 1] >= t)
        {
            i = k;
            break;
        }
    // The stored factor replaces the division by the key distance that FindPair makes. The colours
    // in the table include alpha, so one search serves all four channels.
    const uint32_t f = std::min<uint32_t>((table.factors[i + 1] * (t - std::min(t, table.times[i]))) >> 16, 256u);
    return PackedColorLerp(table.colors[i], table.colors[i + 1], f);
}

// w is the weight of the maximum, from 0 to 256, and t the time along the gradient. Modes that
// ignore one of them simply do not read it; an unknown mode blends the two gradients.
uint32_t MinMaxGradient::Evaluate(uint32_t w, float t) const
{
    switch (mode)
    {
    case kGradientRandomBetweenColors: return PackedColorLerp(minColor.GetPacked(), maxColor.GetPacked(), w);
    case kGradientGradient: return EvaluateGradient16(maxGradient, GradientTime16(t));
    case kGradientColor: return maxColor.GetPacked();
    default: return MixGradients(minGradient, maxGradient, w, t);
    }
}

uint32_t MinMaxGradient::MixGradients(const Gradient& min, const Gradient& max, uint32_t w, float t)
{
    const uint32_t t16 = GradientTime16(t);
    return PackedColorLerp(EvaluateGradient16(min, t16), EvaluateGradient16(max, t16), w);
}

uint32_t MinMaxGradient::MixFastGradients(const GradientFastTable& min, const GradientFastTable& max, uint32_t w, float t)
{
    const uint32_t t16 = GradientTime16(t);
    return PackedColorLerp(EvaluateFastGradient(min, t16), EvaluateFastGradient(max, t16), w);
}

void MinMaxGradient::BuildFastGradients(Fast& out) const
{
    maxGradient.BuildFastTable(out.max);
    // Must cover the same modes as the default case of EvaluateFast, including values out of
    // range. If the two differed, the blend would read a minimum table with count 0, which
    // evaluates to white.
    if (mode == kGradientRandomBetweenGradients || mode < 0 || mode > kGradientRandomBetweenGradients)
        minGradient.BuildFastTable(out.min);
    else
        out.min.count = 0;
}

// Expects tables that BuildFastGradients filled from this gradient in its present mode; they do
// not follow later changes.
uint32_t MinMaxGradient::EvaluateFast(const Fast& fast, uint32_t w, float t) const
{
    switch (mode)
    {
    case kGradientRandomBetweenColors: return PackedColorLerp(minColor.GetPacked(), maxColor.GetPacked(), w);
    case kGradientGradient: return EvaluateFastGradient(fast.max, GradientTime16(t));
    case kGradientColor: return maxColor.GetPacked();
    default: return MixFastGradients(fast.min, fast.max, w, t);
    }
}

// Gives the matrix from the module's space to the space the system simulates in. When the two are
// the same it returns false with the identity, so a caller can skip the multiplication or use the
// matrix all the same.
bool SelectSpaceMatrix(Matrix4x4f& out, bool simulatesInWorld, bool moduleInWorldSpace, const Matrix4x4f& localToWorld,
                       const Matrix4x4f& worldToLocal)
{
    if (simulatesInWorld == moduleInWorldSpace)
    {
        out.SetIdentity();
        return false;
    }
    out = simulatesInWorld ? localToWorld : worldToLocal;
    return true;
}

// The first matrix leads from the module's space to the simulation space, the second back again.
bool SelectSpaceMatrixPair(Matrix4x4f& first, Matrix4x4f& second, bool simulatesInWorld, bool moduleInWorldSpace,
                           const Matrix4x4f& localToWorld, const Matrix4x4f& worldToLocal)
{
    if (simulatesInWorld == moduleInWorldSpace)
    {
        first.SetIdentity();
        second.SetIdentity();
        return false;
    }
    first = simulatesInWorld ? localToWorld : worldToLocal;
    second = simulatesInWorld ? worldToLocal : localToWorld;
    return true;
}
