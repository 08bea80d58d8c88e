// Geometry helpers of the navigation module on float triples (x, y, z; y up). "Horizontal"
// means on the (x, z) plane.
#pragma once

#include <cmath>

namespace nav
{
// In this group of vector helpers each component is computed from the same index of the inputs, so
// d may be the same array as a or b.
inline void Copy(float* d, const float* s) { d[0] = s[0]; d[1] = s[1]; d[2] = s[2]; }
inline void Set(float* d, float x, float y, float z) { d[0] = x; d[1] = y; d[2] = z; }
inline void Add(float* d, const float* a, const float* b) { d[0] = a[0] + b[0]; d[1] = a[1] + b[1]; d[2] = a[2] + b[2]; }
inline void Sub(float* d, const float* a, const float* b) { d[0] = a[0] - b[0]; d[1] = a[1] - b[1]; d[2] = a[2] - b[2]; }
inline void Scale(float* d, const float* a, float s) { d[0] = a[0] * s; d[1] = a[1] * s; d[2] = a[2] * s; }
inline void Mad(float* d, const float* a, const float* b, float s) { d[0] = a[0] + b[0] * s; d[1] = a[1] + b[1] * s; d[2] = a[2] + b[2] * s; }
// t is not clamped here; values outside 0 to 1 extrapolate beyond a or b.
inline void Lerp(float* d, const float* a, const float* b, float t)
{
    d[0] = a[0] + (b[0] - a[0]) * t; d[1] = a[1] + (b[1] - a[1]) * t; d[2] = a[2] + (b[2] - a[2]) * t;
}
inline float Dot(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
inline float LenSqr(const float* a) { return Dot(a, a); }
inline float Len(const float* a) { return std::sqrt(LenSqr(a)); }
inline float DistSqr(const float* a, const float* b)
{
    const float dx = b[0] - a[0], dy = b[1] - a[1], dz = b[2] - a[2];
    return dx * dx + dy * dy + dz * dz;
}
inline float Dist(const float* a, const float* b) { return std::sqrt(DistSqr(a, b)); }
inline float Dist2DSqr(const float* a, const float* b)
{
    const float dx = b[0] - a[0], dz = b[2] - a[2];
    return dx * dx + dz * dz;
}
inline float Dist2D(const float* a, const float* b) { return std::sqrt(Dist2DSqr(a, b)); }
// Compares squared values to avoid the square root: points less than 1/16384 of a unit apart,
// height included, are the same.
inline bool SamePoint(const float* a, const float* b) { return DistSqr(a, b) < (1.0f / 16384.0f / 16384.0f); }
// Horizontal signed area used by the funnel: (c.x - a.x)(b.z - a.z) - (b.x - a.x)(c.z - a.z).
inline float TriArea2D(const float* a, const float* b, const float* c)
{
    // This is twice the triangle's area. It is positive when c lies on the +x side of an edge
    // running towards +z: a (0, 0), b (0, 1), c (1, 0) gives 1, the same side that
    // PointInConvexPolygon treats as inside.
    return (c[0] - a[0]) * (b[2] - a[2]) - (b[0] - a[0]) * (c[2] - a[2]);
}
template<class T> inline T Min(T a, T b) { return a < b ? a : b; }
template<class T> inline T Max(T a, T b) { return a > b ? a : b; }
template<class T> inline T Clamp(T v, T lo, T hi) { return v < lo ? lo : (v > hi ? hi : v); }
// Boxes that only touch still overlap, because rejection needs a strict gap on some axis.
inline bool OverlapBounds(const float* amin, const float* amax, const float* bmin, const float* bmax)
{
    return !(amin[0] > bmax[0] || amax[0] < bmin[0] || amin[1] > bmax[1] || amax[1] < bmin[1] ||
             amin[2] > bmax[2] || amax[2] < bmin[2]);
}
} // namespace nav

void ClosestPointOnTriangle(float* out, const float* p, const float* a, const float* b, const float* c);
bool PointInConvexPolygon(const float* p, const float* verts, int n);
bool ClipSegmentByPolygon(const float* p0, const float* p1, const float* verts, int n,
                          float& tEnter, float& tLeave, int& entryEdge, int& exitEdge);
bool PolygonsOverlap(const float* a, int na, const float* b, int nb);
void BoxCorners(float* out8x3, const float* centre, const float* halfSizes, const float* axisX,
                const float* axisY, const float* axisZ);

// Small and on every query's hot path: inline.
inline float HorizontalSegmentDistance(const float* p, const float* a, const float* b, float& t)
{
    // The result is the squared distance, and t receives the clamped position along a to b. For p
    // (1, 2), a (0, 0) and b (4, 0), t is 4 / 16 = 0.25 and the result is 4.
    const float px = b[0] - a[0], pz = b[2] - a[2];
    float dx = p[0] - a[0], dz = p[2] - a[2];
    const float d = px * px + pz * pz;
    t = px * dx + pz * dz;
    // A segment with no horizontal length would divide by zero, so it is treated as the point a.
    if (d > 0.0f)
        t /= d;
    else
        t = 0.0f;
    t = nav::Clamp(t, 0.0f, 1.0f);
    dx = a[0] + t * px - p[0];
    dz = a[2] + t * pz - p[2];
    return dx * dx + dz * dz;
}

// The 3D counterpart of HorizontalSegmentDistance: also a squared distance, with t clamped to the
// segment and set to 0 when a and b coincide.
inline float SegmentDistance(const float* p, const float* a, const float* b, float& t)
{
    float ab[3], ap[3];
    nav::Sub(ab, b, a); nav::Sub(ap, p, a);
    const float d = nav::LenSqr(ab);
    t = d > 0.0f ? nav::Dot(ap, ab) / d : 0.0f;
    t = nav::Clamp(t, 0.0f, 1.0f);
    float q[3];
    nav::Mad(q, a, ab, t);
    return nav::DistSqr(q, p);
}

// Solves for the barycentric weights of p on the horizontal plane and applies them to the corner
// heights. The y of p plays no part, and h is written only when the result is true.
inline bool HeightInTriangle(const float* p, const float* a, const float* b, const float* c, float& h)
{
    // v weighs b - a, u weighs c - a.
    const float v0x = c[0] - a[0], v0z = c[2] - a[2];
    const float v1x = b[0] - a[0], v1z = b[2] - a[2];
    const float v2x = p[0] - a[0], v2z = p[2] - a[2];
    const float dot00 = v0x * v0x + v0z * v0z, dot01 = v0x * v1x + v0z * v1z, dot02 = v0x * v2x + v0z * v2z;
    const float dot11 = v1x * v1x + v1z * v1z, dot12 = v1x * v2x + v1z * v2z;
    const float denom = dot00 * dot11 - dot01 * dot01;
    // A triangle that is vertical or collapsed covers no horizontal area, so it has no single
    // height to give.
    if (denom == 0.0f)
        return false;
    const float inv = 1.0f / denom;
    const float u = (dot11 * dot02 - dot01 * dot12) * inv;
    const float v = (dot00 * dot12 - dot01 * dot02) * inv;
    // The slack lets a point on an edge shared by two triangles be accepted despite rounding,
    // instead of falling between them.
    const float eps = 1e-4f;
    if (u >= -eps && v >= -eps && (u + v) <= 1.0f + eps)
    {
        h = a[1] + v * (b[1] - a[1]) + u * (c[1] - a[1]);
        return true;
    }
    return false;
}

// Entry j of both output arrays describes the edge from vertex j to vertex j + 1, wrapping at the
// end. They are filled for inside points too, and each must have room for n values. Distances are
// squared.
inline bool DistanceToPolygonEdges(const float* p, const float* verts, int n, float* distances, float* params)
{
    bool inside = false;
    for (int i = 0, j = n - 1; i < n; j = i++)
    {
        const float* vi = &verts[i * 3];
        const float* vj = &verts[j * 3];
        // Even-odd crossing count along +x. The first comparison also guarantees that the two z
        // values differ, so the division below it cannot be by zero.
        if (((vi[2] > p[2]) != (vj[2] > p[2])) &&
            (p[0] < (vj[0] - vi[0]) * (p[2] - vi[2]) / (vj[2] - vi[2]) + vi[0]))
            inside = !inside;
        distances[j] = HorizontalSegmentDistance(p, vj, vi, params[j]);
    }
    return inside;
}
