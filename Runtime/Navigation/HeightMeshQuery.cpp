/*
 * Answers height queries by probing two sources, baked triangle meshes and terrain heightmaps,
 * across every registered surface, and keeping the highest ground strictly below the probe.
 * GetHeight lifts the position by the vertical offset, runs both searches with that one probe and
 * writes back only the y it chose. The mesh search clips triangles to a square column around the
 * probe, so SetSearchParameters decides both how high a step can be found and how wide the column
 * is. Surfaces are stored as borrowed pointers, so RemoveSurface has to run before their arrays go
 * away.
 */
#include "Runtime/Navigation/HeightMeshQuery.h"
#include "Runtime/Navigation/NavMeshData.h"
#include "Runtime/EngineServices/Modules/ITerrainManager.h"
#include "Runtime/EngineServices/Modules/ModuleInterfaces.h"
#include "Runtime/Objects/BaseObject.h"

#include <cmath>
#include <limits>

namespace
{
const int kMaxClip = 8; // a triangle clipped by four planes has at most 7 vertices

// Keeps the part of the polygon where sign * (v[axis] - bound) >= 0.
int ClipAxis(const Vector3f* in, int n, Vector3f* out, int axis, float bound, float sign)
{
    // j trails i and starts at the last vertex, so the closing edge is handled first and the
    // output keeps the winding order.
    int m = 0;
    for (int i = 0, j = n - 1; i < n; j = i++)
    {
        const float da = sign * (in[j][axis] - bound);
        const float db = sign * (in[i][axis] - bound);
        // Only a strict sign change makes a new point; touching vertices are kept as they are.
        if ((da > 0.0f && db < 0.0f) || (da < 0.0f && db > 0.0f))
        {
            // The strict sign change makes da - db nonzero. With da = 3 and db = -1, t is 0.75,
            // three quarters of the way from in[j] to in[i].
            const float t = da / (da - db);
            if (m < kMaxClip)
                out[m++] = in[j] + (in[i] - in[j]) * t;
        }
        if (db >= 0.0f && m < kMaxClip)
            out[m++] = in[i];
    }
    return m;
}

// Clips the triangle to the square of half-size r around q in x and z. Fewer than three vertices
// left means it misses the square or only touches it, and top is then not written.
bool TriangleTop(const Vector3f& a, const Vector3f& b, const Vector3f& c, const Vector3f& q, float r, float& top)
{
    Vector3f p0[kMaxClip], p1[kMaxClip];
    p0[0] = a;
    p0[1] = b;
    p0[2] = c;
    int n = ClipAxis(p0, 3, p1, 0, q.x - r, 1.0f);
    if (n <= 2)
        return false;
    n = ClipAxis(p1, n, p0, 0, q.x + r, -1.0f);
    if (n <= 2)
        return false;
    n = ClipAxis(p0, n, p1, 2, q.z - r, 1.0f);
    if (n <= 2)
        return false;
    n = ClipAxis(p1, n, p0, 2, q.z + r, -1.0f);
    if (n <= 2)
        return false;
    // The clipped piece is flat, so its highest point is one of its vertices.
    top = p0[0].y;
    for (int i = 1; i < n; ++i)
        top = std::max(top, p0[i].y);
    return true;
}
} // namespace

bool SampleLoadedTerrainHeight(int terrainInstanceID, const Vector3f& terrainPosition, const Vector3f& probe, float& height)
{
    ITerrainManager* terrains = GetITerrainManager();
    if (terrains == nullptr || terrainInstanceID == 0)
        return false;
    Object* data = Object::FindLiveObjectLocked(terrainInstanceID);
    return data != nullptr && terrains->SampleHeight(data, terrainPosition, probe, height);
}

void HeightMeshQuery::SetSearchParameters(float verticalOffset, float radius)
{
    m_VerticalOffset = verticalOffset;
    // The floor keeps the clipping square from shrinking to a point, which would reject every
    // triangle. A NaN radius also ends up as 0.001.
    m_SampleRadius = radius > 0.001f ? radius : 0.001f;
}

void HeightMeshQuery::AddSurface(int id, const HeightMeshData* meshes, int meshCount, const HeightmapData* heightmaps,
                                 int heightmapCount)
{
    if (meshCount <= 0 && heightmapCount <= 0)
        return;
    // Adding an id again replaces its earlier entry.
    m_Surfaces[id] = Surface{ meshes, meshCount > 0 ? meshCount : 0, heightmaps, heightmapCount > 0 ? heightmapCount : 0 };
}

void HeightMeshQuery::RemoveSurface(int id)
{
    m_Surfaces.erase(id);
}

bool HeightMeshQuery::MeshHeight(const Vector3f& q, float& best) const
{
    const float r = m_SampleRadius;
    // Minus infinity stands for "nothing found" and lets any finite height win the first
    // comparison.
    best = -std::numeric_limits<float>::infinity();
    for (const auto& kv : m_Surfaces)
    {
        for (int m = 0; m < kv.second.meshCount; ++m)
        {
            const HeightMeshData& hm = kv.second.meshes[m];
            const Vector3f bmin = hm.m_Bounds.m_Center - hm.m_Bounds.m_Extent;
            const Vector3f bmax = hm.m_Bounds.m_Center + hm.m_Bounds.m_Extent;
            // Besides the column test, this drops meshes that lie wholly above the probe or wholly
            // below the best height so far, since neither can improve the result.
            if (bmax.x < q.x - r || bmin.x > q.x + r || bmax.z < q.z - r || bmin.z > q.z + r || bmax.y < best || bmin.y > q.y)
                continue;
            const size_t vcount = hm.m_Vertices.size();
            const size_t tcount = hm.m_Indices.size() / 3;
            auto testTriangles = [&](int64_t first, int64_t count) {
                for (int64_t t = first; t < first + count; ++t)
                {
                    // Stored data: indices are checked against what the arrays hold.
                    if (t < 0 || size_t(t) >= tcount)
                        return;
                    const int32_t* idx = &hm.m_Indices[size_t(t) * 3];
                    if (idx[0] < 0 || idx[1] < 0 || idx[2] < 0 || size_t(idx[0]) >= vcount || size_t(idx[1]) >= vcount ||
                        size_t(idx[2]) >= vcount)
                        continue;
                    float h;
                    if (TriangleTop(hm.m_Vertices[size_t(idx[0])], hm.m_Vertices[size_t(idx[1])],
                                    hm.m_Vertices[size_t(idx[2])], q, r, h) &&
                        best < h && h < q.y)
                        best = h;
                }
            };
            const size_t nodeCount = hm.m_Nodes.size();
            if (nodeCount == 0)
            {
                testTriangles(0, int64_t(tcount));
                continue;
            }
            size_t i = 0;
            while (i < nodeCount)
            {
                const HeightMeshBVNode& node = hm.m_Nodes[i];
                const bool overlap = !(node.max.x < q.x - r || node.min.x > q.x + r || node.max.z < q.z - r ||
                                       node.min.z > q.z + r) &&
                                     node.max.y >= best && q.y >= node.min.y;
                // A node with i >= 0 is a leaf naming its first triangle and a count. A negative i
                // is an inner node, and its magnitude is the number of nodes to step over when the
                // subtree is missed.
                if (node.i >= 0)
                {
                    if (overlap)
                        testTriangles(node.i, node.n);
                    ++i;
                }
                else if (overlap)
                    ++i;
                else
                    i += size_t(-int64_t(node.i)); // escape offsets are at least 1
            }
        }
    }
    return best != -std::numeric_limits<float>::infinity();
}

bool HeightMeshQuery::HeightmapHeight(const Vector3f& q, float& best) const
{
    best = -std::numeric_limits<float>::infinity();
    if (m_Terrain == nullptr)
        return false;
    for (const auto& kv : m_Surfaces)
        for (int i = 0; i < kv.second.heightmapCount; ++i)
        {
            const HeightmapData& hd = kv.second.heightmaps[i];
            float h;
            if (m_Terrain(hd.terrainData.GetInstanceID(), hd.position, q, h) && best < h && h < q.y)
                best = h;
        }
    return best != -std::numeric_limits<float>::infinity();
}

bool HeightMeshQuery::GetHeight(Vector3f& p) const
{
    if (m_Surfaces.empty())
        return false;
    const Vector3f q(p.x, p.y + m_VerticalOffset, p.z);
    float a, b;
    const bool hasA = MeshHeight(q, a);
    const bool hasB = HeightmapHeight(q, b);
    // Both heights lie below q.y, so the nearer one is the higher: with q.y = 5, a = 3 and b = 4
    // the result is 4.
    if (hasA && hasB)
        p.y = std::fabs(q.y - a) < std::fabs(q.y - b) ? a : b;
    else if (hasA)
        p.y = a;
    else if (hasB)
        p.y = b;
    else
        return false;
    return true;
}
