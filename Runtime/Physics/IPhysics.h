// The 3D physics as other engine modules see it: one interface in a global slot, null while
// the physics module is absent, so callers skip their physics work instead of depending on it.
#pragma once

#include <cstdint>
#include <vector>

#include "Runtime/Math/Matrix3x3.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Objects/ObjectDefines.h"

class Cloth;
class Rigidbody;
class Collider;
class CapsuleCollider;
class MeshCollider;
struct ContactPairRecord;
namespace PhysicsKit
{
class TriangleMesh;
class ConvexMesh;
class HeightField;
struct HeightFieldDesc;
}

struct RigidbodyState
{
    Vector3f position;
    Quaternionf rotation;
    Vector3f velocity;
    Vector3f angularVelocity;
};

// A contact pair as seen by one receiving side (what the managed collision is built from).
struct CollisionView
{
    struct Contact
    {
        Vector3f point;
        Vector3f normal;
        InstanceID thisCollider;
        InstanceID otherCollider;
    };
    Vector3f impulse;
    Vector3f relativeVelocity;
    Rigidbody* otherRigidbody = nullptr;
    Collider* otherCollider = nullptr;
    std::vector<Contact> contacts;
};

class IPhysics
{
public:
    virtual void SetRigidbodyState(Rigidbody& body, const RigidbodyState& state) = 0;
    virtual void GetRigidbodyState(Rigidbody& body, RigidbodyState& state) = 0;
    virtual Vector3f GetRigidbodyVelocity(Rigidbody& body) = 0;
    virtual Vector3f GetGravity() = 0;
    virtual void SetCapsuleHeight(CapsuleCollider& capsule, float height) = 0;
    // The pair as the side the record's flipped flag names sees it.
    virtual CollisionView ConvertCollision(const ContactPairRecord& record) = 0;
    // The same view as a managed ZavelEngine.Collision with its contact points (null without
    // the managed classes).
    virtual void* ConvertCollisionToScripting(const ContactPairRecord& record) = 0;
    virtual InstanceID GetColliderMaterial(Collider& collider) = 0;
    virtual InstanceID GetMeshColliderMesh(MeshCollider& collider) = 0;
    // A kit mesh of the mesh with `scale` baked in (a ConvexMesh or a TriangleMesh by `convex`);
    // null when the mesh has no usable data. The caller releases it.
    virtual void* CreateCookedMesh(InstanceID mesh, bool convex, const Matrix3x3f& scale, int transformBits) = 0;
    virtual void CookMeshForPlatform(InstanceID mesh, bool convex, std::vector<uint8_t>& out) = 0;
    virtual void* CreateMeshFromCookedBytes(bool convex, const uint8_t* bytes, uint32_t length) = 0;
    // Height fields for the terrain system: null without a kit or for an unusable description.
    virtual PhysicsKit::HeightField* CreateHeightField(const PhysicsKit::HeightFieldDesc& desc) = 0;
    virtual void ReleaseHeightField(PhysicsKit::HeightField* field) = 0;
    // Frees a block the physics allocated with the global new for a caller (null: nothing).
    virtual void FreeBlock(void* block) = 0;
    virtual void ReleaseConvexMesh(PhysicsKit::ConvexMesh* mesh) = 0;
    virtual void ReleaseTriangleMesh(PhysicsKit::TriangleMesh* mesh) = 0;
    // The skinning input of a cloth (the tangents are not used); with readBack also its read-back.
    virtual void UpdateClothFromSkinning(Cloth& cloth, void* positions, void* normals, void* tangents, int stride,
                                         bool readBack) = 0;

protected:
    ~IPhysics() = default;
};

IPhysics* GetIPhysics();
// Module life: installed at engine initialisation, removed at clean-up.
void CreatePhysicsModule();
void DestroyPhysicsModule();
