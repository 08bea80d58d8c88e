/*
 * Works out for each sphere of the registered groups a state byte with a distance band and a
 * visible bit, then reports changes through an event sink. ProcessCamera drives it: it destroys
 * queued groups, makes one record per group, splits the spheres evenly over jobs running
 * CullingJob, waits for them, and sends events from the calling thread. Each group keeps the
 * states last reported, and an event is a difference from those. The queue of groups awaiting
 * destruction has a lock; the manager's own list has none, so finalizers go through the queue.
 */
#include "Runtime/Graphics/CullingGroup.h"

#include <algorithm>
#include <new>

#include "Runtime/Core/Jobs/JobScheduler.h"
#include "Runtime/Core/Jobs/JobTypes.h"
#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Core/Memory/MemoryManager.h"
#include "Runtime/Scripting/InternalCallConventions.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/ScriptingInvocation.h"

namespace
{
// Passes the events to the script object's "SendEvents" as a pointer and a count. The pointer
// refers to a buffer that is reused for the next batch, so it is good only during the call.
void DefaultSink(CullingGroup& group, const CullingGroupEvent* events, int count)
{
    if (group.managedHandle == 0)
        return;
    ScriptingObjectPtr target = Scripting::GetGCHandleTarget(group.managedHandle);
    if (target == nullptr)
        return;
    ScriptingInvocation invocation(target, "SendEvents");
    if (invocation.method == nullptr)
        return;
    invocation.object = target;
    invocation.arguments.AddIntPtr(const_cast<CullingGroupEvent*>(events));
    invocation.arguments.AddInt(count);
    invocation.InvokeIgnoringException();
}

CullingGroupEventSink s_Sink = &DefaultSink;
CullingTransformPosition s_TransformPosition = nullptr;

std::mutex s_PendingLock;  // leaf lock: guards s_Pending only
std::vector<CullingGroup*> s_Pending;

// The mode bits combine: 3 asks for both, and 0 means a group without bands that targets another
// camera.
struct WorkRecord
{
    CullingGroup* group;
    int mode;  // 1 visibility, 2 distance bands
    Vector3f reference;
};

// A half-open run of spheres within one record. A group can be split over several ranges and a job
// can own ranges of several groups.
struct SphereRange
{
    int record;
    size_t begin, end;
};

// Lives on ProcessCamera's stack and is only read by the jobs. Each job writes the states of its
// own ranges, so the jobs need no lock.
struct CullingWork
{
    std::vector<WorkRecord> records;
    std::vector<SphereRange> ranges;
    std::vector<size_t> jobFirstRange;  // job j owns ranges [first[j], first[j + 1])
    const CullingGroupPlane* planes;
    int planeCount;
};

void ComputeBands(const WorkRecord& r, size_t begin, size_t end)
{
    const CullingGroup& g = *r.group;
    const std::vector<float>& t = g.bandDistances;
    for (size_t i = begin; i < end; ++i)
    {
        const CullingGroupSphere& s = g.spheres[i];
        const float dx = s.x - r.reference.x, dy = s.y - r.reference.y, dz = s.z - r.reference.z;
        // Squared centre distance minus squared radius, compared directly with the thresholds,
        // which therefore act as squared values. A centre 10 away with radius 6 gives 64, which is
        // band 1 for thresholds 25 and 100.
        const float q = dx * dx + dy * dy + dz * dz - s.radius * s.radius;
        int band = 0;
        for (float threshold : t)
            if (q > threshold)
                ++band;
        // Overwrites the whole byte and so drops the visible bit, which is why bands must be
        // computed before visibility.
        r.group->states[i] = uint8_t(std::min(band, int(kCullingGroupBandMask)));
    }
}

void MarkVisible(const WorkRecord& r, size_t begin, size_t end, const CullingGroupPlane* planes, int planeCount)
{
    CullingGroup& g = *r.group;
    for (size_t i = begin; i < end; ++i)
    {
        const CullingGroupSphere& s = g.spheres[i];
        bool visible = true;
        // A sphere is culled only when it lies wholly behind some plane. With radius 2, a signed
        // distance of -1.5 still counts as visible and -3 does not. This takes unit normals
        // pointing inward.
        for (int p = 0; p < planeCount && visible; ++p)
            visible = Dot(planes[p].normal, Vector3f(s.x, s.y, s.z)) + planes[p].distance >= -s.radius;
        // Changes only visibility and keeps the band just computed.
        g.states[i] = uint8_t(visible ? (g.states[i] | kCullingGroupVisibleBit) : (g.states[i] & kCullingGroupBandMask));
    }
}

void CullingJob(void* data, unsigned job)
{
    CullingWork& work = *static_cast<CullingWork*>(data);
    for (size_t k = work.jobFirstRange[job]; k < work.jobFirstRange[job + 1]; ++k)
    {
        const SphereRange& range = work.ranges[k];
        const WorkRecord& r = work.records[size_t(range.record)];
        if (r.mode & 2)
            ComputeBands(r, range.begin, range.end);
        // With bands only, ComputeBands has already cleared the visible bit; with mode 0 nothing
        // has, so it is cleared here.
        if (r.mode & 1)
            MarkVisible(r, range.begin, range.end, work.planes, work.planeCount);
        else if (r.mode == 0)
            for (size_t i = range.begin; i < range.end; ++i)
                r.group->states[i] &= kCullingGroupBandMask;
        if ((r.mode & 2) && !r.group->keepBeyondLastBand)
        {
            const size_t bands = r.group->bandDistances.size();
            // The band counts the thresholds exceeded, so a band equal to their number lies beyond
            // the last one. Such spheres lose the visible bit even when they are inside the
            // planes.
            for (size_t i = range.begin; i < range.end; ++i)
                if ((r.group->states[i] & kCullingGroupBandMask) >= bands)
                    r.group->states[i] &= kCullingGroupBandMask;
        }
    }
}

int JobCountFor(size_t items)
{
    JobScheduler* scheduler = JobScheduler::Get();
    const int workers = scheduler ? scheduler->GetWorkerThreadCount() : 0;
    if (workers <= 0)
        return 1;
    // One job per 256 spheres started, limited by the worker count and by 16. With 4 workers, 1000
    // spheres give min(10, 4, 16) = 4 jobs.
    const size_t byItems = (items + 255) / 256;
    return int(std::max<size_t>(1, std::min<size_t>({size_t(2 * workers + 2), byItems, 16})));
}

// Reports spheres whose state differs from the last one reported, then records the new state. With
// visibleOnly, changes to spheres not visible now are left unrecorded for the following call to
// pick up.
void SendChanged(CullingGroup& g, bool visibleOnly, std::vector<CullingGroupEvent>& events)
{
    events.clear();
    for (size_t i = 0; i < g.states.size(); ++i)
    {
        const uint8_t now = g.states[i], before = g.previousStates[i];
        if (now == before || (visibleOnly && (now & kCullingGroupVisibleBit) == 0))
            continue;
        events.push_back(CullingGroupEvent{int32_t(i), before, now, {0, 0}});
        g.previousStates[i] = now;
    }
    // The sink is called even when nothing changed, with a count of 0.
    s_Sink(g, events.data(), int(events.size()));
}
} // namespace

void SetCullingGroupEventSink(CullingGroupEventSink sink) { s_Sink = sink ? sink : &DefaultSink; }
void SetCullingTransformPosition(CullingTransformPosition query) { s_TransformPosition = query; }

void CullingGroup::SetSpheres(const CullingGroupSphere* data, size_t count)
{
    spheres.assign(data, data + count);
    // Both arrays restart at 0, so after new spheres are set, the next pass for the group's camera
    // reports every sphere whose state is not 0.
    states.assign(count, 0);
    previousStates.assign(count, 0);
}

CullingGroup* CullingGroup::Create()
{
    // Built in place in engine memory, so a group must be released through Destroy and not with
    // delete.
    void* block = MemAlloc(sizeof(CullingGroup), alignof(CullingGroup), kMemCulling, 0, __FILE__, __LINE__);
    return new (block) CullingGroup();
}

void CullingGroup::Destroy(CullingGroup* group)
{
    if (group == nullptr)
        return;
    // Leaves the manager first, so that its list keeps no pointer to freed memory.
    if (group->listIndex >= 0)
        GetCullingGroupManager().Remove(group);
    if (group->managedHandle)
        Scripting::FreeGCHandle(group->managedHandle);
    if (group->secondHandle)
        Scripting::FreeGCHandle(group->secondHandle);
    group->~CullingGroup();
    MemFree(group, kMemCulling);
}

void CullingGroup::FinalizerFailure(CullingGroup* group)
{
    if (group == nullptr)
        return;
    ErrorString("Culling group was not disposed. You have to call Dispose explicitly from the main thread. This will likely result in a crash.");
    QueueCullingGroupDestroy(group);
}

// May run on another thread. Ownership passes to the queue, so a group must be queued only once
// and not used by the caller afterwards.
void QueueCullingGroupDestroy(CullingGroup* group)
{
    group->pendingDestroy.store(true, std::memory_order_release);
    std::lock_guard<std::mutex> lock(s_PendingLock);
    s_Pending.push_back(group);
}

CullingGroupManager::~CullingGroupManager() { DestroyPendingGroups(); }

void CullingGroupManager::Add(CullingGroup* group)
{
    // An index of 0 or more marks a group that is already listed, so adding it twice has no
    // effect.
    if (group->listIndex >= 0)
        return;
    group->listIndex = int32_t(m_Groups.size());
    m_Groups.push_back(group);
}

void CullingGroupManager::Remove(CullingGroup* group)
{
    const int32_t index = group->listIndex;
    if (index < 0 || size_t(index) >= m_Groups.size() || m_Groups[size_t(index)] != group)
        return;
    // The last group fills the gap, so removal is quick but does not keep the order: removing A
    // from A, B, C leaves C, B. The index is reset to -1 last because, when the group is itself
    // the last one, the line that updates the moved group writes to it.
    m_Groups[size_t(index)] = m_Groups.back();
    m_Groups[size_t(index)]->listIndex = index;
    m_Groups.pop_back();
    group->listIndex = -1;
}

void CullingGroupManager::DestroyPendingGroups()
{
    std::vector<CullingGroup*> pending;
    {
        std::lock_guard<std::mutex> lock(s_PendingLock);
        // Taking the whole queue at once lets Destroy run without the lock. Groups queued
        // meanwhile wait for the next call.
        pending.swap(s_Pending);
    }
    for (CullingGroup* group : pending)
        CullingGroup::Destroy(group);
}

void CullingGroupManager::ProcessCamera(const CullingGroupPlane* planes, int planeCount, int32_t cameraId)
{
    // Comes first so that groups waiting for destruction take no part in this pass.
    DestroyPendingGroups();
    if (m_Groups.empty())
        return;

    CullingWork work;
    work.planes = planes;
    work.planeCount = planeCount;
    size_t total = 0;
    for (CullingGroup* g : m_Groups)
    {
        WorkRecord r{g, 1, g->referencePoint};
        if (!g->bandDistances.empty())
        {
            r.mode |= 2;
            Vector3f p;
            // If the transform query is not set or fails, the group's fixed reference point stays
            // in use.
            if (g->referenceTransformId != 0 && s_TransformPosition && s_TransformPosition(g->referenceTransformId, p))
                r.reference = p;
        }
        // Groups of other cameras still get their bands computed but lose visibility, and they
        // send no events in this pass.
        if (g->targetCameraId != cameraId)
            r.mode &= ~1;
        work.records.push_back(r);
        total += g->spheres.size();
    }
    if (total > 0)
    {
        const int jobs = JobCountFor(total);
        // Rounded up so that the jobs cover all spheres. Groups of 300 and 700 spheres over 4 jobs
        // give 250 each: the second job takes the last 50 of the first group and the first 200 of
        // the second, and jobFirstRange becomes 0, 1, 3, 4, 5.
        const size_t perJob = (total + size_t(jobs) - 1) / size_t(jobs);
        size_t fill = 0;
        work.jobFirstRange.push_back(0);
        for (size_t rec = 0; rec < work.records.size(); ++rec)
        {
            size_t begin = 0;
            const size_t count = work.records[rec].group->spheres.size();
            while (begin < count)
            {
                const size_t take = std::min(count - begin, perJob - fill);
                work.ranges.push_back(SphereRange{int(rec), begin, begin + take});
                begin += take;
                fill += take;
                if (fill == perJob)
                {
                    work.jobFirstRange.push_back(work.ranges.size());
                    fill = 0;
                }
            }
        }
        // Closes a last job that was only partly filled. If it filled exactly, its end is already
        // recorded, and another entry would add an empty job.
        if (work.jobFirstRange.back() != work.ranges.size())
            work.jobFirstRange.push_back(work.ranges.size());
        JobFence fence;
        ScheduleJobForEach(fence, &CullingJob, &work, int(work.jobFirstRange.size() - 1));
        // The wait is required: the jobs use work on this stack frame, and the states are read
        // next.
        CompleteJobFence(fence);
    }

    std::vector<CullingGroupEvent> events;
    // The sink may run script code; a group destroyed from it must not be visited afterwards.
    const std::vector<CullingGroup*> groups = m_Groups;
    for (CullingGroup* g : groups)
    {
        if (std::find(m_Groups.begin(), m_Groups.end(), g) == m_Groups.end() || g->targetCameraId != cameraId)
            continue;
        events.reserve(g->states.size());
        // Spheres visible now are reported first and the remaining changes second. The first call
        // records what it sent, so the second does not repeat it.
        SendChanged(*g, true, events);
        SendChanged(*g, false, events);
    }
}

CullingGroupManager& GetCullingGroupManager()
{
    static CullingGroupManager s_Manager;
    return s_Manager;
}

namespace
{
// Returns a reference to the pointer stored inside the script object, so that callers can clear it
// there.
CullingGroup*& NativeGroup(ScriptingObjectPtr self)
{
    if (self == nullptr)
        Scripting::RaiseNullException();
    return *reinterpret_cast<CullingGroup**>(reinterpret_cast<char*>(self) + Scripting::kHandleOffset);
}

void Icall_CullingGroup_Dispose(ScriptingObjectPtr self)
{
    CullingGroup*& group = NativeGroup(self);
    CullingGroup::Destroy(group);
    // Clearing the stored pointer makes a second Dispose harmless, since Destroy ignores null.
    group = nullptr;
}

// The finalizer thread only queues the group; the main thread destroys it before the next culling.
void Icall_CullingGroup_FinalizerFailure(ScriptingObjectPtr self)
{
    CullingGroup*& group = NativeGroup(self);
    CullingGroup::FinalizerFailure(group);
    group = nullptr;
}
} // namespace

void RegisterCullingGroupInternalCalls()
{
    Scripting::RegisterInternalCall("ZavelEngine.CullingGroup::Dispose", reinterpret_cast<const void*>(&Icall_CullingGroup_Dispose));
    Scripting::RegisterInternalCall("ZavelEngine.CullingGroup::FinalizerFailure", reinterpret_cast<const void*>(&Icall_CullingGroup_FinalizerFailure));
}
