// Image views made only for allowed formats, sub-views clipped to their parent, and images that
// own their pixels: keeping or replacing the buffer, copies and format changes.
#include <gtest/gtest.h>

#include <cstring>

#include "Runtime/Images/OwnedImage.h"

using namespace Images;

TEST(ImageViews, FormatsWithoutAViewGetNoPixels)
{
    uint8_t buffer[64] = {};
    // These fall just outside or between the accepted ranges. Buffer and sizes are valid, so only
    // the format can cause the null.
    for (int format : {9, 10, 22, 0})
        EXPECT_EQ(nullptr, MakeImageView(4, 4, 16, format, buffer).pixels) << format;
    EXPECT_EQ(buffer, MakeImageView(4, 4, 16, 4, buffer).pixels);
    EXPECT_EQ(nullptr, MakeImageView(0, 4, 16, 4, buffer).pixels);
}

TEST(ImageViews, ClipsStayInsideTheView)
{
    uint8_t buffer[10 * 4] = {};
    const ImageRef view{kImageAlpha8, 10, 4, 10, buffer};
    // A negative x starts at 0 without shortening the width asked for.
    ImageRef clip = ClipImage(view, -5, 2, 20, 3);
    EXPECT_EQ(10, clip.width);
    EXPECT_EQ(2, clip.height);
    // Row 2 of 10-byte rows starts at byte 20. Of the 3 rows asked for, only rows 2 and 3 exist.
    EXPECT_EQ(buffer + 20, clip.pixels);
    clip = ClipImage(view, 12, 1, 3, 1);
    // x = 12 is pulled back to the right edge at 10, where no columns remain.
    EXPECT_EQ(0, clip.width);
    EXPECT_EQ(0, ClipImage(ImageRef{kImageAlpha8, 0, 0, 0, nullptr}, 0, 0, 2, 2).width);
}

TEST(OwnedImages, BuffersAreKeptReplacedAndConverted)
{
    OwnedImage image(4, 4, kImageRGBA32);
    ASSERT_NE(nullptr, image.View().pixels);
    std::memset(image.View().pixels, 200, 64);
    const uint8_t* before = image.View().pixels;
    // Needs 20 bytes of the 68 held, so the pointer must not change while rowBytes shrinks to 8.
    image.SetImageSize(2, 2, kImageRGBA32, false);
    EXPECT_EQ(before, image.View().pixels) << "smaller without exact keeps the buffer";
    EXPECT_EQ(8, image.View().rowBytes);
    image.SetImageSize(4, 4, kImageRGBA32, false);
    // The capacity is still 68 after growing back, so an exact request for 20 replaces the buffer.
    image.SetImageSize(2, 2, kImageRGBA32, true);
    EXPECT_EQ(2, image.View().width);
    // Format 10 is not allowed, so the old buffer is released and none takes its place.
    image.SetImageSize(4, 4, 10, false);
    EXPECT_EQ(nullptr, image.View().pixels) << "a format without a view";

    OwnedImage source(2, 1, kImageRGBA32);
    const uint8_t rgba[8] = {10, 20, 30, 40, 50, 60, 70, 80};
    std::memcpy(source.View().pixels, rgba, 8);
    OwnedImage copy;
    // The copy starts without pixels, so this also covers the first allocation.
    copy.CopyFrom(source.View(), false);
    ASSERT_EQ(2, copy.View().width);
    EXPECT_EQ(0, std::memcmp(rgba, copy.View().pixels, 8));
    copy.Reformat(2, 1, kImageARGB32, kBlitCopy);
    // RGBA 10, 20, 30, 40 becomes ARGB 40, 10, 20, 30.
    EXPECT_EQ(40, copy.View().pixels[0]) << "alpha first";
    EXPECT_EQ(10, copy.View().pixels[1]);
}
