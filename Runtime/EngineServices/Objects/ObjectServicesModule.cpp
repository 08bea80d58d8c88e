// Start-up wiring of the object services: the component rules, batch deletion and the unused-asset
// collection join the engine's initialise and cleanup callbacks, and the player's shutdown
// destroys objects through the immediate-destruction rules. (The "res:" file system belongs to
// the shell's entry points.)
#include "Runtime/Core/Callbacks/CallbackArray.h"
#include "Runtime/Objects/DestroyObjectImmediate.h"
#include "Runtime/EngineServices/Objects/GameObjectUtility.h"
#include "Runtime/EngineServices/PlayerStartupHooks.h"

namespace
{
void StartObjectServices() { InitializeObjectServices(); }
void StopObjectServices() { CleanupObjectServices(); }

void DestroyAtShutdown(Object* object) { DestroyObjectImmediate(object, true); }
void NothingSecond() {}
}

void RegisterObjectServicesModule()
{
    GlobalCallbacks& callbacks = GlobalCallbacks::Get();
    callbacks.initialize.Register(&StartObjectServices);
    callbacks.second.Register(&NothingSecond);
    callbacks.cleanup.Register(&StopObjectServices);
    GetPlayerStartupHooks().destroyObjectImmediate = &DestroyAtShutdown;
    InstallGameObjectRules();
}
