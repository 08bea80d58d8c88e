// The player started from a written Data/ folder: the global managers, the preload data, the
// first scene with managed behaviours, frames, pause and resume, and shutdown. The start-up fills
// process-wide registries, so each run happens in a child process of its own; the data is
// written by one child and read by the others.
#include <gtest/gtest.h>

#include <sched.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "Runtime/Core/Authorization/UserAuthorizationDialog.h"
#include "Runtime/Files/Archive/ArchiveStorageWriter.h"
#include "Runtime/Files/FileAccessor.h"
#include "Runtime/Files/FileSystem.h"
#include "Runtime/Objects/BaseObject.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/GameObject.h"
#include "Runtime/Loading/PlayerSettings.h"
#include "Runtime/Objects/GameManager.h"
#include "Runtime/Objects/MessageHandler.h"
#include "Runtime/Core/Allocator/BaseAllocator.h"
#include "Runtime/Core/Allocator/StackAllocator.h"
#include "Runtime/Core/Allocator/TLSAllocator.h"
#include "Runtime/Core/Jobs/JobScheduler.h"
#include "Runtime/Core/Memory/MemoryManager.h"
#include "Runtime/Core/Memory/MemoryManagerClass.h"
#include "Runtime/Core/StaticInit/StaticInitRegistry.h"
#include "Runtime/Core/Strings/PathNameUtility.h"
#include "Runtime/Core/Strings/StringUtility.h"
#include "Runtime/GfxDevice/AsyncUploadManager.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/LODGroupManager.h"
#include "Runtime/Graphics/TempBufferPool.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Loading/BackgroundWorkers.h"
#include "Runtime/Loading/BuiltinResourceManager.h"
#include "Runtime/Loading/PreloadManager.h"
#include "Runtime/Loading/SceneLoadingBridge.h"
#include "Runtime/Loading/SceneManager.h"
#include "Runtime/EngineServices/Objects/GarbageCollector.h"
#include "Runtime/EngineServices/Quality/QualitySettings.h"
#include "Runtime/Serialization/PersistentManager.h"
#include "Runtime/EngineServices/BuildSettings.h"
#include "Runtime/EngineServices/Platform/GameCenter.h"
#include "Runtime/EngineServices/Platform/PlatformServices.h"
#include "Runtime/Player/EngineEntryPoints.h"
#include "Runtime/Player/PlayerLoop.h"
#include "Runtime/Player/PlayerStartup.h"
#include "Runtime/Player/ScreenshotWriter.h"
#include "Runtime/EngineServices/TimeManager.h"
#include "Runtime/Player/Tests/CorePlayerData.h"
#include "Runtime/Scripting/CodeScript.h"
#include "Runtime/Objects/DestroyObjectImmediate.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Textures/Texture.h"
#include "Platform/Services/GameCenterService.h"

namespace
{
using namespace PlayerCoreData;
constexpr int kTaxis = 4;

// The child's failures on its standard error, which the parent shows when the child fails.
void ExitWithResult()
{
    const ::testing::TestResult* result = ::testing::UnitTest::GetInstance()->current_test_info()->result();
    for (int i = 0; i < result->total_part_count(); ++i)
    {
        const ::testing::TestPartResult& part = result->GetTestPartResult(i);
        if (part.failed())
            std::fprintf(stderr, "%s:%d: %s\n", part.file_name() ? part.file_name() : "", part.line_number(), part.message());
    }
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(::testing::Test::HasFailure() ? 1 : 0);
}

// Forked without exec, so the child starts from the parent's state; nothing it does reaches
// the parent.
template<class Body> void InChildProcess(Body body)
{
    GTEST_FLAG_SET(death_test_style, "fast");
    EXPECT_EXIT(
        {
            body();
            ExitWithResult();
        },
        ::testing::ExitedWithCode(0), "");
}

class PlayerStartupTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/zavel-player-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_App = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(m_App); }
    void WriteData()
    {
        const std::string app = m_App;
        InChildProcess([app] { EXPECT_EQ(WriteDataFolder(app, kTaxis), ""); });
    }
    std::string m_App;
};
} // namespace

TEST_F(PlayerStartupTest, StartsFromDataRunsBehavioursPausesResumesAndShutsDown)
{
    WriteData();
    const std::string app = m_App;
    InChildProcess([app] {
        // Batch mode never starts the hardware report.
        static int s_Reports = 0;
        GetPlayerStartupHooks().startHardwareReport = []() -> void* { ++s_Reports; return nullptr; };
        const bool hadScheduler = JobScheduler::Get() != nullptr;
        ASSERT_TRUE(StartPlayer(app));
        EXPECT_EQ(s_Reports, 0);
        EXPECT_NE(JobScheduler::Get(), nullptr) << "jobs run on workers, not inline";
        // The engine's own resource files are found beside the data, whatever the case of the name.
        EXPECT_EQ(GetPersistentManager().RemapPath("Library/Zavel Default Resources"), JoinPath(app, "Data/zavel default resources"));
        EXPECT_EQ(GetPersistentManager().RemapPath("resources/zavel_builtin_extra"), "Resources/zavel_builtin_extra");
        EXPECT_TRUE(GetBuiltinResourceManager().IsReady());
        ASSERT_NE(GetBuildSettingsPtr(), nullptr);
        EXPECT_EQ(GetBuildSettings().scenes, std::vector<std::string>{"Assets/City.unity"});
        EXPECT_EQ(GetTimeManager().GetFixedDeltaTime(), 0.025f);
        EXPECT_TRUE(GetPlayerStartupOptions().batchMode);
        // The preload data of the global assets brought its script in.
        dynamic_array<Object*> scripts(kMemTempAlloc);
        Object::FindAllObjectsOfClass(CodeScript::kClassID, scripts, false);
        EXPECT_EQ(scripts.size(), 2u);
        int apis[3] = {};
        EXPECT_EQ(ChooseRenderingApis(3, apis), 2);
        EXPECT_EQ(apis[0], 4);

        // Finalizers wait for the frame's fixed step, on the main thread.
        MakeFinalizableGarbage(200);
        EXPECT_EQ(g_Finalized, 0);
        RunFrames(60);
        EXPECT_GT(g_Finalized, 100);
        EXPECT_FALSE(g_FinalizedOffMainThread);
        EXPECT_EQ(g_Tally.updates, 60 * kTaxis);
        EXPECT_GT(g_Tally.fixedUpdates, 30 * kTaxis);
        const double distanceBefore = g_Tally.distance;
        EXPECT_GT(distanceBefore, 0.0);

        // The shell resigns: the next frame tells the scripts, then the player pauses.
        FlagEngineWillResignActive();
        RunFrames(1);
        EXPECT_EQ(g_Tally.pauses, kTaxis);
        SetEnginePaused(1);
        EXPECT_TRUE(IsEnginePaused());
        const double timeAtPause = GetTimeManager().GetCurTime();
        g_Frame += 600; // ten seconds pass while paused; the shell runs no frames
        SetEnginePaused(0);
        EXPECT_FALSE(IsEnginePaused());
        FlagEngineDidBecomeActive();
        RunFrames(1);
        EXPECT_EQ(g_Tally.resumes, kTaxis);
        // The paused interval never entered game time: the first frame back takes a nominal step.
        EXPECT_NEAR(GetTimeManager().GetCurTime() - timeAtPause, 0.02, 1e-6);
        RunFrames(10);

        ShutdownEngine();
        EXPECT_TRUE(IsEngineShutDown());
        EXPECT_FALSE(GetBuiltinResourceManager().IsReady()) << "the table goes with the graphics";
        EXPECT_EQ(JobScheduler::Get() != nullptr, hadScheduler) << "the player ends only the scheduler it made";
        EXPECT_EQ(g_Tally.quits, kTaxis);
        EXPECT_EQ(Object::GetLiveObjectCount(), 0u);
        EXPECT_EQ(GetManagerRegistry().Get(kTimeManagerSlot), nullptr);
    });
}

// The player settings exist only once the start without graphics has loaded them: the classes'
// post-init callbacks (the settings' default cursor among them) and the message table's final
// form come with the graphics start.
TEST_F(PlayerStartupTest, PostInitCallbacksAndTheMessageTableWaitForTheGraphicsStart)
{
    WriteData();
    const std::string app = m_App;
    InChildProcess([app] {
        PrepareRun();
        StartEngineNoGraphics(app.c_str());
        ASSERT_EQ(g_ExitStatus, -1);
        ASSERT_NE(GetPlayerSettings(), nullptr);
        EXPECT_FALSE(GetMessageHandler().IsFinalized());
        EXPECT_EQ(GetCursorState(), nullptr);
        StartEngineGraphics();
        ASSERT_EQ(g_ExitStatus, -1);
        EXPECT_TRUE(GetMessageHandler().IsFinalized());
        EXPECT_NE(GetCursorState(), nullptr) << "the settings' post-init callback installs their default cursor";
        ASSERT_NE(ClassRegistry::FindClass(GameObject::kClassID), nullptr);
        ShutdownEngine();
        EXPECT_TRUE(IsEngineShutDown());
        EXPECT_EQ(ClassRegistry::FindClass(GameObject::kClassID), nullptr) << "the class tables go with the runtime's shutdown";
        EXPECT_FALSE(ClassRegistry::IsDerivedFrom(GameObject::kClassID, GameObject::kClassID));
    });
}

// The start without graphics pushes the "res:" file system over the data folder's asset catalog
// before the player starts; the shutdown pops it, and a second start pushes a fresh one.
TEST_F(PlayerStartupTest, TheAssetCatalogPathsLiveFromTheStartToTheShutdown)
{
    WriteData();
    std::filesystem::create_directories(m_App + "/Data/AssetCatalog/icons");
    std::ofstream(m_App + "/Data/AssetCatalog/icons/taxi") << "cab";
    const std::string app = m_App;
    InChildProcess([app] {
        for (int run = 0; run < 2; ++run)
        {
            SCOPED_TRACE(run);
            PrepareRun();
            StartEngineNoGraphics(app.c_str());
            ASSERT_EQ(g_ExitStatus, -1);
            FileSystemHandler* handler = GetFileSystem()->HandlerForPath("res:icons/taxi");
            ASSERT_NE(handler, nullptr);
            EXPECT_STREQ(handler->Name(), "AssetCatalog");
            char bytes[3] = {};
            ASSERT_EQ(GetFileLength("res:icons/taxi"), 3u);
            ASSERT_TRUE(ReadFromFile("res:/icons/taxi", bytes, 0, 3));
            EXPECT_EQ(std::string(bytes, 3), "cab");
            ShutdownEngine();
            ASSERT_TRUE(IsEngineShutDown());
            if (FileSystem* fs = GetFileSystem())
            {
                FileSystemHandler* after = fs->HandlerForPath("res:icons/taxi");
                EXPECT_TRUE(after == nullptr || std::strcmp(after->Name(), "AssetCatalog") != 0);
            }
        }
    });
}

// A screenshot still being written when the player shuts down is stored before the engine's
// object clean-up returns: the clean-up ends, after every object is gone, by joining the writer.
TEST_F(PlayerStartupTest, TheShutdownWaitsForTheScreenshotBeingWritten)
{
    WriteData();
    const std::string app = m_App;
    InChildProcess([app] {
        ASSERT_TRUE(StartPlayer(app));
        RunFrames(1);
        // A writer that ends only when a join asks it to, as a long write would end only after it.
        static std::atomic<bool> s_Stored{false};
        static size_t s_LiveObjectsAtJoin = ~size_t(0);
        ScreenshotWriterThread.SetAttachesToRuntime(false);
        ScreenshotWriterThread.Run(
            [](void*) -> void* {
                while (!ScreenshotWriterThread.IsQuitSignaled())
                    sched_yield();
                s_LiveObjectsAtJoin = Object::GetLiveObjectCount();
                s_Stored = true;
                return nullptr;
            },
            nullptr, 0, -1);
        ShutdownEngine();
        const bool stored = s_Stored;
        JoinScreenshotWriter(); // lets go of a writer the shutdown left running
        EXPECT_TRUE(stored) << "the shutdown returned while the writer still ran";
        EXPECT_EQ(s_LiveObjectsAtJoin, 0u);
    });
}

// Work queued for the main thread belongs to the engine it was queued in: the shutdown drops it,
// so a later frame (of a new start) never runs it over objects already freed.
TEST_F(PlayerStartupTest, TheShutdownDropsTheMainThreadCallbacksStillQueued)
{
    WriteData();
    const std::string app = m_App;
    InChildProcess([app] {
        ASSERT_TRUE(StartPlayer(app));
        RunFrames(1);
        static int s_Runs = 0;
        GetBackgroundWorkers().AddMainThreadCallback([](void*) { ++s_Runs; }, nullptr);
        ASSERT_TRUE(PlayerCleanup(true));
        EXPECT_EQ(GetBackgroundWorkersIfExists(), nullptr);
        GetBackgroundWorkers().RunMainThreadCallbacks(); // a fresh pool, as the next start makes
        EXPECT_EQ(s_Runs, 0);
        DestroyBackgroundWorkers();
    });
}

// The player's start turns the allocators on: before it every request goes to the bootstrap heap,
// and those blocks (of any label, from operator new too) must still free afterwards, as must the
// blocks of a thread begun before it.
TEST_F(PlayerStartupTest, TheStartActivatesTheAllocatorsAndBlocksFromBeforeItStillFree)
{
    WriteData();
    const std::string app = m_App;
    InChildProcess([app] {
        MemoryManager& m = GetMemoryManager();
        // An engine start earlier in this test process: the child goes back to the state before one.
        if (m.IsActive())
            CleanupMemory();
        ASSERT_FALSE(m.IsActive());
        BaseAllocator* bootstrap = m.GetBootstrapAllocator();
        const size_t bootstrapUsed = bootstrap->GetUsedBytes();
        struct Early
        {
            MemLabelId label;
            void* p;
        } early[] = {{kMemDefault, nullptr}, {kMemTempAlloc, nullptr}, {kMemTempJobAlloc, nullptr},
                     {kMemNewDelete, nullptr}, {kMemBaseObject, nullptr}, {kMemTexture, nullptr}};
        for (Early& e : early)
            e.p = MemAlloc(40, 16, e.label, 0, __FILE__, __LINE__);
        void* grown = MemAlloc(24, 16, kMemDefault, 0, __FILE__, __LINE__);
        int* viaNew = new int[10];
        const size_t earlyBytes = bootstrap->GetUsedBytes() - bootstrapUsed;
        EXPECT_GT(earlyBytes, 0u);

        std::promise<void> started;
        std::promise<BaseAllocator*> earlyThreadOwner;
        std::thread earlyThread([&] {
            started.get_future().wait();
            void* t = MemAlloc(64, 16, kMemTempAlloc, 0, __FILE__, __LINE__);
            earlyThreadOwner.set_value(GetMemoryManager().FindOwningAllocator(t));
            MemFree(t, kMemTempAlloc);
        });

        // The engine's reports go to the console (standard output).
        testing::internal::CaptureStdout();
        const bool playerStarted = StartPlayer(app);
        // No stack on a thread that began earlier: its TempAlloc is served as TempOverflow.
        started.set_value();
        BaseAllocator* earlyThreadAllocator = earlyThreadOwner.get_future().get();
        earlyThread.join();
        ASSERT_TRUE(playerStarted);
        ASSERT_TRUE(m.IsActive());
        EXPECT_EQ(earlyThreadAllocator, m.GetAllocator(kMemTempOverflow));
        const char* fixed[] = {"ALLOC_DEFAULT", "ALLOC_TEMP_JOB", "IOS new_delete", "ALLOC_GAMEOBJECT",
                               "ALLOC_GFX", "ALLOC_PROFILER", "ALLOC_TEMP_THREAD"};
        ASSERT_EQ(m.GetAllocatorCount(), 7);
        for (int i = 0; i < 7; ++i)
            EXPECT_STREQ(m.GetAllocatorAt(i)->GetName(), fixed[i]);
        // The main thread has its TempAlloc stack.
        void* temp = MemAlloc(1000, 16, kMemTempAlloc, 0, __FILE__, __LINE__);
        EXPECT_EQ(m.FindOwningAllocator(temp), m.GetThreadTempAllocator());
        MemFree(temp, kMemTempAlloc);
        void* fresh = MemAlloc(40, 16, kMemDefault, 0, __FILE__, __LINE__);
        EXPECT_EQ(m.FindOwningAllocator(fresh), m.GetAllocator(kMemDefault));
        MemFree(fresh, kMemDefault);

        const size_t usedBeforeFrees = bootstrap->GetUsedBytes();
        for (const Early& e : early)
        {
            EXPECT_EQ(m.FindOwningAllocator(e.p), bootstrap) << GetMemLabelName(e.label);
            MemFree(e.p, e.label);
        }
        // A reallocation moves an early block into the label's allocator, contents and all.
        memset(grown, 0x5a, 24);
        grown = MemRealloc(grown, 4000, 16, kMemDefault, 0, __FILE__, __LINE__);
        ASSERT_NE(grown, nullptr);
        EXPECT_EQ(m.FindOwningAllocator(grown), m.GetAllocator(kMemDefault));
        EXPECT_EQ(static_cast<unsigned char*>(grown)[23], 0x5a);
        MemFree(grown, kMemDefault);
        delete[] viaNew;
        EXPECT_EQ(usedBeforeFrees - bootstrap->GetUsedBytes(), earlyBytes);

        // A second start in the same process keeps the allocators it found.
        ShutdownEngine();
        BaseAllocator* def = m.GetAllocator(kMemDefault);
        ASSERT_TRUE(InitializeEngineRuntime());
        EXPECT_TRUE(m.IsActive());
        EXPECT_EQ(m.GetAllocatorCount(), 7);
        EXPECT_EQ(m.GetAllocator(kMemDefault), def);
        CleanupEngineRuntime();
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(out.find("Invalid memory pointer"), std::string::npos) << out;
        EXPECT_EQ(out.find("belongs to no allocator"), std::string::npos) << out;
    });
}

// The runtime's start runs the modules' initialisers once, when the allocators and the file
// system they build on are up; a second start runs none of them again. Its shutdown runs their
// clean-ups once while those services stand, and a later start sets them up again.
TEST_F(PlayerStartupTest, TheRuntimeStartRunsTheModuleInitialisersOnceItsServicesExist)
{
    InChildProcess([] {
        // An engine start earlier in this test process: the child goes back to the state before one.
        if (IsEngineRuntimeInitialized())
            CleanupEngineRuntime();
        if (GetMemoryManager().IsActive())
            CleanupMemory();
        struct Seen
        {
            int runs;
            int cleanups;
            bool allocatorsActive;
            bool fileSystem;
            bool fileSystemAtCleanup;
        };
        static Seen s_Seen{};
        StaticInitRegistry::Register(
            [](void*) {
                ++s_Seen.runs;
                s_Seen.allocatorsActive = GetMemoryManager().IsActive();
                s_Seen.fileSystem = GetFileSystem() != nullptr;
            },
            [](void*) {
                ++s_Seen.cleanups;
                s_Seen.fileSystemAtCleanup = GetFileSystem() != nullptr;
            },
            0, nullptr);
        ASSERT_TRUE(InitializeEngineRuntime());
        EXPECT_EQ(s_Seen.runs, 1);
        EXPECT_TRUE(s_Seen.allocatorsActive);
        EXPECT_TRUE(s_Seen.fileSystem);
        const StaticInitTable& table = StaticInitRegistry::GetTable();
        for (int i = 0; i < table.GetCount(); ++i)
            EXPECT_TRUE(table.GetEntry(i).init == nullptr || table.GetEntry(i).done) << "entry " << i << " of order " << table.GetEntry(i).order;
        ASSERT_TRUE(InitializeEngineRuntime());
        EXPECT_EQ(s_Seen.runs, 1);
        SetCurrentDirectory("/tmp/data-of-this-start");
        // The runtime's shutdown runs the modules' clean-ups once, before its services go.
        EXPECT_EQ(s_Seen.cleanups, 0);
        CleanupEngineRuntime();
        EXPECT_EQ(s_Seen.cleanups, 1);
        EXPECT_TRUE(s_Seen.fileSystemAtCleanup);
        EXPECT_EQ(GetFileSystem(), nullptr) << "the file system goes after the modules' clean-ups";
        EXPECT_EQ(GetCurrentDirectory(), "") << "the current directory goes with the file system";
        CleanupEngineRuntime();
        EXPECT_EQ(s_Seen.cleanups, 1);
        // A start after the shutdown sets the modules up again.
        ASSERT_TRUE(InitializeEngineRuntime());
        EXPECT_EQ(s_Seen.runs, 2);
        EXPECT_TRUE(s_Seen.fileSystem);
        CleanupEngineRuntime();
    });
}

// Each frame ends with the allocators' upkeep: the main thread's TempAlloc stack that overflowed
// grows once nothing is on it. The engine's shutdown reports job-temporary blocks still held.
TEST_F(PlayerStartupTest, AFrameGrowsAnOverflowedTempStackAndShutdownReportsHeldJobTempBlocks)
{
    WriteData();
    const std::string app = m_App;
    InChildProcess([app] {
        ASSERT_TRUE(StartPlayer(app));
        RunFrames(2);
        StackAllocator* stack = TLSAllocator<StackAllocator>::GetCurrentAllocator();
        ASSERT_NE(stack, nullptr);
        const size_t before = stack->GetReservedBytes();
        void* big = MemAlloc(before + 4096, 16, kMemTempAlloc, 0, __FILE__, __LINE__);
        ASSERT_NE(big, nullptr);
        EXPECT_EQ(stack->GetReservedBytes(), before) << "an overflow is served elsewhere";
        MemFree(big, kMemTempAlloc);
        RunFrames(1);
        EXPECT_GE(stack->GetReservedBytes(), before + 4096);
        // Served from the grown stack now.
        void* again = MemAlloc(before + 4096, 16, kMemTempAlloc, 0, __FILE__, __LINE__);
        EXPECT_TRUE(stack->Contains(again));
        MemFree(again, kMemTempAlloc);

        void* held = MemAlloc(64, 16, kMemTempJobAlloc, 0, __FILE__, __LINE__);
        testing::internal::CaptureStdout();
        ShutdownEngine();
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find("There are remaining Allocations on the JobTempAlloc"), std::string::npos) << out;
        MemFree(held, kMemTempJobAlloc);
    });
}

TEST_F(PlayerStartupTest, SixHundredFramesGiveTheSameResultTwice)
{
    WriteData();
    const std::string app = m_App;
    for (const char* name : {"first", "second"})
    {
        const std::string out = app + "/" + name;
        InChildProcess([app, out] {
            ASSERT_TRUE(StartPlayer(app));
            RunFrames(600);
            std::ofstream(out) << Summary();
            ShutdownEngine();
        });
    }
    std::ifstream first(app + "/first"), second(app + "/second");
    std::string a((std::istreambuf_iterator<char>(first)), {}), b((std::istreambuf_iterator<char>(second)), {});
    EXPECT_FALSE(a.empty());
    EXPECT_EQ(a, b);
}

TEST_F(PlayerStartupTest, AQuitRequestedDuringAFrameShutsTheEngineDownOnceThenAsksTheShellToQuit)
{
    WriteData();
    const std::string app = m_App;
    InChildProcess([app] {
        // Outside batch mode the hardware report starts once and is released at shutdown.
        static int s_Reports = 0, s_Released = 0;
        GetPlayerStartupHooks().startHardwareReport = []() -> void* { ++s_Reports; return &s_Reports; };
        GetPlayerStartupHooks().releaseHardwareReport = [](void* request) { s_Released += request == &s_Reports; };
        g_BatchMode = false;
        ASSERT_TRUE(StartPlayer(app));
        EXPECT_EQ(s_Reports, 1);
        static bool s_Quit = false;
        static int s_ShellQuits = 0;
        GetPlayerLoopServices().getQuitFlag = [] { return s_Quit; };
        GetPlayerLoopServices().setQuitFlag = [](bool quit) { s_Quit = quit; };
        GetEngineShellHooks().requestApplicationQuit = [] { ++s_ShellQuits; };
        RunFrames(3);
        EXPECT_FALSE(IsEngineShutDown());
        s_Quit = true; // as a script asking to quit would
        RunFrames(1);
        EXPECT_TRUE(IsEngineShutDown());
        EXPECT_EQ(s_ShellQuits, 1);
        EXPECT_EQ(g_Tally.quits, kTaxis);
        EXPECT_EQ(s_Released, 1);
        RunFrames(2); // the shell may tick once more: nothing runs
        EXPECT_EQ(s_ShellQuits, 1);
        EXPECT_EQ(g_Tally.quits, kTaxis);
    });
}

TEST_F(PlayerStartupTest, TheSceneChangeOfTheFirstSceneHidesAnOpenKeyboard)
{
    WriteData();
    const std::string app = m_App;
    InChildProcess([app] {
        PrepareRun();
        StartEngineNoGraphics(app.c_str());
        StartEngineGraphics();
        ASSERT_EQ(g_ExitStatus, -1);
        TouchKeyboardRequest request;
        OpenTouchKeyboard(request, "Cab", 0, false, false, false, false, "");
        ASSERT_TRUE(ShowDeferredTouchKeyboard());
        ASSERT_TRUE(IsTouchKeyboardActive());
        LoadEngineFirstScene();
        EXPECT_FALSE(IsTouchKeyboardActive());
        ShutdownEngine();
        ResetPlatformServicesForTests();
    });
}

// Only the active scene's level managers sit in the manager slots; an unused-asset collection
// keeps every scene's.
TEST_F(PlayerStartupTest, UnusedAssetCollectionKeepsTheLevelManagersOfEveryScene)
{
    WriteData();
    const std::string app = m_App;
    InChildProcess([app] {
        PrepareRun();
        StartEngineNoGraphics(app.c_str());
        StartEngineGraphics();
        ASSERT_EQ(g_ExitStatus, -1);
        LoadEngineFirstScene();
        RuntimeSceneManager& scenes = GetSceneManager();
        RuntimeScene* other = scenes.CreateScene();
        ASSERT_NE(other, scenes.GetActiveScene());
        std::vector<InstanceID> managers;
        for (InstanceID id : other->levelManagers)
            if (id != 0)
                managers.push_back(id);
        ASSERT_FALSE(managers.empty());
        GenericSlowGarbageCollector::Collect(false);
        for (InstanceID id : managers)
            EXPECT_NE(Object::FindLiveObjectLocked(id), nullptr) << id;
        ShutdownEngine();
        ResetPlatformServicesForTests();
    });
}

TEST_F(PlayerStartupTest, TheGlobalManagersMayComeFromTheDataArchive)
{
    WriteData();
    const std::string app = m_App;
    // "data.zavel3d" holds "globalgamemanagers"; the folder no longer does. The archive writer
    // goes through the engine's file system, so it runs in a child too.
    InChildProcess([app] {
        CreateFileSystem();
        std::ifstream in(app + "/Data/globalgamemanagers", std::ios::binary);
        const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
        ArchiveStorageWriter w;
        ASSERT_TRUE(w.Open((app + "/Data/data.zavel3d").c_str(), false, false));
        ASSERT_TRUE(w.BeginBlock(0, 1, 1 << 20));
        ASSERT_TRUE(w.AddData(bytes.data(), bytes.size()));
        ASSERT_TRUE(w.AddNode("globalgamemanagers", 4, 0, bytes.size()));
        uint32_t crc = 0;
        ASSERT_TRUE(w.Finish(&crc));
    });
    std::filesystem::remove(app + "/Data/globalgamemanagers");
    InChildProcess([app] {
        ASSERT_TRUE(StartPlayer(app));
        EXPECT_EQ(GetBuildSettings().scenes, std::vector<std::string>{"Assets/City.unity"});
        RunFrames(5);
        EXPECT_EQ(g_Tally.updates, 5 * kTaxis);
        ShutdownEngine();
    });
}

// The graphics start leaves the shaders' clock set before any frame runs; a scene load drops the
// temporary render targets the old scene let go of at once, not when the pool ages them out.
TEST_F(PlayerStartupTest, TheGraphicsStartSetsTheShaderClockAndASceneLoadDropsFreeTemporaryTargets)
{
    WriteData();
    const std::string app = m_App;
    InChildProcess([app] {
        PrepareRun();
        StartEngineNoGraphics(app.c_str());
        StartEngineGraphics();
        ASSERT_EQ(g_ExitStatus, -1);
        const float* cosTime =
            GetGfxDevice().GetBuiltinParamValues().vectors[uint32_t(ShaderPropertyID("_CosTime").index) & FastPropertyName::kIndexMask];
        EXPECT_EQ(cosTime[0], 1.0f) << "cos of the start time";
        EXPECT_EQ(cosTime[3], 1.0f);
        LoadEngineFirstScene();

        TempBufferPool& pool = GetTempBufferPool();
        RenderTexture* target = pool.GetTempBuffer(64, 64, kDepthFormatNone, kRTFormatARGB32, 0);
        ASSERT_NE(target, nullptr);
        pool.ReleaseTempBuffer(target);
        ASSERT_EQ(pool.GetFreeCount(), 1u);
        PlayerLoadFirstScene(false);
        EXPECT_EQ(pool.GetFreeCount(), 0u);
        ShutdownEngine();
    });
}

// The shaders the graphics settings always include are loaded by the graphics start, though
// nothing else refers to them.
TEST_F(PlayerStartupTest, TheGraphicsStartLoadsTheAlwaysIncludedShaders)
{
    const std::string app = m_App;
    InChildProcess([app] { EXPECT_EQ(WriteDataFolder(app, 1, false, true), ""); });
    InChildProcess([app] {
        PrepareRun();
        StartEngineNoGraphics(app.c_str());
        ASSERT_EQ(g_ExitStatus, -1);
        auto shaders = [] {
            dynamic_array<Object*> found(kMemTempAlloc);
            Object::FindAllObjectsOfClass(Shader::kClassID, found, false);
            int named = 0;
            for (Object* o : found)
                named += static_cast<Shader*>(o)->GetName() == std::string("Taxi/Always");
            return named;
        };
        EXPECT_EQ(shaders(), 0);
        StartEngineGraphics();
        ASSERT_EQ(g_ExitStatus, -1);
        EXPECT_EQ(shaders(), 1);
        ShutdownEngine();
    });
}

// The started player hands the active quality level's upload settings to the upload manager,
// from the player loop and from the preload manager's steps, and scene loads ask the graphics
// layer for uploads still in flight; shutdown takes all three away again.
TEST_F(PlayerStartupTest, QualitySettingsReachTheUploadManagerAndLoadsAskForPendingUploads)
{
    WriteData();
    const std::string app = m_App;
    InChildProcess([app] {
        ASSERT_TRUE(StartPlayer(app));
        CreateAsyncUploadManager();
        AsyncUploadManager* uploads = GetAsyncUploadManager();
        QualitySettings* quality = GetQualitySettings();
        ASSERT_NE(quality, nullptr);
        QualitySetting& level = quality->GetLevels()[quality->GetCurrentIndex()];
        level.asyncUploadTimeSlice = 5;
        level.asyncUploadBufferSize = 7;
        RunFrames(1);
        EXPECT_EQ(uploads->GetTimeSliceMs(), 5);
        EXPECT_EQ(uploads->GetBufferSizeMB(), 7);
        level.asyncUploadBufferSize = 9;
        GetPreloadManager()->UpdateFrame();
        EXPECT_EQ(uploads->GetBufferSizeMB(), 9) << "a preload step applies the settings too";

        const SceneLoadingUploadQuery query = GetSceneLoadingUploadQuery();
        ASSERT_NE(query.getPendingUpload, nullptr);
        ASSERT_NE(query.isUploadComplete, nullptr);
        uint64_t handle = 1, fence = 1;
        query.getPendingUpload(quality, handle, fence);
        EXPECT_EQ(fence, 0u) << "a manager has no upload";
        ShutdownEngine();
        EXPECT_EQ(GetSceneLoadingUploadQuery().getPendingUpload, nullptr);
        EXPECT_EQ(GetPreloadManagerHooks().applyAsyncUploadSettings, nullptr);
        DestroyAsyncUploadManager();
    });
}

// The player connects the services below it to the modules that answer them, with no test
// installing anything: a quality level reaches the textures and the LOD groups, and a game-services
// view takes the scripts' focus and gives it back.
TEST_F(PlayerStartupTest, QualityLevelsReachTexturesAndLODGroupsAndGameServiceViewsTakeFocus)
{
    WriteData();
    const std::string app = m_App;
    InChildProcess([app] {
        ASSERT_TRUE(StartPlayer(app));
        QualitySettings* quality = GetQualitySettings();
        ASSERT_NE(quality, nullptr);
        QualitySetting& level = quality->GetLevels()[quality->GetCurrentIndex()];
        level.textureQuality = 2;
        level.anisotropicTextures = 2;
        level.lodBias = 0.25f;
        level.maximumLODLevel = 1;
        quality->ApplySettings();
        EXPECT_EQ(GetMasterTextureLimit(), 2);
        EXPECT_EQ(GetAnisotropicFilteringMode(), 2);
        EXPECT_EQ(GetLODGroupManager().m_LODBias, 0.25f);
        EXPECT_EQ(GetLODGroupManager().m_MaximumLODLevel, 1);

        GameKit::EditScript([](GameKit::Script& s) {
            s.available = true;
            s.localPlayer = {std::string("Me"), std::string("G:1"), false};
        });
        ShowAchievementsView();
        EXPECT_EQ(g_Tally.focusLost, kTaxis);
        GameCenterViewDidFinish();
        EXPECT_EQ(g_Tally.focusGained, kTaxis);

        ShutdownEngine();
        GameKit::ResetForTests();
        ResetGameCenterForTests();
    });
}

// The local user's image is one texture for as long as it lives and the image stays the same;
// a destroyed one is made again.
TEST_F(PlayerStartupTest, TheLocalUserImageIsOneTextureUntilItIsDestroyed)
{
    WriteData();
    const std::string app = m_App;
    InChildProcess([app] {
        ASSERT_TRUE(StartPlayer(app));
        const InstanceID first = Scripting::GetInstanceIDFromWrapper(GetLocalUserImageTexture());
        Texture* texture = dynamic_cast<Texture*>(Object::FindByInstanceID(first, false));
        ASSERT_NE(texture, nullptr);
        EXPECT_EQ(texture->GetDataWidth(), 76);
        EXPECT_EQ(texture->GetDataHeight(), 76);
        EXPECT_EQ(Scripting::GetInstanceIDFromWrapper(GetLocalUserImageTexture()), first);
        DestroyObjectImmediate(texture);
        const InstanceID again = Scripting::GetInstanceIDFromWrapper(GetLocalUserImageTexture());
        EXPECT_NE(again, 0);
        EXPECT_NE(again, first);
        ShutdownEngine();
        ResetGameCenterForTests();
    });
}

// With no user-authorization request pending, the GUI's question about the dialog destroys a
// dialog object left behind and answers none.
TEST_F(PlayerStartupTest, ALeftOverAuthorizationDialogIsDestroyedWhenNoRequestIsPending)
{
    WriteData();
    const std::string app = m_App;
    InChildProcess([app] {
        ASSERT_TRUE(StartPlayer(app));
        Object* dialog = ClassRegistry::CreateObject(GameObject::kClassID, 0, kMemBaseObject, kCreateObjectDefault);
        ASSERT_NE(dialog, nullptr);
        const InstanceID id = dialog->GetInstanceID();
        UserAuthorizationDialogHook& hook = GetUserAuthorizationDialogHook();
        hook.dialogInstanceID = id;
        EXPECT_EQ(GetUserAuthorizationDialog(hook), 0);
        EXPECT_EQ(Object::FindByInstanceID(id, false), nullptr);
        EXPECT_EQ(hook.dialogInstanceID, 0);
        ShutdownEngine();
    });
}

TEST_F(PlayerStartupTest, MissingOrBrokenGlobalManagersStopTheStartWithTheirMessage)
{
    WriteData();
    const std::string app = m_App;
    // Neither the file nor an archive holding it.
    std::filesystem::rename(app + "/Data/globalgamemanagers", app + "/Data/moved");
    InChildProcess([app] {
        PrepareRun();
        testing::internal::CaptureStdout();
        StartEngineNoGraphics(app.c_str());
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(g_ExitStatus, 1);
        EXPECT_NE(out.find("No GlobalGameManagers file was found, quitting player!"), std::string::npos) << out;
        EXPECT_NE(out.find("   engine intialization failed"), std::string::npos) << out;
    });
    // A directory of that name does not count.
    std::filesystem::create_directory(app + "/Data/globalgamemanagers");
    InChildProcess([app] {
        PrepareRun();
        testing::internal::CaptureStdout();
        StartEngineNoGraphics(app.c_str());
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(g_ExitStatus, 1);
        EXPECT_NE(out.find("No GlobalGameManagers file was found"), std::string::npos) << out;
    });
    // Another manager where the build settings belong names the slot and its class.
    std::filesystem::remove_all(app + "/Data");
    InChildProcess([app] { EXPECT_EQ(WriteDataFolder(app, 1, true), ""); });
    InChildProcess([app] {
        PrepareRun();
        testing::internal::CaptureStdout();
        StartEngineNoGraphics(app.c_str());
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(g_ExitStatus, 1);
        EXPECT_NE(out.find("PlayerInitEngineNoGraphics settings: Failed to load BuildSettings (internal index #10)."), std::string::npos) << out;
        EXPECT_EQ(GetManagerRegistry().Get(kBuildSettingsSlot), nullptr);
    });
}

// Whether focus messages are sent is decided once, by the content's engine version: content built
// with 2.6.1f3 or older never hears of focus, not even when a newer version is read later.
TEST_F(PlayerStartupTest, ContentOfOldEngineVersionsNeverHearsOfFocus)
{
    WriteData();
    const std::string app = m_App;
    InChildProcess([app] {
        ASSERT_TRUE(StartPlayer(app));
        BuildSettings* build = GetBuildSettingsPtr();
        ASSERT_NE(build, nullptr);
        const uint32_t built = build->versionNumber;
        build->versionNumber = VersionStringToNumber("2.6.1f3");
        SetPlayerFocus(false);
        SetPlayerFocus(true);
        build->versionNumber = built;
        SetPlayerFocus(false);
        EXPECT_EQ(g_Tally.focusLost, 0);
        EXPECT_EQ(g_Tally.focusGained, 0);
        ShutdownEngine();
    });
    // The same content as built hears every change.
    InChildProcess([app] {
        ASSERT_TRUE(StartPlayer(app));
        SetPlayerFocus(false);
        SetPlayerFocus(true);
        EXPECT_EQ(g_Tally.focusLost, kTaxis);
        EXPECT_EQ(g_Tally.focusGained, kTaxis);
        ShutdownEngine();
    });
}
