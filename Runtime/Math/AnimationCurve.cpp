/*
 * Evaluates and edits a keyframed curve. Evaluate first tries the cached cubic; on a miss it maps
 * the time into the key range, finds the segment, caches it shifted to the requested time and
 * evaluates that. Ping-pong times outside the keys bypass the cache and go through
 * EvaluateWithoutCache. Segment search relies on keys sorted by time, and the methods here that
 * change keys reset the cache, since its coefficients are copies of key data.
 */
#include "Runtime/Math/AnimationCurve.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
const float kInfinity = std::numeric_limits<float>::infinity();

// All exponent bits set: infinity or NaN.
bool IsInvalidFloat(float f)
{
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof(bits));
    return (bits & 0x7F800000u) == 0x7F800000u;
}

// t moved by whole key ranges into [t0, t0 + range); a zero range has nowhere to repeat.
float RepeatTime(float t, float t0, float range)
{
    // The negated test also catches a NaN range.
    if (!(range > 0.0f))
        return t0;
    const float d = t - t0;
    // floor rounds down, so times before t0 wrap forward too: with t0 = 1 and range = 4, both t =
    // 7 and t = -1 give 3.
    return t0 + (d - range * std::floor(d / range));
}
} // namespace

AnimationCurve::AnimationCurve(MemLabelId label)
    : m_Curve(label), m_PreInfinity(kCurveWrapClamp), m_PostInfinity(kCurveWrapClamp)
{
}

void AnimationCurve::ResetCache()
{
    m_Cache.Reset();
    m_SecondCache.Reset();
}

float AnimationCurve::EvaluateCache(float t) const
{
    const float x = t - m_Cache.time;
    const float* c = m_Cache.coeff;
    return c[3] + x * (c[2] + x * (x * c[0] + c[1]));
}

float AnimationCurve::Evaluate(float t)
{
    const int n = GetKeyCount();
    // Tested before the cache because one key is a constant, whatever the wrap modes.
    if (n == 1)
        return m_Curve[0].value;
    // A reset cache starts at +infinity, so this test fails even though timeEnd keeps its old
    // value.
    if (t >= m_Cache.time && t < m_Cache.timeEnd)
        return EvaluateCache(t);
    if (n == 0)
        return 0.0f;

    const float t0 = m_Curve[0].time;
    const float tn = m_Curve[n - 1].time;
    int left, right;
    if (t >= tn)
    {
        if (m_PostInfinity == kCurveWrapRepeat)
        {
            // Rounding in the wrap can land just outside the keys, hence the clamp.
            const float w = std::clamp(RepeatTime(t, t0, tn - t0), t0, tn);
            FindSegment(w, left, right);
            // The offset moves the segment to the repetition holding t: with keys from 0 to 4, t =
            // 7 wraps to 3 and is cached 4 later, so nearby unwrapped times hit directly.
            CacheSegment(left, right, t - w);
            return EvaluateCache(t);
        }
        if (m_PostInfinity == kCurveWrapClamp)
        {
            m_Cache.time = tn;
            m_Cache.timeEnd = kInfinity;
            m_Cache.coeff[0] = m_Cache.coeff[1] = m_Cache.coeff[2] = 0.0f;
            m_Cache.coeff[3] = m_Curve[n - 1].value;
            return EvaluateCache(t);
        }
        return EvaluateWithoutCache(t);
    }
    if (t < t0)
    {
        if (m_PreInfinity == kCurveWrapRepeat)
        {
            const float w = RepeatTime(t, t0, tn - t0);
            FindSegment(w, left, right);
            CacheSegment(left, right, t - w);
            return EvaluateCache(t);
        }
        if (m_PreInfinity == kCurveWrapClamp)
        {
            // The constant needs a finite start, so it covers 1000 units before t; an earlier time
            // misses and rebuilds the window.
            m_Cache.time = t - 1000.0f;
            m_Cache.timeEnd = t0;
            m_Cache.coeff[0] = m_Cache.coeff[1] = m_Cache.coeff[2] = 0.0f;
            m_Cache.coeff[3] = m_Curve[0].value;
            return EvaluateCache(t);
        }
        return EvaluateWithoutCache(t);
    }
    FindSegment(t, left, right);
    CacheSegment(left, right, 0.0f);
    return EvaluateCache(t);
}

float AnimationCurve::EvaluateWithoutCache(float t) const
{
    const int n = GetKeyCount();
    if (n == 0)
        return 0.0f;
    if (n == 1)
        return m_Curve[0].value;
    const float w = WrapTime(t);
    int left, right;
    FindSegment(w, left, right);
    const Keyframe& l = m_Curve[left];
    const Keyframe& r = m_Curve[right];
    const float dx = r.time - l.time;
    // At the last key's time FindSegment returns that key as both ends, so this also prevents a
    // division by zero there.
    if (dx == 0.0f)
        return l.value;
    const float m1 = l.outSlope, m2 = r.inSlope;
    if (m1 == kInfinity || m2 == kInfinity)
        return l.value;
    const float s = (w - l.time) / dx;
    const float s2 = s * s, s3 = s2 * s;
    // Hermite blend over s from 0 to 1: s = 0 gives l.value and s = 1 gives r.value. Slopes are
    // per unit of time, so dx scales them to s.
    return l.value * (2.0f * s3 - 3.0f * s2 + 1.0f) + dx * m1 * (s3 - 2.0f * s2 + s) + dx * m2 * (s3 - s2) +
           r.value * (3.0f * s2 - 2.0f * s3);
}

float AnimationCurve::WrapTime(float t) const
{
    const int n = GetKeyCount();
    if (n == 0)
        return t;
    const float t0 = m_Curve[0].time;
    const float tn = m_Curve[n - 1].time;
    int mode;
    if (t < t0)
        mode = m_PreInfinity;
    else if (t > tn)
        mode = m_PostInfinity;
    else
        return t;

    if (mode == kCurveWrapClamp)
        return t < t0 ? t0 : tn;
    const float len = tn - t0;
    if (!(len > 0.0f))
        return t0;
    const float d = t - t0;
    if (mode == kCurveWrapPingPong)
    {
        // r runs from -len to len over a period of twice the length, and its absolute value folds
        // the way back. With t0 = 0 and len = 4, t = 5 gives r = 1 and time 3.
        const float r = d - 2.0f * len * std::floor(d / (2.0f * len)) - len;
        return t0 + (len - std::fabs(r));
    }
    return RepeatTime(t, t0, len);
}

// Tries up to three segments forward or backward from the cached index, then falls back to binary
// search. The index is only a hint, so it is range-checked first. At or past the last key, left
// and right are both that key.
void AnimationCurve::FindSegment(float t, int& left, int& right) const
{
    const int n = GetKeyCount();
    const int c = m_Cache.index;
    if (c >= 0 && c < n)
    {
        if (t > m_Curve[c].time)
        {
            for (int i = 0; i < 3; ++i)
            {
                if (c + i + 1 < n && t < m_Curve[c + i + 1].time)
                {
                    left = c + i;
                    right = std::min(c + i + 1, n - 1);
                    return;
                }
            }
        }
        else
        {
            for (int i = 0; i < 3; ++i)
            {
                if (c - i >= 0 && t >= m_Curve[c - i].time)
                {
                    left = c - i;
                    right = std::min(c - i + 1, n - 1);
                    return;
                }
            }
        }
    }
    const Keyframe* first = m_Curve.begin();
    const Keyframe* k = std::upper_bound(first, m_Curve.end(), t,
                                         [](float time, const Keyframe& key) { return time < key.time; });
    const int index = static_cast<int>(k - first);
    // A time before the first key (rounding at the wrap) still gets the first segment.
    left = std::max(index - 1, 0);
    right = std::min(std::max(index, 0), n - 1);
}

void AnimationCurve::CacheSegment(int left, int right, float timeOffset)
{
    const Keyframe& l = m_Curve[left];
    const Keyframe& r = m_Curve[right];
    m_Cache.index = left;
    m_Cache.time = l.time + timeOffset;
    m_Cache.timeEnd = r.time + timeOffset;

    // Keys at the same time would divide by zero.
    const float dx = std::max(r.time - l.time, 0.0001f);
    const float dv = r.value - l.value;
    const float m1 = l.outSlope, m2 = r.inSlope;
    // A stepped segment holds the left value until the next key.
    if (m1 == kInfinity || m2 == kInfinity)
    {
        m_Cache.coeff[0] = m_Cache.coeff[1] = m_Cache.coeff[2] = 0.0f;
        m_Cache.coeff[3] = l.value;
        return;
    }
    const float dx2 = dx * dx;
    // Cubic in time since the left key, matching both values and slopes. Keys (0, 0) and (2, 4)
    // with zero slopes give -1, 3, 0, 0, so x = 1 yields 2 and x = 2 yields 4.
    m_Cache.coeff[0] = (dx * m1 + dx * m2 - 2.0f * dv) / (dx2 * dx);
    m_Cache.coeff[1] = (3.0f * dv - 2.0f * dx * m1 - dx * m2) / dx2;
    m_Cache.coeff[2] = m1;
    m_Cache.coeff[3] = l.value;
}

int AnimationCurve::AddKey(const Keyframe& key)
{
    ResetCache();
    Keyframe* it = std::lower_bound(m_Curve.begin(), m_Curve.end(), key.time,
                                    [](const Keyframe& k, float time) { return k.time < time; });
    // lower_bound finds the first key not earlier than the new one, so a duplicate time can only
    // be here, and inserting here keeps the order.
    if (it != m_Curve.end() && it->time == key.time)
        return -1;
    const int index = static_cast<int>(it - m_Curve.begin());
    m_Curve.insert(it, key);
    return index;
}

void AnimationCurve::RemoveKeys(int first, int end)
{
    first = std::clamp(first, 0, GetKeyCount());
    // Clamping end to at least first makes a reversed range erase nothing.
    end = std::clamp(end, first, GetKeyCount());
    m_Curve.erase(m_Curve.begin() + first, m_Curve.begin() + end);
    ResetCache();
}

void AnimationCurve::RemoveInvalidKeys()
{
    // Compacts in place, keeping order. Slopes are not tested, because an infinite slope is a
    // valid step.
    int out = 0;
    for (int i = 0; i < GetKeyCount(); ++i)
        if (!IsInvalidFloat(m_Curve[i].time) && !IsInvalidFloat(m_Curve[i].value))
            m_Curve[out++] = m_Curve[i];
    m_Curve.resize_initialized(out);
    ResetCache();
}

void AnimationCurve::ScaleTime(float factor)
{
    for (Keyframe& k : m_Curve)
    {
        k.time *= factor;
        // Slopes are divided so the shape survives: at factor 2 a slope of 3 becomes 1.5 over
        // twice the time. Only a positive factor keeps the keys in order.
        k.inSlope /= factor;
        k.outSlope /= factor;
    }
    ResetCache();
}

void AnimationCurve::Assign(const Keyframe* begin, const Keyframe* end)
{
    m_Curve.assign(begin, end);
    ResetCache();
}
