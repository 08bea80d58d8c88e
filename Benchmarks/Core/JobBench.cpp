#include <benchmark/benchmark.h>
#include <tbb/blocked_range.h>
#include <tbb/global_control.h>
#include <tbb/parallel_for.h>
#include <tbb/task_group.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <memory>
#include <thread>
#include <vector>

#include "Runtime/Core/Jobs/JobScheduler.h"

namespace
{
void Empty(void*) {}

void ScheduleAndComplete(std::vector<JobFence>& fences)
{
    for (auto& f : fences)
        ScheduleJob(f, &Empty, nullptr);
    for (auto& f : fences)
        CompleteJobFence(f);
}

// Schedule and complete 100,000 empty jobs, one group each; the argument is the worker count.
// The scheduler's first 100,000 records are made in a round before the timed ones: a run of a
// few iterations otherwise measures the first touch of their pages (on this machine's virtual
// memory tens of microseconds a page) rather than scheduling. That first round is its own row.
void BM_Jobs_100kEmpty(benchmark::State& state)
{
    JobScheduler::Create(static_cast<int>(state.range(0)));
    std::vector<JobFence> fences(100000);
    ScheduleAndComplete(fences);
    for (auto _ : state)
        ScheduleAndComplete(fences);
    state.counters["workers"] = JobScheduler::Get()->GetWorkerThreadCount();
    JobScheduler::Destroy();
}
BENCHMARK(BM_Jobs_100kEmpty)->Arg(7)->Arg(3)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);

// Peer: the same stream through TBB, the nearest form it has: each empty task spawned one at a
// time from this thread into one task group, then the group awaited (TBB has no handle per task;
// the group's wait is one counter the tasks count down). Arg: worker threads, so TBB runs with
// one more (this thread) as its parallelism, like the engine's workers beside the calling thread.
void BM_Jobs_100kEmpty_Tbb(benchmark::State& state)
{
    tbb::global_control limit(tbb::global_control::max_allowed_parallelism, static_cast<size_t>(state.range(0) + 1));
    auto round = [] {
        tbb::task_group group;
        for (int i = 0; i < 100000; ++i)
            group.run([] {});
        group.wait();
    };
    round();
    for (auto _ : state)
        round();
}
BENCHMARK(BM_Jobs_100kEmpty_Tbb)->Arg(7)->Arg(3)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);

// Peer with the engine row's shape: each empty task in a task group of its own, all scheduled,
// then each group awaited, as each job has its own fence that the caller completes.
void BM_Jobs_100kEmpty_TbbGroupEach(benchmark::State& state)
{
    tbb::global_control limit(tbb::global_control::max_allowed_parallelism, static_cast<size_t>(state.range(0) + 1));
    std::vector<tbb::task_group> groups(100000);
    auto round = [&groups] {
        for (auto& g : groups)
            g.run([] {});
        for (auto& g : groups)
            g.wait();
    };
    round();
    for (auto _ : state)
        round();
}
BENCHMARK(BM_Jobs_100kEmpty_TbbGroupEach)->Arg(7)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);

// The same with a new scheduler each iteration, whose records are all made during the round.
void BM_Jobs_100kEmptyFirstRound(benchmark::State& state)
{
    std::vector<JobFence> fences(100000);
    for (auto _ : state)
    {
        JobScheduler::Create(static_cast<int>(state.range(0)));
        ScheduleAndComplete(fences);
        state.PauseTiming();
        JobScheduler::Destroy();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_Jobs_100kEmptyFirstRound)->Arg(7)->Unit(benchmark::kMillisecond)->UseRealTime();

// CPU time (ns) the job workers of this process have run so far, from the kernel's per-thread
// counts: the benchmark thread's own time and other libraries' threads stay out of it.
uint64_t WorkerCpuNanoseconds()
{
    uint64_t total = 0;
    DIR* dir = opendir("/proc/self/task");
    if (!dir)
        return 0;
    while (dirent* e = readdir(dir))
    {
        if (e->d_name[0] == '.')
            continue;
        char path[320];
        char name[32] = {};
        snprintf(path, sizeof(path), "/proc/self/task/%s/comm", e->d_name);
        if (FILE* f = fopen(path, "r"))
        {
            if (!fgets(name, sizeof(name), f))
                name[0] = 0;
            fclose(f);
        }
        if (strncmp(name, "Worker Thread", 13) != 0)
            continue;
        snprintf(path, sizeof(path), "/proc/self/task/%s/schedstat", e->d_name);
        if (FILE* f = fopen(path, "r"))
        {
            unsigned long long ns = 0;
            if (fscanf(f, "%llu", &ns) == 1)
                total += ns;
            fclose(f);
        }
    }
    closedir(dir);
    return total;
}

void SmallWork(void* data, unsigned index)
{
    // About a microsecond of arithmetic, so a burst is real work spread over the workers.
    float v = static_cast<float>(index);
    for (int i = 0; i < 400; ++i)
        v = v * 1.0001f + 0.5f;
    benchmark::DoNotOptimize(v);
    static_cast<std::atomic<int>*>(data)->fetch_add(1, std::memory_order_relaxed);
}

// A frame as the game's: a few bursts of jobs, each awaited, with the main thread busy elsewhere
// (here asleep) between them and after the last. Counts the CPU the workers burn a frame: with
// nothing to run they should cost next to nothing. Args: workers, gap between bursts in
// microseconds.
void BM_Jobs_IdleWorkersFrame(benchmark::State& state)
{
    JobScheduler::Create(static_cast<int>(state.range(0)));
    const auto gap = std::chrono::microseconds(state.range(1));
    const int kBursts = 8;
    const int kJobs = 16;
    std::atomic<int> ran{0};
    uint64_t cpuBefore = WorkerCpuNanoseconds();
    for (auto _ : state)
    {
        for (int b = 0; b < kBursts; ++b)
        {
            JobFence f;
            ScheduleJobForEach(f, &SmallWork, &ran, kJobs);
            CompleteJobFence(f);
            std::this_thread::sleep_for(gap);
        }
    }
    uint64_t cpu = WorkerCpuNanoseconds() - cpuBefore;
    state.counters["workerCpuUsPerFrame"] = static_cast<double>(cpu) * 1e-3 / static_cast<double>(state.iterations());
    state.counters["jobsPerFrame"] = static_cast<double>(ran.load()) / static_cast<double>(state.iterations());
    JobScheduler::Destroy();
}
BENCHMARK(BM_Jobs_IdleWorkersFrame)->Args({7, 1000})->Args({7, 200})->Args({3, 1000})->Unit(benchmark::kMillisecond)->UseRealTime();

const size_t kElements = 1000000;

struct ParallelData
{
    std::vector<float> values;
    JobRange ranges[kMaxJobRanges];
};

// Blocks of 8 so that the compiler vectorizes every caller's loop alike: a plain loop is only
// vectorized where the trip count is a known constant (the serial peer), which made the peers
// compare vector code against scalar code.
inline void Work(float* v, size_t begin, size_t end)
{
    float* p = v + begin;
    size_t n = end - begin;
    size_t blocked = n & ~size_t(7);
    for (size_t i = 0; i < blocked; i += 8)
        for (size_t k = 0; k < 8; ++k)
            p[i + k] = p[i + k] * 1.0001f + 0.5f;
    for (size_t i = blocked; i < n; ++i)
        p[i] = p[i] * 1.0001f + 0.5f;
}

void RangeJob(void* d, unsigned index)
{
    ParallelData* p = static_cast<ParallelData*>(d);
    Work(p->values.data(), p->ranges[index].start, p->ranges[index].start + p->ranges[index].count);
}

// Arg: workers (-1: one fewer than the usable processors); 3 workers and the calling thread
// are the 4 threads of the TBB row with Arg 4.
void BM_ParallelFor_1M_Jobs(benchmark::State& state)
{
    JobScheduler::Create(static_cast<int>(state.range(0)));
    ParallelData data;
    data.values.assign(kElements, 1.0f);
    int n = ConfigureJobRanges(data.ranges, kElements, 4096);
    for (auto _ : state)
    {
        JobFence f;
        ScheduleJobForEach(f, &RangeJob, &data, n);
        CompleteJobFence(f);
    }
    benchmark::DoNotOptimize(data.values.data());
    state.counters["ranges"] = n;
    JobScheduler::Destroy();
}
BENCHMARK(BM_ParallelFor_1M_Jobs)->Arg(-1)->Arg(3)->Unit(benchmark::kMicrosecond)->UseRealTime();

void WorkRange(void* d, size_t begin, size_t end) { Work(static_cast<float*>(d), begin, end); }

// The same work through the adaptive split: the light loop should stay at the serial loop's speed.
void BM_ParallelFor_1M_Adaptive(benchmark::State& state)
{
    JobScheduler::Create(static_cast<int>(state.range(0)));
    std::vector<float> values(kElements, 1.0f);
    for (auto _ : state)
        ParallelForRanges(&WorkRange, values.data(), kElements);
    benchmark::DoNotOptimize(values.data());
    JobScheduler::Destroy();
}
BENCHMARK(BM_ParallelFor_1M_Adaptive)->Arg(-1)->Arg(3)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Peer: a plain std::thread split, threads created per run as a naive parallel-for does.
void BM_ParallelFor_1M_StdThread(benchmark::State& state)
{
    std::vector<float> values(kElements, 1.0f);
    unsigned threads = std::max(1u, std::thread::hardware_concurrency());
    for (auto _ : state)
    {
        std::vector<std::thread> pool;
        size_t per = (kElements + threads - 1) / threads;
        for (unsigned t = 0; t < threads; ++t)
        {
            size_t b = t * per, e = std::min(kElements, b + per);
            pool.emplace_back([&values, b, e] { Work(values.data(), b, e); });
        }
        for (auto& t : pool)
            t.join();
    }
    benchmark::DoNotOptimize(values.data());
}
BENCHMARK(BM_ParallelFor_1M_StdThread)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Peer: TBB's parallel_for over the same work, its default partitioner and thread pool. Arg:
// threads allowed (0: TBB's default, every usable processor).
void BM_ParallelFor_1M_Tbb(benchmark::State& state)
{
    std::unique_ptr<tbb::global_control> limit;
    if (state.range(0) > 0)
        limit = std::make_unique<tbb::global_control>(tbb::global_control::max_allowed_parallelism, state.range(0));
    std::vector<float> values(kElements, 1.0f);
    for (auto _ : state)
        tbb::parallel_for(tbb::blocked_range<size_t>(0, kElements),
                          [&values](const tbb::blocked_range<size_t>& r) { Work(values.data(), r.begin(), r.end()); });
    benchmark::DoNotOptimize(values.data());
}
BENCHMARK(BM_ParallelFor_1M_Tbb)->Arg(0)->Arg(4)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_ParallelFor_1M_Serial(benchmark::State& state)
{
    std::vector<float> values(kElements, 1.0f);
    for (auto _ : state)
        Work(values.data(), 0, kElements);
    benchmark::DoNotOptimize(values.data());
}
BENCHMARK(BM_ParallelFor_1M_Serial)->Unit(benchmark::kMicrosecond)->UseRealTime();
}
