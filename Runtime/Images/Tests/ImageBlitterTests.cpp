/*
 * Checks the blitter and the half-float conversions against small images whose expected bytes can
 * be worked out by hand. Image supplies the pixels and a view of them, the blitter call writes
 * into a second Image, and the test compares the raw bytes. Tests of refused operations also read
 * the log, which Handler collects into s_Log for the ImageTest fixture. The HalfFloat test needs
 * neither and runs without the fixture.
 */
#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Images/HalfFloat.h"
#include "Runtime/Images/ImageBlitter.h"

using namespace Images;

namespace
{
// Guards s_Log. Both live at namespace scope because the log handler is a plain function with no
// fixture to refer to.
std::mutex s_Lock;
std::vector<std::string> s_Log;
void Handler(const char* message, const char*, int, bool)
{
    std::lock_guard<std::mutex> lock(s_Lock);
    s_Log.push_back(message);
}

class ImageTest : public ::testing::Test
{
protected:
    // Also called in the middle of a test to empty the log between cases. The console hook prints
    // nothing and returns 0.
    void SetUp() override
    {
        ResetLogStateForTests();
        SetConsoleHook([](int, const char*, va_list) { return 0; });
        RegisterLogHandler(&Handler);
        std::lock_guard<std::mutex> lock(s_Lock);
        s_Log.clear();
    }
    void TearDown() override { ResetLogStateForTests(); }
    // Matches a fragment anywhere in a message, so tests need not repeat the whole text.
    bool Logged(const std::string& text)
    {
        std::lock_guard<std::mutex> lock(s_Lock);
        for (const std::string& m : s_Log)
            if (m.find(text) != std::string::npos)
                return true;
        return false;
    }
};

// Tightly packed pixels with a view into them; the view is valid as long as `bytes` keeps its
// storage.
struct Image
{
    std::vector<uint8_t> bytes;
    ImageRef view;
    Image(int format, int width, int height, std::vector<uint8_t> data = {})
    {
        const int rowBytes = width * BytesPerPixel(format);
        // The 0xEE filler makes bytes that a blit failed to write stand out. Data passed in is
        // used as it is, so it must hold rowBytes * height bytes.
        bytes = data.empty() ? std::vector<uint8_t>(size_t(rowBytes) * height, 0xEE) : data;
        view = ImageRef{format, width, height, rowBytes, bytes.data()};
    }
    // Copies the values' memory as it lies, so the bytes are in the machine's own order.
    template<class T> std::vector<uint8_t> static Of(std::initializer_list<T> values)
    {
        std::vector<uint8_t> b(values.size() * sizeof(T));
        std::memcpy(b.data(), values.begin(), b.size());
        return b;
    }
};
} // namespace

TEST_F(ImageTest, PixelConversions)
{
    struct Case
    {
        const char* what;
        int from;
        std::vector<uint8_t> source;
        int to;
        std::vector<uint8_t> expected;
    };
    // Packed 16-bit pixels are listed low byte first: {0xC4, 0xF8} is 0xF8C4, so A = 15, R = 8, G
    // = 12, B = 4, and each times 17 gives 255, 136, 204, 68. In the 4444 to 565 case R 8 becomes
    // 17 and G 9 becomes 38, the top bits being repeated below. A float of 0.5 gives 127.5,
    // rounded to 128.
    const Case cases[] = {
        {"565 white to RGB24", kImageRGB565, {0xFF, 0xFF}, kImageRGB24, {255, 255, 255}},
        {"4444 to ARGB32", kImageARGB4444, {0xC4, 0xF8}, kImageARGB32, {255, 136, 204, 68}},
        {"RGB24 to Alpha8 is opaque", kImageRGB24, {1, 2, 3}, kImageAlpha8, {255}},
        {"Alpha8 to RGB24 is black", kImageAlpha8, {200}, kImageRGB24, {0, 0, 0}},
        {"RFloat 0.5 to ARGB32", kImageRFloat, Image::Of<float>({0.5f}), kImageARGB32, {255, 128, 255, 255}},
        {"RFloat below 0", kImageRFloat, Image::Of<float>({-0.5f}), kImageARGB32, {255, 0, 255, 255}},
        {"RFloat above 1", kImageRFloat, Image::Of<float>({1.5f}), kImageARGB32, {255, 255, 255, 255}},
        {"RFloat NaN reads as 0", kImageRFloat, Image::Of<float>({NAN}), kImageARGB32, {255, 0, 255, 255}},
        {"ARGB32 R 255 to RFloat is exactly 1", kImageARGB32, {0, 255, 0, 0}, kImageRFloat, Image::Of<float>({1.0f})},
        {"4444 to 565 widens 4 to 5 and 6 bits", kImageARGB4444, {0x9F, 0xF8}, kImageRGB565, {0xDF, 0x8C}},
        {"BGRA to ABGR", kImageBGRA32, {1, 2, 3, 4}, kImageABGR32, {4, 1, 2, 3}},
        {"RGHalf to RGBAFloat fills B and A with 1", kImageRGHalf, Image::Of<uint16_t>({0x3800, 0xC000}), kImageRGBAFloat,
         Image::Of<float>({0.5f, -2.0f, 1.0f, 1.0f})},
        {"ARGBFloat to RGBAHalf by channel name", kImageARGBFloat, Image::Of<float>({0.25f, 1, 2, 3}), kImageRGBAHalf,
         Image::Of<uint16_t>({0x3C00, 0x4000, 0x4200, 0x3400})},
        {"RGBA4444 to ARGB32", kImageRGBA4444, {0x34, 0x12}, kImageARGB32, {0x44, 0x11, 0x22, 0x33}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Image s(c.from, 1, 1, c.source), d(c.to, 1, 1);
        BlitImage(s.view, d.view, kBlitCopy);
        EXPECT_EQ(c.expected, d.bytes);
    }
}

TEST_F(ImageTest, ConvertersGoDirectlyOrThroughOneHubRow)
{
    struct Case { int from, to; bool valid, twoStep; };
    // Valid one-step pairs have ARGB32 or RGBAFloat at one end, or are the same format twice. The
    // two-step pairs have neither.
    const Case cases[] = {
        {kImageRGB565, kImageARGB32, true, false}, {kImageARGB32, kImageRGBAHalf, true, false},
        {kImageRGB565, kImageRGBA4444, true, true}, {kImageRGB24, kImageRFloat, true, true},
        {kImageRHalf, kImageRGBFloat, true, true}, {kImageRGBAFloat, kImageRGHalf, true, false},
        {kImageFormat21, kImageARGB32, false, false}, {kImageFormat21, kImageFormat21, true, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.from << " to " << c.to);
        PixelConverter converter(c.from, c.to);
        EXPECT_EQ(c.valid, converter.IsValid());
        EXPECT_EQ(c.twoStep, converter.IsTwoStep());
    }
    // The hub row grows with the longest row; a short row after a long one reuses it.
    PixelConverter converter(kImageRGB565, kImageBGR24);
    // One converter serves all three lengths: 40 after 3 needs a longer buffer, and 2 after 40
    // must not pick up leftovers.
    for (uint32_t count : {3u, 40u, 2u})
    {
        SCOPED_TRACE(count);
        std::vector<uint8_t> source(count * 2), out(count * 3, 0xEE);
        for (uint32_t i = 0; i < count; ++i)
        {
            // Even pixels are 0x001F (blue) and odd ones 0xF81F (blue and red), so a shifted or
            // repeated pixel shows in the red byte.
            source[i * 2] = uint8_t(0x1F); // blue 31
            source[i * 2 + 1] = uint8_t(i & 1 ? 0xF8 : 0x00); // red 31 on odd pixels
        }
        ASSERT_TRUE(converter.Convert(source.data(), out.data(), count));
        for (uint32_t i = 0; i < count; ++i)
        {
            EXPECT_EQ(255, out[i * 3]) << "blue first";
            EXPECT_EQ(i & 1 ? 255 : 0, out[i * 3 + 2]);
        }
    }
}

TEST_F(ImageTest, CopyTakesTheOverlapAndEqualSizesNeverScale)
{
    std::vector<uint8_t> src(16);
    for (int i = 0; i < 16; ++i)
        src[size_t(i)] = uint8_t(i);
    Image s(kImageAlpha8, 4, 4, src), d(kImageAlpha8, 2, 3);
    BlitImage(s.view, d.view, kBlitCopy);
    // The 2x3 overlap takes the first two bytes of source rows 0 to 2, which start at 0, 4 and 8.
    EXPECT_EQ((std::vector<uint8_t>{0, 1, 4, 5, 8, 9}), d.bytes);
    Image same(kImageRGB24, 4, 4);
    BlitImage(s.view, same.view, kBlitBilinearScale);
    EXPECT_EQ(std::vector<uint8_t>(48, 0), same.bytes); // every pixel converted (black), none scaled
}

TEST_F(ImageTest, PointAndBilinearScaling)
{
    Image row(kImageAlpha8, 4, 1, {10, 20, 30, 40});
    Image half(kImageAlpha8, 2, 1);
    BlitImage(row.view, half.view, kBlitPointScale);
    // Halving the row picks pixels 1 and 3.
    EXPECT_EQ((std::vector<uint8_t>{20, 40}), half.bytes);
    BlitImage(row.view, half.view, kBlitBilinearScale);
    EXPECT_EQ((std::vector<uint8_t>{15, 35}), half.bytes); // samples at 0.5 and 2.5

    Image pair(kImageAlpha8, 2, 1, {0, 255});
    Image wide(kImageAlpha8, 4, 1);
    BlitImage(pair.view, wide.view, kBlitBilinearScale);
    // The results fit samples at 0, 1/3, 2/3 and just under 1: a 16.16 step of 1/3 rounds down to
    // 21845, three steps make 65535 instead of 65536, and the last pixel is 254, not 255.
    EXPECT_EQ((std::vector<uint8_t>{0, 84, 169, 254}), wide.bytes);

    // 565 works at its own precision: white and black blend field by field.
    Image pair565(kImageRGB565, 2, 1, {0xFF, 0xFF, 0x00, 0x00});
    Image mid565(kImageRGB565, 3, 1);
    BlitImage(pair565.view, mid565.view, kBlitBilinearScale);
    // Bytes 2 and 3 are the middle pixel. 0x7BEF holds 15, 31 and 15, the halves of 31, 63 and 31
    // rounded down.
    EXPECT_EQ(0x7BEF, mid565.bytes[2] | mid565.bytes[3] << 8);

    // Conversion and scaling together: RGB24 enlarged into ARGB32.
    Image rgb(kImageRGB24, 2, 1, {0, 0, 0, 255, 255, 255});
    Image argb(kImageARGB32, 4, 2);
    BlitImage(rgb.view, argb.view, kBlitBilinearScale);
    EXPECT_EQ((std::vector<uint8_t>{255, 84, 84, 84}), std::vector<uint8_t>(argb.bytes.begin() + 4, argb.bytes.begin() + 8));
    // Offset 16 starts the second row, and byte 13 there is R of its fourth pixel.
    EXPECT_EQ(254, argb.bytes[4 * 4 + 13]);
}

TEST_F(ImageTest, FloatScalingOnlyWithinOneRGBAFloatFormat)
{
    Image s(kImageRGBAFloat, 2, 1, Image::Of<float>({0, 0, 0, 1, 1, 2, 3, 1}));
    Image d(kImageRGBAFloat, 3, 1);
    BlitImage(s.view, d.view, kBlitPointScale); // point scaling of floats is bilinear
    float mid[4];
    // Each pixel takes 16 bytes, so this reads the middle one, halfway between (0, 0, 0, 1) and
    // (1, 2, 3, 1).
    std::memcpy(mid, d.bytes.data() + 16, 16);
    EXPECT_FLOAT_EQ(0.5f, mid[0]);
    EXPECT_FLOAT_EQ(1.5f, mid[2]);

    struct Case
    {
        int from, to;
        const char* message;
    };
    const Case refused[] = {
        {kImageRGBAHalf, kImageRGBAHalf, "only supported for RGBA float formats"},
        {kImageRGBAFloat, kImageARGBFloat, "not supported for different pixel formats"},
        {kImageARGB32, kImageRGBAHalf, "only supported for RGBA float formats"},
    };
    for (const Case& c : refused)
    {
        // Clears the log so that a message from an earlier case cannot satisfy this one.
        SetUp();
        Image from(c.from, 2, 2), to(c.to, 3, 3);
        const std::vector<uint8_t> before = to.bytes;
        BlitImage(from.view, to.view, kBlitBilinearScale);
        EXPECT_TRUE(Logged(c.message)) << c.message;
        // The filler must survive, which shows that a refused blit writes nothing.
        EXPECT_EQ(before, to.bytes);
    }
    // Integer to float scaling converts first, then scales in the float format.
    Image bytes(kImageARGB32, 2, 1, {255, 0, 0, 0, 255, 255, 0, 0});
    Image floats(kImageRGBAFloat, 3, 1);
    BlitImage(bytes.view, floats.view, kBlitBilinearScale);
    std::memcpy(mid, floats.bytes.data() + 16, 16);
    // The red bytes 0 and 255 become 0 and 1 before they are blended; alpha is 1 at both ends.
    EXPECT_FLOAT_EQ(0.5f, mid[0]);
    EXPECT_FLOAT_EQ(1.0f, mid[3]);
}

TEST_F(ImageTest, ClearFlipAndBlitAt)
{
    Image c565(kImageRGB565, 2, 1, {0, 0, 0, 0});
    const uint8_t orange[4] = {255, 128, 0, 9};
    ClearImage(c565.view, orange, 3);
    // R 255 becomes 31, G 128 becomes 32 and B stays 0: 31 << 11 | 32 << 5 = 0xFC00. The alpha of
    // 9 has no place in 565.
    EXPECT_EQ(0xFC00, c565.bytes[0] | c565.bytes[1] << 8);
    Image a8(kImageAlpha8, 2, 1, {7, 8});
    ClearImage(a8.view, orange, 1);
    // With only the colour bit set, a format that holds just alpha keeps its bytes.
    EXPECT_EQ((std::vector<uint8_t>{7, 8}), a8.bytes);
    Image argb(kImageARGB32, 1, 1, {1, 2, 3, 4});
    ClearImage(argb.view, orange, 2); // alpha only
    EXPECT_EQ((std::vector<uint8_t>{9, 2, 3, 4}), argb.bytes);
    Image f(kImageRFloat, 1, 1, Image::Of<float>({0.25f}));
    ClearImage(f.view, orange, 3);
    EXPECT_TRUE(Logged("Clearing float images not supported in player"));

    Image three(kImageAlpha8, 2, 3, {1, 1, 2, 2, 3, 3});
    FlipVertically(three.view);
    // With an odd number of rows the middle one stays where it is.
    EXPECT_EQ((std::vector<uint8_t>{3, 3, 2, 2, 1, 1}), three.bytes);
    Image one(kImageAlpha8, 2, 1, {1, 2});
    FlipVertically(one.view);
    EXPECT_EQ((std::vector<uint8_t>{1, 2}), one.bytes);

    Image src(kImageAlpha8, 4, 1, {1, 2, 3, 4});
    Image dst(kImageAlpha8, 3, 2, {0, 0, 0, 0, 0, 0});
    BlitImageAt(dst.view, -2, 1, src.view);
    // Starting at x = -2 drops source pixels 1 and 2; 3 and 4 land at the start of row 1, which
    // begins at byte 3.
    EXPECT_EQ((std::vector<uint8_t>{0, 0, 0, 3, 4, 0}), dst.bytes);
    BlitImageAt(dst.view, 5, 0, src.view); // outside: nothing
    EXPECT_EQ(3, dst.bytes[3]);
}

TEST(HalfFloat, ConversionsRoundAndSaturate)
{
    struct Case
    {
        float value;
        uint16_t half;
    };
    // 65504 is the largest finite half, and 65520, halfway to the next step, already becomes
    // infinity. 2^-25, half the smallest subnormal, rounds up to 0x0001. Negative zero loses its
    // sign, while -1e-9 keeps it as 0x8000. Steps near 2047.5 are 1 wide, so it rounds to 2048.
    const Case cases[] = {{1.0f, 0x3C00}, {-2.0f, 0xC000}, {65504.0f, 0x7BFF}, {65520.0f, 0x7C00}, {1e6f, 0x7C00},
                          {-INFINITY, 0xFC00}, {0.0f, 0x0000}, {-0.0f, 0x0000}, {std::ldexp(1.0f, -25), 0x0001},
                          {std::ldexp(1.0f, -24), 0x0001}, {std::ldexp(1.0f, -14), 0x0400}, {1e-9f, 0x0000}, {-1e-9f, 0x8000},
                          {0.333333f, 0x3555}, {1.0009766f, 0x3C01}, {2047.5f, 0x6800}};
    for (const Case& c : cases)
        EXPECT_EQ(c.half, FloatToHalf(c.value)) << c.value;
    EXPECT_TRUE(std::isnan(HalfToFloat(FloatToHalf(NAN))));
    EXPECT_EQ(0x3C00, FloatToHalf(HalfToFloat(0x3C00)));
    // Covers zero and every positive finite half; 0x7C00 is infinity. Each must survive the trip
    // through float unchanged.
    for (uint32_t h = 0; h < 0x7C00; ++h)
        ASSERT_EQ(h, FloatToHalf(HalfToFloat(uint16_t(h)))) << h;
    EXPECT_EQ(std::ldexp(1.0f, -24), HalfToFloat(0x0001));
    EXPECT_EQ(-65504.0f, HalfToFloat(0xFBFF));
    // Only a finite value too large for a half signals overflow.
    const struct
    {
        float value;
        bool overflows;
    } overflowCases[] = {{65504.0f, false}, {-INFINITY, false}, {65520.0f, true}, {-1e6f, true}};
    for (const auto& c : overflowCases)
    {
        // Floating-point exception flags are sticky, so each case must start with a cleared one.
        std::feclearexcept(FE_OVERFLOW);
        // The result is dropped on purpose: only the flag it raises matters.
        FloatToHalf(c.value);
        EXPECT_EQ(c.overflows, std::fetestexcept(FE_OVERFLOW) != 0) << c.value;
    }
    // The last case raised the flag; clearing it keeps later tests on this thread from seeing it.
    std::feclearexcept(FE_OVERFLOW);
}
