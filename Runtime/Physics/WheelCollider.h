// WheelCollider (146): one wheel of the kit vehicle its rigidbody keeps. Its shape is a sphere
// of the wheel's radius that only queries see (the suspension, not the shape, carries the
// body); the rigidbody shares its mass out over its wheels as sprung masses. The physics module
// does not register this class: whoever adds vehicles registers it.
#pragma once

#include "Runtime/Physics/PrimitiveColliders.h"

// What the vehicle reads of a wheel, in the body's space relative to its centre of mass.
struct WheelSimulationData
{
    Vector3f centreOffset;
    Vector3f suspensionTravelDirection{0, -1, 0};
    Vector3f suspensionForceOffset;
    Vector3f tireForceOffset;
    float sprungMass = 0;
};

class WheelCollider : public PrimitiveCollider
{
    ZAVEL_DECLARE_OBJECT_CLASS(WheelCollider, Collider, 146)
public:
    explicit WheelCollider(MemLabelId label) : PrimitiveCollider(label) {}
    void SetDefaultValues() override;
    void Create(const Rigidbody* ignore) override;
    void Cleanup() override;
    bool SupportsMaterial() const override { return false; }
    bool SupportsIsTrigger() const override { return false; }
    template<class TransferFunction> void Transfer(TransferFunction& transfer);

    void SetRadius(float r);
    void SetSuspensionDistance(float d);
    void SetForceAppPointDistance(float d);
    void SetTargetPosition(float t) { m_TargetPosition = t; }
    // Radius and suspension distance scaled by |scale y| of the transform, at least 1e-5; the
    // force-application distance scaled by |scale y|.
    float GetScaledRadius() const;
    float GetScaledSuspensionDistance() const;
    float GetScaledForceAppPointDistance() const;
    float GetTargetPosition() const { return m_TargetPosition; }

    // Refreshes the simulation data against the body's centre of mass (body space).
    void RefreshSimulationData(const Vector3f& centreOfMass);
    const WheelSimulationData& GetSimulationData() const { return m_Data; }
    void SetSprungMass(float mass) { m_Data.sprungMass = mass; }
    float GetSprungMass() const { return m_Data.sprungMass; }

protected:
    PhysicsKit::Geometry BuildGeometry() const override;

private:
    float m_Radius = 0.5f;
    float m_SuspensionDistance = 0.3f;
    float m_TargetPosition = 0.5f;
    float m_ForceAppPointDistance = 0;
    Rigidbody* m_Vehicle = nullptr; // the body whose wheel list holds this wheel
    WheelSimulationData m_Data;
};

template<class TransferFunction> void WheelCollider::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_Center, "m_Center");
    transfer.Transfer(m_Radius, "m_Radius");
    transfer.Transfer(m_SuspensionDistance, "m_SuspensionDistance");
    transfer.Transfer(m_TargetPosition, "m_TargetPosition");
    transfer.Transfer(m_ForceAppPointDistance, "m_ForceAppPointDistance");
}
