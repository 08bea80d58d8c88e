// Decides which tiles to re-carve when carving obstacles appear, move, change or go, runs one
// carve job per tile and swaps the results into the live mesh. Main thread, except the carve
// jobs, which read only the baked tile bytes and their own request and write their own result.
#pragma once

#include "Runtime/Core/Jobs/JobTypes.h"
#include "Runtime/Navigation/Carving/CarveTypes.h"

#include <set>
#include <vector>

// What the scheduler needs of a carving obstacle component.
class ICarvingObstacle
{
public:
    virtual int GetCarvingVersion() const = 0;
    virtual void FillCarveShape(CarveShape& shape) const = 0;

protected:
    ~ICarvingObstacle() = default;
};

struct BakedTileInfo
{
    NavMinMaxAABB bounds; // world
    int x, y;
    int surfaceId;
};

// What the scheduler needs of the navigation manager.
class ICarvingHost
{
public:
    virtual void GetCarveParams(float& walkableHeight, float& walkableRadius, float& tileSize) const = 0;
    virtual void ListBakedTiles(dynamic_array<BakedTileInfo>& out) const = 0;
    virtual bool FindBakedTile(int surfaceId, int x, int y, const unsigned char** data, int* size) const = 0;
    virtual void RestoreBakedTile(int surfaceId, int x, int y) = 0;
    virtual void RemoveTileAt(int surfaceId, int x, int y) = 0;
    // The mesh owns the data when this returns true.
    virtual bool AddCarvedTile(unsigned char* data, int size, int surfaceId) = 0;

protected:
    ~ICarvingHost() = default;
};

// Runs fn(data, 0 .. count - 1) and returns when all are done. Without one the jobs run on the
// job system in the background (inline when there is none) until CompleteAndApply.
typedef void (*CarveJobFunc)(void* data, int index);
struct CarveJobRunner
{
    void (*run)(void* user, CarveJobFunc fn, void* data, int count) = nullptr;
    void* user = nullptr;
};

struct CarvingSlot
{
    CarveShape shape;
    NavMinMaxAABB bounds;
    const ICarvingObstacle* obstacle = nullptr;
    int32_t version = -1;
};

struct CarveRequest
{
    int32_t surfaceId, x, y;
    dynamic_array<CarveShape> shapes = dynamic_array<CarveShape>(kMemAI);
};

struct CarveResult
{
    unsigned char* data;
    int32_t size;
    int32_t status;
};

class CarvingScheduler
{
public:
    explicit CarvingScheduler(ICarvingHost* host) : m_Host(host) {}
    ~CarvingScheduler();

    void SetJobRunner(const CarveJobRunner& runner) { m_Runner = runner; }
    void RegisterObstacle(const ICarvingObstacle* obstacle, int& handle);
    void UnregisterObstacle(int& handle);
    void MarkSurfaceLoaded(int surfaceId) { m_LoadedSurfaces.insert(surfaceId); }
    void CollectRequests();
    void ScheduleCarving();
    void CompleteAndApply();
    // The requests of the scheduled batch followed by those collected since.
    int GetRequestCount() const { return int(m_Requests.size()); }
    const CarveRequest& GetRequest(int i) const { return m_Requests[size_t(i)]; }

    static bool CompareShapes(const CarveShape& a, const CarveShape& b);
    static void CarveJob(void* data, int index);

private:
    struct JobData
    {
        CarvingScheduler* scheduler;
    };

    ICarvingHost* m_Host;
    JobFence m_Fence; // the background batch; its jobs index m_Requests and m_Results
    // The first m_ScheduledCount requests are the batch whose jobs ran; the rest were collected
    // since and wait for the next ScheduleCarving.
    size_t m_ScheduledCount = 0;
    dynamic_array<CarvingSlot> m_Slots = dynamic_array<CarvingSlot>(kMemDynamicArray);
    dynamic_array<int> m_FreeSlots = dynamic_array<int>(kMemDynamicArray);
    dynamic_array<NavMinMaxAABB> m_DirtyBounds = dynamic_array<NavMinMaxAABB>(kMemDynamicArray);
    std::set<int> m_LoadedSurfaces;
    std::vector<CarveRequest> m_Requests;
    dynamic_array<CarveResult> m_Results = dynamic_array<CarveResult>(kMemDynamicArray);
    CarveJobRunner m_Runner;
    JobData m_JobData{ this };
};
