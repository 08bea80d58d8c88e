/*
 * Exercises the worker pool from both ends: jobs that run on its threads, and callbacks that wait
 * in a list until RunMainThreadCallbacks is called. Constructing a BackgroundWorkers starts it,
 * Stop finishes the queued jobs before it returns, and Start can then bring it up again with a
 * chosen or default size. Jobs and callbacks take a plain function and a void pointer, so the
 * tests pass their logs through that pointer or through a global. Anything handed over that way
 * must stay alive until the pool has finished with it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <pthread.h>
#include <sched.h>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Runtime/Core/Threads/Thread.h"
#include "Runtime/Loading/BackgroundWorkers.h"

namespace
{
// Shared by all workers at once: the run count is atomic, while the set of names needs the mutex.
struct JobLog
{
    std::atomic<int> runs{0};
    std::mutex mutex;
    std::set<std::string> threadNames;
    std::vector<int> order;
};

void CountingJob(void* data)
{
    JobLog* log = static_cast<JobLog*>(data);
    // The buffer is zeroed, so it holds a valid string even if the name can't be read.
    char name[32] = {};
    pthread_getname_np(pthread_self(), name, sizeof(name));
    {
        std::lock_guard<std::mutex> lock(log->mutex);
        log->threadNames.insert(name);
    }
    Thread::Sleep(0.0005); // keeps jobs queued while Stop is called
    // Raised last, after the sleep, so the count covers finished jobs and not merely started ones.
    log->runs.fetch_add(1);
}

TEST(BackgroundWorkers, StopRunsEveryQueuedJobOnTheNamedWorkersThenSchedulingIsANoOp)
{
    JobLog log;
    BackgroundWorkers workers; // the constructor starts the pool
    ASSERT_TRUE(workers.IsStarted());
    EXPECT_GE(workers.GetWorkerCount(), 1);
    for (int i = 0; i < 200; ++i)
        workers.ScheduleJob(&CountingJob, &log);
    // Returns only when the queue is empty and the running jobs are done, which is why the count
    // can be compared with exactly 200 straight away.
    workers.Stop();
    EXPECT_EQ(log.runs.load(), 200);
    // The kernel keeps 15 characters of "BackgroundWorker".
    EXPECT_EQ(log.threadNames, std::set<std::string>{"BackgroundWorke"});

    EXPECT_FALSE(workers.IsStarted());
    workers.ScheduleJob(&CountingJob, &log);
    EXPECT_EQ(log.runs.load(), 200);
}

// Another thread keeps scheduling while the pool stops: every job lands in the live queue (and
// runs) or is dropped, none is pushed into the freed queue, and nothing runs once Stop returned.
TEST(BackgroundWorkers, SchedulingFromAnotherThreadWhileStoppingIsSafe)
{
    for (int round = 0; round < 20; ++round)
    {
        JobLog log;
        // Raised after each call made inside the loop; the one extra call after Stop is left out
        // on purpose, since it must not run.
        std::atomic<int> attempts{0};
        std::atomic<bool> stopped{false};
        BackgroundWorkers workers;
        std::thread scheduler([&] {
            while (!stopped.load())
            {
                workers.ScheduleJob(&CountingJob, &log);
                ++attempts;
            }
            workers.ScheduleJob(&CountingJob, &log); // after Stop: dropped
        });
        // Lets 20 calls go through first, so that Stop meets a queue that is in use.
        while (attempts.load() < 20)
            std::this_thread::yield();
        workers.Stop();
        const int ranAtStop = log.runs.load();
        stopped = true;
        scheduler.join();
        EXPECT_FALSE(workers.IsStarted());
        EXPECT_EQ(workers.GetWorkerCount(), 0);
        EXPECT_GE(ranAtStop, 1);
        // Compared after the join, when the attempts are final. A job can run before the scheduler
        // has counted it, so an earlier comparison could fail for no reason.
        EXPECT_LE(ranAtStop, attempts.load());
        EXPECT_EQ(log.runs.load(), ranAtStop) << "a job ran after Stop returned";
    }
}

TEST(BackgroundWorkers, StartOnAStartedPoolReturnsFalseAndKeepsItsWorkers)
{
    BackgroundWorkers workers;
    // The pool is already running at its default size, so it has to be stopped before Start(3) can
    // choose another.
    workers.Stop();
    ASSERT_TRUE(workers.Start(3));
    EXPECT_FALSE(workers.Start(5));
    EXPECT_EQ(workers.GetWorkerCount(), 3);
}

struct CallbackLog
{
    BackgroundWorkers* workers;
    std::vector<int> order;
};
// The callbacks get a null data pointer and find their log here, so it must be set before the
// first run and stay valid through the last.
CallbackLog* s_CallbackLog = nullptr;

void RecordOne(void*) { s_CallbackLog->order.push_back(1); }
void RecordTwo(void*) { s_CallbackLog->order.push_back(2); }
void RecordThreeAndQueueFour(void*)
{
    s_CallbackLog->order.push_back(3);
    // Adds to the list while that list is being run. The new callback must wait for the next run,
    // or one that re-adds itself would never let the run end.
    s_CallbackLog->workers->AddMainThreadCallback([](void*) { s_CallbackLog->order.push_back(4); }, nullptr);
}

TEST(BackgroundWorkers, MainThreadCallbacksRunInOrderOnceAndCallbacksAddedByACallbackWaitAFrame)
{
    BackgroundWorkers workers;
    CallbackLog log{&workers, {}};
    s_CallbackLog = &log;
    workers.AddMainThreadCallback(&RecordOne, nullptr);
    workers.AddMainThreadCallback(&RecordTwo, nullptr);
    workers.AddMainThreadCallback(&RecordThreeAndQueueFour, nullptr);

    workers.RunMainThreadCallbacks();
    EXPECT_EQ(log.order, (std::vector<int>{1, 2, 3}));
    workers.RunMainThreadCallbacks();
    EXPECT_EQ(log.order, (std::vector<int>{1, 2, 3, 4}));
    workers.RunMainThreadCallbacks();
    EXPECT_EQ(log.order.size(), 4u);

    // A stopped pool drains nothing.
    workers.AddMainThreadCallback(&RecordOne, nullptr);
    workers.Stop();
    workers.RunMainThreadCallbacks();
    EXPECT_EQ(log.order.size(), 4u);
    s_CallbackLog = nullptr;
}

// A job hands its result to the main thread, as the cache lookup does.
struct Handoff
{
    BackgroundWorkers* workers;
    // The only field touched by both threads while the job is running, hence atomic. The delivery
    // flags are plain because they are written and read on the main thread.
    std::atomic<bool> queued{false};
    bool delivered = false;
    bool deliveredOnMainThread = false;
    pthread_t mainThread{};
};

void HandoffDelivered(void* data)
{
    Handoff* h = static_cast<Handoff*>(data);
    h->delivered = true;
    h->deliveredOnMainThread = pthread_equal(pthread_self(), h->mainThread) != 0;
}

void HandoffJob(void* data)
{
    Handoff* h = static_cast<Handoff*>(data);
    h->workers->AddMainThreadCallback(&HandoffDelivered, h);
    // Set after the callback is in the list, so once the main thread sees it, the next run is sure
    // to find the callback.
    h->queued.store(true);
}

TEST(BackgroundWorkers, ProcessWidePoolDeliversJobResultsThroughTheMainThreadList)
{
    BackgroundWorkers& workers = GetBackgroundWorkers();
    EXPECT_EQ(&workers, &GetBackgroundWorkers());
    Handoff h{&workers};
    h.mainThread = pthread_self();
    workers.ScheduleJob(&HandoffJob, &h);
    while (!h.queued.load())
        Thread::YieldProcessor();
    // The job has finished queueing, but nothing is delivered until the main thread runs the list
    // itself.
    EXPECT_FALSE(h.delivered);
    workers.RunMainThreadCallbacks();
    EXPECT_TRUE(h.delivered);
    EXPECT_TRUE(h.deliveredOnMainThread);
    DestroyBackgroundWorkers();
}
}

// The default pool has one worker per processor the process may run on, not per core of the
// machine: held to one core, it starts one worker.
TEST(BackgroundWorkers, DefaultPoolFollowsTheCoresTheProcessMayUse)
{
    cpu_set_t saved;
    ASSERT_EQ(sched_getaffinity(0, sizeof(saved), &saved), 0);
    // With a single core the full and the restricted pool would both have one worker, and the test
    // would show nothing.
    if (CPU_COUNT(&saved) < 2)
        GTEST_SKIP() << "needs two cores";
    cpu_set_t one;
    CPU_ZERO(&one);
    // Takes the lowest core already allowed instead of core 0, which may be outside the set this
    // process has been given.
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &saved))
        {
            CPU_SET(cpu, &one);
            break;
        }
    BackgroundWorkers workers;
    // The default size is capped: 8 usable cores give 8 workers, 300 would give 256.
    EXPECT_EQ(workers.GetWorkerCount(), std::min(CPU_COUNT(&saved), 256));
    workers.Stop();
    ASSERT_EQ(sched_setaffinity(0, sizeof(one), &one), 0);
    const bool started = workers.Start();
    // Restores the mask before the result of Start is checked, so a failed start can't leave the
    // later tests held to one core.
    ASSERT_EQ(sched_setaffinity(0, sizeof(saved), &saved), 0);
    ASSERT_TRUE(started);
    EXPECT_EQ(workers.GetWorkerCount(), 1);
}
