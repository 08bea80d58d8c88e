// Depth sorting of one canvas's batch instructions: many images over one spot (all able to share
// a draw call, or in runs of two materials) and the same number spread over a grid. The stacked
// cases once cost time quadratic in the count.
#include <benchmark/benchmark.h>

#include <vector>

#include "Runtime/UICanvas/CanvasBatching.h"

namespace
{
enum Layout
{
    kStacked,
    kStackedTwoMaterials,
    kSpread
};

std::vector<UI::BatchInstruction> MakeImages(int count, Layout layout)
{
    std::vector<UI::BatchInstruction> in(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
    {
        UI::BatchInstruction& b = in[size_t(i)];
        b.materialID = layout == kStackedTwoMaterials && (i / 50) % 2 == 1 ? 2 : 1;
        b.textureID = 7;
        b.position = i;
        b.visible = true;
        float x = 0, y = 0;
        if (layout == kSpread)
        {
            x = float((i % 300) * 40);
            y = float((i / 300) * 40);
        }
        b.rootBounds.m_Min = Vector3f(x, y, 0);
        b.rootBounds.m_Max = Vector3f(x + 32, y + 32, 0);
        UI::ComputeOverlapLanes(b.rootBounds, b.overlapMin, b.overlapMax);
    }
    return in;
}

void BM_SortBatchInstructions(benchmark::State& state)
{
    const std::vector<UI::BatchInstruction> in = MakeImages(int(state.range(0)), Layout(state.range(1)));
    std::vector<UI::BatchInstruction> out(in.size());
    for (auto _ : state)
    {
        UI::SortBatchInstructions(in.data(), int(in.size()), out.data(), 100);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_SortBatchInstructions)
    ->ArgNames({"images", "layout"})
    ->ArgsProduct({{1000, 10000, 100000}, {kStacked, kStackedTwoMaterials, kSpread}})
    ->Unit(benchmark::kMillisecond);
} // namespace
