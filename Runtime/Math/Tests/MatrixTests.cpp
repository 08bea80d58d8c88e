/*
 * Checks the matrix and rotation functions against independent references: products summed in
 * double precision, rotations built from sine and cosine, and values worked out by hand. Many
 * tests draw inputs from a Random with a fixed seed, build a transform from translation, rotation
 * and scale, and compare by largest element gap. Several failure tests fill the output with other
 * values first, so that the zero matrix or identity found afterwards must have been written by the
 * failing call.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "Runtime/Math/Matrix3x3.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Rotation.h"
#include "Runtime/Math/Tests/MathTestUtils.h"

using namespace mathtest;

namespace
{
// Scales are at least 0.5 by default, which keeps the result invertible: its determinant is the
// product of the three scales, here 0.125 or more.
Matrix4x4f RandomTRS(Random& rnd, float minScale = 0.5f, float maxScale = 2.0f)
{
    Matrix4x4f m;
    m.SetTRS(rnd.Vector(-10, 10), rnd.Rotation(), rnd.Vector(minScale, maxScale));
    return m;
}
} // namespace

TEST(Matrix4x4, TRSEqualsTranslationTimesRotationTimesScale)
{
    Random rnd(3);
    for (int i = 0; i < 10; ++i)
    {
        const Vector3f t = rnd.Vector(-5, 5), s = rnd.Vector(0.5f, 3);
        const Quaternionf q = rnd.Rotation();
        Matrix4x4f T, R, S, trs;
        T.SetTranslate(t);
        R.SetTR(Vector3f::zero, q);
        S.SetScale(s);
        trs.SetTRS(t, q, s);
        EXPECT_LT(MaxDifference(trs, ReferenceProduct(ReferenceProduct(T, R), S)), 1e-5f);
        // The point goes through S, then R, then T.
        const Vector3f p = rnd.Vector(-1, 1);
        EXPECT_TRUE(CompareApproximately(trs.MultiplyPoint3(p), t + RotateVectorByQuat(q, Scale(s, p)), 1e-4f));

        Matrix4x4f inverseTR, tr;
        tr.SetTR(t, q);
        inverseTR.SetInverseTR(t, q);
        EXPECT_LT(MaxDifference(ReferenceProduct(tr, inverseTR), Matrix4x4f::identity), 1e-5f);
    }
}

TEST(Matrix4x4, InvertFullOfRandomMatricesGivesTheIdentityProduct)
{
    Random rnd(5);
    for (int i = 0; i < 50; ++i)
    {
        const Matrix4x4f m = rnd.General();
        Matrix4x4f inv;
        // Every draw has to invert, even a nearly singular one; the determinant test below skips
        // just the accuracy checks, where rounding error would be magnified.
        ASSERT_TRUE(Matrix4x4f::InvertFull(m, inv));
        // Tolerance scales with the conditioning; these random matrices stay well away from singular.
        const double det = m.GetDeterminant();
        if (std::fabs(det) < 0.05)
            continue;
        EXPECT_LT(MaxDifference(ReferenceProduct(m, inv), Matrix4x4f::identity), 2e-4f) << i;
        EXPECT_NEAR(det * inv.GetDeterminant(), 1.0, 1e-3) << i;
    }
}

TEST(Matrix4x4, InvertFullNeedsPivoting)
{
    // A zero on the diagonal: without row exchanges the first pivot would be 0.
    const float data[16] = {0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1, 0, 0, 1, 0};
    // The matrix swaps x with y and z with w. It is symmetric, so it reads the same by rows or by
    // columns.
    Matrix4x4f m(data), inv;
    ASSERT_TRUE(Matrix4x4f::InvertFull(m, inv));
    EXPECT_LT(MaxDifference(ReferenceProduct(m, inv), Matrix4x4f::identity), 1e-6f);
    // In place.
    ASSERT_TRUE(Matrix4x4f::InvertFull(m, m));
    // Output may alias input, so InvertFull has to finish reading the source before it overwrites
    // it.
    EXPECT_EQ(m, inv);
}

TEST(Matrix4x4, SingularMatricesInvertToZeroAndFalse)
{
    Matrix4x4f singular;
    singular.SetScale(Vector3f(1, 0, 1));
    // Starting from the identity shows that the failing call itself clears the output.
    Matrix4x4f out = Matrix4x4f::identity;
    EXPECT_FALSE(Matrix4x4f::InvertFull(singular, out));
    EXPECT_EQ(out, Matrix4x4f().SetZero());
    out.SetIdentity();
    EXPECT_FALSE(Matrix4x4f::Invert3D(singular, out));
    EXPECT_EQ(out, Matrix4x4f().SetZero());

    Matrix4x4f tiny;
    tiny.SetScale(Vector3f(1e-9f, 1e-9f, 1e-9f));
    // The determinant is about 1e-27, which a float can hold, so Invert3D must reject by a
    // threshold and not by comparing with zero.
    EXPECT_FALSE(Matrix4x4f::Invert3D(tiny, out));

    // Two equal rows.
    Matrix4x4f twoRows = Matrix4x4f::identity;
    for (int c = 0; c < 4; ++c)
        twoRows.Get(1, c) = twoRows.Get(0, c);
    EXPECT_FALSE(Matrix4x4f::InvertFull(twoRows, out));
    for (float f : out.m_Data)
        EXPECT_EQ(f, 0.0f);
}

TEST(Matrix4x4, AffineAndGeneralInversesAgree)
{
    Random rnd(9);
    for (int i = 0; i < 20; ++i)
    {
        Matrix4x4f rigid, full, affine;
        rigid.SetTR(rnd.Vector(-100, 100), rnd.Rotation());
        ASSERT_TRUE(Matrix4x4f::InvertFull(rigid, full));
        ASSERT_TRUE(Matrix4x4f::Invert3D(rigid, affine));
        // Translations reach 100, where neighbouring floats are about 7.6e-6 apart, so the bound
        // cannot be much tighter.
        EXPECT_LT(MaxDifference(full, affine), 1e-4f);

        const Matrix4x4f trs = RandomTRS(rnd);
        ASSERT_TRUE(Matrix4x4f::Invert3D(trs, affine));
        EXPECT_LT(MaxDifference(ReferenceProduct(trs, affine), Matrix4x4f::identity), 1e-5f);
    }
}

TEST(Matrix4x4, MultiplyAffineMatchesTheFullProductOnAffineMatrices)
{
    Random rnd(13);
    const Matrix4x4f a = RandomTRS(rnd), b = RandomTRS(rnd);
    Matrix4x4f out;
    Matrix4x4f::MultiplyAffine(a, b, out);
    EXPECT_LT(MaxDifference(out, ReferenceProduct(a, b)), 1e-4f);
    Matrix4x4f inPlace = a;
    // The argument goes on the right: inPlace becomes a * b.
    inPlace.MultiplyInPlace(b);
    EXPECT_LT(MaxDifference(inPlace, ReferenceProduct(a, b)), 1e-4f);
}

TEST(Matrix4x4, DeterminantAndAxisLength)
{
    Matrix4x4f m;
    m.SetScale(Vector3f(2, 3, 4));
    EXPECT_FLOAT_EQ(m.GetDeterminant(), 24.0f);
    m.SetTRS(Vector3f(1, 2, 3), AxisAngleToQuaternion(Vector3f::zAxis, 0.5f), Vector3f(2, 3, 4));
    // Rotation and translation leave the determinant at 2 * 3 * 4, and rotation keeps the X axis
    // at its scale of 2.
    EXPECT_NEAR(m.GetDeterminant(), 24.0f, 1e-4f);
    EXPECT_NEAR(m.GetAxisXLength(), 2.0f, 1e-6f);
    // Swapping two rows negates it.
    const float data[16] = {0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    EXPECT_FLOAT_EQ(Matrix4x4f(data).GetDeterminant(), -1.0f);
}

TEST(Matrix4x4, TranslateAndScalePostMultiply)
{
    Matrix4x4f m;
    m.SetTR(Vector3f(1, 2, 3), AxisAngleToQuaternion(Vector3f::yAxis, 0.4f));
    Matrix4x4f expected, t;
    t.SetTranslate(Vector3f(4, 5, 6));
    // The reference must be taken before m changes. Multiplying on the right applies the offset in
    // m's own rotated axes, ahead of its rotation.
    expected = ReferenceProduct(m, t);
    m.Translate(Vector3f(4, 5, 6));
    EXPECT_LT(MaxDifference(m, expected), 1e-5f);

    Matrix4x4f s;
    s.SetScale(Vector3f(2, 3, 4));
    expected = ReferenceProduct(m, s);
    m.Scale(Vector3f(2, 3, 4));
    EXPECT_LT(MaxDifference(m, expected), 1e-5f);

    Matrix4x4f rows;
    rows.SetRows(Vector3f(1, 2, 3), Vector3f(4, 5, 6), Vector3f(7, 8, 9));
    // Element (1, 2) tells rows from columns: a transposed fill would give 8 here.
    EXPECT_EQ(rows.Get(1, 2), 6.0f);
    EXPECT_EQ(rows.Get(2, 0), 7.0f);
    EXPECT_EQ(rows.Get(3, 3), 1.0f);
}

TEST(Matrix4x4, ProjectionsMapTheirVolumeToTheClipCube)
{
    Matrix4x4f p;
    p.SetPerspective(60.0f, 2.0f, 0.5f, 100.0f);
    // The 60 degrees are the full vertical angle, so c is the cotangent of 30 degrees, about
    // 1.732; dividing by the aspect of 2 gives 0.866 for x.
    const float c = 1.0f / std::tan(float(3.14159265358979 / 6));
    EXPECT_NEAR(p.Get(0, 0), c / 2.0f, 1e-5f);
    EXPECT_NEAR(p.Get(1, 1), c, 1e-5f);
    EXPECT_EQ(p.Get(3, 2), -1.0f);
    EXPECT_EQ(p.Get(3, 3), 0.0f);
    auto ndcZ = [&](const Matrix4x4f& m, float z) {
        const Vector4f v = m.Multiply(Vector4f(0, 0, z, 1));
        return v.z / v.w;
    };
    EXPECT_NEAR(ndcZ(p, -0.5f), -1.0f, 1e-5f);
    EXPECT_NEAR(ndcZ(p, -100.0f), 1.0f, 1e-4f);

    Matrix4x4f f;
    f.SetFrustum(-1, 1, -1, 1, 1, 10);
    EXPECT_NEAR(ndcZ(f, -1.0f), -1.0f, 1e-5f);
    EXPECT_NEAR(ndcZ(f, -10.0f), 1.0f, 1e-5f);

    Matrix4x4f o;
    o.SetOrtho(-2, 2, -1, 1, 0.1f, 10);
    // Right, top and far plane at once. No division is needed because an orthographic projection
    // leaves w at 1.
    const Vector4f corner = o.Multiply(Vector4f(2, 1, -10, 1));
    EXPECT_NEAR(corner.x, 1.0f, 1e-6f);
    EXPECT_NEAR(corner.y, 1.0f, 1e-6f);
    EXPECT_NEAR(corner.z, 1.0f, 1e-6f);
}

TEST(Matrix4x4, ClassifyMatrixScale)
{
    // The result is 0 for unit scale, 1 for other uniform scales and 2 otherwise, with zero scale
    // in the last class. Axis lengths are compared, so a mirrored (-2, 2, 2) is still uniform, and
    // deviations of 1e-6 count as none.
    struct Case { Vector3f scale; int expected; };
    const Case cases[] = {
        {Vector3f(1, 1, 1), 0},
        {Vector3f(1.000001f, 0.999999f, 1), 0},
        {Vector3f(2, 2, 2), 1},
        {Vector3f(-2, 2, 2), 1},
        {Vector3f(1, 2, 1), 2},
        {Vector3f(0, 0, 0), 2},
    };
    for (const Case& c : cases)
    {
        Matrix4x4f m;
        m.SetTRS(Vector3f(5, 6, 7), AxisAngleToQuaternion(Vector3f::xAxis, 0.3f), c.scale);
        EXPECT_EQ(ClassifyMatrixScale(m), c.expected) << c.scale.x << " " << c.scale.y << " " << c.scale.z;
    }
}

TEST(Matrix4x4, StridedBatchesTransformEveryElement)
{
    struct Vertex { Vector3f p; float pad; };
    Vertex in[3] = {{Vector3f(1, 0, 0), 7}, {Vector3f(0, 1, 0), 7}, {Vector3f(1, 2, 3), 7}};
    Vertex out[3] = {};
    Matrix4x4f m;
    m.SetTRS(Vector3f(10, 20, 30), AxisAngleToQuaternion(Vector3f::zAxis, 1.0f), Vector3f(2, 2, 2));
    ApplyAffineToPointsStrided(m, in, sizeof(Vertex), out, sizeof(Vertex), 3);
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_TRUE(CompareApproximately(out[i].p, m.MultiplyPoint3(in[i].p), 1e-5f));
        // The input padding is 7, so a batch that wrote whole vertices would show up here.
        EXPECT_EQ(out[i].pad, 0.0f);
    }
    ApplyMatrix3x3ToVectorsStrided(m, in, sizeof(Vertex), out, sizeof(Vertex), 3);
    // Directions ignore the (10, 20, 30) translation that the point batch added.
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(CompareApproximately(out[i].p, m.MultiplyVector3(in[i].p), 1e-5f));
    Vector3f packed[2] = {Vector3f(1, 0, 0), Vector3f(0, 0, 1)}, packedOut[2];
    ApplyMatrix3x3ToVectors(m, packed, packedOut, 2);
    EXPECT_TRUE(CompareApproximately(packedOut[1], m.MultiplyVector3(packed[1]), 1e-6f));
}

TEST(Matrix3x3, InvertAndNormalMatrix)
{
    Matrix3x3f m;
    m.SetScale(Vector3f(2, 4, 8));
    Matrix3x3f inv = m;
    ASSERT_TRUE(inv.Invert());
    EXPECT_FLOAT_EQ(inv.Get(1, 1), 0.25f);

    Matrix3x3f r;
    QuaternionToMatrix3x3(AxisAngleToQuaternion(Normalize(Vector3f(1, 1, 0)), 0.8f), r);
    Matrix3x3f normal = r;
    ASSERT_TRUE(normal.InvertAndTranspose());
    // A rotation's normal matrix is the rotation itself.
    EXPECT_LT(MaxDifference(normal, r), 1e-6f);

    Matrix3x3f singular;
    singular.SetScale(Vector3f(1, 1, 0));
    EXPECT_FALSE(singular.Invert());
    for (float f : singular.m_Data)
        EXPECT_EQ(f, 0.0f);
}

TEST(Rotation, BasisFromForwardAndUp)
{
    Matrix3x3f b;
    ASSERT_TRUE(BasisFromForwardAndUp(Vector3f(0, 0, 5), Vector3f(0, 2, 0), b));
    EXPECT_LT(MaxDifference(b, Matrix3x3f()), 1e-7f);
    // Up is not perpendicular to forward here: forward is kept as column 2, and up is bent to fit.
    // The determinant of 1 rules out a mirrored basis.
    ASSERT_TRUE(BasisFromForwardAndUp(Vector3f(1, 1, 0), Vector3f(0, 1, 0), b));
    EXPECT_TRUE(CompareApproximately(b.GetColumn(2), Normalize(Vector3f(1, 1, 0)), 1e-6f));
    EXPECT_NEAR(Dot(b.GetColumn(0), b.GetColumn(1)), 0.0f, 1e-6f);
    EXPECT_NEAR(b.GetDeterminant(), 1.0f, 1e-6f);

    // Rejected inputs leave the identity, never NaN.
    const Vector3f rejected[][2] = {{Vector3f::zero, Vector3f::yAxis}, {Vector3f::yAxis, Vector3f(0, 3, 0)}, {Vector3f::xAxis, Vector3f::zero}};
    for (const auto& in : rejected)
    {
        // The cases are a zero forward, an up parallel to forward and a zero up. The 9s must be
        // replaced, since the identity is written even on failure.
        b.SetScale(Vector3f(9, 9, 9));
        EXPECT_FALSE(BasisFromForwardAndUp(in[0], in[1], b));
        EXPECT_LT(MaxDifference(b, Matrix3x3f()), 0.0f + 1e-7f);
    }
}

TEST(Rotation, RotationBetweenVectorsTakesFromToTo)
{
    // Inputs are unit length. Equal and opposite pairs have a zero cross product, so it cannot
    // supply the axis; the half turn needs one chosen separately.
    const Vector3f pairs[][2] = {
        {Vector3f::xAxis, Vector3f::yAxis},
        {Normalize(Vector3f(1, 2, 3)), Normalize(Vector3f(-3, 1, 0.5f))},
        {Vector3f::zAxis, Vector3f::zAxis},
        {Vector3f::zAxis, -Vector3f::zAxis},
        {Vector3f::xAxis, -Vector3f::xAxis}, // takes the (0, 1, 0) branch
        {Normalize(Vector3f(1, 1, 1)), -Normalize(Vector3f(1, 1, 1))},
    };
    for (const auto& p : pairs)
    {
        Matrix3x3f m;
        RotationBetweenVectors(p[0], p[1], m);
        EXPECT_TRUE(CompareApproximately(m.MultiplyVector3(p[0]), p[1], 1e-5f));
        EXPECT_NEAR(m.GetDeterminant(), 1.0f, 1e-5f);
        Matrix3x3f t = m;
        t.Transpose();
        EXPECT_LT(MaxDifference(t * m, Matrix3x3f()), 1e-5f);
    }
}

TEST(Rotation, EulerToMatrixIsYTimesXTimesZ)
{
    const Vector3f a(0.3f, -1.1f, 2.0f);
    Matrix3x3f m;
    EulerToMatrix(a, m);
    // A vector is turned about Z first, then X, then Y, with angles in radians.
    const Matrix3x3f expected = AxisRotation(1, a.y) * AxisRotation(0, a.x) * AxisRotation(2, a.z);
    EXPECT_LT(MaxDifference(m, expected), 1e-6f);
    EXPECT_FLOAT_EQ(m.Get(1, 2), -std::sin(a.x));
    Matrix3x3f fromQuat;
    QuaternionToMatrix3x3(EulerToQuaternion(a, kOrderZXY), fromQuat);
    EXPECT_LT(MaxDifference(m, fromQuat), 1e-6f);
}

TEST(Rotation, NormalizeByLargestComponent)
{
    // Dividing by the largest magnitude first is what lets 1e30 work, as its square exceeds the
    // float range. The cases place the cutoff for the (0, 1, 0) fallback between 1e-6 and 2e-5,
    // and a fallback reports a max of 1.
    struct Case { Vector3f in; Vector3f unit; float max; };
    const Case cases[] = {
        {Vector3f(3, 4, 0), Vector3f(0.6f, 0.8f, 0), 4},
        {Vector3f(-3, 0, 4), Vector3f(-0.6f, 0, 0.8f), 4},
        {Vector3f(2, 2, 1), Vector3f(2.0f / 3, 2.0f / 3, 1.0f / 3), 2},
        {Vector3f(1e30f, 1e30f, 0), Vector3f(0.70710678f, 0.70710678f, 0), 1e30f},
        {Vector3f(1e-6f, 0, 0), Vector3f(0, 1, 0), 1},
        {Vector3f(0, 0, 0), Vector3f(0, 1, 0), 1},
        {Vector3f(2e-5f, 1e-6f, 0), Vector3f(1, 0, 0), 2e-5f},
    };
    for (const Case& c : cases)
    {
        float s, m, inv;
        const Vector3f unit = NormalizeByLargestComponent(c.in, s, m);
        EXPECT_TRUE(CompareApproximately(unit, c.unit, 1e-6f)) << c.in.x << " " << c.in.y << " " << c.in.z;
        EXPECT_FLOAT_EQ(m, c.max);
        NormalizeWithInverseLength(c.in, inv);
        EXPECT_FALSE(std::isnan(inv) || std::isinf(inv));
        if (Magnitude(c.in) > 0.001f && Magnitude(c.in) < 1e20f)
        {
            // The bound is relative: for (3, 4, 0) the expected 0.2 gets a tolerance of 2e-7.
            EXPECT_NEAR(inv, 1.0f / Magnitude(c.in), 1e-6f / Magnitude(c.in));
        }
    }
    float s, m, inv;
    NormalizeByLargestComponent(Vector3f::zero, s, m);
    // The returned direction is (0, 1, 0) even for zero input, so these zeros mark it as a
    // fallback.
    EXPECT_EQ(s, 0.0f);
    NormalizeWithInverseLength(Vector3f::zero, inv);
    EXPECT_EQ(inv, 0.0f);
}
