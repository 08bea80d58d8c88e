// Shared helpers for the math tests: deterministic random inputs and reference matrices built from
// std:: trigonometry.
#pragma once

#include <cmath>
#include <cstdint>

#include "Runtime/Math/Matrix3x3.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Quaternion.h"

namespace mathtest
{
// Small LCG so every run sees the same inputs.
struct Random
{
    // Each draw advances this, so adding or reordering draws in a test changes its later inputs.
    uint32_t state;
    explicit Random(uint32_t seed) : state(seed) {}
    float Next01()
    {
        state = state * 1664525u + 1013904223u;
        // The top 24 bits fit a float exactly, so the largest result is 16777215 / 16777216, just
        // under 1.
        return float(state >> 8) / float(1u << 24);
    }
    float Range(float lo, float hi) { return lo + (hi - lo) * Next01(); }
    Vector3f Vector(float lo, float hi) { return Vector3f(Range(lo, hi), Range(lo, hi), Range(lo, hi)); }
    Quaternionf Rotation()
    {
        return NormalizeSafe(Quaternionf(Range(-1, 1), Range(-1, 1), Range(-1, 1), Range(-1, 1)));
    }
    Matrix4x4f General()
    {
        Matrix4x4f m;
        for (float& f : m.m_Data)
            f = Range(-2, 2);
        return m;
    }
};

inline Matrix3x3f AxisRotation(int axis, double angle)
{
    const float c = float(std::cos(angle)), s = float(std::sin(angle));
    Matrix3x3f m;
    // The default matrix is the identity, so just four elements change. For axis 1, a = 2 and b =
    // 0, which puts s at (0, 2) and -s at (2, 0).
    const int a = (axis + 1) % 3, b = (axis + 2) % 3;
    m.Get(a, a) = c;
    m.Get(a, b) = -s;
    m.Get(b, a) = s;
    m.Get(b, b) = c;
    return m;
}

// The gap is absolute, not relative, so a caller's bound has to grow with the size of the
// elements.
inline float MaxDifference(const Matrix4x4f& a, const Matrix4x4f& b)
{
    float d = 0.0f;
    for (int i = 0; i < 16; ++i)
        d = std::fmax(d, std::fabs(a.m_Data[i] - b.m_Data[i]));
    return d;
}

inline float MaxDifference(const Matrix3x3f& a, const Matrix3x3f& b)
{
    float d = 0.0f;
    for (int i = 0; i < 9; ++i)
        d = std::fmax(d, std::fabs(a.m_Data[i] - b.m_Data[i]));
    return d;
}

// Reference 4x4 product in double precision.
inline Matrix4x4f ReferenceProduct(const Matrix4x4f& a, const Matrix4x4f& b)
{
    Matrix4x4f out;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
        {
            double s = 0.0;
            for (int k = 0; k < 4; ++k)
                s += double(a.Get(r, k)) * b.Get(k, c);
            out.Get(r, c) = float(s);
        }
    return out;
}

// Same rotation: q and -q are equal rotations.
inline bool SameRotation(const Quaternionf& a, const Quaternionf& b, float tolerance = 1e-5f)
{
    // Both inputs must be unit length: the dot product is then the cosine of half the angle
    // between them, and the default tolerance admits about 0.009 radians.
    return std::fabs(std::fabs(Dot(a, b)) - 1.0f) <= tolerance;
}
} // namespace mathtest
