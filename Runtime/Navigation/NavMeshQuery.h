// Queries over one dtNavMesh: nearest polygon, surface points and heights, the sliced A* path
// search and the local corridor queries. A query object holds mutable search state: one thread
// at a time; several query objects may read the same mesh in parallel.
#pragma once

#include "Runtime/Navigation/NavMeshTypes.h"

class dtNavMesh;
struct dtMeshTile;

struct dtQueryFilter
{
    float areaCost[kNavMaxAreas];
    uint32_t includeMask;

    dtQueryFilter() : includeMask(0xFFFFFFFFu)
    {
        for (int i = 0; i < kNavMaxAreas; ++i)
            areaCost[i] = 1.0f;
    }
    bool Passes(uint32_t flags) const { return (flags & includeMask) != 0; }
    // Areas are folded into 0..31 so a bad area can never read past the table.
    float GetAreaCost(uint32_t area) const { return areaCost[NavAreaIndex(area)]; }
};

struct dtNode
{
    float pos[3];
    float cost;
    float total;
    uint32_t flags; // bits 0-29 parent index + 1, bit 30 open, bit 31 closed
    NavPolyRef id;
};

enum : uint32_t
{
    kNodeParentMask = 0x3FFFFFFFu,
    kNodeOpen = 1u << 30,
    kNodeClosed = 1u << 31,
};

class dtNodePool
{
public:
    static dtNodePool* Create(int maxNodes, int bucketCount);
    static void Destroy(dtNodePool* pool);

    dtNode* GetNode(NavPolyRef id);
    dtNode* FindNode(NavPolyRef id) const;
    void Clear();
    dtNode* GetNodeAtIdx(uint32_t idx) const { return idx ? &m_Nodes[idx - 1] : nullptr; }
    uint32_t GetNodeIdx(const dtNode* n) const { return n ? uint32_t(n - m_Nodes) + 1 : 0; }
    int GetMaxNodes() const { return m_MaxNodes; }
    int GetNodeCount() const { return m_Used; }

private:
    dtNode* m_Nodes;
    uint16_t* m_Buckets;
    uint16_t* m_Next;
    int m_MaxNodes;
    int m_BucketCount;
    int m_Used;
};

class dtNodeQueue
{
public:
    static dtNodeQueue* Create(int capacity);
    static void Destroy(dtNodeQueue* q);
    void Clear() { m_Count = 0; }
    bool Empty() const { return m_Count == 0; }
    void Push(dtNode* node);
    dtNode* Pop();
    void Modify(dtNode* node);

private:
    // Each entry carries its node's total, so ordering the heap reads no node.
    struct Entry
    {
        float total;
        dtNode* node;
    };
    void BubbleUp(int i, Entry e);
    Entry* m_Heap;
    int m_Capacity;
    int m_Count;
};

// Corner flags of BuildCornerPath.
enum
{
    kCornerStart = 1,
    kCornerEnd = 2,
    kCornerOffMesh = 4,
};

struct NavRayHit
{
    float t;
    float normalX;
    float normalZ;
    float pathCost;
    NavPolyRef lastPoly;
    NavPolyRef polyBeyond;
};

class dtNavMeshQuery
{
public:
    // Null when an allocation fails (status: out of memory) or maxNodes is outside 0 or 4..65535
    // (status: invalid parameter).
    static dtNavMeshQuery* Create(const dtNavMesh* mesh, int maxNodes, NavStatus* status = nullptr);
    static void Destroy(dtNavMeshQuery* query);

    const dtNavMesh* GetMesh() const { return m_Mesh; }

    // Nearest polygon and surface points.
    NavStatus findNearestPoly(const float* centre, const float* extents, const dtQueryFilter* filter,
                              NavPolyRef* outRef, float* outPoint) const;
    NavStatus NearestPointOnPolygon(NavPolyRef ref, const float* pos, float* out) const;
    NavStatus NearestPointOnPolygonEdge(NavPolyRef ref, const float* pos, float* out) const;
    NavStatus SamplePolyHeight(NavPolyRef ref, const float* pos, float* height) const;

    // Sliced path search.
    NavStatus StartPathSearch(NavPolyRef startRef, NavPolyRef endRef, const float* startPos, const float* endPos,
                              const dtQueryFilter* filter);
    NavStatus ContinuePathSearch(int maxIterations, int* doneIterations);
    NavStatus FinishPathSearch(int* length);
    NavStatus FinishPartialPathSearch(const NavPolyRef* existing, int existingCount, int* length);
    NavStatus CopyPathResult(NavPolyRef* path, int* count, int capacity);

    // Corridor and local queries.
    NavStatus BuildCornerPath(const float* startPos, const float* endPos, const NavPolyRef* path, int pathCount,
                              float* points, uint8_t* flags, NavPolyRef* refs, int* count, int capacity) const;
    NavStatus SlideAlongSurface(NavPolyRef startRef, const float* startPos, const float* endPos,
                                const dtQueryFilter* filter, float* result, NavPolyRef* visited, int* visitedCount,
                                int visitedCapacity) const;
    NavStatus CastRay(NavPolyRef startRef, const float* startPos, const float* endPos, const dtQueryFilter* filter,
                      NavRayHit* hit, NavPolyRef* visited, int* visitedCount, int visitedCapacity) const;
    NavStatus CollectNearbyPolygons(NavPolyRef startRef, const float* centre, const dtQueryFilter* filter,
                                    NavPolyRef* refs, NavPolyRef* parents, int* count, int capacity, float radius) const;
    NavStatus CollectWallSegments(NavPolyRef ref, const dtQueryFilter* filter, float* segments,
                                  NavPolyRef* segmentRefs, int* count, int capacity) const;

    NavStatus GetPortalPoints(NavPolyRef from, NavPolyRef to, float* left, float* right, uint32_t* toKind) const;
    float GetCostFactor(NavPolyRef ref, const dtQueryFilter* filter) const;

private:
    dtNavMeshQuery() = default;
    ~dtNavMeshQuery();
    void ResetSearch();
    static void NearestPointOnGroundEdge(const dtMeshTile* tile, const NavPoly* poly, const float* pos, float* out);

    const dtNavMesh* m_Mesh = nullptr;
    struct SearchState
    {
        NavStatus status;
        dtNode* lastBestNode;
        dtNode* pathHead;
        float lastBestHeuristic;
        NavPolyRef startRef;
        NavPolyRef endRef;
        float startPos[3];
        float endPos[3];
        const dtQueryFilter* filter;
    } m_Search = {};
    dtNodePool* m_SmallPool = nullptr;
    dtNodePool* m_Pool = nullptr;
    dtNodeQueue* m_Open = nullptr;
};
