// PhysicsMaterial2D (62): friction and bounciness of 2D colliders. A collider takes its own
// material, else the 2D settings' default material; the values reach the fixtures when the
// collider builds them.
#pragma once

#include "Runtime/Objects/NamedObject.h"

class PhysicsMaterial2D : public NamedObject
{
    ZAVEL_DECLARE_OBJECT_CLASS(PhysicsMaterial2D, NamedObject, 62)
public:
    explicit PhysicsMaterial2D(MemLabelId label);

    void SetDefaultValues() override;
    template<class TransferFunction> void Transfer(TransferFunction& transfer);

    float friction;
    float bounciness;
};

template<class TransferFunction> void PhysicsMaterial2D::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(friction, "friction");
    transfer.Transfer(bounciness, "bounciness");
}
