// The benchmark scene shared by the engine and the reference peer: a 256 x 256 grid of unit
// quads in 8 x 8 tiles of 32, with pillars and walls as obstacles, and fixed random samples.
#pragma once

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace navbench
{
const int kCells = 256;
const int kTileCells = 32;
const int kTiles = kCells / kTileCells;
const float kTileSize = 32.0f;

// Pillars of 3 x 3 every 8 cells, and walls along every 64th row and column with gaps.
inline bool Blocked(int i, int j)
{
    if (i % 8 >= 3 && i % 8 < 6 && j % 8 >= 3 && j % 8 < 6)
        return true;
    if ((i % 64 == 60 && j % 32 < 28) || (j % 64 == 60 && i % 32 < 28))
        return true;
    return false;
}

struct Point
{
    float x, z;
};

// Deterministic walkable sample points.
inline std::vector<Point> SamplePoints(int count, uint32_t seed)
{
    std::vector<Point> pts;
    uint32_t s = seed;
    auto next = [&s] {
        s = s * 1664525u + 1013904223u;
        return (s >> 8) / float(1 << 24);
    };
    while (int(pts.size()) < count)
    {
        const float x = next() * kCells, z = next() * kCells;
        const int i = int(x), j = int(z);
        if (i < 0 || j < 0 || i >= kCells || j >= kCells || Blocked(i, j))
            continue;
        // Keep clear of cell borders so both sides pick the same polygon.
        if (x - i < 0.1f || x - i > 0.9f || z - j < 0.1f || z - j > 0.9f)
            continue;
        pts.push_back(Point{ x, z });
    }
    return pts;
}

const int kQueryPoints = 1024;
const int kPathPairs = 256;
const int kCrowdAgents = 500;
// Timed crowd frames after 30 warm-up frames: a fixed count, so both programs time the same
// stretch of the walk (later frames get cheaper as agents arrive).
const int kCrowdFrames = 150;

// The two programs' scenes differ in types only; each has query, filter and a Ref type.
template<class Scene> Scene& SharedScene()
{
    static Scene scene;
    return scene;
}

template<class Scene> typename Scene::Ref Nearest(Scene& s, const Point& p, float* pt)
{
    const float c[3] = { p.x, 0, p.z }, ext[3] = { 2, 4, 2 };
    typename Scene::Ref r = 0;
    s.query->findNearestPoly(c, ext, &s.filter, &r, pt);
    return r;
}

template<class Scene> void RunNearestPolygon(benchmark::State& state)
{
    Scene& s = SharedScene<Scene>();
    const std::vector<Point> pts = SamplePoints(kQueryPoints, 7);
    size_t i = 0;
    float pt[3];
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(Nearest(s, pts[i], pt));
        i = (i + 1) % pts.size();
    }
}

// Start and end polygons and points of the fixed path pairs.
template<class Ref> struct PathEnds
{
    std::vector<Ref> ra, rb;
    std::vector<float> pa, pb;
};

// Ends within `reach` cells of each start along each axis, so that both programs reach every goal
// within their 4096 search nodes and the per-path times compare like for like.
inline std::vector<Point> SampleNear(const std::vector<Point>& from, float reach, uint32_t seed)
{
    uint32_t s = seed;
    auto next = [&s] {
        s = s * 1664525u + 1013904223u;
        return (s >> 8) / float(1 << 24);
    };
    std::vector<Point> pts;
    for (const Point& a : from)
        for (;;)
        {
            const float x = a.x + (next() * 2.0f - 1.0f) * reach, z = a.z + (next() * 2.0f - 1.0f) * reach;
            const int i = int(x), j = int(z);
            if (x < 0 || z < 0 || i >= kCells || j >= kCells || Blocked(i, j))
                continue;
            if (x - i < 0.1f || x - i > 0.9f || z - j < 0.1f || z - j > 0.9f)
                continue;
            pts.push_back(Point{ x, z });
            break;
        }
    return pts;
}

// Far pairs: anywhere on the map, so many searches run out of nodes and end partial.
const float kFarPairs = 0.0f;
const float kNearReach = 40.0f;

// Length of a straightened path from `start` through `count` corner points.
inline double StraightLength(const float* start, const float* corners, int count)
{
    double len = 0;
    const float* prev = start;
    for (int i = 0; i < count; ++i)
    {
        const float* c = &corners[i * 3];
        const double dx = c[0] - prev[0], dy = c[1] - prev[1], dz = c[2] - prev[2];
        len += std::sqrt(dx * dx + dy * dy + dz * dz);
        prev = c;
    }
    return len;
}

template<class Scene> PathEnds<typename Scene::Ref> ResolvePathEnds(Scene& s, float reach)
{
    const std::vector<Point> a = SamplePoints(kPathPairs, 11);
    const std::vector<Point> b = reach > 0.0f ? SampleNear(a, reach, 13) : SamplePoints(kPathPairs, 13);
    PathEnds<typename Scene::Ref> e;
    for (int i = 0; i < kPathPairs; ++i)
    {
        float p[3];
        e.ra.push_back(Nearest(s, a[size_t(i)], p));
        e.pa.insert(e.pa.end(), p, p + 3);
        e.rb.push_back(Nearest(s, b[size_t(i)], p));
        e.pb.insert(e.pb.end(), p, p + 3);
    }
    return e;
}
} // namespace navbench
