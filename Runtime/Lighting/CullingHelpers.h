// Pure geometry shared by light culling, shadows, reflection probes and sprites: box tests in
// both box forms (centre/extent AABB and min/max), planes and their packed form, frustum
// corners and slice spheres, convex clipping, rays, and the clean-up of 2D polygons. No state;
// single precision unless stated. Safe on any thread.
//
// [SECTION] Boxes  [SECTION] Planes  [SECTION] Rays  [SECTION] Frustums and clipping
// [SECTION] Polygons
#pragma once

#include <cstdint>
#include <vector>

#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Meshes/MeshTypes.h"

// A point p is inside when Dot(normal, p) + distance >= 0. Frustum planes come left, right,
// bottom, top, near, far.
struct CullingPlane
{
    Vector3f normal;
    float distance = 0.0f;
    CullingPlane() = default;
    CullingPlane(const Vector3f& n, float d) : normal(n), distance(d) {}
    float DistanceTo(const Vector3f& p) const { return Dot(normal, p) + distance; }
};

struct CullingSphere
{
    Vector3f center;
    float radius = 0.0f;
};

// Four planes per group: the four x, four y, four z and four distances.
struct PackedPlanes
{
    float x[4], y[4], z[4], d[4];
};

// [SECTION] Boxes
// x fastest, then y, then z.
void GetAABBVertices(const AABB& box, Vector3f out[8]);
// (min x, min y, min z), (max x, min y, min z), (max x, max y, min z), (min x, max y, min z),
// then the same four at max z.
void GetMinMaxAABBVertices(const MinMaxAABB& box, Vector3f out[8]);
AABB TransformByMatrix(const AABB& box, const Matrix4x4f& m);
AABB TransformByMatrixCorners(const AABB& box, const Matrix4x4f& m);
MinMaxAABB TransformByMatrix(const MinMaxAABB& box, const Matrix4x4f& m);
AABB TransformByPose(const AABB& box, const Vector3f& position, const Quaternionf& rotation);
AABB InverseTransformByPose(const AABB& box, const Vector3f& position, const Quaternionf& rotation);
inline MinMaxAABB ToMinMax(const AABB& b)
{
    MinMaxAABB m;
    m.m_Min = b.m_Center - b.m_Extent;
    m.m_Max = b.m_Center + b.m_Extent;
    return m;
}
inline AABB ToAABB(const MinMaxAABB& m) { return AABB::FromMinMax(m.m_Min, m.m_Max); }

bool AABBContains(const AABB& box, const Vector3f& point);
// Touching counts as inside.
bool IsInside(const AABB& inner, const AABB& outer);
// Strict: boxes touching on a face do not intersect.
bool Intersects(const AABB& a, const AABB& b);
bool IntersectsInclusive(const AABB& a, const AABB& b);
bool Intersects(const MinMaxAABB& a, const MinMaxAABB& b);
// As Intersects; then out = the overlap.
bool Intersection(const MinMaxAABB& a, const MinMaxAABB& b, MinMaxAABB& out);
float SqrDistance(const Vector3f& point, const AABB& box);
Vector3f ClosestPoint(const Vector3f& point, const AABB& box, float& sqrDistance);
bool IntersectAABBSphere(const AABB& box, const CullingSphere& sphere);
float TriangleArea(const Vector3f& a, const Vector3f& b, const Vector3f& c);
// Of the planes the point lies behind, the distance nearest 0, negated; 0 when behind none.
float DistanceBehindPlanes(const Vector3f& point, const CullingPlane* planes, int count);

// The names these had before; code written against them in parallel still builds.
inline AABB TransformAABBByMatrix(const AABB& box, const Matrix4x4f& m) { return TransformByMatrix(box, m); }
inline AABB TransformAABBCorners(const AABB& box, const Matrix4x4f& m) { return TransformByMatrixCorners(box, m); }
inline MinMaxAABB TransformMinMaxAABB(const MinMaxAABB& box, const Matrix4x4f& m) { return TransformByMatrix(box, m); }
inline bool AABBIntersects(const AABB& a, const AABB& b) { return Intersects(a, b); }
inline bool MinMaxAABBIntersects(const MinMaxAABB& a, const MinMaxAABB& b) { return Intersects(a, b); }
inline float AABBSqrDistance(const Vector3f& point, const AABB& box) { return SqrDistance(point, box); }

// [SECTION] Planes
bool IntersectAABBPlanes(const AABB& box, const CullingPlane* planes, int count);
inline bool IntersectAABBFrustum(const AABB& box, const CullingPlane planes[6]) { return IntersectAABBPlanes(box, planes, 6); }
bool IntersectAABBPlanesMasked(const AABB& box, const CullingPlane* planes, uint32_t mask);
// Returns the padded count (a multiple of 4, the last plane repeated); `out` holds count / 4
// groups, rounded up.
int PackPlanes(const CullingPlane* planes, int count, PackedPlanes* out);
bool IntersectAABBPackedPlanes(const AABB& box, const PackedPlanes* packed, int paddedCount);
bool IntersectSpherePackedPlanes(const CullingSphere& sphere, const PackedPlanes* packed, int paddedCount);
// The six planes of a world-to-clip matrix (left, right, bottom, top, near, far), normalised.
void ExtractProjectionPlanes(const Matrix4x4f& worldToClip, CullingPlane out[6]);
// The six planes of a spot light's pyramid in the same order, normalised, in the space that
// `toLight` maps into the light's (apex at the origin, looking along +z). Made from the light's
// axes: a projection with a near plane a hundred-thousandth of the range gives its far plane
// from 1 - (f + n) / (f - n), which loses most of its digits (a box a sixtieth of the range
// beyond the far end touched, a box that reached it by as much did not).
void GetSpotLightPlanes(const Matrix4x4f& toLight, float cotangent, float nearDistance, float farDistance, CullingPlane out[6]);

// [SECTION] Rays
bool IntersectRayPlane(const Vector3f& origin, const Vector3f& direction, const CullingPlane& plane, float& t);
bool IntersectSegmentPlane(const Vector3f& a, const Vector3f& b, const CullingPlane& plane, Vector3f& point);
bool IntersectRayAABB(const Vector3f& origin, const Vector3f& direction, const AABB& box, float& tNear, float& tFar);
bool IntersectRayTriangle(const Vector3f& origin, const Vector3f& direction, const Vector3f& a, const Vector3f& b,
                          const Vector3f& c, float& t);

// [SECTION] Frustums and clipping
// Near plane first, then far, each (-1,-1), (+1,-1), (+1,+1), (-1,+1); a corner whose w
// vanishes is the origin.
void GetFrustumCorners(const Matrix4x4f& clipToWorld, Vector3f out[8]);
void LerpFrustumCorners(const Vector3f corners[8], Vector3f out[8], float a, float b);
CullingSphere GetFrustumSliceBoundingSphere(const Vector3f corners[8]);
// Clips a convex polygon to the inside of the plane; intersection points are also appended
// to `capPoints`. False when nothing remains.
bool ClipPolygonByPlane(const std::vector<Vector3f>& in, const CullingPlane& plane, std::vector<Vector3f>& out,
                        std::vector<Vector3f>& capPoints);
// The slice clipped to the box, and each remaining point also pushed toward the light (-L)
// to where its ray leaves the box.
void ClipSliceToBoxTowardLight(const Vector3f corners[8], const Vector3f& lightDirection, const MinMaxAABB& box,
                               std::vector<Vector3f>& out);
// Each face clipped to the plane, projected through the matrix (0 where w vanishes) and
// grown into `bounds`; x and y end clamped to [-1, 1].
void CalculateClippedPolygonScreenBounds(const Vector3f* points, const int* faceVertexCounts, int faceCount,
                                         const CullingPlane& plane, const Matrix4x4f& worldToClip, MinMaxAABB& bounds);
// Light position, then the four far corners of a spot light's pyramid.
void GetSpotLightPyramid(const Matrix4x4f& lightToWorld, float range, float cotangent, Vector3f out[5]);
// A box under a transform (three axes and a position) against a sphere; flags bit 0: the
// axes carry a uniform scale; bit 1: test against the box's scaled, possibly skewed frame.
bool IntersectTransformedAABBSphere(const AABB& box, const Vector3f axes[3], const Vector3f& position, int flags,
                                    const CullingSphere& sphere);

// [SECTION] Polygons
bool IsPointOnSegment2D(const Vector2f& p, const Vector2f& a, const Vector2f& b);
void RemoveCollinearPoints(std::vector<Vector2f>& polygon);
// A copy of polygons[index] without its collinear points; empty for an index outside the list.
std::vector<Vector2f> CopySimplifiedPolygon(const std::vector<std::vector<Vector2f>>& polygons, size_t index);

// [SECTION] Engine objects (main thread)
namespace Zavel { class GameObject; }
using Zavel::GameObject;
class Object;
// The first renderer's local bounds in the game object's own space; the zero box and false when
// the object has no renderer or the renderer's local bounds are empty.
bool GetRendererBoundsInLocalSpace(GameObject& gameObject, AABB& result);
// Destroys the object after delay seconds of game time (a delayed call bound to its instance id).
void DestroyObjectDelayed(Object* object, float delay);
