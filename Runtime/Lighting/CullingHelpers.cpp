/*
 * Answers whether and where boxes, planes, spheres, rays, frustums and polygons meet, working on
 * the arguments alone. Centre/extent boxes are measured by projection: along a direction their
 * half-width is Dot(|direction|, extent). Min/max boxes are compared end by end. Planes made by
 * ExtractProjectionPlanes or GetSpotLightPlanes keep their inside on the positive side, which the
 * box, sphere and clipping code relies on, and PackPlanes regroups them for the packed tests. The
 * slice functions expect corners in the order GetFrustumCorners writes. Several loops index from
 * &v.x, so they need x, y and z to be consecutive floats.
 */
#include "Runtime/Lighting/CullingHelpers.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <smmintrin.h>

#include "Runtime/Math/Matrix3x3.h"

namespace
{
Vector3f AbsVector(const Vector3f& v) { return Vector3f(std::fabs(v.x), std::fabs(v.y), std::fabs(v.z)); }
Vector3f MinVector(const Vector3f& a, const Vector3f& b) { return Vector3f(std::min(a.x, b.x), std::min(a.y, b.y), std::min(a.z, b.z)); }
Vector3f MaxVector(const Vector3f& a, const Vector3f& b) { return Vector3f(std::max(a.x, b.x), std::max(a.y, b.y), std::max(a.z, b.z)); }

// |R| * e for the rotation-scale part of a column-major 4x4 matrix.
Vector3f AbsRotateExtent(const Matrix4x4f& m, const Vector3f& e)
{
    Vector3f out;
    for (int r = 0; r < 3; ++r)
        (&out.x)[r] = std::fabs(m.Get(r, 0)) * e.x + std::fabs(m.Get(r, 1)) * e.y + std::fabs(m.Get(r, 2)) * e.z;
    return out;
}

bool PlaneRejects(const AABB& box, const CullingPlane& p)
{
    // The sum is the signed distance of the corner furthest along the normal; if even that one is
    // negative, the whole box is behind. With normal (1, 0, 0), distance -5, centre x 2 and extent
    // 2 it is -5 + 2 + 2 = -1, so the box is rejected. Both terms scale with the normal, so it
    // need not be unit length.
    return p.distance + Dot(p.normal, box.m_Center) + Dot(AbsVector(p.normal), box.m_Extent) < 0.0f;
}
}

// =====================================================================================
// [SECTION] Boxes
// =====================================================================================
void GetAABBVertices(const AABB& box, Vector3f out[8])
{
    for (int i = 0; i < 8; ++i)
    {
        // Bits 0, 1 and 2 of i choose the side on x, y and z: i = 5 gives +x, -y, +z. The order
        // differs from GetMinMaxAABBVertices, where index 2 is max x, max y, so the two arrays
        // can't share index tables.
        const float sx = (i & 1) ? 1.0f : -1.0f, sy = (i & 2) ? 1.0f : -1.0f, sz = (i & 4) ? 1.0f : -1.0f;
        out[i] = box.m_Center + Vector3f(sx * box.m_Extent.x, sy * box.m_Extent.y, sz * box.m_Extent.z);
    }
}

void GetMinMaxAABBVertices(const MinMaxAABB& b, Vector3f out[8])
{
    const Vector3f& n = b.m_Min;
    const Vector3f& x = b.m_Max;
    out[0] = Vector3f(n.x, n.y, n.z);
    out[1] = Vector3f(x.x, n.y, n.z);
    out[2] = Vector3f(x.x, x.y, n.z);
    out[3] = Vector3f(n.x, x.y, n.z);
    out[4] = Vector3f(n.x, n.y, x.z);
    out[5] = Vector3f(x.x, n.y, x.z);
    out[6] = Vector3f(x.x, x.y, x.z);
    out[7] = Vector3f(n.x, x.y, x.z);
}

AABB TransformByMatrix(const AABB& box, const Matrix4x4f& m)
{
    // Moves the centre as a point and grows the extent through |R|, which gives the tightest
    // axis-aligned box for an affine matrix without visiting the corners. Repeated calls can still
    // grow a box, since each one wraps the previous result.
    return AABB(m.MultiplyPoint3(box.m_Center), AbsRotateExtent(m, box.m_Extent));
}

AABB TransformByMatrixCorners(const AABB& box, const Matrix4x4f& m)
{
    return ToAABB(TransformByMatrix(ToMinMax(box), m));
}

MinMaxAABB TransformByMatrix(const MinMaxAABB& box, const Matrix4x4f& m)
{
    Vector3f corners[8];
    GetMinMaxAABBVertices(box, corners);
    // Growing from a default-constructed box needs that default to be empty, so that the first
    // corner sets both ends.
    MinMaxAABB out;
    for (const Vector3f& c : corners)
        out.Encapsulate(m.MultiplyPoint3(c));
    return out;
}

AABB TransformByPose(const AABB& box, const Vector3f& position, const Quaternionf& rotation)
{
    Matrix4x4f r;
    QuaternionToMatrix4x4(rotation, r);
    // Rotation comes first and the position is added after it; the translation doesn't touch the
    // extent.
    return AABB(r.MultiplyVector3(box.m_Center) + position, AbsRotateExtent(r, box.m_Extent));
}

AABB InverseTransformByPose(const AABB& box, const Vector3f& position, const Quaternionf& rotation)
{
    Matrix4x4f r;
    // Undoes TransformByPose in reverse order: the position is subtracted before the rotation is
    // undone. The conjugate is the inverse only for a unit quaternion, so the rotation must be
    // normalised.
    QuaternionToMatrix4x4(Conjugate(rotation), r);
    return AABB(r.MultiplyVector3(box.m_Center - position), AbsRotateExtent(r, box.m_Extent));
}

bool AABBContains(const AABB& box, const Vector3f& p)
{
    for (int i = 0; i < 3; ++i)
    {
        const float c = (&box.m_Center.x)[i], e = (&box.m_Extent.x)[i], v = (&p.x)[i];
        // Points on a face count as inside. A negative extent on an axis makes c - e exceed c + e,
        // so no point passes.
        if (v < c - e || v > c + e)
            return false;
    }
    return true;
}

bool IsInside(const AABB& inner, const AABB& outer)
{
    const Vector3f iMin = inner.GetMin(), iMax = inner.GetMax(), oMin = outer.GetMin(), oMax = outer.GetMax();
    for (int i = 0; i < 3; ++i)
        if ((&iMin.x)[i] < (&oMin.x)[i] || (&iMax.x)[i] > (&oMax.x)[i])
            return false;
    return true;
}

bool Intersects(const AABB& a, const AABB& b)
{
    for (int i = 0; i < 3; ++i)
        if (!(std::fabs((&a.m_Center.x)[i] - (&b.m_Center.x)[i]) < (&a.m_Extent.x)[i] + (&b.m_Extent.x)[i]))
            return false;
    return true;
}

bool IntersectsInclusive(const AABB& a, const AABB& b)
{
    for (int i = 0; i < 3; ++i)
        if (!(std::fabs((&a.m_Center.x)[i] - (&b.m_Center.x)[i]) <= (&a.m_Extent.x)[i] + (&b.m_Extent.x)[i]))
            return false;
    return true;
}

// Unlike the centre/extent overload of the same name, this one accepts touching boxes: only a real
// gap on some axis separates them. Converting a call from one box form to the other therefore
// changes the result at shared faces.
bool Intersects(const MinMaxAABB& a, const MinMaxAABB& b)
{
    for (int i = 0; i < 3; ++i)
        if ((&a.m_Min.x)[i] > (&b.m_Max.x)[i] || (&a.m_Max.x)[i] < (&b.m_Min.x)[i])
            return false;
    return true;
}

bool Intersection(const MinMaxAABB& a, const MinMaxAABB& b, MinMaxAABB& out)
{
    if (!Intersects(a, b))
        return false;
    // The overlap runs from the larger minimum to the smaller maximum. Boxes that only touch give
    // a box of zero thickness, and out keeps its old value when there is no overlap.
    out.m_Min = MaxVector(a.m_Min, b.m_Min);
    out.m_Max = MinVector(a.m_Max, b.m_Max);
    return true;
}

float SqrDistance(const Vector3f& point, const AABB& box)
{
    float sum = 0.0f;
    for (int i = 0; i < 3; ++i)
    {
        // How far the point lies past the nearer face on this axis; negative means within the slab
        // and adds nothing. For a box at the origin with extent 1 and the point (3, 0, 5) the
        // excesses are 2, -1 and 4, so the result is 4 + 16 = 20.
        const float excess = std::fabs((&point.x)[i] - (&box.m_Center.x)[i]) - (&box.m_Extent.x)[i];
        if (excess > 0.0f)
            sum += excess * excess;
    }
    return sum;
}

Vector3f ClosestPoint(const Vector3f& point, const AABB& box, float& sqrDistance)
{
    Vector3f closest;
    sqrDistance = 0.0f;
    for (int i = 0; i < 3; ++i)
    {
        const float offset = (&point.x)[i] - (&box.m_Center.x)[i], e = (&box.m_Extent.x)[i];
        // Clamping the offset from the centre gives the nearest point axis by axis. std::clamp
        // requires -e <= e, so the extent must not be negative.
        const float clamped = std::clamp(offset, -e, e);
        (&closest.x)[i] = (&box.m_Center.x)[i] + clamped;
        sqrDistance += (offset - clamped) * (offset - clamped);
    }
    // Inside the box the point is returned itself, because centre + (point - centre) can differ
    // from it by rounding.
    return sqrDistance == 0.0f ? point : closest;
}

bool IntersectAABBSphere(const AABB& box, const CullingSphere& sphere)
{
    // The comparison is strict: a sphere that only touches the box misses, and one of radius 0
    // never hits, even with its centre inside.
    return SqrDistance(sphere.center, box) < sphere.radius * sphere.radius;
}

float TriangleArea(const Vector3f& a, const Vector3f& b, const Vector3f& c)
{
    return 0.5f * Magnitude(Cross(b - a, c - a));
}

float DistanceBehindPlanes(const Vector3f& point, const CullingPlane* planes, int count)
{
    // Starting at minus infinity lets the first negative distance win, and later ones replace it
    // only when closer to 0. Distances -3, -0.5 and 2 give 0.5. The flag keeps the starting
    // infinity from being returned when no distance is negative.
    float nearest = -std::numeric_limits<float>::infinity();
    bool behind = false;
    for (int i = 0; i < count; ++i)
    {
        const float d = planes[i].DistanceTo(point);
        if (d < 0.0f && d > nearest)
        {
            nearest = d;
            behind = true;
        }
    }
    return behind ? -nearest : 0.0f;
}

// =====================================================================================
// [SECTION] Planes
// =====================================================================================
bool IntersectAABBPlanes(const AABB& box, const CullingPlane* planes, int count)
{
    // Conservative: a box outside the volume near an edge or corner may be behind no single plane
    // and still pass. With a count of 0 everything passes.
    for (int i = 0; i < count; ++i)
        if (PlaneRejects(box, planes[i]))
            return false;
    return true;
}

bool IntersectAABBPlanesMasked(const AABB& box, const CullingPlane* planes, uint32_t mask)
{
    // Bit i of the mask selects planes[i]. The loop ends once bit passes the highest set bit: mask
    // 5 tests planes 0 and 2 and stops at bit 8. If bit 31 is set, the shift carries bit to 0,
    // which would satisfy bit <= mask forever, hence the check against 0.
    for (uint32_t i = 0, bit = 1; bit != 0 && bit <= mask; ++i, bit <<= 1)
        if ((mask & bit) && PlaneRejects(box, planes[i]))
            return false;
    return true;
}

int PackPlanes(const CullingPlane* planes, int count, PackedPlanes* out)
{
    if (count <= 0)
        return 0;
    // Rounds up to a multiple of four: 5 planes become 8 slots, and slots 5 to 7 repeat plane 4.
    // Repeating a plane can't change a result, while unfilled slots would be tested with whatever
    // they held.
    const int padded = (count + 3) & ~3;
    for (int i = 0; i < padded; ++i)
    {
        const CullingPlane& p = planes[std::min(i, count - 1)];
        PackedPlanes& g = out[i / 4];
        g.x[i % 4] = p.normal.x;
        g.y[i % 4] = p.normal.y;
        g.z[i % 4] = p.normal.z;
        g.d[i % 4] = p.distance;
    }
    return padded;
}

bool IntersectAABBPackedPlanes(const AABB& box, const PackedPlanes* packed, int paddedCount)
{
    // Four planes at once, in the order of operations of one plane's test, so the outcome is
    // that of testing them one by one: out when the box lies wholly behind any of them.
    const __m128 sign = _mm_set1_ps(-0.0f);
    const __m128 cx = _mm_set1_ps(box.m_Center.x), cy = _mm_set1_ps(box.m_Center.y), cz = _mm_set1_ps(box.m_Center.z);
    const __m128 ex = _mm_set1_ps(box.m_Extent.x), ey = _mm_set1_ps(box.m_Extent.y), ez = _mm_set1_ps(box.m_Extent.z);
    // The division drops an incomplete group, so pass the count PackPlanes returned, not the
    // original plane count. Zero groups accept every box.
    for (int g = 0; g < paddedCount / 4; ++g)
    {
        const PackedPlanes& p = packed[g];
        // Unaligned loads, so PackedPlanes needs no 16-byte alignment.
        const __m128 x = _mm_loadu_ps(p.x), y = _mm_loadu_ps(p.y), z = _mm_loadu_ps(p.z), d = _mm_loadu_ps(p.d);
        const __m128 dist = _mm_add_ps(_mm_add_ps(_mm_add_ps(d, _mm_mul_ps(x, cx)), _mm_mul_ps(y, cy)), _mm_mul_ps(z, cz));
        // -0.0f has only the sign bit set, so andnot with it clears the sign of each component and
        // gives |normal|, as AbsVector does in the scalar test.
        const __m128 radius = _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_andnot_ps(sign, x), ex), _mm_mul_ps(_mm_andnot_ps(sign, y), ey)),
                                         _mm_mul_ps(_mm_andnot_ps(sign, z), ez));
        // The mask has one bit for each of the four planes; a single set bit is enough to reject
        // the box.
        if (_mm_movemask_ps(_mm_cmplt_ps(_mm_add_ps(dist, radius), _mm_setzero_ps())) != 0)
            return false;
    }
    return true;
}

// Compares a distance with the radius, so unlike the box tests this needs planes with unit
// normals. A sphere exactly touching from behind, at a distance of -radius, still passes.
bool IntersectSpherePackedPlanes(const CullingSphere& s, const PackedPlanes* packed, int paddedCount)
{
    for (int g = 0; g < paddedCount / 4; ++g)
    {
        const PackedPlanes& p = packed[g];
        for (int k = 0; k < 4; ++k)
            if (p.x[k] * s.center.x + p.y[k] * s.center.y + p.z[k] * s.center.z + p.d[k] < -s.radius)
                return false;
    }
    return true;
}

void ExtractProjectionPlanes(const Matrix4x4f& m, CullingPlane out[6])
{
    const Vector4f r3 = m.GetRow(3);
    for (int i = 0; i < 6; ++i)
    {
        // A point is in the clip volume when -w <= x <= w, and likewise for y and z. That is w + x
        // >= 0 and w - x >= 0, so row 3 plus or minus row i / 2 is the plane itself: i = 0 gives
        // row 3 + row 0, the left one. The near plane assumes clip depth starting at -w.
        const Vector4f r = m.GetRow(i / 2);
        const float sign = (i % 2) ? -1.0f : 1.0f;
        Vector3f n(r3.x + sign * r.x, r3.y + sign * r.y, r3.z + sign * r.z);
        float d = r3.w + sign * r.w;
        const float length = Magnitude(n);
        // A zero normal can't be normalised and is kept as it is, which avoids dividing by 0. The
        // distance is divided by the same length, or the plane would move.
        if (length > 0.0f)
        {
            n = n / length;
            d /= length;
        }
        out[i] = CullingPlane(n, d);
    }
}

void GetSpotLightPlanes(const Matrix4x4f& toLight, float cotangent, float nearDistance, float farDistance, CullingPlane out[6])
{
    // In light space: a . q + d >= 0 inside.
    const float planes[6][4] = {{cotangent, 0, 1, 0}, {-cotangent, 0, 1, 0}, {0, cotangent, 1, 0},
                                {0, -cotangent, 1, 0}, {0, 0, 1, -nearDistance}, {0, 0, -1, farDistance}};
    for (int i = 0; i < 6; ++i)
    {
        const float* a = planes[i];
        Vector3f n(0, 0, 0);
        float d = a[3];
        // Putting q = toLight * p into a . q + d gives a plane in p, whose normal is a combination
        // of the matrix rows and whose distance gains the translation. This needs the matrix into
        // the light's space, and no inverse.
        for (int row = 0; row < 3; ++row)
        {
            n.x += a[row] * toLight.Get(row, 0);
            n.y += a[row] * toLight.Get(row, 1);
            n.z += a[row] * toLight.Get(row, 2);
            d += a[row] * toLight.Get(row, 3);
        }
        const float length = Magnitude(n);
        if (length > 0.0f)
        {
            n = n / length;
            d /= length;
        }
        out[i] = CullingPlane(n, d);
    }
}

// =====================================================================================
// [SECTION] Rays
// =====================================================================================
bool IntersectRayPlane(const Vector3f& origin, const Vector3f& direction, const CullingPlane& plane, float& t)
{
    const float denominator = Dot(plane.normal, direction);
    // The limit applies to the dot product, not to an angle, so it depends on the length of
    // direction. When it rejects, t is not written.
    if (std::fabs(denominator) <= 1e-6f)
        return false;
    t = (-Dot(plane.normal, origin) - plane.distance) / denominator;
    // A plane behind the origin, or one through it, is not a hit, though t has been written by
    // then. t is in multiples of direction's length.
    return t > 0.0f;
}

bool IntersectSegmentPlane(const Vector3f& a, const Vector3f& b, const CullingPlane& plane, Vector3f& point)
{
    const Vector3f ab = b - a;
    const float denominator = Dot(plane.normal, ab);
    // Here the dot product is the distance the segment covers along the plane's normal when that
    // is unit length. A segment covering a millionth or less reports no hit even if its ends lie
    // on opposite sides; the clipping functions allow for that.
    if (std::fabs(denominator) <= 1e-6f)
        return false;
    const float t = (-Dot(plane.normal, a) - plane.distance) / denominator;
    if (t < 0.0f || t > 1.0f)
        return false;
    point = a + ab * t;
    return true;
}

// Narrows the range of t by the slab of each axis and fails when it becomes empty or ends behind
// the origin. From x = -3 along +x, a box at 0 with extent 1 gives 2 and 4. An origin inside the
// box gives a negative tNear, and neither output is written on a miss.
bool IntersectRayAABB(const Vector3f& origin, const Vector3f& direction, const AABB& box, float& tNear, float& tFar)
{
    float entry = -std::numeric_limits<float>::infinity();
    float exit = std::numeric_limits<float>::infinity();
    for (int i = 0; i < 3; ++i)
    {
        const float o = (&origin.x)[i], d = (&direction.x)[i];
        const float c = (&box.m_Center.x)[i], e = (&box.m_Extent.x)[i];
        // Only an exact 0 is special: dividing by it would give NaN for an origin lying on a face.
        if (d == 0.0f)
        {
            // Parallel to the slab: inside it for every t, or never.
            if (o < c - e || o > c + e)
                return false;
            continue;
        }
        float t0 = (c - e - o) / d, t1 = (c + e - o) / d;
        // A negative direction meets the far face first, so the two are put in order.
        if (t0 > t1)
            std::swap(t0, t1);
        entry = std::max(entry, t0);
        exit = std::min(exit, t1);
        if (exit < entry || exit < 0.0f)
            return false;
    }
    tNear = entry;
    tFar = exit;
    return true;
}

// Solves for t and the weights u of b and v of c together, the Möller-Trumbore method. For a = (0,
// 0, 0), b = (1, 0, 0), c = (0, 1, 0) and a ray from (0.25, 0.25, 1) along -z, det is 1, u and v
// are 0.25 and t is 1. Edges count as hits.
bool IntersectRayTriangle(const Vector3f& origin, const Vector3f& direction, const Vector3f& a, const Vector3f& b,
                          const Vector3f& c, float& t)
{
    const Vector3f e1 = b - a, e2 = c - a;
    const Vector3f p = Cross(direction, e2);
    const float det = Dot(e1, p);
    // Near 0 the ray is parallel to the triangle or the triangle has almost no area. Testing the
    // absolute value keeps both sides of the triangle hittable.
    if (std::fabs(det) < 1e-6f)
        return false;
    const float inv = 1.0f / det;
    const Vector3f s = origin - a;
    const float u = Dot(s, p) * inv;
    if (u < 0.0f || u > 1.0f)
        return false;
    const Vector3f q = Cross(s, e1);
    const float v = Dot(direction, q) * inv;
    if (v < 0.0f || u + v > 1.0f)
        return false;
    t = Dot(e2, q) * inv;
    return t >= 0.0f;
}

// =====================================================================================
// [SECTION] Frustums and clipping
// =====================================================================================
void GetFrustumCorners(const Matrix4x4f& clipToWorld, Vector3f out[8])
{
    static const float kXY[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    for (int i = 0; i < 8; ++i)
    {
        // Clip depth -1 is the near plane and 1 the far plane. Dividing by w undoes the
        // perspective.
        const Vector4f p = clipToWorld.Multiply(Vector4f(kXY[i % 4][0], kXY[i % 4][1], i < 4 ? -1.0f : 1.0f, 1.0f));
        out[i] = std::fabs(p.w) <= 1e-7f ? Vector3f(0, 0, 0) : Vector3f(p.x / p.w, p.y / p.w, p.z / p.w);
    }
}

// Places both ends of a slice as fractions along the edges from near to far: with planes at depths
// 1 and 101, a = 0.25 and b = 0.5 give 26 and 51. The fractions are linear in space, not in
// depth-buffer values. corners[i] is read again after out[i] is written, so out must be a separate
// array.
void LerpFrustumCorners(const Vector3f corners[8], Vector3f out[8], float a, float b)
{
    for (int i = 0; i < 4; ++i)
    {
        const Vector3f ray = corners[i + 4] - corners[i];
        out[i] = corners[i] + ray * a;
        out[i + 4] = corners[i] + ray * b;
    }
}

namespace
{
double Det4(const double m[4][4])
{
    double det = 0.0;
    // Expands along the first row: each entry times the determinant of what remains without its
    // row and column, with alternating signs.
    for (int c = 0; c < 4; ++c)
    {
        double minor[3][3];
        for (int r = 1; r < 4; ++r)
            for (int k = 0, mc = 0; k < 4; ++k)
                if (k != c)
                    minor[r - 1][mc++] = m[r][k];
        const double d3 = minor[0][0] * (minor[1][1] * minor[2][2] - minor[1][2] * minor[2][1]) -
                          minor[0][1] * (minor[1][0] * minor[2][2] - minor[1][2] * minor[2][0]) +
                          minor[0][2] * (minor[1][0] * minor[2][1] - minor[1][1] * minor[2][0]);
        det += (c % 2 ? -1.0 : 1.0) * m[0][c] * d3;
    }
    return det;
}
}

CullingSphere GetFrustumSliceBoundingSphere(const Vector3f corners[8])
{
    const Vector3f& c0 = corners[0];
    const Vector3f& c3 = corners[3];
    const Vector3f& c5 = corners[5];
    const Vector3f& c7 = corners[7];
    CullingSphere s;
    // Corners 5 and 7 are opposite on the far face, so this is its centre. If the sphere around
    // that face also reaches the near corners, as in a short, wide slice, it is the smallest
    // possible.
    s.center = (c5 + c7) * 0.5f;
    float r2 = SqrMagnitude(c7 - s.center);
    if (SqrMagnitude(c0 - s.center) <= r2 && SqrMagnitude(c3 - s.center) <= r2)
    {
        s.radius = std::sqrt(r2);
        return s;
    }
    s.center = (c0 + c3) * 0.5f;
    r2 = SqrMagnitude(c0 - s.center);
    if (SqrMagnitude(c5 - s.center) <= r2 && SqrMagnitude(c7 - s.center) <= r2)
    {
        s.radius = std::sqrt(r2);
        return s;
    }
    // The sphere through all four points.
    const Vector3f* p[4] = {&c0, &c3, &c5, &c7};
    // Doubles, because the squared lengths and the products of four entries cancel heavily and
    // floats would lose the centre of a slice far from the origin.
    double a[4][4], dx[4][4], dy[4][4], dz[4][4], dc[4][4];
    for (int i = 0; i < 4; ++i)
    {
        const double x = p[i]->x, y = p[i]->y, z = p[i]->z, sq = x * x + y * y + z * z;
        // Cramer's rule for sq = 2 * (cx * x + cy * y + cz * z) + k: each matrix replaces one
        // coordinate column with sq. For a symmetric frustum the centre lies on the axis, so the
        // sphere through these four corners passes through all eight.
        const double rowA[4] = {x, y, z, 1}, rowX[4] = {sq, y, z, 1}, rowY[4] = {x, sq, z, 1}, rowZ[4] = {x, y, sq, 1},
                     rowC[4] = {sq, x, y, z};
        for (int k = 0; k < 4; ++k)
            a[i][k] = rowA[k], dx[i][k] = rowX[k], dy[i][k] = rowY[k], dz[i][k] = rowZ[k], dc[i][k] = rowC[k];
    }
    const double detA = Det4(a);
    if (detA == 0.0)
    {
        s.radius = std::sqrt(r2);
        return s;
    }
    const double cx = Det4(dx) * 0.5 / detA, cy = Det4(dy) * 0.5 / detA, cz = Det4(dz) * 0.5 / detA;
    s.center = Vector3f(float(cx), float(cy), float(cz));
    const double radius2 = cx * cx + cy * cy + cz * cz - Det4(dc) / detA;
    // Rounding can push a tiny squared radius below 0, where the root would be NaN.
    s.radius = float(std::sqrt(std::max(radius2, 0.0)));
    return s;
}

bool ClipPolygonByPlane(const std::vector<Vector3f>& in, const CullingPlane& plane, std::vector<Vector3f>& out,
                        std::vector<Vector3f>& capPoints)
{
    // Cleared before in is read, so in and out must be different vectors. capPoints is not
    // cleared, which lets a caller gather the cuts of several faces.
    out.clear();
    if (in.size() < 3)
        return false;
    // Each edge emits its end point if that is inside, preceded by the crossing if the edge
    // enters. Cutting the square (0, 0), (2, 0), (2, 2), (0, 2) to x >= 1 gives (1, 0), (2, 0),
    // (2, 2), (1, 2), with (1, 0) and (1, 2) as cap points.
    for (size_t i = 0; i < in.size(); ++i)
    {
        const Vector3f& a = in[i];
        const Vector3f& b = in[(i + 1) % in.size()];
        const bool aIn = plane.DistanceTo(a) >= 0.0f, bIn = plane.DistanceTo(b) >= 0.0f;
        Vector3f hit;
        if (aIn && bIn)
            out.push_back(b);
        else if (aIn && !bIn)
        {
            // A missed crossing loses almost nothing: a is already in out from the edge that ended
            // there, and b is only just outside.
            if (IntersectSegmentPlane(a, b, plane, hit))
            {
                out.push_back(hit);
                capPoints.push_back(hit);
            }
        }
        else if (!aIn && bIn)
        {
            if (IntersectSegmentPlane(a, b, plane, hit))
            {
                out.push_back(hit);
                capPoints.push_back(hit);
            }
            out.push_back(b);
        }
    }
    return !out.empty();
}

void ClipSliceToBoxTowardLight(const Vector3f corners[8], const Vector3f& L, const MinMaxAABB& box, std::vector<Vector3f>& out)
{
    const CullingPlane planes[6] = {
        CullingPlane(Vector3f(0, 1, 0), -box.m_Min.y), CullingPlane(Vector3f(0, -1, 0), box.m_Max.y),
        CullingPlane(Vector3f(1, 0, 0), -box.m_Min.x), CullingPlane(Vector3f(-1, 0, 0), box.m_Max.x),
        CullingPlane(Vector3f(0, 0, 1), -box.m_Min.z), CullingPlane(Vector3f(0, 0, -1), box.m_Max.z),
    };
    // Indices follow GetFrustumCorners: the near face, the far face, then the four sides joining
    // them.
    static const int kFaces[6][4] = {{0, 1, 2, 3}, {7, 6, 5, 4}, {0, 4, 5, 1}, {1, 5, 6, 2}, {2, 6, 7, 3}, {3, 7, 4, 0}};
    std::vector<std::vector<Vector3f>> faces;
    for (const auto& f : kFaces)
        faces.push_back({corners[f[0]], corners[f[1]], corners[f[2]], corners[f[3]]});
    for (int p = 0; p < 6; ++p)
    {
        std::vector<Vector3f> caps;
        std::vector<std::vector<Vector3f>> kept;
        for (const auto& face : faces)
        {
            std::vector<Vector3f> clipped;
            if (ClipPolygonByPlane(face, planes[p], clipped, caps))
                kept.push_back(std::move(clipped));
        }
        // After the last plane no cap is needed: its points are already in the clipped faces, and
        // from here on only points are collected.
        if (p < 5 && caps.size() >= 3)
            kept.push_back(caps);
        faces = std::move(kept);
        // Nothing of the slice is in the box, and out stays as the caller passed it. Results are
        // appended, so points from earlier calls remain.
        if (faces.empty())
            return;
    }
    const AABB b = ToAABB(box);
    // Corners shared by several faces are visited once for each face, so out contains repeats.
    for (const auto& face : faces)
        for (const Vector3f& r : face)
        {
            out.push_back(r);
            // Toward the light: -L, with near-zero components treated as parallel.
            float entry = -1e30f, exit = 1e30f;
            bool hit = true;
            for (int i = 0; i < 3 && hit; ++i)
            {
                const float d = -(&L.x)[i];
                const float o = (&r.x)[i], lo = (&b.m_Center.x)[i] - (&b.m_Extent.x)[i], hi = (&b.m_Center.x)[i] + (&b.m_Extent.x)[i];
                if (std::fabs(d) < 1e-10f)
                {
                    hit = o >= lo && o <= hi;
                    continue;
                }
                float t0 = (lo - o) / d, t1 = (hi - o) / d;
                if (t0 > t1)
                    std::swap(t0, t1);
                entry = std::max(entry, t0);
                exit = std::min(exit, t1);
                hit = exit >= entry;
            }
            if (!hit)
                continue;
            // The exit is where the ray toward the light leaves the box: for L = (0, -1, 0), a
            // point at y = 4 and a box top at y = 10 it is 6, which adds the point at y = 10. L
            // need not be unit length, as exit shrinks when L grows.
            if (exit >= 0.0f)
                out.push_back(r - L * exit);
            else if (entry >= 0.0f)
                out.push_back(r - L * entry);
        }
}

namespace
{
// ClipPolygonByPlane's steps on arrays: `out` has room for 2n points (each edge adds at most
// two). Returns the points kept, 0 when nothing remains.
int ClipFaceByPlane(const Vector3f* in, int n, const CullingPlane& plane, Vector3f* out)
{
    if (n < 3)
        return 0;
    int count = 0;
    for (int i = 0; i < n; ++i)
    {
        const Vector3f& a = in[i];
        const Vector3f& b = in[(i + 1) % n];
        const bool aIn = plane.DistanceTo(a) >= 0.0f, bIn = plane.DistanceTo(b) >= 0.0f;
        Vector3f hit;
        if (aIn && bIn)
            out[count++] = b;
        else if (aIn && !bIn)
        {
            if (IntersectSegmentPlane(a, b, plane, hit))
                out[count++] = hit;
        }
        else if (!aIn && bIn)
        {
            if (IntersectSegmentPlane(a, b, plane, hit))
                out[count++] = hit;
            out[count++] = b;
        }
    }
    return count;
}
}

// Runs for every visible light on the light-culling jobs: faces of lights' shapes clip on the
// stack. Three vectors a call made every job take the heap's lock several times per light, and
// the workers queued on it.
void CalculateClippedPolygonScreenBounds(const Vector3f* points, const int* faceVertexCounts, int faceCount,
                                         const CullingPlane& plane, const Matrix4x4f& worldToClip, MinMaxAABB& bounds)
{
    constexpr int kMaxStackFace = 16;
    Vector3f clipped[2 * kMaxStackFace];
    // Default-constructed vectors hold no heap memory, so they cost nothing until a face has more
    // than 16 points.
    std::vector<Vector3f> face, clippedLarge, caps; // only for larger faces
    for (int f = 0; f < faceCount; ++f)
    {
        const int n = faceVertexCounts[f];
        const Vector3f* kept = clipped;
        int keptCount;
        if (n <= kMaxStackFace)
            keptCount = ClipFaceByPlane(points, n, plane, clipped);
        else
        {
            face.assign(points, points + n);
            ClipPolygonByPlane(face, plane, clippedLarge, caps);
            kept = clippedLarge.data();
            keptCount = int(clippedLarge.size());
        }
        // Faces lie back to back in points, so this advances by the full input count even when the
        // face was clipped away.
        points += n;
        for (int k = 0; k < keptCount; ++k)
        {
            const Vector3f& p = kept[k];
            // The clip has to come before this projection: under a perspective matrix a point
            // behind the eye has a negative w, and the divide would mirror it across the screen.
            const Vector4f c = worldToClip.Multiply(Vector4f(p.x, p.y, p.z, 1.0f));
            bounds.Encapsulate(std::fabs(c.w) <= 1e-7f ? Vector3f(0, 0, 0) : Vector3f(c.x / c.w, c.y / c.w, c.z / c.w));
        }
    }
    // Each end is clamped on one side only, so bounds wholly off screen come out inverted: x from
    // 2 to 3 becomes 2 to 1. Depth is left unclamped.
    bounds.m_Min.x = std::max(bounds.m_Min.x, -1.0f);
    bounds.m_Min.y = std::max(bounds.m_Min.y, -1.0f);
    bounds.m_Max.x = std::min(bounds.m_Max.x, 1.0f);
    bounds.m_Max.y = std::min(bounds.m_Max.y, 1.0f);
}

void GetSpotLightPyramid(const Matrix4x4f& lightToWorld, float range, float cotangent, Vector3f out[5])
{
    // Half the width of the far face: range 10 and cotangent 2 give 5. A cotangent of 0 would
    // divide by 0, so the four corners fall together on the axis instead.
    const float s = cotangent != 0.0f ? range / cotangent : 0.0f;
    const Vector3f X = lightToWorld.GetAxisX(), Y = lightToWorld.GetAxisY(), Z = lightToWorld.GetAxisZ();
    const Vector3f p = lightToWorld.GetPosition();
    out[0] = p;
    const Vector3f far = p + Z * range;
    out[1] = far + (-X - Y) * s;
    out[2] = far + (X - Y) * s;
    out[3] = far + (X + Y) * s;
    out[4] = far + (-X + Y) * s;
}

bool IntersectTransformedAABBSphere(const AABB& box, const Vector3f axes[3], const Vector3f& position, int flags,
                                    const CullingSphere& sphere)
{
    const Vector3f center = position + axes[0] * box.m_Center.x + axes[1] * box.m_Center.y + axes[2] * box.m_Center.z;
    // Bit 1 takes precedence over bit 0: each axis has its own length here, and the distance is
    // measured in the sphere's space.
    if (flags & 2)
    {
        if (SqrMagnitude(sphere.center - center) < sphere.radius * sphere.radius)
            return true;
        float lengths[3];
        Vector3f unit[3];
        for (int i = 0; i < 3; ++i)
        {
            lengths[i] = Magnitude(axes[i]);
            unit[i] = lengths[i] > 0.0f ? axes[i] / lengths[i] : Vector3f(0, 0, 0);
        }
        float skew = 0.0f;
        // The largest cosine between two axes, 0 when all are perpendicular. It decides whether
        // distances along the axes can be combined by Pythagoras.
        for (int i = 0; i < 3; ++i)
            skew = std::max(skew, std::fabs(Dot(unit[i], unit[(i + 1) % 3])));
        const Vector3f offset = sphere.center - center;
        float u[3];
        if (skew > 1e-4f)
        {
            Matrix3x3f m;
            for (int i = 0; i < 3; ++i)
                for (int r = 0; r < 3; ++r)
                    m.Get(r, i) = (&unit[i].x)[r];
            Matrix3x3f inv = m;
            inv.Invert();
            for (int i = 0; i < 3; ++i)
            {
                // With the unit axes as columns, row i of the inverse is perpendicular to the
                // other two axes, so it is the normal of the box's pair of faces i. On a skewed
                // box that differs from the axis itself.
                Vector3f row(inv.Get(i, 0), inv.Get(i, 1), inv.Get(i, 2));
                const float rowLength = Magnitude(row);
                row = rowLength > 0.0f ? row / rowLength : row;
                const float half = (&box.m_Extent.x)[i] * lengths[i] * Dot(row, unit[i]);
                u[i] = std::max(std::fabs(Dot(offset, row)) - std::fabs(half), 0.0f);
            }
            // The largest gap to a pair of faces is never more than the true distance, so an
            // overlapping sphere is not rejected, but one just off an edge or corner may be
            // accepted.
            return std::max(u[0], std::max(u[1], u[2])) < sphere.radius;
        }
        // Perpendicular axes: the gaps are the components of the distance vector, so the sum of
        // their squares is exact.
        for (int i = 0; i < 3; ++i)
            u[i] = std::max(std::fabs(Dot(offset, unit[i])) - (&box.m_Extent.x)[i] * lengths[i], 0.0f);
        return u[0] * u[0] + u[1] * u[1] + u[2] * u[2] < sphere.radius * sphere.radius;
    }
    // In the box's own frame.
    const Vector3f offset = sphere.center - position;
    Vector3f local(Dot(offset, axes[0]), Dot(offset, axes[1]), Dot(offset, axes[2]));
    if (flags & 1)
    {
        const float length = Magnitude(axes[0]);
        if (length > 0.0f)
            local = local / length;
    }
    return SqrDistance(local, box) < sphere.radius * sphere.radius;
}

// =====================================================================================
// [SECTION] Polygons
// =====================================================================================
bool IsPointOnSegment2D(const Vector2f& p, const Vector2f& a, const Vector2f& b)
{
    const float abx = b.x - a.x, aby = b.y - a.y;
    const float lengthSq = abx * abx + aby * aby;
    // The parameter of the nearest point on the line, clamped to the segment below: for a = (0,
    // 0), b = (2, 0) and p = (3, 0) it goes from 1.5 to 1, leaving p a distance of 1 away. A
    // segment of zero length is treated as the point a.
    float t = lengthSq > 0.0f ? ((p.x - a.x) * abx + (p.y - a.y) * aby) / lengthSq : 0.0f;
    t = std::clamp(t, 0.0f, 1.0f);
    const float dx = a.x + abx * t - p.x, dy = a.y + aby * t - p.y;
    return dx * dx + dy * dy <= 1e-4f * 1e-4f;
}

void RemoveCollinearPoints(std::vector<Vector2f>& polygon)
{
    // i stays put after an erase, so the new neighbour is tested against the same start. Writing i
    // + 2 < size avoids size - 2, which would wrap around for short lists.
    for (size_t i = 0; i + 2 < polygon.size();)
    {
        if (IsPointOnSegment2D(polygon[i + 1], polygon[i], polygon[i + 2]))
            polygon.erase(polygon.begin() + long(i) + 1);
        else
            ++i;
    }
    // The loop tests only points with a neighbour on both sides in the list; the first and last
    // are tested here across the closing edge. The first goes first, so the last is tested against
    // the front that remains.
    if (polygon.size() >= 3 && IsPointOnSegment2D(polygon.front(), polygon.back(), polygon[1]))
        polygon.erase(polygon.begin());
    if (polygon.size() >= 3 && IsPointOnSegment2D(polygon.back(), polygon[polygon.size() - 2], polygon.front()))
        polygon.pop_back();
}
