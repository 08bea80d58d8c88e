// Pixel-level work on image memory: one pixel to and from colours per format, single-pixel and
// bilinear reads with wrap or clamp, rectangle reads and writes with their checks, texels read
// out of compressed images, mip chains built in place, block-row copies, edge padding, and the
// decode constants of HDR-encoded textures. Image rows are width x bytes-per-pixel apart and
// row 0 is the bottom row; a compressed image holds its whole block grid.
#pragma once

#include <cstdint>
#include <vector>

#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Images/ImageBlitter.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Vector4.h"

namespace Textures
{
// One pixel; false (with the error reported) for a format without that converter.
bool EncodePixelFromColor32(uint8_t* destination, const Color32& color, int format);
bool EncodePixelFromColorF(uint8_t* destination, const ColorRGBAf& color, int format);
bool DecodePixelToColor32(const uint8_t* source, int format, Color32& out);
bool DecodePixelToColorF(const uint8_t* source, int format, ColorRGBAf& out);

// A coordinate outside 0..size-1 clamped (clamp) or wrapped to the positive remainder.
int ApplyCoordinateRule(int v, int size, bool clamp);

void SetImagePixel(const Images::ImageRef& image, int x, int y, bool clamp, const ColorRGBAf& color);
// White for compressed formats without a decoder (the error reported).
ColorRGBAf GetImagePixel(const uint8_t* data, int width, int height, int format, bool clamp, int x, int y);
ColorRGBAf GetImagePixelBilinear(const uint8_t* data, int width, int height, int format, bool clamp, float u, float v);

// Rectangles of blockWidth x blockHeight at (x, y), rows upward, colours consecutive.
bool SetImagePixels(uint8_t* data, int width, int height, int format, int x, int y, int blockWidth, int blockHeight,
                    int colorCount, const ColorRGBAf* colors);
bool GetImagePixels(const uint8_t* data, int width, int height, int format, int x, int y, int blockWidth, int blockHeight,
                    ColorRGBAf* out);
bool GetImagePixels32(const uint8_t* data, int width, int height, int format, int x, int y, int blockWidth, int blockHeight,
                      Color32* out);

// The blocks covering a region decoded to RGBA32: the buffer starts at (originX, originY) and
// is width pixels wide. Scratch of the caller's read, so temporary memory.
struct DecodedRegion
{
    dynamic_array<uint8_t> rgba{kMemTempAlloc};
    int originX = 0, originY = 0, width = 0, height = 0;
    int granularity = 1;
    const uint8_t* Texel(int x, int y) const { return rgba.data() + (size_t(y - originY) * size_t(width) + size_t(x - originX)) * 4; }
};
bool DecodeCompressedRegion(const uint8_t* data, int width, int height, int format, int x, int y, int regionWidth, int regionHeight,
                            DecodedRegion& out);

// Levels 1 and up of a chain stored level after level (uncompressed formats).
bool BuildMipChain(uint8_t* data, int width, int height, int depth, int format);
void CopyCompressedBlockRows(int format, const uint8_t* source, int width, int height, uint8_t* destination, int destinationWidth,
                             int destinationHeight, bool zeroPadding);
void ExpandBlocksWithOpaqueAlpha(const uint8_t* source, int width, int height, uint8_t* destination, int destinationWidth);
void PadImageEdges(const Images::ImageRef& image, int usedWidth, int usedHeight);

// Shader constants for decoding HDR-encoded textures, by the texture's usage code.
Vector4f GetTextureHDRDecodeValues(int usage, bool linear);
Vector4f GetHDRDecodeValuesWithIntensity(int usage, bool linear, float intensity);
} // namespace Textures
