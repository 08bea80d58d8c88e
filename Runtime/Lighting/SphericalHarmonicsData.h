// Spherical-harmonics lighting as stored and as lights are folded into it. The coefficient
// layout and arithmetic are the math module's SphericalHarmonicsL2; this adds its stored form
// ("SphericalHarmonicsL2": 27 floats "sh[ 0]" .. "sh[26]", 108 bytes) and the folding of one
// light into an object's block.
#pragma once

#include "Runtime/Math/SphericalHarmonicsL2.h"
#include "Runtime/Math/Vector3.h"

class SharedLightData;

// Same layout as SphericalHarmonicsL2, with the stored form.
struct StoredSphericalHarmonicsL2 : public SphericalHarmonicsL2
{
    StoredSphericalHarmonicsL2() = default;
    StoredSphericalHarmonicsL2(const SphericalHarmonicsL2& sh) : SphericalHarmonicsL2(sh) {}

    static const char* GetTypeString() { return "SphericalHarmonicsL2"; }
    static const char* FieldName(int i);
    template<class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        for (int i = 0; i < kFloatCount; ++i)
            transfer.Transfer(sh[i], FieldName(i));
    }
};
static_assert(sizeof(StoredSphericalHarmonicsL2) == 108, "108 bytes per stored block");

// Adds one light to the block of an object with bounding-box centre `center` and half-extents
// `extents`, scaled by weight: directional lights from their negated forward axis, others from
// their position with the engine's attenuation at the object's distance (or its size, when the
// object is larger than the light's range).
void AddLightToSH(const Vector3f& center, const Vector3f& extents, const SharedLightData& light,
                  SphericalHarmonicsL2& sh, float weight);
