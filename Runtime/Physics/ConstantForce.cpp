#include "Runtime/Physics/ConstantForce.h"

#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/TransferEntryPoints.h"
#include "Runtime/Physics/Rigidbody.h"

ZAVEL_IMPLEMENT_CLASS(ConstantForce)
ZAVEL_IMPLEMENT_TRANSFER_ENTRY_POINTS(ConstantForce)

ConstantForce::~ConstantForce() { m_Node.RemoveFromList(); }

void ConstantForce::SetDefaultValues()
{
    m_Force = m_RelativeForce = m_Torque = m_RelativeTorque = Vector3f();
}

// Ahead of the scripts' own fixed updates (order 0), so they see this step's push.
void ConstantForce::AddToManager() { GetFixedBehaviourManager().AddBehaviour(m_Node, -1); }
void ConstantForce::RemoveFromManager() { m_Node.RemoveFromList(); }

void ConstantForce::FixedUpdate()
{
    auto* body = static_cast<Rigidbody*>(GetGameObject().GetComponentByExactClassID(Rigidbody::kClassID));
    if (!body)
    {
        // Every fixed step while enabled: the log shows for how long the body was missing.
        ErrorStringObject("ConstantForce requires a Rigidbody component, but non is present.", GetInstanceID());
        return;
    }
    body->AddForce(m_Force, kForceModeForce);
    body->AddRelativeForce(m_RelativeForce, kForceModeForce);
    body->AddTorque(m_Torque, kForceModeForce);
    body->AddRelativeTorque(m_RelativeTorque, kForceModeForce);
}
