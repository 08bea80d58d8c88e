/*
 * Connects the 2D physics classes and their manager to the engine's start-up and shutdown. One
 * function queues a registration for each 2D class, handing function pointers to the class
 * registry instead of calling them itself. The other puts the creation and destruction of the
 * physics module into the global callback lists. Neither creates a manager or a world directly:
 * that happens when the registered functions are run.
 */
#include "Runtime/Core/Callbacks/CallbackArray.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Physics2D/Collider2D.h"
#include "Runtime/Physics2D/Joint2D.h"
#include "Runtime/Physics2D/Rigidbody2D.h"
#include "Runtime/Physics2D/Physics2DManager.h"
#include "Runtime/Physics2D/Physics2DSettings.h"

void QueuePhysics2DClassRegistrations()
{
    // The only entry here with both an initialise and a clean-up function; the world's lifetime
    // hangs on this pair.
    ClassRegistry::QueueRegistration(Physics2DSettings::kClassID, &Physics2DSettings::RegisterClass,
                                     &Physics2DSettings::InitializeClass, nullptr, &Physics2DSettings::CleanupClass);
    ClassRegistry::QueueRegistration(Collider2D::kClassID, &Collider2D::RegisterClass, &Collider2D::InitializeClass, nullptr, nullptr);
    ClassRegistry::QueueRegistration(CircleCollider2D::kClassID, &CircleCollider2D::RegisterClass, nullptr, nullptr, nullptr);
    ClassRegistry::QueueRegistration(BoxCollider2D::kClassID, &BoxCollider2D::RegisterClass, nullptr, nullptr, nullptr);
    ClassRegistry::QueueRegistration(PolygonCollider2D::kClassID, &PolygonCollider2D::RegisterClass, nullptr, nullptr, nullptr);
    ClassRegistry::QueueRegistration(EdgeCollider2D::kClassID, &EdgeCollider2D::RegisterClass, nullptr, nullptr, nullptr);
    ClassRegistry::QueueRegistration(Rigidbody2D::kClassID, &Rigidbody2D::RegisterClass, &Rigidbody2D::InitializeClass, nullptr, nullptr);
    ClassRegistry::QueueRegistration(Joint2D::kClassID, &Joint2D::RegisterClass, nullptr, nullptr, nullptr);
    ClassRegistry::QueueRegistration(AnchoredJoint2D::kClassID, &AnchoredJoint2D::RegisterClass, nullptr, nullptr, nullptr);
    ClassRegistry::QueueRegistration(SpringJoint2D::kClassID, &SpringJoint2D::RegisterClass, nullptr, nullptr, nullptr);
    ClassRegistry::QueueRegistration(DistanceJoint2D::kClassID, &DistanceJoint2D::RegisterClass, nullptr, nullptr, nullptr);
    ClassRegistry::QueueRegistration(HingeJoint2D::kClassID, &HingeJoint2D::RegisterClass, nullptr, nullptr, nullptr);
    ClassRegistry::QueueRegistration(SliderJoint2D::kClassID, &SliderJoint2D::RegisterClass, nullptr, nullptr, nullptr);
    ClassRegistry::QueueRegistration(WheelJoint2D::kClassID, &WheelJoint2D::RegisterClass, nullptr, nullptr, nullptr);
}

namespace
{
// Does nothing; it is this module's entry in the second callback list.
void Physics2DModuleSecondCallback() {}
}

// The manager exists from engine start-up to shutdown; the world comes and goes with the
// settings class (its class initialisation and clean-up).
void RegisterPhysics2DModule()
{
    GlobalCallbacks& callbacks = GlobalCallbacks::Get();
    callbacks.initialize.Register(&CreatePhysics2DModule);
    callbacks.second.Register(&Physics2DModuleSecondCallback);
    // Counterpart of the initialize entry: without it the manager would not be deleted at shutdown
    // and g_Service would keep pointing to it.
    callbacks.cleanup.Register(&DestroyPhysics2DModule);
}
