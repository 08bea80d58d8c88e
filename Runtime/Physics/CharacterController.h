// CharacterController (143): an upright capsule collider moved by Move and SimpleMove through
// the kit's character controllers (sweeps, not forces). Its kit shape sits on the controller's
// kinematic actor, so bodies and queries meet it like any collider. Main thread only.
//
// CharacterControllerManager keeps the kit's controller manager in step with the physics scene:
// created with each scene, released before it (a new scene gets a new manager).
#pragma once

#include <vector>

#include "Runtime/Physics/Collider.h"

namespace PhysicsKit
{
class Controller;
class ControllerManager;
}

enum CharacterCollisionFlags : uint32_t
{
    kCharacterCollisionNone = 0,
    kCharacterCollisionSides = 1,
    kCharacterCollisionAbove = 2,
    kCharacterCollisionBelow = 4,
};

class CharacterController : public Collider
{
    ZAVEL_DECLARE_OBJECT_CLASS(CharacterController, Collider, 143)
public:
    explicit CharacterController(MemLabelId label) : Collider(label) {}
    ~CharacterController() override;

    void SetDefaultValues() override;
    bool SupportsIsTrigger() const override { return false; }
    void Create(const Rigidbody* ignore) override;
    void ScaleChanged() override;
    void Cleanup() override;
    void TransformChanged(int mask) override;
    void SetStaticActorPose() override;
    void GetShapeWorldPose(Vector3f& position, Quaternionf& rotation) const override;
    template<class TransferFunction> void Transfer(TransferFunction& transfer);

    // Moves by `motion` (world units) and answers the collision flags; the game object's
    // transform follows and "OnControllerColliderHit" goes out for each hit.
    uint32_t Move(const Vector3f& motion);
    // Moves at `speed` (per second, the vertical part ignored) under gravity for this frame's
    // delta time; true when the controller ends on the ground.
    bool SimpleMove(const Vector3f& speed);
    bool IsGrounded() const { return (m_CollisionFlags & kCharacterCollisionBelow) != 0; }
    uint32_t GetCollisionFlags() const { return m_CollisionFlags; }
    Vector3f GetVelocity() const { return m_Velocity; }

    float GetHeight() const { return m_Height; }
    void SetHeight(float height);
    float GetRadius() const { return m_Radius; }
    void SetRadius(float radius);
    float GetSlopeLimit() const { return m_SlopeLimit; }
    void SetSlopeLimit(float degrees);
    float GetStepOffset() const { return m_StepOffset; }
    void SetStepOffset(float offset);
    const Vector3f& GetCenter() const { return m_Center; }
    void SetCenter(const Vector3f& center);
    PhysicsKit::Controller* GetKitController() const { return m_Controller; }

    // A hit of the last move, kept for the message and for scripts that ask after it.
    struct Hit
    {
        Collider* collider = nullptr;
        Vector3f point, normal, moveDirection;
        float moveLength = 0;
    };
    void AddPendingHit(const Hit& hit) { m_PendingHits.push_back(hit); }
    const std::vector<Hit>& GetLastHits() const { return m_LastHits; }

private:
    void ScaledCapsule(float& radius, float& height) const;
    Vector3f WorldCenter() const;

    float m_Height = 2;
    float m_Radius = 0.5f;
    float m_SlopeLimit = 45;
    float m_StepOffset = 0.3f;
    float m_SkinWidth = 0.08f;
    float m_MinMoveDistance = 0.001f;
    Vector3f m_Center;

    PhysicsKit::Controller* m_Controller = nullptr;
    uint32_t m_CollisionFlags = 0;
    Vector3f m_Velocity;
    float m_FallSpeed = 0; // SimpleMove's vertical speed
    std::vector<Hit> m_PendingHits, m_LastHits;
};

template<class TransferFunction> void CharacterController::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_Height, "m_Height");
    transfer.Transfer(m_Radius, "m_Radius");
    transfer.Transfer(m_SlopeLimit, "m_SlopeLimit");
    transfer.Transfer(m_StepOffset, "m_StepOffset");
    transfer.Transfer(m_SkinWidth, "m_SkinWidth");
    transfer.Transfer(m_MinMoveDistance, "m_MinMoveDistance");
    transfer.Transfer(m_Center, "m_Center");
}

namespace CharacterControllerManager
{
void Create();
void Release();
PhysicsKit::ControllerManager* Get();
}
