#include "Runtime/Animation/CompressedAnimationCurve.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "Runtime/Core/Log/LogReport.h"

namespace
{
// Float to unsigned without undefined behaviour: NaN and negatives give 0, large values saturate.
uint32_t TruncateToUnsigned(float v)
{
    if (!(v > 0.0f))
        return 0;
    if (v >= 4294967295.0f)
        return 0xFFFFFFFFu;
    return uint32_t(v);
}

float Clamp01(float v)
{
    if (!(v > 0.0f))
        return 0.0f;
    return v > 1.0f ? 1.0f : v;
}

uint32_t BitsOf(uint32_t largest)
{
    uint32_t bits = 0;
    while (largest != 0)
    {
        ++bits;
        largest >>= 1;
    }
    return bits;
}

uint64_t BytesFor(uint64_t items, uint32_t bits) { return (items * bits + 7) / 8; }

float Component(const Quaternionf& q, int i) { return i == 0 ? q.x : i == 1 ? q.y : i == 2 ? q.z : q.w; }
void SetComponent(Quaternionf& q, int i, float v) { (i == 0 ? q.x : i == 1 ? q.y : i == 2 ? q.z : q.w) = v; }

// Width of stored component i when component `left` is left out.
uint32_t ComponentWidth(int left, int i) { return i == (left + 1) % 4 ? 9u : 10u; }
}

void PackBits(dynamic_array<uint8_t>& bytes, uint64_t& bitPosition, uint32_t value, uint32_t bitCount)
{
    for (uint32_t done = 0; done < bitCount;)
    {
        const uint64_t byte = bitPosition / 8;
        const uint32_t shift = uint32_t(bitPosition % 8);
        const uint32_t take = std::min(8u - shift, bitCount - done);
        const uint32_t part = (value >> done) & ((1u << take) - 1u);
        bytes[size_t(byte)] = uint8_t(bytes[size_t(byte)] | (part << shift));
        done += take;
        bitPosition += take;
    }
}

uint32_t UnpackBits(const uint8_t* bytes, uint64_t& bitPosition, uint32_t bitCount)
{
    uint32_t value = 0;
    for (uint32_t done = 0; done < bitCount;)
    {
        const uint64_t byte = bitPosition / 8;
        const uint32_t shift = uint32_t(bitPosition % 8);
        const uint32_t take = std::min(8u - shift, bitCount - done);
        const uint32_t part = (uint32_t(bytes[size_t(byte)]) >> shift) & ((1u << take) - 1u);
        value |= part << done;
        done += take;
        bitPosition += take;
    }
    return bitCount >= 32 ? value : value & ((1u << bitCount) - 1u);
}

void CompressRotationCurve(const QuaternionCurve& source, CompressedAnimationCurve& destination)
{
    const dynamic_array<KeyframeTpl<Quaternionf>>& keys = source.curve.Keys();
    const size_t n = keys.size();
    destination.m_Path = source.path;
    destination.m_PreInfinity = source.curve.m_PreInfinity;
    destination.m_PostInfinity = source.curve.m_PostInfinity;

    // Times: deltas of hundredths from the earliest time (or 0 when all are positive).
    float offset = 0.0f;
    for (const auto& k : keys)
        offset = std::min(offset, k.time);
    dynamic_array<uint32_t> deltas(kMemTempAlloc);
    deltas.resize_uninitialized(n);
    uint32_t previous = 0, largest = 0;
    for (size_t i = 0; i < n; ++i)
    {
        const uint32_t c = TruncateToUnsigned((keys[i].time - offset) * 100.0f);
        deltas[i] = c - previous;
        previous = c;
        largest = std::max(largest, deltas[i]);
    }
    PackedIntVector& times = destination.m_Times;
    times.m_NumItems = uint32_t(n);
    times.m_BitSize = uint8_t(BitsOf(largest));
    times.m_Data.clear();
    times.m_Data.resize_initialized(size_t(BytesFor(n, times.m_BitSize)), 0);
    uint64_t bit = 0;
    for (size_t i = 0; i < n; ++i)
        PackBits(times.m_Data, bit, deltas[i], times.m_BitSize);

    // Rotations: 3-bit header (left-out index, +4 when negative), then 9 + 10 + 10 bits.
    PackedQuatVector& values = destination.m_Values;
    values.m_NumItems = uint32_t(n);
    values.m_Data.clear();
    values.m_Data.resize_initialized(4 * n, 0);
    bit = 0;
    for (size_t i = 0; i < n; ++i)
    {
        const Quaternionf& q = keys[i].value;
        int left = 0;
        for (int c = 1; c < 4; ++c)
            if (std::fabs(Component(q, c)) > std::fabs(Component(q, left)))
                left = c;
        PackBits(values.m_Data, bit, uint32_t(left) + (Component(q, left) < 0.0f ? 4u : 0u), 3);
        for (int c = 0; c < 4; ++c)
        {
            if (c == left)
                continue;
            const uint32_t width = ComponentWidth(left, c);
            const float scale = float((1u << width) - 1u);
            PackBits(values.m_Data, bit, TruncateToUnsigned(scale * Clamp01((Component(q, c) + 1.0f) * 0.5f)), width);
        }
    }

    // Slopes: all in slopes, then all out slopes unless every out slope equals its in slope.
    bool sameSlopes = true;
    for (const auto& k : keys)
        for (int c = 0; c < 4; ++c)
            sameSlopes = sameSlopes && Component(k.inSlope, c) == Component(k.outSlope, c);
    dynamic_array<float> components(kMemTempAlloc);
    for (const auto& k : keys)
        for (int c = 0; c < 4; ++c)
            components.push_back(Component(k.inSlope, c));
    if (!sameSlopes)
        for (const auto& k : keys)
            for (int c = 0; c < 4; ++c)
                components.push_back(Component(k.outSlope, c));
    float lo = std::numeric_limits<float>::infinity(), hi = -std::numeric_limits<float>::infinity();
    for (float s : components)
    {
        lo = std::min(lo, s);
        hi = std::max(hi, s);
    }
    PackedFloatVector& slopes = destination.m_Slopes;
    slopes.m_NumItems = uint32_t(components.size());
    slopes.m_Start = lo;
    slopes.m_Range = hi - lo;
    slopes.m_BitSize = slopes.m_Range == 0.0f ? 0 : 6;
    slopes.m_Data.clear();
    slopes.m_Data.resize_initialized(size_t(BytesFor(components.size(), slopes.m_BitSize)), 0);
    bit = 0;
    if (slopes.m_BitSize != 0)
    {
        const float inverse = 1.0f / slopes.m_Range;
        for (float s : components)
            PackBits(slopes.m_Data, bit, TruncateToUnsigned(63.0f * Clamp01((s - lo) * inverse) + 0.5f), 6);
    }
}

bool DecompressRotationCurve(const CompressedAnimationCurve& source, QuaternionCurve& destination)
{
    AnimationCurveTpl<Quaternionf>& curve = destination.curve;
    curve.m_PreInfinity = source.m_PreInfinity;
    curve.m_PostInfinity = source.m_PostInfinity;
    curve.ResetCaches();
    destination.path = source.m_Path;
    curve.Keys().clear();

    const PackedIntVector& times = source.m_Times;
    const PackedQuatVector& values = source.m_Values;
    const PackedFloatVector& slopes = source.m_Slopes;
    const uint64_t n = times.m_NumItems;
    const bool ok = times.m_BitSize <= 32 && slopes.m_BitSize <= 32 && times.m_Data.size() >= BytesFor(n, times.m_BitSize) &&
                    values.m_NumItems == n && values.m_Data.size() >= 4 * n &&
                    (slopes.m_NumItems == 4 * n || slopes.m_NumItems == 8 * n) &&
                    slopes.m_Data.size() >= BytesFor(slopes.m_NumItems, slopes.m_BitSize);
    if (!ok)
    {
        ErrorStringMsg("Compressed rotation curve '%s': %u keys do not match the stored rotations (%u), slopes (%u) or "
                       "data sizes; the curve is left empty",
                       source.m_Path.c_str(), times.m_NumItems, values.m_NumItems, slopes.m_NumItems);
        return false;
    }

    dynamic_array<KeyframeTpl<Quaternionf>>& keys = curve.Keys();
    keys.resize_initialized(size_t(n), KeyframeTpl<Quaternionf>());
    uint64_t timeBit = 0, valueBit = 0;
    uint32_t sum = 0;
    for (size_t i = 0; i < n; ++i)
    {
        sum += UnpackBits(times.m_Data.data(), timeBit, times.m_BitSize);
        keys[i].time = float(double(sum) * 0.01);

        const uint32_t header = UnpackBits(values.m_Data.data(), valueBit, 3);
        const int left = int(header & 3u);
        Quaternionf q(0, 0, 0, 0);
        float squares = 0.0f;
        for (int c = 0; c < 4; ++c)
        {
            if (c == left)
                continue;
            const uint32_t width = ComponentWidth(left, c);
            const uint32_t stored = UnpackBits(values.m_Data.data(), valueBit, width);
            const float v = float(double(stored) / (double((1u << width) - 1u) * 0.5) - 1.0);
            SetComponent(q, c, v);
            squares += v * v;
        }
        // Crafted data can make the three stored components longer than 1: no NaN from the root.
        const float missing = std::sqrt(std::max(0.0f, 1.0f - squares));
        SetComponent(q, left, header >= 4 ? -missing : missing);
        keys[i].value = q;
    }

    const bool separateOut = slopes.m_NumItems == 8 * n;
    const double step = slopes.m_BitSize == 0 ? 0.0 : double(slopes.m_Range) / double((uint64_t(1) << slopes.m_BitSize) - 1);
    uint64_t slopeBit = 0;
    auto nextSlope = [&]() {
        if (slopes.m_BitSize == 0)
            return slopes.m_Start;
        return float(double(slopes.m_Start) + double(UnpackBits(slopes.m_Data.data(), slopeBit, slopes.m_BitSize)) * step);
    };
    for (size_t i = 0; i < n; ++i)
        for (int c = 0; c < 4; ++c)
            SetComponent(keys[i].inSlope, c, nextSlope());
    for (size_t i = 0; i < n; ++i)
        for (int c = 0; c < 4; ++c)
            SetComponent(keys[i].outSlope, c, separateOut ? nextSlope() : Component(keys[i].inSlope, c));
    return true;
}
