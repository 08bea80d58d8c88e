#include "Runtime/Core/Hash/Crc32.h"

#include <cstring>
#include <immintrin.h>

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

namespace
{
    uint32_t CrcUpdateTables(uint32_t crc, const uint8_t* p, size_t length);

    inline __m128i Load(const uint8_t* q) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(q)); }

    // x * (distance constants) + next: one 128-bit lane moved ahead by the constants' distance.
    __attribute__((target("pclmul,sse4.1"))) inline __m128i Fold(__m128i x, __m128i k, __m128i next)
    {
        return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11)), next);
    }

    // Carry-less multiply folding: four 128-bit lanes are folded 512 bits ahead, then into one,
    // then reduced to 32 bits (Barrett). The constants are x^(n) mod P for the fold distances,
    // bit-reflected like the polynomial. Needs length >= 64; returns the bytes left over (< 16)
    // to the table loop.
    __attribute__((target("pclmul,sse4.1"))) uint32_t CrcFold(uint32_t crc, const uint8_t*& p, size_t& length)
    {
        const __m128i k1k2 = _mm_set_epi64x(0x1c6e41596, 0x154442bd4);
        const __m128i k3k4 = _mm_set_epi64x(0x0ccaa009e, 0x1751997d0);
        const __m128i k5 = _mm_set_epi64x(0, 0x163cd6124);
        const __m128i poly = _mm_set_epi64x(0x1f7011641, 0x1db710641);
        const __m128i mask32 = _mm_set_epi32(0, 0, 0, -1);

        __m128i x1 = _mm_xor_si128(Load(p), _mm_cvtsi32_si128(static_cast<int>(crc)));
        __m128i x2 = Load(p + 16);
        __m128i x3 = Load(p + 32);
        __m128i x4 = Load(p + 48);
        p += 64;
        length -= 64;
        while (length >= 64)
        {
            x1 = Fold(x1, k1k2, Load(p));
            x2 = Fold(x2, k1k2, Load(p + 16));
            x3 = Fold(x3, k1k2, Load(p + 32));
            x4 = Fold(x4, k1k2, Load(p + 48));
            p += 64;
            length -= 64;
        }
        x1 = Fold(x1, k3k4, x2);
        x1 = Fold(x1, k3k4, x3);
        x1 = Fold(x1, k3k4, x4);
        while (length >= 16)
        {
            x1 = Fold(x1, k3k4, Load(p));
            p += 16;
            length -= 16;
        }
        // 128 -> 64 bits, then 96 -> 64, then Barrett reduction to 32.
        x1 = _mm_xor_si128(_mm_clmulepi64_si128(x1, k3k4, 0x10), _mm_srli_si128(x1, 8));
        x1 = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(x1, mask32), k5, 0x00), _mm_srli_si128(x1, 4));
        __m128i t = _mm_clmulepi64_si128(_mm_and_si128(x1, mask32), poly, 0x10);
        t = _mm_clmulepi64_si128(_mm_and_si128(t, mask32), poly, 0x00);
        return static_cast<uint32_t>(_mm_extract_epi32(_mm_xor_si128(x1, t), 1));
    }

    const bool kHaveClmul = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
    }();
}

uint32_t CrcUpdate(uint32_t crc, const void* data, size_t length)
{
    const uint8_t* p = static_cast<const uint8_t*>(data);
    // Below a few blocks the tables win (the fold's reduction costs about as much as 64 bytes).
    if (length >= 128 && kHaveClmul)
        crc = CrcFold(crc, p, length);
    return CrcUpdateTables(crc, p, length);
}

namespace
{
uint32_t CrcUpdateTables(uint32_t crc, const uint8_t* p, size_t length)
{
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
}
