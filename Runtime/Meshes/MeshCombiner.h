// Merges meshes, each with a transform and a chosen submesh, into one destination mesh (scripts
// and static batching). Indices are 16-bit: a combination of more than 65535 vertices is refused
// instead of wrapping its indices.
#pragma once

#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Vector4.h"
#include "Runtime/Meshes/Mesh.h"

struct CombineInstance
{
    Mesh* mesh = nullptr;
    Mesh* additionalMesh = nullptr;
    int32_t subMeshIndex = 0;
    Matrix4x4f transform;
    Vector4f lightmapScaleOffset = Vector4f(1, 1, 0, 0);
    Vector4f realtimeLightmapScaleOffset = Vector4f(1, 1, 0, 0);
    int32_t vertexOffset = 0;
};

namespace MeshCombiner
{
bool IsValidInstance(const CombineInstance& instance);
// The mesh an instance's channel comes from: its additional mesh when that has the channel, else
// its mesh (null without one); valid receives IsValidInstance.
const Mesh* GetChannelSource(const CombineInstance& instance, int channel, bool* valid = nullptr);
// Appends the triangles of the instance's sub-mesh as base + index, reversed when its matrix
// mirrors. An out-of-range sub-mesh appends nothing; false (nothing appended, an error) when an
// index would pass 65535.
bool AppendInstanceTriangles(const CombineInstance& instance, uint32_t base, dynamic_array<uint16_t>& out);
// False (destination unchanged) when the destination is not readable, is among the inputs or
// would need more vertices than 16-bit indices address.
bool CombineMeshes(const CombineInstance* instances, size_t count, Mesh& destination, bool mergeSubMeshes, bool useMatrices);
bool CombineVertices(const CombineInstance* instances, size_t count, const char* name, Mesh& destination, bool useMatrices);
// Instances whose indices would pass 65535 are left out with an error.
void CombineIndices(const CombineInstance* instances, size_t count, Mesh& destination, bool mergeSubMeshes, bool useStoredOffsets);
} // namespace MeshCombiner
