// Editable polygon soup in which one tile is carved: convex polygons of at most 6 vertices that
// remember the baked polygon they came from. Coordinates are relative to the tile centre.
#pragma once

#include "Runtime/Navigation/Carving/VertexWelder.h"

class DynamicMesh
{
public:
    enum { kMaxVerts = 6, kMaxClipVerts = 32, kMaxHullPlanes = 128 };

    struct DetailHull
    {
        dynamic_array<Plane> planes = dynamic_array<Plane>(kMemTempAlloc);
        dynamic_array<int> polys = dynamic_array<int>(kMemTempAlloc);
    };

    struct Poly
    {
        uint16_t neis[kMaxVerts]; // 0 none, else neighbour + 1
        uint16_t verts[kMaxVerts];
        uint8_t vertCount;
        uint8_t carved;
    };

    // A convex piece produced while clipping.
    struct Piece
    {
        Vector3f v[kMaxVerts];
        int n = 0;
    };

    explicit DynamicMesh(float tolerance);
    void Reserve(int vertexCount, int polygonCount);
    int AddVertex(const Vector3f& p);
    int FindOrAddVertex(const Vector3f& p);
    void AddPolygon(const uint16_t* indices, int count, int sourceId);
    void AddPolygonWelded(const Vector3f* verts, int count, int sourceId, uint8_t carved);
    bool ClipPolys(const DetailHull* hulls, int hullCount);
    void Cleanup();

    int GetPolyCount() const { return int(m_Polys.size()); }
    int GetVertCount() const { return int(m_Verts.size()); }
    const Poly& GetPoly(int i) const { return m_Polys[size_t(i)]; }
    int GetSourceId(int i) const { return m_PolyData[size_t(i)]; }
    const Vector3f& GetVertex(int i) const { return m_Verts[size_t(i)]; }
    void SetVertexY(int i, float y) { m_Verts[size_t(i)].y = y; }

    // Steps, public for tests. Clipping returns the inside part's vertex count (0 none) or -1
    // when the result would exceed the 32-vertex scratch or the hull has too many planes.
    int ClipPolygonToHull(const Vector3f* poly, int n, const Plane* planes, int planeCount, Vector3f* out,
                          uint8_t* labels) const;
    int TriangulateOutside(const Vector3f* p, int n, const Vector3f* q, int nq, const uint8_t* labels,
                           const Plane* planes, Piece* out, int maxOut) const;
    static int MergeTriangles(Piece* pieces, int count);
    static bool TryMergePolygons(const Piece& a, const Piece& b, Piece& merged);

private:
    void RemoveDegeneratePolygons();
    void RemovePolygonCollapsing(int i);
    void RemoveRepeatedVertices();
    void CompactVertices();
    void BuildNeighbours();
    void ReplaceVertexIndex(uint16_t from, uint16_t to);
    void RemovePolygonSwap(int i);

    dynamic_array<Poly> m_Polys;
    dynamic_array<Vector3f> m_Verts;
    dynamic_array<int> m_PolyData;
    VertexWelder m_Welder;
    float m_Tolerance;
};
