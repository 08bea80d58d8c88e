// PVRTC and ATC block decoding: blocks written by hand from the formats' bit layouts with
// their decoded values worked out here, the ATC alpha block against the device layer's own
// decoder of the same block layout, and sources that do not cover their texels.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "Runtime/GfxDevice/TextureConversion.h"
#include "Runtime/Textures/ATCDecoder.h"
#include "Runtime/Textures/ETCDecoder.h"
#include "Runtime/Textures/PVRTCDecoder.h"

using namespace Textures;

namespace
{
// A PVRTC block: modulation word, then colour word, both little-endian.
void PutBlock(std::vector<uint8_t>& data, size_t index, uint32_t modulation, uint32_t colour)
{
    data.resize(std::max(data.size(), index * 8 + 8));
    for (int i = 0; i < 4; ++i)
    {
        data[index * 8 + i] = uint8_t(modulation >> (8 * i));
        data[index * 8 + 4 + i] = uint8_t(colour >> (8 * i));
    }
}
// Opaque colour A red (R5 31) and opaque colour B blue (B5 31); bit 0 is the mode bit.
const uint32_t kRedToBlue = 0x8000FC00u | 0x801F0000u;

uint8_t At(const std::vector<uint8_t>& px, int width, int x, int y, int c) { return px[(size_t(y) * width + x) * 4 + c]; }
} // namespace

TEST(PVRTCDecoder, SmallestLevelIsATwoByTwoBlockGrid)
{
    // 4x4 at 4 bits per texel: four blocks (32 bytes). Texel (x, y) of the level reads its
    // 2-bit value from bits 2 (4y + x) of block 0; values 0..3 weigh B by 0, 3, 5, 8 eighths.
    std::vector<uint8_t> data;
    uint32_t modulation = 0;
    for (int i = 0; i < 16; ++i)
        modulation |= uint32_t(i % 4) << (2 * i);
    for (size_t b = 0; b < 4; ++b)
        PutBlock(data, b, modulation, kRedToBlue);
    std::vector<uint8_t> px(4 * 4 * 4, 0xCD);
    ASSERT_TRUE(DecompressNativeTextureFormat(32, 4, 4, data.data(), data.size(), 4, 4, px.data()));
    const int weights[4] = {0, 3, 5, 8};
    for (int i = 0; i < 16; ++i)
    {
        const int w = weights[i % 4];
        EXPECT_EQ(255 * (8 - w) / 8, At(px, 4, i % 4, i / 4, 0)) << i;
        EXPECT_EQ(0, At(px, 4, i % 4, i / 4, 1)) << i;
        EXPECT_EQ(255 * w / 8, At(px, 4, i % 4, i / 4, 2)) << i;
        EXPECT_EQ(255, At(px, 4, i % 4, i / 4, 3)) << i;
    }
    // One byte short of the grid: refused and nothing written.
    std::vector<uint8_t> untouched(px.size(), 0xCD);
    EXPECT_FALSE(DecompressNativeTextureFormat(32, 4, 4, data.data(), 31, 4, 4, untouched.data()));
    EXPECT_EQ(std::vector<uint8_t>(px.size(), 0xCD), untouched);
}

TEST(PVRTCDecoder, BlocksAreStoredInMortonOrder)
{
    // 16x8 at 4 bits: a 4 x 2 grid. Index = y bit 0 | x bit 0 << 1 | (x >> 1) << 2, so block
    // (2, 1) is stored fifth. Only that block is fully modulated to B.
    std::vector<uint8_t> data;
    for (size_t b = 0; b < 8; ++b)
        PutBlock(data, b, b == 5 ? 0xFFFFFFFFu : 0u, kRedToBlue);
    std::vector<uint8_t> px(16 * 8 * 4);
    ASSERT_TRUE(DecodePVRTC(px.data(), data.data(), data.size(), 16, 8, 16, 8, false));
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x)
        {
            const bool blue = x >= 8 && x < 12 && y >= 4;
            ASSERT_EQ(blue ? 255 : 0, At(px, 16, x, y, 2)) << x << "," << y;
        }
}

TEST(PVRTCDecoder, ColoursBlendBetweenBlockCentresAndWrap)
{
    // 8x8 at 4 bits, modulation 0 (colour A only). Block (0, 0) has A red, the others black.
    std::vector<uint8_t> data;
    PutBlock(data, 0, 0, 0x8000FC00u);
    for (size_t b = 1; b < 4; ++b)
        PutBlock(data, b, 0, 0x80008000u);
    std::vector<uint8_t> px(8 * 8 * 4);
    ASSERT_TRUE(DecodePVRTC(px.data(), data.data(), data.size(), 8, 8, 8, 8, false));
    // The block centre (2, 2) is the block's own colour; halfway to the next centre is
    // 16 x 31 / 2 = 248 widened as (248 >> 6) + (248 >> 1); the corner texel takes a quarter
    // of block (0, 0) across the wrapped edge.
    EXPECT_EQ(255, At(px, 8, 2, 2, 0));
    EXPECT_EQ(127, At(px, 8, 4, 2, 0));
    EXPECT_EQ(127, At(px, 8, 2, 4, 0));
    EXPECT_EQ(63, At(px, 8, 0, 0, 0));
    EXPECT_EQ(0, At(px, 8, 6, 6, 0));
}

TEST(PVRTCDecoder, PunchThroughAndTranslucentColours)
{
    // Mode bit set: value 2 weighs 4 eighths and clears alpha. Colour A translucent: alpha 3
    // bits 5 -> 10 of 15, red 4 bits 15 -> 31; colour B opaque black.
    const uint32_t colour = (5u << 12) | (15u << 8) | 0x80000000u | 1u;
    std::vector<uint8_t> data;
    for (size_t b = 0; b < 4; ++b)
        PutBlock(data, b, 0xAAAAAAAAu, colour); // every texel value 2
    std::vector<uint8_t> px(8 * 8 * 4);
    ASSERT_TRUE(DecodePVRTC(px.data(), data.data(), data.size(), 8, 8, 8, 8, false));
    EXPECT_EQ(255 * 4 / 8, At(px, 8, 3, 3, 0));
    EXPECT_EQ(0, At(px, 8, 3, 3, 3));

    for (size_t b = 0; b < 4; ++b)
        PutBlock(data, b, 0, colour & ~1u); // value 0, no punch-through: colour A as stored
    ASSERT_TRUE(DecodePVRTC(px.data(), data.data(), data.size(), 8, 8, 8, 8, false));
    EXPECT_EQ(255, At(px, 8, 3, 3, 0));
    EXPECT_EQ(170, At(px, 8, 3, 3, 3)); // alpha 10 of 15 widened: 10 x 17
}

TEST(PVRTCDecoder, TwoBitTexelsLeftOutAreFilledFromTheirNeighbours)
{
    // 16x8 at 2 bits: a 2 x 2 grid of 8x4 blocks, all alike. In the interpolated mode stored
    // texels (even x + y) take 2 bits each in row order; texel (2, 0) holds 3 (weight 8).
    struct Case { const char* name; uint32_t modulation; int x, y, weight; };
    const Case cases[] = {
        {"both axes", 0xCu, 1, 0, 2},          // (0 + 0 + 0 + 8 + 2) / 4
        {"both axes below", 0xCu, 2, 1, 2},    // neighbours (2, 0) and three zeros
        {"horizontal", 0xDu, 1, 0, 4},         // bit 0 set, bit 20 clear: (0 + 8 + 1) / 2
        {"horizontal only", 0xDu, 2, 1, 0},    // left and right of (2, 1) are zero
        {"vertical", 0x10000Du, 2, 1, 4},      // bit 20 set: (8 + 0 + 1) / 2
        {"stored", 0xCu, 2, 0, 8},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> data;
        for (size_t b = 0; b < 4; ++b)
            PutBlock(data, b, c.modulation, kRedToBlue | 1u);
        std::vector<uint8_t> px(16 * 8 * 4);
        ASSERT_TRUE(DecompressNativeTextureFormat(30, 16, 8, data.data(), data.size(), 16, 8, px.data()));
        EXPECT_EQ(255 * c.weight / 8, At(px, 16, c.x, c.y, 2));
        EXPECT_EQ(255 * (8 - c.weight) / 8, At(px, 16, c.x, c.y, 0));
    }
    // Direct mode: one bit per texel, 1 is all B.
    std::vector<uint8_t> data;
    for (size_t b = 0; b < 4; ++b)
        PutBlock(data, b, 1u << 9, kRedToBlue); // texel (1, 1)
    std::vector<uint8_t> px(16 * 8 * 4);
    ASSERT_TRUE(DecodePVRTC(px.data(), data.data(), data.size(), 16, 8, 16, 8, true));
    EXPECT_EQ(255, At(px, 16, 1, 1, 2));
    EXPECT_EQ(0, At(px, 16, 2, 1, 2));
}

TEST(PVRTCDecoder, GridsThatDoNotCoverTheLevelAreRefused)
{
    std::vector<uint8_t> data(1024, 0);
    std::vector<uint8_t> px(16 * 16 * 4);
    // 10 wide at 4 bits: two blocks cover 8 texels only.
    EXPECT_FALSE(DecodePVRTC(px.data(), data.data(), 50, 10, 10, 16, 16, false));
    // 12x12: a 3 x 3 grid whose Morton index of block (2, 2) is 12, past the nine stored.
    EXPECT_FALSE(DecodePVRTC(px.data(), data.data(), 72, 12, 12, 16, 16, false));
}

TEST(ATCDecoder, ColourBlocksOfBothMethods)
{
    // Method 0: colour 0 red (5-5-5), colour 1 blue (5-6-5), texel i uses index i % 4.
    uint8_t block[8] = {0x00, 0x7C, 0x1F, 0x00, 0xE4, 0xE4, 0xE4, 0xE4};
    std::vector<uint8_t> px(16 * 4);
    ASSERT_TRUE(DecompressNativeTextureFormat(35, 4, 4, block, 8, 4, 4, px.data()));
    const uint8_t method0[4][3] = {{255, 0, 0}, {159, 0, 95}, {95, 0, 159}, {0, 0, 255}};
    for (int i = 0; i < 16; ++i)
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(method0[i % 4][c], px[i * 4 + c]) << i;
    EXPECT_EQ(255, px[3]);

    // Method 1: colour 0 grey 16 (132), colour 1 (8, 16, 8) = (66, 65, 66): black, colour 0
    // less a quarter of colour 1, colour 0, colour 1.
    const uint16_t c0 = 0x8000 | (16 << 10) | (16 << 5) | 16, c1 = (8 << 11) | (16 << 5) | 8;
    const uint8_t method1Block[8] = {uint8_t(c0), uint8_t(c0 >> 8), uint8_t(c1), uint8_t(c1 >> 8), 0xE4, 0xE4, 0xE4, 0xE4};
    ASSERT_TRUE(DecodeATC(px.data(), method1Block, 8, 4, 4, 4, 4, false));
    const uint8_t method1[4][3] = {{0, 0, 0}, {116, 116, 116}, {132, 132, 132}, {66, 65, 66}};
    for (int i = 0; i < 16; ++i)
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(method1[i % 4][c], px[i * 4 + c]) << i;
}

TEST(ATCDecoder, AlphaBlocksAgreeWithTheDeviceLayersDecoder)
{
    // The interpolated alpha block has the layout of the device's format 12 alpha half.
    std::mt19937 random(7);
    for (int n = 0; n < 200; ++n)
    {
        uint8_t atc[16], dxt[16];
        for (uint8_t& b : atc)
            b = uint8_t(random());
        if (n % 2)
            std::swap(atc[0], atc[1]); // both end-point orders
        std::memcpy(dxt, atc, 8);
        std::memset(dxt + 8, 0, 8);
        std::vector<uint8_t> a(64), d(64);
        ASSERT_TRUE(DecodeATC(a.data(), atc, 16, 4, 4, 4, 4, true));
        ASSERT_TRUE(DecompressImage(dxt, 16, 12, 4, 4, d.data(), d.size()));
        for (int i = 0; i < 16; ++i)
            ASSERT_EQ(d[i * 4 + 3], a[i * 4 + 3]) << "block " << n << " texel " << i;
    }
}

TEST(ATCDecoder, WritesStayInsideTheLevelAndTheDestination)
{
    // A 6x6 level is 2 x 2 blocks; decoded into a 6-wide destination with a guard row after.
    std::vector<uint8_t> blocks(4 * 16, 0xFF);
    std::vector<uint8_t> px(6 * 7 * 4, 0xCD);
    ASSERT_TRUE(DecodeATC(px.data(), blocks.data(), blocks.size(), 6, 6, 6, 6, true));
    for (size_t i = 6 * 6 * 4; i < px.size(); ++i)
        ASSERT_EQ(0xCD, px[i]) << i;
    EXPECT_FALSE(DecodeATC(px.data(), blocks.data(), blocks.size() - 1, 6, 6, 6, 6, true));
}
