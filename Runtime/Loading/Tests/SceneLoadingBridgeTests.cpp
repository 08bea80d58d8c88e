// Scenes written to disk and loaded through the scene manager with the real persistent manager
// behind the load operations.
#include "Runtime/Loading/Tests/SceneTestSupport.h"

#include <atomic>
#include <chrono>
#include <thread>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <utility>
#include <vector>

#include "Runtime/Core/Threads/Thread.h"
#include "Runtime/Loading/PreloadData.h"
#include "Runtime/Loading/PreloadManager.h"
#include "Runtime/Loading/SceneLoadingBridge.h"
#include "Runtime/Objects/GameObject.h"
#include "Runtime/Objects/NamedObject.h"
#include "Runtime/Objects/PPtr.h"
#include "Runtime/Objects/TransferEntryPoints.h"
#include "Runtime/Objects/Transform.h"
#include "Runtime/Serialization/PersistentManager.h"
#include "tools/ContentBuilder/Writer/SerializedFileWriter.h"

// Carries nothing beyond its name, so a test can recognise a loaded asset by name and count the
// loaded ones by class.
class BridgeAsset : public NamedObject
{
    ZAVEL_DECLARE_OBJECT_CLASS(BridgeAsset, NamedObject, 250)
public:
    explicit BridgeAsset(MemLabelId label) : NamedObject(label) {}
    template<class TransferFunction> void Transfer(TransferFunction& transfer) { Super::Transfer(transfer); }
};

// A component that refers to an asset of the shared-assets file.
class AssetHolder : public Component
{
    ZAVEL_DECLARE_OBJECT_CLASS(AssetHolder, Component, 251)
public:
    explicit AssetHolder(MemLabelId label) : Component(label) {}
    template<class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        Super::Transfer(transfer);
        transfer.Transfer(m_Asset, "m_Asset");
    }
    // Both levels point this at the asset with path id 2 in the shared file, so resolving it after
    // a load crosses from one file to the other.
    PPtr<BridgeAsset> m_Asset;
};

ZAVEL_IMPLEMENT_CLASS(BridgeAsset)
ZAVEL_IMPLEMENT_TRANSFER_ENTRY_POINTS(BridgeAsset)
ZAVEL_IMPLEMENT_CLASS(AssetHolder)
ZAVEL_IMPLEMENT_TRANSFER_ENTRY_POINTS(AssetHolder)

namespace
{
const char* const kShared = "sharedassets0.assets";

// Source objects with their (file, path id); written files refer to the other file as external 1.
class WorldWriter : public PersistentReferenceMapper
{
public:
    // Creates a source object and records the file and path id it will be written under.
    // References are translated by instance ID, so their targets must be added here before Write
    // runs; an unrecorded target comes out as default PPtrIDs.
    template<class T> T* Add(int file, int64_t pathID)
    {
        T* o = static_cast<T*>(ClassRegistry::CreateObject(T::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
        o->SetDefaultValues();
        m_Where[o->GetInstanceID()] = {file, pathID};
        m_Objects.push_back(o);
        return o;
    }
    // Uses up two path ids, pathID for the game object and pathID + 1 for its transform, so
    // callers must leave the second one free. Root at 1 takes 1 and 2, which is why its holder
    // gets 3 and Child starts at 4.
    GameObject* AddGameObject(int file, int64_t pathID, const char* name, Transform* parent)
    {
        GameObject* go = Add<GameObject>(file, pathID);
        go->SetName(name);
        Transform* t = Add<Transform>(file, pathID + 1);
        go->AddComponentInternal(*t);
        go->SetSelfActiveInternal(true);
        if (parent)
        {
            // The parent link is stored on both transforms and is set here by hand, so both sides
            // have to be filled in together.
            parent->GetChildrenInternal().push_back(t);
            t->SetParentInternal(parent);
        }
        return go;
    }
    // Adds the objects of one file to a writer while this object is the global reference mapper,
    // and puts the previous mapper back before the file goes to disk. m_Writing must be set before
    // that, because it decides which references count as local. externalName may be null for a
    // file that refers to no other.
    void Write(int file, const std::string& path, const char* externalName)
    {
        m_Writing = file;
        PersistentReferenceMapper* previous = GetPersistentReferenceMapper();
        SetPersistentReferenceMapper(this);
        SerializedFileWriter writer;
        if (externalName)
        {
            const uint32_t guid[4] = {0, 0, 0, 0};
            writer.AddExternal(externalName, guid, 0);
        }
        std::vector<std::pair<int64_t, Object*>> own;
        for (Object* o : m_Objects)
            if (m_Where[o->GetInstanceID()].first == file)
                own.push_back({m_Where[o->GetInstanceID()].second, o});
        // Orders the objects by ascending path id. Path ids are unique within a file, so the
        // pointer in the pair never decides the order.
        std::sort(own.begin(), own.end());
        for (auto& e : own)
            AddTo(writer, e.first, *e.second);
        SetPersistentReferenceMapper(previous);
        EXPECT_TRUE(writer.WriteFile(path));
    }
    // The sources go away: what is loaded later comes from the files alone.
    void DestroySources()
    {
        // Walks backwards, so components and child transforms are freed before the objects that
        // list them. By the time a game object or parent transform is reached its lists hold
        // pointers to freed objects, and they are cleared before its own destruction can follow
        // them.
        for (size_t k = m_Objects.size(); k-- > 0;)
        {
            if (m_Objects[k]->IsDerivedFrom(GameObject::kClassID))
                static_cast<GameObject*>(m_Objects[k])->GetComponentContainerInternal().clear();
            else if (m_Objects[k]->IsDerivedFrom(Transform::kClassID))
            {
                static_cast<Transform*>(m_Objects[k])->GetChildrenInternal().clear();
                static_cast<Transform*>(m_Objects[k])->SetParentInternal(nullptr);
            }
            Object::DestroyAndFree(m_Objects[k]);
        }
        m_Objects.clear();
        m_Where.clear();
    }

    // The mapper is installed only while Write adds objects, which needs the opposite direction.
    int32_t FileAndPathIDToInstanceID(int32_t, int64_t) override { return 0; }
    // While level0 is written, "Shared" at {1, 2} becomes file 1, path 2, and Root's own transform
    // at {0, 2} becomes file 0, path 2. The answer can only be "this file" or "external 1", so a
    // written file may refer to at most one other file.
    PPtrIDs InstanceIDToFileAndPathID(int32_t id) override
    {
        PPtrIDs ids;
        auto it = m_Where.find(id);
        if (it != m_Where.end())
        {
            ids.fileID = it->second.first == m_Writing ? 0 : 1;
            ids.pathID = it->second.second;
        }
        return ids;
    }

private:
    // Casts to the concrete class so that the writer is given the real type and not Object. A
    // class newly used in the world needs its own case here; without one the test fails with the
    // class id and the object is left out of the file.
    static void AddTo(SerializedFileWriter& w, int64_t pathID, Object& o)
    {
        switch (o.GetDynamicClassID())
        {
            case GameObject::kClassID: w.AddObject(pathID, GameObject::kClassID, static_cast<GameObject&>(o)); break;
            case Transform::kClassID: w.AddObject(pathID, Transform::kClassID, static_cast<Transform&>(o)); break;
            case PreloadData::kClassID: w.AddObject(pathID, PreloadData::kClassID, static_cast<PreloadData&>(o)); break;
            case BridgeAsset::kClassID: w.AddObject(pathID, BridgeAsset::kClassID, static_cast<BridgeAsset&>(o)); break;
            case AssetHolder::kClassID: w.AddObject(pathID, AssetHolder::kClassID, static_cast<AssetHolder&>(o)); break;
            default: ADD_FAILURE() << "no writer for class " << o.GetDynamicClassID();
        }
    }

    // Instance ID of each source object to its file number and path id. It is filled and cleared
    // together with m_Objects.
    std::map<InstanceID, std::pair<int, int64_t>> m_Where;
    std::vector<Object*> m_Objects;
    int m_Writing = 0;
};

// Sorted, so a comparison does not depend on the order in which the scene lists its roots.
std::vector<std::string> Names(const dynamic_array<GameObject*>& gos)
{
    std::vector<std::string> names;
    for (GameObject* go : gos)
        names.push_back(go->GetName());
    std::sort(names.begin(), names.end());
    return names;
}

// Returns the first holder on the game object, or null, which ExpectLevel reports as a failure.
AssetHolder* HolderOf(GameObject* go)
{
    for (ComponentPair& c : go->GetComponentContainerInternal())
        if (c.component->IsDerivedFrom(AssetHolder::kClassID))
            return static_cast<AssetHolder*>(c.component);
    return nullptr;
}
}

class SceneLoadingBridgeTest : public SceneLoadTest
{
protected:
    void SetUp() override
    {
        // The base fixture installs its in-memory backend first. The bridge goes in after it so
        // that loads reach the persistent manager, which has to exist before the bridge is
        // installed and before WriteWorld registers paths with it.
        SceneLoadTest::SetUp();
        // Registered classes outlive the fixture, so only the first test to run registers them.
        // The two are always registered together, and checking one is enough.
        if (ClassRegistry::FindClass(BridgeAsset::kClassID) == nullptr)
        {
            BridgeAsset::RegisterClass();
            AssetHolder::RegisterClass();
            ClassRegistry::RegisterAllQueued();
        }
        // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
        // pointer to a literal. Each test gets a directory of its own.
        char pattern[] = "/tmp/zavel-scenebridge-XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(pattern));
        m_Dir = pattern;
        CreatePersistentManager();
        InstallSceneLoadingBridge(GetPersistentManager());
        WriteWorld();
    }
    void TearDown() override
    {
        // The preload manager goes first, so that no load is still producing objects while the
        // live ones are collected and destroyed.
        ReleasePreloadManager();
        dynamic_array<Object*> objects(kMemTempAlloc);
        Object::FindAllObjectsOfClass(GameObject::kClassID, objects, false);
        // Ids are kept instead of pointers because destroying Root also destroys Child, which is
        // in the same list. Looking Child up by id then gives null, where a stored pointer would
        // dangle.
        std::vector<InstanceID> ids;
        for (Object* o : objects)
            ids.push_back(o->GetInstanceID());
        for (InstanceID id : ids)
            if (Object* o = Object::FindLiveObjectLocked(id))
                DestroyObjectImmediateForTests(o);
        // These objects have no hierarchy, so freeing one leaves the other pointers in the list
        // valid. The holders are already gone with their game objects.
        for (int classID : {(int)BridgeAsset::kClassID, (int)PreloadData::kClassID})
        {
            objects.clear();
            Object::FindAllObjectsOfClass(classID, objects, false);
            for (Object* o : objects)
                Object::DestroyAndFree(o);
        }
        // The bridge was given the persistent manager, so it is removed while that manager still
        // exists.
        UninstallSceneLoadingBridge();
        CleanupPersistentManager();
        std::filesystem::remove_all(m_Dir);
        SceneLoadTest::TearDown();
    }

    // "level0" and "level1": a root "Root" holding a reference to the shared asset "Shared", with
    // a child "Child", and a second root "Other" (level1 names them with a "1"). The shared
    // assets hold the preload data (path id 1), "Shared" and an unreferenced "Spare".
    void WriteWorld()
    {
        WorldWriter w;
        PreloadData* preload = w.Add<PreloadData>(1, 1);
        BridgeAsset* shared = w.Add<BridgeAsset>(1, 2);
        shared->SetName("Shared");
        w.Add<BridgeAsset>(1, 3)->SetName("Spare");
        // Only "Shared" is listed. That makes "Spare" the object that shows whether the whole
        // shared file is read or just what the preload data names.
        preload->m_Assets.push_back(PPtr<Object>(shared));
        for (int level = 0; level < 2; ++level)
        {
            // File numbers are 0 for level0, 1 for the shared assets and 2 for level1. Inside each
            // level the path ids are 1 and 2 for Root and its transform, 3 for the holder, 4 and 5
            // for Child, 6 and 7 for Other.
            const int file = level == 0 ? 0 : 2;
            const std::string suffix = level == 0 ? "" : "1";
            GameObject* root = w.AddGameObject(file, 1, ("Root" + suffix).c_str(), nullptr);
            AssetHolder* holder = w.Add<AssetHolder>(file, 3);
            root->AddComponentInternal(*holder);
            holder->m_Asset = PPtr<BridgeAsset>(shared);
            w.AddGameObject(file, 4, ("Child" + suffix).c_str(), root->GetTransformPtr());
            w.AddGameObject(file, 6, ("Other" + suffix).c_str(), nullptr);
        }
        // All three files are written before the sources are destroyed, because Write reads the
        // live objects and their recorded places.
        w.Write(1, Path(kShared), nullptr);
        w.Write(0, Path("level0"), kShared);
        w.Write(2, Path("level1"), kShared);
        w.DestroySources();
        // Loads name their files without a directory, as in "level0", and the remap leads those
        // names to the temporary directory.
        for (const char* name : {"level0", "level1", kShared})
            GetPersistentManager().SetPathRemap(name, Path(name));
    }
    std::string Path(const char* name) const { return m_Dir + "/" + name; }
    // Frames until every queued operation is done (the unused-asset unload runs behind a load).
    bool RunAll(PreloadManagerOperation* op)
    {
        // An operation that did not finish within the frame limit ends the wait here, and the
        // caller's assertion on the result fails.
        if (!RunFrames(op))
            return false;
        // The limit of 2000 frames turns a stuck queue into a failed test instead of a hang.
        for (int i = 0; i < 2000 && GetPreloadManager()->HasPendingOperations(); ++i)
            GetPreloadManager()->UpdateFrame();
        return !GetPreloadManager()->HasPendingOperations();
    }
    // Checks one loaded copy of a level and returns its shared asset.
    BridgeAsset* ExpectLevel(RuntimeScene* scene, const std::string& suffix)
    {
        dynamic_array<GameObject*> roots(kMemTempAlloc);
        GetSceneManager().GetRootGameObjects(scene, roots);
        EXPECT_EQ((std::vector<std::string>{"Other" + suffix, "Root" + suffix}), Names(roots));
        for (GameObject* root : roots)
        {
            // "Other" has neither child nor holder, so only its name is checked.
            if (std::string(root->GetName()) != "Root" + suffix)
                continue;
            // Scene objects get fresh ids, not mapped to the file.
            SerializedFileIndexAndPathID where;
            EXPECT_FALSE(GetPersistentManager().FindFileAndPathID(root->GetInstanceID(), where));
            EXPECT_FALSE(root->IsPersistent());
            Transform* t = root->GetTransformPtr();
            // Fatal gtest assertions work only in functions returning void. This one returns a
            // pointer, so it records the failure and leaves with null before GetChild(0) could be
            // called on a transform without children.
            if (t == nullptr || t->GetChildrenCount() != 1)
            {
                ADD_FAILURE() << "Root has no single child";
                return nullptr;
            }
            EXPECT_EQ(t, t->GetChild(0).GetParent());
            EXPECT_EQ("Child" + suffix, std::string(t->GetChild(0).GetGameObject().GetName()));
            AssetHolder* holder = HolderOf(root);
            if (holder == nullptr)
            {
                ADD_FAILURE() << "Root has no holder";
                return nullptr;
            }
            EXPECT_EQ(root, holder->GetGameObjectPtr());
            // Get resolves the reference to the live asset. The pointer is handed back so that
            // callers can compare the assets of several scenes for identity.
            BridgeAsset* asset = holder->m_Asset.Get();
            EXPECT_NE(nullptr, asset);
            if (asset)
            {
                EXPECT_STREQ("Shared", asset->GetName());
                EXPECT_TRUE(asset->IsPersistent());
            }
            return asset;
        }
        // Reached when no root has the expected name; callers treat null as a failure.
        return nullptr;
    }

    std::string m_Dir;
};

TEST_F(SceneLoadingBridgeTest, FirstSceneLoadsSynchronouslyFromDisk)
{
    RuntimeScene* scene = nullptr;
    GetSceneManager().LoadFirstScene(true, &scene);
    // No frame is run between the call and these checks, so the scene has to be complete when
    // LoadFirstScene returns.
    ASSERT_NE(nullptr, scene);
    EXPECT_EQ(kSceneLoaded, scene->loadingState);
    EXPECT_EQ(scene, GetSceneManager().GetActiveScene());
    EXPECT_NE(nullptr, ExpectLevel(scene, ""));
    // Root, Child and Other.
    EXPECT_EQ(3, LiveGameObjectCount());
    // Every shared asset was read, the unreferenced one too; nothing is left awaiting.
    dynamic_array<Object*> assets(kMemTempAlloc);
    Object::FindAllObjectsOfClass(BridgeAsset::kClassID, assets, false);
    EXPECT_EQ(2u, assets.size());
    EXPECT_EQ(0u, GetPersistentManager().GetPendingCount());
    // Both files were closed after the read; neither is a bundle stream.
    EXPECT_FALSE(GetPersistentManager().IsStreamLoaded("level0"));
    EXPECT_FALSE(GetPersistentManager().IsStreamLoaded(kShared));
    // Unlike the single-mode loads in the other tests, loading the first scene runs no collection
    // of unused assets.
    EXPECT_EQ(0, g_SceneHooks.collectUnused);
    EXPECT_EQ(0u, m_Log.Count());
}

TEST_F(SceneLoadingBridgeTest, AsynchronousLoadIntegratesAssetsBeforeActivation)
{
    RuntimeScene* scene = nullptr;
    LoadSceneOperation* op = GetSceneManager().LoadSceneAsync("Assets/Level0.scene", "level0", kShared, nullptr, 0, kSceneLoadSingle, false, &scene);
    ASSERT_NE(nullptr, op);
    // Held back before the first frame is run, so the scene cannot become active before the checks
    // below.
    op->SetAllowSceneActivation(false);
    // The shared assets are integrated in time slices while activation waits.
    Object* shared = nullptr;
    // Waits for two things: both shared assets being live, and progress reaching 0.9 with
    // activation still held. The frame limit ends the loop if either never happens.
    for (int i = 0; i < 2000 && (shared == nullptr || op->GetProgress() < 0.9f); ++i)
    {
        GetPreloadManager()->UpdateFrame();
        dynamic_array<Object*> assets(kMemTempAlloc);
        Object::FindAllObjectsOfClass(BridgeAsset::kClassID, assets, false);
        // Two assets mean that both "Shared" and "Spare" are integrated. Which one is stored does
        // not matter, since the pointer only serves as a marker that they arrived.
        shared = assets.size() == 2 ? assets[0] : nullptr;
        Thread::Sleep(0.001);
    }
    ASSERT_NE(nullptr, shared);
    EXPECT_FALSE(op->IsDone());
    // The assets are live at this point while none of the level's game objects can be found, which
    // is the order the test is about.
    EXPECT_EQ(0, LiveGameObjectCount());
    EXPECT_EQ(kSceneLoading, scene->loadingState);

    op->SetAllowSceneActivation(true);
    // RunAll is needed here because the unused-asset unload is queued behind the load and its
    // effects are checked below.
    ASSERT_TRUE(RunAll(op));
    EXPECT_EQ(kSceneLoaded, scene->loadingState);
    EXPECT_NE(nullptr, ExpectLevel(scene, ""));
    EXPECT_EQ(1, g_SceneHooks.collectUnused);
    // The collection saw the new scene as the active one, so it ran after the activation.
    EXPECT_EQ(scene, g_SceneHooks.activeAtCollect);
    EXPECT_EQ(1, m_Console.CountContaining("Unused Serialized files"));
    // The test holds a reference to the operation and gives it up only after its last use of op.
    op->Release();
}

TEST_F(SceneLoadingBridgeTest, AdditiveLoadsShareTheAssetsAndGetTheirOwnObjects)
{
    RuntimeScene* first = GetSceneManager().LoadScene("Assets/Level0.scene", "level0", kShared, nullptr, 0, kSceneLoadSingle);
    ASSERT_NE(nullptr, first);
    // The same level again, then another level, both additive and asynchronous.
    RuntimeScene* again = nullptr;
    LoadSceneOperation* op = GetSceneManager().LoadSceneAsync("Assets/Level0.scene", "level0", kShared, nullptr, 0, kSceneLoadAdditive, false, &again);
    ASSERT_TRUE(RunAll(op));
    op->Release();
    RuntimeScene* other = GetSceneManager().LoadScene("Assets/Level1.scene", "level1", kShared, nullptr, 1, kSceneLoadAdditive);
    ASSERT_NE(nullptr, other);

    EXPECT_EQ(3, GetSceneManager().GetSceneCount());
    EXPECT_EQ(first, GetSceneManager().GetActiveScene());
    // Three loaded copies with three game objects each. Loading level0 a second time made new
    // objects and did not reuse the first ones.
    EXPECT_EQ(9, LiveGameObjectCount());
    BridgeAsset* a = ExpectLevel(first, "");
    BridgeAsset* b = ExpectLevel(again, "");
    BridgeAsset* c = ExpectLevel(other, "1");
    ASSERT_NE(nullptr, a);
    // Pointer equality shows that there is one shared asset in memory, which all three scenes
    // refer to.
    EXPECT_EQ(a, b);
    EXPECT_EQ(a, c);
    dynamic_array<GameObject*> firstRoots(kMemTempAlloc), againRoots(kMemTempAlloc);
    GetSceneManager().GetRootGameObjects(first, firstRoots);
    GetSceneManager().GetRootGameObjects(again, againRoots);
    // Both scenes were read from the same path ids in level0, yet no root of one may share an
    // instance ID with a root of the other.
    for (GameObject* x : firstRoots)
        for (GameObject* y : againRoots)
            EXPECT_NE(x->GetInstanceID(), y->GetInstanceID());
    // Only the single load queued the unused-asset unload.
    EXPECT_EQ(1, g_SceneHooks.collectUnused);
    EXPECT_EQ(1, g_SceneHooks.levelWasLoaded);
}

TEST_F(SceneLoadingBridgeTest, SingleLoadsReplaceTheWorldAndUnloadUnusedOnceEach)
{
    RuntimeScene* first = GetSceneManager().LoadScene("Assets/Level0.scene", "level0", kShared, nullptr, 0, kSceneLoadSingle);
    ASSERT_NE(nullptr, first);
    // Nothing runs a frame after LoadScene, so the synchronous call has to finish the unload
    // queued behind the load as well.
    EXPECT_EQ(1, g_SceneHooks.collectUnused);
    EXPECT_EQ(1, m_Console.CountContaining("UnloadTime"));

    RuntimeScene* second = nullptr;
    LoadSceneOperation* op = GetSceneManager().LoadSceneAsync("Assets/Level1.scene", "level1", kShared, nullptr, 1, kSceneLoadSingle, false, &second);
    ASSERT_TRUE(RunAll(op));
    op->Release();
    EXPECT_EQ(1, GetSceneManager().GetSceneCount());
    EXPECT_EQ(second, GetSceneManager().GetActiveScene());
    // Three and not six: the objects of level0 went away with their scene. From here on "first"
    // must not be dereferenced, as its scene has been replaced.
    EXPECT_EQ(3, LiveGameObjectCount());
    EXPECT_NE(nullptr, ExpectLevel(second, "1"));
    // The counts run on from the first load, so two means that the second load added exactly one.
    EXPECT_EQ(2, g_SceneHooks.collectUnused);
    EXPECT_EQ(2, m_Console.CountContaining("UnloadTime"));
    EXPECT_EQ(2, m_Console.CountContaining("Unused Serialized files"));
}

TEST_F(SceneLoadingBridgeTest, UnloadingAnAdditiveSceneDestroysOnlyItsObjects)
{
    RuntimeScene* first = GetSceneManager().LoadScene("Assets/Level0.scene", "level0", kShared, nullptr, 0, kSceneLoadSingle);
    RuntimeScene* other = GetSceneManager().LoadScene("Assets/Level1.scene", "level1", kShared, nullptr, 1, kSceneLoadAdditive);
    ASSERT_NE(nullptr, first);
    ASSERT_NE(nullptr, other);
    // Three game objects per level, which gives the later count of three its meaning.
    ASSERT_EQ(6, LiveGameObjectCount());
    EXPECT_TRUE(GetSceneManager().UnloadScene(other));
    EXPECT_EQ(1, GetSceneManager().GetSceneCount());
    EXPECT_EQ(3, LiveGameObjectCount());
    // Both levels refer to "Shared", so the remaining scene must still resolve it after the other
    // one is unloaded.
    EXPECT_NE(nullptr, ExpectLevel(first, ""));
}

TEST_F(SceneLoadingBridgeTest, MissingSceneFileActivatesAnEmptyScene)
{
    // The path remap set by WriteWorld stays, so the load is sent to a file that no longer exists.
    std::filesystem::remove(Path("level1"));
    RuntimeScene* scene = GetSceneManager().LoadScene("Assets/Level1.scene", "level1", kShared, nullptr, 1, kSceneLoadAdditive);
    // A missing file does not make LoadScene return null; the result is a loaded scene without
    // roots.
    ASSERT_NE(nullptr, scene);
    EXPECT_EQ(kSceneLoaded, scene->loadingState);
    EXPECT_EQ(0, GetSceneManager().GetRootCount(scene));
    // The shared assets still loaded.
    dynamic_array<Object*> assets(kMemTempAlloc);
    Object::FindAllObjectsOfClass(BridgeAsset::kClassID, assets, false);
    EXPECT_EQ(2u, assets.size());
}

TEST_F(SceneLoadingBridgeTest, InstallAndUninstallTouchOnlyTheBridge)
{
    EXPECT_TRUE(IsSceneLoadingBridgeInstalled());
    // Fatal, because the hook is called through this pointer just below.
    ASSERT_NE(nullptr, GetSceneManagerHooks().isRegisteredFilePath);
    // No scene is loaded in this test, so the manager is made to deal with the path by asking for
    // an instance ID in it.
    GetPersistentManager().GetInstanceIDForPath("level0", 1);
    EXPECT_TRUE(GetSceneManagerHooks().isRegisteredFilePath("level0"));
    EXPECT_FALSE(GetSceneManagerHooks().isRegisteredFilePath("never-seen"));
    // Reinstalling replaces the bridge instead of stacking one.
    InstallSceneLoadingBridge(GetPersistentManager());
    EXPECT_TRUE(IsSceneLoadingBridgeInstalled());
    // Another backend installed since is left in place.
    SetObjectLoadBackend(&m_Backend);
    UninstallSceneLoadingBridge();
    EXPECT_EQ(&m_Backend, GetObjectLoadBackend());
    EXPECT_EQ(nullptr, GetSceneManagerHooks().isRegisteredFilePath);
    // SceneLoadTest::SetUp set this hook and the bridge did not, so uninstalling has to leave it
    // alone, while the bridge's own path hook is gone.
    EXPECT_NE(nullptr, GetSceneManagerHooks().destroyObjectImmediate);
}

namespace
{
// The graphics layer's side of the upload query: every shared asset has an upload in flight
// until the test lets them finish.
std::atomic<bool> g_UploadsFinished{false};
// Atomic because objects are read on the loading thread while the test looks at the count from the
// main thread.
std::atomic<int> g_UploadQueries{0};
// Leaves handle and fence as they were for every object that is not a BridgeAsset, so that only
// the shared assets report an upload.
void PendingUploadOfAssets(Object* object, uint64_t& handle, uint64_t& fence)
{
    g_UploadQueries.fetch_add(1);
    if (object->IsDerivedFrom(BridgeAsset::kClassID))
    {
        handle = (uint64_t)(uintptr_t)object;
        fence = 7;
    }
}
// Also checks that the handle is set and the fence is the 7 given out above. If the pair got mixed
// up on its way, the upload would never count as finished and RunAll would fail.
bool AssetUploadFinished(uint64_t handle, uint64_t fence) { return handle != 0 && fence == 7 && g_UploadsFinished.load(); }
}

TEST_F(SceneLoadingBridgeTest, ALoadWaitsForTheUploadsOfWhatItRead)
{
    SceneLoadingUploadQuery query;
    query.getPendingUpload = &PendingUploadOfAssets;
    query.isUploadComplete = &AssetUploadFinished;
    SetSceneLoadingUploadQuery(query);
    // Both values are global and would otherwise carry over when the test is run again in the same
    // process.
    g_UploadsFinished = false;
    g_UploadQueries = 0;
    RuntimeScene* scene = nullptr;
    LoadSceneOperation* op = GetSceneManager().LoadSceneAsync("Assets/Level0.scene", "level0", kShared, nullptr, 0, kSceneLoadSingle, false, &scene);
    ASSERT_NE(nullptr, op);
    // Read on the loading thread; integration then waits in the main thread's frames.
    for (int i = 0; i < 2000 && op->GetProgress() < 0.9f; ++i)
    {
        GetPreloadManager()->UpdateFrame();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Fifty more frames give the load every chance to finish too early, so the IsDone check below
    // shows real waiting and not just a lack of time.
    for (int i = 0; i < 50; ++i)
        GetPreloadManager()->UpdateFrame();
    EXPECT_GT(g_UploadQueries.load(), 0) << "each object read is asked about";
    EXPECT_FALSE(op->IsDone()) << "the textures it read are still uploading";
    g_UploadsFinished = true;
    EXPECT_TRUE(RunAll(op));
    EXPECT_TRUE(op->IsDone());
    EXPECT_NE(nullptr, ExpectLevel(scene, ""));
    op->Release();
    // The query is set globally, so an empty one replaces it to keep later loads from depending on
    // g_UploadsFinished.
    SetSceneLoadingUploadQuery(SceneLoadingUploadQuery());
}
