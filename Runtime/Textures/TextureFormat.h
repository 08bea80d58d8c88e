// Texture format ids with their byte sizes, block geometry and the image and mip-chain size
// formulas. The sizes are part of stored data: "m_CompleteImageSize" in files must agree with
// them. Sizes are computed in 64 bits; a size that does not fit 32 bits answers 0 (callers treat
// 0 as "no valid image").
#pragma once

#include <cstdint>

namespace Textures
{
enum
{
    kFormatCount = 62,
    kFormatRGBA32 = 4,
    kFormatARGB32 = 5,
};

int GetTextureFormatBytesPerPixel(int format);
int ComputeRowBytes(int width, int format);
int GetTextureSizeGranularity(int format);
int GetTextureBlockSize(int format);
bool IsValidTextureFormat(int format);
bool IsCompressedTextureFormat(int format);
bool HasAlphaTextureFormat(int format);
bool IsHalfTextureFormat(int format);
bool IsFloatTextureFormat(int format);
int GetTexturePaddingBytes(int format);

uint32_t ComputeTextureSize(int width, int height, int format);
uint32_t ComputeMipChainSize(int width, int height, int format, int levels);
uint32_t ComputeFullMipChainSize(int width, int height, int format);
int CalculateMipMapCount(int width, int height, int depth);
inline int GetOwnedImageAlignment() { return 16; }
} // namespace Textures
