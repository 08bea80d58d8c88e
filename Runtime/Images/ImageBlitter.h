// CPU pixel work on image views: copy, format conversion, point and bilinear scaling, vertical
// flip, clear with a channel mask, and copy at an offset. Row 0 is the bottom row; rows are
// `rowBytes` apart. Every operation does nothing on an empty view.
#pragma once

#include <cstdint>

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
};

struct ImageView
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

void BlitImage(const ImageView& source, const ImageView& destination, int mode);
void FlipVertically(const ImageView& image);
// rgba: four bytes r, g, b, a; flags bit 0 writes R, G and B, bit 1 writes alpha.
void ClearImage(const ImageView& image, const uint8_t rgba[4], int flags);
// Copies the source with its top-left corner at (x, y) of the destination, clipped to it.
void BlitImageAt(const ImageView& destination, int x, int y, const ImageView& source);
} // namespace Images
