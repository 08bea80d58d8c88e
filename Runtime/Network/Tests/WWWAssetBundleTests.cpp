// Bundles over the older download object, against a loopback server: a download whose data is
// an archive streams into a bundle that is done only at the frame step after its last byte; the
// cached download goes to the server once per URL and version and then loads from the download
// cache, which stays below the player's cache folder whatever the URL says.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <dirent.h>
#include <functional>
#include <thread>

#include "Classes/Zavel/WWWConnection.h"
#include "Runtime/Core/Callbacks/CallbackArray.h"
#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/EngineServices/PlayerLoopCallbacks.h"
#include "Runtime/EngineServices/PlayerLoopServices.h"
#include "Runtime/Core/Strings/PathNameUtility.h"
#include "Runtime/Files/Archive/ArchiveFileSystem.h"
#include "Runtime/Files/FileSystem.h"
#include "Runtime/Loading/AssetBundle.h"
#include "Runtime/Loading/AssetBundleManager.h"
#include "Runtime/Loading/BackgroundWorkers.h"
#include "Runtime/Loading/CacheFiles.h"
#include "Runtime/Loading/CachingManager.h"
#include "Runtime/Loading/PreloadManager.h"
#include "Runtime/Loading/Tests/AssetBundleTestSupport.h"
#include "Runtime/Network/Tests/NetworkTestClasses.h"
#include "Runtime/Network/Web/WWWAssetBundleStream.h"
#include "Runtime/Network/Web/WWWCached.h"
#include "Runtime/Network/Web/WebRequest.h"
#include "Runtime/Objects/GameManager.h"
#include "Runtime/Objects/PersistentObjectProvider.h"
#include "TestSupport/Network/LocalHttpServer.h"

namespace
{
int Silence(int, const char*, va_list) { return 0; }

// Console lines while a test listens; silent otherwise.
std::string* s_ConsoleText = nullptr;
int RecordConsole(int, const char* format, va_list args)
{
    char line[4096];
    vsnprintf(line, sizeof(line), format, args);
    if (s_ConsoleText != nullptr)
        *s_ConsoleText += line;
    return 0;
}

bool WaitUntil(const std::function<bool()>& done, double seconds = 20)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

std::vector<std::string> FolderNames(const std::string& path)
{
    std::vector<std::string> names;
    if (DIR* dir = opendir(path.c_str()))
    {
        while (dirent* e = readdir(dir))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
                names.push_back(e->d_name);
        closedir(dir);
    }
    return names;
}

class WWWBundle : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetConsoleHook(&Silence);
        EnsureNetworkTestClasses();
        GetManagerRegistry().ClearAll();
        CreateFileSystem();
        SetLibraryFolderForTests(m_Scratch.Path());
        SetPersistentObjectProvider(&m_Store);
        SetAssetBundlePersistence(&m_Store);
        WebShellConnectionOps ops;
        ops.create = &WWWConnectionCreate;
        ops.start = &WWWConnectionStart;
        ops.wait = &WWWConnectionWait;
        ops.isDone = &WWWConnectionIsDone;
        ops.abort = &WWWConnectionAbort;
        ops.destroy = &WWWConnectionDestroy;
        WebRequestModule::ConnectShell(ops, &SetWWWTransportCallbacks);
    }
    void TearDown() override
    {
        EXPECT_TRUE(WWWConnectionWaitForWorkers(20));
        EXPECT_EQ(0u, WWWAssetBundleStream::LiveCount());
        if (PreloadManager* pm = GetPreloadManagerIfExists())
            pm->WaitForAll();
        DestroyBackgroundWorkers();
        StopPreloadManager();
        ReleasePreloadManager();
        dynamic_array<Object*> bundles(kMemTempAlloc);
        Object::FindAllObjectsOfClass(142, bundles, false);
        for (Object* b : bundles)
            UnloadAssetBundleStorage(static_cast<AssetBundle*>(b), true);
        GetManagerRegistry().ClearAll();
        dynamic_array<Object*> left(kMemTempAlloc);
        Object::FindAllObjectsOfClass(0, left, false);
        for (Object* o : left)
            if (o->IsPersistent())
                Object::DestroyAndFree(o);
        SetAssetBundlePersistence(nullptr);
        SetPersistentObjectProvider(nullptr);
        DestroyAssetBundleManager();
        DestroyCachingManager();
        SetLibraryFolderForTests("");
        DestroyAssetBundleFileSystem();
        DestroyFileSystem();
        SetConsoleHook(nullptr);
    }

    // A bundle archive (LZ4 blocks) whose file holds the bundle object and one asset "asset".
    std::string BundleBytes(const std::string& key)
    {
        TestFileSpec spec;
        spec.objects.push_back({1, 142, [](Object& o) { static_cast<AssetBundle&>(o).m_RuntimeCompatibility = 1; }});
        spec.objects.push_back({2, 150, [](Object& o) { static_cast<NamedObject&>(o).SetName("asset"); }});
        m_Store.Define(key, spec);
        std::string payload;
        for (int i = 0; payload.size() < 200000; ++i)
            payload += "fare " + std::to_string(i * 31 % 977) + " ";
        const std::string path = JoinPath(m_Scratch.Path(), key + ".bundle");
        EXPECT_TRUE(WriteBundleArchive(path, {{"CAB-" + key, key}, {"CAB-" + key + ".resS", payload, 0}}, 2));
        const std::vector<uint8_t> bytes = ReadBytes(path);
        return std::string(bytes.begin(), bytes.end());
    }
    // Serves the bytes in small pieces, so the stream is fed many times.
    static void SendInPieces(HttpTestExchange& exchange, const std::string& body)
    {
        exchange.Send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n");
        for (size_t at = 0; at < body.size(); at += 7000)
            if (!exchange.Send(body.substr(at, 7000)))
                return;
    }
    // Frames of the player loop's parts that a download needs, until `done` (bounded).
    static bool RunFramesUntil(const std::function<bool()>& done)
    {
        for (int i = 0; i < 20000 && !done(); ++i)
        {
            WebRequestModule::RunMainThreadCompletions();
            WWWAssetBundleStream::StepAll();
            GetPreloadManager()->UpdateFrame();
            GetBackgroundWorkers().RunMainThreadCallbacks();
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        return done();
    }
    std::string AssetName(AssetBundle* bundle, const std::string& key)
    {
        if (bundle == nullptr)
            return "";
        Object* o = Object::FindOrLoadByInstanceID(m_Store.IDFor("archive:/CAB-" + key + "/CAB-" + key, 2));
        NamedObject* asset = dynamic_cast<NamedObject*>(o);
        return asset != nullptr ? asset->GetName() : "";
    }

    ScratchFolder m_Scratch;
    TestObjectStore m_Store;
};
} // namespace

void RegisterWebRequestModule();

// The module's start-up gives the frame its download upkeep: a download whose bundle data is all
// in is done after that step, not after the web-request step that comes before it.
// The first data names an archive by the string at its start, which ends at its zero byte or
// with the data itself; a first piece too short for the whole name is no archive.
TEST(WWWArchiveSignature, TheStringAtTheStartOfTheFirstDataNamesAnArchive)
{
    const struct
    {
        std::string data;
        bool archive;
    } cases[] = {
        {std::string("ZavelFS\0\0\0\0\x06", 12), true},
        {"ZavelFS", true},
        {std::string("ZavelWeb\0", 9), true},
        {std::string("ZavelRaw\0", 9), true},
        {std::string("ZavelArchive\0", 13), true},
        {"Zavel", false},
        {std::string("ZavelFSX\0", 9), false},
        {std::string("zavelfs\0", 8), false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WWWAssetBundleStream::IsArchiveSignature(reinterpret_cast<const uint8_t*>(c.data.data()), c.data.size()), c.archive)
            << c.data.size() << " bytes";
}

TEST_F(WWWBundle, TheFramesDownloadUpkeepMakesAFullyFedBundleDone)
{
    GlobalCallbacks& callbacks = GlobalCallbacks::Get();
    const uint32_t before = callbacks.initialize.GetCount();
    RegisterWebRequestModule();
    ASSERT_EQ(before + 1, callbacks.initialize.GetCount());
    CallbackArray::AnyFunction init = callbacks.initialize.Get(before);
    CallbackArray::AnyFunction second = callbacks.second.Get(callbacks.second.GetCount() - 1);
    CallbackArray::AnyFunction cleanup = callbacks.cleanup.Get(callbacks.cleanup.GetCount() - 1);
    init();
    ASSERT_NE(nullptr, GetPlayerLoopServices().updateWebDownloads);

    const std::string bundle = BundleBytes("upkeep");
    LocalHttpServer server([&](const HttpTestRequest&, HttpTestExchange& exchange) { SendInPieces(exchange, bundle); });
    WWW* www = WWW::Create(server.Url("/upkeep.bundle").c_str(), nullptr, 0, {});
    ASSERT_TRUE(WaitUntil([&] { return www->IsDownloadComplete(); }));
    ASSERT_NE(nullptr, www->GetAssetBundleStream());
    GetPlayerLoopCallbacks().Call(kLoopWebRequests);
    EXPECT_FALSE(www->IsDone());
    GetPlayerLoopServices().updateWebDownloads();
    EXPECT_TRUE(www->IsDone());
    www->Release();

    cleanup();
    EXPECT_EQ(nullptr, GetPlayerLoopServices().updateWebDownloads);
    EXPECT_FALSE(GetPlayerLoopCallbacks().IsSet(kLoopWebRequests));
    callbacks.initialize.Unregister(init);
    callbacks.second.Unregister(second);
    callbacks.cleanup.Unregister(cleanup);
}

TEST_F(WWWBundle, AnArchiveStreamsIntoABundleThatIsDoneAtTheNextFrame)
{
    const std::string bundle = BundleBytes("plain");
    LocalHttpServer server([&](const HttpTestRequest& request, HttpTestExchange& exchange) {
        if (request.target == "/plain.bundle")
            SendInPieces(exchange, bundle);
        else
            exchange.Respond(200, "OK", {}, "just text");
    });

    WWW* www = WWW::Create(server.Url("/plain.bundle").c_str(), nullptr, 0, {});
    ASSERT_TRUE(WaitUntil([&] { return www->IsDownloadComplete(); }));
    ASSERT_NE(nullptr, www->GetAssetBundleStream());
    EXPECT_FALSE(www->IsDone()) << "done only at a frame step after the last byte";
    WWWAssetBundleStream::StepAll();
    EXPECT_TRUE(www->IsDone());
    EXPECT_EQ("", www->GetError());
    EXPECT_FALSE(www->IsCached());
    AssetBundle* loaded = GetAssetBundleFromWWW(*www);
    ASSERT_NE(nullptr, loaded);
    EXPECT_EQ("asset", AssetName(loaded, "plain"));
    EXPECT_EQ(loaded, GetAssetBundleFromWWW(*www)) << "taking it again gives the same bundle";
    www->Release();

    // Data that is no archive makes no stream and no bundle.
    WWW* text = WWW::Create(server.Url("/text").c_str(), nullptr, 0, {});
    ASSERT_TRUE(WaitUntil([&] { return text->IsDone(); }));
    EXPECT_EQ(nullptr, text->GetAssetBundleStream());
    EXPECT_EQ(nullptr, GetAssetBundleFromWWW(*text));
    text->Release();
}

TEST_F(WWWBundle, ABundleThatFailsItsChecksumIsAnErrorWithoutABundle)
{
    const std::string bundle = BundleBytes("crc");
    LocalHttpServer server([&](const HttpTestRequest&, HttpTestExchange& exchange) { SendInPieces(exchange, bundle); });
    WWW* www = WWW::Create(server.Url("/crc.bundle").c_str(), nullptr, 0, {}, false, 0, 0, 0x1234u);
    ASSERT_TRUE(RunFramesUntil([&] { return www->IsDone(); }));
    EXPECT_NE(std::string::npos, www->GetError().find("CRC Mismatch")) << www->GetError();
    EXPECT_EQ(nullptr, GetAssetBundleFromWWW(*www));
    www->Release();
}

// Asking a failed download for its bundle says why, for a server's refusal and a bad checksum.
TEST_F(WWWBundle, TheBundleOfAFailedDownloadIsNullWithItsErrorReported)
{
    const std::string bundle = BundleBytes("refused");
    LocalHttpServer server([&](const HttpTestRequest& request, HttpTestExchange& exchange) {
        if (request.target.rfind("/missing", 0) == 0)
            exchange.Respond(404, "Not Found", {}, "none here");
        else
            SendInPieces(exchange, bundle);
    });
    struct Case
    {
        const char* path;
        uint32_t crc;
    };
    for (const Case& c : {Case{"/missing.bundle", 0u}, Case{"/refused.bundle", 0x1234u}})
    {
        WWW* www = WWW::Create(server.Url(c.path).c_str(), nullptr, 0, {}, false, 0, 0, c.crc);
        ASSERT_TRUE(RunFramesUntil([&] { return www->IsDone(); })) << c.path;
        const std::string error = www->GetError();
        ASSERT_FALSE(error.empty()) << c.path;
        std::string console;
        s_ConsoleText = &console;
        SetConsoleHook(&RecordConsole);
        EXPECT_EQ(nullptr, GetAssetBundleFromWWW(*www)) << c.path;
        SetConsoleHook(&Silence);
        s_ConsoleText = nullptr;
        EXPECT_NE(std::string::npos, console.find("You are trying to load data from a www stream which had the following error when downloading.\n" + error))
            << c.path << ": " << console;
        www->Release();
    }
}

TEST_F(WWWBundle, TheCachedDownloadGoesToTheServerOncePerVersion)
{
    const std::string bundle = BundleBytes("cached");
    LocalHttpServer server([&](const HttpTestRequest& request, HttpTestExchange& exchange) {
        if (request.target.rfind("/missing", 0) == 0)
            exchange.Respond(404, "Not Found", {}, "none here");
        else
            SendInPieces(exchange, bundle);
    });
    ASSERT_TRUE(GetCachingManager().IsCachingEnabled());
    GetCachingManager().GetCurrentCache()->WaitForScan();
    // A URL whose file name tries to climb out of the cache.
    const std::string url = server.Url("/bundles/%2e%2e/..%2F..%2Fcached");

    // Not cached yet: downloaded into the cache, then loaded from there.
    WWWCached* first = new WWWCached(url.c_str(), Hash128(0, 0, 0, 7), 0);
    ASSERT_TRUE(RunFramesUntil([&] { return first->IsDone(); }));
    EXPECT_EQ("", first->GetError());
    EXPECT_TRUE(first->IsLoadingFromCache());
    EXPECT_FLOAT_EQ(1.0f, first->GetProgress());
    AssetBundle* loaded = first->GetAssetBundle();
    ASSERT_NE(nullptr, loaded);
    EXPECT_EQ("asset", AssetName(loaded, "cached"));
    EXPECT_EQ(1u, server.RequestCount());
    // Raw data is refused.
    EXPECT_EQ(nullptr, first->GetData());
    EXPECT_EQ(0u, first->GetSize());
    first->Release();
    UnloadAssetBundleStorage(loaded, true);

    // Every entry is a digest-named folder inside the cache, never a name from the URL.
    const std::string cacheFolder = GetCachingManager().GetCurrentCache()->GetFolder();
    ASSERT_EQ(0u, cacheFolder.rfind(m_Scratch.Path(), 0)) << cacheFolder;
    size_t entries = 0;
    for (const std::string& name : FolderNames(cacheFolder))
        if (name.rfind("__", 0) != 0) // the cache's own index files
        {
            ++entries;
            EXPECT_EQ(std::string::npos, name.find_first_not_of("0123456789abcdef")) << name;
        }
    EXPECT_EQ(1u, entries);

    // The same version: straight from the cache, no request.
    WWWCached* second = new WWWCached(url.c_str(), Hash128(0, 0, 0, 7), 0);
    ASSERT_TRUE(RunFramesUntil([&] { return second->IsDone(); }));
    EXPECT_FALSE(second->IsDownloading());
    ASSERT_NE(nullptr, second->GetAssetBundle());
    EXPECT_EQ(1u, server.RequestCount());
    second->Release();

    // A missing bundle ends with the server's answer as its error, and no bundle.
    WWWCached* missing = new WWWCached(server.Url("/missing.bundle").c_str(), Hash128(0, 0, 0, 1), 0);
    ASSERT_TRUE(RunFramesUntil([&] { return missing->IsDone(); }));
    EXPECT_FALSE(missing->GetError().empty());
    EXPECT_FALSE(missing->HasDownloadedOK());
    EXPECT_EQ(nullptr, GetAssetBundleFromWWW(*missing));
    missing->Release();
}

// Cancelling while the cache load runs waits for it and unloads the bundle nobody took.
TEST_F(WWWBundle, CancellingACacheHitUnloadsTheUntakenBundle)
{
    const std::string bundle = BundleBytes("cancel");
    LocalHttpServer server([&](const HttpTestRequest&, HttpTestExchange& exchange) { SendInPieces(exchange, bundle); });
    GetCachingManager().GetCurrentCache()->WaitForScan();
    const std::string url = server.Url("/cancel.bundle");
    WWWCached* fill = new WWWCached(url.c_str(), Hash128(1, 2, 3, 4), 0);
    ASSERT_TRUE(RunFramesUntil([&] { return fill->IsDone(); }));
    AssetBundle* loaded = fill->GetAssetBundle();
    ASSERT_NE(nullptr, loaded);
    fill->Release();
    UnloadAssetBundleStorage(loaded, true);

    WWWCached* hit = new WWWCached(url.c_str(), Hash128(1, 2, 3, 4), 0);
    hit->Cancel();
    EXPECT_TRUE(hit->IsDone());
    dynamic_array<Object*> bundles(kMemTempAlloc);
    Object::FindAllObjectsOfClass(142, bundles, false);
    EXPECT_EQ(0u, bundles.size());
    hit->Release();
    EXPECT_EQ(1u, server.RequestCount());
}
