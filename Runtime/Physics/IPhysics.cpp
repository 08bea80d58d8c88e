/*
 * Implements the engine-wide physics interface as thin forwards to the rigidbody, collider, cloth,
 * collision-mesh and kit code. One module object lives in a global slot: CreatePhysicsModule fills
 * it, GetIPhysics hands it out and DestroyPhysicsModule empties it, so a caller gets null before
 * the first and after the last. The object has no fields of its own; what its methods read or
 * change belongs to the arguments, the physics manager or the kit. Kit meshes leave here as raw
 * pointers, to be given back through the release methods.
 */
#include "Runtime/Physics/IPhysics.h"

#include "Platform/PhysicsKit/PhysicsKit.h"
#include "Runtime/Core/Memory/MemoryManager.h"
#include "Runtime/Physics/Cloth.h"
#include "Runtime/Physics/CollisionMesh.h"
#include "Runtime/Physics/MeshCollider.h"
#include "Runtime/Physics/PhysicMaterial.h"
#include "Runtime/Physics/PhysicsCollisionScripting.h"
#include "Runtime/Physics/PhysicsManager.h"
#include "Runtime/Physics/PrimitiveColliders.h"
#include "Runtime/Physics/Rigidbody.h"

namespace
{
class PhysicsModule final : public IPhysics
{
public:
    void SetRigidbodyState(Rigidbody& body, const RigidbodyState& s) override
    {
        body.MovePosition(s.position);
        body.MoveRotation(s.rotation);
        body.SetVelocity(s.velocity);
        body.SetAngularVelocity(s.angularVelocity);
    }
    void GetRigidbodyState(Rigidbody& body, RigidbodyState& s) override
    {
        s.position = body.GetPosition();
        s.rotation = body.GetRotation();
        s.velocity = body.GetVelocity();
        s.angularVelocity = body.GetAngularVelocity();
    }
    Vector3f GetRigidbodyVelocity(Rigidbody& body) override { return body.GetVelocity(); }
    // Without a physics manager the caller still gets a usable vector, 9.81 downwards along y.
    Vector3f GetGravity() override
    {
        PhysicsManager* m = GetPhysicsManagerPtr();
        return m ? m->GetGravity() : Vector3f(0, -9.81f, 0);
    }
    void SetCapsuleHeight(CapsuleCollider& capsule, float height) override { capsule.SetHeight(height); }
    // Turns the stored pair into the view of one side. Unflipped, the receiver is side 0 and
    // "other" is body1 and collider1; flipped, the roles swap. The contacts get the same swap one
    // by one, because each point carries its own two colliders.
    CollisionView ConvertCollision(const ContactPairRecord& r) override
    {
        CollisionView v;
        bool flipped = r.flipped != 0;
        v.impulse = r.impulse;
        v.relativeVelocity = flipped ? r.relativeVelocity : -r.relativeVelocity;
        v.otherRigidbody = flipped ? r.body0 : r.body1;
        v.otherCollider = flipped ? r.collider0 : r.collider1;
        for (const ContactPointRecord& p : r.contacts)
        {
            Collider* self = flipped ? p.collider1 : p.collider0;
            Collider* other = flipped ? p.collider0 : p.collider1;
            // A stored normal (0, 1, 0) stays so for the unflipped side and becomes (0, -1, 0) for
            // the flipped one. A contact without a collider gets instance id 0.
            v.contacts.push_back({p.point, flipped ? -p.normal : p.normal, self ? self->GetInstanceID() : 0,
                                  other ? other->GetInstanceID() : 0});
        }
        return v;
    }
    void* ConvertCollisionToScripting(const ContactPairRecord& r) override { return CreateManagedCollision(r); }
    InstanceID GetColliderMaterial(Collider& c) override { return c.GetMaterial().GetInstanceID(); }
    InstanceID GetMeshColliderMesh(MeshCollider& c) override { return c.GetSharedMesh(); }
    void* CreateCookedMesh(InstanceID mesh, bool convex, const Matrix3x3f& scale, int transformBits) override
    {
        CollisionMeshSource source;
        if (!GetCollisionMeshSource(mesh, source))
            return nullptr;
        CookedMesh m = CreateCookedMeshFromMesh(source, convex, scale, transformBits);
        // The untyped pointer no longer tells which kind it is, so the caller has to remember
        // `convex` and pick ReleaseConvexMesh or ReleaseTriangleMesh by it.
        return convex ? static_cast<void*>(m.convex) : static_cast<void*>(m.triangles);
    }
    PhysicsKit::HeightField* CreateHeightField(const PhysicsKit::HeightFieldDesc& desc) override
    {
        PhysicsKit::Physics* kit = GetPhysicsKit();
        return kit ? kit->CreateHeightField(desc) : nullptr;
    }
    void ReleaseHeightField(PhysicsKit::HeightField* field) override
    {
        if (field)
            field->Release();
    }
    void FreeBlock(void* block) override { ::operator delete(block); }
    void CookMeshForPlatform(InstanceID mesh, bool convex, std::vector<uint8_t>& out) override
    {
        // One target platform here: the kit's byte format is the same everywhere.
        out.clear();
        // `out` was emptied first, so a missing mesh or a failed cook shows as zero bytes, not as
        // an earlier result.
        CollisionMeshSource source;
        MemoryStream stream;
        if (!GetCollisionMeshSource(mesh, source) || !CookCollisionMesh(source, convex, Matrix3x3f(), 0, stream))
            return;
        out.resize(stream.GetLength());
        // Writing and reading have separate positions in the stream, so this read starts at the
        // first cooked byte without a rewind.
        stream.Read(out.data(), (uint32_t)out.size());
    }
    void* CreateMeshFromCookedBytes(bool convex, const uint8_t* bytes, uint32_t length) override
    {
        // The leading :: is needed: inside the class the plain name finds this method, not the
        // global function.
        CookedMesh m = ::CreateMeshFromCookedBytes(convex, bytes, length);
        return convex ? static_cast<void*>(m.convex) : static_cast<void*>(m.triangles);
    }
    void ReleaseConvexMesh(PhysicsKit::ConvexMesh* mesh) override
    {
        if (mesh)
            mesh->Release();
    }
    void ReleaseTriangleMesh(PhysicsKit::TriangleMesh* mesh) override
    {
        if (mesh)
            mesh->Release();
    }
    void UpdateClothFromSkinning(Cloth& cloth, void* positions, void* normals, void* tangents, int stride, bool readBack) override
    {
        (void)tangents;
        cloth.UpdateFromSkinning(positions, normals, stride);
        if (readBack)
            cloth.ReadBack();
    }
};

PhysicsModule* g_Module = nullptr;
}

IPhysics* GetIPhysics() { return g_Module; }

void CreatePhysicsModule()
{
    // A second call keeps the existing module, so pointers already handed out stay valid.
    if (!g_Module)
        g_Module = new (MemAlloc(sizeof(PhysicsModule), alignof(PhysicsModule), kMemPhysics, 0, __FILE__, __LINE__)) PhysicsModule();
}

void DestroyPhysicsModule()
{
    if (!g_Module)
        return;
    // The object was built by placement new in memory from MemAlloc, so it is destroyed by hand
    // and freed with the same label; plain delete would not match that allocation.
    g_Module->~PhysicsModule();
    MemFree(g_Module, kMemPhysics);
    g_Module = nullptr;
}
