/*
 * Collects the blocking edges around a position and keeps the closest ones, sorted by rising
 * squared distance. Update takes the polygons within range from the query, asks for their edges
 * and hands those in range to InsertWall. Reset empties the list when there is no polygon to start
 * from.
 */
#include "Runtime/Navigation/Crowd/NearbyWalls.h"
#include "Runtime/Navigation/NavMesh.h"
#include "Runtime/Navigation/NavMeshGeometry.h"
#include "Runtime/Navigation/NavMeshQuery.h"

#include <cfloat>
#include <cstring>

void NearbyWalls::Reset()
{
    // FLT_MAX lies far from any real position, so a caller measuring movement from center sees a
    // large distance.
    center[0] = center[1] = center[2] = FLT_MAX;
    segmentCount = 0;
}

void NearbyWalls::InsertWall(float d, const float* seg)
{
    int at;
    if (segmentCount == 0)
        at = 0;
    else if (d >= segments[segmentCount - 1].distance)
    {
        if (segmentCount >= kMaxSegments)
            return;
        at = segmentCount;
    }
    else
    {
        at = 0;
        while (at < segmentCount && segments[at].distance < d)
            ++at;
        // On a full list the last entry falls off: with 8 stored and at = 3, min(5, 4) = 4 entries
        // shift and the old eighth is overwritten.
        const int move = nav::Min(segmentCount - at, kMaxSegments - 1 - at);
        if (move > 0)
            std::memmove(&segments[at + 1], &segments[at], sizeof(WallSegment) * size_t(move));
    }
    segments[at].distance = d;
    std::memcpy(segments[at].points, seg, sizeof(float) * 6);
    segmentCount = nav::Min(segmentCount + 1, int(kMaxSegments));
}

void NearbyWalls::Update(NavPolyRef ref, const float* pos, float range, const dtNavMeshQuery* query,
                         const dtQueryFilter* filter)
{
    if (ref == 0)
    {
        Reset();
        return;
    }
    nav::Copy(center, pos);
    NavPolyRef polys[kMaxPolys];
    int npolys = 0;
    query->CollectNearbyPolygons(ref, pos, filter, polys, nullptr, &npolys, kMaxPolys, range);
    segmentCount = 0;
    const float rangeSqr = range * range;
    float segs[kMaxCandidates * 6];
    NavPolyRef refs[kMaxCandidates];
    for (int i = 0; i < npolys; ++i)
    {
        int nsegs = 0;
        query->CollectWallSegments(polys[i], filter, segs, refs, &nsegs, kMaxCandidates);
        for (int k = 0; k < nsegs; ++k)
        {
            // An edge leading to a polygon the filter lets through is an opening, not a wall.
            if (refs[k] != 0 && filter->Passes(query->GetMesh()->GetPolyFlags(refs[k])))
                continue;
            const float* s = &segs[k * 6];
            float t;
            const float d = HorizontalSegmentDistance(pos, s, s + 3, t);
            if (d <= rangeSqr)
                InsertWall(d, s);
        }
    }
}
