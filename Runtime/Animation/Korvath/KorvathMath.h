// Math types of the animation runtime: four-lane float4, xform (t, q, s) and the quaternion rules
// every evaluation shares. Quaternions are (x, y, z, w) with w the real part; every product and
// every blend is renormalized with a refined reciprocal square root.
#pragma once

#include <cmath>
#include <cstdint>

namespace korvath
{
namespace math
{
struct alignas(16) float4
{
    static const char* GetTypeString() { return "float4"; }
    float x, y, z, w;

    float4() : x(0), y(0), z(0), w(0) {}
    constexpr float4(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}

    float4 operator+(const float4& o) const { return float4(x + o.x, y + o.y, z + o.z, w + o.w); }
    float4 operator-(const float4& o) const { return float4(x - o.x, y - o.y, z - o.z, w - o.w); }
    float4 operator*(const float4& o) const { return float4(x * o.x, y * o.y, z * o.z, w * o.w); }
    float4 operator*(float s) const { return float4(x * s, y * s, z * s, w * s); }
    float4 operator-() const { return float4(-x, -y, -z, -w); }
    float4& operator+=(const float4& o) { x += o.x; y += o.y; z += o.z; w += o.w; return *this; }
    bool operator==(const float4& o) const { return x == o.x && y == o.y && z == o.z && w == o.w; }

    template<class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(x, "x");
        transfer.Transfer(y, "y");
        transfer.Transfer(z, "z");
        transfer.Transfer(w, "w");
    }
};

inline float4 QuatIdentity() { return float4(0, 0, 0, 1); }

struct alignas(16) xform
{
    static const char* GetTypeString() { return "xform"; }
    float4 t;
    float4 q;
    float4 s;

    xform() : t(0, 0, 0, 0), q(0, 0, 0, 1), s(1, 1, 1, 1) {}
    xform(const float4& t_, const float4& q_, const float4& s_) : t(t_), q(q_), s(s_) {}

    template<class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(t, "t");
        transfer.Transfer(q, "q");
        transfer.Transfer(s, "s");
    }
};

struct float2
{
    float x = 0, y = 0;
};

// Reciprocal square root: hardware-style estimate refined by two Newton-Raphson steps.
float rsqrt(float v);

inline float dot3(const float4& a, const float4& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline float dot4(const float4& a, const float4& b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }
inline float length3(const float4& a) { return std::sqrt(dot3(a, a)); }
inline float4 cross3(const float4& a, const float4& b)
{
    return float4(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x, 0.0f);
}
inline float4 lerp(const float4& a, const float4& b, float w) { return a + (b - a) * w; }

// Unit quaternion of q. A zero-length (or non-finite) input yields the identity rotation instead
// of the NaN that the raw reciprocal square root of 0 would give.
float4 qnormalize(const float4& q);
// Normalizes x, y, z of a vector (w kept 0); zero length gives zero.
float4 vnormalize(const float4& v);

inline float4 qconj(const float4& q) { return float4(-q.x, -q.y, -q.z, q.w); }
// Hamilton product a * b (not renormalized).
inline float4 qmul_raw(const float4& a, const float4& b)
{
    return float4(a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y,
                  a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
                  a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w,
                  a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z);
}
inline float4 qmul(const float4& a, const float4& b) { return qnormalize(qmul_raw(a, b)); }
// Rotates the x, y, z part of v by the unit quaternion q; w of the result is 0.
float4 rotate(const float4& q, const float4& v);
// q on the hemisphere of reference r.
inline float4 qalign(const float4& r, const float4& q) { return dot4(r, q) < 0.0f ? -q : q; }
// Normalized linear blend of two rotations, second brought onto the first one's hemisphere.
inline float4 qnlerp(const float4& a, const float4& b, float w) { return qnormalize(a + (qalign(a, b) - a) * w); }
// W(q, w): weight a rotation by scaling its imaginary part.
inline float4 qweight(const float4& q, float w) { return qnormalize(float4(w * q.x, w * q.y, w * q.z, q.w)); }

// Composition A*B, B expressed in the frame of A.
xform mul(const xform& a, const xform& b);
// Inverse with scale: a zero scale component gives a zero (not infinite) inverse component.
xform inverse(const xform& a);
// Inverse of A then applied to B: B relative to A (global to local).
xform invmul(const xform& a, const xform& b);
// Component-wise division guarded against zero divisors (a zero divisor gives 0).
float4 safediv(const float4& a, const float4& b);

// Fast sine and cosine of an angle in radians (fixed coefficients; error below 1e-3).
float fast_cos(float h);
float fast_sin(float h);
// Fast arcsine; the argument is clamped to [-1, 1].
float fast_asin(float s);
// Fast arctangent of y / x over all quadrants.
float fast_atan2(float y, float x);
// Round half to even through the 2^23 trick, as the fast trigonometry uses it.
float fast_rint(float v);
// Base-2 logarithm from the exponent bits and a cubic on the mantissa; 0 gives -127.
float fast_log2(float x);
// 2^e from the exponent bits of floor(e) and a quadratic on the fraction; e at or below -127
// gives 0, e is held at 127 above.
float fast_exp2(float e);
// x^4 for x in [0, 1] through the fast logarithm and exponential (0 gives 0, 1 gives 1).
float fast_pow4(float x);

// Quaternion of a rotation about a unit axis by angle (radians), exact std:: trigonometry.
float4 qaxisangle(const float4& axis, float angle);
// Unit quaternion of a rotation given by its three axes; a degenerate basis gives no NaN.
float4 QuatFromAxes(const float4& x, const float4& y, const float4& z);
}
}
