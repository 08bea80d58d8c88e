// Software decoding of ATC blocks into RGBA32 rows of destWidth pixels.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Textures
{
// Format 35: 8-byte colour blocks, alpha 255. Format 36 (withAlpha): 16-byte blocks, an
// interpolated alpha block first. 4x4 blocks row after row; only texels inside
// destWidth x destHeight are written; a source shorter than its blocks is refused.
bool DecodeATC(uint8_t* dest, const uint8_t* src, size_t srcSize, int width, int height, int destWidth, int destHeight,
               bool withAlpha);
} // namespace Textures
