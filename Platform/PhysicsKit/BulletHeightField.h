// The Bullet kit's height fields (internal to the kit): the sample store, the concave shape that
// hands out each cell's triangles along its own diagonal, and the collision algorithm that gives
// convex shapes the solid under the surface (the description's thickness).
#pragma once

#include "Platform/PhysicsKit/PhysicsKit.h"

class btCollisionShape;
class btCollisionDispatcher;

namespace PhysicsKit
{
// A height field from a checked description; null with the reason when the description is not
// usable (the caller reports it).
HeightField* CreateBulletHeightField(const HeightFieldDesc& desc, const char*& error);
// The shape of a height-field geometry, the first sample at the shape's origin; null for an
// unusable geometry. The shape holds its own reference on the height field.
btCollisionShape* CreateBulletHeightFieldShape(const Geometry& g);
// Convex shapes against height fields go through the kit's own algorithm (the thickness).
void RegisterHeightFieldAlgorithms(btCollisionDispatcher& dispatcher);
}
