/*
 * Cuts convex hulls out of a polygon mesh and repairs the result into a connected mesh again.
 * ClipPolys takes each listed polygon through ClipPolygonToHull, which finds the part inside the
 * hull, TriangulateOutside, which covers the rest with triangles, and MergeTriangles, which joins
 * those into larger convex pieces that are welded back in. Cleanup belongs after the last cut,
 * because it removes slivers, renumbers vertices and only then links neighbours. m_Polys and
 * m_PolyData are parallel arrays and have to change together.
 */
#include "Runtime/Navigation/Carving/DynamicMesh.h"
#include "Runtime/Navigation/Carving/ObstacleShape.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
inline float Turn(const Vector3f& o, const Vector3f& a, const Vector3f& b)
{
    return TurnValue(Vector2f(o.x, o.z), Vector2f(a.x, a.z), Vector2f(b.x, b.z));
}

// Tests for an exactly zero cross product in 3D, with no tolerance, so it catches repeated or
// exactly collinear points and lets thin slivers pass.
bool ZeroArea(const Vector3f& a, const Vector3f& b, const Vector3f& c)
{
    const Vector3f u = b - a, v = c - a;
    const Vector3f x(u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x);
    return x.x == 0.0f && x.y == 0.0f && x.z == 0.0f;
}

inline bool Same(const Vector3f& a, const Vector3f& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }
} // namespace

// m_Verts is declared before m_Welder, so it is already constructed when the welder receives it.
DynamicMesh::DynamicMesh(float tolerance)
    : m_Polys(kMemTempAlloc), m_Verts(kMemTempAlloc), m_PolyData(kMemTempAlloc), m_Welder(m_Verts, 2048, tolerance),
      m_Tolerance(tolerance)
{
}

void DynamicMesh::Reserve(int vertexCount, int polygonCount)
{
    m_Verts.reserve(size_t(std::max(vertexCount, 0)));
    m_Polys.reserve(size_t(std::max(polygonCount, 0)));
    m_PolyData.reserve(size_t(std::max(polygonCount, 0)));
}

int DynamicMesh::AddVertex(const Vector3f& p)
{
    // Indices are 16-bit.
    if (m_Verts.size() >= 0xFFFF)
        return -1;
    return m_Welder.AddVertex(p);
}

int DynamicMesh::FindOrAddVertex(const Vector3f& p)
{
    if (m_Verts.size() >= 0xFFFF)
        return -1;
    return m_Welder.FindOrAddVertex(p);
}

// Silently ignores a polygon with a bad count or past the cap. The cap keeps neighbour + 1 within
// 16 bits and leaves 0xFFFF free to mean "no polygon" in BuildNeighbours.
void DynamicMesh::AddPolygon(const uint16_t* idx, int count, int sourceId)
{
    if (count < 1 || count > kMaxVerts || m_Polys.size() >= 0xFFFE)
        return;
    Poly p;
    std::memset(&p, 0, sizeof(p));
    for (int i = 0; i < count; ++i)
        p.verts[i] = idx[i];
    p.vertCount = uint8_t(count);
    p.carved = 0;
    m_Polys.push_back(p);
    m_PolyData.push_back(sourceId);
}

void DynamicMesh::AddPolygonWelded(const Vector3f* verts, int count, int sourceId, uint8_t carved)
{
    // Repeats AddPolygon's checks so that the call below is sure to append; otherwise back() would
    // mark an unrelated polygon as carved.
    if (count < 1 || count > kMaxVerts || m_Polys.size() >= 0xFFFE)
        return;
    uint16_t idx[kMaxVerts];
    for (int i = 0; i < count; ++i)
    {
        const int v = FindOrAddVertex(verts[i]);
        if (v < 0)
            return;
        idx[i] = uint16_t(v);
    }
    AddPolygon(idx, count, sourceId);
    m_Polys.back().carved = carved;
}

// Clips by one plane after another, keeping the side where the distance is zero or negative. A
// label describes the edge arriving at its vertex: 0x80 | i if that edge lies on plane i,
// otherwise the index of the input vertex where the original edge ends. TriangulateOutside relies
// on this to find the cut edges.
int DynamicMesh::ClipPolygonToHull(const Vector3f* poly, int n, const Plane* planes, int planeCount, Vector3f* out,
                                   uint8_t* labels) const
{
    // A plane index has to fit in the 7 bits below the 0x80 flag, hence at most 128 planes.
    if (n > kMaxClipVerts || planeCount > kMaxHullPlanes)
        return -1;
    Vector3f cur[kMaxClipVerts], next[kMaxClipVerts];
    uint8_t curLab[kMaxClipVerts], nextLab[kMaxClipVerts];
    float d[kMaxClipVerts];
    int m = n;
    for (int i = 0; i < n; ++i)
    {
        cur[i] = poly[i];
        curLab[i] = uint8_t(i);
    }
    const float t = m_Tolerance;
    for (int i = 0; i < planeCount; ++i)
    {
        float dmin = 0.0f, dmax = 0.0f;
        for (int k = 0; k < m; ++k)
        {
            float v = planes[i].Distance(cur[k]);
            // Snapping to zero keeps the clip from creating a new vertex almost on top of an
            // existing one.
            if (std::fabs(v) < t)
                v = 0.0f;
            d[k] = v;
            dmin = k == 0 ? v : std::min(dmin, v);
            dmax = k == 0 ? v : std::max(dmax, v);
        }
        if (dmax < 0.0f)
            continue;
        // All vertices are beyond this plane, so nothing lies inside the hull. A polygon that only
        // touches the plane has dmin 0 and goes on, which can leave a result of one or two
        // vertices.
        if (dmin > 0.0f)
            return 0;
        if (m == 1)
            continue;
        int o = 0;
        const uint8_t planeLabel = uint8_t(0x80 | i);
        for (int k = 0, pk = m - 1; k < m; pk = k++)
        {
            const float md = d[pk], w = d[k];
            // The scratch holds 32 vertices; a clip that would grow past it is refused.
            if (o + 2 > kMaxClipVerts)
                return -1;
            // Both crossing cases weight the outside end by the same quotient, so an edge shared
            // by two polygons gets the same cut point whichever way it is walked. With md = 3 and
            // w = -1, s is 1/4 and the point lies near the inside end.
            if (md > 0.0f && w < 0.0f)
            {
                const float s = -w / (md - w);
                next[o] = cur[pk] * s + cur[k] * (1.0f - s);
                nextLab[o++] = planeLabel;
            }
            else if (md < 0.0f && w > 0.0f)
            {
                const float s = -md / (w - md);
                next[o] = cur[pk] * (1.0f - s) + cur[k] * s;
                nextLab[o++] = curLab[k];
            }
            if (w <= 0.0f)
            {
                next[o] = cur[k];
                // Coming from outside onto a vertex that lies on the plane, the arriving edge is
                // the cut itself, so the vertex takes the plane's label.
                nextLab[o++] = (md > 0.0f && w == 0.0f) ? planeLabel : curLab[k];
            }
        }
        m = o;
        for (int k = 0; k < m; ++k)
        {
            cur[k] = next[k];
            curLab[k] = nextLab[k];
        }
    }
    for (int k = 0; k < m; ++k)
    {
        out[k] = cur[k];
        labels[k] = curLab[k];
    }
    return m;
}

// Covers the part of p outside the hull with triangles between q and p. If corners 2 and 3 of a
// square lie equally far beyond one plane, q is mid(3,0), p0, p1, mid(1,2); the cut edge yields
// (q0, q3, p2) and the fan at q0 adds (q0, p2, p3).
int DynamicMesh::TriangulateOutside(const Vector3f* p, int n, const Vector3f* q, int nq, const uint8_t* labels,
                                    const Plane* planes, Piece* out, int maxOut) const
{
    int count = 0;
    auto emit = [&](const Vector3f& a, const Vector3f& b, const Vector3f& c) {
        if (count >= maxOut)
            return;
        Piece& pc = out[count++];
        pc.v[0] = a;
        pc.v[1] = b;
        pc.v[2] = c;
        pc.n = 3;
    };
    uint8_t used[kMaxClipVerts] = {};
    // Marks original edges, by their end vertex, that still border the inside part; the fans below
    // stop at them.
    for (int i = 0; i < nq; ++i)
        if (!(labels[i] & 0x80) && labels[i] < n)
            used[labels[i]] = 1;
    auto next = [n](int v) { return (v + 1) % n; };
    auto prev = [n](int v) { return (v + n - 1) % n; };
    // The inside part is a single point, so p is fanned from it without the zero-area triangles. A
    // square touched at p0 gives (p0, p1, p2) and (p0, p2, p3).
    if (nq == 1)
    {
        for (int v = 0; v < n; ++v)
            if (!used[v] && !ZeroArea(q[0], p[v], p[next(v)]))
                emit(q[0], p[v], p[next(v)]);
        return count;
    }
    int apexIn[kMaxClipVerts], apexOut[kMaxClipVerts];
    for (int i = 0; i < nq; ++i)
        apexIn[i] = apexOut[i] = -1;
    for (int i = 0; i < nq; ++i)
    {
        if (!(labels[i] & 0x80))
            continue;
        const int a = (i + nq - 1) % nq;
        const Plane& pl = planes[labels[i] & 0x7F];
        int c = -1;
        // The apex is the vertex farthest beyond the plane and must exceed the tolerance, or the
        // cut edge gets no triangle. On a tie the lower index wins.
        float best = m_Tolerance;
        for (int v = 0; v < n; ++v)
        {
            const float dist = pl.Distance(p[v]);
            if (dist > best)
            {
                best = dist;
                c = v;
            }
        }
        if (c >= 0)
        {
            apexIn[i] = c;
            apexOut[a] = c;
            // The cut edge is reversed, q[i] before q[a], so that the outer triangle winds the
            // same way as p.
            emit(q[i], q[a], p[c]);
        }
    }
    for (int j = 0; j < nq; ++j)
    {
        // The first fan steps forward along p from the apex of the cut edge arriving at q[j]; the
        // second steps back from the apex of the one leaving it. Marking edges in used keeps one
        // from being emitted twice.
        int b = apexIn[j];
        if (b != -1 && b != apexOut[j])
        {
            for (int guard = 0; guard < n && !used[next(b)]; ++guard)
            {
                if (ZeroArea(q[j], p[b], p[next(b)]))
                    break;
                emit(q[j], p[b], p[next(b)]);
                used[next(b)] = 1;
                b = next(b);
                if (b == apexOut[j])
                    break;
            }
        }
        int e = apexOut[j];
        if (e != -1 && e != apexIn[j])
        {
            for (int guard = 0; guard < n && !used[e]; ++guard)
            {
                if (ZeroArea(q[j], p[prev(e)], p[e]))
                    break;
                emit(q[j], p[prev(e)], p[e]);
                used[e] = 1;
                e = prev(e);
                if (e == apexIn[j])
                    break;
            }
        }
    }
    return count;
}

// Joins two pieces over a shared edge that B walks in the opposite direction to A. The corners
// must match exactly, and merged is written only on success.
bool DynamicMesh::TryMergePolygons(const Piece& A, const Piece& B, Piece& merged)
{
    const int na = A.n, nb = B.n;
    if (na <= 2 || nb <= 2 || na + nb - 2 > kMaxVerts)
        return false;
    int ei = -1, ej = -1;
    for (int i = 0; i < na && ei < 0; ++i)
        for (int j = 0; j < nb; ++j)
            if (Same(A.v[i], B.v[(j + 1) % nb]) && Same(A.v[(i + 1) % na], B.v[j]))
            {
                ei = i;
                ej = j;
                break;
            }
    if (ei < 0)
        return false;
    // The outlines meet at two corners, tested here and below; the union can only be convex if
    // both still turn positively.
    if (!(Turn(A.v[(ei + na - 1) % na], A.v[ei], B.v[(ej + 2) % nb]) > 0.0f))
        return false;
    if (!(Turn(A.v[(ei + 1) % na], A.v[(ei + 2) % na], B.v[(ej + nb - 1) % nb]) > 0.0f))
        return false;
    Piece m;
    // Takes A without corner ei, then B without corner ej, so each shared corner appears once. A =
    // (a, b, c) and B = (c, b, d) give ei = 1, ej = 0 and the result (c, a, b, d).
    for (int k = 0; k < na - 1; ++k)
        m.v[m.n++] = A.v[(ei + 1 + k) % na];
    for (int k = 0; k < nb - 1; ++k)
        m.v[m.n++] = B.v[(ej + 1 + k) % nb];
    // Tests all corners again with a margin, which also refuses nearly straight ones.
    for (int k = 0; k < m.n; ++k)
        if (Turn(m.v[(k + m.n - 1) % m.n], m.v[k], m.v[(k + 1) % m.n]) <= 0.01f)
            return false;
    merged = m;
    return true;
}

// Greedy and in place: each piece absorbs the later ones it can. Going down from the end means
// that closing the gap at j moves only entries already tried.
int DynamicMesh::MergeTriangles(Piece* items, int count)
{
    for (int i = 0; i < count; ++i)
    {
        Piece current = items[i];
        for (int j = count - 1; j > i; --j)
        {
            Piece merged;
            if (TryMergePolygons(current, items[j], merged))
            {
                current = merged;
                for (int k = j + 1; k < count; ++k)
                    items[k - 1] = items[k];
                --count;
            }
        }
        items[i] = current;
    }
    return count;
}

// Applies the hulls one after another. Pieces keep their source id, so a later hull can find and
// cut them again. Returns true if at least one polygon was replaced.
bool DynamicMesh::ClipPolys(const DetailHull* hulls, int hullCount)
{
    bool any = false;
    Vector3f P[kMaxVerts], Q[kMaxClipVerts];
    uint8_t labels[kMaxClipVerts];
    // Enough room: there is at most one triangle per vertex of q and one per edge of p, so 32 + 6
    // = 38 against 70.
    const int kMaxPieces = 2 * kMaxClipVerts + kMaxVerts;
    Piece pieces[kMaxPieces];
    for (int h = 0; h < hullCount; ++h)
    {
        const DetailHull& hull = hulls[h];
        // Without planes, each listed polygon would count as fully inside and be removed.
        if (hull.planes.empty() || hull.polys.empty())
            continue;
        // Pieces are appended from n on, so this hull doesn't visit its own output.
        const int n = int(m_Polys.size());
        int j = 0;
        for (int k = 0; k < n; ++k)
        {
            const int src = m_PolyData[size_t(k)];
            if (std::find(hull.polys.begin(), hull.polys.end(), src) == hull.polys.end())
                continue;
            const Poly& poly = m_Polys[size_t(k)];
            const int pn = poly.vertCount;
            for (int v = 0; v < pn; ++v)
                P[v] = m_Verts[poly.verts[v]];
            const int nq = ClipPolygonToHull(P, pn, hull.planes.data(), int(hull.planes.size()), Q, labels);
            if (nq <= 0)
                continue; // untouched, or refused: the polygon stays whole
            int np = TriangulateOutside(P, pn, Q, nq, labels, hull.planes.data(), pieces, kMaxPieces);
            np = MergeTriangles(pieces, np);
            // Fills the carved slot from the front and lets the stale prefix grow to j. If
            // polygons 1 and 3 of 0..3 are carved, slot 1 takes polygon 0, slot 3 takes it over
            // from slot 1, and erasing two slots leaves polygons 2 and 0. A polygon fully inside
            // adds no pieces and so disappears.
            m_Polys[size_t(k)] = m_Polys[size_t(j)];
            m_PolyData[size_t(k)] = m_PolyData[size_t(j)];
            ++j;
            for (int i = 0; i < np; ++i)
                AddPolygonWelded(pieces[i].v, pieces[i].n, src, 1);
            any = true;
        }
        if (j > 0)
        {
            m_Polys.erase(m_Polys.begin(), m_Polys.begin() + j);
            m_PolyData.erase(m_PolyData.begin(), m_PolyData.begin() + j);
        }
    }
    return any;
}

// The last polygon moves into slot i, so order is lost and a loop must look at i again instead of
// advancing.
void DynamicMesh::RemovePolygonSwap(int i)
{
    const size_t last = m_Polys.size() - 1;
    m_Polys[size_t(i)] = m_Polys[last];
    m_PolyData[size_t(i)] = m_PolyData[last];
    m_Polys.pop_back();
    m_PolyData.pop_back();
}

void DynamicMesh::ReplaceVertexIndex(uint16_t from, uint16_t to)
{
    for (size_t p = 0; p < m_Polys.size(); ++p)
        for (int k = 0; k < m_Polys[p].vertCount; ++k)
            if (m_Polys[p].verts[k] == from)
                m_Polys[p].verts[k] = to;
}

// Before the polygon goes, the ends of its edges no longer than the tolerance are merged
// throughout the mesh, shortest first, so that its neighbours close the gap.
void DynamicMesh::RemovePolygonCollapsing(int i)
{
    // A copy is needed because ReplaceVertexIndex rewrites this polygon as well.
    uint16_t copy[kMaxVerts];
    float len[kMaxVerts];
    int n = m_Polys[size_t(i)].vertCount;
    for (int k = 0; k < n; ++k)
        copy[k] = m_Polys[size_t(i)].verts[k];
    for (int k = 0; k < n; ++k)
    {
        const Vector3f d = m_Verts[copy[(k + 1) % n]] - m_Verts[copy[k]];
        len[k] = d.x * d.x + d.y * d.y + d.z * d.z;
    }
    const float t2 = m_Tolerance * m_Tolerance;
    while (n > 2)
    {
        int e = 0;
        for (int k = 1; k < n; ++k)
            if (len[k] < len[e])
                e = k;
        if (len[e] > t2)
            break;
        const uint16_t a = copy[e], b = copy[(e + 1) % n];
        if (a != b)
            ReplaceVertexIndex(a, b);
        for (int k = e + 1; k < n; ++k)
        {
            copy[k - 1] = copy[k];
            len[k - 1] = len[k];
        }
        --n;
    }
    RemovePolygonSwap(i);
}

void DynamicMesh::RemoveDegeneratePolygons()
{
    const float lim = 0.01f * m_Tolerance;
    for (int i = 0; i < int(m_Polys.size());)
    {
        const Poly& p = m_Polys[size_t(i)];
        bool keep = false;
        if (p.vertCount > 2)
        {
            const Vector3f& v0 = m_Verts[p.verts[0]];
            float S = 0.0f, L = 0.0f;
            for (int k = 1; k + 1 < p.vertCount; ++k)
                S += Turn(v0, m_Verts[p.verts[k]], m_Verts[p.verts[k + 1]]);
            for (int k = 1; k < p.vertCount; ++k)
            {
                const Vector3f d = m_Verts[p.verts[k]] - v0;
                L = std::max(L, d.x * d.x + d.y * d.y + d.z * d.z);
            }
            // S sums the turn values of the fan and L is the largest squared distance from vertex
            // 0, so this asks for S / sqrt(L) > lim without a root. With tolerance 0.1 and a reach
            // of 10, S must exceed 0.01. A zero or negative S fails too.
            keep = S > 0.0f && S * S > lim * lim * L;
        }
        if (keep)
            ++i;
        else
            RemovePolygonCollapsing(i);
    }
}

// Drops a vertex index equal to the one before it, treating the list as a ring, and removes
// polygons left with two vertices or fewer. After a removal l stays on the same vertex, which
// handles longer runs.
void DynamicMesh::RemoveRepeatedVertices()
{
    for (int i = 0; i < int(m_Polys.size());)
    {
        Poly& p = m_Polys[size_t(i)];
        int n = p.vertCount;
        for (int l = 0; l < n && n > 0;)
        {
            const int nx = (l + 1) % n;
            if (n > 1 && p.verts[l] == p.verts[nx])
            {
                for (int k = nx + 1; k < n; ++k)
                    p.verts[k - 1] = p.verts[k];
                --n;
                // Slot 0 was removed, so the current vertex moved down by one: {4, 7, 9, 4}
                // becomes {7, 9, 4} and l goes from 3 to 2.
                if (nx == 0)
                    l = l > 0 ? l - 1 : 0;
                continue;
            }
            ++l;
        }
        p.vertCount = uint8_t(n);
        if (n <= 2)
            RemovePolygonSwap(i);
        else
            ++i;
    }
}

// Renumbers vertices by first use and drops those that no polygon refers to; a first polygon {5,
// 2, 9} becomes {0, 1, 2}.
void DynamicMesh::CompactVertices()
{
    dynamic_array<int> remap(m_Verts.size(), -1, kMemTempAlloc);
    dynamic_array<Vector3f> fresh(kMemTempAlloc);
    for (size_t p = 0; p < m_Polys.size(); ++p)
        for (int k = 0; k < m_Polys[p].vertCount; ++k)
        {
            const uint16_t v = m_Polys[p].verts[k];
            if (remap[v] < 0)
            {
                remap[v] = int(fresh.size());
                fresh.push_back(m_Verts[v]);
            }
            m_Polys[p].verts[k] = uint16_t(remap[v]);
        }
    m_Verts.clear();
    for (size_t i = 0; i < fresh.size(); ++i)
        m_Verts.push_back(fresh[i]);
}

// Relies on neighbours walking a shared edge in opposite directions: the low-to-high walker
// records it, the high-to-low one looks it up. Polygon 0 with edge 3-7 and polygon 1 with edge 7-3
// store 2 and 1, each the other's index plus one.
void DynamicMesh::BuildNeighbours()
{
    struct MeshEdge
    {
        uint16_t vertA, vertB, polyA, polyB, edgeA, edgeB;
    };
    const size_t polyCount = m_Polys.size();
    dynamic_array<MeshEdge> edges(kMemTempAlloc);
    edges.reserve(polyCount * kMaxVerts);
    // With nextEdge this forms a linked list of edges for each lower vertex, ended by 0xFFFF.
    dynamic_array<uint16_t> first(m_Verts.size(), 0xFFFF, kMemTempAlloc);
    dynamic_array<uint16_t> nextEdge(kMemTempAlloc);
    for (size_t p = 0; p < polyCount; ++p)
    {
        Poly& poly = m_Polys[p];
        std::memset(poly.neis, 0, sizeof(poly.neis));
        for (int e = 0; e < poly.vertCount; ++e)
        {
            const uint16_t a = poly.verts[e], b = poly.verts[(e + 1) % poly.vertCount];
            if (a >= b || edges.size() >= 0xFFFF)
                continue;
            edges.push_back(MeshEdge{ a, b, uint16_t(p), 0xFFFF, uint16_t(e), 0xFFFF });
            nextEdge.push_back(first[a]);
            first[a] = uint16_t(edges.size() - 1);
        }
    }
    for (size_t p = 0; p < polyCount; ++p)
    {
        const Poly& poly = m_Polys[p];
        for (int e = 0; e < poly.vertCount; ++e)
        {
            const uint16_t a = poly.verts[e], b = poly.verts[(e + 1) % poly.vertCount];
            if (a <= b)
                continue;
            for (uint16_t k = first[b]; k != 0xFFFF; k = nextEdge[k])
            {
                MeshEdge& me = edges[k];
                if (me.vertA == b && me.vertB == a)
                {
                    me.polyB = uint16_t(p);
                    me.edgeB = uint16_t(e);
                    break;
                }
            }
        }
    }
    for (size_t k = 0; k < edges.size(); ++k)
    {
        const MeshEdge& me = edges[k];
        if (me.polyB == 0xFFFF)
            continue;
        m_Polys[me.polyA].neis[me.edgeA] = uint16_t(me.polyB + 1);
        m_Polys[me.polyB].neis[me.edgeB] = uint16_t(me.polyA + 1);
    }
}

void DynamicMesh::Cleanup()
{
    // The order matters: collapsing slivers can leave equal indices in other polygons, dropping
    // polygons leaves unused vertices, and links need the final polygon indices.
    RemoveDegeneratePolygons();
    RemoveRepeatedVertices();
    CompactVertices();
    BuildNeighbours();
}
