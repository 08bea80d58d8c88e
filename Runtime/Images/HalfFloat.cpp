#include "Runtime/Images/HalfFloat.h"

#include <cfenv>
#include <cstring>

namespace
{
struct HalfConversionTables
{
    uint32_t halfToFloat[65536];
    uint16_t floatToHalfBase[512];

    HalfConversionTables()
    {
        for (uint32_t h = 0; h < 65536; ++h)
        {
            const uint32_t sign = (h & 0x8000u) << 16;
            const uint32_t exponent = (h >> 10) & 0x1F;
            uint32_t mantissa = h & 0x3FF;
            uint32_t bits;
            if (exponent == 0)
            {
                if (mantissa == 0)
                    bits = sign;
                else
                {
                    // Denormal: normalise into a float exponent.
                    int e = -1;
                    do
                    {
                        ++e;
                        mantissa <<= 1;
                    } while ((mantissa & 0x400) == 0);
                    bits = sign | uint32_t(127 - 15 - e) << 23 | (mantissa & 0x3FF) << 13;
                }
            }
            else if (exponent == 31)
                bits = sign | 0x7F800000u | mantissa << 13;
            else
                bits = sign | (exponent + 127 - 15) << 23 | mantissa << 13;
            halfToFloat[h] = bits;
        }
        // The common exponents (normal halves from 2^-14 to 2^15): sign | exponent; 0 sends the
        // conversion to the slow path.
        for (int i = 0; i < 256; ++i)
        {
            const uint16_t base = i >= 113 && i <= 141 ? uint16_t((i - 112) << 10) : 0;
            floatToHalfBase[i] = base;
            floatToHalfBase[i | 0x100] = base != 0 ? uint16_t(base | 0x8000) : 0;
        }
    }
};

const HalfConversionTables s_Tables;
} // namespace

float Images::HalfToFloat(uint16_t half)
{
    float f;
    std::memcpy(&f, &s_Tables.halfToFloat[half], 4);
    return f;
}

// Rounds to nearest, ties away from zero; the largest finite result is 65504.
uint16_t Images::FloatToHalf(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    const uint32_t index = bits >> 23;
    const uint32_t m = bits & 0x7FFFFF;
    if (const uint16_t base = s_Tables.floatToHalfBase[index])
        return uint16_t(base + ((m + 0x1000) >> 13));
    const uint32_t sign = (bits >> 16) & 0x8000;
    const uint32_t e = index & 0xFF;
    if ((bits & 0x7FFFFFFF) == 0)
        return 0;
    if (e < 102)
        return uint16_t(sign);
    if (e <= 112)
    {
        const uint32_t v = (m | 0x800000) >> (113 - e);
        return uint16_t(sign | ((v >> 13) + ((v >> 12) & 1)));
    }
    if (e == 255)
    {
        // A NaN whose payload sits below the kept bits stays a NaN rather than becoming infinity.
        uint32_t payload = m >> 13;
        if (m != 0 && payload == 0)
            payload = 0x200;
        return uint16_t(sign | 0x7C00 | payload);
    }
    const uint32_t rounded = m + 0x1000;
    const uint32_t exponent = e - 112 + (rounded >> 23);
    if (exponent >= 31)
    {
        // Too large for a half: infinity, with the overflow a float narrowing would signal.
        std::feraiseexcept(FE_OVERFLOW);
        return uint16_t(sign | 0x7C00);
    }
    return uint16_t(sign | exponent << 10 | ((rounded & 0x7FFFFF) >> 13));
}
