// The baked tile's detail surface in indexable form, relative to the tile centre, with a small
// bounding-volume tree for polygons of more than 6 detail triangles. Built once per carve.
#pragma once

#include "Runtime/Navigation/Carving/CarveTypes.h"

struct NavTileHeader;

struct DetailPolyRecord
{
    int32_t vertBase, vertCount, triBase, triCount, nodeBase, nodeCount;
};

struct DetailNode
{
    float bmin[3], bmax[3];
    int32_t i; // leaf: triangle within the polygon; inner: -(subtree size - 1)
};

struct DetailMesh
{
    dynamic_array<Vector3f> verts = dynamic_array<Vector3f>(kMemTempAlloc);
    dynamic_array<uint16_t> tris = dynamic_array<uint16_t>(kMemTempAlloc); // 4 per triangle
    dynamic_array<DetailPolyRecord> polys = dynamic_array<DetailPolyRecord>(kMemTempAlloc);
    dynamic_array<DetailNode> nodes = dynamic_array<DetailNode>(kMemTempAlloc);
};

class QueryDetailBVTreeCallback
{
public:
    virtual void ProcessTriangles(const DetailMesh& mesh, const DetailPolyRecord& poly, const int* tris, int count) = 0;

protected:
    ~QueryDetailBVTreeCallback() = default;
};

class PickHeightCallback : public QueryDetailBVTreeCallback
{
public:
    Vector3f position;
    float height = 0.0f;
    float best = 3.4028235e38f;
    void ProcessTriangles(const DetailMesh& mesh, const DetailPolyRecord& poly, const int* tris, int count) override;
};

// `tile` must be a validated native-order blob (ValidateTileData).
void BuildDetailMesh(const unsigned char* tile, DetailMesh& out);
void QueryDetailBVTree(const DetailMesh& mesh, const DetailPolyRecord& poly, const Vector3f& bmin, const Vector3f& bmax,
                       QueryDetailBVTreeCallback& callback);
float PickDetailPolyHeight(const DetailMesh& mesh, int polyIndex, const Vector3f& position);
