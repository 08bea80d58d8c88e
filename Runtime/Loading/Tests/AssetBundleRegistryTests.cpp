// The bundle registry (names, streamed scenes, preload expansion, its lock against the loading
// thread) and asynchronous asset loads out of bundles.
#include "Runtime/Loading/Tests/AssetBundleTestSupport.h"

#include <atomic>
#include <thread>

#include "Runtime/Files/Archive/ArchiveStorageReader.h"
#include "Runtime/Loading/AssetBundle.h"
#include "Runtime/Loading/AssetBundleLoadAssetOperation.h"
#include "Runtime/Loading/AssetBundleManager.h"
#include "Runtime/Loading/AssetBundleManifest.h"
#include "Runtime/Core/StaticInit/StaticInitRegistry.h"

namespace
{
// Both files hold objects with the same path IDs, so a test can tell ordering by file from
// ordering by path ID.
const char* const kFile = "library/assets";
const char* const kOtherFile = "library/other";

std::vector<InstanceID> Ids(const dynamic_array<InstanceID>& a) { return std::vector<InstanceID>(a.begin(), a.end()); }
}

// Every test starts with two open files of nine objects each and builds its bundles by hand in
// memory. Nothing is registered by the fixture, so each test decides which bundles the registry
// knows and in what order they arrive.
class RegistryTest : public BundleTest
{
protected:
    void SetUp() override
    {
        BundleTest::SetUp();
        // Objects 1-9 of two files; 5 and 9 are scripts, 7 a manifest.
        for (const char* file : {kFile, kOtherFile})
        {
            TestFileSpec spec;
            for (int64_t p = 1; p <= 9; ++p)
            {
                int classID = p == 5 || p == 9 ? 115 : (p == 7 ? 290 : 150);
                // The lambda captures p by value, so each object keeps its own number however late
                // it is called. Object 3 becomes "o3", the name the load tests compare against.
                spec.objects.push_back({p, classID, [p](Object& o) { static_cast<NamedObject&>(o).SetName(("o" + std::to_string(p)).c_str()); }});
            }
            m_Store.Define(file, spec);
            m_Store.OpenStaticFile(file, file);
            // Ids in a fixed order: this file's index follows the previous one's.
            for (int64_t p = 1; p <= 9; ++p)
                Id(p, file);
        }
    }
    InstanceID Id(int64_t pathID, const char* file = kFile) { return m_Store.IDFor(file, pathID); }
    AssetBundle* NewBundle(const char* name)
    {
        AssetBundle* b = Make<AssetBundle>();
        // The length leaves out the terminator, so an empty name gives a string of length 0, which
        // the scene test uses for its unnamed bundle.
        b->m_AssetBundleName = SharedConstString(name, strlen(name), kMemString);
        return b;
    }
    // An entry whose asset needs the listed objects first.
    static void AddAsset(AssetBundle& b, const std::string& path, InstanceID asset, const std::vector<InstanceID>& preload)
    {
        AssetInfo info;
        // The index must be read before the table grows, because the slice starts where the table
        // ends now. Adding {2, 6}, {3} and {7} in turn gives index 0 size 2, index 2 size 1 and
        // index 3 size 1, all in one shared table.
        info.preloadIndex = (int32_t)b.m_PreloadTable.size();
        info.preloadSize = (int32_t)preload.size();
        info.asset = PPtr<Object>(asset);
        for (InstanceID id : preload)
            b.m_PreloadTable.push_back(PPtr<Object>(id));
        b.m_Container.emplace(path, info);
        // The index is derived from the container, so it is rebuilt after each insertion to cover
        // the new entry.
        b.RebuildFileNameIndex();
    }
    // A dependency is held by name, not by pointer, so it can be declared before that bundle is
    // registered, and two bundles can name each other.
    static void DependOn(AssetBundle& b, const char* name) { b.m_Dependencies.emplace_back(name, strlen(name), kMemString); }
};

// [SECTION] Names and scenes
TEST_F(RegistryTest, NamesAreTakenOverAndRemovedByName)
{
    AssetBundleManager& m = GetAssetBundleManager();
    AssetBundle* first = NewBundle("shared");
    AssetBundle* second = NewBundle("shared");
    AssetBundle* other = NewBundle("b");
    m.RegisterAssetBundle(other);
    m.RegisterAssetBundle(first);
    m.RegisterAssetBundle(second);
    // The later registration takes over the name, which is why three bundles leave only two names.
    EXPECT_EQ(m.FindByName("shared"), second);
    EXPECT_EQ(m.FindByName("b"), other);
    EXPECT_EQ(m.FindByName("Shared"), nullptr);
    EXPECT_EQ(m.GetNameCount(), 2u);
    // Unloading the first removes the name entry, whatever bundle it points to.
    m.UnregisterAssetBundle(first);
    EXPECT_EQ(m.FindByName("shared"), nullptr);
    EXPECT_EQ(m.FindByName("b"), other);
}

// The runtime's shutdown pass frees the table, so a later start finds none of the bundles that
// went with the old runtime (in a child process: the pass ends every module's globals).
TEST_F(RegistryTest, TheShutdownPassForgetsEveryBundle)
{
    AssetBundle* bundle = NewBundle("kept");
    // A failed expectation inside the child would not reach the parent, so the result travels as
    // the exit code. The lookup before the cleanup is part of it: without that, a bundle that was
    // never registered would pass as forgotten. The manager is fetched anew after the cleanup
    // instead of through a reference kept from before.
    EXPECT_EXIT(
        {
            GetAssetBundleManager().RegisterAssetBundle(bundle);
            bool ok = GetAssetBundleManager().FindByName("kept") == bundle;
            StaticInitRegistry::ExecuteCleanup();
            ok = ok && GetAssetBundleManager().FindByName("kept") == nullptr && GetAssetBundleManager().GetNameCount() == 0;
            exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(RegistryTest, StreamedScenesStayWithTheFirstBundleAndMapToTheirArchivePath)
{
    AssetBundleManager& m = GetAssetBundleManager();
    AssetBundle* scenes = NewBundle("");
    scenes->m_IsStreamedSceneAssetBundle = true;
    AddAsset(*scenes, "assets/levels/level1.unity", 0, {});
    AddAsset(*scenes, "assets/levels/level2.unity", 0, {});
    AssetBundle* again = NewBundle("again");
    again->m_IsStreamedSceneAssetBundle = true;
    // The folder differs from the first bundle's level2, but a scene is keyed by its file name
    // without folder or extension, so the two clash.
    AddAsset(*again, "assets/level2.unity", 0, {});
    AddAsset(*again, "assets/level3.unity", 0, {});

    LogCapture log;
    m.RegisterAssetBundle(scenes);
    m.RegisterAssetBundle(again);
    EXPECT_TRUE(log.Contains("Level 'level2' is already registered with another AssetBundle"));
    EXPECT_EQ(m.GetNameCount(), 1u); // the unnamed bundle is registered for its scenes only
    // level1 and level2 come from the first bundle and level3 from the second, whose clashing
    // level2 does not stop its other scene from being registered.
    EXPECT_EQ(m.GetSceneCount(), 3u);

    // Without an archive the path is empty; with one it is the first node's mount folder.
    EXPECT_EQ(m.GetStreamedScenePath("level1"), "");
    EXPECT_EQ(m.GetStreamedScenePath("nowhere"), "");
    const std::string path = PathOf("scenes.bundle");
    ASSERT_TRUE(WriteBundleArchive(path, {{"BuildPlayer-level1", "x"}, {"BuildPlayer-level2", "y"}}));
    ArchiveStorageReader* reader = FilesNew<ArchiveStorageReader>(kMemFile);
    ASSERT_EQ(reader->Open(path.c_str()), 0);
    scenes->m_ArchiveReader = reader;
    EXPECT_EQ(m.GetStreamedScenePath("level2"), "archive:/BuildPlayer-level1/BuildPlayer-level2");
    // level3 belongs to the second bundle, which has no archive reader, so the reader of the first
    // does not help it.
    EXPECT_EQ(m.GetStreamedScenePath("level3"), "");

    m.UnregisterAssetBundle(scenes);
    EXPECT_EQ(m.GetStreamedScenePath("level2"), "");
    // Both scenes of the removed bundle go. level2 is not handed on to the bundle that lost the
    // clash, so only level3 remains.
    EXPECT_EQ(m.GetSceneCount(), 1u);
    // The test releases the reader itself, so the bundle's pointer is cleared first and never
    // refers to a freed reader.
    scenes->m_ArchiveReader = nullptr;
    reader->Release(kMemFile);
}

// [SECTION] Preload expansion
TEST_F(RegistryTest, WithoutDependenciesDuplicatesStayAndScriptsComeFirstThenFileAndPathOrder)
{
    dynamic_array<InstanceID> list(kMemTempAlloc);
    for (InstanceID id : {Id(3, kOtherFile), Id(4), Id(9), Id(2), Id(4), Id(5, kOtherFile)})
        list.push_back(id);
    GetAssetBundleManager().CollectPreloadData({}, false, list);
    // Scripts are sorted by file before path, so 9 of the first file precedes 5 of the second. The
    // rest follow the same rule: 2, 4, 4 of the first file, then 3 of the second.
    EXPECT_EQ(Ids(list), (std::vector<InstanceID>{Id(9), Id(5, kOtherFile), Id(2), Id(4), Id(4), Id(3, kOtherFile)}));

    dynamic_array<InstanceID> scripts(kMemTempAlloc);
    for (InstanceID id : {Id(3), Id(9), Id(5)})
        scripts.push_back(id);
    // With the flag set, only the scripts survive: 3 is dropped, and 9 and 5 come back in path
    // order.
    GetAssetBundleManager().CollectPreloadData({}, true, scripts);
    EXPECT_EQ(Ids(scripts), (std::vector<InstanceID>{Id(5), Id(9)}));
}

TEST_F(RegistryTest, DependencyBundlesAddTheirPreloadsOnceEvenInACycle)
{
    // "a" offers asset 2 needing 3 and 4; "b" offers 3 needing 6; they depend on each other.
    AssetBundle* a = NewBundle("a");
    AssetBundle* b = NewBundle("b");
    AddAsset(*a, "assets/two.asset", Id(2), {Id(3), Id(4)});
    // Listing object 2 here closes the cycle between the objects as well as between the bundles.
    AddAsset(*b, "assets/three.asset", Id(3), {Id(6), Id(2)});
    DependOn(*a, "b");
    DependOn(*b, "a");
    GetAssetBundleManager().RegisterAssetBundle(a);
    GetAssetBundleManager().RegisterAssetBundle(b);

    dynamic_array<InstanceID> list(kMemTempAlloc);
    list.push_back(Id(2));
    list.push_back(Id(2));
    list.push_back(Id(8));
    std::vector<SharedConstString> deps{SharedConstString("missing", 7, kMemString), SharedConstString("a", 1, kMemString)};
    GetAssetBundleManager().CollectPreloadData(deps, false, list);
    // The unknown name "missing" is skipped. Object 2 is found in "a" and brings 3 and 4; 3 is
    // found in "b" and brings 6 and 2, but 2 is already present, so the walk ends. No bundle
    // offers 8, so it stays without additions, and the doubled 2 appears once.
    EXPECT_EQ(Ids(list), (std::vector<InstanceID>{Id(2), Id(3), Id(4), Id(6), Id(8)}));
}

TEST_F(RegistryTest, ExpansionOnAnotherThreadWhileBundlesComeAndGo)
{
    std::atomic<bool> stop{false};
    std::atomic<int> rounds{0};
    std::vector<SharedConstString> deps{SharedConstString("dep", 3, kMemString)};
    // Both IDs are resolved before the thread starts, so the loader does not use the fixture's
    // store.
    const InstanceID asset = Id(2), needed = Id(3);
    std::thread loader([&] {
        while (!stop.load())
        {
            dynamic_array<InstanceID> list(kMemTempAlloc);
            list.push_back(asset);
            GetAssetBundleManager().CollectPreloadData(deps, false, list);
            // Either the bundle was there (and its slice added) or not: never anything else.
            EXPECT_TRUE(list.size() == 1 || (list.size() == 2 && list[1] == needed));
            rounds.fetch_add(1);
        }
    });
    // The loop ends only when both conditions are met: 2000 bundles have come and gone, and the
    // loader has finished at least 50 rounds. A thread that starts late therefore still overlaps
    // with the changes.
    for (int i = 0; i < 2000 || rounds.load() < 50; ++i)
    {
        // The bundle is created directly because this loop destroys it itself in the same round.
        AssetBundle* b = static_cast<AssetBundle*>(ClassRegistry::CreateObject(142, 0, kMemBaseObject, kCreateObjectDefault));
        b->m_AssetBundleName = SharedConstString("dep", 3, kMemString);
        AddAsset(*b, "assets/x.asset", asset, {needed});
        GetAssetBundleManager().RegisterAssetBundle(b);
        // Unregistering must come before the destruction, or the loader could find the name and
        // read the preload table of a freed bundle.
        GetAssetBundleManager().UnregisterAssetBundle(b);
        Object::DestroyAndFree(b);
    }
    stop.store(true);
    // The thread uses this function's locals by reference, so it has to finish before they go out
    // of scope.
    loader.join();
}

// [SECTION] Asset loads
class AssetLoadTest : public RegistryTest
{
protected:
    void SetUp() override
    {
        // The base setup comes first because the entries below need the IDs it assigns.
        RegistryTest::SetUp();
        m_Bundle = NewBundle("main");
        AddAsset(*m_Bundle, "assets/tree.asset", Id(2), {Id(2), Id(6)});
        // An asset and its sub-asset under one path.
        AddAsset(*m_Bundle, "assets/rock.asset", Id(3), {Id(3)});
        AddAsset(*m_Bundle, "assets/rock.asset", Id(7), {Id(7)});
        // The main asset is a copy of the tree entry, so it refers to the same preload slice,
        // objects 2 and 6.
        m_Bundle->m_MainAsset = m_Bundle->m_Container.find("assets/tree.asset")->second;
    }
    static std::vector<std::string> Names(const dynamic_array<Object*>& objects)
    {
        std::vector<std::string> names;
        for (Object* o : objects)
            names.push_back(o != nullptr ? o->GetName() : "null");
        return names;
    }
    AssetBundle* m_Bundle = nullptr;
};

TEST_F(AssetLoadTest, NamedMainAndAllAssetsLoadWithTheirPreloadsAndMatchTheType)
{
    // The path matches despite its capitals, and type 130 accepts both objects under it, although
    // their own class IDs are 150 and 290.
    AssetBundleLoadAssetOperation* byName = AssetBundleLoadAssetAsync(*m_Bundle, "Assets/Rock.asset", 130, false);
    // Only the first entry's slice is read.
    EXPECT_EQ(Ids(byName->GetPreloadList()), (std::vector<InstanceID>{Id(3)}));
    dynamic_array<Object*> out(kMemTempAlloc);
    byName->GetAllLoadedAssets(out);
    EXPECT_TRUE(out.empty()); // not done yet
    ASSERT_TRUE(WaitUntilDone(byName));
    byName->GetAllLoadedAssets(out);
    EXPECT_EQ(Names(out), (std::vector<std::string>{"o3", "o7"}));
    EXPECT_STREQ(byName->GetLoadedAsset()->GetName(), "o3");
    byName->Release();

    // The bare file name finds the same two entries, and the type rules out object 3, leaving the
    // manifest, object 7.
    AssetBundleLoadAssetOperation* manifests = AssetBundleLoadAssetAsync(*m_Bundle, "rock", AssetBundleManifest::kClassID, false);
    ASSERT_TRUE(WaitUntilDone(manifests));
    EXPECT_STREQ(manifests->GetLoadedAsset()->GetName(), "o7");
    manifests->Release();

    // The main asset whatever the type; its preload slice made object 6 live too.
    AssetBundleLoadAssetOperation* main = AssetBundleLoadAssetAsync(*m_Bundle, "", AssetBundleManifest::kClassID, false);
    ASSERT_TRUE(WaitUntilDone(main));
    EXPECT_STREQ(main->GetLoadedAsset()->GetName(), "o2");
    EXPECT_NE(Object::FindLiveObjectLocked(Id(6)), nullptr);
    main->Release();

    AssetBundleLoadAssetOperation* all = AssetBundleLoadAssetAsync(*m_Bundle, "", 0, true);
    ASSERT_TRUE(WaitUntilDone(all));
    all->GetAllLoadedAssets(out);
    // The array still held o3 and o7 from the first load, so a result of exactly three shows that
    // the call replaces the contents. The order follows the container's paths, rock before tree,
    // not the order of insertion.
    EXPECT_EQ(Names(out), (std::vector<std::string>{"o3", "o7", "o2"}));
    all->Release();
}

TEST_F(AssetLoadTest, LoadedUnknownAndMissingMainAssetsFinishAtOnce)
{
    // Loading the asset beforehand is what lets the operation finish without waiting. Its preload
    // list stays empty even though the entry's slice also names object 6.
    ASSERT_NE(Object::FindOrLoadByInstanceID(Id(2)), nullptr);
    AssetBundleLoadAssetOperation* loaded = AssetBundleLoadAssetAsync(*m_Bundle, "tree", 0, false);
    EXPECT_TRUE(loaded->IsDone());
    EXPECT_TRUE(loaded->GetPreloadList().empty());
    EXPECT_STREQ(loaded->GetLoadedAsset()->GetName(), "o2");
    loaded->Release();

    AssetBundleLoadAssetOperation* unknown = AssetBundleLoadAssetAsync(*m_Bundle, "nothing", 0, false);
    EXPECT_TRUE(unknown->IsDone());
    EXPECT_EQ(unknown->GetLoadedAsset(), nullptr);
    unknown->Release();

    // This bundle has no entries and its main asset is never set, so the empty name has nothing to
    // resolve to.
    AssetBundle* empty = NewBundle("empty");
    LogCapture log;
    AssetBundleLoadAssetOperation* none = AssetBundleLoadAssetAsync(*empty, "", 0, false);
    EXPECT_TRUE(none->IsDone());
    EXPECT_TRUE(log.Contains("AssetBundle empty doesn't have main asset!"));
    EXPECT_EQ(none->GetLoadedAsset(), nullptr);
    none->Release();
}

TEST_F(AssetLoadTest, PreloadsFollowDependencyBundlesOnTheLoadingThread)
{
    AssetBundle* dep = NewBundle("dep");
    AddAsset(*dep, "assets/six.asset", Id(6), {Id(8), Id(4)});
    GetAssetBundleManager().RegisterAssetBundle(dep);
    DependOn(*m_Bundle, "dep");
    AssetBundleLoadAssetOperation* op = AssetBundleLoadAssetAsync(*m_Bundle, "tree", 0, false);
    // The bundle may go away once the operation is queued: the operation kept what it needs.
    GetAssetBundleManager().UnregisterAssetBundle(m_Bundle);
    ASSERT_TRUE(WaitUntilDone(op));
    // Objects 2 and 6 come from the tree entry's own slice. 8 and 4 are listed only in "dep",
    // under object 6, so finding them live proves that the dependency was followed. The lookup
    // finds live objects without loading them.
    for (int64_t p : {2, 6, 8, 4})
        EXPECT_NE(Object::FindLiveObjectLocked(Id(p)), nullptr) << p;
    op->Release();
}
