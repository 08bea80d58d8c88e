// 1,000 small resources by path through the resource manager: the case-folded path lookup, the
// object resolution and the dependency walk. The objects are live (no file reads: the persistent
// manager is not behind the loading interfaces in this build).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "Benchmarks/Loading/LoadingBenchSupport.h"
#include "Runtime/Loading/LoadingModule.h"
#include "Runtime/Loading/PreloadData.h"
#include "Runtime/Loading/ResourceManager.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/ObjectModule.h"

namespace
{
// Both benchmarks share one set of objects, built on first use. Each object is stored under a
// lower-case path and asked for with capitals, so a lookup finds it only through case folding.
// Each object after the first also names its predecessor as a dependency, so a walk from the last
// one passes through the whole set.
constexpr int kResources = 1000;

struct Resources
{
    ResourceManager* manager = nullptr;
    std::vector<std::string> queries;

    Resources()
    {
        RegisterLoadingBenchClasses();
        manager = static_cast<ResourceManager*>(ClassRegistry::CreateObject(ResourceManager::kClassID, 0, kMemBaseObject, 0));
        std::vector<ResourceManager_Dependency> records;
        InstanceID previous = 0;
        for (int i = 0; i < kResources; ++i)
        {
            Object* o = ClassRegistry::CreateObject(PreloadData::kClassID, 0, kMemBaseObject, 0);
            char path[64];
            // For i = 21 the stored path is textures/level01/item0021 and the query kept below is
            // Textures/Level01/Item0021.
            snprintf(path, sizeof(path), "textures/level%02d/item%04d", i % 20, i);
            manager->AddResource(path, PPtr<Object>(o->GetInstanceID()));
            snprintf(path, sizeof(path), "Textures/Level%02d/Item%04d", i % 20, i);
            queries.push_back(path);
            // The first object has no predecessor and gets no record, so 1,000 objects make 999
            // records.
            if (previous != 0)
            {
                ResourceManager_Dependency r;
                r.m_Object = PPtr<Object>(o->GetInstanceID());
                r.m_Dependencies.push_back(PPtr<Object>(previous));
                records.push_back(r);
            }
            previous = o->GetInstanceID();
        }
        manager->SetDependentAssets(records);
    }
};

Resources& Shared()
{
    static Resources r;
    return r;
}

void BM_Load1000ResourcesByPath(benchmark::State& state)
{
    Resources& r = Shared();
    for (auto _ : state)
    {
        // FindAll gives a range, since one path may hold several objects; each that resolves to a
        // live object counts once.
        int found = 0;
        for (const std::string& q : r.queries)
        {
            ResourceManager::Range range = r.manager->FindAll(q);
            for (auto it = range.first; it != range.second; ++it)
                found += Object::FindOrLoadByInstanceID(it->second.GetInstanceID()) != nullptr;
        }
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(state.iterations() * kResources);
}
BENCHMARK(BM_Load1000ResourcesByPath);

void BM_CollectDependencies(benchmark::State& state)
{
    Resources& r = Shared();
    // The last resource needs every earlier one (a chain of 1,000).
    const InstanceID last = r.manager->FindAll(r.queries.back()).first->second.GetInstanceID();
    // One list serves all iterations, so it must be emptied before each walk or the results of the
    // last would still be in it.
    dynamic_array<InstanceID> list(kMemTempAlloc);
    for (auto _ : state)
    {
        list.clear();
        r.manager->CollectDependencies(last, list);
        benchmark::DoNotOptimize(list.data());
    }
    // One walk counts as 1,000 items, which makes the rate a figure per resource in the chain.
    state.SetItemsProcessed(state.iterations() * kResources);
}
BENCHMARK(BM_CollectDependencies);
}
