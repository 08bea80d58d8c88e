/*
 * Converts single texels, rectangles and whole images between raw texture bytes and the two color
 * types, builds mip chains, and supplies the texel multipliers for HDR textures. Format numbers
 * select the layout throughout. The per-pixel encoders and decoders are the core: image, rectangle
 * and mip functions compute an address and hand it to them. Compressed reads go through
 * DecodeCompressedRegion instead, which expands just the needed blocks to RGBA bytes. Nothing is
 * kept between calls, so callers own the buffers and must size them. Failures are mostly reported
 * through ErrorString and a false or white result.
 */
#include "Runtime/Textures/ImagePixels.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Images/HalfFloat.h"
#include "Runtime/Math/ColorSpace.h"
#include "Runtime/Textures/ETCDecoder.h"
#include "Runtime/Textures/TextureFormat.h"

namespace Textures
{
namespace
{
const char* const kWriteFormats = "Unsupported texture format - needs to be ARGB32, RGBA32, RGB24, Alpha8 or one of float formats";
const char* const kReadFormats =
    "Unsupported texture format - needs to be ARGB32, RGBA32, BGRA32, RGB24, Alpha8, RGBAFloat, RGBAHalf or one of supported compressed formats.";

// The clamp comes first because casting an out-of-range float to an integer is undefined. Adding
// 0.5 rounds to nearest: 0.5 becomes 127.5 + 0.5 = 128.
inline uint8_t ToByte(float v) { return uint8_t(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); }
// The same rounding for a channel whose largest value is max: 0.5 with max 31 gives 15.5 + 0.5 =
// 16.
inline int ToBits(float v, int max) { return int(std::clamp(v, 0.0f, 1.0f) * float(max) + 0.5f); }
// Writes the low byte first whatever the host's byte order, so Get16 reads back the same value.
// Bits above the low 16 are dropped.
inline void Put16(uint8_t* p, int v) { p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); }
inline int Get16(const uint8_t* p) { return p[0] | p[1] << 8; }
inline void PutHalves(uint8_t* p, const float* v, int n)
{
    for (int i = 0; i < n; ++i)
        Put16(p + 2 * i, Images::FloatToHalf(v[i]));
}
inline float Half(const uint8_t* p) { return Images::HalfToFloat(uint16_t(Get16(p))); }
// The copy through memcpy lets p sit at any alignment, which a cast to a float pointer would not
// allow.
inline float Float(const uint8_t* p)
{
    float f;
    std::memcpy(&f, p, 4);
    return f;
}
inline void PutFloats(uint8_t* p, const float* v, int n) { std::memcpy(p, v, size_t(n) * 4); }

// The texel decoders the single-pixel and rectangle reads use: block formats with a software
// decoder, and the block side a region is widened to.
bool IsBlockDecodable(int format) { return format == 34 || format == 35 || format == 36 || (format >= 45 && format <= 59); }
// PVRTC is kept apart from IsBlockDecodable because its blocks cannot be decoded alone. The
// rectangle reads take it only for the whole image, and GetImagePixel refuses it.
bool IsPVRTC(int format) { return format >= 30 && format <= 33; }
int RegionBlockSide(int format)
{
    // ASTC blocks are 4 to 12 texels a side; the generic block size of 1 would cut them apart.
    static const int kSides[6] = {4, 5, 6, 8, 10, 12};
    // Two runs of six formats share the table: 50 and 56 both give index 2, so a side of 6.
    if (format >= 48 && format <= 59)
        return kSides[(format - 48) % 6];
    return GetTextureBlockSize(format);
}
// Anything not listed counts as 16 bytes, uncompressed formats too, so the answer only means
// something for block formats. A new format with 8-byte blocks must be added here, or block
// offsets come out doubled.
size_t BlockBytes(int format)
{
    return (format == 10 || format == 34 || format == 35 || format == 41 || format == 42 || format == 45 || format == 46) ? 8 : 16;
}

ColorRGBAf FromBytes(const uint8_t* rgba) { return ColorRGBAf(rgba[0] / 255.0f, rgba[1] / 255.0f, rgba[2] / 255.0f, rgba[3] / 255.0f); }
Color32 ToColor32(const ColorRGBAf& c) { return Color32(ToByte(c.r), ToByte(c.g), ToByte(c.b), ToByte(c.a)); }

// The checks of the rectangle operations, in their order; false with the error reported.
bool CheckRectangle(int x, int y, int blockWidth, int blockHeight, int width, int height, bool writing, int colorCount)
{
    // Sizes are tested before the color count, since the product of two negative sizes would be
    // positive and could pass for a real area.
    if (blockWidth <= 0 || blockHeight <= 0)
    {
        ErrorString("Width and height must be positive");
        return false;
    }
    // The product is taken in 64 bits: 65536 by 65536 would overflow an int. Reads pass a
    // colorCount of 0, which is not looked at.
    if (writing && int64_t(colorCount) < int64_t(blockWidth) * blockHeight)
    {
        ErrorString("Array size must be at least width*height");
        return false;
    }
    // The far edges are 64-bit as well, so an x near the int limit cannot wrap to a negative edge
    // and pass the bounds test.
    const int64_t right = int64_t(x) + blockWidth, top = int64_t(y) + blockHeight;
    std::string message;
    // These four tests are not exclusive. A later one overwrites the message, so a rectangle that
    // is out on several sides reports the last failure, with top > height winning over the rest.
    if (x < 0)
        message = "Texture rectangle is out of bounds (" + std::to_string(x) + " < 0)";
    if (y < 0)
        message = "Texture rectangle is out of bounds (" + std::to_string(y) + " < 0)";
    if (right > width)
        message = "Texture rectangle is out of bounds (" + std::to_string(x) + " + " + std::to_string(blockWidth) + " > " + std::to_string(width) + ")";
    if (top > height)
        message = "Texture rectangle is out of bounds (" + std::to_string(y) + " + " + std::to_string(blockHeight) + " > " + std::to_string(height) + ")";
    if (message.empty())
        return true;
    ErrorString(writing ? "Texture rectangle is out of bounds" : message.c_str());
    return false;
}

// Assumes tightly packed rows with no padding, unlike ImageRef::Row, which SetImagePixel uses for
// images with their own row size. The coordinates must already be in range. For width 8 and 4
// bytes per pixel, (3, 1) lies at (8 + 3) * 4 = 44.
const uint8_t* PixelAt(const uint8_t* data, int width, int format, int x, int y)
{
    const size_t bpp = size_t(GetTextureFormatBytesPerPixel(format));
    return data + (size_t(y) * size_t(width) + size_t(x)) * bpp;
}

// Compressed rectangle reads: the decoded region handed to a per-texel writer.
template<class Write>
bool ReadCompressedRectangle(const uint8_t* data, int width, int height, int format, int x, int y, int blockWidth, int blockHeight, Write write)
{
    DecodedRegion region;
    // On failure the writer is never called, so the caller's output array stays as it was.
    if (!DecodeCompressedRegion(data, width, height, format, x, y, blockWidth, blockHeight, region))
        return false;
    // The writer gets a row-major index within the rectangle, while Texel is asked with image
    // coordinates. The region usually starts earlier than the rectangle, at a block edge.
    for (int j = 0; j < blockHeight; ++j)
        for (int i = 0; i < blockWidth; ++i)
            write(size_t(j) * blockWidth + i, region.Texel(x + i, y + j));
    return true;
}

bool IsReadableRectangleFormat(int format)
{
    switch (format)
    {
    case 1: case 3: case 4: case 5: case 7: case 14: case 17: case 20: return true;
    default: return false;
    }
}
} // namespace

// Byte and packed formats are handled directly, and the rest go on to the float switch. On an
// unsupported format p is left unwritten.
bool EncodePixelFromColor32(uint8_t* p, const Color32& c, int format)
{
    switch (format)
    {
    case 1: p[0] = c.a; return true;
    // Packed channels keep just their top bits, so they round down: a channel of 15 becomes 15 >>
    // 4 = 0.
    case 2: Put16(p, (c.a >> 4) << 12 | (c.r >> 4) << 8 | (c.g >> 4) << 4 | (c.b >> 4)); return true;
    case 3: p[0] = c.r; p[1] = c.g; p[2] = c.b; return true;
    case 4: p[0] = c.r; p[1] = c.g; p[2] = c.b; p[3] = c.a; return true;
    case 5: p[0] = c.a; p[1] = c.r; p[2] = c.g; p[3] = c.b; return true;
    case 7: Put16(p, (c.r >> 3) << 11 | (c.g >> 2) << 5 | (c.b >> 3)); return true;
    case 8: p[0] = c.b; p[1] = c.g; p[2] = c.r; return true;
    case 13: Put16(p, (c.r >> 4) << 12 | (c.g >> 4) << 8 | (c.b >> 4) << 4 | (c.a >> 4)); return true;
    case 14: p[0] = c.b; p[1] = c.g; p[2] = c.r; p[3] = c.a; return true;
    case 1000: p[0] = c.a; p[1] = c.b; p[2] = c.g; p[3] = c.r; return true;
    default: break;
    }
    // Reached only when no integer layout matched, so the divisions are not paid for byte formats.
    const float v[4] = {c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a / 255.0f};
    switch (format)
    {
    // Format 6 stores alpha first, so the channels are reordered before the copy.
    // DecodePixelToColorF undoes this by reading alpha at offset 0 and red at offset 4.
    case 6: { const float argb[4] = {v[3], v[0], v[1], v[2]}; PutFloats(p, argb, 4); return true; }
    case 15: PutHalves(p, v, 1); return true;
    case 16: PutHalves(p, v, 2); return true;
    case 17: PutHalves(p, v, 4); return true;
    case 18: PutFloats(p, v, 1); return true;
    case 19: PutFloats(p, v, 2); return true;
    case 20: PutFloats(p, v, 4); return true;
    case 23: PutFloats(p, v, 3); return true;
    default: ErrorString(kWriteFormats); return false;
    }
}

bool EncodePixelFromColorF(uint8_t* p, const ColorRGBAf& c, int format)
{
    switch (format)
    {
    case 1: case 3: case 4: case 5: case 8: case 14: case 1000:
        return EncodePixelFromColor32(p, ToColor32(c), format);
    // Packed formats are rounded straight from the float rather than sent through Color32, whose
    // shifts would round down. A channel of 15/255 gives 0.88 + 0.5, so 1 here, but 0 by way of
    // EncodePixelFromColor32.
    case 2: Put16(p, ToBits(c.a, 15) << 12 | ToBits(c.r, 15) << 8 | ToBits(c.g, 15) << 4 | ToBits(c.b, 15)); return true;
    case 13: Put16(p, ToBits(c.r, 15) << 12 | ToBits(c.g, 15) << 8 | ToBits(c.b, 15) << 4 | ToBits(c.a, 15)); return true;
    case 7: Put16(p, ToBits(c.r, 31) << 11 | ToBits(c.g, 63) << 5 | ToBits(c.b, 31)); return true;
    default: break;
    }
    // No clamp is applied from here on, so float formats keep values above 1 or below 0.
    const float v[4] = {c.r, c.g, c.b, c.a};
    switch (format)
    {
    case 6: { const float argb[4] = {c.a, c.r, c.g, c.b}; PutFloats(p, argb, 4); return true; }
    case 15: PutHalves(p, v, 1); return true;
    case 16: PutHalves(p, v, 2); return true;
    case 17: PutHalves(p, v, 4); return true;
    case 18: PutFloats(p, v, 1); return true;
    case 19: PutFloats(p, v, 2); return true;
    case 20: PutFloats(p, v, 4); return true;
    case 23: PutFloats(p, v, 3); return true;
    default: ErrorString(kWriteFormats); return false;
    }
}

// Returns false and leaves out untouched for a format it does not know.
bool DecodePixelToColor32(const uint8_t* p, int format, Color32& out)
{
    switch (format)
    {
    case 1: out = Color32(255, 255, 255, p[0]); return true;
    // Multiplying by 17 spreads 4 bits over the full byte range: 0 stays 0 and 15 becomes 255.
    // Shifting right by 4 gives the original bits back, so a read followed by a write loses
    // nothing.
    case 2: { const int v = Get16(p); out = Color32(uint8_t((v >> 8 & 15) * 17), uint8_t((v >> 4 & 15) * 17), uint8_t((v & 15) * 17), uint8_t((v >> 12 & 15) * 17)); return true; }
    case 3: out = Color32(p[0], p[1], p[2], 255); return true;
    case 4: out = Color32(p[0], p[1], p[2], p[3]); return true;
    case 5: out = Color32(p[1], p[2], p[3], p[0]); return true;
    case 7:
    {
        const int v = Get16(p), r = v >> 11 & 31, g = v >> 5 & 63, b = v & 31;
        // The top bits are repeated in the low ones so that full scale stays full: 31 gives 248 |
        // 7 = 255, where the shift alone would stop at 248.
        out = Color32(uint8_t(r << 3 | r >> 2), uint8_t(g << 2 | g >> 4), uint8_t(b << 3 | b >> 2), 255);
        return true;
    }
    case 8: out = Color32(p[2], p[1], p[0], 255); return true;
    case 13: { const int v = Get16(p); out = Color32(uint8_t((v >> 12 & 15) * 17), uint8_t((v >> 8 & 15) * 17), uint8_t((v >> 4 & 15) * 17), uint8_t((v & 15) * 17)); return true; }
    case 14: out = Color32(p[2], p[1], p[0], p[3]); return true;
    // The formats forwarded here and those DecodePixelToColorF forwards back must not overlap. A
    // format in both lists would make the two functions call each other without end.
    case 6: case 15: case 16: case 17: case 18: case 19: case 20: case 23:
    {
        ColorRGBAf f;
        DecodePixelToColorF(p, format, f);
        // Values outside 0 to 1 are clamped here, so a float pixel of 3.0 reads as 255.
        out = ToColor32(f);
        return true;
    }
    default: ErrorString(kReadFormats); return false;
    }
}

bool DecodePixelToColorF(const uint8_t* p, int format, ColorRGBAf& out)
{
    switch (format)
    {
    case 1: out = ColorRGBAf(1, 1, 1, p[0] / 255.0f); return true;
    case 2: { const int v = Get16(p); out = ColorRGBAf((v >> 8 & 15) / 15.0f, (v >> 4 & 15) / 15.0f, (v & 15) / 15.0f, (v >> 12 & 15) / 15.0f); return true; }
    case 7: { const int v = Get16(p); out = ColorRGBAf((v >> 11 & 31) / 31.0f, (v >> 5 & 63) / 63.0f, (v & 31) / 31.0f, 1); return true; }
    case 13: { const int v = Get16(p); out = ColorRGBAf((v >> 12 & 15) / 15.0f, (v >> 8 & 15) / 15.0f, (v >> 4 & 15) / 15.0f, (v & 15) / 15.0f); return true; }
    case 3: case 4: case 5: case 8: case 14:
    {
        Color32 c;
        DecodePixelToColor32(p, format, c);
        out = ColorRGBAf(c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a / 255.0f);
        return true;
    }
    case 6: out = ColorRGBAf(Float(p + 4), Float(p + 8), Float(p + 12), Float(p)); return true;
    // Channels the format lacks read as 1, not 0, in this and the other one-, two- and
    // three-channel float cases.
    case 15: out = ColorRGBAf(Half(p), 1, 1, 1); return true;
    case 16: out = ColorRGBAf(Half(p), Half(p + 2), 1, 1); return true;
    case 17: out = ColorRGBAf(Half(p), Half(p + 2), Half(p + 4), Half(p + 6)); return true;
    case 18: out = ColorRGBAf(Float(p), 1, 1, 1); return true;
    case 19: out = ColorRGBAf(Float(p), Float(p + 4), 1, 1); return true;
    case 20: out = ColorRGBAf(Float(p), Float(p + 4), Float(p + 8), Float(p + 12)); return true;
    case 23: out = ColorRGBAf(Float(p), Float(p + 4), Float(p + 8), 1); return true;
    default: ErrorString(kReadFormats); return false;
    }
}

int ApplyCoordinateRule(int v, int size, bool clamp)
{
    if (v >= 0 && v < size)
        return v;
    // Clamping sends negatives to 0 and the rest to the last texel. A size below 1 also gives 0
    // instead of a negative index.
    if (clamp)
        return (v < 0 || size < 1) ? 0 : size - 1;
    if (size <= 0)
        return 0;
    // The remainder in C++ takes the sign of v, so a negative one is moved up by size. With size
    // 4, 5 wraps to 1, and -1 gives remainder -1 and then 3.
    const int m = v % size;
    return m < 0 ? m + size : m;
}

void SetImagePixel(const Images::ImageRef& image, int x, int y, bool clamp, const ColorRGBAf& color)
{
    if (image.IsEmpty())
        return;
    x = ApplyCoordinateRule(x, image.width, clamp);
    y = ApplyCoordinateRule(y, image.height, clamp);
    // The offset is computed in 64 bits, and Row supplies the row start, so images with padded
    // rows work.
    EncodePixelFromColorF(image.Row(y) + int64_t(x) * GetTextureFormatBytesPerPixel(image.format), color, image.format);
}

ColorRGBAf GetImagePixel(const uint8_t* data, int width, int height, int format, bool clamp, int x, int y)
{
    const ColorRGBAf white(1, 1, 1, 1);
    if (data == nullptr || width <= 0 || height <= 0)
        return white;
    x = ApplyCoordinateRule(x, width, clamp);
    y = ApplyCoordinateRule(y, height, clamp);
    if (IsCompressedTextureFormat(format))
    {
        DecodedRegion region;
        if (!IsBlockDecodable(format))
        {
            ErrorString(kReadFormats);
            return white;
        }
        // A one-texel region still decodes the whole block around it. Reading many texels this way
        // repeats that work, which the rectangle reads avoid.
        if (!DecodeCompressedRegion(data, width, height, format, x, y, 1, 1, region))
            return white;
        return FromBytes(region.Texel(x, y));
    }
    ColorRGBAf c = white;
    // The result is ignored on purpose of the default: an unsupported format leaves c as it was
    // set, so the caller gets white after the error is reported.
    DecodePixelToColorF(PixelAt(data, width, format, x, y), format, c);
    return c;
}

ColorRGBAf GetImagePixelBilinear(const uint8_t* data, int width, int height, int format, bool clamp, float u, float v)
{
    const ColorRGBAf white(1, 1, 1, 1);
    // No half-texel shift is applied, so a whole number lands exactly on a texel. With width 4, u
    // = 0.5 gives 2.0 and returns texel 2 unmixed horizontally, and u = 0.3 gives 1.2, which mixes
    // texels 1 and 2 at 0.8 and 0.2.
    const float fx = float(width) * u, fy = float(height) * v;
    // NaN or coordinates past the int range: nothing sensible to sample.
    if (!(std::fabs(fx) < 2.0e9f) || !(std::fabs(fy) < 2.0e9f))
        return white;
    // Floor rather than a plain cast keeps the weights in range left of zero: -0.25 gives texel -1
    // and weight 0.75, where a cast would give 0 and -0.25. The 2.0e9 limit above also leaves room
    // for the x0 + 1 and y0 + 1 used below.
    const int x0 = int(std::floor(fx)), y0 = int(std::floor(fy));
    const float dx = fx - float(x0), dy = fy - float(y0);
    ColorRGBAf s[4];
    const bool compressed = IsCompressedTextureFormat(format);
    // Testing the format once here avoids up to four identical errors from the GetImagePixel calls
    // below.
    if (compressed && !IsBlockDecodable(format))
    {
        ErrorString(kReadFormats);
        return white;
    }
    // A footprint that crosses an edge must go texel by texel instead, because wrapping or
    // clamping can send its four texels to distant blocks.
    if (compressed && x0 >= 0 && y0 >= 0 && x0 + 2 <= width && y0 + 2 <= height)
    {
        // Interior footprints decode their blocks once (ASTC included).
        DecodedRegion region;
        if (!DecodeCompressedRegion(data, width, height, format, x0, y0, 2, 2, region))
            return white;
        for (int i = 0; i < 4; ++i)
            s[i] = FromBytes(region.Texel(x0 + (i & 1), y0 + (i >> 1)));
    }
    else
        for (int i = 0; i < 4; ++i)
            s[i] = GetImagePixel(data, width, height, format, clamp, x0 + (i & 1), y0 + (i >> 1));
    auto mix = [&](float ColorRGBAf::*c) {
        return (s[0].*c * (1 - dx) + s[1].*c * dx) * (1 - dy) + (s[2].*c * (1 - dx) + s[3].*c * dx) * dy;
    };
    return ColorRGBAf(mix(&ColorRGBAf::r), mix(&ColorRGBAf::g), mix(&ColorRGBAf::b), mix(&ColorRGBAf::a));
}

bool SetImagePixels(uint8_t* data, int width, int height, int format, int x, int y, int blockWidth, int blockHeight, int colorCount,
                    const ColorRGBAf* colors)
{
    if (IsCompressedTextureFormat(format))
    {
        ErrorString(kWriteFormats);
        return false;
    }
    if (!CheckRectangle(x, y, blockWidth, blockHeight, width, height, true, colorCount))
        return false;
    // The format is settled before the loop, so a refused one changes no pixel and reports a
    // single error. This list is narrower than what EncodePixelFromColorF can write; format 14,
    // for one, is refused.
    switch (format)
    {
    case 1: case 3: case 4: case 5: case 7: case 15: case 16: case 17: case 18: case 19: case 20: break;
    default: ErrorString(kWriteFormats); return false;
    }
    for (int j = 0; j < blockHeight; ++j)
        for (int i = 0; i < blockWidth; ++i)
            EncodePixelFromColorF(const_cast<uint8_t*>(PixelAt(data, width, format, x + i, y + j)), colors[size_t(j) * blockWidth + i], format);
    return true;
}

bool GetImagePixels(const uint8_t* data, int width, int height, int format, int x, int y, int blockWidth, int blockHeight,
                    ColorRGBAf* out)
{
    if (!CheckRectangle(x, y, blockWidth, blockHeight, width, height, false, 0))
        return false;
    const bool wholeImage = x == 0 && y == 0 && blockWidth == width && blockHeight == height;
    // PVRTC read in part falls through to the format check below and is reported as unsupported.
    if (IsBlockDecodable(format) || (IsPVRTC(format) && wholeImage))
        return ReadCompressedRectangle(data, width, height, format, x, y, blockWidth, blockHeight,
                                       [out](size_t i, const uint8_t* texel) { out[i] = FromBytes(texel); });
    if (!IsReadableRectangleFormat(format))
    {
        ErrorString(kReadFormats);
        return false;
    }
    for (int j = 0; j < blockHeight; ++j)
        for (int i = 0; i < blockWidth; ++i)
            DecodePixelToColorF(PixelAt(data, width, format, x + i, y + j), format, out[size_t(j) * blockWidth + i]);
    return true;
}

bool GetImagePixels32(const uint8_t* data, int width, int height, int format, int x, int y, int blockWidth, int blockHeight,
                      Color32* out)
{
    if (!CheckRectangle(x, y, blockWidth, blockHeight, width, height, false, 0))
        return false;
    const bool wholeImage = x == 0 && y == 0 && blockWidth == width && blockHeight == height;
    // Decoded texels are already RGBA bytes, so they are copied as they are, without the trip
    // through floats that GetImagePixels makes.
    if (IsBlockDecodable(format) || (IsPVRTC(format) && wholeImage))
        return ReadCompressedRectangle(data, width, height, format, x, y, blockWidth, blockHeight,
                                       [out](size_t i, const uint8_t* t) { out[i] = Color32(t[0], t[1], t[2], t[3]); });
    if (!IsReadableRectangleFormat(format))
    {
        ErrorString(kReadFormats);
        return false;
    }
    for (int j = 0; j < blockHeight; ++j)
        for (int i = 0; i < blockWidth; ++i)
            DecodePixelToColor32(PixelAt(data, width, format, x + i, y + j), format, out[size_t(j) * blockWidth + i]);
    return true;
}

bool DecodeCompressedRegion(const uint8_t* data, int width, int height, int format, int x, int y, int regionWidth, int regionHeight,
                            DecodedRegion& out)
{
    // Resetting first means a reused region carries no origin or size over from an earlier call,
    // which matters for PVRTC, where the origin is not set below.
    out = DecodedRegion();
    const uint32_t imageSize = ComputeTextureSize(width, height, format);
    if (data == nullptr || imageSize == 0 || regionWidth <= 0 || regionHeight <= 0)
        return false;
    if (IsPVRTC(format))
    {
        // PVRTC texels depend on their neighbour blocks: the whole image is decoded.
        out.width = width;
        out.height = height;
        out.rgba.resize_initialized(size_t(width) * height * 4, 0);
        return DecompressNativeTextureFormat(format, width, height, data, imageSize, width, height, out.rgba.data());
    }
    const int g = RegionBlockSide(format);
    out.granularity = g;
    // Partial blocks at the right and top edges count as whole ones: a width of 10 with 4-texel
    // blocks has 3.
    const int blocksX = (width + g - 1) / g, blocksY = (height + g - 1) / g;
    const int bx0 = std::clamp(x / g, 0, blocksX - 1), by0 = std::clamp(y / g, 0, blocksY - 1);
    // The end block is rounded up and kept at least one past the start, so the region is never
    // empty. With 4-texel blocks, x = 3 and a width of 2 span blocks 0 and 1, since (3 + 2 + 3) /
    // 4 = 2, and the region becomes 8 texels wide.
    const int bx1 = std::clamp(int((int64_t(x) + regionWidth + g - 1) / g), bx0 + 1, blocksX);
    const int by1 = std::clamp(int((int64_t(y) + regionHeight + g - 1) / g), by0 + 1, blocksY);
    out.originX = bx0 * g;
    out.originY = by0 * g;
    out.width = (bx1 - bx0) * g;
    out.height = (by1 - by0) * g;
    out.rgba.resize_initialized(size_t(out.width) * out.height * 4, 0);
    const size_t blockBytes = BlockBytes(format);
    // One block row is decoded per pass because the wanted blocks lie side by side only within a
    // row. The next row starts blocksX blocks further on in the source, not bx1 - bx0.
    for (int by = by0; by < by1; ++by)
    {
        const size_t offset = (size_t(by) * blocksX + bx0) * blockBytes;
        // Stops before imageSize - offset could wrap around as an unsigned value.
        if (offset >= imageSize)
            return false;
        uint8_t* row = out.rgba.data() + size_t(by - by0) * g * out.width * 4;
        if (!DecompressNativeTextureFormat(format, out.width, g, data + offset, imageSize - offset, out.width, g, row))
            return false;
    }
    return true;
}

// Works in place: data must already have room for the whole chain, with levels packed one after
// another and no row padding. Level 0 is read and not changed.
bool BuildMipChain(uint8_t* data, int width, int height, int depth, int format)
{
    const int bpp = Images::BytesPerPixel(format);
    if (data == nullptr || width <= 0 || height <= 0 || depth <= 0 || bpp == 0 || IsCompressedTextureFormat(format))
    {
        ErrorString("Mip maps can only be built for uncompressed images");
        return false;
    }
    const int levels = CalculateMipMapCount(width, height, depth);
    // In these formats a byte is one channel, so two slices can be averaged byte by byte.
    const bool bytesAreChannels = format == 1 || format == 3 || format == 4 || format == 5 || format == 8 || format == 14;
    uint8_t* level = data;
    int w = width, h = height, d = depth;
    dynamic_array<uint8_t> scratch(kMemTempAlloc);
    for (int i = 1; i < levels; ++i)
    {
        const size_t slice = size_t(w) * h * bpp;
        // The next level begins right after the last slice of this one. At 4 bytes per pixel, a 4
        // by 4 by 4 level takes 256 bytes, so level 1 starts at offset 256 and is 2 by 2 by 2.
        uint8_t* next = level + slice * d;
        // Sides halve rounding down and stop at 1, so a narrow image goes on shrinking along its
        // longer sides.
        const int nw = std::max(w / 2, 1), nh = std::max(h / 2, 1), nd = std::max(d / 2, 1);
        const size_t nextSlice = size_t(nw) * nh * bpp;
        auto view = [&](uint8_t* p, int vw, int vh) { return Images::ImageRef{format, vw, vh, vw * bpp, p}; };
        if (d == 1)
            Images::BlitImage(view(level, w, h), view(next, nw, nh), Images::kBlitBilinearScale);
        else
        {
            scratch.resize_uninitialized(nextSlice);
            for (int s = 0; s < nd; ++s)
            {
                uint8_t* out = next + nextSlice * s;
                // Two neighbouring source slices are scaled down separately, one into the output
                // and one into scratch, then averaged in the output. With d = 3, nd is 1 and
                // slices 0 and 1 make the new level.
                Images::BlitImage(view(level + slice * (2 * s), w, h), view(out, nw, nh), Images::kBlitBilinearScale);
                Images::BlitImage(view(level + slice * std::min(2 * s + 1, d - 1), w, h), view(scratch.data(), nw, nh), Images::kBlitBilinearScale);
                if (bytesAreChannels)
                    for (size_t b = 0; b < nextSlice; ++b)
                        out[b] = uint8_t((scratch[b] + out[b]) >> 1);
                else
                    // Halves, floats and packed 16-bit pixels: the mean of their bytes is no
                    // value of either, so the two slices are averaged per channel.
                    for (size_t p = 0; p < nextSlice; p += size_t(bpp))
                    {
                        ColorRGBAf a, b;
                        DecodePixelToColorF(out + p, format, a);
                        DecodePixelToColorF(scratch.data() + p, format, b);
                        EncodePixelFromColorF(out + p, ColorRGBAf((a.r + b.r) * 0.5f, (a.g + b.g) * 0.5f, (a.b + b.b) * 0.5f,
                                                                  (a.a + b.a) * 0.5f),
                                              format);
                    }
            }
        }
        level = next;
        w = nw;
        h = nh;
        d = nd;
    }
    return true;
}

// Copies 4 by 4 blocks between images of different sizes, cropping where the destination is
// smaller. The buffers must not overlap. A width of 5 going into 12 copies 2 blocks per row and
// leaves 1 as padding.
void CopyCompressedBlockRows(int format, const uint8_t* source, int width, int height, uint8_t* destination, int destinationWidth,
                             int destinationHeight, bool zeroPadding)
{
    const size_t blockBytes = BlockBytes(format);
    const size_t sourceRow = size_t((width + 3) / 4) * blockBytes, destRow = size_t((destinationWidth + 3) / 4) * blockBytes;
    const int rows = (height + 3) / 4, destRows = (destinationHeight + 3) / 4;
    const size_t copy = std::min(sourceRow, destRow);
    for (int r = 0; r < rows && r < destRows; ++r)
    {
        std::memcpy(destination + r * destRow, source + r * sourceRow, copy);
        // Without zeroPadding the blocks right of the copied ones keep whatever the destination
        // held. Rows past the source are cleared below in either case.
        if (zeroPadding)
            std::memset(destination + r * destRow + copy, 0, destRow - copy);
    }
    for (int r = rows; r < destRows; ++r)
        std::memset(destination + r * destRow, 0, destRow);
}

// Turns 8-byte color blocks into 16-byte blocks whose first half is alpha. The source is packed to
// its own width and the destination to destinationWidth, which must be at least as wide in blocks.
// Padding blocks are not written.
void ExpandBlocksWithOpaqueAlpha(const uint8_t* source, int width, int height, uint8_t* destination, int destinationWidth)
{
    const int blocksX = (width + 3) / 4, rows = (height + 3) / 4;
    const size_t destRow = size_t((destinationWidth + 3) / 4) * 16;
    for (int r = 0; r < rows; ++r)
        for (int b = 0; b < blocksX; ++b)
        {
            uint8_t* out = destination + r * destRow + size_t(b) * 16;
            // With its bits all set, the alpha half holds the highest value for both endpoints and
            // indices.
            std::memset(out, 0xFF, 8);
            std::memcpy(out + 8, source + (size_t(r) * blocksX + b) * 8, 8);
        }
}

// Repeats the last used column and row into the unused area, so filtering at the border of the
// used part does not pick up stray pixels.
void PadImageEdges(const Images::ImageRef& image, int usedWidth, int usedHeight)
{
    if (image.IsEmpty() || usedWidth <= 0 || usedHeight <= 0)
        return;
    usedWidth = std::min(usedWidth, image.width);
    usedHeight = std::min(usedHeight, image.height);
    const int bpp = Images::BytesPerPixel(image.format);
    // Columns must be filled before rows: the row copy below takes the full width of the last used
    // row, and that is what fills the corner.
    if (bpp > 0)
        for (int y = 0; y < usedHeight; ++y)
        {
            uint8_t* row = image.Row(y);
            for (int x = usedWidth; x < image.width; ++x)
                std::memcpy(row + size_t(x) * bpp, row + size_t(usedWidth - 1) * bpp, size_t(bpp));
        }
    for (int y = usedHeight; y < image.height; ++y)
        std::memcpy(image.Row(y), image.Row(usedHeight - 1), size_t(image.rowBytes));
}

Vector4f GetTextureHDRDecodeValues(int usage, bool linear)
{
    // The linear flag matters only for usages 1, 7, 2 and 5. Usage 0 gets the neutral multiplier 1
    // through the default.
    switch (usage)
    {
    case 1: case 7: return linear ? Vector4f(4.594794f, 0.01f, 0, 0) : Vector4f(2, 0.01f, 0, 0);
    case 2: case 5: return linear ? Vector4f(34.493244f, 2.2f, 0, 0) : Vector4f(5, 1, 0, 0);
    case 4: return Vector4f(2, 0.01f, -1, 0);
    default: return Vector4f(1, 0.01f, 0, 0);
    }
}

Vector4f GetHDRDecodeValuesWithIntensity(int usage, bool linear, float intensity)
{
    switch (usage)
    {
    case 0: return Vector4f(linear ? GammaToLinearSpace(intensity) : intensity, 0.01f, 0, 0);
    // The doubling happens before the conversion. The gamma curve is not linear, so moving the 2
    // outside would change the result.
    case 1: case 7: return Vector4f(linear ? GammaToLinearSpace(2 * intensity) : 2 * intensity, 0.01f, 0, 0);
    // Here only the intensity is converted and the factor is applied afterwards. Without linear,
    // an intensity of 1.5 gives 5 * 1.5 = 7.5.
    case 2: case 5: return linear ? Vector4f(GammaToLinearSpace(intensity) * 34.493244f, 2.2f, 0, 0) : Vector4f(5 * intensity, 1, 0, 0);
    // Usage 4 and the default ignore intensity and return the same values as
    // GetTextureHDRDecodeValues.
    case 4: return Vector4f(2, 0.01f, -1, 0);
    default: return Vector4f(1, 0.01f, 0, 0);
    }
}
} // namespace Textures
