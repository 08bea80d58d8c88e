// Tile blob layout helpers: the size rule, byte-order conversion and structural validation.
#pragma once

#include <cstddef>
#include <cstdint>

struct NavTileHeader;

// Exact blob size the header's counts call for; -1 when a count is negative.
int64_t ComputeTileDataSize(const NavTileHeader& header);

// Converts the 72-byte header in place between byte orders. Accepts either order; anything
// else leaves the blob untouched and returns false.
bool dtNavMeshHeaderSwapEndian(unsigned char* data, size_t size);

// Converts the sections in place. The header must already be in the machine's order, and the
// counts must describe exactly `size` bytes; otherwise nothing is touched.
bool dtNavMeshDataSwapEndian(unsigned char* data, size_t size);

// Checks every index, count and offset of a native-order blob whose size already matched.
// Returns null when the tile is sound, else a short description of the first fault.
const char* ValidateTileData(const unsigned char* data, size_t size);
