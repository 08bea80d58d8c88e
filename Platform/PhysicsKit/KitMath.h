// Small vector and quaternion helpers for the kit's own code (the kit sits below Runtime/Math).
#pragma once

#include <cmath>

#include "Platform/PhysicsKit/PhysicsKit.h"

namespace PhysicsKit
{
inline Vec3 operator+(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vec3 operator-(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec3 operator*(Vec3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
inline float Dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vec3 Cross(Vec3 a, Vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
inline float Length(Vec3 a) { return std::sqrt(Dot(a, a)); }

inline Quat operator*(Quat a, Quat b)
{
    return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y + a.y * b.w + a.z * b.x - a.x * b.z,
            a.w * b.z + a.z * b.w + a.x * b.y - a.y * b.x, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}
inline Quat Conjugate(Quat q) { return {-q.x, -q.y, -q.z, q.w}; }
inline Vec3 Rotate(Quat q, Vec3 v)
{
    Vec3 u{q.x, q.y, q.z};
    Vec3 t = Cross(u, v) * 2.0f;
    return v + t * q.w + Cross(u, t);
}
inline Pose operator*(const Pose& a, const Pose& b) { return {a.q * b.q, a.p + Rotate(a.q, b.p)}; }
inline Pose Inverse(const Pose& a)
{
    Quat c = Conjugate(a.q);
    return {c, Rotate(c, a.p * -1.0f)};
}
inline Vec3 Transform(const Pose& a, Vec3 v) { return a.p + Rotate(a.q, v); }

// Row-major symmetric 3x3.
struct Mat3
{
    float m[3][3] = {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}};
};
Mat3 FromQuat(Quat q);
Quat ToQuat(const Mat3& r);
// Eigen decomposition of a symmetric matrix: a = R diag(d) R^T, R a rotation.
void Diagonalize(const Mat3& a, Vec3& d, Quat& r);
}
