// Joint2D (230, abstract) and its components: a Box2D joint between the Rigidbody2D of the
// joint's game object and a connected Rigidbody2D (or the world's ground body when none is
// set). The joint exists while the component is enabled on an active game object and both
// bodies exist; it is made again when a missing body appears. The manager breaks joints whose
// reaction exceeds the break force or torque. Main thread only.
//
// Angles are serialized in degrees, Box2D takes radians.
#pragma once

#include <cmath>
#include <cstdint>

#include "Runtime/Math/Vector2.h"
#include "Runtime/Objects/GameObject.h"
#include "Runtime/Objects/PPtr.h"

class b2Body;
class b2Joint;
struct b2JointDef;
class Rigidbody2D;

struct JointMotor2D
{
    float m_MotorSpeed = 0;          // degrees per second (hinge) or units per second (slider, wheel)
    float m_MaximumMotorForce = 10000;
    static const char* GetTypeString() { return "JointMotor2D"; }
    template<class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(m_MotorSpeed, "m_MotorSpeed");
        transfer.Transfer(m_MaximumMotorForce, "m_MaximumMotorForce");
    }
};

struct JointLimits2D
{
    float m_Lower = 0; // degrees (hinge) or units (slider)
    float m_Upper = 0;
    static const char* GetTypeString() { return "JointLimits2D"; }
    template<class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(m_Lower, "m_LowerAngle");
        transfer.Transfer(m_Upper, "m_UpperAngle");
    }
};

struct JointSuspension2D
{
    float m_DampingRatio = 0.7f;
    float m_Frequency = 2;  // Hz
    float m_Angle = 90;     // degrees, suspension axis in the body's space
    static const char* GetTypeString() { return "JointSuspension2D"; }
    template<class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(m_DampingRatio, "m_DampingRatio");
        transfer.Transfer(m_Frequency, "m_Frequency");
        transfer.Transfer(m_Angle, "m_Angle");
    }
};

class Joint2D : public Component
{
    ZAVEL_DECLARE_OBJECT_CLASS(Joint2D, Component, 230)
public:
    explicit Joint2D(MemLabelId label) : Component(label) {}
    ~Joint2D() override;
    template<class TransferFunction> void Transfer(TransferFunction& transfer);

    void PostLoadActivate(int mode) override;
    void CheckConsistency() override;
    void SetDefaultValues() override;
    void Deactivate(int operation) override;
    void CleanupBeforeDelete() override;

    bool GetEnabled() const { return m_Enabled != 0; }
    void SetEnabled(bool enabled);
    // Enabled on an active game object: it belongs in the world.
    bool ShouldExist() const;

    // Makes the Box2D joint when it should exist and both bodies are there (the re-create
    // operation); releases it first when it exists.
    void CreateJoint();
    // Destroys the Box2D joint (the release operation).
    void ReleaseJoint();
    // Box2D destroyed the joint with one of its bodies.
    void ForgetJoint() { m_Joint = nullptr; }
    b2Joint* GetJoint() const { return m_Joint; }

    void SetConnectedBody(Rigidbody2D* body);
    Rigidbody2D* GetConnectedBody() const;
    void SetEnableCollision(bool on);
    float GetBreakForce() const { return m_BreakForce; }
    void SetBreakForce(float f) { m_BreakForce = f; }
    float GetBreakTorque() const { return m_BreakTorque; }
    void SetBreakTorque(float t) { m_BreakTorque = t; }
    // Reaction at 1/dt: (force magnitude, signed torque); zeros without a joint.
    void GetReaction(float invDt, float& force, float& torque) const;

protected:
    // Fills the kind's Box2D definition and creates the joint in the world.
    virtual b2Joint* Build(b2Body* a, b2Body* b) = 0;
    b2Joint* Finish(b2JointDef& def, b2Body* a, b2Body* b);
    void Recreate();

    uint8_t m_Enabled = 1;
    PPtr<Rigidbody2D> m_ConnectedRigidBody;
    bool m_CollideConnected = false;
    float m_BreakForce = INFINITY;
    float m_BreakTorque = INFINITY;
    b2Joint* m_Joint = nullptr;
    bool m_InManager = false;
};

// A joint with an anchor on each body: m_Anchor in the own body's space, m_ConnectedAnchor in
// the connected body's space (world space when connected to the ground).
class AnchoredJoint2D : public Joint2D
{
    ZAVEL_DECLARE_OBJECT_CLASS(AnchoredJoint2D, Joint2D, 229)
public:
    explicit AnchoredJoint2D(MemLabelId label) : Joint2D(label) {}
    template<class TransferFunction> void Transfer(TransferFunction& transfer);
    void SetDefaultValues() override;
    void CheckConsistency() override;
    void SetAnchor(const Vector2f& a) { m_Anchor = a; Recreate(); }
    void SetConnectedAnchor(const Vector2f& a) { m_ConnectedAnchor = a; Recreate(); }

protected:
    Vector2f m_Anchor;
    Vector2f m_ConnectedAnchor;
};

class SpringJoint2D final : public AnchoredJoint2D
{
    ZAVEL_DECLARE_OBJECT_CLASS(SpringJoint2D, AnchoredJoint2D, 231)
public:
    explicit SpringJoint2D(MemLabelId label) : AnchoredJoint2D(label) {}
    template<class TransferFunction> void Transfer(TransferFunction& transfer);
    void SetDefaultValues() override;
    void CheckConsistency() override;
    void SetDistance(float d) { m_Distance = d; CheckConsistency(); Recreate(); }
    void SetFrequency(float f) { m_Frequency = f; CheckConsistency(); Recreate(); }
    void SetDampingRatio(float r) { m_DampingRatio = r; CheckConsistency(); Recreate(); }

protected:
    b2Joint* Build(b2Body* a, b2Body* b) override;

private:
    float m_Distance = 1;
    float m_DampingRatio = 0;
    float m_Frequency = 10;
};

class DistanceJoint2D final : public AnchoredJoint2D
{
    ZAVEL_DECLARE_OBJECT_CLASS(DistanceJoint2D, AnchoredJoint2D, 232)
public:
    explicit DistanceJoint2D(MemLabelId label) : AnchoredJoint2D(label) {}
    template<class TransferFunction> void Transfer(TransferFunction& transfer);
    void SetDefaultValues() override;
    void CheckConsistency() override;
    void SetDistance(float d) { m_Distance = d; CheckConsistency(); Recreate(); }
    void SetMaxDistanceOnly(bool on) { m_MaxDistanceOnly = on; Recreate(); }

protected:
    b2Joint* Build(b2Body* a, b2Body* b) override;

private:
    float m_Distance = 1;
    bool m_MaxDistanceOnly = false;
};

class HingeJoint2D final : public AnchoredJoint2D
{
    ZAVEL_DECLARE_OBJECT_CLASS(HingeJoint2D, AnchoredJoint2D, 233)
public:
    explicit HingeJoint2D(MemLabelId label) : AnchoredJoint2D(label) {}
    template<class TransferFunction> void Transfer(TransferFunction& transfer);
    void SetDefaultValues() override;
    void SetMotor(bool use, const JointMotor2D& motor) { m_UseMotor = use; m_Motor = motor; Recreate(); }
    void SetLimits(bool use, const JointLimits2D& limits) { m_UseLimits = use; m_Limits = limits; Recreate(); }
    // Current angle of the connected body relative to the own one, degrees.
    float GetJointAngle() const;

protected:
    b2Joint* Build(b2Body* a, b2Body* b) override;

private:
    bool m_UseMotor = false;
    JointMotor2D m_Motor;
    bool m_UseLimits = false;
    JointLimits2D m_Limits;
};

class SliderJoint2D final : public AnchoredJoint2D
{
    ZAVEL_DECLARE_OBJECT_CLASS(SliderJoint2D, AnchoredJoint2D, 234)
public:
    explicit SliderJoint2D(MemLabelId label) : AnchoredJoint2D(label) {}
    template<class TransferFunction> void Transfer(TransferFunction& transfer);
    void SetDefaultValues() override;
    void SetAngle(float degrees) { m_Angle = degrees; Recreate(); }
    void SetMotor(bool use, const JointMotor2D& motor) { m_UseMotor = use; m_Motor = motor; Recreate(); }
    void SetLimits(bool use, const JointLimits2D& limits) { m_UseLimits = use; m_Limits = limits; Recreate(); }

protected:
    b2Joint* Build(b2Body* a, b2Body* b) override;

private:
    float m_Angle = 0; // slide axis in the own body's space, degrees
    bool m_UseMotor = false;
    JointMotor2D m_Motor;
    bool m_UseLimits = false;
    JointLimits2D m_Limits;
};

class WheelJoint2D final : public AnchoredJoint2D
{
    ZAVEL_DECLARE_OBJECT_CLASS(WheelJoint2D, AnchoredJoint2D, 235)
public:
    explicit WheelJoint2D(MemLabelId label) : AnchoredJoint2D(label) {}
    template<class TransferFunction> void Transfer(TransferFunction& transfer);
    void SetDefaultValues() override;
    void CheckConsistency() override;
    void SetSuspension(const JointSuspension2D& s) { m_Suspension = s; CheckConsistency(); Recreate(); }
    void SetMotor(bool use, const JointMotor2D& motor) { m_UseMotor = use; m_Motor = motor; Recreate(); }

protected:
    b2Joint* Build(b2Body* a, b2Body* b) override;

private:
    JointSuspension2D m_Suspension;
    bool m_UseMotor = false;
    JointMotor2D m_Motor;
};

template<class TransferFunction> void Joint2D::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_Enabled, "m_Enabled");
    transfer.Align();
    transfer.Transfer(m_CollideConnected, "m_CollideConnected");
    transfer.Align();
    transfer.Transfer(m_ConnectedRigidBody, "m_ConnectedRigidBody");
    transfer.Transfer(m_BreakForce, "m_BreakForce");
    transfer.Transfer(m_BreakTorque, "m_BreakTorque");
}

template<class TransferFunction> void AnchoredJoint2D::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_Anchor, "m_Anchor");
    transfer.Transfer(m_ConnectedAnchor, "m_ConnectedAnchor");
}

template<class TransferFunction> void SpringJoint2D::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_Distance, "m_Distance");
    transfer.Transfer(m_DampingRatio, "m_DampingRatio");
    transfer.Transfer(m_Frequency, "m_Frequency");
}

template<class TransferFunction> void DistanceJoint2D::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_Distance, "m_Distance");
    transfer.Transfer(m_MaxDistanceOnly, "m_MaxDistanceOnly");
    transfer.Align();
}

template<class TransferFunction> void HingeJoint2D::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_UseMotor, "m_UseMotor");
    transfer.Align();
    transfer.Transfer(m_Motor, "m_Motor");
    transfer.Transfer(m_UseLimits, "m_UseLimits");
    transfer.Align();
    transfer.Transfer(m_Limits, "m_AngleLimits");
}

template<class TransferFunction> void SliderJoint2D::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_Angle, "m_Angle");
    transfer.Transfer(m_UseMotor, "m_UseMotor");
    transfer.Align();
    transfer.Transfer(m_Motor, "m_Motor");
    transfer.Transfer(m_UseLimits, "m_UseLimits");
    transfer.Align();
    transfer.Transfer(m_Limits, "m_TranslationLimits");
}

template<class TransferFunction> void WheelJoint2D::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_Suspension, "m_Suspension");
    transfer.Transfer(m_UseMotor, "m_UseMotor");
    transfer.Align();
    transfer.Transfer(m_Motor, "m_Motor");
}
