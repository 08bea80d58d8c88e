// Start-up wiring of the object services: the component rules, batch deletion, the unused-asset
// collection and the asset-catalog file system join the engine's initialise and cleanup callbacks,
// and the player's shutdown destroys objects through the immediate-destruction rules.
#include <memory>
#include <string>

#include "Runtime/Core/Callbacks/CallbackArray.h"
#include "Runtime/Files/AssetCatalogFileSystem.h"
#include "Runtime/Files/FileSystem.h"
#include "Runtime/Objects/DestroyObjectImmediate.h"
#include "Runtime/EngineServices/Objects/GameObjectUtility.h"
#include "Runtime/EngineServices/PlayerStartupHooks.h"

namespace
{
// The data assets of the "res:" paths: the phone's asset catalog is the folder "AssetCatalog" in
// the data folder here (the current directory while the engine starts).
std::unique_ptr<FolderDataAssetSource> s_CatalogSource;

void StartObjectServices()
{
    InitializeObjectServices();
    if (GetFileSystem() == nullptr) // tools that start modules without files
        return;
    s_CatalogSource = std::make_unique<FolderDataAssetSource>(GetCurrentDirectory() + "/AssetCatalog");
    MountAssetCatalogFileSystem(s_CatalogSource.get());
}

void StopObjectServices()
{
    UnmountAssetCatalogFileSystem();
    s_CatalogSource.reset();
    CleanupObjectServices();
}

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
