// ZavelEngine.Vector2, Vector3 and Vector4: plain single-precision value types laid out exactly as
// the engine's own vectors, so internal calls read and write them through their address.
//
// Arithmetic is written out in the order the engine API fixes (x first, each product rounded to
// float before it is added); callers compare results bit for bit, so keep that order. The
// equality operators are tolerant (squared distance below kEqualityThreshold), Equals(object)
// is exact.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

#include "Managed/ZavelEngine/Math/Mathf.h"
#include "Managed/ZavelEngine/Math/ValueEquality.h"
#include "Platform/Vantix/VantixObject.h"

namespace ZavelEngine
{
// The float one step below the float nearest to 1e-10: what the equality operators compare the
// squared difference against ("less than").
inline constexpr float kEqualityThreshold = 9.9999994e-11f;
// Shortest vector that still normalises; anything at or below becomes zero.
inline constexpr float kNormalizeEpsilon = 1e-5f;
// Radians to degrees as the engine API rounds it.
inline constexpr float kRad2Deg = 57.29578f;

// The class library's float hash: the bit pattern as a signed 32-bit integer.
inline int32_t FloatHash(float f)
{
    int32_t bits;
    // Copying the bytes reads the bit pattern without breaking the aliasing rules, as a pointer
    // cast would. 1.0f gives 0x3F800000.
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}
// The class library's float equality: exact, except that NaN equals NaN.
inline bool FloatEquals(float a, float b) { return a == b || (a != a && b != b); }

// The noreturn mark matters to the GetItem methods: their default case ends in this call and has
// no value to return.
[[noreturn]] void ThrowVectorIndex(const char* typeName);

// Declared early because the conversions in Vector2 name this type; their bodies have to wait
// until it is complete.
struct Vector3;

// Two floats, zero by default. The engine reads them through the object's address, so field order
// is part of the contract and nothing else may be stored here.
struct Vector2
{
    VANTIX_STRUCT(Vector2);
    VANTIX_FIELD(float, x) = 0;
    VANTIX_FIELD(float, y) = 0;

    constexpr Vector2() = default;
    constexpr Vector2(float nx, float ny) : x(nx), y(ny) {}

    // Indices other than 0 and 1, negative ones included, throw.
    float GetItem(int32_t index) const
    {
        switch (index)
        {
            case 0: return x;
            case 1: return y;
            default: ThrowVectorIndex("Vector2");
        }
    }
    // A bad index throws before anything is written, so the vector keeps its old values.
    void SetItem(int32_t index, float value)
    {
        switch (index)
        {
            case 0: x = value; break;
            case 1: y = value; break;
            default: ThrowVectorIndex("Vector2");
        }
    }

    static Vector2 Scale(Vector2 a, Vector2 b) { return Vector2(a.x * b.x, a.y * b.y); }
    // Scales in place to length 1: (3, 4) has length 5 and becomes (0.6, 0.8). The threshold keeps
    // tiny lengths out of the division. A NaN length fails the comparison too and so also gives
    // zero.
    void Normalize()
    {
        const float m = GetMagnitude();
        if (m > kNormalizeEpsilon)
            *this = DivideScalar(*this, m);
        else
            *this = GetZero();
    }
    // Works on a copy, so the original keeps its length.
    Vector2 GetNormalized() const
    {
        Vector2 v = *this;
        v.Normalize();
        return v;
    }
    float GetMagnitude() const { return Mathf::Sqrt(x * x + y * y); }
    // Leaves out the square root, which is enough for comparing lengths. A component beyond about
    // 1.8e19 overflows to infinity when squared.
    float GetSqrMagnitude() const { return x * x + y * y; }
    static float SqrMagnitudeOf(Vector2 a) { return a.x * a.x + a.y * a.y; }
    float SqrMagnitude() const { return x * x + y * y; }
    static float Dot(Vector2 a, Vector2 b) { return a.x * b.x + a.y * b.y; }
    static float Angle(Vector2 from, Vector2 to)
    {
        // The dot product of two unit vectors is the cosine of the angle. Rounding can push it
        // slightly past 1, where the arc cosine has no value, hence the clamp. (1, 0) and (0, 1)
        // give 0 and so about 90 degrees. A vector too short to normalise becomes zero and also
        // gives about 90. The result has no sign.
        return Mathf::Acos(Mathf::ClampFloat(Dot(from.GetNormalized(), to.GetNormalized()), -1.0f, 1.0f)) * kRad2Deg;
    }
    static float Distance(Vector2 a, Vector2 b) { return Subtract(a, b).GetMagnitude(); }

    static constexpr Vector2 GetZero() { return Vector2(0, 0); }
    static constexpr Vector2 GetOne() { return Vector2(1, 1); }
    static constexpr Vector2 GetUp() { return Vector2(0, 1); }
    static constexpr Vector2 GetRight() { return Vector2(1, 0); }

    static Vector2 Add(Vector2 a, Vector2 b) { return Vector2(a.x + b.x, a.y + b.y); }
    static Vector2 Subtract(Vector2 a, Vector2 b) { return Vector2(a.x - b.x, a.y - b.y); }
    static Vector2 MultiplyScalar(Vector2 a, float d) { return Vector2(a.x * d, a.y * d); }
    static Vector2 DivideScalar(Vector2 a, float d) { return Vector2(a.x / d, a.y / d); }
    // The limit applies to the squared distance, so points closer than about 1e-5 count as equal:
    // a gap of 0.000005 squares to 2.5e-11 and passes, while 0.00002 squares to 4e-10 and does
    // not. The tolerance is absolute and does not grow with the size of the vectors.
    static bool IsEqual(Vector2 a, Vector2 b) { return SqrMagnitudeOf(Subtract(a, b)) < kEqualityThreshold; }
    // Not the plain negation of IsEqual: if the squared distance is NaN, both return false.
    // Subtracting two equal infinities is enough to cause that.
    static bool NotEquals(Vector2 a, Vector2 b) { return SqrMagnitudeOf(Subtract(a, b)) >= kEqualityThreshold; }

    // Used for boxed comparison and for collection keys, so two vectors that == accepts as equal
    // can still be separate keys.
    bool EqualsValue(Vector2 o) const { return FloatEquals(x, o.x) && FloatEquals(y, o.y); }
    bool EqualsObject(Vantix::Ref<System::Object> other) const;
    // The shift makes the order of the components count: (1, 2) hashes to 0x3F800000 and (2, 1) to
    // 0xBE000000, where a plain xor would give both the same value.
    int32_t GetHashCode() const { return FloatHash(x) ^ (FloatHash(y) << 2); }
    std::string ToString() const;

    static Vector2 FromVector3(const Vector3& v);
    Vector3 ToVector3() const;
};

// Three floats without padding. The length and normalising members pass through the static
// versions, so a change to the arithmetic there reaches both forms.
struct Vector3
{
    VANTIX_STRUCT(Vector3);
    VANTIX_FIELD(float, x) = 0;
    VANTIX_FIELD(float, y) = 0;
    VANTIX_FIELD(float, z) = 0;

    constexpr Vector3() = default;
    constexpr Vector3(float nx, float ny, float nz) : x(nx), y(ny), z(nz) {}
    // The two-argument constructor (..ctorXY): z = 0.
    constexpr Vector3(float nx, float ny) : x(nx), y(ny), z(0) {}

    void Set(float nx, float ny, float nz)
    {
        x = nx;
        y = ny;
        z = nz;
    }
    float GetItem(int32_t index) const
    {
        switch (index)
        {
            case 0: return x;
            case 1: return y;
            case 2: return z;
            default: ThrowVectorIndex("Vector3");
        }
    }
    void SetItem(int32_t index, float value)
    {
        switch (index)
        {
            case 0: x = value; break;
            case 1: y = value; break;
            case 2: z = value; break;
            default: ThrowVectorIndex("Vector3");
        }
    }

    // Moves from a towards b by the fraction t, limited to 0 through 1: from 2 to 6, t = 0.25
    // gives 3 and t = 1.5 gives 6. At t = 1 the result is a + (b - a), which rounding can leave
    // slightly off b.
    static Vector3 Lerp(Vector3 a, Vector3 b, float t)
    {
        t = Mathf::Clamp01(t);
        return Vector3(a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t);
    }
    static Vector3 Scale(Vector3 a, Vector3 b) { return Vector3(a.x * b.x, a.y * b.y, a.z * b.z); }
    // Vectors at or below the threshold, and those with a NaN length, come back as zero, so
    // callers get either a vector of about unit length or one they can test for. Components large
    // enough to overflow when squared are outside that range.
    static Vector3 NormalizeVector(Vector3 v)
    {
        const float m = Magnitude(v);
        return m > kNormalizeEpsilon ? DivideScalar(v, m) : GetZero();
    }
    void Normalize() { *this = NormalizeVector(*this); }
    Vector3 GetNormalized() const { return NormalizeVector(*this); }
    static float Magnitude(Vector3 a) { return Mathf::Sqrt((a.x * a.x + a.y * a.y) + a.z * a.z); }
    float GetMagnitude() const { return Magnitude(*this); }
    static float SqrMagnitude(Vector3 a) { return (a.x * a.x + a.y * a.y) + a.z * a.z; }
    float GetSqrMagnitude() const { return SqrMagnitude(*this); }
    static float Dot(Vector3 a, Vector3 b) { return (a.x * b.x + a.y * b.y) + a.z * b.z; }
    static Vector3 Project(Vector3 v, Vector3 n)
    {
        // The squared length of n takes the place of normalising it, so n may have any length. For
        // v = (3, 4, 0) and n = (2, 0, 0), s is 4 and d is 6, which gives x = 2 * 6 / 4 = 3 and
        // the result (3, 0, 0).
        const float s = Dot(n, n);
        // A direction of almost no length would mean dividing by nearly zero, so the projection is
        // zero instead.
        if (s < Mathf::Epsilon)
            return GetZero();
        const float d = Dot(v, n);
        // Multiplying before dividing is part of the fixed rounding order; computing d / s once
        // could change the last bits.
        return Vector3((n.x * d) / s, (n.y * d) / s, (n.z * d) / s);
    }
    static float Angle(Vector3 from, Vector3 to)
    {
        return Mathf::Acos(Mathf::ClampFloat(Dot(NormalizeVector(from), NormalizeVector(to)), -1.0f, 1.0f)) * kRad2Deg;
    }
    static float Distance(Vector3 a, Vector3 b) { return Magnitude(Subtract(a, b)); }
    // Taken per component, so the result may be neither input: (1, 5, 0) and (2, 3, 0) give (1, 3,
    // 0).
    static Vector3 Min(Vector3 a, Vector3 b)
    {
        return Vector3(Mathf::MinFloat(a.x, b.x), Mathf::MinFloat(a.y, b.y), Mathf::MinFloat(a.z, b.z));
    }
    static Vector3 Max(Vector3 a, Vector3 b)
    {
        return Vector3(Mathf::MaxFloat(a.x, b.x), Mathf::MaxFloat(a.y, b.y), Mathf::MaxFloat(a.z, b.z));
    }

    static constexpr Vector3 GetZero() { return Vector3(0, 0, 0); }
    static constexpr Vector3 GetOne() { return Vector3(1, 1, 1); }
    // Forward is +z, up is +y and right is +x. Transform rotates these constants to get its world
    // axes, so their signs fix the meaning of those properties.
    static constexpr Vector3 GetForward() { return Vector3(0, 0, 1); }
    static constexpr Vector3 GetBack() { return Vector3(0, 0, -1); }
    static constexpr Vector3 GetUp() { return Vector3(0, 1, 0); }
    static constexpr Vector3 GetDown() { return Vector3(0, -1, 0); }
    static constexpr Vector3 GetLeft() { return Vector3(-1, 0, 0); }
    static constexpr Vector3 GetRight() { return Vector3(1, 0, 0); }

    static Vector3 Add(Vector3 a, Vector3 b) { return Vector3(a.x + b.x, a.y + b.y, a.z + b.z); }
    static Vector3 Subtract(Vector3 a, Vector3 b) { return Vector3(a.x - b.x, a.y - b.y, a.z - b.z); }
    static Vector3 Negate(Vector3 a) { return Vector3(-a.x, -a.y, -a.z); }
    static Vector3 MultiplyScalar(Vector3 a, float d) { return Vector3(a.x * d, a.y * d, a.z * d); }
    static Vector3 ScalarMultiply(float d, Vector3 a) { return Vector3(a.x * d, a.y * d, a.z * d); }
    // Each component is divided separately, since multiplying by 1 / d can round differently. Zero
    // is not caught: it gives infinities, or NaN for a zero component.
    static Vector3 DivideScalar(Vector3 a, float d) { return Vector3(a.x / d, a.y / d, a.z / d); }
    static bool IsEqual(Vector3 a, Vector3 b) { return SqrMagnitude(Subtract(a, b)) < kEqualityThreshold; }
    static bool NotEquals(Vector3 a, Vector3 b) { return SqrMagnitude(Subtract(a, b)) >= kEqualityThreshold; }

    // A NaN component matches another NaN here, so a vector holding one still equals itself, which
    // == denies.
    bool EqualsValue(Vector3 o) const { return FloatEquals(x, o.x) && FloatEquals(y, o.y) && FloatEquals(z, o.z); }
    bool EqualsObject(Vantix::Ref<System::Object> other) const;
    // The right shift works on a signed integer, so a negative z brings copies of its sign bit
    // into the top of the hash.
    int32_t GetHashCode() const { return FloatHash(x) ^ (FloatHash(y) << 2) ^ (FloatHash(z) >> 2); }
    std::string ToString() const;
};

// Four floats, again shared by address. The sums group from the left, as in the smaller vectors,
// with w added last.
struct Vector4
{
    VANTIX_STRUCT(Vector4);
    VANTIX_FIELD(float, x) = 0;
    VANTIX_FIELD(float, y) = 0;
    VANTIX_FIELD(float, z) = 0;
    VANTIX_FIELD(float, w) = 0;

    constexpr Vector4() = default;
    constexpr Vector4(float nx, float ny, float nz, float nw) : x(nx), y(ny), z(nz), w(nw) {}

    float GetItem(int32_t index) const
    {
        switch (index)
        {
            case 0: return x;
            case 1: return y;
            case 2: return z;
            case 3: return w;
            default: ThrowVectorIndex("Vector4");
        }
    }
    void SetItem(int32_t index, float value)
    {
        switch (index)
        {
            case 0: x = value; break;
            case 1: y = value; break;
            case 2: z = value; break;
            case 3: w = value; break;
            default: ThrowVectorIndex("Vector4");
        }
    }

    static float Dot(Vector4 a, Vector4 b) { return ((a.x * b.x + a.y * b.y) + a.z * b.z) + a.w * b.w; }
    static float SqrMagnitude(Vector4 a) { return ((a.x * a.x + a.y * a.y) + a.z * a.z) + a.w * a.w; }
    float GetSqrMagnitude() const { return SqrMagnitude(*this); }
    static constexpr Vector4 GetZero() { return Vector4(0, 0, 0, 0); }
    static Vector4 Subtract(Vector4 a, Vector4 b) { return Vector4(a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w); }
    static Vector4 MultiplyScalar(Vector4 a, float d) { return Vector4(a.x * d, a.y * d, a.z * d, a.w * d); }
    static Vector4 DivideScalar(Vector4 a, float d) { return Vector4(a.x / d, a.y / d, a.z / d, a.w / d); }
    static bool IsEqual(Vector4 a, Vector4 b) { return SqrMagnitude(Subtract(a, b)) < kEqualityThreshold; }
    static bool NotEquals(Vector4 a, Vector4 b) { return SqrMagnitude(Subtract(a, b)) >= kEqualityThreshold; }

    bool EqualsValue(Vector4 o) const
    {
        return FloatEquals(x, o.x) && FloatEquals(y, o.y) && FloatEquals(z, o.z) && FloatEquals(w, o.w);
    }
    bool EqualsObject(Vantix::Ref<System::Object> other) const;
    int32_t GetHashCode() const
    {
        // Each component is shifted by a different amount, so swapping two of them normally
        // changes the hash.
        return FloatHash(x) ^ (FloatHash(y) << 2) ^ (FloatHash(z) >> 2) ^ (FloatHash(w) >> 1);
    }
    std::string ToString() const;

    // Sets w to 0, and ToVector3 drops w without dividing by it: (1, 2, 3, 5) converted there and
    // back becomes (1, 2, 3, 0).
    static constexpr Vector4 FromVector3(Vector3 v) { return Vector4(v.x, v.y, v.z, 0); }
    constexpr Vector3 ToVector3() const { return Vector3(x, y, z); }
};

// Catches padding, an added field or a virtual table. It cannot notice reordered fields, because
// the size would stay the same.
static_assert(sizeof(Vector2) == 8 && sizeof(Vector3) == 12 && sizeof(Vector4) == 16, "shared with the engine's vectors");

inline Vector2 Vector2::FromVector3(const Vector3& v) { return Vector2(v.x, v.y); }
inline Vector3 Vector2::ToVector3() const { return Vector3(x, y, 0); }

// Operators as managed code writes them; == and != are the tolerant operators, not Equals.
inline Vector2 operator+(Vector2 a, Vector2 b) { return Vector2::Add(a, b); }
inline Vector2 operator-(Vector2 a, Vector2 b) { return Vector2::Subtract(a, b); }
inline Vector2 operator*(Vector2 a, float d) { return Vector2::MultiplyScalar(a, d); }
inline Vector2 operator/(Vector2 a, float d) { return Vector2::DivideScalar(a, d); }
inline bool operator==(Vector2 a, Vector2 b) { return Vector2::IsEqual(a, b); }
inline bool operator!=(Vector2 a, Vector2 b) { return Vector2::NotEquals(a, b); }

inline Vector3 operator+(Vector3 a, Vector3 b) { return Vector3::Add(a, b); }
inline Vector3 operator-(Vector3 a, Vector3 b) { return Vector3::Subtract(a, b); }
inline Vector3 operator-(Vector3 a) { return Vector3::Negate(a); }
inline Vector3 operator*(Vector3 a, float d) { return Vector3::MultiplyScalar(a, d); }
// The scalar-first form exists for Vector3 alone; Vector2 and Vector4 take the scalar on the
// right.
inline Vector3 operator*(float d, Vector3 a) { return Vector3::ScalarMultiply(d, a); }
inline Vector3 operator/(Vector3 a, float d) { return Vector3::DivideScalar(a, d); }
inline bool operator==(Vector3 a, Vector3 b) { return Vector3::IsEqual(a, b); }
inline bool operator!=(Vector3 a, Vector3 b) { return Vector3::NotEquals(a, b); }

inline Vector4 operator-(Vector4 a, Vector4 b) { return Vector4::Subtract(a, b); }
inline Vector4 operator*(Vector4 a, float d) { return Vector4::MultiplyScalar(a, d); }
inline Vector4 operator/(Vector4 a, float d) { return Vector4::DivideScalar(a, d); }
inline bool operator==(Vector4 a, Vector4 b) { return Vector4::IsEqual(a, b); }
inline bool operator!=(Vector4 a, Vector4 b) { return Vector4::NotEquals(a, b); }
} // namespace ZavelEngine

// These specialisations come after the types are complete and outside the namespace. They have to
// be visible before a collection first uses one of the types as a key, so keep them in this
// header.
ZAVEL_MANAGED_VALUE_EQUALITY(::ZavelEngine::Vector2);
ZAVEL_MANAGED_VALUE_EQUALITY(::ZavelEngine::Vector3);
ZAVEL_MANAGED_VALUE_EQUALITY(::ZavelEngine::Vector4);
