/*
 * Holds the arithmetic behind triangle weights, trail strips, segment tests, colour text and half
 * floats. The sections do not depend on each other, except that trail strips use the colour
 * sampling and segment bounds share the box-growing helper. Results go to the return value or to
 * memory the caller passes in, and the only static data is the constant colour name table.
 */
#include "Runtime/EngineServices/Geometry/GeometryHelpers.h"

#include <cmath>
#include <cstring>
#include <limits>

// =====================================================================================
// [SECTION] Barycentric coordinates
// =====================================================================================
namespace
{
// Doubled signed area of the 2D triangle (p, q, r).
inline float Area2(float px, float py, float qx, float qy, float rx, float ry)
{
    // Positive when p, q, r run counter-clockwise in the chosen plane. The sign matters, as it
    // cancels against the sign of the normal component.
    return (qx - px) * (ry - py) - (rx - px) * (qy - py);
}
}

// Each weight is the area of the triangle formed by p and the edge opposite a corner, divided by
// the whole area. With a=(0,0,0), b=(1,0,0), c=(0,1,0) and p=(0.25,0.25,0) the result is (0.5,
// 0.25, 0.25), for a, b and c in that order. Points outside get a negative weight, since nothing
// is clamped.
Vector3f ComputeBarycentricCoordinates(const Vector3f& a, const Vector3f& b, const Vector3f& c, const Vector3f& p)
{
    Vector3f e1(b.x - a.x, b.y - a.y, b.z - a.z), e2(c.x - a.x, c.y - a.y, c.z - a.z);
    Vector3f n(e1.y * e2.z - e1.z * e2.y, e1.z * e2.x - e1.x * e2.z, e1.x * e2.y - e1.y * e2.x);
    float ax = std::fabs(n.x), ay = std::fabs(n.y), az = std::fabs(n.z);
    float u, v;
    // Dropping the axis with the largest normal component keeps the divisor as far from zero as
    // possible.
    if (ax >= ay && ax >= az)
    {
        u = Area2(p.y, p.z, b.y, b.z, c.y, c.z) / n.x;
        v = Area2(p.y, p.z, c.y, c.z, a.y, a.z) / n.x;
    }
    else if (ay >= ax && ay >= az)
    {
        // In the x-z plane the doubled area equals minus n.y, hence the negated divisor.
        u = Area2(p.x, p.z, b.x, b.z, c.x, c.z) / -n.y;
        v = Area2(p.x, p.z, c.x, c.z, a.x, a.z) / -n.y;
    }
    else
    {
        u = Area2(p.x, p.y, b.x, b.y, c.x, c.y) / n.z;
        v = Area2(p.x, p.y, c.x, c.y, a.x, a.y) / n.z;
    }
    return Vector3f(u, v, 1.0f - u - v);
}

// =====================================================================================
// [SECTION] Trail strip
// =====================================================================================
PackedColor SampleColorTable32(const PackedColor* table, uint32_t a)
{
    // The upper 16 bits pick the entry and the next 8 are the blend fraction. 262143 is 0x3FFFF,
    // so it gives entry 3 with fraction 255 and blends almost fully into entry 4.
    uint32_t i = a >> 16, f = (a >> 8) & 255;
    uint32_t c0 = table[i].AsWord();
    uint32_t c1 = f != 0 ? table[i + 1].AsWord() : c0; // f = 0 reads no further entry
    // Two channels are blended per multiplication, with a free byte above each for the product.
    // Negative differences wrap in unsigned arithmetic and the mask removes the excess bits. From
    // 0 to 255 at fraction 128 the channel becomes 127.
    uint32_t rb = ((c0 & 0x00FF00FFu) + ((((c1 & 0x00FF00FFu) - (c0 & 0x00FF00FFu)) * f) >> 8)) & 0x00FF00FFu;
    uint32_t ag = ((c0 & 0xFF00FF00u) + ((((c1 >> 8) & 0x00FF00FFu) - ((c0 & 0xFF00FF00u) >> 8)) * f)) & 0xFF00FF00u;
    return PackedColor::FromWord(rb | ag);
}

namespace
{
uint8_t ToByte(float c)
{
    // Written as a negated comparison so that NaN also ends up as 0 and never reaches the integer
    // cast.
    if (!(c > 0.0f))
        return 0;
    if (c > 1.0f)
        return 255;
    return (uint8_t)(c * 255.0f + 0.5f);
}

PackedColor Blend(PackedColor s, PackedColor e, float t)
{
    auto ch = [t](uint8_t x, uint8_t y) { return ToByte((1.0f - t) * (x / 255.0f) + t * (y / 255.0f)); };
    return PackedColor{ch(s.r, e.r), ch(s.g, e.g), ch(s.b, e.b), ch(s.a, e.a)};
}

void Grow(MinMaxBounds& b, const Vector3f& p)
{
    b.min = Vector3f(std::fmin(b.min.x, p.x), std::fmin(b.min.y, p.y), std::fmin(b.min.z, p.z));
    b.max = Vector3f(std::fmax(b.max.x, p.x), std::fmax(b.max.y, p.y), std::fmax(b.max.z, p.z));
}
}

int BuildTrailStrip(const TrailStripContext& ctx, const Vector3f* points, int count)
{
    // At least two points are needed, as t is divided by count - 1.
    if (count < 2 || points == nullptr || ctx.output == nullptr)
        return 0;
    Vector3f d(0, 0, 0);
    for (int i = 0; i < count; ++i)
    {
        float t = (float)i / (float)(count - 1);
        Vector3f q = ctx.toCamera.MultiplyPoint3(points[i]);
        // The last point has no successor, so it keeps the direction of the segment before it.
        if (i + 1 < count)
        {
            Vector3f next = ctx.toCamera.MultiplyPoint3(points[i + 1]);
            d = Vector3f(q.x - next.x, q.y - next.y, q.z - next.z);
        }
        // Side vector: x and y of q x d, normalised in 2D.
        float sx = q.y * d.z - q.z * d.y, sy = q.z * d.x - q.x * d.z;
        // The camera sits at the origin of this space, so q is also the line of sight, and its
        // cross product with the direction points sideways on screen. A segment running straight
        // along the view has length 0 here, and both vertices then fall on the point itself.
        float len = std::sqrt(sx * sx + sy * sy);
        if (len > 0.0f)
        {
            sx /= len;
            sy /= len;
        }
        else
            sx = sy = 0.0f;
        // Half the interpolated width goes to each side: widths 2 and 1 give 0.75 at the middle.
        float h = ((1.0f - t) * ctx.startWidth + t * ctx.endWidth) * 0.5f;
        float ox = h * sx, oy = h * sy;
        PackedColor color = ctx.useColorTable ? SampleColorTable32(ctx.colorTable, (uint32_t)(t * 262143.0f)) : Blend(ctx.startColor, ctx.endColor, t);
        TrailVertex& v0 = ctx.output[2 * i];
        TrailVertex& v1 = ctx.output[2 * i + 1];
        v0.position = ctx.fromCamera.MultiplyPoint3(Vector3f(q.x - ox, q.y - oy, q.z));
        v0.color = color;
        v0.u = t;
        v0.v = 1.0f;
        v1.position = ctx.fromCamera.MultiplyPoint3(Vector3f(q.x + ox, q.y + oy, q.z));
        v1.color = color;
        v1.u = t;
        v1.v = 0.0f;
        // The bounds take the centre points in their original space, without the strip's width.
        if (ctx.bounds)
            Grow(*ctx.bounds, points[i]);
    }
    if (ctx.bounds)
        Grow(*ctx.bounds, points[count - 1]);
    return 2 * count;
}

// =====================================================================================
// [SECTION] Segments
// =====================================================================================
MinMaxBounds ComputeSegmentsBounds(const SegmentRecord* segments, int count)
{
    float inf = std::numeric_limits<float>::infinity();
    // Starting inverted lets the first point set both corners.
    MinMaxBounds b{Vector3f(inf, inf, inf), Vector3f(-inf, -inf, -inf)};
    for (int i = 0; i < count; ++i)
    {
        Grow(b, segments[i].start);
        Grow(b, segments[i].end);
    }
    return b;
}

// Compares the axis-aligned box around the segment with each box, and touching counts. False is
// definite, but true can include a box that a diagonal passes by: a segment from (0,0,0) to
// (10,10,0) reports a box at (9,1,0) with extents 0.5.
bool SegmentOverlapsAnyBox(const SegmentRecord& s, const SegmentBox* boxes, int count)
{
    Vector3f d(s.end.x - s.start.x, s.end.y - s.start.y, s.end.z - s.start.z);
    Vector3f c(s.start.x + d.x / 2, s.start.y + d.y / 2, s.start.z + d.z / 2);
    Vector3f e(std::fabs(d.x) / 2, std::fabs(d.y) / 2, std::fabs(d.z) / 2);
    for (int i = 0; i < count; ++i)
    {
        const SegmentBox& b = boxes[i];
        if (std::fabs(c.x - b.center.x) <= e.x + b.extents.x && std::fabs(c.y - b.center.y) <= e.y + b.extents.y &&
            std::fabs(c.z - b.center.z) <= e.z + b.extents.z)
            return true;
    }
    return false;
}

// =====================================================================================
// [SECTION] HTML colours
// =====================================================================================
namespace
{
int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

struct NamedColor
{
    const char* name;
    PackedColor color;
};
const NamedColor kNamedColors[] = {
    {"red", {255, 0, 0, 255}},       {"cyan", {0, 255, 255, 255}},      {"blue", {0, 0, 255, 255}},
    {"darkblue", {0, 0, 160, 255}},  {"lightblue", {173, 216, 230, 255}}, {"purple", {128, 0, 128, 255}},
    {"yellow", {255, 255, 0, 255}},  {"lime", {0, 255, 0, 255}},        {"fuchsia", {255, 0, 255, 255}},
    {"white", {255, 255, 255, 255}}, {"silver", {192, 192, 192, 255}},  {"grey", {128, 128, 128, 255}},
    {"black", {0, 0, 0, 255}},       {"orange", {255, 165, 0, 255}},    {"brown", {165, 42, 42, 255}},
    {"maroon", {128, 0, 0, 255}},    {"green", {0, 128, 0, 255}},       {"olive", {128, 128, 0, 255}},
    {"navy", {0, 0, 128, 255}},      {"teal", {0, 128, 128, 255}},      {"aqua", {0, 255, 255, 255}},
    {"magenta", {255, 0, 255, 255}},
};

bool EqualsIgnoringAsciiCase(const char* a, const char* b)
{
    for (; *a && *b; ++a, ++b)
    {
        char x = (*a >= 'A' && *a <= 'Z') ? (char)(*a + 32) : *a;
        char y = (*b >= 'A' && *b <= 'Z') ? (char)(*b + 32) : *b;
        if (x != y)
            return false;
    }
    // Equal only if both strings ended together, so a mere prefix does not match.
    return *a == *b;
}
}

bool ParseHtmlColor(const char* text, PackedColor& out)
{
    out = PackedColor{255, 255, 255, 255};
    if (text == nullptr)
        return false;
    if (text[0] == '#')
    {
        // Scanning stops after 10 characters. The limit of 9 leaves at most 8 digits, which is
        // what the array below holds.
        size_t length = strnlen(text, 10);
        if (length > 9)
            return false;
        int digits[8];
        size_t n = length - 1;
        for (size_t i = 0; i < n; ++i)
            if ((digits[i] = HexValue(text[i + 1])) < 0)
                return false;
        // Alpha stays 255 when the text has none. A single digit is doubled by the factor 17, so
        // "#f80" gives 255, 136, 0, the same as "#ff8800".
        uint8_t bytes[4] = {255, 255, 255, 255};
        if (n == 3 || n == 4)
            for (size_t i = 0; i < n; ++i)
                bytes[i] = (uint8_t)(digits[i] * 17);
        else if (n == 6 || n == 8)
            for (size_t i = 0; i < n / 2; ++i)
                bytes[i] = (uint8_t)(digits[2 * i] * 16 + digits[2 * i + 1]);
        else
            return false;
        out = PackedColor{bytes[0], bytes[1], bytes[2], bytes[3]};
        return true;
    }
    for (const NamedColor& c : kNamedColors)
        if (EqualsIgnoringAsciiCase(text, c.name))
        {
            out = c.color;
            return true;
        }
    return false;
}

// =====================================================================================
// [SECTION] Half floats
// =====================================================================================
void BuildFloatToHalfTables(HalfFloatTables& t)
{
    for (int i = 0; i < 256; ++i)
    {
        int e = i - 127;
        // Too small for a half: the base is 0 and a shift by 24 clears all 23 mantissa bits,
        // leaving a signed zero.
        if (e <= -25)
        {
            t.base[i] = 0;
            t.shift[i] = 24;
        }
        else if (e <= -15)
        {
            // Subnormal halves have no implicit leading one, so the base supplies it as a shifted
            // bit. For e = -15 that is 0x0200 with a shift of 14.
            t.base[i] = (uint16_t)(0x0400 >> (-e - 14));
            t.shift[i] = (uint8_t)(-e - 1);
        }
        else if (e <= 15)
        {
            t.base[i] = (uint16_t)((e + 15) << 10);
            t.shift[i] = 13;
        }
        else if (e <= 127)
        {
            // Finite values of 65536 and above become infinity.
            t.base[i] = 0x7C00;
            t.shift[i] = 24;
        }
        else
        {
            // Infinity and NaN share this exponent; a shift of 13 keeps the upper mantissa bits,
            // so a quiet NaN stays a NaN.
            t.base[i] = 0x7C00;
            t.shift[i] = 13;
        }
    }
    t.built = 1;
}

uint16_t FloatToHalf(HalfFloatTables& t, float value)
{
    // The struct does not initialise this flag, so the owner must zero it before the first call.
    if (!t.built)
        BuildFloatToHalfTables(t);
    uint32_t x;
    memcpy(&x, &value, sizeof(x));
    uint32_t e = (x >> 23) & 255;
    // Joins exponent base, sign and shifted mantissa. The mantissa is cut off, not rounded: 1.5
    // gives 0x3E00 and 65535 gives 0x7BFF, which is 65504.
    return (uint16_t)(t.base[e] | ((x >> 16) & 0x8000) | ((x & 0x7FFFFF) >> (t.shift[e] & 31)));
}
