// Resizing with format conversion through the common resizable format.
#include <gtest/gtest.h>

#include <vector>

#include "Runtime/Images/ImageResize.h"

using namespace Images;

TEST(ImageResize, CommonFormatsFollowTheListThenTheFallbacks)
{
    struct Case { int a, b, common; };
    // {5, 4} meets in 4 because 4 stands earlier in the list. 2, 13 and 7 are not in the list and
    // fall back to 5, 4 and 3. Pairs with no match on either side give 0.
    const Case cases[] = {{5, 4, 4}, {4, 4, 4}, {1, 20, 1}, {2, 17, 5}, {13, 15, 4}, {7, 16, 3}, {9, 21, 0}, {15, 16, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(c.common, CommonResizeFormat(c.a, c.b)) << c.a << " " << c.b;
}

TEST(ImageResize, ResizesAcrossFormatsAndRefusesWithoutACommonFormat)
{
    // A flat ARGB32 colour scaled into RGBA32 keeps its value and gets its channel order.
    std::vector<uint8_t> argb(4 * 4 * 4);
    // Filtering a single flat colour returns that colour, so exact values can be expected whatever
    // the filter.
    for (size_t i = 0; i < argb.size(); i += 4)
    {
        argb[i] = 255; // a
        argb[i + 1] = 10;
        argb[i + 2] = 20;
        argb[i + 3] = 30;
    }
    std::vector<uint8_t> rgba(8 * 8 * 4, 0);
    ASSERT_TRUE(ResizeImage(ImageRef{5, 4, 4, 16, argb.data()}, ImageRef{4, 8, 8, 32, rgba.data()}));
    EXPECT_EQ(10, rgba[0]);
    EXPECT_EQ(30, rgba[2]);
    EXPECT_EQ(255, rgba[3]);
    // The last pixel starts at byte 252, so 253 is its G. Together with pixel 0 this checks both
    // ends of the image.
    EXPECT_EQ(20, rgba[8 * 8 * 4 - 3]);

    std::vector<uint8_t> a(4 * 4 * 2, 1), b(2 * 2 * 4, 7);
    EXPECT_FALSE(ResizeImage(ImageRef{15, 4, 4, 8, a.data()}, ImageRef{16, 2, 2, 8, b.data()}));
    // The refusal must leave the 7s in place.
    EXPECT_EQ(std::vector<uint8_t>(16, 7), b);
}

// Blit mode 3 is the resize; modes above it do nothing.
TEST(ImageResize, BlitModeThreeResizesAndHigherModesDoNothing)
{
    std::vector<uint8_t> argb(4 * 4 * 4);
    for (size_t i = 0; i < argb.size(); i += 4)
    {
        argb[i] = 255;
        argb[i + 1] = 10;
        argb[i + 2] = 20;
        argb[i + 3] = 30;
    }
    const ImageRef source{5, 4, 4, 16, argb.data()};
    std::vector<uint8_t> viaBlit(8 * 8 * 4, 0), viaResize(8 * 8 * 4, 0);
    BlitImage(source, ImageRef{4, 8, 8, 32, viaBlit.data()}, kBlitHighQualityResize);
    ASSERT_TRUE(ResizeImage(source, ImageRef{4, 8, 8, 32, viaResize.data()}));
    // Comparing whole buffers ties the blit mode to ResizeImage's default linear colour setting.
    EXPECT_EQ(viaResize, viaBlit);
    EXPECT_EQ(10, viaBlit[0]);
    std::vector<uint8_t> untouched(8 * 8 * 4, 9);
    BlitImage(source, ImageRef{4, 8, 8, 32, untouched.data()}, 4);
    // Mode 4 must leave the filler as it was.
    EXPECT_EQ(std::vector<uint8_t>(8 * 8 * 4, 9), untouched);
}
