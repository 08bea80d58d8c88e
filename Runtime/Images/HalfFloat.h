// 16-bit float conversions through two tables built before main: one float bit pattern per half
// bit pattern, and a half base per float sign-and-exponent (the mantissa is shifted in, so
// narrowing truncates toward zero; values above the half range become infinity).
#pragma once

#include <cstdint>

// In a namespace of their own: the scripting layer has a global FloatToHalf of its own.
namespace Images
{
float HalfToFloat(uint16_t half);
uint16_t FloatToHalf(float value);
} // namespace Images
