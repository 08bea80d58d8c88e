// transform.position through the managed API (wrapper, cached internal call, binding, engine
// transform) against the same engine call made natively, on a transform one level below a root.
#include <benchmark/benchmark.h>

#include "Benchmarks/ManagedApi/BenchEngine.h"

#include "Managed/ZavelEngine/Math/Transform.h"
#include "Managed/ZavelEngine/ZavelEngineRegistration.h"
#include "Platform/Vantix/VantixRoot.h"
#include "Platform/Vantix/VantixRuntime.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/ObjectModule.h"
#include "Runtime/Objects/Transform.h"
#include "Runtime/Scripting/Bindings/TransformBindings.h"
#include "Runtime/Scripting/ScriptingApi.h"

namespace
{
// A root and its child, with the managed wrapper tied to the child, so both sides measure the same
// transform and have a parent to take into account. With an unrotated, unscaled root the child
// starts at (1, 2, 3) + (0.5, 0, 0) = (1.5, 2, 3) in world space.
struct Scene
{
    ::Transform* root = nullptr;
    ::Transform* child = nullptr;
    Vantix::Root<ZavelEngine::Transform> managed;

    Scene()
    {
        StartBenchEngine();
        root = static_cast<::Transform*>(ClassRegistry::CreateObject(::Transform::kClassID, 0, kMemBaseObject, 0));
        child = static_cast<::Transform*>(ClassRegistry::CreateObject(::Transform::kClassID, 0, kMemBaseObject, 0));
        root->SetDefaultValues();
        child->SetDefaultValues();
        root->SetLocalPosition(Vector3f(1, 2, 3));
        // The link is made by hand in both directions: the root's child list and the child's
        // parent pointer must agree.
        root->GetChildrenInternal().push_back(child);
        child->SetParentInternal(root);
        child->SetLocalPosition(Vector3f(0.5f, 0, 0));
        auto w = Vantix::New<ZavelEngine::Transform>();
        Scripting::ConnectWrapperToObject(reinterpret_cast<ScriptingObjectPtr>(w.Get()), child);
        managed = Vantix::Root<ZavelEngine::Transform>(w);
    }
};
// Built on the first call, which the benchmarks make before their loops, so engine start-up is not
// timed.
Scene& TheScene()
{
    static Scene s;
    return s;
}

void BM_ManagedTransformPositionGet(benchmark::State& state)
{
    // Taken out of the root once, leaving only the property call in the loop.
    ZavelEngine::Transform* t = TheScene().managed.Get().Get();
    for (auto _ : state)
        benchmark::DoNotOptimize(t->get_position());
}
BENCHMARK(BM_ManagedTransformPositionGet);

void BM_NativeTransformPositionGet(benchmark::State& state)
{
    ::Transform* t = TheScene().child;
    for (auto _ : state)
        benchmark::DoNotOptimize(t->GetPosition());
}
BENCHMARK(BM_NativeTransformPositionGet);

void BM_ManagedTransformPositionSet(benchmark::State& state)
{
    ZavelEngine::Transform* t = TheScene().managed.Get().Get();
    float x = 0;
    for (auto _ : state)
    {
        t->set_position(ZavelEngine::Vector3(x, 1, 2));
        // Shifts the target a little after each call, so the sets do not keep repeating one
        // position.
        x += 0.001f;
    }
}
BENCHMARK(BM_ManagedTransformPositionSet);

// Sets the world position of the same child through the engine, with the same values as the
// managed version.
void BM_NativeTransformPositionSet(benchmark::State& state)
{
    ::Transform* t = TheScene().child;
    float x = 0;
    for (auto _ : state)
    {
        t->SetPosition(Vector3f(x, 1, 2));
        x += 0.001f;
    }
}
BENCHMARK(BM_NativeTransformPositionSet);
} // namespace
