// Kit data files written by hand from the format table in README.md, for the kit's tests, the
// GI manager's tests and the fuzz seeds.
#pragma once

#include <array>

#include <cstdint>
#include <cstring>
#include <vector>

namespace GISolverFiles
{
// Byte buffer that only grows at its end. The methods return the writer itself, so chained calls
// read in file order, and nothing is padded or aligned between values.
struct Writer
{
    std::vector<uint8_t> bytes;
    // Copies the value in the host's byte order. T sets how many bytes go out, so callers name it
    // where the argument's own type is wider: Put<uint16_t>(0) adds 2 bytes, Put(0) adds 4.
    template<class T> Writer& Put(T v)
    {
        uint8_t raw[sizeof(T)];
        std::memcpy(raw, &v, sizeof(T));
        bytes.insert(bytes.end(), raw, raw + sizeof(T));
        return *this;
    }
    Writer& Raw(const void* p, size_t n)
    {
        const uint8_t* b = static_cast<const uint8_t*>(p);
        bytes.insert(bytes.end(), b, b + n);
        return *this;
    }
    Writer& Zeros(size_t n)
    {
        bytes.insert(bytes.end(), n, 0);
        return *this;
    }
    // Writes an 8-byte header (type, two zero bytes, payload length), then the payload. Block({9,
    // 9, 9}) adds 11 bytes, and an empty payload still adds its 8-byte header.
    Writer& Block(const std::vector<uint8_t>& data, uint16_t type = 0)
    {
        Put<uint16_t>(type).Put<uint16_t>(0).Put<int32_t>(int32_t(data.size()));
        return Raw(data.data(), data.size());
    }
};

inline std::vector<uint8_t> Floats(std::initializer_list<float> values)
{
    Writer w;
    for (float v : values)
        w.Put(v);
    return w.bytes;
}

// Points (position, normal) as the input workspace stores them.
struct Point
{
    float position[3];
    float normal[3];
};

// The tag, version and id take 24 bytes, so block 0 has its length at offset 28 and its point
// count at 32. Tests corrupt single bytes by these offsets, so a change to the layout must move
// them too.
inline std::vector<uint8_t> InputWorkspace(const std::vector<Point>& points, uint8_t idByte = 1, uint32_t version = 16)
{
    Writer block0;
    block0.Put<uint32_t>(uint32_t(points.size()));
    for (const Point& p : points)
        block0.Raw(&p, sizeof(Point));
    Writer w;
    w.Put<uint32_t>(0xAD105174u).Put<uint32_t>(version);
    for (int i = 0; i < 16; ++i)
        w.Put<uint8_t>(i == 0 ? idByte : 0);
    w.Block(block0.bytes);
    // Empty blocks still need their headers to bring the file to five blocks.
    for (int i = 1; i < 5; ++i)
        w.Block({});
    return w.bytes;
}

// texelPoints: width x height point indices; materials: point count x 4 floats or empty.
inline std::vector<uint8_t> SystemCore(uint32_t width, uint32_t height, uint32_t pointCount, const std::vector<int32_t>& texelPoints,
                                       const std::vector<float>& materials = {}, const std::vector<uint8_t>& skipped = {1, 2, 3})
{
    // Sizes are not checked against each other, which lets tests build mismatches: a 2 x 2 output
    // with two texels stores 8 bytes of indices where 16 belong.
    Writer w;
    w.Put<uint32_t>(0xAD105174u).Put<uint32_t>(36);
    w.Zeros(16).Put(width).Put(height).Put(pointCount).Zeros(20);
    Writer texels;
    for (int32_t t : texelPoints)
        texels.Put(t);
    w.Block(texels.bytes);
    w.Block(skipped); // block 1: never kept
    Writer m;
    for (float f : materials)
        m.Put(f);
    w.Block(m.bytes);
    w.Block(skipped); // block 3: kept only with mask bit 0
    return w.bytes;
}

// Has no tag or version: the byte count comes first, so two weights give the number 8 and 8 bytes
// of floats.
inline std::vector<uint8_t> Visibility(const std::vector<float>& weights)
{
    Writer w;
    w.Put<int32_t>(int32_t(weights.size() * 4));
    for (float f : weights)
        w.Put(f);
    return w.bytes;
}

// Block 2: the material count, then (optionally) one 32-byte identity per material.
inline std::vector<uint8_t> MaterialData(const std::vector<uint32_t>& ids, uint32_t materialCount,
                                         const std::vector<std::array<uint8_t, 32>>& identities = {})
{
    Writer w;
    w.Put<uint32_t>(0xAD105174u).Put<uint32_t>(11).Zeros(16);
    w.Block({9, 9, 9});
    Writer idBlock;
    // This count comes from the list itself, while materialCount is written as given, so an id can
    // be out of range on purpose.
    idBlock.Put<uint32_t>(uint32_t(ids.size()));
    for (uint32_t id : ids)
        idBlock.Put(id);
    w.Block(idBlock.bytes);
    Writer count;
    count.Put(materialCount);
    for (const std::array<uint8_t, 32>& identity : identities)
        for (uint8_t b : identity)
            count.Put(b);
    w.Block(count.bytes);
    return w.bytes;
}

// The probe count is written twice, in the fixed part and as the payload of block 0.
inline std::vector<uint8_t> ProbeSetCore(uint32_t probeCount)
{
    Writer w;
    w.Put<uint32_t>(0xAD105174u).Put<uint32_t>(29).Zeros(16).Put(probeCount).Zeros(108);
    Writer count;
    count.Put(probeCount);
    w.Block(count.bytes);
    for (int i = 1; i < 6; ++i)
        w.Block({});
    return w.bytes;
}

inline std::vector<uint8_t> RGBXTexture(uint32_t width, uint32_t height)
{
    Writer w;
    w.Raw("RTEX", 4).Raw("BODY", 4).Put(width).Put(height).Put<uint32_t>(0).Put<uint32_t>(0);
    // Each texel holds its own index under a top byte of 0xFF, so a reader's order can be checked:
    // the last texel of a 3 x 2 image is 0xFF000005.
    for (uint32_t i = 0; i < width * height; ++i)
        w.Put<uint32_t>(0xFF000000u | i);
    return w.bytes;
}
}
