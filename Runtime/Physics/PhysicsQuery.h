// Ray queries against the 3D physics scene, and PhysXRaycast, the engine-internal raycast
// interface other modules reach without depending on this one. Main thread, between steps.
#pragma once

#include <cstdint>
#include <vector>

#include "Runtime/Math/Vector2.h"
#include "Runtime/Math/Vector3.h"

class Collider;
namespace Zavel { class GameObject; }

struct Ray
{
    Vector3f origin;
    Vector3f direction; // unit length
};

// The engine's raycast-hit record.
struct RaycastHit
{
    Vector3f point;
    Vector3f normal;
    uint32_t faceID = 0xFFFFFFFF;
    float distance = 0;
    Vector2f uv;
    Collider* collider = nullptr;
};

// Trigger modes: 0 use the manager's setting, 1 ignore triggers, 2 hit triggers.
enum QueryTriggerInteraction
{
    kQueryTriggerUseGlobal = 0,
    kQueryTriggerIgnore = 1,
    kQueryTriggerCollide = 2,
};

namespace PhysicsQuery
{
bool Raycast(const Ray& ray, RaycastHit& hit, uint32_t layerMask, int triggerMode, float maxDistance);
// Every hit along the ray, appended to `out` (which the caller owns: each call has its own
// results, so nested or concurrent callers cannot overwrite each other's).
void RaycastAll(const Ray& ray, uint32_t layerMask, int triggerMode, float maxDistance, std::vector<RaycastHit>& out);
}

struct BatchSegment
{
    uint32_t callerData0;
    Vector3f start;
    Vector3f end;
    uint32_t callerData1;
};
static_assert(sizeof(BatchSegment) == 32, "segment records are 32 bytes");

struct BatchIntersection
{
    int32_t segmentIndex;
    Vector3f point;
    Vector3f normal;
    int32_t colliderInstanceID;
    int32_t bodyInstanceID;
};

class PhysXRaycast
{
public:
    virtual ~PhysXRaycast() = default;
    virtual int BatchIntersect(const std::vector<BatchSegment>& segments, std::vector<BatchIntersection>& out, uint32_t layerMask,
                               bool includeDynamic, int maxColliders, int triggerMode, bool acceptStartHits) const;
    virtual bool Raycast(const Ray& ray, uint32_t layerMask, int triggerMode, RaycastHit& hit, float maxDistance) const;
    virtual void RaycastAll(const Ray& ray, uint32_t layerMask, int triggerMode, std::vector<RaycastHit>& hits, float maxDistance) const;
    virtual Zavel::GameObject* GetHitGameObject(const RaycastHit& hit) const;
};

// Null while the physics module is down.
PhysXRaycast* GetPhysXRaycast();
void CreatePhysXRaycast();
void DestroyPhysXRaycast();
