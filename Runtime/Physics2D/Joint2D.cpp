/*
 * Turns the settings of the 2D joint components into Box2D joints and takes them down again.
 * Activation and the setters that change a definition end in CreateJoint, which releases the old
 * joint, checks both bodies and calls the kind's Build. Build fills a Box2D definition from the
 * fields as they are then and passes it to Finish, which adds the shared part and creates the
 * joint. The base class keeps the result in m_Joint, so a changed field reaches the simulation
 * only through a rebuild.
 */
#include "Runtime/Physics2D/Joint2D.h"

#include <box2d/box2d.h>

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/TransferEntryPoints.h"
#include "Runtime/Physics2D/Physics2DManager.h"
#include "Runtime/Physics2D/Rigidbody2D.h"

// Joint2D and AnchoredJoint2D are abstract because neither implements Build; the five kinds below
// do.
ZAVEL_IMPLEMENT_ABSTRACT_CLASS(Joint2D)
ZAVEL_IMPLEMENT_TRANSFER_ENTRY_POINTS(Joint2D)
ZAVEL_IMPLEMENT_ABSTRACT_CLASS(AnchoredJoint2D)
ZAVEL_IMPLEMENT_TRANSFER_ENTRY_POINTS(AnchoredJoint2D)
ZAVEL_IMPLEMENT_CLASS(SpringJoint2D)
ZAVEL_IMPLEMENT_TRANSFER_ENTRY_POINTS(SpringJoint2D)
ZAVEL_IMPLEMENT_CLASS(DistanceJoint2D)
ZAVEL_IMPLEMENT_TRANSFER_ENTRY_POINTS(DistanceJoint2D)
ZAVEL_IMPLEMENT_CLASS(HingeJoint2D)
ZAVEL_IMPLEMENT_TRANSFER_ENTRY_POINTS(HingeJoint2D)
ZAVEL_IMPLEMENT_CLASS(SliderJoint2D)
ZAVEL_IMPLEMENT_TRANSFER_ENTRY_POINTS(SliderJoint2D)
ZAVEL_IMPLEMENT_CLASS(WheelJoint2D)
ZAVEL_IMPLEMENT_TRANSFER_ENTRY_POINTS(WheelJoint2D)

namespace
{
const float kDegToRad = 0.017453292f;

// NaN is tested first because std::clamp would hand it back unchanged. Infinity needs no test:
// with the range 0.005 to 1e6 it becomes 1e6.
float Clamped(float v, float lo, float hi, float fallback) { return std::isnan(v) ? fallback : std::clamp(v, lo, hi); }

// Break limits: NaN and negative values mean "never"; +inf stays +inf.
float BreakLimit(float v) { return (std::isnan(v) || v < 0) ? INFINITY : v; }

b2Vec2 ToB2(const Vector2f& v) { return b2Vec2(v.x, v.y); }
}

// ---------------------------------------------------------------------------------------
// Joint2D
// ---------------------------------------------------------------------------------------
Joint2D::~Joint2D() { ReleaseJoint(); }

void Joint2D::SetDefaultValues()
{
    m_Enabled = 1;
    m_ConnectedRigidBody = PPtr<Rigidbody2D>();
    m_CollideConnected = false;
    m_BreakForce = INFINITY;
    m_BreakTorque = INFINITY;
}

// A limit of -5 becomes infinity, while 0 is kept as a real limit.
void Joint2D::CheckConsistency()
{
    m_BreakForce = BreakLimit(m_BreakForce);
    m_BreakTorque = BreakLimit(m_BreakTorque);
}

bool Joint2D::ShouldExist() const
{
    // Null when the component has no game object, which counts as inactive.
    GameObject* go = GetGameObjectPtr();
    return m_Enabled && go && go->IsActiveInHierarchy();
}

void Joint2D::PostLoadActivate(int mode)
{
    Super::PostLoadActivate(mode);
    Physics2DManager* manager = GetPhysics2DManager();
    if (ShouldExist())
    {
        // Registration does not depend on the Box2D joint: a component still waiting for a body is
        // in the manager too. The flag keeps repeated activation from adding it twice.
        if (manager && !m_InManager)
        {
            manager->AddJoint(this);
            m_InManager = true;
        }
        CreateJoint();
    }
    else
        Deactivate(0);
}

// Can be called repeatedly: the release does nothing without a joint, and m_InManager guards the
// removal. The flag is cleared even when the manager is already gone.
void Joint2D::Deactivate(int operation)
{
    (void)operation;
    ReleaseJoint();
    if (m_InManager)
    {
        if (Physics2DManager* manager = GetPhysics2DManager())
            manager->RemoveJoint(this);
        m_InManager = false;
    }
}

void Joint2D::CleanupBeforeDelete() { Deactivate(0); }

void Joint2D::SetEnabled(bool enabled)
{
    if ((m_Enabled != 0) == enabled)
        return;
    m_Enabled = enabled;
    // Serves both directions, since PostLoadActivate tests ShouldExist and either creates the
    // joint or deactivates.
    PostLoadActivate(0);
}

Rigidbody2D* Joint2D::GetConnectedBody() const { return m_ConnectedRigidBody.Get(); }

void Joint2D::SetConnectedBody(Rigidbody2D* body)
{
    m_ConnectedRigidBody = PPtr<Rigidbody2D>(body);
    Recreate();
}

void Joint2D::SetEnableCollision(bool on)
{
    m_CollideConnected = on;
    Recreate();
}

void Joint2D::Recreate()
{
    // An existing joint goes through CreateJoint even when it should no longer exist, because that
    // call releases it before testing ShouldExist.
    if (m_Joint || ShouldExist())
        CreateJoint();
}

void Joint2D::CreateJoint()
{
    // Released before any early return below, so a failed attempt leaves m_Joint null and never a
    // joint built from old settings.
    ReleaseJoint();
    b2World* world = GetPhysics2DWorld();
    if (!world || !ShouldExist())
        return;
    auto* own = static_cast<Rigidbody2D*>(GetGameObject().GetComponentByExactClassID(Rigidbody2D::kClassID));
    if (!own || !own->GetBody())
        return;
    b2Body* other = GetGroundBody();
    // The ID is tested, not the pointer, to tell "none set" from "set but not available".
    // Otherwise a joint whose connected body is gone would be pinned to the ground.
    if (m_ConnectedRigidBody.GetInstanceID() != 0)
    {
        Rigidbody2D* connected = m_ConnectedRigidBody.Get();
        // A connected body that is gone or not simulated yet: wait until it is.
        if (!connected || !connected->GetBody())
            return;
        other = connected->GetBody();
    }
    // Box2D requires two different bodies, so a body connected to itself gets no joint.
    if (other == own->GetBody())
        return;
    m_Joint = Build(own->GetBody(), other);
}

// Must not run during a world step: Box2D refuses to create joints while the world is locked.
b2Joint* Joint2D::Finish(b2JointDef& def, b2Body* a, b2Body* b)
{
    def.bodyA = a;
    def.bodyB = b;
    def.collideConnected = m_CollideConnected;
    // Lets code that holds only the Box2D joint find its component.
    def.userData.pointer = (uintptr_t)this;
    return GetPhysics2DWorld()->CreateJoint(&def);
}

void Joint2D::ReleaseJoint()
{
    if (!m_Joint)
        return;
    b2Joint* joint = m_Joint;
    // Cleared first, so the member never points to a destroyed joint. Without a world the pointer
    // is simply dropped and the bodies are not touched.
    m_Joint = nullptr;
    if (b2World* world = GetPhysics2DWorld())
    {
        // The bodies are reached through the joint, so this has to come before DestroyJoint frees
        // it. Once awake, they can respond to the lost constraint.
        joint->GetBodyA()->SetAwake(true);
        joint->GetBodyB()->SetAwake(true);
        world->DestroyJoint(joint);
    }
}

void Joint2D::GetReaction(float invDt, float& force, float& torque) const
{
    force = 0;
    torque = 0;
    if (!m_Joint)
        return;
    // Box2D keeps impulses and multiplies them by invDt: an impulse of 2 at 50 steps per second
    // reads as a force of 100.
    b2Vec2 f = m_Joint->GetReactionForce(invDt);
    force = f.Length();
    torque = m_Joint->GetReactionTorque(invDt);
}

// ---------------------------------------------------------------------------------------
// AnchoredJoint2D
// ---------------------------------------------------------------------------------------
void AnchoredJoint2D::SetDefaultValues()
{
    Joint2D::SetDefaultValues();
    m_Anchor = Vector2f(0, 0);
    m_ConnectedAnchor = Vector2f(0, 0);
}

void AnchoredJoint2D::CheckConsistency()
{
    Joint2D::CheckConsistency();
    // One bad coordinate resets the whole anchor: (NaN, 3) becomes (0, 0).
    for (Vector2f* v : {&m_Anchor, &m_ConnectedAnchor})
        if (!std::isfinite(v->x) || !std::isfinite(v->y))
            *v = Vector2f(0, 0);
}

// ---------------------------------------------------------------------------------------
// The joint kinds
// ---------------------------------------------------------------------------------------
void SpringJoint2D::SetDefaultValues()
{
    AnchoredJoint2D::SetDefaultValues();
    m_Distance = 1;
    m_DampingRatio = 0;
    m_Frequency = 10;
}

void SpringJoint2D::CheckConsistency()
{
    AnchoredJoint2D::CheckConsistency();
    m_Distance = Clamped(m_Distance, 0.005f, 1e6f, 1);
    m_DampingRatio = Clamped(m_DampingRatio, 0, 1, 0);
    m_Frequency = Clamped(m_Frequency, 0, 1e6f, 10);
}

b2Joint* SpringJoint2D::Build(b2Body* a, b2Body* b)
{
    b2DistanceJointDef def;
    def.localAnchorA = ToB2(m_Anchor);
    def.localAnchorB = ToB2(m_ConnectedAnchor);
    def.length = m_Distance;
    // The widest length range leaves the spring alone to pull towards m_Distance; equal limits
    // would make the joint rigid.
    def.minLength = 0;
    def.maxLength = FLT_MAX;
    // Stiffness and damping are derived from the masses of both bodies at this moment, so a later
    // mass change has no effect on them until the joint is rebuilt. A frequency of 0 gives no
    // spring force.
    b2LinearStiffness(def.stiffness, def.damping, m_Frequency, m_DampingRatio, a, b);
    return Finish(def, a, b);
}

void DistanceJoint2D::SetDefaultValues()
{
    AnchoredJoint2D::SetDefaultValues();
    m_Distance = 1;
    m_MaxDistanceOnly = false;
}

void DistanceJoint2D::CheckConsistency()
{
    AnchoredJoint2D::CheckConsistency();
    m_Distance = Clamped(m_Distance, 0.005f, 1e6f, 1);
}

b2Joint* DistanceJoint2D::Build(b2Body* a, b2Body* b)
{
    b2DistanceJointDef def;
    def.localAnchorA = ToB2(m_Anchor);
    def.localAnchorB = ToB2(m_ConnectedAnchor);
    def.length = m_Distance;
    // With a distance of 3 the allowed range is 0 to 3, like a rope, when only the maximum counts,
    // and exactly 3, like a rod, otherwise.
    def.minLength = m_MaxDistanceOnly ? 0 : m_Distance;
    def.maxLength = m_Distance;
    def.stiffness = 0;
    def.damping = 0;
    return Finish(def, a, b);
}

void HingeJoint2D::SetDefaultValues()
{
    AnchoredJoint2D::SetDefaultValues();
    m_UseMotor = false;
    m_Motor = JointMotor2D();
    m_UseLimits = false;
    m_Limits = JointLimits2D();
}

b2Joint* HingeJoint2D::Build(b2Body* a, b2Body* b)
{
    b2RevoluteJointDef def;
    def.localAnchorA = ToB2(m_Anchor);
    def.localAnchorB = ToB2(m_ConnectedAnchor);
    // Makes the present pose angle zero: with a at 10 degrees and b at 40, the reference is 30
    // degrees (in radians). Limits and GetJointAngle count from there, and each rebuild takes a
    // new reference.
    def.referenceAngle = b->GetAngle() - a->GetAngle();
    def.enableMotor = m_UseMotor;
    def.motorSpeed = m_Motor.m_MotorSpeed * kDegToRad;
    // Negative and NaN values become 0, a motor without torque.
    def.maxMotorTorque = std::max(0.0f, m_Motor.m_MaximumMotorForce);
    def.enableLimit = m_UseLimits;
    // Limits entered in reverse are put in order: 45 and -30 give a range from -30 to 45 degrees.
    def.lowerAngle = std::min(m_Limits.m_Lower, m_Limits.m_Upper) * kDegToRad;
    def.upperAngle = std::max(m_Limits.m_Lower, m_Limits.m_Upper) * kDegToRad;
    return Finish(def, a, b);
}

float HingeJoint2D::GetJointAngle() const
{
    return m_Joint ? static_cast<b2RevoluteJoint*>(m_Joint)->GetJointAngle() / kDegToRad : 0;
}

void SliderJoint2D::SetDefaultValues()
{
    AnchoredJoint2D::SetDefaultValues();
    m_Angle = 0;
    m_UseMotor = false;
    m_Motor = JointMotor2D();
    m_UseLimits = false;
    m_Limits = JointLimits2D();
}

b2Joint* SliderJoint2D::Build(b2Body* a, b2Body* b)
{
    b2PrismaticJointDef def;
    def.localAnchorA = ToB2(m_Anchor);
    def.localAnchorB = ToB2(m_ConnectedAnchor);
    // Tested here because neither SetAngle nor a consistency check of this class filters the
    // angle.
    float angle = std::isfinite(m_Angle) ? m_Angle * kDegToRad : 0;
    def.localAxisA = b2Vec2(std::cos(angle), std::sin(angle));
    def.referenceAngle = b->GetAngle() - a->GetAngle();
    def.enableMotor = m_UseMotor;
    // Not converted to radians, unlike the hinge motor: this one drives a translation.
    def.motorSpeed = m_Motor.m_MotorSpeed;
    def.maxMotorForce = std::max(0.0f, m_Motor.m_MaximumMotorForce);
    def.enableLimit = m_UseLimits;
    def.lowerTranslation = std::min(m_Limits.m_Lower, m_Limits.m_Upper);
    def.upperTranslation = std::max(m_Limits.m_Lower, m_Limits.m_Upper);
    return Finish(def, a, b);
}

void WheelJoint2D::SetDefaultValues()
{
    AnchoredJoint2D::SetDefaultValues();
    m_Suspension = JointSuspension2D();
    m_UseMotor = false;
    m_Motor = JointMotor2D();
}

void WheelJoint2D::CheckConsistency()
{
    AnchoredJoint2D::CheckConsistency();
    m_Suspension.m_DampingRatio = Clamped(m_Suspension.m_DampingRatio, 0, 1, 0.7f);
    m_Suspension.m_Frequency = Clamped(m_Suspension.m_Frequency, 0, 1e6f, 2);
    // Build passes the angle to cos and sin untested, so it has to be finite by then.
    if (!std::isfinite(m_Suspension.m_Angle))
        m_Suspension.m_Angle = 90;
}

b2Joint* WheelJoint2D::Build(b2Body* a, b2Body* b)
{
    b2WheelJointDef def;
    def.localAnchorA = ToB2(m_Anchor);
    def.localAnchorB = ToB2(m_ConnectedAnchor);
    float angle = m_Suspension.m_Angle * kDegToRad;
    // The default of 90 degrees gives about (0, 1), the own body's local up axis.
    def.localAxisA = b2Vec2(std::cos(angle), std::sin(angle));
    def.enableMotor = m_UseMotor;
    // This motor turns the wheel, so the speed is an angle: 360 becomes about 6.283 radians per
    // second.
    def.motorSpeed = m_Motor.m_MotorSpeed * kDegToRad;
    def.maxMotorTorque = std::max(0.0f, m_Motor.m_MaximumMotorForce);
    b2LinearStiffness(def.stiffness, def.damping, m_Suspension.m_Frequency, m_Suspension.m_DampingRatio, a, b);
    return Finish(def, a, b);
}
