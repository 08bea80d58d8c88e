/*
 * Builds and clips image views and manages a pixel buffer that can be resized, filled from another
 * image or converted. OwnedImage keeps m_Capacity beside its view to decide when the buffer can be
 * reused; the capacity is 0 when there are no pixels. SetImageSize changes the shape without
 * converting pixels, while Reformat carries them over through BlitImage.
 */
#include "Runtime/Images/OwnedImage.h"

#include <algorithm>

#include "Runtime/Core/Memory/MemoryManager.h"

namespace Images
{
bool IsImageViewFormat(int format)
{
    return (format >= 1 && format <= 8) || (format >= 13 && format <= 21) || format == 23 || format == 1000;
}

ImageRef MakeImageView(int width, int height, int rowBytes, int format, uint8_t* pixels)
{
    const bool keep = pixels != nullptr && width > 0 && height > 0 && IsImageViewFormat(format);
    return ImageRef{format, width, height, rowBytes, keep ? pixels : nullptr};
}

ImageRef ClipImage(const ImageRef& view, int x, int y, int width, int height)
{
    if (view.IsEmpty())
        return ImageRef{view.format, 0, 0, view.rowBytes, nullptr};
    // For a 10x4 Alpha8 view, (-5, 2, 20, 3) gives x0 = 0, right = min(20, 10), y0 = 2, top =
    // min(5, 4): a 10x2 view starting 20 bytes in. The 64-bit sums keep a huge width or height
    // from overflowing.
    const int x0 = x < 0 ? 0 : std::min(x, view.width);
    const int64_t right = std::min<int64_t>(int64_t(x0) + width, view.width);
    const int y0 = std::clamp(y, 0, view.height);
    const int64_t top = std::min<int64_t>(int64_t(y0) + height, view.height);
    // The part shares the parent's pixels and rowBytes, so its rows are still stepped at the
    // parent's distance.
    ImageRef out = view;
    out.width = right - x0 >= 1 ? int(right - x0) : 0;
    out.height = top - y0 >= 1 ? int(top - y0) : 0;
    out.pixels = view.pixels + int64_t(y0) * view.rowBytes + int64_t(x0) * BytesPerPixel(view.format);
    return out;
}

namespace
{
size_t ImageBytes(int width, int height, int format) { return size_t(width) * size_t(BytesPerPixel(format)) * size_t(height); }
bool Allowed(int width, int height, int format) { return width > 0 && height > 0 && IsImageViewFormat(format) && BytesPerPixel(format) > 0; }
} // namespace

uint8_t* OwnedImage::Allocate(int width, int height, int format)
{
    if (!Allowed(width, height, format))
        return nullptr;
    return static_cast<uint8_t*>(ZAVEL_MALLOC_ALIGNED(kMemNewDelete, ImageBytes(width, height, format) + 16, 16));
}

OwnedImage::OwnedImage(int width, int height, int format)
{
    m_View = ImageRef{format, width, height, width * BytesPerPixel(format), Allocate(width, height, format)};
    // Counts one spare pixel, not all 16 spare bytes: 4x4 RGBA32 gives 64 + 4 = 68. SetImageSize
    // computes its wanted size the same way, which the exact comparison relies on.
    m_Capacity = m_View.pixels != nullptr ? ImageBytes(width, height, format) + size_t(BytesPerPixel(format)) : 0;
}

OwnedImage::~OwnedImage()
{
    if (m_View.pixels != nullptr)
        ZAVEL_FREE(kMemNewDelete, m_View.pixels);
}

void OwnedImage::SetImageSize(int width, int height, int format, bool exact)
{
    const size_t wanted = Allowed(width, height, format) ? ImageBytes(width, height, format) + size_t(BytesPerPixel(format)) : 0;
    m_View.width = width;
    m_View.height = height;
    m_View.format = format;
    m_View.rowBytes = width * BytesPerPixel(format);
    // A kept buffer keeps its full capacity: after 4x4 shrinks to 2x2 RGBA32 (20 wanted, 68 held),
    // growing back needs no allocation. A wanted size of 0 never keeps the buffer.
    if (m_View.pixels != nullptr && wanted != 0 && (exact ? m_Capacity == wanted : m_Capacity >= wanted))
        return;
    if (m_View.pixels != nullptr)
        ZAVEL_FREE(kMemNewDelete, m_View.pixels);
    m_View.pixels = Allocate(width, height, format);
    m_Capacity = m_View.pixels != nullptr ? wanted : 0;
}

void OwnedImage::CopyFrom(const ImageRef& source, bool exact)
{
    // Must come before SetImageSize, which may free the very buffer the source points at.
    if (source.pixels == m_View.pixels)
        return;
    SetImageSize(source.width, source.height, source.format, exact);
    BlitImage(source, m_View, kBlitCopy);
}

void OwnedImage::Reformat(int width, int height, int format, int mode)
{
    if (width == m_View.width && height == m_View.height && format == m_View.format)
        return;
    // The new buffer is allocated before the old one is freed, because the blit reads one while
    // writing the other. If the new format or size is not allowed, the blit is skipped and the
    // image ends without pixels.
    ImageRef next{format, width, height, width * BytesPerPixel(format), Allocate(width, height, format)};
    if (next.pixels != nullptr && !m_View.IsEmpty())
        BlitImage(m_View, next, mode);
    if (m_View.pixels != nullptr)
        ZAVEL_FREE(kMemNewDelete, m_View.pixels);
    m_View = next;
    m_Capacity = next.pixels != nullptr ? ImageBytes(width, height, format) + size_t(BytesPerPixel(format)) : 0;
}
} // namespace Images
