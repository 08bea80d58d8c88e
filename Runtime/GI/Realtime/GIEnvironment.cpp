/*
 * Turns the ambient part of the render settings into six small cube faces of linear RGBA floats,
 * and computes hashes that tell when that result would differ. CaptureEnvironment picks the path:
 * a sky material is drawn on the device and read back by CaptureSkyboxEnvironment, while gradient
 * and flat skies are filled on the CPU. Drawn and gradient faces pass through a
 * ConvertEnvironmentFace overload; the flat sky is written straight into the buffer.
 * ComputeEnvironmentHash takes the same branches, so a new input to a capture path needs a
 * matching entry in the hash.
 */
#include "Runtime/GI/Realtime/GIEnvironment.h"

#include <algorithm>
#include <cmath>

#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/DeferredShared.h"
#include "Runtime/Camera/Skybox.h"
#include "Runtime/EngineServices/Modules/ModuleInterfaces.h"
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
// Rounds to nearest, so 0.5 gives 128. NaN and infinities become 0 before the clamp, because
// converting a NaN to an integer is undefined.
uint8_t ToByte(float v) { return uint8_t(std::clamp(std::isfinite(v) ? v : 0.0f, 0.0f, 1.0f) * 255.0f + 0.5f); }
}

namespace
{
// The sRGB encoding of a linear value as the environment capture applies it to float texels.
float GammaOf(float v)
{
    // Written as a negated test so that NaN also ends here, together with zero and negatives.
    if (!(v > 0.0f))
        return 0.0f;
    if (v <= 0.0031308f)
        return 12.92f * v;
    if (v < 1.0f)
        return 1.055f * std::pow(v, 0.41666669f) - 0.055f;
    if (v == 1.0f)
        return 1.0f;
    // Values above 1 continue on a plain power curve instead of being clamped, so a bright sky
    // keeps its range: 4 becomes about 1.88.
    return std::pow(v, 0.45454547f);
}

// The cube faces' view rotations (rows), +X, -X, +Y, -Y, +Z, -Z, as cube-map renders use them.
const float kFaceViews[6][3][3] = {
    {{0, 0, -1}, {0, -1, 0}, {-1, 0, 0}}, {{0, 0, 1}, {0, -1, 0}, {1, 0, 0}},  {{1, 0, 0}, {0, 0, 1}, {0, -1, 0}},
    {{1, 0, 0}, {0, 0, -1}, {0, 1, 0}},   {{1, 0, 0}, {0, -1, 0}, {0, 0, -1}}, {{-1, 0, 0}, {0, -1, 0}, {0, 0, 1}},
};
// A six-pass sky's pass for each face.
const int kFacePasses[6] = {2, 3, 4, 5, 0, 1};

// Reverses the row order in place through one spare row. With an odd count the middle row stays
// where it is: 5 rows swap 0 with 4 and 1 with 3.
void FlipRows(uint8_t* pixels, int rows, size_t rowBytes)
{
    std::vector<uint8_t> row(rowBytes);
    for (int y = 0; y < rows / 2; ++y)
    {
        uint8_t* a = pixels + size_t(y) * rowBytes;
        uint8_t* b = pixels + size_t(rows - 1 - y) * rowBytes;
        std::copy(a, a + rowBytes, row.data());
        std::copy(b, b + rowBytes, a);
        std::copy(row.begin(), row.end(), b);
    }
}
} // namespace

void ConvertEnvironmentFace(const uint8_t* rgba, int face, int resolution, float intensity, std::vector<float>& buffer)
{
    const size_t perFace = size_t(resolution) * size_t(resolution);
    // The buffer must already have room for all six faces, whichever one is written: 1536 floats
    // at resolution 8. Otherwise the call returns without writing or reporting anything.
    if (face < 0 || face >= 6 || buffer.size() < 6 * perFace * 4)
        return;
    // Faces lie one after another, so at resolution 8 face 2 starts at float 2 * 64 * 4 = 512.
    float* out = &buffer[size_t(face) * perFace * 4];
    for (size_t t = 0; t < perFace; ++t)
    {
        // The factor is 1/255. Intensity scales the encoded value before the conversion to linear,
        // so doubling it more than doubles the linear result in the mid range.
        for (int c = 0; c < 3; ++c)
            out[t * 4 + size_t(c)] = GammaToLinearSpace(intensity * 0.003921569f * float(rgba[t * 4 + size_t(c)]));
        out[t * 4 + 3] = 1.0f;
    }
}

void ConvertEnvironmentFace(const float* rgba, int face, int resolution, float intensity, bool linearColorSpace,
                            std::vector<float>& buffer)
{
    const size_t perFace = size_t(resolution) * size_t(resolution);
    if (face < 0 || face >= 6 || buffer.size() < 6 * perFace * 4)
        return;
    float* out = &buffer[size_t(face) * perFace * 4];
    for (size_t t = 0; t < perFace; ++t)
    {
        for (int c = 0; c < 3; ++c)
        {
            const float v = rgba[t * 4 + size_t(c)];
            // In linear colour space the texel is already linear, so it is encoded first;
            // intensity then acts on an encoded value in both colour spaces, as in the 8-bit
            // overload.
            out[t * 4 + size_t(c)] = GammaToLinearSpace(intensity * (linearColorSpace ? GammaOf(v) : v));
        }
        out[t * 4 + 3] = 1.0f;
    }
}

// Works in three stages: save the device state, draw and read back each face, restore the state.
// On false the buffer has its full size but may hold only some of the faces, the rest being zero.
bool CaptureSkyboxEnvironment(Material& sky, int resolution, float intensity, std::vector<float>& buffer)
{
    GfxDevice* device = GetUncheckedGfxDevice();
    const GraphicsCapabilities& caps = GetGraphicsCaps();
    if (device == nullptr || resolution <= 0 || !caps.supportsRenderTextures)
        return false;
    const size_t perFace = size_t(resolution) * size_t(resolution);
    buffer.assign(6 * perFace * 4, 0.0f);
    // A caller may already be inside a frame; only a frame begun here is ended by finish, so the
    // caller's own stays open.
    const bool beganFrame = !device->IsInsideFrame();
    if (beganFrame)
        device->BeginFrame();
    auto finish = [&](bool ok) {
        if (beganFrame)
            device->EndFrame();
        return ok;
    };
    // The returns from here to the missing-target check go through finish to close the frame; no
    // view, projection or target has been changed yet, so there is nothing else to undo.
    if (!device->IsValidState())
        return finish(false);
    // Half floats keep a bright sky's values above 1; without them the faces go through 8 bits.
    const bool floats = caps.supportsRenderTextureFormat[kRTFormatARGBHalf];
    TempBufferPool& pool = GetTempBufferPool();
    RenderTexture* target = pool.GetTempBuffer(resolution, resolution, kDepthFormat16, floats ? kRTFormatARGBHalf : kRTFormatARGB32, 0,
                                               kTempReadWriteLinear, 1);
    if (target == nullptr)
        return finish(false);

    const RectInt viewport = device->GetViewport();
    RenderTexture* previousTarget = RenderTexture::GetActive();
    const Matrix4x4f previousView = device->GetViewMatrix(), previousWorld = device->GetWorldMatrix(),
                     previousProjection = device->GetProjectionMatrix();
    // A failure here skips the face loop but still runs the restoring code below.
    bool ok = RenderTexture::SetActive(target);
    device->SetUserBackfaceMode(true);
    Matrix4x4f projection;
    // A 90 degree view with aspect 1 covers exactly one cube face, so the six views meet at their
    // edges without gap or overlap.
    projection.SetPerspective(90.0f, 1.0f, 0.1f, 10.0f);
    device->SetProjectionMatrix(projection);
    // Sky shaders shade towards the sun; its light adds nothing here.
    Vector3f sunDirection(0, 0, -1);
    const RenderSettings* settings = GetRenderSettings();
    if (Light* sun = settings != nullptr ? settings->GetSun() : nullptr)
        if (Transform* t = sun->GetGameObjectPtr() != nullptr ? sun->GetGameObject().GetTransformPtr() : nullptr)
            sunDirection = t->TransformDirection(Vector3f(0, 0, -1));
    // The w of 0 marks a direction rather than a position. ComputeSkyboxMaterialHash derives the
    // sun the same way, and the two must stay in step.
    SetBuiltinVectorByName(*device, "_WorldSpaceLightPos0", sunDirection.x, sunDirection.y, sunDirection.z, 0.0f);
    SetBuiltinVectorByName(*device, "_LightColor0", 0.0f, 0.0f, 0.0f, 0.0f);

    // A material with exactly six passes is taken to hold one image per face, chosen through
    // kFacePasses; for other materials -1 is passed as the pass.
    const bool sixPasses = sky.GetCore().GetPassCount() == 6;
    const bool linear = GetActiveColorSpace() == 1;
    // The float readback asks for four full floats per texel although the target stores halves:
    // 1024 bytes at resolution 8, against 256 for the 8-bit path.
    std::vector<uint8_t> bytes(floats ? perFace * 16 : perFace * 4);
    const float clear[4] = {0, 0, 0, 0};
    for (int face = 0; ok && face < 6; ++face)
    {
        Matrix4x4f view;
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                view.Get(r, c) = kFaceViews[face][r][c];
        // Only the rotation part was filled in, which keeps the eye at the origin.
        device->SetViewMatrix(view);
        device->SetWorldMatrix(Matrix4x4f());
        device->Clear(kGfxClearAll, clear, 1.0f, 0);
        DrawSkyboxWithCurrentMatrices(sky, sixPasses ? kFacePasses[face] : -1);
        if (floats)
        {
            ImageReference image;
            image.width = image.height = resolution;
            image.rowBytes = resolution * 16;
            image.format = kTexFormatRGBAFloat;
            image.data = bytes.data();
            image.dataSize = bytes.size();
            ok = device->ReadbackImage(image, 0, 0, resolution, resolution, 0, 0);
        }
        else
            ok = device->CaptureScreenshot(0, 0, resolution, resolution, bytes.data(), bytes.size());
        // Leaves the loop rather than the function, so the device state is still restored.
        if (!ok)
            break;
        // Read back bottom row first; the face images run top row first.
        FlipRows(bytes.data(), resolution, bytes.size() / size_t(resolution));
        if (floats)
            ConvertEnvironmentFace(reinterpret_cast<const float*>(bytes.data()), face, resolution, intensity, linear, buffer);
        else
            ConvertEnvironmentFace(bytes.data(), face, resolution, intensity, buffer);
    }
    device->SetUserBackfaceMode(false);
    // The viewport is set after the target switch so that the saved rectangle is the one left in
    // force.
    RenderTexture::SetActive(previousTarget);
    device->SetViewport(viewport);
    device->SetProjectionMatrix(previousProjection);
    device->SetViewMatrix(previousView);
    device->SetWorldMatrix(previousWorld);
    // Released only once the previous target is active again, so the pool never gets back a buffer
    // this function is still rendering into.
    pool.ReleaseTempBuffer(target);
    return finish(ok);
}

bool CaptureEnvironment(const RenderSettings* settings, int resolution, std::vector<float>& buffer)
{
    if (settings == nullptr || resolution <= 0)
        return false;
    const size_t perFace = size_t(resolution) * size_t(resolution);
    buffer.assign(6 * perFace * 4, 0.0f);
    const float i = settings->m_AmbientIntensity;
    // Skybox mode without a material does not fail; it falls through to the flat colour at the
    // end.
    if (settings->m_AmbientMode == 0 && settings->GetSkyboxMaterial() != nullptr)
        return CaptureSkyboxEnvironment(*settings->GetSkyboxMaterial(), resolution, i, buffer);
    if (settings->m_AmbientMode == 1)
    {
        const ColorRGBAf sky = settings->m_AmbientSkyColor * i, equator = settings->m_AmbientEquatorColor * i,
                         ground = settings->m_AmbientGroundColor * i;
        // Same face order as kFaceViews: index 2 is +Y and index 3 is -Y.
        const ColorRGBAf faces[6] = {equator, equator, sky, ground, equator, equator};
        std::vector<uint8_t> image(perFace * 4);
        for (int f = 0; f < 6; ++f)
        {
            // Intensity is already in these colours, hence the 1.0 passed on below. The bytes
            // clamp at 1: a channel of 0.8 at intensity 2 is stored as 255, not 1.6.
            const uint8_t texel[4] = {ToByte(faces[f].r), ToByte(faces[f].g), ToByte(faces[f].b), ToByte(faces[f].a)};
            for (size_t t = 0; t < perFace; ++t)
                std::copy(texel, texel + 4, &image[t * 4]);
            ConvertEnvironmentFace(image.data(), f, resolution, 1.0f, buffer);
        }
        return true;
    }
    // A flat sky (and skybox mode without a sky material): the sky colour everywhere.
    const ColorRGBAf s = settings->m_AmbientSkyColor;
    // No 8-bit step here, so products above 1 are not clamped to bytes as in the gradient. Alpha
    // keeps the scaled setting, where converted faces get 1.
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
    // The product is converted, not the colour alone: 0.5 at intensity 2 gives linear 1.0, whereas
    // converting first and then scaling would give about 0.43.
    return ColorRGBAf(GammaToLinearSpace(c.r * intensity), GammaToLinearSpace(c.g * intensity), GammaToLinearSpace(c.b * intensity),
                      c.a * intensity);
}

// The active scene's ambient colour picked by `which`, times the intensity; black without settings.
ColorRGBAf AmbientTimesIntensity(ColorRGBAf RenderSettings::*which, bool linear)
{
    const RenderSettings* settings = GetRenderSettings();
    if (settings == nullptr)
        return ColorRGBAf(0, 0, 0, 0);
    const ColorRGBAf& c = settings->*which;
    return linear ? LinearTimes(c, settings->m_AmbientIntensity) : c * settings->m_AmbientIntensity;
}
} // namespace

// The six getters differ only in the settings field they name and in whether rgb is converted.
ColorRGBAf GetAmbientSkyColor() { return AmbientTimesIntensity(&RenderSettings::m_AmbientSkyColor, false); }
ColorRGBAf GetAmbientEquatorColor() { return AmbientTimesIntensity(&RenderSettings::m_AmbientEquatorColor, false); }
ColorRGBAf GetAmbientGroundColor() { return AmbientTimesIntensity(&RenderSettings::m_AmbientGroundColor, false); }
ColorRGBAf GetAmbientSkyColorLinear() { return AmbientTimesIntensity(&RenderSettings::m_AmbientSkyColor, true); }
ColorRGBAf GetAmbientEquatorColorLinear() { return AmbientTimesIntensity(&RenderSettings::m_AmbientEquatorColor, true); }
ColorRGBAf GetAmbientGroundColorLinear() { return AmbientTimesIntensity(&RenderSettings::m_AmbientGroundColor, true); }

Hash128 ComputeSkyboxMaterialHash(const RenderSettings* settings, const Material& sky)
{
    // This default direction also stands when there are no settings, no sun, or a sun without an
    // object or transform.
    Vector3f sun(0, 0, -1);
    if (const Light* light = settings != nullptr ? settings->GetSun() : nullptr)
        if (const Transform* t = light->GetGameObjectPtr() ? light->GetGameObject().GetTransformPtr() : nullptr)
            sun = t->TransformDirection(sun);
    Hash128 h;
    h.AppendValue(HashMaterialForGI(&sky));
    h.AppendValue(HashVectorQuantised(sun));
    return h;
}

Hash128 ComputeSkyboxLightingHash(const RenderSettings* settings, const Material& sky, bool linearColorSpace)
{
    Hash128 h = ComputeSkyboxMaterialHash(settings, sky);
    // The colour space counts because the float face conversion depends on it, and the intensity
    // because it scales each texel.
    h.AppendValue(int32_t(linearColorSpace ? 1 : 0));
    h.AppendValue(settings != nullptr ? settings->m_AmbientIntensity : 0.0f);
    return h;
}

Hash128 ComputeEnvironmentHash(const RenderSettings* settings, bool linearColorSpace)
{
    // The negated test also sends a NaN intensity to the empty hash.
    if (settings == nullptr || !(settings->m_AmbientIntensity > 0.0f))
        return Hash128();
    const float intensity = settings->m_AmbientIntensity;
    const int32_t linear = linearColorSpace ? 1 : 0;
    Hash128 h;
    // Null for skybox mode without a material too, which is then hashed as a flat sky, just as
    // CaptureEnvironment fills it.
    const Material* sky = settings->m_AmbientMode == 0 ? settings->GetSkyboxMaterial() : nullptr;
    if (sky != nullptr)
        h = ComputeSkyboxLightingHash(settings, *sky, linearColorSpace);
    else
    {
        if (settings->m_AmbientMode == 1)
        {
            for (const ColorRGBAf& c : {settings->m_AmbientSkyColor, settings->m_AmbientEquatorColor, settings->m_AmbientGroundColor})
            {
                // Hashes all four floats, alpha included. The sequence matters: exchanging sky and
                // ground colours gives another hash.
                const ColorRGBAf l = LinearTimes(c, intensity);
                h.Append(&l, 16);
            }
            h.AppendValue(linear);
        }
        else
        {
            const ColorRGBAf l = LinearTimes(settings->m_AmbientSkyColor, intensity);
            // Tests rgb only, so black skies that differ just in alpha or colour space share a
            // hash at equal intensity.
            if (l.r != 0.0f || l.g != 0.0f || l.b != 0.0f)
            {
                h.Append(&l, 16);
                h.AppendValue(linear);
            }
        }
        h.AppendValue(intensity);
    }
    // Part of each hash except the empty one returned early; changing it changes all of those, so
    // stored values would no longer match.
    h.AppendValue(uint32_t(0x0C02C18Au));
    return h;
}
