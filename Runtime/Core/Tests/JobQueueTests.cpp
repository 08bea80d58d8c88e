#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "Runtime/Core/Jobs/JobQueue.h"

namespace
{
struct Record
{
    std::atomic<bool> release{false};
    std::atomic<bool> busy{false};
    std::vector<int> order;
    std::vector<std::string> threadNames;
    std::vector<std::thread::id> threads;
    JobQueue* queue = nullptr;
};

struct Step
{
    Record* record;
    int id;
};

void Note(Step& step)
{
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof(name));
    step.record->order.push_back(step.id);
    step.record->threadNames.push_back(name);
    step.record->threads.push_back(std::this_thread::get_id());
}

void NoJob(void*) {}

void RecordJob(void* data) { Note(*static_cast<Step*>(data)); }

void HoldJob(void* data)
{
    Step& step = *static_cast<Step*>(data);
    step.record->busy = true;
    while (!step.record->release)
        std::this_thread::yield();
    Note(step);
}

// A job that queues the next one: the queue takes jobs from its own worker too.
void ChainJob(void* data)
{
    Step& step = *static_cast<Step*>(data);
    Note(step);
    static Step next;
    next = Step{step.record, step.id + 1};
    EXPECT_TRUE(step.record->queue->ScheduleSingleJob(&RecordJob, &next));
}

// One worker takes the jobs in the order scheduled, named as asked; the shutdown joins it after
// its current job and runs what it left on the calling thread; later jobs are refused.
TEST(JobQueueTest, OneWorkerRunsJobsInOrderAndShutdownRunsTheRestOnTheCaller)
{
    Record record;
    JobQueue queue(1, -1, kJobNoDefaultDependency, "TestQueue", "Queue Worker");
    record.queue = &queue;
    queue.SetThreadPriority(1);
    EXPECT_STREQ(queue.GetName(), "TestQueue");
    EXPECT_EQ(queue.GetWorkerCount(), 1);

    Step chain{&record, 1};
    Step hold{&record, 3};
    Step left1{&record, 4};
    Step left2{&record, 5};
    ASSERT_TRUE(queue.ScheduleSingleJob(&ChainJob, &chain)); // runs 1, queues 2
    ASSERT_TRUE(queue.ScheduleSingleJob(&HoldJob, &hold));
    while (!record.busy)
        std::this_thread::yield();
    ASSERT_TRUE(queue.ScheduleSingleJob(&RecordJob, &left1));
    ASSERT_TRUE(queue.ScheduleSingleJob(&RecordJob, &left2));
    // Let the held job end only once the shutdown has told the worker to quit: until then a
    // probe (which does nothing) is still taken.
    std::thread releaser([&] {
        while (queue.ScheduleSingleJob(&NoJob, nullptr))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        record.release = true;
    });
    queue.Shutdown();
    releaser.join();
    EXPECT_TRUE(queue.IsShutDown());

    // 2 was queued by job 1, behind the held job: the worker ran 1 and 3, the caller the rest.
    ASSERT_EQ(record.order, (std::vector<int>{1, 3, 2, 4, 5}));
    for (int i = 0; i < 2; ++i)
    {
        EXPECT_EQ(record.threadNames[i], "Queue Worker") << i;
        EXPECT_NE(record.threads[i], std::this_thread::get_id()) << i;
    }
    for (int i = 2; i < 5; ++i)
        EXPECT_EQ(record.threads[i], std::this_thread::get_id()) << i;

    Step late{&record, 6};
    EXPECT_FALSE(queue.ScheduleSingleJob(&RecordJob, &late));
    queue.Shutdown(); // once only
    EXPECT_EQ(record.order.size(), 5u);
}
} // namespace
