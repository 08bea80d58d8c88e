// Reference peer: the scenes of NavigationBench.cpp through the Detour library from Debian's
// librecast-dev. Benchmark only; the engine never links it.
#include "Benchmarks/Navigation/NavBenchScene.h"

#include <DetourCrowd.h>
#include <DetourNavMesh.h>
#include <DetourNavMeshBuilder.h>
#include <DetourNavMeshQuery.h>
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

using namespace navbench;

namespace
{
// Builds the same city by hand as Detour polygon tiles, one square polygon per open cell, and
// offers the Ref, query and filter that the shared templates use.
struct Scene
{
    using Ref = dtPolyRef;
    dtNavMesh* mesh = dtAllocNavMesh();
    dtNavMeshQuery* query = dtAllocNavMeshQuery();
    dtQueryFilter filter;

    Scene()
    {
        dtNavMeshParams mp{};
        mp.tileWidth = kTileSize;
        mp.tileHeight = kTileSize;
        mp.maxTiles = kTiles * kTiles;
        // One polygon per cell is the upper bound, 32 * 32 = 1024, and blocked cells only lower
        // it. Detour packs tile and polygon numbers into its references, so these limits also
        // decide how many bits each part gets.
        mp.maxPolys = kTileCells * kTileCells;
        mesh->init(&mp);
        const int n = kTileCells;
        for (int ty = 0; ty < kTiles; ++ty)
            for (int tx = 0; tx < kTiles; ++tx)
            {
                std::vector<unsigned short> verts, polys, flags;
                std::vector<unsigned char> areas;
                // There is one more vertex than cells along each side, 33 * 33 = 1089 in all, and
                // neighbouring cells share them. Coordinates are in cells relative to the tile.
                for (int j = 0; j <= n; ++j)
                    for (int i = 0; i <= n; ++i)
                    {
                        verts.push_back((unsigned short)i);
                        verts.push_back(0);
                        verts.push_back((unsigned short)j);
                    }
                // Takes cell indices local to the tile and shifts them to the city grid for
                // Blocked, so cell 5 of tile 2 is 69. Anything outside the tile counts as blocked,
                // so the edge loop has to test for the border first.
                auto blocked = [&](int i, int j) {
                    return i < 0 || j < 0 || i >= n || j >= n || Blocked(tx * n + i, ty * n + j);
                };
                // Polygons are numbered in a pass of their own, because a cell refers to
                // neighbours at larger x and z that the main loop has not reached yet. Blocked
                // cells keep -1 and take no number.
                std::vector<int> polyOf(size_t(n * n), -1);
                int pc = 0;
                for (int j = 0; j < n; ++j)
                    for (int i = 0; i < n; ++i)
                        if (!blocked(i, j))
                            polyOf[size_t(j * n + i)] = pc++;
                // Vertex number by rows of 33, so corner (2, 1) is 33 + 2 = 35. It must match the
                // order in which the vertices were pushed.
                auto vid = [&](int i, int j) { return (unsigned short)(j * (n + 1) + i); };
                for (int j = 0; j < n; ++j)
                    for (int i = 0; i < n; ++i)
                    {
                        if (blocked(i, j))
                            continue;
                        // The winding fixes the meaning of each edge: edge e runs from corner e to
                        // the next, so the four edges face x-, z+, x+ and z-, in the order of the
                        // neighbour tables below.
                        const unsigned short v[4] = { vid(i, j), vid(i, j + 1), vid(i + 1, j + 1), vid(i + 1, j) };
                        polys.insert(polys.end(), v, v + 4);
                        // Portal directions of the polygon mesh: 0 x-, 1 z+, 2 x+, 3 z-.
                        const int ni[4] = { i - 1, i, i + 1, i }, nj[4] = { j, j + 1, j, j - 1 };
                        for (int e = 0; e < 4; ++e)
                        {
                            // Three cases per edge. A tile border gets the portal mark 0x8000 with
                            // its direction, which addTile uses to link adjoining tiles. A blocked
                            // neighbour gives 0xffff, a solid wall, and any other edge stores the
                            // neighbour's polygon number.
                            const bool border = ni[e] < 0 || nj[e] < 0 || ni[e] >= n || nj[e] >= n;
                            if (border)
                                polys.push_back((unsigned short)(0x8000 | e));
                            else if (blocked(ni[e], nj[e]))
                                polys.push_back(0xffff);
                            else
                                polys.push_back((unsigned short)polyOf[size_t(nj[e] * n + ni[e])]);
                        }
                        // The flag must be non-zero, as the default filter accepts only polygons
                        // that share a bit with its include flags.
                        flags.push_back(1);
                        areas.push_back(0);
                    }
                // Zeroed, so no detail mesh and no off-mesh links are passed. Detour then
                // triangulates the polygons itself for the detail heights.
                dtNavMeshCreateParams p{};
                p.verts = verts.data();
                p.vertCount = int(verts.size() / 3);
                p.polys = polys.data();
                p.polyFlags = flags.data();
                p.polyAreas = areas.data();
                p.polyCount = pc;
                p.nvp = 4;
                p.tileX = tx;
                p.tileY = ty;
                // The bounds place the tile in the world: tile (2, 1) covers x from 64 to 96 and z
                // from 32 to 64.
                p.bmin[0] = tx * kTileSize;
                p.bmin[1] = 0;
                p.bmin[2] = ty * kTileSize;
                p.bmax[0] = (tx + 1) * kTileSize;
                p.bmax[1] = 1;
                p.bmax[2] = (ty + 1) * kTileSize;
                p.walkableHeight = 2.0f;
                p.walkableRadius = 0.5f;
                p.walkableClimb = 0.5f;
                // With a cell size of 1 the vertex coordinates are world units, so 32 cells fill
                // the tile size of 32 exactly. Another value here would pull the vertices away
                // from the bounds above.
                p.cs = 1.0f;
                p.ch = 0.1f;
                p.buildBvTree = true;
                unsigned char* data = nullptr;
                int size = 0;
                // The flag hands the buffer to the mesh, which frees it together with the tile, so
                // it is not released here.
                if (dtCreateNavMeshData(&p, &data, &size))
                    mesh->addTile(data, size, DT_TILE_FREE_DATA, 0, nullptr);
            }
        query->init(mesh, 4096);
    }
    ~Scene()
    {
        // The query points at the mesh and is therefore freed first.
        dtFreeNavMeshQuery(query);
        dtFreeNavMesh(mesh);
    }
};

Scene& GetScene() { return SharedScene<Scene>(); }

void BM_NearestPolygon(benchmark::State& state) { RunNearestPolygon<Scene>(state); }
BENCHMARK(BM_NearestPolygon);

void RunPathSearch(benchmark::State& state, float reach)
{
    Scene& s = GetScene();
    const auto [ra, rb, pa, pb] = ResolvePathEnds(s, reach);
    dtPolyRef path[2048];
    size_t i = 0;
    int64_t polys = 0, iterations = 0;
    for (auto _ : state)
    {
        int n = 0;
        // This call runs a search to its end but does not report how many iterations it took,
        // which is why the effort is measured separately below.
        s.query->findPath(ra[i], rb[i], &pa[i * 3], &pb[i * 3], &s.filter, path, &n, 2048);
        polys += n;
        i = (i + 1) % ra.size();
    }
    state.counters["polys/path"] = benchmark::Counter(double(polys) / double(state.iterations()));
    // Search effort, measured once through the sliced interface.
    for (int k = 0; k < kPathPairs; ++k)
    {
        // Each call to initSlicedFindPath starts a new search, so the paths need not be finalized
        // when only the iteration count is wanted.
        s.query->initSlicedFindPath(ra[size_t(k)], rb[size_t(k)], &pa[size_t(k) * 3], &pb[size_t(k) * 3], &s.filter);
        int it = 0;
        s.query->updateSlicedFindPath(65535, &it);
        iterations += it;
    }
    // The mean over the pairs stands in for the timed loop: 51,200 iterations over 256 pairs are
    // 200 per path, and 1000 timed paths then count as 200,000. It is exact when the timed loop
    // covers the pairs evenly.
    state.counters["iters/path"] = double(iterations) / kPathPairs;
    // Time per iteration, from the timed paths and the measured iterations per path.
    state.counters["ns/iter"] = benchmark::Counter(double(iterations) / kPathPairs * double(state.iterations()),
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    // Outcomes over the pair set, as the engine's program reports them.
    int partial = 0, goal = 0, outOfNodes = 0;
    double length = 0;
    static float corners[2048 * 3];
    for (int k = 0; k < kPathPairs; ++k)
    {
        int n = 0;
        const dtStatus status =
            s.query->findPath(ra[size_t(k)], rb[size_t(k)], &pa[size_t(k) * 3], &pb[size_t(k) * 3], &s.filter, path, &n, 2048);
        // dtStatusDetail returns a bool, so each search adds 0 or 1. One search can raise both
        // counters, since running out of nodes also leaves a partial path.
        partial += dtStatusDetail(status, DT_PARTIAL_RESULT);
        outOfNodes += dtStatusDetail(status, DT_OUT_OF_NODES);
        if (n > 0 && path[n - 1] == rb[size_t(k)])
        {
            ++goal;
            int c = 0;
            // The first corner Detour returns is the start point, which adds a zero-length piece
            // to the sum and so does not change the length.
            s.query->findStraightPath(&pa[size_t(k) * 3], &pb[size_t(k) * 3], path, n, corners, nullptr, nullptr, &c, 2048);
            length += StraightLength(&pa[size_t(k) * 3], corners, c);
        }
    }
    // The guard avoids dividing by zero when no path reaches its goal.
    state.counters["length"] = goal ? length / goal : 0.0;
    state.counters["partial"] = partial;
    state.counters["goal"] = goal;
    state.counters["outOfNodes"] = outOfNodes;
    state.counters["pairs"] = kPathPairs;
}

void BM_PathSearch(benchmark::State& state) { RunPathSearch(state, kNearReach); }
BENCHMARK(BM_PathSearch);
void BM_PathSearchFar(benchmark::State& state) { RunPathSearch(state, kFarPairs); }
BENCHMARK(BM_PathSearchFar);

void BM_Crowd500(benchmark::State& state)
{
    Scene& s = GetScene();
    dtCrowd* crowd = dtAllocCrowd();
    // The second argument is the largest agent radius, twice the 0.3 used here. Detour also sizes
    // the crowd's search box from it, the one passed to findNearestPoly below.
    crowd->init(kCrowdAgents, 0.6f, s.mesh);
    dtObstacleAvoidanceParams op;
    // The getter returns a pointer to const data inside the crowd, so the preset is copied, three
    // fields are changed and the result is stored as type 3, which p.obstacleAvoidanceType
    // selects. The other fields keep the values of preset 0.
    std::memcpy(&op, crowd->getObstacleAvoidanceParams(0), sizeof(op));
    op.adaptiveDivs = 7;
    op.adaptiveRings = 2;
    op.adaptiveDepth = 3;
    crowd->setObstacleAvoidanceParams(3, &op);
    const std::vector<Point> starts = SamplePoints(kCrowdAgents, 17), goals = SamplePoints(kCrowdAgents, 19);
    dtCrowdAgentParams p{};
    p.radius = 0.3f;
    p.height = 2.0f;
    p.maxAcceleration = 8.0f;
    p.maxSpeed = 3.5f;
    // Both ranges scale with the radius: 0.3 gives 3.6 for neighbours and 9 for path optimization.
    p.collisionQueryRange = p.radius * 12.0f;
    p.pathOptimizationRange = p.radius * 30.0f;
    p.separationWeight = 2.0f;
    p.updateFlags = DT_CROWD_ANTICIPATE_TURNS | DT_CROWD_OPTIMIZE_VIS | DT_CROWD_OPTIMIZE_TOPO |
                    DT_CROWD_OBSTACLE_AVOIDANCE | DT_CROWD_SEPARATION;
    p.obstacleAvoidanceType = 3;
    int added = 0;
    for (int i = 0; i < kCrowdAgents; ++i)
    {
        const float pos[3] = { starts[size_t(i)].x, 0, starts[size_t(i)].z };
        const int idx = crowd->addAgent(pos, &p);
        // addAgent returns -1 when no slot is free, and such an agent gets no goal and is left out
        // of the count.
        if (idx < 0)
            continue;
        ++added;
        const Point& g = goals[size_t(i)];
        const float t[3] = { (pos[0] * 3 + g.x) / 4, 0, (pos[2] * 3 + g.z) / 4 };
        dtPolyRef ref;
        float nearest[3];
        // The quarter-way point is not tested against Blocked and may fall on an obstacle, so it
        // is snapped to the nearest polygon. requestMoveTarget needs that polygon's reference as
        // well as the point.
        crowd->getNavMeshQuery()->findNearestPoly(t, crowd->getQueryHalfExtents(), crowd->getFilter(0), &ref, nearest);
        crowd->requestMoveTarget(idx, ref, nearest);
    }
    for (int f = 0; f < 30; ++f)
        crowd->update(1.0f / 30.0f, nullptr);
    for (auto _ : state)
        crowd->update(1.0f / 30.0f, nullptr);
    state.counters["agents"] = double(added);
    // Time per agent and frame, computed as in the engine's program but over the agents that were
    // really added.
    state.counters["ns/agent"] = benchmark::Counter(double(added) * double(state.iterations()),
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    // Only the crowd is freed, because the mesh belongs to the shared scene.
    dtFreeCrowd(crowd);
}
BENCHMARK(BM_Crowd500)->Unit(benchmark::kMicrosecond)->Iterations(kCrowdFrames);
} // namespace
