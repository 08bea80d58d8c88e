// A scene of 50,000 objects (10,000 shared assets, 20,000 game objects with their transforms in
// 2,000 hierarchies) written to disk and loaded through the scene manager with the real
// persistent manager behind the load operations: file reads, object creation and integration.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "Benchmarks/Loading/LoadingBenchSupport.h"
#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Loading/LoadingModule.h"
#include "Runtime/Loading/PreloadData.h"
#include "Runtime/Loading/PreloadManager.h"
#include "Runtime/Loading/SceneLoadOperation.h"
#include "Runtime/Loading/SceneLoadingBridge.h"
#include "Runtime/Loading/SceneManager.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/GameManager.h"
#include "Runtime/Objects/GameObject.h"
#include "Runtime/Objects/ObjectModule.h"
#include "Runtime/Objects/Transform.h"
#include "Runtime/Serialization/PersistentManager.h"
#include "tools/ContentBuilder/Writer/SerializedFileWriter.h"

namespace
{
// Two serialized files are written once to a temporary directory, then loaded again and again, by
// one blocking call or by an operation stepped frame by frame. Both benchmarks share one World,
// which sets up the persistent manager, the files, the path remaps and the loading bridge in that
// order. After each load the root count is checked and Reset destroys the loaded objects with the
// clock stopped, so that the next iteration loads everything afresh.
constexpr int kAssets = 10000;
constexpr int kRoots = 2000;
// A root and its 9 children make 10 game objects, each with a transform: 2,000 roots give 40,000
// objects in the level file.
constexpr int kChildrenPerRoot = 9;
const char* const kLevel = "benchlevel";
const char* const kShared = "benchshared.assets";

// Turns the instance IDs of references into path IDs while the files are written. An ID that is
// not in the map gives a default PPtrIDs, and the reverse direction gives 0 for everything.
struct PathMapper : PersistentReferenceMapper
{
    std::map<InstanceID, int64_t> pathOf;
    int32_t FileAndPathIDToInstanceID(int32_t, int64_t) override { return 0; }
    PPtrIDs InstanceIDToFileAndPathID(int32_t id) override
    {
        PPtrIDs ids;
        auto it = pathOf.find(id);
        if (it != pathOf.end())
            ids.pathID = it->second;
        return ids;
    }
};

// The caller owns the object and must end it with Object::DestroyAndFree.
template<class T> T* MakeSource()
{
    T* o = static_cast<T*>(ClassRegistry::CreateObject(T::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    o->SetDefaultValues();
    return o;
}

void WriteFiles(const std::string& dir)
{
    PathMapper mapper;
    // The mapper is a local, so the global reference to it must be replaced before this function
    // returns; the last line does that.
    SetPersistentReferenceMapper(&mapper);
    {
        SerializedFileWriter shared;
        for (int i = 0; i < kAssets; ++i)
        {
            PreloadData* asset = MakeSource<PreloadData>();
            asset->SetName(("Asset" + std::to_string(i)).c_str());
            // Path IDs run from 1 to 10,000. Each asset is freed straight after it is added, so
            // only one source asset is live at a time.
            shared.AddObject(i + 1, PreloadData::kClassID, *asset);
            Object::DestroyAndFree(asset);
        }
        shared.WriteFile(dir + "/" + kShared);
    }
    SerializedFileWriter level;
    std::vector<Object*> sources;
    int64_t next = 1;
    for (int r = 0; r < kRoots; ++r)
    {
        Transform* rootTransform = nullptr;
        // The bound is inclusive: pass 0 makes the root and passes 1 to 9 its children.
        for (int c = 0; c <= kChildrenPerRoot; ++c)
        {
            GameObject* go = MakeSource<GameObject>();
            go->SetName(c == 0 ? "Root" : "Child");
            go->SetSelfActiveInternal(true);
            Transform* t = MakeSource<Transform>();
            go->AddComponentInternal(*t);
            if (rootTransform)
            {
                // The hierarchy link has two sides, the parent's child list and the child's parent
                // pointer, and both are set here by hand.
                rootTransform->GetChildrenInternal().push_back(t);
                t->SetParentInternal(rootTransform);
            }
            else
                rootTransform = t;
            // Game objects get odd path IDs and transforms even ones: the first root has 1 and 2,
            // its first child 3 and 4, and the last transform 40,000.
            mapper.pathOf[go->GetInstanceID()] = next++;
            mapper.pathOf[t->GetInstanceID()] = next++;
            sources.push_back(go);
            sources.push_back(t);
        }
    }
    // Adding waits until every object has its path ID, because a root transform refers to children
    // created after it. The sources alternate between game object and transform, hence the step of
    // 2.
    for (size_t i = 0; i < sources.size(); i += 2)
    {
        level.AddObject(mapper.pathOf[sources[i]->GetInstanceID()], GameObject::kClassID, *static_cast<GameObject*>(sources[i]));
        level.AddObject(mapper.pathOf[sources[i + 1]->GetInstanceID()], Transform::kClassID, *static_cast<Transform*>(sources[i + 1]));
    }
    level.WriteFile(dir + "/" + kLevel);
    for (Object* o : sources)
    {
        // Each object drops its component list, or its child and parent links, before it is freed,
        // so its destruction cannot follow them to objects this loop frees on their own.
        if (o->IsDerivedFrom(GameObject::kClassID))
            static_cast<GameObject*>(o)->GetComponentContainerInternal().clear();
        else
        {
            static_cast<Transform*>(o)->GetChildrenInternal().clear();
            static_cast<Transform*>(o)->SetParentInternal(nullptr);
        }
        Object::DestroyAndFree(o);
    }
    SetPersistentReferenceMapper(&GetPersistentManager());
}

struct World
{
    std::string dir;
    World()
    {
        RegisterLoadingBenchClasses();
        // mkdtemp writes the final name over the X characters, so the pattern has to be a writable
        // array.
        char pattern[] = "/tmp/zavel-scenebench-XXXXXX";
        if (mkdtemp(pattern) == nullptr)
            abort();
        dir = pattern;
        // The manager must exist before WriteFiles, which ends by making it the reference mapper
        // again.
        CreatePersistentManager();
        WriteFiles(dir);
        // The benchmarks load by bare file name; the remaps lead those names to the temporary
        // directory.
        GetPersistentManager().SetPathRemap(kLevel, dir + "/" + kLevel);
        GetPersistentManager().SetPathRemap(kShared, dir + "/" + kShared);
        InstallSceneLoadingBridge(GetPersistentManager());
    }
    ~World()
    {
        Reset();
        UninstallSceneLoadingBridge();
        CleanupPersistentManager();
        std::filesystem::remove_all(dir);
    }
    void Reset()
    {
        // The managers go first, so neither is still there while the objects are destroyed.
        ReleasePreloadManager();
        ReleaseSceneManager();
        dynamic_array<Object*> all(kMemTempAlloc);
        for (int classID : {(int)GameObject::kClassID, (int)Transform::kClassID, (int)PreloadData::kClassID})
        {
            // The search is by class, not by scene, so the shared assets are collected along with
            // the hierarchy.
            Object::FindAllObjectsOfClass(classID, all, false);
            for (Object* o : all)
            {
                if (o->IsDerivedFrom(GameObject::kClassID))
                    static_cast<GameObject*>(o)->GetComponentContainerInternal().clear();
                else if (o->IsDerivedFrom(Transform::kClassID))
                {
                    static_cast<Transform*>(o)->GetChildrenInternal().clear();
                    static_cast<Transform*>(o)->SetParentInternal(nullptr);
                }
                Object::DestroyAndFree(o);
            }
            // The entries now point to freed objects and must be gone before the next class is
            // collected.
            all.clear();
        }
    }
};

World& GetWorld()
{
    static World world;
    return world;
}

void BM_SceneFromDiskSynchronous(benchmark::State& state)
{
    World& world = GetWorld();
    for (auto _ : state)
    {
        RuntimeScene* scene = GetSceneManager().LoadScene("Assets/Bench.scene", kLevel, kShared, nullptr, 1, kSceneLoadAdditive);
        benchmark::DoNotOptimize(scene);
        state.PauseTiming();
        // The null test comes first, so the root count is asked only of a scene that exists.
        if (scene == nullptr || GetSceneManager().GetRootCount(scene) != kRoots)
            state.SkipWithError("scene did not load whole");
        world.Reset();
        state.ResumeTiming();
    }
    // 10,000 + 2 * 2,000 * 10 = 50,000.
    state.counters["objects"] = kAssets + 2 * kRoots * (kChildrenPerRoot + 1);
}
// The fixed count keeps the library from choosing its own, which would also repeat the untimed
// Reset.
BENCHMARK(BM_SceneFromDiskSynchronous)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_SceneFromDiskAsynchronous(benchmark::State& state)
{
    World& world = GetWorld();
    // These run on over all iterations, so the maximum is the worst slice of the whole run.
    double frames = 0, totalFrameMs = 0, maxFrameMs = 0, activationMs = 0;
    for (auto _ : state)
    {
        RuntimeScene* scene = nullptr;
        LoadSceneOperation* op =
            GetSceneManager().LoadSceneAsync("Assets/Bench.scene", kLevel, kShared, nullptr, 1, kSceneLoadAdditive, false, &scene);
        while (!op->IsDone())
        {
            // This inner clock covers UpdateFrame alone; the sleep below counts towards the
            // benchmark's wall time but not towards the slice figures.
            const auto start = std::chrono::steady_clock::now();
            GetPreloadManager()->UpdateFrame();
            const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
            // The update that completes the operation is booked as activation and the others as
            // slices: a load done on its 12th update adds 11 frames and one activation.
            if (!op->IsDone())
            {
                totalFrameMs += ms;
                maxFrameMs = std::max(maxFrameMs, ms);
                frames += 1;
            }
            else
                activationMs += ms;  // activation is one step by design
            // A frame's other work: the loading thread reads meanwhile, as in a running game.
            if (!op->IsDone())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        op->Release();
        state.PauseTiming();
        if (scene == nullptr || GetSceneManager().GetRootCount(scene) != kRoots)
            state.SkipWithError("scene did not load whole");
        world.Reset();
        state.ResumeTiming();
    }
    // Frames and activation are averages per load, while the mean slice is taken over all frames
    // and stays 0 if every load finished in its first update.
    state.counters["integration_frames"] = frames / double(state.iterations());
    state.counters["mean_slice_ms"] = frames > 0 ? totalFrameMs / frames : 0;
    state.counters["max_slice_ms"] = maxFrameMs;
    state.counters["activation_ms"] = activationMs / double(state.iterations());
}
BENCHMARK(BM_SceneFromDiskAsynchronous)->Unit(benchmark::kMillisecond)->Iterations(5);
}
