// Threads allocating and freeing small blocks in one pooled heap the way the memory manager frees
// them (the owner look-up, then the owner's free), as the bootstrap heap serves every thread until
// the allocators are active. Arg: pools of other live blocks the heap holds (a program's heap
// grows to many). Peer: the C library's malloc and free, same sizes and order.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "Runtime/Core/Allocator/DynamicHeapAllocator.h"
#include "Runtime/Core/Allocator/LowLevelAllocator.h"

namespace
{
const int kBatch = 32;
const int kRing = 2048;
const size_t kPoolSize = 1 << 20;

typedef DynamicHeapAllocator<LowLevelAllocator> PooledHeap;

// The bootstrap heap's settings, holding blocks of 256 bytes that fill the pools asked for.
PooledHeap* MakeHeap(int pools)
{
    PooledHeap* heap = new PooledHeap(kPoolSize, 0, true, "bench");
    while (heap->GetPoolCount() < pools)
        heap->Allocate(256, 16);
    return heap;
}

PooledHeap& HeapWithPools(int pools)
{
    if (pools == 0)
    {
        static PooledHeap* s_Empty = MakeHeap(0);
        return *s_Empty;
    }
    static PooledHeap* s_Full = MakeHeap(64);
    return *s_Full;
}

size_t SizeAt(int i) { return 16 + static_cast<size_t>((i * 37) % 16) * 16; }
}

// Each thread keeps a ring of live blocks and replaces the oldest ones batch by batch, so that
// frees land in pools all over the heap's lists, as the frees of a running program do.
static void BM_PooledHeapFreeByOwner(benchmark::State& state)
{
    PooledHeap& heap = HeapWithPools(static_cast<int>(state.range(0)));
    std::vector<void*> ring(kRing);
    for (int i = 0; i < kRing; ++i)
        ring[i] = heap.Allocate(SizeAt(i), 16);
    int next = 0;
    for (auto _ : state)
    {
        for (int i = 0; i < kBatch; ++i, next = (next + 1) % kRing)
        {
            void* old = ring[next];
            if (heap.Contains(old))
                heap.Deallocate(old);
            ring[next] = heap.Allocate(SizeAt(next), 16);
        }
    }
    for (void* p : ring)
        heap.Deallocate(p);
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_PooledHeapFreeByOwner)->Arg(0)->Arg(64)->Threads(1)->Threads(4)->Threads(8)->UseRealTime();

static void BM_GlibcFreeThreads(benchmark::State& state)
{
    std::vector<void*> ring(kRing);
    for (int i = 0; i < kRing; ++i)
        ring[i] = malloc(SizeAt(i));
    int next = 0;
    for (auto _ : state)
    {
        for (int i = 0; i < kBatch; ++i, next = (next + 1) % kRing)
        {
            free(ring[next]);
            ring[next] = malloc(SizeAt(next));
        }
        benchmark::DoNotOptimize(ring.data());
    }
    for (void* p : ring)
        free(p);
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_GlibcFreeThreads)->Threads(1)->Threads(4)->Threads(8)->UseRealTime();
