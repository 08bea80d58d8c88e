/*
 * Expands 16-bit triangle strips into triangle lists of either index width, and turns a list back
 * into a strip. Appending counts the surviving triangles, grows the output by that many, then
 * writes into the new tail, so the counting and writing loops must keep the same degenerate test.
 */
#include "Runtime/Meshes/IndexStrips.h"

#include "Runtime/Meshes/StripBuilder.h"

namespace
{
template<class T>
void WriteStrip(const uint16_t* s, size_t n, T* dest)
{
    // The strip 0 1 2 3 gives 0 1 2 at j = 0 and 2 1 3 at j = 1. Testing j + 2 < n, not j < n - 2,
    // keeps a count below two from wrapping.
    for (size_t j = 0; j + 2 < n; ++j)
    {
        const uint16_t a = s[j], b = s[j + 1], c = s[j + 2];
        if (a == b || a == c || b == c)
            continue;
        if ((j & 1) == 0)
        {
            *dest++ = a;
            *dest++ = b;
        }
        else
        {
            *dest++ = b;
            *dest++ = a;
        }
        *dest++ = c;
    }
}

template<class T>
void Append(const uint16_t* strip, size_t count, dynamic_array<T>& out)
{
    const size_t old = out.size();
    out.resize_initialized(old + 3 * size_t(CountStripTriangles(strip, count)), T(0));
    WriteStrip(strip, count, out.data() + old);
}
} // namespace

int CountStripTriangles(const uint16_t* s, size_t n)
{
    int triangles = 0;
    for (size_t j = 0; j + 2 < n; ++j)
        if (s[j] != s[j + 1] && s[j] != s[j + 2] && s[j + 1] != s[j + 2])
            ++triangles;
    return triangles;
}

void WriteStripTriangles16(const uint16_t* strip, size_t count, uint16_t* dest) { WriteStrip(strip, count, dest); }
void WriteStripTriangles32(const uint16_t* strip, size_t count, uint32_t* dest) { WriteStrip(strip, count, dest); }
void DestripifyAppend16(const uint16_t* strip, size_t count, dynamic_array<uint16_t>& out) { Append(strip, count, out); }
void DestripifyAppend32(const uint16_t* strip, size_t count, dynamic_array<uint32_t>& out) { Append(strip, count, out); }

bool Stripify(const uint32_t* indices, size_t count, dynamic_array<uint32_t>& out)
{
    out.clear();
    if (count == 0)
        return false;
    StripBuilder builder;
    StripResult result;
    // The division drops a trailing partial triangle, so one or two indices reach the builder as
    // zero triangles.
    if (!builder.Init(indices, uint32_t(count / 3)) || !builder.Compute(result) || result.count != 1)
        return false;
    dynamic_array<uint32_t> exact(kMemDynamicArray);
    exact.reserve(result.lengths[0]);
    for (uint32_t i = 0; i < result.lengths[0]; ++i)
        exact.push_back(result.indices[i]);
    out = std::move(exact);
    return true;
}
