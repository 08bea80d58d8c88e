// The polygons an agent follows from where it stands to its target, with its position and
// target. Moved, shortened and turned into steering corners every frame by the crowd.
#pragma once

#include "Runtime/Navigation/NavMeshTypes.h"

class dtNavMesh;
class dtNavMeshQuery;
struct dtQueryFilter;

class PolygonCorridor
{
public:
    enum { kValid = 1, kPartial = 2 };

    bool Init(const dtNavMesh* mesh, int capacity);
    void Release();
    void Reset(NavPolyRef ref, const float* pos);
    void Clear();
    NavStatus AssignCorridor(const float* target, const dtNavMeshQuery* query, const NavPolyRef* refs, int n, bool partial);
    NavStatus AdvancePosition(const float* pos, const dtNavMeshQuery* query, const dtQueryFilter* filter);
    NavStatus CollectCorners(float* points, uint8_t* flags, NavPolyRef* refs, int* count, int maxCorners,
                             const dtNavMeshQuery* query) const;
    void OptimizeVisibility(const float* next, const dtNavMeshQuery* query, const dtQueryFilter* filter);
    bool OptimizeTopology(dtNavMeshQuery* query, const dtQueryFilter* filter);
    bool StartOffMeshTraversal(NavPolyRef ref, float* start, float* end, const dtNavMeshQuery* query);
    void SnapToTarget();
    bool RetargetOnLastPolygon(NavPolyRef ref, const float* pos);
    bool IsStale() const;
    void SetStale(bool stale);
    void SetValid(bool valid);

    bool IsValid() const { return (flags & kValid) != 0; }
    bool IsPartial() const { return (flags & kPartial) != 0; }
    const float* GetPosition() const { return position; }
    const float* GetTarget() const { return target; }
    NavPolyRef GetFirstPoly() const { return count ? path[0] : 0; }
    NavPolyRef GetLastPoly() const { return count ? path[count - 1] : 0; }
    const NavPolyRef* GetPath() const { return path; }
    int GetPathCount() const { return count; }
    int GetCapacity() const { return capacity; }
    void SetMeshVersion(int v)
    {
        ++revision;
        meshVersion = v;
    }
    void SetPosition(const float* p)
    {
        ++revision;
        position[0] = p[0];
        position[1] = p[1];
        position[2] = p[2];
    }
    // Changes with every call that may change the corridor, so that corners worked out from it
    // can be reused while it stays the same.
    uint32_t GetRevision() const { return revision; }

    // Merges used by the corridor; exposed for tests. Both keep the result within `capacity`.
    static int MergeStartMoved(NavPolyRef* path, int count, int capacity, const NavPolyRef* visited, int nv);
    static int MergeShortcut(NavPolyRef* path, int count, int capacity, const NavPolyRef* visited, int nv);

private:
    float position[3] = { 0, 0, 0 };
    float target[3] = { 0, 0, 0 };
    const dtNavMesh* mesh = nullptr;
    NavPolyRef* path = nullptr;
    int count = 0;
    int capacity = 0;
    int growStep = 0;
    uint8_t flags = 0;
    int meshVersion = 0;
    uint32_t revision = 0;
};
