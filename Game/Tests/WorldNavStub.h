// A navigation mesh for the world tests, made of rectangular islands on the ground plane. A path
// between two points of one island is the straight line (two corners), or bends at the island's
// waypoint when one is set; a path from an island to a point off it is partial and ends where
// it starts; a path from off every island fails. Install() binds the engine's path calls.
#pragma once

#include <vector>

#include "Managed/ZavelEngine/Math/Vector.h"

namespace WorldTest
{
struct NavIsland
{
    NavIsland(float x0, float z0, float x1, float z1) : minX(x0), minZ(z0), maxX(x1), maxZ(z1) {}
    float minX, minZ, maxX, maxZ;
    bool hasWaypoint = false;
    ZavelEngine::Vector3 waypoint;
};

struct NavStub
{
    std::vector<NavIsland> islands;
    int queries = 0;
    int lastMask = 0;       // of the last path asked for
    int lastSampleMask = 0; // of the last position sampled
    // Binds the internal calls to this stub (the one of the running test).
    void Install();
    int IslandOf(ZavelEngine::Vector3 p) const;
};
} // namespace WorldTest
