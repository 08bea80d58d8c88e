#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Physics2D/Collider2D.h"
#include "Runtime/Physics2D/Physics2DManager.h"
#include "Runtime/Physics2D/Physics2DSettings.h"

// The body component (50) is not registered here: no 2D body class exists in this build.
void QueuePhysics2DClassRegistrations()
{
    ClassRegistry::QueueRegistration(Physics2DSettings::kClassID, &Physics2DSettings::RegisterClass,
                                     &Physics2DSettings::InitializeClass, nullptr, &Physics2DSettings::CleanupClass);
    ClassRegistry::QueueRegistration(Collider2D::kClassID, &Collider2D::RegisterClass, &Collider2D::InitializeClass, nullptr, nullptr);
    ClassRegistry::QueueRegistration(CircleCollider2D::kClassID, &CircleCollider2D::RegisterClass, nullptr, nullptr, nullptr);
}
