/*
 * Runs the solver's phases on a fixed set of long-lived threads and publishes what they wrote.
 * Start gives each thread a record with two semaphores; Execute puts one task in each record,
 * raises `start` and blocks until each `done` comes back. Stop wakes the workers through the same
 * `start`, with the quit flag set. When an update ends, OnUpdateFinished publishes the atlas
 * records behind the systems that CreateSystem made.
 */
#include "Runtime/GI/Realtime/HLRTManager.h"

#include <algorithm>

#include <cstring>

#include "Runtime/GI/Realtime/GIGpuTextures.h"

#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Core/Memory/MemoryManager.h"
#include "Runtime/Core/Threads/Semaphore.h"
#include "Runtime/Core/Threads/Thread.h"

// One worker: woken by `start` to run `task`, reporting through `done`.
struct HLRTThreadGroup::WorkerRecord
{
    Thread* thread = nullptr;
    // Not owned: points into the array given to Execute, and is null while the worker is idle.
    GISolver::TaskProcessor* task = nullptr;
    Semaphore start, done;

    static void* operator new(size_t size) { return ZAVEL_MALLOC(kMemGI, size); }
    static void operator delete(void* memory) { ZAVEL_FREE(kMemGI, memory); }
};

namespace
{
Thread* NewGIThread() { return new (ZAVEL_MALLOC(kMemGI, sizeof(Thread))) Thread(); }
void DeleteGIThread(Thread* thread)
{
    thread->~Thread();
    ZAVEL_FREE(kMemGI, thread);
}
} // namespace

void* HLRTThreadGroup::operator new(size_t size) { return ZAVEL_MALLOC(kMemGI, size); }
void HLRTThreadGroup::operator delete(void* memory) { ZAVEL_FREE(kMemGI, memory); }

HLRTThreadGroup::~HLRTThreadGroup() { Stop(); }

void* HLRTThreadGroup::WorkerEntry(void* data)
{
    WorkerRecord& record = *static_cast<WorkerRecord*>(data);
    record.thread->SetPriority(1);
    PrintfConsole("  Thread -> id: %lx -> priority: %d \n", (unsigned long)Thread::GetCurrentThreadID(), record.thread->GetPriority());
    for (;;)
    {
        record.start.WaitForSignal();
        if (record.thread->IsQuitSignaled())
            break;
        // The task function is called repeatedly until it returns false or its cancellation is
        // set. Cancellation is read only after a call returns true, so a task cancelled beforehand
        // still runs once.
        if (GISolver::TaskProcessor* task = record.task)
            while (task->task != nullptr && task->task(task->worker, task->threadIndex) &&
                   (task->cancellation == nullptr || !task->cancellation->IsCancelled()))
            {
            }
        // Cleared before `done` is signalled: after that Execute may return and the next one store
        // its task here, which a later clear would wipe.
        record.task = nullptr;
        // A surplus wake-up must not start the next phase's task early.
        record.start.Reset();
        record.done.Signal();
    }
    return nullptr;
}

void HLRTThreadGroup::Start()
{
    // Joins and frees the workers of an earlier Start, whose pointers the assigns below would
    // overwrite.
    Stop();
    m_Threads.assign(size_t(m_ThreadCount), nullptr);
    m_Records.assign(size_t(m_ThreadCount), nullptr);
    for (int i = 0; i < m_ThreadCount; ++i)
    {
        m_Threads[size_t(i)] = NewGIThread();
        m_Records[size_t(i)] = new WorkerRecord();
    }
    PrintfConsole("Setting up %d worker threads for Enlighten.\n", m_ThreadCount);
    for (int i = 0; i < m_ThreadCount; ++i)
    {
        WorkerRecord& record = *m_Records[size_t(i)];
        record.task = nullptr;
        record.thread = m_Threads[size_t(i)];
        record.start.Reset();
        record.thread->SetName("EnlightenWorker");
        record.thread->SetAttachesToRuntime(false); // native solver tasks only
        record.thread->Run(&WorkerEntry, &record);
    }
}

void HLRTThreadGroup::Stop()
{
    for (size_t i = 0; i < m_Threads.size(); ++i)
    {
        if (m_Threads[i] == nullptr)
            continue;
        // The quit flag must be up before the wake-up, or the worker could find no quit and go
        // back to waiting. The record and thread are freed only after the exit, since the worker
        // uses both until then.
        m_Threads[i]->SignalQuit();
        m_Records[i]->start.Signal();
        m_Threads[i]->WaitForExit(false);
        DeleteGIThread(m_Threads[i]);
        delete m_Records[i];
        m_Threads[i] = nullptr;
        m_Records[i] = nullptr;
    }
}

// `tasks` needs one entry per record and must live until the return. Before Start or after Stop
// there are no workers, so it returns without running a task.
void HLRTThreadGroup::Execute(GISolver::TaskProcessor* tasks, const char*)
{
    const size_t n = m_Records.size();
    for (size_t i = 0; i < n; ++i)
        if (m_Records[i] != nullptr)
        {
            m_Records[i]->task = &tasks[i];
            // Reset before `start`: a quick worker could otherwise signal `done` first and have it
            // erased, leaving the wait below stuck.
            m_Records[i]->done.Reset();
            m_Records[i]->start.Signal();
        }
    for (size_t i = 0; i < n; ++i)
        if (m_Records[i] != nullptr)
            m_Records[i]->done.WaitForSignal();
}

int HLRTThreadGroup::GetRunningThreadCount() const
{
    int running = 0;
    for (const Thread* t : m_Threads)
        running += t != nullptr && t->IsRunning() ? 1 : 0;
    return running;
}

HLRTManager* CreateHLRTManager(const GISolver::UpdateManagerProperties& properties, IGIAtlasRegions* regions)
{
    return new HLRTManager(properties, regions);
}

HLRTManager* HLRTManager::Create(int workerCount, IGIAtlasRegions* regions, void* textureAllocator)
{
    GISolver::UpdateManagerProperties properties;
    properties.gpuTextureAllocator = textureAllocator;
    properties.m_ThreadGroup = new HLRTThreadGroup(workerCount);
    return CreateHLRTManager(properties, regions);
}

GISolver::CpuSystem* HLRTManager::CreateSystem(const GISolver::System& solver, const uint8_t id[16])
{
    if (m_Regions == nullptr)
        return MultithreadCpuUpdateManager::CreateSystem(solver, id);
    Hash128 hash;
    std::memcpy(hash.u.bytes, id, 16);
    return new AtlasedSystem(solver, hash, *m_Regions);
}

void HLRTManager::OnUpdateFinished()
{
    if (m_Regions == nullptr)
        return;
    // Systems of one atlas share its record: each record is published once.
    std::vector<GIAtlasRecord*> atlases;
    for (GISolver::CpuSystem* output : GetOutputsOnWorker())
    {
        // The cast holds because CreateSystem makes only AtlasedSystems when m_Regions is set. Two
        // systems sharing one record lead to one Publish; a system without a record adds none.
        GIAtlasRecord* atlas = static_cast<AtlasedSystem*>(output)->GetAtlasRecord();
        if (atlas != nullptr && std::find(atlases.begin(), atlases.end(), atlas) == atlases.end())
            atlases.push_back(atlas);
    }
    for (GIAtlasRecord* atlas : atlases)
        atlas->Publish();
    m_Regions->OnUpdateFinished(GetSystemsOnWorker());
}
