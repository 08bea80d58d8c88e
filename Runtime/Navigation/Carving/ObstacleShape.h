// Planar geometry of obstacles on the ground plane: convex hull in x/z, cross-sections of boxes
// and capsules between two heights, the penetration of an agent's circle into them and their
// bounding half extents. Vector2f holds (world x, world z). Convex results are wound so that the
// turn value T(previous, current, next) > 0 at every vertex. All functions are pure.
#pragma once

#include "Runtime/Math/Vector2.h"
#include "Runtime/Math/Vector3.h"

// T(o, a, b) = (a.z - o.z)(b.x - o.x) - (a.x - o.x)(b.z - o.z)
inline float TurnValue(const Vector2f& o, const Vector2f& a, const Vector2f& b)
{
    return (a.y - o.y) * (b.x - o.x) - (a.x - o.x) * (b.y - o.y);
}

enum { kMaxBoxSlicePoints = 32 }; // 8 corners + 2 points on each of 12 edges

// Hull of `points` (sorted in place) written to `out` (room for count + 1); returns its size.
int ConvexHull2D(Vector2f* points, int count, Vector2f* out);
// Cross-section points of an 8-corner box between the heights; unordered. Returns the count
// (0 when the corner count is not 8).
int SliceBoxCorners(const Vector3f* corners, int cornerCount, float low, float high, Vector2f* out);
int BoxFootprintSegments(const Vector3f* corners, float low, float high, float offset, float* segments, float* vertices);
int BoxFootprintPenetration(float& depth, const Vector3f* corners, const Vector3f& position, float radius, float low, float high);
int PolygonCirclePenetration(float& depth, const Vector2f* polygon, int count, const Vector2f& centre, float radius);
int CapsuleFootprint(Vector2f& p0, Vector2f& p1, float& radius, const Vector3f& centre, const Vector3f& size,
                     const Vector3f& up, float low, float high);
int CapsuleFootprintPenetration(float& depth, const Vector3f& centre, const Vector3f& size, const Vector3f& up,
                                const Vector3f& position, float radius, float low, float high);
Vector2f ClosestPointOnSegment2D(const Vector2f& point, const Vector2f& a, const Vector2f& b);
void CapsuleRadiusAndHalfLength(const Vector3f& size, float& radius, float& halfLength);
Vector3f CapsuleBoundsHalfExtents(const Vector3f& size, const Vector3f& up);
Vector3f BoxBoundsHalfExtents(const Vector3f& size, const Vector3f& axisX, const Vector3f& axisY, const Vector3f& axisZ);
// Corner i = centre +- size.x axisX +- size.y axisY +- size.z axisZ (+ for bit 0, 1, 2 of i).
void BoxCornersOf(Vector3f* out8, const Vector3f& centre, const Vector3f& size, const Vector3f& axisX,
                  const Vector3f& axisY, const Vector3f& axisZ);
