/*
 * Ties a game object's transform to a Box2D body. Activation creates the body at the transform's
 * pose and pulls in the registered colliders beneath it; deactivation or deletion releases joints
 * and fixtures before destroying it. Setters store the value in the component and pass it on only
 * when a body exists, so earlier settings take effect in CreateBody. Box2D recomputes mass when
 * type, rotation lock or fixtures change, so UpdateMass has to follow such changes. Outside
 * transform changes arrive through OnTransformChanged and move the body.
 */
#include "Runtime/Physics2D/Rigidbody2D.h"

#include <box2d/box2d.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/MessageHandler.h"
#include "Runtime/Objects/TransferEntryPoints.h"
#include "Runtime/Objects/Transform.h"
#include "Runtime/Physics2D/Collider2D.h"
#include "Runtime/Physics2D/Joint2D.h"
#include "Runtime/Physics2D/Physics2DManager.h"

ZAVEL_IMPLEMENT_CLASS(Rigidbody2D)
ZAVEL_IMPLEMENT_TRANSFER_ENTRY_POINTS(Rigidbody2D)

namespace
{
void OnTransformChangedHandler(void* receiver, int, MessageData& data)
{
    static_cast<Rigidbody2D*>(receiver)->OnTransformChanged(data.intValue);
}

float ClampFinite(float v, float lo, float hi, float fallback)
{
    return std::isnan(v) ? fallback : std::clamp(v, lo, hi);
}

float WorldAngleZ(const Transform& t)
{
    // The angle is that of the object's x axis projected on the world xy plane, in radians from
    // -pi to pi. A quarter turn maps x to (0, 1), and atan2(1, 0) gives 1.5708.
    Matrix4x4f m = t.GetLocalToWorldMatrixNoScale();
    return std::atan2(m.Get(1, 0), m.Get(0, 0));
}
}

// Repeats the clean-up of Deactivate and CleanupBeforeDelete, since the body's user data points at
// this component; with the body already gone it does nothing.
Rigidbody2D::~Rigidbody2D() { DestroyBody(); }

void Rigidbody2D::InitializeClass()
{
    RegisterMessageHandler(kClassID, kOnTransformChanged, &OnTransformChangedHandler, kMessageInt);
}

void Rigidbody2D::SetDefaultValues()
{
    m_Mass = 1;
    linearDamping = 0;
    angularDamping = 0.05f;
    m_GravityScale = 1;
    m_FixedAngle = false;
    m_IsKinematic = false;
    interpolation = 0;
    m_SleepingMode = kStartAwake2D;
    m_CollisionDetection = 0;
    automaticMass = false;
}

void Rigidbody2D::CheckConsistency()
{
    m_Mass = ClampFinite(m_Mass, 1e-4f, 1e6f, 1);
    linearDamping = ClampFinite(linearDamping, 0, 1e6f, 0);
    angularDamping = ClampFinite(angularDamping, 0, 1e6f, 0.05f);
    m_GravityScale = ClampFinite(m_GravityScale, -1e6f, 1e6f, 1);
    if (interpolation > 2)
        interpolation = 0;
    if (m_SleepingMode > kStartAsleep2D)
        m_SleepingMode = kStartAwake2D;
    if (m_CollisionDetection > 1)
        m_CollisionDetection = 0;
}

void Rigidbody2D::PostLoadActivate(int mode)
{
    Super::PostLoadActivate(mode);
    GameObject* go = GetGameObjectPtr();
    if (!go || !go->IsActiveInHierarchy())
        return;
    if (!m_Body)
        CreateBody();
    else
        ApplySettings();
}

void Rigidbody2D::Deactivate(int operation)
{
    (void)operation;
    DestroyBody();
}

void Rigidbody2D::CleanupBeforeDelete() { DestroyBody(); }

void Rigidbody2D::CreateBody()
{
    b2World* world = GetPhysics2DWorld();
    if (!world || m_Body || !GetGameObjectPtr())
        return;
    Transform& t = *GetGameObject().GetTransformPtr();
    Vector3f p = t.GetPosition();
    b2BodyDef def;
    def.type = m_IsKinematic ? b2_kinematicBody : b2_dynamicBody;
    def.position.Set(p.x, p.y);
    def.angle = WorldAngleZ(t);
    def.awake = m_SleepingMode != kStartAsleep2D;
    def.userData.pointer = (uintptr_t)this;
    m_Body = world->CreateBody(&def);
    ApplySettings();
    record.currentPosition = p;
    record.currentRotation = t.GetRotation();
    record.hasPrevious = false;
    if (Physics2DManager* manager = GetPhysics2DManager())
        manager->AddBody(this);
    // Colliders of this game object and of descendants without a body of their own move here.
    dynamic_array<Transform*> stack(kMemTempAlloc);
    stack.push_back(&t);
    while (!stack.empty())
    {
        Transform* cur = stack.back();
        stack.pop_back();
        GameObject& go = cur->GetGameObject();
        // A descendant with its own Rigidbody2D keeps its colliders, and its whole subtree is
        // skipped. The root is exempt, as it carries this very component.
        if (cur != &t && go.GetComponentByExactClassID(kClassID))
            continue;
        for (int i = 0; i < go.GetComponentCount(); ++i)
            if (ClassRegistry::IsDerivedFrom(go.GetComponentClassIDAtIndex(i), Collider2D::kClassID))
            {
                auto& collider = static_cast<Collider2D&>(go.GetComponentAtIndex(i));
                if (collider.IsRegistered())
                    collider.Rebuild(true, nullptr);
            }
        for (int i = 0; i < cur->GetChildrenCount(); ++i)
            stack.push_back(&cur->GetChild(i));
    }
    // ApplySettings ran while the body had no fixtures, so mass and inertia are worked out again
    // now that the colliders are attached.
    UpdateMass();
    // Joints waiting for this body (its own, and those connected to it) can be made now.
    if (Physics2DManager* manager = GetPhysics2DManager())
        manager->CreateMissingJoints();
}

void Rigidbody2D::DestroyBody()
{
    if (!m_Body)
        return;
    if (Physics2DManager* manager = GetPhysics2DManager())
        manager->RemoveBody(this);
    b2World* world = GetPhysics2DWorld();
    // The joints on this body are released first so their components forget them.
    if (world)
        for (b2JointEdge* e = m_Body->GetJointList(); e;)
        {
            b2Joint* joint = e->joint;
            // The next edge is read before the release, because an edge is part of its joint and
            // goes away with it.
            e = e->next;
            if (auto* component = reinterpret_cast<Joint2D*>(joint->GetUserData().pointer))
                component->ReleaseJoint();
            else
                world->DestroyJoint(joint);
        }
    // Colliders on this body give their fixtures back first.
    std::vector<Collider2D*> colliders;
    // Collected up front since removing fixtures changes the list being walked; a collider with
    // several fixtures is taken once.
    for (b2Fixture* f = m_Body->GetFixtureList(); f; f = f->GetNext())
    {
        auto* c = reinterpret_cast<Collider2D*>(f->GetUserData().pointer);
        if (c && std::find(colliders.begin(), colliders.end(), c) == colliders.end())
            colliders.push_back(c);
    }
    for (Collider2D* c : colliders)
        c->DestroyFixtures(false);
    if (world)
        world->DestroyBody(m_Body);
    // Cleared before the rebuilds below, so that nothing they call sees the destroyed body through
    // this component.
    m_Body = nullptr;
    for (Collider2D* c : colliders)
        if (c->IsRegistered())
            c->Rebuild(true, this);
}

void Rigidbody2D::ApplySettings()
{
    if (!m_Body)
        return;
    m_Body->SetType(m_IsKinematic ? b2_kinematicBody : b2_dynamicBody);
    m_Body->SetGravityScale(m_GravityScale);
    m_Body->SetLinearDamping(linearDamping);
    m_Body->SetAngularDamping(angularDamping);
    m_Body->SetFixedRotation(m_FixedAngle);
    m_Body->SetSleepingAllowed(m_SleepingMode != kNeverSleep2D);
    m_Body->SetBullet(m_CollisionDetection == 1);
    // Comes last, because SetType and SetFixedRotation make Box2D recompute the mass from the
    // fixtures when they change something.
    UpdateMass();
}

void Rigidbody2D::UpdateMass()
{
    if (!m_Body || m_Body->GetType() != b2_dynamicBody)
        return;
    if (automaticMass)
    {
        // In automatic mode the flow is reversed: the mass that the fixture densities add up to is
        // copied into m_Mass.
        m_Mass = m_Body->GetMass();
        return;
    }
    b2MassData md;
    m_Body->GetMassData(&md);
    float centreSq = b2Dot(md.center, md.center);
    // GetMassData gives inertia about the body origin, so the centre's share is removed, the rest
    // scaled with the mass, and the share added back for the new mass. With mass 2, centre (1, 0),
    // inertia 5 and m_Mass 4: 5 - 2 * 1 = 3, scale 2, result 3 * 2 + 4 * 1 = 10. A second call has
    // scale 1 and changes nothing.
    float aboutCentre = md.I - md.mass * centreSq;
    float scale = md.mass > 0 ? m_Mass / md.mass : 0;
    md.mass = m_Mass;
    // Without fixtures the body has no inertia and does not turn.
    md.I = aboutCentre > 0 ? aboutCentre * scale + m_Mass * centreSq : 0;
    m_Body->SetMassData(&md);
}

void Rigidbody2D::SetMass(float mass)
{
    m_Mass = ClampFinite(mass, 1e-4f, 1e6f, 1);
    if (m_Body && !automaticMass)
    {
        UpdateMass();
        m_Body->SetAwake(true);
    }
}

void Rigidbody2D::SetUseAutoMass(bool on)
{
    automaticMass = on;
    if (!m_Body)
        return;
    // Fixture densities depend on the mode: rebuild the colliders on this body.
    std::vector<Collider2D*> colliders;
    for (b2Fixture* f = m_Body->GetFixtureList(); f; f = f->GetNext())
    {
        auto* c = reinterpret_cast<Collider2D*>(f->GetUserData().pointer);
        if (c && std::find(colliders.begin(), colliders.end(), c) == colliders.end())
            colliders.push_back(c);
    }
    for (Collider2D* c : colliders)
        c->Rebuild(true, nullptr);
    if (colliders.empty())
        m_Body->ResetMassData();
    UpdateMass();
}

void Rigidbody2D::SetGravityScale(float scale)
{
    m_GravityScale = ClampFinite(scale, -1e6f, 1e6f, 1);
    if (m_Body)
    {
        m_Body->SetGravityScale(m_GravityScale);
        m_Body->SetAwake(true);
    }
}

void Rigidbody2D::SetIsKinematic(bool on)
{
    m_IsKinematic = on;
    if (m_Body)
    {
        m_Body->SetType(on ? b2_kinematicBody : b2_dynamicBody);
        // Box2D zeroes the mass of a kinematic body and derives it from the fixtures on the way
        // back to dynamic, so m_Mass has to be set again.
        UpdateMass();
        m_Body->SetAwake(true);
    }
}

void Rigidbody2D::SetFixedAngle(bool on)
{
    m_FixedAngle = on;
    if (m_Body)
    {
        m_Body->SetFixedRotation(on);
        UpdateMass();
    }
}

void Rigidbody2D::SetLinearDrag(float drag)
{
    linearDamping = ClampFinite(drag, 0, 1e6f, 0);
    if (m_Body)
        m_Body->SetLinearDamping(linearDamping);
}

void Rigidbody2D::SetAngularDrag(float drag)
{
    angularDamping = ClampFinite(drag, 0, 1e6f, 0.05f);
    if (m_Body)
        m_Body->SetAngularDamping(angularDamping);
}

void Rigidbody2D::SetInterpolation(int mode)
{
    uint8_t m = (mode >= 0 && mode <= 2) ? (uint8_t)mode : 0;
    if (m == interpolation)
        return;
    interpolation = m;
    if (Physics2DManager* manager = GetPhysics2DManager())
        manager->MarkBucketsDirty();
}

void Rigidbody2D::SetSleepMode(int mode)
{
    m_SleepingMode = (mode >= 0 && mode <= 2) ? (uint8_t)mode : (uint8_t)kStartAwake2D;
    // Disallowing sleep wakes the body. Choosing kStartAsleep2D on a live body does not put it to
    // sleep; that mode is read when the body is created.
    if (m_Body)
        m_Body->SetSleepingAllowed(m_SleepingMode != kNeverSleep2D);
}

void Rigidbody2D::SetCollisionDetectionMode(int mode)
{
    m_CollisionDetection = mode == 1 ? 1 : 0;
    if (m_Body)
        m_Body->SetBullet(m_CollisionDetection == 1);
}

Vector2f Rigidbody2D::GetVelocity() const
{
    // A pending velocity wins over the body's own and is reported even without a body; with
    // neither, the result is zero.
    if (m_VelocityDirty || !m_Body)
        return m_VelocityDirty ? m_PendingVelocity : Vector2f(0, 0);
    b2Vec2 v = m_Body->GetLinearVelocity();
    return Vector2f(v.x, v.y);
}

float Rigidbody2D::GetAngularVelocity() const
{
    if (m_AngularVelocityDirty || !m_Body)
        return m_AngularVelocityDirty ? m_PendingAngularVelocity : 0;
    return m_Body->GetAngularVelocity();
}

void Rigidbody2D::AddForce(const Vector2f& force, int mode)
{
    // One NaN would spread into the body's velocity and position, so non-finite input is dropped.
    // Without a body the force is lost, not queued.
    if (!m_Body || !std::isfinite(force.x) || !std::isfinite(force.y))
        return;
    // An impulse changes velocity at once, 6 on mass 2 adding 3; a force accumulates until the
    // next step. Any other mode counts as a force.
    if (mode == kForceMode2DImpulse)
        m_Body->ApplyLinearImpulseToCenter(b2Vec2(force.x, force.y), true);
    else
        m_Body->ApplyForceToCenter(b2Vec2(force.x, force.y), true);
}

void Rigidbody2D::AddForceAtPosition(const Vector2f& force, const Vector2f& position, int mode)
{
    if (!m_Body || !std::isfinite(force.x) || !std::isfinite(force.y) || !std::isfinite(position.x) || !std::isfinite(position.y))
        return;
    // The point is in world space, and its offset from the centre of mass adds spin: force (0, 3)
    // applied 1 to the right gives torque 3.
    if (mode == kForceMode2DImpulse)
        m_Body->ApplyLinearImpulse(b2Vec2(force.x, force.y), b2Vec2(position.x, position.y), true);
    else
        m_Body->ApplyForce(b2Vec2(force.x, force.y), b2Vec2(position.x, position.y), true);
}

void Rigidbody2D::AddTorque(float torque, int mode)
{
    if (!m_Body || !std::isfinite(torque))
        return;
    if (mode == kForceMode2DImpulse)
        m_Body->ApplyAngularImpulse(torque, true);
    else
        m_Body->ApplyTorque(torque, true);
}

bool Rigidbody2D::IsSleeping() const { return m_Body && !m_Body->IsAwake(); }

void Rigidbody2D::WakeUp()
{
    if (m_Body)
        m_Body->SetAwake(true);
}

void Rigidbody2D::Sleep()
{
    // Box2D also clears velocity and accumulated forces when a body is put to sleep.
    if (m_Body)
        m_Body->SetAwake(false);
}

// A transform moved by anything but the manager teleports the body to the new pose.
void Rigidbody2D::OnTransformChanged(int mask)
{
    // While writingTransform is set the change is not taken as a teleport, so the body keeps its
    // simulated pose. Changes of scale alone are ignored.
    if (!m_Body || record.writingTransform || !(mask & (kPositionChanged | kRotationChanged)))
        return;
    Physics2DManager* manager = GetPhysics2DManager();
    if (manager && !manager->IsTransformHandlingOn())
        return;
    Transform& t = *GetGameObject().GetTransformPtr();
    Vector3f p = t.GetPosition();
    m_Body->SetTransform(b2Vec2(p.x, p.y), WorldAngleZ(t));
    m_Body->SetAwake(true);
    record.currentPosition = p;
    record.currentRotation = t.GetRotation();
    record.hasPrevious = false;
}
