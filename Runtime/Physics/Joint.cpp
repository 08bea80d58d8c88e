#include "Runtime/Physics/Joint.h"

#include "Platform/PhysicsKit/PhysicsKit.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/TransferEntryPoints.h"

ZAVEL_IMPLEMENT_CLASS(Joint)
// No joint component exists in this build; whoever adds one registers it with this base.
ZAVEL_CLASS_NOT_QUEUED(Joint)
ZAVEL_IMPLEMENT_TRANSFER_ENTRY_POINTS(Joint)

Joint::~Joint() { SetKitJoint(nullptr); }

void Joint::SetKitJoint(PhysicsKit::Joint* joint)
{
    // A break report must never reach a joint that is gone.
    if (m_KitJoint && m_KitJoint->GetConstraint() && m_KitJoint->GetConstraint()->externalReference == this)
        m_KitJoint->GetConstraint()->externalReference = nullptr;
    m_KitJoint = joint;
    if (m_KitJoint && m_KitJoint->GetConstraint())
        m_KitJoint->GetConstraint()->externalReference = this;
}

void Joint::GetConstraintForce(Vector3f& force, Vector3f& torque) const
{
    force = torque = Vector3f(0, 0, 0);
    PhysicsKit::Constraint* constraint = m_KitJoint ? m_KitJoint->GetConstraint() : nullptr;
    if (!constraint)
        return;
    PhysicsKit::Vec3 linear, angular;
    constraint->GetForce(linear, angular);
    force = Vector3f(linear.x, linear.y, linear.z);
    torque = Vector3f(angular.x, angular.y, angular.z);
}
