#include "Runtime/GI/Realtime/GIEnvironment.h"

#include <algorithm>
#include <cmath>

#include "Runtime/Graphics/RenderSettings.h"
#include "Runtime/Math/ColorSpace.h"

namespace
{
uint8_t ToByte(float v) { return uint8_t(std::clamp(std::isfinite(v) ? v : 0.0f, 0.0f, 1.0f) * 255.0f + 0.5f); }
}

void ConvertEnvironmentFace(const uint8_t* rgba, int face, int resolution, float intensity, std::vector<float>& buffer)
{
    const size_t perFace = size_t(resolution) * size_t(resolution);
    if (face < 0 || face >= 6 || buffer.size() < 6 * perFace * 4)
        return;
    float* out = &buffer[size_t(face) * perFace * 4];
    for (size_t t = 0; t < perFace; ++t)
    {
        for (int c = 0; c < 3; ++c)
            out[t * 4 + size_t(c)] = GammaToLinearSpace(intensity * 0.003921569f * float(rgba[t * 4 + size_t(c)]));
        out[t * 4 + 3] = 1.0f;
    }
}

bool CaptureEnvironment(const RenderSettings* settings, int resolution, std::vector<float>& buffer)
{
    if (settings == nullptr || resolution <= 0)
        return false;
    const size_t perFace = size_t(resolution) * size_t(resolution);
    buffer.assign(6 * perFace * 4, 0.0f);
    const float i = settings->m_AmbientIntensity;
    if (settings->m_AmbientMode == 1)
    {
        const ColorRGBAf sky = settings->m_AmbientSkyColor * i, equator = settings->m_AmbientEquatorColor * i,
                         ground = settings->m_AmbientGroundColor * i;
        const ColorRGBAf faces[6] = {equator, equator, sky, ground, equator, equator};
        std::vector<uint8_t> image(perFace * 4);
        for (int f = 0; f < 6; ++f)
        {
            const uint8_t texel[4] = {ToByte(faces[f].r), ToByte(faces[f].g), ToByte(faces[f].b), ToByte(faces[f].a)};
            for (size_t t = 0; t < perFace; ++t)
                std::copy(texel, texel + 4, &image[t * 4]);
            ConvertEnvironmentFace(image.data(), f, resolution, 1.0f, buffer);
        }
        return true;
    }
    // A flat sky (and a skybox, which has no capture here): the sky colour everywhere.
    const ColorRGBAf s = settings->m_AmbientSkyColor;
    const float texel[4] = {GammaToLinearSpace(s.r * i), GammaToLinearSpace(s.g * i), GammaToLinearSpace(s.b * i), s.a * i};
    for (size_t t = 0; t < 6 * perFace; ++t)
        std::copy(texel, texel + 4, &buffer[t * 4]);
    return true;
}
