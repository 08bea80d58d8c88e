// The index lists of one heightmap patch (17 x 17 vertices, vertex (x, z) = 17 x + z), one per
// combination of stitched sides. A side whose mask bit is clear borders a patch one level
// coarser and uses only its even vertices, so the surface does not crack. Built on first use,
// kept for the process. Main thread (the thread that draws terrain patches).
#pragma once

#include <cstdint>

#include "Runtime/Core/Containers/dynamic_array.h"

namespace PatchIndexLists
{
// Mask bits: 1 the -x side, 2 the +x side, 4 the +z side, 8 the -z side; a set bit draws the side
// at full resolution.
enum : int
{
    kSideMinusX = 1,
    kSidePlusX = 2,
    kSidePlusZ = 4,
    kSideMinusZ = 8,
    kAllSides = 15,
};

// The cached triangle strip for mask & 15 (count 0 and null when no single strip came out).
const uint16_t* Get(int mask, uint32_t& count);
// The triangle list for the mask before stripping (x, z vertex triples flattened to indices).
void BuildTriangleList(int mask, dynamic_array<uint32_t>& out);
// Frees the cache (test hook and shutdown).
void Release();
}
