/*
 * Checks the geometry helpers against results worked out by hand: barycentric weights, trail
 * strips, colour table sampling, segment bounds, HTML colours and half floats. The tests share no
 * state; the two trail tests start from the same context builder and pass in their own output and
 * bounds. Several tests fill outputs with marker values first, so that a write, or the lack of
 * one, shows.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "Runtime/EngineServices/Geometry/GeometryHelpers.h"

namespace
{
TEST(GeometryTest, BarycentricCoordinatesForTrianglesFacingEveryAxis)
{
    // A triangle facing an axis collapses to a line when projected along either other axis, so a
    // solver that drops one fixed axis would divide by zero on some of these.
    const Vector3f triangles[][3] = {
        {Vector3f(0, 0, 0), Vector3f(0, 1, 0), Vector3f(0, 0, 1)}, // faces x
        {Vector3f(0, 0, 0), Vector3f(1, 0, 0), Vector3f(0, 0, 1)}, // faces y
        {Vector3f(0, 0, 0), Vector3f(1, 0, 0), Vector3f(0, 1, 0)}, // faces z
        {Vector3f(0, 0, 2), Vector3f(0, 1, 0), Vector3f(1, 0, 0)}, // slanted
    };
    for (const auto& t : triangles)
    {
        for (int k = 0; k < 3; ++k)
        {
            // At corner k the whole weight belongs to that corner, which also pins the order of x,
            // y and z to the order of the arguments.
            Vector3f uvw = ComputeBarycentricCoordinates(t[0], t[1], t[2], t[k]);
            EXPECT_NEAR(uvw.x, k == 0 ? 1.0f : 0.0f, 1e-6f);
            EXPECT_NEAR(uvw.y, k == 1 ? 1.0f : 0.0f, 1e-6f);
            EXPECT_NEAR(uvw.z, k == 2 ? 1.0f : 0.0f, 1e-6f);
        }
        Vector3f centroid((t[0].x + t[1].x + t[2].x) / 3, (t[0].y + t[1].y + t[2].y) / 3, (t[0].z + t[1].z + t[2].z) / 3);
        Vector3f uvw = ComputeBarycentricCoordinates(t[0], t[1], t[2], centroid);
        EXPECT_NEAR(uvw.x, 1.0f / 3, 1e-6f);
        EXPECT_NEAR(uvw.y, 1.0f / 3, 1e-6f);
        EXPECT_NEAR(uvw.z, 1.0f / 3, 1e-6f);
    }
}

TrailStripContext MakeContext(TrailVertex* out, MinMaxBounds* bounds)
{
    TrailStripContext c{};
    c.output = out;
    c.bounds = bounds;
    // Identity matrices make camera and world space the same, with the viewer at the origin, so
    // the expected positions can be read straight from the input points.
    c.toCamera.SetIdentity();
    c.fromCamera.SetIdentity();
    c.startWidth = 2.0f;
    c.endWidth = 0.0f;
    c.startColor = PackedColor{255, 0, 0, 255};
    c.endColor = PackedColor{0, 0, 255, 0};
    return c;
}

TEST(GeometryTest, TrailStripWidthColoursAndBounds)
{
    std::vector<TrailVertex> out(6);
    float inf = INFINITY;
    // Inverted infinite bounds let the first point set both min and max.
    MinMaxBounds bounds{Vector3f(inf, inf, inf), Vector3f(-inf, -inf, -inf)};
    TrailStripContext c = MakeContext(out.data(), &bounds);
    // Along x at depth 1: the side vector is y.
    Vector3f points[] = {Vector3f(0, 0, 1), Vector3f(1, 0, 1), Vector3f(2, 0, 1)};
    // Two vertices per point, so three points fill the six entries exactly.
    ASSERT_EQ(BuildTrailStrip(c, points, 3), 6);
    EXPECT_FLOAT_EQ(std::fabs(out[0].position.y - out[1].position.y), 2.0f) << "start width";
    EXPECT_FLOAT_EQ(std::fabs(out[2].position.y - out[3].position.y), 1.0f) << "half way";
    EXPECT_FLOAT_EQ(out[4].position.y, out[5].position.y) << "end width 0";
    EXPECT_EQ(out[0].color, (PackedColor{255, 0, 0, 255}));
    // Half way, 255 and 0 mix to 127.5, expected rounded up to 128; alpha fades along with the
    // colour.
    EXPECT_EQ(out[2].color, (PackedColor{128, 0, 128, 128}));
    EXPECT_EQ(out[5].color, (PackedColor{0, 0, 255, 0}));
    EXPECT_EQ(out[2].u, 0.5f);
    EXPECT_EQ(out[2].v, 1.0f);
    EXPECT_EQ(out[3].v, 0.0f);
    EXPECT_EQ(bounds.min.x, 0.0f);
    EXPECT_EQ(bounds.max.x, 2.0f);
    EXPECT_EQ(bounds.max.y, 0.0f) << "the bounds are not widened by the strip";

    // Seen along its direction the trail has no width.
    Vector3f along[] = {Vector3f(0, 0, 1), Vector3f(0, 0, 2)};
    ASSERT_EQ(BuildTrailStrip(c, along, 2), 4);
    EXPECT_EQ(out[0].position.x, out[1].position.x);
    EXPECT_EQ(out[0].position.y, out[1].position.y);

    c.useColorTable = true;
    // Red runs 0, 50, 100, 150, 200, so the 199 expected below lies just short of the last entry.
    for (int i = 0; i < 5; ++i)
        c.colorTable[i] = PackedColor{(uint8_t)(i * 50), 0, 0, 255};
    ASSERT_EQ(BuildTrailStrip(c, points, 3), 6);
    EXPECT_EQ(out[0].color, c.colorTable[0]);
    EXPECT_EQ(out[4].color.r, 199) << "the last point samples near the last entry";
}

// A strip needs two points: fewer used to divide by zero and read past the points.
TEST(GeometryTest, TrailStripWithFewerThanTwoPointsWritesNothing)
{
    TrailVertex out[2];
    for (TrailVertex& v : out)
        v.u = 7.0f;
    // The bounds differ from the point's 5, so adding that single point would move max.x and fail
    // the check.
    MinMaxBounds bounds{Vector3f(1, 1, 1), Vector3f(1, 1, 1)};
    TrailStripContext c = MakeContext(out, &bounds);
    Vector3f one[] = {Vector3f(5, 5, 5)};
    for (int count : {0, 1, -3})
    {
        EXPECT_EQ(BuildTrailStrip(c, one, count), 0) << count;
        EXPECT_EQ(out[0].u, 7.0f) << "untouched";
        EXPECT_EQ(out[1].u, 7.0f);
        EXPECT_EQ(bounds.max.x, 1.0f);
    }
}

TEST(GeometryTest, ColorTableSampling)
{
    PackedColor table[5] = {{0, 0, 0, 0}, {255, 255, 255, 255}, {10, 20, 30, 40}, {10, 20, 30, 40}, {1, 2, 3, 4}};
    EXPECT_EQ(SampleColorTable32(table, 0), table[0]);
    EXPECT_EQ(SampleColorTable32(table, 2 << 16), table[2]) << "f = 0 returns the entry exactly";
    // The entry index starts at bit 16 with the fraction below it. 128 << 8 is half of 1 << 16, so
    // 0 and 255 mix to 127.5, expected cut down to 127.
    PackedColor half = SampleColorTable32(table, (0 << 16) | (128 << 8));
    EXPECT_EQ(half, (PackedColor{127, 127, 127, 127}));
    EXPECT_EQ(SampleColorTable32(table, 4 << 16), table[4]);
}

TEST(GeometryTest, SegmentsBoundsAndOverlap)
{
    // No segments give inverted bounds, which can be merged with others without affecting them.
    MinMaxBounds empty = ComputeSegmentsBounds(nullptr, 0);
    EXPECT_EQ(empty.min.x, INFINITY);
    EXPECT_EQ(empty.max.z, -INFINITY);
    SegmentRecord segments[] = {{0, Vector3f(0, 0, 0), Vector3f(2, -1, 0)}, {0, Vector3f(-3, 4, 1), Vector3f(0, 0, 5)}};
    MinMaxBounds b = ComputeSegmentsBounds(segments, 2);
    // The extremes are spread over both ends: -3 and 4 come from the second segment's first point,
    // 5 from its other point, and -1 from the end of the first segment.
    EXPECT_EQ(b.min.x, -3.0f);
    EXPECT_EQ(b.min.y, -1.0f);
    EXPECT_EQ(b.max.y, 4.0f);
    EXPECT_EQ(b.max.z, 5.0f);

    // A box is a centre and half sizes: the second spans x 2 to 4 and meets the first segment's
    // end at 2, while the first spans 9 to 11 and is out of reach. A count of 1 leaves only that
    // far box.
    SegmentBox boxes[] = {{Vector3f(10, 0, 0), Vector3f(1, 1, 1)}, {Vector3f(3, 0, 0), Vector3f(1, 1, 1)}};
    EXPECT_TRUE(SegmentOverlapsAnyBox(segments[0], boxes, 2)) << "touching at x = 2 counts";
    EXPECT_FALSE(SegmentOverlapsAnyBox(segments[0], boxes, 1));
    EXPECT_FALSE(SegmentOverlapsAnyBox(segments[1], boxes, 2));
}

TEST(GeometryTest, HtmlColors)
{
    // Short forms double each digit, so the 8 in "#f008" becomes 0x88, or 136. Names ignore case.
    // Lengths other than 3, 4, 6 or 8 digits, bad digits and unlisted names fail and yield opaque
    // white.
    struct Case
    {
        const char* text;
        bool ok;
        PackedColor color;
    } cases[] = {
        {"#F00", true, {255, 0, 0, 255}},       {"#f008", true, {255, 0, 0, 136}},   {"#ff000080", true, {255, 0, 0, 128}},
        {"#123456", true, {0x12, 0x34, 0x56, 255}}, {"RED", true, {255, 0, 0, 255}}, {"LightBlue", true, {173, 216, 230, 255}},
        {"magenta", true, {255, 0, 255, 255}},  {"#12345", false, {255, 255, 255, 255}}, {"#GG0000", false, {255, 255, 255, 255}},
        {"#", false, {255, 255, 255, 255}},     {"#123456789", false, {255, 255, 255, 255}}, {"gray", false, {255, 255, 255, 255}},
        {"", false, {255, 255, 255, 255}},
    };
    for (const Case& c : cases)
    {
        // This start value matches no expected colour, so the failing cases also prove that the
        // output is written.
        PackedColor out{1, 2, 3, 4};
        EXPECT_EQ(ParseHtmlColor(c.text, out), c.ok) << c.text;
        EXPECT_EQ(out, c.color) << c.text;
    }
}

TEST(GeometryTest, FloatToHalf)
{
    HalfFloatTables t{};
    // The values sit on the format's edges: 65504 is the largest finite half and 65536 becomes
    // infinity; 2^-14 is the smallest normal, 2^-24 the smallest subnormal, and 2^-25 drops to 0.
    // Negative zero keeps its sign bit.
    struct Case
    {
        float value;
        uint16_t half;
    } cases[] = {{1.0f, 0x3C00}, {-2.0f, 0xC000}, {65536.0f, 0x7C00}, {std::ldexp(1.0f, -25), 0}, {std::ldexp(1.0f, -24), 0x0001},
                 {std::ldexp(1.0f, -14), 0x0400}, {0.0f, 0}, {-0.0f, 0x8000}, {INFINITY, 0x7C00}, {65504.0f, 0x7BFF}};
    for (const Case& c : cases)
        EXPECT_EQ(FloatToHalf(t, c.value), c.half) << c.value;
    // The tables started zeroed, so the conversions above must have built them.
    EXPECT_EQ(t.built, 1);
    // With the exponent bits full, an empty mantissa would mean infinity instead of NaN.
    EXPECT_NE(FloatToHalf(t, NAN) & 0x3FF, 0) << "NaN keeps mantissa bits";

    MatrixStack stack;
    EXPECT_EQ(stack.depth, 1);
    // A new stack already holds one matrix; a 1 on the diagonal shows it is not merely zeroed.
    EXPECT_EQ(stack.matrices[0].Get(2, 2), 1.0f);
}
}
