// Rigidbody2D (50): the 2D body component. Owns one Box2D body while it sits on an active game
// object; the colliders of its game object and of descendants without a body of their own put
// their fixtures on it, and the joints of its game object hang from it. The manager writes the
// body's pose back into the transform after each fixed step. Main thread only.
#pragma once

#include <cstdint>

#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Objects/GameObject.h"

class b2Body;

struct InterpolationRecord2D
{
    Vector3f previousPosition;
    Quaternionf previousRotation;
    Vector3f currentPosition;
    Quaternionf currentRotation;
    bool hasPrevious = false;
    bool writingTransform = false;
};

enum RigidbodySleepMode2D
{
    kNeverSleep2D = 0,
    kStartAwake2D = 1,
    kStartAsleep2D = 2,
};

enum ForceMode2D
{
    kForceMode2DForce = 0,
    kForceMode2DImpulse = 1,
};

class Rigidbody2D : public Component
{
    ZAVEL_DECLARE_OBJECT_CLASS(Rigidbody2D, Component, 50)
public:
    explicit Rigidbody2D(MemLabelId label) : Component(label) {}
    ~Rigidbody2D() override;
    template<class TransferFunction> void Transfer(TransferFunction& transfer);

    static void InitializeClass();

    void PostLoadActivate(int mode) override;
    void CheckConsistency() override;
    void SetDefaultValues() override;
    void Deactivate(int operation) override;
    void CleanupBeforeDelete() override;

    // Creates the body at the transform's pose (dynamic, or kinematic when m_IsKinematic) and
    // moves the colliders and joints that belong to it onto it.
    void CreateBody();
    void DestroyBody();
    b2Body* GetBody() const { return m_Body; }
    // The world was deleted with the body in it.
    void ForgetBody() { m_Body = nullptr; }

    // Settings; each is applied to the body at once when it exists.
    void SetMass(float mass);
    float GetMass() const { return m_Mass; }
    void SetUseAutoMass(bool on);
    void SetGravityScale(float scale);
    float GetGravityScale() const { return m_GravityScale; }
    void SetIsKinematic(bool on);
    bool GetIsKinematic() const { return m_IsKinematic; }
    void SetFixedAngle(bool on);
    bool GetFixedAngle() const { return m_FixedAngle; }
    void SetLinearDrag(float drag);
    void SetAngularDrag(float drag);
    void SetInterpolation(int mode);
    void SetSleepMode(int mode);
    void SetCollisionDetectionMode(int mode);

    // Velocities set by scripts are pending until the manager applies them before its next
    // pose write-back; reads see the pending value until then.
    Vector2f GetVelocity() const;
    void SetVelocity(const Vector2f& v) { m_PendingVelocity = v; m_VelocityDirty = true; }
    float GetAngularVelocity() const;
    void SetAngularVelocity(float w) { m_PendingAngularVelocity = w; m_AngularVelocityDirty = true; }

    void AddForce(const Vector2f& force, int mode);
    void AddForceAtPosition(const Vector2f& force, const Vector2f& position, int mode);
    void AddTorque(float torque, int mode);
    bool IsSleeping() const;
    void WakeUp();
    void Sleep();

    // Box2D recomputes mass from the fixtures' densities; without automatic mass the body then
    // gets m_Mass with the same centre and the inertia scaled to match. Called by the colliders
    // after they changed the body's fixtures.
    void UpdateMass();
    void OnTransformChanged(int mask);

    // Read by the manager and the colliders (names as the manager uses them).
    uint8_t interpolation = 0; // 0 none, 1 interpolate, 2 extrapolate
    InterpolationRecord2D record;
    bool inInterpolationList = false;
    Vector2f m_PendingVelocity;
    bool m_VelocityDirty = false;
    float m_PendingAngularVelocity = 0;
    bool m_AngularVelocityDirty = false;
    float linearDamping = 0;
    float angularDamping = 0.05f;
    bool automaticMass = false;
    int bucket = 0;

private:
    void ApplySettings();

    b2Body* m_Body = nullptr;
    float m_Mass = 1;
    float m_GravityScale = 1;
    bool m_FixedAngle = false;
    bool m_IsKinematic = false;
    uint8_t m_SleepingMode = kStartAwake2D;
    uint8_t m_CollisionDetection = 0; // 1: continuous (Box2D bullet)
};

template<class TransferFunction> void Rigidbody2D::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_Mass, "m_Mass");
    transfer.Transfer(linearDamping, "m_LinearDrag");
    transfer.Transfer(angularDamping, "m_AngularDrag");
    transfer.Transfer(m_GravityScale, "m_GravityScale");
    transfer.Transfer(m_FixedAngle, "m_FixedAngle");
    transfer.Transfer(m_IsKinematic, "m_IsKinematic");
    transfer.Transfer(interpolation, "m_Interpolate");
    transfer.Transfer(m_SleepingMode, "m_SleepingMode");
    transfer.Transfer(m_CollisionDetection, "m_CollisionDetection");
    transfer.Transfer(automaticMass, "m_UseAutoMass");
    transfer.Align();
}
