/*
 * Times allocate-and-free pairs through the engine's labelled allocator and new/delete, beside the
 * same patterns through the C library and a mimalloc loaded at run time. Engine rows call
 * EnsureMemory before their loop, which keeps initialisation out of the timing. Mimalloc rows go
 * through MimallocOrSkip first, because the wrappers call pointers that stay null when the library
 * is absent. Blocks pass through DoNotOptimize between allocation and free, so the compiler cannot
 * drop the pair.
 */
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <cstdlib>
#include <thread>
#include <vector>

#include "Runtime/Core/Memory/MemoryManager.h"

// The engine runs with its allocators active; so do these benchmarks.
static void EnsureMemory()
{
    // A function-local static is initialised once even when several threads arrive together; the
    // others wait for it to finish. The rows with Threads(4) depend on this, as each of their
    // threads calls EnsureMemory.
    static bool initialised = [] {
        InitializeMemory();
        return true;
    }();
    (void)initialised;
}

static void BM_MemAllocFree(benchmark::State& state)
{
    EnsureMemory();
    const size_t size = static_cast<size_t>(state.range(0));
    for (auto _ : state)
    {
        // Alignment is 16 for every size, and the free below names the same label as the
        // allocation.
        void* p = MemAlloc(size, 16, kMemDefault, 0, __FILE__, __LINE__);
        benchmark::DoNotOptimize(p);
        MemFree(p, kMemDefault);
    }
}
// Doubles from 16 up to 256: sizes 16, 32, 64, 128 and 256.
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

// Second peer: mimalloc, loaded with its symbols kept private (linked, or loaded into the global
// scope, its malloc would replace the C library's for the whole process) and called by name.
namespace
{
// Holds mimalloc's two entry points. Both stay null if the library cannot be opened, and either is
// null if its symbol is not found, so Loaded checks the two together. The library is kept open
// because the pointers lead into its code.
struct Mimalloc
{
    void* (*malloc)(size_t) = nullptr;
    void (*free)(void*) = nullptr;
    Mimalloc()
    {
        // RTLD_NOW binds the library's symbols here, so no lazy binding falls inside a timed loop.
        void* lib = dlopen("libmimalloc.so.2", RTLD_NOW | RTLD_LOCAL);
        if (lib == nullptr)
            return;
        malloc = reinterpret_cast<void* (*)(size_t)>(dlsym(lib, "mi_malloc"));
        free = reinterpret_cast<void (*)(void*)>(dlsym(lib, "mi_free"));
    }
    bool Loaded() const { return malloc != nullptr && free != nullptr; }
};
const Mimalloc& GetMimalloc()
{
    // The library is opened on the first call only; a failed load is remembered too, and every
    // mimalloc row then skips.
    static const Mimalloc s_Mimalloc;
    return s_Mimalloc;
}
bool MimallocOrSkip(benchmark::State& state)
{
    // SkipWithError marks the run as failed but does not leave the benchmark function, so the
    // caller must return when this gives false.
    if (GetMimalloc().Loaded())
        return true;
    state.SkipWithError("libmimalloc.so.2 not found (tools/bootstrap bench)");
    return false;
}
// Each call fetches the static object and then calls through a pointer, a small cost that the
// mimalloc rows include and the malloc rows do not.
void* mi_malloc(size_t size) { return GetMimalloc().malloc(size); }
void mi_free(void* p) { GetMimalloc().free(p); }
}

static void BM_MimallocFree(benchmark::State& state)
{
    if (!MimallocOrSkip(state))
        return;
    const size_t size = static_cast<size_t>(state.range(0));
    for (auto _ : state)
    {
        void* p = mi_malloc(size);
        benchmark::DoNotOptimize(p);
        mi_free(p);
    }
}
BENCHMARK(BM_MimallocFree)->RangeMultiplier(2)->Range(16, 256);

// 64 live blocks per round, freed in allocation order: closer to real use than one block.
static void BM_MemAllocFreeBatch(benchmark::State& state)
{
    EnsureMemory();
    const size_t size = static_cast<size_t>(state.range(0));
    void* blocks[64];
    for (auto _ : state)
    {
        // Taken by reference so that the new pointers land in the array; the freeing loop only
        // needs copies.
        for (void*& p : blocks)
            p = MemAlloc(size, 16, kMemDefault, 0, __FILE__, __LINE__);
        benchmark::DoNotOptimize(blocks);
        for (void* p : blocks)
            MemFree(p, kMemDefault);
    }
    // One item is one block allocated and freed, so 1000 iterations count as 64000 items.
    state.SetItemsProcessed(state.iterations() * 64);
}
BENCHMARK(BM_MemAllocFreeBatch)->Arg(16)->Arg(64)->Arg(256);

static void BM_GlibcMallocFreeBatch(benchmark::State& state)
{
    const size_t size = static_cast<size_t>(state.range(0));
    void* blocks[64];
    for (auto _ : state)
    {
        for (void*& p : blocks)
            p = malloc(size);
        benchmark::DoNotOptimize(blocks);
        for (void* p : blocks)
            free(p);
    }
    state.SetItemsProcessed(state.iterations() * 64);
}
BENCHMARK(BM_GlibcMallocFreeBatch)->Arg(16)->Arg(64)->Arg(256);

static void BM_MimallocFreeBatch(benchmark::State& state)
{
    if (!MimallocOrSkip(state))
        return;
    const size_t size = static_cast<size_t>(state.range(0));
    void* blocks[64];
    for (auto _ : state)
    {
        for (void*& p : blocks)
            p = mi_malloc(size);
        benchmark::DoNotOptimize(blocks);
        for (void* p : blocks)
            mi_free(p);
    }
    state.SetItemsProcessed(state.iterations() * 64);
}
BENCHMARK(BM_MimallocFreeBatch)->Arg(16)->Arg(64)->Arg(256);

static void BM_NewDelete(benchmark::State& state)
{
    EnsureMemory();
    for (auto _ : state)
    {
        // Eight 4-byte ints make 32 bytes, the size of the labelled block in the mixed row below.
        int* p = new int[8];
        benchmark::DoNotOptimize(p);
        delete[] p;
    }
}
BENCHMARK(BM_NewDelete);

// new and a labelled block in turn, as engine code mixes them: two small-block heaps, one thread.
static void BM_NewDeleteWithLabelled(benchmark::State& state)
{
    EnsureMemory();
    for (auto _ : state)
    {
        int* p = new int[8];
        void* q = MemAlloc(32, 16, kMemDefault, 0, __FILE__, __LINE__);
        benchmark::DoNotOptimize(p);
        benchmark::DoNotOptimize(q);
        delete[] p;
        MemFree(q, kMemDefault);
    }
}
BENCHMARK(BM_NewDeleteWithLabelled);

static void BM_GlibcMallocFreeTwo(benchmark::State& state)
{
    for (auto _ : state)
    {
        // Two 32-byte blocks freed in allocation order, matching the sizes and order of the mixed
        // row above.
        void* p = malloc(32);
        void* q = malloc(32);
        benchmark::DoNotOptimize(p);
        benchmark::DoNotOptimize(q);
        free(p);
        free(q);
    }
}
BENCHMARK(BM_GlibcMallocFreeTwo);

static void BM_TempAllocStack(benchmark::State& state)
{
    EnsureMemory();
    const size_t size = static_cast<size_t>(state.range(0));
    for (auto _ : state)
    {
        void* a = MemAlloc(size, 16, kMemTempAlloc, 0, __FILE__, __LINE__);
        void* b = MemAlloc(size, 16, kMemTempAlloc, 0, __FILE__, __LINE__);
        benchmark::DoNotOptimize(a);
        benchmark::DoNotOptimize(b);
        // Freed in reverse order, so each free releases the newer of the blocks still live.
        MemFree(b, kMemTempAlloc);
        MemFree(a, kMemTempAlloc);
    }
    state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(BM_TempAllocStack)->Arg(64)->Arg(1024)->Arg(16384);

static void BM_TempJobAlloc(benchmark::State& state)
{
    EnsureMemory();
    for (auto _ : state)
    {
        void* p = MemAlloc(128, 16, kMemTempJobAlloc, 0, __FILE__, __LINE__);
        benchmark::DoNotOptimize(p);
        MemFree(p, kMemTempJobAlloc);
    }
}
// With Threads(4) the whole function runs on four threads at once, each holding one block at a
// time, so the row shows what sharing the allocator costs.
BENCHMARK(BM_TempJobAlloc)->Threads(1)->Threads(4);

static void BM_MemAllocFreeThreads(benchmark::State& state)
{
    EnsureMemory();
    for (auto _ : state)
    {
        void* p = MemAlloc(64, 16, kMemDefault, 0, __FILE__, __LINE__);
        benchmark::DoNotOptimize(p);
        MemFree(p, kMemDefault);
    }
}
BENCHMARK(BM_MemAllocFreeThreads)->Threads(1)->Threads(4);
