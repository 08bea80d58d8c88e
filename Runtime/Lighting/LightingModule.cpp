// The lighting module's entries in the engine's start-up lists.
#include "Runtime/Core/Callbacks/CallbackArray.h"
#include "Runtime/Lighting/Light.h"
#include "Runtime/Lighting/LightProbes.h"
#include "Runtime/Lighting/LightingRenderHooks.h"
#include "Runtime/Lighting/LightingServices.h"
#include "Runtime/Lighting/LightmapSettings.h"
#include "Runtime/Graphics/LightmapSceneRecords.h"
#include "Runtime/Graphics/RenderSettings.h"
#include "Runtime/Objects/ClassRegistry.h"

void QueueLightingClassRegistrations()
{
    ClassRegistry::QueueRegistration(Light::kClassID, &Light::RegisterClass, &Light::InitializeClass, nullptr,
                                     &Light::CleanupClass);
    ClassRegistry::QueueRegistration(LightProbes::kClassID, &LightProbes::RegisterClass, nullptr, nullptr, nullptr);
    ClassRegistry::QueueRegistration(LightmapSettings::kClassID, &LightmapSettings::RegisterClass,
                                     &LightmapSettings::InitializeClass, nullptr, &LightmapSettings::CleanupClass);
}

namespace
{
void LightingSecondCallback() {}
Light* AsLight(Object* object)
{
    return object != nullptr && object->IsDerivedFrom(Light::kClassID) ? static_cast<Light*>(object) : nullptr;
}
const SharedLightData* LightDataOf(const Light& light) { return &light.GetLightData(); }
GISettings* CurrentGISettings()
{
    LightmapSettings* settings = GetLightmapSettings();
    return settings != nullptr ? &settings->GetGISettings() : nullptr;
}
void InstallLighting()
{
    LightRegistry::Create();
    InstallLightingRenderHooks();
    InstallLightingServices();
    SunLightHooks sun;
    sun.asLight = &AsLight;
    sun.lightData = &LightDataOf;
    SetSunLightHooks(sun);
    SetGISettingsQuery(&CurrentGISettings);
}
void RemoveLighting()
{
    RemoveLightingRenderHooks();
    RemoveLightingServices();
    SetSunLightHooks(SunLightHooks());
    SetGISettingsQuery(nullptr);
    LightRegistry::Destroy();
}
}

// The render loop reaches light culling, per-object lights and per-light values, and the
// graphics managers reach halos, flares and the sun, through hooks this module installs with the
// engine's start-up and removes at its clean-up.
void RegisterLightingModule()
{
    InstallLighting();
    GlobalCallbacks& callbacks = GlobalCallbacks::Get();
    callbacks.initialize.Register(&InstallLighting);
    callbacks.second.Register(&LightingSecondCallback);
    callbacks.cleanup.Register(&RemoveLighting);
}
