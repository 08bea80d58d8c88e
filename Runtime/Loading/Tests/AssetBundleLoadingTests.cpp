// Bundles from files, memory and the download cache: the archive checks, the error codes, the
// main-thread registration, the cache on load and the unloading of a bundle's storage.
#include "Runtime/Loading/Tests/AssetBundleTestSupport.h"

#include <sys/file.h>
#include <fcntl.h>
#include <unistd.h>

#include "Runtime/Core/Hash/Crc32.h"
#include "Runtime/Core/Options/CacheFolder.h"
#include "Runtime/Core/Strings/PathNameUtility.h"
#include "Runtime/Files/Archive/ArchiveFileSystem.h"
#include "Runtime/Files/Archive/ArchiveStorageReader.h"
#include "Runtime/Files/FileAccessor.h"
#include "Runtime/Loading/AssetBundle.h"
#include "Runtime/Loading/AssetBundleLoading.h"
#include "Runtime/Loading/AssetBundleManager.h"
#include "Runtime/Loading/CacheFiles.h"
#include "Runtime/Loading/CachingManager.h"
#include "Runtime/Loading/PreloadData.h"

namespace
{
// Describes one test bundle. The key names its files and selects its objects in the test store,
// while the name is what the bundle manager registers; two bundles with different keys can
// therefore be loaded side by side.
struct BundleDef
{
    std::string key;
    std::string name;
    int assets = 2;
    // 1 passes the runtime check; the tests set 0 to make it fail with code 6.
    uint32_t runtimeCompatibility = 1;
    bool bundleObject = true;
    // The hash-check tests turn this off and fill in types.
    bool typeTrees = true;
    std::vector<AssetBundleFileType> types{};
};

std::string NodeName(const std::string& key) { return "CAB-" + key; }
// The first part is the mount folder derived from the node name, the second the node itself: key
// "aa" gives "archive:/CAB-aa/CAB-aa".
std::string FileOf(const std::string& key) { return "archive:/CAB-" + key + "/CAB-" + key; }

// A bundle's expected CRC covers the contents of its nodes joined in order, not the bytes of the
// archive file. For key "aa" that is the CRC of "aapayload".
uint32_t DataCRC(const std::string& text) { return ComputeCRC32(text.data(), text.size()); }
}

class AssetBundleLoadTest : public BundleTest
{
protected:
    // Registers the objects that the store will produce for this bundle's serialized file. The
    // callbacks hold copies of the definition, so they can run after the caller's BundleDef is
    // gone.
    void Define(const BundleDef& d)
    {
        TestFileSpec spec;
        spec.typeTrees = d.typeTrees;
        spec.types = d.types;
        const std::string file = FileOf(d.key);
        // Copying this pointer into the callback lets it ask the fixture's own store for ids.
        TestObjectStore* store = &m_Store;
        if (d.bundleObject)
            spec.objects.push_back({1, 142, [=](Object& o) {
                                        AssetBundle& b = static_cast<AssetBundle&>(o);
                                        b.m_AssetBundleName = SharedConstString(d.name.data(), d.name.size(), kMemString);
                                        b.m_RuntimeCompatibility = d.runtimeCompatibility;
                                        for (int i = 0; i < d.assets; ++i)
                                        {
                                            // Path id 1 is the bundle object and the assets follow
                                            // from 2, so two assets get ids 2 and 3. The loop that
                                            // adds the assets below must number them the same way.
                                            InstanceID id = store->IDFor(file, 2 + i);
                                            b.m_PreloadTable.push_back(PPtr<Object>(id));
                                            AssetInfo info;
                                            // Each asset preloads just itself: asset 1 points at
                                            // entry 1 of the preload table with a size of 1.
                                            info.preloadIndex = i;
                                            info.preloadSize = 1;
                                            info.asset = PPtr<Object>(id);
                                            b.m_Container.emplace("assets/a" + std::to_string(i) + ".asset", info);
                                            if (i == 0)
                                                b.m_MainAsset = info;
                                        }
                                        // Runs last because the index is built from the container
                                        // filled above.
                                        b.RebuildFileNameIndex();
                                    }});
        // Same numbering as the preload table, so entry i resolves to the object named "a" plus i.
        for (int i = 0; i < d.assets; ++i)
            spec.objects.push_back({2 + i, 150, [i](Object& o) { static_cast<NamedObject&>(o).SetName(("a" + std::to_string(i)).c_str()); }});
        m_Store.Define(d.key, spec);
    }
    // Defines the objects and writes the archive. The serialized node contains only the key text,
    // the same key that Define registered; with unregistered text in that node the load fails as
    // an unknown file.
    std::string WriteBundle(const BundleDef& d, int compression = 0)
    {
        Define(d);
        std::string path = PathOf(d.key + ".bundle");
        EXPECT_TRUE(WriteBundleArchive(path, {{NodeName(d.key), d.key}, {NodeName(d.key) + ".resS", "payload", 0}}, compression));
        return path;
    }
    // Goes through a real file, which also stays behind under the key's name.
    std::vector<uint8_t> BundleBytes(const BundleDef& d, int compression = 0) { return ReadBytes(WriteBundle(d, compression)); }
};

// [SECTION] Helpers
TEST(AssetBundleMountPaths, FolderPrefixFollowsTheFirstNodeName)
{
    // A recognised prefix keeps its name up to the extension, so "BuildPlayer-Level.sharedAssets"
    // gives "BuildPlayer-Level/". Other names get no folder and mount at the archive root. The
    // match is case-sensitive, as "cab-lower" shows.
    const struct
    {
        const char* node;
        const char* prefix;
    } cases[] = {{"CAB-abc", "CAB-abc/"}, {"CustomAssetBundle-1", "CustomAssetBundle-1/"}, {"BuildPlayer-Level.sharedAssets", "BuildPlayer-Level/"},
                 {"data.unity3d", ""}, {"cab-lower", ""}};
    for (const auto& c : cases)
    {
        EXPECT_EQ(GetArchiveFolderPrefix(c.node), c.prefix) << c.node;
        EXPECT_EQ(GetArchiveMountPath(c.node), std::string("archive:/") + c.prefix) << c.node;
    }
    EXPECT_TRUE(IsSerializedFileExtension("CAB-1"));
    EXPECT_TRUE(IsSerializedFileExtension("sharedassets0.assets"));
    EXPECT_TRUE(IsSerializedFileExtension("x.sharedAssets"));
    // The extension decides here, even though the name starts with "CAB-" like the first one.
    EXPECT_FALSE(IsSerializedFileExtension("CAB-1.resS"));
}

// [SECTION] Loading from files and memory
TEST_F(AssetBundleLoadTest, FileAndMemoryBundlesLoadRegisterAndReadTheirObjectsThroughTheMount)
{
    BundleDef a{"aa", "bundle-a"};
    BundleDef b{"bb", "bundle-b"};
    // Starts at -1 so that the 0 expected below proves the loader wrote it.
    int error = -1;
    AssetBundle* fromFile = LoadAssetBundleFromFile(WriteBundle(a), DataCRC(std::string("aa") + "payload"), &error);
    ASSERT_NE(fromFile, nullptr);
    EXPECT_EQ(error, 0);
    // Uses another compression mode than the file bundle, so both kinds of archive are read in
    // this test.
    std::vector<uint8_t> bytes = BundleBytes(b, 2);
    AssetBundle* fromMemory = LoadAssetBundleFromMemory(bytes.data(), bytes.size(), 0, &error);
    ASSERT_NE(fromMemory, nullptr);
    EXPECT_EQ(error, 0);

    EXPECT_EQ(GetAssetBundleManager().FindByName("bundle-a"), fromFile);
    EXPECT_EQ(GetAssetBundleManager().FindByName("bundle-b"), fromMemory);
    // The bundle object came from the file (path id 1), so its assets resolve through the store.
    EXPECT_EQ(fromFile->GetInstanceID(), m_Store.IDFor(FileOf("aa"), 1));
    Object* asset = Object::FindOrLoadByInstanceID(fromFile->m_MainAsset.asset.GetInstanceID());
    ASSERT_NE(asset, nullptr);
    EXPECT_STREQ(asset->GetName(), "a0");
    // The memory bundle lives in a memory folder that the bundle owns now.
    EXPECT_EQ(fromMemory->m_DataFolder.rfind("mem:/", 0), 0u);
    EXPECT_FALSE(fromMemory->m_DataFolderIsCached);
    EXPECT_TRUE(IsExistingFile(JoinPath(fromMemory->m_DataFolder, "__data").c_str()));
    // A loaded bundle keeps no archive file open.
    EXPECT_EQ(fromFile->m_ArchiveReader->OpenCount(), 0);
}

// The message is a fragment to search for, not the full text, because the real reports also carry
// paths or computed values.
struct ErrorCase
{
    const char* name;
    int code;
    const char* message;
};

// Runs one load per row, picked by the row's name, then compares code, bundle and log at the
// bottom of the loop. A new row needs a branch here, or it would end with code 0.
TEST_F(AssetBundleLoadTest, EveryFailureGivesItsCodeAndMessageAndNoBundle)
{
    const ErrorCase cases[] = {
        {"cancelled", 1, "Cancelled loading AssetBundle"},
        {"crc mismatch", 2, "CRC Mismatch. Provided 1234,"},
        {"cache move refused", 3, "into place"},
        {"no serialized node in a stream", 4, "file is not a valid AssetBundle."},
        {"no serialized node in a file", 5, "doesn't have serialized data."},
        {"old runtime marker", 6, "not compatible with this newer version"},
        {"type hash mismatch", 6, "contains run-time classes of incompatible version"},
        {"script hash mismatch", 6, "references scripts that are not compatible"},
        {"unknown file", 6, "not built with the right version or build target"},
        {"same files loaded twice", 7, "another AssetBundle with the same files is already loaded"},
        {"missing file", 8, "Failed to read data for the AssetBundle"},
        {"not an archive", 9, "Failed to decompress data for the AssetBundle"},
    };
    for (const ErrorCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        LogCapture log;
        const std::string name = c.name;
        int error = 0;
        AssetBundle* bundle = nullptr;
        // The row's index makes the key unique, k0 to k11. Rows share the bundle manager, and a
        // bundle left loaded by one row would otherwise make a later one fail with code 7.
        std::string key = "k" + std::to_string(&c - cases);
        if (name == "cancelled")
        {
            auto* op = new AssetBundleLoadFromFileAsyncOperation(WriteBundle({key, key}));
            // Cancelling before Start means that no work can have been done when the operation
            // notices it.
            op->Cancel();
            op->Start();
            ASSERT_TRUE(WaitUntilDone(op));
            // Code and message are read from the operation itself, so this has to happen before
            // Release.
            error = op->GetErrorCode();
            EXPECT_NE(op->GetErrorMessage().find(c.message), std::string::npos);
            EXPECT_EQ(op->GetAssetBundleInstanceID(), 0);
            op->Release();
            EXPECT_EQ(log.Count(), 0u); // a cancellation is not reported
        }
        else if (name == "crc mismatch")
            bundle = LoadAssetBundleFromFile(WriteBundle({key, key}), 0x1234, &error);
        else if (name == "cache move refused")
        {
            auto* op = new AssetBundleLoadFromStreamAsyncOperation("url");
            op->SetCacheKey("entry" + key);
            std::vector<uint8_t> bytes = BundleBytes({key, key});
            // The whole bundle converts into a temporary cache folder as it is fed.
            ASSERT_TRUE(op->FeedData(bytes.data(), bytes.size()));
            ASSERT_TRUE(op->IsDataFolderCached());
            // Remembered now, since the lock check at the end needs the temporary path and not the
            // final one.
            const std::string temporary = op->GetDataFolder();
            // Someone else stored the same entry meanwhile: the move is refused.
            ASSERT_TRUE(CreateDirectoryRecursive(GetCacheFolderPath("entry" + key, false)));
            // FinishData is the step that moves the temporary folder to its final place, so the
            // collision shows only here and not while feeding.
            EXPECT_FALSE(op->FinishData());
            error = op->GetErrorCode();
            op->IntegrateAndRelease();
            op->Release();
            // Passes if the lock file is gone or if it is there but no longer held; only a lock
            // that is still held fails.
            EXPECT_FALSE(IsDirectoryPath(JoinPath(temporary, "__lock")) && IsFileOrFolderLocked(JoinPath(temporary, "__lock")));
        }
        else if (name == "no serialized node in a stream" || name == "no serialized node in a file")
        {
            std::string path = PathOf(key + ".bundle");
            // The only node is a resource file. The same archive gives code 5 when loaded from a
            // file and code 4 when it goes through the stream path that memory loads use.
            ASSERT_TRUE(WriteBundleArchive(path, {{"CAB-x.resS", "data", 0}}));
            if (name == "no serialized node in a file")
                bundle = LoadAssetBundleFromFile(path, 0, &error);
            else
            {
                std::vector<uint8_t> bytes = ReadBytes(path);
                bundle = LoadAssetBundleFromMemory(bytes.data(), bytes.size(), 0, &error);
            }
        }
        else if (name == "old runtime marker")
        {
            BundleDef d{key, key};
            // Everything else in the bundle is valid, so the failure can come only from the
            // runtime marker.
            d.runtimeCompatibility = 0;
            bundle = LoadAssetBundleFromFile(WriteBundle(d), 0, &error);
            // The bundle object was created, failed its check and was unloaded with its objects.
            EXPECT_EQ(Object::FindLiveObjectLocked(m_Store.IDFor(FileOf(key), 1)), nullptr);
            // A file left loaded in the store would block a later load of the same bundle.
            EXPECT_FALSE(m_Store.IsStreamLoaded(FileOf(key)));
        }
        else if (name == "type hash mismatch" || name == "script hash mismatch")
        {
            BundleDef d{key, key};
            d.typeTrees = false;
            AssetBundleFileType t;
            // A class id of 150 is reported as an incompatible run-time class, -1 as an
            // incompatible script; both end in code 6.
            t.classID = name == "type hash mismatch" ? 150 : -1;
            t.typeHash = Hash128(1, 2, 3, 4);
            d.types.push_back(t);
            bundle = LoadAssetBundleFromFile(WriteBundle(d), 0, &error);
            EXPECT_FALSE(m_Store.IsStreamLoaded(FileOf(key)));
        }
        else if (name == "unknown file")
        {
            std::string path = PathOf(key + ".bundle");
            ASSERT_TRUE(WriteBundleArchive(path, {{"CAB-" + key, "bytes the store cannot open"}}));
            bundle = LoadAssetBundleFromFile(path, 0, &error);
        }
        else if (name == "same files loaded twice")
        {
            std::string path = WriteBundle({key, key});
            // Passing null for the error shows that the caller may ignore the code.
            AssetBundle* first = LoadAssetBundleFromFile(path, 0, nullptr);
            ASSERT_NE(first, nullptr);
            // The second load reads the same path, so it collides on the files inside the archive,
            // whatever the state of the file on disk.
            bundle = LoadAssetBundleFromFile(path, 0, &error);
            // The first stays usable.
            EXPECT_EQ(GetAssetBundleManager().FindByName(key.c_str()), first);
            EXPECT_NE(Object::FindOrLoadByInstanceID(first->m_MainAsset.asset.GetInstanceID()), nullptr);
        }
        else if (name == "missing file")
            bundle = LoadAssetBundleFromFile(PathOf("nothing.bundle"), 0, &error);
        else if (name == "not an archive")
        {
            // 300 bytes of plain text: the data can be read, unlike the missing file's, but it
            // does not parse as an archive.
            std::string text(300, 'z');
            bundle = LoadAssetBundleFromMemory(text.data(), text.size(), 0, &error);
        }
        EXPECT_EQ(error, c.code);
        EXPECT_EQ(bundle, nullptr);
        if (c.code != 1)
        {
            EXPECT_TRUE(log.Contains(c.message));
        }
    }
}

// Loads the two bundles that fail with code 6 in the test above, this time with the checks off,
// then shows that a matching hash passes with them on.
TEST_F(AssetBundleLoadTest, DisabledCompatibilityChecksLoadOldAndMismatchingBundles)
{
    BundleDef old{"old", "old"};
    old.runtimeCompatibility = 0;
    BundleDef mismatching{"mis", "mis"};
    mismatching.typeTrees = false;
    AssetBundleFileType t;
    t.classID = 150;
    t.typeHash = Hash128(9, 9, 9, 9);
    mismatching.types.push_back(t);
    for (const BundleDef* d : {&old, &mismatching})
    {
        auto* op = new AssetBundleLoadFromFileAsyncOperation(WriteBundle(*d));
        // Has to come before the integration below, where the bundle would otherwise be refused.
        op->DisableCompatibilityChecks();
        // Drives the operation by hand instead of through Start: open the archive, then integrate
        // on this thread.
        ASSERT_TRUE(op->OpenArchive());
        op->IntegrateAndRelease();
        EXPECT_EQ(op->GetErrorCode(), 0);
        EXPECT_NE(op->GetAssetBundleInstanceID(), 0);
        op->Release();
    }
    // A matching build hash passes with the checks on.
    BundleDef matching{"match", "match"};
    matching.typeTrees = false;
    // The entry is reused, so its class id is still 150 and only the hash changes.
    t.typeHash = Hash128(5, 6, 7, 8);
    matching.types.push_back(t);
    AssetBundleLoadingHooks hooks;
    hooks.getClassTypeHash = [](int classID, Hash128& out) {
        out = Hash128(5, 6, 7, 8);
        // The hook answers only for class 150, the one class listed in the bundle.
        return classID == 150;
    };
    SetAssetBundleLoadingHooks(hooks);
    EXPECT_NE(LoadAssetBundleFromFile(WriteBundle(matching), 0), nullptr);
}

TEST_F(AssetBundleLoadTest, EveryFileIsOpenedBeforeAnyIsChecked)
{
    // The first file fails the type check, the second cannot be opened: the opening failure is
    // the one reported, and nothing of the bundle stays registered.
    BundleDef d{"order", "order"};
    d.typeTrees = false;
    AssetBundleFileType t;
    t.classID = 150;
    t.typeHash = Hash128(1, 2, 3, 4);
    d.types.push_back(t);
    Define(d);
    const std::string path = PathOf("order.bundle");
    // Only the first node's text is known to the store; the bad node comes second, so checking
    // file by file would have met the type mismatch first.
    ASSERT_TRUE(WriteBundleArchive(path, {{NodeName("order"), "order"}, {NodeName("order") + "-2", "bytes the store cannot open"}}));
    LogCapture log;
    int error = 0;
    EXPECT_EQ(LoadAssetBundleFromFile(path, 0, &error), nullptr);
    // Both failures share code 6, so the code alone cannot tell them apart and the log decides.
    EXPECT_EQ(error, 6);
    EXPECT_TRUE(log.Contains("not built with the right version or build target"));
    EXPECT_FALSE(log.Contains("run-time classes of incompatible version"));
    // The first file did open, so it must be closed again when the second one fails.
    EXPECT_FALSE(m_Store.IsStreamLoaded(FileOf("order")));
}

TEST_F(AssetBundleLoadTest, FilesWithoutABundleObjectGetAnEmptyOneThatFailsTheRuntimeCheck)
{
    BundleDef d{"nobundle", "nobundle"};
    // The file then holds only assets, and the loader has to make a bundle object itself.
    d.bundleObject = false;
    LogCapture log;
    int error = 0;
    EXPECT_EQ(LoadAssetBundleFromFile(WriteBundle(d), 0, &error), nullptr);
    EXPECT_EQ(error, 6);
    EXPECT_TRUE(log.Contains("not compatible with this newer version"));

    // Reads the archive written above again; its objects are still defined in the store.
    auto* op = new AssetBundleLoadFromFileAsyncOperation(PathOf("nobundle.bundle"));
    op->DisableCompatibilityChecks();
    ASSERT_TRUE(op->OpenArchive());
    op->IntegrateAndRelease();
    AssetBundle* bundle = FindObjectOfType<AssetBundle>(op->GetAssetBundleInstanceID());
    ASSERT_NE(bundle, nullptr);
    // The substitute's marker stays 0, which is why the load with checks on fails just like an old
    // bundle.
    EXPECT_EQ(bundle->m_RuntimeCompatibility, 0u);
    EXPECT_TRUE(bundle->m_Container.empty());
    op->Release();
}

TEST_F(AssetBundleLoadTest, StreamedDataIsCheckedAndRefusedAfterAnError)
{
    std::vector<uint8_t> bytes = BundleBytes({"st", "st"});
    auto* op = new AssetBundleLoadFromStreamAsyncOperation("stream");
    // The expected value covers the unpacked node contents, so the size of the chunks fed below
    // does not change it.
    op->SetExpectedCRC(DataCRC(std::string("st") + "payload"));
    // Fed in small chunks, as a download delivers it.
    for (size_t at = 0; at < bytes.size(); at += 7)
        ASSERT_TRUE(op->FeedData(bytes.data() + at, std::min<size_t>(7, bytes.size() - at)));
    // The last chunk carries just the remainder: a 300-byte bundle would arrive as 42 chunks of 7
    // bytes and one of 6.
    EXPECT_EQ(op->GetProgress(), 1.0f); // every byte converted
    // An empty feed is accepted even after the last byte and with a null pointer.
    EXPECT_TRUE(op->FeedData(nullptr, 0));
    ASSERT_TRUE(op->FinishData());
    // The reader is open: more data or a second finish is refused.
    EXPECT_FALSE(op->FeedData(bytes.data(), 1));
    EXPECT_FALSE(op->FinishData());
    op->IntegrateAndRelease();
    EXPECT_NE(op->GetAssetBundleInstanceID(), 0);
    op->Release();

    LogCapture log;
    auto* bad = new AssetBundleLoadFromStreamAsyncOperation("bad");
    bad->SetExpectedCRC(1);
    std::vector<uint8_t> other = BundleBytes({"st2", "st2"});
    ASSERT_TRUE(bad->FeedData(other.data(), other.size()));
    // Feeding succeeds with the wrong CRC, because the sum can be compared only once the data is
    // complete.
    EXPECT_FALSE(bad->FinishData());
    EXPECT_EQ(bad->GetErrorCode(), 2);
    EXPECT_FALSE(bad->FeedData(other.data(), 1));
    // Copied because the operation must not be used after Release.
    const std::string folder = bad->GetDataFolder();
    bad->IntegrateAndRelease();
    EXPECT_EQ(bad->GetAssetBundleInstanceID(), 0);
    bad->Release();
    // The memory folder of the failed load is gone with the operation.
    EXPECT_FALSE(PathExists(folder.c_str()));

    // A stream longer than any archive is refused before anything is copied.
    auto* huge = new AssetBundleLoadFromStreamAsyncOperation("huge");
    uint8_t byte = 0;
    // One byte over the limit. The size is a lie, as the buffer holds a single byte, so the
    // operation must refuse it without reading.
    EXPECT_FALSE(huge->FeedData(&byte, size_t(AssetBundleLoadFromStreamAsyncOperation::kMaxStreamBytes) + 1));
    EXPECT_EQ(huge->GetErrorCode(), 9);
    huge->IntegrateAndRelease();
    huge->Release();
}

// [SECTION] Cache on load
class BundleCacheTest : public AssetBundleLoadTest
{
protected:
    void SetUp() override
    {
        AssetBundleLoadTest::SetUp();
        m_Cache = GetCachingManager().GetCurrentCache();
        ASSERT_NE(m_Cache, nullptr);
        // The tests compare the cache's byte count before and after a load; a scan still running
        // could change it in between.
        m_Cache->WaitForScan();
    }
    // A download written into the cache under the key; the bundle or null.
    AssetBundle* Download(const BundleDef& d, const std::string& key, int* error = nullptr, std::string* folder = nullptr)
    {
        std::vector<uint8_t> bytes = BundleBytes(d);
        auto* op = new AssetBundleLoadFromStreamAsyncOperation("http://host/" + d.key);
        op->SetCacheKey(key);
        // The results are left unchecked here: a failed feed or finish shows up as a null bundle
        // and in the error code.
        op->FeedData(bytes.data(), bytes.size());
        op->FinishData();
        // Read after FinishData, when a stored download has already moved from its temporary
        // folder to the entry's folder.
        if (folder != nullptr)
            *folder = op->GetDataFolder();
        op->IntegrateAndRelease();
        if (error != nullptr)
            *error = op->GetErrorCode();
        // Looked up by id before the operation goes; the bundle itself outlives the operation.
        AssetBundle* bundle = FindObjectOfType<AssetBundle>(op->GetAssetBundleInstanceID());
        op->Release();
        return bundle;
    }
    // The cache operation's lookup through the background workers and the preload manager.
    AssetBundle* LookUp(const std::string& url, const Hash128& hash, uint32_t crc, int* error)
    {
        auto* op = new AssetBundleLoadFromCacheAsyncOperation(url);
        op->SetVersionHash(hash);
        op->SetExpectedCRC(crc);
        // Unlike Download, which integrates by hand, this takes the whole asynchronous route and
        // waits for it.
        op->Start();
        EXPECT_TRUE(WaitUntilDone(op));
        *error = op->GetErrorCode();
        AssetBundle* bundle = FindObjectOfType<AssetBundle>(op->GetAssetBundleInstanceID());
        op->Release();
        return bundle;
    }
    Cache* m_Cache = nullptr;
};

TEST_F(BundleCacheTest, DownloadIsStoredAndTheNextLookupLoadsItFromDisk)
{
    const Hash128 version(1, 2, 3, 4);
    const std::string url = "http://host/dir/cached.bundle";
    // LookUp is given the URL and version, Download the finished key; both must lead to the same
    // folder for the hit below.
    const std::string key = GetCacheEntryFolderName(url, version);
    const int64_t before = m_Cache->GetBytesUsed();
    int error = -1;

    // Miss: no bundle, no error; the creator downloads.
    EXPECT_EQ(LookUp(url, version, 0, &error), nullptr);
    EXPECT_EQ(error, 0);

    std::string folder;
    AssetBundle* downloaded = Download({"c1", "cached"}, key, &error, &folder);
    ASSERT_NE(downloaded, nullptr);
    const std::string entry = GetCacheFolderPath(key, false);
    EXPECT_EQ(downloaded->m_DataFolder, entry);
    EXPECT_TRUE(downloaded->m_DataFolderIsCached);
    EXPECT_TRUE(m_Cache->IsInUse(entry));
    EXPECT_FALSE(PathExists(JoinPath(entry, "__lock").c_str()));
    // The cache is charged exactly the size of the entry's folder on disk, with nothing left over
    // from the temporary folder.
    EXPECT_EQ(m_Cache->GetBytesUsed() - before, GetFolderSize(entry));
    UnloadAssetBundleStorage(downloaded, true);
    EXPECT_FALSE(m_Cache->IsInUse(entry));
    EXPECT_TRUE(IsDirectoryPath(entry)); // released, not deleted

    // Hit.
    AssetBundle* cached = LookUp(url, version, 0, &error);
    ASSERT_NE(cached, nullptr);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(cached->m_DataFolder, entry);
    EXPECT_TRUE(m_Cache->IsInUse(entry));
    // Keeping the objects still releases the folder, which is why the failed lookup below is able
    // to delete it.
    UnloadAssetBundleStorage(cached, false);

    // A hit whose data fails the CRC test is deleted and reported; the creator downloads again.
    LogCapture log;
    // 0xBAD stands for any value that differs from the CRC of the stored data.
    EXPECT_EQ(LookUp(url, version, 0xBAD, &error), nullptr);
    EXPECT_EQ(error, 2);
    EXPECT_FALSE(IsDirectoryPath(entry));
}

// A lookup that fails the CRC test while a loaded bundle uses the folder fails alone, and the
// download after it goes to memory: the folder and the loaded bundle's files stay.
TEST_F(BundleCacheTest, AFailedLookupKeepsAFolderThatALoadedBundleUses)
{
    const Hash128 version(5, 6, 7, 8);
    const std::string url = "http://host/dir/inuse.bundle";
    const std::string key = GetCacheEntryFolderName(url, version);
    AssetBundle* loaded = Download({"u1", "inuse"}, key);
    ASSERT_NE(loaded, nullptr);
    const std::string entry = GetCacheFolderPath(key, false);
    // This use is what protects the folder until the bundle is unloaded near the end.
    ASSERT_TRUE(m_Cache->IsInUse(entry));

    int error = -1;
    LogCapture log;
    EXPECT_EQ(LookUp(url, version, 0xBAD, &error), nullptr);
    EXPECT_EQ(error, 2);
    EXPECT_TRUE(PathExists(JoinPath(entry, "__data").c_str()));
    EXPECT_TRUE(m_Cache->IsInUse(entry));
    // The download that follows cannot replace the folder either: it loads from memory.
    const int64_t used = m_Cache->GetBytesUsed();
    // Same cache key but another bundle key. With "u1" again the files would collide with the
    // loaded bundle and the load would fail with code 7, hiding the fallback to memory.
    AssetBundle* again = Download({"u2", "inuse2"}, key);
    ASSERT_NE(again, nullptr);
    EXPECT_FALSE(again->m_DataFolderIsCached);
    EXPECT_TRUE(log.Contains("Couldn't remove existing cached file"));
    EXPECT_TRUE(PathExists(JoinPath(entry, "__data").c_str()));
    // A bundle held in memory must not be charged to the cache.
    EXPECT_EQ(m_Cache->GetBytesUsed(), used);
    UnloadAssetBundleStorage(again, true);
    // This is the unload that frees the folder; the one before it only drops the memory copy.
    UnloadAssetBundleStorage(loaded, true);

    // Once nobody uses it, the same failure deletes it.
    EXPECT_EQ(LookUp(url, version, 0xBAD, &error), nullptr);
    EXPECT_EQ(error, 2);
    EXPECT_FALSE(IsDirectoryPath(entry));
}

TEST_F(BundleCacheTest, AStaleFolderIsReplacedAndAFullCacheEvictsOrFallsBackToMemory)
{
    // A stale folder for the key is deleted before the new download is written.
    const std::string stale = GetCacheFolderPath("stalekey", true);
    // A marker for the old contents: if it survived, the new download would have been written into
    // the old folder instead of replacing it.
    ASSERT_TRUE(WriteBytesToFile("old", 3, JoinPath(stale, "junk").c_str()));
    AssetBundle* fresh = Download({"s1", "s1"}, "stalekey");
    ASSERT_NE(fresh, nullptr);
    EXPECT_FALSE(PathExists(JoinPath(stale, "junk").c_str()));
    // Only an entry that no bundle uses can be evicted, so this must happen before the limit is
    // lowered.
    UnloadAssetBundleStorage(fresh, true);

    // Room is made by evicting the unused entry.
    const int64_t used = m_Cache->GetBytesUsed();
    // The limit equals what is used now, leaving no free byte, so the next download can be stored
    // only by evicting something.
    m_Cache->SetMaximumBytes(used);
    AssetBundle* second = Download({"s2", "s2"}, "secondkey");
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(second->m_DataFolderIsCached);
    EXPECT_FALSE(IsDirectoryPath(stale));

    // The entry in use cannot be evicted: the next download loads from memory, cache unchanged.
    m_Cache->SetMaximumBytes(m_Cache->GetBytesUsed() + 10);
    // Ten bytes are free at this point, too few for another bundle, and "secondkey" is still in
    // use because its bundle stays loaded.
    const int64_t usedNow = m_Cache->GetBytesUsed();
    LogCapture log;
    AssetBundle* third = Download({"s3", "s3"}, "thirdkey");
    ASSERT_NE(third, nullptr);
    EXPECT_FALSE(third->m_DataFolderIsCached);
    EXPECT_EQ(third->m_DataFolder.rfind("mem:/", 0), 0u);
    EXPECT_TRUE(log.Contains("Not enough space in cache to write file."));
    EXPECT_EQ(m_Cache->GetBytesUsed(), usedNow);
    EXPECT_FALSE(IsDirectoryPath(GetCacheFolderPath("thirdkey", false)));
    // The entry in use must survive the failed attempt to make room.
    EXPECT_TRUE(IsDirectoryPath(GetCacheFolderPath("secondkey", false)));
}

TEST_F(BundleCacheTest, AFolderBeingWrittenIsLockedAndAnEmptyKeyNeverTouchesTheCache)
{
    std::vector<uint8_t> bytes = BundleBytes({"lk", "lk"});
    auto* op = new AssetBundleLoadFromStreamAsyncOperation("lock");
    op->SetCacheKey("lockkey");
    // One feed with all the bytes already creates the folder and takes its lock; both last until
    // FinishData.
    ASSERT_TRUE(op->FeedData(bytes.data(), bytes.size()));
    const std::string temporary = op->GetDataFolder();
    EXPECT_TRUE(IsFileOrFolderLocked(JoinPath(temporary, "__lock")));
    // Temporary folders being written survive the clean-up.
    CleanTemporaryFolders();
    EXPECT_TRUE(IsDirectoryPath(temporary));
    ASSERT_TRUE(op->FinishData());
    // GetDataFolder now gives the final folder, and the lock file must not have moved along with
    // the data.
    EXPECT_FALSE(PathExists(JoinPath(op->GetDataFolder(), "__lock").c_str()));
    // The operation was never integrated, so the reference that IntegrateAndRelease would drop is
    // released here by hand, followed by the creator's own.
    op->Release();
    op->Release();

    const auto entries = m_Cache->GetEntries().size();
    AssetBundle* plain = Download({"nk", "nk"}, "");
    ASSERT_NE(plain, nullptr);
    EXPECT_FALSE(plain->m_DataFolderIsCached);
    // Compares the number of entries, so a folder stored under an unexpected name would be noticed
    // too.
    EXPECT_EQ(m_Cache->GetEntries().size(), entries);
}

// [SECTION] Unloading
TEST_F(AssetBundleLoadTest, UnloadDestroysOrDetachesObjectsAndReleasesTheStorage)
{
    // The two rounds use different keys, so leftovers of the first cannot affect the second.
    for (bool unloadAll : {true, false})
    {
        SCOPED_TRACE(unloadAll);
        const std::string key = unloadAll ? "ua" : "uk";
        std::vector<uint8_t> bytes = BundleBytes({key, key});
        AssetBundle* bundle = LoadAssetBundleFromMemory(bytes.data(), bytes.size(), 0);
        ASSERT_NE(bundle, nullptr);
        // Ids and folder are copied now because the unload destroys the bundle in both modes.
        const InstanceID bundleID = bundle->GetInstanceID();
        const InstanceID assetID = bundle->m_MainAsset.asset.GetInstanceID();
        // The asset must be live before the unload; otherwise the check for a surviving object
        // would prove nothing.
        Object* asset = Object::FindOrLoadByInstanceID(assetID);
        ASSERT_NE(asset, nullptr);
        const std::string folder = bundle->m_DataFolder;

        UnloadAssetBundleStorage(bundle, unloadAll);
        EXPECT_EQ(Object::FindLiveObjectLocked(bundleID), nullptr);
        EXPECT_EQ(GetAssetBundleManager().FindByName(key.c_str()), nullptr);
        EXPECT_FALSE(m_Store.IsStreamLoaded(FileOf(key)));
        EXPECT_FALSE(PathExists(folder.c_str()));
        // The same path the objects were read through must no longer resolve once the archive is
        // unmounted.
        FileEntry mounted(FileOf(key).c_str());
        EXPECT_FALSE(mounted.Exists());
        // The asset survives exactly when unloadAll is false.
        EXPECT_EQ(Object::FindLiveObjectLocked(assetID) != nullptr, !unloadAll);
        if (!unloadAll)
        {
            // Detached: it stays, no longer tied to the file.
            int32_t file = 0;
            int64_t pathID = 0;
            EXPECT_FALSE(m_Store.FindFileAndPathID(assetID, file, pathID));
            // Nothing owns the detached asset any more, so the test destroys it.
            Object::DestroyAndFree(asset);
        }
    }
}

TEST_F(AssetBundleLoadTest, ASecondUnloadOnlyReportsAndTheSameBundleLoadsAgain)
{
    std::string path = WriteBundle({"twice", "twice"});
    AssetBundle* bundle = LoadAssetBundleFromFile(path, 0);
    ASSERT_NE(bundle, nullptr);
    // A bundle without its archive (as after an unload that kept the object).
    AssetBundle* shell = static_cast<AssetBundle*>(ClassRegistry::CreateObject(142, 0, kMemBaseObject, kCreateObjectDefault));
    // The same five-letter name as the loaded bundle, so both compete for one name entry.
    shell->m_AssetBundleName = SharedConstString("twice", 5, kMemString);
    GetAssetBundleManager().RegisterAssetBundle(shell);
    LogCapture log;
    UnloadAssetBundleStorage(shell, true);
    EXPECT_TRUE(log.Contains("Resource file has already been unloaded."));
    // It was unregistered first, taking the name entry (the other bundle's) with it.
    EXPECT_EQ(GetAssetBundleManager().FindByName("twice"), nullptr);
    // The refused unload left the object alive, so it is freed here.
    Object::DestroyAndFree(shell);

    // The real bundle has lost its name entry but still has its archive, so it must unload
    // normally.
    UnloadAssetBundleStorage(bundle, true);
    EXPECT_TRUE(IsExistingFile(path.c_str())); // a file bundle's own file stays
    // A file still registered from the first load would make this one fail as loaded twice.
    EXPECT_NE(LoadAssetBundleFromFile(path, 0), nullptr);
}
