// The wall segments of the mesh nearest to one agent, regathered only after the agent moved a
// quarter of its collision range. Fixed storage inside the agent record.
#pragma once

#include "Runtime/Navigation/NavMeshTypes.h"

class dtNavMeshQuery;
struct dtQueryFilter;

struct WallSegment
{
    float points[6];
    float distance; // squared x/z distance from `center`
};

struct NearbyWalls
{
    enum { kMaxSegments = 8, kMaxPolys = 16, kMaxCandidates = 18 };

    float center[3];
    WallSegment segments[kMaxSegments];
    int segmentCount;

    void Reset();
    void Update(NavPolyRef ref, const float* pos, float collisionRange, const dtNavMeshQuery* query,
                const dtQueryFilter* filter);
    void InsertWall(float distance, const float* segment);
};
