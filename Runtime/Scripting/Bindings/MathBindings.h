// Internal calls of the managed math types: Mathf, Quaternion, Matrix4x4, Bounds, AnimationCurve,
// Gradient, RectOffset, LayerMask and Hash128 (the start-up list registers them). Also the
// table-driven float-to-half conversion the texture converters use.
#pragma once

#include <cstdint>

void RegisterMathInternalCalls();

// Float to IEEE half: mantissa truncated (not rounded), too large gives infinity, too small a
// signed zero, NaN and infinity keep their class. Thread-safe (the tables are built once).
uint16_t FloatToHalf(float value);

// The engine's 2D gradient noise (improved Perlin noise in the z = 0 plane), about -0.7..0.8.
float PerlinNoise2D(float x, float y);
