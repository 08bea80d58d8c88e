// Culling groups: script-owned lists of bounding spheres whose visibility to one camera and
// distance band from a reference point are computed on the job system whenever that camera is
// culled; every change is reported to the group's managed object ("SendEvents").
//
// Threads: groups are created, configured, registered and destroyed on the main thread. The
// managed finalizer may run elsewhere, so it only queues its group; the main thread destroys
// queued groups before the next culling reads them (culling jobs never see a freed group).
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "Runtime/Math/Vector3.h"

struct CullingGroupSphere
{
    float x, y, z, radius;
};

// A culling plane: n . p + d >= 0 inside.
struct CullingGroupPlane
{
    Vector3f normal;
    float distance;
};

// The record the managed side reads: 8 bytes.
struct CullingGroupEvent
{
    int32_t index;
    uint8_t previousState;
    uint8_t currentState;
    uint8_t padding[2];
};
static_assert(sizeof(CullingGroupEvent) == 8, "read by managed code");

enum { kCullingGroupVisibleBit = 0x80, kCullingGroupBandMask = 0x7F };

struct CullingGroup
{
    uint32_t managedHandle = 0;
    uint32_t secondHandle = 0;
    int32_t listIndex = -1;
    int32_t targetCameraId = 0;
    std::vector<CullingGroupSphere> spheres;
    std::vector<uint8_t> states;
    std::vector<uint8_t> previousStates;
    int32_t referenceTransformId = 0;  // its world position when it resolves
    Vector3f referencePoint;
    std::vector<float> bandDistances;  // empty: no distance bands
    bool keepBeyondLastBand = false;
    std::atomic<bool> pendingDestroy{false};

    // Sets the spheres (states reset to 0).
    void SetSpheres(const CullingGroupSphere* spheres, size_t count);
    // A new group in a block of the Culling label; Destroy frees it.
    static CullingGroup* Create();
    // Main thread: unregisters the group, frees its handles and its block.
    static void Destroy(CullingGroup* group);
    // Any thread (the managed finalizer): reports the missing Dispose and queues the group for
    // destruction on the main thread.
    static void FinalizerFailure(CullingGroup* group);
};

// The delivery of a group's events; the default calls the managed "SendEvents".
typedef void (*CullingGroupEventSink)(CullingGroup& group, const CullingGroupEvent* events, int count);
void SetCullingGroupEventSink(CullingGroupEventSink sink);  // null restores the default
// Resolves a reference transform's world position; false when it does not resolve.
typedef bool (*CullingTransformPosition)(int32_t instanceID, Vector3f& position);
void SetCullingTransformPosition(CullingTransformPosition query);

class CullingGroupManager
{
public:
    ~CullingGroupManager();
    void Add(CullingGroup* group);
    void Remove(CullingGroup* group);
    size_t GetCount() const { return m_Groups.size(); }

    // Once per culled camera: computes every group's states on the job system (planes of this
    // camera), waits, then sends the events of the groups that target the camera.
    void ProcessCamera(const CullingGroupPlane* planes, int planeCount, int32_t cameraId);
    // Main thread: destroys the groups their finalizers queued.
    void DestroyPendingGroups();

private:
    std::vector<CullingGroup*> m_Groups;
};

CullingGroupManager& GetCullingGroupManager();
// The queue of finalized groups (filled from any thread, emptied on the main thread).
void QueueCullingGroupDestroy(CullingGroup* group);
