// Engine navigation on the shared benchmark scene: nearest polygon, full path searches and a
// crowd of 500 agents. bench_NavigationPeer runs the same scenes through the reference library.
#include "Benchmarks/Navigation/CityTiles.h"
#include "Benchmarks/Navigation/NavBenchScene.h"
#include "Runtime/Navigation/Crowd/CrowdSimulation.h"
#include "Runtime/Navigation/NavMesh.h"
#include "Runtime/Navigation/NavMeshAlloc.h"
#include "Runtime/Navigation/NavMeshQuery.h"

#include <benchmark/benchmark.h>

using namespace navbench;

namespace
{
// Supplies the names the shared templates rely on: Ref, query and filter. The mesh is a direct
// member, so it is destroyed after the destructor body has released the query built on it.
struct Scene
{
    using Ref = NavPolyRef;
    dtNavMesh mesh;
    dtNavMeshQuery* query = nullptr;
    dtQueryFilter filter;

    Scene()
    {
        mesh.Init(TestNavParams(kTileSize));
        for (int ty = 0; ty < kTiles; ++ty)
            for (int tx = 0; tx < kTiles; ++tx)
            {
                const std::vector<unsigned char> blob = BuildCityTile(tx, ty);
                unsigned char* data = CopyBlobForMesh(blob);
                // With kTileFreeData an attached tile's buffer belongs to the mesh, so it is a
                // separate copy that outlives the local blob. When attaching fails the buffer is
                // still owned here and is freed at once.
                if (NavStatusFailed(mesh.AttachTile(data, int(blob.size()), kTileFreeData, 0, nullptr)))
                    NavFree(data);
            }
        // The query is created after the tiles are attached, with the same 4096 search nodes as
        // the peer's.
        query = dtNavMeshQuery::Create(&mesh, 4096);
    }
    ~Scene() { dtNavMeshQuery::Destroy(query); }
};

// The scene is built by whichever benchmark asks first and then reused by the others.
Scene& GetScene() { return SharedScene<Scene>(); }

void BM_NearestPolygon(benchmark::State& state) { RunNearestPolygon<Scene>(state); }
BENCHMARK(BM_NearestPolygon);

// Works in two passes over the same pairs. The first is timed and counts only polygons and
// iterations, and the second is untimed and sorts the outcomes, so that checking the goal and
// measuring lengths add nothing to the search time.
void RunPathSearch(benchmark::State& state, float reach)
{
    Scene& s = GetScene();
    const auto [ra, rb, pa, pb] = ResolvePathEnds(s, reach);
    NavPolyRef path[2048];
    size_t i = 0;
    int64_t polys = 0, iterations = 0;
    for (auto _ : state)
    {
        s.query->StartPathSearch(ra[i], rb[i], &pa[i * 3], &pb[i * 3], &s.filter);
        int iters = 0;
        // One call with a high iteration limit is meant to run the whole search, in place of
        // slices spread over frames. The iterations really used come back in iters.
        s.query->ContinuePathSearch(65535, &iters);
        iterations += iters;
        int len = 0, n = 0;
        s.query->FinishPathSearch(&len);
        s.query->CopyPathResult(path, &n, 2048);
        polys += n;
        // Cycles through the 256 pairs, so the averages are evenly weighted only when the
        // iteration count is a multiple of 256.
        i = (i + 1) % ra.size();
    }
    state.counters["polys/path"] = benchmark::Counter(double(polys) / double(state.iterations()));
    state.counters["iters/path"] = benchmark::Counter(double(iterations) / double(state.iterations()));
    // Time per search iteration: the entry-point rule and heuristic of this search expand more
    // polygons than the peer's, so this is the like-for-like figure of the implementation.
    state.counters["ns/iter"] = benchmark::Counter(double(iterations), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    // Outcomes over the pair set, measured once: the peer reports the same two counts, so a time
    // ratio is only read as like for like when these match.
    int partial = 0, goal = 0, outOfNodes = 0;
    double length = 0;
    // Room for 2048 points of three floats, 24 KB, kept static so it does not sit on the stack.
    static float corners[2048 * 3];
    for (size_t k = 0; k < ra.size(); ++k)
    {
        s.query->StartPathSearch(ra[k], rb[k], &pa[k * 3], &pb[k * 3], &s.filter);
        s.query->ContinuePathSearch(65535, nullptr);
        int len = 0, n = 0;
        const NavStatus status = s.query->FinishPathSearch(&len);
        s.query->CopyPathResult(path, &n, 2048);
        partial += NavStatusDetail(status, kNavPartialResult);
        outOfNodes += NavStatusDetail(status, kNavOutOfNodes);
        // A path counts as reaching its goal when its last polygon is the goal's. A partial path
        // ends in some other polygon, and an empty one is ruled out first so that path[n - 1] is
        // valid.
        if (n > 0 && path[n - 1] == rb[k])
        {
            ++goal;
            int c = 0;
            s.query->BuildCornerPath(&pa[k * 3], &pb[k * 3], path, n, corners, nullptr, nullptr, &c, 2048);
            length += StraightLength(&pa[k * 3], corners, c);
        }
    }
    // Mean straightened length of the paths that reach their goal: the search's path quality.
    state.counters["length"] = goal ? length / goal : 0.0;
    state.counters["partial"] = partial;
    state.counters["goal"] = goal;
    state.counters["outOfNodes"] = outOfNodes;
    state.counters["pairs"] = double(ra.size());
}

void BM_PathSearch(benchmark::State& state) { RunPathSearch(state, kNearReach); }
BENCHMARK(BM_PathSearch);
// A reach of zero makes ResolvePathEnds draw the ends from the whole map instead of near each
// start.
void BM_PathSearchFar(benchmark::State& state) { RunPathSearch(state, kFarPairs); }
BENCHMARK(BM_PathSearchFar);

void BM_Crowd500(benchmark::State& state)
{
    Scene& s = GetScene();
    CrowdSimulation crowd;
    crowd.Init(kCrowdAgents);
    crowd.SetNavMesh(&s.mesh, nullptr, 4096, 5.0f);
    crowd.SetPathIterationsPerFrame(4096);
    const std::vector<Point> starts = SamplePoints(kCrowdAgents, 17), goals = SamplePoints(kCrowdAgents, 19);
    AgentMoveParams p;
    p.radius = 0.3f;
    p.height = 2.0f;
    p.maxSpeed = 3.5f;
    p.maxAcceleration = 8.0f;
    p.updateFlags = kCrowdAvoidance | kCrowdAutoBraking | kCrowdAutoRepath;
    p.avoidanceQuality = 3;
    // The settings are stored under index 3, the same number as p.avoidanceQuality above. The two
    // have to match for the agents to use them.
    crowd.SetAvoidanceSettings(3, [] { AvoidanceSettings a; a.divisions = 7; a.rings = 2; a.depth = 3; return a; }());
    std::vector<int> slots;
    for (int i = 0; i < kCrowdAgents; ++i)
    {
        int slot;
        const float pos[3] = { starts[size_t(i)].x, 0, starts[size_t(i)].z };
        // Only agents that were really added get a goal and a place in slots, so the later
        // averages are taken over those and not over kCrowdAgents.
        if (crowd.AddAgent(slot, pos, p))
        {
            // Nearby goals keep the paths short and the crowd dense.
            const Point& g = goals[size_t(i)];
            // The goal lies a quarter of the way to the sampled point: from x = 100 towards x = 20
            // it is (300 + 20) / 4 = 80.
            const float t[3] = { (pos[0] * 3 + g.x) / 4, 0, (pos[2] * 3 + g.z) / 4 };
            crowd.RequestDestination(slot, t);
            slots.push_back(slot);
        }
    }
    for (int f = 0; f < 30; ++f)
        crowd.UpdateCrowd(1.0f / 30.0f);
    for (auto _ : state)
        crowd.UpdateCrowd(1.0f / 30.0f);
    state.counters["agents"] = double(slots.size());
    double corridor = 0, walking = 0;
    // Read after the last timed frame, so these figures describe the end of the measured stretch
    // and show whether the agents were still moving.
    for (int slot : slots)
    {
        corridor += crowd.GetAgent(slot).corridor.GetPathCount();
        walking += crowd.GetAgent(slot).moveState == kMoveWalking;
    }
    state.counters["corridor"] = corridor / double(slots.size());
    state.counters["walking"] = walking;
    state.counters["ns/agent"] = benchmark::Counter(double(slots.size()) * double(state.iterations()),
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
// The iteration count is fixed, since each iteration advances the same crowd and a longer run
// would time a different part of the walk.
BENCHMARK(BM_Crowd500)->Unit(benchmark::kMicrosecond)->Iterations(kCrowdFrames);
} // namespace
