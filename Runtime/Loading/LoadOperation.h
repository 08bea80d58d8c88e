// Preload operation that reads a list of objects on the loading thread and integrates them on
// the main thread in time slices, through two single-producer single-consumer queues.
#pragma once

#include "Runtime/Loading/IntegrationQueue.h"
#include "Runtime/Loading/ObjectLoadBackend.h"
#include "Runtime/Loading/PreloadManager.h"

class LoadOperation : public PreloadManagerOperation
{
public:
    LoadOperation();

    void Perform() override;
    bool IntegrateTimeSliced(int timeLimitMs) override;
    void IntegrateMainThread() override;

    // For an operation that will never be queued.
    void CompleteWithoutLoading();

    // Loading thread, once per object read: early integration of clips, textures and meshes.
    static void OnObjectRead(Object* object, void* queues);
    static bool IsEarlyIntegratedClass(int classID);

    dynamic_array<InstanceID>& GetInstanceIDs() { return m_InstanceIDs; }
    IntegrationQueues& GetQueues() { return m_Queues; }

protected:
    ~LoadOperation() override = default;
    // A progress record aimed at this operation.
    ObjectReadProgress MakeProgress(float weight, float total);
    // Appends every object still awaiting integration to the instance-id queue.
    void QueueAwaitingIntegration(ObjectLoadBackend& backend);
    static void SetProgressOf(void* self, float value);

    dynamic_array<InstanceID> m_InstanceIDs{kMemSerialization};
    IntegrationQueues m_Queues;
};

class LoadResourceOperation : public LoadOperation
{
protected:
    ~LoadResourceOperation() override = default;
};
