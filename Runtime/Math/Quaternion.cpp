/*
 * Converts rotations between quaternions, Euler angles in six orders and matrices, and blends and
 * compares quaternions. Both Euler conversions check the order the same way, so a bad one falls
 * back alike in each direction. Forward/up input becomes a matrix basis first and is then read
 * back as a quaternion. Slerp hands nearly equal inputs to Lerp.
 */
#include "Runtime/Math/Quaternion.h"

#include <algorithm>
#include <cmath>

#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Math/Matrix3x3.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Rotation.h"

namespace
{
const float kTwoPi = 6.2831855f;

unsigned CheckedOrder(unsigned order)
{
    if (order < kRotationOrderCount)
        return order;
    ErrorString("Invalid Euler rotation order; using Z, X, Y");
    return kOrderZXY;
}

// Rounding can push the argument to 1.0000001, where asin gives NaN; the clamp makes it 90
// degrees.
float ClampedAsin(float v)
{
    return std::asin(std::clamp(v, -1.0f, 1.0f));
}

// One turn is enough, since asin and atan2 stay within -pi to pi: -pi/2 becomes 3*pi/2. Tiny
// negatives are kept so that rounding noise does not turn into almost a full turn.
float WrapAngle(float a)
{
    if (a < -0.0001f)
        return a + kTwoPi;
    if (a > 6.2830853f)
        return a - kTwoPi;
    return a;
}
} // namespace

// The rightmost factor turns first, so the products read backwards from the order's name.
// kOrderZXY, also the fallback, is the default branch.
Quaternionf EulerToQuaternion(const Vector3f& angles, unsigned order)
{
    const Quaternionf qx(std::sin(angles.x * 0.5f), 0.0f, 0.0f, std::cos(angles.x * 0.5f));
    const Quaternionf qy(0.0f, std::sin(angles.y * 0.5f), 0.0f, std::cos(angles.y * 0.5f));
    const Quaternionf qz(0.0f, 0.0f, std::sin(angles.z * 0.5f), std::cos(angles.z * 0.5f));
    switch (CheckedOrder(order))
    {
        case kOrderXYZ: return qz * qy * qx;
        case kOrderXZY: return qy * qz * qx;
        case kOrderYZX: return qx * qz * qy;
        case kOrderYXZ: return qz * qx * qy;
        case kOrderZYX: return qx * qy * qz;
        default: return qy * qx * qz;
    }
}

// In each order s is plus or minus half the sine of the middle angle, and atan2 of two
// rotation-matrix entries gives each outer angle. Near 90 degrees those entries shrink to zero, so
// the else branches use other products and set the first-applied angle to 0. In kOrderZXY, x, y, z
// of 90, 30, 10 degrees come back as 90, 20, 0.
Vector3f QuaternionToEuler(const Quaternionf& q, unsigned order)
{
    const float x = q.x, y = q.y, z = q.z, w = q.w;
    const float xx = x * x, yy = y * y, zz = z * z, ww = w * w;
    // Past this the middle rotation is within a hair of +-90 degrees and the outer two turn about
    // the same axis: one of them is set to 0 and the other takes the whole turn.
    const float kLock = 0.4999989867f;
    Vector3f e;
    switch (CheckedOrder(order))
    {
        case kOrderXYZ:
        {
            const float s = x * z - y * w;
            e.y = -ClampedAsin(2.0f * s);
            if (std::fabs(s) < kLock)
            {
                e.x = std::atan2(2.0f * (y * z + x * w), ww - xx - yy + zz);
                e.z = std::atan2(2.0f * (x * y + z * w), ww + xx - yy - zz);
            }
            else
            {
                e.x = 0.0f;
                e.z = std::atan2((x * z - y * w) * (x * w - y * z) + (y * z + x * w) * (x * z + y * w),
                                 (y * z + x * w) * (x * w - y * z) - (x * z - y * w) * (x * z + y * w));
            }
            break;
        }
        case kOrderXZY:
        {
            const float s = x * y + z * w;
            e.z = ClampedAsin(2.0f * s);
            if (std::fabs(s) < kLock)
            {
                e.x = std::atan2(2.0f * (x * w - y * z), ww - xx + yy - zz);
                e.y = std::atan2(2.0f * (y * w - x * z), ww + xx - yy - zz);
            }
            else
            {
                e.x = 0.0f;
                e.y = std::atan2((x * y + z * w) * (y * z + x * w) + (x * w - y * z) * (x * y - z * w),
                                 (x * w - y * z) * (y * z + x * w) - (x * y + z * w) * (x * y - z * w));
            }
            break;
        }
        case kOrderYZX:
        {
            const float s = x * y - z * w;
            e.z = -ClampedAsin(2.0f * s);
            if (std::fabs(s) < kLock)
            {
                e.x = std::atan2(2.0f * (y * z + x * w), ww - xx + yy - zz);
                e.y = std::atan2(2.0f * (x * z + y * w), ww + xx - yy - zz);
            }
            else
            {
                e.x = std::atan2((x * y - z * w) * (y * w - x * z) + (x * z + y * w) * (x * y + z * w),
                                 (x * z + y * w) * (y * w - x * z) - (x * y - z * w) * (x * y + z * w));
                e.y = 0.0f;
            }
            break;
        }
        case kOrderYXZ:
        {
            const float s = y * z + x * w;
            e.x = ClampedAsin(2.0f * s);
            if (std::fabs(s) < kLock)
            {
                e.y = std::atan2(2.0f * (y * w - x * z), ww - xx - yy + zz);
                e.z = std::atan2(2.0f * (z * w - x * y), ww - xx + yy - zz);
            }
            else
            {
                e.y = 0.0f;
                e.z = std::atan2((y * z + x * w) * (x * z + y * w) + (y * w - x * z) * (y * z - x * w),
                                 (y * w - x * z) * (x * z + y * w) - (y * z + x * w) * (y * z - x * w));
            }
            break;
        }
        case kOrderZYX:
        {
            const float s = x * z + y * w;
            e.y = ClampedAsin(2.0f * s);
            if (std::fabs(s) < kLock)
            {
                e.x = std::atan2(2.0f * (x * w - y * z), ww - xx - yy + zz);
                e.z = std::atan2(2.0f * (z * w - x * y), ww + xx - yy - zz);
            }
            else
            {
                e.x = std::atan2((x * z + y * w) * (x * y + z * w) + (z * w - x * y) * (x * z - y * w),
                                 (z * w - x * y) * (x * y + z * w) - (x * z + y * w) * (x * z - y * w));
                e.z = 0.0f;
            }
            break;
        }
        default: // kOrderZXY
        {
            const float s = y * z - x * w;
            e.x = -ClampedAsin(2.0f * s);
            if (std::fabs(s) < kLock)
            {
                e.y = std::atan2(2.0f * (x * z + y * w), ww - xx - yy + zz);
                e.z = std::atan2(2.0f * (x * y + z * w), ww - xx + yy - zz);
            }
            else
            {
                e.y = std::atan2((x * y + z * w) * (y * z + x * w) + (x * w - y * z) * (x * y - z * w),
                                 (x * w - y * z) * (y * z + x * w) - (x * y + z * w) * (x * y - z * w));
                e.z = 0.0f;
            }
            break;
        }
    }
    return Vector3f(WrapAngle(e.x), WrapAngle(e.y), WrapAngle(e.z));
}

// Needs a unit q, as the diagonal's 1 - 2(...) form assumes length 1. A half turn about z, (0, 0,
// 1, 0), gives the diagonal -1, -1, 1.
void QuaternionToMatrix3x3(const Quaternionf& q, Matrix3x3f& m)
{
    const float x = q.x, y = q.y, z = q.z, w = q.w;
    m.Get(0, 0) = 1.0f - 2.0f * (y * y + z * z);
    m.Get(1, 0) = 2.0f * (x * y + w * z);
    m.Get(2, 0) = 2.0f * (x * z - w * y);
    m.Get(0, 1) = 2.0f * (x * y - w * z);
    m.Get(1, 1) = 1.0f - 2.0f * (x * x + z * z);
    m.Get(2, 1) = 2.0f * (y * z + w * x);
    m.Get(0, 2) = 2.0f * (x * z + w * y);
    m.Get(1, 2) = 2.0f * (y * z - w * x);
    m.Get(2, 2) = 1.0f - 2.0f * (x * x + y * y);
}

void QuaternionToMatrix4x4(const Quaternionf& q, Matrix4x4f& m)
{
    Matrix3x3f r;
    QuaternionToMatrix3x3(q, r);
    m.FromMatrix3x3(r);
}

Quaternionf RotationMatrixToQuaternion(const Matrix3x3f& m)
{
    Quaternionf q;
    const float trace = m.Get(0, 0) + m.Get(1, 1) + m.Get(2, 2);
    // For a rotation the trace is 4w^2 - 1, so a positive one means w is large enough to divide
    // by. The identity has trace 3, giving s = 2 and w = 1.
    if (trace > 0.0f)
    {
        const float s = std::sqrt(trace + 1.0f);
        const float f = 0.5f / s;
        q.w = s * 0.5f;
        q.x = f * (m.Get(2, 1) - m.Get(1, 2));
        q.y = f * (m.Get(0, 2) - m.Get(2, 0));
        q.z = f * (m.Get(1, 0) - m.Get(0, 1));
    }
    else
    {
        // With w small, the largest of x, y and z becomes the divisor instead, found from the
        // largest diagonal entry. A half turn about y has diagonal -1, 1, -1: i = 1, the radicand
        // is 4 and q.y is 1.
        int i = 0;
        if (m.Get(1, 1) > m.Get(0, 0))
            i = 1;
        if (m.Get(2, 2) > m.Get(i, i))
            i = 2;
        const int j = (i + 1) % 3, k = (j + 1) % 3;
        // NaN entries fail the trace test and arrive here too; the negated comparison below sends
        // them to the identity.
        const float radicand = m.Get(i, i) - m.Get(j, j) - m.Get(k, k) + 1.0f;
        // Only a matrix that is not a rotation gets here with nothing to take a root of.
        if (!(radicand > 0.0f))
            return Quaternionf::identity();
        const float s = std::sqrt(radicand);
        const float f = 0.5f / s;
        q[i] = s * 0.5f;
        q.w = f * (m.Get(k, j) - m.Get(j, k));
        q[j] = f * (m.Get(j, i) + m.Get(i, j));
        q[k] = f * (m.Get(k, i) + m.Get(i, k));
    }
    return NormalizeSafe(q);
}

bool QuaternionFromForwardAndUp(const Vector3f& forward, const Vector3f& up, Quaternionf& out)
{
    // A local basis is needed because the call can write the identity into its output and still
    // fail, while out must stay untouched.
    Matrix3x3f basis;
    if (!BasisFromForwardAndUp(forward, up, basis))
        return false;
    out = RotationMatrixToQuaternion(basis);
    return true;
}

Quaternionf Slerp(const Quaternionf& q1, const Quaternionf& q2In, float t)
{
    Quaternionf q2 = q2In;
    float d = Dot(q1, q2);
    // q and -q are the same rotation, so flipping one makes the blend take the shorter arc.
    if (d < 0.0f)
    {
        q2 = -q2;
        d = -d;
    }
    // From 0.95 up (about 18 degrees or less) the sine divisor gets small, and d may round past 1,
    // where acos is undefined; Lerp avoids both. At d = 0.5 and t = 0.5 both weights are 0.577.
    if (d < 0.95f)
    {
        const float angle = std::acos(d);
        const float invSin = 1.0f / std::sin(angle);
        return (q1 * std::sin((1.0f - t) * angle) + q2 * std::sin(t * angle)) * invSin;
    }
    return Lerp(q1, q2, t);
}

Quaternionf Lerp(const Quaternionf& q1, const Quaternionf& q2In, float t)
{
    const Quaternionf q2 = Dot(q1, q2In) < 0.0f ? -q2In : q2In;
    const Quaternionf r = q1 + (q2 - q1) * t;
    // For unit inputs and t from 0 to 1 the length stays near 0.707 or above, since the dot
    // product is not negative; the identity covers zero or NaN lengths.
    const float len = Magnitude(r);
    return len > 0.0f ? r / len : Quaternionf::identity();
}

float AngleBetween(const Quaternionf& q1, const Quaternionf& q2)
{
    // The absolute value treats q and -q as equal, so the result lies between 0 and pi; the min
    // keeps rounding from pushing acos out of range.
    return 2.0f * std::acos(std::min(std::fabs(Dot(q1, q2)), 1.0f));
}
