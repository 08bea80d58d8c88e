#include "Runtime/Loading/LoadingModule.h"

#include "Runtime/Loading/PlayerSettings.h"
#include "Runtime/Loading/RuntimeInitializeOnLoadManager.h"
#include "Runtime/Objects/ClassRegistry.h"

void QueueLoadingClassRegistrations()
{
    ClassRegistry::QueueRegistration(RuntimeInitializeOnLoadManager::kClassID, &RuntimeInitializeOnLoadManager::RegisterClass,
                                     &RuntimeInitializeOnLoadManager::InitializeClass, nullptr, &RuntimeInitializeOnLoadManager::CleanupClass);
    ClassRegistry::QueueRegistration(PlayerSettings::kClassID, &PlayerSettings::RegisterClass, &PlayerSettings::InitializeClass,
                                     &PlayerSettings::PostInitializeClass, nullptr);
}
