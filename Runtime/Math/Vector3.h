// Three-component float vector: positions, directions, scales. Plain value type.
#pragma once

#include <cmath>

// The three floats must stay adjacent and in this order, because indexing and GetPtr reach y and z
// from the address of x.
struct Vector3f
{
    float x, y, z;

    Vector3f() : x(0.0f), y(0.0f), z(0.0f) {}
    Vector3f(float inX, float inY, float inZ) : x(inX), y(inY), z(inZ) {}
    // Reads exactly three floats and does not test for null; explicit keeps a pointer from turning
    // into a vector silently.
    explicit Vector3f(const float* v) : x(v[0]), y(v[1]), z(v[2]) {}

    // i must be 0 to 2; nothing checks it.
    float& operator[](int i) { return (&x)[i]; }
    const float& operator[](int i) const { return (&x)[i]; }
    float* GetPtr() { return &x; }
    const float* GetPtr() const { return &x; }

    Vector3f operator+(const Vector3f& o) const { return Vector3f(x + o.x, y + o.y, z + o.z); }
    Vector3f operator-(const Vector3f& o) const { return Vector3f(x - o.x, y - o.y, z - o.z); }
    Vector3f operator-() const { return Vector3f(-x, -y, -z); }
    Vector3f operator*(float s) const { return Vector3f(x * s, y * s, z * s); }
    // A zero divisor is not caught: components become infinite or NaN.
    Vector3f operator/(float s) const { return Vector3f(x / s, y / s, z / s); }
    Vector3f& operator+=(const Vector3f& o) { x += o.x; y += o.y; z += o.z; return *this; }
    Vector3f& operator-=(const Vector3f& o) { x -= o.x; y -= o.y; z -= o.z; return *this; }
    Vector3f& operator*=(float s) { x *= s; y *= s; z *= s; return *this; }
    Vector3f& operator/=(float s) { x /= s; y /= s; z /= s; return *this; }
    // Exact comparison; use CompareApproximately for computed values.
    bool operator==(const Vector3f& o) const { return x == o.x && y == o.y && z == o.z; }
    bool operator!=(const Vector3f& o) const { return !(*this == o); }

    template<class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(x, "x");
        transfer.Transfer(y, "y");
        transfer.Transfer(z, "z");
    }
    static const char* GetTypeString() { return "Vector3f"; }

    // Only declared here, so they need one definition in a source file. During static
    // initialisation elsewhere they may not be set yet, unlike a fresh Vector3f().
    static const Vector3f zero;
    static const Vector3f one;
    static const Vector3f xAxis;
    static const Vector3f yAxis;
    static const Vector3f zAxis;
};

inline Vector3f operator*(float s, const Vector3f& v) { return v * s; }
inline float Dot(const Vector3f& a, const Vector3f& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
// Operand order sets the sign: x cross y is z, y cross x is -z. Parallel inputs give zero.
inline Vector3f Cross(const Vector3f& a, const Vector3f& b)
{
    return Vector3f(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}
inline Vector3f Scale(const Vector3f& a, const Vector3f& b) { return Vector3f(a.x * b.x, a.y * b.y, a.z * b.z); }
inline float SqrMagnitude(const Vector3f& v) { return Dot(v, v); }
inline float Magnitude(const Vector3f& v) { return std::sqrt(SqrMagnitude(v)); }
// t is not clamped, so values outside 0 to 1 extrapolate: from 2 to 4 with t 1.5 gives 5.
inline Vector3f Lerp(const Vector3f& a, const Vector3f& b, float t) { return a + (b - a) * t; }
inline Vector3f Abs(const Vector3f& v) { return Vector3f(std::fabs(v.x), std::fabs(v.y), std::fabs(v.z)); }

// Unit vector along v; a vector shorter than `epsilon` has no direction and gives zero.
inline Vector3f NormalizeSafe(const Vector3f& v, const Vector3f& fallback = Vector3f(), float epsilon = 0.00001f)
{
    float len = Magnitude(v);
    // The caller's fallback is returned as is, without being normalised. A NaN length fails the
    // comparison too and also takes the fallback.
    return len > epsilon ? v / len : fallback;
}
// Unit vector along v; the caller knows v is not (nearly) zero.
inline Vector3f Normalize(const Vector3f& v) { return v / Magnitude(v); }

inline bool CompareApproximately(const Vector3f& a, const Vector3f& b, float maxDist = 0.00001f)
{
    // Works on squared lengths to avoid the square root. The limit itself counts as equal, and a
    // NaN component gives false.
    return SqrMagnitude(a - b) <= maxDist * maxDist;
}
