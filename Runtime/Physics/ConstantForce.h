// ConstantForce (75): pushes the rigidbody of its own game object with four fixed vectors every
// fixed step. The engine's Behaviour (class 8) and fixed behaviour manager are not in the
// object model yet: the component keeps its own enabled byte and the physics manager calls the
// enabled ones at the start of its fixed step, before the simulation.
#pragma once

#include "Runtime/Math/Vector3.h"
#include "Runtime/Objects/GameObject.h"

class ConstantForce : public Component
{
    ZAVEL_DECLARE_OBJECT_CLASS(ConstantForce, Component, 75)
public:
    explicit ConstantForce(MemLabelId label) : Component(label) {}
    ~ConstantForce() override;

    void SetDefaultValues() override;
    void PostLoadActivate(int mode) override;
    void Deactivate(int operation) override;
    void CleanupBeforeDelete() override;
    template<class TransferFunction> void Transfer(TransferFunction& transfer);

    void FixedUpdate();
    void SetEnabled(bool enabled);
    bool GetEnabled() const { return m_Enabled != 0; }

    Vector3f m_Force, m_RelativeForce, m_Torque, m_RelativeTorque;

private:
    void UpdateRegistration();
    uint8_t m_Enabled = 1;
    bool m_Registered = false;
    bool m_ReportedMissingBody = false;
};

template<class TransferFunction> void ConstantForce::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_Enabled, "m_Enabled");
    transfer.Align();
    transfer.Transfer(m_Force, "m_Force");
    transfer.Transfer(m_RelativeForce, "m_RelativeForce");
    transfer.Transfer(m_Torque, "m_Torque");
    transfer.Transfer(m_RelativeTorque, "m_RelativeTorque");
}

// The enabled constant forces, in registration order (main thread).
void RunConstantForces();
