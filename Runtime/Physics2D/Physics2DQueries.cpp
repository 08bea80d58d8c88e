// 2D queries. Every query builds its own result arrays, so queries are reentrant.
#include "Runtime/Physics2D/Physics2DQueries.h"

#include <box2d/box2d.h>
#include <box2d/b2_distance.h>
#include <box2d/b2_time_of_impact.h>

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "Runtime/Objects/Transform.h"
#include "Runtime/Physics2D/Collider2D.h"
#include "Runtime/Physics2D/Physics2DManager.h"
#include "Runtime/Physics2D/Physics2DSettings.h"

namespace
{
// Stands in for an infinite distance, since Box2D needs a finite end point.
const float kInfiniteCast = 100000.0f;
const float kMinSquaredLength = 1.4210855e-14f; // 2^-46

// An inclusive z range with its ends put in order: a ray going from z = 5 to z = -3 gives minimum
// -3 and maximum 5. Infinite outer bounds become the largest finite floats.
struct DepthRange
{
    float minimum, maximum;
    DepthRange(float lo, float hi)
    {
        minimum = lo == -INFINITY ? -FLT_MAX : lo;
        maximum = hi == INFINITY ? FLT_MAX : hi;
        if (!(minimum < maximum))
            std::swap(minimum, maximum);
    }
};

bool HitTriggers()
{
    Physics2DSettings* s = GetPhysics2DSettings();
    return !s || s->m_QueriesHitTriggers;
}

bool StartInColliders()
{
    Physics2DSettings* s = GetPhysics2DSettings();
    return !s || s->m_QueriesStartInColliders;
}

float DepthOf(Collider2D* c) { return c->GetGameObject().GetTransformPtr()->GetPosition().z; }

// The filter shared by the fixture callbacks here: it returns the owning collider or null. The
// mask holds one bit per layer, so layer 8 needs bit 0x100, and a depth equal to either bound is
// accepted.
Collider2D* Accept(b2Fixture* f, uint32_t mask, const DepthRange& depth)
{
    if (f->IsSensor() && !HitTriggers())
        return nullptr;
    auto* c = reinterpret_cast<Collider2D*>(f->GetUserData().pointer);
    if (!c || !c->GetGameObjectPtr() || !((mask >> (c->GetGameObject().GetLayer() & 31)) & 1))
        return nullptr;
    float z = DepthOf(c);
    return z >= depth.minimum && z <= depth.maximum ? c : nullptr;
}

Vector2f Normalized(const Vector2f& v)
{
    float len = std::sqrt(v.x * v.x + v.y * v.y);
    return len > 0 ? Vector2f(v.x / len, v.y / len) : Vector2f(0, 0);
}

struct RaycastQuery final : b2RayCastCallback
{
    uint32_t mask;
    DepthRange depth;
    Vector2f start, end;
    std::vector<RaycastHit2DRecord>* hits;

    RaycastQuery(uint32_t m, DepthRange d, Vector2f s, Vector2f e, std::vector<RaycastHit2DRecord>* h)
        : mask(m), depth(d), start(s), end(e), hits(h) {}

    // Box2D reports fixtures in no fixed order along the ray. Returning -1 skips this one, and 1
    // goes on with the full ray; returning the fraction would clip the ray and lose hits farther
    // away.
    float ReportFixture(b2Fixture* fixture, const b2Vec2& point, const b2Vec2& normal, float fraction) override
    {
        Collider2D* c = Accept(fixture, mask, depth);
        if (!c)
            return -1;
        RaycastHit2DRecord h;
        h.centroid = h.point = Vector2f(point.x, point.y);
        h.normal = Vector2f(normal.x, normal.y);
        float dx = point.x - start.x, dy = point.y - start.y;
        h.distance = fraction > 0 ? std::sqrt(dx * dx + dy * dy) : 0;
        h.fraction = fraction;
        h.collider = c;
        // One record per collider, the nearest: if its fixtures hit at 0.6 and then 0.4, the 0.4
        // record replaces the other.
        for (RaycastHit2DRecord& existing : *hits)
            if (existing.collider == c)
            {
                if (fraction < existing.fraction)
                    existing = h;
                return 1;
            }
        hits->push_back(h);
        return 1;
    }
};

struct OverlapPointQuery final : b2QueryCallback
{
    b2Vec2 point;
    uint32_t mask;
    DepthRange depth;
    std::vector<Collider2D*>* colliders;
    OverlapPointQuery(b2Vec2 p, uint32_t m, DepthRange d, std::vector<Collider2D*>* c) : point(p), mask(m), depth(d), colliders(c) {}
    bool ReportFixture(b2Fixture* fixture) override
    {
        Collider2D* c = Accept(fixture, mask, depth);
        if (!c || std::find(colliders->begin(), colliders->end(), c) != colliders->end())
            return true;
        // The broad phase has compared bounding boxes so far, so the shape itself is tested here.
        // Box2D's edge and chain shapes contain no point, so fixtures of those kinds are never
        // reported.
        if (fixture->GetShape()->TestPoint(fixture->GetBody()->GetTransform(), point))
            colliders->push_back(c);
        return true;
    }
};

int RunRaycast2D(RaycastQuery& q, bool startFlag)
{
    b2World* world = GetPhysics2DWorld();
    if (!world)
        return 0;
    float dx = q.end.x - q.start.x, dy = q.end.y - q.start.y;
    float l2 = dx * dx + dy * dy;
    // A Box2D ray that begins inside a circle or polygon does not report it, so colliders around
    // the start are looked up first. They get a normal pointing back along the ray: (-1, 0) for a
    // cast towards +x.
    if (startFlag || StartInColliders())
    {
        std::vector<Collider2D*> inside;
        OverlapPointAll2D(q.start, q.mask, inside, q.depth.minimum, q.depth.maximum);
        Vector2f normal = l2 > kMinSquaredLength ? Normalized(Vector2f(q.start.x - q.end.x, q.start.y - q.end.y)) : Vector2f(0, 0);
        for (Collider2D* c : inside)
        {
            RaycastHit2DRecord h;
            h.centroid = h.point = q.start;
            h.normal = normal;
            h.collider = c;
            q.hits->push_back(h);
        }
    }
    // Box2D can't cast a ray of no length, so such a query ends with the colliders found at its
    // start. The stable sort keeps those start hits ahead of ray hits with the same fraction.
    if (l2 > kMinSquaredLength)
    {
        world->RayCast(&q, b2Vec2(q.start.x, q.start.y), b2Vec2(q.end.x, q.end.y));
        std::stable_sort(q.hits->begin(), q.hits->end(),
                         [](const RaycastHit2DRecord& a, const RaycastHit2DRecord& b) { return a.fraction < b.fraction; });
    }
    return (int)q.hits->size();
}

// [SECTION] Circle cast
struct Candidate
{
    b2Fixture* fixture;
    int child = -1;
    float toi = FLT_MAX;
    float distance = 0;
    Vector2f centroid;
    b2Rot rotation;
};

struct CastQuery final : b2QueryCallback
{
    uint32_t mask;
    DepthRange depth;
    std::vector<Candidate>* candidates;
    CastQuery(uint32_t m, DepthRange d, std::vector<Candidate>* c) : mask(m), depth(d), candidates(c) {}
    bool ReportFixture(b2Fixture* fixture) override
    {
        if (Accept(fixture, mask, depth))
        {
            // A chain has one broad-phase proxy per child, so the same fixture can be added
            // several times; the per-collider check in RunCircleCast leaves one record.
            Candidate c;
            c.fixture = fixture;
            candidates->push_back(c);
        }
        return true;
    }
};

// The manifold of the cast circle (at `xfA`) against one child of a fixture's shape, with the
// world normal pointing from the hit shape towards the circle.
bool CircleManifold(const b2CircleShape& circle, const b2Transform& xfCircle, const b2Shape* shape, int child,
                    const b2Transform& xfShape, b2Vec2& point, b2Vec2& normal)
{
    b2Manifold m;
    b2WorldManifold wm;
    switch (shape->GetType())
    {
    // Box2D's normal runs from shape A to shape B. Here the cast circle is A, hence the sign
    // change; in the other cases the hit shape is A and the normal already has the wanted
    // direction.
    case b2Shape::e_circle:
        b2CollideCircles(&m, &circle, xfCircle, static_cast<const b2CircleShape*>(shape), xfShape);
        if (m.pointCount == 0)
            return false;
        wm.Initialize(&m, xfCircle, circle.m_radius, xfShape, shape->m_radius);
        normal = -wm.normal; // the circle was A
        break;
    case b2Shape::e_polygon:
        b2CollidePolygonAndCircle(&m, static_cast<const b2PolygonShape*>(shape), xfShape, &circle, xfCircle);
        if (m.pointCount == 0)
            return false;
        wm.Initialize(&m, xfShape, shape->m_radius, xfCircle, circle.m_radius);
        normal = wm.normal;
        break;
    case b2Shape::e_edge:
    case b2Shape::e_chain:
    {
        b2EdgeShape edge;
        if (shape->GetType() == b2Shape::e_chain)
            static_cast<const b2ChainShape*>(shape)->GetChildEdge(&edge, child);
        else
            edge = *static_cast<const b2EdgeShape*>(shape);
        b2CollideEdgeAndCircle(&m, &edge, xfShape, &circle, xfCircle);
        if (m.pointCount == 0)
            return false;
        wm.Initialize(&m, xfShape, edge.m_radius, xfCircle, circle.m_radius);
        normal = wm.normal;
        break;
    }
    default:
        return false;
    }
    point = wm.points[0];
    return true;
}

// Works in three stages: the broad phase collects fixtures in the box around the whole path, a
// time-of-impact test finds when the circle reaches each one, and a manifold at that spot gives
// the point and normal.
int RunCircleCast(const Vector2f& start, const Vector2f& end, float radius, uint32_t mask, const DepthRange& depth, bool startFlag,
                  std::vector<RaycastHit2DRecord>& hits)
{
    b2World* world = GetPhysics2DWorld();
    if (!world)
        return 0;
    b2CircleShape circle;
    circle.m_radius = radius;
    b2Transform xfStart(b2Vec2(start.x, start.y), b2Rot(0)), xfEnd(b2Vec2(end.x, end.y), b2Rot(0));
    b2AABB a, b;
    circle.ComputeAABB(&a, xfStart, 0);
    circle.ComputeAABB(&b, xfEnd, 0);
    b2AABB box;
    // For radius 0.5 from (0, 0) to (10, 0) the box runs from (-0.5, -0.5) to (10.5, 0.5). A
    // slanted path gets a box larger than the area it sweeps, so candidates may still miss.
    box.Combine(a, b);
    std::vector<Candidate> candidates;
    CastQuery query(mask, depth, &candidates);
    world->QueryAABB(&query, box);
    if (candidates.empty())
        return 0;
    bool startIn = startFlag || StartInColliders();
    b2Sweep sweepA;
    sweepA.localCenter.SetZero();
    sweepA.c0 = xfStart.p;
    sweepA.c = xfEnd.p;
    sweepA.a0 = sweepA.a = 0;
    sweepA.alpha0 = 0;
    for (Candidate& c : candidates)
    {
        b2Body* body = c.fixture->GetBody();
        const b2Shape* shape = c.fixture->GetShape();
        // The target stands still during the cast, so start and end of its sweep are equal. A
        // b2Sweep moves the centre of mass, which is why the local and world centres are used and
        // not the body's position.
        b2Sweep sweepB;
        sweepB.localCenter = body->GetLocalCenter();
        sweepB.c0 = sweepB.c = body->GetWorldCenter();
        sweepB.a0 = sweepB.a = body->GetAngle();
        sweepB.alpha0 = 0;
        // Shrinks to the earliest impact so far, so a later child can't replace the result with a
        // later hit.
        float maxTime = 1;
        for (int i = 0; i < shape->GetChildCount(); ++i)
        {
            float t = -1;
            if (startIn)
            {
                // Checks for contact at the start. With useRadii the distance runs from surface to
                // surface, and a gap of up to 2.5e-5 counts as touching at t = 0.
                b2DistanceInput input;
                input.proxyA.Set(&circle, 0);
                input.proxyB.Set(shape, i);
                input.transformA = xfStart;
                input.transformB = body->GetTransform();
                input.useRadii = true;
                b2SimplexCache cache;
                cache.count = 0;
                b2DistanceOutput output;
                b2Distance(&output, &cache, &input);
                if (output.distance <= 2.5e-5f)
                    t = 0;
            }
            if (t < 0)
            {
                b2TOIInput input;
                input.proxyA.Set(&circle, 0);
                input.proxyB.Set(shape, i);
                input.sweepA = sweepA;
                input.sweepB = sweepB;
                input.tMax = maxTime;
                b2TOIOutput output;
                b2TimeOfImpact(&output, &input);
                // An overlapped state means the circle already starts inside the shape. If such
                // starts are not wanted, t stays -1 and the child is passed over.
                if (output.state == b2TOIOutput::e_touching || (startIn && output.state == b2TOIOutput::e_overlapped))
                    t = output.t;
            }
            if (t < 0)
                continue;
            // t is a fraction of the path: from (0, 0) to (10, 0) with t = 0.25, the centre is at
            // (2.5, 0) and the distance is 2.5.
            c.centroid = Vector2f(start.x + (end.x - start.x) * t, start.y + (end.y - start.y) * t);
            c.rotation = b2Rot(0);
            c.distance = std::sqrt((c.centroid.x - start.x) * (c.centroid.x - start.x) + (c.centroid.y - start.y) * (c.centroid.y - start.y));
            c.toi = t;
            c.child = i;
            maxTime = t;
        }
    }
    candidates.erase(std::remove_if(candidates.begin(), candidates.end(), [](const Candidate& c) { return c.child < 0; }),
                     candidates.end());
    if (candidates.empty())
        return 0;
    // Earliest first, so the first record of a collider with several fixtures is its nearest hit
    // and the records come out in travel order.
    std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& x, const Candidate& y) { return x.toi < y.toi; });
    for (const Candidate& c : candidates)
    {
        auto* collider = reinterpret_cast<Collider2D*>(c.fixture->GetUserData().pointer);
        RaycastHit2DRecord* existing = nullptr;
        for (RaycastHit2DRecord& h : hits)
            if (h.collider == collider)
                existing = &h;
        if (existing && !(c.toi < existing->fraction))
            continue;
        // The time of impact gives no contact point or normal, so they are computed with the
        // circle placed at its impact position. A candidate whose manifold is empty adds no
        // record.
        b2Vec2 point, normal;
        b2Transform xf(b2Vec2(c.centroid.x, c.centroid.y), c.rotation);
        if (!CircleManifold(circle, xf, c.fixture->GetShape(), c.child, c.fixture->GetBody()->GetTransform(), point, normal))
            continue;
        RaycastHit2DRecord h;
        h.centroid = c.centroid;
        h.point = Vector2f(point.x, point.y);
        h.normal = Vector2f(normal.x, normal.y);
        h.fraction = c.toi;
        h.distance = c.distance;
        h.collider = collider;
        if (existing)
            *existing = h;
        else
            hits.push_back(h);
    }
    return (int)hits.size();
}
}

int OverlapPointAll2D(const Vector2f& point, uint32_t layerMask, std::vector<Collider2D*>& colliders, float minDepth, float maxDepth)
{
    colliders.clear();
    b2World* world = GetPhysics2DWorld();
    if (!world)
        return 0;
    OverlapPointQuery q(b2Vec2(point.x, point.y), layerMask, DepthRange(minDepth, maxDepth), &colliders);
    b2AABB box;
    box.lowerBound = box.upperBound = b2Vec2(point.x, point.y);
    world->QueryAABB(&q, box);
    std::stable_sort(colliders.begin(), colliders.end(), [](Collider2D* a, Collider2D* b) { return DepthOf(a) < DepthOf(b); });
    return (int)colliders.size();
}

int Raycast2D(const Vector2f& origin, const Vector2f& direction, uint32_t layerMask, bool startInColliders,
              RaycastHit2DRecord* hits, int maxHits, float distance, float minDepth, float maxDepth)
{
    if (maxHits <= 0)
        return 0;
    Vector2f d = Normalized(direction);
    bool infinite = distance == INFINITY;
    float length = infinite ? kInfiniteCast : distance;
    Vector2f end(origin.x + d.x * length, origin.y + d.y * length);
    if (!std::isfinite(end.x - origin.x) || !std::isfinite(end.y - origin.y))
        end = Vector2f(origin.x + d.x * kInfiniteCast, origin.y + d.y * kInfiniteCast);
    std::vector<RaycastHit2DRecord> found;
    RaycastQuery q(layerMask, DepthRange(minDepth, maxDepth), origin, end, &found);
    // The flag can only switch start hits on: false leaves the choice to the settings.
    int n = std::min(RunRaycast2D(q, startInColliders), maxHits);
    for (int i = 0; i < n; ++i)
    {
        hits[i] = found[(size_t)i];
        // For an infinite cast the fraction is turned into units: 0.0005 of 100000 is 50.
        if (infinite)
            hits[i].fraction *= kInfiniteCast;
    }
    return n;
}

int GetRayIntersectionAll2D(const Vector3f& origin, const Vector3f& direction, uint32_t layerMask,
                            std::vector<RaycastHit2DRecord>& result, float distance)
{
    result.clear();
    Vector3f d = NormalizeSafe(direction);
    float length = distance == INFINITY ? kInfiniteCast : distance;
    float endZ = origin.z + length * d.z;
    // Colliders are treated as flat shapes at their transform's z, so a ray that stays at one
    // depth has no plane to cross.
    if (std::fabs(origin.z - endZ) <= 1e-6f)
        return 0;
    Vector2f start(origin.x, origin.y), end(origin.x + length * d.x, origin.y + length * d.y);
    std::vector<RaycastHit2DRecord> hits;
    // The ray is flattened to xy for a first selection, with its z span as the depth filter. The
    // start flag is on because a ray straight along z flattens to a single point, where only the
    // start lookup can find anything.
    RaycastQuery q(layerMask, DepthRange(origin.z, endZ), start, end, &hits);
    if (RunRaycast2D(q, true) == 0)
        return 0;
    bool ascending = endZ > origin.z;
    std::stable_sort(hits.begin(), hits.end(), [&](const RaycastHit2DRecord& a, const RaycastHit2DRecord& b) {
        return ascending ? DepthOf(a.collider) < DepthOf(b.collider) : DepthOf(a.collider) > DepthOf(b.collider);
    });
    float s = origin.z < endZ ? 1.0f : -1.0f;
    for (RaycastHit2DRecord& h : hits)
    {
        float z = DepthOf(h.collider);
        float denom = d.z * s;
        if (std::fabs(denom) <= 1e-6f)
            continue;
        // Distance along the ray to the collider's plane; s makes it positive for both directions.
        // From z = 10 with d.z = -1 to a collider at z = 0 it is (0 - 10) * -1 / 1 = 10.
        float t = (z - origin.z) * s / denom;
        if (!(t > 0))
            continue;
        Vector2f p(origin.x + t * d.x, origin.y + t * d.y);
        // The flat hit only says that the flattened ray meets the collider somewhere; this tests
        // the spot where the ray passes its depth.
        if (!h.collider->OverlapPoint(p))
            continue;
        h.point = p;
        h.distance = h.fraction = distance == INFINITY ? t : t / distance;
        result.push_back(h);
    }
    return (int)result.size();
}

int CircleCast2D(const Vector2f& origin, const Vector2f& direction, uint32_t layerMask, RaycastHit2DRecord* hits, int maxHits,
                 float radius, float distance, float minDepth, float maxDepth)
{
    // Written as a negation so that a NaN radius is refused too.
    if (!(radius > 1e-4f) || maxHits <= 0)
        return 0;
    Vector2f d = Normalized(direction);
    bool infinite = distance == INFINITY;
    float length = infinite ? kInfiniteCast : distance;
    Vector2f end(origin.x + d.x * length, origin.y + d.y * length);
    std::vector<RaycastHit2DRecord> found;
    int n = std::min(RunCircleCast(origin, end, radius, layerMask, DepthRange(minDepth, maxDepth), false, found), maxHits);
    for (int i = 0; i < n; ++i)
    {
        hits[i] = found[(size_t)i];
        if (infinite)
            hits[i].fraction *= kInfiniteCast;
    }
    return n;
}
