/*
 * Reads a list of objects through the installed backend on the loading thread and hands them to
 * the main thread through the operation's queues. During Perform, OnObjectRead queues some objects
 * as soon as they are read, and the rest are queued once reading ends. IntegrateTimeSliced drains
 * the queues slice by slice, and IntegrateMainThread frees their storage. Without a backend
 * nothing is read and the operation still completes.
 */
#include "Runtime/Loading/LoadOperation.h"

#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Objects/BaseObject.h"
#include "Runtime/Objects/ClassRegistry.h"

namespace
{
ObjectLoadBackend* s_Backend = nullptr;

// The backend whose integration lock is tried; with none nothing is awaiting.
class NoBackendTarget : public IntegrationTarget
{
public:
    bool TryLockIntegration() override { return true; }
    void TakeObjectAwaitingIntegration(InstanceID) override {}
    bool IsUploadComplete(uint64_t, uint64_t) override { return true; }
};
NoBackendTarget s_NoBackendTarget;

enum
{
    kClassMesh = 43,
    kClassTexture = 27,
    kClassAnimationClip = 74,
};
}

void SetObjectLoadBackend(ObjectLoadBackend* backend) { s_Backend = backend; }
ObjectLoadBackend* GetObjectLoadBackend() { return s_Backend; }

LoadOperation::LoadOperation() = default;

void LoadOperation::SetProgressOf(void* self, float value) { static_cast<LoadOperation*>(self)->SetProgress(value); }

ObjectReadProgress LoadOperation::MakeProgress(float weight, float total)
{
    ObjectReadProgress p;
    p.setProgress = &LoadOperation::SetProgressOf;
    p.target = this;
    p.weight = weight;
    p.total = total;
    p.onObjectRead = &LoadOperation::OnObjectRead;
    p.userData = &m_Queues;
    return p;
}

bool LoadOperation::IsEarlyIntegratedClass(int classID)
{
    return ClassRegistry::IsDerivedFrom(classID, kClassAnimationClip) || ClassRegistry::IsDerivedFrom(classID, kClassTexture) ||
           ClassRegistry::IsDerivedFrom(classID, kClassMesh);
}

void LoadOperation::OnObjectRead(Object* object, void* queues)
{
    IntegrationQueues& q = *static_cast<IntegrationQueues*>(queues);
    if (ObjectLoadBackend* backend = s_Backend)
    {
        UploadRecord record = {};
        backend->GetPendingUpload(object, record.uploadHandle, record.fence);
        // A non-zero fence marks an upload in flight. The object goes to the upload queue with its
        // handle and fence, and the return keeps this callback from also pushing its plain id.
        if (record.fence != 0)
        {
            record.instanceID = object->GetInstanceID();
            q.PushUpload(record);
            return;
        }
    }
    if (IsEarlyIntegratedClass(object->GetDynamicClassID()))
        q.PushInstanceID(object->GetInstanceID());
}

void LoadOperation::QueueAwaitingIntegration(ObjectLoadBackend& backend)
{
    backend.QueueAwaitingIntegration(m_Queues.InstanceIDQueue());
}

void LoadOperation::Perform()
{
    if (void (*started)() = GetPreloadManagerHooks().proceduralLoadStarted)
        started();
    if (ObjectLoadBackend* backend = s_Backend)
    {
        // Reading accounts for 0.9 of the progress. With 4 ids, the value set before the third
        // object is 2 * 0.9 / 4 = 0.45. The last step to 1 comes after queueing.
        ObjectReadProgress progress = MakeProgress(0.9f, (float)m_InstanceIDs.size());
        backend->ReadObjectsInBackground(m_InstanceIDs.data(), m_InstanceIDs.size(), progress);
        // Picks up the objects the callback did not push. An id queued twice does no harm, since
        // the target ignores ids no longer awaiting integration.
        QueueAwaitingIntegration(*backend);
    }
    m_InstanceIDs.clear_dealloc();
    SetProgress(1.0f);
}

bool LoadOperation::IntegrateTimeSliced(int timeLimitMs)
{
    IntegrationTarget& target = s_Backend ? static_cast<IntegrationTarget&>(*s_Backend) : s_NoBackendTarget;
    // Without a time limit (a frame that ends every load, a blocking wait) a busy lock is waited
    // for: giving up on it would end the load a frame later or not depending on the threads.
    if (!m_Queues.Integrate(timeLimitMs, target, timeLimitMs == PreloadManager::kNoTimeLimit))
        return false;
    // Procedural materials the load read finish generating before the load completes.
    bool (*outstanding)() = GetPreloadManagerHooks().proceduralWorkOutstanding;
    // With no hook installed there is nothing to wait for. Otherwise false is returned even with
    // empty queues, until the hook reports no work left.
    return outstanding == nullptr || !outstanding();
}

void LoadOperation::IntegrateMainThread() { m_Queues.FreeAll(); }

void LoadOperation::CompleteWithoutLoading()
{
    SetProgress(1.0f);
    SetState(kOperationPerformed);
    SetState(kOperationDone);
}
