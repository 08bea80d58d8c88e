// Conversions go through two hubs: integer formats through 8-bit A, R, G, B (the widening rules
// replicate top bits, narrowing truncates, so every route gives the same pixels), floating
// formats through four floats R, G, B, A. Bilinear scaling of integer images works at the
// precision of the working format the two formats choose (8-bit channels, 5/6-bit or 4-bit).
#include "Runtime/Images/ImageBlitter.h"
#include "Runtime/Images/ImageResize.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Images/HalfFloat.h"

namespace Images
{
namespace
{
// One pixel in the integer hub. The field order a, r, g, b is relied on by position: Decode's
// brace lists and the ARGB{...} in HubToInteger would still compile after a reorder, but with
// swapped channels.
struct ARGB
{
    uint8_t a, r, g, b;
};

// Assembles the word byte by byte, low byte first, so the result does not depend on the host's
// byte order and p may be an odd address.
uint16_t Load16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
void Store16(uint8_t* p, uint16_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
// Multiplying by 17 repeats the four bits in both halves of the byte: 0xA becomes 0xAA and 15
// becomes 255. The caller must have masked v to four bits.
uint8_t Widen4(uint32_t v) { return uint8_t(v * 17); }
// 31 gives 248 | 7 = 255 and 16 gives 128 | 4 = 132. Encode's shift by 3 brings back 31 and 16, so
// widening a field and narrowing it again loses nothing.
uint8_t Widen5(uint32_t v) { return uint8_t((v << 3) | (v >> 2)); }
uint8_t Widen6(uint32_t v) { return uint8_t((v << 2) | (v >> 4)); }

// Has to agree with the integer format list of the row functions: PixelConverter chooses its
// branch by this test and then looks the format up there. kImageFormat21 is not included, so it
// has no conversion to any other format.
bool IsIntegerFormat(int f)
{
    switch (f)
    {
        case kImageAlpha8: case kImageARGB4444: case kImageRGB24: case kImageRGBA32: case kImageARGB32: case kImageRGB565:
        case kImageBGR24: case kImageRGBA4444: case kImageBGRA32: case kImageABGR32:
            return true;
        default:
            return false;
    }
}

// Callers must pass an integer format, since the default case reads whatever else arrives as four
// ABGR32 bytes. Formats without alpha decode as opaque (255), while Alpha8 decodes with black
// colour, so Alpha8 converted to RGB24 is black whatever its alpha.
ARGB Decode(int f, const uint8_t* p)
{
    switch (f)
    {
        case kImageAlpha8: return {p[0], 0, 0, 0};
        case kImageARGB4444:
        {
            const uint16_t w = Load16(p);
            // The word 0xF84C, stored as the bytes 4C F8, gives alpha 255, red 0x88 = 136, green
            // 0x44 = 68 and blue 0xCC = 204.
            return {Widen4(w >> 12), Widen4((w >> 8) & 15), Widen4((w >> 4) & 15), Widen4(w & 15)};
        }
        case kImageRGBA4444:
        {
            const uint16_t w = Load16(p);
            return {Widen4(w & 15), Widen4(w >> 12), Widen4((w >> 8) & 15), Widen4((w >> 4) & 15)};
        }
        case kImageRGB565:
        {
            const uint16_t w = Load16(p);
            return {255, Widen5(w >> 11), Widen6((w >> 5) & 63), Widen5(w & 31)};
        }
        case kImageRGB24: return {255, p[0], p[1], p[2]};
        case kImageBGR24: return {255, p[2], p[1], p[0]};
        case kImageRGBA32: return {p[3], p[0], p[1], p[2]};
        case kImageARGB32: return {p[0], p[1], p[2], p[3]};
        case kImageBGRA32: return {p[3], p[2], p[1], p[0]};
        default: return {p[0], p[3], p[2], p[1]}; // ABGR32
    }
}

// Counterpart of Decode with the same default case. Channels the target lacks are dropped, and
// narrowing shifts the low bits away without rounding or dithering.
void Encode(int f, const ARGB& c, uint8_t* p)
{
    switch (f)
    {
        case kImageAlpha8: p[0] = c.a; break;
        case kImageARGB4444: Store16(p, uint16_t((c.a >> 4) << 12 | (c.r >> 4) << 8 | (c.g >> 4) << 4 | c.b >> 4)); break;
        case kImageRGBA4444: Store16(p, uint16_t((c.r >> 4) << 12 | (c.g >> 4) << 8 | (c.b >> 4) << 4 | c.a >> 4)); break;
        // Red 255, green 128, blue 8 become the fields 31, 32 and 1, packed as 0xF800 | 0x400 | 1
        // = 0xFC01.
        case kImageRGB565: Store16(p, uint16_t((c.r >> 3) << 11 | (c.g >> 2) << 5 | c.b >> 3)); break;
        case kImageRGB24: p[0] = c.r; p[1] = c.g; p[2] = c.b; break;
        case kImageBGR24: p[0] = c.b; p[1] = c.g; p[2] = c.r; break;
        case kImageRGBA32: p[0] = c.r; p[1] = c.g; p[2] = c.b; p[3] = c.a; break;
        case kImageARGB32: p[0] = c.a; p[1] = c.r; p[2] = c.g; p[3] = c.b; break;
        case kImageBGRA32: p[0] = c.b; p[1] = c.g; p[2] = c.r; p[3] = c.a; break;
        default: p[0] = c.a; p[1] = c.b; p[2] = c.g; p[3] = c.r; break; // ABGR32
    }
}

// Floating pixels as R, G, B, A; channels a format lacks read as 1.
void DecodeFloat(int f, const uint8_t* p, float out[4])
{
    out[0] = out[1] = out[2] = out[3] = 1.0f;
    auto half = [&](int i) { return HalfToFloat(Load16(p + 2 * i)); };
    // Copied with memcpy because p is a byte pointer with no promise of float alignment.
    auto flt = [&](int i) {
        float v;
        std::memcpy(&v, p + 4 * i, 4);
        return v;
    };
    switch (f)
    {
        case kImageRHalf: out[0] = half(0); break;
        case kImageRGHalf: out[0] = half(0); out[1] = half(1); break;
        case kImageRGBAHalf: for (int i = 0; i < 4; ++i) out[i] = half(i); break;
        case kImageRFloat: out[0] = flt(0); break;
        case kImageRGFloat: out[0] = flt(0); out[1] = flt(1); break;
        case kImageRGBFloat: for (int i = 0; i < 3; ++i) out[i] = flt(i); break;
        case kImageRGBAFloat: for (int i = 0; i < 4; ++i) out[i] = flt(i); break;
        // Alpha is stored first in this format, so each value moves one place to reach the R, G,
        // B, A order of out.
        case kImageARGBFloat: out[3] = flt(0); out[0] = flt(1); out[1] = flt(2); out[2] = flt(3); break;
        default: break;
    }
}

// Takes R, G, B, A and writes just the channels the format holds. Nothing is clamped to 0..1 here,
// so values outside that range survive a float-to-float conversion.
void EncodeFloat(int f, const float c[4], uint8_t* p)
{
    auto half = [&](int i, float v) { Store16(p + 2 * i, FloatToHalf(v)); };
    auto flt = [&](int i, float v) { std::memcpy(p + 4 * i, &v, 4); };
    switch (f)
    {
        case kImageRHalf: half(0, c[0]); break;
        case kImageRGHalf: half(0, c[0]); half(1, c[1]); break;
        case kImageRGBAHalf: for (int i = 0; i < 4; ++i) half(i, c[i]); break;
        case kImageRFloat: flt(0, c[0]); break;
        case kImageRGFloat: flt(0, c[0]); flt(1, c[1]); break;
        case kImageRGBFloat: for (int i = 0; i < 3; ++i) flt(i, c[i]); break;
        case kImageRGBAFloat: for (int i = 0; i < 4; ++i) flt(i, c[i]); break;
        case kImageARGBFloat: flt(0, c[3]); flt(1, c[0]); flt(2, c[1]); flt(3, c[2]); break;
        default: break;
    }
}

// Clamps to 0..1 and rounds to the nearest byte: 0.5 gives 127.5 + 0.5 = 128, and 1.0 gives 255.5,
// truncated to 255.
uint8_t FloatToByte(float x)
{
    // x == x is false just for NaN. It has to be caught before the cast below, because converting
    // NaN or an out-of-range float to an integer is undefined behaviour.
    if (x < 0.0f || !(x == x))
        return 0;
    if (x > 1.0f)
        return 255;
    return uint8_t(x * 255.0f + 0.5f);
}

// Zero marks a format this code cannot handle, and BlitImage rejects such images up front.
// kImageFormat21 has a size although it is in neither format family, which is what lets it be
// copied and point scaled to itself.
constexpr int FormatBytes(int format)
{
    switch (format)
    {
        case kImageAlpha8: return 1;
        case kImageARGB4444: case kImageRGB565: case kImageRGBA4444: case kImageRHalf: case kImageFormat21: return 2;
        case kImageRGB24: case kImageBGR24: return 3;
        case kImageRGBA32: case kImageARGB32: case kImageBGRA32: case kImageABGR32: case kImageRGHalf: case kImageRFloat: return 4;
        case kImageRGBAHalf: case kImageRGFloat: return 8;
        case kImageRGBFloat: return 12;
        case kImageRGBAFloat: case kImageARGBFloat: return 16;
        default: return 0;
    }
}

// ---- Row functions: one per format (or format pair) with the format fixed at compile time, so
// a row runs without branching on the format per pixel. Hubs: ARGB32 bytes for integer
// formats, four floats R, G, B, A (RGBAFloat) for floating ones.
template<int F> void IntegerToHub(const ScaleLineArgs& a)
{
    for (uint32_t i = 0; i < a.count; ++i)
    {
        const ARGB c = Decode(F, a.source0 + size_t(i) * FormatBytes(F));
        uint8_t* d = a.destination + size_t(i) * 4;
        d[0] = c.a; d[1] = c.r; d[2] = c.g; d[3] = c.b;
    }
}
template<int F> void HubToInteger(const ScaleLineArgs& a)
{
    for (uint32_t i = 0; i < a.count; ++i)
    {
        const uint8_t* s = a.source0 + size_t(i) * 4;
        Encode(F, ARGB{s[0], s[1], s[2], s[3]}, a.destination + size_t(i) * FormatBytes(F));
    }
}
template<int F> void HubToFloating(const ScaleLineArgs& a)
{
    static const float kInv255 = 1.0f / 255.0f;
    for (uint32_t i = 0; i < a.count; ++i)
    {
        const uint8_t* s = a.source0 + size_t(i) * 4;
        // The hub row holds A, R, G, B bytes while EncodeFloat wants R, G, B, A, hence the indices
        // 1, 2, 3, 0. Byte 255 maps to about 1.0 and byte 51 to about 0.2.
        const float f[4] = {s[1] * kInv255, s[2] * kInv255, s[3] * kInv255, s[0] * kInv255};
        EncodeFloat(F, f, a.destination + size_t(i) * FormatBytes(F));
    }
}
template<int F> void FloatingToHub(const ScaleLineArgs& a)
{
    for (uint32_t i = 0; i < a.count; ++i)
    {
        float f[4];
        DecodeFloat(F, a.source0 + size_t(i) * FormatBytes(F), f);
        uint8_t* d = a.destination + size_t(i) * 4;
        // The reverse rotation, back to A, R, G, B bytes. FloatToByte clamps, so values above 1 or
        // below 0 are lost as soon as a floating image goes to an integer format.
        d[0] = FloatToByte(f[3]); d[1] = FloatToByte(f[0]); d[2] = FloatToByte(f[1]); d[3] = FloatToByte(f[2]);
    }
}
// Used on its own when the target is RGBAFloat, otherwise as the first half of a
// floating-to-floating conversion. A one-channel pixel r arrives in the hub as (r, 1, 1, 1).
template<int F> void FloatingToRGBAFloat(const ScaleLineArgs& a)
{
    for (uint32_t i = 0; i < a.count; ++i)
    {
        float f[4];
        DecodeFloat(F, a.source0 + size_t(i) * FormatBytes(F), f);
        std::memcpy(a.destination + size_t(i) * 16, f, 16);
    }
}
template<int F> void RGBAFloatToFloating(const ScaleLineArgs& a)
{
    for (uint32_t i = 0; i < a.count; ++i)
    {
        float f[4];
        std::memcpy(f, a.source0 + size_t(i) * 16, 16);
        EncodeFloat(F, f, a.destination + size_t(i) * FormatBytes(F));
    }
}
// Same-format rows are moved as raw bytes, so NaN payloads and unused bits are preserved. memmove
// also allows the two rows to overlap.
template<int Bytes> void CopyPixels(const ScaleLineArgs& a) { std::memmove(a.destination, a.source0, size_t(a.count) * Bytes); }

// A new integer format needs an entry here as well as in IsIntegerFormat, Decode, Encode,
// FormatBytes and, for clearing, ChannelMasks.
#define ZAVEL_INTEGER_IMAGE_FORMATS(X)                                                                                   \
    X(kImageAlpha8) X(kImageARGB4444) X(kImageRGB24) X(kImageRGBA32) X(kImageARGB32) X(kImageRGB565) X(kImageBGR24)    \
    X(kImageRGBA4444) X(kImageBGRA32) X(kImageABGR32)
// The floating list must match IsFloatingFormat, for the same reason as the integer one: a format
// accepted there but absent here gets a null row function.
#define ZAVEL_FLOATING_IMAGE_FORMATS(X)                                                                                  \
    X(kImageRHalf) X(kImageRGHalf) X(kImageRGBAHalf) X(kImageRFloat) X(kImageRGFloat) X(kImageRGBFloat) X(kImageRGBAFloat) \
    X(kImageARGBFloat)

// Expands to a lookup such as IntegerToHubFor(format), whose switch has one case per format in
// List and returns null for the others. Each Name needs its own ZAVEL_ROW_CASE_ macro, because the
// case text is passed to List as the macro to apply to each format.
#define ZAVEL_ROW_FUNCTION_FOR(Name, List)                                                                               \
    ScaleLineFunction Name##For(int format)                                                                             \
    {                                                                                                                    \
        switch (format)                                                                                                  \
        {                                                                                                                \
            List(ZAVEL_ROW_CASE_##Name) default : return nullptr;                                                        \
        }                                                                                                                \
    }
#define ZAVEL_ROW_CASE_IntegerToHub(F) case F: return &IntegerToHub<F>;
#define ZAVEL_ROW_CASE_HubToInteger(F) case F: return &HubToInteger<F>;
#define ZAVEL_ROW_CASE_HubToFloating(F) case F: return &HubToFloating<F>;
#define ZAVEL_ROW_CASE_FloatingToHub(F) case F: return &FloatingToHub<F>;
#define ZAVEL_ROW_CASE_FloatingToRGBAFloat(F) case F: return &FloatingToRGBAFloat<F>;
#define ZAVEL_ROW_CASE_RGBAFloatToFloating(F) case F: return &RGBAFloatToFloating<F>;
ZAVEL_ROW_FUNCTION_FOR(IntegerToHub, ZAVEL_INTEGER_IMAGE_FORMATS)
ZAVEL_ROW_FUNCTION_FOR(HubToInteger, ZAVEL_INTEGER_IMAGE_FORMATS)
ZAVEL_ROW_FUNCTION_FOR(HubToFloating, ZAVEL_FLOATING_IMAGE_FORMATS)
ZAVEL_ROW_FUNCTION_FOR(FloatingToHub, ZAVEL_FLOATING_IMAGE_FORMATS)
ZAVEL_ROW_FUNCTION_FOR(FloatingToRGBAFloat, ZAVEL_FLOATING_IMAGE_FORMATS)
ZAVEL_ROW_FUNCTION_FOR(RGBAFloatToFloating, ZAVEL_FLOATING_IMAGE_FORMATS)

ScaleLineFunction CopyFor(int bytes)
{
    // Covers each nonzero size that FormatBytes returns. Size 0 gives null, which makes Convert
    // fail for an unknown format even when both sides are the same.
    switch (bytes)
    {
        case 1: return &CopyPixels<1>;
        case 2: return &CopyPixels<2>;
        case 3: return &CopyPixels<3>;
        case 4: return &CopyPixels<4>;
        case 8: return &CopyPixels<8>;
        case 12: return &CopyPixels<12>;
        case 16: return &CopyPixels<16>;
        default: return nullptr;
    }
}
} // namespace

// =====================================================================================
// [SECTION] PixelConverter
// =====================================================================================
PixelConverter::PixelConverter(int from, int to)
{
    // Chooses the row functions once per format pair, so Convert does no format tests. A pair with
    // a format in neither family matches no branch below unless the two formats are equal.
    const bool fi = IsIntegerFormat(from), ti = IsIntegerFormat(to);
    const bool ff = IsFloatingFormat(from), tf = IsFloatingFormat(to);
    // Sets both steps or neither: if either lookup fails the members stay untouched, so a
    // half-supported pair cannot run its first step alone. bytes is the hub's pixel size and
    // determines the intermediate row's allocation.
    auto twoStep = [this](ScaleLineFunction first, ScaleLineFunction second, uint32_t bytes) {
        if (first == nullptr || second == nullptr)
            return;
        m_First = first;
        m_Second = second;
        m_TwoStep = true;
        m_IntermediateBytes = bytes;
    };
    if (from == to)
        m_First = CopyFor(FormatBytes(from));
    else if (fi && ti)
    {
        // ARGB32 is itself the hub layout, so a conversion from or to it needs one step. RGB565 to
        // RGBA32, by contrast, goes RGB565 to ARGB32 to RGBA32 through the intermediate row.
        if (from == kImageARGB32)
            m_First = HubToIntegerFor(to);
        else if (to == kImageARGB32)
            m_First = IntegerToHubFor(from);
        else
            twoStep(IntegerToHubFor(from), HubToIntegerFor(to), 4);
    }
    else if (fi && tf)
    {
        if (from == kImageARGB32)
            m_First = HubToFloatingFor(to);
        else
            twoStep(IntegerToHubFor(from), HubToFloatingFor(to), 4);
    }
    else if (ff && ti)
    {
        if (to == kImageARGB32)
            m_First = FloatingToHubFor(from);
        else
            twoStep(FloatingToHubFor(from), HubToIntegerFor(to), 4);
    }
    else if (ff && tf)
    {
        // RGBAFloat is the hub between floating formats, so here too one step is enough when
        // either side already has that layout. Other pairs need 16 bytes per intermediate pixel.
        if (from == kImageRGBAFloat)
            m_First = RGBAFloatToFloatingFor(to);
        else if (to == kImageRGBAFloat)
            m_First = FloatingToRGBAFloatFor(from);
        else
            twoStep(FloatingToRGBAFloatFor(from), RGBAFloatToFloatingFor(to), 16);
    }
}

// Converts one row of count pixels and returns false when the pair has no conversion or the
// intermediate row cannot be allocated. Two-step conversions write to the member buffer, so one
// converter must not be used by two threads at once.
bool PixelConverter::Convert(const uint8_t* source, uint8_t* destination, uint32_t count)
{
    if (m_First == nullptr)
        return false;
    ScaleLineArgs args;
    args.source0 = source;
    args.count = count;
    if (!m_TwoStep)
    {
        args.destination = destination;
        m_First(args);
        return true;
    }
    // The buffer only grows, so converting rows of equal width allocates once, on the first row.
    if (m_Capacity < count)
    {
        m_Buffer.reset(new (std::nothrow) uint8_t[(size_t(count) + 1) * m_IntermediateBytes]);
        // After a failed allocation the capacity drops to 0, since reset has already released the
        // old buffer. A later call then tries to allocate again instead of writing through null.
        m_Capacity = m_Buffer != nullptr ? count : 0;
        if (m_Buffer == nullptr)
            return false;
    }
    args.destination = m_Buffer.get();
    m_First(args);
    // The same args are reused for the second step, so source0 and destination must both be
    // redirected before m_Second runs.
    args.source0 = m_Buffer.get();
    args.destination = destination;
    m_Second(args);
    return true;
}

namespace
{
// Fixed-point start and step (16.16) along one axis.
void Steps(int mode, int src, int dst, uint32_t& start, uint32_t& step)
{
    // Widened to 64 bits because a size of 32768 or more shifted left by 16 would overflow an int.
    const int64_t s = int64_t(src) << 16;
    if (mode == kBlitPointScale)
    {
        // Sampling starts half a step in, at the middle of each destination pixel's span. From 2
        // to 4 pixels the step is 0.5 and the positions 0.25, 0.75, 1.25, 1.75 pick columns 0, 0,
        // 1, 1.
        step = uint32_t(s / dst);
        start = step >> 1;
    }
    else if (dst < src)
    {
        step = uint32_t(s / dst);
        // Subtracting half a pixel turns the centre of the span into a position between two pixel
        // centres. From 4 to 2 pixels the step is 2.0 and the start 0.5, so the outputs blend
        // columns 0 with 1 and 2 with 3. The step is at least 1.0 here, so start cannot go below
        // zero.
        start = (step >> 1) - 0x8000;
    }
    else
    {
        // Enlarging pins the first and last pixels to the source's ends: 2 to 3 pixels gives a
        // step of 0.5 and positions 0, 0.5, 1. The max avoids a division by zero for a single
        // destination pixel.
        step = uint32_t((s - 0x10000) / std::max(dst - 1, 1));
        start = 0;
    }
}

// ---- Line scalers: args.count destination pixels from source row 0 (and row 1 for bilinear),
// x from xStart by xStep (16.16 source pixels), the right neighbour clamped to the last column.
template<int Bytes> void PointScaleLine(const ScaleLineArgs& a)
{
    uint32_t x = a.xStart;
    for (uint32_t i = 0; i < a.count; ++i, x += a.xStep)
        std::memcpy(a.destination + size_t(i) * Bytes, a.source0 + size_t(std::min(x >> 16, a.sourceWidth - 1)) * Bytes, Bytes);
}

// One bilinear field: h = (p0 (W - f) + p1 f) >> shift per row, then the same across rows.
uint32_t Lerp2(uint32_t a, uint32_t b, uint32_t f, uint32_t weight, int shift) { return (a * (weight - f) + b * f) >> shift; }

// 8-bit channels (Alpha8, the 3- and 4-byte formats): weights of 8 bits.
template<int Bytes> void BilinearScaleLine8(const ScaleLineArgs& a)
{
    // Keeps the top 8 of the 16 fraction bits, giving weights 0 to 255 out of 256.
    const uint32_t fy = a.yFraction >> 8;
    uint32_t x = a.xStart;
    for (uint32_t i = 0; i < a.count; ++i, x += a.xStep)
    {
        // Both columns are clamped, so at the right edge c0 and c1 name the same pixel and the
        // blend returns its value instead of reading past the row.
        const uint32_t c0 = std::min(x >> 16, a.sourceWidth - 1), c1 = std::min(c0 + 1, a.sourceWidth - 1);
        const uint32_t fx = (x >> 8) & 0xFF;
        for (int k = 0; k < Bytes; ++k)
        {
            // Blending horizontally first gives one value per row, which the vertical blend then
            // joins. Each blend truncates: 10 and 20 with fx 64 give (10 * 192 + 20 * 64) >> 8 =
            // 12.
            const uint32_t h0 = Lerp2(a.source0[c0 * Bytes + k], a.source0[c1 * Bytes + k], fx, 256, 8);
            const uint32_t h1 = Lerp2(a.source1[c0 * Bytes + k], a.source1[c1 * Bytes + k], fx, 256, 8);
            a.destination[size_t(i) * Bytes + k] = uint8_t(Lerp2(h0, h1, fy, 256, 8));
        }
    }
}

// 16-bit words of fields (shift, mask), weights at the fields' precision.
template<bool Is565> void BilinearScaleLine16(const ScaleLineArgs& a)
{
    // Each entry is a shift and a mask. The 4444 table names no channels because the four fields
    // are treated alike, so it serves both ARGB4444 and RGBA4444.
    static const int k565[3][2] = {{11, 31}, {5, 63}, {0, 31}};
    static const int k4444[4][2] = {{12, 15}, {8, 15}, {4, 15}, {0, 15}};
    const uint32_t fy = Is565 ? a.yFraction >> 11 : a.yFraction >> 12;
    const uint32_t weight = Is565 ? 32 : 16;
    const int shift = Is565 ? 5 : 4;
    const int fields = Is565 ? 3 : 4;
    uint32_t x = a.xStart;
    for (uint32_t i = 0; i < a.count; ++i, x += a.xStep)
    {
        const uint32_t c0 = std::min(x >> 16, a.sourceWidth - 1), c1 = std::min(c0 + 1, a.sourceWidth - 1);
        // Position 0x18000 is column 1.5, so c0 is 1 and fx is 16 of 32 for 565, or 8 of 16 for
        // 4444. The 6-bit green field uses the same 5-bit weights as red and blue.
        const uint32_t fx = Is565 ? (x >> 11) & 31 : (x >> 12) & 15;
        const uint16_t p00 = Load16(a.source0 + 2 * c0), p01 = Load16(a.source0 + 2 * c1);
        const uint16_t p10 = Load16(a.source1 + 2 * c0), p11 = Load16(a.source1 + 2 * c1);
        uint32_t result = 0;
        for (int k = 0; k < fields; ++k)
        {
            const int sh = Is565 ? k565[k][0] : k4444[k][0], mask = Is565 ? k565[k][1] : k4444[k][1];
            const uint32_t h0 = Lerp2((p00 >> sh) & mask, (p01 >> sh) & mask, fx, weight, shift);
            const uint32_t h1 = Lerp2((p10 >> sh) & mask, (p11 >> sh) & mask, fx, weight, shift);
            result |= (Lerp2(h0, h1, fy, weight, shift) & uint32_t(mask)) << sh;
        }
        Store16(a.destination + 2 * i, uint16_t(result));
    }
}

// Point scaling moves whole pixels and so depends on the pixel size alone, which is why
// kImageFormat21 works there. Bilinear scaling must know the fields, and returns null for
// kImageFormat21 and the floating formats.
ScaleLineFunction LineScalerFor(int mode, int work)
{
    if (mode == kBlitPointScale)
        switch (FormatBytes(work))
        {
            case 1: return &PointScaleLine<1>;
            case 2: return &PointScaleLine<2>;
            case 3: return &PointScaleLine<3>;
            case 4: return &PointScaleLine<4>;
            default: return nullptr;
        }
    switch (work)
    {
        case kImageAlpha8: return &BilinearScaleLine8<1>;
        case kImageRGB565: return &BilinearScaleLine16<true>;
        case kImageRGB24: case kImageBGR24: return &BilinearScaleLine8<3>;
        case kImageARGB4444: case kImageRGBA4444: return &BilinearScaleLine16<false>;
        case kImageARGB32: case kImageABGR32: case kImageBGRA32: case kImageRGBA32: return &BilinearScaleLine8<4>;
        default: return nullptr;
    }
}

// True for both four-float layouts, whichever end alpha is at. Their channels are all filtered
// alike, so the float scaler does not need to know the order.
bool IsRGBAFloat16Bytes(int f) { return f == kImageRGBAFloat || f == kImageARGBFloat; }

// Converts without scaling the area both images share, starting at row 0 and column 0. An
// unsupported pair or a failed allocation ends it silently, and the remaining rows of d keep their
// contents.
void ConvertImage(const ImageRef& s, const ImageRef& d)
{
    PixelConverter converter(s.format, d.format);
    if (!converter.IsValid())
        return;
    const int rows = std::min(s.height, d.height), width = std::min(s.width, d.width);
    for (int y = 0; y < rows; ++y)
        if (!converter.Convert(s.Row(y), d.Row(y), uint32_t(width)))
            return;
}

// Picks a working format, then for each destination row converts the source rows it needs, scales
// one line, and converts that line to the destination format. Steps that are already in the right
// format are skipped.
void ScaleInteger(const ImageRef& s, const ImageRef& d, int mode)
{
    const bool srcKnown = IsIntegerFormat(s.format) || s.format == kImageFormat21;
    const bool dstKnown = IsIntegerFormat(d.format) || d.format == kImageFormat21;
    // kImageFormat21 is accepted only when both sides have it, because PixelConverter cannot turn
    // it into anything else.
    if (!srcKnown || !dstKnown || ((s.format == kImageFormat21) != (d.format == kImageFormat21)))
        return;
    int work;
    if (s.format == d.format)
        work = s.format;
    else if (mode == kBlitPointScale)
        work = s.width > d.width ? s.format : d.format;
    else
    {
        // For bilinear scaling the first format in this order that matches either side wins, so
        // blending happens at the finer precision of the two: RGB565 to RGBA32 blends in RGBA32
        // with 8-bit channels. The order of entries therefore affects the resulting pixels.
        static const int kOrder[] = {kImageARGB32, kImageABGR32, kImageBGRA32, kImageRGBA32, kImageRGB24, kImageBGR24,
                                     kImageRGB565, kImageARGB4444, kImageRGBA4444, kImageAlpha8};
        work = kImageARGB32;
        for (int f : kOrder)
            if (f == s.format || f == d.format)
            {
                work = f;
                break;
            }
    }
    ScaleLineFunction scaler = LineScalerFor(mode, work);
    if (scaler == nullptr)
    {
        if (work == kImageFormat21)
            return; // no converters to a format the scalers know
        work = kImageARGB32;
        scaler = LineScalerFor(mode, work);
    }
    const bool convertSource = s.format != work, convertDestination = d.format != work;
    PixelConverter toWork(s.format, work), fromWork(work, d.format);
    if ((convertSource && !toWork.IsValid()) || (convertDestination && !fromWork.IsValid()))
        return;
    const size_t wb = size_t(FormatBytes(work));
    std::vector<uint8_t> buf0, buf1, out;
    if (convertSource)
    {
        // Only bilinear scaling reads a second source row, so buf1 stays empty for point scaling.
        buf0.resize((size_t(s.width) + 1) * wb);
        if (mode == kBlitBilinearScale)
            buf1.resize(buf0.size());
    }
    if (convertDestination)
        out.resize((size_t(d.width) + 1) * wb);
    uint32_t xs, xstep, ys, ystep;
    Steps(mode, s.width, d.width, xs, xstep);
    Steps(mode, s.height, d.height, ys, ystep);
    // Converted source rows are cached by row index in two buffers that swap roles.
    int cached0 = -1, cached1 = -1;
    // Returns the row in the working format, converting it only if buf does not hold it already.
    // Without a conversion it points straight into the source image, and neither buffer nor cache
    // index is touched.
    auto sourceRow = [&](int row, std::vector<uint8_t>& buf, int& cached) -> const uint8_t* {
        if (!convertSource)
            return s.Row(row);
        if (cached != row)
        {
            toWork.Convert(s.Row(row), buf.data(), uint32_t(s.width));
            cached = row;
        }
        return buf.data();
    };
    ScaleLineArgs args;
    args.count = uint32_t(d.width);
    args.xStart = xs;
    args.xStep = xstep;
    args.sourceWidth = uint32_t(s.width);
    uint32_t y = ys;
    for (int row = 0; row < d.height; ++row, y += ystep)
    {
        const int r0 = std::min(int(y >> 16), s.height - 1);
        const int r1 = r0 + 1 < s.height ? r0 + 1 : r0;
        // When sampling moves down a row, the old lower row becomes the upper one. With rows 0 and
        // 1 cached and rows 1 and 2 needed, the swap keeps row 1 and leaves just row 2 to convert.
        // In point mode cached1 stays -1, so the swap to the empty buf1 does not happen.
        if (convertSource && cached1 == r0 && cached0 != r0)
        {
            std::swap(buf0, buf1);
            std::swap(cached0, cached1);
        }
        // Must follow the swap, since the pointers returned here refer to whichever vector holds
        // each row now.
        args.source0 = sourceRow(r0, buf0, cached0);
        args.source1 = mode == kBlitBilinearScale ? sourceRow(r1, buf1, cached1) : args.source0;
        args.yFraction = y & 0xFFFF;
        // Without a destination conversion the scaler writes directly into the image; otherwise
        // out holds the line until fromWork converts it.
        args.destination = convertDestination ? out.data() : d.Row(row);
        scaler(args);
        if (convertDestination)
            fromWork.Convert(out.data(), d.Row(row), uint32_t(d.width));
    }
}

// Joins 1 to 4 bytes with the first as the lowest, which is the layout ChannelMasks describes. The
// bytes 12 34 56 read as 0x563412.
uint32_t ReadPixel(const uint8_t* p, int bpp)
{
    uint32_t v = 0;
    for (int k = 0; k < bpp; ++k)
        v |= uint32_t(p[k]) << (8 * k);
    return v;
}
void WritePixel(uint8_t* p, int bpp, uint32_t v)
{
    for (int k = 0; k < bpp; ++k)
        p[k] = uint8_t(v >> (8 * k));
}

// Channel fields (R, G, B, A) of a pixel read as a little-endian integer.
bool ChannelMasks(int f, uint32_t masks[4])
{
    // A mask left at zero means the format has no such channel, and ClearImage skips it. Returns
    // false for floating formats and kImageFormat21.
    masks[0] = masks[1] = masks[2] = masks[3] = 0;
    switch (f)
    {
        case kImageAlpha8: masks[3] = 0xFF; return true;
        case kImageARGB4444: masks[3] = 0xF000; masks[0] = 0xF00; masks[1] = 0xF0; masks[2] = 0xF; return true;
        case kImageRGBA4444: masks[0] = 0xF000; masks[1] = 0xF00; masks[2] = 0xF0; masks[3] = 0xF; return true;
        case kImageRGB565: masks[0] = 0xF800; masks[1] = 0x7E0; masks[2] = 0x1F; return true;
        case kImageRGB24: masks[0] = 0xFF; masks[1] = 0xFF00; masks[2] = 0xFF0000; return true;
        case kImageBGR24: masks[2] = 0xFF; masks[1] = 0xFF00; masks[0] = 0xFF0000; return true;
        case kImageRGBA32: masks[0] = 0xFF; masks[1] = 0xFF00; masks[2] = 0xFF0000; masks[3] = 0xFF000000; return true;
        case kImageARGB32: masks[3] = 0xFF; masks[0] = 0xFF00; masks[1] = 0xFF0000; masks[2] = 0xFF000000; return true;
        case kImageBGRA32: masks[2] = 0xFF; masks[1] = 0xFF00; masks[0] = 0xFF0000; masks[3] = 0xFF000000; return true;
        case kImageABGR32: masks[3] = 0xFF; masks[2] = 0xFF00; masks[1] = 0xFF0000; masks[0] = 0xFF000000; return true;
        default: return false;
    }
}

// Index of the highest set bit: 10 for RGB565 green (0x7E0). A zero mask would also give 0, so
// callers must exclude it first.
int TopBit(uint32_t mask)
{
    int top = 31;
    while (top > 0 && (mask & (1u << top)) == 0)
        --top;
    return top;
}
} // namespace

int BytesPerPixel(int format) { return FormatBytes(format); }

bool IsFloatingFormat(int f)
{
    switch (f)
    {
        case kImageRHalf: case kImageRGHalf: case kImageRGBAHalf: case kImageRFloat: case kImageRGFloat: case kImageRGBFloat:
        case kImageRGBAFloat: case kImageARGBFloat:
            return true;
        default:
            return false;
    }
}

// Scales between two images of the same four-float format and returns silently for anything else,
// so callers that want an error message must check beforehand. Rows are accessed as floats, so
// pixels and rowBytes need to keep them float-aligned.
void BilinearBlitFloat(const ImageRef& s, const ImageRef& d)
{
    if (s.IsEmpty() || d.IsEmpty() || s.format != d.format || !IsRGBAFloat16Bytes(s.format))
        return;
    uint32_t xs, xstep, ys, ystep;
    Steps(kBlitBilinearScale, s.width, d.width, xs, xstep);
    Steps(kBlitBilinearScale, s.height, d.height, ys, ystep);
    uint32_t y = ys;
    for (int row = 0; row < d.height; ++row, y += ystep)
    {
        const int r0 = std::min(int(y >> 16), s.height - 1);
        const int r1 = r0 + 1 < s.height ? r0 + 1 : r0;
        // The full 16-bit fraction is used as the weight, unlike the 8 bits or fewer of the
        // integer scalers: 0x4000 becomes 0.25.
        const float fy = float(y & 0xFFFF) * (1.0f / 65536.0f);
        const float* a = reinterpret_cast<const float*>(s.Row(r0));
        const float* b = reinterpret_cast<const float*>(s.Row(r1));
        float* out = reinterpret_cast<float*>(d.Row(row));
        uint32_t x = xs;
        for (int i = 0; i < d.width; ++i, x += xstep)
        {
            const int c0 = std::min(int(x >> 16), s.width - 1);
            const int c1 = std::min(c0 + 1, s.width - 1);
            const float fx = float(x & 0xFFFF) * (1.0f / 65536.0f);
            for (int k = 0; k < 4; ++k)
                out[i * 4 + k] = (a[c0 * 4 + k] * (1 - fx) + a[c1 * 4 + k] * fx) * (1 - fy) + (b[c0 * 4 + k] * (1 - fx) + b[c1 * 4 + k] * fx) * fy;
        }
    }
}

// Handles blits where at least one side is floating. The scale flag carries no mode, so both
// scaling modes end up in the bilinear filter here.
void BlitFloatingPointImage(const ImageRef& s, const ImageRef& d, bool scale)
{
    if (!scale)
    {
        ConvertImage(s, d);
        return;
    }
    const bool sf = IsFloatingFormat(s.format), df = IsFloatingFormat(d.format);
    if (sf && df)
    {
        if (s.format != d.format)
            ErrorString("Bilinear floating-point blitter is not supported for different pixel formats");
        else if (!IsRGBAFloat16Bytes(s.format))
            ErrorString("Bilinear floating-point blitter is only supported for RGBA float formats");
        else
            BilinearBlitFloat(s, d);
        return;
    }
    // Exactly one side is floating from here on, and it must be a four-float format because the
    // scaling is done in it.
    const int floating = sf ? s.format : d.format;
    if (!IsRGBAFloat16Bytes(floating))
    {
        ErrorString("Bilinear floating-point blitter is only supported for RGBA float formats");
        return;
    }
    if (sf)
    {
        // Scale in the source's format, then convert.
        std::vector<uint8_t> temp(size_t(d.width) * d.height * 16);
        // The temporary has the destination's size and the source's format, tightly packed at 16
        // bytes per pixel. Scaling before converting keeps the blend in float precision, with
        // clamping to bytes left to the end.
        ImageRef t{s.format, d.width, d.height, d.width * 16, temp.data()};
        BilinearBlitFloat(s, t);
        ConvertImage(t, d);
    }
    else
    {
        // Here the integer source is first converted at its own size, then scaled straight into
        // the floating destination, so the blend is again done on floats.
        std::vector<uint8_t> temp(size_t(s.width) * s.height * 16);
        ImageRef t{d.format, s.width, s.height, s.width * 16, temp.data()};
        ConvertImage(s, t);
        BilinearBlitFloat(t, d);
    }
}

// Entry point that routes by mode, size and format. Empty images, formats without a pixel size and
// modes beyond the last one are ignored without a message.
void BlitImage(const ImageRef& s, const ImageRef& d, int mode)
{
    if (s.IsEmpty() || d.IsEmpty() || BytesPerPixel(s.format) == 0 || BytesPerPixel(d.format) == 0 || mode > kBlitHighQualityResize)
        return;
    // Taken before the format tests below, so ResizeImage receives both images whatever their
    // formats.
    if (mode == kBlitHighQualityResize)
    {
        ResizeImage(s, d, false);
        return;
    }
    // A scale mode with equal sizes counts as no scaling and becomes a plain copy or conversion. A
    // copy mode with different sizes does not scale either, but fills just the area both images
    // share.
    const bool scale = (s.width != d.width || s.height != d.height) && (mode == kBlitPointScale || mode == kBlitBilinearScale);
    const bool convert = s.format != d.format;
    if (!scale && !convert)
    {
        const size_t bytes = size_t(std::min(s.width, d.width)) * BytesPerPixel(s.format);
        for (int y = 0; y < std::min(s.height, d.height); ++y)
            std::memmove(d.Row(y), s.Row(y), bytes);
        return;
    }
    // Floating formats have to leave here, because ScaleInteger accepts none of them.
    if (IsFloatingFormat(s.format) || IsFloatingFormat(d.format))
    {
        BlitFloatingPointImage(s, d, scale);
        return;
    }
    if (!scale)
    {
        ConvertImage(s, d);
        return;
    }
    ScaleInteger(s, d, mode);
}

// Swaps rows in place from both ends toward the middle, with one row of scratch memory. With 5
// rows it swaps 0 with 4 and 1 with 3, and row 2 stays. Only pixel bytes move; padding at the end
// of a row is left alone.
void FlipVertically(const ImageRef& image)
{
    if (image.IsEmpty() || image.height < 2)
        return;
    const size_t bytes = size_t(image.width) * size_t(BytesPerPixel(image.format));
    std::vector<uint8_t> temp(bytes);
    for (int top = 0, bottom = image.height - 1; top < bottom; ++top, --bottom)
    {
        std::memcpy(temp.data(), image.Row(top), bytes);
        std::memcpy(image.Row(top), image.Row(bottom), bytes);
        std::memcpy(image.Row(bottom), temp.data(), bytes);
    }
}

// Fills the image with one colour given as R, G, B, A bytes. Bit 1 of flags enables the colour
// channels and bit 2 the alpha; disabled channels keep their existing values.
void ClearImage(const ImageRef& image, const uint8_t rgba[4], int flags)
{
    if (image.IsEmpty())
        return;
    if (IsFloatingFormat(image.format))
    {
        ErrorString("Clearing float images not supported in player");
        return;
    }
    uint32_t masks[4];
    if (!ChannelMasks(image.format, masks))
        return;
    // For ARGB4444 with flags 1 this is 0x0FFF, so the top four alpha bits of each pixel are
    // preserved.
    const uint32_t writeMask = ((flags & 1) != 0 ? masks[0] | masks[1] | masks[2] : 0) | ((flags & 2) != 0 ? masks[3] : 0);
    uint32_t value = 0;
    for (int c = 0; c < 4; ++c)
    {
        if (masks[c] == 0)
            continue;
        const int top = TopBit(masks[c]);
        // Lines up bit 7 of the byte with the top bit of the field, then the mask cuts off the
        // excess low bits. For RGB565, green 255 shifts left by 3 to 0x7F8 and masks to 0x7E0,
        // while blue 255 shifts right by 3 to 0x1F. This truncates just as Encode does.
        const uint32_t placed = top >= 7 ? uint32_t(rgba[c]) << (top - 7) : uint32_t(rgba[c]) >> (7 - top);
        value |= placed & masks[c];
    }
    value &= writeMask;
    const int bpp = BytesPerPixel(image.format);
    // Each pixel is read and merged rather than overwritten, which is what keeps the bits outside
    // writeMask.
    for (int y = 0; y < image.height; ++y)
    {
        uint8_t* row = image.Row(y);
        for (int x = 0; x < image.width; ++x)
            WritePixel(row + x * bpp, bpp, value | (ReadPixel(row + x * bpp, bpp) & ~writeMask));
    }
}

// Places s with its first pixel at (x, y) in d, clipped to d's bounds. The pixels replace what was
// there, alpha included; nothing is blended.
void BlitImageAt(const ImageRef& d, int x, int y, const ImageRef& s)
{
    if (s.IsEmpty() || d.IsEmpty())
        return;
    // Computed in 64 bits so that a large offset plus a size cannot overflow. With x = -2, a
    // source 5 wide and a destination 10 wide, left is 0 and right is 3, leaving 3 columns.
    const int64_t left = std::max<int64_t>(0, x), top = std::max<int64_t>(0, y);
    const int64_t right = std::min<int64_t>(d.width, int64_t(x) + s.width), bottom = std::min<int64_t>(d.height, int64_t(y) + s.height);
    const int64_t w = std::max<int64_t>(0, right - left), h = std::max<int64_t>(0, bottom - top);
    if (w == 0 || h == 0)
        return;
    ImageRef dv = d, sv = s;
    // The views share the images' memory and row strides; only the start and size change. In the
    // example above the source view skips left - x = 2 columns and the destination view starts at
    // column 0.
    dv.pixels = d.pixels + top * d.rowBytes + left * BytesPerPixel(d.format);
    sv.pixels = s.pixels + (top - y) * s.rowBytes + (left - x) * BytesPerPixel(s.format);
    dv.width = sv.width = int32_t(w);
    dv.height = sv.height = int32_t(h);
    // Both views now have the same size, so this copies or converts the formats without scaling.
    BlitImage(sv, dv, kBlitCopy);
}
} // namespace Images
