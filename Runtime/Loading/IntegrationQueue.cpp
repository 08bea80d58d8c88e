/*
 * Drains the two queues on the main thread within a millisecond budget, instance ids first and
 * uploads after them. A record is peeked, its object is taken through the target under the
 * integration lock, and only then is the record popped. An early return therefore leaves the
 * record at the head for the next call.
 */
#include "Runtime/Loading/IntegrationQueue.h"

#include <chrono>
#include <thread>

namespace
{
int64_t NowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

int32_t ElapsedMs(int64_t startNs) { return (int32_t)((NowNs() - startNs) / 1000000); }
}

// =====================================================================================
// [SECTION] Integration queues
// =====================================================================================
IntegrationQueues::IntegrationQueues() : m_InstanceIDs(kInstanceIDFirstBlock, kMemSerialization), m_Uploads(kUploadFirstBlock, kMemSerialization)
{
}

void IntegrationQueues::FreeAll()
{
    m_InstanceIDs.FreeAll();
    m_Uploads.FreeAll();
}

bool IntegrationQueues::Integrate(int timeLimitMs, IntegrationTarget& target, bool waitForLock)
{
    if (IsEmpty())
        return true;
    const int64_t start = NowNs();
    // Taken anew for each object, because TakeObjectAwaitingIntegration releases it.
    auto lock = [&] {
        if (target.TryLockIntegration())
            return true;
        if (!waitForLock)
            return false;
        while (!target.TryLockIntegration())
            std::this_thread::yield();
        return true;
    };

    if (ElapsedMs(start) < timeLimitMs)
    {
        InstanceID id;
        while (m_InstanceIDs.Peek(&id, sizeof(id)))
        {
            if (!lock())
                return false;
            target.TakeObjectAwaitingIntegration(id);
            m_InstanceIDs.Pop(sizeof(id));
            // Checked after the pop, so one slow object can overrun the limit.
            if (ElapsedMs(start) >= timeLimitMs)
                break;
        }
    }

    UploadRecord record;
    while (ElapsedMs(start) < timeLimitMs && m_Uploads.Peek(&record, sizeof(record)))
    {
        // Completion is tested before locking: the other order would return with the lock held. An
        // unfinished upload also holds back those queued behind it.
        if (!target.IsUploadComplete(record.uploadHandle, record.fence) || !lock())
            return false;
        target.TakeObjectAwaitingIntegration(record.instanceID);
        m_Uploads.Pop(sizeof(record));
    }
    return IsEmpty();
}
