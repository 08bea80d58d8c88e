// What the lighting module hands the graphics module's managers and takes from them: lights'
// halos and lens flares through the halo and flare managers, and the render settings' sun,
// halo and flare refresh and default reflection through the lighting objects. Main thread.
#include "Runtime/Lighting/LightingServices.h"

#include "Runtime/Lighting/LightmapBindings.h"

#include "Runtime/Graphics/GraphicsSettings.h"
#include "Runtime/Graphics/Halos.h"
#include "Runtime/Graphics/LensFlares.h"
#include "Runtime/Graphics/RenderSettings.h"
#include "Runtime/Lighting/Light.h"
#include "Runtime/Lighting/LightCulling.h"
#include "Runtime/Lighting/LightSetup.h"
#include "Runtime/Lighting/ReflectionProbes.h"
#include "Runtime/Lighting/ShadowMath.h"

namespace
{
int AddHalo() { return GetHaloManager().AddHalo(); }
void UpdateHalo(int handle, const Vector3f& position, Color32 color, float size, uint32_t layerMask, Light&)
{
    GetHaloManager().UpdateHalo(handle, position, color.GetPacked(), int(layerMask), size);
}
void DeleteHalo(int handle) { GetHaloManager().RemoveHalo(handle); }
float HaloStrength()
{
    const RenderSettings* settings = GetRenderSettings();
    return settings ? settings->m_HaloStrength : 0.5f;
}
int AddFlare() { return GetFlareManager().AddFlare(); }
void UpdateFlare(int handle, InstanceID, const Vector3f& where, bool directional, const ColorRGBAf& color, uint32_t layers,
                 uint32_t ignoreLayers)
{
    const RenderSettings* settings = GetRenderSettings();
    // Flare assets have no stored class here: the flare is kept with no elements to draw.
    GetFlareManager().UpdateFlare(handle, nullptr, where, directional, color, layers, ignoreLayers,
                                  settings ? settings->m_FlareStrength : 1.0f, settings ? settings->m_FlareFadeSpeed : 3.0f);
}
void RemoveFlare(int handle) { GetFlareManager().DeleteFlare(handle); }

int32_t FindMainLight()
{
    Light* light = FindBrightestDirectionalLight(false);
    return light ? light->GetInstanceID() : 0;
}

void SetDefaultReflection(int32_t cubemap, float intensity) { GetReflectionProbes().SetDefaultReflection(cubemap, intensity); }
}

void InstallLightingServices()
{
    LightHaloFlareHooks halos;
    halos.addHalo = &AddHalo;
    halos.updateHalo = &UpdateHalo;
    halos.deleteHalo = &DeleteHalo;
    halos.haloStrength = &HaloStrength;
    halos.addFlare = &AddFlare;
    halos.updateFlare = &UpdateFlare;
    halos.removeFlare = &RemoveFlare;
    SetLightHaloFlareHooks(halos);

    RenderSettingsHooks settings;
    settings.setupLightHalosAndFlares = &SetupLightHalosAndFlares;
    settings.findMainLight = &FindMainLight;
    settings.setDefaultReflection = &SetDefaultReflection;
    settings.attenuationTextureID = &GetLightAttenuationTextureID;
    SetRenderSettingsHooks(settings);
    SetScreenSpaceShadowsHook(&SetUseScreenSpaceShadows);
    LightmapShaderPropertiesInit();
}

void RemoveLightingServices()
{
    SetLightHaloFlareHooks(LightHaloFlareHooks());
    SetRenderSettingsHooks(RenderSettingsHooks());
    SetScreenSpaceShadowsHook(nullptr);
    ReleaseLightAttenuationTexture();
}
