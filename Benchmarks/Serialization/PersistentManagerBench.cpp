// Loading a serialized file of 100,000 small objects (50,000 game objects, each with a transform)
// through the persistent manager, beside a plain read and copy of the same bytes.
#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "Runtime/Core/Memory/MemoryManager.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/GameManager.h"
#include "Runtime/Objects/MessageHandler.h"
#include "Runtime/Objects/ObjectModule.h"
#include "Runtime/Objects/Transform.h"
#include "Runtime/Serialization/PersistentManager.h"
#include "tools/ContentBuilder/Writer/SerializedFileWriter.h"

namespace
{
// The scene file is generated once, on first use, through the real object model and the serialized
// file writer, and is removed again when the program exits. Both benchmarks work on that one file
// and report the same item and byte counts, so their rates can be set side by side. The load
// benchmark creates a persistent manager in each iteration, loads the file, then destroys the
// loaded objects and the manager so that the next load starts from nothing.
const int kGameObjects = 50000;

// Runs its body once. The order matters: memory first, then the class registry, then queueing the
// classes, and only then registering what was queued. CreateObject depends on all of it.
void EnsureObjectModel()
{
    static bool s_Built = false;
    if (s_Built)
        return;
    // The player runs with its allocators active (the general heap, not the start-up fallback).
    InitializeMemory();
    ClassRegistry::StaticInitialize();
    QueueObjectModelClassRegistrations();
    RegisterQueuedObjectModelClasses();
    s_Built = true;
}

// References of the file being written: object -> its path id in the same file.
struct WriteMapper : PersistentReferenceMapper
{
    std::map<InstanceID, int64_t> pathOf;
    // Only writing goes through this mapper, so the way back from file to instance is a stub.
    int32_t FileAndPathIDToInstanceID(int32_t, int64_t) override { return 0; }
    PPtrIDs InstanceIDToFileAndPathID(int32_t id) override
    {
        PPtrIDs ids;
        auto it = pathOf.find(id);
        // An object that was not entered in pathOf keeps the default ids.
        if (it != pathOf.end())
            ids.pathID = it->second;
        return ids;
    }
};

struct SceneFile
{
    std::string path;
    size_t size = 0;
    SceneFile()
    {
        EnsureObjectModel();
        // A writable array, because mkdtemp replaces the X characters in place; path is therefore
        // built after the call.
        char pattern[] = "/tmp/zavel-bench-pm-XXXXXX";
        if (mkdtemp(pattern) == nullptr)
            abort();
        path = std::string(pattern) + "/scene.assets";
        WriteMapper mapper;
        // The mapper is a local installed globally, so it has to stay in place while objects are
        // added and be taken out before the constructor returns.
        SetPersistentReferenceMapper(&mapper);
        SerializedFileWriter writer;
        for (int k = 0; k < kGameObjects; ++k)
        {
            GameObject* go = static_cast<GameObject*>(ClassRegistry::CreateObject(1, 0, kMemBaseObject, 0));
            go->SetDefaultValues();
            go->SetName("Taxi");
            Transform* t = static_cast<Transform*>(ClassRegistry::CreateObject(4, 0, kMemBaseObject, 0));
            t->SetDefaultValues();
            t->SetLocalPositionDeferred(Vector3f(float(k), 0, 1));
            go->AddComponentInternal(*t);
            // Both ids are entered before either object is added, since the two refer to each
            // other. Game objects get odd path ids and transforms even ones: k = 0 gives 1 and 2,
            // k = 49999 gives 99999 and 100000.
            mapper.pathOf[go->GetInstanceID()] = 2 * k + 1;
            mapper.pathOf[t->GetInstanceID()] = 2 * k + 2;
            writer.AddObject(2 * k + 1, 1, *go);
            writer.AddObject(2 * k + 2, 4, *t);
            // Each pair is freed as soon as it is added, the component before its game object.
            Object::DestroyAndFree(t);
            Object::DestroyAndFree(go);
        }
        SetPersistentReferenceMapper(nullptr);
        dynamic_array<uint8_t> bytes = writer.Finish();
        size = bytes.size();
        if (!writer.WriteFile(path))
            abort();
    }
    ~SceneFile()
    {
        // The file goes first because rmdir removes only an empty directory. Cutting path at its
        // last slash gives the directory.
        unlink(path.c_str());
        rmdir(path.substr(0, path.rfind('/')).c_str());
    }
};

SceneFile& Scene()
{
    static SceneFile s_File;
    return s_File;
}

void BM_PersistentManagerLoadFile(benchmark::State& state)
{
    SceneFile& scene = Scene();
    for (auto _ : state)
    {
        CreatePersistentManager();
        if (GetPersistentManager().LoadFile(scene.path) != 0)
            state.SkipWithError("load failed");
        // The check and the destruction of 100,000 objects run with the clock stopped, leaving
        // creation of the manager and the load as the measured work.
        state.PauseTiming();
        // The ids are walked twice below: pass 0 frees those derived from Component, pass 1 the
        // rest. An id whose object is already gone is skipped.
        std::set<int32_t> live;
        GetPersistentManager().CollectLiveInstanceIDsOfFile(scene.path, live);
        if (live.size() != size_t(2 * kGameObjects))
            state.SkipWithError("not every object was loaded");
        // Components first: a game object's destruction visits its components.
        for (int pass = 0; pass < 2; ++pass)
            for (int32_t id : live)
                if (Object* o = Object::FindLiveObjectLocked(id))
                    if ((pass == 0) == o->IsDerivedFrom(Component::kClassID))
                        Object::DestroyAndFree(o);
        CleanupPersistentManager();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * 2 * kGameObjects);
    state.SetBytesProcessed(state.iterations() * int64_t(scene.size));
}
BENCHMARK(BM_PersistentManagerLoadFile)->Unit(benchmark::kMillisecond);

// The floor: read the file's bytes and copy them once.
void BM_PlainReadAndCopy(benchmark::State& state)
{
    SceneFile& scene = Scene();
    // Allocated and zero-filled outside the loop, so neither cost is counted.
    std::vector<uint8_t> buffer(scene.size), copy(scene.size);
    for (auto _ : state)
    {
        FILE* f = fopen(scene.path.c_str(), "rb");
        // If the file cannot be opened, n is 0 and the copy below moves nothing.
        size_t n = f != nullptr ? fread(buffer.data(), 1, buffer.size(), f) : 0;
        if (f != nullptr)
            fclose(f);
        memcpy(copy.data(), buffer.data(), n);
        benchmark::DoNotOptimize(copy.data());
    }
    state.SetItemsProcessed(state.iterations() * 2 * kGameObjects);
    state.SetBytesProcessed(state.iterations() * int64_t(scene.size));
}
BENCHMARK(BM_PlainReadAndCopy)->Unit(benchmark::kMillisecond);
}
