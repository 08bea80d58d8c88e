// A scene of 50,000 objects (10,000 shared assets, 20,000 game objects with their transforms)
// loaded synchronously and asynchronously through the preload manager. Objects come from an
// in-memory store behind the load backend (no file reads), so the figures cover the loading
// machinery: hand-over queues, time-sliced integration, registration and activation.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>
#include <vector>

#include "Benchmarks/Loading/LoadingBenchSupport.h"
#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Loading/LoadingModule.h"
#include "Runtime/Loading/ObjectLoadBackend.h"
#include "Runtime/Loading/PreloadManager.h"
#include "Runtime/Loading/SceneLoadOperation.h"
#include "Runtime/Loading/SceneManager.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/GameManager.h"
#include "Runtime/Objects/GameObject.h"
#include "Runtime/Objects/ObjectModule.h"

namespace
{
// Each load also makes this many stand-alone objects of class 150, apart from the scene's own
// objects.
constexpr int kAssets = 10000;
// Each game object comes with one transform, so the scene part holds 2 * 20,000 = 40,000 objects.
constexpr int kGameObjects = 20000;

// New objects wait in m_Pending until the loader claims them. They leave it either in bulk through
// MoveToAwakeQueue or one at a time through TakeObjectAwaitingIntegration, and both erase the
// entry, so an object is handed over once.
class MemoryBackend : public ObjectLoadBackend
{
public:
    void ReadObjectsInBackground(const InstanceID*, size_t, ObjectReadProgress&) override {}
    // Only the ids are queued. The objects stay in m_Pending, because
    // TakeObjectAwaitingIntegration looks them up there by id later.
    void QueueAwaitingIntegration(IntegrationQueue& queue) override
    {
        std::lock_guard<std::mutex> lock(m_State);
        for (auto& e : m_Pending)
            queue.Push32(uint32_t(e.first));
    }
    InstanceID GetObjectInstanceID(const std::string&, int64_t) override { return 0; }
    Object* ReadObject(InstanceID) override { return nullptr; }
    std::string GetLoadError(const std::string&) override { return std::string(); }
    void Lock() override { m_File.lock(); }
    void Unlock() override { m_File.unlock(); }
    // Path ids run from 1 to 40,000 and alternate in class: i = 0 gives id 1, a game object, and i
    // = 1 gives id 2, its transform. ReadFileInBackground derives the class from the same odd and
    // even rule, so the two must change together.
    void ListObjectsInFile(const std::string& path, dynamic_array<int64_t>& pathIDs, dynamic_array<int32_t>& classIDs) override
    {
        if (path != "level1")
            return;
        for (int i = 0; i < 2 * kGameObjects; ++i)
        {
            pathIDs.push_back(i + 1);
            classIDs.push_back(i % 2 == 0 ? GameObject::kClassID : Transform::kClassID);
        }
    }
    // With sceneMode false the path ids are ignored and a fixed set of kAssets objects is made.
    // With sceneMode true one object is made for each path id passed in.
    void ReadFileInBackground(const std::string& path, const int64_t* pathIDs, size_t count, bool sceneMode,
                              dynamic_array<InstanceID>& idsOut, ObjectReadProgress& progress) override
    {
        if (!sceneMode)
        {
            progress.total += kAssets;
            for (int i = 0; i < kAssets; ++i)
            {
                progress.BeforeObject();
                // The counter is raised before use, so the first asset gets id 4 and the ids stay
                // even. It carries on across loads, so a later load does not reuse an id.
                Object* o = Make(150, m_NextAssetID += 2);
                idsOut.push_back(o->GetInstanceID());
                progress.AfterObject(o);
            }
            return;
        }
        (void)path;
        // Holds the latest game object, to which the next transform is attached. This relies on
        // the path ids arriving in listed order; a transform with no game object before it stays
        // unattached.
        GameObject* go = nullptr;
        for (size_t i = 0; i < count; ++i)
        {
            progress.BeforeObject();
            // On the first load path id 1 becomes 10,000,002 and path id 40,000 becomes
            // 10,080,000.
            const InstanceID id = m_NextSceneID + 2 * (InstanceID)pathIDs[i];
            Object* o = Make(pathIDs[i] % 2 == 1 ? GameObject::kClassID : Transform::kClassID, id);
            if (pathIDs[i] % 2 == 1)
                go = static_cast<GameObject*>(o);
            else if (go)
                go->AddComponentInternal(*static_cast<Transform*>(o));
            idsOut.push_back(id);
            progress.AfterObject(o);
        }
        // Moves the base past every id just given out. After 40,000 objects it stands at
        // 10,080,004, so the next load starts at 10,080,006.
        m_NextSceneID += 2 * (InstanceID)count + 4;
    }
    // Ids no longer pending are skipped, so a list that includes objects already taken one by one
    // does no harm.
    void MoveToAwakeQueue(const InstanceID* ids, size_t count, PostLoadQueue& queue) override
    {
        std::lock_guard<std::mutex> lock(m_State);
        for (size_t i = 0; i < count; ++i)
        {
            auto it = m_Pending.find(ids[i]);
            if (it != m_Pending.end())
            {
                queue.Add(it->second);
                m_Pending.erase(it);
            }
        }
    }
    bool IsStreamLoaded(const std::string&) override { return false; }
    void CloseSerializedFile(const std::string&) override {}
    void UnloadUnusedSerializedFiles(int& closed, int& stillOpen) override { closed = stillOpen = 0; }
    // Does not wait. A successful call leaves m_Integration held until
    // TakeObjectAwaitingIntegration unlocks it, so the two must be paired on the same thread.
    bool TryLockIntegration() override { return m_Integration.try_lock(); }
    // Takes the object out under m_State, registers it while m_Integration is still held, and
    // activates it after that lock is released.
    void TakeObjectAwaitingIntegration(InstanceID id) override
    {
        Object* o = nullptr;
        {
            std::lock_guard<std::mutex> lock(m_State);
            auto it = m_Pending.find(id);
            if (it != m_Pending.end())
            {
                o = it->second;
                m_Pending.erase(it);
            }
        }
        if (o)
            Object::InsertIntoRegistryLocked(o);
        // Unlocks even when the id was not found, since the caller's TryLockIntegration has to be
        // matched either way.
        m_Integration.unlock();
        if (o)
            o->PostLoadActivate(3);
        if (o)
            m_Live.push_back(o->GetInstanceID());
    }
    // Works from what the object registry finds for the three classes, not from a list kept here.
    void DestroyAll()
    {
        dynamic_array<Object*> all(kMemTempAlloc);
        for (int classID : {(int)GameObject::kClassID, (int)Transform::kClassID, 150})
        {
            Object::FindAllObjectsOfClass(classID, all, false);
            for (Object* o : all)
            {
                // The component list is emptied first, so destroying the game object cannot reach
                // its transform through it. The transforms are freed in the next pass.
                if (o->IsDerivedFrom(GameObject::kClassID))
                    static_cast<GameObject*>(o)->GetComponentContainerInternal().clear();
                Object::DestroyAndFree(o);
            }
            all.clear();
        }
        m_Live.clear();
    }

private:
    // Creation and defaults run outside the lock, so m_State is held just for the map insertion.
    Object* Make(int classID, InstanceID id)
    {
        Object* o = ClassRegistry::CreateObject(classID, id, kMemBaseObject, kCreateObjectFromNonMainThread);
        o->SetDefaultValues();
        std::lock_guard<std::mutex> lock(m_State);
        m_Pending[id] = o;
        return o;
    }

    std::recursive_mutex m_File;
    // Held from a successful TryLockIntegration to the end of registration in
    // TakeObjectAwaitingIntegration.
    std::mutex m_Integration;
    // Guards m_Pending, which the loading side fills and the integrating side empties.
    std::mutex m_State;
    std::map<InstanceID, Object*> m_Pending;
    std::vector<InstanceID> m_Live;
    InstanceID m_NextAssetID = 2;
    InstanceID m_NextSceneID = 10000000;
};

// The first call registers the classes and installs the backend; later calls return the same one.
// It is not deleted, so the pointer given to the loader stays valid until exit.
MemoryBackend& Backend()
{
    static MemoryBackend* backend = [] {
        RegisterLoadingBenchClasses();
        auto* b = new MemoryBackend;
        SetObjectLoadBackend(b);
        return b;
    }();
    return *backend;
}

// Returns to an empty world between loads, with both managers released before the objects are
// destroyed. As the loads are additive, objects would otherwise pile up by 50,000 a time.
void ResetWorld()
{
    ReleasePreloadManager();
    ReleaseSceneManager();
    Backend().DestroyAll();
}

void BM_SceneLoadSynchronous(benchmark::State& state)
{
    // Called for its side effect: the backend has to be installed before the first load.
    Backend();
    for (auto _ : state)
    {
        RuntimeScene* scene = GetSceneManager().LoadScene("Assets/Big.scene", "level1", "shared.assets", nullptr, 1, kSceneLoadAdditive);
        benchmark::DoNotOptimize(scene);
        state.PauseTiming();
        ResetWorld();
        state.ResumeTiming();
    }
    state.counters["objects"] = kAssets + 2 * kGameObjects;
}
BENCHMARK(BM_SceneLoadSynchronous)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_SceneLoadAsynchronous(benchmark::State& state)
{
    Backend();
    // These gather over all iterations. The sums are divided at the end, while maxFrameMs stays
    // the worst slice of the whole run.
    double frames = 0, maxFrameMs = 0, totalFrameMs = 0, activationMs = 0, overBudget = 0;
    for (auto _ : state)
    {
        LoadSceneOperation* op =
            GetSceneManager().LoadSceneAsync("Assets/Big.scene", "level1", "shared.assets", nullptr, 1, kSceneLoadAdditive, false, nullptr);
        while (!op->IsDone())
        {
            const auto start = std::chrono::steady_clock::now();
            GetPreloadManager()->UpdateFrame();
            const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
            // The update that completes the operation counts as activation alone, so it enters
            // neither the slice mean nor the maximum.
            if (!op->IsDone())
            {
                maxFrameMs = std::max(maxFrameMs, ms);
                totalFrameMs += ms;
                frames += 1;
                overBudget += ms > 5.0 ? 1 : 0;
            }
            else
                activationMs += ms; // activation is one step by design
        }
        // Dropped before ResetWorld releases the preload manager, and after the last IsDone call.
        op->Release();
        state.PauseTiming();
        ResetWorld();
        state.ResumeTiming();
    }
    state.counters["integration_frames"] = frames / (double)state.iterations();
    state.counters["max_slice_ms"] = maxFrameMs;
    // With no unfinished slice, as when each load completes in its first update, the mean is
    // reported as 0 instead of dividing by zero.
    state.counters["mean_slice_ms"] = frames > 0 ? totalFrameMs / frames : 0;
    state.counters["slices_over_5ms"] = overBudget / (double)state.iterations();
    state.counters["activation_ms"] = activationMs / (double)state.iterations();
}
BENCHMARK(BM_SceneLoadAsynchronous)->Unit(benchmark::kMillisecond)->Iterations(5);
}
