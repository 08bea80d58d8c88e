#include "Runtime/Physics/PhysicsQuery.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "Platform/PhysicsKit/PhysicsKit.h"
#include "Runtime/Physics/Collider.h"
#include "Runtime/Physics/PhysicsManager.h"
#include "Runtime/Physics/Rigidbody.h"

namespace
{
// The query filter: trigger rule, hidden bodies, layer mask.
class CastFilter final : public PhysicsKit::QueryFilter
{
public:
    CastFilter(uint32_t layerMask, int triggerMode) : m_LayerMask(layerMask)
    {
        PhysicsManager* m = GetPhysicsManagerPtr();
        m_HitTriggers = triggerMode == kQueryTriggerCollide ||
                        (triggerMode == kQueryTriggerUseGlobal && (!m || m->GetQueriesHitTriggers()));
    }
    bool Accept(const PhysicsKit::Shape& shape) override
    {
        if ((shape.GetFlags() & PhysicsKit::kShapeTrigger) && !m_HitTriggers)
            return false;
        PhysicsKit::RigidActor* actor = shape.GetActor();
        if (actor && actor->GetType() == PhysicsKit::kActorDynamic && actor->userData &&
            !static_cast<Rigidbody*>(actor->userData)->GetDetectCollisions())
            return false;
        uint32_t layer = shape.GetQueryFilterData().word0 & 0xFF;
        return (m_LayerMask >> (layer & 31)) & 1;
    }
    // A ray that starts inside or on a collider does not report it.
    bool AcceptHit(const PhysicsKit::RaycastHit& hit) override { return hit.distance > 0; }

private:
    uint32_t m_LayerMask;
    bool m_HitTriggers;
};

RaycastHit Convert(const PhysicsKit::RaycastHit& h)
{
    RaycastHit out;
    out.point = Vector3f(h.position.x, h.position.y, h.position.z);
    out.normal = Vector3f(h.normal.x, h.normal.y, h.normal.z);
    out.faceID = h.faceIndex;
    out.distance = h.distance;
    out.uv = Vector2f(h.u, h.v);
    out.collider = h.shape ? static_cast<Collider*>(h.shape->userData) : nullptr;
    return out;
}

bool RunRaycast(const Ray& ray, uint32_t layerMask, int triggerMode, float maxDistance, bool nearestOnly,
                std::vector<PhysicsKit::RaycastHit>& hits)
{
    PhysicsKit::Scene* scene = GetPhysicsScene();
    if (!scene)
        return false;
    if (std::isinf(maxDistance))
        maxDistance = 3.4028235e38f;
    CastFilter filter(layerMask, triggerMode);
    return scene->Raycast({ray.origin.x, ray.origin.y, ray.origin.z}, {ray.direction.x, ray.direction.y, ray.direction.z},
                          maxDistance, &filter, hits, nearestOnly);
}

PhysXRaycast* g_Raycast = nullptr;
}

bool PhysicsQuery::Raycast(const Ray& ray, RaycastHit& hit, uint32_t layerMask, int triggerMode, float maxDistance)
{
    std::vector<PhysicsKit::RaycastHit> hits;
    if (!RunRaycast(ray, layerMask, triggerMode, maxDistance, true, hits))
        return false;
    hit = Convert(hits[0]);
    return true;
}

void PhysicsQuery::RaycastAll(const Ray& ray, uint32_t layerMask, int triggerMode, float maxDistance, std::vector<RaycastHit>& out)
{
    std::vector<PhysicsKit::RaycastHit> hits;
    RunRaycast(ray, layerMask, triggerMode, maxDistance, false, hits);
    out.reserve(out.size() + hits.size());
    for (const PhysicsKit::RaycastHit& h : hits)
        out.push_back(Convert(h));
}

bool PhysXRaycast::Raycast(const Ray& ray, uint32_t layerMask, int triggerMode, RaycastHit& hit, float maxDistance) const
{
    return PhysicsQuery::Raycast(ray, hit, layerMask, triggerMode, maxDistance);
}

void PhysXRaycast::RaycastAll(const Ray& ray, uint32_t layerMask, int triggerMode, std::vector<RaycastHit>& hits, float maxDistance) const
{
    PhysicsQuery::RaycastAll(ray, layerMask, triggerMode, maxDistance, hits);
}

Zavel::GameObject* PhysXRaycast::GetHitGameObject(const RaycastHit& hit) const
{
    if (!hit.collider)
        return nullptr;
    if (Rigidbody* body = hit.collider->GetRigidbody())
        return body->GetGameObjectPtr();
    return hit.collider->GetGameObjectPtr();
}

namespace
{
// The segments' filter: the query rules, never a trigger, bodies only when dynamic colliders
// are wanted, and a start inside a collider counts only when the caller accepts start hits.
class SegmentCastFilter final : public PhysicsKit::QueryFilter
{
public:
    SegmentCastFilter(uint32_t layerMask, int triggerMode, bool includeDynamic, bool acceptStartHits)
        : m_Cast(layerMask, triggerMode), m_IncludeDynamic(includeDynamic), m_AcceptStartHits(acceptStartHits)
    {
    }
    bool Accept(const PhysicsKit::Shape& shape) override
    {
        if (!m_Cast.Accept(shape) || (shape.GetFlags() & PhysicsKit::kShapeTrigger))
            return false;
        const PhysicsKit::RigidActor* actor = shape.GetActor();
        return m_IncludeDynamic || !actor || actor->GetType() != PhysicsKit::kActorDynamic;
    }
    bool AcceptHit(const PhysicsKit::RaycastHit& hit) override { return m_AcceptStartHits || hit.distance > 0; }

private:
    CastFilter m_Cast;
    bool m_IncludeDynamic, m_AcceptStartHits;
};
} // namespace

int PhysXRaycast::BatchIntersect(const std::vector<BatchSegment>& segments, std::vector<BatchIntersection>& out, uint32_t layerMask,
                                 bool includeDynamic, int maxColliders, int triggerMode, bool acceptStartHits) const
{
    PhysicsKit::Scene* scene = GetPhysicsScene();
    if (scene == nullptr || maxColliders < 1 || segments.empty())
        return 0;
    SegmentCastFilter filter(layerMask, triggerMode, includeDynamic, acceptStartHits);
    int written = 0;
    std::vector<PhysicsKit::RaycastHit> hits;
    for (size_t i = 0; i < segments.size(); ++i)
    {
        const BatchSegment& s = segments[i];
        const Vector3f d = s.end - s.start;
        const float length = Magnitude(d);
        if (!(length > 1e-6f))
            continue;
        const Vector3f u = d / length;
        // The nearest counting hit along the segment.
        hits.clear();
        if (!scene->Raycast({s.start.x, s.start.y, s.start.z}, {u.x, u.y, u.z}, length, &filter, hits, true) || hits.empty())
            continue;
        const PhysicsKit::RaycastHit& h = hits[0];
        const Collider* c = h.shape ? static_cast<const Collider*>(h.shape->userData) : nullptr;
        if (!c)
            continue;
        const Rigidbody* body = c->GetRigidbody();
        BatchIntersection r;
        r.segmentIndex = (int32_t)i;
        r.point = Vector3f(h.position.x, h.position.y, h.position.z);
        r.normal = Vector3f(h.normal.x, h.normal.y, h.normal.z);
        r.colliderInstanceID = c->GetInstanceID();
        r.bodyInstanceID = body ? body->GetInstanceID() : c->GetInstanceID();
        out.push_back(r);
        ++written;
    }
    return written;
}

namespace
{
// The particles' filter: solid colliders of the mask, bodies only when dynamic ones are wanted.
class ParticleCastFilter final : public PhysicsKit::QueryFilter
{
public:
    ParticleCastFilter(uint32_t layerMask, bool includeDynamic, bool acceptStartHits)
        : m_Cast(layerMask, kQueryTriggerIgnore), m_IncludeDynamic(includeDynamic), m_AcceptStartHits(acceptStartHits)
    {
    }
    bool Accept(const PhysicsKit::Shape& shape) override
    {
        if (!m_Cast.Accept(shape))
            return false;
        const auto* c = static_cast<const Collider*>(shape.userData);
        return c != nullptr && !c->GetIsTrigger() && (m_IncludeDynamic || c->GetRigidbody() == nullptr);
    }
    bool AcceptHit(const PhysicsKit::RaycastHit& hit) override { return m_AcceptStartHits || hit.distance > 0; }

private:
    CastFilter m_Cast;
    bool m_IncludeDynamic, m_AcceptStartHits;
};
} // namespace

int PhysXRaycast::BatchIntersect(const std::vector<ParticleCollisionRay>& rays, std::vector<ParticleRayHit>& out, uint32_t layerMask,
                                 bool includeDynamic, int maxColliders, int triggerMode, bool acceptStartHits) const
{
    (void)triggerMode; // particles never collide with triggers
    PhysicsKit::Scene* scene = GetPhysicsScene();
    if (scene == nullptr || maxColliders < 1 || rays.empty())
        return 0;
    ParticleCastFilter filter(layerMask, includeDynamic, acceptStartHits);
    int written = 0;
    std::vector<PhysicsKit::RaycastHit> hits;
    for (size_t i = 0; i < rays.size(); ++i)
    {
        const ParticleCollisionRay& r = rays[i];
        const Vector3f d = r.end - r.start;
        const float length = Magnitude(d);
        if (!(length > 1e-6f))
            continue;
        const Vector3f u = d / length;
        const PhysicsKit::Vec3 from{r.start.x, r.start.y, r.start.z}, dir{u.x, u.y, u.z};
        PhysicsKit::RaycastHit h;
        bool found;
        if (r.radius > 0.0f)
            found = scene->SphereSweep(from, r.radius, dir, length, &filter, h);
        else
        {
            found = scene->Raycast(from, dir, length, &filter, hits, true);
            if (found)
                h = hits[0];
        }
        if (!found)
            continue;
        const auto* c = static_cast<const Collider*>(h.shape->userData);
        const Rigidbody* body = c->GetRigidbody();
        ParticleRayHit hit;
        hit.rayIndex = uint32_t(i);
        hit.normal = Vector3f(h.normal.x, h.normal.y, h.normal.z);
        hit.point = Vector3f(h.position.x, h.position.y, h.position.z) + hit.normal * std::max(r.radius, 0.0f);
        hit.contactID = c->GetInstanceID();
        hit.secondID = body != nullptr ? body->GetInstanceID() : c->GetInstanceID();
        out.push_back(hit);
        ++written;
    }
    return written;
}

PhysXRaycast* GetPhysXRaycast() { return g_Raycast; }

void CreatePhysXRaycast()
{
    if (!g_Raycast)
        g_Raycast = new PhysXRaycast();
}

void DestroyPhysXRaycast()
{
    delete g_Raycast;
    g_Raycast = nullptr;
}
