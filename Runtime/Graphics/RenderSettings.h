// RenderSettings (104, manager slot 24): the scene's fog, ambient light, skybox material, halo and
// flare tuning, spot-light cookie and default reflection. Apply turns the stored values into
// global shader state (built-in vectors, global textures, fog keywords), the ambient probe the
// renderers use, and the default reflection. Main thread only.
#pragma once

#include <cstdint>

#include "Runtime/Math/Color.h"
#include "Runtime/Math/SphericalHarmonicsL2.h"
#include "Runtime/Objects/GameManager.h"
#include "Runtime/Objects/PPtr.h"

class Texture2D;
class Material;
class Cubemap;
class Light;
class SharedLightData;

// The stored reference type of the sun light (the light class belongs to the lighting module).
struct LightReference
{
    static const char* GetClassStringStatic() { return "Light"; }
};

// What the lighting module supplies to RenderSettings::Apply; every entry may be null.
struct RenderSettingsHooks
{
    // Texture id of the light attenuation texture (0 when absent).
    int (*attenuationTextureID)() = nullptr;
    // Runs every light's halo and/or flare set-up, in light-list order: mode 0 both, 1 halos
    // only, 2 flares only.
    void (*setupLightHalosAndFlares)(int mode) = nullptr;
    // Hands the reflection-probe system its default reflection (cubemap instance id, intensity).
    void (*setDefaultReflection)(int32_t cubemapInstanceID, float intensity) = nullptr;
    // The light manager's choice of sun among the directional lights (instance id, 0 for none).
    int32_t (*findMainLight)() = nullptr;
};
void SetRenderSettingsHooks(const RenderSettingsHooks& hooks);

// How graphics code holds a light, whose class it cannot name: the lighting module installs these
// with its start-up and clears them at its clean-up. Without them there is no sun.
struct SunLightHooks
{
    // The object as a light when it is one, else null (null in, null out).
    Light* (*asLight)(Object* object) = nullptr;
    // The light's settings block (position, rotation and prepared colour).
    const SharedLightData* (*lightData)(const Light& light) = nullptr;
};
void SetSunLightHooks(const SunLightHooks& hooks);
// The settings block of a light; null for a null light or without the hooks.
const SharedLightData* GetLightDataOf(const Light* light);

class RenderSettings : public LevelGameManager
{
    ZAVEL_DECLARE_OBJECT_CLASS(RenderSettings, LevelGameManager, 104)
public:
    explicit RenderSettings(MemLabelId label);

    void SetDefaultValues() override;
    void CheckConsistency() override;
    void PostLoadActivate(int mode) override;
    template<class TransferFunction> void Transfer(TransferFunction& transfer);

    void Apply();
    void UpdateAmbientProbe();
    void UpdateFog();
    void UpdateHaloTexture();
    // Writes the ambient built-in vectors and returns the legacy ambient colour.
    ColorRGBAf SetupAmbientGlobals() const;
    ColorRGBAf GetLegacyAmbient() const;
    ColorRGBAf GetScaledAmbientSky() const { return m_AmbientSkyColor * m_AmbientIntensity; }
    Texture2D* GetSpotCookie() const;
    // The scene's sky: what cameras clearing to the skybox draw without a sky of their own.
    Material* GetSkyboxMaterial() const;
    // The sun: m_Sun when it is a live light, else the light manager's choice among the
    // directional lights; null for none.
    Light* GetSun() const;
    // 1 - exp(-(d d x x)) for density d and distance x; 0 with fog off.
    float CalcFogFactor(float distance) const;

    void SetFogColor(const ColorRGBAf& color);
    void SetUseFog(bool fog);
    void SetLinearFogStart(float start);
    void SetLinearFogEnd(float end);
    void SetAmbientSkyColor(const ColorRGBAf& color);

    ColorRGBAf m_AmbientSkyColor;
    ColorRGBAf m_AmbientEquatorColor;
    ColorRGBAf m_AmbientGroundColor;
    SphericalHarmonicsL2 m_AmbientProbe;
    float m_AmbientIntensity = 1.0f;
    int32_t m_AmbientMode = 0;  // 0 skybox, 1 trilight, 2 as 1, 3 flat, 4 custom probe
    SphericalHarmonicsL2 m_AmbientProbeInUse;  // not serialized
    float m_HaloStrength = 0.5f;
    float m_FlareStrength = 1.0f;
    float m_FlareFadeSpeed = 3.0f;
    bool m_Fog = false;
    int32_t m_FogMode = 3;  // 1 linear, 2 exponential, 3 exponential squared
    ColorRGBAf m_FogColor;
    float m_LinearFogStart = 0.0f;
    float m_LinearFogEnd = 300.0f;
    float m_FogDensity = 0.01f;
    PPtr<Texture2D> m_SpotCookie;
    PPtr<Texture2D> m_HaloTexture;
    PPtr<Material> m_SkyboxMaterial;
    float m_ReflectionIntensity = 1.0f;
    int32_t m_DefaultReflectionMode = 0;
    int32_t m_DefaultReflectionResolution = 128;
    int32_t m_ReflectionBounces = 1;
    PPtr<Cubemap> m_CustomReflection;
    PPtr<Cubemap> m_GeneratedSkyboxReflection;
    PPtr<LightReference> m_Sun;

private:
    // Every default except the spot cookie (which needs the built-in resources).
    void SetPlainDefaults();
    // Conversions of files before version 6, after all fields are read.
    void ConvertOldVersion(int storedVersionAtMost, const ColorRGBAf* oldAmbientLight);
};

// The manager in slot 24; null when the active scene has none.
RenderSettings* GetRenderSettings();
void QueueRenderSettingsClassRegistrations();
// The managed RenderSettings class's calls (fog colour and distances, ambient light).
void RegisterRenderSettingsInternalCalls();

// The stored form of a SphericalHarmonicsL2: 27 floats "sh[ 0]" to "sh[26]".
struct SphericalHarmonicsL2Transfer
{
    SphericalHarmonicsL2& sh;
    static const char* GetTypeString() { return "SphericalHarmonicsL2"; }
    static const char* CoefficientName(int i);
    template<class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        for (int i = 0; i < 27; ++i)
            transfer.Transfer(sh.sh[i], CoefficientName(i));
    }
};

template<class TransferFunction> void RenderSettings::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.SetVersion(6);
    transfer.Transfer(m_Fog, "m_Fog", 0x800);
    transfer.Align();
    transfer.Transfer(m_FogColor, "m_FogColor", 0x800);
    transfer.Transfer(m_FogMode, "m_FogMode", 0x800);
    transfer.Transfer(m_FogDensity, "m_FogDensity", 0x800);
    transfer.Transfer(m_LinearFogStart, "m_LinearFogStart", 0x800);
    transfer.Transfer(m_LinearFogEnd, "m_LinearFogEnd", 0x800);
    // Version 1 stored one ambient colour under this name (files may carry the older "m_Ambient").
    ColorRGBAf oldAmbient(-1, -1, -1, -1);
    bool readOld = false;
    if constexpr (TransferFunction::IsSafeReading())
    {
        if (transfer.StoredVersionAtMost(1))
        {
            transfer.Transfer(oldAmbient, "m_AmbientLight");
            readOld = true;
        }
    }
    transfer.Transfer(m_AmbientSkyColor, "m_AmbientSkyColor");
    transfer.Transfer(m_AmbientEquatorColor, "m_AmbientEquatorColor");
    transfer.Transfer(m_AmbientGroundColor, "m_AmbientGroundColor");
    transfer.Transfer(m_AmbientIntensity, "m_AmbientIntensity");
    transfer.Transfer(m_AmbientMode, "m_AmbientMode");
    transfer.Align();
    transfer.Transfer(m_SkyboxMaterial, "m_SkyboxMaterial", 0x800);
    transfer.Transfer(m_HaloStrength, "m_HaloStrength");
    transfer.Transfer(m_FlareStrength, "m_FlareStrength");
    transfer.Transfer(m_FlareFadeSpeed, "m_FlareFadeSpeed");
    transfer.Transfer(m_HaloTexture, "m_HaloTexture");
    transfer.Transfer(m_SpotCookie, "m_SpotCookie");
    transfer.Transfer(m_DefaultReflectionMode, "m_DefaultReflectionMode");
    transfer.Transfer(m_DefaultReflectionResolution, "m_DefaultReflectionResolution");
    transfer.Transfer(m_ReflectionBounces, "m_ReflectionBounces");
    transfer.Transfer(m_ReflectionIntensity, "m_ReflectionIntensity");
    transfer.Transfer(m_CustomReflection, "m_CustomReflection", 0x800);
    SphericalHarmonicsL2Transfer probe{m_AmbientProbe};
    transfer.Transfer(probe, "m_AmbientProbe");
    transfer.Transfer(m_GeneratedSkyboxReflection, "m_GeneratedSkyboxReflection", 0x800);
    transfer.Transfer(m_Sun, "m_Sun");
    if constexpr (TransferFunction::IsSafeReading())
    {
        for (int v = 1; v <= 5; ++v)
            if (transfer.StoredVersionAtMost(v))
            {
                ConvertOldVersion(v, readOld && oldAmbient.a != -1 ? &oldAmbient : nullptr);
                break;
            }
    }
}
