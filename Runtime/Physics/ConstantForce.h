// ConstantForce (75): a behaviour that pushes the rigidbody of its own game object with four fixed
// vectors. The fixed behaviour manager calls it once per fixed step, before the simulation.
#pragma once

#include "Runtime/Math/Vector3.h"
#include "Runtime/Objects/Behaviour.h"

class ConstantForce : public Behaviour
{
    ZAVEL_DECLARE_OBJECT_CLASS(ConstantForce, Behaviour, 75)
public:
    explicit ConstantForce(MemLabelId label) : Behaviour(label), m_Node(this) {}
    ~ConstantForce() override;

    void SetDefaultValues() override;
    void FixedUpdate() override;
    void AddToManager() override;
    void RemoveFromManager() override;
    template<class TransferFunction> void Transfer(TransferFunction& transfer);

    Vector3f m_Force, m_RelativeForce, m_Torque, m_RelativeTorque;

private:
    BehaviourListNode m_Node;
};

template<class TransferFunction> void ConstantForce::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_Force, "m_Force");
    transfer.Transfer(m_RelativeForce, "m_RelativeForce");
    transfer.Transfer(m_Torque, "m_Torque");
    transfer.Transfer(m_RelativeTorque, "m_RelativeTorque");
}
