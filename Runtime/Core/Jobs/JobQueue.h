// A private job queue: a subsystem's own named worker threads, apart from the engine's job
// system, for work that must neither wait behind frame jobs nor hold them up (a cloud service
// handler's file and upload work). Each job is a group of its own; the workers take the jobs in
// the order they were scheduled, so with one worker they run one at a time, in that order.
//
// Threads: ScheduleSingleJob from any thread (a job may schedule the next); construction,
// SetThreadPriority and Shutdown on the owning thread. The job list and the quit flag are
// touched only under m_Mutex; jobs run without it.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>

#include "Runtime/Core/Jobs/JobTypes.h"

class Thread;

class JobQueue
{
public:
    // workerCount at least 1; affinity -1 for none (stored only, as for every thread here);
    // flags as the job system's (kJobNoDefaultDependency: a private queue has no default
    // dependency either way). The names are not owned and must outlive the queue.
    JobQueue(int workerCount, int affinity, int flags, const char* queueName, const char* threadName);
    // Shuts down when that was not done yet: the jobs still queued run here.
    ~JobQueue();
    JobQueue(const JobQueue&) = delete;
    JobQueue& operator=(const JobQueue&) = delete;

    // Priority 0..4 of every worker.
    void SetThreadPriority(int priority);
    // Queues function(data) as a group of its own and wakes a worker; false once the shutdown
    // began (the job is not kept).
    bool ScheduleSingleJob(JobFunc function, void* data);
    // Tells the workers to quit and joins them (each ends after the job it is running), then
    // runs the jobs still queued on the calling thread, in order. Runs once; never from a job.
    void Shutdown();

    const char* GetName() const { return m_Name; }
    int GetWorkerCount() const { return m_WorkerCount; }
    int GetFlags() const { return m_Flags; }
    bool IsShutDown() const;

private:
    struct Job
    {
        JobFunc function;
        void* data;
    };
    static void* WorkerEntry(void* self);
    void WorkerLoop();

    mutable std::mutex m_Mutex;
    std::condition_variable m_Wake;
    std::deque<Job> m_Jobs;
    bool m_Quit = false;
    bool m_ShutDown = false;
    const char* m_Name;
    int m_WorkerCount;
    int m_Flags;
    Thread* m_Workers; // MemAlloc'd under the job-scheduler label, m_WorkerCount of them
};
