/*
 * Tracks obstacles in reusable slots and turns their changes into per-tile carve requests, then
 * into tiles in the live mesh. CollectRequests compares obstacle versions and queues the affected
 * tiles, ScheduleCarving starts a job for each queued request, and CompleteAndApply waits for them
 * and hands the results to the host. Requests and results are parallel arrays shared with the jobs
 * by index, so the fence is completed before either array is resized or erased. Collecting may
 * happen again while a batch is still unapplied; the new requests queue behind it.
 */
#include "Runtime/Navigation/Carving/CarvingScheduler.h"
#include "Runtime/Core/Jobs/JobScheduler.h"
#include "Runtime/Navigation/Carving/TileCarver.h"
#include "Runtime/Navigation/NavMeshAlloc.h"

#include <algorithm>

namespace
{
void CarveJobEach(void* data, unsigned index) { CarvingScheduler::CarveJob(data, int(index)); }

// Boxes that merely touch count as overlapping.
bool Overlaps(const NavMinMaxAABB& a, const NavMinMaxAABB& b)
{
    return a.min.x <= b.max.x && a.max.x >= b.min.x && a.min.y <= b.max.y && a.max.y >= b.min.y && a.min.z <= b.max.z &&
           a.max.z >= b.min.z;
}
} // namespace

// The host may be going away with this object: results not applied yet are only freed.
CarvingScheduler::~CarvingScheduler()
{
    // The jobs reach this object through m_JobData, so none may still be running when its members
    // go.
    CompleteJobFence(m_Fence);
    for (size_t i = 0; i < m_ScheduledCount && i < m_Results.size(); ++i)
        if (m_Results[i].data)
            NavFree(m_Results[i].data);
}

void CarvingScheduler::RegisterObstacle(const ICarvingObstacle* obstacle, int& handle)
{
    int slot;
    if (!m_FreeSlots.empty())
    {
        slot = m_FreeSlots.back();
        m_FreeSlots.pop_back();
    }
    else
    {
        slot = int(m_Slots.size());
        m_Slots.push_back(CarvingSlot());
    }
    CarvingSlot& s = m_Slots[size_t(slot)];
    s.obstacle = obstacle;
    // -1 marks a shape that has not been read yet, so the next CollectRequests picks the obstacle
    // up. An obstacle must therefore report some other version.
    s.version = -1;
    s.shape = CarveShape();
    handle = slot;
}

void CarvingScheduler::UnregisterObstacle(int& handle)
{
    // The null check keeps a freed slot from entering the free list twice. The handle is reset on
    // both paths, so a repeated call with it does nothing.
    if (handle < 0 || handle >= int(m_Slots.size()) || m_Slots[size_t(handle)].obstacle == nullptr)
    {
        handle = -1;
        return;
    }
    CarvingSlot& s = m_Slots[size_t(handle)];
    s.obstacle = nullptr;
    // A slot that never built its shape has no old footprint to restore.
    if (s.version != -1)
        m_DirtyBounds.push_back(s.bounds);
    m_FreeSlots.push_back(handle);
    handle = -1;
}

// Orders by centre x, then z, then y, and puts the larger shape first at equal centres: size
// (2,1,1) sums to 6 and precedes (1,1,1) with 3. The order comes from the shapes themselves, not
// from the slots they were registered in.
bool CarvingScheduler::CompareShapes(const CarveShape& a, const CarveShape& b)
{
    if (a.centre.x != b.centre.x)
        return a.centre.x < b.centre.x;
    if (a.centre.z != b.centre.z)
        return a.centre.z < b.centre.z;
    if (a.centre.y != b.centre.y)
        return a.centre.y < b.centre.y;
    const float la = a.size.x * a.size.x + a.size.y * a.size.y + a.size.z * a.size.z;
    const float lb = b.size.x * b.size.x + b.size.y * b.size.y + b.size.z * b.size.z;
    return la > lb;
}

void CarvingScheduler::CollectRequests()
{
    // Requests are appended below: the running batch must be done reading them.
    CompleteJobFence(m_Fence);
    bool anyObstacle = false;
    for (size_t i = 0; i < m_Slots.size(); ++i)
        anyObstacle |= m_Slots[i].obstacle != nullptr;
    if (!anyObstacle && m_DirtyBounds.empty() && m_LoadedSurfaces.empty())
        return;
    dynamic_array<NavMinMaxAABB> newBounds(kMemTempAlloc);
    for (size_t i = 0; i < m_Slots.size(); ++i)
    {
        CarvingSlot& s = m_Slots[i];
        if (s.obstacle == nullptr)
            continue;
        const int v = s.obstacle->GetCarvingVersion();
        if (v == s.version)
            continue;
        // A moved obstacle affects two places: the tiles under its old bounds, recorded here
        // before they are overwritten, and those under its new bounds.
        if (s.version != -1)
            m_DirtyBounds.push_back(s.bounds);
        s.version = v;
        s.obstacle->FillCarveShape(s.shape);
        s.bounds = s.shape.bounds;
        newBounds.push_back(s.bounds);
    }
    if (newBounds.empty() && m_DirtyBounds.empty() && m_LoadedSurfaces.empty())
        return;
    float walkableHeight, walkableRadius, tileSize;
    m_Host->GetCarveParams(walkableHeight, walkableRadius, tileSize);
    dynamic_array<BakedTileInfo> tiles(kMemTempAlloc);
    m_Host->ListBakedTiles(tiles);
    // Just above the square root of two, because a right-angle corner mitred by BuildCarveHull
    // sticks out 1.414 radii.
    const float r = 1.415f * walkableRadius;
    for (size_t t = 0; t < tiles.size(); ++t)
    {
        const BakedTileInfo& info = tiles[t];
        NavMinMaxAABB test = info.bounds;
        test.min.x -= r;
        test.max.x += r;
        test.min.z -= r;
        test.max.z += r;
        // The hull reaches below the obstacle by the expansion height, so one hanging over the
        // tile can still cut it. With a tile top at 0 and a height of 2, an obstacle whose
        // underside is at 1.5 counts.
        test.max.y += walkableHeight;
        CarveRequest req;
        req.surfaceId = info.surfaceId;
        req.x = info.x;
        req.y = info.y;
        // Tiles of a newly loaded surface skip the change test, since obstacles that have not
        // moved may already stand on them.
        const bool loaded = m_LoadedSurfaces.count(info.surfaceId) != 0;
        bool dirty = false;
        if (!loaded)
        {
            for (size_t k = 0; k < m_DirtyBounds.size() && !dirty; ++k)
                dirty = Overlaps(m_DirtyBounds[k], test);
            for (size_t k = 0; k < newBounds.size() && !dirty; ++k)
                dirty = Overlaps(newBounds[k], test);
            if (!dirty)
                continue;
        }
        // Takes every overlapping obstacle, not just the changed ones, because each carve starts
        // again from the baked tile. The shapes are copied into the request, so the jobs never
        // read the slots.
        for (size_t i = 0; i < m_Slots.size(); ++i)
            if (m_Slots[i].obstacle && Overlaps(m_Slots[i].bounds, test))
                req.shapes.push_back(m_Slots[i].shape);
        // A tile whose last obstacle left still needs a request, without shapes, to lose its old
        // cut. On a newly loaded surface a tile without shapes is skipped.
        if (!req.shapes.empty() || (!loaded && dirty))
            m_Requests.push_back(req);
    }
    m_Results.resize_initialized(m_Requests.size(), CarveResult{ nullptr, 0, 0 });
    m_LoadedSurfaces.clear();
    m_DirtyBounds.clear();
}

void CarvingScheduler::CarveJob(void* data, int index)
{
    CarvingScheduler& s = *static_cast<JobData*>(data)->scheduler;
    CarveRequest& req = s.m_Requests[size_t(index)];
    CarveResult& res = s.m_Results[size_t(index)];
    // Set first so that a tile with no baked data any more leaves a defined result, which
    // CompleteAndApply answers by removing the tile.
    res = CarveResult{ nullptr, 0, kCarveNotATile };
    float walkableHeight, walkableRadius, tileSize;
    s.m_Host->GetCarveParams(walkableHeight, walkableRadius, tileSize);
    const unsigned char* baked = nullptr;
    int size = 0;
    if (!s.m_Host->FindBakedTile(req.surfaceId, req.x, req.y, &baked, &size))
        return;
    // Sorting changes only this job's own request, so it needs no lock.
    std::sort(req.shapes.begin(), req.shapes.end(), CompareShapes);
    res.status = CarveTile(&res.data, &res.size, baked, size, int(req.shapes.size()), req.shapes.data(), walkableHeight,
                           walkableRadius, tileSize);
}

void CarvingScheduler::ScheduleCarving()
{
    // Equal counts mean nothing was collected since the last batch. That batch is then left alone
    // and still needs CompleteAndApply. With 3 scheduled and 2 newer requests, the 3 are applied
    // and erased below and the 2 become the new batch.
    if (m_Requests.size() == m_ScheduledCount)
        return;
    // The previous batch first; only its own results are applied, the requests collected since
    // (whose results are not computed yet) stay for this batch.
    CompleteAndApply();
    if (m_Results.size() != m_Requests.size())
        m_Results.resize_initialized(m_Requests.size(), CarveResult{ nullptr, 0, 0 });
    // A custom runner and the inline loop finish before returning, while the job system may still
    // be working afterwards. All three leave the results to CompleteAndApply.
    if (m_Runner.run)
        m_Runner.run(m_Runner.user, &CarveJob, &m_JobData, int(m_Requests.size()));
    else if (JobScheduler::Get() != nullptr)
        ScheduleJobForEach(m_Fence, &CarveJobEach, &m_JobData, int(m_Requests.size()));
    else
        for (int i = 0; i < int(m_Requests.size()); ++i)
            CarveJob(&m_JobData, i);
    m_ScheduledCount = m_Requests.size();
}

void CarvingScheduler::CompleteAndApply()
{
    CompleteJobFence(m_Fence);
    const size_t count = m_ScheduledCount;
    if (count == 0)
        return;
    m_ScheduledCount = 0;
    // Results are applied in collection order, so for a tile requested twice the later one is
    // applied last.
    for (size_t i = 0; i < count; ++i)
    {
        const CarveRequest& req = m_Requests[i];
        CarveResult& res = m_Results[i];
        if (res.status == kCarveUnchanged)
            m_Host->RestoreBakedTile(req.surfaceId, req.x, req.y);
        else
        {
            m_Host->RemoveTileAt(req.surfaceId, req.x, req.y);
            if (res.status == kCarveNewTile && res.data && res.size > 0)
            {
                // On refusal the data still belongs to this object and is freed here.
                if (!m_Host->AddCarvedTile(res.data, res.size, req.surfaceId))
                    NavFree(res.data);
            }
        }
        res.data = nullptr;
    }
    // Both arrays lose the same leading entries, so requests collected since move to index 0 and
    // stay paired with their results.
    m_Requests.erase(m_Requests.begin(), m_Requests.begin() + std::ptrdiff_t(count));
    m_Results.erase(m_Results.begin(), m_Results.begin() + count);
}
