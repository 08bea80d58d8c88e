#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Runtime/Loading/PreloadManager.h"
#include "Runtime/Loading/Tests/LoadingTestSupport.h"

namespace
{
// Order in which the loading thread performed operations, by name.
struct PerformLog
{
    std::mutex mutex;
    std::vector<std::string> names;
    void Add(const std::string& n)
    {
        std::lock_guard<std::mutex> lock(mutex);
        names.push_back(n);
    }
    std::vector<std::string> Get()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return names;
    }
};

struct Gate
{
    std::atomic<bool> open{false};
    void Wait() const
    {
        while (!open.load())
            Thread::YieldProcessor();
    }
};

struct Counters
{
    int resumed = 0;
    int cleaned = 0;
    int integratedMain = 0;
};

// Stands in for a behaviour that waits on the operation; the hooks only pass it through.
struct FakeBehaviour
{
    int instanceID = -2;
};
FakeBehaviour s_Behaviour;
int InstanceIDOf(Object*) { return s_Behaviour.instanceID; }
Object* FindLive(int id) { return id == s_Behaviour.instanceID ? reinterpret_cast<Object*>(&s_Behaviour) : nullptr; }
void Resume(Object*, void* data) { ++static_cast<Counters*>(data)->resumed; }
void Cleanup(void* data) { ++static_cast<Counters*>(data)->cleaned; }

class TestOp : public PreloadManagerOperation
{
public:
    TestOp(const char* name, PerformLog* log) : m_Name(name), m_Log(log)
    {
        SetCoroutineCallback(&Resume, reinterpret_cast<Object*>(&s_Behaviour), &counters, &Cleanup);
    }
    void Perform() override
    {
        if (m_Log != nullptr)
            m_Log->Add(m_Name);
        started = true;
        if (gate != nullptr)
            gate->Wait();
        SetProgress(1.0f);
    }
    bool IntegrateTimeSliced(int) override
    {
        if (duringIntegration)
            duringIntegration(*this);
        if (!activatesAFrameLater)
            return !neverFinishes;
        // As a scene load: the first integration after the load was performed answers not
        // finished once more, so the scene comes a frame later.
        if (delayed || GetState() != kOperationPerformed)
            return true;
        delayed = true;
        return false;
    }
    void IntegrateMainThread() override
    {
        ++counters.integratedMain;
        if (mainThreadSeconds > 0)
            Thread::Sleep(mainThreadSeconds);
    }
    bool GetAllowSceneActivation() override { return allowActivation.load(); }
    void SetAllowSceneActivation(bool allow) override { allowActivation.store(allow); }
    bool MustCompleteImmediately() override { return mustComplete; }
    bool ContinuesBeforeIntegration() override { return continues; }

    Counters counters;
    std::atomic<bool> started{false};
    Gate* gate = nullptr;
    std::atomic<bool> allowActivation{true};
    bool neverFinishes = false;
    bool mustComplete = false;
    bool continues = true;
    double mainThreadSeconds = 0;
    bool activatesAFrameLater = false;
    bool delayed = false;
    std::function<void(TestOp&)> duringIntegration;

private:
    std::string m_Name;
    PerformLog* m_Log;
};

class PreloadManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        AsyncOperationObjectHooks hooks;
        hooks.getInstanceID = &InstanceIDOf;
        hooks.findOrLoad = &FindLive;
        SetAsyncOperationObjectHooks(hooks);
        m_Manager = new PreloadManager();
    }
    void TearDown() override
    {
        delete m_Manager;
        for (TestOp* op : m_Ops)
            op->Release();
        SetAsyncOperationObjectHooks(AsyncOperationObjectHooks());
        SetPreloadManagerHooks(PreloadManagerHooks());
    }
    // The test keeps its own reference to every operation.
    TestOp* Make(const char* name, int priority = 0)
    {
        TestOp* op = new TestOp(name, &m_Log);
        op->SetPriority(priority);
        m_Ops.push_back(op);
        return op;
    }
    static void WaitForState(TestOp* op, OperationState state)
    {
        while (op->GetState() < state)
            Thread::YieldProcessor();
    }

    PreloadManager* m_Manager = nullptr;
    PerformLog m_Log;
    std::vector<TestOp*> m_Ops;
};

void* s_Domain = reinterpret_cast<void*>(0x1234);
std::atomic<void*> s_AttachedDomain{nullptr};
std::atomic<int> s_Detached{0};

TEST_F(PreloadManagerTest, QueueingDoesNotStartTheThreadTheFirstFrameDoesAndCompletionRunsOnce)
{
    PreloadManagerHooks hooks;
    hooks.getScriptingDomain = [] { return s_Domain; };
    hooks.attachThread = [](void* d) { s_AttachedDomain.store(d); };
    hooks.detachThread = [] { s_Detached.fetch_add(1); };
    SetPreloadManagerHooks(hooks);
    s_Detached = 0;

    TestOp* op = Make("a");
    m_Manager->AddToQueue(op);
    EXPECT_EQ(op->GetRetainCount(), 2);
    EXPECT_FALSE(m_Manager->IsThreadRunning());
    EXPECT_TRUE(m_Manager->HasPendingOperations());

    m_Manager->UpdateFrame();
    EXPECT_TRUE(m_Manager->IsThreadRunning());
    while (!op->IsDone())
        m_Manager->UpdateFrame();

    EXPECT_EQ(op->GetProgress(), 1.0f);
    EXPECT_EQ(op->counters.integratedMain, 1);
    EXPECT_EQ(op->counters.resumed, 1);
    EXPECT_EQ(op->counters.cleaned, 1);
    EXPECT_EQ(op->GetRetainCount(), 1);
    EXPECT_FALSE(m_Manager->HasPendingOperations());
    EXPECT_EQ(s_AttachedDomain.load(), s_Domain);

    m_Manager->Stop();
    EXPECT_FALSE(m_Manager->IsThreadRunning());
    EXPECT_EQ(s_Detached.load(), 1);
}

TEST_F(PreloadManagerTest, HighestPriorityFirstAndTiesGoToTheEarliest)
{
    m_Manager->AddToQueue(Make("first", 0));
    m_Manager->AddToQueue(Make("second", 5));
    m_Manager->AddToQueue(Make("third", 5));
    EXPECT_TRUE(m_Manager->WaitForAll());
    EXPECT_EQ(m_Log.Get(), (std::vector<std::string>{"second", "third", "first"}));
    for (TestOp* op : m_Ops)
        EXPECT_TRUE(op->IsDone());
}

TEST_F(PreloadManagerTest, PriorityIsReadWhenTheOperationIsTaken)
{
    Gate gate;
    TestOp* busy = Make("busy");
    busy->gate = &gate;
    m_Manager->AddToQueue(busy);
    m_Manager->UpdateFrame(); // starts the thread, which takes "busy" and blocks in it
    while (!busy->started)
        Thread::YieldProcessor();
    TestOp* low = Make("low");
    TestOp* raised = Make("raised");
    m_Manager->AddToQueue(low);
    m_Manager->AddToQueue(raised);
    raised->SetPriority(5);
    gate.open = true;
    EXPECT_TRUE(m_Manager->WaitForAll());
    EXPECT_EQ(m_Log.Get(), (std::vector<std::string>{"busy", "raised", "low"}));
}

TEST_F(PreloadManagerTest, RefusedActivationHoldsBackLaterOperationsUntilWaitForAll)
{
    TestOp* scene = Make("scene");
    scene->allowActivation = false;
    TestOp* later = Make("later");
    m_Manager->AddToQueue(scene);
    m_Manager->AddToQueue(later);
    m_Manager->UpdateFrame();
    WaitForState(later, kOperationPerformed);
    for (int i = 0; i < 3; ++i)
        m_Manager->UpdateFrame();
    EXPECT_EQ(scene->GetState(), kOperationPerformed);
    EXPECT_EQ(later->GetState(), kOperationPerformed);

    scene->SetAllowSceneActivation(true);
    m_Manager->UpdateFrame();
    EXPECT_TRUE(scene->IsDone());
    EXPECT_TRUE(later->IsDone()); // completed in the same frame, in order

    TestOp* again = Make("again");
    again->allowActivation = false;
    m_Manager->AddToQueue(again);
    EXPECT_TRUE(m_Manager->WaitForAll()); // bypasses the refused activation
    EXPECT_TRUE(again->IsDone());
}

TEST_F(PreloadManagerTest, MustCompleteImmediatelyMakesTheFrameWaitForEverything)
{
    TestOp* unrelated = Make("unrelated");
    unrelated->allowActivation = false;
    TestOp* urgent = Make("urgent");
    urgent->mustComplete = true;
    m_Manager->AddToQueue(unrelated);
    m_Manager->AddToQueue(urgent);
    m_Manager->UpdateFrame();
    EXPECT_TRUE(unrelated->IsDone());
    EXPECT_TRUE(urgent->IsDone());
    EXPECT_FALSE(m_Manager->HasPendingOperations());
}

TEST_F(PreloadManagerTest, LoadingThreadWaitsAfterAnOperationThatMustNotOverlap)
{
    TestOp* exclusive = Make("exclusive");
    exclusive->continues = false;
    exclusive->allowActivation = false;
    TestOp* next = Make("next");
    m_Manager->AddToQueue(exclusive);
    m_Manager->AddToQueue(next);
    m_Manager->UpdateFrame();
    WaitForState(exclusive, kOperationPerformed);
    Thread::Sleep(0.002);
    EXPECT_EQ(next->GetState(), kOperationQueued);
    EXPECT_EQ(m_Log.Get(), (std::vector<std::string>{"exclusive"}));

    exclusive->SetAllowSceneActivation(true);
    EXPECT_TRUE(m_Manager->WaitForAll());
    EXPECT_TRUE(next->IsDone());
}

TEST_F(PreloadManagerTest, FrameBudgetFollowsTheThreadPriority)
{
    const int cases[][2] = {{0, 2}, {1, 4}, {2, 10}, {3, 4}, {4, 50}, {5, 4}, {-1, 4}};
    for (const auto& c : cases)
        EXPECT_EQ(PreloadManager::FrameBudgetMs(c[0]), c[1]) << c[0];
    EXPECT_EQ(m_Manager->GetThreadPriority(), 1);
}

TEST_F(PreloadManagerTest, FrameStopsTakingOperationsOnceTheBudgetIsSpent)
{
    for (int i = 0; i < 5; ++i)
    {
        TestOp* op = Make("slow");
        op->mainThreadSeconds = 0.003;
        m_Manager->AddToQueue(op);
    }
    // Performed but not completable yet: a refusing head keeps them all in place.
    m_Ops[0]->allowActivation = false;
    m_Manager->UpdateFrame();
    WaitForState(m_Ops[4], kOperationPerformed);
    m_Ops[0]->allowActivation = true;

    m_Manager->UpdateFrame(); // 4 ms budget: each completion takes at least 3 ms
    int done = 0;
    for (TestOp* op : m_Ops)
        done += op->IsDone() ? 1 : 0;
    EXPECT_GE(done, 1);
    EXPECT_LE(done, 2);
    EXPECT_TRUE(m_Manager->WaitForAll());
}

// On a fixed clock a scene comes exactly one frame after it was asked for, however the threads
// run: here the loading thread finishes performing while the main thread would integrate it.
TEST_F(PreloadManagerTest, OnAFixedClockASceneLoadsOneFrameLaterWhenTheThreadFinishesDuringAStep)
{
    m_Manager->SetCompleteLoadsEachFrame(true);
    Gate gate;
    TestOp* scene = Make("scene");
    scene->gate = &gate;
    scene->activatesAFrameLater = true;
    scene->duringIntegration = [](TestOp& op) {
        while (op.GetState() == kOperationQueued)
            Thread::Sleep(0.001);
    };
    m_Manager->AddToQueue(scene);
    std::thread opener([&] {
        while (!scene->started)
            Thread::Sleep(0.001);
        Thread::Sleep(0.02); // the main thread is inside its step by now, were it to step
        gate.open = true;
    });
    m_Manager->UpdateFrame();
    opener.join();
    EXPECT_EQ(scene->GetState(), kOperationPerformed) << "the scene came in the frame it was asked for";
    m_Manager->UpdateFrame();
    EXPECT_TRUE(scene->IsDone());
}

// On a fixed clock a frame that stops at a held scene still lets the loading thread perform what
// is queued behind it: the game reads those loads' progress in the next frame (a scene allows its
// activation at 0.9), and what it reads must not depend on how fast the thread was. One that
// waits for its integration (an unused-assets collection) holds the thread: the frame does not
// wait for what follows it.
TEST_F(PreloadManagerTest, OnAFixedClockAHeldSceneLetsTheThreadPerformWhatFollowsItFirst)
{
    m_Manager->SetCompleteLoadsEachFrame(true);
    TestOp* held = Make("held");
    held->allowActivation = false;
    Gate gate;
    TestOp* behind = Make("behind");
    behind->gate = &gate;
    TestOp* collect = Make("collect");
    collect->continues = false;
    TestOp* afterCollect = Make("afterCollect");
    m_Manager->AddToQueue(held);
    m_Manager->AddToQueue(behind);
    m_Manager->AddToQueue(collect);
    m_Manager->AddToQueue(afterCollect);
    std::thread opener([&] {
        while (!behind->started)
            Thread::Sleep(0.001);
        Thread::Sleep(0.02); // the frame has stopped at the held scene by now, were it to stop
        gate.open = true;
    });
    m_Manager->UpdateFrame();
    opener.join();
    EXPECT_EQ(held->GetState(), kOperationPerformed);
    EXPECT_FALSE(held->IsDone());
    EXPECT_EQ(behind->GetState(), kOperationPerformed) << "what followed the held scene was performed in its frame";
    EXPECT_FLOAT_EQ(behind->GetProgress(), 1.0f);
    EXPECT_EQ(collect->GetState(), kOperationPerformed);
    EXPECT_EQ(afterCollect->GetState(), kOperationQueued) << "the thread waits for the collection's integration";

    held->SetAllowSceneActivation(true);
    m_Manager->UpdateFrame();
    EXPECT_TRUE(held->IsDone());
    EXPECT_TRUE(behind->IsDone());
    EXPECT_TRUE(collect->IsDone());
    EXPECT_TRUE(afterCollect->IsDone());
}

TEST_F(PreloadManagerTest, OnAFixedClockEachFrameWaitsForTheThreadAndCompletesWhatWasQueued)
{
    m_Manager->SetCompleteLoadsEachFrame(true);
    // The loading thread is slow to perform: the frame waits for it all the same.
    Gate gate;
    TestOp* slow = Make("slow");
    slow->gate = &gate;
    TestOp* after = Make("after");
    m_Manager->AddToQueue(slow);
    m_Manager->AddToQueue(after);
    std::thread opener([&] {
        Thread::Sleep(0.05);
        gate.open = true;
    });
    m_Manager->UpdateFrame();
    opener.join();
    EXPECT_TRUE(slow->IsDone());
    EXPECT_TRUE(after->IsDone());
    EXPECT_EQ(slow->counters.resumed, 1);

    // A scene that refuses its activation holds back what follows, frame after frame, as it does
    // on an ordinary clock; once allowed, both end in the next frame.
    TestOp* scene = Make("scene");
    scene->allowActivation = false;
    TestOp* later = Make("later");
    m_Manager->AddToQueue(scene);
    m_Manager->AddToQueue(later);
    for (int i = 0; i < 3; ++i)
        m_Manager->UpdateFrame();
    EXPECT_EQ(scene->GetState(), kOperationPerformed);
    EXPECT_FALSE(later->IsDone());
    scene->SetAllowSceneActivation(true);
    m_Manager->UpdateFrame();
    EXPECT_TRUE(scene->IsDone());
    EXPECT_TRUE(later->IsDone());

    // An integration that needs more frames does not hold the frame.
    TestOp* stuck = Make("stuck");
    stuck->neverFinishes = true;
    m_Manager->AddToQueue(stuck);
    m_Manager->UpdateFrame();
    WaitForState(stuck, kOperationPerformed);
    m_Manager->UpdateFrame();
    EXPECT_FALSE(stuck->IsDone());
    stuck->neverFinishes = false;
    m_Manager->UpdateFrame();
    EXPECT_TRUE(stuck->IsDone());
}

TEST_F(PreloadManagerTest, StopBeforeTheThreadStartedCancelsEverything)
{
    TestOp* a = Make("a");
    TestOp* b = Make("b");
    m_Manager->AddToQueue(a);
    m_Manager->AddToQueue(b);
    m_Manager->Stop();
    for (TestOp* op : {a, b})
    {
        EXPECT_FALSE(op->IsDone());
        EXPECT_EQ(op->counters.cleaned, 1);
        EXPECT_EQ(op->counters.resumed, 0);
        EXPECT_EQ(op->counters.integratedMain, 0);
        EXPECT_EQ(op->GetRetainCount(), 1);
    }
    EXPECT_TRUE(m_Log.Get().empty());
    EXPECT_FALSE(m_Manager->HasPendingOperations());
}

// Static, not on the test's stack: the fixture's tear-down stops the manager again and runs the
// hook after the test body has returned.
Gate s_StopGate;

TEST_F(PreloadManagerTest, StopCompletesTheTakenOperationAndCancelsTheQueuedOnes)
{
    Gate& gate = s_StopGate;
    gate.open = false;
    // The first stopping step opens the gate, so the thread sees the quit flag before it takes
    // the second operation.
    PreloadManagerHooks hooks;
    hooks.advanceProceduralMaterials = [](bool stopping) {
        if (stopping)
            s_StopGate.open = true;
    };
    SetPreloadManagerHooks(hooks);
    TestOp* taken = Make("taken");
    taken->gate = &gate;
    taken->allowActivation = false; // stopping completes it regardless
    TestOp* queued = Make("queued");
    m_Manager->AddToQueue(taken);
    m_Manager->UpdateFrame();
    while (!taken->started)
        Thread::YieldProcessor();
    m_Manager->AddToQueue(queued);
    m_Manager->Stop();

    EXPECT_TRUE(taken->IsDone());
    EXPECT_EQ(taken->counters.resumed, 1);
    EXPECT_FALSE(queued->IsDone());
    EXPECT_EQ(queued->counters.cleaned, 1);
    EXPECT_EQ(queued->counters.resumed, 0);
    EXPECT_EQ(m_Log.Get(), (std::vector<std::string>{"taken"}));

    // A stopped manager starts its thread again for new work.
    TestOp* after = Make("after");
    m_Manager->AddToQueue(after);
    EXPECT_TRUE(m_Manager->WaitForAll());
    EXPECT_TRUE(after->IsDone());
}

TEST_F(PreloadManagerTest, StopEndsWhenAnIntegrationNeverFinishes)
{
    for (bool continues : {true, false})
    {
        PreloadManager* manager = new PreloadManager();
        manager->SetStallTimeoutMs(20);
        TestOp* stuck = Make("stuck");
        stuck->neverFinishes = true;
        stuck->continues = continues;
        TestOp* behind = Make("behind");
        manager->AddToQueue(stuck);
        manager->AddToQueue(behind);
        manager->UpdateFrame();
        WaitForState(stuck, kOperationPerformed);
        {
            LogCapture log;
            manager->Stop();
            EXPECT_TRUE(log.Contains("did not finish its integration")) << continues;
        }
        EXPECT_FALSE(manager->IsThreadRunning());
        EXPECT_FALSE(stuck->IsDone());
        EXPECT_EQ(stuck->counters.cleaned, 1);
        EXPECT_EQ(stuck->counters.resumed, 0);
        EXPECT_EQ(stuck->GetRetainCount(), 1);
        // The one behind it is either completed or cancelled, never left hanging.
        EXPECT_EQ(behind->counters.cleaned, 1) << continues;
        EXPECT_FALSE(manager->HasPendingOperations());
        delete manager;
    }
}

TEST_F(PreloadManagerTest, WaitForAllEndsWhenAnIntegrationNeverFinishes)
{
    m_Manager->SetStallTimeoutMs(20);
    TestOp* stuck = Make("stuck");
    stuck->neverFinishes = true;
    m_Manager->AddToQueue(stuck);
    {
        LogCapture log;
        EXPECT_FALSE(m_Manager->WaitForAll());
        EXPECT_TRUE(log.Contains("did not finish its integration"));
    }
    EXPECT_EQ(m_Manager->GetThreadPriority(), 1);
    EXPECT_TRUE(m_Manager->HasPendingOperations());
    stuck->neverFinishes = false;
    EXPECT_TRUE(m_Manager->WaitForAll());
    EXPECT_TRUE(stuck->IsDone());
}

TEST(PreloadManagerSingleton, CreatedOnFirstUseAndReleased)
{
    EXPECT_EQ(GetPreloadManagerIfExists(), nullptr);
    StopPreloadManager(); // nothing to stop
    PreloadManager* manager = GetPreloadManager();
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(GetPreloadManager(), manager);
    EXPECT_FALSE(manager->IsThreadRunning());
    StopPreloadManager();
    ReleasePreloadManager();
    EXPECT_EQ(GetPreloadManagerIfExists(), nullptr);
}
}

TEST(PreloadManagerSingleton, ThreadsAskingFirstAtOnceShareOneManager)
{
    ReleasePreloadManager();
    for (int round = 0; round < 20; ++round)
    {
        std::atomic<bool> go{false};
        PreloadManager* seen[8] = {};
        std::vector<std::thread> threads;
        for (int i = 0; i < 8; ++i)
            threads.emplace_back([&, i] {
                while (!go.load())
                    std::this_thread::yield();
                seen[i] = GetPreloadManager();
            });
        go.store(true);
        for (std::thread& t : threads)
            t.join();
        for (PreloadManager* m : seen)
            EXPECT_EQ(m, GetPreloadManagerIfExists());
        ReleasePreloadManager();
    }
}
