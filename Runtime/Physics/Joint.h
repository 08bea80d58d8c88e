// Joint (57): the base of the joint components. It holds the kit joint that ties its body to
// another, whose constraint points back at it, so the physics manager can name the joint the
// kit breaks and read the force that broke it. The physics module does not register this
// class: whoever adds joint components registers them. Main thread only.
#pragma once

#include "Runtime/Math/Vector3.h"
#include "Runtime/Objects/GameObject.h"

namespace PhysicsKit { class Joint; }

class Joint : public Component
{
    ZAVEL_DECLARE_OBJECT_CLASS(Joint, Component, 57)
public:
    explicit Joint(MemLabelId label) : Component(label) {}
    ~Joint() override;
    // Main thread, before deletion (the destructor may run on the batch-delete worker).
    void CleanupBeforeDelete() override { SetKitJoint(nullptr); }
    template<class TransferFunction> void Transfer(TransferFunction& transfer) { Super::Transfer(transfer); }

    // Not owned: the joint's creator releases it. Its constraint's external reference is this
    // joint while it is attached, and cleared when it is detached or the joint goes.
    void SetKitJoint(PhysicsKit::Joint* joint);
    PhysicsKit::Joint* GetKitJoint() const { return m_KitJoint; }

    // The kit joint's constraint force and torque; zero without a kit joint.
    void GetConstraintForce(Vector3f& force, Vector3f& torque) const;

private:
    PhysicsKit::Joint* m_KitJoint = nullptr;
};
