// Vector3 arithmetic in a loop: the managed value type against the engine's native vector, the
// same integration step (velocity damping, gravity, position update, one normalisation).
#include <benchmark/benchmark.h>

#include "Managed/ZavelEngine/Math/Vector.h"
#include "Runtime/Math/Vector3.h"

namespace
{
constexpr int kSteps = 1000;

void BM_ManagedVector3Integrate(benchmark::State& state)
{
    using ZavelEngine::Vector3;
    for (auto _ : state)
    {
        Vector3 p(0, 10, 0), v(3, 0, 1);
        const Vector3 g(0, -9.81f, 0);
        const float dt = 1.0f / 60.0f;
        for (int i = 0; i < kSteps; ++i)
        {
            v = v * 0.99f + g * dt;
            p = p + v * dt;
        }
        benchmark::DoNotOptimize(p.GetNormalized());
    }
    state.SetItemsProcessed(state.iterations() * kSteps);
}
BENCHMARK(BM_ManagedVector3Integrate);

void BM_NativeVector3Integrate(benchmark::State& state)
{
    for (auto _ : state)
    {
        Vector3f p(0, 10, 0), v(3, 0, 1);
        const Vector3f g(0, -9.81f, 0);
        const float dt = 1.0f / 60.0f;
        for (int i = 0; i < kSteps; ++i)
        {
            v = v * 0.99f + g * dt;
            p = p + v * dt;
        }
        benchmark::DoNotOptimize(NormalizeSafe(p));
    }
    state.SetItemsProcessed(state.iterations() * kSteps);
}
BENCHMARK(BM_NativeVector3Integrate);
} // namespace
