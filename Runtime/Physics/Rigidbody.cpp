/*
 * Ties a game object's stored rigidbody settings to a kit actor. Values such as mass and drag live
 * both in members and in the actor: setters write the member and pass it on when an actor exists,
 * while Create and ApplyAll fill a new actor from the members. Create and ReleaseActor change
 * m_Actor and m_InScene together, so m_InScene is true only while there is an actor. Mass, centre
 * and constraint changes go through UpdateMassDistribution, whose full path ends with the
 * constraints and the wheels' shares. TransformChanged carries moves of the transform over to the
 * actor.
 */
#include "Runtime/Physics/Rigidbody.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Objects/MessageHandler.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/TransferEntryPoints.h"
#include "Runtime/Objects/Transform.h"
#include "Runtime/Physics/Collider.h"
#include "Runtime/Physics/MeshCollider.h"
#include "Runtime/Physics/PhysicsManager.h"
#include "Runtime/Physics/PhysicsTime.h"
#include "Runtime/Physics/WheelCollider.h"

ZAVEL_IMPLEMENT_CLASS(Rigidbody)
ZAVEL_IMPLEMENT_TRANSFER_ENTRY_POINTS(Rigidbody)

using PhysicsKit::Pose;
using PhysicsKit::Vec3;

namespace
{
Vec3 ToKit(const Vector3f& v) { return {v.x, v.y, v.z}; }
PhysicsKit::Quat ToKit(const Quaternionf& q) { return {q.x, q.y, q.z, q.w}; }
Vector3f FromKit(const Vec3& v) { return Vector3f(v.x, v.y, v.z); }
Quaternionf FromKit(const PhysicsKit::Quat& q) { return Quaternionf(q.x, q.y, q.z, q.w); }

bool IsZero(const Vector3f& v) { return v.x == 0 && v.y == 0 && v.z == 0; }

// Accepts a length within 0.01 of 1, so 1.005 passes and 1.02 is refused. MoveRotation and
// SetRotation log an error on a refusal and leave the pose as it was.
bool IsUnitRotation(const Quaternionf& q)
{
    if (!std::isfinite(q.x) || !std::isfinite(q.y) || !std::isfinite(q.z) || !std::isfinite(q.w))
        return false;
    return std::fabs(Magnitude(q) - 1.0f) < 0.01f;
}

// Engine force mode -> kit mode (1..5 -> 1, 2, 0, 0, 3; anything else force).
PhysicsKit::ForceMode KitMode(int mode)
{
    switch (mode)
    {
    case 1: return PhysicsKit::kImpulse;
    case 2: return PhysicsKit::kVelocityChange;
    case 5: return PhysicsKit::kAcceleration;
    default: return PhysicsKit::kForce;
    }
}

// The extension functions take force and impulse only: acceleration and velocity change become
// force and impulse times the mass.
PhysicsKit::ForceMode ExtensionMode(int mode, float mass, Vector3f& v)
{
    // The vector is scaled in place, so callers with a const input pass a local copy.
    PhysicsKit::ForceMode m = KitMode(mode);
    if (m == PhysicsKit::kAcceleration)
    {
        v = v * mass;
        return PhysicsKit::kForce;
    }
    if (m == PhysicsKit::kVelocityChange)
    {
        // With a mass of 2, a velocity change of (0, 3, 0) becomes an impulse of (0, 6, 0), which
        // again changes the speed by 3.
        v = v * mass;
        return PhysicsKit::kImpulse;
    }
    return m;
}

void TransformChangedHandler(void* receiver, int, MessageData& data)
{
    static_cast<Rigidbody*>(receiver)->TransformChanged(data.intValue);
}

// A message without data is ignored. The data is passed by reference because ApplyRootMotion marks
// it as handled for whoever looks at it next.
void RootMotionHandler(void* receiver, int, MessageData& data)
{
    if (data.pointerValue)
        static_cast<Rigidbody*>(receiver)->ApplyRootMotion(*static_cast<RootMotionData*>(data.pointerValue));
}
}

Rigidbody::Rigidbody(MemLabelId label) : Component(label)
{
    SetDefaultValues();
}

// Does nothing if CleanupBeforeDelete has already released the actor. The colliders are not asked
// to build again, as their body is going away.
Rigidbody::~Rigidbody() { ReleaseActor(false); }

void Rigidbody::InitializeClass()
{
    RegisterMessageHandler(kClassID, kOnTransformChanged, &TransformChangedHandler, kMessageInt);
    RegisterMessageHandler(kClassID, kOnAnimatorMoveBuiltin, &RootMotionHandler, kOnAnimatorMoveBuiltin.parameterKind);
}

void Rigidbody::SetDefaultValues()
{
    m_Interpolate = kInterpolateNone;
    if (m_Actor)
    {
        // A live body is reset through its setters so the actor follows.
        SetMass(1);
        SetAngularDrag(0.05f);
        SetDrag(0);
        SetConstraints(0);
        SetIsKinematic(false);
        // Has to follow SetIsKinematic(false), because WakeUp ignores a kinematic body.
        WakeUp();
        SetUseGravity(true);
        SetCollisionDetectionMode(0);
        // m_Interpolate is already none at this point, so this hands back an entry the manager may
        // still hold.
        UpdateInterpolationEntry();
        return;
    }
    m_Mass = 1;
    m_Drag = 0;
    m_AngularDrag = 0.05f;
    m_UseGravity = true;
    m_IsKinematic = false;
    m_Interpolate = kInterpolateNone;
    m_Constraints = 0;
    m_CollisionDetection = 0;
    m_DetectCollisions = true;
}

void Rigidbody::CheckConsistency()
{
    // Written as a negated test so that NaN, which fails every comparison, is replaced too. The
    // upper limit of 1e9 is applied where the mass is handed to the actor.
    if (!(m_Mass >= 1e-7f))
        m_Mass = 1e-7f;
}

uint32_t Rigidbody::GetSupportedMessages() { return kSupportsTransformChanged; }

void Rigidbody::CleanupBeforeDelete()
{
    ReleaseActor(false);
}

// Builds the actor, or swaps it when the body has to enter or leave the scene: the old actor is
// not moved but replaced by a new one that takes over its state. Asking for the state the body is
// already in does nothing, so repeated calls are cheap.
void Rigidbody::Create(bool inScene)
{
    PhysicsManager* manager = GetPhysicsManagerPtr();
    PhysicsKit::Physics* kit = GetPhysicsKit();
    if (!kit || !GetPhysicsScene())
        return;
    if (m_Actor && m_InScene == inScene)
        return;
    PhysicsKit::RigidDynamic* actor = kit->CreateRigidDynamic(Pose{});
    // The new actor is made before the old one is touched, so a failure here leaves the body with
    // the actor it had.
    if (!actor)
        return;
    actor->SetSolverIterationCounts((uint32_t)(manager ? manager->GetSolverIterationCount() : 6), 1);
    actor->SetSleepThreshold(manager ? manager->GetSleepThreshold() : 0.005f);
    // The way back from a kit actor to its component.
    actor->userData = this;
    if (m_Actor)
    {
        PhysicsKit::RigidDynamic* old = m_Actor;
        // Everything to be carried over is read now, because ReleaseActor frees the old actor.
        Pose cmass = old->GetCMassLocalPose();
        Vec3 inertia = old->GetMassSpaceInertiaTensor();
        Vec3 v = old->GetLinearVelocity(), w = old->GetAngularVelocity();
        uint32_t p, vi;
        old->GetSolverIterationCounts(p, vi);
        float sleep = old->GetSleepThreshold();
        Pose pose = old->GetGlobalPose();
        // Must come before m_Actor takes the new actor, since it releases whatever m_Actor holds.
        // It also clears m_InScene, which is set again below if the body enters the scene.
        ReleaseActor(true);
        m_Actor = actor;
        m_Actor->SetGlobalPose(pose, false);
        // An automatic tensor is left out: it is worked out again from the shapes rather than
        // copied.
        if (!m_AutomaticInertia)
            m_Actor->SetMassSpaceInertiaTensor(inertia);
        // The pose holds the centre in p and the tensor's rotation in q, so it is restored if
        // either half was set by script. ApplyAll leads to UpdateMassDistribution, which works out
        // the automatic half again on a dynamic body.
        if (!m_AutomaticCenter || !m_AutomaticInertia)
            m_Actor->SetCMassLocalPose(cmass);
        m_Actor->SetLinearVelocity(v, false);
        m_Actor->SetAngularVelocity(w, false);
        m_Actor->SetSolverIterationCounts(p, vi);
        m_Actor->SetSleepThreshold(sleep);
        ApplyAll();
    }
    else
    {
        m_Actor = actor;
        // A unit tensor stands in until UpdateMassDistribution has solid shapes to compute one
        // from.
        m_Actor->SetMassSpaceInertiaTensor(Vec3{1, 1, 1});
        m_Actor->SetMass(std::clamp(m_Mass, 1e-7f, 1e9f));
        m_Actor->SetLinearDamping(m_Drag);
        m_Actor->SetAngularDamping(m_AngularDrag);
        m_Actor->SetDisableGravity(!m_UseGravity);
        m_Actor->SetRigidBodyFlag(PhysicsKit::kRigidBodyKinematic, m_IsKinematic);
    }
    if (inScene)
    {
        GetPhysicsScene()->AddActor(*m_Actor);
        m_InScene = true;
        // The report bits in the shapes' filter data depend on the messages the object listens to,
        // so they are written again for the new actor.
        if (GetGameObjectPtr())
            SupportedMessagesChanged(GetGameObject().GetSupportedMessages());
    }
    // Runs last because an interpolation entry requires m_InScene, which has its final value only
    // now.
    UpdateInterpolationEntry();
}

// Pushes the stored settings into the actor. The setters used at the end return early when nothing
// changes, so their stored state is first made to differ from the wanted value.
void Rigidbody::ApplyAll()
{
    m_Actor->SetRigidBodyFlag(PhysicsKit::kRigidBodyKinematic, m_IsKinematic);
    m_Actor->SetMass(std::clamp(m_Mass, 1e-7f, 1e9f));
    m_Actor->SetLinearDamping(m_Drag);
    m_Actor->SetAngularDamping(m_AngularDrag);
    m_Actor->SetDisableGravity(!m_UseGravity);
    m_Actor->SetRigidBodyFlag(PhysicsKit::kRigidBodyContinuous, m_CollisionDetection != 0);
    int mode = m_CollisionDetection;
    // With -1 stored, the early return in SetCollisionDetectionMode does not apply, and the
    // colliders are rebuilt with the wanted mode.
    m_CollisionDetection = -1;
    SetCollisionDetectionMode(mode);
    bool detect = m_DetectCollisions;
    // The opposite value marks the setting as not applied, so SetDetectCollisions does its full
    // work for either wanted value.
    m_DetectCollisionsApplied = !detect;
    SetDetectCollisions(detect);
    int constraints = m_Constraints;
    // Forces SetConstraints through to UpdateMassDistribution. As -1 is not above 0, the wake-up
    // test for lifted constraints is skipped and a reapply does not wake the body by that route.
    m_Constraints = -1;
    SetConstraints(constraints);
}

// Tears the actor down in a fixed order: colliders let go, the actor leaves the scene and is
// released, then the colliders may build again. With notifyColliders false they stay without a
// shape from this body. The interpolation entry and the depth bucket entry are given up as well.
void Rigidbody::ReleaseActor(bool notifyColliders)
{
    if (!m_Actor)
        return;
    PhysicsKit::Shape* shapes[256];
    uint32_t n = m_Actor->GetShapes(shapes, 256);
    std::vector<Collider*> colliders;
    for (uint32_t i = 0; i < n; ++i)
        if (auto* c = static_cast<Collider*>(shapes[i]->userData))
            colliders.push_back(c);
    // The colliders were collected beforehand because cleaning one up may change the actor's list
    // of shapes.
    for (Collider* c : colliders)
        c->Cleanup();
    PhysicsKit::RigidDynamic* actor = m_Actor;
    // Cleared before the colliders build again below, so that none of them can reach the released
    // actor through this body.
    m_Actor = nullptr;
    if (m_InScene && actor->GetScene())
        actor->GetScene()->RemoveActor(*actor);
    m_InScene = false;
    actor->Release();
    if (notifyColliders)
        for (Collider* c : colliders)
            if (c->IsActiveAndEnabled())
                c->CreateForRigidbody(this);
    if (m_Interpolation)
    {
        if (PhysicsManager* m = GetPhysicsManagerPtr())
            m->RemoveInterpolation(m_Interpolation);
        m_Interpolation = nullptr;
    }
    // The applied values fall in line with the wanted ones while there is no actor. ApplyAll makes
    // them differ again for the next one.
    m_CollisionDetectionApplied = m_CollisionDetection;
    m_DetectCollisionsApplied = m_DetectCollisions;
    if (PhysicsManager* m = GetPhysicsManagerPtr())
        m->RemoveFromDepthBuckets(this);
}

// Brings the body up after loading or activation. The settings are applied before the pose is
// taken from the transform, so the transform has the last word on where an active body stands.
void Rigidbody::PostLoadActivate(int mode)
{
    Super::PostLoadActivate(mode);
    GameObject* go = GetGameObjectPtr();
    bool active = go && go->IsActiveInHierarchy();
    // An inactive object gets an actor too, only outside the scene, so that setters and getters
    // have something to work on.
    Create(active);
    if (!m_Actor)
        return;
    if ((mode & 1) == 0)
        ApplyAll();
    UpdateInterpolationEntry();
    if (active)
    {
        Transform* t = go->GetTransformPtr();
        Vector3f p;
        Quaternionf q;
        t->GetPositionAndRotation(p, q);
        Pose pose{ToKit(q), ToKit(p)};
        m_Actor->SetGlobalPose(pose, true);
        if (m_IsKinematic && m_InScene)
        {
            // The target equals the pose just set, so the next step has no distance to cover and
            // gives the body no speed.
            m_Actor->SetKinematicTarget(pose);
            // Bit 0 is set where the transform supplied the kinematic target and cleared where
            // MoveKinematicTarget did or where the body is dynamic.
            m_Flags |= 1;
        }
    }
    if (!m_IsKinematic)
        m_Flags &= ~1u;
    if (mode & 8)
    {
        MessageData none;
        go->GetTransformPtr()->BroadcastMessageToHierarchy(kForceRecreateCollider, none);
    }
    // m_InScene implies an active game object here, because Create was called with that same
    // condition.
    if (m_InScene)
        if (PhysicsManager* m = GetPhysicsManagerPtr())
            m->SetRigidbodyDepth(go->GetTransformPtr()->GetDepth(), this);
}

void Rigidbody::Deactivate(int operation)
{
    if (PhysicsManager* m = GetPhysicsManagerPtr())
        m->RemoveRigidbodyTriggerPairs(this);
    // Swaps in an actor outside the scene that keeps the velocities and mass settings for a later
    // activation. When the whole game object is being destroyed, building one would be wasted
    // work.
    if (operation != kWillDestroyGameObjectDeactivate)
        Create(false);
    // ReleaseActor does this as well, but it does not run when Create is skipped or returns early.
    if (PhysicsManager* m = GetPhysicsManagerPtr())
        m->RemoveFromDepthBuckets(this);
}

void Rigidbody::SetMass(float mass)
{
    // NaN is replaced first because std::clamp would hand it back unchanged. A mass of 0 becomes
    // 1e-7 and one of 1e12 becomes 1e9.
    m_Mass = std::clamp(std::isnan(mass) ? 1e-7f : mass, 1e-7f, 1e9f);
    if (m_Actor)
        UpdateMassDistribution();
}

void Rigidbody::SetDrag(float drag)
{
    m_Drag = drag;
    if (m_Actor)
        m_Actor->SetLinearDamping(drag);
}

void Rigidbody::SetAngularDrag(float drag)
{
    m_AngularDrag = drag;
    if (m_Actor)
        m_Actor->SetAngularDamping(drag);
}

void Rigidbody::SetUseGravity(bool on)
{
    if (m_Actor)
    {
        // A sleeping body has to be woken, or it would go on resting where it is after gravity
        // returns.
        if (on)
            WakeUp();
        m_Actor->SetDisableGravity(!on);
    }
    m_UseGravity = on;
}

// A concave mesh collider of this body may have no shape (it refuses a dynamic body), so the
// hierarchy is searched, not the actor's shapes.
bool Rigidbody::HasNonConvexMeshCollider() const
{
    if (!GetGameObjectPtr())
        return false;
    dynamic_array<Transform*> stack(kMemTempAlloc);
    stack.push_back(GetGameObject().GetTransformPtr());
    while (!stack.empty())
    {
        Transform* t = stack.back();
        stack.pop_back();
        GameObject& go = t->GetGameObject();
        // A child with a rigidbody of its own ends this branch, since the colliders below it
        // belong to that body. The starting object is exempt because the rigidbody found there is
        // this one.
        if (&go != GetGameObjectPtr() && go.GetComponentByExactClassID(kClassID))
            continue;
        for (int i = 0; i < go.GetComponentCount(); ++i)
            if (go.GetComponentClassIDAtIndex(i) == MeshCollider::kClassID &&
                !static_cast<MeshCollider&>(go.GetComponentAtIndex(i)).GetConvex())
                return true;
        for (int i = 0; i < t->GetChildrenCount(); ++i)
            stack.push_back(&t->GetChild(i));
    }
    return false;
}

void Rigidbody::BroadcastRecreateColliders()
{
    MessageData none;
    GetGameObject().GetTransformPtr()->BroadcastMessageToHierarchy(kForceRecreateCollider, none);
}

void Rigidbody::SetIsKinematic(bool on)
{
    m_IsKinematic = on;
    if (!m_Actor)
        return;
    // The actor's flag is compared, not m_IsKinematic, which already holds the new value.
    bool current = (m_Actor->GetRigidBodyFlags() & PhysicsKit::kRigidBodyKinematic) != 0;
    if (current == on)
        return;
    bool mesh = HasNonConvexMeshCollider();
    // The rebuild comes before the flag changes on the way to dynamic and after it on the way to
    // kinematic. The actor is therefore kinematic during both, which matters because a concave
    // mesh refuses a dynamic body. m_IsKinematic already has the new value in both cases.
    if (mesh && m_InScene && !on)
        BroadcastRecreateColliders();
    m_Actor->SetRigidBodyFlag(PhysicsKit::kRigidBodyKinematic, on);
    if (mesh && m_InScene && on)
        BroadcastRecreateColliders();
    UpdateInterpolationEntry();
    // Needed for a body that becomes kinematic: UpdateMassDistribution returns early for it and
    // does not get as far as the constraints.
    if (m_Constraints)
        ApplyConstraints();
    UpdateMassDistribution();
    // Read back from the actor, so that the member follows what the kit has accepted.
    m_IsKinematic = (m_Actor->GetRigidBodyFlags() & PhysicsKit::kRigidBodyKinematic) != 0;
    m_Flags &= ~1u;
    if (!m_IsKinematic)
        WakeUp();
}

void Rigidbody::SetInterpolation(int mode)
{
    m_Interpolate = (uint8_t)std::clamp(mode, 0, 2);
    UpdateInterpolationEntry();
}

void Rigidbody::SetConstraints(int mask)
{
    if (mask == m_Constraints)
        return;
    // Lifting a freeze wakes the body so that it can use the freedom it has gained. Going from
    // mask 6 to mask 2 drops bit 4 and wakes it; going from 2 to 6 only adds a freeze and does
    // not.
    if (m_Constraints > 0 && (m_Constraints & ~mask))
        WakeUp();
    m_Constraints = mask;
    // ApplyConstraints zeroes tensor components for frozen axes, so after a freeze is lifted an
    // automatic tensor has to be computed afresh to get its component back.
    if (m_Actor)
        UpdateMassDistribution();
}

void Rigidbody::SetCollisionDetectionMode(int mode)
{
    // Both values have to match before the work is skipped. ApplyAll relies on this by changing
    // only one of them.
    if (mode == m_CollisionDetectionApplied && mode == m_CollisionDetection)
        return;
    m_CollisionDetection = m_CollisionDetectionApplied = mode;
    if (!m_Actor)
        return;
    m_Actor->SetRigidBodyFlag(PhysicsKit::kRigidBodyContinuous, mode != 0);
    PhysicsKit::Shape* shapes[256];
    uint32_t n = m_Actor->GetShapes(shapes, 256);
    std::vector<Collider*> colliders;
    for (uint32_t i = 0; i < n; ++i)
        colliders.push_back(static_cast<Collider*>(shapes[i]->userData));
    // The list is complete before the first ReCreate, since a rebuild may change the actor's
    // shapes while they are being walked.
    for (Collider* c : colliders)
        if (c)
            c->ReCreate();
}

void Rigidbody::SetDetectCollisions(bool on)
{
    // Only the applied value is compared, which lets ApplyAll force a pass by flipping it.
    if (on == m_DetectCollisionsApplied)
        return;
    m_DetectCollisions = m_DetectCollisionsApplied = on;
    if (!m_Actor)
        return;
    PhysicsKit::Shape* shapes[256];
    uint32_t n = m_Actor->GetShapes(shapes, 256);
    std::vector<Collider*> colliders;
    for (uint32_t i = 0; i < n; ++i)
        colliders.push_back(static_cast<Collider*>(shapes[i]->userData));
    for (Collider* c : colliders)
        if (c)
            c->ReCreate();
}

Vector3f Rigidbody::GetVelocity() const { return m_Actor ? FromKit(m_Actor->GetLinearVelocity()) : Vector3f(); }

void Rigidbody::SetVelocity(const Vector3f& v)
{
    if (!m_Actor)
        return;
    // Frozen world axes are dropped from the request: (3, 4, 5) with Y frozen sets (3, 0, 5).
    Vector3f c = v;
    if (m_Constraints & kFreezePositionX) c.x = 0;
    if (m_Constraints & kFreezePositionY) c.y = 0;
    if (m_Constraints & kFreezePositionZ) c.z = 0;
    m_Actor->SetLinearVelocity(ToKit(c), true);
}

Vector3f Rigidbody::GetAngularVelocity() const { return m_Actor ? FromKit(m_Actor->GetAngularVelocity()) : Vector3f(); }

void Rigidbody::SetAngularVelocity(const Vector3f& v)
{
    if (!m_Actor)
        return;
    Vector3f c = v;
    if (m_Constraints & kFreezeRotationX) c.x = 0;
    if (m_Constraints & kFreezeRotationY) c.y = 0;
    if (m_Constraints & kFreezeRotationZ) c.z = 0;
    m_Actor->SetAngularVelocity(ToKit(c), true);
}

Vector3f Rigidbody::GetCenterOfMass() const { return m_Actor ? FromKit(m_Actor->GetCMassLocalPose().p) : Vector3f(); }

void Rigidbody::SetCenterOfMass(const Vector3f& c)
{
    // From here on UpdateMassDistribution keeps the given centre instead of computing one from the
    // shapes.
    m_AutomaticCenter = false;
    if (!m_Actor)
        return;
    Pose p = m_Actor->GetCMassLocalPose();
    p.p = ToKit(c);
    m_Actor->SetCMassLocalPose(p);
    // An automatic tensor depends on the point it is taken about, so it is worked out again for
    // the new centre.
    UpdateMassDistribution();
}

Vector3f Rigidbody::GetWorldCenterOfMass() const
{
    if (!m_Actor)
        return Vector3f();
    Pose g = m_Actor->GetGlobalPose();
    // The centre is stored relative to the body. For a body at (10, 0, 0) turned 90 degrees about
    // Y, a local centre of (0, 0, 1) lies at (11, 0, 0).
    return FromKit(g.p) + RotateVectorByQuat(FromKit(g.q), FromKit(m_Actor->GetCMassLocalPose().p));
}

Vector3f Rigidbody::GetInertiaTensor() const { return m_Actor ? FromKit(m_Actor->GetMassSpaceInertiaTensor()) : Vector3f(1, 1, 1); }

void Rigidbody::SetInertiaTensor(const Vector3f& t)
{
    m_AutomaticInertia = false;
    const float eps = 1.1920929e-7f;
    // The negated form refuses NaN along with zero and negative components, so (1, 0, 1) is
    // reported and does not reach the actor.
    if (!(t.x > eps && t.y > eps && t.z > eps))
    {
        ErrorStringObject("Inertia tensor must be larger then zero in all coordinates.", GetInstanceID());
        return;
    }
    if (m_Actor)
        m_Actor->SetMassSpaceInertiaTensor(ToKit(t));
}

Quaternionf Rigidbody::GetInertiaTensorRotation() const
{
    return m_Actor ? FromKit(m_Actor->GetCMassLocalPose().q) : Quaternionf::identity();
}

void Rigidbody::SetInertiaTensorRotation(const Quaternionf& q)
{
    // The rotation counts as part of the inertia: once it is set by script, UpdateMassDistribution
    // keeps both the tensor and its rotation.
    m_AutomaticInertia = false;
    if (!m_Actor)
        return;
    Pose p = m_Actor->GetCMassLocalPose();
    p.q = ToKit(q);
    m_Actor->SetCMassLocalPose(p);
}

Vector3f Rigidbody::GetPosition() const { return m_Actor ? FromKit(m_Actor->GetGlobalPose().p) : Vector3f(); }
Quaternionf Rigidbody::GetRotation() const { return m_Actor ? FromKit(m_Actor->GetGlobalPose().q) : Quaternionf::identity(); }

// A kinematic body in the scene goes to its target in the next step; the part not given keeps
// the pending target, or the current pose when there is none.
bool Rigidbody::MoveKinematicTarget(const Vector3f* position, const Quaternionf* rotation)
{
    // The result tells the caller whether a target was set. The actor is not tested separately, as
    // m_InScene is true only while there is one.
    if (!(m_IsKinematic && m_InScene))
        return false;
    Pose target;
    if (!m_Actor->GetKinematicTarget(target))
        target = m_Actor->GetGlobalPose();
    if (position)
        target.p = ToKit(*position);
    if (rotation)
        target.q = ToKit(*rotation);
    m_Actor->SetKinematicTarget(target);
    m_Flags &= ~1u;
    return true;
}

void Rigidbody::MovePosition(const Vector3f& position)
{
    if (!m_Actor)
        return;
    Pose pose = m_Actor->GetGlobalPose();
    pose.p = ToKit(position);
    if (!MoveKinematicTarget(&position, nullptr) && !m_IsKinematic && m_Interpolation)
        m_Interpolation->teleported = true;
    m_Actor->SetGlobalPose(pose, true);
}

void Rigidbody::MoveRotation(const Quaternionf& rotation)
{
    if (!m_Actor)
        return;
    if (!IsUnitRotation(rotation))
    {
        ErrorStringObject("Rotation quaternions must be unit length.", GetInstanceID());
        return;
    }
    Pose pose = m_Actor->GetGlobalPose();
    pose.q = ToKit(rotation);
    if (!MoveKinematicTarget(nullptr, &rotation) && !m_IsKinematic && m_Interpolation)
        m_Interpolation->teleported = true;
    m_Actor->SetGlobalPose(pose, true);
}

void Rigidbody::SetRotation(const Quaternionf& rotation)
{
    if (!m_Actor)
        return;
    if (!IsUnitRotation(rotation))
    {
        ErrorStringObject("Rotation quaternions must be unit length.", GetInstanceID());
        return;
    }
    // A kinematic body in the scene gets a new target only; its current pose is left for the next
    // step to change.
    if (MoveKinematicTarget(nullptr, &rotation))
        return;
    Pose pose = m_Actor->GetGlobalPose();
    pose.q = ToKit(rotation);
    m_Actor->SetGlobalPose(pose, true);
}

void Rigidbody::AddForce(const Vector3f& force, int mode)
{
    // Nothing is sent to the kit for a zero force, a kinematic body or a body outside the scene.
    if (!m_InScene || !m_Actor || IsZero(force) || m_IsKinematic)
        return;
    Vector3f f = force;
    PhysicsKit::ForceMode m = ExtensionMode(mode, m_Mass, f);
    m_Actor->AddForce(ToKit(f), m, true);
}

void Rigidbody::AddRelativeForce(const Vector3f& force, int mode)
{
    if (!m_InScene || !m_Actor || IsZero(force) || m_IsKinematic)
        return;
    // Only the direction is turned into world space here; AddForce then does the scaling for the
    // mode.
    AddForce(RotateVectorByQuat(GetRotation(), force), mode);
}

void Rigidbody::AddTorque(const Vector3f& torque, int mode)
{
    if (!m_InScene || !m_Actor || IsZero(torque) || m_IsKinematic)
        return;
    // The mode goes through KitMode unchanged, without the scaling by mass that ExtensionMode
    // applies to forces.
    m_Actor->AddTorque(ToKit(torque), KitMode(mode), true);
}

void Rigidbody::AddRelativeTorque(const Vector3f& torque, int mode)
{
    if (!m_InScene || !m_Actor || IsZero(torque) || m_IsKinematic)
        return;
    AddTorque(RotateVectorByQuat(GetRotation(), torque), mode);
}

void Rigidbody::AddForceAtPosition(const Vector3f& force, const Vector3f& position, int mode)
{
    if (!m_InScene || !m_Actor || IsZero(force) || m_IsKinematic)
        return;
    Vector3f f = force;
    PhysicsKit::ForceMode m = ExtensionMode(mode, m_Mass, f);
    PhysicsKit::AddForceAtPos(*m_Actor, ToKit(f), ToKit(position), m, true);
}

// Clamps the point to each shape's world-aligned box and keeps the nearest result, so the answer
// lies on or in a box and not necessarily on the shape's surface. For a box from -1 to 1 on each
// axis, the point (5, 0, 0) gives (1, 0, 0) and a squared distance of 16. Without an actor the
// point comes back with an infinite distance.
Vector3f Rigidbody::ClosestPointOnBounds(const Vector3f& p, float& squaredDistance) const
{
    squaredDistance = std::numeric_limits<float>::infinity();
    Vector3f best;
    if (!m_Actor)
        return p;
    PhysicsKit::Shape* shapes[256];
    uint32_t n = m_Actor->GetShapes(shapes, 256);
    if (n == 0)
    {
        // A body without shapes is treated as a single point at its centre of mass.
        best = GetWorldCenterOfMass();
        squaredDistance = SqrMagnitude(best - p);
        return best;
    }
    for (uint32_t i = 0; i < n; ++i)
    {
        PhysicsKit::Bounds b = shapes[i]->GetWorldBounds(1.0f);
        Vector3f c(std::clamp(p.x, b.minimum.x, b.maximum.x), std::clamp(p.y, b.minimum.y, b.maximum.y),
                   std::clamp(p.z, b.minimum.z, b.maximum.z));
        float d = SqrMagnitude(c - p);
        if (d < squaredDistance)
        {
            squaredDistance = d;
            best = c;
        }
    }
    return best;
}

// Pushes the body away from a point with a force that fades linearly to zero at the radius. The
// strength comes from the distance to the real position, while the direction and the point of
// attack come from the lowered one when upwardsModifier is not 0.
void Rigidbody::AddExplosionForce(float force, const Vector3f& position, float radius, float upwardsModifier, int mode)
{
    if (!m_InScene || !m_Actor)
        return;
    float d2 = 0;
    Vector3f closest = ClosestPointOnBounds(position, d2);
    Vector3f from = position;
    if (upwardsModifier != 0)
    {
        // Lowering the origin tilts the push upwards: with a modifier of 3, an explosion at height
        // 2 pushes as if from height -1. The distance found here is discarded, so the strength
        // does not change.
        from = Vector3f(position.x, position.y - upwardsModifier, position.z);
        float unused;
        closest = ClosestPointOnBounds(from, unused);
    }
    // At distance 4 with radius 10 the factor is 0.6, and at 10 or beyond it is 0. A radius of
    // practically zero means full force at any distance and avoids a division by zero.
    float falloff = radius <= 1e-5f ? 1.0f : 1.0f - std::clamp(std::sqrt(d2) / radius, 0.0f, 1.0f);
    Vector3f dir = closest - from;
    if (Magnitude(dir) > 1e-5f)
        dir = Normalize(dir);
    else
    {
        // The origin is inside a box, so the closest point gives no direction. The centre of mass
        // is used instead, and straight up if that coincides with the origin too.
        dir = GetWorldCenterOfMass() - from;
        dir = Magnitude(dir) > 1e-5f ? Normalize(dir) : Vector3f(0, 1, 0);
    }
    AddForceAtPosition(dir * (falloff * force), closest, mode);
}

// A body without an actor counts as asleep, since nothing moves it.
bool Rigidbody::IsSleeping() const { return m_Actor ? m_Actor->IsSleeping() : true; }

void Rigidbody::WakeUp()
{
    if (m_Actor && !m_IsKinematic && m_InScene)
        m_Actor->WakeUp();
}

void Rigidbody::Sleep()
{
    if (m_Actor)
        m_Actor->PutToSleep();
}

// Brings mass, centre of mass and inertia tensor in line with the shapes, leaving alone whatever a
// script has set. It returns early with only the mass applied for a kinematic body, or when both
// centre and tensor are scripted.
void Rigidbody::UpdateMassDistribution()
{
    if (!m_Actor)
        return;
    float mass = std::clamp(m_Mass, 1e-7f, 1e9f);
    if (m_IsKinematic)
    {
        m_Actor->SetMass(mass);
        return;
    }
    if (!m_AutomaticInertia && !m_AutomaticCenter)
    {
        m_Actor->SetMass(mass);
        return;
    }
    PhysicsKit::Shape* shapes[256];
    uint32_t n = m_Actor->GetShapes(shapes, 256);
    bool found = false;
    // Trigger shapes carry no mass, so one shape that is not a trigger is needed before anything
    // can be computed.
    for (uint32_t i = 0; i < n && !found; ++i)
        found = (shapes[i]->GetFlags() & PhysicsKit::kShapeTrigger) == 0;
    if (found)
    {
        // Saved first because UpdateMassAndInertia overwrites the tensor and the mass pose.
        Pose cmass = m_Actor->GetCMassLocalPose();
        Vec3 inertia = m_Actor->GetMassSpaceInertiaTensor();
        Vec3 centre = cmass.p;
        PhysicsKit::UpdateMassAndInertia(*m_Actor, mass, m_AutomaticCenter ? nullptr : &centre, false);
        if (!m_AutomaticInertia)
        {
            Pose now = m_Actor->GetCMassLocalPose();
            // Only the rotation is put back. The centre stays as just computed, or as passed in
            // when it was scripted.
            now.q = cmass.q;
            m_Actor->SetCMassLocalPose(now);
            m_Actor->SetMassSpaceInertiaTensor(inertia);
        }
    }
    else
    {
        if (m_AutomaticCenter)
            m_Actor->SetCMassLocalPose(Pose{});
        // The mass applies whoever owns the inertia: a scripted tensor must not swallow it.
        m_Actor->SetMass(mass);
        if (m_AutomaticInertia)
            m_Actor->SetMassSpaceInertiaTensor(Vec3{1, 1, 1});
    }
    // The tensor may have just been recomputed, which would undo the zeroed components of frozen
    // axes.
    if (m_Constraints)
        ApplyConstraints();
    if (!m_Wheels.empty())
        UpdateWheelSprungMasses(mass);
}

void Rigidbody::AddWheel(WheelCollider* wheel)
{
    // A wheel is listed once however often it is added, so it cannot take two shares of the mass.
    if (std::find(m_Wheels.begin(), m_Wheels.end(), wheel) == m_Wheels.end())
        m_Wheels.push_back(wheel);
    if (m_Actor)
        UpdateWheelSprungMasses(std::clamp(m_Mass, 1e-7f, 1e9f));
}

void Rigidbody::RemoveWheel(WheelCollider* wheel)
{
    m_Wheels.erase(std::remove(m_Wheels.begin(), m_Wheels.end(), wheel), m_Wheels.end());
    // The remaining wheels take over the share of the one that left.
    if (m_Actor && !m_Wheels.empty())
        UpdateWheelSprungMasses(std::clamp(m_Mass, 1e-7f, 1e9f));
}

void Rigidbody::UpdateWheelSprungMasses(float totalMass)
{
    if (!m_Actor)
        return;
    const uint32_t kMaxWheels = 20;
    std::vector<WheelCollider*> wheels;
    // Disabled wheels stay in m_Wheels but carry nothing. At most 20 enabled wheels take part.
    for (WheelCollider* w : m_Wheels)
        if (w->GetEnabled() && wheels.size() < kMaxWheels)
            wheels.push_back(w);
    if (wheels.empty())
        return;
    Vector3f centre = FromKit(m_Actor->GetCMassLocalPose().p);
    std::vector<Vec3> offsets;
    for (WheelCollider* w : wheels)
    {
        // Refreshed before the offset is read, because the offset is relative to the body's
        // current centre of mass.
        w->RefreshSimulationData(centre);
        offsets.push_back(ToKit(w->GetSimulationData().centreOffset));
    }
    std::vector<float> masses(wheels.size());
    // Centre of mass at the origin (the offsets are relative to it), gravity along body Y.
    bool ok = PhysicsKit::ComputeSprungMasses((uint32_t)wheels.size(), offsets.data(), Vec3{}, totalMass, 1, masses.data());
    // A negative or NaN share makes the whole solution unusable, as does a failed call. The mass
    // is then split evenly, so 1200 on four wheels gives 300 each.
    bool negative = !ok || std::any_of(masses.begin(), masses.end(), [](float m) { return !(m >= 0); });
    for (size_t i = 0; i < wheels.size(); ++i)
    {
        float m = negative ? totalMass / (float)wheels.size() : masses[i];
        // The floor keeps a wheel's share above zero, even where the solution gives it none.
        wheels[i]->SetSprungMass(std::max(m, 1e-5f));
    }
}

// Holds frozen axes in place: positions are taken from the transform, and the velocities along or
// about those axes are cleared. The work is done on the centre of mass and turned back into an
// actor pose at the end.
void Rigidbody::ApplyConstraints()
{
    if (!m_Actor || !GetGameObjectPtr())
        return;
    Transform* t = GetGameObject().GetTransformPtr();
    Vector3f tp;
    Quaternionf tq;
    t->GetPositionAndRotation(tp, tq);
    Pose global = m_Actor->GetGlobalPose();
    Pose cmass = m_Actor->GetCMassLocalPose();
    Quaternionf bodyRot = FromKit(global.q);
    Vector3f com = FromKit(global.p) + RotateVectorByQuat(bodyRot, FromKit(cmass.p));
    Vector3f transformCom = tp + RotateVectorByQuat(tq, FromKit(cmass.p));
    Vector3f v = FromKit(m_Actor->GetLinearVelocity());
    static const int kPos[3] = {kFreezePositionX, kFreezePositionY, kFreezePositionZ};
    for (int i = 0; i < 3; ++i)
        if (m_Constraints & kPos[i])
        {
            // The actor may have drifted along a frozen axis, so the coordinate is snapped to
            // where the transform puts the centre of mass.
            com[i] = transformCom[i];
            v[i] = 0;
        }
    if (!m_IsKinematic)
        m_Actor->SetLinearVelocity(ToKit(v), false);
    // Frozen rotation axes, taken in the mass frame, get a zero inertia component.
    Vector3f inertia = FromKit(m_Actor->GetMassSpaceInertiaTensor());
    Vector3f w = FromKit(m_Actor->GetAngularVelocity());
    Quaternionf massFrame = bodyRot * FromKit(cmass.q);
    Vector3f wLocal = RotateVectorByQuat(Inverse(massFrame), w);
    static const int kRot[3] = {kFreezeRotationX, kFreezeRotationY, kFreezeRotationZ};
    bool changed = false;
    for (int i = 0; i < 3; ++i)
    {
        Vector3f axis;
        axis[i] = 1;
        // Finds the mass axis closest to the body axis i, since the tensor's components belong to
        // the mass frame. If that frame is turned 90 degrees about Z, body X lies along mass Y,
        // and freezing X clears component 1 and not 0.
        Vector3f massAxis = RotateVectorByQuat(Inverse(FromKit(cmass.q)), axis);
        int j = std::fabs(massAxis.x) >= std::fabs(massAxis.y) && std::fabs(massAxis.x) >= std::fabs(massAxis.z) ? 0
              : std::fabs(massAxis.y) >= std::fabs(massAxis.z) ? 1 : 2;
        // A component that is already zero is left alone, so applying the same constraints again
        // writes neither the tensor nor the angular velocity.
        if ((m_Constraints & kRot[i]) && inertia[j] > 0)
        {
            inertia[j] = 0;
            wLocal[j] = 0;
            changed = true;
        }
    }
    if (changed)
    {
        m_Actor->SetMassSpaceInertiaTensor(ToKit(inertia));
        if (!m_IsKinematic)
            m_Actor->SetAngularVelocity(ToKit(RotateVectorByQuat(massFrame, wLocal)), false);
    }
    // Takes the centre's offset away again. With no position axis frozen this gives back the
    // actor's present position.
    Vector3f origin = com - RotateVectorByQuat(bodyRot, FromKit(cmass.p));
    m_Actor->SetGlobalPose(Pose{global.q, ToKit(origin)}, false);
}

// Keeps one rule: the body has an entry only while interpolation is wanted and the actor is in the
// scene. It can be called at any time, as it does nothing when the rule already holds. The manager
// hands out the entry and takes it back; only the pointer is kept here.
void Rigidbody::UpdateInterpolationEntry()
{
    PhysicsManager* manager = GetPhysicsManagerPtr();
    if (!manager)
        return;
    if (m_Interpolate != kInterpolateNone && m_InScene)
    {
        if (!m_Interpolation)
            m_Interpolation = manager->AddInterpolation(this);
    }
    else if (m_Interpolation)
    {
        manager->RemoveInterpolation(m_Interpolation);
        m_Interpolation = nullptr;
    }
}

void Rigidbody::SupportedMessagesChanged(uint32_t mask)
{
    if (!m_Actor)
        return;
    if (mask & kSupportsTriggerStay)
        if (PhysicsManager* m = GetPhysicsManagerPtr())
            m->PromoteRigidbodyTriggerPairs(this);
    // Stay is tested first, so an object listening for both kinds gets the stay bits.
    uint32_t report = (mask & kSupportsCollisionStay)        ? (uint32_t)kReportStayBits
                    : (mask & kSupportsCollisionEnterExit) ? (uint32_t)kReportEnterExitBits
                                                           : 0u;
    PhysicsKit::Shape* shapes[256];
    uint32_t n = m_Actor->GetShapes(shapes, 256);
    for (uint32_t i = 0; i < n; ++i)
    {
        PhysicsKit::FilterData f = shapes[i]->GetSimulationFilterData();
        // The low byte is kept and everything above it in the word is replaced, so report bits
        // from an earlier mask do not linger.
        f.word0 = (f.word0 & 0xFF) | report;
        shapes[i]->SetSimulationFilterData(f);
    }
}

void Rigidbody::TransformChanged(int mask)
{
    if (!m_Actor)
        return;
    PhysicsManager* manager = GetPhysicsManagerPtr();
    // Interpolation switches the rigidbody's own handling off; the write-back only that of
    // awake dynamic bodies (a sleeping body still follows a script's move).
    if (manager && !manager->GetRigidbodyTransformMessages())
        return;
    if (!m_IsKinematic && manager && !manager->GetColliderTransformMessages() && !m_Actor->IsSleeping())
        return;
    Transform* t = GetGameObject().GetTransformPtr();
    Vector3f tp;
    Quaternionf tq;
    t->GetPositionAndRotation(tp, tq);
    Pose current = m_Actor->GetGlobalPose();
    Pose target = current;
    bool position = mask & kPositionChanged, rotation = mask & kRotationChanged;
    // With only one part changed, the other keeps the actor's own value, so that turning an object
    // does not also drag it back to an older transform position. A scale change takes the full
    // pose.
    if ((position && rotation) || (mask & kScaleChanged))
        target = Pose{ToKit(tq), ToKit(tp)};
    else if (rotation)
        target.q = ToKit(tq);
    else if (position)
        target.p = ToKit(tp);
    else
        return;
    if (!m_IsKinematic)
    {
        m_Actor->SetGlobalPose(target, true);
        // The move was a jump, so the interpolation entry is told not to treat it as ordinary
        // motion.
        if (m_Interpolation)
            m_Interpolation->teleported = true;
        return;
    }
    // With bit 0x10 the current pose stays and only the target moves, so the body travels there in
    // the next step.
    if (!(mask & 0x10))
        m_Actor->SetGlobalPose(target, false);
    if (m_InScene)
    {
        Pose kt;
        // A change of one part must not discard the other part of a pending target: if a move to
        // (5, 0, 0) is waiting and only the rotation changes, the target keeps (5, 0, 0) and takes
        // the new rotation.
        if (m_Actor->GetKinematicTarget(kt) && !((position && rotation) || (mask & kScaleChanged)))
        {
            if (rotation)
                kt.q = target.q;
            else
                kt.p = target.p;
            target = kt;
        }
        m_Actor->SetKinematicTarget(target);
    }
    m_Flags |= 1;
}

void Rigidbody::ApplyRootMotion(RootMotionData& motion)
{
    // The handled mark keeps the same motion from being applied twice.
    if (!m_Actor || motion.handled)
        return;
    if (m_IsKinematic)
    {
        // MoveRotation starts from what MovePosition has just set, so the second call keeps the
        // new position.
        MovePosition(GetPosition() + motion.deltaPosition);
        MoveRotation(motion.rotation);
    }
    else
    {
        // The displacement becomes a velocity in the body's frame; gravity keeps its share of
        // the vertical speed and the animation gives the rest.
        const Quaternionf rotation = GetRotation();
        const Quaternionf toBody = Inverse(rotation);
        // Dividing by the step time turns the displacement into a speed: 0.1 in a step of 0.02
        // seconds gives 5.
        Vector3f velocity = RotateVectorByQuat(toBody, motion.deltaPosition * GetPhysicsTime().GetInvDeltaTime());
        const Vector3f current = RotateVectorByQuat(toBody, GetVelocity());
        const float weight = motion.gravityWeight;
        // At weight 1 the present vertical speed is kept, at 0 the animation's is used. At 0.25,
        // speeds of -4 and 2 mix to 0.5.
        velocity.y = weight * current.y + (1 - weight) * velocity.y;
        if (m_UseGravity)
            if (PhysicsManager* manager = GetPhysicsManagerPtr())
                AddForce(manager->GetGravity() * -(1 - weight), 0);
        // Turned back to world space with the rotation read at the start; the new rotation is
        // applied only after this. SetVelocity also drops frozen axes.
        SetVelocity(RotateVectorByQuat(rotation, velocity));
        SetRotation(motion.rotation);
    }
    motion.handled = true;
}
