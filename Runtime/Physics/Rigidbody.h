// Rigidbody (54): makes a game object a simulated body. Owns one kit rigid dynamic actor in the
// physics manager's scene; the colliders of its game object and of children without their own
// rigidbody put their shapes on it. Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Objects/GameObject.h"

namespace PhysicsKit { class RigidDynamic; }
struct InterpolationEntry;
class WheelCollider;

enum RigidbodyInterpolation
{
    kInterpolateNone = 0,
    kInterpolate = 1,
    kExtrapolate = 2,
};

enum RigidbodyConstraints
{
    kFreezePositionX = 2,
    kFreezePositionY = 4,
    kFreezePositionZ = 8,
    kFreezeRotationX = 16,
    kFreezeRotationY = 32,
    kFreezeRotationZ = 64,
    kFreezePosition = 14,
    kFreezeRotation = 112,
};

enum CollisionDetectionMode
{
    kDiscreteCollision = 0,
    kContinuousCollision = 1,
    kContinuousDynamicCollision = 2,
};

// Engine force modes.
enum EngineForceMode
{
    kForceModeForce = 0,
    kForceModeImpulse = 1,
    kForceModeVelocityChange = 2,
    kForceModeAcceleration = 5,
};

// The record the animator sends with "OnAnimatorMoveBuiltin": this frame's root displacement,
// the new root rotation, how much of the vertical velocity gravity keeps, and whether a
// receiver already applied it. The layout is the animator's.
struct RootMotionData
{
    Vector3f deltaPosition;
    Quaternionf rotation;
    float gravityWeight;
    bool handled;
};

class Rigidbody : public Component
{
    ZAVEL_DECLARE_OBJECT_CLASS(Rigidbody, Component, 54)
public:
    explicit Rigidbody(MemLabelId label);
    ~Rigidbody() override;

    static void InitializeClass();

    void CleanupBeforeDelete() override;
    void PostLoadActivate(int mode) override;
    void CheckConsistency() override;
    void SetDefaultValues() override;
    uint32_t GetSupportedMessages() override;
    void SupportedMessagesChanged(uint32_t mask) override;
    void Deactivate(int operation) override;

    template<class TransferFunction> void Transfer(TransferFunction& transfer);

    // Settings.
    void SetMass(float mass);
    float GetMass() const { return m_Mass; }
    void SetDrag(float drag);
    float GetDrag() const { return m_Drag; }
    void SetAngularDrag(float drag);
    float GetAngularDrag() const { return m_AngularDrag; }
    void SetUseGravity(bool on);
    bool GetUseGravity() const { return m_UseGravity; }
    void SetIsKinematic(bool on);
    bool GetIsKinematic() const { return m_IsKinematic; }
    void SetInterpolation(int mode);
    int GetInterpolation() const { return m_Interpolate; }
    void SetConstraints(int mask);
    int GetConstraints() const { return m_Constraints; }
    void SetCollisionDetectionMode(int mode);
    int GetCollisionDetectionMode() const { return m_CollisionDetection; }
    void SetDetectCollisions(bool on);
    bool GetDetectCollisions() const { return m_DetectCollisionsApplied; }

    Vector3f GetVelocity() const;
    void SetVelocity(const Vector3f& v);
    Vector3f GetAngularVelocity() const;
    void SetAngularVelocity(const Vector3f& v);
    Vector3f GetCenterOfMass() const;
    void SetCenterOfMass(const Vector3f& c);
    Vector3f GetWorldCenterOfMass() const;
    Vector3f GetInertiaTensor() const;
    void SetInertiaTensor(const Vector3f& t);
    Quaternionf GetInertiaTensorRotation() const;
    void SetInertiaTensorRotation(const Quaternionf& q);
    Vector3f GetPosition() const;
    Quaternionf GetRotation() const;
    void MovePosition(const Vector3f& p);
    void MoveRotation(const Quaternionf& q);
    void SetRotation(const Quaternionf& q);

    void AddForce(const Vector3f& force, int mode);
    void AddRelativeForce(const Vector3f& force, int mode);
    void AddTorque(const Vector3f& torque, int mode);
    void AddRelativeTorque(const Vector3f& torque, int mode);
    void AddForceAtPosition(const Vector3f& force, const Vector3f& position, int mode);
    void AddExplosionForce(float force, const Vector3f& position, float radius, float upwardsModifier, int mode);
    // (closest point, squared distance) over the body's shapes' world bounds.
    Vector3f ClosestPointOnBounds(const Vector3f& p, float& squaredDistance) const;

    bool IsSleeping() const;
    void WakeUp();
    void Sleep();

    // Used by the colliders and the manager.
    void Create(bool inScene);
    void ReleaseActor(bool notifyColliders);
    void UpdateMassDistribution();
    void ApplyConstraints();
    void UpdateInterpolationEntry();
    void TransformChanged(int mask);
    // The animator's built-in root motion (message "OnAnimatorMoveBuiltin").
    void ApplyRootMotion(RootMotionData& motion);
    PhysicsKit::RigidDynamic* GetActor() const { return m_Actor; }
    bool IsInScene() const { return m_InScene; }
    bool TransformDrivesBody() const { return (m_Flags & 1) != 0; }
    bool GetAutomaticInertia() const { return m_AutomaticInertia; }
    InterpolationEntry* GetInterpolationEntry() const { return m_Interpolation; }
    int GetDepthBucket() const { return m_DepthBucket; }

    // Wheels: a body with wheel colliders keeps them (at most 20 take part) and shares its mass
    // out over them whenever its mass, centre of mass or shapes change.
    void AddWheel(WheelCollider* wheel);
    void RemoveWheel(WheelCollider* wheel);
    const std::vector<WheelCollider*>& GetWheels() const { return m_Wheels; }
    void UpdateWheelSprungMasses(float totalMass);
    void SetDepthBucket(int b) { m_DepthBucket = b; }

private:
    bool MoveKinematicTarget(const Vector3f* position, const Quaternionf* rotation);
    void ApplyAll();
    bool HasNonConvexMeshCollider() const;
    void BroadcastRecreateColliders();

    PhysicsKit::RigidDynamic* m_Actor = nullptr;
    float m_Mass;
    float m_Drag;
    float m_AngularDrag;
    bool m_UseGravity;
    bool m_IsKinematic;
    uint8_t m_Interpolate;
    int m_Constraints;
    int m_CollisionDetection;
    bool m_InScene = false;
    bool m_AutomaticInertia = true;
    bool m_AutomaticCenter = true;
    int m_CollisionDetectionApplied = 0;
    bool m_DetectCollisions = true;
    bool m_DetectCollisionsApplied = true;
    uint32_t m_Flags = 0; // bit 0: the transform drives the body
    InterpolationEntry* m_Interpolation = nullptr;
    int m_DepthBucket = -1;
    std::vector<WheelCollider*> m_Wheels;
};

template<class TransferFunction> void Rigidbody::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.SetVersion(2);
    transfer.Transfer(m_Mass, "m_Mass");
    transfer.Transfer(m_Drag, "m_Drag");
    transfer.Transfer(m_AngularDrag, "m_AngularDrag");
    transfer.Transfer(m_UseGravity, "m_UseGravity");
    transfer.Transfer(m_IsKinematic, "m_IsKinematic");
    transfer.Transfer(m_Interpolate, "m_Interpolate");
    transfer.Align();
    bool oldVersion = false;
    if constexpr (requires { transfer.StoredVersionAtMost(1); })
        oldVersion = transfer.IsReading() && transfer.StoredVersionAtMost(1);
    if (oldVersion)
    {
        bool freezeRotation = false;
        transfer.Transfer(freezeRotation, "m_FreezeRotation");
        m_Constraints = freezeRotation ? kFreezeRotation : 0;
    }
    else
        transfer.Transfer(m_Constraints, "m_Constraints");
    transfer.Transfer(m_CollisionDetection, "m_CollisionDetection");
}
