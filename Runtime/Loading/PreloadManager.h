// The one engine-wide queue of asynchronous loads. Each operation's background part (Perform)
// runs on the loading thread "ZavelPreload"; its main-thread parts are driven once per frame in
// time slices (UpdateFrame), strictly in the order the loading thread took the operations.
//
// Threads: AddToQueue, UpdateFrame, UpdateStep, WaitForAll and Stop are main-thread calls; the
// loading thread runs Run/ProcessOneOperation. queueMutex guards both lists and is never held
// across Perform or an integration call.
#pragma once

#include <atomic>
#include <cstdint>

#include <iterator> // dynamic_array.h uses std::distance without including it
#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Core/Threads/Mutex.h"
#include "Runtime/Core/Threads/Semaphore.h"
#include "Runtime/Core/Threads/Thread.h"
#include "Runtime/Loading/AsyncOperation.h"

enum OperationState
{
    kOperationQueued = 0,
    kOperationPerformed = 1,
    kOperationDone = 2,
};

class PreloadManagerOperation : public AsyncOperation
{
public:
    PreloadManagerOperation() = default;

    bool IsDone() override { return GetState() == kOperationDone; }
    float GetProgress() override { return m_Progress.load(std::memory_order_acquire); }
    int GetPriority() override { return m_Priority.load(std::memory_order_acquire); }
    void SetPriority(int priority) override { m_Priority.store(priority, std::memory_order_release); }
    bool GetAllowSceneActivation() override { return true; }
    void SetAllowSceneActivation(bool) override {}

    // Loading thread.
    virtual void Perform() {}
    // Main thread; true when nothing is left to integrate for now. May run before, during and
    // after Perform.
    virtual bool IntegrateTimeSliced(int timeLimitMs)
    {
        (void)timeLimitMs;
        return true;
    }
    virtual void IntegrateMainThread() {}
    virtual bool MustCompleteImmediately() { return false; }
    // False: the loading thread waits after Perform until the main thread completed this one.
    virtual bool ContinuesBeforeIntegration() { return true; }

    OperationState GetState() const { return (OperationState)m_State.load(std::memory_order_acquire); }
    // Full barrier before the store: everything the writer did is visible with the new state.
    void SetState(OperationState state)
    {
        std::atomic_thread_fence(std::memory_order_seq_cst);
        m_State.store((int32_t)state, std::memory_order_seq_cst);
    }

protected:
    ~PreloadManagerOperation() override = default;
    void SetProgress(float progress) { m_Progress.store(progress, std::memory_order_release); }

private:
    std::atomic<int32_t> m_State{kOperationQueued};
    std::atomic<int32_t> m_Priority{0};
    std::atomic<float> m_Progress{0.0f};
};

// What the manager needs of the scripting bridge and the graphics layer; installed by them.
// Null entries are skipped.
struct PreloadManagerHooks
{
    void* (*getScriptingDomain)() = nullptr;        // main thread, before the thread starts
    void (*attachThread)(void* domain) = nullptr;   // loading thread, at start
    void (*detachThread)() = nullptr;               // loading thread, at exit
    void (*applyAsyncUploadSettings)() = nullptr;   // quality level's upload slice and buffer
    void (*advanceProceduralMaterials)(bool stopping) = nullptr;
    // Procedural generation: a load operation starting (loading thread), and whether generation
    // still has work a load's integration must wait for (main thread).
    void (*proceduralLoadStarted)() = nullptr;
    bool (*proceduralWorkOutstanding)() = nullptr;
};
void SetPreloadManagerHooks(const PreloadManagerHooks& hooks);
const PreloadManagerHooks& GetPreloadManagerHooks();

enum PreloadStepFlags
{
    kPreloadStepStopping = 1,
    kPreloadStepIgnoreSceneActivation = 2,
};

class PreloadManager
{
public:
    static constexpr int kThreadPriority = 1;
    static constexpr size_t kThreadStackSize = 131072;
    static constexpr size_t kThreadTempAllocatorSize = 262144;
    static constexpr int kNoTimeLimit = 2147483647;
    // How long a performed operation may refuse to finish its integration while the main thread
    // blocks on it (WaitForAll, Stop) before the wait gives up on it.
    static constexpr int kDefaultStallTimeoutMs = 10000;

    PreloadManager();
    ~PreloadManager();
    PreloadManager(const PreloadManager&) = delete;
    PreloadManager& operator=(const PreloadManager&) = delete;

    void AddToQueue(PreloadManagerOperation* operation);
    void UpdateFrame();
    // False when it gave up on an operation whose integration stalled (it stays queued).
    bool WaitForAll();
    bool UpdateStep(int flags, int timeLimitMs);
    bool HasPendingOperations();
    void Stop();

    int GetThreadPriority() const { return m_Thread.GetPriority(); }
    void SetThreadPriority(int priority) { m_Thread.SetPriority(priority); }
    bool IsThreadRunning() const { return m_Thread.IsRunning(); }
    void SetStallTimeoutMs(int ms) { m_StallTimeoutMs = ms; }
    // Runs on a fixed clock want loads to end at the same frame however fast the machine is: each
    // UpdateFrame then waits for the loading thread and completes every operation queued before
    // it, with no time budget. It stops, as an ordinary frame does, at an operation that refuses
    // its scene activation or whose integration needs another frame, once the loading thread has
    // performed what it can behind it.
    void SetCompleteLoadsEachFrame(bool complete) { m_CompleteEachFrame.store(complete, std::memory_order_relaxed); }
    // Any thread: the loading thread asks while it reads objects.
    bool CompletesLoadsEachFrame() const { return m_CompleteEachFrame.load(std::memory_order_relaxed); }
    // Budget of one UpdateFrame for a thread priority.
    static int FrameBudgetMs(int priority);

private:
    enum StepResult
    {
        kStepCompleted,
        kStepNothingIntegrating,
        kStepIntegrationUnfinished,
        kStepNotCompletable,
    };
    StepResult Step(int flags, int timeLimitMs, PreloadManagerOperation** head);
    void StartThreadIfNeeded();
    static void* ThreadEntry(void* self);
    void Run();
    void ProcessOneOperation();
    PreloadManagerOperation* PopHighestPriority();
    // Tracks how long the head has refused to finish its integration; true once past the limit.
    bool IsStalled(StepResult result, PreloadManagerOperation* head);
    // The oldest operation taken by the loading thread is still being performed.
    bool HeadStillPerforming();
    // Whether the loading thread is performing an operation or will take a queued one: false when
    // it has nothing to do or waits for the integration of one it performed.
    bool LoadingThreadHasWork();
    // On a fixed clock, before a frame goes on past a held or unfinished head: what the loading
    // thread can perform meanwhile is performed, so the next frame sees the same progress however
    // the threads ran.
    void WaitForLoadingThreadWork(int64_t deadlineNs);
    void AbandonHead(PreloadManagerOperation* head);
    void CompleteQueued();

    Thread m_Thread;
    Semaphore m_QueueSemaphore;
    Semaphore m_IntegrationSemaphore;
    Mutex m_QueueMutex;
    dynamic_array<PreloadManagerOperation*> m_Queue;
    dynamic_array<PreloadManagerOperation*> m_Integrating;
    void* m_ScriptingDomain = nullptr;
    bool m_ThreadStarted = false;
    int m_StallTimeoutMs = kDefaultStallTimeoutMs;
    PreloadManagerOperation* m_StalledHead = nullptr;
    int64_t m_StalledSinceNs = 0;
    std::atomic<bool> m_CompleteEachFrame{false};
};

// Creates the singleton on first use (no thread is started then).
PreloadManager* GetPreloadManager();
// Null before the first GetPreloadManager.
PreloadManager* GetPreloadManagerIfExists();
void StopPreloadManager();
void ReleasePreloadManager();
