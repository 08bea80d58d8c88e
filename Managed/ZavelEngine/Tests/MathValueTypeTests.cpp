// The managed math value types against results computed independently (MathExpected.py writes
// MathExpected.inc) and the edge cases the API fixes.
#include <gtest/gtest.h>

#include <cmath>
#include <array>
#include <cstring>
#include <limits>

#include "Managed/ZavelEngine/Math/Color.h"
#include "Managed/ZavelEngine/Math/Mathf.h"
#include "Managed/ZavelEngine/Math/Matrix4x4.h"
#include "Managed/ZavelEngine/Tests/MathTestSupport.h"
#include "Platform/Vantix/VantixCollections.h"
#include "Platform/Vantix/VantixException.h"

using namespace ZavelEngine;
using Vantix::Ref;

namespace
{
// Compares the vector, quaternion, matrix and colour types with table rows from MathExpected.inc,
// then probes their edges with literal values. Table results are mostly compared bit for bit, so
// even a reordering of float operations that changes the last digit fails. Two notions of equality
// run through the tests: the operators tolerate small differences, while EqualsObject and the
// hashes work on exact values. Range errors are observed as managed exceptions, whose class name
// RaisedClass returns.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
#include "Managed/ZavelEngine/Tests/MathExpected.inc"
} // namespace

using MathValueTypes = ManagedMathTest;

TEST_F(MathValueTypes, Vector3MagnitudeNormalisationAndHashMatchTheIndependentTable)
{
    for (const Vector3Case& c : kVector3Cases)
    {
        // Puts the row's vector into each failure message of this pass, since the checks
        // themselves print only the differing floats.
        SCOPED_TRACE(c.v.ToString());
        EXPECT_SAME_FLOAT(c.v.GetMagnitude(), c.magnitude);
        EXPECT_SAME_VECTOR3(c.v.GetNormalized(), c.normalized);
        // Normalize changes the object it is called on, so it works on a copy of the constant row.
        // Both forms must agree to the bit.
        Vector3 inPlace = c.v;
        inPlace.Normalize();
        EXPECT_SAME_VECTOR3(inPlace, c.normalized);
        EXPECT_EQ(c.v.GetHashCode(), c.hash);
    }
}

TEST_F(MathValueTypes, Vector3PairOperationsMatchTheIndependentTable)
{
    for (const Vector3PairCase& c : kVector3PairCases)
    {
        SCOPED_TRACE(c.a.ToString() + " " + c.b.ToString());
        EXPECT_SAME_FLOAT(Vector3::Dot(c.a, c.b), c.dot);
        EXPECT_SAME_FLOAT(Vector3::Angle(c.a, c.b), c.angle);
        EXPECT_SAME_FLOAT(Vector3::Distance(c.a, c.b), c.distance);
        EXPECT_SAME_VECTOR3(Vector3::Project(c.a, c.b), c.project);
        EXPECT_SAME_VECTOR3(Vector3::Lerp(c.a, c.b, 0.3f), c.lerp03);
    }
    for (const Vector2PairCase& c : kVector2PairCases)
        EXPECT_SAME_FLOAT(Vector2::Angle(c.a, c.b), c.angle) << c.a.ToString() << c.b.ToString();
    for (const Vector4HashCase& c : kVector4HashCases)
        EXPECT_EQ(c.v.GetHashCode(), c.hash) << c.v.ToString();
}

TEST_F(MathValueTypes, ToleranceOfTheEqualityOperators)
{
    // The threshold is one float step below the float nearest to 1e-10.
    EXPECT_EQ(std::nextafter(1e-10f, 0.0f), kEqualityThreshold);
    // Equality needs a squared distance strictly below the threshold: 9.9e-6 squared is about
    // 9.8e-11 and passes, 1e-5 squared reaches the limit and fails. equalXY is the expectation
    // once z is dropped, which is why rows differing only in z stay equal there.
    struct Case
    {
        Vector3 a, b;
        bool equal, notEqual, equalXY;
    } cases[] = {
        {{0, 0, 0}, {0, 0, 9.9e-6f}, true, false, true},
        {{0, 0, 0}, {0, 0, 1e-5f}, false, true, true}, // squared difference is exactly the threshold
        {{1, 2, 3}, {1, 2, 3}, true, false, true},
        {{0, 0, 0}, {kNaN, 0, 0}, false, false, false}, // NaN: both operators false
        {{0, 0, 0}, {1e-5f, 0, 0}, false, true, false},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(c.a == c.b, c.equal) << c.b.ToString();
        // Inequality has its own column because it is not the negation of ==: with a NaN both are
        // false, so neither operator can be written in terms of the other.
        EXPECT_EQ(c.a != c.b, c.notEqual) << c.b.ToString();
        // Widening adds w = 0 on both sides, so the Vector3 expectation carries over.
        EXPECT_EQ(Vector4::IsEqual(Vector4::FromVector3(c.a), Vector4::FromVector3(c.b)), c.equal);
        EXPECT_EQ(Vector2::IsEqual(Vector2::FromVector3(c.a), Vector2::FromVector3(c.b)), c.equalXY);
    }
    // Equals(object) is exact, NaN equal to NaN, and needs a boxed value of the same type.
    Vector3 withNaN(kNaN, 1, 2);
    EXPECT_TRUE(withNaN.EqualsObject(BoxOf(withNaN)));
    EXPECT_FALSE(withNaN == withNaN);
    EXPECT_FALSE(Vector3(0, 0, 0).EqualsObject(BoxOf(Vector3(0, 0, 9.9e-6f))));
    EXPECT_FALSE(Vector3(1, 2, 0).EqualsObject(BoxOf(Vector2(1, 2))));
    EXPECT_FALSE(Vector3(1, 2, 0).EqualsObject(nullptr));
    EXPECT_TRUE(Vector4(1, 2, 3, 4).EqualsObject(BoxOf(Vector4(1, 2, 3, 4))));
    EXPECT_TRUE(Vector2(1, 2).EqualsObject(BoxOf(Vector2(1, 2))));
}

TEST_F(MathValueTypes, ManagedCollectionsKeyVectorsByEqualsAndHash)
{
    auto set = Vantix::New<System::Collections::Generic::HashSet<Vector3>>();
    set->Add(Vector3(1, 2, 3));
    // The set can find this key again only because its key comparison treats NaN as equal to NaN;
    // with the == operator it could be added but not found.
    set->Add(Vector3(kNaN, 0, 0));
    EXPECT_TRUE(set->Contains(Vector3(1, 2, 3)));
    EXPECT_TRUE(set->Contains(Vector3(kNaN, 0, 0)));
    EXPECT_FALSE(set->Contains(Vector3(1, 2, 3.000001f))); // tolerant ==, exact keys
}

TEST_F(MathValueTypes, NormalisationAngleLerpAndProjectionEdges)
{
    // The length cut-off lies between these two inputs: 1e-6 is too short and becomes the zero
    // vector, 2e-5 still becomes a unit vector.
    EXPECT_SAME_VECTOR3(Vector3(0, 0, 1e-6f).GetNormalized(), Vector3(0, 0, 0));
    EXPECT_SAME_VECTOR3(Vector3::NormalizeVector(Vector3(0, 0, 2e-5f)), Vector3(0, 0, 1));
    Vector3 input(0, 3, 4);
    // The length is 5, so the parts are 3 / 5 and 4 / 5.
    EXPECT_SAME_VECTOR3(Vector3::NormalizeVector(input), Vector3(0, 0.6f, 0.8f));
    EXPECT_SAME_VECTOR3(input, Vector3(0, 3, 4)); // the static form leaves its input alone

    // Opposite and equal directions put the cosine at -1 and 1, the ends of the arccosine's
    // domain, where a rounding error beyond them would turn into NaN.
    EXPECT_EQ(Vector3::Angle(Vector3(1, 0, 0), Vector3(-1, 0, 0)), 180.0f);
    EXPECT_EQ(Vector3::Angle(Vector3(0, 0, 5), Vector3(0, 0, 5)), 0.0f);
    // A zero vector has no direction; its dot product is 0, whose arccosine is 90 degrees.
    EXPECT_EQ(Vector3::Angle(Vector3(1, 0, 0), Vector3(0, 0, 0)), 90.0f);
    EXPECT_EQ(Vector2::Angle(Vector2(0, 0), Vector2(1, 1)), 90.0f);

    const Vector3 a(1, 2, 3), b(-4, 5, 6);
    // Factors outside 0 to 1 are clamped, so 1.5 lands on b and -1 on a. Small whole numbers keep
    // this exact: 1 + (-4 - 1) * 1 = -4.
    EXPECT_SAME_VECTOR3(Vector3::Lerp(a, b, 1.5f), b);
    EXPECT_SAME_VECTOR3(Vector3::Lerp(a, b, -1.0f), a);
    EXPECT_SAME_VECTOR3(Vector3::Project(a, Vector3(0, 0, 0)), Vector3(0, 0, 0));
    // Below the Mathf epsilon (smallest normal float) the projection is zero, not a division.
    EXPECT_SAME_VECTOR3(Vector3::Project(a, Vector3(1e-20f, 0, 0)), Vector3(0, 0, 0));
    // The squared length of (1e-20, 0, 0) is 1e-40, which is below this value and so counts as
    // zero above.
    EXPECT_EQ(Mathf::Epsilon, 1.17549435e-38f);

    // The left part is taken only when it compares smaller. NaN < 1 is false, so z comes from the
    // right vector.
    EXPECT_SAME_VECTOR3(Vector3::Min(Vector3(1, -2, kNaN), Vector3(0, 5, 1)), Vector3(0, -2, 1));
    EXPECT_SAME_VECTOR3(Vector3::Max(Vector3(1, -2, 3), Vector3(0, 5, 1)), Vector3(1, 5, 3));
    // Division by zero follows IEEE.
    EXPECT_TRUE(std::isinf((Vector3(1, 0, 0) / 0.0f).x));
}

TEST_F(MathValueTypes, IndexersRaiseOutsideTheirRangeAndLeaveTheVectorUnchanged)
{
    Vector2 v2(1, 2);
    Vector3 v3(1, 2, 3);
    Vector4 v4(1, 2, 3, 4);
    v3.SetItem(2, 9);
    EXPECT_EQ(v3.GetItem(2), 9.0f);
    EXPECT_EQ(v4.GetItem(3), 4.0f);
    EXPECT_EQ(RaisedClass([&] { v3.GetItem(3); }), "IndexOutOfRangeException");
    // The lambdas capture by reference, so a write that slipped through before the exception would
    // show in the comparisons at the end.
    EXPECT_EQ(RaisedClass([&] { v3.SetItem(-1, 5); }), "IndexOutOfRangeException");
    EXPECT_EQ(RaisedClass([&] { v2.GetItem(2); }), "IndexOutOfRangeException");
    EXPECT_EQ(RaisedClass([&] { v2.SetItem(-1, 0); }), "IndexOutOfRangeException");
    EXPECT_EQ(RaisedClass([&] { v4.SetItem(4, 0); }), "IndexOutOfRangeException");
    EXPECT_EQ(RaisedClass([&] { v4.GetItem(-1); }), "IndexOutOfRangeException");
    // The 9 comes from the one valid write; the rejected ones left nothing behind.
    EXPECT_SAME_VECTOR3(v3, Vector3(1, 2, 9));
    EXPECT_TRUE(v2.EqualsValue(Vector2(1, 2)) && v4.EqualsValue(Vector4(1, 2, 3, 4)));
}

TEST_F(MathValueTypes, ConversionsBetweenVectorWidths)
{
    Vector3 v(1, 2, 3);
    EXPECT_SAME_VECTOR3(Vector2::FromVector3(v).ToVector3(), Vector3(1, 2, 0));
    Vector4 w = Vector4::FromVector3(v);
    EXPECT_EQ(w.w, 0.0f);
    // Narrowing simply drops w: the 7 is not used as a divisor.
    EXPECT_TRUE(Vector4(1, 2, 3, 7).ToVector3().EqualsValue(v));
    EXPECT_SAME_VECTOR3(Vector3(5, 6), Vector3(5, 6, 0));
    EXPECT_EQ(Vector3(1, 2, 3).ToString(), "(1.0, 2.0, 3.0)");
}

TEST_F(MathValueTypes, QuaternionProductRotationAndAngleMatchTheIndependentTable)
{
    for (const QuaternionCase& c : kQuaternionCases)
    {
        SCOPED_TRACE(c.a.ToString() + " " + c.b.ToString());
        // Quaternion products depend on the operand order, so a and b must stay as the table has
        // them.
        const Quaternion p = c.a * c.b;
        EXPECT_SAME_FLOAT(p.x, c.product.x);
        EXPECT_SAME_FLOAT(p.y, c.product.y);
        EXPECT_SAME_FLOAT(p.z, c.product.z);
        EXPECT_SAME_FLOAT(p.w, c.product.w);
        EXPECT_SAME_FLOAT(Quaternion::Angle(c.a, c.b), c.angle);
        // The same two vectors are rotated by a in each row.
        for (int i = 0; i < 2; ++i)
            EXPECT_SAME_VECTOR3(c.a * kQuaternionCaseVectors[i], c.rotated[i]);
    }
    // q and -q are one rotation; the zero quaternion leaves vectors alone.
    EXPECT_EQ(Quaternion::Angle(Quaternion::GetIdentity(), Quaternion(0, 0, 0, -1)), 0.0f);
    // With all four components zero, the products in the rotation formula vanish and the identity
    // remains.
    EXPECT_SAME_VECTOR3(Quaternion() * Vector3(1, 2, 3), Vector3(1, 2, 3));
}

TEST_F(MathValueTypes, QuaternionComparisonAtTheDotThreshold)
{
    // Unit quaternions whose dot product is exactly the float 0.999999: not equal.
    const float w = 0.999999f;
    // Chosen to give the quaternion unit length: 1 - w * w is about 2e-6, so x is about 0.0014.
    const float x = std::sqrt(1.0f - w * w);
    Quaternion tilted(x, 0, 0, w);
    // The dot product with the identity is just w. This is an assertion because the checks below
    // mean nothing unless the value hits the threshold exactly.
    ASSERT_EQ(Quaternion::Dot(Quaternion::GetIdentity(), tilted), 0.999999f);
    // Equality needs a dot product strictly above the threshold, so a value right on it counts as
    // different.
    EXPECT_TRUE(Quaternion::NotEquals(Quaternion::GetIdentity(), tilted));
    EXPECT_FALSE(Quaternion::GetIdentity() == tilted);
    EXPECT_TRUE(Quaternion::GetIdentity() == Quaternion(0, 0, 0, 1));
    EXPECT_TRUE(Quaternion(1, 2, 3, 4).EqualsObject(BoxOf(Quaternion(1, 2, 3, 4))));
    // The four numbers match, but the boxed type does not, and that alone decides.
    EXPECT_FALSE(Quaternion(1, 2, 3, 4).EqualsObject(BoxOf(Vector4(1, 2, 3, 4))));
    EXPECT_EQ(Quaternion(1.5f, -2.25f, 3, -0.5f).GetHashCode(), Vector4(1.5f, -2.25f, 3, -0.5f).GetHashCode());
}

TEST_F(MathValueTypes, MatrixProductPointsIndexingAndEquality)
{
    Matrix4x4 a, b;
    for (int i = 0; i < 16; ++i)
    {
        a.SetItem(i, kMatrixA[i]);
        b.SetItem(i, kMatrixB[i]);
    }
    const Matrix4x4 p = a * b;
    for (int i = 0; i < 16; ++i)
        EXPECT_SAME_FLOAT(p.GetItem(i), kMatrixProduct[i]) << "index " << i;
    EXPECT_SAME_VECTOR3(a.MultiplyPoint(kMatrixPoint), kMatrixAPoint);

    Matrix4x4 m = Matrix4x4::GetIdentity();
    m.m03 = 7;
    // Storage runs column by column, so row 0 of column 3 is at 0 + 3 * 4 = 12.
    EXPECT_EQ(m.GetItemRowColumn(0, 3), 7.0f); // the x translation, storage index 12
    EXPECT_EQ(m.GetItem(12), 7.0f);
    EXPECT_SAME_VECTOR3(Matrix4x4::GetIdentity().MultiplyPoint(Vector3(1, -2, 3)), Vector3(1, -2, 3));
    // The point picks up the translation, 1 + 7 = 8; the direction below ignores it.
    EXPECT_SAME_VECTOR3(m.MultiplyPoint3x4(Vector3(1, 1, 1)), Vector3(8, 1, 1));
    EXPECT_SAME_VECTOR3(m.MultiplyVector(Vector3(1, 1, 1)), Vector3(1, 1, 1));
    Matrix4x4 half = Matrix4x4::GetIdentity();
    // This makes the transformed w equal to 2, and MultiplyPoint divides by it: (2, 4, -6) becomes
    // (1, 2, -3).
    half.m33 = 2;
    EXPECT_SAME_VECTOR3(half.MultiplyPoint(Vector3(2, 4, -6)), Vector3(1, 2, -3));

    EXPECT_EQ(RaisedClass([&] { m.GetItem(16); }), "IndexOutOfRangeException");
    EXPECT_EQ(RaisedClass([&] { m.GetItem(-1); }), "IndexOutOfRangeException");
    EXPECT_EQ(RaisedClass([&] { m.SetItem(16, 0); }), "IndexOutOfRangeException");
    EXPECT_EQ(RaisedClass([&] { m.GetColumn(4); }), "IndexOutOfRangeException");

    Matrix4x4 nan = m;
    nan.m21 = kNaN;
    EXPECT_TRUE(nan.EqualsObject(BoxOf(nan)));
    EXPECT_FALSE(m.EqualsObject(BoxOf(nan)));
    // The different shifts make the hash depend on which column holds which values. Changing a
    // shift or its direction changes the hash codes.
    const int32_t expectedHash = m.GetColumn(0).GetHashCode() ^ (m.GetColumn(1).GetHashCode() << 2) ^
                                 (m.GetColumn(2).GetHashCode() >> 2) ^ (m.GetColumn(3).GetHashCode() >> 1);
    EXPECT_EQ(m.GetHashCode(), expectedHash);
}

TEST_F(MathValueTypes, ColorArithmeticAndColor32Truncation)
{
    for (const ColorCase& c : kColorCases)
    {
        SCOPED_TRACE(c.c.ToString());
        EXPECT_SAME_FLOAT(c.c.GetGrayscale(), c.grayscale);
        const Color32 b = c.c.ToColor32();
        EXPECT_EQ(b.r, c.bytes[0]);
        EXPECT_EQ(b.g, c.bytes[1]);
        EXPECT_EQ(b.b, c.bytes[2]);
        EXPECT_EQ(b.a, c.bytes[3]);
    }
    // Truncation, not rounding; a NaN channel survives the clamp and becomes 0.
    const Color32 t = Color(1.2f, -0.1f, 0.5f, 0.999f).ToColor32();
    // 0.5 * 255 = 127.5 is cut to 127 and 0.999 * 255 = 254.7 to 254, while 1.2 and -0.1 are
    // clamped first. The extra parentheses keep the commas in the braces from splitting the
    // macro's arguments.
    EXPECT_EQ((std::array<int, 4>{t.r, t.g, t.b, t.a}), (std::array<int, 4>{255, 0, 127, 254}));
    EXPECT_EQ(Color(kNaN, kInf, -kInf, 1).ToColor32().r, 0);
    EXPECT_EQ(Color(kNaN, kInf, -kInf, 1).ToColor32().g, 255);
    // Going through bytes loses precision: 0.5 returns as 127 / 255, about 0.498.
    EXPECT_EQ(Color(0.5f, 0, 0, 0).ToColor32().ToColor().r, 127.0f / 255.0f);
    EXPECT_EQ(Color32(127, 0, 0, 0).ToColor().r, 0.49803922f);

    EXPECT_TRUE((Color(1, 1, 1, 1) * 0.5f).EqualsValue(Color(0.5f, 0.5f, 0.5f, 0.5f))); // alpha scaled too
    EXPECT_TRUE(Color::Lerp(Color::GetRed(), Color::GetBlue(), 3).EqualsValue(Color::GetBlue()));
    EXPECT_EQ(Color::GetBlue().GetGrayscale(), 0.114f);
    // The three weights are rounded floats, so their sum is only required to be close to 1.
    EXPECT_NEAR(Color::GetWhite().GetGrayscale(), 1.0f, 1e-6f);
    // A gap of 1e-6 in one channel passes the tolerant operator but fails the exact comparison
    // below.
    EXPECT_TRUE(Color(0.2f, 0.3f, 0.4f, 1) == Color(0.2f, 0.3f + 1e-6f, 0.4f, 1));
    EXPECT_FALSE(Color(0.2f, 0.3f, 0.4f, 1).EqualsObject(BoxOf(Color(0.2f, 0.3f + 1e-6f, 0.4f, 1))));
    EXPECT_TRUE(Color(0.2f, 0.3f, 0.4f, 1).EqualsObject(BoxOf(Color(0.2f, 0.3f, 0.4f, 1))));
    // Alpha is 1 here and larger than any colour channel, so the result 0.9 shows that it is left
    // out.
    EXPECT_EQ(Color(0.1f, 0.9f, 0.3f, 1).GetMaxColorComponent(), 0.9f);
    EXPECT_EQ(Color(1, 2, 3, 4).GetHashCode(), Vector4(1, 2, 3, 4).GetHashCode());
    // This yellow is not (1, 1, 0): green is about 0.92 and blue about 0.016.
    EXPECT_EQ(Color::GetYellow().g, 235.0f / 255.0f);
    EXPECT_EQ(Color::GetYellow().b, 4.0f / 255.0f);
    EXPECT_EQ(Color(1, 0, 0).a, 1.0f);
    EXPECT_EQ(LayerMask::FromInt(0x104).GetValue(), 0x104);
}
