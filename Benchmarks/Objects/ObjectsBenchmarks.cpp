// Instance-id lookups (the two-copy map against std::unordered_map) and world-matrix queries on
// a 10,000-node hierarchy.
#include <benchmark/benchmark.h>

#include <iterator>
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

void BM_InstanceIDMapFind(benchmark::State& state)
{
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
}
BENCHMARK(BM_InstanceIDMapFind);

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

void BM_GetPositionLeaf(benchmark::State& state)
{
    static Hierarchy h;
    for (auto _ : state)
        benchmark::DoNotOptimize(h.nodes.back()->GetPosition());
}
BENCHMARK(BM_GetPositionLeaf);
}
