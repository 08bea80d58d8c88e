// Hashes that tell the GI manager whether what feeds the solver changed since the last frame:
// values quantised to thousandths, so changes below that do not count.
#pragma once

#include <cstdint>

#include "Runtime/Core/Hash/Hash128.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Vector3.h"

// trunc(v x 1000 + 0.5) as a signed 32-bit value (0 for NaN, clamped at the ends).
int32_t QuantiseForGI(float v);
Hash128 HashMatrixQuantised(const Matrix4x4f& m);
Hash128 HashVectorQuantised(const Vector3f& v);
class Material;
// What of a material feeds the solver: its saved texture scales and offsets, floats and colours
// (by property name, in any order), its GI flags and its keywords; (0, 0) for null. Texture
// references themselves do not count.
Hash128 HashMaterialForGI(const Material* material);
