// Software decoding of PVRTC (2 and 4 bits per texel) into RGBA32 rows of destWidth pixels.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Textures
{
// Formats 30/31 (twoBitsPerTexel) and 32/33. The level is stored as at least 2 x 2 blocks of
// 8 x 4 or 4 x 4 texels in Morton order; width x height texels are written, clipped to
// destWidth x destHeight. A source shorter than its block grid, or a size the grid does not
// cover, is refused (false, nothing written).
bool DecodePVRTC(uint8_t* dest, const uint8_t* src, size_t srcSize, int width, int height, int destWidth, int destHeight,
                 bool twoBitsPerTexel);
} // namespace Textures
