// Third-order (nine-coefficient) spherical-harmonics lighting for three colour channels.
#pragma once

#include "Runtime/Math/Color.h"
#include "Runtime/Math/Vector3.h"

class SphericalHarmonicsL2
{
public:
    enum { kCoeffCount = 9, kColorChannels = 3, kFloatCount = 27 };

    // Channel-major: coefficients 0-8 of red, then green, then blue. Within a channel: 0 constant;
    // 1 y, 2 z, 3 x; 4 xy, 5 yz, 6 z^2 term, 7 xz, 8 x^2 - y^2.
    float sh[kFloatCount];

    SphericalHarmonicsL2() { SetZero(); }

    float& GetCoefficient(int channel, int index) { return sh[channel * kCoeffCount + index]; }
    float GetCoefficient(int channel, int index) const { return sh[channel * kCoeffCount + index]; }

    void SetZero();
    void Add(const SphericalHarmonicsL2& other);
    void AddWeighted(const SphericalHarmonicsL2& other, float weight);
    void AddAmbient(const ColorRGBAf& color);
    // `direction` is a unit vector.
    void AddDirectionalLight(const Vector3f& direction, const ColorRGBAf& color);
    // `firstOrder` holds four floats per channel (red, green, blue): constant, x, y, z terms.
    void AddWeightedL1(const float firstOrder[12], float weight);

    bool operator==(const SphericalHarmonicsL2& o) const;
};
