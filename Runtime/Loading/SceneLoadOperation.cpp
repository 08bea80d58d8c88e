/*
 * Carries one scene load from file reads to live objects. Perform runs on the loading thread: it
 * reads the preload list, the shared-assets file and the scene file, then splits the results
 * between the integration queues and m_AwakeQueue. IntegrateMainThread later pushes the scene as
 * integrating, lets the base class finish the assets and activates the awake queue in the way the
 * load mode asks for. Single and first-scene loads clear out the current game objects and scenes
 * before that. The scene record is shared with the scene manager, which may drop it while the load
 * is pending, so Contains is asked before the record is used.
 */
#include "Runtime/Loading/SceneLoadOperation.h"

#include <chrono>
#include <set>

#include "Runtime/Core/Callbacks/CallbackArray.h"
#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Loading/AssetBundleManager.h"
#include "Runtime/Loading/PreloadData.h"
#include "Runtime/Loading/PreloadManager.h"
#include "Runtime/Loading/SceneManager.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/GameManager.h"
#include "Runtime/Objects/GameObject.h"

namespace
{
SceneActivationHooks s_Hooks;

// The class numbers go to ClassRegistry::IsDerivedFrom; kHideFlagDontSave is a bit mask for the
// hide flags and must not be passed there.
enum
{
    kClassMaterial = 21,
    kClassSprite = 213,
    kClassAnimationClip = 74,
    kClassTexture = 27,
    kClassMesh = 43,
    kHideFlagDontSave = 4,
};

// Holds the backend's lock for one scope, so that any way out of the block releases it.
struct BackendLock
{
    ObjectLoadBackend& backend;
    explicit BackendLock(ObjectLoadBackend& b) : backend(b) { backend.Lock(); }
    ~BackendLock() { backend.Unlock(); }
};
}

// Replaces the whole set. To change one entry, start from the value the getter returns, or the
// other hooks are lost.
void SetSceneActivationHooks(const SceneActivationHooks& hooks) { s_Hooks = hooks; }
const SceneActivationHooks& GetSceneActivationHooks() { return s_Hooks; }

// Derived classes match too. Perform uses the answer to route an object of the scene file: true
// leaves it with the time-sliced assets, false puts it into the awake queue.
bool LoadSceneOperation::IsSceneAssetClass(int classID)
{
    return ClassRegistry::IsDerivedFrom(classID, kClassMaterial) || ClassRegistry::IsDerivedFrom(classID, kClassSprite) ||
           ClassRegistry::IsDerivedFrom(classID, kClassAnimationClip) || ClassRegistry::IsDerivedFrom(classID, kClassTexture) ||
           ClassRegistry::IsDerivedFrom(classID, kClassMesh);
}

LoadSceneOperation::LoadSceneOperation(RuntimeScene* scene, const std::string& scenePath, int loadMode, bool mustCompleteImmediately)
    : m_Scene(scene), m_ScenePath(scenePath), m_LoadMode(loadMode), m_MustCompleteImmediately(mustCompleteImmediately)
{
    // Without a record the handle stays 0, the build index -1 and the shared-assets path empty,
    // which makes Perform skip the shared file.
    if (scene)
    {
        m_SharedAssetsPath = scene->sharedAssetsPath;
        m_Handle = scene->handle;
        m_BuildIndex = scene->buildIndex;
    }
}

LoadSceneOperation::~LoadSceneOperation()
{
    // Never activated (cancelled at quit): the record would stay loading for ever. A record
    // removed meanwhile is not touched.
    RuntimeSceneManager* manager = GetSceneManagerIfExists();
    // Contains compares addresses without reading the record, so it has to come before the test of
    // loadingState. A finished load has m_Scene null and stops at the first test.
    if (m_Scene && manager && manager->Contains(m_Scene) && m_Scene->loadingState == kSceneLoading)
        manager->RemoveScene(m_Scene);
}

// =====================================================================================
// [SECTION] Loading thread
// =====================================================================================
void LoadSceneOperation::ReadPreloadList(ObjectLoadBackend& backend, const std::string& sharedAssets, dynamic_array<InstanceID>& out)
{
    // The preload data is expected as object 1 of the shared-assets file. An id of 0, a failed
    // read or an object of another class leaves the list empty, and the load goes on without it.
    const InstanceID id = backend.GetObjectInstanceID(sharedAssets, 1);
    if (id == 0)
        return;
    Object* o = Object::FindLiveObjectLocked(id);
    if (o == nullptr)
        o = backend.ReadObject(id);
    if (o == nullptr || !o->IsDerivedFrom(PreloadData::kClassID))
        return;
    PreloadData& data = *static_cast<PreloadData*>(o);
    data.CopyAssetInstanceIDs(out);
    // The asset-bundle manager expands the list with the preloads of the bundles the scene
    // depends on and puts it in read order: scripts first, then by file and path id.
    std::vector<SharedConstString> dependencies;
    dependencies.reserve(data.m_Dependencies.size());
    for (const std::string& name : data.m_Dependencies)
        dependencies.push_back(SharedConstString(name.data(), name.size(), kMemString));
    GetAssetBundleManager().CollectPreloadData(dependencies, false, out);
}

void LoadSceneOperation::Perform()
{
    // Procedural materials the scene reads are generated before it completes, as for any load.
    if (void (*started)() = GetPreloadManagerHooks().proceduralLoadStarted)
        started();
    ObjectLoadBackend* backend = GetObjectLoadBackend();
    // Progress still reaches 0.9, as after a full read; IntegrateMainThread reports the last
    // tenth.
    if (backend == nullptr)
    {
        SetProgress(0.9f);
        return;
    }
    dynamic_array<InstanceID> preload(kMemSerialization);
    if (!m_SharedAssetsPath.empty())
        ReadPreloadList(*backend, m_SharedAssetsPath, preload);

    // A load error is logged but does not end the load: the reads below are still tried.
    const std::string error = backend->GetLoadError(m_ScenePath);
    if (!error.empty())
        ErrorString(error.c_str());

    // ownPositions stores indices into keptPathIDs, because the ids come back in the order of the
    // paths passed in. With a texture, a game object, a global manager and a transform in the
    // file, keptPathIDs gets three entries and ownPositions becomes 1 and 2.
    dynamic_array<int64_t> keptPathIDs(kMemTempAlloc);
    dynamic_array<size_t> ownPositions(kMemTempAlloc);
    {
        BackendLock lock(*backend);
        dynamic_array<int64_t> pathIDs(kMemTempAlloc);
        dynamic_array<int32_t> classIDs(kMemTempAlloc);
        backend->ListObjectsInFile(m_ScenePath, pathIDs, classIDs);
        // The two lists come from outside: only pairs present in both are used.
        const size_t n = std::min(pathIDs.size(), classIDs.size());
        for (size_t i = 0; i < n; ++i)
        {
            if (ClassRegistry::IsDerivedFrom(classIDs[i], GlobalGameManager::kClassID))
                continue;
            // Taken before the push below, so the current size is the index this object is about
            // to get.
            if (!IsSceneAssetClass(classIDs[i]))
                ownPositions.push_back(keptPathIDs.size());
            keptPathIDs.push_back(pathIDs[i]);
        }
    }

    // The total covers the scene's objects and the preload list. The shared file's count is not
    // known yet; the bridge adds it once it has listed that file.
    ObjectReadProgress progress = MakeProgress(0.9f, (float)(keptPathIDs.size() + preload.size()));
    backend->ReadObjectsInBackground(preload.data(), preload.size(), progress);
    preload.clear_dealloc();

    dynamic_array<InstanceID> ids(kMemTempAlloc);
    // A null path list asks for the whole file. The ids it returns are not used: ids is cleared
    // before the scene file is read.
    if (!m_SharedAssetsPath.empty())
        backend->ReadFileInBackground(m_SharedAssetsPath, nullptr, 0, false, ids, progress);
    QueueAwaitingIntegration(*backend);

    {
        // One lock spans the read, the move and the queueing. The scene's own objects must reach
        // m_AwakeQueue before the second QueueAwaitingIntegration gathers what is pending, or they
        // would be integrated piecemeal with the assets instead of activated together.
        BackendLock lock(*backend);
        ids.clear();
        backend->ReadFileInBackground(m_ScenePath, keptPathIDs.data(), keptPathIDs.size(), true, ids, progress);
        dynamic_array<InstanceID> own(kMemTempAlloc);
        // A slot holds 0 where the object was not read, and ids can be shorter than the path list
        // if the read was refused; both cases are left out.
        for (size_t position : ownPositions)
            if (position < ids.size() && ids[position] != 0)
                own.push_back(ids[position]);
        backend->MoveToAwakeQueue(own.data(), own.size(), m_AwakeQueue);
        QueueAwaitingIntegration(*backend);
        CloseLoadedFiles(*backend);
    }
    SetProgress(0.9f);
}

// Perform calls this with the backend locked and after its last read. Paths the backend reports as
// stream-loaded stay open.
void LoadSceneOperation::CloseLoadedFiles(ObjectLoadBackend& backend)
{
    if (!backend.IsStreamLoaded(m_ScenePath))
        backend.CloseSerializedFile(m_ScenePath);
    if (!m_SharedAssetsPath.empty() && !backend.IsStreamLoaded(m_SharedAssetsPath))
        backend.CloseSerializedFile(m_SharedAssetsPath);
}

// =====================================================================================
// [SECTION] Main thread
// =====================================================================================
bool LoadSceneOperation::IntegrateTimeSliced(int timeLimitMs)
{
    if (!LoadOperation::IntegrateTimeSliced(timeLimitMs))
        return false;
    // Puts one extra call between the end of the asset work and activation. The first time the
    // base class is done in the performed state this sets the flag and returns false; the next
    // call finds the flag set and returns true.
    if (m_ActivationDelayed || GetState() != kOperationPerformed)
        return true;
    m_ActivationDelayed = true;
    return false;
}

void LoadSceneOperation::IntegrateMainThread()
{
    RuntimeSceneManager& manager = GetSceneManager();
    if (m_Scene && manager.Contains(m_Scene))
    {
        // While the scene is pushed it stands in as the active scene if there is none, which is
        // the case once a single load has unloaded the others. The pop marks it loaded and makes
        // it active if none is.
        manager.PushIntegratingScene(m_Scene);
        LoadOperation::IntegrateMainThread();
        switch (m_LoadMode)
        {
            case kSceneLoadAdditive:
            case kSceneLoadAdditivePassThrough:
                ActivateAdditive();
                break;
            case kSceneLoadFirstScene:
                ActivateFirstScene();
                break;
            // Every mode other than the three above replaces the current scenes.
            default:
                ActivateSingle();
                break;
        }
        manager.PopIntegratingScene();
    }
    else
    {
        // The scene was removed before activation: its objects were never registered.
        for (int l = 0; l < PostLoadQueue::kListCount; ++l)
            for (const PostLoadQueue::Entry& e : m_AwakeQueue.GetList(l))
                Object::DeleteUnregistered(e.object);
        // The base class still finishes the assets: they do not depend on the scene record.
        LoadOperation::IntegrateMainThread();
    }
    // From here on the record belongs to the scene manager alone, and the destructor must not look
    // at it.
    m_Scene = nullptr;
    ReleaseLoadState();
    SetProgress(1.0f);
}

// Has to follow both branches of IntegrateMainThread: after a removed scene the awake queue still
// lists objects that were just deleted.
void LoadSceneOperation::ReleaseLoadState()
{
    m_AwakeQueue.Clear();
    m_Queues.FreeAll();
}

// The caller must have registered the queue's objects. RegisterLevelManagers looks the managers up
// as live objects and would otherwise create a default beside each loaded one.
void LoadSceneOperation::AddToScene()
{
    RuntimeSceneManager& manager = GetSceneManager();
    manager.RegisterLevelManagers(m_Scene, &m_AwakeQueue);
    // The managers go into the global slots before the objects awake, so awakening code meets the
    // new scene's settings. An additive load leaves the active scene's managers in place.
    if (m_LoadMode != kSceneLoadAdditive && m_LoadMode != kSceneLoadAdditivePassThrough)
        manager.ActivateLevelManagers(m_Scene);
    GetEngineCallbacks()[kCallbackSceneLoadedBeforeActivation].Invoke(m_Handle, (void*)&m_AwakeQueue, m_LoadMode);
    m_AwakeQueue.Activate(3, false);
    GetEngineCallbacks()[kCallbackSceneLoadedAfterActivation].Invoke(m_Handle, (void*)&m_AwakeQueue, m_LoadMode);
}

void LoadSceneOperation::ActivateAdditive()
{
    m_AwakeQueue.RegisterObjects();
    AddToScene();
}

// The additive steps plus the cleanup hook, which additive loads do not run.
void LoadSceneOperation::FinishActivation()
{
    m_AwakeQueue.RegisterObjects();
    AddToScene();
    if (s_Hooks.postSceneLoadCleanup)
        s_Hooks.postSceneLoadCleanup();
}

// Collects ids instead of pointers, since destroying one object can take others with it; each id
// is looked up again before use. The first pass goes through hierarchy roots, the second takes
// whatever is still live. Without a destroy hook the first pass does nothing and the second frees
// the objects directly.
void LoadSceneOperation::UnloadCurrentScenes()
{
    const auto start = std::chrono::steady_clock::now();
    dynamic_array<InstanceID> ids(kMemTempAlloc);
    {
        dynamic_array<Object*> objects(kMemTempAlloc);
        Object::FindAllObjectsOfClass(GameObject::kClassID, objects, false);
        // Persistent objects and those with the DontSave bit survive; ActivateSingle relies on
        // that bit to carry objects over.
        for (Object* o : objects)
            if (!o->IsPersistent() && (o->GetHideFlags() & kHideFlagDontSave) == 0)
                ids.push_back(o->GetInstanceID());
    }
    void (*destroy)(Object*) = GetSceneManagerHooks().destroyObjectImmediate;
    for (InstanceID id : ids)
    {
        Object* o = Object::FindLiveObjectLocked(id);
        if (o == nullptr || !o->IsDerivedFrom(GameObject::kClassID))
            continue;
        Transform* t = static_cast<GameObject*>(o)->GetTransformPtr();
        if (t && t->GetParent())
            continue;
        if (destroy)
            destroy(o);
    }
    for (InstanceID id : ids)
        if (Object* o = Object::FindLiveObjectLocked(id))
        {
            if (destroy)
                destroy(o);
            else
                Object::DestroyAndFree(o);
        }
    // Must come after the game objects are gone, as it only unlinks roots. The scene being loaded
    // is still in the loading state and is kept.
    GetSceneManager().UnloadAllScenes();
    GetEngineCallbacks()[kCallbackSingleLoadUnloaded].Invoke();
    // Seconds as a float first, then milliseconds: the printed figure carries float precision.
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count();
    const float ms = float(double(ns) * 1e-9) * 1000.0f;
    PrintfConsole("UnloadTime: %f ms\n", double(ms));
}

void LoadSceneOperation::ActivateSingle()
{
    if (s_Hooks.hideScreenKeyboard)
        s_Hooks.hideScreenKeyboard();

    // What the persistent objects reach borrows the DontSave bit for the length of the unload.
    // Only objects that lacked it are recorded: flags 1 become 5 and later 1 again, while flags 4
    // are left alone and keep their bit.
    std::set<InstanceID> keep;
    GetSceneManager().CollectDontDestroyOnLoadObjects(keep);
    dynamic_array<InstanceID> marked(kMemTempAlloc);
    for (InstanceID id : keep)
    {
        Object* o = Object::FindLiveObjectLocked(id);
        if (o && (o->GetHideFlags() & kHideFlagDontSave) == 0)
        {
            o->SetHideFlags(o->GetHideFlags() | kHideFlagDontSave);
            marked.push_back(id);
        }
    }
    if (s_Hooks.audioSceneChange)
        s_Hooks.audioSceneChange();

    UnloadCurrentScenes();

    // Looked up again because the unload may have destroyed a marked object. The bit comes off
    // before the new scene's objects awake.
    for (InstanceID id : marked)
        if (Object* o = Object::FindLiveObjectLocked(id))
            o->SetHideFlags(o->GetHideFlags() & ~kHideFlagDontSave);

    FinishActivation();
    if (m_LoadMode != kSceneLoadFirstScene && s_Hooks.sendMessageToActiveGameObjects)
        s_Hooks.sendMessageToActiveGameObjects("OnLevelWasLoaded", m_BuildIndex);
    GetEngineCallbacks()[kCallbackSceneLoadIntegrate].Invoke();
    if (s_Hooks.noteLevelLoaded)
        s_Hooks.noteLevelLoaded();
}

// Goes through the single load, whose mode test leaves out the OnLevelWasLoaded message; the
// physics hook runs after everything else.
void LoadSceneOperation::ActivateFirstScene()
{
    ActivateSingle();
    if (s_Hooks.physicsPostLoad)
        s_Hooks.physicsPostLoad();
}
