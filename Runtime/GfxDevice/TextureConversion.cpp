/*
 * Converts texture images between uncompressed pixel layouts and unpacks block-compressed ones on
 * the CPU, with 8-bit RGBA as the meeting point. ConvertImage first sends a compressed source
 * through DecompressImage, then takes each pixel through DecodePixel and EncodePixel.
 * DecompressImage walks 4x4 blocks with DecodeBlock for the formats it knows itself and hands
 * other formats to an optional installed hook. The hook is a pair of atomic function pointers and
 * the only mutable state shared between calls. Size and format checks sit in the two image
 * functions, so the per-pixel and per-block helpers rely on them.
 */
#include "Runtime/GfxDevice/TextureConversion.h"

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Core/Log/LogReport.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <vector>

// Index: [pixel conversion] [DXT] [ETC and EAC] [images]

// ---------------------------------------------------------------------------------------------
// [pixel conversion]
namespace
{
    // Maps 0..1 to 0..255 and saturates outside that range, so HDR values above 1 become 255 and
    // negatives become 0.
    uint8_t FloatToByte(float f)
    {
        if (!(f > 0.0f))
            return 0; // also NaN
        if (f >= 1.0f)
            return 255;
        // Adding 0.5 before the truncating cast rounds to nearest: 0.5 gives 127.5 + 0.5 = 128.
        // The two checks above keep the product inside the range of uint8_t.
        return (uint8_t)(f * 255.0f + 0.5f);
    }

    // Rebuilds the value from the sign, 5-bit exponent and 10-bit mantissa of a half float. For
    // example 0x3C00 has exponent 15 and mantissa 0, so it becomes 1024 * 2^(15 - 25) = 1.
    float HalfToFloat(uint16_t h)
    {
        const uint32_t sign = (uint32_t)(h & 0x8000) << 16;
        const int exp = (h >> 10) & 0x1F;
        const uint32_t mant = h & 0x3FF;
        float f;
        // Exponent 0 marks zero and the subnormals, which have no implicit leading bit; the normal
        // case below adds it as 0x400.
        if (exp == 0)
            f = std::ldexp((float)mant, -24);
        else if (exp == 31)
            f = mant ? NAN : INFINITY;
        else
            f = std::ldexp((float)(mant | 0x400), exp - 25);
        return sign ? -f : f;
    }

    float LoadFloat(const uint8_t* p)
    {
        // Copying the bytes avoids an unaligned or type-punned read, since pixel data carries no
        // alignment guarantee for float.
        float f;
        memcpy(&f, p, 4);
        return f;
    }

    // Assembles the value from little-endian bytes, independent of host byte order and of the
    // alignment of p.
    uint16_t LoadU16(const uint8_t* p) { return (uint16_t)(p[0] | (p[1] << 8)); }

    // Expands one source pixel to R, G, B, A bytes in o. The caller must check
    // CanDecodeTextureFormat first, because a format without a case yields opaque black and no
    // error.
    void DecodePixel(const uint8_t* s, int format, uint8_t* o)
    {
        // Defaults for channels the format lacks: missing colours read as 0 and missing alpha as
        // opaque, so the cases below write only what they hold.
        o[0] = o[1] = o[2] = 0;
        o[3] = 255;
        switch (format)
        {
        // Alpha-only pixels get white colour, so the alpha can act as a mask over a tint.
        case kTexFormatAlpha8: o[0] = o[1] = o[2] = 255; o[3] = s[0]; break;
        case kTexFormatARGB4444:
        {
            const uint16_t v = LoadU16(s);
            // Multiplying by 17 repeats the nibble, which spans the whole byte range: 0xA becomes
            // 0xAA and 15 becomes 255.
            o[3] = (uint8_t)(((v >> 12) & 15) * 17); o[0] = (uint8_t)(((v >> 8) & 15) * 17);
            o[1] = (uint8_t)(((v >> 4) & 15) * 17); o[2] = (uint8_t)((v & 15) * 17);
            break;
        }
        case kTexFormatRGBA4444:
        {
            const uint16_t v = LoadU16(s);
            o[0] = (uint8_t)(((v >> 12) & 15) * 17); o[1] = (uint8_t)(((v >> 8) & 15) * 17);
            o[2] = (uint8_t)(((v >> 4) & 15) * 17); o[3] = (uint8_t)((v & 15) * 17);
            break;
        }
        case kTexFormatRGB565:
        {
            const uint16_t v = LoadU16(s);
            const int r = (v >> 11) & 31, g = (v >> 5) & 63, b = v & 31;
            // Copying the top bits into the freed low bits makes full intensity reach 255: red 31
            // gives 248 | 7, and red 16 gives 128 | 4 = 132.
            o[0] = (uint8_t)((r << 3) | (r >> 2)); o[1] = (uint8_t)((g << 2) | (g >> 4)); o[2] = (uint8_t)((b << 3) | (b >> 2));
            break;
        }
        case kTexFormatRGB24: o[0] = s[0]; o[1] = s[1]; o[2] = s[2]; break;
        case kTexFormatBGR24: o[0] = s[2]; o[1] = s[1]; o[2] = s[0]; break;
        case kTexFormatRGBA32: memcpy(o, s, 4); break;
        case kTexFormatARGB32: o[3] = s[0]; o[0] = s[1]; o[1] = s[2]; o[2] = s[3]; break;
        case kTexFormatBGRA32: o[0] = s[2]; o[1] = s[1]; o[2] = s[0]; o[3] = s[3]; break;
        // Keeps only the high byte of the little-endian 16-bit value.
        case kTexFormatR16: o[0] = s[1]; break;
        case kTexFormatRHalf: o[0] = FloatToByte(HalfToFloat(LoadU16(s))); break;
        case kTexFormatRGHalf: for (int c = 0; c < 2; ++c) o[c] = FloatToByte(HalfToFloat(LoadU16(s + c * 2))); break;
        case kTexFormatRGBAHalf: for (int c = 0; c < 4; ++c) o[c] = FloatToByte(HalfToFloat(LoadU16(s + c * 2))); break;
        case kTexFormatRFloat: o[0] = FloatToByte(LoadFloat(s)); break;
        case kTexFormatRGFloat: for (int c = 0; c < 2; ++c) o[c] = FloatToByte(LoadFloat(s + c * 4)); break;
        case kTexFormatRGBAFloat: for (int c = 0; c < 4; ++c) o[c] = FloatToByte(LoadFloat(s + c * 4)); break;
        // Alpha is the first float here, so the colours start 4 bytes in.
        case kTexFormatARGBFloat:
            o[3] = FloatToByte(LoadFloat(s));
            for (int c = 0; c < 3; ++c) o[c] = FloatToByte(LoadFloat(s + 4 + c * 4));
            break;
        }
    }

    // Packs R, G, B, A bytes into one destination pixel, the inverse of DecodePixel for a smaller
    // set of formats. Channels the format lacks are dropped, and a format without a case leaves d
    // untouched, so callers must check CanEncodeTextureFormat first.
    void EncodePixel(const uint8_t* i, int format, uint8_t* d)
    {
        switch (format)
        {
        case kTexFormatAlpha8: d[0] = i[3]; break;
        case kTexFormatARGB4444:
        {
            // Narrowing truncates instead of rounding. Values widened by DecodePixel still survive
            // a round trip, as 0xAA >> 4 is 0xA again.
            const uint16_t v = (uint16_t)(((i[3] >> 4) << 12) | ((i[0] >> 4) << 8) | ((i[1] >> 4) << 4) | (i[2] >> 4));
            // Stored low byte first to match LoadU16.
            d[0] = (uint8_t)v; d[1] = (uint8_t)(v >> 8);
            break;
        }
        case kTexFormatRGBA4444:
        {
            const uint16_t v = (uint16_t)(((i[0] >> 4) << 12) | ((i[1] >> 4) << 8) | ((i[2] >> 4) << 4) | (i[3] >> 4));
            d[0] = (uint8_t)v; d[1] = (uint8_t)(v >> 8);
            break;
        }
        case kTexFormatRGB565:
        {
            const uint16_t v = (uint16_t)(((i[0] >> 3) << 11) | ((i[1] >> 2) << 5) | (i[2] >> 3));
            d[0] = (uint8_t)v; d[1] = (uint8_t)(v >> 8);
            break;
        }
        case kTexFormatRGB24: d[0] = i[0]; d[1] = i[1]; d[2] = i[2]; break;
        case kTexFormatBGR24: d[0] = i[2]; d[1] = i[1]; d[2] = i[0]; break;
        case kTexFormatRGBA32: memcpy(d, i, 4); break;
        case kTexFormatARGB32: d[0] = i[3]; d[1] = i[0]; d[2] = i[1]; d[3] = i[2]; break;
        case kTexFormatBGRA32: d[0] = i[2]; d[1] = i[1]; d[2] = i[0]; d[3] = i[3]; break;
        }
    }
}

// Must list the same formats as the cases of DecodePixel; one listed here without a case there
// would convert to opaque black.
bool CanDecodeTextureFormat(int format)
{
    switch (format)
    {
    case kTexFormatAlpha8: case kTexFormatARGB4444: case kTexFormatRGB24: case kTexFormatRGBA32: case kTexFormatARGB32:
    case kTexFormatARGBFloat: case kTexFormatRGB565: case kTexFormatBGR24: case kTexFormatR16: case kTexFormatRGBA4444:
    case kTexFormatBGRA32: case kTexFormatRHalf: case kTexFormatRGHalf: case kTexFormatRGBAHalf: case kTexFormatRFloat:
    case kTexFormatRGFloat: case kTexFormatRGBAFloat:
        return true;
    default:
        return false;
    }
}

// Must match the cases of EncodePixel. Half, float and R16 formats can be read but not written, so
// this list is shorter than the decode list.
bool CanEncodeTextureFormat(int format)
{
    switch (format)
    {
    case kTexFormatAlpha8: case kTexFormatARGB4444: case kTexFormatRGB24: case kTexFormatRGBA32: case kTexFormatARGB32:
    case kTexFormatRGB565: case kTexFormatBGR24: case kTexFormatRGBA4444: case kTexFormatBGRA32:
        return true;
    default:
        return false;
    }
}

// ---------------------------------------------------------------------------------------------
// [DXT] 4x4 blocks: an RGB565 colour pair with 2-bit indices (DXT1), preceded by explicit 4-bit
// alpha (DXT3) or an interpolated alpha pair with 3-bit indices (DXT5).
namespace
{
    void Expand565(uint16_t v, int* rgb)
    {
        const int r = (v >> 11) & 31, g = (v >> 5) & 63, b = v & 31;
        rgb[0] = (r << 3) | (r >> 2);
        rgb[1] = (g << 2) | (g >> 4);
        rgb[2] = (b << 3) | (b >> 2);
    }

    // out: 16 RGBA pixels, row-major.
    void DecodeDXTColor(const uint8_t* block, uint8_t* out, bool allowPunchThrough)
    {
        // The numeric order of the two packed colours selects the palette mode, so they are
        // compared raw, before expansion.
        const uint16_t c0 = LoadU16(block), c1 = LoadU16(block + 2);
        int p[4][4];
        Expand565(c0, p[0]);
        Expand565(c1, p[1]);
        p[0][3] = p[1][3] = p[2][3] = p[3][3] = 255;
        // Four-colour mode adds two blends at one third and two thirds. With c0 = 0xF800 (red) and
        // c1 = 0x001F (blue), entry 2 is (170, 0, 85) and entry 3 is (85, 0, 170). DXT3 and DXT5
        // pass allowPunchThrough as false, so they use this mode whatever the order.
        if (c0 > c1 || !allowPunchThrough)
            for (int c = 0; c < 3; ++c)
            {
                p[2][c] = (2 * p[0][c] + p[1][c]) / 3;
                p[3][c] = (p[0][c] + 2 * p[1][c]) / 3;
            }
        else
        {
            // Three-colour mode, also taken when both colours are equal: entry 2 is the midpoint
            // and entry 3 is transparent black. Swapping the red and blue example gives (127, 0,
            // 127) for entry 2.
            for (int c = 0; c < 3; ++c)
            {
                p[2][c] = (p[0][c] + p[1][c]) / 2;
                p[3][c] = 0;
            }
            p[3][3] = 0;
        }
        // Two bits per pixel, lowest first, so pixel i uses bits 2i and 2i + 1 and each index byte
        // covers one row.
        const uint32_t bits = (uint32_t)block[4] | ((uint32_t)block[5] << 8) | ((uint32_t)block[6] << 16) | ((uint32_t)block[7] << 24);
        for (int i = 0; i < 16; ++i)
        {
            const int idx = (bits >> (2 * i)) & 3;
            for (int c = 0; c < 4; ++c)
                out[i * 4 + c] = (uint8_t)p[idx][c];
        }
    }

    // Decodes an 8-byte block, two end points and sixteen 3-bit indices, into one channel of 16
    // RGBA pixels. The other three channels stay as they were.
    void DecodeDXT5Alpha(const uint8_t* block, uint8_t* out, int channel)
    {
        // As with the colours, the order of the end points picks the mode. With 255 and 0 there
        // are six steps between them, the first being 6 * 255 / 7 = 218.
        const int a0 = block[0], a1 = block[1];
        int a[8] = {a0, a1};
        if (a0 > a1)
            for (int i = 1; i < 7; ++i)
                a[i + 1] = ((7 - i) * a0 + i * a1) / 7;
        else
        {
            // Only four steps lie between the end points here, leaving entries 6 and 7 for exact 0
            // and 255. End points 0 and 255 give 51, 102, 153 and 204.
            for (int i = 1; i < 5; ++i)
                a[i + 1] = ((5 - i) * a0 + i * a1) / 5;
            a[6] = 0;
            a[7] = 255;
        }
        // The 48 index bits need a 64-bit accumulator, because 3-bit indices straddle byte
        // boundaries.
        uint64_t bits = 0;
        for (int i = 0; i < 6; ++i)
            bits |= (uint64_t)block[2 + i] << (8 * i);
        for (int i = 0; i < 16; ++i)
            out[i * 4 + channel] = (uint8_t)a[(bits >> (3 * i)) & 7];
    }
}

// ---------------------------------------------------------------------------------------------
// [ETC and EAC] 64-bit big-endian blocks; pixel indices are column-major (index = x * 4 + y).
namespace
{
    const int kETCModifiers[8][2] = {{2, 8}, {5, 17}, {9, 29}, {13, 42}, {18, 60}, {24, 80}, {33, 106}, {47, 183}};
    // Offsets added to or subtracted from a base colour in the T and H modes, selected by a 3-bit
    // index.
    const int kETC2Distances[8] = {3, 6, 11, 16, 23, 32, 41, 64};
    // Each row is one modifier table, chosen by a 4-bit field of the block; the column is the
    // 3-bit index of the pixel.
    const int kEACModifiers[16][8] = {
        {-3, -6, -9, -15, 2, 5, 8, 14}, {-3, -7, -10, -13, 2, 6, 9, 12}, {-2, -5, -8, -13, 1, 4, 7, 12},
        {-2, -4, -6, -13, 1, 3, 5, 12}, {-3, -6, -8, -12, 2, 5, 7, 11}, {-3, -7, -9, -11, 2, 6, 8, 10},
        {-4, -7, -8, -11, 3, 6, 7, 10}, {-3, -5, -8, -11, 2, 4, 7, 10}, {-2, -6, -8, -10, 1, 5, 7, 9},
        {-2, -5, -8, -10, 1, 4, 7, 9}, {-2, -4, -8, -10, 1, 3, 7, 9}, {-2, -5, -7, -10, 1, 4, 6, 9},
        {-3, -4, -7, -10, 2, 3, 6, 9}, {-1, -2, -3, -10, 0, 1, 2, 9}, {-4, -6, -8, -9, 3, 5, 7, 8},
        {-3, -5, -7, -9, 2, 4, 6, 8}};

    uint64_t LoadBE64(const uint8_t* p)
    {
        uint64_t v = 0;
        for (int i = 0; i < 8; ++i)
            v = (v << 8) | p[i];
        return v;
    }
    // Extracts count bits whose topmost bit is number high, with bit 0 the lowest: Bits(v, 63, 5)
    // returns bits 63 to 59.
    int Bits(uint64_t v, int high, int count) { return (int)((v >> (high - count + 1)) & ((1u << count) - 1)); }
    int Clamp255(int v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }
    // The Extend helpers widen a 4, 5, 6 or 7-bit value to 8 bits by repeating its top bits, so
    // zero stays 0 and the maximum becomes 255.
    int Extend4(int v) { return v * 17; }
    int Extend5(int v) { return (v << 3) | (v >> 2); }
    int Extend6(int v) { return (v << 2) | (v >> 4); }
    int Extend7(int v) { return (v << 1) | (v >> 6); }

    // ETC1 / ETC2 colour block into 16 RGBA pixels (row-major). punchThrough: the RGBA1 variant,
    // whose diff bit is the opaque flag.
    void DecodeETCColor(const uint8_t* block, uint8_t* out, bool etc2, bool punchThrough)
    {
        const uint64_t v = LoadBE64(block);
        const uint32_t indices = (uint32_t)v;
        const bool diffBit = (v >> 33) & 1;
        const bool flip = (v >> 32) & 1;
        // The RGBA1 variant has no individual mode, as its diff bit is reused for opacity, so its
        // blocks always take the differential path.
        const bool differential = punchThrough || diffBit;
        const bool opaque = !punchThrough || diffBit;
        // The two index bits of a pixel lie 16 bits apart, high bit in the upper half. Pixel x =
        // 1, y = 2 has i = 6 and reads bits 22 and 6.
        auto pixelIndex = [&](int x, int y) {
            const int i = x * 4 + y;
            return (int)((((indices >> (16 + i)) & 1) << 1) | ((indices >> i) & 1));
        };
        // Turns the column-major walk of the block into row-major output and clamps colours, so
        // callers may pass sums outside 0..255.
        auto write = [&](int x, int y, int r, int g, int b, int a) {
            uint8_t* o = out + (y * 4 + x) * 4;
            o[0] = (uint8_t)Clamp255(r); o[1] = (uint8_t)Clamp255(g); o[2] = (uint8_t)Clamp255(b); o[3] = (uint8_t)a;
        };
        int base[2][3];
        if (differential)
        {
            const int r = Bits(v, 63, 5), g = Bits(v, 55, 5), b = Bits(v, 47, 5);
            // The second colour is a signed 3-bit delta from the first, so a stored 5 means -3.
            auto sign3 = [](int d) { return d >= 4 ? d - 8 : d; };
            const int r2 = r + sign3(Bits(v, 58, 3)), g2 = g + sign3(Bits(v, 50, 3)), b2 = b + sign3(Bits(v, 42, 3));
            // ETC2 signals its extra modes through sums that leave the 5-bit range: red 30 with
            // delta 3 gives 33, hence T mode. The tests must stay in the order red, green, blue,
            // because a later channel counts only when the earlier ones are in range.
            if (etc2 && (r2 < 0 || r2 > 31))
            {
                // T mode: two colours, the second spread by a distance.
                const int c1[3] = {Extend4((Bits(v, 60, 2) << 2) | Bits(v, 57, 2)), Extend4(Bits(v, 55, 4)), Extend4(Bits(v, 51, 4))};
                const int c2[3] = {Extend4(Bits(v, 47, 4)), Extend4(Bits(v, 43, 4)), Extend4(Bits(v, 39, 4))};
                const int d = kETC2Distances[(Bits(v, 35, 2) << 1) | Bits(v, 32, 1)];
                const int paint[4][3] = {{c1[0], c1[1], c1[2]}, {c2[0] + d, c2[1] + d, c2[2] + d}, {c2[0], c2[1], c2[2]},
                                         {c2[0] - d, c2[1] - d, c2[2] - d}};
                for (int y = 0; y < 4; ++y)
                    for (int x = 0; x < 4; ++x)
                    {
                        const int k = pixelIndex(x, y);
                        // In a non-opaque RGBA1 block index 2 means transparent black, replacing
                        // the paint colour at that slot.
                        if (!opaque && k == 2)
                            write(x, y, 0, 0, 0, 0);
                        else
                            write(x, y, paint[k][0], paint[k][1], paint[k][2], 255);
                    }
                return;
            }
            if (etc2 && (g2 < 0 || g2 > 31))
            {
                // H mode: two colours, each spread by a distance.
                const int r1 = Bits(v, 62, 4), g1 = (Bits(v, 58, 3) << 1) | Bits(v, 52, 1), b1 = (Bits(v, 51, 1) << 3) | Bits(v, 49, 3);
                const int rr2 = Bits(v, 46, 4), gg2 = Bits(v, 42, 4), bb2 = Bits(v, 38, 4);
                const int c1[3] = {Extend4(r1), Extend4(g1), Extend4(b1)};
                const int c2[3] = {Extend4(rr2), Extend4(gg2), Extend4(bb2)};
                // The lowest distance bit is not stored but implied by which packed colour is
                // larger, so the comparison uses the raw 4-bit values. Equal colours give 1.
                const int order = ((r1 << 8) | (g1 << 4) | b1) >= ((rr2 << 8) | (gg2 << 4) | bb2) ? 1 : 0;
                const int d = kETC2Distances[(Bits(v, 34, 1) << 2) | (Bits(v, 32, 1) << 1) | order];
                const int paint[4][3] = {{c1[0] + d, c1[1] + d, c1[2] + d}, {c1[0] - d, c1[1] - d, c1[2] - d},
                                         {c2[0] + d, c2[1] + d, c2[2] + d}, {c2[0] - d, c2[1] - d, c2[2] - d}};
                for (int y = 0; y < 4; ++y)
                    for (int x = 0; x < 4; ++x)
                    {
                        const int k = pixelIndex(x, y);
                        if (!opaque && k == 2)
                            write(x, y, 0, 0, 0, 0);
                        else
                            write(x, y, paint[k][0], paint[k][1], paint[k][2], 255);
                    }
                return;
            }
            if (etc2 && (b2 < 0 || b2 > 31))
            {
                // Planar mode: a colour gradient over the block (always opaque).
                const int ro = Extend6(Bits(v, 62, 6)), go = Extend7((Bits(v, 56, 1) << 6) | Bits(v, 54, 6));
                const int bo = Extend6((Bits(v, 48, 1) << 5) | (Bits(v, 44, 2) << 3) | Bits(v, 41, 3));
                const int rh = Extend6((Bits(v, 38, 5) << 1) | Bits(v, 32, 1)), gh = Extend7(Bits(v, 31, 7)), bh = Extend6(Bits(v, 24, 6));
                const int rv = Extend6(Bits(v, 18, 6)), gv = Extend7(Bits(v, 12, 7)), bv = Extend6(Bits(v, 5, 6));
                for (int y = 0; y < 4; ++y)
                    for (int x = 0; x < 4; ++x)
                        write(x, y, (x * (rh - ro) + y * (rv - ro) + 4 * ro + 2) >> 2, (x * (gh - go) + y * (gv - go) + 4 * go + 2) >> 2,
                              (x * (bh - bo) + y * (bv - bo) + 4 * bo + 2) >> 2, 255);
                return;
            }
            base[0][0] = Extend5(r); base[0][1] = Extend5(g); base[0][2] = Extend5(b);
            base[1][0] = Extend5(r2); base[1][1] = Extend5(g2); base[1][2] = Extend5(b2);
        }
        else
        {
            // Individual mode: two independent 4-bit colours, interleaved channel by channel.
            base[0][0] = Extend4(Bits(v, 63, 4)); base[1][0] = Extend4(Bits(v, 59, 4));
            base[0][1] = Extend4(Bits(v, 55, 4)); base[1][1] = Extend4(Bits(v, 51, 4));
            base[0][2] = Extend4(Bits(v, 47, 4)); base[1][2] = Extend4(Bits(v, 43, 4));
        }
        // One modifier row for each half of the block.
        const int table[2] = {Bits(v, 39, 3), Bits(v, 36, 3)};
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x)
            {
                // The flip bit splits the block into top and bottom halves; without it the halves
                // are left and right.
                const int sub = flip ? (y >= 2) : (x >= 2);
                const int k = pixelIndex(x, y);
                const int a = kETCModifiers[table[sub]][0], b = kETCModifiers[table[sub]][1];
                int m;
                if (!opaque)
                {
                    // Punch-through: index 2 is transparent black, index 0 keeps the base colour.
                    if (k == 2)
                    {
                        write(x, y, 0, 0, 0, 0);
                        continue;
                    }
                    // Index 0 adds nothing in a non-opaque block, so only the larger modifier of
                    // the row is used, as +b for index 1 and -b for index 3.
                    m = k == 0 ? 0 : (k == 1 ? b : -b);
                }
                else
                    m = k == 0 ? a : (k == 1 ? b : (k == 2 ? -a : -b));
                // The same offset goes to all three channels, shifting brightness; write clamps
                // the result, so 250 + 42 is stored as 255.
                write(x, y, base[sub][0] + m, base[sub][1] + m, base[sub][2] + m, 255);
            }
    }

    // EAC: one 8-bit (alpha of ETC2 RGBA8) or 11-bit (R11 / RG11, kept to its top 8 bits) channel.
    void DecodeEAC(const uint8_t* block, uint8_t* out, int channel, bool elevenBit)
    {
        const uint64_t v = LoadBE64(block);
        const int base = Bits(v, 63, 8), multiplier = Bits(v, 55, 4), table = Bits(v, 51, 4);
        for (int x = 0; x < 4; ++x)
            for (int y = 0; y < 4; ++y)
            {
                const int i = x * 4 + y;
                // The sixteen 3-bit indices fill the low 48 bits from the top down: pixel 0 sits
                // at bits 47 to 45 and pixel 15 at bits 2 to 0.
                const int k = (int)((v >> (45 - 3 * i)) & 7);
                const int mod = kEACModifiers[table][k];
                int value;
                if (elevenBit)
                {
                    // Works on the 0..2047 scale, where a zero multiplier still applies the bare
                    // modifier for fine steps. Base 128, multiplier 1 and modifier 14 give 1024 +
                    // 4 + 112 = 1140.
                    int e = base * 8 + 4 + mod * (multiplier ? multiplier * 8 : 1);
                    e = e < 0 ? 0 : (e > 2047 ? 2047 : e);
                    // Rescales to 8 bits with rounding; 1140 becomes 142.
                    value = (e * 255 + 1023) / 2047;
                }
                else
                    value = Clamp255(base + mod * multiplier);
                // Writes only the requested channel, so the caller must fill the others itself.
                out[(y * 4 + x) * 4 + channel] = (uint8_t)value;
            }
    }

    // Asks for the size of a single 4x4 image, which is exactly one block.
    int BlockBytes(int format) { return (int)ComputeTextureSize(4, 4, format); }

    // One 4x4 block of the format into 16 RGBA pixels.
    bool DecodeBlock(const uint8_t* block, int format, uint8_t* out)
    {
        switch (format)
        {
        case kTexFormatDXT1: DecodeDXTColor(block, out, true); return true;
        case kTexFormatDXT3:
            // The colour half follows 8 bytes of alpha. It must be decoded first, since it sets
            // every alpha to 255 and would overwrite the real values.
            DecodeDXTColor(block + 8, out, false);
            for (int i = 0; i < 16; ++i)
                out[i * 4 + 3] = (uint8_t)(((block[i / 2] >> ((i & 1) * 4)) & 15) * 17);
            return true;
        case kTexFormatDXT5:
            DecodeDXTColor(block + 8, out, false);
            DecodeDXT5Alpha(block, out, 3);
            return true;
        case 34: DecodeETCColor(block, out, false, false); return true; // ETC1 RGB
        case 45: DecodeETCColor(block, out, true, false); return true;  // ETC2 RGB
        case 46: DecodeETCColor(block, out, true, true); return true;   // ETC2 RGB + 1-bit alpha
        // Colour comes from the second 8 bytes and is decoded first, because it writes alpha 255
        // that DecodeEAC then replaces.
        case 47: DecodeETCColor(block + 8, out, true, false); DecodeEAC(block, out, 3, false); return true; // ETC2 RGBA8
        case 41: // EAC R11
            // DecodeEAC will write red only, so green, blue and alpha are set here; the pixel
            // buffer is reused between blocks and starts uninitialised.
            for (int i = 0; i < 16; ++i) { out[i * 4 + 1] = out[i * 4 + 2] = 0; out[i * 4 + 3] = 255; }
            DecodeEAC(block, out, 0, true);
            return true;
        case 43: // EAC RG11
            for (int i = 0; i < 16; ++i) { out[i * 4 + 2] = 0; out[i * 4 + 3] = 255; }
            DecodeEAC(block, out, 0, true);
            DecodeEAC(block + 8, out, 1, true);
            return true;
        default:
            return false;
        }
    }
}

namespace
{
    // The render thread reads the hook while the main thread may install it.
    std::atomic<TextureDecompressionCheck> s_HookCheck{nullptr};
    std::atomic<TextureDecompressionFunc> s_HookDecode{nullptr};

    // Must stay in step with the cases of DecodeBlock, whose return value DecompressImage does not
    // look at.
    bool HasOwnDecoder(int format)
    {
        switch (format)
        {
        case kTexFormatDXT1: case kTexFormatDXT3: case kTexFormatDXT5: case 34: case 41: case 43: case 45: case 46: case 47:
            return true;
        default:
            return false;
        }
    }

    bool HookDecodes(int format)
    {
        // The check is read before the decoder, the reverse of the order in which they are stored.
        // Seeing a newly stored check therefore guarantees that the decoder stored before it is
        // visible too.
        const TextureDecompressionCheck check = s_HookCheck.load(std::memory_order_acquire);
        return check != nullptr && s_HookDecode.load(std::memory_order_acquire) != nullptr && check(format);
    }
}

void SetTextureDecompressionHook(TextureDecompressionCheck canDecode, TextureDecompressionFunc decode)
{
    // A half-installed pair never reports a format it cannot decode: the check goes last in, first out.
    s_HookCheck.store(nullptr, std::memory_order_release);
    s_HookDecode.store(decode, std::memory_order_release);
    // Passing a null decoder leaves both pointers null, which removes the hook.
    s_HookCheck.store(decode != nullptr ? canDecode : nullptr, std::memory_order_release);
}

// True when either a built-in decoder or the installed hook takes the format, so the answer can
// change when the hook does.
bool CanDecompressTextureFormat(int format)
{
    return HasOwnDecoder(format) || HookDecodes(format);
}

// Picks the message by numeric format range, with a generic line for the rest. The result is a
// string literal ending in a newline; the caller must not free it.
const char* TextureDecompressionWarningLine(int format)
{
    if (format >= 10 && format <= 12)
        return "WARNING: DXT texture format is not supported, decompressing texture\n";
    if (format >= 30 && format <= 33)
        return "WARNING: PVRTC texture format is not supported, decompressing texture\n";
    if (format == 34)
        return "WARNING: ETC texture format is not supported, decompressing texture\n";
    if (format == 35 || format == 36)
        return "WARNING: ATC texture format is not supported, decompressing texture\n";
    if (format >= 41 && format <= 44)
        return "WARNING: EAC texture format is not supported, decompressing texture\n";
    if (format >= 45 && format <= 47)
        return "WARNING: ETC2 texture format is not supported, decompressing texture\n";
    if (format >= 48 && format <= 59)
        return "WARNING: ASTC texture format is not supported, decompressing texture\n";
    if (format == 28 || format == 29)
        return "WARNING: Crunch texture format is not supported, decompressing texture\n";
    return "WARNING: Compressed texture format is not supported, decompressing texture\n";
}

// ---------------------------------------------------------------------------------------------
// [images]
bool DecompressImage(const uint8_t* src, size_t srcSize, int format, int width, int height, uint8_t* rgba, size_t rgbaSize)
{
    if (!CanDecompressTextureFormat(format) || !src || !rgba || width <= 0 || height <= 0)
        return false;
    // Dividing instead of multiplying avoids overflow in width * height * 4. For a 4x4 image 64
    // bytes pass (64 / 4 / 4 = 4), while 63 bytes give 3 and fail.
    if (rgbaSize / 4 / (size_t)width < (size_t)height)
        return false;
    // Built-in decoders take precedence; the hook is asked only for formats they do not cover.
    if (!HasOwnDecoder(format))
    {
        // Loaded again and tested for null, because another thread may have removed the hook since
        // the format check.
        const TextureDecompressionFunc decode = s_HookDecode.load(std::memory_order_acquire);
        return decode != nullptr && decode(format, width, height, src, srcSize, width, height, rgba);
    }
    const size_t need = ComputeTextureSize(width, height, format);
    if (need == 0 || srcSize < need)
        return false;
    const int blockBytes = BlockBytes(format);
    // Rounds up so partial blocks at the right and bottom edges are included: a width of 5 needs 2
    // blocks.
    const int blocksX = (width + 3) / 4, blocksY = (height + 3) / 4;
    uint8_t pixels[64];
    for (int by = 0; by < blocksY; ++by)
        for (int bx = 0; bx < blocksX; ++bx)
        {
            DecodeBlock(src + ((size_t)by * blocksX + bx) * blockBytes, format, pixels);
            for (int y = 0; y < 4 && by * 4 + y < height; ++y)
            {
                // Trims the padding columns of the last block: at width 5 the second block
                // contributes one pixel per row. The loop condition trims rows the same way.
                const int w = std::min(4, width - bx * 4);
                // Source rows are 16 bytes apart within the block, while destination rows are a
                // full image width apart.
                memcpy(rgba + (((size_t)(by * 4 + y) * width) + (size_t)bx * 4) * 4, pixels + y * 16, (size_t)w * 4);
            }
        }
    return true;
}

// Changes format and, if the sizes differ, crops or pads; it does not scale. Returns false before
// writing to dest when an argument, a format or a buffer size is unsuitable.
bool ConvertImage(const uint8_t* src, size_t srcSize, int srcFormat, int width, int height, uint8_t* dest, size_t destSize,
                  int destFormat, int destWidth, int destHeight)
{
    if (!src || !dest || width <= 0 || height <= 0 || destWidth <= 0 || destHeight <= 0 || !CanEncodeTextureFormat(destFormat))
        return false;
    const size_t destNeed = ComputeTextureSize(destWidth, destHeight, destFormat);
    if (destNeed == 0 || destSize < destNeed)
        return false;
    // Declared outside the branch because src points into it until the pixel loop has finished.
    std::vector<uint8_t> decompressed;
    if (IsCompressedTextureFormat(srcFormat))
    {
        decompressed.resize((size_t)width * height * 4);
        if (!DecompressImage(src, srcSize, srcFormat, width, height, decompressed.data(), decompressed.size()))
            return false;
        // From here on the source is the unpacked RGBA32 image, so the checks below and the loop
        // treat both kinds of source alike.
        src = decompressed.data();
        srcSize = decompressed.size();
        srcFormat = kTexFormatRGBA32;
    }
    if (!CanDecodeTextureFormat(srcFormat))
        return false;
    const size_t srcNeed = ComputeTextureSize(width, height, srcFormat);
    if (srcNeed == 0 || srcSize < srcNeed)
        return false;
    const int sbpp = GetTextureFormatBytesPerPixel(srcFormat), dbpp = GetTextureFormatBytesPerPixel(destFormat);
    for (int y = 0; y < destHeight; ++y)
    {
        // Rows past the source repeat its last row, and columns below do likewise: a 2-pixel-wide
        // source written 4 wide reads columns 0, 1, 1, 1. A smaller destination keeps the part
        // starting at the first row and column.
        const int sy = std::min(y, height - 1);
        for (int x = 0; x < destWidth; ++x)
        {
            const int sx = std::min(x, width - 1);
            uint8_t rgba[4];
            // Going through 8-bit RGBA limits precision to 8 bits per channel, even for half and
            // float sources.
            DecodePixel(src + ((size_t)sy * width + sx) * sbpp, srcFormat, rgba);
            EncodePixel(rgba, destFormat, dest + ((size_t)y * destWidth + x) * dbpp);
        }
    }
    return true;
}
