/*
 * Measures how far two pictures differ and moves pictures to and from PNG files through libpng's
 * simplified API. ExpectLikeReference checks the picture's size first, then either writes the
 * reference and skips, or reads it and compares the two. Rows run bottom first in memory, so the
 * writer and the reader both flip them.
 */
#include "TestSupport/Rendering/ReferencePicture.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>
#include <png.h>

double ShareOfDifferentPixels(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int channelTolerance)
{
    if (a.size() != b.size() || a.size() < 4)
        return 1.0;
    size_t differing = 0;
    for (size_t i = 0; i + 3 < a.size(); i += 4)
    {
        int largest = 0;
        for (size_t c = 0; c < 3; ++c)
            largest = std::max(largest, std::abs(int(a[i + c]) - int(b[i + c])));
        // The tolerance itself still passes: with 8, a difference of 8 is equal and 9 counts.
        differing += largest > channelTolerance ? 1 : 0;
    }
    return double(differing) / double(a.size() / 4);
}

bool WritePicturePng(const std::string& path, const std::vector<uint8_t>& rgba, int width, int height)
{
    // libpng gets only a pointer and a stride, so this check keeps it inside the buffer.
    if (width <= 0 || height <= 0 || rgba.size() != size_t(width) * size_t(height) * 4)
        return false;
    png_image image = {};
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(width);
    image.height = png_uint_32(height);
    image.format = PNG_FORMAT_RGBA;
    // A negative stride: the last row in memory is the first in the file.
    return png_image_write_to_file(&image, path.c_str(), 0, rgba.data(), -width * 4, nullptr) != 0;
}

bool ReadPicturePng(const std::string& path, std::vector<uint8_t>& rgba, int width, int height)
{
    png_image image = {};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return false;
    // Set after the header is read, which fills in the file's own format; this asks for RGBA
    // whatever the file stores.
    image.format = PNG_FORMAT_RGBA;
    if (width <= 0 || height <= 0 || image.width != png_uint_32(width) || image.height != png_uint_32(height))
    {
        // Releases the read state, which png_image_finish_read would otherwise do.
        png_image_free(&image);
        return false;
    }
    rgba.assign(size_t(width) * size_t(height) * 4, 0);
    return png_image_finish_read(&image, nullptr, rgba.data(), -width * 4, nullptr) != 0;
}

void ExpectLikeReference(const std::vector<uint8_t>& picture, const std::string& path, const ReferencePicture& settings)
{
    // A failed ASSERT leaves only this function; the calling test goes on.
    ASSERT_EQ(picture.size(), size_t(settings.width) * size_t(settings.height) * 4) << "the picture's size";
    const char* update = std::getenv("ZAVEL_UPDATE_REFERENCE");
    if (update != nullptr && std::string(update) == "1")
    {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        ASSERT_TRUE(WritePicturePng(path, picture, settings.width, settings.height)) << path;
        GTEST_SKIP() << "reference written: " << path;
    }
    std::vector<uint8_t> reference;
    ASSERT_TRUE(ReadPicturePng(path, reference, settings.width, settings.height)) << path << " (written by ZAVEL_UPDATE_REFERENCE=1)";
    // For 32 x 32 pixels and a share of 0.01, 10 different pixels pass (0.0098) and 11 fail
    // (0.0107).
    EXPECT_LE(ShareOfDifferentPixels(picture, reference, settings.channelTolerance), settings.mostDifferentShare)
        << path << ": the picture changed; if that is meant, write the reference anew with ZAVEL_UPDATE_REFERENCE=1";
}
