// The registry of loaded asset bundles: bundles by name (to follow dependencies), streamed scenes
// by name (for the scene manager), and the preload-list expansion through dependency bundles.
//
// Threads: registration and unloading run on the main thread, the preload expansion on the
// loading thread. Every access to the two tables, and the whole dependency walk that reads the
// registered bundles, holds the registry's mutex; unloading unregisters a bundle (under that
// mutex) before it destroys it, so the walk never sees a bundle that is going away.
#pragma once

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Core/Threads/Mutex.h"
#include "Runtime/Objects/SharedConstString.h"

class AssetBundle;


class AssetBundleManager
{
public:
    AssetBundleManager() = default;
    AssetBundleManager(const AssetBundleManager&) = delete;
    AssetBundleManager& operator=(const AssetBundleManager&) = delete;

    void RegisterAssetBundle(AssetBundle* bundle);
    void UnregisterAssetBundle(AssetBundle* bundle);
    // Only for the calling thread's immediate use: the bundle may be unloaded by the main thread.
    AssetBundle* FindByName(const char* name);
    std::string GetStreamedScenePath(const std::string& sceneName);
    void CollectPreloadData(const std::vector<SharedConstString>& dependencies, bool scriptsOnly, dynamic_array<InstanceID>& preload);

    size_t GetNameCount();
    size_t GetSceneCount();
    // Test hook: forgets every entry.
    void Clear();

private:
    typedef std::vector<std::pair<SharedConstString, AssetBundle*>> NameTable;
    // found: the iterator holds this exact name.
    NameTable::iterator LowerBoundLocked(const char* name, bool& found);
    AssetBundle* FindByNameLocked(const char* name);
    void CollectDependencyPreloadLocked(const std::vector<SharedConstString>& dependencies, const dynamic_array<InstanceID>& ids,
                                        std::set<int32_t>& collected, int depth);
    AssetBundle* FindDependencyBundleContainingLocked(const std::vector<SharedConstString>& dependencies, InstanceID id,
                                                      dynamic_array<InstanceID>& preload);

    Mutex m_Mutex;
    NameTable m_BundlesByName;
    std::map<std::string, AssetBundle*> m_BundlesByScene;
};

AssetBundleManager& GetAssetBundleManager();
// Shutdown and tests: frees the registry; the next Get creates an empty one.
void DestroyAssetBundleManager();

// Takes a bundle's archive out of the engine: unregisters it, destroys (with unloadAllObjects)
// or detaches the objects read from its files, destroys the bundle object, closes its files,
// unmounts and frees the archive and releases its data folder to the download cache or deletes
// it. Main thread.
void UnloadAssetBundleStorage(AssetBundle* bundle, bool unloadAllObjects);

// "archive:/" mount helpers of bundle archives.
std::string GetArchiveFolderPrefix(const std::string& nodePath);
std::string GetArchiveMountPath(const std::string& nodePath);
bool IsSerializedFileExtension(const std::string& path);
void UnloadSerializedFiles(const std::vector<std::string>& paths);
