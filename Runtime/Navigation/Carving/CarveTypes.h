// Shared records of tile carving: planes, the obstacle shape handed to a carve, world boxes.
#pragma once

#include <iterator>
#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Math/Vector3.h"

// Signed distance a·x + b·y + c·z + d; inside a hull means distance <= 0 for every plane.
struct Plane
{
    float a = 0.0f, b = 0.0f, c = 0.0f, d = 0.0f;
    Plane() = default;
    Plane(float ia, float ib, float ic, float id) : a(ia), b(ib), c(ic), d(id) {}
    float Distance(const Vector3f& p) const { return a * p.x + b * p.y + c * p.z + d; }
};

struct NavMinMaxAABB
{
    Vector3f min, max;
};

enum CarveShapeKind
{
    kCarveCapsule = 0,
    kCarveBox = 1,
};

struct CarveShape
{
    int32_t kind = kCarveBox;
    Vector3f centre;
    Vector3f size;  // box half extents; capsule radius in x and z, half height in y
    Vector3f axisX = Vector3f(1, 0, 0), axisY = Vector3f(0, 1, 0), axisZ = Vector3f(0, 0, 1);
    NavMinMaxAABB bounds;
};

// World bounds of a shape, as the obstacle component fills them.
NavMinMaxAABB ComputeCarveShapeBounds(const CarveShape& shape);

typedef dynamic_array<Vector3f> CarvePolygon;
