// The asset-bundle service against a loopback server that serves real bundle archives: the
// manifest is downloaded and read, every listed bundle but the excluded ones is loaded through
// the download cache, progress never goes back, and a bundle the server lacks or a server that
// never answers is given up on after the capped attempts, so the service still completes.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "Classes/Zavel/WWWConnection.h"
#include "Game/Common/Singleton.h"
#include "Game/Core/GameClock.h"
#include "Game/GameRegistration.h"
#include "Game/Server/AssetBundleService.h"
#include "Game/Server/ServerRequestRules.h"
#include "Managed/ZavelEngine/Tests/CoreTestSupport.h"
#include "Runtime/Core/Strings/PathNameUtility.h"
#include "Runtime/Files/Archive/ArchiveFileSystem.h"
#include "Runtime/Files/FileSystem.h"
#include "Runtime/Loading/AssetBundle.h"
#include "Runtime/Loading/AssetBundleManager.h"
#include "Runtime/Loading/AssetBundleManifest.h"
#include "Runtime/Loading/BackgroundWorkers.h"
#include "Runtime/Loading/CacheFiles.h"
#include "Runtime/Loading/CachingManager.h"
#include "Runtime/Loading/PreloadManager.h"
#include "Runtime/Loading/Tests/AssetBundleTestSupport.h"
#include "Runtime/Network/Web/WWWAssetBundleStream.h"
#include "Runtime/Network/Web/WebRequest.h"
#include "Runtime/Objects/PersistentObjectProvider.h"
#include "TestSupport/Network/LocalHttpServer.h"
#include "Platform/Vantix/VantixRoot.h"

using namespace Game;
using Vantix::Ref;
using Vantix::Str;

namespace
{
// The game clock, moved by the frames below.
int64_t s_ClockMilliseconds = 0;
// A plain function, since the clock takes its time source as a pointer. Time stands still between
// the steps of RunUntilDone.
int64_t TestClock() { return s_ClockMilliseconds; }

// A port that takes connections and never answers (nothing accepts them).
class SilentPort
{
public:
    // Port 0 lets the system pick a free port, so parallel runs do not collide. The system
    // completes connections into the listen queue by itself: a client connects, sends its request
    // and then waits for an answer.
    SilentPort()
    {
        m_Socket = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_Socket, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(m_Socket, 64);
        // Reads back the port the system chose, which Url needs.
        socklen_t n = sizeof a;
        ::getsockname(m_Socket, reinterpret_cast<sockaddr*>(&a), &n);
        m_Port = ntohs(a.sin_port);
    }
    ~SilentPort() { ::close(m_Socket); }
    std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(m_Port) + path; }

private:
    int m_Socket = -1;
    int m_Port = 0;
};
} // namespace

class AssetBundleServiceTest : public CoreApiFixture
{
protected:
    void SetUp() override
    {
        RegisterGameClasses();
        CoreApiFixture::SetUp();
        ResetAllSingletons();
        CreateFileSystem();
        SetLibraryFolderForTests(m_Scratch.Path());
        // The one store serves both as the provider of persistent objects and as the bundles'
        // persistence. Archive defines the contents there under a key.
        SetPersistentObjectProvider(&m_Store);
        SetAssetBundlePersistence(&m_Store);
        // The web request module reaches the connection code only through this table, and the
        // second argument of ConnectShell hands over the way back for its callbacks. Both are
        // connected before Initialize.
        WebShellConnectionOps ops;
        ops.create = &WWWConnectionCreate;
        ops.start = &WWWConnectionStart;
        ops.wait = &WWWConnectionWait;
        ops.isDone = &WWWConnectionIsDone;
        ops.abort = &WWWConnectionAbort;
        ops.destroy = &WWWConnectionDestroy;
        WebRequestModule::ConnectShell(ops, &SetWWWTransportCallbacks);
        WebRequestModule::Initialize();
        WebRequestModule::CreateJobQueue(); // what the end of engine initialisation does
        m_Service = Singleton<AssetBundleService>::Create();
        // Set before the time source is installed, so the game clock never reads the value the
        // last test left.
        s_ClockMilliseconds = 1700000000000;
        GameClock::SetTimeSource(&TestClock);
    }
    void TearDown() override
    {
        GameClock::SetTimeSource(nullptr);
        // The root and the singleton table both hold the service. Both let go before the
        // collection, or the service and its downloads would survive it.
        m_Service = nullptr;
        ResetAllSingletons();
        Vantix::CollectGarbage();
        Vantix::RunPendingFinalizers(); // downloads nobody disposed let go of their transfers
        // Completions still queued are delivered while the module is up; after Shutdown the
        // connection workers are waited for, so that none runs into the teardown below.
        WebRequestModule::RunMainThreadCompletions();
        WebRequestModule::Shutdown();
        EXPECT_TRUE(WWWConnectionWaitForWorkers(20));
        // Asks only for an existing manager, so a test that never loaded anything does not create
        // one here. Pending loads finish before the workers they may use are destroyed.
        if (PreloadManager* pm = GetPreloadManagerIfExists())
            pm->WaitForAll();
        DestroyBackgroundWorkers();
        StopPreloadManager();
        ReleasePreloadManager();
        // Bundles are collected into a list first and unloaded after, so the search does not run
        // over a set that is changing. Their storage goes while the archive file system still
        // exists.
        dynamic_array<Object*> bundles(kMemTempAlloc);
        Object::FindAllObjectsOfClass(AssetBundle::kClassID, bundles, false);
        for (Object* b : bundles)
            UnloadAssetBundleStorage(static_cast<AssetBundle*>(b), true);
        CoreApiFixture::TearDown();
        // Persistent objects that outlived the base fixture's teardown are destroyed here, while
        // the store is still set as their provider.
        dynamic_array<Object*> left(kMemTempAlloc);
        Object::FindAllObjectsOfClass(0, left, false);
        for (Object* o : left)
            if (o->IsPersistent())
                Object::DestroyAndFree(o);
        // The store is a member of this fixture, so the engine's pointers to it are cleared before
        // it goes away.
        SetAssetBundlePersistence(nullptr);
        SetPersistentObjectProvider(nullptr);
        DestroyAssetBundleManager();
        DestroyCachingManager();
        SetLibraryFolderForTests("");
        DestroyAssetBundleFileSystem();
        DestroyFileSystem();
    }

    // An archive holding one serialized file with the bundle object and, for the manifest, the
    // manifest asset listing `names` (each with a hash of its own).
    std::string Archive(const std::string& key, const std::vector<std::string>& names = {}, bool manifest = false)
    {
        // For the key "cabs" this gives archive:/CAB-cabs/CAB-cabs: the archive's name, then the
        // file of the same name inside it.
        const std::string file = "archive:/CAB-" + key + "/CAB-" + key;
        TestFileSpec spec;
        // The manifest asset is object 2 of the file. Its ID is taken up front because object 1,
        // the bundle, has to point at it.
        const InstanceID assetID = m_Store.IDFor(file, 2);
        // The filler functions go into the store and may run after this method has returned, so
        // they capture by value.
        spec.objects.push_back({1, AssetBundle::kClassID, [manifest, assetID](Object& o) {
                                    AssetBundle& b = static_cast<AssetBundle&>(o);
                                    b.m_RuntimeCompatibility = 1;
                                    if (manifest)
                                    {
                                        AssetInfo info;
                                        info.asset = PPtr<Object>(assetID);
                                        b.m_Container.emplace("assetbundlemanifest", info);
                                        // The container was filled directly, so the name index has
                                        // to be rebuilt for the new entry to be found.
                                        b.RebuildFileNameIndex();
                                    }
                                }});
        if (manifest)
            spec.objects.push_back({2, AssetBundleManifest::kClassID, [names](Object& o) {
                                        AssetBundleManifest& m = static_cast<AssetBundleManifest&>(o);
                                        for (size_t i = 0; i < names.size(); ++i)
                                        {
                                            m.GetNames().push_back({int32_t(i), SharedConstString(names[i].c_str(), names[i].size(), kMemString)});
                                            // The index plus one goes into the hash: the first
                                            // name gets 1 and the second 2, so no two bundles of a
                                            // manifest share a hash.
                                            m.GetInfos()[int32_t(i)].AssetBundleHash.hash = Hash128(0, 0, uint32_t(i + 1), 0x5eed);
                                        }
                                    }});
        m_Store.Define(key, spec);
        const std::string path = JoinPath(m_Scratch.Path(), key + ".bundle");
        // The archive's entry pairs the file name with the key under which the contents were
        // defined above.
        EXPECT_TRUE(WriteBundleArchive(path, {{"CAB-" + key, key}}, 2));
        const std::vector<uint8_t> bytes = ReadBytes(path);
        // Built from the byte range, so zero bytes inside the archive do not cut the body short.
        return std::string(bytes.begin(), bytes.end());
    }

    void Serve(const std::map<std::string, std::string>& files)
    {
        // Set before the server starts and not changed after, so the handler reads it without the
        // lock. The request counts are written by the handler and read by the test, so those do
        // need it.
        m_Files = files;
        m_Server = std::make_unique<LocalHttpServer>([this](const HttpTestRequest& request, HttpTestExchange& exchange) {
            {
                std::lock_guard<std::mutex> lock(m_Mutex);
                // Counted before the lookup, so requests answered with 404 count too; the test of
                // the missing bundle relies on that.
                ++m_Seen[request.target];
            }
            auto it = m_Files.find(request.target);
            if (it == m_Files.end())
                exchange.Respond(404, "Not Found", {}, "no such file");
            else
                exchange.Respond(200, "OK", {}, it->second);
        });
    }
    int Seen(const std::string& path)
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        // A path that was never requested is inserted with 0, so it can be asked about without a
        // check.
        return m_Seen[path];
    }

    // Frames of `dt` seconds with the engine steps downloads and loads need, until the service
    // is done (bounded); `each` runs after every frame.
    bool RunUntilDone(float dt, const std::function<void()>& each = {})
    {
        // The bound is in real time, since game time here moves only with the frames. Running out
        // returns false, and the callers assert on the result.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
        while (!m_Service->IsDone())
        {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            // Engine work comes before the game's frame, so the service sees what these steps
            // finished in the same frame.
            WebRequestModule::RunMainThreadCompletions();
            WWWAssetBundleStream::StepAll();
            GetPreloadManager()->UpdateFrame();
            GetBackgroundWorkers().RunMainThreadCallbacks();
            Frame(dt);
            // The game clock moves with the frame's length: 0.05 adds 50 milliseconds and 1.0 adds
            // 1000.
            s_ClockMilliseconds += static_cast<int64_t>(dt * 1000);
            if (each)
                each();
            // The server and the connections run on threads in real time, so each frame leaves
            // them a moment, however much game time it covers.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    ScratchFolder m_Scratch;
    TestObjectStore m_Store;
    // A root, so the collections a test triggers cannot free the service.
    Vantix::Root<AssetBundleService> m_Service;
    std::map<std::string, std::string> m_Files;
    std::unique_ptr<LocalHttpServer> m_Server;
    std::mutex m_Mutex;
    std::map<std::string, int> m_Seen;
};

TEST_F(AssetBundleServiceTest, LoadsEveryListedBundleButTheExcludedOnesAndCompletes)
{
    // Made from the service's own prefix, and not among the served files. A request for it would
    // still show in the counts.
    const std::string excluded = std::string(AssetBundleService::kExcludedPrefix) + "-tools";
    Serve({{"/manifest", Archive("manifest", {"cabs", "docks", excluded}, true)},
           {"/bundles/cabs", Archive("cabs")},
           {"/bundles/docks", Archive("docks")}});
    // The bundle address ends in a slash because the names from the manifest are appended to it:
    // /bundles/ and cabs give /bundles/cabs.
    m_Service->StartDownload(Str(m_Server->Url("/manifest").c_str()), Str(m_Server->Url("/bundles/").c_str()));
    // Uses other addresses than the first start, so a request caused by this call would be visible
    // below.
    m_Service->StartDownload(Str(m_Server->Url("/other").c_str()), Str(m_Server->Url("/elsewhere/").c_str()));
    EXPECT_TRUE(m_Service->IsStarted());

    float last = 0.0f;
    bool wentBack = false;
    // The callback also runs after the frame in which the service finishes, so the last value seen
    // includes that frame.
    ASSERT_TRUE(RunUntilDone(0.05f, [&] {
        const float p = m_Service->Progress();
        wentBack |= p < last;
        last = p;
    }));
    EXPECT_FALSE(wentBack);
    EXPECT_GE(last, 0.5f);
    // The list can be null, as the last test shows, so this is asserted before it is read.
    ASSERT_NE(nullptr, m_Service->Bundles().Get());
    // Three names are listed and one is excluded, which leaves two.
    EXPECT_EQ(2, m_Service->Bundles()->Count());
    EXPECT_EQ(0, m_Service->FailedDownloads()->Count());
    EXPECT_EQ(1, Seen("/manifest"));
    EXPECT_EQ(0, Seen("/other")) << "a second start does nothing";
    EXPECT_EQ(1, Seen("/bundles/cabs"));
    EXPECT_EQ(0, Seen("/bundles/" + excluded));
    EXPECT_EQ(0, ZavelEngine::GameObject::Find(Str(AssetBundleService::kRunnerName)).Get() != nullptr ? 1 : 0)
        << "the runner goes with completion";

    // Completing again changes nothing.
    m_Service->Complete(nullptr);
    EXPECT_EQ(2, m_Service->Bundles()->Count());
}

TEST_F(AssetBundleServiceTest, ABundleTheServerLacksIsReportedAndSkipped)
{
    Serve({{"/manifest", Archive("manifest", {"cabs", "gone"}, true)}, {"/bundles/cabs", Archive("cabs")}});
    m_Service->StartDownload(Str(m_Server->Url("/manifest").c_str()), Str(m_Server->Url("/bundles/").c_str()));
    // Frames of a whole game second let waits measured in game time pass in a few milliseconds
    // each.
    ASSERT_TRUE(RunUntilDone(1.0f)) << "a missing bundle must not stall the service";
    EXPECT_EQ(1, m_Service->Bundles()->Count());
    ASSERT_EQ(1, m_Service->FailedDownloads()->Count());
    EXPECT_EQ("gone", (*m_Service->FailedDownloads())[0]->ToUTF8());
    // The capped number of attempts exactly: fewer would mean giving up early, more would mean
    // ignoring the cap.
    EXPECT_EQ(ServerRequestRules::kMaxAttempts, Seen("/bundles/gone"));
    EXPECT_GE(m_Log.Count("Asset bundle download given up: gone"), 1);
}

TEST_F(AssetBundleServiceTest, AServerThatNeverAnswersTimesOutWithoutBundles)
{
    SilentPort silent;
    // Keeps the attempts short against the 90 seconds RunUntilDone allows.
    m_Service->attemptTimeLimit = 0.5f;
    const std::string manifestUrl = silent.Url("/manifest");
    m_Service->StartDownload(Str(manifestUrl.c_str()), Str(silent.Url("/bundles/").c_str()));
    ASSERT_TRUE(RunUntilDone(1.0f));
    // Giving up leaves an empty list, not a null one.
    EXPECT_EQ(0, m_Service->Bundles()->Count());
    EXPECT_FLOAT_EQ(0.0f, m_Service->Progress());
    ASSERT_EQ(1, m_Service->FailedDownloads()->Count());
    // A manifest that fails is reported by its full address, while a failed bundle is reported by
    // its name.
    EXPECT_EQ(manifestUrl, (*m_Service->FailedDownloads())[0]->ToUTF8());
    EXPECT_GE(m_Log.Count("no answer within the time limit"), 1);
}

TEST_F(AssetBundleServiceTest, AManifestOfOnlyExcludedBundlesCompletesAtOnceWithProgressZero)
{
    const std::string excluded = std::string(AssetBundleService::kExcludedPrefix) + "-tools";
    Serve({{"/manifest", Archive("manifest", {excluded}, true)}});
    m_Service->StartDownload(Str(m_Server->Url("/manifest").c_str()), Str(m_Server->Url("/bundles/").c_str()));
    ASSERT_TRUE(RunUntilDone(0.05f));
    EXPECT_EQ(0, m_Service->Bundles()->Count());
    // With no bundle to load there is no share to work out, and the comparison would fail on a NaN
    // as well as on a wrong number.
    EXPECT_FLOAT_EQ(0.0f, m_Service->Progress());
    EXPECT_EQ(0, m_Service->FailedDownloads()->Count());
    EXPECT_EQ(0, Seen("/bundles/" + excluded));
}

TEST_F(AssetBundleServiceTest, CompletesWhenTheRunnerWasDestroyedElsewhere)
{
    // A server that does not answer keeps the manifest download open, so the service is still busy
    // when its runner goes.
    SilentPort silent;
    m_Service->StartDownload(Str(silent.Url("/manifest").c_str()), Str(silent.Url("/bundles/").c_str()));
    Ref<ZavelEngine::GameObject> host = ZavelEngine::GameObject::Find(Str(AssetBundleService::kRunnerName));
    // The runner exists as soon as StartDownload returns; no frame has run yet.
    ASSERT_NE(nullptr, host.Get());
    // Takes effect at once rather than at the end of a frame, so Complete already meets a
    // destroyed runner.
    ZavelEngine::Object::DestroyImmediate(host);
    m_Service->Complete(nullptr);
    EXPECT_TRUE(m_Service->IsDone());
    EXPECT_TRUE(m_Service->IsStarted());
    // The null given to Complete is what the service holds, unlike the empty list after a timeout.
    // Code that reads the bundles must allow for both.
    EXPECT_EQ(nullptr, m_Service->Bundles().Get());
}
