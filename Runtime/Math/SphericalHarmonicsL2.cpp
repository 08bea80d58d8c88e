/*
 * Sums light into 27 coefficients, nine per colour channel. A new object starts at zero and the
 * Add methods accumulate, so lights can be added one after another; SetZero starts over.
 */
#include "Runtime/Math/SphericalHarmonicsL2.h"

void SphericalHarmonicsL2::SetZero()
{
    for (float& f : sh)
        f = 0.0f;
}

void SphericalHarmonicsL2::Add(const SphericalHarmonicsL2& other)
{
    for (int i = 0; i < kFloatCount; ++i)
        sh[i] += other.sh[i];
}

void SphericalHarmonicsL2::AddWeighted(const SphericalHarmonicsL2& other, float weight)
{
    for (int i = 0; i < kFloatCount; ++i)
        sh[i] += other.sh[i] * weight;
}

// A constant colour touches just coefficient 0 of each channel, at indices 0, 9 and 18.
void SphericalHarmonicsL2::AddAmbient(const ColorRGBAf& color)
{
    sh[0] += color.r;
    sh[kCoeffCount] += color.g;
    sh[2 * kCoeffCount] += color.b;
}

void SphericalHarmonicsL2::AddDirectionalLight(const Vector3f& d, const ColorRGBAf& color)
{
    float basis[kCoeffCount];
    basis[0] = 1.0f;
    basis[1] = -0.48860252f * d.y;
    basis[2] = 0.48860252f * d.z;
    basis[3] = -0.48860252f * d.x;
    basis[4] = 1.0925485f * d.x * d.y;
    basis[5] = -1.0925485f * d.y * d.z;
    basis[6] = 0.94617468f * (d.z * d.z - 0.33333334f);
    basis[7] = -1.0925485f * d.x * d.z;
    basis[8] = 0.54627424f * (d.x * d.x - d.y * d.y);

    // Basis normalisation times the cosine-lobe convolution, per band.
    static const float kWeights[kCoeffCount] = {
        0.2820948f * 0.28209478f, -0.32573497f, 0.32573497f, -0.32573497f,
        0.27313709f, -0.27313709f, 0.078847893f, -0.27313709f, 0.13656855f};
    const float channels[kColorChannels] = {color.r, color.g, color.b};
    for (int c = 0; c < kColorChannels; ++c)
    {
        const float s = channels[c] * 2.956793f;
        // Negative basis factors meet negative weights, so the signs cancel. White light along +z
        // adds about 0.235 to coefficient 0 and 0.471 to coefficient 2.
        for (int i = 0; i < kCoeffCount; ++i)
            sh[c * kCoeffCount + i] += s * basis[i] * kWeights[i];
    }
}

void SphericalHarmonicsL2::AddWeightedL1(const float firstOrder[12], float weight)
{
    for (int c = 0; c < kColorChannels; ++c)
    {
        const float* in = firstOrder + c * 4;
        float* out = sh + c * kCoeffCount;
        // Input terms x, y, z are stored as y, z, x and doubled; coefficients 4 to 8 stay
        // unchanged. Red input (1, 0.1, 0.2, 0.3) at weight 0.5 adds 0.5, 0.2, 0.3, 0.1.
        out[0] += in[0] * weight;
        out[1] += 2.0f * in[2] * weight;
        out[2] += 2.0f * in[3] * weight;
        out[3] += 2.0f * in[1] * weight;
    }
}

bool SphericalHarmonicsL2::operator==(const SphericalHarmonicsL2& o) const
{
    // The comparison is exact: rounding differences count, and a NaN makes an object unequal even
    // to itself.
    for (int i = 0; i < kFloatCount; ++i)
        if (sh[i] != o.sh[i])
            return false;
    return true;
}
