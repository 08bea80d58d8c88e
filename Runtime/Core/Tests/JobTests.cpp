#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <cstdint>
#include <algorithm>
#include <iterator>
#include <mutex>
#include <sched.h>
#include <set>
#include <vector>

#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Core/Jobs/JobScheduler.h"

namespace
{
class JobTest : public ::testing::TestWithParam<int>
{
protected:
    void SetUp() override { JobScheduler::Create(GetParam()); }
    void TearDown() override { JobScheduler::Destroy(); }
};

// Three dependent stages over arrays, each reading what the one before wrote: a stage that runs
// before its dependency has finished (or runs twice, or loses an element) changes the hash.
struct Work
{
    std::vector<uint64_t> values; // written by A
    std::vector<uint64_t> mixed;  // written by B from A's values
    std::atomic<uint64_t> sum{0}; // C's weighted sum of B's output
    std::atomic<int> completions{0};
};

void StageA(void* d, unsigned i) { static_cast<Work*>(d)->values[i] = (i + 1) * 0x9E3779B97F4A7C15ull; }
void StageB(void* d, unsigned i)
{
    Work* w = static_cast<Work*>(d);
    // Reads a neighbour: needs all of A done.
    w->mixed[i] = w->values[i] ^ (w->values[(i + 1) % w->values.size()] >> 7);
}
void StageC(void* d, unsigned i)
{
    Work* w = static_cast<Work*>(d);
    const uint64_t x = w->mixed[i] * 0xBF58476D1CE4E5B9ull;
    w->sum.fetch_add(x ^ (x >> 31));
}
void OnDone(void* d) { static_cast<Work*>(d)->completions.fetch_add(1); }

typedef void (*Stage)(void*, unsigned);

// The stages one after the other on this thread, in the given order.
uint64_t RunSerial(int n, const Stage (&order)[3])
{
    Work w;
    w.values.assign(n, 0);
    w.mixed.assign(n, 0);
    for (Stage stage : order)
        for (int i = 0; i < n; ++i)
            stage(&w, static_cast<unsigned>(i));
    return w.sum.load();
}

uint64_t RunPipeline(int n, int flags)
{
    Work w;
    w.values.assign(n, 0);
    w.mixed.assign(n, 0);
    JobFence a, b, c;
    ScheduleJobForEach(a, &StageA, &w, n, &OnDone, flags);
    ScheduleJobForEachDepends(b, &StageB, &w, n, a, &OnDone, flags);
    ScheduleJobForEachDepends(c, &StageC, &w, n, b, &OnDone, flags);
    CompleteJobFence(c);
    CompleteJobFence(b);
    CompleteJobFence(a);
    EXPECT_EQ(w.completions.load(), 3);
    return w.sum.load();
}

TEST(JobPipeline, StagesGiveAnotherHashInAnyOtherOrder)
{
    const Stage right[3] = {&StageA, &StageB, &StageC};
    const Stage wrongOrders[][3] = {{&StageB, &StageA, &StageC}, {&StageA, &StageC, &StageB}, {&StageC, &StageA, &StageB}};
    const uint64_t reference = RunSerial(5000, right);
    for (const auto& order : wrongOrders)
        EXPECT_NE(RunSerial(5000, order), reference);
}

TEST_P(JobTest, SameWorkSameHashForEveryWorkerCountAndKind)
{
    const Stage right[3] = {&StageA, &StageB, &StageC};
    const uint64_t reference = RunSerial(5000, right);
    for (int kind : {kJobKindDispatchNow, kJobKindPending})
        EXPECT_EQ(RunPipeline(5000, kind), reference) << "kind " << kind;
}

struct Chain
{
    std::vector<int> order;
    std::atomic<int> step{0};
    std::atomic<int> bad{0};
};
struct Link
{
    Chain* chain;
    int index;
};
void RunLink(void* d)
{
    Link* l = static_cast<Link*>(d);
    if (l->chain->step.fetch_add(1) != l->index)
        l->chain->bad.fetch_add(1);
}

TEST_P(JobTest, DependencyChainsRunInOrderEvenWhenTheDependencyWasOnlyQueued)
{
    for (int round = 0; round < 50; ++round)
    {
        Chain chain;
        const int kLinks = 20;
        std::vector<Link> links(kLinks);
        std::vector<JobFence> fences(kLinks);
        for (int i = 0; i < kLinks; ++i)
        {
            links[i] = Link{&chain, i};
            // Alternate: queued (filled, not dispatched) and dispatched groups.
            int flags = (i % 2) ? kJobKindDispatchNow : kJobKindPending;
            if (i == 0)
                ScheduleJob(fences[i], &RunLink, &links[i], flags);
            else
                ScheduleJobDepends(fences[i], &RunLink, &links[i], fences[i - 1], flags);
        }
        CompleteJobFence(fences[kLinks - 1]);
        for (auto& f : fences)
        {
            CompleteJobFence(f);
            CompleteJobFence(f); // twice: returns at once
        }
        ASSERT_EQ(chain.step.load(), kLinks);
        ASSERT_EQ(chain.bad.load(), 0);
    }
}

std::atomic<int> g_Ran{0};
void Count(void*) { g_Ran.fetch_add(1); }
void CountIndex(void*, unsigned) { g_Ran.fetch_add(1); }

TEST_P(JobTest, BatchesEmptyForEachAndMainThreadGroups)
{
    g_Ran = 0;
    JobFence f;
    JobBatchEntry entries[3] = {{&Count, nullptr}, {&Count, nullptr}, {&Count, nullptr}};
    ScheduleJobsBatch(f, entries, 3);
    CompleteJobFence(f);
    EXPECT_EQ(g_Ran.load(), 3);

    ScheduleJobForEach(f, &CountIndex, nullptr, 0);
    EXPECT_TRUE(f.IsEmpty());
    EXPECT_TRUE(IsFenceDone(f));
    CompleteJobFence(f);

    // Main-thread groups run only on the main thread: here or while it waits.
    ScheduleJob(f, &Count, nullptr, kJobKindMainThread);
    EXPECT_FALSE(IsFenceDone(f));
    EXPECT_TRUE(ExecuteOneMainThreadJob());
    EXPECT_TRUE(IsFenceDone(f));
    EXPECT_FALSE(ExecuteOneMainThreadJob());
    ScheduleJob(f, &Count, nullptr, kJobKindMainThread);
    CompleteJobFence(f);
    EXPECT_EQ(g_Ran.load(), 5);
}

TEST_P(JobTest, BatchDispatcherAndFenceGroupComplete)
{
    g_Ran = 0;
    std::vector<JobFence> fences(10);
    {
        JobBatchDispatcher dispatcher(0, -1);
        for (auto& f : fences)
            dispatcher.ScheduleJob(f, &Count, nullptr);
        // Completing one before the kick dispatches it from the waiter.
        CompleteJobFence(fences[3]);
    } // destruction kicks the rest
    for (auto& f : fences)
        CompleteJobFence(f);
    EXPECT_EQ(g_Ran.load(), 10);

    g_Ran = 0;
    JobFenceGroup group;
    BeginFenceGroup(group, 3);
    for (int i = 0; i < 3; ++i)
        AddFenceGroupJob(group, &CountIndex, nullptr, 100, JobFence());
    EndFenceGroup(group);
    CompleteJobFence(group.fence);
    EXPECT_EQ(g_Ran.load(), 300);
}

TEST_P(JobTest, ShutdownCompletesWorkStillQueued)
{
    g_Ran = 0;
    std::vector<JobFence> fences(50);
    for (auto& f : fences)
        ScheduleJobForEach(f, &CountIndex, nullptr, 10, nullptr, kJobKindPending);
    JobScheduler::Destroy(); // joins the workers, then finishes what they left
    EXPECT_EQ(g_Ran.load(), 500);
    JobScheduler::Create(GetParam());
}

// A process held to some cores gets one worker fewer than those cores, not one per core of the
// machine: more workers than cores only queue for them.
// Workers free the records the scheduling thread took: those must come back to it, or every
// round of the same load makes new ones.
TEST_P(JobTest, RecordsFreedOnAnyThreadAreReusedRoundAfterRound)
{
    std::vector<JobFence> fences(2000);
    std::vector<JobFence> groups(200);
    std::atomic<int> runs{0};
    auto round = [&]() {
        for (JobFence& f : fences)
            ScheduleJob(f, [](void* d) { static_cast<std::atomic<int>*>(d)->fetch_add(1); }, &runs);
        for (JobFence& f : groups)
            ScheduleJobForEach(f, [](void* d, unsigned) { static_cast<std::atomic<int>*>(d)->fetch_add(1); }, &runs, 4);
        for (JobFence& f : fences)
            CompleteJobFence(f);
        for (JobFence& f : groups)
            CompleteJobFence(f);
    };
    for (int i = 0; i < 20; ++i)
        round();
    EXPECT_EQ(runs.load(), 20 * (2000 + 200 * 4));
    // At most one round in flight at once (two blocks a group, one a job record; magazines
    // on top): records kept away from the thread that takes them grow by that every round.
    const size_t oneRound = 2 * (fences.size() + groups.size()) + 4 * groups.size();
    EXPECT_LE(JobScheduler::Get()->GetRecordBlockCount(), 2 * oneRound);
}

TEST(JobSchedulerCreate, WorkerCountFollowsTheCoresTheProcessMayUse)
{
    JobScheduler::Destroy();
    cpu_set_t saved;
    ASSERT_EQ(sched_getaffinity(0, sizeof(saved), &saved), 0);
    if (CPU_COUNT(&saved) < 2)
        GTEST_SKIP() << "needs two cores";
    cpu_set_t two;
    CPU_ZERO(&two);
    for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < 2; ++cpu)
        if (CPU_ISSET(cpu, &saved))
        {
            CPU_SET(cpu, &two);
            ++taken;
        }
    ASSERT_EQ(sched_setaffinity(0, sizeof(two), &two), 0);
    JobScheduler::Create();
    const int held = JobScheduler::Get()->GetWorkerThreadCount();
    JobScheduler::Destroy();
    ASSERT_EQ(sched_setaffinity(0, sizeof(saved), &saved), 0);
    JobScheduler::Create();
    const int free = JobScheduler::Get()->GetWorkerThreadCount();
    JobScheduler::Destroy();
    EXPECT_EQ(held, 1);
    EXPECT_EQ(free, std::min(CPU_COUNT(&saved) - 1, 128));
}

// Workers that went to sleep between bursts must be woken: the fence is only polled, so the
// scheduling thread never runs the job itself.
TEST_P(JobTest, SleepingWorkersWakeForNewJobs)
{
    if (GetParam() == 0)
        GTEST_SKIP() << "no workers to wake";
    g_Ran = 0;
    for (int round = 0; round < 5; ++round)
    {
        // Idle workers poll only briefly: every one of them falls asleep, then wakes.
        const auto asleepBy = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (JobScheduler::Get()->GetSleepingWorkerCount() < GetParam() && std::chrono::steady_clock::now() < asleepBy)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_EQ(JobScheduler::Get()->GetSleepingWorkerCount(), GetParam()) << "round " << round;
        JobFence f;
        ScheduleJobForEach(f, &CountIndex, nullptr, 3);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!IsFenceDone(f) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        ASSERT_TRUE(IsFenceDone(f)) << "round " << round;
        CompleteJobFence(f);
    }
    EXPECT_EQ(g_Ran.load(), 15);
}

// Jobs scheduled one at a time must spread over the workers even while only a few poll for
// work: each job waits until all have started, so jobs run one after another never finish.
struct Rendezvous
{
    int parties;
    std::atomic<int> arrived{0};
    std::atomic<int> met{0};
};

void MeetAll(void* d)
{
    Rendezvous* r = static_cast<Rendezvous*>(d);
    r->arrived.fetch_add(1);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (r->arrived.load() < r->parties && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    if (r->arrived.load() >= r->parties)
        r->met.fetch_add(1);
}

TEST_P(JobTest, JobsScheduledOneByOneRunSideBySide)
{
    const int workers = GetParam();
    if (workers < 2)
        GTEST_SKIP() << "needs several workers";
    for (int round = 0; round < 3; ++round)
    {
        if (round == 1)
            std::this_thread::sleep_for(std::chrono::milliseconds(20)); // every worker asleep
        Rendezvous r;
        r.parties = workers;
        std::vector<JobFence> fences(workers);
        for (auto& f : fences)
            ScheduleJob(f, &MeetAll, &r);
        // Polled, not completed: a waiting thread would run the jobs itself.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        for (auto& f : fences)
            while (!IsFenceDone(f) && std::chrono::steady_clock::now() < deadline)
                std::this_thread::yield();
        for (auto& f : fences)
            CompleteJobFence(f);
        EXPECT_EQ(r.met.load(), workers) << "round " << round;
    }
}

// Every index exactly once, from well-formed ranges, whatever the split; heavy items are
// shared with the workers.
struct RangeVisits
{
    std::vector<std::atomic<uint8_t>> visits;
    std::atomic<int> badRanges{0};
    std::chrono::microseconds perItem{0};
    std::mutex lock;
    std::set<std::thread::id> threads;
};

void VisitRange(void* d, size_t begin, size_t end)
{
    RangeVisits* v = static_cast<RangeVisits*>(d);
    if (begin >= end || end > v->visits.size())
        v->badRanges.fetch_add(1);
    for (size_t i = begin; i < end && i < v->visits.size(); ++i)
    {
        v->visits[i].fetch_add(1, std::memory_order_relaxed);
        if (v->perItem.count() > 0)
        {
            const auto until = std::chrono::steady_clock::now() + v->perItem;
            while (std::chrono::steady_clock::now() < until)
            {
            }
        }
    }
    std::lock_guard<std::mutex> hold(v->lock);
    v->threads.insert(std::this_thread::get_id());
}

TEST_P(JobTest, ParallelForRangesVisitsEveryIndexOnce)
{
    const struct
    {
        size_t count;
        int microsecondsPerItem;
    } cases[] = {{0, 0}, {1, 0}, {17, 0}, {100000, 0}, {3000000, 0}, {1, 300}, {1000, 50}};
    for (const auto& c : cases)
    {
        RangeVisits v;
        v.visits = std::vector<std::atomic<uint8_t>>(c.count);
        v.perItem = std::chrono::microseconds(c.microsecondsPerItem);
        ParallelForRanges(&VisitRange, &v, c.count);
        EXPECT_EQ(v.badRanges.load(), 0) << c.count;
        size_t wrong = 0;
        for (auto& x : v.visits)
            wrong += x.load() != 1;
        EXPECT_EQ(wrong, 0u) << c.count << " items";
        if (c.microsecondsPerItem * c.count >= 50000 && GetParam() > 0)
        {
            EXPECT_GT(v.threads.size(), 1u) << "50 ms of work stayed on one thread";
        }
    }
}

// Single jobs go to the scheduling thread's deque, from which thieves take up to eight at
// once while the owner takes its newest back as it waits: here the owner waits from the
// newest fence down, so its pops meet the thieves' batches near the top all the time. A job
// taken by both sides runs twice; one lost leaves its fence waiting.
void CountVisit(void* data) { static_cast<std::atomic<int>*>(data)->fetch_add(1, std::memory_order_relaxed); }

TEST_P(JobTest, SingleJobsRunOnceWhileThievesTakeBatches)
{
    // Short rounds: the two ends meet once a round.
    const int kJobs = 24;
    std::vector<std::atomic<int>> runs(kJobs);
    std::vector<JobFence> fences(kJobs);
    for (int round = 0; round < 20000; ++round)
    {
        for (auto& r : runs)
            r.store(0, std::memory_order_relaxed);
        for (int i = 0; i < kJobs; ++i)
            ScheduleJob(fences[size_t(i)], &CountVisit, &runs[size_t(i)]);
        for (int i = kJobs - 1; i >= 0; --i)
            CompleteJobFence(fences[size_t(i)]);
        int wrong = 0;
        for (auto& r : runs)
            wrong += r.load() != 1;
        ASSERT_EQ(wrong, 0) << "round " << round;
    }
}

INSTANTIATE_TEST_SUITE_P(Workers, JobTest, ::testing::Values(0, 1, 4));

TEST(JobRangesTest, ConfigureJobRangesSplitsByWorkers)
{
    JobScheduler::Create(3);
    JobRange r[kMaxJobRanges];
    ASSERT_EQ(ConfigureJobRanges(r, 100, 10), 8);
    EXPECT_EQ(r[0].count, 13u);
    EXPECT_EQ(r[7].start, 91u);
    EXPECT_EQ(r[7].count, 9u);
    EXPECT_EQ(r[7].total, 8u);
    EXPECT_EQ(ConfigureJobRanges(r, 0, 10), 0);
    EXPECT_EQ(ConfigureJobRanges(r, 5, 0), 5); // minimum 0 treated as 1
    JobScheduler::Destroy();
    ASSERT_EQ(ConfigureJobRanges(r, 100, 10), 1);
    EXPECT_EQ(r[0].count, 100u);
}

TEST(JobRangesTest, BlockPackerFillsBlocksAcrossBatches)
{
    JobBlock blocks[4];
    JobBlockPacker packer;
    InitJobBlockPacker(packer, blocks, 4, 10);
    dynamic_array<JobRange, 8> ranges;
    dynamic_array<int, 4> batches;
    JobBlockAddResult r;
    ASSERT_TRUE(AddToJobBlocks(packer, 7, ranges, batches, r));
    EXPECT_EQ(r.firstRange, 0u);
    EXPECT_EQ(r.rangeCount, 1u);
    ASSERT_TRUE(AddToJobBlocks(packer, 15, ranges, batches, r)); // 3 in block 0, 10 in block 1, 2 in block 2
    EXPECT_EQ(r.firstRange, 1u);
    EXPECT_EQ(r.rangeCount, 3u);
    EXPECT_EQ(blocks[0].rangeCount, 2u);
    EXPECT_EQ(blocks[1].firstRange, 2u);
    EXPECT_EQ(ranges[1].count, 3u);
    EXPECT_EQ(ranges[3].count, 2u);
    EXPECT_EQ(batches[3], 1);
    // Out of block storage: refused, not written past the caller's array.
    EXPECT_FALSE(AddToJobBlocks(packer, 100, ranges, batches, r));
}
}
