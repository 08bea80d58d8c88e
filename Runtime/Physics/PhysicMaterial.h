// PhysicMaterial (134): friction and bounciness of colliders. Owns one kit material, created
// after load; colliders without a material use the kit's default material, which mirrors the
// physics manager's default material.
#pragma once

#include "Runtime/Objects/NamedObject.h"

namespace PhysicsKit { class Material; }

class PhysicMaterial : public NamedObject
{
    ZAVEL_DECLARE_OBJECT_CLASS(PhysicMaterial, NamedObject, 134)
public:
    explicit PhysicMaterial(MemLabelId label);
    ~PhysicMaterial() override;

    static void InitializeClass();
    void CleanupBeforeDelete() override;
    void PostLoadActivate(int mode) override;
    void SetDefaultValues() override;
    template<class TransferFunction> void Transfer(TransferFunction& transfer);

    void ApplyTo(PhysicsKit::Material* target);
    void ApplyToKitDefault();
    void ReleaseKitMaterial();
    PhysicsKit::Material* GetKitMaterial() const { return m_KitMaterial; }

    float dynamicFriction;
    float staticFriction;
    float bounciness; // stored as given; clamped to 0..1 when handed to the kit
    int frictionCombine;
    int bounceCombine;

private:
    PhysicsKit::Material* m_KitMaterial = nullptr;
};

template<class TransferFunction> void PhysicMaterial::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(dynamicFriction, "dynamicFriction", 0x800);
    transfer.Transfer(staticFriction, "staticFriction", 0x800);
    transfer.Transfer(bounciness, "bounciness", 0x800);
    transfer.Transfer(frictionCombine, "frictionCombine");
    transfer.Transfer(bounceCombine, "bounceCombine");
}
