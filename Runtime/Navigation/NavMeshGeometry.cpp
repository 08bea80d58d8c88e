/*
 * Tests and clips convex polygons, finds the nearest point of a triangle and builds box corners,
 * all on plain float triples. The polygon routines work on x and z and walk the edges from vertex
 * j to vertex i, with j starting at the last vertex so that the closing edge comes first.
 * Containment and clipping share one winding, in which the inside of an edge running towards +z
 * lies on its +x side. The overlap test compares projections instead and works for either winding.
 */
#include "Runtime/Navigation/NavMeshGeometry.h"

#include <cfloat>

using namespace nav;

// Finds which corner, edge or face region p falls in and returns as soon as one matches. The later
// formulas rely on the earlier regions having been ruled out, so the order of the tests matters.
void ClosestPointOnTriangle(float* out, const float* p, const float* a, const float* b, const float* c)
{
    float ab[3], ac[3], ap[3];
    Sub(ab, b, a); Sub(ac, c, a); Sub(ap, p, a);
    const float d1 = Dot(ab, ap), d2 = Dot(ac, ap);
    if (d1 <= 0.0f && d2 <= 0.0f) { Copy(out, a); return; }
    float bp[3];
    Sub(bp, p, b);
    const float d3 = Dot(ab, bp), d4 = Dot(ac, bp);
    if (d3 >= 0.0f && d4 <= d3) { Copy(out, b); return; }
    const float vc = d1 * d4 - d3 * d2;
    if (vc <= 0.0f && d1 >= 0.0f && d3 <= 0.0f)
    {
        // d1 - d3 equals the squared length of ab, so d1 = 1 and d3 = -3 put the point at v = 0.25
        // along that edge.
        const float v = d1 / (d1 - d3);
        Mad(out, a, ab, v);
        return;
    }
    float cp[3];
    Sub(cp, p, c);
    const float d5 = Dot(ab, cp), d6 = Dot(ac, cp);
    if (d6 >= 0.0f && d5 <= d6) { Copy(out, c); return; }
    const float vb = d5 * d2 - d1 * d6;
    if (vb <= 0.0f && d2 >= 0.0f && d6 <= 0.0f)
    {
        const float w = d2 / (d2 - d6);
        Mad(out, a, ac, w);
        return;
    }
    const float va = d3 * d6 - d5 * d4;
    if (va <= 0.0f && (d4 - d3) >= 0.0f && (d5 - d6) >= 0.0f)
    {
        const float w = (d4 - d3) / ((d4 - d3) + (d5 - d6));
        Lerp(out, b, c, w);
        return;
    }
    const float denom = 1.0f / (va + vb + vc);
    const float v = vb * denom, w = vc * denom;
    out[0] = a[0] + ab[0] * v + ac[0] * w;
    out[1] = a[1] + ab[1] * v + ac[1] * w;
    out[2] = a[2] + ab[2] * v + ac[2] * w;
}

bool PointInConvexPolygon(const float* p, const float* verts, int n)
{
    // A point exactly on an edge gives equal products and counts as inside.
    for (int i = 0, j = n - 1; i < n; j = i++)
    {
        const float* vi = &verts[i * 3];
        const float* vj = &verts[j * 3];
        if ((vi[2] - vj[2]) * (p[0] - vj[0]) < (vi[0] - vj[0]) * (p[2] - vj[2]))
            return false;
    }
    return true;
}

bool ClipSegmentByPolygon(const float* p0, const float* p1, const float* verts, int n,
                          float& tEnter, float& tLeave, int& entryEdge, int& exitEdge)
{
    tEnter = 0.0f;
    tLeave = 1.0f;
    // An edge stays -1 when the segment already starts inside, or ends before it leaves.
    entryEdge = -1;
    exitEdge = -1;
    const float dx = p1[0] - p0[0], dz = p1[2] - p0[2];
    for (int i = 0, j = n - 1; i < n; j = i++)
    {
        const float* vj = &verts[j * 3];
        const float* vi = &verts[i * 3];
        const float ex = vi[0] - vj[0], ez = vi[2] - vj[2];
        const float wx = p0[0] - vj[0], wz = p0[2] - vj[2];
        const float num = ez * wx - ex * wz;   // cross of edge and (start - vj)
        const float den = dz * ex - dx * ez;   // cross of direction and edge
        if (std::fabs(den) < 1e-8f)
        {
            if (num < 0.0f)
                return false;
            continue;
        }
        // Along the segment the inside value is num - t * den, so a negative den makes t an entry
        // and a positive one an exit. For the unit square, a segment from x = -1 to x = 3 at z =
        // 0.5 enters at -1 / -4 = 0.25 and leaves at 2 / 4 = 0.5.
        const float t = num / den;
        if (den < 0.0f)
        {
            if (t > tEnter)
            {
                tEnter = t;
                entryEdge = j;
                if (tEnter > tLeave)
                    return false;
            }
        }
        else
        {
            if (t < tLeave)
            {
                tLeave = t;
                exitEdge = j;
                if (tLeave < tEnter)
                    return false;
            }
        }
    }
    return true;
}

namespace
{
void ProjectPoly(const float* axis, const float* poly, int n, float& rmin, float& rmax)
{
    rmin = rmax = axis[0] * poly[0] + axis[2] * poly[2];
    for (int i = 1; i < n; ++i)
    {
        const float d = axis[0] * poly[i * 3] + axis[2] * poly[i * 3 + 2];
        rmin = Min(rmin, d);
        rmax = Max(rmax, d);
    }
}

bool Separated(const float* a, int na, const float* b, int nb, const float* normalsFrom, int n)
{
    // The margin makes polygons that merely share an edge count as separate: amax = 1 and bmin = 1
    // pass the test below. The axis is not normalised, so the margin is in units scaled by the
    // edge length.
    const float eps = 1e-4f;
    for (int i = 0, j = n - 1; i < n; j = i++)
    {
        const float* va = &normalsFrom[j * 3];
        const float* vb = &normalsFrom[i * 3];
        const float axis[3] = { vb[2] - va[2], 0.0f, -(vb[0] - va[0]) };
        float amin, amax, bmin, bmax;
        ProjectPoly(axis, a, na, amin, amax);
        ProjectPoly(axis, b, nb, bmin, bmax);
        if (bmin > amax - eps || bmax < amin + eps)
            return true;
    }
    return false;
}
} // namespace

bool PolygonsOverlap(const float* a, int na, const float* b, int nb)
{
    // A separating axis of two convex polygons may be perpendicular to an edge of either one, so
    // both sets of edges are tried.
    if (Separated(a, na, b, nb, a, na))
        return false;
    if (Separated(a, na, b, nb, b, nb))
        return false;
    return true;
}

void BoxCorners(float* out, const float* c, const float* s, const float* ax, const float* ay, const float* az)
{
    for (int i = 0; i < 8; ++i)
    {
        // The bits of i pick the signs: corner 5 (binary 101) is +x, -y, +z.
        const float sx = (i & 1) ? s[0] : -s[0];
        const float sy = (i & 2) ? s[1] : -s[1];
        const float sz = (i & 4) ? s[2] : -s[2];
        for (int k = 0; k < 3; ++k)
            out[i * 3 + k] = c[k] + sx * ax[k] + sy * ay[k] + sz * az[k];
    }
}
