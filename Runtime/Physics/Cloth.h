// Cloth (183): a cloth simulation bound to the skinned mesh renderer (class 137) of its game
// object. The renderer hands it its skinned vertices each frame (IPhysics::UpdateClothFromSkinning);
// the cloth keeps one kit cloth in the physics manager's cloth scene, built from the renderer's
// mesh, constrained around the skinned pose and colliding with sphere and capsule colliders, and
// writes the simulated vertices back into the renderer's buffer after the cloth scene's step.
// Main thread only.
//
// Neither this component nor the skinned mesh renderer is registered by the physics module:
// whoever adds them registers them and installs the renderer access below.
#pragma once

#include <cstdint>
#include <vector>

#include "Runtime/Math/Vector3.h"
#include "Runtime/Objects/GameObject.h"

namespace PhysicsKit { class Cloth; class Scene; }
class Transform;
class Cloth;

// What the cloth reads of the skinned mesh renderer beside it and where the renderer keeps its
// cloth pointer. Installed by the renderer's module; without it no cloth can be created.
struct ClothRendererAccess
{
    InstanceID (*getMesh)(Component& renderer) = nullptr;
    Transform* (*getRoot)(Component& renderer) = nullptr;
    void (*setCloth)(Component& renderer, Cloth* cloth) = nullptr;
};
void SetClothRendererAccess(const ClothRendererAccess& access);

struct ClothSkinningCoefficient
{
    float maxDistance = 3.4028235e38f;           // above 0: the particle is free
    float collisionSphereDistance = 3.4028235e38f;
};

struct ClothSphereColliderPair
{
    InstanceID first = 0;
    InstanceID second = 0;
};

class Cloth : public Component
{
    ZAVEL_DECLARE_OBJECT_CLASS(Cloth, Component, 183)
public:
    explicit Cloth(MemLabelId label) : Component(label) {}
    ~Cloth() override;
    template<class TransferFunction> void Transfer(TransferFunction& transfer) { Super::Transfer(transfer); }
    void CleanupBeforeDelete() override;
    void Deactivate(int operation) override;

    // Settings: each checks its range (reporting and clamping) and reaches the kit cloth at once.
    void SetBendingStiffness(float v);
    float GetBendingStiffness() const { return m_BendingStiffness; }
    void SetStretchingStiffness(float v);
    float GetStretchingStiffness() const { return m_StretchingStiffness; }
    void SetUseTethers(bool on);
    void SetUseGravity(bool on);
    void SetDamping(float v);
    float GetDamping() const { return m_Damping; }
    void SetInertiaScale(float v);
    void SetFriction(float v);
    float GetFriction() const { return m_Friction; }
    void SetCollisionMassScale(float v);
    float GetCollisionMassScale() const { return m_CollisionMassScale; }
    void SetUseContinuousCollision(bool on);
    void SetUseVirtualParticles(bool on);
    void SetSolverFrequency(unsigned v);
    unsigned GetSolverFrequency() const { return m_SolverFrequency; }
    void SetSleepThreshold(float v);
    float GetSleepThreshold() const { return m_SleepThreshold; }
    void SetSkinningBlend(float blend) { m_SkinningBlend = blend; }
    void SetCoefficients(const std::vector<ClothSkinningCoefficient>& c) { m_Coefficients = c; }
    const std::vector<ClothSkinningCoefficient>& GetCoefficients() const { return m_Coefficients; }
    void SetSphereColliders(const std::vector<ClothSphereColliderPair>& pairs);
    void SetCapsuleColliders(const std::vector<InstanceID>& capsules);

    // Builds the kit cloth from the renderer's mesh; false (reported) when it cannot.
    bool Create();
    // The skinning input: positions (and normals, or null) of every skinned vertex at `stride`
    // bytes apart; the buffers are kept for ReadBack, which writes into them.
    void UpdateFromSkinning(void* positions, void* normals, int stride);
    // After the cloth scene's step: the simulated vertices into the saved buffers.
    void ReadBack();
    void ApplySettings();
    void Release();
    // The skinned position buffer's next input sets the particles directly.
    void Teleport() { m_Teleport = true; }

    PhysicsKit::Cloth* GetKitCloth() const { return m_KitCloth; }
    const Vector3f& GetBoundsCenter() const { return m_BoundsCenter; }
    const Vector3f& GetBoundsExtents() const { return m_BoundsExtents; }
    const std::vector<Vector3f>& GetWeldedVertices() const { return m_Vertices; }

private:
    Component* FindRenderer() const;
    void SetupCollision();
    void UpdateCollisionSpheres();
    void RefreshBounds();
    void ComputeNormals(std::vector<Vector3f>& out) const;
    void ApplyVirtualParticles();

    float m_BendingStiffness = 1;
    float m_StretchingStiffness = 1;
    bool m_UseTethers = true;
    bool m_UseGravity = true;
    float m_Damping = 0;
    float m_InertiaScale = 1;
    float m_Friction = 0.5f;
    float m_CollisionMassScale = 0;
    bool m_UseContinuousCollision = false;
    bool m_UseVirtualParticles = false;
    unsigned m_SolverFrequency = 120;
    float m_SleepThreshold = 0.1f;
    float m_SkinningBlend = 1;
    std::vector<ClothSkinningCoefficient> m_Coefficients;
    std::vector<InstanceID> m_SphereColliders;
    std::vector<ClothSphereColliderPair> m_SpherePairs;
    std::vector<InstanceID> m_CapsuleColliders;

    InstanceID m_Mesh = 0;
    uint32_t m_MeshVertexCount = 0;
    float m_MeshExtentLength = 0;        // length of the mesh's bounding-box extents
    std::vector<Vector3f> m_Vertices;   // welded, cloth space
    std::vector<Vector3f> m_Normals;
    std::vector<uint16_t> m_Triangles;
    std::vector<uint16_t> m_Remap;      // skinned vertex -> particle
    bool m_HasFixedParticles = false;
    Vector3f m_BoundsCenter, m_BoundsExtents;
    PhysicsKit::Cloth* m_KitCloth = nullptr;
    PhysicsKit::Scene* m_Scene = nullptr;
    Component* m_Renderer = nullptr;
    void* m_SavedVertices = nullptr;
    void* m_SavedNormals = nullptr;
    int m_SavedStride = 0;
    bool m_Teleport = false;
};
