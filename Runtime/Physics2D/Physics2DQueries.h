// 2D ray, 3D-ray, circle-cast and point queries against the 2D world. Every query filters by
// layer mask, by a depth range on the collider transform's world z and by the trigger setting.
#pragma once

#include <cstdint>
#include <vector>

#include "Runtime/Math/Vector2.h"
#include "Runtime/Math/Vector3.h"

class Collider2D;

struct RaycastHit2DRecord
{
    Vector2f centroid;
    Vector2f point;
    Vector2f normal;
    float distance = 0;
    float fraction = 0;
    Collider2D* collider = nullptr;
};

int Raycast2D(const Vector2f& origin, const Vector2f& direction, uint32_t layerMask, bool startInColliders,
              RaycastHit2DRecord* hits, int maxHits, float distance, float minDepth, float maxDepth);
int GetRayIntersectionAll2D(const Vector3f& origin, const Vector3f& direction, uint32_t layerMask,
                            std::vector<RaycastHit2DRecord>& hits, float distance);
int CircleCast2D(const Vector2f& origin, const Vector2f& direction, uint32_t layerMask, RaycastHit2DRecord* hits, int maxHits,
                 float radius, float distance, float minDepth, float maxDepth);
int OverlapPointAll2D(const Vector2f& point, uint32_t layerMask, std::vector<Collider2D*>& colliders, float minDepth,
                      float maxDepth);
