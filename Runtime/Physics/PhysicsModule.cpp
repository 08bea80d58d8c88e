/*
 * Hands the class registry the entry points of the 3D physics classes, one QueueRegistration call
 * per class. A call passes the class id, the static function that registers the class and, where
 * the class has them, functions for initializing and cleaning up. A null pointer marks a slot the
 * class does not fill; the fourth argument is null throughout.
 */
#include "Runtime/Physics/PhysicsModule.h"

#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Physics/CharacterController.h"
#include "Runtime/Physics/Collider.h"
#include "Runtime/Physics/ConstantForce.h"
#include "Runtime/Physics/MeshCollider.h"
#include "Runtime/Physics/PhysicMaterial.h"
#include "Runtime/Physics/PhysicsManager.h"
#include "Runtime/Physics/PrimitiveColliders.h"
#include "Runtime/Physics/Rigidbody.h"

void QueuePhysicsClassRegistrations()
{
    // PhysicsManager is the only class here that also passes a cleanup function.
    ClassRegistry::QueueRegistration(PhysicsManager::kClassID, &PhysicsManager::RegisterClass, &PhysicsManager::InitializeClass,
                                     nullptr, &PhysicsManager::CleanupClass);
    ClassRegistry::QueueRegistration(Rigidbody::kClassID, &Rigidbody::RegisterClass, &Rigidbody::InitializeClass, nullptr, nullptr);
    ClassRegistry::QueueRegistration(Collider::kClassID, &Collider::RegisterClass, &Collider::InitializeClass, nullptr, nullptr);
    // The primitive colliders pass only RegisterClass, whereas Collider and MeshCollider bring an
    // InitializeClass too.
    ClassRegistry::QueueRegistration(BoxCollider::kClassID, &BoxCollider::RegisterClass, nullptr, nullptr, nullptr);
    ClassRegistry::QueueRegistration(SphereCollider::kClassID, &SphereCollider::RegisterClass, nullptr, nullptr, nullptr);
    ClassRegistry::QueueRegistration(CapsuleCollider::kClassID, &CapsuleCollider::RegisterClass, nullptr, nullptr, nullptr);
    ClassRegistry::QueueRegistration(MeshCollider::kClassID, &MeshCollider::RegisterClass, &MeshCollider::InitializeClass, nullptr,
                                     nullptr);
    ClassRegistry::QueueRegistration(CharacterController::kClassID, &CharacterController::RegisterClass, nullptr, nullptr, nullptr);
    ClassRegistry::QueueRegistration(ConstantForce::kClassID, &ConstantForce::RegisterClass, nullptr, nullptr, nullptr);
    ClassRegistry::QueueRegistration(PhysicMaterial::kClassID, &PhysicMaterial::RegisterClass, &PhysicMaterial::InitializeClass,
                                     nullptr, nullptr);
}
