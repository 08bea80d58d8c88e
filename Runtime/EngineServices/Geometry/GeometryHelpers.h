// Small numeric helpers that live beside the managers: barycentric coordinates (light-probe
// interpolation), the camera-facing strip of trail renderers and its packed colour-table lookup,
// the matrix stacks of the immediate-mode drawing interface, segment bounds and overlap tests
// (batched raycasts), the HTML colour parser of rich text and the float-to-half tables. They own
// no state: the tables and stacks belong to their callers. Any thread.
#pragma once

#include <cstdint>

#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Vector3.h"

// Four bytes r, g, b, a; read as a little-endian 32-bit word red is the lowest byte.
struct PackedColor
{
    uint8_t r, g, b, a;
    uint32_t AsWord() const { return (uint32_t)r | ((uint32_t)g << 8) | ((uint32_t)b << 16) | ((uint32_t)a << 24); }
    static PackedColor FromWord(uint32_t w) { return PackedColor{(uint8_t)w, (uint8_t)(w >> 8), (uint8_t)(w >> 16), (uint8_t)(w >> 24)}; }
    bool operator==(const PackedColor& o) const { return AsWord() == o.AsWord(); }
};

// Barycentric (u, v, w) of p in the triangle, in the plane where its projection is largest. A
// degenerate triangle gives non-finite values.
Vector3f ComputeBarycentricCoordinates(const Vector3f& a, const Vector3f& b, const Vector3f& c, const Vector3f& p);

struct TrailVertex
{
    Vector3f position;
    PackedColor color;
    float u, v;
};
static_assert(sizeof(TrailVertex) == 24, "trail vertices are 24 bytes");

struct MinMaxBounds
{
    Vector3f min, max;
};

struct TrailStripContext
{
    TrailVertex* output;      // room for 2 x count vertices
    MinMaxBounds* bounds;     // grown by every point
    PackedColor colorTable[5];
    PackedColor startColor, endColor;
    Matrix4x4f toCamera;      // M
    Matrix4x4f fromCamera;    // N
    float startWidth, endWidth;
    bool useColorTable;
};

// Writes 2 x count vertices and grows the bounds; returns the number of vertices written. A strip
// needs two points: with fewer nothing is written and the bounds stay as they were.
int BuildTrailStrip(const TrailStripContext& context, const Vector3f* points, int count);

// Position in 16.16 fixed point; up to 262143 reads entries 0 to 4 of the five-entry table.
PackedColor SampleColorTable32(const PackedColor* table, uint32_t position);

struct SegmentRecord
{
    int32_t userData;
    Vector3f start, end;
};
struct SegmentBox
{
    Vector3f center, extents;
};
// Inverted infinite box for an empty list.
MinMaxBounds ComputeSegmentsBounds(const SegmentRecord* segments, int count);
bool SegmentOverlapsAnyBox(const SegmentRecord& segment, const SegmentBox* boxes, int count);

// "#rgb", "#rgba", "#rrggbb", "#rrggbbaa" or one of 22 colour names (ASCII case ignored). The out
// colour is all ones first, whatever the answer.
bool ParseHtmlColor(const char* text, PackedColor& out);

struct HalfFloatTables
{
    uint16_t base[256];
    uint8_t shift[256];
    uint8_t built;
};
void BuildFloatToHalfTables(HalfFloatTables& tables);
// Builds the tables on first use.
uint16_t FloatToHalf(HalfFloatTables& tables, float value);

struct MatrixStack
{
    Matrix4x4f matrices[16];
    int32_t depth;
    MatrixStack() : depth(1) { matrices[0].SetIdentity(); }
};
