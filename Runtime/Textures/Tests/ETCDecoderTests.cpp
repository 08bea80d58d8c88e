// ETC and EAC block decoding: hand-made blocks with their decoded values worked out from the
// format, agreement with the device layer's own decoder on random blocks of every mode, and
// the walk that must stay inside the destination.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/GfxDevice/TextureConversion.h"
#include "Runtime/Textures/ASTCKit.h"
#include "Runtime/Textures/ETCDecoder.h"

using namespace Textures;

namespace
{
// Splits a 64-bit literal into eight bytes with the most significant first, the order in which a
// block is stored. A value shifted by 56 therefore becomes byte 0, so the tests can use the
// format's own bit numbers, 63 down to 0.
std::vector<uint8_t> BE(uint64_t v)
{
    std::vector<uint8_t> out(8);
    for (int i = 0; i < 8; ++i)
        out[i] = uint8_t(v >> (56 - 8 * i));
    return out;
}
} // namespace

TEST(ETCDecoder, HandMadeBlocksDecodeToTheirWorkedOutColours)
{
    // Individual mode, both sub-blocks (8, 4, 2) -> (136, 68, 34), table 0, all indices 0 (+2).
    const uint64_t individual = (uint64_t(0x88) << 56) | (uint64_t(0x44) << 48) | (uint64_t(0x22) << 40);
    std::vector<uint8_t> px(16 * 4);
    // After the source come its byte count (8, one block), the image size and then the destination
    // size.
    ASSERT_TRUE(DecodeETCColor(px.data(), BE(individual).data(), 8, 4, 4, 4, 4));
    // The byte 0x88 holds the nibble 8 for both sub-blocks, widened to 8 * 17 = 136. Index 0 of
    // table 0 adds 2 to each channel, which gives 138, 70 and 36. The block has no alpha, so it
    // reads as 255.
    EXPECT_EQ(138, px[0]);
    EXPECT_EQ(70, px[1]);
    EXPECT_EQ(36, px[2]);
    EXPECT_EQ(255, px[3]);

    // Same block, texel (x 1, y 2) with index 3 (msb and lsb set): -8 -> (128, 60, 26).
    const int i = 1 * 4 + 2;
    // Index bits run down the columns, so texel (1, 2) is number 6. Its high bit is bit 22 and its
    // low bit is bit 6.
    const uint64_t withIndex = individual | (uint64_t(1) << (16 + i)) | (uint64_t(1) << i);
    ASSERT_TRUE(DecodeETCColor(px.data(), BE(withIndex).data(), 8, 4, 4, 4, 4));
    // The output is row by row, unlike the index bits: texel (1, 2) is pixel 9 and starts at byte
    // 36.
    const uint8_t* t = &px[(2 * 4 + 1) * 4];
    EXPECT_EQ(128, t[0]);
    EXPECT_EQ(26, t[2]);

    // EAC alpha with multiplier 0: the base alpha everywhere, whatever the selectors.
    std::vector<uint8_t> block = BE((uint64_t(77) << 56) | (uint64_t(0) << 52) | (uint64_t(5) << 48) | 0x123456789AULL);
    const std::vector<uint8_t> color = BE(individual);
    // The alpha half comes first in a 16-byte block and the colour half second. The last check of
    // this test, red 138 again, shows that the colour is read from byte 8 on.
    block.insert(block.end(), color.begin(), color.end());
    ASSERT_TRUE(DecodeETC2WithAlpha(px.data(), block.data(), 16, 4, 4, 4, 4));
    for (int k = 0; k < 16; ++k)
        ASSERT_EQ(77, px[k * 4 + 3]) << k;
    EXPECT_EQ(138, px[0]);
}

TEST(ETCDecoder, AgreesWithTheDeviceDecoderOnRandomBlocks)
{
    // The fixed seed gives the same blocks on each run, so a mismatch can be reproduced.
    std::mt19937 random(12345);
    for (int format : {34, 45, 46, 47})
    {
        SCOPED_TRACE(format);
        // Format 47 puts an alpha half in front of the colour half, hence the double size. 32 x 32
        // texels are 8 x 8 = 64 blocks in either case.
        const size_t blockBytes = format == 47 ? 16 : 8;
        std::vector<uint8_t> blocks(64 * blockBytes); // 32 x 32 texels
        for (uint8_t& b : blocks)
            b = uint8_t(random());
        // The two buffers start with different values, so a texel that neither decoder writes
        // counts as a difference instead of passing as equal.
        std::vector<uint8_t> ours(32 * 32 * 4, 1), theirs(32 * 32 * 4, 2);
        ASSERT_TRUE(DecompressNativeTextureFormat(format, 32, 32, blocks.data(), blocks.size(), 32, 32, ours.data()));
        ASSERT_TRUE(DecompressImage(blocks.data(), blocks.size(), format, 32, 32, theirs.data(), theirs.size()));
        size_t differing = 0;
        for (size_t k = 0; k < ours.size(); ++k)
            differing += ours[k] != theirs[k];
        EXPECT_EQ(0u, differing);
    }
}

TEST(ETCDecoder, WritesOnlyInsideTheDestinationAndRefusesShortSources)
{
    // A 6 x 6 image rounds up to 2 x 2 blocks, or 32 bytes at 8 bytes a block.
    std::vector<uint8_t> blocks(4 * 8, 0x5A);
    // 6x6 image (2 x 2 blocks) into a 5x5 destination with a guard after it.
    std::vector<uint8_t> dest(5 * 5 * 4 + 16, 0xEE);
    // The last block covers columns and rows 4 to 7, but the destination ends at 4. Writing that
    // block whole would run past byte 100 into the guard.
    ASSERT_TRUE(DecodeETCColor(dest.data(), blocks.data(), blocks.size(), 6, 6, 5, 5));
    for (size_t k = 5 * 5 * 4; k < dest.size(); ++k)
        ASSERT_EQ(0xEE, dest[k]) << k;
    // A whole-block image into a smaller destination is clipped too.
    std::vector<uint8_t> small(2 * 2 * 4 + 16, 0xEE);
    ASSERT_TRUE(DecodeETCColor(small.data(), blocks.data(), blocks.size(), 8, 8, 2, 2));
    EXPECT_EQ(0xEE, small[2 * 2 * 4]);

    std::vector<uint8_t> untouched(6 * 6 * 4, 0xEE);
    // 31 bytes is one short of the four blocks needed. The 0xEE found afterwards in the first byte
    // shows that the refusal comes before any write to it.
    EXPECT_FALSE(DecodeETCColor(untouched.data(), blocks.data(), 31, 6, 6, 6, 6));
    EXPECT_FALSE(DecodeETC2WithAlpha(untouched.data(), blocks.data(), blocks.size(), 6, 6, 6, 6)); // needs 64 bytes
    EXPECT_EQ(0xEE, untouched[0]);
    // The 32 bytes are more than one 4 x 4 DXT block takes, so it is the format that is refused
    // here and not the size.
    EXPECT_FALSE(DecompressNativeTextureFormat(12, 4, 4, blocks.data(), blocks.size(), 4, 4, untouched.data()));
    EXPECT_EQ(0xEE, untouched[0]);

    char line[128];
    EXPECT_STREQ("WARNING: DXT texture format is not supported, decompressing texture\n", TextureDecompressionWarning(12, line, sizeof(line)));
    // A format without a name of its own in the message is reported by its number.
    EXPECT_STREQ("WARNING: Compressed texture format (37) is not supported, decompressing texture\n",
                 TextureDecompressionWarning(37, line, sizeof(line)));
}

namespace
{
// The hook is a plain function pointer and cannot capture anything, so the text it collects has to
// live at file scope.
std::string s_Console;
int KeepConsoleLine(int, const char* format, va_list args)
{
    char line[256];
    std::vsnprintf(line, sizeof(line), format, args);
    s_Console += line;
    return 0;
}
} // namespace

TEST(TextureDecompression, WarningsAndCodecErrorsGoToTheConsole)
{
    // The string outlives the test, so a repeated run in the same process would otherwise start
    // with the old text.
    s_Console.clear();
    SetConsoleHook(&KeepConsoleLine);
    Textures::LogTextureDecompressionWarning(28);
    ASTCKit::ASTCErrorCallback("codec.cpp", 42);
    // The hook is removed before the comparison, so output logged later no longer reaches the
    // string. The exact match also proves that the two calls printed nothing else.
    SetConsoleHook(nullptr);
    EXPECT_EQ("WARNING: Crunch texture format is not supported, decompressing texture\n"
              "ASTCenc: Internal error: File=codec.cpp Line=42\n",
              s_Console);
}

#include <astcenc.h>

TEST(ASTCDecoder, BlocksEncodedByTheCodecDecodeBackCloseToTheSource)
{
    // A 10x10 gradient encoded with 4x4 and 6x6 blocks by the codec's own encoder.
    std::vector<uint8_t> source(10 * 10 * 4);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x)
        {
            uint8_t* p = &source[(size_t(y) * 10 + x) * 4];
            // The largest value is 9 * 25 = 225, so the gradient never wraps around within a byte.
            p[0] = uint8_t(x * 25);
            p[1] = uint8_t(y * 25);
            p[2] = 128;
            p[3] = 255;
        }
    for (int side : {4, 6})
    {
        SCOPED_TRACE(side);
        astcenc_config config;
        ASSERT_EQ(ASTCENC_SUCCESS, astcenc_config_init(ASTCENC_PRF_LDR, side, side, 1, ASTCENC_PRE_MEDIUM, 0, &config));
        astcenc_context* context = nullptr;
        ASSERT_EQ(ASTCENC_SUCCESS, astcenc_context_alloc(&config, 1, &context));
        // The codec takes an array of slice pointers, and a 2D image is a single slice.
        void* slices[1] = {source.data()};
        astcenc_image image{10, 10, 1, ASTCENC_TYPE_U8, slices};
        const astcenc_swizzle identity{ASTCENC_SWZ_R, ASTCENC_SWZ_G, ASTCENC_SWZ_B, ASTCENC_SWZ_A};
        // Partial blocks count as whole ones: side 4 gives 3 x 3 = 9 blocks (144 bytes), side 6
        // gives 2 x 2 = 4 (64 bytes).
        const size_t blocks = size_t((10 + side - 1) / side) * size_t((10 + side - 1) / side);
        std::vector<uint8_t> encoded(blocks * 16);
        ASSERT_EQ(ASTCENC_SUCCESS, astcenc_compress_image(context, &image, &identity, encoded.data(), encoded.size(), 0));
        astcenc_context_free(context);

        const int format = side == 4 ? 48 : 50;
        std::vector<uint8_t> out(12 * 11 * 4, 0xEE); // destination 12 wide, 11 rows: 10 rows written
        ASSERT_TRUE(DecompressNativeTextureFormat(format, 10, 10, encoded.data(), encoded.size(), 12, 11, out.data()));
        // Source rows are 10 texels apart and decoded rows 12, so each side needs its own stride.
        // ASTC is lossy, hence the tolerance of 12.
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 10; ++x)
                for (int c = 0; c < 4; ++c)
                    ASSERT_NEAR(source[(size_t(y) * 10 + x) * 4 + c], out[(size_t(y) * 12 + x) * 4 + c], 12) << x << "," << y;
        EXPECT_EQ(0xEE, out[(10 * 12) * 4]);  // row 10 untouched
        EXPECT_EQ(0xEE, out[10 * 4]);         // columns past the image untouched
        // With one byte missing the last block is incomplete, and the decode must be refused.
        EXPECT_FALSE(DecompressNativeTextureFormat(format, 10, 10, encoded.data(), encoded.size() - 1, 12, 11, out.data()));
    }
}
