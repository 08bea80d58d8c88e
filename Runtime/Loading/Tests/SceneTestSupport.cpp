/*
 * Backs the scene tests with an object store that needs no disk. Made-up file listings are turned
 * into objects on request, and each object waits in a pending map until it is integrated, either
 * in bulk through the awake queue or singly when it is needed at once. Reads may come from the
 * loading thread, so ids, pending objects and open files are guarded by m_State; the listings are
 * not, and have to be set up before a load starts. The fixture installs the store with counting
 * hooks, runs loads frame by frame, and takes everything down in a fixed order.
 */
#include "Runtime/Loading/Tests/SceneTestSupport.h"

#include <algorithm>
#include <cstdio>

#include "Runtime/Core/Threads/Thread.h"
#include "Runtime/Loading/PreloadManager.h"
#include "Runtime/Loading/UnloadUnusedAssetsOperation.h"
#include "Runtime/Objects/GameObject.h"
#include "Runtime/Objects/Transform.h"

// Reset by SceneLoadTest::SetUp, so the counts belong to the current test.
SceneHookCounts g_SceneHooks;

// =====================================================================================
// [SECTION] Object store
// =====================================================================================
void SceneTestBackend::AddSceneFile(const std::string& path, int roots, int children)
{
    std::vector<TestFileObject>& objects = m_Files[path];
    objects.clear();
    // Path ids run in pairs, a game object and then its transform. One root with one child gives 1
    // and 2 for the root, 3 and 4 for the child, and the child's transform names 2 as its parent.
    // Wire relies on a transform's id being its game object's id plus one.
    int64_t next = 1;
    for (int r = 0; r < roots; ++r)
    {
        const int64_t rootTransform = next + 1;
        objects.push_back({next, GameObject::kClassID, 0});
        objects.push_back({next + 1, Transform::kClassID, 0});
        next += 2;
        for (int c = 0; c < children; ++c)
        {
            objects.push_back({next, GameObject::kClassID, 0});
            objects.push_back({next + 1, Transform::kClassID, rootTransform});
            next += 2;
        }
    }
}

// Path ids start at 2, so a count of 2 gives ids 2 and 3, and id 1 is not an object of the file.
void SceneTestBackend::AddAssetsFile(const std::string& path, int count)
{
    std::vector<TestFileObject>& objects = m_Files[path];
    objects.clear();
    for (int i = 0; i < count; ++i)
        objects.push_back({(int64_t)i + 2, 150, 0});
}

// Takes m_State, which is not recursive, so it must not be called with that lock held.
InstanceID SceneTestBackend::GetObjectInstanceID(const std::string& path, int64_t pathID)
{
    std::lock_guard<std::mutex> lock(m_State);
    return m_IDs.IDFor(path, pathID);
}

// Creates the object and leaves it in m_Pending under its id. The id also goes into m_Created for
// DestroyAll, and the file counts as open from here on. The caller must not hold m_State.
Object* SceneTestBackend::Produce(const std::string& path, const TestFileObject& desc, InstanceID id)
{
    (void)path;
    Object* o = ClassRegistry::CreateObject(desc.classID, id, kMemBaseObject, kCreateObjectFromNonMainThread);
    if (o == nullptr)
        return nullptr;
    o->SetDefaultValues();
    std::lock_guard<std::mutex> lock(m_State);
    m_Pending[id] = o;
    m_Created.push_back(id);
    m_Open[path] += 1;
    return o;
}

Object* SceneTestBackend::ReadObject(InstanceID id)
{
    std::pair<std::string, int64_t> key;
    {
        std::lock_guard<std::mutex> lock(m_State);
        const TestInstanceIDTable::Key* found = m_IDs.Find(id);
        if (found == nullptr)
            return nullptr;
        // A second request for an object not yet integrated gets the same one back, so no two
        // objects are made for one id.
        auto pending = m_Pending.find(id);
        if (pending != m_Pending.end())
            return pending->second;
        // Copied because found points into the id table, which other threads may change once the
        // lock is released. The lock must end here, as Produce takes it again.
        key = *found;
    }
    auto file = m_Files.find(key.first);
    if (file == m_Files.end())
        return nullptr;
    for (const TestFileObject& d : file->second)
        if (d.pathID == key.second)
            return Produce(key.first, d, id);
    return nullptr;
}

void SceneTestBackend::ReadObjectsInBackground(const InstanceID* ids, size_t count, ObjectReadProgress& progress)
{
    for (size_t i = 0; i < count; ++i)
    {
        progress.BeforeObject();
        // An asset that is already live is passed over without an AfterObject call. A read that
        // fails does reach AfterObject, with null.
        if (Object::FindLiveObjectLocked(ids[i]))
            continue;
        progress.AfterObject(ReadObject(ids[i]));
    }
}

void SceneTestBackend::ListObjectsInFile(const std::string& path, dynamic_array<int64_t>& pathIDs, dynamic_array<int32_t>& classIDs)
{
    auto it = m_Files.find(path);
    if (it == m_Files.end())
        return;
    for (const TestFileObject& d : it->second)
    {
        pathIDs.push_back(d.pathID);
        classIDs.push_back(d.classID);
    }
}

void SceneTestBackend::ReadFileInBackground(const std::string& path, const int64_t* pathIDs, size_t count, bool sceneMode,
                                            dynamic_array<InstanceID>& idsOut, ObjectReadProgress& progress)
{
    auto it = m_Files.find(path);
    if (it == m_Files.end())
        return;
    std::vector<const TestFileObject*> list;
    // Null pathIDs asks for the whole file. The number of objects is known only here, so it is
    // added to the progress total.
    if (pathIDs == nullptr)
    {
        for (const TestFileObject& d : it->second)
            list.push_back(&d);
        progress.total += (float)list.size();
    }
    else
        for (size_t i = 0; i < count; ++i)
        {
            const TestFileObject* found = nullptr;
            for (const TestFileObject& d : it->second)
                if (d.pathID == pathIDs[i])
                    found = &d;
            // An unknown path id stays in the list as null and later puts a 0 into idsOut, so the
            // results keep the positions of the request.
            list.push_back(found);
        }
    std::map<int64_t, Object*> made;
    InstanceID base = 0;
    if (sceneMode)
    {
        std::lock_guard<std::mutex> lock(m_State);
        // Reserves a block of ids for this load, so reading the same scene again gives its objects
        // new ids. A file of four objects reserves 2 * (4 + 2) + 2 = 14, and path ids 1 to 4 use
        // base + 2 to base + 8.
        base = m_NextSceneID;
        m_NextSceneID += 2 * (InstanceID)(it->second.size() + 2) + 2;
    }
    int n = 0;
    for (const TestFileObject* d : list)
    {
        progress.BeforeObject();
        if (d == nullptr)
        {
            idsOut.push_back(0);
            continue;
        }
        InstanceID id = sceneMode ? base + 2 * (InstanceID)d->pathID : GetObjectInstanceID(path, d->pathID);
        Object* o = nullptr;
        // An asset that is already live is not read again and reports 0, so idsOut names only
        // objects that still need integration.
        if (!sceneMode && Object::FindLiveObjectLocked(id))
            o = nullptr;
        else
            o = sceneMode ? Produce(path, *d, id) : ReadObject(id);
        idsOut.push_back(o ? id : 0);
        if (o)
            made[d->pathID] = o;
        progress.AfterObject(o);
        // With m_YieldEvery at 0 the thread never yields here; otherwise it does so after every
        // that many objects.
        if (m_YieldEvery && ++n % m_YieldEvery == 0)
            Thread::YieldProcessor();
    }
    // Comes last because a link can be made only when both of its ends have been created.
    Wire(path, made);
}

// Attaches each transform to its game object and parent using only the objects of this read. A
// transform whose game object is missing is skipped, and one whose parent is missing stays a root.
// Children end up in file order.
void SceneTestBackend::Wire(const std::string& path, const std::map<int64_t, Object*>& made)
{
    for (const TestFileObject& d : m_Files[path])
    {
        if (d.classID != Transform::kClassID)
            continue;
        auto t = made.find(d.pathID);
        auto go = made.find(d.pathID - 1);
        if (t == made.end() || go == made.end())
            continue;
        Transform* transform = static_cast<Transform*>(t->second);
        static_cast<GameObject*>(go->second)->AddComponentInternal(*transform);
        if (d.parentPathID)
        {
            auto parent = made.find(d.parentPathID);
            if (parent != made.end())
            {
                Transform* p = static_cast<Transform*>(parent->second);
                transform->SetParentInternal(p);
                p->GetChildrenInternal().push_back(transform);
            }
        }
    }
}

// Only announces the ids; the objects stay pending until one of the next two methods takes them.
void SceneTestBackend::QueueAwaitingIntegration(IntegrationQueue& queue)
{
    std::lock_guard<std::mutex> lock(m_State);
    for (auto& e : m_Pending)
        queue.Push32(uint32_t(e.first));
}

void SceneTestBackend::MoveToAwakeQueue(const InstanceID* ids, size_t count, PostLoadQueue& queue)
{
    std::lock_guard<std::mutex> lock(m_State);
    for (size_t i = 0; i < count; ++i)
    {
        auto it = m_Pending.find(ids[i]);
        // Ids that are 0 or were already taken one by one are skipped. Lookup and removal happen
        // under one lock, so an object is handed over once.
        if (it == m_Pending.end())
            continue;
        queue.Add(it->second);
        m_Pending.erase(it);
    }
}

// Must be entered with m_IntegrationLock held, and releases it even when the id is not pending.
// The object is registered before the release, so a thread that gets the lock next finds it live.
// Activation then runs with neither lock held.
void SceneTestBackend::TakeObjectAwaitingIntegration(InstanceID id)
{
    Object* o = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_State);
        auto it = m_Pending.find(id);
        if (it != m_Pending.end())
        {
            o = it->second;
            m_Pending.erase(it);
        }
    }
    if (o)
        Object::InsertIntoRegistryLocked(o);
    m_IntegrationLock.unlock();
    if (o)
        o->PostLoadActivate(3);
}

void SceneTestBackend::CloseSerializedFile(const std::string& path)
{
    std::lock_guard<std::mutex> lock(m_State);
    m_Open.erase(path);
}

void SceneTestBackend::UnloadUnusedSerializedFiles(int& closed, int& stillOpen)
{
    std::lock_guard<std::mutex> lock(m_State);
    // Counts files and not the objects read from them, and closes all of them.
    closed = (int)m_Open.size();
    m_Open.clear();
    stillOpen = 0;
}

std::vector<std::string> SceneTestBackend::OpenFiles()
{
    std::lock_guard<std::mutex> lock(m_State);
    std::vector<std::string> out;
    for (auto& e : m_Open)
        out.push_back(e.first);
    return out;
}

size_t SceneTestBackend::PendingCount()
{
    std::lock_guard<std::mutex> lock(m_State);
    return m_Pending.size();
}

// Takes both lists out under the lock and destroys without it. Game objects go first, since they
// take their children and components along, and the second pass frees what is still live. Looking
// up by id makes objects that are already gone harmless. Pending objects never entered the
// registry and need the unregistered delete.
void SceneTestBackend::DestroyAll()
{
    std::vector<InstanceID> created;
    std::map<InstanceID, Object*> pending;
    {
        std::lock_guard<std::mutex> lock(m_State);
        created.swap(m_Created);
        pending.swap(m_Pending);
    }
    for (InstanceID id : created)
        if (Object* o = Object::FindLiveObjectLocked(id))
            if (o->IsDerivedFrom(GameObject::kClassID))
                DestroyObjectImmediateForTests(o);
    for (InstanceID id : created)
        if (Object* o = Object::FindLiveObjectLocked(id))
            Object::DestroyAndFree(o);
    for (auto& e : pending)
        Object::DeleteUnregistered(e.second);
}

// =====================================================================================
// [SECTION] Immediate destroy
// =====================================================================================
void DestroyObjectImmediateForTests(Object* object)
{
    if (object == nullptr)
        return;
    if (!object->IsDerivedFrom(GameObject::kClassID))
    {
        Object::DestroyAndFree(object);
        return;
    }
    GameObject* go = static_cast<GameObject*>(object);
    Transform* t = go->GetTransformPtr();
    if (t)
    {
        // Each child is unlinked on both sides before the recursion, so the nested call finds no
        // parent and leaves the list being emptied here alone.
        while (t->GetChildrenCount() > 0)
        {
            Transform& child = t->GetChild(t->GetChildrenCount() - 1);
            t->GetChildrenInternal().pop_back();
            child.SetParentInternal(nullptr);
            DestroyObjectImmediateForTests(child.GetGameObjectPtr());
        }
        if (Transform* parent = t->GetParent())
        {
            parent->RemoveChild(t);
            t->SetParentInternal(nullptr);
        }
    }
    // The list is copied and cleared first, so freeing a component cannot disturb the loop, and
    // the game object holds no freed components when its turn comes.
    dynamic_array<ComponentPair> components = go->GetComponentContainerInternal();
    go->GetComponentContainerInternal().clear();
    for (ComponentPair& c : components)
        Object::DestroyAndFree(c.component);
    Object::DestroyAndFree(go);
}

// =====================================================================================
// [SECTION] Console capture and the fixture
// =====================================================================================
namespace
{
std::mutex s_ConsoleGuard;
std::vector<std::string> s_ConsoleLines;

int ConsoleHook(int, const char* format, va_list args)
{
    char buffer[512];
    // Longer messages are cut to 511 characters, so a search for text beyond that finds nothing.
    vsnprintf(buffer, sizeof(buffer), format, args);
    std::lock_guard<std::mutex> lock(s_ConsoleGuard);
    s_ConsoleLines.push_back(buffer);
    return 0;
}

void CountLevelWasLoaded(const char* message, int argument)
{
    if (std::string(message) == "OnLevelWasLoaded")
    {
        ++g_SceneHooks.levelWasLoaded;
        g_SceneHooks.lastLevelIndex = argument;
    }
}

// Counts the call and notes the active scene but destroys nothing, so unreferenced assets stay
// live in tests that use this fixture.
void CollectUnused(bool, int& unloaded, int& loaded)
{
    ++g_SceneHooks.collectUnused;
    g_SceneHooks.activeAtCollect = GetSceneManager().GetActiveScene();
    unloaded = 0;
    loaded = (int)Object::GetLiveObjectCount();
    // The real collection prints its count line itself.
    PrintfConsole("\nUnloading %d unused Assets to reduce memory usage. Loaded Objects now: %d.\n", unloaded, loaded);
}
}

// The captured lines are global, so they are cleared at both ends to keep one test from seeing
// another's output.
ConsoleCapture::ConsoleCapture()
{
    std::lock_guard<std::mutex> lock(s_ConsoleGuard);
    s_ConsoleLines.clear();
}

ConsoleCapture::~ConsoleCapture()
{
    std::lock_guard<std::mutex> lock(s_ConsoleGuard);
    s_ConsoleLines.clear();
}

// Counts messages, not occurrences: a message that has the text twice adds one.
int ConsoleCapture::CountContaining(const std::string& text) const
{
    std::lock_guard<std::mutex> lock(s_ConsoleGuard);
    int n = 0;
    for (const std::string& l : s_ConsoleLines)
        if (l.find(text) != std::string::npos)
            ++n;
    return n;
}

void SceneLoadTest::SetUp()
{
    LoadingObjectTest::SetUp();
    SetConsoleHook(&ConsoleHook); // after the log capture, which silences the console
    g_SceneHooks = SceneHookCounts();
    SetObjectLoadBackend(&m_Backend);
    SceneManagerHooks hooks;
    hooks.destroyObjectImmediate = &DestroyObjectImmediateForTests;
    hooks.getBuildSceneCount = [] { return 3; };
    hooks.getBuildScenePath = [](int i) { return "Assets/Scene" + std::to_string(i) + ".scene"; };
    SetSceneManagerHooks(hooks);
    SceneActivationHooks activation;
    activation.sendMessageToActiveGameObjects = &CountLevelWasLoaded;
    activation.physicsPostLoad = [] { ++g_SceneHooks.physicsPostLoad; };
    activation.postSceneLoadCleanup = [] { ++g_SceneHooks.postCleanup; };
    SetSceneActivationHooks(activation);
    SetCollectUnusedAssetsFunction(&CollectUnused);
}

// The preload manager is released first, so no load is using the backend when its objects are
// destroyed. The backend is a member of the fixture, so it must not stay installed after the
// fixture is gone.
void SceneLoadTest::TearDown()
{
    ReleasePreloadManager();
    m_Backend.DestroyAll();
    ReleaseSceneManager();
    SetObjectLoadBackend(nullptr);
    SetSceneManagerHooks(SceneManagerHooks());
    SetSceneActivationHooks(SceneActivationHooks());
    SetCollectUnusedAssetsFunction(nullptr);
    LoadingObjectTest::TearDown();
}

// Runs no frame if the operation is already done. The short sleep after an unfinished frame gives
// the loading thread time to progress, and a false result means the frame limit was reached.
bool SceneLoadTest::RunFrames(PreloadManagerOperation* op, int frames)
{
    for (int i = 0; i < frames && !op->IsDone(); ++i)
    {
        GetPreloadManager()->UpdateFrame();
        if (!op->IsDone())
            Thread::Sleep(0.001);
    }
    return op->IsDone();
}

// Uses the path both as scene path and as file name, with no shared assets. Being additive, the
// load leaves existing scenes in place.
RuntimeScene* SceneLoadTest::MakeLoadedScene(const std::string& path, int roots)
{
    m_Backend.AddSceneFile(path, roots);
    return GetSceneManager().LoadScene(path, path, "", nullptr, 7, kSceneLoadAdditive);
}

// Counts children as well as roots, over all scenes together.
int SceneLoadTest::LiveGameObjectCount()
{
    dynamic_array<Object*> objects(kMemTempAlloc);
    Object::FindAllObjectsOfClass(GameObject::kClassID, objects, false);
    return (int)objects.size();
}
