#include <gtest/gtest.h>

#include "Runtime/Core/Callbacks/CallbackArray.h"
#include "Runtime/Network/Cloud/CloudServiceHandler.h"
#include "Runtime/EngineServices/PlayerLoopCallbacks.h"
#include "Runtime/Network/Cloud/CloudJobScheduler.h"
#include "Runtime/Network/Tests/NetworkTestClasses.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/GameManager.h"

#include <pthread.h>

#include <atomic>
#include <thread>
#include <vector>

void RegisterCloudServicesModule();

namespace
{
// The module's start-up fills the frame's cloud step, and its clean-up releases the handlers.
TEST(CloudServicesModuleTest, StartUpFillsTheFramesCloudStepAndCleanUpReleasesHandlers)
{
    EnsureNetworkTestClasses();
    GlobalCallbacks& callbacks = GlobalCallbacks::Get();
    const uint32_t before = callbacks.initialize.GetCount();
    RegisterCloudServicesModule();
    ASSERT_EQ(callbacks.initialize.GetCount(), before + 1);
    CallbackArray::AnyFunction init = callbacks.initialize.Get(before);
    CallbackArray::AnyFunction second = callbacks.second.Get(callbacks.second.GetCount() - 1);
    CallbackArray::AnyFunction cleanup = callbacks.cleanup.Get(callbacks.cleanup.GetCount() - 1);

    ClearPlayerLoopCallbacks();
    init();
    ASSERT_TRUE(GetPlayerLoopCallbacks().IsSet(kLoopCloudServices));
    Cloud::CloudServiceHandler* handler = Cloud::GetCloudWebServicesManager().GetOrCreateHandler(Cloud::Analytics);
    ASSERT_NE(handler, nullptr);
    GetPlayerLoopCallbacks().Call(kLoopCloudServices); // an uninitialised handler: the step does nothing
    cleanup();
    EXPECT_EQ(GetCloudWebServicesManagerPtr(), nullptr); // the clean-up destroyed the manager
    GetPlayerLoopCallbacks().Call(kLoopCloudServices);      // and the step finds none

    ClearPlayerLoopCallbacks();
    callbacks.initialize.Unregister(init);
    callbacks.second.Unregister(second);
    callbacks.cleanup.Unregister(cleanup);
}

// The manager is engine class 301 over the global manager class in slot 20: one handler per known
// type, and the end of play and each script load close every handler but the editor's.
TEST(CloudServicesModuleTest, TheManagerIsAGlobalManagerWhoseEngineCallbacksCloseItsHandlers)
{
    EnsureNetworkTestClasses();
    EXPECT_STREQ(ClassRegistry::ClassNameForID(CloudWebServicesManager::kClassID), "CloudWebServicesManager");
    EXPECT_EQ(CloudWebServicesManager::kClassID, 301);
    EXPECT_EQ(GetCloudWebServicesManagerPtr(), nullptr);
    const uint32_t exitBefore = GetEngineCallbacks()[kCallbackExitPlayMode].GetCount();
    const uint32_t loadedBefore = GetEngineCallbacks()[kCallbackScriptsLoaded].GetCount();

    CloudWebServicesManager& manager = Cloud::GetCloudWebServicesManager();
    EXPECT_TRUE(manager.IsDerivedFrom(GlobalGameManager::kClassID));
    EXPECT_EQ(GetManagerRegistry().Get(kCloudWebServicesManagerSlot), &manager);
    EXPECT_EQ(GetEngineCallbacks()[kCallbackExitPlayMode].GetCount(), exitBefore + 1);
    EXPECT_EQ(GetEngineCallbacks()[kCallbackScriptsLoaded].GetCount(), loadedBefore + 1);

    Cloud::CloudServiceHandler* analytics = manager.GetOrCreateHandler(Cloud::Analytics);
    ASSERT_NE(analytics, nullptr);
    EXPECT_EQ(manager.GetOrCreateHandler(Cloud::Analytics), analytics);
    for (int32_t unknown : {0, 3, -1})
        EXPECT_EQ(manager.GetOrCreateHandler(unknown), nullptr) << unknown;
    Cloud::CloudServiceHandler* editor = manager.GetOrCreateHandler(Cloud::EditorAnalytics);
    ASSERT_NE(editor, nullptr);

    for (int list : {kCallbackExitPlayMode, kCallbackScriptsLoaded})
    {
        ASSERT_TRUE(analytics->Initialize("proj"));
        if (!editor->IsInitialized())
        {
            ASSERT_TRUE(editor->Initialize("proj"));
        }
        GetEngineCallbacks()[list].Invoke();
        EXPECT_FALSE(analytics->IsInitialized()) << list;
        EXPECT_TRUE(editor->IsInitialized()) << list; // the editor's handler is left alone
        EXPECT_EQ(manager.GetOrCreateHandler(Cloud::Analytics), analytics) << list; // closed, still in the table
    }

    Cloud::DestroyCloudWebServicesManager();
    EXPECT_EQ(GetCloudWebServicesManagerPtr(), nullptr);
    EXPECT_EQ(GetEngineCallbacks()[kCallbackExitPlayMode].GetCount(), exitBefore);
    EXPECT_EQ(GetEngineCallbacks()[kCallbackScriptsLoaded].GetCount(), loadedBefore);
}

// Stopping tells the worker to end and runs what it left queued on the stopping thread.
TEST(CloudServicesModuleTest, JobsStillQueuedWhenTheSchedulerStopsRunOnTheStoppingThread)
{
    Cloud::CloudJobScheduler scheduler;
    ASSERT_TRUE(scheduler.Start());
    EXPECT_FALSE(scheduler.Start());
    std::atomic<bool> release{false};
    std::atomic<bool> first{false};
    ASSERT_TRUE(scheduler.Schedule([&] {
        first = true;
        while (!release)
            std::this_thread::yield();
    }));
    while (!first)
        std::this_thread::yield();
    std::vector<std::thread::id> ran;
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(scheduler.Schedule([&ran] { ran.push_back(std::this_thread::get_id()); }));
    // Let the first job end only once Stop has told the worker to quit.
    std::thread releaser([&] {
        while (scheduler.IsRunning())
            std::this_thread::yield();
        release = true;
    });
    EXPECT_TRUE(scheduler.Stop());
    releaser.join();
    ASSERT_EQ(ran.size(), 3u);
    for (const std::thread::id& id : ran)
        EXPECT_EQ(id, std::this_thread::get_id());
    EXPECT_FALSE(scheduler.Stop());
    EXPECT_FALSE(scheduler.Schedule([] {}));
}

struct WorkerNote
{
    std::atomic<int> runs{0};
    char threadName[16] = {};
    std::thread::id thread;
};

void NoteWorker(void* data)
{
    WorkerNote& note = *static_cast<WorkerNote*>(data);
    pthread_getname_np(pthread_self(), note.threadName, sizeof(note.threadName));
    note.thread = std::this_thread::get_id();
    ++note.runs;
}

// A job is a function with its user data, run on the queue's "Worker Thread"; a stopped
// scheduler refuses jobs and can be started again with a new queue.
TEST(CloudServicesModuleTest, SchedulerRunsFunctionJobsOnItsWorkerAndStartsAgainAfterStop)
{
    Cloud::CloudJobScheduler scheduler;
    EXPECT_FALSE(scheduler.Schedule(&NoteWorker, nullptr)); // not started
    for (int round = 0; round < 2; ++round)
    {
        WorkerNote note;
        ASSERT_TRUE(scheduler.Start()) << round;
        ASSERT_TRUE(scheduler.Schedule(&NoteWorker, &note)) << round;
        EXPECT_FALSE(scheduler.Schedule(nullptr, &note)) << round;
        while (note.runs == 0)
            std::this_thread::yield();
        EXPECT_TRUE(scheduler.Stop()) << round;
        EXPECT_EQ(note.runs, 1) << round;
        EXPECT_STREQ(note.threadName, Cloud::CloudJobScheduler::kThreadName) << round;
        EXPECT_NE(note.thread, std::this_thread::get_id()) << round;
        EXPECT_FALSE(scheduler.Schedule(&NoteWorker, &note)) << round;
    }
}
} // namespace
