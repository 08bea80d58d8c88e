// The scenes that exist at run time: which one is active, scene loads handed to the preload
// manager, unloading and merging, each scene's level managers and root transforms, and the
// objects kept across single-mode loads ("DontDestroyOnLoad").
//
// Threads: main thread only. The loading thread touches a queued load's scene only through its
// own operation.
#pragma once

#include <cstdint>
#include <set>
#include <string>

#include <iterator> // dynamic_array.h uses std::distance without including it
#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Objects/ObjectDefines.h"
#include "Runtime/Objects/Transform.h"

class LoadSceneOperation;
class PostLoadQueue;
namespace Zavel
{
class GameObject;
}
using Zavel::GameObject;

enum SceneLoadingState
{
    kSceneNotLoaded = 0,
    kSceneLoading = 1,
    kSceneLoaded = 2,
};

enum SceneLoadMode
{
    kSceneLoadSingle = 0,
    kSceneLoadAdditive = 1,
    kSceneLoadFirstScene = 2,
    kSceneLoadSinglePassThrough = 3,
    kSceneLoadAdditivePassThrough = 5,
};

enum { kLevelManagerCount = 4, kFirstLevelManagerSlot = 23 };

struct RuntimeScene
{
    int32_t handle = 0;
    std::string path;
    std::string name;
    std::string sharedAssetsPath;
    uint8_t guid[16] = {};
    int32_t buildIndex = -1;
    int32_t loadingState = kSceneNotLoaded;
    InstanceID levelManagers[kLevelManagerCount] = {};
    uint8_t loadedLevelManagers = 0; // bit i: manager i came from the scene's file, not a default
    TransformRootNode roots; // sentinel of the circular root list

    RuntimeScene() { InitializeRootList(roots); }
    RuntimeScene(const RuntimeScene&) = delete;
    RuntimeScene& operator=(const RuntimeScene&) = delete;
};

struct SceneLoadInfo
{
    std::string scenePath;
    std::string sceneFile;
    std::string sharedAssetsFile;
    int32_t buildIndex = -1;
};

// What the scene manager needs of the player loop, the build settings, the asset-bundle
// registry and the persistent manager. Null entries: no build scenes, no bundle scenes, and a
// root whose destroy is not possible is only unlinked.
struct SceneManagerHooks
{
    void (*destroyObjectImmediate)(Object* object) = nullptr;
    int (*getBuildSceneCount)() = nullptr;
    // Path of a build-settings scene, empty when none.
    std::string (*getBuildScenePath)(int index) = nullptr;
    int (*getBuildSceneIndexByName)(const std::string& name) = nullptr;
    // File path of a scene of that name in a loaded asset bundle; false when no bundle has one.
    bool (*findAssetBundleScenePath)(const std::string& name, std::string& outPath) = nullptr;
    bool (*isRegisteredFilePath)(const std::string& path) = nullptr;
    // Adds the object and every object it references; without it the live objects reachable
    // through strong references are collected.
    void (*collectReferencedObjects)(Object* object, std::set<InstanceID>& out) = nullptr;
};
void SetSceneManagerHooks(const SceneManagerHooks& hooks);
const SceneManagerHooks& GetSceneManagerHooks();

// Engine callback lists: kCallbackActiveSceneChanged gets (previous, current RuntimeScene*; the
// same scene twice when a merge gave the active scene new settings),
// kCallbackSceneUnloaded the scene's handle (int32_t), kCallbackScenesMerged (source, destination
// handle, int32_t each).

// Scenes merged, raised before the emptied source unloads so that per-scene data that went with
// the roots (navigation data) can follow them. An index the engine callback table leaves unused.
enum { kCallbackScenesMerged = 9 };

class RuntimeSceneManager
{
public:
    RuntimeSceneManager();
    virtual ~RuntimeSceneManager();
    RuntimeSceneManager(const RuntimeSceneManager&) = delete;
    RuntimeSceneManager& operator=(const RuntimeSceneManager&) = delete;

    // Scene list and queries.
    virtual RuntimeScene* GetSceneByHandle(int32_t handle);
    RuntimeScene* GetSceneByBuildIndex(int buildIndex);
    RuntimeScene* GetSceneByName(const std::string& name);
    int GetSceneCount() const { return (int)m_Scenes.size(); }
    RuntimeScene* GetSceneAt(int index) { return (unsigned)index < m_Scenes.size() ? m_Scenes[(size_t)index] : nullptr; }
    bool Contains(const RuntimeScene* scene) const;
    RuntimeScene* GetActiveScene();
    bool SetActiveScene(RuntimeScene* scene);

    // Creating and loading.
    RuntimeScene* CreateScene();
    RuntimeScene* CreateEmptyActiveScene();
    bool ResolveSceneToLoad(const std::string& name, int buildIndex, SceneLoadInfo& out);
    // Null (and a report) for a load mode the operation cannot activate.
    LoadSceneOperation* LoadSceneAsync(const std::string& scenePath, const std::string& sceneFile, const std::string& sharedAssetsFile,
                                       const uint8_t guid[16], int buildIndex, int loadMode, bool loadSynchronously, RuntimeScene** outScene);
    RuntimeScene* LoadScene(const std::string& scenePath, const std::string& sceneFile, const std::string& sharedAssetsFile,
                            const uint8_t guid[16], int buildIndex, int loadMode);
    // The player's first scene: build scene 0 from "level0" and "sharedassets0.assets".
    LoadSceneOperation* LoadFirstScene(bool synchronously, RuntimeScene** outScene);

    // Integration (the load operation, main thread).
    void PushIntegratingScene(RuntimeScene* scene);
    void PopIntegratingScene();
    RuntimeScene* GetIntegratingScene() const { return m_Integrating.empty() ? nullptr : m_Integrating.back(); }
    void RegisterLevelManagers(RuntimeScene* scene, const PostLoadQueue* awakeQueue);
    // Stores the scene's live level managers into the manager registry.
    void ActivateLevelManagers(RuntimeScene* scene);
    void CollectDontDestroyOnLoadObjects(std::set<InstanceID>& out);

    // Persistent objects.
    bool DontDestroyOnLoad(Object* object);
    const dynamic_array<InstanceID>& GetPersistentObjects() const { return m_PersistentObjects; }
    void ClearPersistentObjects() { m_PersistentObjects.clear(); }

    // Unloading and merging.
    bool UnloadSceneInternal(RuntimeScene* scene);
    bool UnloadScene(RuntimeScene* scene);
    bool RemoveScene(RuntimeScene* scene);
    void UnloadAllScenes();
    virtual void MergeScenes(RuntimeScene* source, RuntimeScene* destination);

    // Root transforms.
    void AddRoot(RuntimeScene* scene, Transform* transform);
    void RemoveRoot(Transform* transform);
    int GetRootCount(const RuntimeScene* scene) const;
    void GetRootGameObjects(const RuntimeScene* scene, dynamic_array<GameObject*>& out) const;

    // Every scene's level-manager ids (the unused-asset collection keeps them).
    void CollectLevelManagerIDs(dynamic_array<InstanceID>& out) const;

private:
    RuntimeScene* NewScene();
    void FreeScene(RuntimeScene* scene);
    void DestroyLevelManagers(RuntimeScene* scene);
    void DestroyRoots(RuntimeScene* scene);
    void InvokeSceneUnloaded(int32_t handle);

    dynamic_array<RuntimeScene*> m_Scenes{kMemDynamicArray};
    RuntimeScene* m_ActiveScene = nullptr;
    dynamic_array<RuntimeScene*> m_Integrating{kMemDynamicArray};
    dynamic_array<InstanceID> m_PersistentObjects{kMemDynamicArray};
};

// Created on first use; installs itself as the transforms' scene hooks.
RuntimeSceneManager& GetSceneManager();
// Null before the first GetSceneManager and after ReleaseSceneManager.
RuntimeSceneManager* GetSceneManagerIfExists();
// Frees every scene record and the manager (tests and shutdown).
void ReleaseSceneManager();
