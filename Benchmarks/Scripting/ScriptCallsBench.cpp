// Per-frame script calls: Update on 10,000 script behaviours through the update manager, against a
// plain C++ virtual-call loop over 10,000 native objects doing the same work on the same managed
// instances; SendMessage to 1,000 receivers, against calling their cached method directly; and the
// camera's render-object pass over 10,000 scripts of which 100 draw: the kept list against a scan
// of every script.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "Benchmarks/Support/BenchScripting.h"
#include "Managed/ZavelEngine/Core/Behaviour.h"
#include "Managed/ZavelEngine/ZavelEngineRegistration.h"
#include "Platform/Vantix/VantixApi.h"
#include "Platform/Vantix/VantixObject.h"
#include "Platform/Vantix/VantixRuntime.h"
#include "Runtime/Objects/Behaviour.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/GameManager.h"
#include "Runtime/Objects/GameObject.h"
#include "Runtime/Objects/ObjectModule.h"
#include "Runtime/Objects/Transform.h"
#include "Runtime/Scripting/CodeBehaviour.h"
#include "Runtime/Scripting/ScriptBehaviourLifecycle.h"
#include "Runtime/Scripting/ScriptMessages.h"
#include "Runtime/Scripting/ScriptMethodCalls.h"
#include "Runtime/Scripting/ScriptingManager.h"
#include "Runtime/Scripting/ScriptingModule.h"

using namespace Vantix;

// The scripts, on the managed engine API the program registers.
namespace CallsBench
{
using ZavelEngine::CodeBehaviour;

struct Mover : CodeBehaviour
{
    VANTIX_OBJECT(Mover);
    VANTIX_FIELD(int32_t, steps) = 0;
    void Update() { ++steps; }
    void Honk() { ++steps; }
};
struct Drawer : CodeBehaviour
{
    VANTIX_OBJECT(Drawer);
    VANTIX_FIELD(int32_t, draws) = 0;
    void OnRenderObject() { ++draws; }
};
} // namespace CallsBench

VANTIX_DEFINE(CallsBench::Mover, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "", "Mover", kTypePublic)
{
    VANTIX_METHOD(Update);
    VANTIX_METHOD(Honk);
}
VANTIX_DEFINE(CallsBench::Drawer, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "", "Drawer", kTypePublic)
{
    VANTIX_METHOD(OnRenderObject);
}

namespace
{
void StartEngine()
{
    static bool s_Started = false;
    if (s_Started)
        return;
    s_Started = true;
    InitializeCore();
    AttachCurrentThread();
    RegisterZavelEngineClasses();
    ClassOf<CallsBench::Mover>();
    ClassOf<CallsBench::Drawer>();
    LoadBenchScriptImages();
    ClassRegistry::StaticInitialize();
    QueueObjectModelClassRegistrations();
    QueueScriptingClassRegistrations();
    RegisterQueuedObjectModelClasses();
    InstallScriptingEngineHooks();
    CodeManager* manager = static_cast<CodeManager*>(ClassRegistry::CreateObject(CodeManager::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    manager->SetAssemblyNames({"ZavelEngine.dll", "Assembly-CSharp.dll"});
    manager->PostLoadActivate(0);
}

template<class T> T* Create()
{
    T* o = static_cast<T*>(ClassRegistry::CreateObject(T::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    o->SetDefaultValues();
    return o;
}

GameObject* NewGameObject()
{
    GameObject* go = Create<GameObject>();
    go->AddComponentInternal(*Create<Transform>());
    go->SetSelfActiveInternal(true);
    go->PostLoadActivate(3);
    return go;
}

CodeBehaviour* AddMover(GameObject* go)
{
    CodeBehaviour* b = Create<CodeBehaviour>();
    b->SetScriptingClass(ClassOf<CallsBench::Mover>(), nullptr);
    go->AttachComponent(*b);
    b->Update(); // Start is done before timing starts
    return b;
}

// 10,000 behaviours on 100 game objects, in the update manager.
struct Scene
{
    std::vector<GameObject*> gameObjects;
    std::vector<CodeBehaviour*> behaviours;
    Scene(int objects, int perObject)
    {
        StartEngine();
        for (int g = 0; g < objects; ++g)
        {
            GameObject* go = NewGameObject();
            gameObjects.push_back(go);
            for (int i = 0; i < perObject; ++i)
                behaviours.push_back(AddMover(go));
        }
    }
};

Scene& UpdateScene()
{
    static Scene s_Scene(100, 100);
    return s_Scene;
}

Scene& MessageScene()
{
    static Scene s_Scene(1000, 1);
    return s_Scene;
}

// The native peer: an object with a C++ virtual Update doing the same work on the same instance.
struct NativeBehaviour
{
    virtual ~NativeBehaviour() = default;
    virtual void Update() = 0;
};
struct NativeMover final : NativeBehaviour
{
    explicit NativeMover(CallsBench::Mover* m) : managed(m) {}
    void Update() override { ++managed->steps; }
    CallsBench::Mover* managed;
};

// A native behaviour doing the same work, walked by an update manager of its own the same way.
class NativeMoverBehaviour : public ::Behaviour
{
public:
    explicit NativeMoverBehaviour(CallsBench::Mover* m) : ::Behaviour(kMemBaseObject), managed(m) {}
    void AddToManager() override {}
    void RemoveFromManager() override { node.RemoveFromList(); }
    void Update() override { ++managed->steps; }
    BehaviourListNode node{this};
    CallsBench::Mover* managed;
};

void BM_ScriptUpdate10000(benchmark::State& state)
{
    Scene& scene = UpdateScene();
    for (auto _ : state)
        GetBehaviourManager().Update();
    state.SetItemsProcessed(state.iterations() * (int64_t)scene.behaviours.size());
}
BENCHMARK(BM_ScriptUpdate10000)->Unit(benchmark::kMicrosecond);

void BM_NativeVirtualUpdate10000(benchmark::State& state)
{
    Scene& scene = UpdateScene();
    std::vector<std::unique_ptr<NativeBehaviour>> natives;
    for (CodeBehaviour* b : scene.behaviours)
        natives.emplace_back(new NativeMover(reinterpret_cast<CallsBench::Mover*>(b->GetInstance())));
    for (auto _ : state)
        for (auto& n : natives)
            n->Update();
    state.SetItemsProcessed(state.iterations() * (int64_t)natives.size());
}
BENCHMARK(BM_NativeVirtualUpdate10000)->Unit(benchmark::kMicrosecond);

// The same walk of the update manager over native behaviours: what the script call itself adds.
void BM_NativeBehaviourUpdate10000(benchmark::State& state)
{
    Scene& scene = UpdateScene();
    BehaviourManager manager;
    std::vector<std::unique_ptr<NativeMoverBehaviour>> natives;
    for (CodeBehaviour* b : scene.behaviours)
    {
        natives.emplace_back(new NativeMoverBehaviour(reinterpret_cast<CallsBench::Mover*>(b->GetInstance())));
        manager.AddBehaviour(natives.back()->node, 0);
    }
    for (auto _ : state)
        manager.Update();
    state.SetItemsProcessed(state.iterations() * (int64_t)natives.size());
}
BENCHMARK(BM_NativeBehaviourUpdate10000)->Unit(benchmark::kMicrosecond);

void BM_SendMessage1000(benchmark::State& state)
{
    Scene& scene = MessageScene();
    for (auto _ : state)
        for (GameObject* go : scene.gameObjects)
            benchmark::DoNotOptimize(SendMessageToGameObject(*go, "Honk", nullptr));
    state.SetItemsProcessed(state.iterations() * (int64_t)scene.gameObjects.size());
}
BENCHMARK(BM_SendMessage1000)->Unit(benchmark::kMicrosecond);

// The same calls without the look-up by name: what a cached method costs.
void BM_CachedMethodCall1000(benchmark::State& state)
{
    Scene& scene = MessageScene();
    ScriptingMethod honk = ScriptCalls::FindMethod(*scene.behaviours[0], "Honk");
    for (auto _ : state)
        for (CodeBehaviour* b : scene.behaviours)
            benchmark::DoNotOptimize(ScriptCalls::CallMethod(*b, honk));
    state.SetItemsProcessed(state.iterations() * (int64_t)scene.behaviours.size());
}
BENCHMARK(BM_CachedMethodCall1000)->Unit(benchmark::kMicrosecond);

// 10,000 update scripts plus 100 drawing scripts.
Scene& DrawScene()
{
    static Scene* s_Scene = [] {
        Scene* scene = &UpdateScene();
        for (int i = 0; i < 100; ++i)
        {
            CodeBehaviour* b = Create<CodeBehaviour>();
            b->SetScriptingClass(ClassOf<CallsBench::Drawer>(), nullptr);
            scene->gameObjects[(size_t)i]->AttachComponent(*b);
            ScriptCalls::CallOnRenderObject(*b); // Start before timing
        }
        return scene;
    }();
    return *s_Scene;
}

void BM_RenderObjectList(benchmark::State& state)
{
    DrawScene();
    for (auto _ : state)
        ScriptCalls::CallOnRenderObjectOfListed();
    state.counters["scripts"] = 10100;
    state.counters["drawn"] = 100;
}
BENCHMARK(BM_RenderObjectList)->Unit(benchmark::kMicrosecond);

// The same pass by asking every script, as a sorted scan of all objects of the class.
void BM_RenderObjectScan(benchmark::State& state)
{
    DrawScene();
    for (auto _ : state)
    {
        dynamic_array<InstanceID> scripts(kMemDynamicArray);
        Object::FindAllInstanceIDsOfClass(::CodeBehaviour::kClassID, scripts, true);
        for (InstanceID id : scripts)
            if (auto* behaviour = static_cast<::CodeBehaviour*>(Object::FindLiveObjectLocked(id)))
                ScriptCalls::CallOnRenderObject(*behaviour);
    }
    state.counters["scripts"] = 10100;
    state.counters["drawn"] = 100;
}
BENCHMARK(BM_RenderObjectScan)->Unit(benchmark::kMicrosecond);
} // namespace
