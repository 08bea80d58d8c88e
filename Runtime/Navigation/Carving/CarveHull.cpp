/*
 * Builds a convex set of planes around an obstacle and clips polygons against such planes. The box
 * and capsule builders produce corner points relative to the tile centre and pass them to
 * BuildCarveHull, which flattens them to x and z, widens that outline by the radius, and adds
 * planes that limit the height. Clipping keeps the side where a plane's distance is zero or less,
 * so the hull normals must point outward. That in turn needs the 2D hull wound so that N2 of an
 * edge direction points away from the interior.
 */
#include "Runtime/Navigation/Carving/CarveHull.h"
#include "Runtime/Navigation/Carving/ObstacleShape.h"

#include <algorithm>
#include <cmath>

namespace
{
inline Vector2f N2(const Vector2f& x) { return Vector2f(-x.y, x.x); }
inline float Dot2(const Vector2f& a, const Vector2f& b) { return a.x * b.x + a.y * b.y; }
inline float Dot3(const Vector3f& a, const Vector3f& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
// Vectors too short to have a usable direction become zero rather than being divided by a tiny
// length.
inline Vector2f Unit(const Vector2f& v)
{
    const float l = std::sqrt(Dot2(v, v));
    return l > 1e-5f ? v * (1.0f / l) : Vector2f(0, 0);
}
} // namespace

NavMinMaxAABB ComputeCarveShapeBounds(const CarveShape& s)
{
    Vector3f e;
    if (s.kind == kCarveCapsule)
        e = CapsuleBoundsHalfExtents(s.size, s.axisY);
    else
        e = BoxBoundsHalfExtents(s.size, s.axisX, s.axisY, s.axisZ);
    return NavMinMaxAABB{ s.centre - e, s.centre + e };
}

int SimplifyPolygon2D(Vector2f* p, int n, float tol)
{
    int i = 0;
    // Drops a vertex lying closer than tol to the segment between its neighbours. At least two
    // vertices remain, if there were that many to begin with.
    while (n > 2 && i < n)
    {
        const Vector2f& a = p[(i + n - 1) % n];
        const Vector2f& b = p[(i + 1) % n];
        const Vector2f ab = b - a;
        const float len = Dot2(ab, ab);
        // Coinciding neighbours leave no segment to project on, so the distance is measured to
        // that point.
        float t = len > 0.0f ? Dot2(p[i] - a, ab) / len : 0.0f;
        t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
        const Vector2f q = a + ab * t;
        const Vector2f d = p[i] - q;
        if (std::sqrt(Dot2(d, d)) < tol)
        {
            for (int k = i + 1; k < n; ++k)
                p[k - 1] = p[k];
            --n;
            continue; // same position again
        }
        ++i;
    }
    return n;
}

bool BuildCarveHull(dynamic_array<Plane>& planes, const CarveShape& shape, const Vector3f& tileCentre,
                    const Vector3f* points, int count, float heightExpansion, float radius)
{
    planes.clear();
    // The limit matches the fixed arrays below. Planes were cleared first, so a false return
    // leaves them empty.
    if (count <= 0 || count > 64)
        return false;
    Vector2f pts[64], hull[65];
    for (int i = 0; i < count; ++i)
        pts[i] = Vector2f(points[i].x, points[i].z);
    int nh = ConvexHull2D(pts, count, hull);
    nh = SimplifyPolygon2D(hull, nh, 0.1f * radius);

    Vector2f wide[2 * 65];
    int nw = 0;
    for (int i = 0; i < nh; ++i)
    {
        const Vector2f& a = hull[(i + nh - 1) % nh];
        const Vector2f& p = hull[i];
        const Vector2f& b = hull[(i + 1) % nh];
        const Vector2f t = Unit(p - a), v = Unit(b - p);
        const float c = Dot2(t, v);
        // The outline turns by more than 90 degrees here, where a single mitred point would shoot
        // far out, so the corner gets two points. D grows from about 0.25 near a right angle to 1
        // at a full reversal. An outline of just two vertices therefore becomes a four-point
        // rectangle around the segment.
        if (c < -1e-4f)
        {
            const float D = 0.25f + 0.75f * std::fabs(c);
            wide[nw++] = p + N2(t) * radius + t * (D * radius);
            wide[nw++] = p + N2(v) * radius + t * (D * radius);
        }
        else
        {
            Vector2f m = (N2(t) + N2(v)) * 0.5f;
            const float l2 = Dot2(m, m);
            // Dividing by the squared length makes m reach both shifted edges. For normals (0,1)
            // and (1,0) the average is (0.5,0.5), the squared length 0.5 and m becomes (1,1), the
            // exact corner at one radius from each edge.
            if (l2 > 0.0f)
                m = m * (1.0f / l2);
            wide[nw++] = p + m * radius;
        }
    }
    if (nw < 3)
        return false;
    planes.reserve(kMaxHullPlanes);
    for (int k = 0; k < nw; ++k)
    {
        const Vector2f& a = wide[k];
        const Vector2f& b = wide[(k + 1) % nw];
        const float dx = b.x - a.x, dz = b.y - a.y;
        const float L = std::sqrt(dx * dx + dz * dz);
        Vector3f n(0, 0, 0);
        // A degenerate edge keeps a zero normal, giving a plane whose distance is 0 everywhere, so
        // it cuts nothing. Otherwise the edge from (0,1) to (1,1) in x and z gives normal +z and d
        // = -1, with smaller z inside.
        if (L > 1e-5f)
            n = Vector3f(-dz / L, 0.0f, dx / L);
        planes.push_back(Plane(n.x, n.y, n.z, -(n.x * a.x + n.z * a.y)));
    }
    const Vector3f& s = shape.size;
    // Each axis is weighted by the larger of the other two extents, so for a leaning pole the slab
    // direction u tilts towards the normals of its long sides. An unrotated shape gives straight
    // up.
    const float wX = std::max(s.y, s.z), wY = std::max(s.x, s.z), wZ = std::max(s.x, s.y);
    Vector3f u = shape.axisX * (shape.axisX.y * wX) + shape.axisY * (shape.axisY.y * wY) + shape.axisZ * (shape.axisZ.y * wZ);
    const float ul = std::sqrt(Dot3(u, u));
    if (ul > 1e-5f)
        u = u / ul;
    // Catches a sum too small to normalise, as with a shape of zero size.
    if (Dot3(u, u) <= 1e-10f)
        u = Vector3f(0, 1, 0);
    float lo = Dot3(u, points[0]), hi = lo;
    for (int i = 1; i < count; ++i)
    {
        const float d = Dot3(u, points[i]);
        lo = std::min(lo, d);
        hi = std::max(hi, d);
    }
    // Only the lower face moves by heightExpansion: with lo = 1 and an expansion of 2 the hull
    // starts at -1 along u.
    planes.push_back(Plane(-u.x, -u.y, -u.z, lo - heightExpansion));
    planes.push_back(Plane(u.x, u.y, u.z, -hi));
    // u.y is the cosine of the slab's tilt, and 0.9848077 is the cosine of 10 degrees. Beyond that
    // the tilted slab no longer bounds the height closely, so level planes from the world bounds,
    // shifted to the tile centre, are added.
    if (std::fabs(u.y) <= 0.9848077f)
    {
        planes.push_back(Plane(0, -1, 0, shape.bounds.min.y - tileCentre.y - heightExpansion));
        planes.push_back(Plane(0, 1, 0, -(shape.bounds.max.y - tileCentre.y)));
    }
    return true;
}

bool BuildBoxHull(dynamic_array<Plane>& planes, const CarveShape& shape, const Vector3f& tileCentre,
                  float heightExpansion, float radius)
{
    Vector3f pts[8];
    BoxCornersOf(pts, shape.centre - tileCentre, shape.size, shape.axisX, shape.axisY, shape.axisZ);
    return BuildCarveHull(planes, shape, tileCentre, pts, 8, heightExpansion, radius);
}

bool BuildCapsuleHull(dynamic_array<Plane>& planes, const CarveShape& shape, const Vector3f& tileCentre,
                      float heightExpansion, float radius)
{
    const Vector3f c = shape.centre - tileCentre;
    const float r = std::max(shape.size.x, shape.size.z);
    // Half length of the straight part; a capsule no taller than its radius becomes a sphere.
    const float h = std::max(shape.size.y - r, 0.0f);
    // The factor is 1 / cos(22.5 degrees), which puts the sides of the eight-sided ring, not its
    // corners, at radius r. For r = 0.5 the corners lie at 0.541. q is the same radius at 45
    // degrees up the cap.
    const float R = r * 1.0823922f;
    const float q = r * 0.70710677f * 1.0823922f;
    Vector3f pts[34];
    int n = 0;
    for (int i = 0; i < 8; ++i)
    {
        const float th = float(i) * 0.125f * 2.0f * 3.1415927f;
        const Vector3f d = shape.axisX * std::cos(th) + shape.axisZ * std::sin(th);
        pts[n++] = c + d * R - shape.axisY * h;
        pts[n++] = c + d * R + shape.axisY * h;
        pts[n++] = c + d * q - shape.axisY * (q + h);
        pts[n++] = c + d * q + shape.axisY * (q + h);
    }
    pts[n++] = c - shape.axisY * (R + h);
    pts[n++] = c + shape.axisY * (R + h);
    return BuildCarveHull(planes, shape, tileCentre, pts, n, heightExpansion, radius);
}

// Only kClipped fills out; the other results leave it untouched. The two arrays must be distinct
// because out is cleared while in is still being read.
int ClipPolygonByPlane(const CarvePolygon& in, CarvePolygon& out, const Plane& plane)
{
    const int n = int(in.size());
    if (n > kMaxClipPolyVerts)
        return kClipRefused;
    float d[kMaxClipPolyVerts];
    float dmin = 0.0f, dmax = 0.0f;
    for (int i = 0; i < n; ++i)
    {
        d[i] = plane.Distance(in[size_t(i)]);
        dmin = i == 0 ? d[i] : std::min(dmin, d[i]);
        dmax = i == 0 ? d[i] : std::max(dmax, d[i]);
    }
    if (n == 0 || dmax <= 0.0f)
        return kClipInside;
    if (dmin > 0.0f)
        return kClipOutside;
    out.clear();
    for (int i = 0, j = n - 1; i < n; j = i++)
    {
        const float m = d[j], w = d[i];
        const Vector3f& prev = in[size_t(j)];
        const Vector3f& cur = in[size_t(i)];
        if (m > 0.0f && w < 0.0f)
        {
            // s is the weight of the outside vertex in both branches, so an edge walked in either
            // direction gets its crossing from the same arithmetic. Distances 3 and -1 give s =
            // 0.25, and 0.25 * 3 + 0.75 * -1 = 0.
            const float s = -w / (m - w);
            out.push_back(prev * s + cur * (1.0f - s));
        }
        else if (m < 0.0f && w > 0.0f)
        {
            const float s = -m / (w - m);
            out.push_back(prev * (1.0f - s) + cur * s);
        }
        // A vertex exactly on the plane is emitted here and nowhere else, since the crossings need
        // strictly opposite signs.
        if (w <= 0.0f)
            out.push_back(cur);
    }
    return kClipped;
}

void ClipPolygonByPlanes(CarvePolygon& poly, const Plane* planes, int planeCount, CarvePolygon& scratch)
{
    for (int i = 0; i < planeCount; ++i)
    {
        const int r = ClipPolygonByPlane(poly, scratch, planes[i]);
        if (r == kClipOutside || r == kClipRefused)
        {
            poly.clear();
            return;
        }
        // An inside result needs no copy: poly is already right and scratch may hold an older
        // step's output.
        if (r == kClipped)
        {
            poly.clear();
            for (size_t k = 0; k < scratch.size(); ++k)
                poly.push_back(scratch[k]);
        }
    }
}
