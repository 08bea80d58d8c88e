/*
 * Links triangles across shared edges, then covers them with strips and stitches those into one.
 * Init fills the adjacency table that Compute needs, and Compute can be repeated on it because it
 * clears its own output first. It seeds strips from the triangles with the fewest neighbours;
 * BestStrip grows each seed in both directions through Track and marks what it covers in m_Used,
 * so no later strip takes a triangle twice. Join then pads between strips so that each keeps its
 * winding.
 */
#include "Runtime/Meshes/StripBuilder.h"

#include <algorithm>

namespace
{
const int32_t kBorder = -1;

// The ends are stored in sorted order, so two triangles that run along an edge in opposite
// directions give equal keys.
struct Edge
{
    uint32_t lo, hi, tri;
};
} // namespace

void StripBuilder::Reset()
{
    m_Adjacency.faces.clear();
    m_Used.clear();
    m_Lengths.clear();
    m_Strips.clear();
    m_Joined.clear();
    m_StripCount = 0;
    m_Ready = false;
}

int StripBuilder::FindEdge(const Face& f, uint32_t a, uint32_t b) const
{
    // Edge 0 is (v0, v1), edge 1 (v0, v2), edge 2 (v1, v2), in either direction.
    const uint32_t e[3][2] = {{f.v[0], f.v[1]}, {f.v[0], f.v[2]}, {f.v[1], f.v[2]}};
    for (int k = 0; k < 3; ++k)
        if ((e[k][0] == a && e[k][1] == b) || (e[k][0] == b && e[k][1] == a))
            return k;
    return -1;
}

template<class T>
bool StripBuilder::Build(const T* indices, uint32_t triangleCount)
{
    Reset();
    m_Adjacency.faces.resize(triangleCount);
    std::vector<Edge> edges;
    edges.reserve(size_t(triangleCount) * 3);
    for (uint32_t t = 0; t < triangleCount; ++t)
    {
        Face& f = m_Adjacency.faces[t];
        const uint32_t a = indices[t * 3], b = indices[t * 3 + 1], c = indices[t * 3 + 2];
        f = {{a, b, c}, {kBorder, kBorder, kBorder}};
        edges.push_back({std::min(a, b), std::max(a, b), t});
        edges.push_back({std::min(a, c), std::max(a, c), t});
        edges.push_back({std::min(b, c), std::max(b, c), t});
    }
    std::stable_sort(edges.begin(), edges.end(), [](const Edge& l, const Edge& r) {
        return l.hi != r.hi ? l.hi < r.hi : l.lo != r.lo ? l.lo < r.lo : l.tri < r.tri;
    });
    for (size_t i = 0; i < edges.size();)
    {
        size_t j = i + 1;
        while (j < edges.size() && edges[j].lo == edges[i].lo && edges[j].hi == edges[i].hi)
            ++j;
        // This counts edge entries, not distinct triangles: (a, a, b) enters edge a-b twice by
        // itself, so one more triangle on that edge is enough to refuse the mesh.
        if (j - i >= 3)
        {
            Reset();
            return false;
        }
        if (j - i == 2)
        {
            const uint32_t t0 = edges[i].tri, t1 = edges[i + 1].tri;
            const int e0 = FindEdge(m_Adjacency.faces[t0], edges[i].lo, edges[i].hi);
            const int e1 = FindEdge(m_Adjacency.faces[t1], edges[i].lo, edges[i].hi);
            if (e0 < 0 || e1 < 0)
            {
                Reset();
                return false;
            }
            // Triangle 5 reached through its edge 2 is stored as 0x80000005, which is negative, so
            // a border must be tested by comparing with kBorder, not by sign. Edge numbers stop at
            // 2, so no link equals -1. Triangle indices must fit in 30 bits.
            m_Adjacency.faces[t0].neighbour[e0] = int32_t(t1 | uint32_t(e1) << 30);
            m_Adjacency.faces[t1].neighbour[e1] = int32_t(t0 | uint32_t(e0) << 30);
        }
        i = j;
    }
    m_Ready = true;
    return true;
}

bool StripBuilder::Init(const uint32_t* indices, uint32_t triangleCount) { return Build(indices, triangleCount); }
bool StripBuilder::Init(const uint16_t* indices, uint32_t triangleCount) { return Build(indices, triangleCount); }

namespace
{
// A triangle (a, b, c) holds the directed edges a->b, b->c and c->a.
bool HasDirectedEdge(const uint32_t* v, uint32_t from, uint32_t to)
{
    return (v[0] == from && v[1] == to) || (v[1] == from && v[2] == to) || (v[2] == from && v[0] == to);
}

uint32_t Opposite(const uint32_t* v, uint32_t x, uint32_t y)
{
    for (int k = 0; k < 3; ++k)
        if (v[k] != x && v[k] != y)
            return v[k];
    return v[2];
}
} // namespace

// Walks from `tri`, entering by edge x-y and leaving by the edge between the two newest vertices.
// Output is written from position `at`, dropping anything beyond it. Returns the number of
// vertices written, at least 3; the triangles number two fewer.
uint32_t StripBuilder::Track(uint32_t tri, uint32_t x, uint32_t y, int parity, std::vector<uint8_t>& used,
                             std::vector<uint32_t>& verts, std::vector<uint32_t>& tris, size_t at) const
{
    verts.resize(at);
    tris.resize(at);
    verts.push_back(x);
    verts.push_back(y);
    uint32_t length = 2;
    for (;;)
    {
        parity ^= 1;
        const Face& f = m_Adjacency.faces[tri];
        const uint32_t z = Opposite(f.v, x, y);
        verts.push_back(z);
        tris.push_back(tri);
        used[tri] = 1;
        ++length;
        const int edge = FindEdge(f, y, z);
        if (edge < 0 || f.neighbour[edge] == kBorder)
            break;
        const uint32_t next = uint32_t(f.neighbour[edge]) & 0x3FFFFFFF;
        // Strip triangles alternate in direction, so the directed edge the next triangle must hold
        // alternates with parity. From (a, b, c) entered by a-b, the neighbour across b-c must
        // hold c->b, and the one after it the opposite sense. A neighbour wound the other way ends
        // the strip.
        if (used[next] || !(parity ? HasDirectedEdge(m_Adjacency.faces[next].v, z, y) : HasDirectedEdge(m_Adjacency.faces[next].v, y, z)))
            break;
        tri = next;
        x = y;
        y = z;
    }
    return length;
}

uint32_t StripBuilder::BestStrip(uint32_t start)
{
    const Face& f = m_Adjacency.faces[start];
    const uint32_t starts[3][2] = {{f.v[0], f.v[1]}, {f.v[2], f.v[0]}, {f.v[1], f.v[2]}};
    std::vector<uint32_t> bestVerts, bestTris;
    uint32_t bestTotal = 0, bestForward = 0;
    for (int a = 0; a < 3; ++a)
    {
        // Each of the three trials marks its own copy; only the winner's triangles reach m_Used.
        std::vector<uint8_t> used = m_Used;
        std::vector<uint32_t> verts, tris;
        const uint32_t forward = Track(start, starts[a][0], starts[a][1], 0, used, verts, tris, 0);
        // Reversing puts the start triangle last, so the second walk can continue from it over its
        // entry edge. That walk overwrites the start triangle's entries, hence `at` is forward - 3
        // and three vertices are subtracted from the total: 5 forward and 4 backward give 6
        // vertices, or 4 triangles.
        std::reverse(verts.begin(), verts.begin() + forward);
        std::reverse(tris.begin(), tris.begin() + (forward - 2));
        const uint32_t x = verts[forward - 3], y = verts[forward - 2];
        const uint32_t backward = Track(start, x, y, 1, used, verts, tris, forward - 3);
        const uint32_t total = forward + backward - 3;
        if (total > bestTotal)
        {
            bestTotal = total;
            bestForward = forward;
            bestVerts = verts;
            bestTris = tris;
        }
    }
    bestVerts.resize(bestTotal);
    for (uint32_t i = 0; i + 2 < bestTotal; ++i)
        m_Used[bestTris[i]] = 1;
    // Fix the winding from the winner's forward length.
    if ((bestForward & 1) != 0)
    {
        // The start triangle lies reversed at position forward - 3, which is right only at an odd
        // position, so an odd forward length means flipped winding. Reversing the strip cures that
        // when the total is odd; when it is even, the positions change parity too, and a repeated
        // first vertex shifts them back. Below 5 vertices, forward is 3 and a swap suffices: c, b,
        // a becomes c, a, b.
        if (bestTotal >= 5)
        {
            std::reverse(bestVerts.begin(), bestVerts.end());
            if (((bestTotal - bestForward) & 1) != 0)
                bestVerts.insert(bestVerts.begin(), bestVerts.front());
        }
        else
            std::swap(bestVerts[1], bestVerts[2]);
    }
    m_Lengths.push_back(uint32_t(bestVerts.size()));
    m_Strips.insert(m_Strips.end(), bestVerts.begin(), bestVerts.end());
    // Counts triangles covered, leaving out the repeated vertex, because Compute adds this to
    // `done`.
    return bestTotal - 2;
}

bool StripBuilder::Compute()
{
    if (!m_Ready)
        return false;
    const uint32_t count = uint32_t(m_Adjacency.faces.size());
    m_Used.assign(count, 0);
    m_Lengths.clear();
    m_Strips.clear();
    m_Joined.clear();
    m_StripCount = 0;
    std::vector<uint32_t> order(count);
    std::vector<int> neighbours(count);
    for (uint32_t t = 0; t < count; ++t)
    {
        order[t] = t;
        neighbours[t] = int(m_Adjacency.faces[t].neighbour[0] != kBorder) + int(m_Adjacency.faces[t].neighbour[1] != kBorder) +
                        int(m_Adjacency.faces[t].neighbour[2] != kBorder);
    }
    std::stable_sort(order.begin(), order.end(), [&](uint32_t l, uint32_t r) { return neighbours[l] < neighbours[r]; });
    uint32_t done = 0;
    for (size_t cursor = 0; cursor < order.size() && done < count; ++cursor)
    {
        if (m_Used[order[cursor]])
            continue;
        done += BestStrip(order[cursor]);
        ++m_StripCount;
    }
    Join();
    return true;
}

void StripBuilder::Join()
{
    size_t offset = 0;
    for (size_t s = 0; s < m_Lengths.size(); ++s)
    {
        const uint32_t* strip = m_Strips.data() + offset;
        const uint32_t length = m_Lengths[s];
        offset += length;
        if (s == 0)
        {
            m_Joined.assign(strip, strip + length);
            continue;
        }
        m_Joined.push_back(m_Joined.back());
        m_Joined.push_back(strip[0]);
        uint32_t from = 0;
        // A strip must start at an even index to keep its winding. Joining 1 2 3 and 4 5 6 gives 1
        // 2 3 3 4, which is odd, so another 4 is added and the strip starts at index 6. A strip
        // that already begins with a repeated vertex drops one copy instead, which gives the same
        // parity with fewer indices.
        if ((m_Joined.size() & 1) != 0)
        {
            if (length >= 2 && strip[0] == strip[1])
                from = 1;
            else
                m_Joined.push_back(strip[0]);
        }
        m_Joined.insert(m_Joined.end(), strip + from, strip + length);
    }
}

bool StripBuilder::Compute(StripResult& out)
{
    out = StripResult();
    if (!Compute())
        return false;
    // The result points into the builder's members, so another Compute overwrites it. With zero
    // triangles the call succeeds with count 0.
    m_JoinedLength = uint32_t(m_Joined.size());
    out.count = m_Joined.empty() ? 0 : 1;
    out.lengths = &m_JoinedLength;
    out.indices = m_Joined.data();
    return true;
}
