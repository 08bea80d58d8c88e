// Software decoding of ETC1, ETC2 (colour, punch-through alpha, EAC alpha) blocks into RGBA32.
// Blocks are 4x4 texels, one block row after another; texel rows land in block-row order
// (block row 0 fills destination rows 0 to 3). Only texels inside destWidth x destHeight are
// written, and a source shorter than the block grid is refused (false, nothing written).
#pragma once

#include <cstddef>
#include <cstdint>

namespace Textures
{
// Formats 34 (etc2 false: ETC1 modes only) and 45; alpha 255.
bool DecodeETCColor(uint8_t* dest, const uint8_t* src, size_t srcSize, int width, int height, int destWidth, int destHeight,
                    bool etc2 = true);
// Format 46: punch-through texels come out as (0, 0, 0, 0).
bool DecodeETC2PunchThrough(uint8_t* dest, const uint8_t* src, size_t srcSize, int width, int height, int destWidth, int destHeight);
// Format 47: 16-byte blocks, the EAC alpha block first.
bool DecodeETC2WithAlpha(uint8_t* dest, const uint8_t* src, size_t srcSize, int width, int height, int destWidth, int destHeight);

// One level of a compressed format (PVRTC, ETC, ATC, ETC2, ASTC) into destWidth x destHeight RGBA32 (rows of destWidth
// pixels, top row first). False for formats without a decoder here; nothing is written then.
bool DecompressNativeTextureFormat(int format, int width, int height, const uint8_t* src, size_t srcSize, int destWidth,
                                   int destHeight, uint8_t* dest);
// The formats DecompressNativeTextureFormat decodes.
bool CanDecompressNativeTextureFormat(int format);
bool NeedsTextureDecompression(int format);
// The console line the device prints before decompressing a format it lacks.
const char* TextureDecompressionWarning(int format, char* buffer, size_t size);
// Prints that line to the console (not the log).
void LogTextureDecompressionWarning(int format);
} // namespace Textures
