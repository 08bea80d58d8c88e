#include "Runtime/Core/Hash/Crc32.h"

#include <cstring>

namespace
{
    // Table 0 is the standard byte table; tables 1-15 let sixteen bytes be folded per step
    // (the same result as one table step per byte, several times faster).
    struct CrcTables
    {
        uint32_t t[16][256];
        constexpr CrcTables() : t()
        {
            for (uint32_t i = 0; i < 256; ++i)
            {
                uint32_t c = i;
                for (int k = 0; k < 8; ++k)
                    c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
                t[0][i] = c;
            }
            for (int s = 1; s < 16; ++s)
                for (uint32_t i = 0; i < 256; ++i)
                    t[s][i] = (t[s - 1][i] >> 8) ^ t[0][t[s - 1][i] & 0xFF];
        }
    };
    constexpr CrcTables kTables;
}

uint32_t CrcUpdate(uint32_t crc, const void* data, size_t length)
{
    const uint8_t* p = static_cast<const uint8_t*>(data);
    const auto& t = kTables.t;
    while (length >= 16)
    {
        uint32_t w[4];
        std::memcpy(w, p, 16);
        w[0] ^= crc;
        crc = t[15][w[0] & 0xFF] ^ t[14][(w[0] >> 8) & 0xFF] ^ t[13][(w[0] >> 16) & 0xFF] ^ t[12][w[0] >> 24] ^
              t[11][w[1] & 0xFF] ^ t[10][(w[1] >> 8) & 0xFF] ^ t[9][(w[1] >> 16) & 0xFF] ^ t[8][w[1] >> 24] ^
              t[7][w[2] & 0xFF] ^ t[6][(w[2] >> 8) & 0xFF] ^ t[5][(w[2] >> 16) & 0xFF] ^ t[4][w[2] >> 24] ^
              t[3][w[3] & 0xFF] ^ t[2][(w[3] >> 8) & 0xFF] ^ t[1][(w[3] >> 16) & 0xFF] ^ t[0][w[3] >> 24];
        p += 16;
        length -= 16;
    }
    while (length-- > 0)
        crc = (crc >> 8) ^ t[0][(crc ^ *p++) & 0xFF];
    return crc;
}
