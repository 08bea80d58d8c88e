/*
 * Scales a wheel's dimensions, keeps the wheel in its rigidbody's list and computes the offsets
 * the vehicle reads. Create attaches the shape through the base class and then joins the body's
 * list, and Cleanup leaves that list again; between the two, m_Vehicle names the body.
 * RefreshSimulationData does nothing without m_Vehicle and takes the centre of mass from its
 * caller.
 */
#include "Runtime/Physics/WheelCollider.h"

#include <algorithm>
#include <cmath>

#include "Platform/PhysicsKit/PhysicsKit.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/TransferEntryPoints.h"
#include "Runtime/Objects/Transform.h"
#include "Runtime/Physics/PhysicMaterial.h"
#include "Runtime/Physics/PhysicsManager.h"
#include "Runtime/Physics/Rigidbody.h"

ZAVEL_IMPLEMENT_CLASS(WheelCollider)
ZAVEL_IMPLEMENT_TRANSFER_ENTRY_POINTS(WheelCollider)

namespace
{
float ScaleY(const Collider& c) { return std::fabs(c.GetGameObject().GetTransformPtr()->GetWorldScaleLossy().y); }
// The test is v >= 1e-5f rather than v < 1e-5f so that a NaN fails it and gets the floor too.
float Floored(float v) { return (v >= 1e-5f) ? v : 1e-5f; }
float Finite(float v, float fallback) { return std::isfinite(v) ? v : fallback; }
}

void WheelCollider::SetDefaultValues()
{
    Collider::SetDefaultValues();
    m_Center = Vector3f(0, 0, 0);
    m_Radius = 0.5f;
    m_SuspensionDistance = 0.3f;
    m_TargetPosition = 0.5f;
    m_ForceAppPointDistance = 0;
}

float WheelCollider::GetScaledRadius() const { return Floored(m_Radius * ScaleY(*this)); }
float WheelCollider::GetScaledSuspensionDistance() const { return Floored(m_SuspensionDistance * ScaleY(*this)); }
float WheelCollider::GetScaledForceAppPointDistance() const { return m_ForceAppPointDistance * ScaleY(*this); }

PhysicsKit::Geometry WheelCollider::BuildGeometry() const { return PhysicsKit::Geometry::Sphere(GetScaledRadius()); }

void WheelCollider::Create(const Rigidbody* ignore)
{
    PrimitiveCollider::Create(ignore);
    if (!m_Shape)
        return;
    // Queries see the wheel; the suspension, not the shape, meets the ground.
    m_Shape->SetFlags(PhysicsKit::kShapeSceneQuery);
    Rigidbody* body = GetRigidbody();
    if (!body)
        return;
    // Create can run again under another body; leaving the old list first keeps that body from
    // sharing its mass over this wheel.
    if (m_Vehicle && m_Vehicle != body)
        m_Vehicle->RemoveWheel(this);
    m_Vehicle = body;
    body->AddWheel(this);
    // The shape counted as a solid one while it was attached; the body's mass leaves it out now.
    body->UpdateMassDistribution();
}

void WheelCollider::Cleanup()
{
    Rigidbody* vehicle = m_Vehicle;
    // Cleared before the base cleanup, so a RefreshSimulationData call from there on returns
    // early.
    m_Vehicle = nullptr;
    PrimitiveCollider::Cleanup();
    if (vehicle)
        vehicle->RemoveWheel(this);
}

void WheelCollider::SetRadius(float r)
{
    // NaN and infinity become 0.5. A negative radius is stored as it is, and GetScaledRadius then
    // yields 1e-5.
    m_Radius = Finite(r, 0.5f);
    RefreshGeometry();
    if (m_Vehicle)
        m_Vehicle->UpdateMassDistribution();
}

void WheelCollider::SetSuspensionDistance(float d) { m_SuspensionDistance = Finite(d, 0.3f); }
void WheelCollider::SetForceAppPointDistance(float d) { m_ForceAppPointDistance = Finite(d, 0); }

void WheelCollider::RefreshSimulationData(const Vector3f& centreOfMass)
{
    if (!m_Vehicle)
        return;
    Vector3f position;
    Quaternionf rotation;
    if (!GetRelativePose(*m_Vehicle->GetGameObject().GetTransformPtr(), position, rotation))
        return;
    // A wheel at (-1, 0, 1) with the centre of mass at (0, 0, -0.5) gets the offset (-1, 0, 1.5).
    m_Data.centreOffset = position - centreOfMass;
    m_Data.suspensionTravelDirection = RotateVectorByQuat(rotation, Vector3f(0, -1, 0));
    // Forces act the force-application distance above the bottom of the wheel.
    Vector3f lift = m_Data.suspensionTravelDirection * (GetScaledRadius() - GetScaledForceAppPointDistance());
    // For an unrotated wheel with scaled radius 0.5 and scaled force distance 0.1, lift is (0,
    // -0.4, 0).
    m_Data.suspensionForceOffset = m_Data.centreOffset + lift;
    m_Data.tireForceOffset = m_Data.centreOffset + lift;
}
