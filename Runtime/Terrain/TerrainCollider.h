// TerrainCollider (154): a terrain's heightmap as a physics height field, plus simple colliders
// for its trees copied from the box, sphere and capsule colliders of each tree prototype's prefab.
// The height field's frame sits at the collider's world position with no rotation. Main thread
// only.
#pragma once

#include <cstdint>

#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Physics/Collider.h"
#include "Runtime/Terrain/Heightmap.h"

class TerrainData;
namespace PhysicsKit { class RigidActor; }

// Lets the terrain manager add a collider to a new terrain object without knowing the physics.
class ITerrainPhysics
{
public:
    virtual ~ITerrainPhysics() = default;
    virtual void CreateTerrainCollider(GameObject& gameObject, TerrainData* data) = 0;
};

class TerrainCollider final : public Collider, public HeightmapUser
{
    ZAVEL_DECLARE_OBJECT_CLASS(TerrainCollider, Collider, 154)
public:
    explicit TerrainCollider(MemLabelId label);
    ~TerrainCollider() override;
    static void InitializeClass();

    void CleanupBeforeDelete() override;
    template<class TransferFunction> void Transfer(TransferFunction& transfer);

    bool SupportsIsTrigger() const override { return false; }
    void SetIsTrigger(bool trigger) override;
    bool GetIsTrigger() const override { return false; }
    void Create(const Rigidbody* ignore) override;
    void ScaleChanged() override {}
    void Cleanup() override;
    void TransformChanged(int mask) override;
    void GetShapeWorldPose(Vector3f& position, Quaternionf& rotation) const override;
    void SetStaticActorPose() override { UpdatePoses(); }

    void SetTerrainData(InstanceID data);
    TerrainData* GetTerrainData() const;
    bool GetEnableTreeColliders() const { return m_EnableTreeColliders; }
    void SetEnableTreeColliders(bool enable);
    void UpdatePoses();
    void OnTerrainChanged(uint32_t flags);
    int GetTreeActorCount() const;

    // HeightmapUser
    void RebuildHeightmapShape() override;
    void HeightmapDestroyed() override { m_LinkedHeightmap = nullptr; }

private:
    void BuildTreeColliders();
    void ReleaseTreeActors();
    void Unlink();

    PPtr<TerrainData> m_TerrainData;
    bool m_EnableTreeColliders = true;
    Heightmap* m_LinkedHeightmap = nullptr;
    dynamic_array<PhysicsKit::RigidActor*> m_TreeActors;
};

template<class TransferFunction> void TerrainCollider::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_TerrainData, "m_TerrainData");
    transfer.Transfer(m_EnableTreeColliders, "m_EnableTreeColliders");
    transfer.Align();
}

// The service behind GetITerrainPhysics.
class TerrainPhysicsModule final : public ITerrainPhysics
{
public:
    void CreateTerrainCollider(GameObject& gameObject, TerrainData* data) override;
};
