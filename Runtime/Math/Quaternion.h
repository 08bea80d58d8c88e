// Rotation quaternion (x, y, z) vector part, w scalar part. Products are Hamilton products:
// q1 * q2 applies q2 first; a vector turns as q v q^-1.
#pragma once

#include <cmath>

#include "Runtime/Math/Vector3.h"

class Matrix3x3f;
class Matrix4x4f;

struct Quaternionf
{
    float x, y, z, w;

    Quaternionf() : x(0.0f), y(0.0f), z(0.0f), w(1.0f) {}
    Quaternionf(float inX, float inY, float inZ, float inW) : x(inX), y(inY), z(inZ), w(inW) {}

    static Quaternionf identity() { return Quaternionf(0.0f, 0.0f, 0.0f, 1.0f); }

    float& operator[](int i) { return (&x)[i]; }
    const float& operator[](int i) const { return (&x)[i]; }

    Quaternionf operator+(const Quaternionf& o) const { return Quaternionf(x + o.x, y + o.y, z + o.z, w + o.w); }
    Quaternionf operator-(const Quaternionf& o) const { return Quaternionf(x - o.x, y - o.y, z - o.z, w - o.w); }
    Quaternionf operator-() const { return Quaternionf(-x, -y, -z, -w); }
    Quaternionf operator*(float s) const { return Quaternionf(x * s, y * s, z * s, w * s); }
    Quaternionf operator/(float s) const { return Quaternionf(x / s, y / s, z / s, w / s); }
    Quaternionf operator*(const Quaternionf& o) const
    {
        return Quaternionf(w * o.x + x * o.w + y * o.z - z * o.y,
                           w * o.y + y * o.w + z * o.x - x * o.z,
                           w * o.z + z * o.w + x * o.y - y * o.x,
                           w * o.w - x * o.x - y * o.y - z * o.z);
    }
    Quaternionf& operator*=(const Quaternionf& o) { *this = *this * o; return *this; }
    bool operator==(const Quaternionf& o) const { return x == o.x && y == o.y && z == o.z && w == o.w; }
    bool operator!=(const Quaternionf& o) const { return !(*this == o); }

    template<class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(x, "x");
        transfer.Transfer(y, "y");
        transfer.Transfer(z, "z");
        transfer.Transfer(w, "w");
    }
    static const char* GetTypeString() { return "Quaternionf"; }
};

inline float Dot(const Quaternionf& a, const Quaternionf& b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }
inline float SqrMagnitude(const Quaternionf& q) { return Dot(q, q); }
inline float Magnitude(const Quaternionf& q) { return std::sqrt(Dot(q, q)); }
inline Quaternionf Conjugate(const Quaternionf& q) { return Quaternionf(-q.x, -q.y, -q.z, q.w); }

// Unit quaternion along q; a (nearly) zero quaternion has no rotation and gives the identity.
inline Quaternionf NormalizeSafe(const Quaternionf& q)
{
    float mag = Magnitude(q);
    return mag > 0.00001f ? q / mag : Quaternionf::identity();
}
// Inverse rotation; a zero quaternion has none and gives the identity.
inline Quaternionf Inverse(const Quaternionf& q)
{
    float sq = SqrMagnitude(q);
    return sq > 0.0f ? Conjugate(q) / sq : Quaternionf::identity();
}

// Turns v by the unit quaternion q (q v q^-1, expanded).
inline Vector3f RotateVectorByQuat(const Quaternionf& q, const Vector3f& v)
{
    Vector3f u(q.x, q.y, q.z);
    Vector3f t = Cross(u, v) * 2.0f;
    return v + t * q.w + Cross(u, t);
}

// Rotation by `angle` radians about the unit `axis`.
inline Quaternionf AxisAngleToQuaternion(const Vector3f& axis, float angle)
{
    float s = std::sin(angle * 0.5f);
    return Quaternionf(axis.x * s, axis.y * s, axis.z * s, std::cos(angle * 0.5f));
}

// Euler rotation orders: the letters name the axes in the order the rotations are applied.
enum RotationOrder : unsigned
{
    kOrderXYZ = 0,
    kOrderXZY = 1,
    kOrderYZX = 2,
    kOrderYXZ = 3,
    kOrderZXY = 4, // the transform's and the scripts' order
    kOrderZYX = 5,
    kRotationOrderCount = 6
};

// Angles in radians. An order outside 0-5 is reported and treated as kOrderZXY.
Quaternionf EulerToQuaternion(const Vector3f& angles, unsigned order = kOrderZXY);
// Angles in radians in [-0.0001, 2*pi); q need not be normalised.
Vector3f QuaternionToEuler(const Quaternionf& q, unsigned order = kOrderZXY);
void QuaternionToMatrix3x3(const Quaternionf& q, Matrix3x3f& m);
void QuaternionToMatrix4x4(const Quaternionf& q, Matrix4x4f& m);
// The quaternion of a 3x3 rotation, normalised.
Quaternionf RotationMatrixToQuaternion(const Matrix3x3f& m);
// Rotation whose z axis is `forward` and whose y axis lies in the plane of forward and up;
// false (and `out` untouched) when the two cannot define one.
bool QuaternionFromForwardAndUp(const Vector3f& forward, const Vector3f& up, Quaternionf& out);
Quaternionf Slerp(const Quaternionf& q1, const Quaternionf& q2, float t);
// Normalised linear blend along the short way.
Quaternionf Lerp(const Quaternionf& q1, const Quaternionf& q2, float t);
// Angle in radians between two unit rotations.
float AngleBetween(const Quaternionf& q1, const Quaternionf& q2);
