// "Zavel Job System": small functions run on a pool of "Worker Thread"s.
//
// Lock-free: groups and jobs travel through atomic stacks and queues; a group completes with
// one atomic subtraction; waiters help by running jobs. Workers sleep only on the wake counter.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>

#include "Runtime/Core/Jobs/JobTypes.h"

class AtomicStack;
class AtomicQueue;
class Thread;
struct AtomicNode;
struct JobRecord;
struct ThreadFreeLists;
struct JobDeque;
struct FreeLane;
struct FreeMagazine;

// Positive counts are wake-ups not yet consumed; negative counts are sleeping workers.
class JobWakeCounter
{
public:
    explicit JobWakeCounter(int maximum);
    ~JobWakeCounter();
    void Release(int times = 1);
    void Acquire();
    int GetCount() const { return m_Count.load(); }
    // Wake-ups given and not yet taken: sleepers woken that have not run yet, and releases that
    // the next worker to look for sleep will pass through.
    int GetInFlight() const
    {
        return m_Tokens.load(std::memory_order_relaxed) + std::max(0, m_Count.load(std::memory_order_relaxed));
    }

private:
    std::atomic<int> m_Count{0};
    std::atomic<int> m_Tokens{0}; // wake-ups handed to sleepers and not yet taken (futex word)
    int m_Maximum;
};

class JobScheduler
{
public:
    // Builds the scheduler singleton. workerCount -1: min(processors - 1, 128).
    static void Create(int workerCount = -1);
    // Shuts the singleton down (quit now) and frees it; every fence scheduled before is completed.
    static void Destroy();
    static JobScheduler* Get();

    int GetWorkerThreadCount() const { return m_WorkerCount; }
    // Workers asleep on the wake counter now (idle ones poll briefly, then sleep).
    int GetSleepingWorkerCount() const { return std::max(0, -m_Wake.GetCount()); }
    void SetWorkerPriority(int priority);
    // 1 quit now, 2 quit when idle. Runs once.
    void Shutdown(int mode);
    // Blocks made for groups, jobs and free lists so far: a steady load reuses its records, so
    // this stops growing (a record freed by another thread finds its way back).
    size_t GetRecordBlockCount() const;

    // Internals used by the free functions of JobTypes.h.
    JobGroup* CreateGroup(int jobCount, const JobFence& dependency, int flags);
    JobFence ScheduleGroup(JobGroup* group, int kind);
    void WaitForGroup(JobGroup* group, uint32_t version, bool runMainThreadJobs);
    bool ExecuteMainThreadJob();
    bool HelpWithOneJob();
    JobFence GetDefaultDependency() const;
    void EnqueueHeldGroups(JobGroup* first, JobGroup* last, int jobCount);
    void FillJob(JobGroup* group, int i, JobFunc function, void* data, int index);
    void FillForEach(JobGroup* group, JobForEachFunc function, void* data);
    // One entry per job of the group, in order.
    void FillBatch(JobGroup* group, const JobBatchEntry* entries);
    void SetCompletion(JobGroup* group, JobCompletionFunc completion, void* data);
    static bool IsGroupVersionComplete(const JobGroup* group, uint32_t version);

private:
    friend class JobBatchDispatcher;
    explicit JobScheduler(int workerCount);
    ~JobScheduler();

    static void* WorkerEntry(void* self);
    void WorkerLoop();
    bool HasWork() const;
    // How long an idle worker polls before it sleeps on the wake counter, in time (a pause
    // lasts from a few cycles to over a hundred, by model). Each worker adapts its own: a poll
    // that found work doubles the next one, up to the longest, which catches the next of a
    // stream of jobs or of back-to-back loops without a wake-up; a poll that found nothing
    // halves it, down to the shortest, so that a frame's gaps between bursts of jobs cost the
    // idle workers next to nothing.
    static constexpr int64_t kIdleSpinStartNanoseconds = 20000;
    static constexpr int64_t kIdleSpinMinNanoseconds = 10000;
    static constexpr int64_t kIdleSpinMaxNanoseconds = 300000;
    // Polls between two looks at the clock.
    static constexpr int kPollsPerClockRead = 16;
    // Polls of a waiting thread that found nothing to run before it yields.
    static constexpr int kWaitSpins = 512;
    // Workers polling at once; the others sleep until woken.
    static constexpr int kMaxSpinners = 2;
    // Wakes enough sleepers for `jobs` new jobs, counting the workers already polling.
    void WakeWorkers(int jobs);
    bool ExecuteJob(JobRecord* job, uint32_t decrement);
    bool TakePendingGroup();
    void DispatchThroughDependency(AtomicNode* first, AtomicNode* last, JobGroup* dep, uint32_t depVersion);
    void PushJobs(AtomicNode* first, AtomicNode* last, int count);
    void DropHold(JobGroup* group);
    void RecycleGroup(JobGroup* group);
    bool IsRealDependency(const JobGroup* group) const { return group && group != m_DefaultGroup; }
    void DrainForShutdown();
    ThreadFreeLists& FreeLists() const;
    AtomicNode* TakeFree(FreeLane& lane, AtomicStack* shared, bool prefetchPayload);
    // tookItself: the calling thread took the record from its own lists.
    void GiveFree(FreeLane& lane, AtomicStack* shared, AtomicNode* n, bool tookItself);
    FreeMagazine* EmptyMagazine();
    // The calling thread's deque, made on first use; null when all are taken.
    JobDeque* OwnDeque();
    // A ready job: the thread's own newest, else the shared stack's, else one stolen.
    AtomicNode* TakeReadyJob();
    AtomicNode* StealJob();
    bool AnyDequeHasWork() const;

    // Deques of the threads that schedule or run jobs (workers, the main thread, ...).
    static constexpr int kMaxDeques = 64;
    JobDeque* m_Deques[kMaxDeques] = {};
    std::atomic<int> m_DequeCount{0};
    AtomicStack* m_JobStack;
    AtomicStack* m_FreeJobs;
    AtomicStack* m_FreeGroups;    // full magazines of free group nodes
    AtomicStack* m_EmptyMagazines;
    AtomicQueue* m_PendingQueue;
    AtomicQueue* m_MainThreadQueue;
    JobGroup* m_DefaultGroup;
    uint32_t m_DefaultVersion;
    int m_WorkerCount;
    Thread* m_Workers;
    JobWakeCounter m_Wake;
    std::atomic<int> m_QuitMode{0};
    std::atomic<int> m_BusyCount{0};
    std::atomic<int> m_Spinning{0};
    int m_MaxSpinners;
    bool m_ShutDown = false;
    uint64_t m_Serial; // tells this scheduler's per-thread free lists from a former one's
    struct AllocationList* m_Allocations; // every group, node and job record, freed at the end
};
