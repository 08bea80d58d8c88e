// Obstacle carve hull: the obstacle's footprint widened by the agent radius and lowered by the
// agent height, as planes relative to the tile centre; plus polygon-by-plane clipping.
#pragma once

#include "Runtime/Math/Vector2.h"
#include "Runtime/Navigation/Carving/CarveTypes.h"

enum
{
    kMaxHullPlanes = 32,     // reserved up front
    kMaxClipPolyVerts = 34,  // scratch of ClipPolygonByPlane; larger input is refused
};

bool BuildBoxHull(dynamic_array<Plane>& planes, const CarveShape& shape, const Vector3f& tileCentre,
                  float heightExpansion, float radius);
bool BuildCapsuleHull(dynamic_array<Plane>& planes, const CarveShape& shape, const Vector3f& tileCentre,
                      float heightExpansion, float radius);
bool BuildCarveHull(dynamic_array<Plane>& planes, const CarveShape& shape, const Vector3f& tileCentre,
                    const Vector3f* points, int count, float heightExpansion, float radius);
// Returns the new vertex count.
int SimplifyPolygon2D(Vector2f* polygon, int count, float tolerance);

enum ClipResult
{
    kClipRefused = -2, // more vertices than the scratch holds
    kClipInside = -1,
    kClipped = 0,
    kClipOutside = 1,
};
int ClipPolygonByPlane(const CarvePolygon& in, CarvePolygon& out, const Plane& plane);
// Clips in place; a refused or outside step leaves the polygon empty.
void ClipPolygonByPlanes(CarvePolygon& poly, const Plane* planes, int planeCount, CarvePolygon& scratch);
