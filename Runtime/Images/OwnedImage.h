// Image views with rules of their own: a view made only for the formats and sizes a view may
// have, sub-views clipped to their parent, and OwnedImage, a view that owns its pixels
// (16-byte aligned, 16 spare bytes after the last row so filters may read one pixel past it).
#pragma once

#include <cstddef>

#include "Runtime/Images/ImageBlitter.h"

namespace Images
{
// Formats an image view may have: 1-8, 13-21, 23 and 1000.
bool IsImageViewFormat(int format);
// A view that keeps its pixels only when they are not null, the sizes are above 0 and the
// format is one a view may have; otherwise the pixels are null (the other fields stay).
ImageRef MakeImageView(int width, int height, int rowBytes, int format, uint8_t* pixels);
// The part of the view at (x, y) of width x height, clipped to the view: a negative x or y
// starts at 0 without shortening the size asked for; sizes below 1 become 0. An empty view
// gives a view of the same format, zero sizes and null pixels.
ImageRef ClipImage(const ImageRef& view, int x, int y, int width, int height);

class OwnedImage
{
public:
    OwnedImage() = default;
    OwnedImage(int width, int height, int format);
    ~OwnedImage();
    OwnedImage(const OwnedImage&) = delete;
    OwnedImage& operator=(const OwnedImage&) = delete;

    const ImageRef& View() const { return m_View; }
    // New sizes and format; the buffer stays when the old one is at least as large (or, with
    // exact, exactly as large), else it is replaced (null for sizes or a format not allowed).
    void SetImageSize(int width, int height, int format, bool exact);
    // This image becomes a copy of the source (its size and format).
    void CopyFrom(const ImageRef& source, bool exact);
    // Converts the pixels into a new buffer of the given size and format with the blit mode.
    void Reformat(int width, int height, int format, int mode);

private:
    static uint8_t* Allocate(int width, int height, int format);
    ImageRef m_View{kImageARGB32, 0, 0, 0, nullptr};
    size_t m_Capacity = 0;
};
} // namespace Images
