/*
 * Supplies the names of the 27 stored coefficients and folds one light into an object's block as a
 * single directional light. AddLightToSH picks a direction, dims the colour of a light that has a
 * position by distance and range, then hands both to the math module.
 */
#include "Runtime/Lighting/SphericalHarmonicsData.h"

#include <algorithm>
#include <cmath>

#include "Runtime/Graphics/SharedLightData.h"

const char* StoredSphericalHarmonicsL2::FieldName(int i)
{
    static const char* const kNames[kFloatCount] = {
        "sh[ 0]", "sh[ 1]", "sh[ 2]", "sh[ 3]", "sh[ 4]", "sh[ 5]", "sh[ 6]", "sh[ 7]", "sh[ 8]",
        "sh[ 9]", "sh[10]", "sh[11]", "sh[12]", "sh[13]", "sh[14]", "sh[15]", "sh[16]", "sh[17]",
        "sh[18]", "sh[19]", "sh[20]", "sh[21]", "sh[22]", "sh[23]", "sh[24]", "sh[25]", "sh[26]"};
    return kNames[i];
}

void AddLightToSH(const Vector3f& center, const Vector3f& extents, const SharedLightData& light,
                  SphericalHarmonicsL2& sh, float weight)
{
    Vector3f direction;
    ColorRGBAf color = light.m_FinalColor;
    if (light.m_Type == kLightDirectional)
        direction = -light.GetForward();
    else
    {
        const Vector3f position = light.GetPosition();
        const Vector3f v = position - center;
        const float length = Magnitude(v);
        if (length > 1e-5f)
            direction = v / length;
        // All three terms are squared, so no root is needed. With range 10, distance 5 and a small
        // box, a = 1 / (1 + 25 / 100 * 25), about 0.138.
        const float e = SqrMagnitude(extents);
        const float r = light.m_Range * light.m_Range;
        const float d = SqrMagnitude(center - position);
        // A zero range lights nothing (and must not divide by zero).
        float a = r > 0.0f ? 1.0f / (1.0f + 25.0f / r * std::max(d, e)) : 0.0f;
        // A box whose half-diagonal exceeds the range is dimmed again: r = 1 and e = 4 quarter a.
        if (e > r && e > 0.0f)
            a *= r / e;
        color = color * a;
    }
    sh.AddDirectionalLight(direction, color * weight);
}
