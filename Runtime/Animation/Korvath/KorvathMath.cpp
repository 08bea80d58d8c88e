/*
 * Normalizes, composes and inverts quaternions and xforms, and approximates trigonometric,
 * logarithm and power functions. Both normalizers test the squared length before calling rsqrt,
 * which turns 0 into NaN. The transform products build on rotate, which needs a unit quaternion,
 * and on qmul, which renormalizes. Sine and cosine share one rounding step and one polynomial, and
 * fast_pow4 chains the logarithm into the exponential. No state is kept between calls.
 */
#include "Runtime/Animation/Korvath/KorvathMath.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <xmmintrin.h>

namespace korvath
{
namespace math
{
float rsqrt(float v)
{
    float y = _mm_cvtss_f32(_mm_rsqrt_ss(_mm_set_ss(v)));
    const float h = 0.5f * v;
    y = y * (1.5f - h * y * y);
    y = y * (1.5f - h * y * y);
    return y;
}

float4 qnormalize(const float4& q)
{
    const float d = dot4(q, q);
    if (!(d > 0.0f) || !std::isfinite(d))
        return QuatIdentity();
    return q * rsqrt(d);
}

float4 vnormalize(const float4& v)
{
    const float d = dot3(v, v);
    if (!(d > 0.0f) || !std::isfinite(d))
        return float4(0, 0, 0, 0);
    const float r = rsqrt(d);
    return float4(v.x * r, v.y * r, v.z * r, 0.0f);
}

float4 rotate(const float4& q, const float4& v)
{
    const float4 u(q.x, q.y, q.z, 0.0f);
    const float4 vv(v.x, v.y, v.z, 0.0f);
    // For a quarter turn about z and v = (1, 0, 0), c is (0, 1.414, 0); c * q.w adds (0, 1, 0) and
    // the second cross product adds (-1, 0, 0), giving (0, 1, 0).
    const float4 c = cross3(u, vv) * 2.0f;
    float4 r = vv + c * q.w + cross3(u, c);
    r.w = 0.0f;
    return r;
}

xform mul(const xform& a, const xform& b)
{
    xform r;
    r.t = a.t + rotate(a.q, a.s * b.t);
    r.t.w = 0.0f;
    r.q = qmul(a.q, b.q);
    r.s = a.s * b.s;
    return r;
}

float4 safediv(const float4& a, const float4& b)
{
    return float4(b.x != 0.0f ? a.x / b.x : 0.0f, b.y != 0.0f ? a.y / b.y : 0.0f, b.z != 0.0f ? a.z / b.z : 0.0f,
                  b.w != 0.0f ? a.w / b.w : 0.0f);
}

xform inverse(const xform& a)
{
    xform r;
    r.q = qconj(a.q);
    r.s = safediv(float4(1, 1, 1, 1), a.s);
    r.t = r.s * rotate(r.q, -a.t);
    r.t.w = 0.0f;
    return r;
}

xform invmul(const xform& a, const xform& b)
{
    xform r;
    const float4 cq = qconj(a.q);
    // Undoes a in reverse order: translation, rotation, scale. With non-uniform a.s this can
    // differ from mul(inverse(a), b), which scales b.t before rotating it.
    r.t = safediv(rotate(cq, b.t - a.t), a.s);
    r.t.w = 0.0f;
    r.q = qmul(cq, b.q);
    r.s = safediv(b.s, a.s);
    r.s.w = 1.0f;
    return r;
}

float fast_rint(float v)
{
    // Floats from 2^23 upward have no fraction bits, so the addition itself rounds: 2.5 becomes
    // 8388610 and returns 2. Copying the sign keeps negative inputs in that range too.
    const float big = std::copysign(8388608.0f, v);
    volatile float t = v + big; // keep the compiler from folding the trick away
    return t - big;
}

namespace
{
inline float FastPoly(float s)
{
    const float s2 = s * s;
    // Approximates sin(2 pi s) for s in turns, only within [-0.25, 0.25]; s = 0.25 gives 1.
    return s * (6.28318548f - 41.2831841f * s2 + 76.0354614f * s2 * s2);
}
}

float fast_cos(float h)
{
    const float c = h * 0.159154937f;
    // Subtracting the nearest whole turn leaves [-0.5, 0.5], and the fold brings that into
    // FastPoly's range. Half a turn becomes -0.25 and yields -1.
    return FastPoly(0.25f - std::fabs(c - fast_rint(c)));
}

float fast_sin(float h)
{
    const float c = h * 0.159154937f - 0.25f;
    return FastPoly(0.25f - std::fabs(c - fast_rint(c)));
}

float fast_asin(float s)
{
    float a = std::fabs(s);
    // The negated test also sends NaN to 1.
    if (!(a <= 1.0f))
        a = 1.0f;
    const float r = 1.57045996f + std::sqrt(1.0f - a) * (-1.57045996f + 0.202755004f * a - 0.047259599f * a * a);
    return s < 0.0f ? -r : r;
}

float fast_atan2(float y, float x)
{
    const float ay = std::fabs(y), ax = std::fabs(x);
    // The smallest normal float as a floor makes r 0, not NaN, when both inputs are 0.
    const float mx = std::fmax(std::fmax(ay, ax), 1.17549435e-38f);
    const float r = std::fmin(ay, ax) / mx;
    float b = r * (0.970562756f - 0.18951416f * r * r);
    if (ay > ax)
        b = 1.57079637f - b;
    if (x < 0.0f)
        b = 3.14159274f - b;
    // signbit also sees negative zero, so y = -0 with x < 0 gives -pi.
    return std::signbit(y) ? -b : b;
}

float fast_log2(float x)
{
    if (!(x > 0.0f))
        return -127.0f;
    uint32_t bits;
    std::memcpy(&bits, &x, 4);
    const float e = float(int32_t((bits >> 23) & 0xFFu) - 127);
    const uint32_t mantissaBits = (bits & 0x007FFFFFu) | 0x3F800000u;
    float mantissa;
    std::memcpy(&mantissa, &mantissaBits, 4);
    const float u = mantissa - 1.0f;
    // The cubic reaches 1 at u = 1, so results join up at powers of two; x = 8 gives e = 3, u = 0.
    return e + u * (1.4379071f + u * (-0.6322882f + u * 0.19438113f));
}

float fast_exp2(float e)
{
    if (!(e > -127.0f))
        return 0.0f;
    e = std::fmin(e, 127.0f);
    const float n = std::floor(e);
    const float f = e - n;
    // The clamps keep the exponent field within 0 to 254, below the infinity pattern. For e under
    // -126 the field is 0, so the result is 0.
    const uint32_t bits = uint32_t(int32_t(n) + 127) << 23;
    float p;
    std::memcpy(&p, &bits, 4);
    return p * (1.0f + 0.6822701f * f + 0.31772992f * f * f);
}

float fast_pow4(float x) { return fast_exp2(std::fmax(4.0f * fast_log2(x), -127.0f)); }

float4 qaxisangle(const float4& axis, float angle)
{
    const float s = std::sin(angle * 0.5f);
    return float4(axis.x * s, axis.y * s, axis.z * s, std::cos(angle * 0.5f));
}

float4 QuatFromAxes(const float4& x, const float4& y, const float4& z)
{
    const float tr = x.x + y.y + z.z;
    float4 q;
    if (tr > 0.0f)
    {
        const float s = std::sqrt(tr + 1.0f) * 2.0f;
        q = float4((y.z - z.y) / s, (z.x - x.z) / s, (x.y - y.x) / s, 0.25f * s);
    }
    else if (x.x > y.y && x.x > z.z)
    {
        // Here s is four times the largest imaginary component, which keeps the divisions well
        // conditioned; the floor prevents a negative root or a zero divisor.
        const float s = std::sqrt(std::max(1.0f + x.x - y.y - z.z, 1e-12f)) * 2.0f;
        q = float4(0.25f * s, (y.x + x.y) / s, (z.x + x.z) / s, (y.z - z.y) / s);
    }
    else if (y.y > z.z)
    {
        const float s = std::sqrt(std::max(1.0f + y.y - x.x - z.z, 1e-12f)) * 2.0f;
        q = float4((y.x + x.y) / s, 0.25f * s, (z.y + y.z) / s, (z.x - x.z) / s);
    }
    else
    {
        const float s = std::sqrt(std::max(1.0f + z.z - x.x - y.y, 1e-12f)) * 2.0f;
        q = float4((z.x + x.z) / s, (z.y + y.z) / s, 0.25f * s, (x.y - y.x) / s);
    }
    return qnormalize(q);
}
}
}
