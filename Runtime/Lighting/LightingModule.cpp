// The lighting module's entries in the engine's start-up lists.
#include "Runtime/Lighting/Light.h"
#include "Runtime/Lighting/LightProbes.h"
#include "Runtime/Lighting/LightmapSettings.h"
#include "Runtime/Objects/ClassRegistry.h"

void QueueLightingClassRegistrations()
{
    ClassRegistry::QueueRegistration(Light::kClassID, &Light::RegisterClass, &Light::InitializeClass, nullptr,
                                     &Light::CleanupClass);
    ClassRegistry::QueueRegistration(LightProbes::kClassID, &LightProbes::RegisterClass, nullptr, nullptr, nullptr);
    ClassRegistry::QueueRegistration(LightmapSettings::kClassID, &LightmapSettings::RegisterClass,
                                     &LightmapSettings::InitializeClass, nullptr, &LightmapSettings::CleanupClass);
}
