// CPU conversion and decompression: fixtures written by hand from the formats' tables.
#include "Runtime/GfxDevice/TextureConversion.h"
#include "Runtime/GfxDevice/GfxDevice.h"

#include <gtest/gtest.h>

#include <vector>

TEST(TextureConversion, DXT1BlockFromItsTables)
{
    // c0 = pure red (0xF800), c1 = pure blue (0x001F); c0 > c1: four colours. Row 0 uses the
    // indices 0, 1, 2, 3; the other rows index 0.
    const uint8_t block[8] = {0x00, 0xF8, 0x1F, 0x00, 0xE4, 0x00, 0x00, 0x00};
    std::vector<uint8_t> rgba(4 * 4 * 4);
    ASSERT_TRUE(DecompressImage(block, sizeof(block), kTexFormatDXT1, 4, 4, rgba.data(), rgba.size()));
    const uint8_t row0[16] = {255, 0, 0, 255, 0, 0, 255, 255, 170, 0, 85, 255, 85, 0, 170, 255};
    EXPECT_EQ(memcmp(rgba.data(), row0, 16), 0);
    EXPECT_EQ(rgba[4 * 4 * 3 + 0], 255) << "row 3 is red";
}

TEST(TextureConversion, ETC1IndividualBlockFromItsTables)
{
    // Individual mode, no flip: left half base 8 (136) with table 0 (+2), right half base 0 with
    // table 7 (+47); every pixel index 0 (the small positive modifier).
    const uint8_t block[8] = {0x80, 0x80, 0x80, 0x1C, 0, 0, 0, 0};
    std::vector<uint8_t> rgba(64);
    ASSERT_TRUE(DecompressImage(block, sizeof(block), 34, 4, 4, rgba.data(), rgba.size()));
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
        {
            const uint8_t* p = &rgba[(y * 4 + x) * 4];
            EXPECT_EQ(p[0], x < 2 ? 138 : 47) << x << "," << y;
            EXPECT_EQ(p[3], 255);
        }
}

TEST(TextureConversion, PartialBlocksAndBadSizesAreHandled)
{
    const uint8_t block[8] = {0x00, 0xF8, 0x1F, 0x00, 0xE4, 0x00, 0x00, 0x00};
    std::vector<uint8_t> rgba(2 * 3 * 4, 0xCD);
    ASSERT_TRUE(DecompressImage(block, sizeof(block), kTexFormatDXT1, 2, 3, rgba.data(), rgba.size()));
    EXPECT_EQ(rgba[4], 0) << "the block is cropped to 2x3";
    EXPECT_EQ(rgba[6], 255);
    EXPECT_FALSE(DecompressImage(block, 7, kTexFormatDXT1, 4, 4, rgba.data(), 64)) << "short source";
    EXPECT_FALSE(DecompressImage(block, 8, kTexFormatDXT1, 4, 4, rgba.data(), 63)) << "short destination";
    EXPECT_FALSE(DecompressImage(block, 8, 35, 4, 4, rgba.data(), 64)) << "no decoder";
}

TEST(TextureConversion, ConvertImagePadsByRepeatingTheLastColumnAndRow)
{
    const uint8_t bgra[2 * 1 * 4] = {1, 2, 3, 4, 5, 6, 7, 8};
    std::vector<uint8_t> out(3 * 2 * 4);
    ASSERT_TRUE(ConvertImage(bgra, sizeof(bgra), kTexFormatBGRA32, 2, 1, out.data(), out.size(), kTexFormatRGBA32, 3, 2));
    const uint8_t expected[24] = {3, 2, 1, 4, 7, 6, 5, 8, 7, 6, 5, 8, 3, 2, 1, 4, 7, 6, 5, 8, 7, 6, 5, 8};
    EXPECT_EQ(memcmp(out.data(), expected, 24), 0);
    EXPECT_FALSE(ConvertImage(bgra, 7, kTexFormatBGRA32, 2, 1, out.data(), out.size(), kTexFormatRGBA32, 3, 2));
    EXPECT_FALSE(ConvertImage(bgra, 8, kTexFormatBGRA32, 2, 1, out.data(), out.size(), kTexFormatRGBAFloat, 1, 1));
    // Half floats decode with rounding and clamping: 0.5 -> 128, 2.0 -> 255.
    const uint16_t half[4] = {0x3800, 0x4000, 0x0000, 0x3C00};
    uint8_t rgba[4];
    ASSERT_TRUE(ConvertImage((const uint8_t*)half, 8, kTexFormatRGBAHalf, 1, 1, rgba, 4, kTexFormatRGBA32, 1, 1));
    EXPECT_EQ(rgba[0], 128);
    EXPECT_EQ(rgba[1], 255);
    EXPECT_EQ(rgba[3], 255);
}
