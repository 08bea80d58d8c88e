// BoxCollider (65), SphereCollider (135) and CapsuleCollider (136): kit box, sphere and capsule
// geometry from the collider's local dimensions scaled by the transform's lossy world scale. A
// collider added to a game object fits itself to the object's renderer.
#pragma once

#include "Runtime/Physics/Collider.h"

namespace PhysicsKit { struct Geometry; }

// The centre is stored here, but this class has no Transfer of its own: each subclass writes
// m_Center after its own dimensions. A new shape must supply BuildGeometry and do the same in its
// Transfer, or its centre is not stored.
class PrimitiveCollider : public Collider
{
public:
    explicit PrimitiveCollider(MemLabelId label) : Collider(label) {}
    void Create(const Rigidbody* ignore) override;
    void ScaleChanged() override;
    void TransformChanged(int mask) override;
    void GetShapeWorldPose(Vector3f& position, Quaternionf& rotation) const override;
    const Vector3f& GetCenter() const { return m_Center; }
    void SetCenter(const Vector3f& center);

protected:
    virtual PhysicsKit::Geometry BuildGeometry() const = 0;
    // Identity suits shapes that need no turn between the collider's axes and the kit's. The
    // capsule overrides it.
    virtual Quaternionf GetAxisRotation() const { return Quaternionf::identity(); }
    // Re-reads the dimensions into the shape's geometry and updates the body's mass.
    void RefreshGeometry();
    // The owner's renderer bounds in the owner's local space, for the fit of a new collider.
    bool GetOwnerRendererBounds(Vector3f& centre, Vector3f& extents) const;

    Vector3f m_Center;
};

class BoxCollider : public PrimitiveCollider
{
    // Collider, not PrimitiveCollider, is named as the parent class, since the class in between
    // has no class ID.
    ZAVEL_DECLARE_OBJECT_CLASS(BoxCollider, Collider, 65)
public:
    explicit BoxCollider(MemLabelId label) : PrimitiveCollider(label), m_Size(1, 1, 1) {}
    void SetDefaultValues() override;
    void ResetWithOwner() override;
    void PostLoadActivate(int mode) override;
    template<class TransferFunction> void Transfer(TransferFunction& transfer);

    const Vector3f& GetSize() const { return m_Size; }
    void SetSize(const Vector3f& size);
    Vector3f GetScaledHalfExtents() const;

protected:
    PhysicsKit::Geometry BuildGeometry() const override;

private:
    // Full edge lengths, not half sizes. Transfer doubles the half sizes of older data to keep
    // this true.
    Vector3f m_Size;
};

class SphereCollider : public PrimitiveCollider
{
    ZAVEL_DECLARE_OBJECT_CLASS(SphereCollider, Collider, 135)
public:
    // A radius of 0.5 gives a diameter of 1, the same width as the default box.
    explicit SphereCollider(MemLabelId label) : PrimitiveCollider(label), m_Radius(0.5f) {}
    void SetDefaultValues() override;
    void ResetWithOwner() override;
    void PostLoadActivate(int mode) override;
    AABBf GetBounds() const override;
    template<class TransferFunction> void Transfer(TransferFunction& transfer);

    float GetRadius() const { return m_Radius; }
    void SetRadius(float radius);
    float GetScaledRadius() const;
    Vector3f GetWorldCenter() const;

protected:
    PhysicsKit::Geometry BuildGeometry() const override;

private:
    float m_Radius;
};

class CapsuleCollider : public PrimitiveCollider
{
    ZAVEL_DECLARE_OBJECT_CLASS(CapsuleCollider, Collider, 136)
public:
    explicit CapsuleCollider(MemLabelId label) : PrimitiveCollider(label), m_Radius(0.5f), m_Height(1), m_Direction(1) {}
    void SetDefaultValues() override;
    void ResetWithOwner() override;
    void PostLoadActivate(int mode) override;
    AABBf GetBounds() const override;
    template<class TransferFunction> void Transfer(TransferFunction& transfer);

    float GetRadius() const { return m_Radius; }
    void SetRadius(float radius);
    float GetHeight() const { return m_Height; }
    void SetHeight(float height);
    int GetDirection() const { return m_Direction; }
    void SetDirection(int direction);
    // (radius, cylinder length) after scaling, each at least 1e-5.
    void GetScaledRadiusAndHeight(float& radius, float& cylinder) const;
    Quaternionf GetDirectionRotation() const;

protected:
    PhysicsKit::Geometry BuildGeometry() const override;
    // Lets code in the base class turn the shape through the virtual call without knowing that a
    // capsule has a direction.
    Quaternionf GetAxisRotation() const override { return GetDirectionRotation(); }

private:
    float m_Radius;
    float m_Height;
    int m_Direction;
};

// Stored vectors are read in whole; a box of version 1 stores half sizes as m_Extents.
template<class TransferFunction> void BoxCollider::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.SetVersion(2);
    transfer.Align();
    bool oldVersion = false;
    // Checked at compile time: a transfer type without StoredVersionAtMost skips the test and is
    // treated as current. The IsReading test keeps writing on the m_Size path, so the old layout
    // is read but not written.
    if constexpr (requires { transfer.StoredVersionAtMost(1); })
        oldVersion = transfer.IsReading() && transfer.StoredVersionAtMost(1);
    if (oldVersion)
    {
        // A local takes the stored half sizes, so m_Size itself does not hold them even for a
        // moment. Stored extents of (1, 2, 0.5) become a size of (2, 4, 1), and the starting 0.5
        // corresponds to the default size of 1.
        Vector3f extents(0.5f, 0.5f, 0.5f);
        transfer.Transfer(extents, "m_Extents");
        m_Size = extents * 2.0f;
    }
    else
        transfer.Transfer(m_Size, "m_Size", 0x800);
    // Shared by both versions, as the centre has the same name and meaning in each.
    transfer.Transfer(m_Center, "m_Center");
}

template<class TransferFunction> void SphereCollider::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    // The version is set as for the box, but there is no branch on it: the radius and centre are
    // read the same way whatever version was stored.
    transfer.SetVersion(2);
    transfer.Align();
    transfer.Transfer(m_Radius, "m_Radius", 0x800);
    transfer.Transfer(m_Center, "m_Center");
}

template<class TransferFunction> void CapsuleCollider::Transfer(TransferFunction& transfer)
{
    // The inherited collider fields go first, then the capsule's own. Keep the order of these
    // calls when adding a field, because a sequential format relies on it.
    Super::Transfer(transfer);
    transfer.Align();
    transfer.Transfer(m_Radius, "m_Radius", 0x800);
    transfer.Transfer(m_Height, "m_Height", 0x800);
    transfer.Transfer(m_Direction, "m_Direction");
    transfer.Transfer(m_Center, "m_Center");
}
