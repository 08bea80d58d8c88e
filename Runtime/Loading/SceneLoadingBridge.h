// Connects the scene and object load operations to the persistent manager: an ObjectLoadBackend
// whose calls go to the manager, and the scene manager's registered-path query.
//
// Threads: install and uninstall on the main thread while no load operation runs.
#pragma once

#include <cstdint>

class Object;
class PersistentManager;

// How the bridge learns of texture uploads still in flight for an object it read (the graphics
// layer's answer: an opaque handle and a fence, fence 0 when none) and whether one finished.
// Installed by the program at start-up; without it every object counts as having no upload.
struct SceneLoadingUploadQuery
{
    void (*getPendingUpload)(Object* object, uint64_t& handle, uint64_t& fence) = nullptr;
    bool (*isUploadComplete)(uint64_t handle, uint64_t fence) = nullptr;
};
void SetSceneLoadingUploadQuery(const SceneLoadingUploadQuery& query);
SceneLoadingUploadQuery GetSceneLoadingUploadQuery();

// Replaces any installed object load backend. The manager must outlive the installation.
void InstallSceneLoadingBridge(PersistentManager& manager);
// Removes the bridge's backend and hook; backends installed by others are left alone.
void UninstallSceneLoadingBridge();
bool IsSceneLoadingBridgeInstalled();
