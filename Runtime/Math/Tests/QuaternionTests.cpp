/*
 * Checks the quaternion functions against independently built results: products of single-axis
 * matrices, hand-traced quarter turns, and round trips through Euler angles and matrices.
 * Conversions that may return q or -q are compared as rotations, since both signs describe the
 * same turn. Exact equality is kept for identity, fallback and untouched-output cases. Angles are
 * in radians throughout.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "Runtime/Math/Matrix3x3.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Tests/MathTestUtils.h"

using namespace mathtest;

namespace
{
// Held in double, so dividing or negating happens before the value is narrowed to float.
const double kPi = 3.14159265358979323846;
// Axis indices in the order each rotation order applies them.
const int kApplied[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 2, 0}, {1, 0, 2}, {2, 0, 1}, {2, 1, 0}};

// Multiplies each new axis rotation on the left, so the earlier one acts first on a column vector:
// order 0 applies axes 0, 1, 2 and yields Rz * Ry * Rx. The order must be 0 to 5, the rows of
// kApplied.
Matrix3x3f ReferenceEulerMatrix(const Vector3f& a, unsigned order)
{
    Matrix3x3f m;
    for (int step = 0; step < 3; ++step)
    {
        // Angles are looked up by axis, not by step: in order 2 the first turn uses a[1].
        const int axis = kApplied[order][step];
        m = AxisRotation(axis, a[axis]) * m;
    }
    return m;
}
} // namespace

// With the operands swapped, y would act first and send z to x, which the x turn leaves alone, so
// the result would be (1, 0, 0).
TEST(Quaternion, HamiltonProductAppliesRightOperandFirst)
{
    const Quaternionf qx = AxisAngleToQuaternion(Vector3f::xAxis, float(kPi / 2));
    const Quaternionf qy = AxisAngleToQuaternion(Vector3f::yAxis, float(kPi / 2));
    // x first: z -> -y; then y: -y stays -y.
    const Vector3f v = RotateVectorByQuat(qy * qx, Vector3f::zAxis);
    EXPECT_TRUE(CompareApproximately(v, Vector3f(0, -1, 0), 1e-6f)) << v.x << " " << v.y << " " << v.z;
}

// Compares matrices because their entries are products of two quaternion components, so the sign
// of the quaternion drops out.
TEST(Quaternion, EulerToQuaternionMatchesAxisRotationsInEveryOrder)
{
    Random rnd(7);
    for (unsigned order = 0; order < 6; ++order)
    {
        EXPECT_EQ(EulerToQuaternion(Vector3f::zero, order), Quaternionf::identity()) << order;
        for (int i = 0; i < 20; ++i)
        {
            // The range passes pi on both sides, so angles beyond half a turn are covered.
            const Vector3f a = rnd.Vector(-4, 4);
            Matrix3x3f m;
            QuaternionToMatrix3x3(EulerToQuaternion(a, order), m);
            EXPECT_LT(MaxDifference(m, ReferenceEulerMatrix(a, order)), 2e-6f) << order;
        }
    }
}

TEST(Quaternion, EulerRoundTripInEveryOrderIncludingGimbalLock)
{
    // The middle axis of each order: at +-90 degrees the other two turn about the same axis.
    const int middle[6] = {1, 2, 2, 0, 0, 1};
    Random rnd(11);
    for (unsigned order = 0; order < 6; ++order)
    {
        for (int i = 0; i < 40; ++i)
        {
            Vector3f a = rnd.Vector(-3, 3);
            // Cases 1, 5, 9 and so on sit at +90 degrees and 2, 6, 10 at -90, ten of each per
            // order; the other twenty stay random.
            if (i % 4 == 1)
                a[middle[order]] = float(kPi / 2);
            if (i % 4 == 2)
                a[middle[order]] = float(-kPi / 2);
            const Quaternionf q = EulerToQuaternion(a, order);
            const Vector3f e = QuaternionToEuler(q, order);
            for (int k = 0; k < 3; ++k)
            {
                // The accepted window is one full turn shifted down by 0.0001, as 2 pi is
                // 6.2831853. A rounding result of -0.00005 passes, while its wrapped form
                // 6.2831353 does not.
                EXPECT_GE(e[k], -0.0001f);
                EXPECT_LE(e[k], 6.2830853f);
            }
            // Several angle triples can describe one rotation, so e is converted back and compared
            // as a rotation instead of being matched against a.
            EXPECT_TRUE(SameRotation(EulerToQuaternion(e, order), q, 2e-5f)) << "order " << order << " case " << i;
        }
    }
}

TEST(Quaternion, EulerOfIdentityIsZeroAndNegativeAnglesWrap)
{
    for (unsigned order = 0; order < 6; ++order)
        EXPECT_EQ(QuaternionToEuler(Quaternionf::identity(), order), Vector3f::zero) << order;
    const Vector3f e = QuaternionToEuler(AxisAngleToQuaternion(Vector3f::yAxis, float(-kPi / 2)), kOrderZXY);
    // -pi/2 + 2 pi = 3 pi/2, about 4.712.
    EXPECT_NEAR(e.y, 3 * kPi / 2, 1e-5);
    EXPECT_NEAR(e.x, 0.0f, 1e-5);
    EXPECT_NEAR(e.z, 0.0f, 1e-5);
}

TEST(Quaternion, MatrixConversionRoundTripsThroughEveryBranch)
{
    // Trace positive, then half turns that make x, y and z the largest diagonal element.
    const Quaternionf cases[] = {
        AxisAngleToQuaternion(Normalize(Vector3f(1, 2, 3)), 0.7f),
        AxisAngleToQuaternion(Vector3f::xAxis, float(kPi)),
        AxisAngleToQuaternion(Vector3f::yAxis, float(kPi)),
        AxisAngleToQuaternion(Vector3f::zAxis, float(kPi)),
        AxisAngleToQuaternion(Normalize(Vector3f(1, 1, 0.2f)), 3.0f),
        Quaternionf(0.5f, 0.5f, 0.5f, -0.5f),
    };
    // The last case has w * w = 0.25, which makes the matrix trace 4 * 0.25 - 1 = 0, and its
    // negative w means the conversion may return the opposite sign.
    for (const Quaternionf& q : cases)
    {
        Matrix3x3f m;
        QuaternionToMatrix3x3(q, m);
        for (int c = 0; c < 3; ++c)
        {
            // Starts at zero, so setting one component gives a basis vector; column c of the
            // matrix must be that vector's image.
            Vector3f axis;
            axis[c] = 1.0f;
            EXPECT_TRUE(CompareApproximately(m.GetColumn(c), RotateVectorByQuat(q, axis), 1e-6f));
        }
        EXPECT_TRUE(SameRotation(RotationMatrixToQuaternion(m), q)) << q.x << " " << q.y << " " << q.z << " " << q.w;
    }
}

TEST(Quaternion, SlerpTakesTheShortWayAndKeepsUnitLength)
{
    const Quaternionf a = AxisAngleToQuaternion(Vector3f::yAxis, 0.2f);
    const Quaternionf b = AxisAngleToQuaternion(Vector3f::yAxis, 2.2f);
    EXPECT_TRUE(SameRotation(Slerp(a, b, 0.0f), a));
    EXPECT_TRUE(SameRotation(Slerp(a, b, 1.0f), b));
    EXPECT_TRUE(SameRotation(Slerp(a, b, 0.5f), AxisAngleToQuaternion(Vector3f::yAxis, 1.2f)));
    // -b is the same rotation: the result must be too.
    EXPECT_TRUE(SameRotation(Slerp(a, -b, 0.5f), AxisAngleToQuaternion(Vector3f::yAxis, 1.2f)));
    // The two inputs are one rotation with opposite signs, so each step between them must still be
    // a.
    EXPECT_TRUE(SameRotation(Slerp(a, -a, 0.3f), a));
    // Nearly equal rotations take the linear branch.
    const Quaternionf c = AxisAngleToQuaternion(Vector3f::yAxis, 0.25f);
    const Quaternionf mid = Slerp(a, c, 0.5f);
    // A plain blend of these two would have length cos(0.0125), about 0.99992, and fail this bound
    // without renormalising.
    EXPECT_NEAR(Magnitude(mid), 1.0f, 1e-6f);
    EXPECT_TRUE(SameRotation(mid, AxisAngleToQuaternion(Vector3f::yAxis, 0.225f)));
}

TEST(Quaternion, DegenerateInputsGiveNoNaN)
{
    const Quaternionf zero(0, 0, 0, 0);
    EXPECT_EQ(NormalizeSafe(zero), Quaternionf::identity());
    EXPECT_EQ(Inverse(zero), Quaternionf::identity());
    const Quaternionf s = Slerp(zero, zero, 0.5f);
    EXPECT_FALSE(std::isnan(s.x) || std::isnan(s.w));
    // The dot product here is about 1.0002, outside the domain of acos, which returns NaN for it
    // unless the value is limited first.
    EXPECT_FALSE(std::isnan(AngleBetween(Quaternionf(0, 0, 0, 1.0001f), Quaternionf(0, 0, 0, 1.0001f))));
    EXPECT_NEAR(AngleBetween(Quaternionf::identity(), AxisAngleToQuaternion(Vector3f::xAxis, 1.0f)), 1.0f, 1e-5f);
    Matrix3x3f singular;
    singular.SetZero();
    const Quaternionf q = RotationMatrixToQuaternion(singular);
    EXPECT_FALSE(std::isnan(q.x) || std::isnan(q.y) || std::isnan(q.z) || std::isnan(q.w));
}

TEST(Quaternion, FromForwardAndUpLooksAlongForward)
{
    Quaternionf q;
    // The forward vector has length sqrt(2): the caller need not normalise it.
    ASSERT_TRUE(QuaternionFromForwardAndUp(Vector3f(1, 0, 1), Vector3f::yAxis, q));
    EXPECT_TRUE(CompareApproximately(RotateVectorByQuat(q, Vector3f::zAxis), Normalize(Vector3f(1, 0, 1)), 1e-6f));
    EXPECT_TRUE(CompareApproximately(RotateVectorByQuat(q, Vector3f::yAxis), Vector3f::yAxis, 1e-6f));

    // Distinct values show that a refused call leaves the output alone. A zero forward has no
    // direction, and a forward parallel to up gives a zero cross product.
    Quaternionf untouched(1, 2, 3, 4);
    EXPECT_FALSE(QuaternionFromForwardAndUp(Vector3f::zero, Vector3f::yAxis, untouched));
    EXPECT_FALSE(QuaternionFromForwardAndUp(Vector3f::yAxis, Vector3f::yAxis, untouched));
    EXPECT_EQ(untouched, Quaternionf(1, 2, 3, 4));
}

// Valid orders are 0 to 5, so 9 must take the fallback and give exactly the same components.
TEST(Quaternion, InvalidRotationOrderFallsBackToTheTransformOrder)
{
    const Vector3f a(0.3f, 0.5f, 0.7f);
    EXPECT_EQ(EulerToQuaternion(a, 9), EulerToQuaternion(a, kOrderZXY));
}
