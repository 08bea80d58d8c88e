#include "Runtime/Core/Hash/Crc32.h"

#include <cstring>

namespace
{
    // Table 0 is the standard byte table; tables 1-7 let eight bytes be folded per step
    // (the same result as one table step per byte, several times faster).
    struct CrcTables
    {
        uint32_t t[8][256];
        constexpr CrcTables() : t()
        {
            for (uint32_t i = 0; i < 256; ++i)
            {
                uint32_t c = i;
                for (int k = 0; k < 8; ++k)
                    c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
                t[0][i] = c;
            }
            for (int s = 1; s < 8; ++s)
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
    while (length >= 8)
    {
        uint32_t lo, hi;
        std::memcpy(&lo, p, 4);
        std::memcpy(&hi, p + 4, 4);
        lo ^= crc;
        crc = t[7][lo & 0xFF] ^ t[6][(lo >> 8) & 0xFF] ^ t[5][(lo >> 16) & 0xFF] ^ t[4][lo >> 24] ^
              t[3][hi & 0xFF] ^ t[2][(hi >> 8) & 0xFF] ^ t[1][(hi >> 16) & 0xFF] ^ t[0][hi >> 24];
        p += 8;
        length -= 8;
    }
    while (length-- > 0)
        crc = (crc >> 8) ^ t[0][(crc ^ *p++) & 0xFF];
    return crc;
}
