// Rect, Bounds, Ray and Plane, and the rotation and matrix conversions that go through the
// engine (Euler angles, look rotations, slerp, lerp, inverse, TRS, box tests).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Managed/ZavelEngine/Core/Object.h"
#include "Managed/ZavelEngine/Math/Geometry.h"
#include "Managed/ZavelEngine/Math/Matrix4x4.h"
#include "Managed/ZavelEngine/Tests/MathTestSupport.h"
#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Scripting/Bindings/MathBindings.h"

using namespace ZavelEngine;

class MathGeometry : public ManagedMathTest
{
protected:
    void SetUp() override
    {
        ManagedMathTest::SetUp();
        // The rotation and matrix conversions call into the engine, so its math functions must be
        // registered before a test uses them.
        RegisterMathInternalCalls();
    }
};

namespace
{
::testing::AssertionResult Near(Vector3 a, Vector3 b, float tolerance = 1e-5f)
{
    // If a component is NaN the distance is NaN too and the comparison is false, so such a vector
    // is reported as not near.
    if (Vector3::Distance(a, b) <= tolerance)
        return ::testing::AssertionSuccess();
    // Prints the raw components as well, because ToString rounds to one decimal and could show two
    // different vectors as equal.
    return ::testing::AssertionFailure() << a.ToString() << " is not near " << b.ToString() << " (" << a.x << ", " << a.y << ", " << a.z << ")";
}
bool Same(Rect a, Rect b) { return a.EqualsValue(b); }
} // namespace

TEST_F(MathGeometry, RectEdgesContainmentAndOverlap)
{
    const Rect r(0, 0, 10, 10);
    // The lower edges belong to the rectangle and the upper ones do not: 0 is inside, 10 is
    // outside.
    struct Point
    {
        Vector2 p;
        bool inside;
    } points[] = {{{0, 0}, true}, {{9.99f, 5}, true}, {{10, 5}, false}, {{5, 10}, false}, {{-0.01f, 5}, false}};
    for (const Point& c : points)
        EXPECT_EQ(r.ContainsVector2(c.p), c.inside) << c.p.ToString();
    // The z component plays no part.
    EXPECT_TRUE(r.ContainsVector3(Vector3(1, 1, -100)));
    EXPECT_FALSE(Rect(10, 0, -4, 2).ContainsVector2(Vector2(8, 1))); // negative width contains nothing

    Rect a = r, b = r;
    // Moving one edge keeps the opposite one: xMin = 4 leaves the right edge at 10, so the width
    // drops to 6. Setting xMax = 4 leaves x at 0 and makes the width 4.
    a.SetXMin(4);
    b.SetXMax(4);
    EXPECT_TRUE(Same(a, Rect(4, 0, 6, 10))) << a.ToString();
    EXPECT_TRUE(Same(b, Rect(0, 0, 4, 10))) << b.ToString();
    Rect c = r;
    // The height goes from 10 to 12 as the lower edge moves to -2, then to 3 - (-2) = 5 as the
    // upper edge moves to 3.
    c.SetYMin(-2);
    c.SetYMax(3);
    EXPECT_TRUE(Same(c, Rect(0, -2, 10, 5))) << c.ToString();
    // The negative width runs from 10 back to 6, so the ordered rectangle starts at 6 with width
    // 4. In the next case the height runs from 5 back to 0.
    EXPECT_TRUE(Same(Rect::OrderMinMax(Rect(10, 0, -4, 2)), Rect(6, 0, 4, 2)));
    EXPECT_TRUE(Same(Rect::OrderMinMax(Rect(1, 5, 2, -5)), Rect(1, 0, 2, 5)));
    EXPECT_TRUE(r.GetCenter().EqualsValue(Vector2(5, 5)));
    EXPECT_EQ(Rect(1, 2, 3, 4).GetXMax(), 4.0f);

    EXPECT_FALSE(Rect(0, 0, 1, 1).Overlaps(Rect(1, 0, 1, 1))); // touching only
    EXPECT_TRUE(Rect(0, 0, 1, 1).Overlaps(Rect(0.5f, 0.5f, 1, 1)));
    // The second rectangle covers 0.5 to 1.5 on both axes but is stored backwards, so it overlaps
    // only when the inverse is allowed.
    EXPECT_FALSE(Rect(0, 0, 1, 1).OverlapsAllowInverse(Rect(1.5f, 1.5f, -1, -1), false));
    EXPECT_TRUE(Rect(0, 0, 1, 1).OverlapsAllowInverse(Rect(1.5f, 1.5f, -1, -1), true));

    // In float, 1 + 1e-7 rounds to the next value above 1, so the two x values really differ.
    EXPECT_TRUE(Rect(1, 2, 3, 4) != Rect(1 + 1e-7f, 2, 3, 4)); // exact, unlike the vectors
    EXPECT_TRUE(Rect(1, 2, 3, 4) == Rect(1, 2, 3, 4));
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Boxed equality treats NaN as equal to itself, while the operator follows the floating-point
    // rule that NaN equals nothing.
    EXPECT_TRUE(Rect(nan, 2, 3, 4).EqualsObject(BoxOf(Rect(nan, 2, 3, 4))));
    EXPECT_FALSE(Rect(nan, 2, 3, 4) == Rect(nan, 2, 3, 4));
    // Hash field order is x, width, y, height.
    const Rect h(1.5f, -2, 3, 0.25f);
    EXPECT_EQ(h.GetHashCode(), FloatHash(1.5f) ^ (FloatHash(3) << 2) ^ (FloatHash(-2) >> 2) ^ (FloatHash(0.25f) >> 1));
}

TEST_F(MathGeometry, BoundsArithmeticAndTheBoxInternalCalls)
{
    // The second argument is the full size; the extents are half of it.
    Bounds box(Vector3(0, 0, 0), Vector3(2, 2, 2));
    EXPECT_TRUE(box.GetExtents().EqualsValue(Vector3(1, 1, 1)));
    // On x the box grows from -1..1 to -1..3, so the centre moves to 1 and the extent becomes 2.
    // The other axes already contain the point.
    box.Encapsulate(Vector3(3, 0, 0));
    EXPECT_TRUE(box.GetCenter().EqualsValue(Vector3(1, 0, 0))) << box.ToString();
    EXPECT_TRUE(box.GetExtents().EqualsValue(Vector3(2, 1, 1))) << box.ToString();
    EXPECT_TRUE(box.GetSize().EqualsValue(Vector3(4, 2, 2)));
    EXPECT_TRUE(box.GetMin().EqualsValue(Vector3(-1, -1, -1)));

    // Boundaries included.
    EXPECT_TRUE(box.Contains(Vector3(3, 1, -1)));
    EXPECT_TRUE(box.Contains(Vector3(1, 0, 0)));
    EXPECT_FALSE(box.Contains(Vector3(3.001f, 0, 0)));
    // Every comparison with NaN is false, so the point counts as outside.
    EXPECT_FALSE(box.Contains(Vector3(0, 0, std::numeric_limits<float>::quiet_NaN())));

    float distance = -1;
    // The ray starts at x = -5 and enters at the face x = -1, 4 units on.
    EXPECT_TRUE(box.IntersectRay(Ray(Vector3(-5, 0, 0), Vector3(1, 0, 0)), distance));
    EXPECT_EQ(distance, 4.0f);
    // From inside, or along a face: the entry lies behind the origin.
    EXPECT_TRUE(box.IntersectRay(Ray(Vector3(1, 0, 0), Vector3(0, 1, 0)), distance));
    // Going up from y = 0, the entry face y = -1 lies one unit back. A negative distance therefore
    // comes with a true result when the origin is inside.
    EXPECT_EQ(distance, -1.0f);
    EXPECT_TRUE(box.IntersectRay(Ray(Vector3(1, 0, 1), Vector3(1, 0, 0)), distance));
    EXPECT_EQ(distance, -2.0f);
    EXPECT_TRUE(box.IntersectRay(Ray(Vector3(3, 0, 0), Vector3(1, 0, 0)), distance)); // leaving through a face
    EXPECT_EQ(distance, -4.0f);
    EXPECT_FALSE(box.IntersectRay(Ray(Vector3(-5, 0, 0), Vector3(-1, 0, 0)), distance)); // pointing away
    EXPECT_FALSE(box.IntersectRay(Ray(Vector3(-5, 3, 0), Vector3(1, 0, 0)), distance));  // parallel, outside
    EXPECT_TRUE(box.IntersectRay(Ray(Vector3(-5, -5, 0), Vector3(1, 1, 0)), distance));
    // The ray has to cover 4 units on x and 4 on y to reach the corner (-1, -1), and its direction
    // has unit length, so the distance is the square root of 16 + 16.
    EXPECT_NEAR(distance, std::sqrt(32.0f), 1e-5f);

    Bounds same(Vector3(1, 0, 0), Vector3(4, 2, 2));
    EXPECT_TRUE(box == same);
    EXPECT_TRUE(box.EqualsObject(BoxOf(same)));
    EXPECT_EQ(box.GetHashCode(), Vector3(1, 0, 0).GetHashCode() ^ (Vector3(2, 1, 1).GetHashCode() << 2));
    Bounds close(Vector3(1, 0, 1e-6f), Vector3(4, 2, 2));
    // The operator allows a small difference such as 1e-6, while boxed equality compares exactly.
    EXPECT_TRUE(box == close);
    EXPECT_FALSE(box.EqualsObject(BoxOf(close)));
}

TEST_F(MathGeometry, RaysAndPlanes)
{
    // The direction is normalized on construction, so its length of 5 is lost and GetPoint(2)
    // moves 2 units, from z = 3 to z = 5.
    const Ray ray(Vector3(1, 2, 3), Vector3(0, 0, 5));
    EXPECT_TRUE(ray.GetDirection().EqualsValue(Vector3(0, 0, 1)));
    EXPECT_TRUE(ray.GetPoint(2).EqualsValue(Vector3(1, 2, 5)));
    // A direction this short is not scaled up to unit length but becomes zero.
    EXPECT_TRUE(Ray(Vector3(), Vector3(0, 1e-5f, 0)).GetDirection().EqualsValue(Vector3()));
    EXPECT_EQ(ray.ToString(), "Origin: (1.0, 2.0, 3.0), Dir: (0.0, 0.0, 1.0)");

    const Plane ground(Vector3(0, 2, 0), Vector3(0, 1, 0)); // normal scaled by 2: distance uses it raw
    EXPECT_TRUE(ground.GetNormal().EqualsValue(Vector3(0, 1, 0)));
    // Minus the dot product of the given normal and the point: -(2 * 1) = -2, where the unit
    // normal would have given -1.
    EXPECT_EQ(ground.GetDistance(), -2.0f);
    const Plane unit(Vector3(0, 1, 0), Vector3(0, 1, 0));
    float enter = -1;
    EXPECT_TRUE(unit.Raycast(Ray(Vector3(0, 5, 0), Vector3(0, -1, 0)), enter));
    EXPECT_EQ(enter, 4.0f);
    // Set back to -1 so that the 0 expected below shows that the call wrote it even though it
    // returned false.
    enter = -1;
    EXPECT_FALSE(unit.Raycast(Ray(Vector3(0, 5, 0), Vector3(1, 0, 0)), enter)); // parallel
    EXPECT_EQ(enter, 0.0f);
    EXPECT_FALSE(unit.Raycast(Ray(Vector3(3, 1, 0), Vector3(0, -1, 0)), enter)); // starts on the plane
    EXPECT_EQ(enter, 0.0f);
    EXPECT_FALSE(unit.Raycast(Ray(Vector3(0, 5, 0), Vector3(0, 1, 0)), enter)); // behind: still written
    // The plane is 4 units behind the origin. A caller must go by the return value, since the
    // distance is filled in on failure too.
    EXPECT_EQ(enter, -4.0f);
}

TEST_F(MathGeometry, EulerAnglesLookRotationsAndInterpolationThroughTheEngine)
{
    // About y by 90 degrees turns +z into +x.
    const Quaternion y90 = Quaternion::FromEulerDegrees(0, 90, 0);
    EXPECT_TRUE(Near(y90 * Vector3(0, 0, 1), Vector3(1, 0, 0)));
    EXPECT_NEAR(Quaternion::Angle(Quaternion::GetIdentity(), y90), 90.0f, 1e-3f);
    EXPECT_TRUE(Near(y90.GetEulerAngles(), Vector3(0, 90, 0), 1e-3f));
    // z first, then x, then y.
    const Quaternion zxy = Quaternion::FromEulerVector(Vector3(90, 90, 90));
    // The rightmost factor acts first, so z stands last in the product.
    const Quaternion composed = Quaternion::FromEulerDegrees(0, 90, 0) * Quaternion::FromEulerDegrees(90, 0, 0) *
                                Quaternion::FromEulerDegrees(0, 0, 90);
    EXPECT_NEAR(Quaternion::Angle(zxy, composed), 0.0f, 0.2f); // float acos near 1 is coarse

    const Quaternion look = Quaternion::LookRotation(Vector3(1, 0, 0));
    EXPECT_TRUE(Near(look * Vector3(0, 0, 1), Vector3(1, 0, 0)));
    EXPECT_TRUE(Near(look * Vector3(0, 1, 0), Vector3(0, 1, 0)));
    // Forward along up: no basis from forward and up, so the plain from-to rotation.
    const Quaternion lookUp = Quaternion::LookRotation(Vector3(0, 3, 0));
    EXPECT_TRUE(Near(lookUp * Vector3(0, 0, 1), Vector3(0, 1, 0)));
    Quaternion set;
    set.SetLookRotation(Vector3(1, 0, 0));
    EXPECT_TRUE(set.EqualsValue(look));

    // Has to exist before the call whose message it is to count.
    ReportedMessages log;
    const Quaternion zero = Quaternion::LookRotation(Vector3());
    EXPECT_TRUE(zero.EqualsValue(Quaternion::GetIdentity()));
    EXPECT_EQ(log.Count("Look rotation viewing vector is zero"), 1);

    // Just x, y and z change sign; nothing is divided by the length, which shows because this
    // quaternion is not of unit length.
    EXPECT_TRUE(Quaternion::Inverse(Quaternion(1, 2, 3, 4)).EqualsValue(Quaternion(-1, -2, -3, 4)));
    const Quaternion q = Quaternion::FromEulerDegrees(10, 20, 30);
    // The same rotation as q with all signs flipped. Without the negation inside Lerp, the halfway
    // point would be the zero quaternion.
    const Quaternion minusQ(-q.x, -q.y, -q.z, -q.w);
    const Quaternion lerped = Quaternion::Lerp(q, minusQ, 0.5f); // b is negated first
    EXPECT_NEAR(Quaternion::Dot(lerped, q), 1.0f, 1e-6f);
    EXPECT_NEAR(Quaternion::Angle(Quaternion::Slerp(Quaternion::GetIdentity(), y90, 0.5f), Quaternion::FromEulerDegrees(0, 45, 0)), 0.0f, 0.2f);
    EXPECT_NEAR(Quaternion::Angle(Quaternion::Slerp(Quaternion::GetIdentity(), y90, 7.0f), y90), 0.0f, 0.2f); // t clamped
}

TEST_F(MathGeometry, MatrixInverseAndTRSThroughTheEngine)
{
    const Matrix4x4 trs = Matrix4x4::TRS(Vector3(1, 2, 3), Quaternion::FromEulerDegrees(0, 90, 0), Vector3(2, 2, 2));
    // Scale, then rotation, then translation: (0, 0, 1) becomes (0, 0, 2), turns into (2, 0, 0)
    // and moves to (3, 2, 3).
    EXPECT_TRUE(Near(trs.MultiplyPoint3x4(Vector3(0, 0, 1)), Vector3(3, 2, 3)));
    // The translation sits in the last column.
    EXPECT_EQ(trs.GetItemRowColumn(0, 3), 1.0f);
    const Matrix4x4 inverse = trs.Inverse();
    EXPECT_TRUE(Near(inverse.MultiplyPoint3x4(Vector3(3, 2, 3)), Vector3(0, 0, 1)));
    const Matrix4x4 product = trs * inverse;
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(product.GetItem(i), Matrix4x4::GetIdentity().GetItem(i), 1e-5f) << i;
    // A singular matrix still produces a result, whatever the inversion left.
    Matrix4x4::InverseOf(Matrix4x4::GetZero());
}

TEST_F(MathGeometry, CombineInstanceStoresTheMeshInstanceId)
{
    CombineInstance c;
    c.SetMesh(nullptr);
    EXPECT_EQ(c.GetMeshInstanceID(), 0);
    Matrix4x4 m = Matrix4x4::GetIdentity();
    // Makes the matrix differ from the identity, so the comparison below shows that the value set
    // is the one returned.
    m.m13 = 5;
    c.SetTransform(m);
    EXPECT_TRUE(c.GetTransform().EqualsValue(m));
    // Pins the memory layout: the transform has to start at byte 8.
    EXPECT_EQ(offsetof(CombineInstance, m_Transform), 8u);

    // A live mesh stores its id; once its native object is gone it stores 0.
    int native = 0;
    Vantix::Ref<Vantix::EngineObjectWrapper> mesh = Vantix::New<ZavelEngine::Object>();
    mesh->m_InstanceID = 42;
    // Any non-null address makes the wrapper count as alive.
    mesh->m_CachedPtr = &native;
    c.SetMesh(mesh);
    EXPECT_EQ(c.GetMeshInstanceID(), 42);
    mesh->m_CachedPtr = nullptr;
    // The id is taken when the mesh is set, so it has to be set again for the dead wrapper to be
    // noticed; m_InstanceID itself is still 42.
    c.SetMesh(mesh);
    EXPECT_EQ(c.GetMeshInstanceID(), 0);
}
