// Conversions of one colour channel between gamma (sRGB) and linear space. Values above 1 use a
// plain power curve; NaN passes through.
#pragma once

#include <cmath>

inline float GammaToLinearSpace(float v)
{
    if (v <= 0.04045f)
        return v / 12.92f;
    if (v < 1.0f)
        return std::pow((v + 0.055f) / 1.055f, 2.4f);
    if (v == 1.0f)
        return 1.0f;
    if (v > 1.0f)
        return std::pow(v, 2.2f);
    return v; // NaN
}

inline float LinearToGammaSpace(float v)
{
    if (v <= 0.0f)
        return 0.0f;
    if (v <= 0.0031308f)
        return v * 12.92f;
    if (v < 1.0f)
        return 1.055f * std::pow(v, 0.4166667f) - 0.055f;
    if (v == 1.0f)
        return 1.0f;
    if (v > 1.0f)
        return std::pow(v, 0.45454547f);
    return v; // NaN
}
