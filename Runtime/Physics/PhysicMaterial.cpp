/*
 * Keeps a kit material in step with the friction, bounce and combine values of a material object.
 * PostLoadActivate creates the kit material once and afterwards only writes the values into it
 * again through ApplyTo. The material the physics manager names as default is also copied into the
 * kit's own default material.
 */
#include "Runtime/Physics/PhysicMaterial.h"

#include <algorithm>

#include "Platform/PhysicsKit/PhysicsKit.h"
#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/TransferEntryPoints.h"
#include "Runtime/Physics/PhysicsManager.h"
#include "Runtime/Serialization/SafeReadTransfer.h"

ZAVEL_IMPLEMENT_CLASS(PhysicMaterial)
ZAVEL_IMPLEMENT_TRANSFER_ENTRY_POINTS(PhysicMaterial)

PhysicMaterial::PhysicMaterial(MemLabelId label) : NamedObject(label) { SetDefaultValues(); }

PhysicMaterial::~PhysicMaterial() { ReleaseKitMaterial(); }

// Data stored under the older spelling is read into the present field.
void PhysicMaterial::InitializeClass() { RegisterRenamedField("PhysicMaterial", "bouncyness", "bounciness"); }

void PhysicMaterial::SetDefaultValues()
{
    dynamicFriction = 0.6f;
    staticFriction = 0.6f;
    bounciness = 0;
    frictionCombine = 0;
    bounceCombine = 0;
}

void PhysicMaterial::CleanupBeforeDelete() { ReleaseKitMaterial(); }

// Runs from both CleanupBeforeDelete and the destructor; clearing the pointer makes the second
// call do nothing, so the reference is released once.
void PhysicMaterial::ReleaseKitMaterial()
{
    if (m_KitMaterial)
        m_KitMaterial->Release();
    m_KitMaterial = nullptr;
}

void PhysicMaterial::PostLoadActivate(int mode)
{
    (void)mode;
    PhysicsKit::Physics* kit = GetPhysicsKit();
    if (!kit)
        return;
    if (!m_KitMaterial)
    {
        m_KitMaterial = kit->CreateMaterial(staticFriction, dynamicFriction, std::clamp(bounciness, 0.0f, 1.0f));
        if (!m_KitMaterial)
            ErrorStringObject("Could not create Material. Maybe you have too many materials in your scene. Only 65535 are allowed.",
                              GetInstanceID());
    }
    // Null means the material's own kit object; if its creation failed, ApplyTo returns without
    // writing.
    ApplyTo(nullptr);
    PhysicsManager* manager = GetPhysicsManagerPtr();
    if (manager && manager->GetDefaultMaterialReference().GetInstanceID() == GetInstanceID())
        ApplyTo(GetKitDefaultMaterial());
}

// Out-of-range stored values go to the nearest mode: 7 becomes 3 and -1 becomes 0.
static PhysicsKit::CombineMode ToCombine(int v) { return (PhysicsKit::CombineMode)std::clamp(v, 0, 3); }

void PhysicMaterial::ApplyTo(PhysicsKit::Material* target)
{
    if (!target)
        target = m_KitMaterial;
    if (!target)
        return;
    target->SetDynamicFriction(dynamicFriction);
    target->SetStaticFriction(staticFriction);
    // The kit gets a restitution from 0 to 1, while the field keeps what was set: 1.5 is applied
    // as 1.
    target->SetRestitution(std::clamp(bounciness, 0.0f, 1.0f));
    target->SetFrictionCombineMode(ToCombine(frictionCombine));
    target->SetRestitutionCombineMode(ToCombine(bounceCombine));
}

void PhysicMaterial::ApplyToKitDefault()
{
    // The test matters because ApplyTo would take null as this material's own kit object.
    if (PhysicsKit::Material* m = GetKitDefaultMaterial())
        ApplyTo(m);
}
