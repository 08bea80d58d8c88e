// 16-bit float conversions through two tables built before main: one float bit pattern per half
// bit pattern, and a half base per float sign-and-exponent for the common exponents. Narrowing
// rounds to nearest (ties away from zero); values above 65504 become infinity.
#pragma once

#include <cstdint>

// In a namespace of their own: the scripting layer has a global FloatToHalf of its own.
namespace Images
{
float HalfToFloat(uint16_t half);
uint16_t FloatToHalf(float value);
} // namespace Images
