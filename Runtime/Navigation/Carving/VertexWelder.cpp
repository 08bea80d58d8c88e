/*
 * Merges points closer than a radius by hashing grid cells into buckets over a vertex array the
 * caller supplies. Each bucket heads a chain of vertex indices linked through m_Next, which must
 * stay parallel to m_Verts.
 */
#include "Runtime/Navigation/Carving/VertexWelder.h"

#include <cmath>

VertexWelder::VertexWelder(dynamic_array<Vector3f>& verts, int bucketCount, float radius)
    : m_Radius(radius), m_CellSize(10.0f * radius), m_Verts(verts),
      m_Next(kMemTempAlloc), m_Buckets(size_t(bucketCount), -1, kMemTempAlloc)
{
}

void VertexWelder::Reset()
{
    m_Verts.clear();
    m_Next.clear();
    for (size_t i = 0; i < m_Buckets.size(); ++i)
        m_Buckets[i] = -1;
}

int VertexWelder::CellOf(float v) const
{
    // Divided, not multiplied by a reciprocal, which can round a point near a cell border into
    // the neighbouring cell.
    if (!(m_CellSize > 0.0f))
        return 0;
    float c = v / m_CellSize;
    if (!(c > -1.0e9f))
        c = -1.0e9f;
    if (c > 1.0e9f)
        c = 1.0e9f;
    return int(c); // truncation toward zero
}

int VertexWelder::Bucket(int cx, int cy, int cz) const
{
    const uint32_t h = uint32_t(cx) * 0x8DA6B343u + uint32_t(cy) * 0xD8163841u + uint32_t(cz) * 0xCB1AB31Fu;
    // The mask works only for a power-of-two bucket count: 64 buckets give mask 63.
    return int(h & uint32_t(m_Buckets.size() - 1));
}

int VertexWelder::AddVertex(const Vector3f& p)
{
    const int idx = int(m_Verts.size());
    m_Verts.push_back(p);
    const int b = Bucket(CellOf(p.x), CellOf(p.y), CellOf(p.z));
    m_Next.push_back(m_Buckets[size_t(b)]);
    m_Buckets[size_t(b)] = idx;
    return idx;
}

int VertexWelder::FindOrAddVertex(const Vector3f& p)
{
    const float r = m_Radius;
    const float r2 = r * r;
    // Cells are ten radii wide, so the search touches at most two per axis. The first match in a
    // chain is returned, not the nearest.
    for (int cz = CellOf(p.z - r); cz <= CellOf(p.z + r); ++cz)
        for (int cy = CellOf(p.y - r); cy <= CellOf(p.y + r); ++cy)
            for (int cx = CellOf(p.x - r); cx <= CellOf(p.x + r); ++cx)
                for (int i = m_Buckets[size_t(Bucket(cx, cy, cz))]; i != -1; i = m_Next[size_t(i)])
                {
                    // Different cells can share a bucket, so the real distance decides.
                    const Vector3f d = m_Verts[size_t(i)] - p;
                    if (d.x * d.x + d.y * d.y + d.z * d.z < r2)
                        return i;
                }
    return AddVertex(p);
}
