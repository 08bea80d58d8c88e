// Welds points within a radius through a spatial hash over an external vertex array. Cells are
// ten radii wide and truncated toward zero.
#pragma once

#include "Runtime/Navigation/Carving/CarveTypes.h"

class VertexWelder
{
public:
    VertexWelder(dynamic_array<Vector3f>& verts, int bucketCount, float radius);
    int AddVertex(const Vector3f& p);
    int FindOrAddVertex(const Vector3f& p);
    void Reset(); // forget all points (the array is cleared too)
    float GetRadius() const { return m_Radius; }

private:
    int CellOf(float v) const;
    int Bucket(int cx, int cy, int cz) const;

    float m_Radius;
    float m_CellSize; // 10 x radius
    dynamic_array<Vector3f>& m_Verts;
    dynamic_array<int> m_Next;
    dynamic_array<int> m_Buckets;
};
