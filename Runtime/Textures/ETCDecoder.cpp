/*
 * Decodes compressed texture blocks to RGBA32 on the CPU, for devices that lack a format.
 * DecompressNativeTextureFormat picks the decoder by format number; the ETC entry points share
 * Walk, which steps over the block grid and passes each block to DecodeColorBlock, and to
 * DecodeAlphaBlock where the block carries separate alpha. Block decoders fill a 4x4 scratch array
 * column by column, and Walk turns that into destination rows while cropping. ASTC, PVRTC and ATC
 * go to their own decoders.
 */
#include "Runtime/Textures/ETCDecoder.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Textures/ASTCKit.h"
#include "Runtime/Textures/ATCDecoder.h"
#include "Runtime/Textures/PVRTCDecoder.h"
#include "Runtime/Textures/TextureFormat.h"

namespace Textures
{
namespace
{
// The row comes from a 3-bit table number in the block, the column from the low bit of the texel
// index; the high bit of the index negates the value.
const int kModifiers[8][2] = {{2, 8}, {5, 17}, {9, 29}, {13, 42}, {18, 60}, {24, 80}, {33, 106}, {47, 183}};
const int kDistances[8] = {3, 6, 11, 16, 23, 32, 41, 64};
// The row is the block's 4-bit table number, the column a texel's 3-bit code. Codes 0 to 3 lower
// the base alpha, 4 to 7 raise it or leave it.
const int kAlphaModifiers[16][8] = {
    {-3, -6, -9, -15, 2, 5, 8, 14}, {-3, -7, -10, -13, 2, 6, 9, 12}, {-2, -5, -8, -13, 1, 4, 7, 12},
    {-2, -4, -6, -13, 1, 3, 5, 12}, {-3, -6, -8, -12, 2, 5, 7, 11}, {-3, -7, -9, -11, 2, 6, 8, 10},
    {-4, -7, -8, -11, 3, 6, 7, 10}, {-3, -5, -8, -11, 2, 4, 7, 10}, {-2, -6, -8, -10, 1, 5, 7, 9},
    {-2, -5, -8, -10, 1, 4, 7, 9},  {-2, -4, -8, -10, 1, 3, 7, 9},  {-2, -5, -7, -10, 1, 4, 6, 9},
    {-3, -4, -7, -10, 2, 3, 6, 9},  {-1, -2, -3, -10, 0, 1, 2, 9},  {-4, -6, -8, -9, 3, 5, 7, 8},
    {-3, -5, -7, -9, 2, 4, 6, 8}};

inline uint8_t Clamp(int v) { return uint8_t(v < 0 ? 0 : (v > 255 ? 255 : v)); }
// Big-endian: the first byte lands in bits 63 to 56, which the bit numbers used by the block
// decoders rely on.
inline uint64_t ReadBE64(const uint8_t* p)
{
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i)
        v = (v << 8) | p[i];
    return v;
}
// Both ends are inclusive: Bits(b, 39, 37) is a 3-bit value from 0 to 7.
inline int Bits(uint64_t v, int high, int low) { return int((v >> low) & ((uint64_t(1) << (high - low + 1)) - 1)); }
// Repeats the four bits in both halves of the byte, so 15 becomes 255 and 10 (0xA) becomes 170
// (0xAA).
inline int Extend4(int v) { return v * 17; }
// ETC1 blocks may overflow the 5-bit range; the unsigned shift keeps that defined.
inline int Extend5(int v) { return int(unsigned(v) << 3) | (v >> 2); }

// Decodes one colour block into 16 texels (index x * 4 + y), RGBA.
void DecodeColorBlock(uint64_t b, bool etc2, bool punchThrough, uint8_t out[16][4])
{
    // Bit 33 has two meanings. Normally it selects differential over individual base colours; in
    // punch-through blocks, which are always differential, it says that the block has no
    // transparent texels.
    const bool diffOrOpaque = Bits(b, 33, 33) != 0;
    const bool diff = punchThrough ? true : diffOrOpaque;
    const bool opaque = punchThrough ? diffOrOpaque : true;
    // The two index bits of a texel lie 16 apart: the high bit at 16 + i, the low bit at i.
    auto index = [&](int i) { return (Bits(b, 16 + i, 16 + i) << 1) | Bits(b, i, i); };

    int base[2][3];
    if (!diff)
    {
        for (int c = 0; c < 3; ++c)
        {
            // Individual mode: each channel byte holds two independent 4-bit values, the first
            // sub-block's in the high half.
            base[0][c] = Extend4(Bits(b, 63 - 8 * c, 60 - 8 * c));
            base[1][c] = Extend4(Bits(b, 59 - 8 * c, 56 - 8 * c));
        }
    }
    else
    {
        int c5[3], d[3];
        for (int c = 0; c < 3; ++c)
        {
            c5[c] = Bits(b, 63 - 8 * c, 59 - 8 * c);
            d[c] = Bits(b, 58 - 8 * c, 56 - 8 * c);
            // The delta is a 3-bit two's complement number: 0 to 3 stay, 4 to 7 become -4 to -1.
            if (d[c] >= 4)
                d[c] -= 8;
        }
        // The second base colour must fit in 0 to 31. ETC2 uses sums that do not fit to signal its
        // extra modes, tested in the order red, green, blue: red 30 with delta 3 gives 33 and
        // selects T mode whatever the other channels hold. With etc2 false these tests are
        // skipped.
        const int r2 = c5[0] + d[0], g2 = c5[1] + d[1], b2 = c5[2] + d[2];
        if (etc2 && (r2 < 0 || r2 > 31))
        {
            // T mode
            int c1[3] = {Extend4((Bits(b, 60, 59) << 2) | Bits(b, 57, 56)), Extend4(Bits(b, 55, 52)), Extend4(Bits(b, 51, 48))};
            int c2[3] = {Extend4(Bits(b, 47, 44)), Extend4(Bits(b, 43, 40)), Extend4(Bits(b, 39, 36))};
            // The distance index is split around bit 33, which is already taken by the
            // differential or opaque flag.
            const int dist = kDistances[(Bits(b, 35, 34) << 1) | Bits(b, 32, 32)];
            int paint[4][3];
            for (int c = 0; c < 3; ++c)
            {
                // T mode paints with the first colour alone, and with the second colour raised,
                // plain and lowered by the distance.
                paint[0][c] = c1[c];
                paint[1][c] = c2[c] + dist;
                paint[2][c] = c2[c];
                paint[3][c] = c2[c] - dist;
            }
            for (int i = 0; i < 16; ++i)
            {
                const int k = index(i);
                for (int c = 0; c < 3; ++c)
                    out[i][c] = Clamp(paint[k][c]);
                out[i][3] = 255;
                // In a punch-through block that is not opaque, index 2 means transparent, so
                // colour and alpha are both cleared after painting.
                if (!opaque && k == 2)
                    out[i][0] = out[i][1] = out[i][2] = out[i][3] = 0;
            }
            return;
        }
        if (etc2 && (g2 < 0 || g2 > 31))
        {
            // H mode
            const int r1 = Bits(b, 62, 59), g1 = (Bits(b, 58, 56) << 1) | Bits(b, 52, 52);
            const int b1 = (Bits(b, 51, 51) << 3) | Bits(b, 49, 47);
            const int rr2 = Bits(b, 46, 43), gg2 = Bits(b, 42, 39), bb2 = Bits(b, 38, 35);
            // The lowest bit of the distance index is not stored but comes from the order of the
            // two colours, compared as 12-bit numbers. With 0xF00 first and 0x0F0 second, order is
            // 1; if bit 34 is set and bit 32 clear, the index is 4 + 0 + 1 = 5 and the distance
            // 32.
            const int order = ((r1 << 8) | (g1 << 4) | b1) >= ((rr2 << 8) | (gg2 << 4) | bb2) ? 1 : 0;
            const int dist = kDistances[(Bits(b, 34, 34) << 2) | (Bits(b, 32, 32) << 1) | order];
            const int c1[3] = {Extend4(r1), Extend4(g1), Extend4(b1)};
            const int c2[3] = {Extend4(rr2), Extend4(gg2), Extend4(bb2)};
            int paint[4][3];
            for (int c = 0; c < 3; ++c)
            {
                // H mode paints with each of the two colours raised and lowered by the distance.
                paint[0][c] = c1[c] + dist;
                paint[1][c] = c1[c] - dist;
                paint[2][c] = c2[c] + dist;
                paint[3][c] = c2[c] - dist;
            }
            for (int i = 0; i < 16; ++i)
            {
                const int k = index(i);
                for (int c = 0; c < 3; ++c)
                    out[i][c] = Clamp(paint[k][c]);
                out[i][3] = 255;
                if (!opaque && k == 2)
                    out[i][0] = out[i][1] = out[i][2] = out[i][3] = 0;
            }
            return;
        }
        if (etc2 && (b2 < 0 || b2 > 31))
        {
            // Planar mode: always opaque.
            auto e6 = [](int v) { return (v << 2) | (v >> 4); };
            // Like e6, copies the top bits into the freed low ones, so that full scale reaches
            // 255: 127 gives 254 | 1, and 63 in e6 gives 252 | 3.
            auto e7 = [](int v) { return (v << 1) | (v >> 6); };
            const int o[3] = {e6(Bits(b, 62, 57)), e7((Bits(b, 56, 56) << 6) | Bits(b, 54, 49)),
                              e6((Bits(b, 48, 48) << 5) | (Bits(b, 44, 43) << 3) | Bits(b, 41, 39))};
            const int h[3] = {e6((Bits(b, 38, 34) << 1) | Bits(b, 32, 32)), e7(Bits(b, 31, 25)), e6(Bits(b, 24, 19))};
            const int v[3] = {e6(Bits(b, 18, 13)), e7(Bits(b, 12, 6)), e6(Bits(b, 5, 0))};
            for (int x = 0; x < 4; ++x)
                for (int y = 0; y < 4; ++y)
                {
                    // A plane through o at (0, 0), h at x = 4 and v at y = 4, in quarters, with 2
                    // added to round. For o 100, h 200, v 60 at x 1, y 2: 100 - 80 + 400 + 2 =
                    // 422, and 422 >> 2 is 105. Clamping matters because h and v lie outside the
                    // block, so the far corner can pass 255.
                    for (int c = 0; c < 3; ++c)
                        out[x * 4 + y][c] = Clamp((x * (h[c] - o[c]) + y * (v[c] - o[c]) + 4 * o[c] + 2) >> 2);
                    out[x * 4 + y][3] = 255;
                }
            return;
        }
        for (int c = 0; c < 3; ++c)
        {
            base[0][c] = Extend5(c5[c]);
            // The delta is added in 5-bit units before widening: 10 with delta -3 is 7, which
            // widens to 57.
            base[1][c] = Extend5(c5[c] + d[c]);
        }
    }
    const int table[2] = {Bits(b, 39, 37), Bits(b, 36, 34)};
    const bool flip = Bits(b, 32, 32) != 0;
    for (int x = 0; x < 4; ++x)
        for (int y = 0; y < 4; ++y)
        {
            const int i = x * 4 + y;
            // With flip set the sub-blocks are the top and bottom halves, otherwise the left and
            // right ones; each has its own base colour and modifier table.
            const int sub = flip ? (y >= 2) : (x >= 2);
            const int k = index(i);
            // With table 0, index 1 adds 8 and index 3 subtracts 8. One modifier serves all three
            // channels.
            int modifier = kModifiers[table[sub]][k & 1];
            if (k & 2)
                modifier = -modifier;
            // Non-opaque punch-through blocks give up the small modifier: index 0 becomes the
            // plain base colour and index 2 is cleared below.
            if (!opaque && (k == 0 || k == 2))
                modifier = 0;
            for (int c = 0; c < 3; ++c)
                out[i][c] = Clamp(base[sub][c] + modifier);
            out[i][3] = 255;
            if (!opaque && k == 2)
                out[i][0] = out[i][1] = out[i][2] = out[i][3] = 0;
        }
}

// Writes only the alpha byte, leaving the colours in place. Texel 0 has its 3-bit code in bits 47
// to 45, texel 15 in bits 2 to 0. Base 128, multiplier 2, table 0 and code 3 give 128 - 15 * 2 =
// 98; a multiplier of 0 gives every texel the base.
void DecodeAlphaBlock(uint64_t b, uint8_t out[16][4])
{
    const int base = Bits(b, 63, 56), multiplier = Bits(b, 55, 52), table = Bits(b, 51, 48);
    for (int i = 0; i < 16; ++i)
        out[i][3] = Clamp(base + kAlphaModifiers[table][Bits(b, 47 - 3 * i, 45 - 3 * i)] * multiplier);
}

// The shared walk: every block decoded, only texels inside the destination written.
template<class DecodeBlock>
bool Walk(uint8_t* dest, const uint8_t* src, size_t srcSize, int width, int height, int destWidth, int destHeight,
          int blockBytes, DecodeBlock decode)
{
    if (dest == nullptr || src == nullptr || width <= 0 || height <= 0 || destWidth <= 0 || destHeight <= 0)
        return false;
    // Partial blocks count as whole ones: a width of 5 takes 2 blocks.
    const int blocksX = (width + 3) / 4, blocksY = (height + 3) / 4;
    // Multiplied in 64 bits so that large sizes cannot wrap round and slip past the size test.
    if (uint64_t(blocksX) * uint64_t(blocksY) * uint64_t(blockBytes) > srcSize)
        return false;
    for (int by = 0; by < blocksY; ++by)
        for (int bx = 0; bx < blocksX; ++bx)
        {
            uint8_t texels[16][4];
            decode(src + (size_t(by) * blocksX + bx) * blockBytes, texels);
            // For a destination 5 wide, the second block writes one column. Blocks wholly outside
            // give zero or less, so the loops do nothing. Where the destination is larger than the
            // block grid, the remainder stays untouched.
            const int columns = std::min(4, destWidth - 4 * bx), rows = std::min(4, destHeight - 4 * by);
            for (int y = 0; y < rows; ++y)
                for (int x = 0; x < columns; ++x)
                {
                    uint8_t* p = dest + (size_t(4 * by + y) * destWidth + size_t(4 * bx + x)) * 4;
                    // The scratch array is indexed by column first, the destination by row first.
                    for (int c = 0; c < 4; ++c)
                        p[c] = texels[x * 4 + y][c];
                }
        }
    return true;
}
} // namespace

bool DecodeETCColor(uint8_t* dest, const uint8_t* src, size_t srcSize, int width, int height, int destWidth, int destHeight,
                    bool etc2)
{
    return Walk(dest, src, srcSize, width, height, destWidth, destHeight, 8,
                [etc2](const uint8_t* p, uint8_t t[16][4]) { DecodeColorBlock(ReadBE64(p), etc2, false, t); });
}

bool DecodeETC2PunchThrough(uint8_t* dest, const uint8_t* src, size_t srcSize, int width, int height, int destWidth, int destHeight)
{
    return Walk(dest, src, srcSize, width, height, destWidth, destHeight, 8,
                [](const uint8_t* p, uint8_t t[16][4]) { DecodeColorBlock(ReadBE64(p), true, true, t); });
}

bool DecodeETC2WithAlpha(uint8_t* dest, const uint8_t* src, size_t srcSize, int width, int height, int destWidth, int destHeight)
{
    return Walk(dest, src, srcSize, width, height, destWidth, destHeight, 16, [](const uint8_t* p, uint8_t t[16][4]) {
        DecodeColorBlock(ReadBE64(p + 8), true, false, t);
        // Must follow the colour block, which sets every alpha to 255.
        DecodeAlphaBlock(ReadBE64(p), t);
    });
}

bool DecompressNativeTextureFormat(int format, int width, int height, const uint8_t* src, size_t srcSize, int destWidth,
                                   int destHeight, uint8_t* dest)
{
    switch (format)
    {
    case 34:
    case 45: return DecodeETCColor(dest, src, srcSize, width, height, destWidth, destHeight, format == 45);
    case 46: return DecodeETC2PunchThrough(dest, src, srcSize, width, height, destWidth, destHeight);
    case 47: return DecodeETC2WithAlpha(dest, src, srcSize, width, height, destWidth, destHeight);
    default: break;
    }
    if (format >= 48 && format <= 59)
    {
        static const int kSides[6] = {4, 5, 6, 8, 10, 12};
        // Stricter than Walk: whole rows of width pixels are copied below, so a narrower
        // destination is refused, while missing height just crops rows.
        if (dest == nullptr || width <= 0 || height <= 0 || destWidth < width || destHeight <= 0)
            return false;
        std::vector<uint8_t> image(size_t(width) * size_t(height) * 4);
        // Formats 48 to 53 and 54 to 59 run through the same block sides: 49 and 55 both give 5.
        // Decoding into a temporary image keeps dest untouched on failure.
        if (!ASTCKit::DecodeImage(kSides[(format - 48) % 6], src, srcSize, width, height, image.data()))
            return false;
        for (int y = 0; y < std::min(height, destHeight); ++y)
            std::copy(image.begin() + size_t(y) * width * 4, image.begin() + size_t(y + 1) * width * 4, dest + size_t(y) * destWidth * 4);
        return true;
    }
    switch (format)
    {
    case 30:
    case 31: return DecodePVRTC(dest, src, srcSize, width, height, destWidth, destHeight, true);
    case 32:
    case 33: return DecodePVRTC(dest, src, srcSize, width, height, destWidth, destHeight, false);
    case 35:
    case 36: return DecodeATC(dest, src, srcSize, width, height, destWidth, destHeight, format == 36);
    default: return false;
    }
}

// Has to match the cases of DecompressNativeTextureFormat. Formats 41 to 44 have a family name in
// the warning below but no decoder.
bool CanDecompressNativeTextureFormat(int format) { return (format >= 30 && format <= 36) || (format >= 45 && format <= 59); }

bool NeedsTextureDecompression(int format)
{
    // The kFormatCount test comes first, so that a larger number counts as unsupported instead of
    // indexing past the capability table.
    return IsCompressedTextureFormat(format) && (format >= kFormatCount || !GetGraphicsCaps().supportsTextureFormat[format]);
}

const char* TextureDecompressionWarning(int format, char* buffer, size_t size)
{
    const char* family = nullptr;
    if (format >= 10 && format <= 12) family = "DXT";
    else if (format >= 30 && format <= 33) family = "PVRTC";
    else if (format == 34) family = "ETC";
    else if (format == 35 || format == 36) family = "ATC";
    else if (format >= 41 && format <= 44) family = "EAC";
    else if (format >= 45 && format <= 47) family = "ETC2";
    else if (format >= 48 && format <= 59) family = "ASTC";
    else if (format == 28 || format == 29) family = "Crunch";
    if (family != nullptr)
        std::snprintf(buffer, size, "WARNING: %s texture format is not supported, decompressing texture\n", family);
    else
        std::snprintf(buffer, size, "WARNING: Compressed texture format (%d) is not supported, decompressing texture\n", format);
    return buffer;
}

void LogTextureDecompressionWarning(int format)
{
    char line[128];
    // The finished line goes through "%s", so its text is not read as a format string.
    PrintfConsole("%s", TextureDecompressionWarning(format, line, sizeof(line)));
}
} // namespace Textures
