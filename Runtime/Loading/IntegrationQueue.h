// The time-sliced integration of a load operation: two single-producer single-consumer queues
// (Runtime/Serialization/IntegrationQueue.h) hand the objects read on the loading thread to the
// main thread, which integrates them a few at a time.
//
// Threads: Push* on the loading thread only; Integrate and FreeAll on the main thread only.
#pragma once

#include <cstdint>

#include "Runtime/Objects/ObjectDefines.h"
#include "Runtime/Serialization/IntegrationQueue.h"

// Object whose pixel data is still being uploaded to the graphics device.
struct UploadRecord
{
    uint64_t uploadHandle;
    uint64_t fence;
    int32_t instanceID;
    int32_t unused;
};
static_assert(sizeof(UploadRecord) == 24, "upload records are 24 bytes");

// What integration needs of the persistent manager and the graphics layer.
class IntegrationTarget
{
public:
    virtual ~IntegrationTarget() {}
    // Tries the persistent manager's integration lock without waiting.
    virtual bool TryLockIntegration() = 0;
    // Entered with the integration lock held; releases it. Ids no longer awaiting are ignored.
    virtual void TakeObjectAwaitingIntegration(InstanceID id) = 0;
    virtual bool IsUploadComplete(uint64_t handle, uint64_t fence) = 0;
};

class IntegrationQueues
{
public:
    static constexpr uint32_t kInstanceIDFirstBlock = 4096;
    static constexpr uint32_t kUploadFirstBlock = 32768;

    IntegrationQueues();

    bool PushInstanceID(InstanceID id) { return m_InstanceIDs.Push32(uint32_t(id)); }
    bool PushUpload(const UploadRecord& record) { return m_Uploads.Push(&record, sizeof(record)); }
    // Main thread; true when both queues are empty. Stops when the integration lock is busy, an
    // upload is unfinished or the time limit (milliseconds) is spent. With waitForLock a busy lock
    // is waited for instead: a frame that must end a load whatever the loading thread is doing
    // (it holds the lock while it reads the next operation's objects) is not cut short by it.
    bool Integrate(int timeLimitMs, IntegrationTarget& target, bool waitForLock = false);
    bool IsEmpty() const { return m_InstanceIDs.IsEmpty() && m_Uploads.IsEmpty(); }
    void FreeAll();

    IntegrationQueue& InstanceIDQueue() { return m_InstanceIDs; }
    IntegrationQueue& UploadQueue() { return m_Uploads; }

private:
    IntegrationQueue m_InstanceIDs;
    IntegrationQueue m_Uploads;
};
