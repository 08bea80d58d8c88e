// CPU pixel work on image views: copy, format conversion, point and bilinear scaling, vertical
// flip, clear with a channel mask, and copy at an offset. Row 0 is the bottom row; rows are
// `rowBytes` apart. Every operation does nothing on an empty view.
#pragma once

#include <cstdint>
#include <memory>

namespace Images
{
// Format codes as stored in serialized textures.
enum ImageFormat
{
    kImageAlpha8 = 1,
    kImageARGB4444 = 2,
    kImageRGB24 = 3,
    kImageRGBA32 = 4,
    kImageARGB32 = 5,
    kImageARGBFloat = 6,
    kImageRGB565 = 7,
    kImageBGR24 = 8,
    kImageRGBA4444 = 13,
    kImageBGRA32 = 14,
    kImageRHalf = 15,
    kImageRGHalf = 16,
    kImageRGBAHalf = 17,
    kImageRFloat = 18,
    kImageRGFloat = 19,
    kImageRGBAFloat = 20,
    kImageFormat21 = 21, // two bytes per pixel, no converters
    kImageRGBFloat = 23,
    kImageABGR32 = 1000,
};

enum BlitMode
{
    kBlitCopy = 0,
    kBlitPointScale = 1,
    kBlitBilinearScale = 2,
    kBlitHighQualityResize = 3, // resampled through a common resizable format
};

struct ImageRef
{
    int32_t format = kImageARGB32;
    int32_t width = 0;
    int32_t height = 0;
    int32_t rowBytes = 0;
    uint8_t* pixels = nullptr;

    bool IsEmpty() const { return width <= 0 || height <= 0 || pixels == nullptr; }
    uint8_t* Row(int y) const { return pixels + int64_t(y) * rowBytes; }
};

// 0 for a format the blitter does not know.
int BytesPerPixel(int format);
bool IsFloatingFormat(int format);

// The one argument record of every row converter and line scaler: `count` pixels (destination
// pixels for scalers) from source row 0 (and row 1 for bilinear scalers) to the destination;
// scalers step x from xStart by xStep (16.16 source pixels) and weigh the rows by yFraction
// (low 16 bits of the vertical position); sourceWidth clamps the right neighbour.
struct ScaleLineArgs
{
    uint8_t* destination = nullptr;
    const uint8_t* source0 = nullptr;
    const uint8_t* source1 = nullptr;
    uint32_t count = 0;
    uint32_t xStart = 0;
    uint32_t xStep = 0;
    uint32_t yFraction = 0;
    uint32_t sourceWidth = 1;
};
typedef void (*ScaleLineFunction)(const ScaleLineArgs& args);

// Converts runs of one row's pixels between two formats, chosen once: one row function, or two
// through a row buffer of an intermediate format (ARGB32 bytes between integer formats and
// across the integer/floating divide, four floats R, G, B, A between floating formats).
class PixelConverter
{
public:
    PixelConverter(int from, int to);
    // False for a pair without converters (format 21 with any other format).
    bool IsValid() const { return m_First != nullptr; }
    bool IsTwoStep() const { return m_TwoStep; }
    // False (nothing written) without a converter or row buffer.
    bool Convert(const uint8_t* source, uint8_t* destination, uint32_t count);

private:
    ScaleLineFunction m_First = nullptr;
    ScaleLineFunction m_Second = nullptr;
    std::unique_ptr<uint8_t[]> m_Buffer;
    uint32_t m_Capacity = 0;
    uint32_t m_IntermediateBytes = 0;
    bool m_TwoStep = false;
};

void BlitImage(const ImageRef& source, const ImageRef& destination, int mode);
// Blits where either format is half or float: conversion, or bilinear scaling (RGBAFloat and
// ARGBFloat only; other scalings report an error and leave the destination as it was).
void BlitFloatingPointImage(const ImageRef& source, const ImageRef& destination, bool scale);
// Bilinear scaling between two images of one 16-byte float format.
void BilinearBlitFloat(const ImageRef& source, const ImageRef& destination);
void FlipVertically(const ImageRef& image);
// rgba: four bytes r, g, b, a; flags bit 0 writes R, G and B, bit 1 writes alpha.
void ClearImage(const ImageRef& image, const uint8_t rgba[4], int flags);
// Copies the source with its top-left corner at (x, y) of the destination, clipped to it.
void BlitImageAt(const ImageRef& destination, int x, int y, const ImageRef& source);
} // namespace Images
