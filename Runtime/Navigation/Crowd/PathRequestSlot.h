// The crowd's single path search in flight: runs the sliced search within a per-call iteration
// budget and keeps the result until it is fetched by the matching handle.
#pragma once

#include "Runtime/Navigation/NavMeshQuery.h"

class PathRequestSlot
{
public:
    ~PathRequestSlot() { Destroy(); }
    bool Init(int growStep, int maxNodes, const dtNavMesh* mesh);
    int Request(NavPolyRef startRef, NavPolyRef endRef, const float* startPos, const float* endPos,
                const dtQueryFilter* filter);
    void Update(int budget, int* iterationsUsed);
    NavStatus GetStatus(int h) const { return h != 0 && h == handle ? status : kNavFailure; }
    int GetResultCount(int h) const { return h != 0 && h == handle ? resultCount : 0; }
    NavStatus FetchResult(int h, NavPolyRef* refs, int* count, float* endPos, int* meshVersionOut, int capacity);
    void Cancel() { handle = 0; status = 0; }
    void ForgetMeshVersion(int h);
    void Destroy();
    int GetHandle() const { return handle; }
    void SetNextHandle(int h) { nextHandle = h; }

private:
    int handle = 0;
    float startPosition[3] = {};
    float endPosition[3] = {};
    NavPolyRef startRef = 0, endRef = 0;
    NavPolyRef* result = nullptr;
    int resultCount = 0;
    int resultCapacity = 0;
    NavStatus status = 0;
    int keepAlive = 0;
    int meshVersion = 0;
    dtQueryFilter filter;
    int nextHandle = 1;
    int growStep = 32;
    dtNavMeshQuery* query = nullptr;
    const dtNavMesh* mesh = nullptr;
};
