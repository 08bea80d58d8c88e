/*
 * Answers byte sizes, block geometry and channel layouts for numeric texture format ids, through a
 * table, range tests and switches. Image sizes start in TextureSize64, which works in 64 bits;
 * ComputeTextureSize and ComputeMipChainSize call it and narrow the result to 32 bits at the end.
 * The full-chain size first gets its level count from CalculateMipMapCount. Pixel layouts are
 * constant descriptors built once and handed out by reference, so callers share them and nothing
 * here changes after that.
 */
#include "Runtime/Textures/TextureFormat.h"

#include <algorithm>

namespace Textures
{
namespace
{
// Indexed by format id. A 0 marks an id without a whole number of bytes per pixel, such as the
// block formats 10 to 12, whose sizes come from their own cases in TextureSize64.
const int kBytesPerPixel[kFormatCount] = {
    0, 1, 2, 3, 4, 4, 16, 2, 3, 2,      // 0-9
    0, 0, 0, 2, 4, 2, 4, 8, 4, 8,       // 10-19
    16, 2, 0, 12, 0, 0, 0, 0, 0, 0,     // 20-29
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0,       // 30-39
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0,       // 40-49
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0,       // 50-59
    0, 0};

bool InRange(int f, int lo, int hi) { return f >= lo && f <= hi; }

// Ids 48 to 59 are two runs of six with the same block sides: 48 and 54 both give 4, 53 and 59
// both give 12. The caller tests the range first, because an id below 48 could index before the
// table.
int AstcBlockSide(int format)
{
    static const int kSides[6] = {4, 5, 6, 8, 10, 12};
    return kSides[(format - 48) % 6];
}

// Rounds each side up to whole blocks: 5 x 5 with side 4 is 2 x 2, so 4 blocks, and a 1 x 1 level
// still takes one.
uint64_t Blocks(int64_t w, int64_t h, int side) { return uint64_t((w + side - 1) / side) * uint64_t((h + side - 1) / side); }

uint64_t TextureSize64(int w, int h, int f)
{
    if (w <= 0 || h <= 0)
        return 0;
    // Widened before multiplying, so large sides cannot overflow an int in the cases below.
    const int64_t W = w, H = h;
    switch (f)
    {
    case 11: case 12: case 36: return Blocks(W, H, 4) * 16;
    case 10: case 35: return Blocks(W, H, 4) * 8;
    // These formats have a smallest stored size, so small levels are clamped up to it: at 2 bits
    // per pixel, a 4 x 4 level counts as 16 x 8 and takes 32 bytes.
    case 30: case 31: return (uint64_t(std::max<int64_t>(W, 16)) * uint64_t(std::max<int64_t>(H, 8)) * 2 + 7) / 8;
    case 32: case 33: return (uint64_t(std::max<int64_t>(W, 8)) * uint64_t(std::max<int64_t>(H, 8)) * 4 + 7) / 8;
    case 34: case 41: case 42: case 45: case 46:
        return (uint64_t(std::max<int64_t>(W, 4)) * uint64_t(std::max<int64_t>(H, 4)) * 4 + 7) / 8;
    case 43: case 44: case 47: return uint64_t(std::max<int64_t>(W, 4)) * uint64_t(std::max<int64_t>(H, 4));
    case 21: return uint64_t(W) * uint64_t(H) * 2;
    default: break;
    }
    if (InRange(f, 48, 59))
        return Blocks(W, H, AstcBlockSide(f)) * 16;
    return uint64_t(W) * uint64_t(GetTextureFormatBytesPerPixel(f)) * uint64_t(H);
}
} // namespace

int GetTextureFormatBytesPerPixel(int format)
{
    // Id 1000 lies outside the table and is answered by hand; GetPixelLayoutDescriptor has a
    // 4-byte layout for it as well.
    if (format == 1000)
        return 4;
    return format >= 0 && format < kFormatCount ? kBytesPerPixel[format] : 0;
}

int ComputeRowBytes(int width, int format) { return width * GetTextureFormatBytesPerPixel(format); }

int GetTextureSizeGranularity(int format)
{
    // Formats 30 to 33 need a larger minimum side than GetTextureBlockSize tells, which answers 1
    // for them.
    if (format == 30 || format == 31)
        return 16;
    if (format == 32 || format == 33)
        return 8;
    return GetTextureBlockSize(format);
}

int GetTextureBlockSize(int format)
{
    return InRange(format, 10, 12) || InRange(format, 34, 36) || InRange(format, 41, 47) ? 4 : 1;
}

bool IsValidTextureFormat(int f) { return InRange(f, 1, 22) || InRange(f, 30, 36) || InRange(f, 41, 61); }

bool IsCompressedTextureFormat(int f) { return InRange(f, 10, 12) || InRange(f, 28, 36) || InRange(f, 41, 59); }

bool HasAlphaTextureFormat(int f)
{
    switch (f)
    {
    case 1: case 2: case 4: case 5: case 6: case 9: case 11: case 12: case 13: case 14: case 17: case 20:
    case 31: case 33: case 36: case 46: case 47:
        return true;
    default: return InRange(f, 54, 59);
    }
}

bool IsHalfTextureFormat(int f) { return InRange(f, 15, 17); }
bool IsFloatTextureFormat(int f) { return f == 6 || InRange(f, 18, 20) || f == 23; }

int GetTexturePaddingBytes(int format) { return IsCompressedTextureFormat(format) ? 0 : GetTextureFormatBytesPerPixel(format); }

uint32_t ComputeTextureSize(int width, int height, int format)
{
    // 32768 x 32768 in format 4 is exactly 2^32 bytes, one more than fits, and so answers 0.
    const uint64_t size = TextureSize64(width, height, format);
    return size > UINT32_MAX ? 0 : uint32_t(size);
}

uint32_t ComputeMipChainSize(int width, int height, int format, int levels)
{
    if (width <= 0 || height <= 0 || levels <= 0)
        return 0;
    uint64_t total = 0;
    // Sides stop shrinking at 1, and the limit of 32 keeps the shift within the width of an int. A
    // 4 x 2 image of format 4 with 3 levels adds 32 + 8 + 4 = 44 bytes.
    for (int i = 0; i < levels && i < 32; ++i)
        total += TextureSize64(std::max(width >> i, 1), std::max(height >> i, 1), format);
    return total > UINT32_MAX ? 0 : uint32_t(total);
}

uint32_t ComputeFullMipChainSize(int width, int height, int format)
{
    return ComputeMipChainSize(width, height, format, CalculateMipMapCount(width, height, 1));
}

int CalculateMipMapCount(int width, int height, int depth)
{
    // The largest side decides, and anything below 1 counts as 1. 256 x 64 x 1 gives 9 levels, 256
    // down to 1; 300 also gives 9, as halving rounds down.
    uint32_t m = uint32_t(std::max({width, height, depth, 1}));
    int count = 1;
    while (m > 1)
    {
        m >>= 1;
        ++count;
    }
    return count;
}
} // namespace Textures

namespace Textures
{
namespace
{
// Bits(5, 11) gives the mask 0xF800. The count must stay below 32, or the shift that builds the
// mask is undefined.
PixelChannel Bits(uint32_t count, uint32_t shift) { return PixelChannel{count, shift, ((1u << count) - 1u) << shift}; }
PixelChannel Component(uint32_t index) { return PixelChannel{1, index, 1u << index}; }

PixelLayoutDescriptor BitFields(uint32_t bytes, PixelChannel a, PixelChannel r, PixelChannel g, PixelChannel b)
{
    PixelLayoutDescriptor d;
    d.kind = kPixelBitFields;
    d.bytesPerPixel = bytes;
    d.alpha = a;
    d.red = r;
    d.green = g;
    d.blue = b;
    return d;
}

// Components in memory order: the index of a, r, g and b among them (-1 absent).
PixelLayoutDescriptor Floats(uint32_t kind, uint32_t bytes, int a, int r, int g, int b)
{
    PixelLayoutDescriptor d;
    d.kind = kind;
    d.bytesPerPixel = bytes;
    auto channel = [](int index) { return index < 0 ? PixelChannel() : Component(uint32_t(index)); };
    d.alpha = channel(a);
    d.red = channel(r);
    d.green = channel(g);
    d.blue = channel(b);
    return d;
}
} // namespace

const PixelLayoutDescriptor& GetPixelLayoutDescriptor(int format)
{
    // Function-local statics are built on the first call, so the references returned stay valid
    // for the rest of the run.
    static const PixelChannel none;
    static const PixelLayoutDescriptor kAlpha8 = BitFields(1, Bits(8, 0), none, none, none);
    static const PixelLayoutDescriptor kARGB4444 = BitFields(2, Bits(4, 12), Bits(4, 8), Bits(4, 4), Bits(4, 0));
    static const PixelLayoutDescriptor kRGB24 = BitFields(3, none, Bits(8, 0), Bits(8, 8), Bits(8, 16));
    static const PixelLayoutDescriptor kRGBA32 = BitFields(4, Bits(8, 24), Bits(8, 0), Bits(8, 8), Bits(8, 16));
    // Shifts count from the low bit of the little-endian pixel, so shift 0 is the first byte in
    // memory: here the bytes are alpha, red, green, blue. In the 16-bit layouts the first channel
    // sits in the top bits instead, as alpha at shift 12 in format 2.
    static const PixelLayoutDescriptor kARGB32 = BitFields(4, Bits(8, 0), Bits(8, 8), Bits(8, 16), Bits(8, 24));
    static const PixelLayoutDescriptor kARGBFloat = Floats(kPixelFloat32, 16, 0, 1, 2, 3);
    static const PixelLayoutDescriptor kRGB565 = BitFields(2, none, Bits(5, 11), Bits(6, 5), Bits(5, 0));
    static const PixelLayoutDescriptor kBGR24 = BitFields(3, none, Bits(8, 16), Bits(8, 8), Bits(8, 0));
    static const PixelLayoutDescriptor kRGBA4444 = BitFields(2, Bits(4, 0), Bits(4, 12), Bits(4, 8), Bits(4, 4));
    static const PixelLayoutDescriptor kBGRA32 = BitFields(4, Bits(8, 24), Bits(8, 16), Bits(8, 8), Bits(8, 0));
    static const PixelLayoutDescriptor kRHalf = Floats(kPixelFloat16, 2, -1, 0, -1, -1);
    static const PixelLayoutDescriptor kRGHalf = Floats(kPixelFloat16, 4, -1, 0, 1, -1);
    static const PixelLayoutDescriptor kRGBAHalf = Floats(kPixelFloat16, 8, 3, 0, 1, 2);
    static const PixelLayoutDescriptor kRFloat = Floats(kPixelFloat32, 4, -1, 0, -1, -1);
    static const PixelLayoutDescriptor kRGFloat = Floats(kPixelFloat32, 8, -1, 0, 1, -1);
    static const PixelLayoutDescriptor kRGBAFloat = Floats(kPixelFloat32, 16, 3, 0, 1, 2);
    static const PixelLayoutDescriptor kRGBFloat = Floats(kPixelFloat32, 12, -1, 0, 1, 2);
    static const PixelLayoutDescriptor kABGR32 = BitFields(4, Bits(8, 0), Bits(8, 24), Bits(8, 16), Bits(8, 8));
    switch (format)
    {
    case 1: return kAlpha8;
    case 2: return kARGB4444;
    case 3: return kRGB24;
    case 5: return kARGB32;
    case 6: return kARGBFloat;
    case 7: return kRGB565;
    case 8: return kBGR24;
    case 13: return kRGBA4444;
    case 14: return kBGRA32;
    case 15: return kRHalf;
    case 16: return kRGHalf;
    case 17: return kRGBAHalf;
    case 18: return kRFloat;
    case 19: return kRGFloat;
    case 20: return kRGBAFloat;
    case 23: return kRGBFloat;
    case 1000: return kABGR32;
    // Format 4 has no case and is answered here. Compressed ids land here too, so a caller must
    // rule them out before reading pixels by this layout.
    default: return kRGBA32;
    }
}
} // namespace Textures
