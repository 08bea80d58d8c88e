// The loading layer over the real persistent manager: bundles built with the archive writer and
// the serialized-file writer are opened, read and unloaded end to end; companion files are read
// whole; serialized files inside "archive:/" mounts and "mem:" folders open through the virtual
// file system.
#include "Runtime/Loading/Tests/AssetBundleTestSupport.h"

#include <chrono>
#include <functional>
#include <map>
#include <thread>

#include "Runtime/Core/Strings/PathNameUtility.h"
#include "Runtime/Files/Archive/ArchiveFileSystem.h"
#include "Runtime/Files/Archive/ArchiveStorageReader.h"
#include "Runtime/Files/FileAccessor.h"
#include "Runtime/Files/FileSystem.h"
#include "Runtime/Files/Internal/FilesInternal.h"
#include "Runtime/Loading/AssetBundle.h"
#include "Runtime/Loading/AssetBundleLoadAssetOperation.h"
#include "Runtime/Loading/AssetBundleLoading.h"
#include "Runtime/Loading/AssetBundleManager.h"
#include "Runtime/Loading/BackgroundWorkers.h"
#include "Runtime/Loading/CacheFiles.h"
#include "Runtime/Loading/CachingManager.h"
#include "Runtime/Loading/PersistentManagerBridge.h"
#include "Runtime/Loading/PreloadData.h"
#include "Runtime/Loading/ResourceImage.h"
#include "Runtime/Serialization/PersistentManager.h"
#include "tools/ContentBuilder/Writer/SerializedFileWriter.h"

namespace
{
// Engine objects written into one serialized file; references between them are stored by path
// id (all in the same file). The source objects are destroyed once written.
class FileBuilder
{
public:
    // Creates the object now but only queues its write. The caller can therefore go on filling in
    // the returned object, and can refer to objects added later, because nothing is stored until
    // Finish runs. The instance ID is recorded beside the path id, which lets Finish translate
    // references. The returned reference is valid until Finish.
    template<class T> T& Add(int64_t pathID)
    {
        T* o = static_cast<T*>(ClassRegistry::CreateObject(T::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
        o->SetDefaultValues();
        m_PathOf[o->GetInstanceID()] = pathID;
        m_Objects.push_back(o);
        m_Writes.push_back([o, pathID](SerializedFileWriter& w) { w.AddObject(pathID, T::kClassID, *o); });
        return *o;
    }

    // Runs the queued writes under a temporary reference mapper, destroys the source objects and
    // returns the file as bytes. Call it once, last: references returned by Add dangle afterwards.
    std::string Finish()
    {
        struct Mapper : PersistentReferenceMapper
        {
            std::map<InstanceID, int64_t>* pathOf;
            // The mapper is installed only while objects are written, which needs the opposite
            // direction, from instance ID to path id.
            int32_t FileAndPathIDToInstanceID(int32_t, int64_t) override { return 0; }
            // An ID that was not given to Add keeps the default PPtrIDs. In the bundle built
            // below, the reference to a1 is found here and stored as path id 3.
            PPtrIDs InstanceIDToFileAndPathID(int32_t id) override
            {
                PPtrIDs ids;
                auto it = pathOf->find(id);
                if (it != pathOf->end())
                    ids.pathID = it->second;
                return ids;
            }
        } mapper;
        mapper.pathOf = &m_PathOf;
        // The mapper is process-wide state, and the fixture's own persistence may be installed
        // while a file is built, so the previous one is kept and put back.
        PersistentReferenceMapper* previous = GetPersistentReferenceMapper();
        SetPersistentReferenceMapper(&mapper);
        SerializedFileWriter writer;
        for (auto& write : m_Writes)
            write(writer);
        // This has to come before the function returns, since the installed mapper is a local
        // object.
        SetPersistentReferenceMapper(previous);
        // The queued writes hold raw pointers to these objects, so destruction waits until all of
        // them have run. Afterwards no source object stays alive to be mistaken for one loaded
        // from the file.
        for (Object* o : m_Objects)
            Object::DestroyAndFree(o);
        dynamic_array<uint8_t> bytes = writer.Finish();
        // The string is only a byte container: its length comes from the iterators, so zero bytes
        // inside are kept.
        return std::string(bytes.begin(), bytes.end());
    }

private:
    std::map<InstanceID, int64_t> m_PathOf;
    std::vector<Object*> m_Objects;
    std::vector<std::function<void(SerializedFileWriter&)>> m_Writes;
};

// Path 1 the bundle object; path 2 asset "a0" referring to path 3, asset "a1". Loading a0 reads
// both (its preload slice).
std::string BundleFileBytes(const std::string& name)
{
    FileBuilder b;
    AssetBundle& bundle = b.Add<AssetBundle>(1);
    PreloadData& a0 = b.Add<PreloadData>(2);
    PreloadData& a1 = b.Add<PreloadData>(3);
    a0.SetName("a0");
    a1.SetName("a1");
    a0.m_Assets.push_back(PPtr<Object>(a1.GetInstanceID()));
    bundle.m_AssetBundleName = SharedConstString(name.data(), name.size(), kMemString);
    // Each container entry names a slice of this table. With the table {a0, a1}, index 0 and size
    // 2 cover both assets, while index 1 and size 1 cover a1 alone. Changing the push order would
    // change what each asset brings in.
    bundle.m_PreloadTable.push_back(PPtr<Object>(a0.GetInstanceID()));
    bundle.m_PreloadTable.push_back(PPtr<Object>(a1.GetInstanceID()));
    AssetInfo first;
    first.preloadIndex = 0;
    first.preloadSize = 2;
    first.asset = PPtr<Object>(a0.GetInstanceID());
    AssetInfo second;
    second.preloadIndex = 1;
    second.preloadSize = 1;
    second.asset = PPtr<Object>(a1.GetInstanceID());
    bundle.m_Container.emplace("assets/a0.asset", first);
    bundle.m_Container.emplace("assets/a1.asset", second);
    bundle.m_MainAsset = first;
    return b.Finish();
}

// Two named assets at path ids 1 and 2, no references.
std::string AssetFileBytes()
{
    FileBuilder b;
    b.Add<PreloadData>(1).SetName("first");
    b.Add<PreloadData>(2).SetName("second");
    return b.Finish();
}

// Whole-file reads that deliver one byte less than the length they told.
class ShortReads : public WholeFileOperations
{
public:
    // Keeps a reference and does not own the wrapped operations, which must outlive this object.
    explicit ShortReads(WholeFileOperations& inner) : m_Inner(inner) {}
    bool GetLength(const std::string& path, uint64_t& length) override { return m_Inner.GetLength(path, length); }
    // Passes the inner result through unchanged, so the byte count is the only sign of the short
    // read: for a 64-byte file the length says 64 and the read says 63.
    bool Read(const std::string& path, uint64_t position, uint64_t size, void* buffer, uint64_t& bytesRead) override
    {
        bool ok = m_Inner.Read(path, position, size, buffer, bytesRead);
        // The count is unsigned, so taking one from zero would wrap to a huge value.
        if (bytesRead > 0)
            --bytesRead;
        return ok;
    }

private:
    WholeFileOperations& m_Inner;
};

// Gives a missing object a printable name, so a string comparison fails with a readable message
// instead of calling GetName on null.
const char* NameOf(Object* o) { return o != nullptr ? o->GetName() : "<null>"; }
}

class PersistentManagerBridgeTest : public LoadingObjectTest
{
protected:
    // Builds from the bottom up: the object base, the file system, the library folder, the
    // persistent manager and last the bridge, which refuses to install without a manager.
    void SetUp() override
    {
        LoadingObjectTest::SetUp();
        CreateFileSystem();
        SetLibraryFolderForTests(m_Scratch.Path());
        CreatePersistentManager();
        ASSERT_TRUE(InstallLoadingPersistence());
    }
    // Stops work before removing what the work uses. Pending loads are finished and the threads
    // stopped first, then bundles are unloaded while the bridge and file systems still exist, then
    // leftover objects and mounts go, and the managers and file systems come last.
    void TearDown() override
    {
        // Asks for an existing manager only, so a test that never loaded asynchronously does not
        // create one here.
        if (PreloadManager* pm = GetPreloadManagerIfExists())
            pm->WaitForAll();
        DestroyBackgroundWorkers();
        StopPreloadManager();
        ReleasePreloadManager();
        // The bundles are gathered into an array first, because unloading destroys objects and
        // must not happen during the search. Bundles a test left open, for instance after a failed
        // assertion, are closed here too.
        dynamic_array<Object*> bundles(kMemTempAlloc);
        Object::FindAllObjectsOfClass(AssetBundle::kClassID, bundles, false);
        for (Object* b : bundles)
            UnloadAssetBundleStorage(static_cast<AssetBundle*>(b), true);
        LoadingObjectTest::TearDown();
        // Assets read by the test, detached ones included.
        dynamic_array<Object*> left(kMemTempAlloc);
        Object::FindAllObjectsOfClass(PreloadData::kClassID, left, false);
        for (Object* o : left)
            Object::DestroyAndFree(o);
        for (ArchiveStorageReader* r : m_Mounted)
        {
            // The reader is unmounted before it is released, so the file system does not keep a
            // pointer to a reader that is gone.
            GetAssetBundleFileSystem()->RemoveArchive(r);
            r->Release(kMemFile);
        }
        // Files still open close through the file system, so the manager goes first.
        UninstallLoadingPersistence();
        CleanupPersistentManager();
        DestroyAssetBundleManager();
        DestroyCachingManager();
        SetLibraryFolderForTests("");
        DestroyAssetBundleFileSystem();
        DestroyFileSystem();
    }

    std::string PathOf(const std::string& name) const { return JoinPath(m_Scratch.Path(), name); }
    PersistentManager& PM() { return GetPersistentManager(); }

    // The key forms the archive's file name and its inner names, while the second argument is the
    // bundle's own name. Key "one" gives one.bundle holding "CAB-one", which opens as
    // "archive:/CAB-one/CAB-one". Calling it again with the same key writes to the same path.
    std::string WriteBundle(const std::string& key, const std::string& name)
    {
        std::string path = PathOf(key + ".bundle");
        EXPECT_TRUE(WriteBundleArchive(path, {{"CAB-" + key, BundleFileBytes(name)}, {"CAB-" + key + ".resS", "payload", 0}}));
        return path;
    }
    // Mounts an archive under "archive:/<prefix>"; unmounted by the fixture.
    void Mount(const std::string& archivePath, const std::string& prefix)
    {
        ArchiveStorageReader* r = FilesNew<ArchiveStorageReader>(kMemFile);
        ASSERT_EQ(r->Open(archivePath.c_str()), 0);
        r->SetMountPrefix(prefix);
        ASSERT_TRUE(GetAssetBundleFileSystem()->AddArchive(r));
        // Recorded only once the mount has succeeded, so tear-down removes just the archives that
        // were really added.
        m_Mounted.push_back(r);
    }
    // Plays the part of the main loop: without these frame updates and callbacks on the calling
    // thread, the operation would not be integrated. It gives up after 20000 rounds of at least
    // 0.5 ms, so about 10 seconds or more, and the caller asserts on the result.
    bool WaitUntilDone(PreloadManagerOperation* op)
    {
        for (int i = 0; i < 20000 && !op->IsDone(); ++i)
        {
            GetPreloadManager()->UpdateFrame();
            GetBackgroundWorkers().RunMainThreadCallbacks();
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        return op->IsDone();
    }
    // The images the manager holds for an open file.
    const ResourceImage* ImageOf(const std::string& path, int slot)
    {
        // The lock covers the lookup only. The returned image belongs to the open file, so use it
        // before that file is unloaded. Slot 0 holds the ".resG" companion and slot 1 the ".res"
        // one; null means the file is not open or has no such companion.
        PM().Lock();
        const SerializedFileEntry* entry = PM().GetFileEntry(PM().InsertPathName(path, false));
        const ResourceImage* image = entry != nullptr ? entry->resourceImages[slot] : nullptr;
        PM().Unlock();
        return image;
    }

    ScratchFolder m_Scratch;
    std::vector<ArchiveStorageReader*> m_Mounted;
};

TEST_F(PersistentManagerBridgeTest, InstallsOverTheManagerAndNeedsOne)
{
    EXPECT_NE(GetAssetBundlePersistence(), nullptr);
    // Takes the bridge down before the manager it sits on, then shows that installing without a
    // manager fails, reports it and leaves no persistence behind.
    UninstallLoadingPersistence();
    EXPECT_EQ(GetAssetBundlePersistence(), nullptr);
    CleanupPersistentManager();
    LogCapture log;
    EXPECT_FALSE(InstallLoadingPersistence());
    EXPECT_TRUE(log.Contains("persistent manager"));
    EXPECT_EQ(GetAssetBundlePersistence(), nullptr);
    // A new manager with the bridge on it is also the state tear-down expects.
    CreatePersistentManager();
    EXPECT_TRUE(InstallLoadingPersistence());
}

// [SECTION] Companion files
TEST_F(PersistentManagerBridgeTest, CompanionsAreReadWholeAndOneThatCannotBeIsAnError)
{
    const std::string path = PathOf("level.assets");
    const std::string bytes = AssetFileBytes();
    ASSERT_TRUE(WriteBytesToFile(bytes.data(), bytes.size(), path.c_str()));
    const std::string global(64, '\7');
    ASSERT_TRUE(WriteBytesToFile(global.data(), global.size(), (path + ".resG").c_str()));
    ASSERT_TRUE(WriteBytesToFile("abc", 3, (path + ".res").c_str()));

    // Asking for an object's class is enough to open the file, and opening it reads the companions
    // that the next lines look at.
    EXPECT_EQ(PM().GetClassIDForPath(path, 1), PreloadData::kClassID);
    const ResourceImage* g = ImageOf(path, 0);
    const ResourceImage* r = ImageOf(path, 1);
    ASSERT_NE(g, nullptr);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(g->GetData()), g->GetSize()), global);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(r->GetData()), r->GetSize()), "abc");
    // Closes the file so that the next query has to open it and read its companions again; an open
    // file would answer without any read.
    PM().UnloadStream(path, true);

    // A companion read short is not handed on: the serialized file does not open.
    ShortReads shortReads(GetWholeFileOperations());
    // Swaps the process-wide operations for the short ones. They live on this test's stack, so the
    // null further down must restore the default before the test returns.
    SetWholeFileOperations(&shortReads);
    {
        LogCapture log;
        EXPECT_EQ(PM().GetClassIDForPath(path, 1), -1);
        EXPECT_FALSE(PM().IsStreamLoaded(path));
        EXPECT_TRUE(log.Contains("Could not read resource file '" + path + ".resG'"));
        EXPECT_EQ(Object::FindOrLoadByInstanceID(PM().GetInstanceIDForPath(path.c_str(), 1)), nullptr);
    }
    SetWholeFileOperations(nullptr);
    // The same path opens once reads are whole again, so the failed attempt is not remembered.
    EXPECT_EQ(PM().GetClassIDForPath(path, 1), PreloadData::kClassID);
}

// [SECTION] Bundles end to end
TEST_F(PersistentManagerBridgeTest, BundleOpensAndLoadsAnAssetByNameThroughTheManager)
{
    const std::string file = "archive:/CAB-one/CAB-one";
    int error = -1;
    AssetBundle* bundle = LoadAssetBundleFromFile(WriteBundle("one", "bundle-one"), 0, &error);
    ASSERT_NE(bundle, nullptr);
    EXPECT_EQ(error, 0);
    AssetBundlePersistence& p = *GetAssetBundlePersistence();
    // The bundle object is the file's path id 1, read by the manager.
    EXPECT_EQ(bundle->GetInstanceID(), p.GetInstanceIDForPath(file, 1));
    EXPECT_EQ(GetAssetBundleManager().FindByName("bundle-one"), bundle);
    EXPECT_TRUE(p.IsStreamLoaded(file));
    EXPECT_TRUE(PM().IsExternalStream(file));
    bool trees = false;
    std::vector<AssetBundleFileType> types;
    ASSERT_TRUE(p.GetFileTypes(file, trees, types));
    EXPECT_TRUE(trees);
    std::vector<int32_t> classes;
    for (const AssetBundleFileType& t : types)
        classes.push_back(t.classID);
    // Types are listed once per class and not once per object: the file holds two PreloadData
    // objects, but the class appears a single time.
    EXPECT_EQ(classes, (std::vector<int32_t>{AssetBundle::kClassID, PreloadData::kClassID}));
    EXPECT_FALSE(p.GetFileTypes("archive:/CAB-one/none", trees, types));

    // Queries of the assets before they are read.
    const InstanceID a0 = p.GetInstanceIDForPath(file, 2), a1 = p.GetInstanceIDForPath(file, 3);
    // The main asset was stored as a path id, so reading the bundle must turn it into the very ID
    // the manager gives for path id 2.
    EXPECT_EQ(bundle->m_MainAsset.asset.GetInstanceID(), a0);
    EXPECT_EQ(p.GetSerializedClassID(a1), PreloadData::kClassID);
    // An ID that belongs to no file answers 0 instead of a class.
    EXPECT_EQ(p.GetSerializedClassID(123457), 0);
    int32_t fileIndex = -1;
    int64_t pathID = 0;
    ASSERT_TRUE(p.FindFileAndPathID(a1, fileIndex, pathID));
    EXPECT_EQ(pathID, 3);
    EXPECT_EQ(fileIndex, PM().InsertPathName(file, false));
    // The manager hands out IDs and answers queries without creating the object, so a0 must not be
    // in memory before the load below.
    EXPECT_EQ(Object::FindLiveObjectLocked(a0), nullptr);

    // By name: the slice (a0 and a1) is read on the loading thread; a0's reference is a1.
    AssetBundleLoadAssetOperation* op = AssetBundleLoadAssetAsync(*bundle, "assets/a0.asset", 0, false);
    ASSERT_TRUE(WaitUntilDone(op));
    PreloadData* asset = dynamic_cast<PreloadData*>(op->GetLoadedAsset());
    // The operation is released as soon as its asset has been taken; the asset lives on without
    // it.
    op->Release();
    ASSERT_NE(asset, nullptr);
    EXPECT_STREQ(asset->GetName(), "a0");
    EXPECT_EQ(asset->GetInstanceID(), a0);
    EXPECT_TRUE(asset->IsPersistent());
    ASSERT_EQ(asset->m_Assets.size(), 1u);
    EXPECT_EQ(asset->m_Assets[0].GetInstanceID(), a1);
    EXPECT_STREQ(NameOf(Object::FindOrLoadByInstanceID(a1)), "a1");
    std::set<int32_t> live;
    p.CollectLiveInstanceIDsOfFile(file, live);
    // The set includes the bundle object itself, which is path id 1 of the same file, beside the
    // two assets.
    EXPECT_EQ(live, (std::set<int32_t>{bundle->GetInstanceID(), a0, a1}));

    // The same bundle cannot be opened twice.
    LogCapture log;
    EXPECT_EQ(LoadAssetBundleFromFile(WriteBundle("one", "bundle-one"), 0, &error), nullptr);
    EXPECT_EQ(error, kAssetBundleLoadAlreadyLoaded);
}

TEST_F(PersistentManagerBridgeTest, UnloadingClosesTheFileWithOrWithoutItsObjects)
{
    const std::string file = "archive:/CAB-two/CAB-two";
    // Both ways of unloading run under the same names. The second round therefore also shows that
    // the first one left nothing open that would block the load.
    for (bool unloadObjects : {true, false})
    {
        SCOPED_TRACE(unloadObjects ? "with objects" : "without objects");
        AssetBundle* bundle = LoadAssetBundleFromFile(WriteBundle("two", "bundle-two"), 0);
        ASSERT_NE(bundle, nullptr);
        AssetBundleLoadAssetOperation* op = AssetBundleLoadAssetAsync(*bundle, "assets/a0.asset", 0, false);
        ASSERT_TRUE(WaitUntilDone(op));
        Object* asset = op->GetLoadedAsset();
        op->Release();
        ASSERT_NE(asset, nullptr);
        const InstanceID a0 = asset->GetInstanceID();
        // a1 was read with a0's slice but nobody has taken it yet.
        const InstanceID a1 = GetAssetBundlePersistence()->GetInstanceIDForPath(file, 3);
        // Makes sure a1 really is still waiting to be taken; otherwise the checks after the unload
        // would not cover a pending object.
        ASSERT_NE(PM().FindReadPendingObject(a1), nullptr);

        UnloadAssetBundleStorage(bundle, unloadObjects);
        EXPECT_EQ(GetAssetBundleManager().FindByName("bundle-two"), nullptr);
        EXPECT_FALSE(PM().IsStreamLoaded(file));
        EXPECT_FALSE(PM().IsExternalStream(file));
        // The archive's mount goes with the bundle, so its inner path no longer exists in the file
        // system.
        EXPECT_FALSE(IsExistingFile(file.c_str()));
        int32_t fileIndex = 0;
        int64_t pathID = 0;
        EXPECT_FALSE(GetAssetBundlePersistence()->FindFileAndPathID(a0, fileIndex, pathID));

        // Unloading must also settle a1, which was still pending: it is destroyed along with the
        // bundle's objects or becomes a live detached object, but does not stay in the queue.
        EXPECT_EQ(PM().GetPendingCount(), 0u);
        for (InstanceID id : {a0, a1})
        {
            Object* kept = Object::FindLiveObjectLocked(id);
            if (unloadObjects)
                EXPECT_EQ(kept, nullptr);
            else
            {
                // Detached: still in memory, no longer tied to (or reloadable from) the file.
                ASSERT_NE(kept, nullptr);
                EXPECT_STREQ(kept->GetName(), id == a0 ? "a0" : "a1");
                EXPECT_FALSE(kept->IsPersistent());
            }
        }

        // The bundle loads again; its assets get new ids, so a detached object is not reused.
        bundle = LoadAssetBundleFromFile(WriteBundle("two", "bundle-two"), 0);
        ASSERT_NE(bundle, nullptr);
        // Loads directly through the reference, with no operation and no frame updates.
        Object* again = Object::FindOrLoadByInstanceID(bundle->m_MainAsset.asset.GetInstanceID());
        ASSERT_NE(again, nullptr);
        EXPECT_STREQ(again->GetName(), "a0");
        const InstanceID againID = again->GetInstanceID();
        EXPECT_NE(againID, a0);
        // Closes the bundle so the next round can open it again. Detached objects from the second
        // round stay in memory until tear-down collects them.
        UnloadAssetBundleStorage(bundle, true);
        EXPECT_EQ(Object::FindLiveObjectLocked(againID), nullptr);
    }
}

// [SECTION] Virtual file system paths
TEST_F(PersistentManagerBridgeTest, SerializedFilesInsideArchivesAndMemoryFoldersOpen)
{
    // An archive mounted as "archive:/CAB-m/": a serialized file and its global companion.
    const std::string archive = PathOf("mounted.archive");
    const std::string companion(40, 'g');
    ASSERT_TRUE(WriteBundleArchive(archive, {{"CAB-m", AssetFileBytes()}, {"CAB-m.resG", companion, 0}}));
    Mount(archive, "CAB-m/");
    const std::string inArchive = "archive:/CAB-m/CAB-m";
    // Loading by ID opens the file through the mount, so no explicit load call comes first.
    Object* first = Object::FindOrLoadByInstanceID(PM().GetInstanceIDForPath(inArchive.c_str(), 1));
    EXPECT_STREQ(NameOf(first), "first");
    EXPECT_TRUE(PM().IsStreamLoaded(inArchive));
    const ResourceImage* image = ImageOf(inArchive, 0);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(image->GetData()), image->GetSize()), companion);
    // The archive has no ".res" entry. A companion that is absent just leaves its slot null,
    // unlike one that exists but cannot be read, which stops the file from opening.
    EXPECT_EQ(ImageOf(inArchive, 1), nullptr);

    // A file in a memory folder, loaded whole.
    GetFileSystem()->MountMemoryFileSystem();
    const std::string bytes = AssetFileBytes();
    const std::string inMemory = "mem:/data/level.assets";
    ASSERT_TRUE(WriteBytesToFile(bytes.data(), bytes.size(), inMemory.c_str()));
    EXPECT_EQ(PM().LoadFile(inMemory), 0);
    // LoadFile reads the whole file at once, so the object is already live and a plain lookup
    // finds it.
    EXPECT_STREQ(NameOf(Object::FindLiveObjectLocked(PM().GetInstanceIDForPath(inMemory.c_str(), 2))), "second");
    EXPECT_EQ(PM().GetLoadError(inMemory), "");

    // Without the bridge the manager sees only local files.
    UninstallLoadingPersistence();
    // Uses a path the manager has not opened yet, since an already loaded file would not show
    // whether it can reach the memory folder.
    const std::string other = "mem:/data/other.assets";
    ASSERT_TRUE(WriteBytesToFile(bytes.data(), bytes.size(), other.c_str()));
    EXPECT_EQ(PM().LoadFile(other), 1);
    EXPECT_EQ(PM().GetClassIDForPath("archive:/CAB-m/CAB-m.resG", 1), -1);
    ASSERT_TRUE(InstallLoadingPersistence());
    // The path that was refused a moment ago loads once the bridge is back, so the earlier failure
    // does not stick.
    EXPECT_EQ(PM().LoadFile(other), 0);
}
