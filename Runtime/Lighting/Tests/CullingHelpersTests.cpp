// The shared geometry: box and plane tests at their boundaries, packed planes against the
// plain form, rays, frustum corners and slice spheres, clipping and polygon clean-up.
#include "Runtime/Lighting/CullingHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

// Sharing a face is the case that separates the tests: Intersects needs real overlap, while
// IntersectsInclusive and the containment tests accept contact. Results that need no rotation are
// compared exactly; the rotated boxes need a tolerance.
TEST(CullingHelpers, BoxesAtTheirBoundaries)
{
    const AABB a(Vector3f(0, 0, 0), Vector3f(1, 1, 1));
    const AABB touching(Vector3f(2, 0, 0), Vector3f(1, 1, 1));
    EXPECT_FALSE(Intersects(a, touching));
    EXPECT_TRUE(IntersectsInclusive(a, touching));
    EXPECT_TRUE(IsInside(AABB(Vector3f(0.5f, 0, 0), Vector3f(0.5f, 1, 1)), a)); // touching inside
    EXPECT_FALSE(IsInside(touching, a));
    EXPECT_TRUE(AABBContains(a, Vector3f(1, -1, 1)));
    EXPECT_FALSE(AABBContains(a, Vector3f(1.001f, 0, 0)));

    // Intersection also accepts contact and returns a box of zero thickness: one box ends at x = 1
    // and the other starts there, so min and max are both 1.
    MinMaxAABB overlap;
    ASSERT_TRUE(Intersection(ToMinMax(a), ToMinMax(touching), overlap));
    EXPECT_EQ(overlap.m_Min.x, 1.0f);
    EXPECT_EQ(overlap.m_Max.x, 1.0f);
    EXPECT_FALSE(Intersects(ToMinMax(a), ToMinMax(AABB(Vector3f(0, 3, 0), Vector3f(1, 1, 1)))));

    float sq = 0;
    // The point is 2 past the x face, 1 past the z face and level with the box in y, so the
    // squared distance is 4 + 1. ClosestPoint reports the same square through its last argument,
    // and a point inside comes back unchanged.
    EXPECT_EQ(SqrDistance(Vector3f(3, 0, 2), a), 4.0f + 1.0f);
    EXPECT_EQ(ClosestPoint(Vector3f(3, 0, 2), a, sq), Vector3f(1, 0, 1));
    EXPECT_EQ(sq, 5.0f);
    EXPECT_EQ(ClosestPoint(Vector3f(0.5f, 0, 0), a, sq), Vector3f(0.5f, 0, 0));

    // A 90-degree turn about z swaps the x and y extents.
    Matrix4x4f m;
    m.SetTR(Vector3f(5, 0, 0), Quaternionf(0, 0, 0.70710677f, 0.70710677f));
    // The centre (1, 0, 0) turns to (0, 1, 0) and then moves to (5, 1, 0); the extents (2, 1, 3)
    // become (1, 2, 3).
    const AABB turned = TransformByMatrix(AABB(Vector3f(1, 0, 0), Vector3f(2, 1, 3)), m);
    EXPECT_NEAR(turned.m_Center.y, 1.0f, 1e-5f);
    EXPECT_NEAR(turned.m_Extent.x, 1.0f, 1e-5f);
    EXPECT_NEAR(turned.m_Extent.y, 2.0f, 1e-5f);
    // A quarter turn only permutes the extents, so going there and back restores the box. At a
    // slanted angle the enclosing box would grow on each step and this check would not hold.
    const AABB back = InverseTransformByPose(TransformByPose(AABB(Vector3f(1, 2, 3), Vector3f(1, 2, 3)), Vector3f(4, 5, 6),
                                                                     Quaternionf(0, 0, 0.70710677f, 0.70710677f)),
                                                 Vector3f(4, 5, 6), Quaternionf(0, 0, 0.70710677f, 0.70710677f));
    EXPECT_NEAR(back.m_Center.z, 3.0f, 1e-5f);
    EXPECT_NEAR(back.m_Extent.y, 2.0f, 1e-5f);
}

TEST(CullingHelpers, PlanesRejectOnlyBoxesWhollyBehind)
{
    const AABB box(Vector3f(0, 0, 0), Vector3f(1, 1, 1));
    const CullingPlane touching(Vector3f(1, 0, 0), 1.0f); // x >= -1: the box's face lies on it
    const CullingPlane behind(Vector3f(1, 0, 0), -1.5f);   // x >= 1.5
    EXPECT_TRUE(IntersectAABBPlanes(box, &touching, 1));
    EXPECT_FALSE(IntersectAABBPlanes(box, &behind, 1));
    EXPECT_TRUE(IntersectAABBPlanes(box, &behind, 0));
    // Bit i of the mask selects planes[i]: 0b101 takes the two touching planes, 0b110 brings in
    // the rejecting one, and an empty mask, like a count of 0, rejects nothing. The origin is 1 in
    // front of the touching planes and 1.5 behind the other, hence the 1.5 below.
    const CullingPlane planes[3] = {touching, behind, touching};
    EXPECT_TRUE(IntersectAABBPlanesMasked(box, planes, 0b101));
    EXPECT_FALSE(IntersectAABBPlanesMasked(box, planes, 0b110));
    EXPECT_TRUE(IntersectAABBPlanesMasked(box, planes, 0));
    EXPECT_EQ(DistanceBehindPlanes(Vector3f(0, 0, 0), planes, 3), 1.5f);

    CullingPlane six[6];
    for (int i = 0; i < 6; ++i)
        six[i] = CullingPlane(Vector3f(0, 0, 1), float(i));
    PackedPlanes packed[2];
    // Planes are stored in groups of four, so six become two groups and the count returned is 8.
    // The last slot holds a copy of plane 5, which cannot change a result because that plane is
    // tested anyway.
    ASSERT_EQ(PackPlanes(six, 6, packed), 8);
    EXPECT_EQ(packed[1].d[0], 4.0f);
    EXPECT_EQ(packed[1].d[1], 5.0f);
    EXPECT_EQ(packed[1].d[3], 5.0f);

    // The packed test agrees with the plain one on random frusta and boxes.
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> u(-10, 10);
    for (int trial = 0; trial < 200; ++trial)
    {
        Matrix4x4f proj, view, clip;
        proj.SetPerspective(30 + u(rng) * 2, 1.5f, 0.5f, 40);
        view.SetTR(Vector3f(u(rng), u(rng), u(rng)), Quaternionf(0, 0, 0, 1));
        clip = proj * view;
        CullingPlane frustum[6];
        ExtractProjectionPlanes(clip, frustum);
        PackedPlanes p[2];
        const int n = PackPlanes(frustum, 6, p);
        const AABB b(Vector3f(u(rng), u(rng), u(rng) * 3), Vector3f(std::fabs(u(rng)) * 0.3f, 1, 1));
        EXPECT_EQ(IntersectAABBPackedPlanes(b, p, n), IntersectAABBFrustum(b, frustum));
        const CullingSphere s{b.m_Center, 1.0f};
        // The sphere passes if its centre is no more than one radius behind each plane. The packed
        // side runs over the padded count n, so the copied planes take part there.
        bool plain = true;
        for (const CullingPlane& f : frustum)
            plain = plain && f.DistanceTo(s.center) >= -s.radius;
        EXPECT_EQ(IntersectSpherePackedPlanes(s, p, n), plain);
    }
}

TEST(CullingHelpers, Rays)
{
    float t = 0;
    const CullingPlane floor(Vector3f(0, 1, 0), 0.0f);
    EXPECT_FALSE(IntersectRayPlane(Vector3f(0, 1, 0), Vector3f(1, 1e-7f, 0), floor, t));
    ASSERT_TRUE(IntersectRayPlane(Vector3f(0, 2, 0), Vector3f(0, -1, 0), floor, t));
    EXPECT_EQ(t, 2.0f);
    EXPECT_FALSE(IntersectRayPlane(Vector3f(0, 2, 0), Vector3f(0, 1, 0), floor, t));
    Vector3f hit;
    EXPECT_FALSE(IntersectSegmentPlane(Vector3f(0, 2, 0), Vector3f(0, 1, 0), floor, hit));
    // The second argument is the segment's end point, not a direction: y runs from 2 to -2, so the
    // floor is crossed halfway, at z = 2. The segment above ends at y = 1 and does not get there.
    ASSERT_TRUE(IntersectSegmentPlane(Vector3f(0, 2, 0), Vector3f(0, -2, 4), floor, hit));
    EXPECT_EQ(hit, Vector3f(0, 0, 2));

    float tNear = 0, tFar = 0;
    const AABB box(Vector3f(5, 0, 0), Vector3f(1, 1, 1));
    // The box spans x = 4 to 6, which are the entry and exit distances. The two misses below run
    // beside the box at y = 2 and away from it, where a crossing would need a negative t.
    ASSERT_TRUE(IntersectRayAABB(Vector3f(0, 0, 0), Vector3f(1, 0, 0), box, tNear, tFar));
    EXPECT_EQ(tNear, 4.0f);
    EXPECT_EQ(tFar, 6.0f);
    EXPECT_FALSE(IntersectRayAABB(Vector3f(0, 2, 0), Vector3f(1, 0, 0), box, tNear, tFar));
    EXPECT_FALSE(IntersectRayAABB(Vector3f(0, 0, 0), Vector3f(-1, 0, 0), box, tNear, tFar));

    ASSERT_TRUE(IntersectRayTriangle(Vector3f(0.2f, 0.2f, 5), Vector3f(0, 0, -1), Vector3f(0, 0, 0), Vector3f(1, 0, 0),
                                     Vector3f(0, 1, 0), t));
    EXPECT_EQ(t, 5.0f);
    EXPECT_FALSE(IntersectRayTriangle(Vector3f(0.8f, 0.8f, 5), Vector3f(0, 0, -1), Vector3f(0, 0, 0), Vector3f(1, 0, 0),
                                      Vector3f(0, 1, 0), t));
}

TEST(CullingHelpers, FrustumCornersAndSliceSpheres)
{
    Matrix4x4f proj, inverse;
    proj.SetPerspective(60, 1.0f, 1, 10);
    Matrix4x4f::InvertFull(proj, inverse);
    Vector3f corners[8];
    GetFrustumCorners(inverse, corners);
    EXPECT_NEAR(corners[0].z, -1.0f, 1e-4f); // near plane, looking down -z
    EXPECT_NEAR(corners[6].z, -10.0f, 1e-3f);
    // The half angle is 30 degrees, so at depth 10 the half-height is 10 * tan(30), about 5.77,
    // and an aspect of 1 makes the half-width the same.
    EXPECT_NEAR(corners[6].x, 10.0f * std::tan(3.14159265f / 6), 1e-3f);

    Matrix4x4f degenerate;
    degenerate.SetZero();
    GetFrustumCorners(degenerate, corners);
    EXPECT_EQ(corners[3], Vector3f(0, 0, 0));

    // Slices of wide and narrow frusta: every corner lies in the sphere.
    for (float fov : {20.0f, 60.0f, 120.0f})
        for (float far : {2.0f, 30.0f})
        {
            proj.SetPerspective(fov, 1.7f, 0.3f, 100);
            Matrix4x4f::InvertFull(proj, inverse);
            Vector3f all[8], slice[8];
            GetFrustumCorners(inverse, all);
            LerpFrustumCorners(all, slice, 0.0f, far / 100.0f);
            const CullingSphere s = GetFrustumSliceBoundingSphere(slice);
            for (const Vector3f& c : slice)
                EXPECT_LE(Magnitude(c - s.center), s.radius * 1.0001f + 1e-4f) << fov << " " << far;
        }
}

TEST(CullingHelpers, ClippingAndPolygonCleanUp)
{
    std::vector<Vector3f> square = {Vector3f(0, 0, 0), Vector3f(1, 0, 0), Vector3f(1, 1, 0), Vector3f(0, 1, 0)};
    std::vector<Vector3f> out, caps;
    // The plane keeps x >= 0.5. The corners at x = 1 stay and two cut points at x = 0.5 join them,
    // so out has 4 points and caps the 2 new ones.
    ASSERT_TRUE(ClipPolygonByPlane(square, CullingPlane(Vector3f(1, 0, 0), -0.5f), out, caps));
    ASSERT_EQ(out.size(), 4u);
    EXPECT_EQ(caps.size(), 2u);
    for (const Vector3f& v : out)
        EXPECT_GE(v.x, 0.5f - 1e-6f);
    EXPECT_FALSE(ClipPolygonByPlane(square, CullingPlane(Vector3f(1, 0, 0), -2.0f), out, caps));
    // Both points are on the kept side, so it is the count below three that makes this fail.
    EXPECT_FALSE(ClipPolygonByPlane({Vector3f(), Vector3f(1, 0, 0)}, CullingPlane(Vector3f(1, 0, 0), 0), out, caps));

    // Screen bounds of clipped faces equal bounds grown from each face's ClipPolygonByPlane, to
    // the bit: random faces of 3 to 20 points (the small ones clip on the stack, the larger ones
    // through vectors), cut by planes through them, under a perspective projection.
    Matrix4x4f proj;
    proj.SetPerspective(60, 1.5f, 0.3f, 500);
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> coord(-10, 10);
    for (int round = 0; round < 200; ++round)
    {
        int counts[3];
        std::vector<Vector3f> points;
        for (int& n : counts)
        {
            n = 3 + int(rng() % 18);
            // A convex face: points on an ellipse in a plane tilted toward the camera.
            const Vector3f centre(coord(rng), coord(rng), coord(rng) - 20);
            const Vector3f u(coord(rng), coord(rng), 0), v(0, coord(rng), coord(rng));
            for (int k = 0; k < n; ++k)
            {
                const float a = 6.2831853f * float(k) / float(n);
                points.push_back(centre + u * (0.3f * std::cos(a)) + v * (0.3f * std::sin(a)));
            }
        }
        const CullingPlane plane(Normalize(Vector3f(coord(rng), coord(rng), coord(rng))), coord(rng) * 0.5f);
        MinMaxAABB got, want;
        CalculateClippedPolygonScreenBounds(points.data(), counts, 3, plane, proj, got);
        const Vector3f* face = points.data();
        for (int n : counts)
        {
            std::vector<Vector3f> clipped, cut;
            ClipPolygonByPlane(std::vector<Vector3f>(face, face + n), plane, clipped, cut);
            face += n;
            for (const Vector3f& p : clipped)
            {
                const Vector4f c = proj.Multiply(Vector4f(p.x, p.y, p.z, 1.0f));
                // A point with w near zero has no usable quotient and counts as the origin. The
                // expected bounds need the same rule as the function under test, since they are
                // compared byte by byte.
                want.Encapsulate(std::fabs(c.w) <= 1e-7f ? Vector3f(0, 0, 0) : Vector3f(c.x / c.w, c.y / c.w, c.z / c.w));
            }
        }
        want.m_Min.x = std::max(want.m_Min.x, -1.0f);
        want.m_Min.y = std::max(want.m_Min.y, -1.0f);
        want.m_Max.x = std::min(want.m_Max.x, 1.0f);
        want.m_Max.y = std::min(want.m_Max.y, 1.0f);
        ASSERT_EQ(memcmp(&got, &want, sizeof(got)), 0) << "round " << round;
    }

    // A slice inside the box, toward a light straight down: each point also lands on the floor.
    Vector3f slice[8];
    GetAABBVertices(AABB(Vector3f(0, 0, 0), Vector3f(1, 1, 1)), slice);
    // GetAABBVertices numbers the corners like a grid; swapping 2 with 3 and 6 with 7 makes each
    // group of four run round its face.
    const Vector3f order[8] = {slice[0], slice[1], slice[3], slice[2], slice[4], slice[5], slice[7], slice[6]};
    std::vector<Vector3f> points;
    ClipSliceToBoxTowardLight(order, Vector3f(0, -1, 0), ToMinMax(AABB(Vector3f(0, 0, 0), Vector3f(5, 5, 5))), points);
    ASSERT_FALSE(points.empty());
    // The slice itself stops at y = 1, so a point at y = 5 shows that it was extended against the
    // direction passed, up to the top of the box.
    bool reachedTop = false;
    for (const Vector3f& p : points)
        reachedTop = reachedTop || std::fabs(p.y - 5.0f) < 1e-4f;
    EXPECT_TRUE(reachedTop);

    // (1, 0) and (0, 1) sit in the middle of straight edges. The second is the last point, so
    // finding it means looking across the wrap to the first one.
    std::vector<Vector2f> polygon = {Vector2f(0, 0), Vector2f(1, 0), Vector2f(2, 0), Vector2f(2, 2), Vector2f(0, 2), Vector2f(0, 1)};
    const std::vector<std::vector<Vector2f>> list = {{Vector2f(5, 5)}, polygon};
    RemoveCollinearPoints(polygon);
    ASSERT_EQ(polygon.size(), 4u);
    EXPECT_EQ(polygon[0].x, 0.0f);
    EXPECT_EQ(polygon[1].x, 2.0f);
    // The copy is simplified; the list keeps its points.
    const std::vector<Vector2f> copy = CopySimplifiedPolygon(list, 1);
    ASSERT_EQ(copy.size(), 4u);
    EXPECT_EQ(copy[1].x, 2.0f);
    EXPECT_EQ(list[1].size(), 6u);
    EXPECT_TRUE(CopySimplifiedPolygon(list, 2).empty());

    Matrix4x4f light;
    Vector3f pyramid[5];
    // With a cotangent of 1 the half angle is 45 degrees, so at range 10 the base reaches 10 to
    // each side. Points 1 and 3 are opposite corners of it.
    GetSpotLightPyramid(light, 10, 1.0f, pyramid);
    EXPECT_EQ(pyramid[1], Vector3f(-10, -10, 10));
    EXPECT_EQ(pyramid[3], Vector3f(10, 10, 10));
}

TEST(CullingHelpers, TransformedBoxAgainstSphere)
{
    const AABB box(Vector3f(0, 0, 0), Vector3f(1, 1, 1));
    const Vector3f scaled[3] = {Vector3f(2, 0, 0), Vector3f(0, 2, 0), Vector3f(0, 0, 2)};
    // Scaled by 2 the box reaches x = 2; a unit sphere at 2.9 touches it, at 3.1 not. With a
    // uniform scale (flag 0) the box is given at its world size and the axes only turn it.
    const AABB worldSized(Vector3f(0, 0, 0), Vector3f(2, 2, 2));
    // The first case carries the scale of 2 in its axes, the second in the box. Both reach x = 2,
    // so both leave a gap of 0.9 to the first sphere and 1.1 to the second, either side of the
    // radius 1.
    const struct
    {
        const AABB& box;
        int flags;
    } cases[] = {{box, 2}, {worldSized, 1}};
    for (const auto& c : cases)
    {
        EXPECT_TRUE(IntersectTransformedAABBSphere(c.box, scaled, Vector3f(0, 0, 0), c.flags, CullingSphere{Vector3f(2.9f, 0, 0), 1}))
            << c.flags;
        EXPECT_FALSE(IntersectTransformedAABBSphere(c.box, scaled, Vector3f(0, 0, 0), c.flags, CullingSphere{Vector3f(3.1f, 0, 0), 1}))
            << c.flags;
    }
    // Skewed axes: the box's own frame is not orthogonal.
    const Vector3f skewed[3] = {Vector3f(1, 0, 0), Vector3f(1, 1, 0), Vector3f(0, 0, 1)};
    EXPECT_TRUE(IntersectTransformedAABBSphere(box, skewed, Vector3f(0, 0, 0), 2, CullingSphere{Vector3f(0, 0, 0), 0.1f}));
    EXPECT_FALSE(IntersectTransformedAABBSphere(box, skewed, Vector3f(0, 0, 0), 2, CullingSphere{Vector3f(0, 0, 5), 1}));
}
