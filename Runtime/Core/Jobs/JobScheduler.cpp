#include "Runtime/Core/Jobs/JobScheduler.h"

#include <algorithm>
#include <new>
#include <linux/futex.h>
#include <sched.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Core/Memory/MemoryManager.h"
#include "Runtime/Core/Threads/AtomicContainers.h"
#include "Runtime/Core/Threads/IdleWait.h"
#include "Runtime/Core/Threads/Mutex.h"
#include "Runtime/Core/Threads/Thread.h"

// Call flow:
//   Schedule*  -> CreateGroup -> ScheduleGroup: kind 1 pushes the jobs (or hangs them on the
//                 dependency's list), kind 0 queues the group, kind 4 queues it for the main thread
//   WorkerLoop -> job stack, else TakePendingGroup, else sleep on the wake counter
//   ExecuteJob -> the last job of a group publishes completion (tag + 2) and releases the jobs
//                 of groups that waited for it

// [SECTION] Records
static const uint32_t kHeldBit = 0x80000000u;

struct JobRecord
{
    AtomicNode link; // next, function, data, group
    uint32_t index;  // bit 31 set: the function takes (data, index & 0x7fffffff)
};

struct JobGroup
{
    AtomicList head;                  // tag: fillTag (filled), +1 (running), +2 (complete)
    std::atomic<uint32_t> remaining;  // low 31 bits: unfinished jobs; bit 31: held
    AtomicNode* lastJob;
    JobCompletionFunc completion;
    void* completionData;
    AtomicNode* node;                 // carries the group through queues; data[0] = group
    JobGroup* depGroup;
    uint32_t depVersion;
    std::atomic<int> kind;
    std::atomic<uint32_t> fillTag;
    int jobCount;
    const ThreadFreeLists* taker; // the thread that took the group and its jobs from its lists
    // The job of a one-job group lives in the group's own two cache lines (groups are
    // 64-aligned): the commonest group then costs two lines to fill and to run, not three or
    // four. It never joins the free-job stack.
    JobRecord inlineJob;
};
static_assert(sizeof(JobGroup) <= 128, "a group and its inline job fill two cache lines");

static inline JobRecord* AsJob(AtomicNode* n) { return reinterpret_cast<JobRecord*>(n); }
static inline JobGroup* JobOwner(JobRecord* j) { return static_cast<JobGroup*>(j->link.data[2]); }

struct AllocationList
{
    Mutex lock;
    dynamic_array<void*> blocks{kMemThread};
};

// Free records travel in magazines: arrays of record pointers, whole ones through the shared
// free stacks. A linked free list made the scheduling thread chase one cache miss per record
// (each link was written by the worker that freed it); a magazine's records are all known at
// once, so their lines are fetched side by side.
const int kFreeBatch = 32;
struct FreeMagazine
{
    AtomicNode link; // through the shared stacks
    int count;
    AtomicNode* items[kFreeBatch];
};

// A thread's frees of records it took itself stay on its own list, linked through the records
// (still in its cache, no magazine lines beside them); only records another thread took go
// into magazines, the others' way back. So no thread keeps records another one will want, and
// a thread's own list never holds more than it once had in flight.
struct FreeLane
{
    FreeMagazine* in = nullptr;  // being taken from
    int taken = 0;
    FreeMagazine* out = nullptr; // being filled
    AtomicNode* own = nullptr;
};

// A thread's own ready jobs: it pushes and pops at the bottom, every other thread steals from
// the top (a work-stealing deque of fixed size). The owner's push is two plain stores, so a
// thread scheduling a stream of jobs takes no locked operation on a line the workers fight
// over, and the stealing workers contend only among themselves on the top.
struct JobDeque
{
    static constexpr int64_t kCapacity = 4096;
    static constexpr int64_t kMaxSteal = 8;
    alignas(64) std::atomic<int64_t> top{0};
    alignas(64) std::atomic<int64_t> bottom{0};
    int64_t knownTop = 0; // the owner's last look at top: a bound for the room left
    alignas(64) std::atomic<AtomicNode*> slots[kCapacity];

    JobDeque()
    {
        for (auto& slot : slots)
            slot.store(nullptr, std::memory_order_relaxed);
    }

    // Owner only; false when full.
    bool Push(AtomicNode* n)
    {
        const int64_t b = bottom.load(std::memory_order_relaxed);
        if (b - knownTop >= kCapacity)
        {
            knownTop = top.load(std::memory_order_acquire);
            if (b - knownTop >= kCapacity)
                return false;
        }
        slots[b & (kCapacity - 1)].store(n, std::memory_order_relaxed);
        bottom.store(b + 1, std::memory_order_release);
        return true;
    }

    // Owner only: the newest job. Thieves take up to kMaxSteal jobs from the top with one
    // swap, having read bottom before the owner may have lowered it; so the owner takes its
    // newest without a swap only while it lies beyond any such batch, and nearer the top it
    // takes the oldest through the top's swap, as a thief does.
    AtomicNode* Pop()
    {
        const int64_t b = bottom.load(std::memory_order_relaxed) - 1;
        if (b < top.load(std::memory_order_relaxed))
            return nullptr; // empty: leave bottom alone, which thieves read
        bottom.exchange(b, std::memory_order_seq_cst);
        int64_t t = top.load(std::memory_order_seq_cst);
        if (t > b)
        {
            bottom.store(b + 1, std::memory_order_release);
            return nullptr;
        }
        if (b - t >= kMaxSteal)
            return slots[b & (kCapacity - 1)].load(std::memory_order_relaxed);
        AtomicNode* n = slots[t & (kCapacity - 1)].load(std::memory_order_relaxed);
        if (!top.compare_exchange_strong(t, t + 1, std::memory_order_seq_cst, std::memory_order_relaxed))
            n = nullptr;
        bottom.store(b + 1, std::memory_order_release);
        return n;
    }

    // Any thread: the oldest half of the jobs, at most kMaxSteal, with one swap of top, into
    // out; 0 when empty or when another thread moved top first. A batch keeps the thieves of a
    // stream off this deque's lines for several jobs: the rest go to the thief's own deque,
    // where the next thief finds them. (The owner's pop above is what makes a batch safe.)
    int Steal(AtomicNode** out)
    {
        int64_t t = top.load(std::memory_order_seq_cst);
        const int64_t b = bottom.load(std::memory_order_seq_cst);
        const int64_t n = b - t;
        if (n <= 0)
            return 0;
        const int64_t k = std::min<int64_t>(kMaxSteal, (n + 1) / 2);
        for (int64_t i = 0; i < k; ++i)
            out[i] = slots[(t + i) & (kCapacity - 1)].load(std::memory_order_acquire);
        if (!top.compare_exchange_strong(t, t + k, std::memory_order_seq_cst, std::memory_order_relaxed))
            return 0;
        return static_cast<int>(k);
    }

    bool IsEmpty() const
    {
        return top.load(std::memory_order_acquire) >= bottom.load(std::memory_order_acquire);
    }
};

struct ThreadFreeLists
{
    uint64_t serial = 0; // the scheduler the lists belong to; stale lists are dropped
    FreeLane jobs;
    FreeLane groups;
    JobDeque* deque = nullptr; // this thread's deque in that scheduler, once it has one
    bool noDeque = false;      // every deque was taken: this thread uses the shared stack
};

namespace
{
JobScheduler* s_Scheduler = nullptr;

// Workers for the processors this process may run on, not one per core of the machine, which
// would leave more runnable threads than cores. Asked again at each Create.
int GetProcessorCount() { return Thread::GetUsableProcessorCount(); }

void YieldThread() { sched_yield(); }

// Paces idle polling only; nothing a job computes depends on it.
int64_t MonotonicNanoseconds()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

thread_local ThreadFreeLists t_FreeLists;
std::atomic<uint64_t> s_SchedulerSerial{0};

inline FreeMagazine* AsMagazine(AtomicNode* n) { return reinterpret_cast<FreeMagazine*>(n); }
}

size_t JobScheduler::GetRecordBlockCount() const
{
    Mutex::AutoLock lock(m_Allocations->lock);
    return m_Allocations->blocks.size();
}

FreeMagazine* JobScheduler::EmptyMagazine()
{
    if (AtomicNode* n = m_EmptyMagazines->Pop())
        return AsMagazine(n);
    void* p = MemAlloc(sizeof(FreeMagazine), 64, kMemThread, 0, "", __LINE__);
    {
        Mutex::AutoLock lock(m_Allocations->lock);
        m_Allocations->blocks.push_back(p);
    }
    return new (p) FreeMagazine();
}

// Scheduling and finishing a job take no locked operation on the shared free stacks: one pop
// or push per magazine of 32. Taking a magazine prefetches every record in it; with
// prefetchPayload, each group node's group is prefetched a few records ahead.
AtomicNode* JobScheduler::TakeFree(FreeLane& lane, AtomicStack* shared, bool prefetchPayload)
{
    if (AtomicNode* n = lane.own)
    {
        lane.own = n->GetNext();
        if (lane.own)
            __builtin_prefetch(lane.own, 1);
        return n;
    }
    if (!lane.in || lane.taken == lane.in->count)
    {
        if (lane.in)
        {
            lane.in->count = 0;
            m_EmptyMagazines->Push(&lane.in->link);
            lane.in = nullptr;
        }
        if (lane.out && lane.out->count > 0)
        {
            lane.in = lane.out; // what this thread freed itself, still in its cache
            lane.out = nullptr;
        }
        else if (AtomicNode* m = shared->Pop())
            lane.in = AsMagazine(m);
        else
            return nullptr;
        lane.taken = 0;
        for (int i = 0; i < lane.in->count; ++i)
            __builtin_prefetch(lane.in->items[i], 1);
    }
    AtomicNode* n = lane.in->items[lane.taken++];
    if (prefetchPayload && lane.taken + 3 < lane.in->count)
    {
        char* payload = static_cast<char*>(lane.in->items[lane.taken + 3]->GetData(0));
        __builtin_prefetch(payload, 1);
        __builtin_prefetch(payload + 64, 1);
    }
    return n;
}

void JobScheduler::GiveFree(FreeLane& lane, AtomicStack* shared, AtomicNode* n, bool tookItself)
{
    if (tookItself)
    {
        n->SetNext(lane.own);
        lane.own = n;
        return;
    }
    if (!lane.out)
    {
        lane.out = EmptyMagazine();
        lane.out->count = 0;
    }
    lane.out->items[lane.out->count++] = n;
    if (lane.out->count < kFreeBatch)
        return;
    shared->Push(&lane.out->link);
    lane.out = nullptr;
}

ThreadFreeLists& JobScheduler::FreeLists() const
{
    ThreadFreeLists& l = t_FreeLists;
    if (l.serial != m_Serial)
    {
        l = ThreadFreeLists();
        l.serial = m_Serial;
    }
    return l;
}

// [SECTION] Wake counter
JobWakeCounter::JobWakeCounter(int maximum) : m_Maximum(maximum) {}
JobWakeCounter::~JobWakeCounter() = default;

// Wakes for several jobs at once are one count update and one futex call: waking the workers
// for a group of sixteen jobs one semaphore post at a time kept its scheduler in the kernel for
// a dozen calls before it could start on its own share.
void JobWakeCounter::Release(int times)
{
    int old = m_Count.load();
    int now;
    do
    {
        if (old >= m_Maximum || times <= 0)
            return;
        now = std::min(old + times, m_Maximum);
    } while (!m_Count.compare_exchange_weak(old, now));
    // Each step from below zero up to zero is a sleeper to wake.
    const int sleepers = std::max(0, std::min(now, 0) - old);
    if (sleepers == 0)
        return;
    m_Tokens.fetch_add(sleepers);
    syscall(SYS_futex, reinterpret_cast<int*>(&m_Tokens), FUTEX_WAKE_PRIVATE, sleepers, nullptr, nullptr, 0);
}

void JobWakeCounter::Acquire()
{
    int old = m_Count.load();
    do
    {
        if (old == INT32_MIN)
            return;
    } while (!m_Count.compare_exchange_weak(old, old - 1));
    if (old > 0)
        return;
    // Asleep until a release hands this thread a token (a token may come before the wait).
    for (;;)
    {
        int tokens = m_Tokens.load();
        if (tokens > 0)
        {
            if (m_Tokens.compare_exchange_weak(tokens, tokens - 1))
                return;
            continue;
        }
        IdleWait(
            [](void* tokens) { syscall(SYS_futex, static_cast<int*>(tokens), FUTEX_WAIT_PRIVATE, 0, nullptr, nullptr, 0); },
            reinterpret_cast<int*>(&m_Tokens));
    }
}

// [SECTION] Life cycle
void JobScheduler::Create(int workerCount)
{
    if (s_Scheduler)
        return;
    if (workerCount < 0)
        workerCount = std::min(GetProcessorCount() - 1, 128);
    workerCount = std::clamp(workerCount, 0, 128);
    void* p = MemAlloc(sizeof(JobScheduler), 64, kMemThread, 0, "", __LINE__);
    s_Scheduler = new (p) JobScheduler(workerCount);
}

void JobScheduler::Destroy()
{
    if (!s_Scheduler)
        return;
    JobScheduler* s = s_Scheduler;
    s->Shutdown(1);
    s_Scheduler = nullptr;
    s->~JobScheduler();
    MemFree(s, kMemThread);
}

JobScheduler* JobScheduler::Get() { return s_Scheduler; }

JobScheduler::JobScheduler(int workerCount)
    : m_WorkerCount(workerCount), m_Workers(nullptr), m_Wake(workerCount), m_MaxSpinners(std::min(workerCount, kMaxSpinners)), m_Serial(s_SchedulerSerial.fetch_add(1) + 1)
{
    void* a = MemAlloc(sizeof(AllocationList), 16, kMemThread, 0, "", __LINE__);
    m_Allocations = new (a) AllocationList();
    m_JobStack = CreateAtomicStack();
    m_FreeJobs = CreateAtomicStack();
    m_FreeGroups = CreateAtomicStack();
    m_EmptyMagazines = CreateAtomicStack();
    m_PendingQueue = CreateAtomicQueue();
    m_MainThreadQueue = CreateAtomicQueue();
    // Queue nodes rotate between queues and groups, so the queues' first dummies join the
    // scheduler's allocations and the queues are freed without their current dummy.
    m_Allocations->blocks.push_back(m_PendingQueue->GetDummy());
    m_Allocations->blocks.push_back(m_MainThreadQueue->GetDummy());

    // The default dependency: a group with no jobs, complete from the start.
    m_DefaultGroup = CreateGroup(0, JobFence(), kJobNoDefaultDependency);
    m_DefaultGroup->head.Reset(nullptr, 2);
    m_DefaultGroup->fillTag.store(0);
    m_DefaultVersion = 2;

    if (workerCount > 0)
    {
        void* w = MemAlloc(sizeof(Thread) * workerCount, 16, kMemThread, 0, "", __LINE__);
        m_Workers = static_cast<Thread*>(w);
        for (int i = 0; i < workerCount; ++i)
        {
            new (&m_Workers[i]) Thread();
            m_Workers[i].SetName("Worker Thread");
            m_Workers[i].Run(&JobScheduler::WorkerEntry, this, 0, -1);
        }
    }
}

JobScheduler::~JobScheduler()
{
    Shutdown(1);
    DestroyAtomicStack(m_JobStack);
    DestroyAtomicStack(m_FreeJobs);
    DestroyAtomicStack(m_FreeGroups);
    DestroyAtomicStack(m_EmptyMagazines);
    for (AtomicQueue* q : {m_PendingQueue, m_MainThreadQueue})
    {
        q->~AtomicQueue();
        MemFree(q, kMemThread);
    }
    for (int i = 0; i < m_DequeCount.load(); ++i)
        if (m_Deques[i])
        {
            m_Deques[i]->~JobDeque();
            MemFree(m_Deques[i], kMemThread);
        }
    for (void* b : m_Allocations->blocks)
        MemFree(b, kMemThread);
    m_Allocations->~AllocationList();
    MemFree(m_Allocations, kMemThread);
}

void JobScheduler::Shutdown(int mode)
{
    if (m_ShutDown)
        return;
    m_ShutDown = true;
    m_QuitMode.store(mode);
    m_Wake.Release(m_WorkerCount);
    for (int i = 0; i < m_WorkerCount; ++i)
    {
        m_Workers[i].WaitForExit(true);
        m_Workers[i].~Thread();
    }
    if (m_Workers)
        MemFree(m_Workers, kMemThread);
    m_Workers = nullptr;
    m_WorkerCount = 0;
    DrainForShutdown();
}

// Nothing scheduled before shutdown stays incomplete: a thread waiting on its fence would
// otherwise wait forever. Runs on the shutting-down thread, after the workers have left.
void JobScheduler::DrainForShutdown()
{
    while (HelpWithOneJob() || ExecuteMainThreadJob())
    {
    }
}

void JobScheduler::SetWorkerPriority(int priority)
{
    for (int i = 0; i < m_WorkerCount; ++i)
        m_Workers[i].SetPriority(priority);
}

JobFence JobScheduler::GetDefaultDependency() const { return JobFence{m_DefaultGroup, m_DefaultVersion}; }

// [SECTION] Groups
JobGroup* JobScheduler::CreateGroup(int jobCount, const JobFence& dependency, int flags)
{
    JobGroup* g;
    ThreadFreeLists& lists = FreeLists();
    if (AtomicNode* node = TakeFree(lists.groups, m_FreeGroups, true))
    {
        g = static_cast<JobGroup*>(node->data[0]);
        g->node = node;
    }
    else
    {
        void* gp = MemAlloc(sizeof(JobGroup), 64, kMemThread, 0, "", __LINE__);
        void* np = MemAlloc(sizeof(AtomicNode), 16, kMemThread, 0, "", __LINE__);
        {
            Mutex::AutoLock lock(m_Allocations->lock);
            m_Allocations->blocks.push_back(gp);
            m_Allocations->blocks.push_back(np);
        }
        g = new (gp) JobGroup();
        g->head.Init();
        g->node = static_cast<AtomicNode*>(np);
        g->node->SetData(0, g);
    }
    g->taker = &lists;
    g->node->SetNext(nullptr);
    g->node->SetData(0, g);

    AtomicNode* first = nullptr;
    AtomicNode* last = nullptr;
    for (int i = 0; i < jobCount; ++i)
    {
        AtomicNode* j = jobCount == 1 ? &g->inlineJob.link : TakeFree(lists.jobs, m_FreeJobs, false);
        if (!j)
        {
            j = static_cast<AtomicNode*>(MemAlloc(sizeof(JobRecord), 16, kMemThread, 0, "", __LINE__));
            Mutex::AutoLock lock(m_Allocations->lock);
            m_Allocations->blocks.push_back(j);
        }
        j->SetNext(nullptr);
        j->SetData(0, nullptr);
        j->SetData(1, nullptr);
        j->SetData(2, g);
        AsJob(j)->index = 0;
        if (last)
            last->SetNext(j);
        else
            first = j;
        last = j;
    }
    // Nothing else can reach this version of the group until it is published through a stack
    // or queue, whose locked swap orders these stores: no full barrier for each. The tag stays
    // (the old version's complete tag is this one's filled tag), so no other thread's swap on
    // the head can succeed meanwhile.
    g->remaining.store(static_cast<uint32_t>(jobCount), std::memory_order_release);
    g->lastJob = last;
    g->completion = nullptr;
    g->completionData = nullptr;
    g->jobCount = jobCount;
    g->kind.store(0, std::memory_order_release);
    JobFence dep = dependency;
    if (dep.IsEmpty() && !(flags & kJobNoDefaultDependency) && m_DefaultGroup)
        dep = GetDefaultDependency();
    g->depGroup = dep.group;
    g->depVersion = dep.version;
    uint64_t tag = g->head.GetTag();
    g->fillTag.store(static_cast<uint32_t>(tag), std::memory_order_release);
    g->head.ResetUncontended(first, tag);
    return g;
}

void JobScheduler::FillJob(JobGroup* g, int i, JobFunc function, void* data, int index)
{
    AtomicNode* n = g->head.GetPointer();
    for (int k = 0; k < i; ++k)
        n = n->next;
    n->data[0] = reinterpret_cast<void*>(function);
    n->data[1] = data;
    AsJob(n)->index = index < 0 ? 0u : (kHeldBit | static_cast<uint32_t>(index));
}

void JobScheduler::FillForEach(JobGroup* g, JobForEachFunc function, void* data)
{
    uint32_t i = 0;
    for (AtomicNode* n = g->head.GetPointer(); n; n = n->next, ++i)
    {
        n->data[0] = reinterpret_cast<void*>(function);
        n->data[1] = data;
        AsJob(n)->index = kHeldBit | i;
    }
}

// One walk of the job list (filling job i by FillJob would walk i links for each).
void JobScheduler::FillBatch(JobGroup* g, const JobBatchEntry* entries)
{
    for (AtomicNode* n = g->head.GetPointer(); n; n = n->next, ++entries)
    {
        n->data[0] = reinterpret_cast<void*>(entries->function);
        n->data[1] = entries->data;
        AsJob(n)->index = 0;
    }
}

void JobScheduler::SetCompletion(JobGroup* g, JobCompletionFunc completion, void* data)
{
    g->completion = completion;
    g->completionData = data;
}

bool JobScheduler::IsGroupVersionComplete(const JobGroup* g, uint32_t version)
{
    if (!g)
        return true;
    uint32_t tag = static_cast<uint32_t>(g->head.GetTag());
    return tag != version - 2 && tag != version - 1;
}

void JobScheduler::RecycleGroup(JobGroup* g)
{
    ThreadFreeLists& lists = FreeLists();
    GiveFree(lists.groups, m_FreeGroups, g->node, g->taker == &lists);
}

// Drops a queue's or a batch's hold; the last holder recycles the group once its completion
// is published.
void JobScheduler::DropHold(JobGroup* g)
{
    uint32_t now = g->remaining.fetch_sub(kHeldBit) - kHeldBit;
    if (now != 0)
        return;
    uint32_t complete = g->fillTag.load() + 2;
    while (static_cast<uint32_t>(g->head.GetTag()) != complete)
        YieldThread();
    RecycleGroup(g);
}

void JobScheduler::PushJobs(AtomicNode* first, AtomicNode* last, int count)
{
    if (!first)
        return;
    // One job goes to the thread's own deque. A chain (the jobs of one group) stays one push
    // onto the shared stack, from which every worker takes its share. Without workers no one
    // would steal, and the shared stack is the cheaper of the two for its one user.
    if (first == last && m_WorkerCount > 0)
    {
        if (JobDeque* d = OwnDeque(); d && d->Push(first))
        {
            WakeWorkers(1);
            return;
        }
    }
    m_JobStack->PushList(first, last);
    WakeWorkers(count);
}

JobDeque* JobScheduler::OwnDeque()
{
    ThreadFreeLists& lists = FreeLists();
    if (lists.deque || lists.noDeque)
        return lists.deque;
    int index = m_DequeCount.load();
    do
    {
        if (index >= kMaxDeques)
        {
            lists.noDeque = true;
            return nullptr;
        }
    } while (!m_DequeCount.compare_exchange_weak(index, index + 1));
    void* p = MemAlloc(sizeof(JobDeque), 64, kMemThread, 0, "", __LINE__);
    JobDeque* d = new (p) JobDeque();
    // Thieves read the slot once the count covers it; until then they see null and skip it.
    __atomic_store_n(&m_Deques[index], d, __ATOMIC_RELEASE);
    lists.deque = d;
    return d;
}

AtomicNode* JobScheduler::StealJob()
{
    const int count = m_DequeCount.load(std::memory_order_acquire);
    if (count == 0)
        return nullptr;
    // Thieves start at different deques, so that they do not all queue on one top; each its
    // own count, as a shared one was a locked add on one line for every look of every thief.
    static thread_local uint32_t t_StealStart = 0;
    const int start = static_cast<int>(t_StealStart++ % static_cast<uint32_t>(count));
    JobDeque* own = FreeLists().deque;
    for (int k = 0; k < count; ++k)
    {
        int i = start + k;
        if (i >= count)
            i -= count;
        JobDeque* d = __atomic_load_n(&m_Deques[i], __ATOMIC_ACQUIRE);
        if (!d || d->IsEmpty())
            continue;
        AtomicNode* taken[JobDeque::kMaxSteal];
        const int n = d->Steal(taken);
        if (n == 0)
            continue;
        // The rest of the batch is this thread's now, and stays in reach of every other one.
        for (int j = 1; j < n; ++j)
            if (!own || !own->Push(taken[j]))
                m_JobStack->Push(taken[j]);
        if (n > 1)
            WakeWorkers(n - 1);
        return taken[0];
    }
    return nullptr;
}

AtomicNode* JobScheduler::TakeReadyJob()
{
    if (JobDeque* d = FreeLists().deque)
        if (AtomicNode* n = d->Pop())
            return n;
    if (AtomicNode* n = m_JobStack->Pop())
        return n;
    return StealJob();
}

bool JobScheduler::AnyDequeHasWork() const
{
    const int count = m_DequeCount.load(std::memory_order_acquire);
    for (int i = 0; i < count; ++i)
    {
        JobDeque* d = __atomic_load_n(&m_Deques[i], __ATOMIC_ACQUIRE);
        if (d && !d->IsEmpty())
            return true;
    }
    return false;
}

static int ChainLength(AtomicNode* first, AtomicNode** outLast)
{
    int n = 0;
    AtomicNode* last = nullptr;
    for (AtomicNode* p = first; p; p = p->GetNext())
    {
        last = p;
        ++n;
    }
    *outLast = last;
    return n;
}

// Jobs from first to last. Stops at last whatever its link says: a chain is only ours up to
// its own last job.
static int CountChain(AtomicNode* first, AtomicNode* last)
{
    int n = 1;
    for (AtomicNode* p = first; p != last; p = p->GetNext())
        ++n;
    return n;
}

void JobScheduler::DispatchThroughDependency(AtomicNode* first, AtomicNode* last, JobGroup* dep, uint32_t depVersion)
{
    for (;;)
    {
        // Main-thread groups keep their jobs until the main thread runs them; jobs that
        // depend on one wait for it when they execute.
        if (!IsRealDependency(dep) || dep->kind.load() == kJobKindMainThread)
            break;
        TaggedHead h = dep->head.Load();
        uint32_t tag = static_cast<uint32_t>(h.tag);
        if (tag == depVersion - 2)
        {
            AtomicNode* taken = h.pointer ? dep->head.CompareAndClear(static_cast<AtomicNode*>(h.pointer), h.tag) : nullptr;
            if (taken)
            {
                // The dependency was filled but not dispatched: we dispatch it, and wait on it.
                bool added = dep->head.AddIfTag(first, last, h.tag + 1);
                (void)added; // its jobs are in our hands, so it cannot have completed
                first = taken;
                last = dep->lastJob;
                JobGroup* next = dep->depGroup;
                depVersion = dep->depVersion;
                dep = next;
                continue;
            }
            if (dep->head.AddIfTag(first, last, h.tag + 1))
                return;
            break;
        }
        if (tag == depVersion - 1)
        {
            if (dep->head.AddIfTag(first, last, h.tag))
                return;
        }
        break;
    }
    PushJobs(first, last, CountChain(first, last));
}

JobFence JobScheduler::ScheduleGroup(JobGroup* g, int kind)
{
    if (g->jobCount == 0)
    {
        RecycleGroup(g);
        return JobFence();
    }
    uint32_t fill = g->fillTag.load();
    JobFence fence{g, fill + 2};
    g->kind.store(kind, std::memory_order_release);
    int count = g->jobCount;
    if (kind == kJobKindDispatchNow)
    {
        AtomicNode* first = g->head.GetPointer();
        AtomicNode* last = g->lastJob;
        JobGroup* dep = g->depGroup;
        uint32_t depVersion = g->depVersion;
        // Still unpublished: its fence is not handed out yet and its jobs are in our hands.
        g->head.ResetUncontended(nullptr, fill + 1);
        if (IsRealDependency(dep))
            DispatchThroughDependency(first, last, dep, depVersion);
        else
            PushJobs(first, last, count);
        return fence;
    }
    g->remaining.fetch_or(kHeldBit);
    if (kind == kJobKindMainThread)
    {
        m_MainThreadQueue->Enqueue(g->node);
        return fence;
    }
    m_PendingQueue->Enqueue(g->node);
    WakeWorkers(count);
    return fence;
}

void JobScheduler::EnqueueHeldGroups(JobGroup* first, JobGroup* last, int jobCount)
{
    m_PendingQueue->EnqueueList(first->node, last->node);
    WakeWorkers(jobCount);
}

// [SECTION] Execution
bool JobScheduler::ExecuteJob(JobRecord* job, uint32_t decrement)
{
    JobGroup* g = JobOwner(job);
    const ThreadFreeLists* taker = g->taker; // read while the group is still this version's
    if (IsRealDependency(g->depGroup) && !IsGroupVersionComplete(g->depGroup, g->depVersion))
        WaitForGroup(g->depGroup, g->depVersion, false);

    void* data = job->link.data[1];
    if (job->index & kHeldBit)
        reinterpret_cast<JobForEachFunc>(job->link.data[0])(data, job->index & ~kHeldBit);
    else
        reinterpret_cast<JobFunc>(job->link.data[0])(data);

    bool completed = false;
    uint32_t now = g->remaining.fetch_sub(decrement) - decrement;
    if ((now & ~kHeldBit) == 0)
    {
        if (g->completion)
            g->completion(g->completionData);
        AtomicNode* waiting = g->head.Exchange(g->fillTag.load() + 2);
        if (waiting)
        {
            AtomicNode* tail;
            int n = ChainLength(waiting, &tail);
            PushJobs(waiting, tail, n);
        }
        if (now == 0)
            RecycleGroup(g);
        completed = true;
    }
    if (job != &g->inlineJob) // g may be recycled by now; only its address is used
    {
        ThreadFreeLists& lists = FreeLists();
        GiveFree(lists.jobs, m_FreeJobs, &job->link, taker == &lists);
    }
    return completed;
}

// Takes one group from the pending queue and starts it; false when the queue is empty.
bool JobScheduler::TakePendingGroup()
{
    if (m_PendingQueue->IsEmpty())
        return false;
    m_BusyCount.fetch_add(1);
    AtomicNode* node = m_PendingQueue->Dequeue();
    if (!node)
    {
        m_BusyCount.fetch_sub(1);
        return false;
    }
    JobGroup* g = static_cast<JobGroup*>(node->data[0]);
    g->node = node;
    uint32_t fill = g->fillTag.load();
    TaggedHead h = g->head.Load();
    AtomicNode* first = nullptr;
    if (static_cast<uint32_t>(h.tag) == fill && h.pointer)
        first = g->head.CompareAndClear(static_cast<AtomicNode*>(h.pointer), h.tag);
    if (!first)
    {
        m_BusyCount.fetch_sub(1);
        DropHold(g);
        return true;
    }
    if (IsRealDependency(g->depGroup))
    {
        DispatchThroughDependency(first, g->lastJob, g->depGroup, g->depVersion);
        m_BusyCount.fetch_sub(1);
        DropHold(g);
        return true;
    }
    if (first->next)
        PushJobs(first->next, g->lastJob, g->jobCount - 1);
    m_BusyCount.fetch_sub(1);
    ExecuteJob(AsJob(first), kHeldBit | 1u);
    return true;
}

void* JobScheduler::WorkerEntry(void* self)
{
    static_cast<JobScheduler*>(self)->WorkerLoop();
    return nullptr;
}

// True when a worker that polls now would find something to do. Reads only, so idle workers
// polling it do not take the shared cache lines away from the scheduling thread.
bool JobScheduler::HasWork() const
{
    return !m_JobStack->IsEmpty() || !m_PendingQueue->IsEmpty() || m_BusyCount.load(std::memory_order_relaxed) != 0 ||
           m_QuitMode.load(std::memory_order_relaxed) != 0 || AnyDequeHasWork();
}

// Idle workers poll a while before sleeping, so that a stream of jobs finds one awake and its
// producer pays no semaphore signal per job; but only a few poll at a time, so that idle
// workers do not take the cores from the threads doing the work (the producer above all).
// A poller that finds work hands the polling on by waking a sleeper when it was the last one.
void JobScheduler::WorkerLoop()
{
    OwnDeque(); // jobs this worker's jobs schedule go to its own deque
    int64_t spinNanoseconds = kIdleSpinStartNanoseconds;
    while (m_QuitMode.load() != 1)
    {
        if (AtomicNode* j = TakeReadyJob())
        {
            // Producers count on pollers to take their jobs; a worker leaving more ready jobs
            // behind with no poller left wakes a sleeper for them (who does the same in turn).
            if (m_Spinning.load() == 0 && m_Wake.GetInFlight() == 0 && (!m_JobStack->IsEmpty() || AnyDequeHasWork()))
                m_Wake.Release(1);
            ExecuteJob(AsJob(j), 1);
            continue;
        }
        if (TakePendingGroup())
            continue;
        if (m_BusyCount.load() != 0)
        {
            YieldThread();
            continue;
        }
        if (m_QuitMode.load() == 2)
            break;
        bool polled = false;
        bool found = false;
        int was = 0;
        if (m_Spinning.load(std::memory_order_relaxed) < m_MaxSpinners)
        {
            m_Spinning.fetch_add(1);
            const int64_t until = MonotonicNanoseconds() + spinNanoseconds;
            for (int spin = 1; !found; ++spin)
            {
                __builtin_ia32_pause();
                found = HasWork();
                if (spin % kPollsPerClockRead == 0 && MonotonicNanoseconds() >= until)
                    break;
            }
            was = m_Spinning.fetch_sub(1);
            polled = true;
            spinNanoseconds = found ? std::min(spinNanoseconds * 2, kIdleSpinMaxNanoseconds)
                                    : std::max(spinNanoseconds / 2, kIdleSpinMinNanoseconds);
        }
        // Producers that saw this worker polling woke no one, perhaps for several jobs: look
        // once more after leaving the polling count (both sides order through the count), and
        // when going for work as the last poller, wake a sleeper to cover the rest.
        if (found || HasWork())
        {
            if (polled && was == 1)
                m_Wake.Release(1);
            continue;
        }
        m_Wake.Acquire();
    }
}

// Workers already woken and not yet running count as pollers: they will look for work first
// thing. Without them a stream of jobs, whose pollers leave the poll to run each job, woke a
// sleeper for nearly every job (a futex call on the producer's thread each) until the first
// woken one came round, tens of microseconds on a busy machine.
void JobScheduler::WakeWorkers(int jobs)
{
    // The jobs were published with a plain store (the deque) or a locked one (the stack): order
    // it before the loads below, as pollers order their leaving before their last look.
    std::atomic_thread_fence(std::memory_order_seq_cst);
    int wake = std::min(jobs, m_WorkerCount) - m_Spinning.load(std::memory_order_relaxed) - m_Wake.GetInFlight();
    if (wake > 0)
        m_Wake.Release(wake);
}

bool JobScheduler::ExecuteMainThreadJob()
{
    AtomicNode* node = m_MainThreadQueue->Dequeue();
    if (!node)
        return false;
    JobGroup* g = static_cast<JobGroup*>(node->data[0]);
    g->node = node;
    uint32_t fill = g->fillTag.load();
    AtomicNode* job = g->head.GetPointer();
    g->head.Reset(nullptr, fill);
    ExecuteJob(AsJob(job), kHeldBit | 1u);
    return true;
}

bool JobScheduler::HelpWithOneJob()
{
    if (AtomicNode* j = TakeReadyJob())
    {
        ExecuteJob(AsJob(j), 1);
        return true;
    }
    return TakePendingGroup();
}

void JobScheduler::WaitForGroup(JobGroup* g, uint32_t version, bool runMainThreadJobs)
{
    if (!g)
        return;
    // Mostly the group has run by now: one plain load of its tag, before anything that would
    // take its line from the worker that completed it (the head's 16-byte load is a locked swap).
    uint32_t tagNow = static_cast<uint32_t>(g->head.GetTag());
    if (tagNow != version - 2 && tagNow != version - 1)
        return;
    int kind = g->kind.load();
    if (kind != kJobKindMainThread && tagNow == version - 2)
    {
        TaggedHead h = g->head.Load();
        if (static_cast<uint32_t>(h.tag) == version - 2 && h.pointer)
        {
            // Filled but not yet dispatched: start it here.
            AtomicNode* first = g->head.CompareAndClear(static_cast<AtomicNode*>(h.pointer), h.tag);
            if (first)
            {
                if (IsRealDependency(g->depGroup))
                    DispatchThroughDependency(first, g->lastJob, g->depGroup, g->depVersion);
                else
                {
                    if (first->next)
                        PushJobs(first->next, g->lastJob, g->jobCount - 1);
                    ExecuteJob(AsJob(first), 1);
                }
            }
        }
    }
    bool mainThread = Thread::CurrentThreadIsMainThread();
    // What is left is mostly a job already running elsewhere, often for microseconds only:
    // poll a while before yielding, as a yield on a busy machine gives the core away for a
    // whole time slice.
    int idle = 0;
    while (!IsGroupVersionComplete(g, version))
    {
        if (mainThread && (kind == kJobKindMainThread || runMainThreadJobs) && ExecuteMainThreadJob())
            continue;
        if (HelpWithOneJob())
            idle = 0;
        else if (++idle < kWaitSpins)
            __builtin_ia32_pause();
        else
            YieldThread();
    }
}

// [SECTION] Batch dispatcher
void JobBatchDispatcher::ScheduleJob(JobFence& fence, JobFunc function, void* data, const JobFence& dependency)
{
    CompleteJobFence(fence);
    JobScheduler* s = JobScheduler::Get();
    if (!s)
    {
        function(data);
        return;
    }
    JobFence dep = dependency.IsEmpty() ? m_DefaultDependency : dependency;
    JobGroup* g = s->CreateGroup(1, dep, kJobNoDefaultDependency);
    s->FillJob(g, 0, function, data, -1);
    g->kind.store(kJobKindPending);
    g->remaining.fetch_or(kHeldBit);
    g->node->next = nullptr;
    if (m_Last)
        m_Last->node->next = g->node;
    else
        m_First = g;
    m_Last = g;
    fence = JobFence{g, g->fillTag.load() + 2};
    ++m_Pending;
    if (m_Threshold != -1 && m_Pending >= m_Threshold)
        KickJobs();
}

void JobBatchDispatcher::KickJobs()
{
    JobScheduler* s = JobScheduler::Get();
    if (s && m_First && m_Pending > 0)
        s->EnqueueHeldGroups(m_First, m_Last, m_Pending);
    m_Pending = 0;
    m_First = m_Last = nullptr;
}
