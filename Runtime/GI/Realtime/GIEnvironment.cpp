#include "Runtime/GI/Realtime/GIEnvironment.h"

#include <algorithm>
#include <cmath>

#include "Runtime/Camera/Camera.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Graphics/RenderSettings.h"
#include "Runtime/Graphics/TempBufferPool.h"
#include "Runtime/GI/Realtime/GIChangeHashes.h"
#include "Runtime/Lighting/Light.h"
#include "Runtime/Objects/Transform.h"
#include "Runtime/Math/ColorSpace.h"
#include "Runtime/Objects/DestroyObjectImmediate.h"
#include "Runtime/Objects/GameObject.h"
#include "Runtime/EngineServices/Objects/GameObjectUtility.h"
#include "Runtime/Textures/RenderTexture.h"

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

bool CaptureSkyboxEnvironment(int resolution, float intensity, std::vector<float>& buffer)
{
    GfxDevice* device = GetUncheckedGfxDevice();
    if (device == nullptr || resolution <= 0 || !GetGraphicsCaps().supportsRenderTextures)
        return false;
    const size_t perFace = size_t(resolution) * size_t(resolution);
    buffer.assign(6 * perFace * 4, 0.0f);
    const bool beganFrame = !device->IsInsideFrame();
    if (beganFrame)
        device->BeginFrame();
    TempBufferPool& pool = GetTempBufferPool();
    RenderTexture* cube = pool.GetTempBuffer(resolution, resolution, kDepthFormat16, kRTFormatARGB32, kTempBufferCube, kTempReadWriteLinear, 1);
    // A hidden camera that sees nothing but the sky: the scene's sky material drawn around it
    // into each face.
    GameObject* go = cube != nullptr ? CreateGameObjectWithHideFlags("GI Environment Camera", true, 61, "Transform", "Camera",
                                                                       (const char*)nullptr)
                                     : nullptr;
    Camera* camera = go != nullptr ? static_cast<Camera*>(go->GetComponentByExactClassID(Camera::kClassID)) : nullptr;
    bool ok = false;
    if (camera != nullptr)
    {
        camera->SetEnabled(false);
        camera->SetCullingMask(0);
        camera->SetClearFlags(kCameraClearSkybox);
        camera->SetBackgroundColor(ColorRGBAf(0, 0, 0, 0));
        camera->SetNear(0.1f);
        camera->SetFar(10.0f);
        camera->SetAspect(1.0f);
        ok = camera->RenderToCubemap(cube, 63);
    }
    std::vector<uint8_t> image(perFace * 4), row(size_t(resolution) * 4);
    for (int face = 0; ok && face < 6; ++face)
    {
        ok = RenderTexture::SetActive(cube, 0, face) && device->CaptureScreenshot(0, 0, resolution, resolution, image.data(), image.size());
        // Read back bottom row first; the face images run top row first.
        for (int y = 0; ok && y < resolution / 2; ++y)
        {
            uint8_t* a = &image[size_t(y) * row.size()];
            uint8_t* b = &image[size_t(resolution - 1 - y) * row.size()];
            std::copy(a, a + row.size(), row.data());
            std::copy(b, b + row.size(), a);
            std::copy(row.begin(), row.end(), b);
        }
        if (ok)
            ConvertEnvironmentFace(image.data(), face, resolution, intensity, buffer);
    }
    RenderTexture::SetActive(nullptr);
    if (go != nullptr)
        DestroyObjectImmediate(go);
    if (cube != nullptr)
        pool.ReleaseTempBuffer(cube);
    if (beganFrame)
        device->EndFrame();
    return ok;
}

bool CaptureEnvironment(const RenderSettings* settings, int resolution, std::vector<float>& buffer)
{
    if (settings == nullptr || resolution <= 0)
        return false;
    const size_t perFace = size_t(resolution) * size_t(resolution);
    buffer.assign(6 * perFace * 4, 0.0f);
    const float i = settings->m_AmbientIntensity;
    if (settings->m_AmbientMode == 0 && settings->GetSkyboxMaterial() != nullptr)
        return CaptureSkyboxEnvironment(resolution, i, buffer);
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
    // A flat sky (and skybox mode without a sky material): the sky colour everywhere.
    const ColorRGBAf s = settings->m_AmbientSkyColor;
    const float texel[4] = {GammaToLinearSpace(s.r * i), GammaToLinearSpace(s.g * i), GammaToLinearSpace(s.b * i), s.a * i};
    for (size_t t = 0; t < 6 * perFace; ++t)
        std::copy(texel, texel + 4, &buffer[t * 4]);
    return true;
}

namespace
{
// Colour x intensity with rgb converted from sRGB to linear, alpha only multiplied.
ColorRGBAf LinearTimes(const ColorRGBAf& c, float intensity)
{
    return ColorRGBAf(GammaToLinearSpace(c.r * intensity), GammaToLinearSpace(c.g * intensity), GammaToLinearSpace(c.b * intensity),
                      c.a * intensity);
}
}

Hash128 ComputeEnvironmentHash(const RenderSettings* settings, bool linearColorSpace)
{
    if (settings == nullptr || !(settings->m_AmbientIntensity > 0.0f))
        return Hash128();
    const float intensity = settings->m_AmbientIntensity;
    const int32_t linear = linearColorSpace ? 1 : 0;
    Hash128 h;
    const Material* sky = settings->m_AmbientMode == 0 ? settings->GetSkyboxMaterial() : nullptr;
    if (sky != nullptr)
    {
        Vector3f sun(0, 0, -1);
        if (const Light* light = settings->GetSun())
            if (const Transform* t = light->GetGameObjectPtr() ? light->GetGameObject().GetTransformPtr() : nullptr)
                sun = t->TransformDirection(sun);
        h.AppendValue(HashMaterialForGI(sky));
        h.AppendValue(HashVectorQuantised(sun));
        h.AppendValue(linear);
        h.AppendValue(intensity);
    }
    else
    {
        if (settings->m_AmbientMode == 1)
        {
            for (const ColorRGBAf& c : {settings->m_AmbientSkyColor, settings->m_AmbientEquatorColor, settings->m_AmbientGroundColor})
            {
                const ColorRGBAf l = LinearTimes(c, intensity);
                h.Append(&l, 16);
            }
            h.AppendValue(linear);
        }
        else
        {
            const ColorRGBAf l = LinearTimes(settings->m_AmbientSkyColor, intensity);
            if (l.r != 0.0f || l.g != 0.0f || l.b != 0.0f)
            {
                h.Append(&l, 16);
                h.AppendValue(linear);
            }
        }
        h.AppendValue(intensity);
    }
    h.AppendValue(uint32_t(0x0C02C18Au));
    return h;
}
