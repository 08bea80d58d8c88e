// Pixel converters, wrapped and clamped reads, rectangle checks with their messages, texels
// read out of compressed images (against whole-image decoding), mip chains, block-row copies,
// edge padding and HDR decode constants.
#include "Runtime/Textures/Tests/TextureTestSupport.h"

#include <cmath>
#include <random>

#include "Runtime/Images/HalfFloat.h"
#include "Runtime/Textures/ETCDecoder.h"
#include "Runtime/Textures/ImagePixels.h"
#include "Runtime/Textures/TextureFormat.h"

using namespace Textures;

namespace
{
using ImagePixelsTest = TextureTest;
}

TEST_F(ImagePixelsTest, EveryWritableFormatRoundTripsAColour)
{
    // Channels a format lacks read back as the table says; precision is the format's own.
    struct Case { int format; float tolerance; ColorRGBAf expected; };
    // These are exact in 8 bits: 51, 102, 153 and 204, the bytes passed to the 8-bit path further
    // down.
    const ColorRGBAf in(0.2f, 0.4f, 0.6f, 0.8f);
    // The tolerance follows the channel's step: 0.003 covers half an 8-bit step (1/510) and 0.02
    // half a 5-bit step (1/62), while 0 demands that the float comes back unchanged.
    const Case cases[] = {
        {1, 0.003f, {1, 1, 1, 0.8f}},         {2, 0.04f, in},  {3, 0.003f, {0.2f, 0.4f, 0.6f, 1}},
        {4, 0.003f, in},                      {5, 0.003f, in}, {6, 0, in},
        {7, 0.02f, {0.2f, 0.4f, 0.6f, 1}},    {8, 0.003f, {0.2f, 0.4f, 0.6f, 1}},
        {13, 0.04f, in},                      {14, 0.003f, in}, {15, 0.001f, {0.2f, 1, 1, 1}},
        {16, 0.001f, {0.2f, 0.4f, 1, 1}},     {17, 0.001f, in}, {18, 0, {0.2f, 1, 1, 1}},
        {19, 0, {0.2f, 0.4f, 1, 1}},          {20, 0, in},      {23, 0, {0.2f, 0.4f, 0.6f, 1}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.format);
        // Sixteen bytes hold the largest pixel, four 32-bit floats.
        uint8_t pixel[16] = {};
        ASSERT_TRUE(EncodePixelFromColorF(pixel, in, c.format));
        ColorRGBAf out;
        ASSERT_TRUE(DecodePixelToColorF(pixel, c.format, out));
        EXPECT_NEAR(c.expected.r, out.r, c.tolerance);
        EXPECT_NEAR(c.expected.g, out.g, c.tolerance);
        EXPECT_NEAR(c.expected.b, out.b, c.tolerance);
        EXPECT_NEAR(c.expected.a, out.a, c.tolerance);
        // The 8-bit path agrees with the float path.
        uint8_t viaBytes[16] = {};
        ASSERT_TRUE(EncodePixelFromColor32(viaBytes, Color32(51, 102, 153, 204), c.format));
        Color32 back;
        ASSERT_TRUE(DecodePixelToColor32(viaBytes, c.format, back));
        Color32 expected32;
        ASSERT_TRUE(DecodePixelToColor32(pixel, c.format, expected32));
        // The reference is the float path's pixel decoded to bytes, not the input colour, because
        // a coarse format has already lost precision. One step of difference is left for rounding.
        EXPECT_NEAR(expected32.r, back.r, 1);
        EXPECT_NEAR(expected32.a, back.a, 1);
    }
}

TEST_F(ImagePixelsTest, StoredLayoutsAndUnsupportedFormats)
{
    // Format 6 stores a, r, g, b.
    float argb[4];
    ASSERT_TRUE(EncodePixelFromColorF(reinterpret_cast<uint8_t*>(argb), ColorRGBAf(0.1f, 0.2f, 0.3f, 0.4f), 6));
    EXPECT_EQ(0.4f, argb[0]);
    EXPECT_EQ(0.1f, argb[1]);
    // Format 7: all ones is white, zero is opaque black.
    const uint8_t white565[2] = {0xFF, 0xFF}, black565[2] = {0, 0};
    Color32 c;
    ASSERT_TRUE(DecodePixelToColor32(white565, 7, c));
    EXPECT_EQ(Color32(255, 255, 255, 255), c);
    // The format stores no alpha, so even a zero pixel decodes as opaque.
    ASSERT_TRUE(DecodePixelToColor32(black565, 7, c));
    EXPECT_EQ(Color32(0, 0, 0, 255), c);
    // Half floats read exactly: a subnormal and infinity.
    const uint16_t halves[2] = {0x0001, 0x7C00};
    ColorRGBAf f;
    // 0x0001 is the smallest half subnormal, 2^-24. 0x7C00 has all exponent bits set and an empty
    // mantissa, which is infinity. Format 16 reads them as r and g.
    ASSERT_TRUE(DecodePixelToColorF(reinterpret_cast<const uint8_t*>(halves), 16, f));
    EXPECT_EQ(std::ldexp(1.0f, -24), f.r);
    EXPECT_TRUE(std::isinf(f.g));
    // Format 1000 is write-only; format 10 has no pixel converter.
    uint8_t p[4];
    // The bytes are stored in reverse order, alpha first and red last. Encoding accepts the
    // format, and decoding the same bytes is refused with an error.
    EXPECT_TRUE(EncodePixelFromColor32(p, Color32(1, 2, 3, 4), 1000));
    EXPECT_EQ(4, p[0]);
    EXPECT_EQ(1, p[3]);
    EXPECT_FALSE(DecodePixelToColor32(p, 1000, c));
    EXPECT_TRUE(LogContains("or one of supported compressed formats."));
    EXPECT_FALSE(EncodePixelFromColorF(p, f, 10));
    EXPECT_TRUE(LogContains("needs to be ARGB32, RGBA32, RGB24, Alpha8 or one of float formats"));
}

TEST_F(ImagePixelsTest, SinglePixelsWrapOrClamp)
{
    // A 4 x 2 Alpha8 image whose alpha is the column number x 10 + row.
    uint8_t data[8];
    // Row 0 holds 0, 10, 20, 30 and row 1 holds 1, 11, 21, 31, so each value names the texel it
    // was read from.
    for (int i = 0; i < 8; ++i)
        data[i] = uint8_t((i % 4) * 10 + i / 4);
    struct Case { int x, y; bool clamp; int expected; };
    // Wrapping takes column -1 to 3, column 5 to 1 and row -3 to 1. Clamping takes them to the
    // nearest edge instead: column -1 to 0, column 5 to 3 and row 7 to 1.
    const Case cases[] = {{-1, 0, false, 30}, {-1, 0, true, 0}, {5, 1, false, 11}, {5, 1, true, 31}, {2, -3, false, 21}, {2, 7, true, 21}};
    for (const Case& c : cases)
        EXPECT_NEAR(c.expected / 255.0f, GetImagePixel(data, 4, 2, 1, c.clamp, c.x, c.y).a, 1e-6f) << c.x << "," << c.y << "," << c.clamp;
    // A size of 0 has no valid coordinate and cannot be a divisor, so the rule answers 0 in both
    // modes.
    EXPECT_EQ(0, ApplyCoordinateRule(-5, 0, false));
    EXPECT_EQ(0, ApplyCoordinateRule(9, 0, true));

    // Bilinear: halfway between columns 1 and 2 of row 0.
    const ColorRGBAf mid = GetImagePixelBilinear(data, 4, 2, 1, true, 1.5f / 4, 0);
    EXPECT_NEAR(15 / 255.0f, mid.a, 1e-5f);

    Images::ImageRef view{1, 4, 2, 4, data};
    // Column -1 wraps to 3, and the alpha of 1 is stored there as 255.
    SetImagePixel(view, -1, 0, false, ColorRGBAf(0, 0, 0, 1));
    EXPECT_EQ(255, data[3]);
}

TEST_F(ImagePixelsTest, RectangleChecksReportTheLastFailingTest)
{
    std::vector<uint8_t> data(8 * 8 * 4);
    std::vector<ColorRGBAf> out(64);
    struct Case { int x, y, w, h; const char* message; };
    // The third case fails on both sides, -2 < 0 and -2 + 12 > 8, and the message must be that of
    // the later test.
    const Case cases[] = {
        {-2, 0, 4, 2, "Texture rectangle is out of bounds (-2 < 0)"},
        {6, 0, 4, 2, "Texture rectangle is out of bounds (6 + 4 > 8)"},
        {-2, 0, 12, 2, "Texture rectangle is out of bounds (-2 + 12 > 8)"},
        {0, 7, 2, 2, "Texture rectangle is out of bounds (7 + 2 > 8)"},
        {0, 0, 0, 2, "Width and height must be positive"},
    };
    for (const Case& c : cases)
    {
        // Without this, a message left by an earlier case could satisfy the check.
        ClearLog();
        EXPECT_FALSE(GetImagePixels(data.data(), 8, 8, 4, c.x, c.y, c.w, c.h, out.data()));
        EXPECT_TRUE(LogContains(c.message)) << c.message;
    }
    ClearLog();
    // A 4 x 4 rectangle needs 16 colours, and 15 are offered.
    EXPECT_FALSE(SetImagePixels(data.data(), 8, 8, 4, 0, 0, 4, 4, 15, out.data()));
    EXPECT_TRUE(LogContains("Array size must be at least width*height"));
    // Eight colours are enough for 4 x 2, so only the rectangle is at fault: 6 + 4 > 8.
    EXPECT_FALSE(SetImagePixels(data.data(), 8, 8, 4, 6, 0, 4, 2, 8, out.data()));
    EXPECT_TRUE(LogContains("Texture rectangle is out of bounds"));
    // Size and rectangle are both fine here; single pixels cannot be written into the compressed
    // format 45.
    EXPECT_FALSE(SetImagePixels(data.data(), 8, 8, 45, 0, 0, 4, 4, 16, out.data()));

    // A written rectangle reads back, rows upward.
    std::vector<ColorRGBAf> colours;
    for (int i = 0; i < 6; ++i)
        colours.emplace_back(i / 10.0f, 0, 0, 1);
    // The rectangle ends exactly at the last column and row (5 + 3 = 8, 6 + 2 = 8), which must
    // still be accepted.
    ASSERT_TRUE(SetImagePixels(data.data(), 8, 8, 4, 5, 6, 3, 2, 6, colours.data()));
    std::vector<Color32> back(6);
    ASSERT_TRUE(GetImagePixels32(data.data(), 8, 8, 4, 5, 6, 3, 2, back.data()));
    // Colour 4 is the second one of the second row, at (6, 7) in the image. Its red of 0.4 is
    // stored as 102.
    EXPECT_EQ(102, back[4].r);
    EXPECT_EQ(back[4].r, data[(7 * 8 + 6) * 4]);
}

namespace
{
// Rounds to the nearest byte, so a float texel can be compared with a decoded one. It expects a
// value from 0 to 1.
uint8_t ToByteForTest(float v) { return uint8_t(v * 255.0f + 0.5f); }
} // namespace

TEST_F(ImagePixelsTest, CompressedTexelsMatchTheWholeImageDecoded)
{
    std::mt19937 random(11);
    struct Case { int format, width, height; };
    // ETC2 8x8, ATC with alpha 8x8, ASTC 5x5 blocks over 12x12 (blocks cut at the edge).
    const Case cases[] = {{45, 8, 8}, {36, 8, 8}, {49, 12, 12}, {33, 8, 8}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.format);
        // Blocks cut by the edge are stored whole: 12 x 12 in 5 x 5 blocks takes 3 x 3 of them.
        std::vector<uint8_t> data(Textures::ComputeTextureSize(c.width, c.height, c.format));
        for (uint8_t& b : data)
            b = uint8_t(random());
        std::vector<uint8_t> full(size_t(c.width) * c.height * 4);
        // The whole image decoded at once is the reference for the texel and rectangle reads
        // below.
        ASSERT_TRUE(DecompressNativeTextureFormat(c.format, c.width, c.height, data.data(), data.size(), c.width, c.height, full.data()));
        auto texel = [&](int x, int y) { return &full[(size_t(y) * c.width + x) * 4]; };
        if (c.format != 33) // PVRTC rectangles are whole images only
        {
            const ColorRGBAf one = GetImagePixel(data.data(), c.width, c.height, c.format, false, 7, 6);
            EXPECT_EQ(texel(7, 6)[1], ToByteForTest(one.g));
        }
        std::vector<Color32> rect(size_t(c.width) * c.height);
        const bool whole = c.format == 33;
        // Columns 2 to 6 and rows 3 to 6 cross a block border in both directions, for blocks of 4
        // as well as of 5. The read has to join pieces of four blocks.
        const int x = whole ? 0 : 2, y = whole ? 0 : 3, w = whole ? c.width : 5, h = whole ? c.height : 4;
        ASSERT_TRUE(GetImagePixels32(data.data(), c.width, c.height, c.format, x, y, w, h, rect.data()));
        for (int j = 0; j < h; ++j)
            for (int i = 0; i < w; ++i)
                ASSERT_EQ(0, std::memcmp(&rect[size_t(j) * w + i], texel(x + i, y + j), 4)) << i << "," << j;
    }
    // No software decoder: white and the error.
    const uint8_t dxt[8] = {};
    // A single read cannot report failure through its result, so it returns white and logs the
    // error.
    const ColorRGBAf white = GetImagePixel(dxt, 4, 4, 10, false, 0, 0);
    EXPECT_EQ(1.0f, white.r);
    EXPECT_TRUE(LogContains("or one of supported compressed formats."));
    std::vector<Color32> rect(16);
    std::vector<uint8_t> pvrtc(32);
    EXPECT_FALSE(GetImagePixels32(pvrtc.data(), 8, 8, 33, 0, 0, 4, 4, rect.data())) << "part of a PVRTC image";
}

TEST_F(ImagePixelsTest, MipChainsAreBuiltInPlace)
{
    // 4 x 4 RGBA32: the base left half black, right half white; levels 2x2 and 1x1 follow it.
    std::vector<uint8_t> chain(Textures::ComputeMipChainSize(4, 4, 4, 3), 0xCD);
    for (int i = 0; i < 16; ++i)
        std::memset(&chain[size_t(i) * 4], (i % 4) >= 2 ? 255 : 0, 4);
    // Level 1 starts at byte 64 and level 2 at 64 + 16 = 80. The 0xCD filler there must be
    // replaced by averages of the level before.
    ASSERT_TRUE(BuildMipChain(chain.data(), 4, 4, 1, 4));
    EXPECT_EQ(0, chain[64]);
    EXPECT_EQ(255, chain[64 + 4]);
    // The exact mean is 127.5, so rounding either way is accepted.
    EXPECT_NEAR(127, chain[80], 1) << "the 1x1 level averages both halves";

    // 2 x 2 x 2: the 1 x 1 x 1 level averages the two slices.
    std::vector<uint8_t> volume(2 * 2 * 2 + 1, 0);
    std::memset(volume.data() + 4, 200, 4);
    // The second slice holds 200 and the first 0, so the single texel at byte 8 becomes 100.
    ASSERT_TRUE(BuildMipChain(volume.data(), 2, 2, 2, 1));
    EXPECT_EQ(100, volume[8]);
    // Float slices are averaged as values, not as bytes.
    float floats[3][4] = {{1, 0, 0, 1}, {3, 0.5f, 0, 1}, {}};
    // Width and height are already 1, so only the two slices are combined: (1 + 3) / 2 = 2 and (0
    // + 0.5) / 2 = 0.25. Averaging the bytes of the floats would give other numbers.
    ASSERT_TRUE(BuildMipChain(reinterpret_cast<uint8_t*>(floats), 1, 1, 2, 20));
    EXPECT_FLOAT_EQ(2.0f, floats[2][0]);
    EXPECT_FLOAT_EQ(0.25f, floats[2][1]);
    EXPECT_FLOAT_EQ(1.0f, floats[2][3]);
    // Averaging needs separate pixels, so a block-compressed format is refused.
    EXPECT_FALSE(BuildMipChain(volume.data(), 4, 4, 1, 34));
}

TEST_F(ImagePixelsTest, BlockRowsCopyExpandAndEdgesPad)
{
    // A 4 x 8 format 10 image (two rows of one block) into an 8 x 12 destination.
    std::vector<uint8_t> source(16);
    for (int i = 0; i < 16; ++i)
        source[i] = uint8_t(i + 1);
    // The destination has 2 x 3 blocks of 8 bytes, so its rows start at bytes 0, 16 and 32. Source
    // rows are one block long, which puts the value 9, the start of the second one, at byte 16.
    std::vector<uint8_t> dest(2 * 3 * 8, 0xCD);
    CopyCompressedBlockRows(10, source.data(), 4, 8, dest.data(), 8, 12, true);
    EXPECT_EQ(1, dest[0]);
    EXPECT_EQ(0, dest[8]) << "row padding zeroed";
    EXPECT_EQ(9, dest[16]);
    EXPECT_EQ(0, dest[32]) << "rows past the source zeroed";

    std::vector<uint8_t> expanded(32, 0);
    // Each 8-byte colour block becomes 16 bytes, eight for opaque alpha and then the block itself.
    // The second source block therefore starts at byte 16 + 8 = 24.
    ExpandBlocksWithOpaqueAlpha(source.data(), 4, 8, expanded.data(), 4);
    EXPECT_EQ(0xFF, expanded[7]);
    EXPECT_EQ(1, expanded[8]);
    EXPECT_EQ(9, expanded[24]);

    // 4 x 3 Alpha8 with 2 x 2 used: the last used column and row repeat.
    uint8_t pixels[12] = {1, 2, 0, 0, 3, 4, 0, 0, 0, 0, 0, 0};
    PadImageEdges(Images::ImageRef{1, 4, 3, 4, pixels}, 2, 2);
    // The last row repeats the row above it with its padding included (3, 4, 4, 4), so the corner
    // is filled too.
    const uint8_t padded[12] = {1, 2, 2, 2, 3, 4, 4, 4, 3, 4, 4, 4};
    EXPECT_EQ(0, std::memcmp(padded, pixels, 12));
}

TEST_F(ImagePixelsTest, HDRDecodeValues)
{
    struct Case { int usage; bool linear; float intensity; Vector4f plain, withIntensity; };
    // Where intensity applies, it scales the first value before any conversion to linear: 2 * 1.5
    // = 3 for usage 1, and (2 * 0.5)^2.2 = 1 for usage 7. Usage 0 follows the sRGB curve instead
    // of the 2.2 power, so 0.5 gives 0.2140. Usages 4 and 9 ignore the intensity.
    const Case cases[] = {
        {1, false, 1.5f, {2, 0.01f, 0, 0}, {3, 0.01f, 0, 0}},
        {7, true, 0.5f, {4.594794f, 0.01f, 0, 0}, {1, 0.01f, 0, 0}},
        {2, false, 2, {5, 1, 0, 0}, {10, 1, 0, 0}},
        {5, true, 1, {34.493244f, 2.2f, 0, 0}, {34.493244f, 2.2f, 0, 0}},
        {4, true, 3, {2, 0.01f, -1, 0}, {2, 0.01f, -1, 0}},
        {0, true, 0.5f, {1, 0.01f, 0, 0}, {0.21404114f, 0.01f, 0, 0}},
        {9, false, 2, {1, 0.01f, 0, 0}, {1, 0.01f, 0, 0}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.usage);
        const Vector4f a = GetTextureHDRDecodeValues(c.usage, c.linear), b = GetHDRDecodeValuesWithIntensity(c.usage, c.linear, c.intensity);
        EXPECT_NEAR(c.plain.x, a.x, 1e-5f);
        EXPECT_NEAR(c.plain.y, a.y, 1e-6f);
        EXPECT_EQ(c.plain.z, a.z);
        EXPECT_NEAR(c.withIntensity.x, b.x, 1e-5f);
        EXPECT_NEAR(c.withIntensity.y, b.y, 1e-6f);
    }
}
