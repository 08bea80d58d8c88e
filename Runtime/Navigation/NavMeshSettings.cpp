/*
 * Feeds each scene's baked navigation data to the navigation manager as scenes load, merge and
 * unload. Engine callbacks enter through small free functions, which find the scene's settings
 * object where needed and pass it on to the static methods; those turn the event into one manager
 * call keyed by scene handle. A load arrives as two callbacks that bracket the activation, with
 * the data added just before the second one closes it. The manager exists only between class
 * initialisation and cleanup, so every path tests its pointer first.
 */
#include "Runtime/Navigation/NavMeshSettings.h"

#include "Runtime/Core/Callbacks/CallbackArray.h"
#include "Runtime/Loading/SceneManager.h"
#include "Runtime/Navigation/NavMeshAgent.h"
#include "Runtime/Navigation/NavMeshAreas.h"
#include "Runtime/Navigation/NavMeshObstacle.h"
#include "Runtime/Navigation/NavigationManager.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/PostLoadQueue.h"
#include "Runtime/Objects/TransferEntryPoints.h"

ZAVEL_IMPLEMENT_CLASS(NavMeshSettings)
ZAVEL_IMPLEMENT_TRANSFER_ENTRY_POINTS(NavMeshSettings)

namespace
{
// Scene load modes in which the scene's level managers are not installed in the manager table.
bool IsAdditiveMode(int mode) { return mode == 1 || mode == 5; }

void SceneUnloadedHook(int32_t handle) { NavMeshSettings::OnSceneUnloaded(handle); }
void ScenesMergedHook(int32_t source, int32_t destination) { NavMeshSettings::OnScenesMerged(source, destination); }

// Opens the bracket that SceneLoadedHook closes with EndSceneActivation, so the two hooks must
// stay registered as a pair.
void SceneActivatingHook(int32_t, void*, int)
{
    if (NavigationManager* m = GetNavigationManagerPtr())
        m->BeginSceneActivation();
}

void SceneLoadedHook(int32_t handle, void* loadedObjects, int mode)
{
    NavMeshSettings* settings = nullptr;
    if (IsAdditiveMode(mode))
    {
        // A null queue skips the loop and leaves settings null, which OnSceneIntegrated accepts.
        const PostLoadQueue* queue = static_cast<const PostLoadQueue*>(loadedObjects);
        for (int l = 0; queue && l < PostLoadQueue::kListCount && settings == nullptr; ++l)
            for (const PostLoadQueue::Entry& e : queue->GetList(l))
            {
                // An entry may carry only an instance ID, so the object is looked up by it when
                // the pointer is null.
                Object* o = e.object ? e.object : Object::FindOrLoadByInstanceID(e.instanceID);
                if (o && o->IsDerivedFrom(NavMeshSettings::kClassID))
                {
                    // This break leaves only the inner loop; the settings test in the outer
                    // condition stops the remaining lists, so the first match wins.
                    settings = static_cast<NavMeshSettings*>(o);
                    break;
                }
            }
    }
    else
    {
        Object* o = GetManagerRegistry().Get(kNavMeshSettingsSlot);
        if (o && o->IsDerivedFrom(NavMeshSettings::kClassID))
            settings = static_cast<NavMeshSettings*>(o);
    }
    // Runs before EndSceneActivation so the data is in place when the activation closes. The end
    // call does not depend on settings, because the begin call was made without knowing them.
    NavMeshSettings::OnSceneIntegrated(uint32_t(handle), settings);
    if (NavigationManager* m = GetNavigationManagerPtr())
        m->EndSceneActivation();
}
void UnregisterSceneHooks()
{
    GetEngineCallbacks()[kCallbackSceneUnloaded].UnregisterTyped(&SceneUnloadedHook);
    GetEngineCallbacks()[kCallbackScenesMerged].UnregisterTyped(&ScenesMergedHook);
    GetEngineCallbacks()[kCallbackSceneLoadedBeforeActivation].UnregisterTyped(&SceneActivatingHook);
    GetEngineCallbacks()[kCallbackSceneLoadedAfterActivation].UnregisterTyped(&SceneLoadedHook);
}
} // namespace

void NavMeshSettings::OnSceneIntegrated(uint32_t sceneHandle, NavMeshSettings* settings)
{
    NavigationManager* m = GetNavigationManagerPtr();
    if (m == nullptr || settings == nullptr)
        return;
    // A scene whose settings name no data adds nothing to the manager.
    if (NavMeshData* data = settings->GetNavMeshData())
        m->LoadSceneData(sceneHandle, data);
}

// The cast gives the same unsigned key that SceneLoadedHook passed at load time, even for a
// negative handle.
void NavMeshSettings::OnSceneUnloaded(int32_t sceneHandle)
{
    if (NavigationManager* m = GetNavigationManagerPtr())
        m->UnloadSceneData(uint32_t(sceneHandle));
}

void NavMeshSettings::OnScenesMerged(int32_t sourceHandle, int32_t destinationHandle)
{
    if (NavigationManager* m = GetNavigationManagerPtr())
        m->MoveSceneData(uint32_t(sourceHandle), uint32_t(destinationHandle));
}

void NavMeshSettings::InitializeClass()
{
    // The manager is created before any hook is registered, so the first event already finds it.
    NavigationManager::Create();
    // A second class initialisation in one process (an engine started again) keeps one of each.
    UnregisterSceneHooks();
    GetEngineCallbacks()[kCallbackSceneUnloaded].RegisterTyped(&SceneUnloadedHook);
    GetEngineCallbacks()[kCallbackScenesMerged].RegisterTyped(&ScenesMergedHook);
    GetEngineCallbacks()[kCallbackSceneLoadedBeforeActivation].RegisterTyped(&SceneActivatingHook);
    GetEngineCallbacks()[kCallbackSceneLoadedAfterActivation].RegisterTyped(&SceneLoadedHook);
}

void NavMeshSettings::CleanupClass()
{
    // Reverse order of InitializeClass: events are cut off before the manager goes away.
    UnregisterSceneHooks();
    NavigationManager::Destroy();
}

void QueueNavigationClassRegistrations()
{
    ClassRegistry::QueueRegistration(NavMeshSettings::kClassID, &NavMeshSettings::RegisterClass, &NavMeshSettings::InitializeClass,
                                     nullptr, &NavMeshSettings::CleanupClass);
    ClassRegistry::QueueRegistration(NavMeshAgent::kClassID, &NavMeshAgent::RegisterClass, &NavMeshAgent::InitializeClass, nullptr,
                                     nullptr);
    ClassRegistry::QueueRegistration(NavMeshObstacle::kClassID, &NavMeshObstacle::RegisterClass, &NavMeshObstacle::InitializeClass,
                                     nullptr, nullptr);
    ClassRegistry::QueueRegistration(NavMeshData::kClassID, &NavMeshData::RegisterClass, nullptr, nullptr, nullptr);
    ClassRegistry::QueueRegistration(NavMeshAreas::kClassID, &NavMeshAreas::RegisterClass, nullptr, nullptr, nullptr);
}
