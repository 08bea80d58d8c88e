#include <benchmark/benchmark.h>
#include <cstdlib>

#include "Runtime/Core/Memory/MemoryManager.h"

static void BM_MemAllocFree(benchmark::State& state)
{
    const size_t size = static_cast<size_t>(state.range(0));
    for (auto _ : state)
    {
        void* p = MemAlloc(size, 16, kMemDefault, 0, __FILE__, __LINE__);
        benchmark::DoNotOptimize(p);
        MemFree(p, kMemDefault);
    }
}
BENCHMARK(BM_MemAllocFree)->RangeMultiplier(2)->Range(16, 256);

static void BM_GlibcMallocFree(benchmark::State& state)
{
    const size_t size = static_cast<size_t>(state.range(0));
    for (auto _ : state)
    {
        void* p = malloc(size);
        benchmark::DoNotOptimize(p);
        free(p);
    }
}
BENCHMARK(BM_GlibcMallocFree)->RangeMultiplier(2)->Range(16, 256);
