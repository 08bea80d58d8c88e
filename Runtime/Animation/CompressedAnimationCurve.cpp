/*
 * Converts rotation curves between plain keyframes and the packed stored form. Compression turns
 * times into differences of whole hundredths, packs the rotations, and lays the slopes out as one
 * flat float array. Decompression reverses this by summing the differences and reading the slope
 * count to learn the layout: 4 floats per key when in and out slopes match, 8 when they are
 * separate. It checks the stored counts against one another before it sizes an array from them.
 */
#include "Runtime/Animation/CompressedAnimationCurve.h"

#include <algorithm>
#include <cmath>

#include "Runtime/Core/Log/LogReport.h"

namespace
{
// Float to unsigned without undefined behaviour: NaN and negatives give 0, large values saturate.
uint32_t TruncateToUnsigned(float v)
{
    // The negated test is what sends NaN to 0, since an ordered comparison with NaN is false.
    if (!(v > 0.0f))
        return 0;
    // As a float the literal rounds to 4294967296, so a value that gets past this test fits the
    // cast.
    if (v >= 4294967295.0f)
        return 0xFFFFFFFFu;
    return uint32_t(v);
}

float Component(const Quaternionf& q, int i) { return i == 0 ? q.x : i == 1 ? q.y : i == 2 ? q.z : q.w; }
void SetComponent(Quaternionf& q, int i, float v) { (i == 0 ? q.x : i == 1 ? q.y : i == 2 ? q.z : q.w) = v; }
} // namespace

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
    uint32_t previous = 0;
    for (size_t i = 0; i < n; ++i)
    {
        // Truncates the absolute count, not the step, so rounding errors do not add up along the
        // curve. Times 0.5 and 1.25 give counts 50 and 125, stored as 50 and 75.
        const uint32_t c = TruncateToUnsigned((keys[i].time - offset) * 100.0f);
        deltas[i] = c - previous;
        previous = c;
    }
    destination.m_Times.Pack(deltas.data(), int(n));

    dynamic_array<Quaternionf> values(kMemTempAlloc);
    values.resize_uninitialized(n);
    for (size_t i = 0; i < n; ++i)
        values[i] = keys[i].value;
    destination.m_Values.Pack(values.data(), int(n));

    // Slopes: all in slopes, then all out slopes unless every out slope equals its in slope.
    bool sameSlopes = true;
    // The comparison is exact: a single differing component, or a NaN, keeps both sets.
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
    destination.m_Slopes.Pack(components.data(), 1, int(sizeof(float)), int(components.size()), 6, false);
}

bool DecompressRotationCurve(const CompressedAnimationCurve& source, QuaternionCurve& destination)
{
    AnimationCurveTpl<Quaternionf>& curve = destination.curve;
    curve.m_PreInfinity = source.m_PreInfinity;
    curve.ResetCaches();
    curve.m_PostInfinity = source.m_PostInfinity;
    curve.ResetCaches();
    destination.path = source.m_Path;
    // Cleared before the checks, so a rejected curve has no keys, though its path and infinity
    // modes are already set.
    curve.Keys().clear();

    const PackedIntVector& times = source.m_Times;
    const PackedQuatVector& values = source.m_Values;
    const PackedFloatVector& slopes = source.m_Slopes;
    // Held in 64 bits so that 4 * n and 8 * n cannot wrap; in 32 bits, 0x40000000 keys times 4
    // would give 0 and match an empty slope stream.
    const uint64_t n = times.m_NumItems;
    const bool ok = times.Fits() && values.m_NumItems == n && values.Fits() &&
                    (uint64_t(slopes.m_NumItems) == 4 * n || uint64_t(slopes.m_NumItems) == 8 * n) && slopes.Fits();
    if (!ok)
    {
        ErrorStringMsg("Compressed rotation curve '%s': %u keys do not match the stored rotations (%u), slopes (%u) or "
                       "data sizes; the curve is left empty",
                       source.m_Path.c_str(), times.m_NumItems, values.m_NumItems, slopes.m_NumItems);
        return false;
    }

    dynamic_array<uint32_t> deltas(kMemTempAlloc);
    deltas.resize_uninitialized(size_t(n));
    times.Unpack(deltas.data());
    dynamic_array<Quaternionf> rotations(kMemTempAlloc);
    rotations.resize_uninitialized(size_t(n));
    values.Unpack(rotations.data());
    dynamic_array<float> slopeValues(kMemTempAlloc);
    slopeValues.resize_uninitialized(slopes.m_NumItems);
    slopes.Unpack(slopeValues.data(), 1, int(sizeof(float)));

    dynamic_array<KeyframeTpl<Quaternionf>>& keys = curve.Keys();
    keys.resize_initialized(size_t(n), KeyframeTpl<Quaternionf>());
    const bool separateOut = uint64_t(slopes.m_NumItems) == 8 * n;
    uint32_t sum = 0;
    for (size_t i = 0; i < n; ++i)
    {
        sum += deltas[i];
        keys[i].time = float(double(sum) * 0.01);
        Quaternionf q = rotations[i];
        // Crafted data can make the three stored components longer than 1: no NaN from the root.
        for (int c = 0; c < 4; ++c)
            if (std::isnan(Component(q, c)))
                SetComponent(q, c, 0.0f);
        keys[i].value = q;
        for (int c = 0; c < 4; ++c)
        {
            SetComponent(keys[i].inSlope, c, slopeValues[4 * i + size_t(c)]);
            // With 2 keys, component 2 of key 1 has its in slope at 6 and its separate out slope
            // at 14; without a separate set, both read 6.
            SetComponent(keys[i].outSlope, c, slopeValues[(separateOut ? 4 * n : 0) + 4 * i + size_t(c)]);
        }
    }
    return true;
}
