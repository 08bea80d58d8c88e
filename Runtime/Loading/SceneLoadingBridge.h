// Connects the scene and object load operations to the persistent manager: an ObjectLoadBackend
// whose calls go to the manager, and the scene manager's registered-path query.
//
// Threads: install and uninstall on the main thread while no load operation runs.
#pragma once

class PersistentManager;

// Replaces any installed object load backend. The manager must outlive the installation.
void InstallSceneLoadingBridge(PersistentManager& manager);
// Removes the bridge's backend and hook; backends installed by others are left alone.
void UninstallSceneLoadingBridge();
bool IsSceneLoadingBridgeInstalled();
