// Light culling of 1,000 lights and the light lists of 10,000 renderers with 1 and 4 workers
// against a brute-force loop over every pair; directional shadow cascades (4 splits, both fits);
// the GI solve of a 100-system scene as one frame's update, and the main thread's share of a
// GI frame when it waits for the solve and when it does not.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "Platform/GISolver/GISolver.h"
#include "Platform/GISolver/GIUpdateManager.h"
#include "Runtime/Core/Jobs/JobScheduler.h"
#include "Runtime/Graphics/SharedLightData.h"
#include "Runtime/Lighting/LightCulling.h"
#include "Runtime/Lighting/ShadowCasters.h"
#include "Runtime/Lighting/ShadowMath.h"
#include "Runtime/Math/Quaternion.h"

namespace
{
struct Scene
{
    std::vector<SharedLightData*> blocks;
    std::vector<const SharedLightData*> lights;
    std::vector<LightListRenderer> renderers;
    LightCullingCamera camera;

    Scene(int lightCount, int rendererCount)
    {
        std::mt19937 rng(11);
        std::uniform_real_distribution<float> pos(-200, 200), range(2, 20), unit(0, 1);
        for (int i = 0; i < lightCount; ++i)
        {
            SharedLightData* b = SharedLightData::Create(kMemTempAlloc);
            b->m_Type = i % 50 == 0 ? kLightDirectional : (i % 2 ? kLightSpot : kLightPoint);
            b->m_Range = range(rng);
            b->m_SpotAngle = 40;
            Matrix4x4f toWorld, toLight;
            toWorld.SetTR(Vector3f(pos(rng), pos(rng) * 0.1f, pos(rng) - 200), NormalizeSafe(Quaternionf(unit(rng), unit(rng), unit(rng), 1)));
            Matrix4x4f::InvertFull(toWorld, toLight);
            b->SetTransform(toWorld, toLight);
            b->Precalc();
            blocks.push_back(b);
            lights.push_back(b);
        }
        renderers.resize(size_t(rendererCount));
        for (LightListRenderer& r : renderers)
        {
            const Vector3f p(pos(rng), pos(rng) * 0.1f, pos(rng) - 200);
            r.localAABB = AABB(Vector3f(0, 0, 0), Vector3f(1, 1, 1));
            r.worldMatrix.SetTranslate(p);
            r.worldAABB = AABB(p, Vector3f(1, 1, 1));
        }
        Matrix4x4f proj;
        proj.SetPerspective(60, 1.5f, 0.3f, 500);
        camera.worldToClip = proj;
        ExtractProjectionPlanes(camera.worldToClip, camera.planes);
        camera.forward = Vector3f(0, 0, -1);
        camera.farDistance = 500;
        camera.shadowDistance = 50;
    }
    ~Scene()
    {
        for (SharedLightData* b : blocks)
            b->Release();
    }
};

Scene& GetScene()
{
    static Scene s_Scene(1000, 10000);
    return s_Scene;
}

void UseWorkers(int workers)
{
    if (JobScheduler::Get())
        JobScheduler::Destroy();
    if (workers > 0)
        JobScheduler::Create(workers);
}

void CullAndList(benchmark::State& state)
{
    Scene& scene = GetScene();
    UseWorkers(int(state.range(0)));
    ObjectLightLists lists;
    size_t records = 0;
    for (auto _ : state)
    {
        ActiveLights active;
        CullLights(scene.camera, scene.lights.data(), int(scene.lights.size()), active);
        BuildObjectLightLists(active, scene.renderers.data(), int(scene.renderers.size()), lists);
        records = active.lights.size();
        benchmark::DoNotOptimize(lists.entries.size());
    }
    // Equal for every worker count: the same lights kept and the same pairs listed.
    state.counters["lights"] = double(records);
    state.counters["pairs"] = double(lists.entries.size());
    UseWorkers(0);
}
BENCHMARK(CullAndList)->Arg(0)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

// Every light against every renderer, one thread, no culling first.
void BruteForce(benchmark::State& state)
{
    Scene& scene = GetScene();
    for (auto _ : state)
    {
        size_t pairs = 0;
        for (const LightListRenderer& r : scene.renderers)
            for (const SharedLightData* l : scene.lights)
            {
                if (l->m_Type == kLightDirectional)
                {
                    ++pairs;
                    continue;
                }
                if (SqrDistance(l->GetPosition(), r.worldAABB) < l->m_Range * l->m_Range)
                    ++pairs;
            }
        benchmark::DoNotOptimize(pairs);
    }
}
BENCHMARK(BruteForce)->Unit(benchmark::kMillisecond);

void ShadowCascades(benchmark::State& state)
{
    ShadowCascadeInput in;
    in.camera.cameraToWorld.SetTranslate(Vector3f(0, 3, 0));
    Matrix4x4f proj, view, clip;
    proj.SetPerspective(60, 1.5f, 0.3f, 100);
    Matrix4x4f::InvertFull(in.camera.cameraToWorld, view);
    clip = proj * view;
    Matrix4x4f::InvertFull(clip, in.camera.clipToWorld);
    in.camera.farClip = 100;
    in.camera.shadowDistance = 50;
    in.quality.projection = int(state.range(0));
    in.quality.cascades = 4;
    in.splits = ComputeShadowSplits(kLightDirectional, in.camera, in.quality, true);
    in.lightToWorld.SetTR(Vector3f(), Quaternionf(0.6427876f, 0, 0, 0.7660444f));
    in.casterBounds.Encapsulate(Vector3f(-50, 0, -100));
    in.casterBounds.Encapsulate(Vector3f(50, 10, 0));
    in.receiverBounds = in.casterBounds;
    in.mapWidth = in.mapHeight = 2048;
    ShadowCascadeResult out;
    for (auto _ : state)
    {
        ComputeShadowCascades(in, out);
        benchmark::DoNotOptimize(out.worldToShadow[3]);
    }
}
BENCHMARK(ShadowCascades)->Arg(kShadowProjectionCloseFit)->Arg(kShadowProjectionStableFit);

// Casters of 10,000 boxes for a directional light: extruded planes, then the culling with the
// masks of 4 stable cascades, on workers when worth it.
void ShadowCasterCulling4Cascades(benchmark::State& state)
{
    UseWorkers(int(state.range(0)));
    Matrix4x4f clip, clipToWorld;
    clip.SetPerspective(60, 1.5f, 0.3f, 100);
    Matrix4x4f::InvertFull(clip, clipToWorld);
    CullingPlane frustum[6];
    ExtractProjectionPlanes(clip, frustum);
    std::mt19937 rng(2);
    std::uniform_real_distribution<float> pos(-80, 80), size(0.2f, 3);
    std::vector<AABB> boxes(10000);
    for (AABB& b : boxes)
        b = AABB(Vector3f(pos(rng), pos(rng) * 0.2f, pos(rng) - 60), Vector3f(size(rng), size(rng), size(rng)));
    CasterCascadeInput cascades;
    cascades.cascadeCount = 4;
    cascades.lightX = Vector3f(1, 0, 0);
    cascades.lightY = Normalize(Vector3f(0, 1, 1));
    for (int c = 0; c < 4; ++c)
    {
        cascades.valid[c] = true;
        const float r = 5.0f * float(1 << c);
        cascades.splitSpheres[c] = Vector4f(0, 0, -r, r * r);
    }
    const Vector3f light = Normalize(Vector3f(0.2f, -1, -0.3f));
    std::vector<int32_t> visible;
    std::vector<uint32_t> masks;
    uint32_t maskSum = 0;
    for (auto _ : state)
    {
        CullingPlane planes[kMaxShadowCasterPlanes];
        const int n = CalculateShadowCasterCullingPlanes(false, frustum, clipToWorld, Vector3f(), kLightDirectional, light, planes,
                                                         nullptr, 1.0f, 0.5f);
        CullShadowCasters(boxes.data(), boxes.size(), planes, n, nullptr, visible, &cascades, &masks);
        maskSum = 0;
        for (uint32_t m : masks)
            maskSum += m;
        benchmark::DoNotOptimize(maskSum);
    }
    // Equal for every worker count: the casters kept and their masks.
    state.counters["casters"] = double(visible.size());
    state.counters["maskSum"] = double(maskSum);
    UseWorkers(0);
}
BENCHMARK(ShadowCasterCulling4Cascades)->Arg(0)->Arg(1)->Arg(4)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The files of a 64-point system: the points on an 8 x 8 grid, each texel its own point, every
// point passing an equal share to every other.
struct BenchSystemFiles
{
    static constexpr uint32_t kPoints = 64;
    std::vector<uint8_t> workspace, core, visibility;
    BenchSystemFiles()
    {
        auto put = [](std::vector<uint8_t>& v, auto x) {
            const uint8_t* p = reinterpret_cast<const uint8_t*>(&x);
            v.insert(v.end(), p, p + sizeof(x));
        };
        auto block = [&](std::vector<uint8_t>& v, const std::vector<uint8_t>& data) {
            put(v, uint16_t(0));
            put(v, uint16_t(0));
            put(v, int32_t(data.size()));
            v.insert(v.end(), data.begin(), data.end());
        };
        std::vector<uint8_t> points;
        put(points, kPoints);
        for (uint32_t i = 0; i < kPoints; ++i)
        {
            const float p[6] = {float(i % 8), 0, float(i / 8), 0, 1, 0};
            for (float f : p)
                put(points, f);
        }
        put(workspace, GISolver::kObjectTag);
        put(workspace, uint32_t(GISolver::kInputWorkspaceVersion));
        workspace.insert(workspace.end(), 16, 0);
        block(workspace, points);
        for (int i = 0; i < 4; ++i)
            block(workspace, {});
        std::vector<uint8_t> texels;
        for (uint32_t i = 0; i < kPoints; ++i)
            put(texels, int32_t(i));
        put(core, GISolver::kObjectTag);
        put(core, uint32_t(GISolver::kSystemCoreVersion));
        core.insert(core.end(), 16, 0);
        put(core, uint32_t(8));
        put(core, uint32_t(8));
        put(core, kPoints);
        core.insert(core.end(), 20, 0);
        block(core, texels);
        for (int i = 0; i < 3; ++i)
            block(core, {});
        put(visibility, int32_t(kPoints * kPoints * 4));
        for (uint32_t i = 0; i < kPoints * kPoints; ++i)
            put(visibility, 1.0f / kPoints);
    }
    // Calls make(core, workspace, visibility) with the read objects, then frees them.
    template<class Make> void WithObjects(Make make) const
    {
        GISolver::MemoryGeoStream a(workspace.data(), workspace.size()), b(core.data(), core.size()), c(visibility.data(), visibility.size());
        GISolver::InputWorkspace* w = GISolver::ReadInputWorkspace(a, ~0u);
        GISolver::RadSystemCore* k = GISolver::ReadRadSystemCore(b, 4);
        GISolver::VisibilityData* v = GISolver::ReadVisibilityData(c);
        make(*k, *w, *v);
        GISolver::Release(w);
        GISolver::Release(k);
        GISolver::Release(v);
    }
};

// 100 systems of 64 points each, two bounces: one frame's solve when a light moves.
void GIUpdate100Systems(benchmark::State& state)
{
    std::vector<std::unique_ptr<GISolver::System>> systems;
    BenchSystemFiles().WithObjects([&](const GISolver::RadSystemCore& k, const GISolver::InputWorkspace& w, const GISolver::VisibilityData& v) {
        const uint8_t id[16] = {};
        for (int i = 0; i < 100; ++i)
            systems.emplace_back(GISolver::System::Create(k, w, v, id));
    });
    std::vector<GISolver::SolverLight> lights(4);
    // The systems' 8 x 8 outputs tile one 80 x 80 atlas, written in place as the GI manager does.
    constexpr size_t kAtlas = 80;
    std::vector<float> atlas(kAtlas * kAtlas * 4);
    float angle = 0;
    for (auto _ : state)
    {
        angle += 0.01f;
        lights[0].direction[0] = std::sin(angle);
        lights[0].direction[1] = -std::cos(angle);
        for (size_t i = 0; i < systems.size(); ++i)
        {
            systems[i]->Solve(lights, 2);
            float* region = &atlas[((i / 10) * 8 * kAtlas + (i % 10) * 8) * 4];
            systems[i]->WriteOutput(region, kAtlas * 4 * sizeof(float));
        }
        benchmark::DoNotOptimize(atlas[0]);
    }
}
BENCHMARK(GIUpdate100Systems)->Unit(benchmark::kMillisecond);

// The main thread's share of a GI frame over the same 100 systems, solved on the update
// manager's worker: 0 queues an update and waits for it, as every frame once did; 1 queues one
// while fewer than two are in flight and goes on. CPU time is the main thread's; "solves" counts
// the updates the worker finished per frame.
void GIFrameOnMainThread(benchmark::State& state)
{
    const bool wait = state.range(0) == 0;
    GISolver::MultithreadCpuUpdateManager manager(static_cast<GISolver::IThreadGroup*>(nullptr));
    BenchSystemFiles().WithObjects([&](const GISolver::RadSystemCore& k, const GISolver::InputWorkspace& w, const GISolver::VisibilityData& v) {
        for (int i = 0; i < 100; ++i)
        {
            uint8_t id[16] = {};
            id[0] = uint8_t(i + 1);
            manager.EnqueueAddSystem(manager.NewSystem(k, w, v, id));
        }
    });
    GISolver::DirectionalLight sun;
    sun.direction[1] = -1.0f;
    sun.colour[0] = sun.colour[1] = sun.colour[2] = 1.0f;
    manager.EnqueueLightUpdate(sun);
    manager.EnqueueUpdateLimit(2);
    manager.Flush();
    const uint64_t before = manager.GetFinishedUpdateCount();
    for (auto _ : state)
    {
        if (wait)
        {
            manager.EnqueueUpdate(2, 1.0f);
            manager.Flush();
        }
        else if (!manager.IsUpdateLimitReached())
            manager.EnqueueUpdate(2, 1.0f);
    }
    manager.Flush();
    state.counters["solves"] =
        benchmark::Counter(double(manager.GetFinishedUpdateCount() - before) / double(state.iterations()));
}
BENCHMARK(GIFrameOnMainThread)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
}
