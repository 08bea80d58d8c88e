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

// How a pixel converter reads an uncompressed format: the component kind (integer bit fields,
// 32-bit or 16-bit floats), the bytes per pixel and, for alpha, red, green and blue, a bit
// count, shift and mask in the pixel read as a little-endian integer (bit fields) or (1,
// component index, 1 << index) (floats). An absent channel is all zero. Formats without a
// descriptor of their own get the RGBA32 one.
enum PixelComponentKind
{
    kPixelBitFields = 1,
    kPixelFloat32 = 0x100,
    kPixelFloat16 = 0x10000,
};
struct PixelChannel
{
    uint32_t bits = 0, shift = 0, mask = 0;
};
struct PixelLayoutDescriptor
{
    uint32_t kind = kPixelBitFields;
    uint32_t bytesPerPixel = 0;
    uint32_t reserved[3] = {0, 0, 0};
    PixelChannel alpha, red, green, blue;
};
const PixelLayoutDescriptor& GetPixelLayoutDescriptor(int format);
} // namespace Textures
