// GetComponent<T>() and a coroutine step through the managed API, each against the same work in
// native engine code: the component query the binding runs, and a native delayed call that
// re-queues itself every frame as a coroutine step does.
#include <benchmark/benchmark.h>

#include "Benchmarks/ManagedApi/BenchEngine.h"

#include <stdlib.h>

#include <filesystem>

#include "Managed/ZavelEngine/Core/Behaviour.h"
#include "Managed/ZavelEngine/ZavelEngineRegistration.h"
#include "Platform/Vantix/VantixApi.h"
#include "Platform/Vantix/VantixCoroutine.h"
#include "Platform/Vantix/VantixRuntime.h"
#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Loading/LoadingModule.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/DelayedCallManager.h"
#include "Runtime/Objects/GameManager.h"
#include "Runtime/Objects/GameObject.h"
#include "Runtime/Objects/ObjectModule.h"
#include "Runtime/Objects/Transform.h"
#include "Runtime/Scripting/Bindings/BehaviourBindings.h"
#include "Runtime/Scripting/Bindings/GameObjectBindings.h"
#include "Runtime/Scripting/Bindings/ObjectBindings.h"
#include "Runtime/Scripting/CodeBehaviour.h"
#include "Runtime/Scripting/CommonScriptingClasses.h"
#include "Runtime/Scripting/ScriptComponentQueries.h"
#include "Runtime/Scripting/ScriptCoroutine.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/ScriptingManager.h"
#include "Runtime/Scripting/ScriptingModule.h"

using namespace Vantix;
namespace ZE = ZavelEngine;

namespace BenchScripts
{
// Script whose coroutine counts its own steps, so a benchmark can check how many frames really
// resumed it.
struct Taxi : ZE::CodeBehaviour
{
    VANTIX_OBJECT(Taxi);
    VANTIX_FIELD(int32_t, steps) = 0;
    // Has no end: each resume adds one to steps and yields again, so whoever starts it must also
    // stop it.
    Ref<Iterator> Loop()
    {
        for (;;)
        {
            ++steps;
            co_yield nullptr;
        }
    }
};
} // namespace BenchScripts
VANTIX_DEFINE(BenchScripts::Taxi, ZE::CodeBehaviour, "Assembly-CSharp.dll", "BenchScripts", "Taxi", kTypePublic) { VANTIX_METHOD(Loop); }

namespace
{
// A taxi game object with a script, on the program's shared engine.
struct World
{
    GameObject* go = nullptr;
    CodeBehaviour* behaviour = nullptr;

    World()
    {
        RegisterManagedClass<BenchScripts::Taxi>();
        // Does the start-up work just once per process, so it returns at once if another benchmark
        // has already started the engine.
        StartBenchEngine();

        go = static_cast<GameObject*>(ClassRegistry::CreateObject(GameObject::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
        go->SetDefaultValues();
        go->SetName("Taxi");
        Transform* t = static_cast<Transform*>(ClassRegistry::CreateObject(Transform::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
        t->SetDefaultValues();
        // The transform is attached and the active flag set before activation, so the game object
        // is complete when PostLoadActivate runs.
        go->AddComponentInternal(*t);
        go->SetSelfActiveInternal(true);
        go->PostLoadActivate(3);
        behaviour = static_cast<CodeBehaviour*>(ClassRegistry::CreateObject(CodeBehaviour::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
        behaviour->SetDefaultValues();
        // Set before the attach, so the behaviour already knows its script class when it joins the
        // active game object.
        behaviour->SetScriptingClass(ClassOf<BenchScripts::Taxi>(), nullptr);
        go->AttachComponent(*behaviour);
    }
    // The cast holds because the constructor gave this behaviour the Taxi class.
    Ref<BenchScripts::Taxi> Script() const { return Ref<BenchScripts::Taxi>(reinterpret_cast<BenchScripts::Taxi*>(behaviour->GetInstance())); }
};

// Built on first use and shared by the four benchmarks here, which call it before their timed
// loops. It is not deleted, so no teardown runs at exit.
World& TheWorld()
{
    static World* world = new World();
    return *world;
}

// ---- GetComponent<T>() ----------------------------------------------------------------------
void BM_GetComponentManaged(benchmark::State& state)
{
    World& w = TheWorld();
    // The wrapper is fetched once, outside the loop, so the loop times the component look-up
    // alone.
    Ref<ZE::GameObject> go(reinterpret_cast<ZE::GameObject*>(Scripting::GetOrCreateScriptingObject(w.go)));
    int64_t found = 0;
    for (auto _ : state)
    {
        Ref<BenchScripts::Taxi> taxi = go->GetComponent<BenchScripts::Taxi>();
        found += taxi.Get() != nullptr;
        benchmark::DoNotOptimize(taxi);
    }
    // Comes to 1 when every look-up succeeded; a lower value means the timing includes misses.
    state.counters["found"] = static_cast<double>(found) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_GetComponentManaged);

// The query the binding runs, called from native code with the same type object.
void BM_GetComponentNative(benchmark::State& state)
{
    World& w = TheWorld();
    // Fetched outside the loop, since the managed side's cost is to be compared with the query
    // itself.
    RtObject* type = rt_type_get_object(ClassOf<BenchScripts::Taxi>());
    int64_t found = 0;
    for (auto _ : state)
    {
        ScriptingObjectPtr taxi = GetComponentFastPath(*w.go, type);
        found += taxi != nullptr;
        benchmark::DoNotOptimize(taxi);
    }
    state.counters["found"] = static_cast<double>(found) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_GetComponentNative);

// ---- one coroutine step per frame -----------------------------------------------------------
double s_Time = 0;
// Time and frame number are shared by both coroutine benchmarks, so the clock keeps moving forward
// from one to the next.
int s_Frame = 0;
// Sets the clock before running the due calls. The first call gives time 0.01 and frame 1, the
// second 0.02 and frame 2.
void NextFrame()
{
    s_Time += 0.01;
    SetManualDelayedCallTime(s_Time, ++s_Frame);
    GetDelayedCallManager().Update(kRunDynamicFrameRate);
}

void BM_CoroutineStepManaged(benchmark::State& state)
{
    World& w = TheWorld();
    Ref<BenchScripts::Taxi> taxi = w.Script();
    taxi->StartCoroutine(taxi->Loop());
    // Read after StartCoroutine, so a step taken during the start is left out of the count.
    const int32_t before = taxi->steps;
    for (auto _ : state)
        NextFrame();
    state.counters["steps"] = static_cast<double>(taxi->steps - before) / static_cast<double>(state.iterations());
    // Without this the endless loop would stay queued and also run in the frames of later
    // benchmarks.
    taxi->StopAllCoroutines();
}
BENCHMARK(BM_CoroutineStepManaged);

// The same frame with a native callback that counts and re-queues itself for the next frame.
int64_t s_NativeSteps = 0;
// Queues one successor per call, so a single chain gives one step a frame. The object passed in
// supplies the id for the next call.
void NativeStep(Object* object, void*)
{
    ++s_NativeSteps;
    GetDelayedCallManager().CallDelayed(&NativeStep, object->GetInstanceID(), nullptr, nullptr, kRunDynamicFrameRate, 0.0f, 0.0f);
}
void BM_CoroutineStepNative(benchmark::State& state)
{
    World& w = TheWorld();
    GetDelayedCallManager().CallDelayed(&NativeStep, w.behaviour->GetInstanceID(), nullptr, nullptr, kRunDynamicFrameRate, 0.0f, 0.0f);
    const int64_t before = s_NativeSteps;
    for (auto _ : state)
        NextFrame();
    state.counters["steps"] = static_cast<double>(s_NativeSteps - before) / static_cast<double>(state.iterations());
    // One call is still queued when the loop ends. The library may run this function several
    // times, and a leftover chain would add its steps to the next run: two chains would report 2
    // steps a frame instead of 1.
    GetDelayedCallManager().CancelCallDelayed(w.behaviour->GetInstanceID(), &NativeStep, nullptr, nullptr);
}
BENCHMARK(BM_CoroutineStepNative);
} // namespace
