// The kit's update manager: every change to the solver is a command run in order on the
// manager's own worker thread; heavy phases split into tasks for a thread group the engine
// supplies (IThreadGroup). The main thread never waits for the worker except through Flush.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

#include "Runtime/Core/Threads/Thread.h"

namespace GISolver
{
// One thread's share of a parallel phase: the task takes the next unit of work for the thread
// and returns true while more may remain.
struct TaskProcessor
{
    void* worker = nullptr;
    bool (*task)(void* worker, int threadIndex) = nullptr;
    int32_t threadIndex = 0;
};

class IThreadGroup
{
public:
    virtual ~IThreadGroup() = default;
    // Called on the update manager's worker thread when it begins and ends.
    virtual void Start() = 0;
    virtual void Stop() = 0;
    virtual int GetNumThreads() const = 0;
    // Runs tasks[i] on thread i for every thread and waits for all of them.
    virtual void Execute(TaskProcessor* tasks, const char* phaseName) = 0;
};

class MultithreadCpuUpdateManager
{
public:
    // The group is owned by the manager from here on (null: phases run on the worker alone).
    explicit MultithreadCpuUpdateManager(IThreadGroup* group);
    virtual ~MultithreadCpuUpdateManager();
    MultithreadCpuUpdateManager(const MultithreadCpuUpdateManager&) = delete;
    MultithreadCpuUpdateManager& operator=(const MultithreadCpuUpdateManager&) = delete;

    // Queues a command for the worker thread (run at once when the worker is stopped).
    void EnqueueCommand(std::function<void()> command);
    // Waits until every queued command has run.
    void Flush();
    // Runs what is queued, then ends the worker thread; later commands run on the caller.
    void StopWorkerThread();
    bool IsWorkerRunning() const { return m_Thread.IsRunning(); }
    // On the worker: `count` items spread over the thread group's threads (each thread takes
    // the next item until none is left); returns when all are done.
    void RunParallel(size_t count, const std::function<void(size_t item)>& body, const char* phaseName);
    int GetThreadCount() const;

private:
    static void* WorkerEntry(void* self);
    void WorkerLoop();

    IThreadGroup* m_Group;
    Thread m_Thread;
    mutable std::mutex m_Lock; // guards the queue and the counters
    std::condition_variable m_Wake, m_Idle;
    std::deque<std::function<void()>> m_Queue;
    size_t m_Running = 0;
    bool m_Quit = false;
};
} // namespace GISolver
