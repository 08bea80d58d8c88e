#include "Runtime/Textures/ATCDecoder.h"

#include <algorithm>

namespace Textures
{
namespace
{
inline int Widen5(int v) { return (v << 3) | (v >> 2); }
inline int Widen6(int v) { return (v << 2) | (v >> 4); }

// Colour block: colour 0 as RGB 5-5-5 with the method flag in bit 15, colour 1 as RGB 5-6-5,
// then 2-bit indices, texel (x, y) at bit 2 (4y + x). Method 0 mixes the two at 3/8 and 5/8;
// method 1 gives black, colour 0 less a quarter of colour 1, colour 0 and colour 1.
void DecodeColour(const uint8_t* p, uint8_t out[16][4])
{
    const int c0 = p[0] | p[1] << 8, c1 = p[2] | p[3] << 8;
    const uint32_t indices = uint32_t(p[4]) | uint32_t(p[5]) << 8 | uint32_t(p[6]) << 16 | uint32_t(p[7]) << 24;
    const int a[3] = {Widen5((c0 >> 10) & 31), Widen5((c0 >> 5) & 31), Widen5(c0 & 31)};
    const int b[3] = {Widen5((c1 >> 11) & 31), Widen6((c1 >> 5) & 63), Widen5(c1 & 31)};
    int colours[4][3];
    for (int c = 0; c < 3; ++c)
    {
        if (c0 & 0x8000)
        {
            colours[0][c] = 0;
            colours[1][c] = std::max(0, a[c] - b[c] / 4);
            colours[2][c] = a[c];
        }
        else
        {
            colours[0][c] = a[c];
            colours[1][c] = (5 * a[c] + 3 * b[c]) / 8;
            colours[2][c] = (3 * a[c] + 5 * b[c]) / 8;
        }
        colours[3][c] = b[c];
    }
    for (int i = 0; i < 16; ++i)
    {
        const int* colour = colours[(indices >> (2 * i)) & 3];
        out[i][0] = uint8_t(colour[0]);
        out[i][1] = uint8_t(colour[1]);
        out[i][2] = uint8_t(colour[2]);
        out[i][3] = 255;
    }
}

// Alpha block: two end points, then 3-bit indices (texel i at bit 3i of the next 48 bits).
// End point 0 above end point 1 gives six mixed steps, otherwise four and then 0 and 255.
void DecodeAlpha(const uint8_t* p, uint8_t out[16][4])
{
    const int a0 = p[0], a1 = p[1];
    uint64_t bits = 0;
    for (int i = 0; i < 6; ++i)
        bits |= uint64_t(p[2 + i]) << (8 * i);
    int values[8] = {a0, a1, 0, 0, 0, 0, 0, 255};
    if (a0 > a1)
        for (int k = 2; k < 8; ++k)
            values[k] = ((8 - k) * a0 + (k - 1) * a1) / 7;
    else
        for (int k = 2; k < 6; ++k)
            values[k] = ((6 - k) * a0 + (k - 1) * a1) / 5;
    for (int i = 0; i < 16; ++i)
        out[i][3] = uint8_t(values[(bits >> (3 * i)) & 7]);
}
} // namespace

bool DecodeATC(uint8_t* dest, const uint8_t* src, size_t srcSize, int width, int height, int destWidth, int destHeight,
               bool withAlpha)
{
    if (dest == nullptr || src == nullptr || width <= 0 || height <= 0 || destWidth <= 0 || destHeight <= 0)
        return false;
    const int blockBytes = withAlpha ? 16 : 8;
    const int blocksX = (width + 3) / 4, blocksY = (height + 3) / 4;
    if (uint64_t(blocksX) * uint64_t(blocksY) * uint64_t(blockBytes) > srcSize)
        return false;
    for (int by = 0; by < blocksY; ++by)
        for (int bx = 0; bx < blocksX; ++bx)
        {
            const uint8_t* p = src + (size_t(by) * blocksX + bx) * blockBytes;
            uint8_t texels[16][4];
            DecodeColour(withAlpha ? p + 8 : p, texels);
            if (withAlpha)
                DecodeAlpha(p, texels);
            const int columns = std::min({4, destWidth - 4 * bx, width - 4 * bx}), rows = std::min({4, destHeight - 4 * by, height - 4 * by});
            for (int y = 0; y < rows; ++y)
                for (int x = 0; x < columns; ++x)
                    std::copy(texels[y * 4 + x], texels[y * 4 + x] + 4, dest + (size_t(4 * by + y) * destWidth + size_t(4 * bx + x)) * 4);
        }
    return true;
}
} // namespace Textures
