// Instance-id lookups (the two-copy map against std::unordered_map), its writes alone and with a
// reading thread, and world-matrix queries on a 10,000-node hierarchy.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <iterator>
#include <mutex>
#include <thread>
#include <random>
#include <unordered_map>
#include <vector>

#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/InstanceIDMap.h"
#include "Runtime/Objects/ObjectModule.h"
#include "Runtime/Objects/Transform.h"

namespace
{
constexpr int kObjects = 50000;

std::vector<InstanceID> LookupOrder()
{
    std::vector<InstanceID> ids;
    std::mt19937 rng(7);
    for (int i = 0; i < 4096; ++i)
        ids.push_back(-2 * (int)(rng() % kObjects) - 12);
    return ids;
}

// Arg 1: readers count on the writer's process-wide barrier; 0: readers fence themselves.
void BM_InstanceIDMapFind(benchmark::State& state)
{
    InstanceIDMap::SetProcessWideBarrier(state.range(0) != 0);
    InstanceIDMap map;
    for (int i = 0; i < kObjects; ++i)
        map.Insert(-2 * i - 12, reinterpret_cast<Object*>((intptr_t)(i + 1) * 16));
    std::vector<InstanceID> ids = LookupOrder();
    size_t k = 0;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(map.Find(ids[k]));
        k = (k + 1) & 4095;
    }
    InstanceIDMap::SetProcessWideBarrier(true);
}
BENCHMARK(BM_InstanceIDMapFind)->Arg(1)->Arg(0);

void BM_UnorderedMapFind(benchmark::State& state)
{
    std::unordered_map<InstanceID, Object*> map;
    map.reserve(InstanceIDMap::kInitialBuckets);
    for (int i = 0; i < kObjects; ++i)
        map[-2 * i - 12] = reinterpret_cast<Object*>((intptr_t)(i + 1) * 16);
    std::vector<InstanceID> ids = LookupOrder();
    size_t k = 0;
    for (auto _ : state)
    {
        auto it = map.find(ids[k]);
        benchmark::DoNotOptimize(it == map.end() ? nullptr : it->second);
        k = (k + 1) & 4095;
    }
}
BENCHMARK(BM_UnorderedMapFind);

void BM_InstanceIDMapInsertErase(benchmark::State& state)
{
    InstanceIDMap map;
    int id = 2;
    for (auto _ : state)
    {
        map.Insert(id, reinterpret_cast<Object*>(16));
        map.Erase(id);
        id += 2;
    }
}
BENCHMARK(BM_InstanceIDMapInsertErase);

// The same writes on the main thread while a job thread reads the map too: 0 has it asleep
// between reads, 1 has it looking ids up the whole time. Job threads fence their own reads, so
// the writer needs no barrier; it waits for the reader to leave the old copy.
void BM_InstanceIDMapInsertEraseWithReader(benchmark::State& state)
{
    InstanceIDMap map;
    for (int i = 0; i < kObjects; ++i)
        map.Insert(-2 * i - 12, reinterpret_cast<Object*>((intptr_t)(i + 1) * 16));
    const bool busy = state.range(0) != 0;
    std::atomic<bool> stop{false};
    std::atomic<int64_t> reads{0};
    std::mutex m;
    std::condition_variable wake;
    std::thread reader([&] {
        const std::vector<InstanceID> ids = LookupOrder();
        size_t k = 0;
        while (!stop.load(std::memory_order_relaxed))
        {
            benchmark::DoNotOptimize(map.Find(ids[k]));
            k = (k + 1) & 4095;
            reads.fetch_add(1, std::memory_order_relaxed);
            if (!busy)
            {
                std::unique_lock<std::mutex> lock(m);
                wake.wait(lock, [&] { return stop.load(); });
            }
        }
    });
    while (reads.load() == 0)
        std::this_thread::yield();
    int id = 2;
    for (auto _ : state)
    {
        map.Insert(id, reinterpret_cast<Object*>(16));
        map.Erase(id);
        id += 2;
    }
    {
        std::lock_guard<std::mutex> lock(m);
        stop = true;
    }
    wake.notify_all();
    reader.join();
    state.counters["reads"] = double(reads.load());
}
BENCHMARK(BM_InstanceIDMapInsertEraseWithReader)->Arg(0)->Arg(1);

// A loading thread inserts and erases (256 pairs an iteration, its time only) while the main
// thread looks ids up the whole time: the main thread reads without its fence, so every flip
// of this writer makes the running threads pass a barrier.
void BM_InstanceIDMapLoaderWritesWhileMainReads(benchmark::State& state)
{
    InstanceIDMap map;
    for (int i = 0; i < kObjects; ++i)
        map.Insert(-2 * i - 12, reinterpret_cast<Object*>((intptr_t)(i + 1) * 16));
    const std::vector<InstanceID> ids = LookupOrder();
    benchmark::DoNotOptimize(map.Find(ids[0])); // the main thread joins the readers
    constexpr int kPairs = 256;
    std::atomic<int> go{0}; // 1 run a round, 2 quit
    std::atomic<bool> finished{false};
    double seconds = 0;
    std::thread loader([&] {
        int id = 2;
        for (;;)
        {
            int g;
            while ((g = go.load(std::memory_order_acquire)) == 0)
                std::this_thread::yield();
            if (g == 2)
                return;
            go.store(0, std::memory_order_relaxed);
            const auto start = std::chrono::steady_clock::now();
            for (int i = 0; i < kPairs; ++i, id += 2)
            {
                map.Insert(id, reinterpret_cast<Object*>(16));
                map.Erase(id);
            }
            seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            finished.store(true, std::memory_order_release);
        }
    });
    size_t k = 0;
    int64_t reads = 0;
    for (auto _ : state)
    {
        finished.store(false, std::memory_order_relaxed);
        go.store(1, std::memory_order_release);
        while (!finished.load(std::memory_order_acquire))
        {
            benchmark::DoNotOptimize(map.Find(ids[k]));
            k = (k + 1) & 4095;
            ++reads;
        }
        state.SetIterationTime(seconds);
    }
    go.store(2, std::memory_order_release);
    loader.join();
    state.SetItemsProcessed(state.iterations() * kPairs);
    state.counters["mainReads"] = double(reads);
}
BENCHMARK(BM_InstanceIDMapLoaderWritesWhileMainReads)->UseManualTime();

// A balanced-ish hierarchy: every node gets up to 4 children, 10,000 nodes.
struct Hierarchy
{
    std::vector<Transform*> nodes;
    Hierarchy()
    {
        static bool s_Registered = false;
        if (!s_Registered)
        {
            ClassRegistry::StaticInitialize();
            QueueObjectModelClassRegistrations();
            ClassRegistry::RegisterAllQueued();
            s_Registered = true;
        }
        for (int i = 0; i < 10000; ++i)
        {
            Transform* t = static_cast<Transform*>(ClassRegistry::CreateObject(4, 0, kMemBaseObject, 0));
            t->SetDefaultValues();
            t->SetLocalPositionDeferred(Vector3f(0.1f * i, 1, 0));
            t->SetLocalRotationDeferred(EulerToQuaternion(Vector3f(0.01f * (i % 5), 0.2f, 0)));
            if (i > 0)
            {
                Transform* parent = nodes[(size_t)(i - 1) / 4];
                parent->GetChildrenInternal().push_back(t);
                t->SetParentInternal(parent);
            }
            nodes.push_back(t);
        }
    }
};

void BM_WorldMatrixCached(benchmark::State& state)
{
    static Hierarchy h;
    Matrix4x4f m;
    size_t k = 0;
    for (auto _ : state)
    {
        h.nodes[k]->GetLocalToWorldMatrix(m);
        benchmark::DoNotOptimize(m);
        k = (k + 1) % h.nodes.size();
    }
}
BENCHMARK(BM_WorldMatrixCached);

// Every query after an invalidation of the whole hierarchy: the cache walk rebuilds chains.
void BM_WorldMatrixAfterRootChange(benchmark::State& state)
{
    static Hierarchy h;
    Matrix4x4f m;
    for (auto _ : state)
    {
        h.nodes[0]->InvalidateCachesRecursive();
        for (Transform* t : h.nodes)
            t->GetLocalToWorldMatrix(m);
        benchmark::DoNotOptimize(m);
    }
    state.SetItemsProcessed(state.iterations() * (int64_t)h.nodes.size());
}
BENCHMARK(BM_WorldMatrixAfterRootChange);

// Moving the root announces the move down the hierarchy. /1: every world matrix is read back
// after each move, so every transform has a cached matrix to drop (the whole tree is walked);
// /0: nothing is read, as for a subtree nobody looks at between moves.
void BM_AnnounceRootMove(benchmark::State& state)
{
    static Hierarchy h;
    const bool readBack = state.range(0) != 0;
    Matrix4x4f m;
    float x = 0;
    for (auto _ : state)
    {
        x += 1.0f;
        h.nodes[0]->SetLocalPosition(Vector3f(x, 0, 0));
        if (readBack)
            for (Transform* t : h.nodes)
                t->GetLocalToWorldMatrix(m);
        benchmark::DoNotOptimize(m);
    }
    state.SetItemsProcessed(state.iterations() * (int64_t)h.nodes.size());
}
BENCHMARK(BM_AnnounceRootMove)->Arg(0)->Arg(1);

void BM_GetPositionLeaf(benchmark::State& state)
{
    static Hierarchy h;
    for (auto _ : state)
        benchmark::DoNotOptimize(h.nodes.back()->GetPosition());
}
BENCHMARK(BM_GetPositionLeaf);
}
