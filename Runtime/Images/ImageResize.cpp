/*
 * Scales pixels with the stb resampler, which needs both images in one channel layout. ResizeImage
 * picks that layout with CommonResizeFormat, converts the source at its own size when needed,
 * resamples, and converts at the destination's size when needed. Temporary holds the in-between
 * images, and BlitImage in copy mode does each conversion.
 */
#include "Runtime/Images/ImageResize.h"

#include <vector>

#include "Runtime/Core/Log/LogReport.h"

#define STB_IMAGE_RESIZE_IMPLEMENTATION
#define STB_IMAGE_RESIZE_STATIC
#include <stb/stb_image_resize.h>

namespace Images
{
namespace
{
// What stb needs to know of a pixel: how many channels, bytes or floats, and the alpha channel's
// index.
struct ResizeLayout
{
    int channels;
    bool isFloat;
    int alpha; // STBIR_ALPHA_CHANNEL_NONE when absent
};

// Formats 3 and 8 share a row because channel order means nothing to the filter; only alpha's
// position matters, last in 4, 14 and 20, first in 5 and 6.
bool LayoutOf(int format, ResizeLayout& out)
{
    switch (format)
    {
    case 1: out = {1, false, 0}; return true;
    case 3: case 8: out = {3, false, STBIR_ALPHA_CHANNEL_NONE}; return true;
    case 4: case 14: out = {4, false, 3}; return true;
    case 5: out = {4, false, 0}; return true;
    case 6: out = {4, true, 0}; return true;
    case 20: out = {4, true, 3}; return true;
    case 23: out = {3, true, STBIR_ALPHA_CHANNEL_NONE}; return true;
    default: return false;
    }
}

// Takes the layout from the source alone, so both views must already have the same format.
bool Resample(const ImageRef& source, const ImageRef& destination, bool sRGB)
{
    ResizeLayout layout;
    if (!LayoutOf(source.format, layout))
        return false;
    // Each axis chooses for itself: 8x2 into 4x4 uses Mitchell across and the B-spline up. An
    // unchanged axis counts as not shrinking.
    const stbir_filter horizontal = destination.width < source.width ? STBIR_FILTER_MITCHELL : STBIR_FILTER_CUBICBSPLINE;
    const stbir_filter vertical = destination.height < source.height ? STBIR_FILTER_MITCHELL : STBIR_FILTER_CUBICBSPLINE;
    // With flags at 0, stb treats alpha as not premultiplied and weighs colours by it.
    return stbir_resize(source.pixels, source.width, source.height, source.rowBytes, destination.pixels, destination.width,
                        destination.height, destination.rowBytes, layout.isFloat ? STBIR_TYPE_FLOAT : STBIR_TYPE_UINT8,
                        layout.channels, layout.alpha, 0, STBIR_EDGE_CLAMP, STBIR_EDGE_CLAMP, horizontal, vertical,
                        sRGB ? STBIR_COLORSPACE_SRGB : STBIR_COLORSPACE_LINEAR, nullptr) != 0;
}

// The view points into the vector's storage, so it is valid only while this object lives, and a
// copy's view would still point at the original's bytes.
struct Temporary
{
    std::vector<uint8_t> bytes;
    ImageRef view;
    Temporary(int format, int width, int height)
    {
        const int row = width * BytesPerPixel(format);
        bytes.resize(size_t(row) * size_t(height));
        view = ImageRef{format, width, height, row, bytes.data()};
    }
};
} // namespace

int CommonResizeFormat(int sourceFormat, int destinationFormat)
{
    // List order decides, not argument order: 5 with 4 gives 4, and 1 with 20 gives 1, so that
    // pair is filtered as single bytes.
    for (int f : {1, 3, 8, 4, 14, 5, 23, 6, 20})
        if (f == sourceFormat || f == destinationFormat)
            return f;
    auto either = [&](int f) { return sourceFormat == f || destinationFormat == f; };
    if (either(2))
        return 5;
    if (either(13))
        return 4;
    if (either(7))
        return 3;
    return 0;
}

bool ResizeImage(const ImageRef& source, const ImageRef& destination, bool sRGB)
{
    if (source.IsEmpty() || destination.IsEmpty())
        return false;
    const int c = CommonResizeFormat(source.format, destination.format);
    // No common layout: the resampler would get 0 channels. Refuse instead of guessing.
    if (c == 0)
    {
        ErrorStringMsg("Cannot resize an image of format %d into format %d", source.format, destination.format);
        return false;
    }
    if (source.format == c && destination.format == c)
        return Resample(source, destination, sRGB);
    if (source.format == c)
    {
        Temporary resized(c, destination.width, destination.height);
        if (!Resample(source, resized.view, sRGB))
            return false;
        BlitImage(resized.view, destination, kBlitCopy);
        return true;
    }
    // The source needs conversion here. From 5 to 4 the common format is 4, so one temporary is
    // enough; from 2 to 17 it is 5, and a second one follows.
    Temporary converted(c, source.width, source.height);
    BlitImage(source, converted.view, kBlitCopy);
    if (destination.format == c)
        return Resample(converted.view, destination, sRGB);
    Temporary resized(c, destination.width, destination.height);
    if (!Resample(converted.view, resized.view, sRGB))
        return false;
    BlitImage(resized.view, destination, kBlitCopy);
    return true;
}
} // namespace Images
