// NavMeshAgent (195): the component that walks its game object on the navigation mesh. While
// active and enabled it is registered with the navigation manager and, when a mesh lies close
// enough, holds an agent slot in the crowd. The crowd plans and moves it; the manager's
// write-back jobs copy position and heading into the transform.
#pragma once

#include <cstdint>

#include "Runtime/Objects/Behaviour.h"
#include "Runtime/Math/Vector3.h"

struct AgentMoveParams;
class Transform;

class NavMeshAgent : public Behaviour
{
    ZAVEL_DECLARE_OBJECT_CLASS(NavMeshAgent, Behaviour, 195)
public:
    explicit NavMeshAgent(MemLabelId label);
    ~NavMeshAgent() override;

    static void InitializeClass();

    void PostLoadActivate(int mode) override;
    void CheckConsistency() override;
    void SetDefaultValues() override;
    void ResetWithOwner() override;
    void AddToManager() override;
    void RemoveFromManager() override;
    template<class TransferFunction> void Transfer(TransferFunction& transfer);

    void PushParameters();
    void Place();
    void Unplace();
    bool IsPlaced() const { return m_CrowdSlot != -1; }
    int GetCrowdSlot() const { return m_CrowdSlot; }
    int GetRegistryIndex() const { return m_RegistryIndex; }
    void SetRegistryIndex(int index) { m_RegistryIndex = index; }
    // Called by the manager when it drops the mesh: the crowd slot is gone.
    void ForgetCrowdSlot() { m_CrowdSlot = -1; }

    bool SetDestination(const Vector3f& target);
    void Stop();
    bool Warp(const Vector3f& position);
    float GetRemainingDistance() const;
    Vector3f GetVelocity() const;
    Vector3f GetDesiredVelocity() const;
    bool IsPathPending() const;
    int GetPathStatus() const;
    float GetStoppingDistance() const { return m_StoppingDistance; }

    // Write-back of the crowd's result into the transform, without change notification; runs on
    // job threads. Returns the change mask (1 position, 2 rotation).
    int UpdateTransform(float dt);
    void OnTransformChanged(int mask);
    void BuildMoveParams(AgentMoveParams& out) const;

    void SetRadius(float v);
    void SetHeight(float v);
    void SetBaseOffset(float v);
    void SetSpeed(float v) { m_Speed = v; PushParameters(); }
    void SetAngularSpeed(float v) { m_AngularSpeed = v; PushParameters(); }
    void SetAcceleration(float v) { m_Acceleration = v; PushParameters(); }
    void SetStoppingDistance(float v) { m_StoppingDistance = v; PushParameters(); }
    void SetObstacleAvoidanceType(int v) { m_ObstacleAvoidanceType = v; PushParameters(); }
    void SetAvoidancePriority(int v) { m_AvoidancePriority = v; PushParameters(); }
    void SetWalkableMask(uint32_t v) { m_WalkableMask = v; PushParameters(); }
    void SetAutoBraking(bool v) { m_AutoBraking = v; PushParameters(); }

    float GetRadius() const { return m_Radius; }
    float GetHeight() const { return m_Height; }
    float GetBaseOffset() const { return m_BaseOffset; }
    float GetSpeed() const { return m_Speed; }
    float GetAngularSpeed() const { return m_AngularSpeed; }
    float GetAcceleration() const { return m_Acceleration; }
    int GetObstacleAvoidanceType() const { return m_ObstacleAvoidanceType; }
    int GetAvoidancePriority() const { return m_AvoidancePriority; }
    float GetCurrentYaw() const { return m_CurrentYaw; }

    // While set, the class ignores "OnTransformChanged": the manager notifies the moves it made.
    static void SetTransformMessagesMuted(bool muted);

private:
    Vector3f BaseOffsetPoint() const;

    float m_Radius;
    float m_Height;
    float m_BaseOffset;
    float m_Speed;
    float m_AngularSpeed;
    float m_CurrentYaw;
    float m_Acceleration;
    float m_StoppingDistance;
    int32_t m_CrowdSlot = -1;
    int32_t m_RegistryIndex = -1;
    int32_t m_ObstacleAvoidanceType;
    uint32_t m_WalkableMask;
    int32_t m_AvoidancePriority;
    bool m_AutoTraverseOffMeshLink;
    bool m_AutoBraking;
    bool m_AutoRepath;
    uint8_t m_WriteBackFlags = 3; // bit 0 position, bit 1 heading
};

template<class TransferFunction> void NavMeshAgent::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_Radius, "m_Radius");
    transfer.Transfer(m_Speed, "m_Speed");
    transfer.Transfer(m_Acceleration, "m_Acceleration");
    transfer.Transfer(m_AvoidancePriority, "avoidancePriority");
    transfer.Transfer(m_AngularSpeed, "m_AngularSpeed");
    transfer.Transfer(m_StoppingDistance, "m_StoppingDistance");
    transfer.Transfer(m_AutoTraverseOffMeshLink, "m_AutoTraverseOffMeshLink");
    transfer.Transfer(m_AutoBraking, "m_AutoBraking");
    transfer.Transfer(m_AutoRepath, "m_AutoRepath");
    transfer.Align();
    transfer.Transfer(m_Height, "m_Height");
    transfer.Transfer(m_BaseOffset, "m_BaseOffset");
    transfer.Transfer(m_WalkableMask, "m_WalkableMask");
    transfer.Transfer(m_ObstacleAvoidanceType, "m_ObstacleAvoidanceType");
}
