#include "Runtime/Physics2D/PhysicsMaterial2D.h"

#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/TransferEntryPoints.h"

ZAVEL_IMPLEMENT_CLASS(PhysicsMaterial2D)
ZAVEL_IMPLEMENT_TRANSFER_ENTRY_POINTS(PhysicsMaterial2D)

PhysicsMaterial2D::PhysicsMaterial2D(MemLabelId label) : NamedObject(label) { SetDefaultValues(); }

// The values a collider without any material gets, so a fresh material changes nothing.
void PhysicsMaterial2D::SetDefaultValues()
{
    friction = 0.4f;
    bounciness = 0;
}
