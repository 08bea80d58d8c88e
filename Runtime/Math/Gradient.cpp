/*
 * Sets up a default two-key gradient, repairs key counts and bakes the separate colour and alpha
 * ramps into one merged table. BuildFastTable gathers the times of both ramps, drops duplicates,
 * sorts the rest and evaluates both ramps at each time, so that one entry holds full RGBA.
 * FindWeightedSegment picks two neighbouring keys and a weight, and LerpByte blends them in
 * integers. A ramp needs two keys for that, which ValidateKeyCounts establishes.
 */
#include "Runtime/Math/Gradient.h"

#include <algorithm>
#include <utility>

Gradient::Gradient()
{
    for (int i = 0; i < kMaxNumKeys; ++i)
    {
        m_Keys[i] = i < 2 ? Color32(255, 255, 255, 255) : Color32(0, 0, 0, 0);
        m_ColorTimes[i] = 0;
        m_AlphaTimes[i] = 0;
    }
    m_ColorTimes[1] = 65535;
    m_AlphaTimes[1] = 65535;
    m_NumColorKeys = 2;
    m_NumAlphaKeys = 2;
}

void Gradient::ValidateKeyCounts()
{
    // More than eight keys would index past the fixed storage.
    m_NumColorKeys = std::min<uint8_t>(m_NumColorKeys, kMaxNumKeys);
    m_NumAlphaKeys = std::min<uint8_t>(m_NumAlphaKeys, kMaxNumKeys);
    // Only r, g and b are copied, because the alpha in slot 1 belongs to the separate alpha ramp.
    // A count of 0 takes this path too and uses slot 0.
    if (m_NumColorKeys < 2)
    {
        m_NumColorKeys = 2;
        m_Keys[1].r = m_Keys[0].r;
        m_Keys[1].g = m_Keys[0].g;
        m_Keys[1].b = m_Keys[0].b;
        m_ColorTimes[0] = 0;
        m_ColorTimes[1] = 65535;
    }
    if (m_NumAlphaKeys <= 1)
    {
        m_NumAlphaKeys = 2;
        m_Keys[1].a = m_Keys[0].a;
        m_AlphaTimes[0] = 0;
        m_AlphaTimes[1] = 65535;
    }
}

namespace
{
// Segment k of `times[0..count)` that holds t (after clamping t to the key range), and the 8-bit
// weight 0..256 of the right key.
void FindWeightedSegment(const uint16_t* times, int count, int t, int& k, int& weight)
{
    // A time outside the keys is pulled onto the nearest end, giving weight 0 or 256. Halfway
    // along 0..65535, t = 32768 gives (32768 << 16) / 65535 = 32768, and >> 8 leaves 128.
    const int first = times[0], last = times[count - 1];
    t = std::max(t, std::min(first, last));
    t = std::min(t, std::max(first, last));
    k = count - 2;
    for (int i = 0; i < count - 1; ++i)
    {
        if (times[i + 1] >= t)
        {
            k = i;
            break;
        }
    }
    const int64_t start = times[k], end = times[k + 1];
    const int64_t span = std::max<int64_t>(end - start, 1);
    const int64_t w = (((int64_t(t) - start) << 16) / span) >> 8;
    // Out-of-order keys could push the weight outside the segment.
    weight = static_cast<int>(std::clamp<int64_t>(w, 0, 256));
}

inline int LerpByte(int a, int b, int weight)
{
    return a + (((b - a) * weight) >> 8);
}
} // namespace

void Gradient::BuildFastTable(GradientFastTable& table) const
{
    const int numColor = std::min<int>(m_NumColorKeys, kMaxNumKeys);
    const int numAlpha = std::min<int>(m_NumAlphaKeys, kMaxNumKeys);

    uint16_t times[2 * kMaxNumKeys];
    int n = 0;
    for (int i = 0; i < numColor; ++i)
        times[n++] = m_ColorTimes[i];
    for (int i = 0; i < numAlpha; ++i)
        times[n++] = m_AlphaTimes[i];

    // Position j is tested again after a removal, because the last time was moved into it. That
    // disturbs the order, so the sort has to come afterwards.
    for (int i = 0; i < n; ++i)
    {
        for (int j = i + 1; j < n;)
        {
            if (times[j] == times[i])
                times[j] = times[--n];
            else
                ++j;
        }
    }
    for (int i = 1; i < n;)
    {
        if (i > 0 && times[i - 1] > times[i])
        {
            std::swap(times[i - 1], times[i]);
            --i;
        }
        else
            ++i;
    }

    for (int e = 0; e < n; ++e)
    {
        const float fraction = std::clamp(times[e] / 65535.0f, 0.0f, 1.0f);
        const int t = static_cast<int>(fraction * 65535.0f + 0.5f);

        int r = 255, g = 255, b = 255, a = 255;
        if (numColor >= 2)
        {
            int k, w;
            FindWeightedSegment(m_ColorTimes, numColor, t, k, w);
            const Color32 c0 = m_Keys[k], c1 = m_Keys[k + 1];
            r = LerpByte(c0.r, c1.r, w);
            g = LerpByte(c0.g, c1.g, w);
            b = LerpByte(c0.b, c1.b, w);
            a = LerpByte(c0.a, c1.a, w);
        }
        // Replaces the alpha blended along the colour keys' times, since alpha has times of its
        // own.
        if (numAlpha >= 2)
        {
            int k, w;
            FindWeightedSegment(m_AlphaTimes, numAlpha, t, k, w);
            a = LerpByte(m_Keys[k].a, m_Keys[k + 1].a, w);
        }
        table.colors[e] = uint32_t(r) | uint32_t(g) << 8 | uint32_t(b) << 16 | uint32_t(a) << 24;
        table.times[e] = uint32_t(t);
    }

    table.count = uint32_t(n);
    for (int i = 0; i + 1 < n; ++i)
    {
        // Rounding down and adding 1 keeps factor times length from falling short of 2^24: length
        // 65535 gives 256 + 1 = 257.
        const uint32_t diff = std::max<uint32_t>(table.times[i + 1] - table.times[i], 1);
        table.factors[i + 1] = 16777216u / diff + 1;
    }
}
