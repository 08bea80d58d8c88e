/*
 * Casts rays, segments and swept spheres against the physics scene and turns the results into the
 * engine's own records. Single rays run through RunRaycast with a CastFilter and then Convert; the
 * matching PhysXRaycast members only forward to PhysicsQuery. The two batch calls differ: segments
 * share one overlap query and then test the shapes it found one by one, while each particle ray
 * runs its own scene query under ParticleCastFilter. Without a scene they all report no hit. The
 * shared PhysXRaycast object exists from CreatePhysXRaycast until DestroyPhysXRaycast.
 */
#include "Runtime/Physics/PhysicsQuery.h"

#include <algorithm>
#include <cfloat>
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
        // The trigger rule is settled once per filter, so a later change of the manager's setting
        // does not affect a query under way. With the global mode and no manager, triggers are
        // hit.
        m_HitTriggers = triggerMode == kQueryTriggerCollide ||
                        (triggerMode == kQueryTriggerUseGlobal && (!m || m->GetQueriesHitTriggers()));
    }
    bool Accept(const PhysicsKit::Shape& shape) override
    {
        if ((shape.GetFlags() & PhysicsKit::kShapeTrigger) && !m_HitTriggers)
            return false;
        PhysicsKit::RigidActor* actor = shape.GetActor();
        // Only dynamic actors are asked for their Rigidbody; a shape without an actor, or on
        // another kind of actor, goes straight on to the layer test.
        if (actor && actor->GetType() == PhysicsKit::kActorDynamic && actor->userData &&
            !static_cast<Rigidbody*>(actor->userData)->GetDetectCollisions())
            return false;
        // The layer sits in the low 8 bits of word0. For layer 8 and mask 0x100 the shift leaves
        // 1, so the shape is accepted; mask 0xFF leaves 0. The & 31 keeps the shift below the
        // mask's 32 bits, since a wider shift is undefined.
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
    // The shape's userData is read as its Collider. A hit without a shape gives a null collider,
    // which GetHitGameObject answers with null.
    out.collider = h.shape ? static_cast<Collider*>(h.shape->userData) : nullptr;
    return out;
}

bool RunRaycast(const Ray& ray, uint32_t layerMask, int triggerMode, float maxDistance, bool nearestOnly,
                std::vector<PhysicsKit::RaycastHit>& hits)
{
    PhysicsKit::Scene* scene = GetPhysicsScene();
    if (!scene)
        return false;
    // An infinite distance is replaced by the largest finite float, so the scene's arithmetic
    // starts from a finite length.
    if (std::isinf(maxDistance))
        maxDistance = 3.4028235e38f;
    CastFilter filter(layerMask, triggerMode);
    return scene->Raycast({ray.origin.x, ray.origin.y, ray.origin.z}, {ray.direction.x, ray.direction.y, ray.direction.z},
                          maxDistance, &filter, hits, nearestOnly);
}

// Owned here: set by CreatePhysXRaycast, deleted and nulled by DestroyPhysXRaycast.
PhysXRaycast* g_Raycast = nullptr;
}

bool PhysicsQuery::Raycast(const Ray& ray, RaycastHit& hit, uint32_t layerMask, int triggerMode, float maxDistance)
{
    // The nearest hit only: one slot, kept by the thread, so a hit costs no allocation and free.
    // The scene's query calls no one back that could cast again on this thread.
    static thread_local std::vector<PhysicsKit::RaycastHit> hits;
    if (!RunRaycast(ray, layerMask, triggerMode, maxDistance, true, hits))
        return false;
    // A true result means there is at least one hit, and with nearestOnly set the first entry is
    // the one wanted. On a miss the caller's hit keeps its old contents.
    hit = Convert(hits[0]);
    return true;
}

void PhysicsQuery::RaycastAll(const Ray& ray, uint32_t layerMask, int triggerMode, float maxDistance, std::vector<RaycastHit>& out)
{
    std::vector<PhysicsKit::RaycastHit> hits;
    // The return value can be ignored: without a scene or a hit the local list stays empty and
    // nothing is appended. Entries already in out are kept.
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
    // An attached body takes precedence, so a hit on a child collider of a compound body yields
    // the body's object and not the child's.
    if (Rigidbody* body = hit.collider->GetRigidbody())
        return body->GetGameObjectPtr();
    return hit.collider->GetGameObjectPtr();
}

// Finds at most one hit per segment: gathers candidates for the whole batch, then keeps the
// nearest accepted hit of each segment. Results are appended to out, and the return value counts
// only those added by this call.
int PhysXRaycast::BatchIntersect(const std::vector<BatchSegment>& segments, std::vector<BatchIntersection>& out, uint32_t layerMask,
                                 bool includeDynamic, int maxColliders, int triggerMode, bool acceptStartHits) const
{
    PhysicsKit::Scene* scene = GetPhysicsScene();
    if (scene == nullptr || maxColliders < 1 || segments.empty())
        return 0;
    // The padding gives thickness to the box of a segment that runs along an axis, so shapes lying
    // right at its border still overlap it.
    const float kPad = 1e-5f;
    // The colliders in the box around every segment end.
    PhysicsKit::Bounds all{{FLT_MAX, FLT_MAX, FLT_MAX}, {-FLT_MAX, -FLT_MAX, -FLT_MAX}};
    // The box starts inverted, so the first point sets both its minimum and maximum.
    for (const BatchSegment& seg : segments)
        for (const Vector3f& p : {seg.start, seg.end})
            for (int k = 0; k < 3; ++k)
            {
                (&all.minimum.x)[k] = std::min((&all.minimum.x)[k], p[k] - kPad);
                (&all.maximum.x)[k] = std::max((&all.maximum.x)[k], p[k] + kPad);
            }
    CastFilter filter(layerMask, triggerMode);
    std::vector<PhysicsKit::Shape*> found;
    // One query serves all segments. Segments far apart therefore widen the box, and maxColliders
    // limits the candidates of the whole batch, not of each segment.
    scene->OverlapBounds(all, &filter, includeDynamic, found);
    // At most maxColliders candidates; height fields (terrain) are kept before other shapes.
    const size_t limit = size_t(maxColliders);
    std::vector<PhysicsKit::Shape*> others, fields;
    for (PhysicsKit::Shape* shape : found)
    {
        std::vector<PhysicsKit::Shape*>& list = shape->GetGeometry().type == PhysicsKit::kGeometryHeightField ? fields : others;
        if (list.size() < limit)
            list.push_back(shape);
    }
    // Height fields use up the limit first and the others get what is left. With a limit of 4, 3
    // fields and 10 other shapes, 4 others are listed, 4 - 3 = 1 of them is kept, and the
    // candidates are that one plus the 3 fields. With 4 or more fields no other shape is kept.
    std::vector<PhysicsKit::Shape*> candidates(others.begin(), others.begin() + std::min(others.size(), limit - std::min(limit, fields.size())));
    candidates.insert(candidates.end(), fields.rbegin(), fields.rend());
    // Runs parallel to candidates: boxes[c] must stay the box of candidates[c].
    std::vector<PhysicsKit::Bounds> boxes;
    for (PhysicsKit::Shape* shape : candidates)
    {
        PhysicsKit::Bounds b = shape->GetWorldBounds(1.0f);
        b.minimum = {b.minimum.x - kPad, b.minimum.y - kPad, b.minimum.z - kPad};
        b.maximum = {b.maximum.x + kPad, b.maximum.y + kPad, b.maximum.z + kPad};
        boxes.push_back(b);
    }
    auto meet = [](const PhysicsKit::Bounds& a, const PhysicsKit::Bounds& b) {
        return a.minimum.x <= b.maximum.x && a.maximum.x >= b.minimum.x && a.minimum.y <= b.maximum.y && a.maximum.y >= b.minimum.y &&
               a.minimum.z <= b.maximum.z && a.maximum.z >= b.minimum.z;
    };
    int written = 0;
    for (size_t i = 0; i < segments.size(); ++i)
    {
        const BatchSegment& seg = segments[i];
        const Vector3f d = seg.end - seg.start;
        const float length = Magnitude(d);
        // Skips segments too short to give a direction, before the division by length below.
        // Written as a negated comparison, it also skips a NaN length.
        if (!(length > 1e-6f))
            continue;
        const Vector3f mid = (seg.start + seg.end) * 0.5f;
        PhysicsKit::Bounds box;
        for (int k = 0; k < 3; ++k)
        {
            // Half the segment's size plus the padding. From x = 0 to x = 4 the middle is 2 and e
            // is 2.00001, so the box spans -0.00001 to 4.00001.
            const float e = std::fabs(d[k] * 0.5f) + kPad;
            (&box.minimum.x)[k] = mid[k] - e;
            (&box.maximum.x)[k] = mid[k] + e;
        }
        const Vector3f u = d / length;
        const PhysicsKit::Vec3 from{seg.start.x, seg.start.y, seg.start.z}, dir{u.x, u.y, u.z};
        // The nearest counting hit on a solid collider.
        bool have = false;
        float bestSqr = FLT_MAX;
        PhysicsKit::RaycastHit best;
        for (size_t c = 0; c < candidates.size(); ++c)
        {
            // The cheap box test spares the exact raycast for shapes this segment cannot reach.
            if (!meet(boxes[c], box))
                continue;
            PhysicsKit::RaycastHit h;
            if (!scene->RaycastShape(*candidates[c], from, dir, length, h))
                continue;
            // RaycastShape is not given the filter, so the rule for hits at the start, which
            // CastFilter::AcceptHit applies elsewhere, has to be applied here.
            if (!(h.distance > 0) && !acceptStartHits)
                continue;
            const Collider* collider = static_cast<const Collider*>(candidates[c]->userData);
            // Triggers are dropped whatever triggerMode says, as are shapes without a collider.
            // The code after the loop relies on this when it uses the collider unchecked.
            if (collider == nullptr || collider->GetIsTrigger())
                continue;
            const float dx = h.position.x - seg.start.x, dy = h.position.y - seg.start.y, dz = h.position.z - seg.start.z;
            const float sqr = dx * dx + dy * dy + dz * dz;
            // Squared distances order hits the same way as distances and need no square root. On a
            // tie the earlier candidate stays.
            if (sqr < bestSqr)
            {
                bestSqr = sqr;
                best = h;
                have = true;
            }
        }
        if (!have)
            continue;
        const Collider* c = static_cast<const Collider*>(best.shape->userData);
        const Rigidbody* body = c->GetRigidbody();
        BatchIntersection r;
        // The position in segments, so a caller can match results although segments without a hit
        // leave no record.
        r.segmentIndex = (int32_t)i;
        r.point = Vector3f(best.position.x, best.position.y, best.position.z);
        r.normal = Vector3f(best.normal.x, best.normal.y, best.normal.z);
        r.colliderInstanceID = c->GetInstanceID();
        // A collider without a body reports its own id in both fields.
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
    // The inner filter is built to ignore triggers, and only its Accept is used. Its AcceptHit
    // would reject hits at the start even when acceptStartHits asks for them.
    ParticleCastFilter(uint32_t layerMask, bool includeDynamic, bool acceptStartHits)
        : m_Cast(layerMask, kQueryTriggerIgnore), m_IncludeDynamic(includeDynamic), m_AcceptStartHits(acceptStartHits)
    {
    }
    bool Accept(const PhysicsKit::Shape& shape) override
    {
        if (!m_Cast.Accept(shape))
            return false;
        const auto* c = static_cast<const Collider*>(shape.userData);
        // Without includeDynamic, a collider that has any Rigidbody attached is left out.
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
    // Kept outside the loop so its storage can be reused from ray to ray.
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
        // A radius of zero, a negative one or NaN takes the plain ray instead of the sweep.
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
        // The filter has already turned away shapes without a collider, so c is used without a
        // null check.
        const auto* c = static_cast<const Collider*>(h.shape->userData);
        const Rigidbody* body = c->GetRigidbody();
        ParticleRayHit hit;
        // This is the position in rays, not the ray's own index field; the caller has to map it
        // back.
        hit.rayIndex = uint32_t(i);
        hit.normal = Vector3f(h.normal.x, h.normal.y, h.normal.z);
        // With radius 0.5, a contact at (0, 0, 0) and normal (0, 1, 0), the point becomes (0, 0.5,
        // 0). Clamping at 0 leaves the point of a plain ray on the surface.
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
    // A second call keeps the existing object, so pointers already handed out stay valid.
    if (!g_Raycast)
        g_Raycast = new PhysXRaycast();
}

void DestroyPhysXRaycast()
{
    delete g_Raycast;
    // Cleared so that GetPhysXRaycast returns null, a repeated call deletes nothing and a later
    // create builds a new object.
    g_Raycast = nullptr;
}
