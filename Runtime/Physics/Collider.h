// Collider (56, abstract): the common base of the 3D colliders. An enabled collider on an
// active game object owns exactly one kit shape: on the dynamic actor of the nearest active
// Rigidbody up the hierarchy, else on a static actor of its own. Subclasses give the geometry.
// Main thread only.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Objects/GameObject.h"
#include "Runtime/Objects/PPtr.h"

namespace PhysicsKit
{
class Shape;
class RigidActor;
class Material;
struct Geometry;
}
class Rigidbody;
class PhysicMaterial;

// The collider's own change bit in "OnTransformChanged" masks (centre, axis or geometry).
enum : uint32_t
{
    kColliderGeometryChanged = 0x80000000u,
};

struct AABBf
{
    Vector3f center;
    Vector3f extents;
};

class Collider : public Component
{
    ZAVEL_DECLARE_OBJECT_CLASS(Collider, Component, 56)
public:
    explicit Collider(MemLabelId label);
    ~Collider() override;

    static void InitializeClass();

    void PostLoadActivate(int mode) override;
    void CleanupBeforeDelete() override;
    uint32_t GetSupportedMessages() override;
    void SupportedMessagesChanged(uint32_t mask) override;
    void Deactivate(int operation) override;

    template<class TransferFunction> void Transfer(TransferFunction& transfer);

    virtual void SetEnabled(bool enabled);
    bool GetEnabled() const { return m_Enabled; }
    virtual bool SupportsMaterial() const { return true; }
    virtual bool SupportsIsTrigger() const { return true; }
    virtual void SetIsTrigger(bool trigger);
    virtual bool GetIsTrigger() const { return m_IsTrigger; }
    virtual Rigidbody* GetRigidbody() const;
    virtual AABBf GetBounds() const;
    virtual void Create(const Rigidbody* ignore) = 0;
    virtual void ScaleChanged() = 0;
    virtual void Cleanup();
    virtual void ReCreate();
    virtual void CreateIfNeeded();
    // World position and rotation of the shape (no scale).
    virtual void GetShapeWorldPose(Vector3f& position, Quaternionf& rotation) const;
    virtual void TransformChanged(int mask);
    virtual void SetStaticActorPose();

    void SetMaterial(PPtr<PhysicMaterial> material);
    PPtr<PhysicMaterial> GetMaterial() const { return m_Material; }
    PhysicsKit::Shape* GetShape() const { return m_Shape; }
    float GetContactOffset() const { return m_ContactOffset; }
    bool IsIgnoring(const Collider* other) const;
    // Adds the pair to both colliders' ignore sets (or removes it).
    static void IgnoreCollision(Collider& a, Collider& b, bool ignore);
    // Whether any two colliders ignore each other at all.
    static bool AnyIgnoredPairs() { return s_IgnoreEntries.load(std::memory_order_relaxed) != 0; }
    void CreateForRigidbody(const Rigidbody* ignore);
    Rigidbody* FindNewAttachedRigidbody(const Rigidbody* ignore) const;
    void UpdateRigidbodyMass();
    void UpdateLayer();
    void ForceRecreate();
    // Relative pose of the shape against the body's transform; false (reported) for NaN/inf.
    bool GetRelativePose(Transform& bodyTransform, Vector3f& position, Quaternionf& rotation);
    bool IsActiveAndEnabled();

protected:
    void CreateWithGeometry(const PhysicsKit::Geometry& geometry, const Rigidbody* ignore);
    void CreateShapeOnActor(const PhysicsKit::Geometry& geometry, PhysicsKit::RigidActor& actor, int mode, bool disabled);
    void SetShapeLocalPose(const Vector3f& position, const Quaternionf& rotation);
    void ApplyBodyTransform(int mask, bool massOnCenterChange);
    PhysicsKit::Material* ResolveKitMaterial() const;
    void ApplyShapeFlags();
    void ForgetIgnoredPairs(); // leaves every ignore set it is in, and empties its own

    PPtr<PhysicMaterial> m_Material;
    PhysicsKit::Shape* m_Shape = nullptr;
    bool m_IsTrigger = false;
    bool m_Enabled = true;
    bool m_CleanedUp = false; // CleanupBeforeDelete ran
    std::vector<Collider*> m_IgnoreSet; // sorted by address
    static std::atomic<int> s_IgnoreEntries;
    float m_ContactOffset = 0;
};

template<class TransferFunction> void Collider::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    if (SupportsMaterial())
        transfer.Transfer(m_Material, "m_Material", 0x800);
    if (SupportsIsTrigger())
        transfer.Transfer(m_IsTrigger, "m_IsTrigger", 0x800);
    transfer.Transfer(m_Enabled, "m_Enabled", 0x101);
    transfer.Align();
}
