// Class library collections against their raw peers: List.Sort of 100,000 references (a stable
// merge sort through a collector-scanned scratch array) against std::sort and std::stable_sort
// on a plain pointer array of the same objects in the same order, with the same comparison; and
// LINQ-style OrderBy against sorting a std::vector of keys and indices.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "Platform/Vantix/VantixCollections.h"
#include "Platform/Vantix/VantixLinq.h"
#include "Platform/Vantix/VantixRuntime.h"

using namespace Vantix;

namespace CollectionsBench
{
struct Fare : System::Object
{
    VANTIX_OBJECT(Fare);
    VANTIX_FIELD(int32_t, amount) = 0;
};
} // namespace CollectionsBench
// Its own managed name: the dispatch benchmarks' Bench.Fare lives in the same program.
VANTIX_DEFINE(CollectionsBench::Fare, System::Object, "Assembly-CSharp.dll", "Bench", "SortedFare", kTypePublic) {}

namespace
{
using CollectionsBench::Fare;
constexpr int32_t kCount = 100000;

// The same pseudo-random amounts (many equal keys) for every run and every peer.
ListRef<Ref<Fare>> MakeFares()
{
    InitializeCore();
    AttachCurrentThread();
    ListRef<Ref<Fare>> l = New<List<Ref<Fare>>>(kCount);
    uint32_t x = 12345;
    for (int32_t i = 0; i < kCount; ++i)
    {
        x = x * 1664525u + 1013904223u;
        Ref<Fare> f = New<Fare>();
        f->amount = static_cast<int32_t>(x >> 16) % 50000;
        l->Add(f);
    }
    return l;
}
} // namespace

static void BM_ListSortReferences(benchmark::State& state)
{
    ListRef<Ref<Fare>> original = MakeFares();
    ListRef<Ref<Fare>> work = New<List<Ref<Fare>>>(kCount);
    for (auto _ : state)
    {
        state.PauseTiming();
        work->Clear();
        work->AddRange(original);
        state.ResumeTiming();
        work->Sort([](const Ref<Fare>& a, const Ref<Fare>& b) { return a->amount - b->amount; });
        benchmark::DoNotOptimize(work->At(0).Get());
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_ListSortReferences)->Unit(benchmark::kMillisecond);

// Peers: the same objects through plain pointers (not safe with a comparison that allocates).
static void BM_StdSortPointers(benchmark::State& state)
{
    ListRef<Ref<Fare>> original = MakeFares();
    std::vector<Fare*> base;
    for (const Ref<Fare>& f : *original)
        base.push_back(f.Get());
    std::vector<Fare*> work;
    for (auto _ : state)
    {
        state.PauseTiming();
        work = base;
        state.ResumeTiming();
        std::sort(work.begin(), work.end(), [](const Fare* a, const Fare* b) { return a->amount - b->amount < 0; });
        benchmark::DoNotOptimize(work[0]);
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_StdSortPointers)->Unit(benchmark::kMillisecond);

static void BM_StdStableSortPointers(benchmark::State& state)
{
    ListRef<Ref<Fare>> original = MakeFares();
    std::vector<Fare*> base;
    for (const Ref<Fare>& f : *original)
        base.push_back(f.Get());
    std::vector<Fare*> work;
    for (auto _ : state)
    {
        state.PauseTiming();
        work = base;
        state.ResumeTiming();
        std::stable_sort(work.begin(), work.end(), [](const Fare* a, const Fare* b) { return a->amount - b->amount < 0; });
        benchmark::DoNotOptimize(work[0]);
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_StdStableSortPointers)->Unit(benchmark::kMillisecond);

// OrderBy: keys computed once, a stable sort of indices, a new list.
static void BM_LinqOrderBy(benchmark::State& state)
{
    ListRef<Ref<Fare>> original = MakeFares();
    for (auto _ : state)
    {
        ListRef<Ref<Fare>> sorted = Linq::OrderBy(original, [](const Ref<Fare>& f) { return f->amount; });
        benchmark::DoNotOptimize(sorted.Get());
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_LinqOrderBy)->Unit(benchmark::kMillisecond);

static void BM_StdOrderByPeer(benchmark::State& state)
{
    ListRef<Ref<Fare>> original = MakeFares();
    for (auto _ : state)
    {
        std::vector<std::pair<int32_t, int32_t>> keys;
        keys.reserve(kCount);
        for (int32_t i = 0; i < kCount; ++i)
            keys.emplace_back(original->At(i)->amount, i);
        std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        std::vector<Fare*> sorted;
        sorted.reserve(kCount);
        for (const auto& k : keys)
            sorted.push_back(original->At(k.second).Get());
        benchmark::DoNotOptimize(sorted.data());
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_StdOrderByPeer)->Unit(benchmark::kMillisecond);
