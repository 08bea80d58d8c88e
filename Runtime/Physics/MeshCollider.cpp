/*
 * Builds the collision shape of a mesh and keeps it in step with the mesh, the scale, the trigger
 * and convex settings and loaded data. Most changes end in Create, which asks
 * GetMeshCollisionGeometry for a kit geometry, starts watching the mesh object and then either
 * makes the shape or leaves a pending error with the physics manager. A scale change swaps the
 * geometry of the existing shape instead. The dirty flag makes SetSharedMesh rebuild even when the
 * mesh id is the same, and Cleanup ends the watch and drops both shape and pending error.
 */
#include "Runtime/Physics/MeshCollider.h"

#include <cmath>

#include "Platform/PhysicsKit/PhysicsKit.h"
#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/MessageHandler.h"
#include "Runtime/Objects/TransferEntryPoints.h"
#include "Runtime/Objects/Transform.h"
#include "Runtime/Physics/CollisionMesh.h"
#include "Runtime/Physics/PhysicMaterial.h"
#include "Runtime/Physics/PhysicsManager.h"
#include "Runtime/Physics/Rigidbody.h"
#include "Runtime/Serialization/PPtrRemapTransfer.h"

ZAVEL_IMPLEMENT_CLASS(MeshCollider)
ZAVEL_IMPLEMENT_TRANSFER_ENTRY_POINTS(MeshCollider)

namespace
{
const char* kNonKinematicMessage = "Non-convex MeshCollider with non-kinematic Rigidbody is no longer supported in Zavel 5.\n"
                                   "If you want to use a non-convex mesh either make the Rigidbody kinematic or remove the Rigidbody component.";
const char* kTriggerMessage = "Non-convex MeshCollider cannot be used as a trigger in Zavel 5.\n"
                              "If you want to use this mesh as a trigger you have to make the MeshCollider convex.";

// A deleted mesh releases the shape at once. A modified one only sets the dirty flag; the rebuild
// waits for the next SetSharedMesh or other call that reaches Create.
void OnMeshDeleted(void* receiver, int, MessageData&) { static_cast<MeshCollider*>(receiver)->Cleanup(); }
void OnMeshModified(void* receiver, int, MessageData&) { static_cast<MeshCollider*>(receiver)->MarkDirty(); }

const int kMeshFilterClassID = 33;

// The mesh a MeshFilter on the game object names. The filter lives in the mesh module, so its
// reference is read through the filter's reference pass: the one that is not its game object.
InstanceID FilterMeshOf(GameObject& go)
{
    Component* filter = go.GetComponentByExactClassID(kMeshFilterClassID);
    if (filter == nullptr)
        return 0;
    // With owner 10 and references visited in the order 10, 42, 50, the result is 42: zero and the
    // owner are skipped and the first other id wins. Returning each id as it came asks for no
    // remapping.
    struct FirstOther : GenerateIDFunctor
    {
        InstanceID owner = 0, found = 0;
        int32_t GenerateInstanceID(int32_t id, uint32_t) override
        {
            if (found == 0 && id != 0 && id != owner)
                found = id;
            return id;
        }
    } refs;
    refs.owner = go.GetInstanceID();
    PPtrRemapTransfer transfer(0, &refs, false);
    filter->TransferRemapPPtrs(transfer);
    return refs.found;
}
}

// The pending report was dropped at unregistering; the destructor may run on the delete worker.
// A collider freed without that still stops watching its mesh.
MeshCollider::~MeshCollider()
{
    UnlinkMesh();
    Collider::Cleanup();
}

// Safe to repeat for the same mesh: an equal object returns early, so the event is not added
// twice. When no live object has the id, the old watch is dropped and none takes its place.
void MeshCollider::LinkMesh(InstanceID mesh)
{
    Object* object = Object::FindLiveObjectLocked(mesh);
    if (object == m_LinkedMesh)
        return;
    UnlinkMesh();
    if (object != nullptr)
    {
        Object::AddEvent(object, &OnMeshEvent, this);
        m_LinkedMesh = object;
    }
}

void MeshCollider::UnlinkMesh()
{
    if (m_LinkedMesh == nullptr)
        return;
    Object::RemoveEvent(m_LinkedMesh, &OnMeshEvent, this);
    m_LinkedMesh = nullptr;
}

// The dying mesh frees its event list itself: forget it first, then release the shape.
void MeshCollider::OnMeshEvent(void* self, Object*, int kind)
{
    if (kind != kObjectEventWillDestroy)
        return;
    MeshCollider* collider = static_cast<MeshCollider*>(self);
    // With the link cleared, the UnlinkMesh inside Cleanup returns early and does not call
    // RemoveEvent on the object being destroyed.
    collider->m_LinkedMesh = nullptr;
    collider->Cleanup();
}

void MeshCollider::InitializeClass()
{
    RegisterMessageHandler(kClassID, kOnDidModifyMeshDelete, &OnMeshDeleted, 0);
    RegisterMessageHandler(kClassID, kOnDidModifyMesh, &OnMeshModified, 0);
}

void MeshCollider::SetDefaultValues()
{
    // A mesh that is already set is kept; the filter is asked only when the collider has none.
    m_Convex = false;
    // Added beside a mesh filter: collide with the mesh it draws.
    if (m_Mesh.GetInstanceID() == 0 && GetGameObjectPtr() != nullptr)
        if (InstanceID mesh = FilterMeshOf(GetGameObject()))
        {
            m_Mesh = PPtr<MeshReference>(mesh);
            if (GetGameObject().IsActiveInHierarchy())
                Create(nullptr);
        }
    // Set after Create, which clears the flag on success, so the next SetSharedMesh builds again
    // even with this same mesh.
    m_Dirty = true;
}

// Picks the cooked mesh and the scale the kit applies to it. `shared` tells the caller who owns
// the result: when it is false after success, the caller holds a private mesh and must release it.
// When the method returns false, there is nothing to release and `geometry` is untouched.
bool MeshCollider::GetMeshCollisionGeometry(PhysicsKit::Geometry& geometry, bool& shared)
{
    CollisionMeshSource source;
    if (!GetCollisionMeshSource(m_Mesh.GetInstanceID(), source))
        return false;
    Transform& t = *GetGameObject().GetTransformPtr();
    Matrix4x4f world;
    int bits = t.GetLocalToWorldMatrix(world);
    Matrix3x3f scale = t.GetWorldScaleMatrix();
    // Without a scale bit the default matrix replaces the computed one, so small off-axis values
    // in it cannot count as skew.
    if (!(bits & (kUniformScaleTransform | kNonUniformScaleTransform)))
        scale = Matrix3x3f();
    // The kit scale has one factor per axis, so off-diagonal terms above 0.01 or a negative
    // diagonal do not fit it. Off-diagonals of 0.005 beside a diagonal of 2, 1, 3 pass and give
    // the mesh scale (2, 1, 3); an off-diagonal of 0.2 is skew. The negated comparison also counts
    // NaN as skew.
    bool skewed = false;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            if ((r != c && !(std::fabs(scale.Get(r, c)) <= 0.01f)) || (r == c && scale.Get(r, c) < 0))
                skewed = true;
    CookedMesh cooked;
    // Stays at one for a private cook, whose vertices already contain the scale; setting it there
    // too would apply the scale twice.
    PhysicsKit::Vec3 meshScale{1, 1, 1};
    const bool ownCook = (bits & kNonUniformScaleTransform) && skewed;
    // The mesh's own identity cook serves any scale it can express; a non-readable mesh has no
    // other (its positions are gone once it is uploaded).
    if (!ownCook)
        cooked = GetCachedCollisionMesh(m_Mesh.GetInstanceID(), m_Convex);
    // Tested before the vertex and primitive counts, so a mesh whose data is gone can still
    // collide through its own cooked mesh.
    if (!cooked.IsNull())
    {
        shared = true;
        meshScale = {scale.Get(0, 0), scale.Get(1, 1), scale.Get(2, 2)};
    }
    else if (source.vertexCount == 0 || source.PrimitiveCount() == 0)
        return false;
    else if (ownCook)
    {
        shared = false;
        cooked = CreateCookedMeshFromMesh(source, m_Convex, scale, bits);
    }
    else
    {
        shared = true;
        meshScale = {scale.Get(0, 0), scale.Get(1, 1), scale.Get(2, 2)};
        cooked = GetSharedCookedMesh(m_Mesh.GetInstanceID(), m_Convex);
    }
    if (cooked.IsNull())
        return false;
    geometry = PhysicsKit::Geometry();
    geometry.type = m_Convex ? PhysicsKit::kGeometryConvexMesh : PhysicsKit::kGeometryTriangleMesh;
    geometry.convexMesh = cooked.convex;
    geometry.triangleMesh = cooked.triangles;
    geometry.meshScale = meshScale;
    return true;
}

void MeshCollider::Create(const Rigidbody* ignore)
{
    // Cleanup also ends the watch on the mesh, which LinkMesh below starts again once there is a
    // geometry.
    if (m_Shape)
        Cleanup();
    m_CreatedMesh = m_Mesh.GetInstanceID();
    PhysicsKit::Geometry geometry;
    bool shared = false;
    if (!GetMeshCollisionGeometry(geometry, shared))
        return;
    // A private copy is handed to the shape, which keeps its own reference.
    auto dropPrivate = [&]() {
        if (!shared)
        {
            if (geometry.triangleMesh)
                geometry.triangleMesh->Release();
            if (geometry.convexMesh)
                geometry.convexMesh->Release();
        }
    };
    m_Shared = shared;
    LinkMesh(m_Mesh.GetInstanceID());
    // An error left by an earlier attempt no longer applies; this attempt adds its own if it also
    // ends without a shape.
    if (PhysicsManager* m = GetPhysicsManagerPtr())
        m->RemovePendingColliderError(this);
    if (m_Convex)
    {
        CreateWithGeometry(geometry, ignore);
        dropPrivate();
        m_Dirty = false;
        return;
    }
    Rigidbody* body = FindNewAttachedRigidbody(ignore);
    bool kinematic = body && body->GetIsKinematic();
    // A triangle mesh gets a shape only as a non-trigger with no body or a kinematic one. A
    // non-kinematic body reports the body message, even if the collider is also a trigger; what
    // remains is a trigger and reports that message.
    if ((!body || kinematic) && !m_IsTrigger)
        CreateWithGeometry(geometry, ignore);
    else if (PhysicsManager* m = GetPhysicsManagerPtr())
        m->AddPendingColliderError(body && !kinematic ? kNonKinematicMessage : kTriggerMessage, this);
    dropPrivate();
    m_Dirty = false;
}

// The pending error is filed under this collider's pointer, so it is removed along with the shape.
void MeshCollider::Cleanup()
{
    UnlinkMesh();
    if (PhysicsManager* m = GetPhysicsManagerPtr())
        m->RemovePendingColliderError(this);
    Collider::Cleanup();
    m_Dirty = false;
}

void MeshCollider::ScaleChanged()
{
    if (!m_Shape)
        return;
    PhysicsKit::Geometry geometry;
    bool shared = false;
    // On failure the shape keeps the geometry it had, so the collider goes on working at the old
    // scale.
    if (!GetMeshCollisionGeometry(geometry, shared))
    {
        ReportLogMessage("Setting scale failed, ignoring request. Please check all scaling axes are non-zero.", 0, "", 0,
                         kLogModeScriptingWarning, GetInstanceID());
        return;
    }
    m_Shape->SetGeometry(geometry);
    // Released only after SetGeometry, when the shape has its own reference; earlier, the geometry
    // would point at a freed mesh.
    if (!shared)
    {
        if (geometry.triangleMesh)
            geometry.triangleMesh->Release();
        if (geometry.convexMesh)
            geometry.convexMesh->Release();
    }
    m_Shared = shared;
}

void MeshCollider::TransformChanged(int mask)
{
    Collider::TransformChanged(mask);
    // No shape may mean that an earlier attempt failed, so a transform change is a chance to try
    // again, for example after the scale became usable.
    if (!m_Shape)
    {
        if (IsActiveAndEnabled())
            Create(nullptr);
        return;
    }
    ApplyBodyTransform(mask, false);
}

void MeshCollider::SetIsTrigger(bool trigger)
{
    if (trigger && !m_Convex)
    {
        ErrorStringObject("Triggers on concave MeshColliders are not supported", GetInstanceID());
        return;
    }
    Collider::SetIsTrigger(trigger);
}

void MeshCollider::SetConvex(bool convex)
{
    // The counterpart of the check in SetIsTrigger: together the two setters refuse a concave
    // trigger whichever property is set first.
    if (!convex && m_IsTrigger)
    {
        ErrorStringObject("Triggers on concave MeshColliders are not supported", GetInstanceID());
        return;
    }
    m_Convex = convex;
    if (GetGameObjectPtr() && GetGameObject().IsActiveInHierarchy())
        Create(nullptr);
}

void MeshCollider::SetSharedMesh(InstanceID mesh)
{
    if (mesh == m_CreatedMesh && !m_Dirty)
        return;
    m_Mesh = PPtr<MeshReference>(mesh);
    if (GetGameObjectPtr() && GetGameObject().IsActiveInHierarchy())
        Create(nullptr);
}

void MeshCollider::PostLoadActivate(int mode)
{
    // Loading writes m_Convex and m_Mesh directly, past the setters, so an existing shape may no
    // longer match them. The type of its geometry shows which convex setting it was built with.
    if (m_Shape)
    {
        bool shapeConvex = m_Shape->GetGeometry().type == PhysicsKit::kGeometryConvexMesh;
        if (shapeConvex != m_Convex)
            SetConvex(m_Convex);
        // Asked again because SetConvex may have rebuilt and ended without a shape.
        if (m_Shape)
        {
            // Without this, SetSharedMesh would return early when the id equals the one last
            // built.
            m_Dirty = true;
            SetSharedMesh(m_Mesh.GetInstanceID());
        }
    }
    Collider::PostLoadActivate(mode);
}
