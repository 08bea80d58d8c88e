// The render services' per-frame work: culling-group states over many spheres with 1 and 4
// workers (spheres per second), billboard grouping and index filling, trail strips, the common
// string lookup against the serializer's hash map, and the staging ring's carve and release.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "Runtime/Core/Jobs/JobScheduler.h"
#include "Runtime/Graphics/Billboards.h"
#include "Runtime/Graphics/CommonStringTable.h"
#include "Runtime/Graphics/CullingGroup.h"
#include "Runtime/Graphics/TrailRenderer.h"
#include "Runtime/GfxDevice/AsyncUploadRing.h"
#include "Runtime/Serialization/TypeTree.h"

namespace
{
// Fixed input is built before the timed loop, and throughput is reported as items per second. The
// culling and billboard cases create the job scheduler with the worker count from their argument
// and destroy it at the end, because the benchmark library calls a function again for each
// argument and while it settles on an iteration count. The empty sink serves the culling case
// alone, so handling an event adds no work of its own. The two string cases share one list of
// names.
void NoEvents(CullingGroup&, const CullingGroupEvent*, int) {}

void BM_CullingGroupStates(benchmark::State& state)
{
    JobScheduler::Create(int(state.range(0)));
    SetCullingGroupEventSink(&NoEvents);
    // The fixed seed puts the spheres in the same places for every worker count, so the runs
    // differ only in threading.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> pos(-500.0f, 500.0f);
    std::vector<CullingGroupSphere> spheres(100000);
    for (CullingGroupSphere& s : spheres)
        s = CullingGroupSphere{pos(random), pos(random), pos(random), 1.0f};
    CullingGroup* group = new CullingGroup();
    group->targetCameraId = 1;
    group->SetSpheres(spheres.data(), spheres.size());
    // No centre lies farther than 500 * sqrt(3), about 866, from the origin, so measured from
    // there 10000 is beyond every sphere and only 100 divides them.
    group->bandDistances = {100.0f, 10000.0f};
    GetCullingGroupManager().Add(group);
    // Opposite normals at the same distance bound x and y and leave z open.
    const CullingGroupPlane planes[4] = {{Vector3f(1, 0, 0), 200}, {Vector3f(-1, 0, 0), 200}, {Vector3f(0, 1, 0), 200}, {Vector3f(0, -1, 0), 200}};
    for (auto _ : state)
        GetCullingGroupManager().ProcessCamera(planes, 4, 1);
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(spheres.size()));
    // The spheres vector is still alive here, so the pointer given to SetSpheres has stayed valid
    // for the group's whole life.
    CullingGroup::Destroy(group);
    SetCullingGroupEventSink(nullptr);
    JobScheduler::Destroy();
}
BENCHMARK(BM_CullingGroupStates)->Arg(0)->Arg(1)->Arg(4)->Unit(benchmark::kMicrosecond);

void BM_BillboardGroups(benchmark::State& state)
{
    JobScheduler::Create(int(state.range(0)));
    // Each call allocates a new quad of two triangles, so a and b have equal contents but are
    // distinct objects.
    auto card = [] {
        auto d = std::make_shared<BillboardData>();
        d->vertices = {Vector2f(0, 0), Vector2f(1, 0), Vector2f(1, 1), Vector2f(0, 1)};
        d->indices = {0, 1, 2, 0, 2, 3};
        return std::shared_ptr<const BillboardData>(std::move(d));
    };
    const std::shared_ptr<const BillboardData> a = card(), b = card();
    std::vector<BillboardBatch::Group> groups;
    for (auto _ : state)
    {
        // Filling the batch is timed along with the grouping. Multiples of 3 take b, which gives
        // 6,667 cards for b and 13,333 for a, interleaved as b, a, a.
        BillboardBatch batch(20000);
        for (int i = 0; i < 20000; ++i)
            batch.Add(i % 3 ? a : b, Vector3f(float(i), 0, 0), 1, 1, 0, 0);
        batch.BuildGroups(groups);
        benchmark::DoNotOptimize(groups.data());
    }
    // Equal for every worker count: the groups and the last index of the first one.
    state.counters["groups"] = double(groups.size());
    // An empty result reports 0, since groups[0] would not exist.
    state.counters["lastIndex"] = double(groups.empty() ? 0 : groups[0].indices.back());
    state.SetItemsProcessed(int64_t(state.iterations()) * 20000);
    JobScheduler::Destroy();
}
BENCHMARK(BM_BillboardGroups)->Arg(0)->Arg(4)->Unit(benchmark::kMicrosecond);

void BM_TrailStrip(benchmark::State& state)
{
    std::vector<TrailPoint> points(1000);
    for (size_t i = 0; i < points.size(); ++i)
        points[i] = TrailPoint{Vector3f(float(i) * 0.1f, std::sin(float(i) * 0.05f), -10.0f), 0.0f};
    TrailGradient colors;
    // The strip has two vertices per point, so 1000 points need room for 2000.
    std::vector<TrailVertex> out(points.size() * 2);
    for (auto _ : state)
    {
        BuildTrailStrip(points.data(), int(points.size()), Matrix4x4f(), Matrix4x4f(), 1.0f, 0.0f, colors, out.data());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(points.size()));
}
BENCHMARK(BM_TrailStrip);

// The common-strings table against the serializer's offset map for the same names.
const char* const kNames[] = {"m_Name", "int", "PPtr<Object>", "m_GameObject", "vector", "m_Custom", "float", "NotCommon"};

void BM_CommonStringTable(benchmark::State& state)
{
    InitCommonStringTable();
    // The copies have their own addresses, so a lookup cannot succeed by matching a literal's
    // pointer and has to look at the text.
    std::vector<std::string> copies(std::begin(kNames), std::end(kNames));
    for (auto _ : state)
        for (const std::string& s : copies)
            benchmark::DoNotOptimize(GetCommonStringTable()->FindCanonical(s.c_str()));
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(copies.size()));
}
BENCHMARK(BM_CommonStringTable);

void BM_SerializerOffsetMap(benchmark::State& state)
{
    std::vector<std::string> copies(std::begin(kNames), std::end(kNames));
    for (auto _ : state)
        for (const std::string& s : copies)
            benchmark::DoNotOptimize(FindCommonStringOffset(s.c_str()));
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(copies.size()));
}
BENCHMARK(BM_SerializerOffsetMap);

void BM_StagingRing(benchmark::State& state)
{
    AsyncUploadRing ring;
    ring.ResizeBuffer(4);
    for (auto _ : state)
    {
        // All 64 pieces are held at once: 64 * 48 KiB is 3 MiB carved before the first release.
        for (int i = 0; i < 64; ++i)
            benchmark::DoNotOptimize(ring.AllocateStaging(48 * 1024));
        // The sizes match the carves, so no bytes stay outstanding from one iteration to the next.
        for (int i = 0; i < 64; ++i)
            ring.ReleaseStaging(48 * 1024);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 64);
}
BENCHMARK(BM_StagingRing);
} // namespace
