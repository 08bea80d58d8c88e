#include <algorithm>
#include <atomic>
#include <chrono>
#include <sched.h>

#include "Runtime/Core/Jobs/JobScheduler.h"

// The calling thread measures the work as it goes: it runs doubling slices until a few
// microseconds have passed, and only then decides how many workers the rest is worth. Waking a
// worker and moving the data to its cache costs microseconds, so a helper is only started for
// work that takes several times that. Everyone then claims chunks from one counter; a helper
// that starts late finds the chunks already taken and leaves at once.
namespace
{
const double kProbeSeconds = 2e-6;
// Remaining work each helper must have to be worth waking.
const double kSecondsPerHelper = 20e-6;
// A claimed chunk: long enough that the shared counter is not contended, short enough that
// the last chunks balance out.
const double kChunkSeconds = 3e-6;
const size_t kChunksPerThread = 4;

// Three lines: what every claim reads, written once; the helper counts, written as helpers come
// and go; the claim counter. Sharing the first line with either of the others made each claim
// of every thread wait for the line another thread had just written.
struct SharedRange
{
    JobRangeFunc function;
    void* data;
    size_t count;
    size_t chunk;
    alignas(64) std::atomic<int> helpersToStart; // not yet scheduled
    std::atomic<int> helpersOut;                 // scheduled and not yet done with this record
    alignas(64) std::atomic<size_t> next;
};

void RunChunks(SharedRange& r)
{
    for (;;)
    {
        size_t begin = r.next.fetch_add(r.chunk, std::memory_order_relaxed);
        if (begin >= r.count)
            return;
        r.function(r.data, begin, std::min(r.count, begin + r.chunk));
    }
}

void HelperJob(void* data);

// Helpers start one another: the calling thread pays for one wake-up and gets on with the
// work, and each helper that arrives while chunks remain wakes the next.
void StartHelper(SharedRange& r)
{
    int left = r.helpersToStart.load(std::memory_order_relaxed);
    do
    {
        if (left <= 0)
            return;
    } while (!r.helpersToStart.compare_exchange_weak(left, left - 1, std::memory_order_relaxed));
    r.helpersOut.fetch_add(1, std::memory_order_relaxed);
    JobFence fence; // not kept: the group is recycled when it has run, and helpersOut is awaited
    ScheduleJob(fence, &HelperJob, &r);
}

void HelperJob(void* data)
{
    SharedRange& r = *static_cast<SharedRange*>(data);
    if (r.next.load(std::memory_order_relaxed) < r.count)
        StartHelper(r);
    RunChunks(r);
    r.helpersOut.fetch_sub(1, std::memory_order_release); // the last touch of r
}

double SecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}
}

void ParallelForRanges(JobRangeFunc function, void* data, size_t count)
{
    if (count == 0)
        return;
    JobScheduler* s = JobScheduler::Get();
    int workers = s ? s->GetWorkerThreadCount() : 0;
    if (workers == 0)
    {
        function(data, 0, count);
        return;
    }

    auto start = std::chrono::steady_clock::now();
    size_t done = 0;
    size_t slice = 16;
    double elapsed = 0;
    while (done < count)
    {
        size_t end = done + std::min(slice, count - done);
        function(data, done, end);
        done = end;
        elapsed = SecondsSince(start);
        if (elapsed >= kProbeSeconds)
            break;
        slice *= 2;
    }
    if (done == count)
        return;

    size_t left = count - done;
    double perItem = elapsed / static_cast<double>(done);
    double leftSeconds = perItem * static_cast<double>(left);
    int helpers = static_cast<int>(std::min<double>(workers, leftSeconds / kSecondsPerHelper));
    if (helpers <= 0)
    {
        function(data, done, count);
        return;
    }
    size_t chunk = perItem > 0 ? static_cast<size_t>(kChunkSeconds / perItem) : left;
    size_t balanced = (left + (helpers + 1) * kChunksPerThread - 1) / ((helpers + 1) * kChunksPerThread);
    chunk = std::clamp<size_t>(chunk, 1, std::max<size_t>(balanced, 1));

    SharedRange shared{function, data, count, chunk, {helpers}, {0}, {done}};
    StartHelper(shared);
    RunChunks(shared);
    // What is left is chunks in flight on helpers, or a helper still queued: run jobs
    // meanwhile (that may be the queued helper itself), else poll, yielding after a while.
    int idle = 0;
    while (shared.helpersOut.load(std::memory_order_acquire) != 0)
    {
        if (HelpWithOneJob())
            idle = 0;
        else if (++idle < 512)
            __builtin_ia32_pause();
        else
            sched_yield();
    }
}
