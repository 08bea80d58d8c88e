// NavMeshSettings (196): the per-scene level manager naming the scene's baked navigation data.
// Its class carries the module's life: the class initialisation creates the navigation manager
// and hooks the scene events that add and remove each scene's data.
#pragma once

#include "Runtime/Navigation/NavMeshData.h"
#include "Runtime/Objects/GameManager.h"
#include "Runtime/Objects/PPtr.h"

class NavMeshSettings : public LevelGameManager
{
    ZAVEL_DECLARE_OBJECT_CLASS(NavMeshSettings, LevelGameManager, 196)
public:
    explicit NavMeshSettings(MemLabelId label) : LevelGameManager(label) {}

    static void InitializeClass();
    static void CleanupClass();

    bool HoldsData() const override { return !m_NavMeshData.IsNull() && Object::IsInstanceAvailable(m_NavMeshData.GetInstanceID()); }
    template<class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        Super::Transfer(transfer);
        transfer.SetVersion(2);
        transfer.Transfer(m_NavMeshData, "m_NavMeshData");
    }

    NavMeshData* GetNavMeshData() const { return m_NavMeshData.Get(); }
    void SetNavMeshData(NavMeshData* data) { m_NavMeshData = PPtr<NavMeshData>(data); }

    // The scene hooks, public for tests: a scene's data comes and goes with its handle.
    static void OnSceneIntegrated(uint32_t sceneHandle, NavMeshSettings* settings);
    static void OnSceneUnloaded(int32_t sceneHandle);
    static void OnScenesMerged(int32_t sourceHandle, int32_t destinationHandle);

private:
    PPtr<NavMeshData> m_NavMeshData;
};

// The navigation classes, queued with the class registry.
void QueueNavigationClassRegistrations();
