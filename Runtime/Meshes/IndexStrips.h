// Conversions between triangle lists and triangle strips. Degenerate strip positions (two equal
// indices) stitch strips together and yield no triangle; odd positions swap their first two
// indices so every triangle keeps the strip's winding.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Runtime/Core/Containers/dynamic_array.h"

int CountStripTriangles(const uint16_t* strip, size_t count);
// `dest` has room for 3 x CountStripTriangles values.
void WriteStripTriangles16(const uint16_t* strip, size_t count, uint16_t* dest);
void WriteStripTriangles32(const uint16_t* strip, size_t count, uint32_t* dest);
void DestripifyAppend16(const uint16_t* strip, size_t count, dynamic_array<uint16_t>& out);
void DestripifyAppend32(const uint16_t* strip, size_t count, dynamic_array<uint32_t>& out);
inline void StripToTriangles(const uint16_t* strip, size_t count, dynamic_array<uint16_t>& out)
{
    DestripifyAppend16(strip, count, out);
}
// One stitched strip of a triangle list through the strip builder; false (output empty) when
// the list is empty or does not make exactly one strip.
bool Stripify(const uint32_t* indices, size_t count, dynamic_array<uint32_t>& out);
