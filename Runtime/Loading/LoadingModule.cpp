/*
 * Queues the loading classes with the class registry, passing their callbacks as function pointers
 * instead of calling them here. Each entry pairs a class id with its register function and
 * optional initialize, post-initialize and cleanup steps.
 */
#include "Runtime/Loading/LoadingModule.h"

#include "Runtime/Loading/AssetBundle.h"
#include "Runtime/Loading/AssetBundleManifest.h"
#include "Runtime/Loading/PlayerSettings.h"
#include "Runtime/Loading/PreloadData.h"
#include "Runtime/Loading/ResourceManager.h"
#include "Runtime/Loading/RuntimeInitializeOnLoadManager.h"
#include "Runtime/Objects/ClassRegistry.h"

void QueueLoadingClassRegistrations()
{
    // The callbacks are positional, and null marks a step the class does not have. This class has
    // no post-initialize step, while PlayerSettings below has one but no cleanup.
    ClassRegistry::QueueRegistration(RuntimeInitializeOnLoadManager::kClassID, &RuntimeInitializeOnLoadManager::RegisterClass,
                                     &RuntimeInitializeOnLoadManager::InitializeClass, nullptr, &RuntimeInitializeOnLoadManager::CleanupClass);
    ClassRegistry::QueueRegistration(PlayerSettings::kClassID, &PlayerSettings::RegisterClass, &PlayerSettings::InitializeClass,
                                     &PlayerSettings::PostInitializeClass, nullptr);
    ClassRegistry::QueueRegistration(AssetBundle::kClassID, &AssetBundle::RegisterClass, nullptr, nullptr, nullptr);
    ClassRegistry::QueueRegistration(AssetBundleManifest::kClassID, &AssetBundleManifest::RegisterClass, nullptr, nullptr, nullptr);
    ClassRegistry::QueueRegistration(PreloadData::kClassID, &PreloadData::RegisterClass, nullptr, nullptr, nullptr);
    ClassRegistry::QueueRegistration(ResourceManager::kClassID, &ResourceManager::RegisterClass, nullptr, nullptr, nullptr);
}
