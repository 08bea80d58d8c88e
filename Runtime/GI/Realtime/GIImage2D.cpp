/*
 * Allocates, frees and reloads pictures whose holder and pixels are two separate blocks under the
 * GI memory label. Create and Read size the pixels through the same checked helper.
 */
#include "Runtime/GI/Realtime/GIImage2D.h"

#include <new>

#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Core/Memory/MemoryManager.h"

namespace
{
// Bytes of width x height elements, or false when the count does not fit.
bool PixelBytes(int64_t width, int64_t height, size_t& bytes)
{
    const int64_t count = width * height; // both below 2^31: no overflow in 64 bits
    // Dividing the limit instead of multiplying the count keeps the test itself from wrapping.
    // With a 32-bit size_t, 32768 x 32768 elements would need 2^32 bytes, which wraps to 0, so
    // that size is refused.
    if (count <= 0 || static_cast<uint64_t>(count) > SIZE_MAX / 4)
        return false;
    bytes = static_cast<size_t>(count) * 4;
    return true;
}
}

GIImage2D* GIImage2D::Create(int width, int height)
{
    void* memory = MemAlloc(sizeof(GIImage2D), 16, kMemGI, 0, __FILE__, __LINE__);
    if (memory == nullptr)
        return nullptr;
    GIImage2D* image = new (memory) GIImage2D();
    image->width = width;
    image->height = height;
    size_t bytes = 0;
    // A size that is refused here leaves data null while width and height keep the values asked
    // for, so test data before touching pixels.
    if (width > 0 && height > 0 && PixelBytes(width, height, bytes))
        image->data = MemAlloc(bytes, 16, kMemGI, 0, __FILE__, __LINE__);
    return image;
}

void GIImage2D::Destroy(GIImage2D* image)
{
    if (image == nullptr)
        return;
    MemFree(image->data, kMemGI);
    // Placement new needs its destructor called by hand, after the pixel pointer has been read
    // from the holder.
    image->~GIImage2D();
    MemFree(image, kMemGI);
}

bool GIImage2D::Read(GIImage2D& image, GIImageStream& stream)
{
    int32_t width = 0, height = 0;
    if (stream.Read(&width, 4, 1) != 1 || stream.Read(&height, 4, 1) != 1)
        return false;
    if (width <= 0 || height <= 0)
        return true; // an empty picture: nothing to read, the old pixels stay
    size_t bytes = 0;
    // Tested before the old pixels are freed, so a bad size leaves the picture intact.
    if (!PixelBytes(width, height, bytes) || bytes > stream.GetRemainingBytes())
    {
        ReportLogMessage(FormatLogString("GIImage2D::Read: %d x %d pixels do not fit in the %zu bytes left", width, height,
                                         stream.GetRemainingBytes())
                             .c_str(),
                         0, __FILE__, __LINE__, 1, 0);
        return false;
    }
    MemFree(image.data, kMemGI);
    image.data = nullptr;
    image.width = width;
    image.height = height;
    image.data = MemAlloc(bytes, 16, kMemGI, 0, __FILE__, __LINE__);
    if (image.data == nullptr)
        return false;
    return stream.Read(image.data, 4, bytes / 4) == bytes / 4;
}
