/*
 * Owns the scene records and their life from creation through loading to unloading. A load adds a
 * record in the loading state and queues an operation, which later pushes the record as
 * integrating, registers its level managers and pops it as loaded. Each record carries a circular
 * list of root transforms and the ids of its level managers; the active scene's managers also sit
 * in the global registry slots. Unloading destroys the roots, announces the unload, destroys the
 * managers and then frees the record. Work that belongs to other layers goes through s_Hooks,
 * whose entries may be null.
 */
#include "Runtime/Loading/SceneManager.h"

#include <cstring>
#include <new>
#include <utility>

#include "Runtime/Core/Callbacks/CallbackArray.h"
#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Core/Memory/MemoryManager.h"
#include "Runtime/Loading/PreloadManager.h"
#include "Runtime/Loading/SceneLoadOperation.h"
#include "Runtime/Loading/UnloadUnusedAssetsOperation.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/GameManager.h"
#include "Runtime/Objects/GameObject.h"
#include "Runtime/Objects/PostLoadQueue.h"
#include "Runtime/Serialization/RemapTables.h"

namespace
{
SceneManagerHooks s_Hooks;
RuntimeSceneManager* s_Manager = nullptr;

// The transform's own root linking, reached through member pointers (no object cast).
struct TransformRootAccess : Transform
{
    // Naming the members through the derived struct satisfies the access check, while the
    // resulting pointers have the type of a Transform member and so apply to any transform.
    static constexpr void (Transform::*kLink)(void*) = &TransformRootAccess::LinkAsRootOf;
    static constexpr void (Transform::*kUnlink)() = &TransformRootAccess::UnlinkRoot;
    static constexpr void* Transform::*kScene = &TransformRootAccess::m_Scene;
};

void LinkRoot(Transform& t, RuntimeScene* scene) { (t.*TransformRootAccess::kLink)(scene); }
void UnlinkRoot(Transform& t) { (t.*TransformRootAccess::kUnlink)(); }
// Writes the scene pointer without linking the transform into the scene's root list.
void SetTransformScene(Transform& t, void* scene) { t.*TransformRootAccess::kScene = scene; }

// Folds just the letters A to Z, without regard to locale; all other bytes, such as those of UTF-8
// sequences, must match exactly.
bool EqualsIgnoreCase(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
    {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = (char)(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = (char)(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

// Text without a slash comes back whole, and text that ends in a slash gives an empty string.
std::string AfterLastSlash(const std::string& s)
{
    size_t p = s.rfind('/');
    return p == std::string::npos ? s : s.substr(p + 1);
}

// The dot is searched after the last slash, so a dot in a folder name cuts nothing.
// "Levels.old/Boss.v2.unity" gives "Boss.v2", and a name without a dot stays as it is.
std::string NameFromPath(const std::string& path)
{
    std::string last = AfterLastSlash(path);
    size_t dot = last.rfind('.');
    return dot == std::string::npos ? last : last.substr(0, dot);
}

// Turns an index from 0 to kLevelManagerCount - 1 into the class held for that registry slot.
// Callers take -1 as a slot without a class and skip it.
int LevelManagerClassID(int index) { return GetManagerRegistry().classIDs[kFirstLevelManagerSlot + index]; }

// What a persistent object keeps alive: the live objects reachable from it through strong
// references (a game object's components, a transform's children, what its components reference).
struct LiveObjectAccess : DependencyObjectAccess
{
    // A dead id answers false and contributes no references.
    bool RemapReferencesOf(int32_t instanceID, PPtrRemapTransfer& transfer) override
    {
        Object* o = Object::FindLiveObjectLocked(instanceID);
        if (o == nullptr)
            return false;
        o->TransferRemapPPtrs(transfer);
        return true;
    }
};

// Adds to out without clearing it, so calls for several objects build up one set.
void CollectReferenced(Object* object, std::set<InstanceID>& out)
{
    std::set<int32_t> ids;
    LiveObjectAccess access;
    CollectDependencies(object->GetInstanceID(), ids, access);
    out.insert(ids.begin(), ids.end());
}

// These hooks read s_Manager directly instead of calling GetSceneManager, so a question from a
// transform cannot create the manager as a side effect.
void* HookActiveScene() { return s_Manager ? s_Manager->GetActiveScene() : nullptr; }
void* HookIntegratingScene() { return s_Manager ? s_Manager->GetIntegratingScene() : nullptr; }
TransformRootNode* HookRootList(void* scene) { return scene ? &static_cast<RuntimeScene*>(scene)->roots : nullptr; }
}

void SetSceneManagerHooks(const SceneManagerHooks& hooks) { s_Hooks = hooks; }
const SceneManagerHooks& GetSceneManagerHooks() { return s_Hooks; }

// Creates the manager on first use and connects the transform code to it. Use
// GetSceneManagerIfExists where a lookup must not create one, as the load operation's destructor
// does.
RuntimeSceneManager& GetSceneManager()
{
    if (s_Manager == nullptr)
    {
        // Built with placement new in tracked memory, so it must be released by an explicit
        // destructor call and MemFree with the same label, not by delete.
        void* memory = MemAlloc(sizeof(RuntimeSceneManager), 16, kMemSceneManager, 0, __FILE__, __LINE__);
        s_Manager = new (memory) RuntimeSceneManager();
        TransformSceneHooks hooks;
        hooks.getActiveScene = &HookActiveScene;
        hooks.getIntegratingScene = &HookIntegratingScene;
        hooks.getRootList = &HookRootList;
        SetTransformSceneHooks(hooks);
    }
    return *s_Manager;
}

RuntimeSceneManager* GetSceneManagerIfExists() { return s_Manager; }

void ReleaseSceneManager()
{
    if (s_Manager == nullptr)
        return;
    // The hooks go first, so that transform code cannot call back into the manager while its
    // destructor runs.
    SetTransformSceneHooks(TransformSceneHooks());
    s_Manager->~RuntimeSceneManager();
    MemFree(s_Manager, kMemSceneManager);
    s_Manager = nullptr;
}

RuntimeSceneManager::RuntimeSceneManager() = default;

RuntimeSceneManager::~RuntimeSceneManager()
{
    // The roots of these scenes are unlinked by FreeScene, not destroyed.
    for (RuntimeScene* scene : m_Scenes)
        FreeScene(scene);
    m_Scenes.clear();
}

RuntimeScene* RuntimeSceneManager::NewScene()
{
    void* memory = MemAlloc(sizeof(RuntimeScene), 16, kMemSceneManager, 0, __FILE__, __LINE__);
    RuntimeScene* scene = new (memory) RuntimeScene();
    {
        // Scene handles come from the allocator that also numbers runtime objects, which is why
        // the object registry is locked around the call.
        ObjectRegistryAutoLock lock;
        scene->handle = Object::AllocateRuntimeInstanceID();
    }
    // The record is listed at once, still in its initial state; the caller sets the loading state.
    m_Scenes.push_back(scene);
    return scene;
}

// Frees the record but leaves m_Scenes alone: the caller must take the pointer out of the list or
// replace the list. An empty root list is one whose head points to itself.
void RuntimeSceneManager::FreeScene(RuntimeScene* scene)
{
    // Roots still linked would point at freed memory.
    while (scene->roots.next != &scene->roots)
        UnlinkRoot(*scene->roots.next->owner);
    scene->~RuntimeScene();
    MemFree(scene, kMemSceneManager);
}

// =====================================================================================
// [SECTION] Queries
// =====================================================================================
RuntimeScene* RuntimeSceneManager::GetSceneByHandle(int32_t handle)
{
    for (RuntimeScene* s : m_Scenes)
        if (s->handle == handle)
            return s;
    return nullptr;
}

RuntimeScene* RuntimeSceneManager::GetSceneByBuildIndex(int buildIndex)
{
    // Several records can share a build index, as when one scene is loaded twice; the one added
    // first wins.
    for (RuntimeScene* s : m_Scenes)
        if (s->buildIndex == buildIndex)
            return s;
    return nullptr;
}

RuntimeScene* RuntimeSceneManager::GetSceneByName(const std::string& name)
{
    const std::string last = AfterLastSlash(name);
    // True exactly when the name has no slash. Then just the last parts are compared; otherwise
    // the whole strings are. Case is ignored either way.
    const bool noSlash = last == name;
    for (RuntimeScene* s : m_Scenes)
    {
        if (noSlash ? EqualsIgnoreCase(AfterLastSlash(s->name), last) : EqualsIgnoreCase(s->name, name))
            return s;
    }
    return nullptr;
}

bool RuntimeSceneManager::Contains(const RuntimeScene* scene) const
{
    // Compares addresses and does not read through the argument, so callers can ask about a record
    // that may already be freed.
    for (RuntimeScene* s : m_Scenes)
        if (s == scene)
            return true;
    return false;
}

RuntimeScene* RuntimeSceneManager::GetActiveScene()
{
    // With no active scene, as in the middle of a single load, objects being awakened are given
    // the scene under integration instead.
    if (m_ActiveScene)
        return m_ActiveScene;
    return GetIntegratingScene();
}

// Points the global registry slots at this scene's managers. A slot whose manager is no longer
// live keeps what it held.
void RuntimeSceneManager::ActivateLevelManagers(RuntimeScene* scene)
{
    for (int i = 0; i < kLevelManagerCount; ++i)
    {
        if (LevelManagerClassID(i) == -1)
            continue;
        if (Object* manager = Object::FindLiveObjectLocked(scene->levelManagers[i]))
            GetManagerRegistry().Set(kFirstLevelManagerSlot + i, manager);
    }
}

bool RuntimeSceneManager::SetActiveScene(RuntimeScene* scene)
{
    // The scene must be listed and already loaded. Choosing the scene that is active returns false
    // too, so the callback is not sent when nothing changes.
    if (scene == nullptr || !Contains(scene) || scene->loadingState != kSceneLoaded || scene == m_ActiveScene)
        return false;
    RuntimeScene* previous = m_ActiveScene;
    m_ActiveScene = scene;
    // The slots change before the callback, so that listeners already find the new scene's
    // managers.
    ActivateLevelManagers(scene);
    GetEngineCallbacks()[kCallbackActiveSceneChanged].Invoke(previous, scene);
    return true;
}

// =====================================================================================
// [SECTION] Creating and loading
// =====================================================================================
RuntimeScene* RuntimeSceneManager::CreateScene()
{
    // A null queue makes RegisterLevelManagers create defaults for all managers.
    // loadedLevelManagers stays 0, which MergeScenes later reads as a scene without settings of
    // its own.
    RuntimeScene* scene = NewScene();
    RegisterLevelManagers(scene, nullptr);
    scene->loadingState = kSceneLoaded;
    return scene;
}

RuntimeScene* RuntimeSceneManager::CreateEmptyActiveScene()
{
    RuntimeScene* scene = CreateScene();
    SetActiveScene(scene);
    return scene;
}

// Turns a name or a build index into the files to load. A buildIndex of -1 means search by name,
// first in asset bundles, then in the build list; any other value must be a valid index.
bool RuntimeSceneManager::ResolveSceneToLoad(const std::string& name, int buildIndex, SceneLoadInfo& out)
{
    out = SceneLoadInfo();
    const int buildCount = s_Hooks.getBuildSceneCount ? s_Hooks.getBuildSceneCount() : 0;
    if (buildIndex == -1)
    {
        std::string bundlePath;
        // A bundle scene counts only if its file is also registered with the loader; otherwise the
        // search goes on in the build list.
        if (s_Hooks.findAssetBundleScenePath && s_Hooks.findAssetBundleScenePath(name, bundlePath) && s_Hooks.isRegisteredFilePath &&
            s_Hooks.isRegisteredFilePath(bundlePath))
        {
            out.scenePath = bundlePath;
            out.sceneFile = bundlePath;
            out.sharedAssetsFile = bundlePath + ".sharedAssets";
            return true;
        }
        out.buildIndex = s_Hooks.getBuildSceneIndexByName ? s_Hooks.getBuildSceneIndexByName(name) : -1;
    }
    else
    {
        // With 5 scenes the valid indices are 0 to 4. A bad index returns here, before the message
        // below.
        if (buildIndex < 0 || buildIndex >= buildCount)
            return false;
        out.buildIndex = buildIndex;
    }
    // Index 3 gives the file "level3" and, further down, "sharedassets3.assets". A name that was
    // not found left -1 and sets neither string.
    if (out.buildIndex >= 0 && out.buildIndex < buildCount)
    {
        out.scenePath = s_Hooks.getBuildScenePath ? s_Hooks.getBuildScenePath(out.buildIndex) : std::string();
        out.sceneFile = "level" + std::to_string(out.buildIndex);
    }
    // sceneFile is filled for each index inside the list, so both are empty just when nothing was
    // found; no shared-assets name is built from -1.
    if (out.scenePath.empty() && out.sceneFile.empty())
    {
        ErrorStringMsg("Scene '%s' (%d) couldn't be loaded because it has not been added to the build settings or the AssetBundle has "
                       "not been loaded.\nTo add a scene to the build settings use the menu File->Build Settings...",
                       name.c_str(), buildIndex);
        return false;
    }
    out.sharedAssetsFile = "sharedassets" + std::to_string(out.buildIndex) + ".assets";
    return true;
}

// Creates the record, then the operation, and queues it. The returned operation carries a
// reference that the caller gives up with Release, as LoadScene does. An unknown mode returns null
// and adds no record.
LoadSceneOperation* RuntimeSceneManager::LoadSceneAsync(const std::string& scenePath, const std::string& sceneFile,
                                                        const std::string& sharedAssetsFile, const uint8_t guid[16], int buildIndex,
                                                        int loadMode, bool loadSynchronously, RuntimeScene** outScene)
{
    if (outScene)
        *outScene = nullptr;
    if (!LoadSceneOperation::IsKnownLoadMode(loadMode))
    {
        ErrorStringMsg("Scene '%s' cannot be loaded with the unknown load mode %d", scenePath.c_str(), loadMode);
        return nullptr;
    }
    RuntimeScene* scene = NewScene();
    scene->path = scenePath;
    scene->name = NameFromPath(scenePath);
    scene->sharedAssetsPath = sharedAssetsFile;
    if (guid)
        memcpy(scene->guid, guid, sizeof(scene->guid));
    scene->buildIndex = buildIndex;
    scene->loadingState = kSceneNotLoaded;
    if (outScene)
        *outScene = scene;

    // The constructor copies the shared-assets path, handle and build index, so the record must be
    // filled in before this line.
    LoadSceneOperation* op = new LoadSceneOperation(scene, sceneFile, loadMode, loadSynchronously);
    // Set before the operation is queued: UnloadAllScenes keeps just the loading records, and the
    // operation's destructor removes an abandoned one only in this state.
    scene->loadingState = kSceneLoading;
    GetPreloadManager()->AddToQueue(op);

    // Unused assets of the scenes a single load replaces go right behind it, once per load.
    if (loadMode == kSceneLoadSingle || loadMode == kSceneLoadSinglePassThrough)
        QueueUnloadUnusedAssets(true)->Release();
    return op;
}

RuntimeScene* RuntimeSceneManager::LoadScene(const std::string& scenePath, const std::string& sceneFile, const std::string& sharedAssetsFile,
                                             const uint8_t guid[16], int buildIndex, int loadMode)
{
    RuntimeScene* scene = nullptr;
    LoadSceneOperation* op = LoadSceneAsync(scenePath, sceneFile, sharedAssetsFile, guid, buildIndex, loadMode, true, &scene);
    if (op == nullptr)
        return nullptr;
    // Waits for everything in the queue, not only for this load.
    GetPreloadManager()->WaitForAll();
    // A wait that gave up leaves the load queued; its scene stays loading.
    op->Release();
    // The record may have been removed during the wait, so it is checked before the pointer is
    // handed out.
    return Contains(scene) ? scene : nullptr;
}

// The file names are those ResolveSceneToLoad builds for index 0. In the synchronous case null is
// the normal return value and outScene carries the result; otherwise the operation is returned for
// the caller to release.
LoadSceneOperation* RuntimeSceneManager::LoadFirstScene(bool synchronously, RuntimeScene** outScene)
{
    // Objects kept by DontDestroyOnLoad from before do not carry over into the first scene.
    ClearPersistentObjects();
    const std::string path = s_Hooks.getBuildScenePath ? s_Hooks.getBuildScenePath(0) : std::string();
    if (synchronously)
    {
        RuntimeScene* scene = LoadScene(path, "level0", "sharedassets0.assets", nullptr, 0, kSceneLoadFirstScene);
        if (outScene)
            *outScene = scene;
        return nullptr;
    }
    return LoadSceneAsync(path, "level0", "sharedassets0.assets", nullptr, 0, kSceneLoadFirstScene, false, outScene);
}

// =====================================================================================
// [SECTION] Integration
// =====================================================================================
void RuntimeSceneManager::PushIntegratingScene(RuntimeScene* scene) { m_Integrating.push_back(scene); }

void RuntimeSceneManager::PopIntegratingScene()
{
    // RemoveScene also takes a scene out of this stack, so it may already be empty here.
    if (m_Integrating.empty())
        return;
    RuntimeScene* scene = m_Integrating.back();
    m_Integrating.pop_back();
    // Has to precede SetActiveScene, which refuses a scene that is not loaded. After an additive
    // load the active scene stays; after a single load there is none and this one takes over.
    scene->loadingState = kSceneLoaded;
    if (m_ActiveScene == nullptr)
        SetActiveScene(scene);
}

// Fills the scene's manager ids in two passes: first from the managers found in the queue, then
// with new defaults for the classes still missing. With a null queue just the second pass has an
// effect.
void RuntimeSceneManager::RegisterLevelManagers(RuntimeScene* scene, const PostLoadQueue* awakeQueue)
{
    for (int i = 0; i < kLevelManagerCount; ++i)
        scene->levelManagers[i] = 0;
    scene->loadedLevelManagers = 0;
    for (int i = 0; i < kLevelManagerCount; ++i)
    {
        const int classID = LevelManagerClassID(i);
        if (classID == -1 || awakeQueue == nullptr)
            continue;
        for (const PostLoadQueue::Entry& e : awakeQueue->GetList(0))
        {
            if (e.classID != classID)
                continue;
            // The first live manager of a class wins; a further one is reported and left out.
            if (Object::FindLiveObjectLocked(scene->levelManagers[i]))
            {
                ErrorStringMsg("Multiple managers are loaded of type: %s", ClassRegistry::ClassNameForID(classID));
                continue;
            }
            // An entry without an object, or with one that is not a level manager, leaves 0, and
            // the second pass then creates a default.
            scene->levelManagers[i] = (e.object && e.object->IsDerivedFrom(LevelGameManager::kClassID)) ? e.instanceID : 0;
            // Bit i tells a manager read with the scene from a created default: index 2 sets the
            // value 4. The second pass does not touch the mask.
            if (scene->levelManagers[i] != 0)
                scene->loadedLevelManagers |= uint8_t(1u << i);
        }
    }
    for (int i = 0; i < kLevelManagerCount; ++i)
    {
        const int classID = LevelManagerClassID(i);
        // The test asks for a live object, not just a nonzero id, so the queue's objects must be
        // registered before this method runs.
        if (classID == -1 || Object::FindLiveObjectLocked(scene->levelManagers[i]))
            continue;
        Object* manager = ClassRegistry::CreateObject(classID, 0, kMemBaseObject, kCreateObjectDefault);
        if (manager == nullptr)
            continue;
        // The defaults are set before PostLoadActivate, so the manager is activated with usable
        // values.
        manager->SetDefaultValues();
        manager->PostLoadActivate(0);
        manager->SetName(ClassRegistry::ClassNameForID(classID));
        scene->levelManagers[i] = manager->GetInstanceID();
    }
}

// Rebuilds out from the persistent list and drops dead ids on the way. If set, the
// collectReferencedObjects hook replaces the built-in walk altogether.
void RuntimeSceneManager::CollectDontDestroyOnLoadObjects(std::set<InstanceID>& out)
{
    out.clear();
    for (size_t i = 0; i < m_PersistentObjects.size();)
    {
        Object* o = Object::FindLiveObjectLocked(m_PersistentObjects[i]);
        if (o == nullptr)
        {
            // The last id fills the gap and i stays put, because the moved id has not been checked
            // yet. With 10 dead, the list 10, 20, 30 becomes 30, 20 and index 0 is looked at
            // again.
            m_PersistentObjects[i] = m_PersistentObjects.back();
            m_PersistentObjects.pop_back();
            continue;
        }
        if (s_Hooks.collectReferencedObjects)
            s_Hooks.collectReferencedObjects(o, out);
        else
            CollectReferenced(o, out);
        ++i;
    }
}

// =====================================================================================
// [SECTION] Persistent objects
// =====================================================================================
bool RuntimeSceneManager::DontDestroyOnLoad(Object* object)
{
    // Accepts a game object or one of its components; anything else, null included, ends in the
    // warning below.
    GameObject* go = nullptr;
    if (object && object->IsDerivedFrom(GameObject::kClassID))
        go = static_cast<GameObject*>(object);
    else if (object && object->IsDerivedFrom(Component::kClassID))
        go = static_cast<Component*>(object)->GetGameObjectPtr();
    Transform* t = go ? go->GetTransformPtr() : nullptr;
    // Children are refused. A game object without a transform is accepted, since it has no parent.
    if (go == nullptr || (t && t->GetParent()))
    {
        WarningString("DontDestroyOnLoad only work for root GameObjects or components on root GameObjects.");
        return false;
    }
    // A second call for the same object adds its id again; the set in
    // CollectDontDestroyOnLoadObjects merges the two.
    m_PersistentObjects.push_back(go->GetInstanceID());
    // Out of the root list the object is no longer reached by DestroyRoots when its scene unloads.
    // Its scene pointer is read before the unlink and written back after it, so the transform goes
    // on naming that scene.
    if (t && t->IsRootLinked())
    {
        void* scene = t->GetScene();
        UnlinkRoot(*t);
        SetTransformScene(*t, scene);
    }
    return true;
}

// =====================================================================================
// [SECTION] Unloading and merging
// =====================================================================================
void RuntimeSceneManager::InvokeSceneUnloaded(int32_t handle) { GetEngineCallbacks()[kCallbackSceneUnloaded].Invoke(handle); }

void RuntimeSceneManager::DestroyRoots(RuntimeScene* scene)
{
    // Starts over from the head each time, because destroying one root may remove others and a
    // saved position could be gone.
    while (scene->roots.next != &scene->roots)
    {
        Transform* t = scene->roots.next->owner;
        // With no game object or no destroy hook, the root is just unlinked below. t may be freed
        // by then, so it is only compared until it is known to be still linked.
        GameObject* go = t->GetGameObjectPtr();
        if (go && s_Hooks.destroyObjectImmediate)
            s_Hooks.destroyObjectImmediate(go);
        // A destroy that left the root linked must not stall the loop.
        if (scene->roots.next != &scene->roots && scene->roots.next->owner == t)
            UnlinkRoot(*t);
    }
}

void RuntimeSceneManager::DestroyLevelManagers(RuntimeScene* scene)
{
    for (int i = 0; i < kLevelManagerCount; ++i)
    {
        if (Object* o = Object::FindLiveObjectLocked(scene->levelManagers[i]))
        {
            ManagerRegistry& registry = GetManagerRegistry();
            // The slot may hold another scene's manager, which must stay. If it holds this one, it
            // is cleared before the destroy so that the registry keeps no pointer to a dead
            // object.
            if (registry.Get(kFirstLevelManagerSlot + i) == o)
                registry.Set(kFirstLevelManagerSlot + i, nullptr);
            if (s_Hooks.destroyObjectImmediate)
                s_Hooks.destroyObjectImmediate(o);
            else
                Object::DestroyAndFree(o);
        }
        scene->levelManagers[i] = 0;
    }
    scene->loadedLevelManagers = 0;
}

// Empties a scene but leaves its record listed as not loaded. A record already in that state
// returns true at once; one still loading returns false, since its operation is using it.
bool RuntimeSceneManager::UnloadSceneInternal(RuntimeScene* scene)
{
    if (!Contains(scene))
        return false;
    if (scene->loadingState == kSceneNotLoaded)
        return true;
    if (scene->loadingState == kSceneLoading)
        return false;
    RuntimeScene* other = nullptr;
    for (RuntimeScene* s : m_Scenes)
        if (s != scene && s->loadingState == kSceneLoaded)
        {
            other = s;
            break;
        }
    // At least one other loaded scene must remain; scenes still loading do not count.
    if (other == nullptr)
    {
        WarningStringMsg("Unloading the last scene %s(build index: %d), is not supported. Please use "
                         "SceneManager.LoadScene()/EditorSceneManager.OpenScene() to switch to another scene.",
                         scene->path.c_str(), scene->buildIndex);
        return false;
    }
    // The switch comes before any destruction: the registry slots then hold the other scene's
    // managers, and DestroyLevelManagers leaves them alone.
    if (scene == m_ActiveScene)
        SetActiveScene(other);
    DestroyRoots(scene);
    // Listeners hear of the unload after the roots are gone but while the level managers and the
    // record still exist.
    InvokeSceneUnloaded(scene->handle);
    DestroyLevelManagers(scene);
    scene->loadingState = kSceneNotLoaded;
    return true;
}

bool RuntimeSceneManager::UnloadScene(RuntimeScene* scene)
{
    if (!UnloadSceneInternal(scene))
        return false;
    // Frees the record: after a true result the caller's pointer must not be used.
    RemoveScene(scene);
    return true;
}

// Drops a record whatever its state and destroys no game object or level manager; UnloadScene does
// that beforehand. An unknown pointer returns false.
bool RuntimeSceneManager::RemoveScene(RuntimeScene* scene)
{
    for (size_t i = 0; i < m_Scenes.size(); ++i)
    {
        if (m_Scenes[i] != scene)
            continue;
        m_Scenes.erase(m_Scenes.begin() + i);
        // The active pointer and the integration stack are cleaned before the record is freed. No
        // other scene is made active here; the next PopIntegratingScene fills the gap.
        if (m_ActiveScene == scene)
            m_ActiveScene = nullptr;
        for (size_t j = 0; j < m_Integrating.size();)
        {
            if (m_Integrating[j] == scene)
                m_Integrating.erase(m_Integrating.begin() + j);
            else
                ++j;
        }
        FreeScene(scene);
        return true;
    }
    return false;
}

void RuntimeSceneManager::UnloadAllScenes()
{
    // All callbacks run before any record is freed. The loop goes by index, so a listener that
    // adds a scene does not invalidate an iterator.
    for (size_t i = 0; i < m_Scenes.size(); ++i)
        if (m_Scenes[i]->loadingState == kSceneLoaded)
            InvokeSceneUnloaded(m_Scenes[i]->handle);
    // Scenes still loading survive in their old order, among them the one whose single load asked
    // for the unload: from loaded A, loading B and loaded C, just B is kept.
    dynamic_array<RuntimeScene*> kept(kMemDynamicArray);
    for (RuntimeScene* scene : m_Scenes)
    {
        if (scene->loadingState == kSceneLoading)
        {
            kept.push_back(scene);
            continue;
        }
        if (scene->loadingState == kSceneLoaded)
            DestroyLevelManagers(scene);
        // Records that are not loaded are freed as well, without a callback. Roots left here are
        // unlinked, so game objects must have been destroyed before.
        FreeScene(scene);
    }
    m_Scenes = std::move(kept);
    m_ActiveScene = nullptr;
}

// Moves the source's roots to the destination and then unloads the source, whose pointer is dead
// after a successful unload. Nothing happens if the scenes are the same or either is not listed.
void RuntimeSceneManager::MergeScenes(RuntimeScene* source, RuntimeScene* destination)
{
    if (source == destination || !Contains(source) || !Contains(destination))
        return;
    while (source->roots.next != &source->roots)
    {
        Transform* t = source->roots.next->owner;
        // The unlink is required: it is what moves the list head forward and ends the loop.
        UnlinkRoot(*t);
        LinkRoot(*t, destination);
    }
    // The source's objects live on in the destination; what scenes hold for them (navigation
    // data) moves with them instead of going with the source's unload.
    GetEngineCallbacks()[kCallbackScenesMerged].Invoke(source->handle, destination->handle);
    // So do the source's own render settings (ambient, fog) into a destination that has only the
    // defaults of a created scene: a scene loaded and merged into a new one to give it a name of
    // its own would otherwise be lit by the defaults. The source's unload destroys those.
    const int render = int(kRenderSettingsSlot) - int(kFirstLevelManagerSlot);
    // The same bit that RegisterLevelManagers sets for this index.
    const uint8_t bit = uint8_t(1u << render);
    if ((source->loadedLevelManagers & bit) != 0 && (destination->loadedLevelManagers & bit) == 0)
    {
        // Swapped, not copied, so each manager keeps a single owner: the source takes the defaults
        // into its unload. If render were 1, the bit would be 2, and masks of 3 and 0 would become
        // 1 and 2.
        std::swap(source->levelManagers[render], destination->levelManagers[render]);
        source->loadedLevelManagers &= uint8_t(~bit);
        destination->loadedLevelManagers |= bit;
        if (destination == m_ActiveScene)
        {
            // The slot held the defaults the unload destroys; the moved settings are pushed instead.
            ActivateLevelManagers(destination);
            // SetActiveScene would refuse the scene that is already active, so the callback is
            // sent directly, with the same scene as old and new.
            GetEngineCallbacks()[kCallbackActiveSceneChanged].Invoke(destination, destination);
        }
    }
    // If the source was active, the first other loaded scene in the list becomes active, which
    // need not be the destination.
    UnloadScene(source);
}

// =====================================================================================
// [SECTION] Root transforms
// =====================================================================================
void RuntimeSceneManager::AddRoot(RuntimeScene* scene, Transform* transform)
{
    // A transform sits in one root list at a time: a linked one is ignored here and must be
    // unlinked before it can move.
    if (scene == nullptr || transform == nullptr || transform->IsRootLinked())
        return;
    LinkRoot(*transform, scene);
}

void RuntimeSceneManager::RemoveRoot(Transform* transform)
{
    if (transform && transform->IsRootLinked())
        UnlinkRoot(*transform);
}

int RuntimeSceneManager::GetRootCount(const RuntimeScene* scene) const
{
    // Counted by walking the list on each call; the head node belongs to the scene and is not
    // counted.
    int n = 0;
    for (const TransformRootNode* node = scene->roots.next; node != &scene->roots; node = node->next)
        ++n;
    return n;
}

void RuntimeSceneManager::GetRootGameObjects(const RuntimeScene* scene, dynamic_array<GameObject*>& out) const
{
    // Replaces the content of out, in list order. An entry is null where a root transform has no
    // game object.
    out.clear();
    for (const TransformRootNode* node = scene->roots.next; node != &scene->roots; node = node->next)
        out.push_back(node->owner->GetGameObjectPtr());
}

// Appends without clearing out, and takes in scenes that are still loading if their managers are
// already set.
void RuntimeSceneManager::CollectLevelManagerIDs(dynamic_array<InstanceID>& out) const
{
    for (RuntimeScene* s : m_Scenes)
        for (int i = 0; i < kLevelManagerCount; ++i)
            if (s->levelManagers[i] != 0)
                out.push_back(s->levelManagers[i]);
}
