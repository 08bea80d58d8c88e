#include "Runtime/Loading/PreloadManager.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <new>

#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Core/Memory/MemoryManager.h"
#include "Runtime/Core/Memory/MemoryManagerClass.h"

namespace
{
PreloadManagerHooks s_Hooks;
// Created on first use by whichever thread asks first: bundle jobs on background workers queue
// operations while the main thread runs frames, and both must see the one manager.
std::atomic<PreloadManager*> s_PreloadManager{nullptr};
std::mutex s_PreloadManagerCreation;

int64_t MonotonicNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}
}

void SetPreloadManagerHooks(const PreloadManagerHooks& hooks) { s_Hooks = hooks; }
const PreloadManagerHooks& GetPreloadManagerHooks() { return s_Hooks; }

PreloadManager::PreloadManager()
    : m_Queue(kMemManager), m_Integrating(kMemManager)
{
    m_Thread.SetName("ZavelPreload");
    m_Thread.SetPriority(kThreadPriority);
}

PreloadManager::~PreloadManager()
{
    Stop();
}

void PreloadManager::AddToQueue(PreloadManagerOperation* operation)
{
    if (operation == nullptr)
        return;
    {
        Mutex::AutoLock lock(m_QueueMutex);
        operation->Retain();
        m_Queue.push_back(operation);
    }
    m_QueueSemaphore.Signal();
}

bool PreloadManager::HasPendingOperations()
{
    Mutex::AutoLock lock(m_QueueMutex);
    return !m_Queue.empty() || !m_Integrating.empty();
}

// [SECTION] Loading thread

void* PreloadManager::ThreadEntry(void* self)
{
    static_cast<PreloadManager*>(self)->Run();
    return nullptr;
}

void PreloadManager::Run()
{
    GetMemoryManager().ThreadInitialize(kThreadTempAllocatorSize);
    if (s_Hooks.attachThread != nullptr)
        s_Hooks.attachThread(m_ScriptingDomain);
    m_ScriptingDomain = nullptr;
    for (;;)
    {
        m_QueueSemaphore.WaitForSignal();
        if (m_Thread.IsQuitSignaled())
            break;
        ProcessOneOperation();
        GetMemoryManager().ThreadTempAllocatorMaintenance();
    }
    if (s_Hooks.detachThread != nullptr)
        s_Hooks.detachThread();
    GetMemoryManager().ThreadCleanup();
}

PreloadManagerOperation* PreloadManager::PopHighestPriority()
{
    Mutex::AutoLock lock(m_QueueMutex);
    if (m_Queue.empty())
        return nullptr;
    size_t best = 0;
    int bestPriority = m_Queue[0]->GetPriority();
    for (size_t i = 1; i < m_Queue.size(); ++i)
    {
        int priority = m_Queue[i]->GetPriority();
        if (priority > bestPriority)
        {
            best = i;
            bestPriority = priority;
        }
    }
    PreloadManagerOperation* operation = m_Queue[best];
    m_Queue.erase(m_Queue.begin() + best);
    m_Integrating.push_back(operation);
    return operation;
}

void PreloadManager::ProcessOneOperation()
{
    PreloadManagerOperation* operation = PopHighestPriority();
    if (operation == nullptr)
        return;
    operation->Perform();
    const bool continues = operation->ContinuesBeforeIntegration();
    operation->SetState(kOperationPerformed);
    // The operation may be completed (and released) by the main thread from here on.
    if (!continues)
        m_IntegrationSemaphore.WaitForSignal();
}

// [SECTION] Main thread

void PreloadManager::StartThreadIfNeeded()
{
    if (m_Thread.IsRunning())
        return;
    {
        Mutex::AutoLock lock(m_QueueMutex);
        if (m_Queue.empty())
            return;
    }
    if (m_ThreadStarted)
    {
        // A thread that ran before and was stopped: collect it before starting again.
        m_Thread.WaitForExit(false);
        m_ThreadStarted = false;
    }
    m_ScriptingDomain = s_Hooks.getScriptingDomain != nullptr ? s_Hooks.getScriptingDomain() : nullptr;
    m_Thread.Run(&PreloadManager::ThreadEntry, this, kThreadStackSize, 1);
    m_ThreadStarted = m_Thread.IsRunning();
}

PreloadManager::StepResult PreloadManager::Step(int flags, int timeLimitMs, PreloadManagerOperation** head)
{
    *head = nullptr;
    if ((flags & kPreloadStepStopping) == 0)
        StartThreadIfNeeded();
    if (s_Hooks.applyAsyncUploadSettings != nullptr)
        s_Hooks.applyAsyncUploadSettings();
    if (s_Hooks.advanceProceduralMaterials != nullptr)
        s_Hooks.advanceProceduralMaterials((flags & kPreloadStepStopping) != 0);

    PreloadManagerOperation* operation;
    {
        Mutex::AutoLock lock(m_QueueMutex);
        if (m_Integrating.empty())
            return kStepNothingIntegrating;
        operation = m_Integrating[0];
    }
    *head = operation;
    const OperationState before = operation->GetState();
    if (!operation->IntegrateTimeSliced(timeLimitMs))
        return before == kOperationPerformed ? kStepIntegrationUnfinished : kStepNotCompletable;
    const bool allowActivation = operation->GetAllowSceneActivation();
    if (before != kOperationPerformed ||
        ((flags & (kPreloadStepStopping | kPreloadStepIgnoreSceneActivation)) == 0 && !allowActivation))
        return kStepNotCompletable;

    {
        Mutex::AutoLock lock(m_QueueMutex);
        m_Integrating.erase(m_Integrating.begin());
    }
    operation->IntegrateMainThread();
    if (!operation->ContinuesBeforeIntegration())
        m_IntegrationSemaphore.Signal();
    operation->SetState(kOperationDone);
    operation->InvokeCoroutine();
    operation->Release();
    return kStepCompleted;
}

bool PreloadManager::UpdateStep(int flags, int timeLimitMs)
{
    PreloadManagerOperation* head;
    return Step(flags, timeLimitMs, &head) == kStepCompleted;
}

int PreloadManager::FrameBudgetMs(int priority)
{
    switch ((unsigned)priority)
    {
        case 0: return 2;
        case 1: return 4;
        case 2: return 10;
        case 3: return 4;
        case 4: return 50;
        default: return 4;
    }
}

void PreloadManager::UpdateFrame()
{
    bool mustComplete = false;
    {
        Mutex::AutoLock lock(m_QueueMutex);
        for (PreloadManagerOperation* op : m_Queue)
            mustComplete |= op->MustCompleteImmediately();
        for (PreloadManagerOperation* op : m_Integrating)
            mustComplete |= op->MustCompleteImmediately();
    }
    if (mustComplete)
    {
        WaitForAll();
        return;
    }
    if (m_CompleteEachFrame)
    {
        CompleteQueued();
        return;
    }
    const int budget = FrameBudgetMs(m_Thread.GetPriority());
    const int64_t start = MonotonicNs();
    int limit = budget;
    while (UpdateStep(0, limit))
    {
        int64_t elapsedMs = (MonotonicNs() - start) / 1000000;
        limit = budget - (int)elapsedMs;
        if (limit < 1)
            break;
    }
}

void PreloadManager::CompleteQueued()
{
    const int64_t deadline = MonotonicNs() + int64_t(m_StallTimeoutMs) * 1000000;
    while (HasPendingOperations())
    {
        // The head is stepped only once the loading thread has performed it: a first step while
        // it still performs sees it performed or not depending on the threads' timing, and a
        // scene load's one frame before activation would come or not with it.
        if (!HeadStillPerforming())
        {
            PreloadManagerOperation* head;
            const StepResult result = Step(0, kNoTimeLimit, &head);
            if (result == kStepCompleted)
                continue;
            // Integration that waits for another frame, or a scene held back: the frame's work is done
            // once the operations behind the head that the thread can perform are performed (a scene
            // waiting for its progress to allow its activation reads it next frame).
            if (result == kStepIntegrationUnfinished ||
                (result == kStepNotCompletable && head->GetState() == kOperationPerformed && !head->GetAllowSceneActivation()))
            {
                WaitForLoadingThreadWork(deadline);
                return;
            }
        }
        // The loading thread has not taken or performed the head yet.
        if (MonotonicNs() > deadline)
        {
            ErrorString("A frame stopped waiting for the loading thread: an operation took longer than the stall time-out");
            return;
        }
        Thread::Sleep(0.0005);
    }
}

bool PreloadManager::LoadingThreadHasWork()
{
    Mutex::AutoLock lock(m_QueueMutex);
    for (PreloadManagerOperation* op : m_Integrating)
    {
        if (op->GetState() == kOperationQueued)
            return true; // taken and being performed
        if (!op->ContinuesBeforeIntegration())
            return false; // performed: the thread waits for its integration
    }
    return !m_Queue.empty() && m_Thread.IsRunning();
}

void PreloadManager::WaitForLoadingThreadWork(int64_t deadlineNs)
{
    while (LoadingThreadHasWork())
    {
        if (MonotonicNs() > deadlineNs)
        {
            ErrorString("A frame stopped waiting for the loading thread: an operation took longer than the stall time-out");
            return;
        }
        Thread::Sleep(0.0005);
    }
}

bool PreloadManager::HeadStillPerforming()
{
    Mutex::AutoLock lock(m_QueueMutex);
    return !m_Integrating.empty() && m_Integrating[0]->GetState() == kOperationQueued;
}

bool PreloadManager::IsStalled(StepResult result, PreloadManagerOperation* head)
{
    if (result != kStepIntegrationUnfinished)
    {
        m_StalledHead = nullptr;
        return false;
    }
    const int64_t now = MonotonicNs();
    if (head != m_StalledHead)
    {
        m_StalledHead = head;
        m_StalledSinceNs = now;
        return false;
    }
    return (now - m_StalledSinceNs) / 1000000 >= m_StallTimeoutMs;
}

bool PreloadManager::WaitForAll()
{
    const int oldPriority = m_Thread.GetPriority();
    m_Thread.SetPriority(4);
    bool finished = true;
    m_StalledHead = nullptr;
    while (HasPendingOperations())
    {
        PreloadManagerOperation* head;
        StepResult result = Step(kPreloadStepIgnoreSceneActivation, kNoTimeLimit, &head);
        if (IsStalled(result, head))
        {
            // A blocking wait must end: leave the operation in place and let the caller go on.
            ErrorString("Waiting for the loading operations stopped: an operation did not finish its integration");
            finished = false;
            break;
        }
        Thread::Sleep(0.01);
        Thread::Sleep(0.001);
    }
    m_StalledHead = nullptr;
    m_Thread.SetPriority(oldPriority);
    return finished;
}

void PreloadManager::AbandonHead(PreloadManagerOperation* head)
{
    {
        Mutex::AutoLock lock(m_QueueMutex);
        if (m_Integrating.empty() || m_Integrating[0] != head)
            return;
        m_Integrating.erase(m_Integrating.begin());
    }
    ErrorString("Stopping the loading thread: an operation did not finish its integration and was cancelled");
    // Its loading-thread part is over (it was performed); a thread held back for it goes on.
    if (!head->ContinuesBeforeIntegration())
        m_IntegrationSemaphore.Signal();
    head->CleanupCoroutine();
    head->Release();
}

void PreloadManager::Stop()
{
    m_Thread.SignalQuit();
    m_QueueSemaphore.Signal();
    m_StalledHead = nullptr;
    for (;;)
    {
        bool integrating;
        {
            Mutex::AutoLock lock(m_QueueMutex);
            integrating = !m_Integrating.empty();
        }
        if (!m_Thread.IsRunning() && !integrating)
            break;
        PreloadManagerOperation* head;
        StepResult result = Step(kPreloadStepStopping, kNoTimeLimit, &head);
        if (IsStalled(result, head))
        {
            AbandonHead(head);
            m_StalledHead = nullptr;
            continue;
        }
        if (result != kStepCompleted)
            Thread::Sleep(0.01);
    }
    m_StalledHead = nullptr;
    if (m_ThreadStarted)
    {
        m_Thread.WaitForExit(false);
        m_ThreadStarted = false;
    }
    m_QueueSemaphore.Reset();

    dynamic_array<PreloadManagerOperation*> cancelled(kMemTempAlloc);
    {
        Mutex::AutoLock lock(m_QueueMutex);
        cancelled.assign(m_Queue.begin(), m_Queue.end());
        m_Queue.clear_dealloc();
        m_ScriptingDomain = nullptr;
    }
    // Outside the lock: clean-up functions may queue or query.
    for (PreloadManagerOperation* op : cancelled)
    {
        op->CleanupCoroutine();
        op->Release();
    }
}

// [SECTION] Singleton

PreloadManager* GetPreloadManager()
{
    PreloadManager* manager = s_PreloadManager.load(std::memory_order_acquire);
    if (manager != nullptr)
        return manager;
    std::lock_guard<std::mutex> lock(s_PreloadManagerCreation);
    manager = s_PreloadManager.load(std::memory_order_relaxed);
    if (manager == nullptr)
    {
        void* memory = MemAlloc(sizeof(PreloadManager), 16, kMemManager, 0, __FILE__, __LINE__);
        if (memory == nullptr)
            return nullptr;
        manager = new (memory) PreloadManager();
        s_PreloadManager.store(manager, std::memory_order_release);
    }
    return manager;
}

PreloadManager* GetPreloadManagerIfExists() { return s_PreloadManager.load(std::memory_order_acquire); }

void StopPreloadManager()
{
    if (PreloadManager* manager = GetPreloadManagerIfExists())
        manager->Stop();
}

// Main thread, once no other thread can reach the manager.
void ReleasePreloadManager()
{
    PreloadManager* manager = s_PreloadManager.exchange(nullptr);
    if (manager == nullptr)
        return;
    manager->~PreloadManager();
    MemFree(manager, kMemManager);
}
