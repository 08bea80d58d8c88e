#include "Runtime/Images/HalfFloat.h"

#include <cstring>

namespace
{
struct HalfConversionTables
{
    uint32_t halfToFloat[65536];
    uint16_t floatToHalfBase[512];
    uint8_t floatToHalfShift[512];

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
        for (int i = 0; i < 256; ++i)
        {
            const int e = i - 127;
            uint16_t base;
            uint8_t shift;
            if (e < -24)
            {
                base = 0;
                shift = 24;
            }
            else if (e < -14)
            {
                base = uint16_t(0x0400 >> (-e - 14));
                shift = uint8_t(-e - 1);
            }
            else if (e <= 15)
            {
                base = uint16_t((e + 15) << 10);
                shift = 13;
            }
            else if (e < 128)
            {
                base = 0x7C00;
                shift = 24;
            }
            else
            {
                base = 0x7C00;
                shift = 13;
            }
            floatToHalfBase[i] = base;
            floatToHalfBase[i | 0x100] = uint16_t(base | 0x8000);
            floatToHalfShift[i] = floatToHalfShift[i | 0x100] = shift;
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

uint16_t Images::FloatToHalf(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    const uint32_t index = bits >> 23;
    uint32_t half = s_Tables.floatToHalfBase[index] + ((bits & 0x7FFFFF) >> s_Tables.floatToHalfShift[index]);
    // A NaN whose payload sits below the kept bits must stay a NaN, not become infinity.
    if ((index & 0xFF) == 0xFF && (bits & 0x7FFFFF) != 0 && (half & 0x3FF) == 0)
        half |= 0x200;
    return uint16_t(half);
}
