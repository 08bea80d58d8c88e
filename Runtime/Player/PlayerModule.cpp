/*
 * Queues the registration of the player's own classes and connects the physics, 2D physics and
 * navigation modules to the player loop's slots. Each module hook gets a small forwarding function
 * that reads the module's hook table when the loop calls it, so hooks may be set or cleared after
 * the wiring. The same wiring step registers two callbacks that keep objects in use alive during
 * unused-asset collection.
 */
#include "Runtime/Player/PlayerModule.h"

#include "Runtime/Loading/SceneManager.h"
#include "Runtime/Navigation/NavMeshData.h"
#include "Runtime/Navigation/NavigationManager.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Physics/PhysicsTime.h"
#include "Runtime/Physics2D/Physics2DManager.h"
#include "Runtime/EngineServices/BuildSettings.h"
#include "Runtime/EngineServices/Objects/GarbageCollector.h"
#include "Runtime/EngineServices/PlayerLoopCallbacks.h"
#include "Runtime/EngineServices/TimeManager.h"

void QueuePlayerClassRegistrations()
{
    ClassRegistry::QueueRegistration(TimeManager::kClassID, &TimeManager::RegisterClass, nullptr, nullptr, nullptr);
    ClassRegistry::QueueRegistration(BuildSettings::kClassID, &BuildSettings::RegisterClass, nullptr, nullptr, nullptr);
}

namespace
{
// The hook is a template argument, so each member yields its own function without parameters,
// which is the form a loop slot takes. A null hook is skipped.
template<void (*PhysicsPlayerLoopHooks::*Hook)()> void Physics3D()
{
    if (void (*f)() = GetPhysicsPlayerLoopHooks().*Hook)
        f();
}
template<void (*NavigationPlayerLoopHooks::*Hook)()> void Navigation()
{
    if (void (*f)() = GetNavigationPlayerLoopHooks().*Hook)
        f();
}
// Unused-asset collection never unloads navigation data whose tiles are in the live mesh.
void MarkLoadedNavigationData(GenericSlowGarbageCollector& collector)
{
    // Surfaces are scanned by index, and one without data is passed over. With no navigation
    // manager nothing is marked.
    if (NavigationManager* m = GetNavigationManagerPtr())
        for (int i = 0; i < m->GetSurfaceCount(); ++i)
            if (NavMeshData* data = m->GetSurfaceData(i))
                collector.MarkInstance(data->GetInstanceID());
}
// Nor the level managers of any scene: only the active scene's sit in the manager slots.
void MarkSceneLevelManagers(GenericSlowGarbageCollector& collector)
{
    // Uses the lookup that may return null, so a collection does not need a scene manager to
    // exist.
    if (RuntimeSceneManager* scenes = GetSceneManagerIfExists())
    {
        // The ids are gathered into temporary memory first and marked afterwards; the list is
        // freed at the end of this block.
        dynamic_array<InstanceID> ids(kMemTempAlloc);
        scenes->CollectLevelManagerIDs(ids);
        for (InstanceID id : ids)
            collector.MarkInstance(id);
    }
}
template<void (*Physics2DPlayerLoopHooks::*Hook)()> void Physics2D()
{
    if (void (*f)() = GetPhysics2DPlayerLoopHooks().*Hook)
        f();
}
}

void FillPlayerLoopCallbacksFromModules()
{
    PlayerLoopCallbacks& cb = GetPlayerLoopCallbacks();
    cb.Set(kLoopNavMeshUpdate, &Navigation<&NavigationPlayerLoopHooks::update>);
    cb.Set(kLoopNavMeshLateUpdate, &Navigation<&NavigationPlayerLoopHooks::lateUpdate>);
    // These two are not loop slots: the collector calls them to learn which objects must stay.
    RegisterCollectionRootsCallback(&MarkLoadedNavigationData);
    RegisterCollectionRootsCallback(&MarkSceneLevelManagers);
    cb.Set(kLoopPhysicsFixedUpdate, &Physics3D<&PhysicsPlayerLoopHooks::fixedUpdate>);
    cb.Set(kLoopPhysicsAfterFixedSteps, &Physics3D<&PhysicsPlayerLoopHooks::interpolate>);
    cb.Set(kLoopPhysicsIdle, &Physics3D<&PhysicsPlayerLoopHooks::none>);
    cb.Set(kLoopPhysicsBeforeRendering, &Physics3D<&PhysicsPlayerLoopHooks::updateCloth>);
    cb.Set(kLoopPhysicsFirstFixedStep, &Physics3D<&PhysicsPlayerLoopHooks::resetInterpolatedTransforms>);
    cb.Set(kLoopPhysics2DFixedUpdate, &Physics2D<&Physics2DPlayerLoopHooks::fixedUpdate>);
    cb.Set(kLoopPhysics2DAfterFixedSteps, &Physics2D<&Physics2DPlayerLoopHooks::dynamicUpdate>);
}
