// Merges exactly equal vertex positions of a triangle mesh and renumbers its 16-bit indices (the
// physics module welds meshes before extracting collision data). One pass with a chained hash;
// the positions are compacted in place.
#pragma once

#include <cstdint>
#include <vector>

#include "Runtime/Math/Vector3.h"

// The largest vertex count 16-bit indices can address.
constexpr size_t kMaxWeldVertices = 65536;

enum WeldResult
{
    kWeldNothingMerged = 0,
    kWeldMerged = 1,
    kWeldRefused = 2, // more vertices than 16-bit indices address, or an index past the vertices
};

// True when vertices were merged. remap (when given) receives, per old vertex, its new index.
// Refused input (see WeldResult) leaves every array untouched; `result` tells why when given.
bool WeldVertices(std::vector<Vector3f>& positions, std::vector<uint16_t>& indices, std::vector<int32_t>* remap = nullptr,
                  WeldResult* result = nullptr);
