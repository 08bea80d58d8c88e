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

// One particle's movement in a step for the particles' batched query: the segment a sphere of
// `radius` sweeps (a plain ray when the radius is 0).
struct ParticleCollisionRay
{
    int32_t index; // the caller's particle index
    Vector3f start;
    Vector3f end;
    float radius;
};
static_assert(sizeof(ParticleCollisionRay) == 32, "ray records are 32 bytes");

// Where a particle's sphere first touched a collider: `point` lies on the plane that stops the
// sphere's centre (the touching point moved out by the radius along the surface normal), so a
// particle that is moved back onto that plane rests on the surface instead of sinking into it.
struct ParticleRayHit
{
    uint32_t rayIndex;
    Vector3f point;
    Vector3f normal;
    int32_t contactID; // the collider's instance id
    int32_t secondID;  // its attached body's instance id, else the collider's
};

class PhysXRaycast
{
public:
    virtual ~PhysXRaycast() = default;
    virtual int BatchIntersect(const std::vector<BatchSegment>& segments, std::vector<BatchIntersection>& out, uint32_t layerMask,
                               bool includeDynamic, int maxColliders, int triggerMode, bool acceptStartHits) const;
    // The particles' query: at most one hit per ray (rays shorter than 1e-6 are skipped), swept
    // spheres for rays with a radius; triggers never count. Returns the hit count.
    virtual int BatchIntersect(const std::vector<ParticleCollisionRay>& rays, std::vector<ParticleRayHit>& out, uint32_t layerMask,
                               bool includeDynamic, int maxColliders, int triggerMode, bool acceptStartHits) const;
    virtual bool Raycast(const Ray& ray, uint32_t layerMask, int triggerMode, RaycastHit& hit, float maxDistance) const;
    virtual void RaycastAll(const Ray& ray, uint32_t layerMask, int triggerMode, std::vector<RaycastHit>& hits, float maxDistance) const;
    virtual Zavel::GameObject* GetHitGameObject(const RaycastHit& hit) const;
};

// Null while the physics module is down.
PhysXRaycast* GetPhysXRaycast();
void CreatePhysXRaycast();
void DestroyPhysXRaycast();
