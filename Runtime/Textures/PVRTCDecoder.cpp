#include "Runtime/Textures/PVRTCDecoder.h"

#include <algorithm>
#include <vector>

// Each 64-bit block holds a 32-bit modulation word (first) and a 32-bit colour word with two
// low-resolution colours A and B. A texel's A and B are the bilinear blend of the four nearest
// block centres (the grid wraps), and its modulation weight w (in eighths) mixes them.
namespace Textures
{
namespace
{
// Colour channels at 5 bits, alpha at 4 bits.
struct LowColour
{
    int c[4];
};

inline uint32_t ReadLE32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
inline int Widen4To5(int v) { return (v << 1) | (v >> 3); }
inline int Widen3To5(int v) { return (v << 2) | (v >> 1); }

LowColour ColourA(uint32_t w)
{
    if (w & 0x8000u) // opaque: RGB 5-5-4
        return {{int(w >> 10) & 31, int(w >> 5) & 31, Widen4To5(int(w >> 1) & 15), 15}};
    // translucent: ARGB 3-4-4-3
    return {{Widen4To5(int(w >> 8) & 15), Widen4To5(int(w >> 4) & 15), Widen3To5(int(w >> 1) & 7), (int(w >> 12) & 7) << 1}};
}

LowColour ColourB(uint32_t w)
{
    if (w & 0x80000000u) // opaque: RGB 5-5-5
        return {{int(w >> 26) & 31, int(w >> 21) & 31, int(w >> 16) & 31, 15}};
    // translucent: ARGB 3-4-4-4
    return {{Widen4To5(int(w >> 24) & 15), Widen4To5(int(w >> 20) & 15), Widen4To5(int(w >> 16) & 15), (int(w >> 28) & 7) << 1}};
}

// Morton index of a block: y bits in the even positions, x bits in the odd ones, up to the
// smaller grid side; the longer side's remaining high bits above them.
uint32_t BlockIndex(uint32_t gridW, uint32_t gridH, uint32_t x, uint32_t y)
{
    const uint32_t smaller = std::min(gridW, gridH);
    uint32_t index = 0, shift = 0;
    for (uint32_t bit = 1; bit < smaller; bit <<= 1, ++shift)
    {
        if (y & bit)
            index |= 1u << (2 * shift);
        if (x & bit)
            index |= 1u << (2 * shift + 1);
    }
    const uint32_t rest = gridH < gridW ? x : y;
    return index | ((rest >> shift) << (2 * shift));
}

const int kWeights[4] = {0, 3, 5, 8};
const int kPunchWeights[4] = {0, 4, 4, 8};
enum { kStored = 0, kBothAxes = 1, kHorizontal = 2, kVertical = 3 };
} // namespace

bool DecodePVRTC(uint8_t* dest, const uint8_t* src, size_t srcSize, int width, int height, int destWidth, int destHeight,
                 bool twoBitsPerTexel)
{
    if (dest == nullptr || src == nullptr || width <= 0 || height <= 0 || destWidth <= 0 || destHeight <= 0)
        return false;
    const int blockW = twoBitsPerTexel ? 8 : 4, blockH = 4;
    const int gridW = std::max(width / blockW, 2), gridH = std::max(height / blockH, 2);
    const int areaW = gridW * blockW, areaH = gridH * blockH;
    if (areaW < width || areaH < height || uint64_t(gridW) * uint64_t(gridH) * 8 > srcSize)
        return false;

    // Every block's place in the source, checked before anything is written.
    std::vector<uint32_t> blockAt(size_t(gridW) * gridH);
    for (int by = 0; by < gridH; ++by)
        for (int bx = 0; bx < gridW; ++bx)
        {
            const uint32_t index = BlockIndex(uint32_t(gridW), uint32_t(gridH), uint32_t(bx), uint32_t(by));
            if (uint64_t(index) * 8 + 8 > srcSize)
                return false;
            blockAt[size_t(by) * gridW + bx] = index;
        }
    // The slot of a block in the grid, the coordinates wrapping around; and its bytes.
    auto blockSlot = [&](int bx, int by) { return size_t((by + gridH) % gridH) * gridW + size_t((bx + gridW) % gridW); };
    auto block = [&](int bx, int by) { return src + size_t(blockAt[blockSlot(bx, by)]) * 8; };
    // Both low-resolution colours of every block, unpacked once.
    std::vector<LowColour> lowA(size_t(gridW) * gridH), lowB(size_t(gridW) * gridH);
    for (int by = 0; by < gridH; ++by)
        for (int bx = 0; bx < gridW; ++bx)
        {
            const uint32_t colourWord = ReadLE32(block(bx, by) + 4);
            lowA[size_t(by) * gridW + bx] = ColourA(colourWord);
            lowB[size_t(by) * gridW + bx] = ColourB(colourWord);
        }

    // Per texel: the weight in eighths (or, for 2-bit texels left out of a block, how to make
    // it from its neighbours), and whether alpha is punched out.
    const size_t texels = size_t(areaW) * areaH;
    std::vector<uint8_t> weight(texels), fill(texels, kStored), punch(texels, 0);
    for (int by = 0; by < gridH; ++by)
        for (int bx = 0; bx < gridW; ++bx)
        {
            const uint8_t* p = block(bx, by);
            uint32_t bits = ReadLE32(p);
            const bool modeBit = (ReadLE32(p + 4) & 1) != 0;
            auto at = [&](int x, int y) { return size_t(by * blockH + y) * areaW + size_t(bx * blockW + x); };
            if (!twoBitsPerTexel)
            {
                for (int i = 0; i < 16; ++i, bits >>= 2)
                {
                    const int v = int(bits & 3);
                    weight[at(i & 3, i >> 2)] = uint8_t(modeBit ? kPunchWeights[v] : kWeights[v]);
                    punch[at(i & 3, i >> 2)] = uint8_t(modeBit && v == 2);
                }
                continue;
            }
            if (!modeBit)
            {
                for (int i = 0; i < 32; ++i, bits >>= 1)
                    weight[at(i & 7, i >> 3)] = uint8_t(bits & 1 ? 8 : 0);
                continue;
            }
            // Checkerboard: 2-bit values for the texels with even x + y. When bit 0 is set the
            // centre texel's low bit chooses horizontal-only or vertical-only filling and its
            // high bit stands for both of its bits; bit 0 itself then copies bit 1.
            int mode = kBothAxes;
            if (bits & 1)
            {
                mode = (bits & (1u << 20)) ? kVertical : kHorizontal;
                bits = (bits & (1u << 21)) ? (bits | (1u << 20)) : (bits & ~(1u << 20));
            }
            bits = (bits & 2) ? (bits | 1) : (bits & ~1u);
            for (int y = 0; y < 4; ++y)
                for (int x = 0; x < 8; ++x)
                {
                    if (((x ^ y) & 1) == 0)
                    {
                        weight[at(x, y)] = uint8_t(kWeights[bits & 3]);
                        bits >>= 2;
                    }
                    else
                        fill[at(x, y)] = uint8_t(mode);
                }
        }
    if (twoBitsPerTexel)
    {
        // Left-out texels average their stored neighbours (always of the other parity).
        std::vector<uint8_t> filled(weight);
        auto w = [&](int x, int y) { return int(weight[size_t((y + areaH) % areaH) * areaW + size_t((x + areaW) % areaW)]); };
        for (int y = 0; y < areaH; ++y)
            for (int x = 0; x < areaW; ++x)
            {
                const size_t i = size_t(y) * areaW + x;
                if (fill[i] == kBothAxes)
                    filled[i] = uint8_t((w(x, y - 1) + w(x, y + 1) + w(x - 1, y) + w(x + 1, y) + 2) / 4);
                else if (fill[i] == kHorizontal)
                    filled[i] = uint8_t((w(x - 1, y) + w(x + 1, y) + 1) / 2);
                else if (fill[i] == kVertical)
                    filled[i] = uint8_t((w(x, y - 1) + w(x, y + 1) + 1) / 2);
            }
        weight.swap(filled);
    }

    const int rows = std::min(height, destHeight), columns = std::min(width, destWidth);
    for (int y = 0; y < rows; ++y)
    {
        const int v = y - blockH / 2;
        const int by = v >= 0 ? v / blockH : -1;
        const int fy = v - by * blockH;
        for (int x = 0; x < columns; ++x)
        {
            const int u = x - blockW / 2;
            const int bx = u >= 0 ? u / blockW : -1;
            const int fx = u - bx * blockW;
            const size_t corners[4] = {blockSlot(bx, by), blockSlot(bx + 1, by), blockSlot(bx, by + 1), blockSlot(bx + 1, by + 1)};
            const int k[4] = {(blockW - fx) * (blockH - fy), fx * (blockH - fy), (blockW - fx) * fy, fx * fy};
            int a[4] = {0, 0, 0, 0}, b[4] = {0, 0, 0, 0};
            for (int n = 0; n < 4; ++n)
                for (int c = 0; c < 4; ++c)
                {
                    a[c] += k[n] * lowA[corners[n]].c[c];
                    b[c] += k[n] * lowB[corners[n]].c[c];
                }
            // The sums are the low colours times 16 (4x4 blocks) or 32 (8x4); widening repeats
            // the top bits, as from 5 (or 4) bits to 8.
            auto widen = [&](int s, bool alpha) {
                if (twoBitsPerTexel)
                    return alpha ? (s >> 5) + (s >> 1) : (s >> 7) + (s >> 2);
                return alpha ? (s >> 4) + s : (s >> 6) + (s >> 1);
            };
            const size_t i = size_t(y) * areaW + x;
            const int m = weight[i];
            uint8_t* out = dest + (size_t(y) * destWidth + x) * 4;
            for (int c = 0; c < 4; ++c)
                out[c] = uint8_t((widen(a[c], c == 3) * (8 - m) + widen(b[c], c == 3) * m) / 8);
            if (punch[i])
                out[3] = 0;
        }
    }
    return true;
}
} // namespace Textures
