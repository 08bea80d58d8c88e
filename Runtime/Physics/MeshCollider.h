// MeshCollider (64): a collision shape from a mesh, as its convex hull or as the triangle mesh
// itself. Uses the mesh's shared cooked data when the transform's scale fits the kit's mesh
// scale, else cooks a private copy with the scale baked in.
#pragma once

#include "Runtime/Physics/Collider.h"

namespace PhysicsKit { struct Geometry; }

// The type behind the stored "PPtr<Mesh>": the mesh lives in another module and is reached
// through its instance id (CollisionMeshSource).
struct MeshReference
{
    static const char* GetClassStringStatic() { return "Mesh"; }
    static constexpr int kClassID = 43;
};

class MeshCollider : public Collider
{
    ZAVEL_DECLARE_OBJECT_CLASS(MeshCollider, Collider, 64)
public:
    explicit MeshCollider(MemLabelId label) : Collider(label) {}
    ~MeshCollider() override;
    static void InitializeClass();

    void SetDefaultValues() override;
    void PostLoadActivate(int mode) override;
    void SetIsTrigger(bool trigger) override;
    void Create(const Rigidbody* ignore) override;
    void ScaleChanged() override;
    void Cleanup() override;
    void TransformChanged(int mask) override;
    template<class TransferFunction> void Transfer(TransferFunction& transfer);

    void SetConvex(bool convex);
    bool GetConvex() const { return m_Convex; }
    void SetSharedMesh(InstanceID mesh);
    InstanceID GetSharedMesh() const { return m_Mesh.GetInstanceID(); }
    bool IsShared() const { return m_Shared; }
    void MarkDirty() { m_Dirty = true; }

private:
    // The kit geometry for the current scale, or an invalid one when there is no usable data.
    bool GetMeshCollisionGeometry(PhysicsKit::Geometry& geometry, bool& shared);
    // Watches the mesh object for its destruction, which releases the shape built from it.
    void LinkMesh(InstanceID mesh);
    void UnlinkMesh();
    static void OnMeshEvent(void* self, Object* sender, int kind);

    bool m_Convex = false;
    bool m_Shared = false;
    PPtr<MeshReference> m_Mesh;
    InstanceID m_CreatedMesh = 0;
    bool m_Dirty = true;
    Object* m_LinkedMesh = nullptr; // the mesh whose destruction this collider watches
};

template<class TransferFunction> void MeshCollider::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.SetVersion(2);
    transfer.Transfer(m_Convex, "m_Convex");
    transfer.Align();
    transfer.Transfer(m_Mesh, "m_Mesh");
}
