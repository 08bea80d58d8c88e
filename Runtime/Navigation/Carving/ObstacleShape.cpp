/*
 * Reduces box and capsule obstacles to 2D footprints in the xz plane within a height band, and
 * measures how deeply a circle overlaps them. A box is sliced by SliceBoxCorners, outlined by
 * ConvexHull2D and then either turned into offset segments or tested by PolygonCirclePenetration.
 * A capsule becomes a circle or a thick segment in CapsuleFootprint, which
 * CapsuleFootprintPenetration tests by distance. The remaining functions derive bounds and corners
 * from half sizes and axes.
 */
#include "Runtime/Navigation/Carving/ObstacleShape.h"

#include <algorithm>
#include <cmath>

namespace
{
// Corners are numbered as in BoxCornersOf, one bit per axis, so the two ends of an edge differ in
// exactly one bit.
const int kBoxEdges[12][2] = { { 0, 1 }, { 1, 3 }, { 3, 2 }, { 2, 0 }, { 4, 5 }, { 5, 7 },
                               { 7, 6 }, { 6, 4 }, { 0, 4 }, { 1, 5 }, { 2, 6 }, { 3, 7 } };

inline float Clamp01(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }
inline float Len2(const Vector2f& v) { return std::sqrt(v.x * v.x + v.y * v.y); }
inline Vector2f XZ(const Vector3f& v) { return Vector2f(v.x, v.z); }
} // namespace

// Sorts pts in place, then builds the lower and upper chains with positive turns. The start point
// is written again when the outline closes and left out of the count, so out needs n + 1 entries.
// Collinear points are dropped; distinct points on one line give 2.
int ConvexHull2D(Vector2f* pts, int n, Vector2f* out)
{
    if (n <= 0)
        return 0;
    std::sort(pts, pts + n, [](const Vector2f& a, const Vector2f& b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
    int k = 0;
    for (int i = 0; i < n; ++i)
    {
        while (k >= 2 && TurnValue(out[k - 2], out[k - 1], pts[i]) <= 0.0f)
            --k;
        out[k++] = pts[i];
    }
    // Keeps the second pass from popping points of the finished first chain.
    const int lower = k + 1;
    for (int i = n - 2; i >= 0; --i)
    {
        while (k >= lower && TurnValue(out[k - 2], out[k - 1], pts[i]) <= 0.0f)
            --k;
        out[k++] = pts[i];
    }
    return k > 1 ? k - 1 : k;
}

int SliceBoxCorners(const Vector3f* c, int count, float low, float high, Vector2f* out)
{
    if (count != 8)
        return 0;
    int n = 0;
    for (int i = 0; i < 8; ++i)
        if (c[i].y > low && c[i].y < high)
            out[n++] = XZ(c[i]);
    for (const auto& e : kBoxEdges)
    {
        Vector3f a = c[e[0]], b = c[e[1]];
        // With the lower end first, t counts upwards from a and the divisor is positive;
        // horizontal edges never pass the test. From y 0 to y 4, h = 1 gives t = 0.25.
        if (a.y > b.y)
            std::swap(a, b);
        for (float h : { high, low })
        {
            if (a.y < h && h < b.y)
            {
                const float t = (h - a.y) / (b.y - a.y);
                out[n++] = Vector2f(b.x * t + a.x * (1.0f - t), b.z * t + a.z * (1.0f - t));
            }
        }
    }
    return n;
}

int BoxFootprintSegments(const Vector3f* corners, float low, float high, float offset, float* segments, float* vertices)
{
    Vector2f pts[kMaxBoxSlicePoints], hull[kMaxBoxSlicePoints + 1];
    const int np = SliceBoxCorners(corners, 8, low, high, pts);
    const int nh = ConvexHull2D(pts, np, hull);
    if (nh <= 2)
        return 0;
    for (int k = 0; k < nh; ++k)
    {
        const Vector2f& a = hull[k];
        const Vector2f& b = hull[(k + 1) % nh];
        const float dx = b.x - a.x, dz = b.y - a.y;
        const float len = std::sqrt(dx * dx + dz * dz);
        Vector2f nrm(0.0f, 0.0f);
        // Each edge moves along its own perpendicular, (-0.8, 0.6) for dx = 3, dz = 4, so shifted
        // segments no longer meet at the corners; vertices keeps the unshifted ones. A tiny edge
        // isn't moved, which avoids dividing by almost zero.
        if (len > 1e-5f)
            nrm = Vector2f(-dz / len, dx / len);
        segments[k * 4 + 0] = a.x + nrm.x * offset;
        segments[k * 4 + 1] = a.y + nrm.y * offset;
        segments[k * 4 + 2] = b.x + nrm.x * offset;
        segments[k * 4 + 3] = b.y + nrm.y * offset;
        vertices[k * 2 + 0] = a.x;
        vertices[k * 2 + 1] = a.y;
    }
    return nh;
}

// Expects a convex outline with positive turns, as ConvexHull2D returns. It finds the wedge
// between the mean point and an edge that holds p and measures to that edge. With radius 0.5, a
// point 2 inside gives depth 2.5 and a point 0.2 outside gives 0.3; merely touching is no overlap.
int PolygonCirclePenetration(float& depth, const Vector2f* poly, int n, const Vector2f& p, float radius)
{
    depth = 0.0f;
    if (n <= 0)
        return 0;
    Vector2f c(0.0f, 0.0f);
    for (int i = 0; i < n; ++i)
        c += poly[i];
    c *= 1.0f / float(n);
    for (int i = 0, f = n - 1; i < n; f = i++)
    {
        const Vector2f& vf = poly[f];
        const Vector2f& vi = poly[i];
        if (!(TurnValue(c, vf, p) >= 0.0f && TurnValue(c, p, vi) >= 0.0f))
            continue;
        const Vector2f e = vi - vf;
        const float el = e.x * e.x + e.y * e.y;
        Vector2f q = vf;
        if (el > 0.0f)
        {
            const float t = Clamp01(((p.x - vf.x) * e.x + (p.y - vf.y) * e.y) / el);
            q = vf + e * t;
        }
        const float d2 = (q.x - p.x) * (q.x - p.x) + (q.y - p.y) * (q.y - p.y);
        if (TurnValue(vf, vi, p) > 0.0f)
        {
            depth = std::sqrt(d2) + radius;
            return 1;
        }
        if (d2 >= radius * radius)
            return 0;
        depth = radius - std::sqrt(d2);
        return 1;
    }
    return 0;
}

int BoxFootprintPenetration(float& depth, const Vector3f* corners, const Vector3f& position, float radius, float low, float high)
{
    Vector2f pts[kMaxBoxSlicePoints], hull[kMaxBoxSlicePoints + 1];
    const int np = SliceBoxCorners(corners, 8, low, high, pts);
    const int nh = ConvexHull2D(pts, np, hull);
    if (nh > 2)
        return PolygonCirclePenetration(depth, hull, nh, XZ(position), radius);
    depth = 0.0f;
    return 0;
}

// Returns 0 for no overlap, 1 for a circle at p0, or 2 for a segment p0-p1 with a radius; p1 isn't
// written for 0 or 1. Flipping the axis upwards ensures that upper is never below lower.
int CapsuleFootprint(Vector2f& p0, Vector2f& p1, float& radius, const Vector3f& centre, const Vector3f& size,
                     const Vector3f& upIn, float low, float high)
{
    const float r = std::max(size.x, size.z);
    const float h = std::max(size.y - r, 0.0f);
    Vector3f u = upIn;
    if (u.y < 0.0f)
        u = -u;
    const float e = std::fabs(u.y);
    const Vector3f lower = centre - u * h, upper = centre + u * h;
    const float s = r * (1.0f - e);
    const float span = upper.y - lower.y;
    auto along = [&](float v) {
        const Vector3f p = lower + (upper - lower) * Clamp01(v);
        return XZ(p);
    };
    // A level capsule has no vertical span to divide by, so the sign of num picks one end or the
    // other.
    auto ratio = [&](float num) { return span != 0.0f ? num / span : (num > 0.0f ? 1.0f : 0.0f); };
    if (high < lower.y)
    {
        const float g = lower.y - high;
        if (r < g)
            return 0;
        p0 = XZ(lower);
        // The band ends below the lower cap's centre, so the footprint is the cap's circle at that
        // height: r = 5 and g = 3 give 4.
        radius = std::sqrt(r * r - g * g);
        if (e > 0.99f)
            return 1;
        p1 = r > upper.y - high ? XZ(upper) : along(ratio(s + g));
        return 2;
    }
    if (low > upper.y)
    {
        const float g = low - upper.y;
        if (r < g)
            return 0;
        p0 = XZ(upper);
        radius = std::sqrt(r * r - g * g);
        if (e > 0.99f)
            return 1;
        p1 = r > low - lower.y ? XZ(lower) : along(ratio(low - lower.y - s));
        return 2;
    }
    p0 = low > lower.y ? along(ratio(low - lower.y - s)) : XZ(lower);
    p1 = high < upper.y ? along(ratio(s + high - lower.y)) : XZ(upper);
    radius = r;
    return 2;
}

int CapsuleFootprintPenetration(float& depth, const Vector3f& centre, const Vector3f& size, const Vector3f& up,
                                const Vector3f& position, float radius, float low, float high)
{
    depth = 0.0f;
    Vector2f p0, p1;
    float fr;
    const int kind = CapsuleFootprint(p0, p1, fr, centre, size, up, low, high);
    if (kind == 0)
        return 0;
    const Vector2f p = XZ(position);
    const Vector2f q = kind == 1 ? p0 : ClosestPointOnSegment2D(p, p0, p1);
    // Distance 1 with footprint radius 0.5 and circle radius 0.75 gives g = -0.25, a depth of
    // 0.25. Exact contact counts as overlap with depth 0.
    const float g = Len2(p - q) - fr - radius;
    if (g > 0.0f)
        return 0;
    depth = -g;
    return 1;
}

Vector2f ClosestPointOnSegment2D(const Vector2f& point, const Vector2f& a, const Vector2f& b)
{
    Vector2f v = b - a;
    const float len = Len2(v);
    // A shorter segment keeps its tiny v, and as t is capped at len the result stays next to a.
    if (len > 1e-5f)
        v *= 1.0f / len;
    float t = (point.x - a.x) * v.x + (point.y - a.y) * v.y;
    t = t < 0.0f ? 0.0f : (t > len ? len : t);
    return a + v * t;
}

// The half length runs from the centre to a cap's centre: size (0.5, 2, 0.5) gives 0.5 and 1.5. A
// size.y below the radius makes a sphere.
void CapsuleRadiusAndHalfLength(const Vector3f& size, float& radius, float& halfLength)
{
    radius = std::max(size.x, size.z);
    halfLength = std::max(size.y - radius, 0.0f);
}

Vector3f CapsuleBoundsHalfExtents(const Vector3f& size, const Vector3f& up)
{
    float r, h;
    CapsuleRadiusAndHalfLength(size, r, h);
    return Vector3f(r + h * std::fabs(up.x), r + h * std::fabs(up.y), r + h * std::fabs(up.z));
}

Vector3f BoxBoundsHalfExtents(const Vector3f& s, const Vector3f& ax, const Vector3f& ay, const Vector3f& az)
{
    Vector3f r;
    // Adding absolute values picks the corner farthest out along each world axis. Half sizes of 1
    // turned 45 degrees about y reach about 1.414 in x and z.
    for (int i = 0; i < 3; ++i)
        r[i] = std::fabs(ax[i]) * s.x + std::fabs(ay[i]) * s.y + std::fabs(az[i]) * s.z;
    return r;
}

void BoxCornersOf(Vector3f* out, const Vector3f& c, const Vector3f& s, const Vector3f& ax, const Vector3f& ay, const Vector3f& az)
{
    for (int i = 0; i < 8; ++i)
    {
        // Bits 0, 1 and 2 of i choose the side along ax, ay and az; corner 5 is +x, -y, +z.
        const float sx = (i & 1) ? s.x : -s.x;
        const float sy = (i & 2) ? s.y : -s.y;
        const float sz = (i & 4) ? s.z : -s.z;
        out[i] = c + ax * sx + ay * sy + az * sz;
    }
}
