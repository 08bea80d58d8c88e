#include "Runtime/Physics/ConstantForce.h"

#include <algorithm>
#include <vector>

#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/TransferEntryPoints.h"
#include "Runtime/Physics/Rigidbody.h"

ZAVEL_IMPLEMENT_CLASS(ConstantForce)
ZAVEL_IMPLEMENT_TRANSFER_ENTRY_POINTS(ConstantForce)

namespace
{
std::vector<ConstantForce*>& Registered()
{
    static std::vector<ConstantForce*> s;
    return s;
}
}

void RunConstantForces()
{
    std::vector<ConstantForce*> list = Registered(); // a push may disable another
    for (ConstantForce* f : list)
        if (std::find(Registered().begin(), Registered().end(), f) != Registered().end())
            f->FixedUpdate();
}

ConstantForce::~ConstantForce()
{
    auto& r = Registered();
    r.erase(std::remove(r.begin(), r.end(), this), r.end());
}

void ConstantForce::SetDefaultValues()
{
    m_Force = m_RelativeForce = m_Torque = m_RelativeTorque = Vector3f();
}

void ConstantForce::UpdateRegistration()
{
    bool should = m_Enabled && GetGameObjectPtr() && GetGameObject().IsActiveInHierarchy();
    if (should == m_Registered)
        return;
    m_Registered = should;
    auto& r = Registered();
    if (should)
        r.push_back(this);
    else
        r.erase(std::remove(r.begin(), r.end(), this), r.end());
}

void ConstantForce::PostLoadActivate(int mode)
{
    Super::PostLoadActivate(mode);
    UpdateRegistration();
}

void ConstantForce::Deactivate(int operation)
{
    (void)operation;
    auto& r = Registered();
    r.erase(std::remove(r.begin(), r.end(), this), r.end());
    m_Registered = false;
}

void ConstantForce::CleanupBeforeDelete() { Deactivate(0); }

void ConstantForce::SetEnabled(bool enabled)
{
    m_Enabled = enabled;
    UpdateRegistration();
}

void ConstantForce::FixedUpdate()
{
    auto* body = static_cast<Rigidbody*>(GetGameObject().GetComponentByExactClassID(Rigidbody::kClassID));
    if (!body)
    {
        // Reported once until a rigidbody shows up, not once per fixed step.
        if (!m_ReportedMissingBody)
            ErrorStringObject("ConstantForce requires a Rigidbody component, but non is present.", GetInstanceID());
        m_ReportedMissingBody = true;
        return;
    }
    m_ReportedMissingBody = false;
    body->AddForce(m_Force, kForceModeForce);
    body->AddRelativeForce(m_RelativeForce, kForceModeForce);
    body->AddTorque(m_Torque, kForceModeForce);
    body->AddRelativeTorque(m_RelativeTorque, kForceModeForce);
}
