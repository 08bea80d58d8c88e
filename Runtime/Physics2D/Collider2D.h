// Collider2D (53, abstract) and CircleCollider2D (58): 2D collision geometry in the Box2D world.
// A collider owns the fixtures it created, all on one body: that of the nearest
// Rigidbody2D (own game object first, then ancestors) or, without one, the world's static
// ground body with the geometry in world space. A collider is a behaviour: it has fixtures
// while it is added to its manager (enabled on an active game object). Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Objects/Behaviour.h"
#include "Runtime/Objects/GameObject.h"
#include "Runtime/Objects/PPtr.h"

class b2Fixture;
class b2Body;
class b2Shape;
class Rigidbody2D;
class PhysicsMaterial2D;

class Collider2D : public Behaviour
{
    ZAVEL_DECLARE_OBJECT_CLASS(Collider2D, Behaviour, 53)
public:
    explicit Collider2D(MemLabelId label);
    ~Collider2D() override;

    static void InitializeClass();

    void PostLoadActivate(int mode) override;
    void CheckConsistency() override;
    void SetDefaultValues() override;
    void Deactivate(int operation) override;
    void CleanupBeforeDelete() override;

    template<class TransferFunction> void Transfer(TransferFunction& transfer);

    // Enabled on an active game object: the collider has its fixtures.
    void AddToManager() override;
    void RemoveFromManager() override;
    bool IsRegistered() const { return IsAddedToManager(); }

    virtual void CreateShapes(Rigidbody2D* excluded) = 0;

    void Rebuild(bool changed, Rigidbody2D* excluded);
    void DestroyFixtures(bool changed);
    // The world was deleted with the fixtures in it.
    void ForgetFixtures() { m_Fixtures.clear(); }
    void OnTransformChanged(int mask);
    void Refilter();

    Rigidbody2D* GetAttachedBody(bool search) const;
    bool OverlapPoint(const Vector2f& point) const;
    void GetMaterialValues(float& friction, float& bounciness) const;

    const std::vector<b2Fixture*>& GetFixtures() const { return m_Fixtures; }
    const Vector2f& GetOffset() const { return m_Offset; }
    void SetOffset(const Vector2f& offset);
    float GetDensity() const { return m_Density; }
    void SetDensity(float density);
    bool GetIsTrigger() const { return m_IsTrigger; }
    void SetIsTrigger(bool trigger);
    bool GetUsedByEffector() const { return m_UsedByEffector; }
    Component* GetEffector() const { return m_Effector; }
    void SetEffector(Component* e) { m_Effector = e; }

protected:
    // Body to build on and the matrix that takes the collider's local space into the body's.
    b2Body* FindBodyAndShapeMatrix(Rigidbody2D* excluded, Matrix4x4f& matrix, Rigidbody2D*& component) const;
    void CreateFixtures(const Matrix4x4f& matrix, b2Body* body, Rigidbody2D* component, const b2Shape* const* shapes, int count);
    Rigidbody2D* FindBodyComponent(Rigidbody2D* excluded, bool requireBody, bool requireActive = true) const;

    PPtr<PhysicsMaterial2D> m_Material;
    Vector2f m_Offset;
    float m_Density = 1;
    bool m_IsTrigger = false;
    bool m_UsedByEffector = false;
    std::vector<b2Fixture*> m_Fixtures;
    Matrix4x4f m_ShapeMatrix;
    Vector3f m_BodyScale{0, 0, 0};
    Component* m_Effector = nullptr;
};

class CircleCollider2D : public Collider2D
{
    ZAVEL_DECLARE_OBJECT_CLASS(CircleCollider2D, Collider2D, 58)
public:
    explicit CircleCollider2D(MemLabelId label) : Collider2D(label) {}
    void SetDefaultValues() override;
    // A circle added to a game object fits the object's renderer; without one it keeps its values.
    void ResetWithOwner() override;
    void CheckConsistency() override;
    void CreateShapes(Rigidbody2D* excluded) override;
    template<class TransferFunction> void Transfer(TransferFunction& transfer);

    float GetRadius() const { return m_Radius; }
    void SetRadius(float radius);
    float GetScaledRadius() const;

private:
    float m_Radius = 0.5f;
};

// A box of m_Size around m_Offset; one polygon fixture.
class BoxCollider2D : public Collider2D
{
    ZAVEL_DECLARE_OBJECT_CLASS(BoxCollider2D, Collider2D, 61)
public:
    explicit BoxCollider2D(MemLabelId label) : Collider2D(label) {}
    void SetDefaultValues() override;
    void CheckConsistency() override;
    void CreateShapes(Rigidbody2D* excluded) override;
    template<class TransferFunction> void Transfer(TransferFunction& transfer);

    const Vector2f& GetSize() const { return m_Size; }
    void SetSize(const Vector2f& size);

private:
    Vector2f m_Size{1, 1};
};

// Closed outlines (paths) of any shape, each split into convex pieces for Box2D: a convex path
// of at most 8 points is one fixture, any other simple path one fixture per triangle.
class PolygonCollider2D : public Collider2D
{
    ZAVEL_DECLARE_OBJECT_CLASS(PolygonCollider2D, Collider2D, 60)
public:
    explicit PolygonCollider2D(MemLabelId label) : Collider2D(label) {}
    void SetDefaultValues() override;
    void CheckConsistency() override;
    void CreateShapes(Rigidbody2D* excluded) override;
    template<class TransferFunction> void Transfer(TransferFunction& transfer);

    const std::vector<std::vector<Vector2f>>& GetPaths() const { return m_Paths; }
    void SetPaths(const std::vector<std::vector<Vector2f>>& paths);

private:
    std::vector<std::vector<Vector2f>> m_Paths;
};

// An open line of points; one two-sided edge fixture per segment.
class EdgeCollider2D : public Collider2D
{
    ZAVEL_DECLARE_OBJECT_CLASS(EdgeCollider2D, Collider2D, 68)
public:
    explicit EdgeCollider2D(MemLabelId label) : Collider2D(label) {}
    void SetDefaultValues() override;
    void CheckConsistency() override;
    void CreateShapes(Rigidbody2D* excluded) override;
    template<class TransferFunction> void Transfer(TransferFunction& transfer);

    const std::vector<Vector2f>& GetPoints() const { return m_Points; }
    void SetPoints(const std::vector<Vector2f>& points);

private:
    std::vector<Vector2f> m_Points;
};

// Splits a simple polygon (either winding; consecutive duplicates and collinear points are
// dropped) into triangles by ear clipping. Returns false, with nothing written, for fewer than
// three usable points or a self-intersecting outline. Exposed for tests.
bool TriangulatePolygon2D(const std::vector<Vector2f>& points, std::vector<Vector2f>& triangles);

// Stand-in type for references to 2D physics materials: no such class is registered here, so
// references resolve to nothing and the fixed fallback values apply.
class PhysicsMaterial2D
{
public:
    static const char* GetClassStringStatic() { return "PhysicsMaterial2D"; }
    static constexpr int kClassID = 62;
    float friction = 0.4f;
    float bounciness = 0;
};

template<class TransferFunction> void Collider2D::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_Density, "m_Density", 1);
    transfer.Transfer(m_Material, "m_Material");
    transfer.Transfer(m_IsTrigger, "m_IsTrigger");
    transfer.Transfer(m_UsedByEffector, "m_UsedByEffector");
    transfer.Align();
    transfer.Transfer(m_Offset, "m_Offset", 0x200000);
}

template<class TransferFunction> void CircleCollider2D::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.SetVersion(2);
    transfer.Transfer(m_Radius, "m_Radius");
    bool oldVersion = false;
    if constexpr (requires { transfer.StoredVersionAtMost(1); })
        oldVersion = transfer.IsReading() && transfer.StoredVersionAtMost(1);
    if (oldVersion)
    {
        transfer.Transfer(m_Offset, "m_Center");
        if (!std::isfinite(m_Offset.x) || !std::isfinite(m_Offset.y))
            m_Offset = Vector2f(0, 0);
    }
}

template<class TransferFunction> void BoxCollider2D::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_Size, "m_Size");
}

template<class TransferFunction> void PolygonCollider2D::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_Paths, "m_Paths");
}

template<class TransferFunction> void EdgeCollider2D::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_Points, "m_Points");
}
