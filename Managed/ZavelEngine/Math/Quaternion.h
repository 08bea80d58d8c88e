// ZavelEngine.Quaternion: x, y, z (vector part), w (scalar part), laid out as the engine's.
// Products, vector rotation, comparison and hashing are computed here in the order the API
// fixes; conversions that need trigonometry (Euler angles, look rotations, slerp, lerp,
// inverse) are internal calls that take copies by address.
#pragma once

#include "Managed/ZavelEngine/Math/Vector.h"

namespace ZavelEngine
{
// Degrees to radians as the engine API rounds it.
inline constexpr float kDeg2Rad = 0.017453292f;
// Dot product above which two rotations compare equal.
inline constexpr float kQuaternionEqualDot = 0.999999f;

struct Quaternion
{
    VANTIX_STRUCT(Quaternion);
    VANTIX_FIELD(float, x) = 0;
    VANTIX_FIELD(float, y) = 0;
    VANTIX_FIELD(float, z) = 0;
    VANTIX_FIELD(float, w) = 0;

    constexpr Quaternion() = default;
    constexpr Quaternion(float nx, float ny, float nz, float nw) : x(nx), y(ny), z(nz), w(nw) {}

    static constexpr Quaternion GetIdentity() { return Quaternion(0, 0, 0, 1); }
    static float Dot(Quaternion a, Quaternion b) { return ((a.x * b.x + a.y * b.y) + a.z * b.z) + a.w * b.w; }
    // Degrees between two rotations, in [0, 180]; q and -q are the same rotation.
    static float Angle(Quaternion a, Quaternion b)
    {
        return Mathf::Acos(Mathf::MinFloat(Mathf::Abs(Dot(a, b)), 1.0f)) * 2.0f * kRad2Deg;
    }
    // a then b as one rotation (a·b).
    static Quaternion Multiply(Quaternion a, Quaternion b)
    {
        return Quaternion((a.w * b.x + a.x * b.w) + a.y * b.z - a.z * b.y, (a.w * b.y + a.y * b.w) + a.z * b.x - a.x * b.z,
                          (a.w * b.z + a.z * b.w) + a.x * b.y - a.y * b.x, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z);
    }
    // Rotates v by q; q is not normalised (a non-unit q scales and shears).
    static Vector3 MultiplyVector(Quaternion q, Vector3 v)
    {
        const float x2 = q.x * 2.0f, y2 = q.y * 2.0f, z2 = q.z * 2.0f;
        const float xx = q.x * x2, yy = q.y * y2, zz = q.z * z2;
        const float xy = q.x * y2, xz = q.x * z2, yz = q.y * z2;
        const float wx = q.w * x2, wy = q.w * y2, wz = q.w * z2;
        return Vector3((1.0f - (yy + zz)) * v.x + (xy - wz) * v.y + (xz + wy) * v.z,
                       (xy + wz) * v.x + (1.0f - (xx + zz)) * v.y + (yz - wx) * v.z,
                       (xz - wy) * v.x + (yz + wx) * v.y + (1.0f - (xx + yy)) * v.z);
    }
    static bool IsEqual(Quaternion a, Quaternion b) { return Dot(a, b) > kQuaternionEqualDot; }
    static bool NotEquals(Quaternion a, Quaternion b) { return Dot(a, b) <= kQuaternionEqualDot; }

    bool EqualsValue(Quaternion o) const
    {
        return FloatEquals(x, o.x) && FloatEquals(y, o.y) && FloatEquals(z, o.z) && FloatEquals(w, o.w);
    }
    bool EqualsObject(Vantix::Ref<System::Object> other) const;
    int32_t GetHashCode() const
    {
        return FloatHash(x) ^ (FloatHash(y) << 2) ^ (FloatHash(z) >> 2) ^ (FloatHash(w) >> 1);
    }
    std::string ToString() const;

    // Internal calls.
    static Quaternion FromEulerDegrees(float x, float y, float z);
    static Quaternion FromEulerVector(Vector3 euler);
    Vector3 GetEulerAngles() const;
    static Quaternion LookRotationUp(Vector3 forward, Vector3 upwards);
    static Quaternion LookRotation(Vector3 forward) { return LookRotationUp(forward, Vector3::GetUp()); }
    void SetLookRotation(Vector3 view) { *this = LookRotationUp(view, Vector3::GetUp()); }
    void SetLookRotationUp(Vector3 view, Vector3 up) { *this = LookRotationUp(view, up); }
    static Quaternion Slerp(Quaternion a, Quaternion b, float t);
    static Quaternion Lerp(Quaternion a, Quaternion b, float t);
    static Quaternion Inverse(Quaternion rotation);
};
static_assert(sizeof(Quaternion) == 16, "shared with the engine's quaternion");

inline Quaternion operator*(Quaternion a, Quaternion b) { return Quaternion::Multiply(a, b); }
inline Vector3 operator*(Quaternion q, Vector3 v) { return Quaternion::MultiplyVector(q, v); }
inline bool operator==(Quaternion a, Quaternion b) { return Quaternion::IsEqual(a, b); }
inline bool operator!=(Quaternion a, Quaternion b) { return Quaternion::NotEquals(a, b); }
} // namespace ZavelEngine

ZAVEL_MANAGED_VALUE_EQUALITY(::ZavelEngine::Quaternion);
