// The collision module: contacts with planes given by transforms or with the 3D physics world
// (one batched ray query per step, optionally backed by the voxel cache), and the bounce.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

#include "Runtime/Core/Particles/ParticleCollisionCache.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Vector4.h"
#include "Runtime/Objects/Transform.h"
#include "Runtime/Particles/ParticleModules.h"
#include "Runtime/Physics/PhysicsQuery.h"
#include "Runtime/Physics2D/Physics2DManager.h"

namespace
{
// Marks a contact without a plane in its d member. The value is copied unchanged and tested with
// ==, so nothing may compute with it on the way.
constexpr float kNoContact = FLT_MAX;
constexpr float kEpsilon = 1.1920929e-7f;

// The id sits above the lowest bit of idAndExact and the exact flag in that bit: (-1 << 1) | 1 is
// -1 with the flag and -2 without it. Both carry contact id -1 until a hit replaces it.
ParticleContact NoContact(bool exact)
{
    return ParticleContact{Vector3f(0, 0, 0), kNoContact, int32_t(~0u << 1) | (exact ? 1 : 0), -1};
}

// A length of 1e-12 or less gives the zero vector instead of a division by almost nothing. A
// particle at rest therefore gets a ray of zero length when FindWorldContacts extends the rays.
Vector3f Normalized(const Vector3f& v)
{
    const float m = Magnitude(v);
    return m > 1e-12f ? v / m : Vector3f(0, 0, 0);
}
} // namespace

CollisionModule::CollisionModule() : ParticleSystemModule(false)
{
    // The fixed seed starts each newly constructed module on the same random sequence.
    random.Seed(0);
    dampen.SetScalar(0.0f);
    energyLoss.SetScalar(0.0f);
}

CollisionModule::~CollisionModule() { delete cache; }

// The cache belongs to one module: a copy starts without one.
CollisionModule::CollisionModule(const CollisionModule& other)
    : ParticleSystemModule(other), type(other.type), collisionMode(other.collisionMode), dampen(other.dampen), bounce(other.bounce),
      energyLoss(other.energyLoss), minKillSpeed(other.minKillSpeed), radiusScale(other.radiusScale),
      collidesWith(other.collidesWith), maxCollisionShapes(other.maxCollisionShapes), quality(other.quality),
      voxelSize(other.voxelSize), collisionMessages(other.collisionMessages), collidesWithDynamic(other.collidesWithDynamic),
      interiorCollisions(other.interiorCollisions), random(other.random)
{
    for (int i = 0; i < 6; ++i)
        planes[i] = other.planes[i];
}

// Goes through a complete copy, which has no cache. A new setting must be added both here and to
// the copy constructor, or assignment loses it.
CollisionModule& CollisionModule::operator=(const CollisionModule& other)
{
    if (this == &other)
        return *this;
    CollisionModule copy(other);
    ParticleSystemModule::operator=(copy);
    type = copy.type;
    collisionMode = copy.collisionMode;
    for (int i = 0; i < 6; ++i)
        planes[i] = copy.planes[i];
    dampen = copy.dampen;
    bounce = copy.bounce;
    energyLoss = copy.energyLoss;
    minKillSpeed = copy.minKillSpeed;
    radiusScale = copy.radiusScale;
    collidesWith = copy.collidesWith;
    maxCollisionShapes = copy.maxCollisionShapes;
    quality = copy.quality;
    voxelSize = copy.voxelSize;
    collisionMessages = copy.collisionMessages;
    collidesWithDynamic = copy.collidesWithDynamic;
    interiorCollisions = copy.interiorCollisions;
    random = copy.random;
    // The cached planes were found with the previous layers, mode and voxel size, so they must not
    // answer for the new settings. Update creates a new cache when one is needed.
    delete cache;
    cache = nullptr;
    return *this;
}

void CollisionModule::CheckConsistency()
{
    // The scalars are clamped before the curves are built, because BuildOptimized multiplies them
    // into the coefficients; a later clamp would not reach the optimized forms.
    dampen.scalar = std::clamp(dampen.scalar, 0.0f, 1.0f);
    bounce.scalar = std::clamp(bounce.scalar, 0.0f, 2.0f);
    energyLoss.scalar = std::clamp(energyLoss.scalar, 0.0f, 1.0f);
    for (MinMaxCurve* c : {&dampen, &bounce, &energyLoss})
        c->BuildOptimized();
    radiusScale = std::max(radiusScale, 0.01f);
}

// Rebuilds the list of world-space planes from the transforms that are set, so the list may be
// shorter than the array of references and its indices do not match it.
void CollisionModule::PreparePlanes(const ParticleSystemMainSettings&, ParticleSystemRuntimeState& state) const
{
    state.collisionPlanes.clear();
    if (type != 0)
        return;
    for (const PPtr<Transform>& ref : planes)
    {
        Transform* t = ref;
        if (t == nullptr)
            continue;
        // The plane is stored as n.p + d = 0, with n the transform's up axis. An unrotated
        // transform at (0, 2, 0) gives n = (0, 1, 0) and d = -2, so a particle at height 5 has
        // distance 3.
        Vector3f n = RotateVectorByQuat(t->GetRotation(), Vector3f(0, 1, 0));
        float d = -Dot(n, t->GetPosition());
        const float len = Magnitude(n);
        // Written as a negation so that a NaN length is skipped as well as a zero one.
        if (!(len > 0.0f))
            continue;
        n /= len;
        d /= len;
        state.collisionPlanes.push_back(Vector4f(n.x, n.y, n.z, d));
    }
}

// Rewrites in place the planes that PreparePlanes made, so it may run once for each preparation: a
// second run would apply worldToLocal to planes that are already local.
void CollisionModule::TransformPlanesToSimulationSpace(const ParticleSystemMainSettings& settings, ParticleSystemRuntimeState& state) const
{
    if (type != 0 || !settings.moveWithTransform)
        return;
    for (Vector4f& plane : state.collisionPlanes)
    {
        const Vector3f n0(plane.x, plane.y, plane.z);
        // For a unit normal, n * -d is the point of the plane nearest the origin. That point and
        // the normal are transformed separately and d is computed anew, because translation and
        // scale both change it.
        const Vector3f point = state.worldToLocal.MultiplyPoint3(n0 * -plane.w);
        Vector3f n = state.worldToLocal.MultiplyVector3(n0);
        const float len = Magnitude(n);
        if (!(len > 0.0f))
            continue;
        n /= len;
        plane = Vector4f(n.x, n.y, n.z, -Dot(n, point));
    }
}

void CollisionModule::ReleasePlanes(ParticleSystemRuntimeState& state) { state.collisionPlanes.clear_dealloc(); }

// Fills contacts[i] with a plane in simulation space, or with no contact. Particles in
// [exactBegin, exactEnd) get a ray of their own; with a cache, the others from first on are looked
// up in it.
void CollisionModule::FindWorldContacts(const ParticleModuleContext& c, ParticleBuffer& b, size_t first, size_t exactBegin,
                                        size_t exactEnd, float dt, ParticleContact* contacts) const
{
    const bool local = c.settings.moveWithTransform;
    const Matrix4x4f& toWorld = c.state.localToWorld;
    const Matrix4x4f& toLocal = c.state.worldToLocal;
    const size_t count = b.Count();
    std::vector<ParticleCollisionRay> rays;
    rays.reserve(exactEnd - exactBegin);
    const float radiusFactor = 0.5f * radiusScale;
    for (size_t i = exactBegin; i < exactEnd; ++i)
    {
        const Vector3f p = b.position[i];
        // The position has already been advanced by this step, so going back by velocity times dt
        // gives where the particle started.
        const Vector3f q = p - (b.velocity[i] + b.animatedVelocity[i]) * dt;
        Vector3f end = p;
        // With a cache the ray has a fixed length of four voxels, so it can find surfaces ahead of
        // the particle that later steps look up. Such a hit may lie beyond this step, which is why
        // these contacts are not marked exact.
        if (cache != nullptr)
            end = q + Normalized(p - q) * (4.0f * voxelSize);
        contacts[i] = NoContact(cache == nullptr);
        ParticleCollisionRay r;
        r.index = int32_t(i);
        r.start = local ? toWorld.MultiplyPoint3(q) : q;
        r.end = local ? toWorld.MultiplyPoint3(end) : end;
        // The radius is in simulation space; a local system's scale is not applied to it.
        r.radius = b.size[i] * radiusFactor;
        rays.push_back(r);
    }
    std::vector<ParticleRayHit> hits;
    if (!rays.empty())
        QueryWorld(rays, hits);
    for (const ParticleRayHit& hit : hits)
    {
        // The cast to an unsigned type makes a negative index huge, so this one test refuses both
        // ends of the range.
        if (size_t(hit.rayIndex) >= rays.size())
            continue;
        const ParticleCollisionRay& ray = rays[size_t(hit.rayIndex)];
        const size_t i = size_t(ray.index);
        Vector3f point = hit.point, normal = hit.normal;
        if (local)
        {
            point = toLocal.MultiplyPoint3(point);
            normal = toLocal.MultiplyVector3(normal);
        }
        ParticleContact& k = contacts[i];
        k.normal = normal;
        k.d = -Dot(normal, point);
        // Replaces the id but keeps the exact flag that NoContact set when the ray was made.
        k.idAndExact = (hit.contactID << 1) | (k.idAndExact & 1);
        k.secondID = hit.secondID;
        // The key is the ray in world space, while the stored plane is in simulation space; the
        // lookup below copies it into the contact without conversion.
        if (cache != nullptr)
            cache->Insert(ray.start, Normalized(ray.end - ray.start), Vector4f(normal.x, normal.y, normal.z, k.d), hit.contactID,
                          hit.secondID, voxelSize);
    }
    if (cache == nullptr)
        return;
    // Outside the exact window the cache answers from earlier queries.
    for (size_t i = first; i < count; ++i)
    {
        if (i >= exactBegin && i < exactEnd)
            continue;
        Vector3f p = b.position[i];
        Vector3f q = p - (b.velocity[i] + b.animatedVelocity[i]) * dt;
        if (local)
        {
            p = toWorld.MultiplyPoint3(p);
            q = toWorld.MultiplyPoint3(q);
        }
        contacts[i] = NoContact(false);
        Vector4f plane;
        int id = 0, second = -1;
        if (cache->Lookup(q, p - q, voxelSize, plane, id, second))
        {
            contacts[i].normal = Vector3f(plane.x, plane.y, plane.z);
            contacts[i].d = plane.w;
            // The shift leaves the lowest bit clear, so Update checks that this plane is really
            // crossed in the current step.
            contacts[i].idAndExact = id << 1;
            contacts[i].secondID = second;
        }
    }
}

// Appends hits whose rayIndex is a position in rays, not a particle index. If the physics module
// for the mode is absent, hits stays empty and no particle collides.
void CollisionModule::QueryWorld(const std::vector<ParticleCollisionRay>& rays, std::vector<ParticleRayHit>& hits) const
{
    // Main thread only: the jobs of colliding systems run there.
    if (collisionMode == 0)
    {
        if (const PhysXRaycast* query = GetPhysXRaycast())
            query->BatchIntersect(rays, hits, collidesWith.m_Bits, collidesWithDynamic, maxCollisionShapes, 0, interiorCollisions);
        return;
    }
    IPhysics2D* physics2D = GetIPhysics2D();
    if (physics2D == nullptr)
        return;
    std::vector<ParticleSegment2D> segments;
    segments.reserve(rays.size());
    // The ray's position goes in as the first member and is read back as firstWord below, which
    // ties each 2D hit to its ray.
    for (size_t i = 0; i < rays.size(); ++i)
        segments.push_back(ParticleSegment2D{uint32_t(i), rays[i].start, rays[i].end, rays[i].radius});
    std::vector<ParticleCollision2D> found;
    physics2D->CastParticleSegments(segments, found, collidesWith.m_Bits, maxCollisionShapes);
    hits.reserve(found.size());
    for (const ParticleCollision2D& f : found)
        hits.push_back(ParticleRayHit{f.firstWord, f.position, f.normal, f.colliderInstanceID, f.bodyInstanceID});
}

// Mirrors position and velocity at the plane through the point "at" and returns the energy loss,
// which the caller turns into age. The three draws are made in a fixed order for each bounce;
// changing their order or number changes the results for a given seed.
float CollisionModule::Bounce(ParticleBuffer& b, size_t i, const Vector3f& at, const Vector3f& n)
{
    const float bounceValue = bounce.Evaluate(0.0f, random.NextFloat());
    const float loss = energyLoss.Evaluate(0.0f, random.NextFloat());
    const float dampenValue = dampen.Evaluate(0.0f, random.NextFloat());
    // K scales the whole mirrored vector, L removes part of its normal component. With dampen 0,
    // bounce 0.5 and n = (0, 1, 0), a velocity of (1, -4, 0) is mirrored to (1, 4, 0) and ends as
    // (1, 2, 0).
    const float K = 1.0f - dampenValue, L = 1.0f - bounceValue;
    const Vector3f o = b.position[i] - at;
    const Vector3f w = (o - n * (2.0f * Dot(n, o))) * K;
    b.position[i] = at + w - n * (L * Dot(n, w));
    const Vector3f v = b.velocity[i] + b.animatedVelocity[i];
    const Vector3f u = (v - n * (2.0f * Dot(n, v))) * K;
    // The animated part is taken off again, so that the sum of both velocities, not the stored one
    // alone, has the bounced value.
    b.velocity[i] = u - n * (L * Dot(n, u)) - b.animatedVelocity[i];
    return loss;
}

// Finds and resolves the contacts of the particles from first on. Planes are handled in a single
// pass; the physics world needs all its rays gathered first, so contacts are found for the whole
// range and then resolved.
void CollisionModule::Update(const ParticleModuleContext& c, ParticleSystemRuntimeState& state, ParticleBuffer& b, size_t first, float dt,
                             ParticleCollisionSink& sink)
{
    b.SetUsesCollisionEvents(collisionMessages ? 1 : 0);
    size_t count = b.Count();
    if (first >= count)
        return;
    const bool world = type != 0;
    if (world && quality > 0 && cache == nullptr)
        cache = new ParticleCollisionCache();
    // Also drops the cache when the module is switched back to planes or to quality 0, so stale
    // entries do not return if it is switched on again.
    if (!(world && quality > 0) && cache != nullptr)
    {
        delete cache;
        cache = nullptr;
    }
    const uint64_t budget = state.raycastBudget > 0 ? uint64_t(state.raycastBudget) : 0;
    const uint64_t window = state.collisionWindowStart;
    // The exact window continues where the last step ended and restarts at first once it passes
    // the end. With 100 particles, first 0 and a budget of 40 each step, it covers 0-39, 40-79 and
    // 80-99; the stored start is then 120, so the next step begins at 0.
    const size_t n = window < count ? std::max(size_t(window), first) : first;
    if (!world)
    {
        // A particle's plane contact depends on its own position only, and a resolved particle
        // changes no other: each is found and resolved in one pass, with no contact array. A
        // killed particle's slot takes the last one, not yet resolved, and is examined again.
        state.collisionWindowStart = budget + n;
        state.raycastBudget = int64_t(budget);
        const float scale = 0.5f * radiusScale;
        const float minKill2 = minKillSpeed * minKillSpeed;
        // The planes in locals: the scan for the next touching particle then reads nothing the
        // resolution writes.
        Vector4f planes[kMaxPlanes];
        const size_t planeCount = std::min(state.collisionPlanes.size(), size_t(kMaxPlanes));
        std::copy_n(state.collisionPlanes.data(), planeCount, planes);
        bool found = false;
        size_t i = first;
        while (i < count)
        {
            // Fetched again in each pass of the outer loop, since the sink is handed the buffer in
            // between.
            const Vector3f* position = b.position.data();
            const float* size = b.size.data();
            // k == planeCount means that no plane is touched. Otherwise the first touching plane
            // in list order wins and the rest are ignored for this particle.
            size_t k = planeCount;
            for (; i < count; ++i)
            {
                const Vector3f p = position[i];
                const float D = size[i] * scale;
                for (k = 0; k < planeCount; ++k)
                    if (planes[k].x * p.x + planes[k].y * p.y + planes[k].z * p.z + planes[k].w <= D)
                        break;
                if (k < planeCount)
                    break;
            }
            if (i == count)
                break;
            found = true;
            const Vector3f p = position[i];
            const float D = size[i] * scale;
            const Vector3f normal(planes[k].x, planes[k].y, planes[k].z);
            const Vector3f v = b.velocity[i] + b.animatedVelocity[i];
            const float e = planes[k].w + Dot(normal, p);
            const float g = Dot(normal, v);
            // A velocity almost parallel to the plane would make the division by g below blow up,
            // so such a particle is left as it is.
            if (e > D || std::fabs(g) < kEpsilon)
            {
                ++i;
                continue;
            }
            // Moves along the velocity to where the distance equals the radius D. With D = 0.5, e
            // = 0.2 and g = -2 the factor is -0.15: going back by 0.15 of the velocity raises the
            // distance by 0.3 to 0.5.
            const float loss = Bounce(b, i, p + v * (-(e - D) / g), normal);
            sink.OnParticleCollided(b, i);
            // A loss of 1 costs the whole lifetime. At age 40, a loss of 0.5 leaves the particle
            // alive at 90, while 0.7 takes it to 110 and kills it.
            b.agePercent[i] += loss * 100.0f;
            const Vector3f total = b.velocity[i] + b.animatedVelocity[i];
            if (b.agePercent[i] > 100.0f || SqrMagnitude(total) < minKill2)
            {
                sink.KillCollidedParticle(b, count, i);
                continue;
            }
            ++i;
        }
        if (found)
            b.Resize(count);
        return;
    }

    dynamic_array<ParticleContact> contacts(kMemTempAlloc);
    contacts.resize_uninitialized(count);
    // Entries below first stay uninitialized; the loops below start at first and do not read them.
    for (size_t i = first; i < count; ++i)
        contacts[i] = NoContact(false);
    size_t queried = 0;
    bool found = false;
    if (!world)
    {
        const float scale = 0.5f * radiusScale;
        for (size_t i = first; i < count; ++i)
            for (const Vector4f& plane : state.collisionPlanes)
            {
                const Vector3f normal(plane.x, plane.y, plane.z);
                if (Dot(normal, b.position[i]) + plane.w <= b.size[i] * scale)
                {
                    contacts[i] = ParticleContact{normal, plane.w, 0, 0};
                    found = true;
                    break;
                }
            }
    }
    else if ((collisionMode == 0 && GetPhysXRaycast() != nullptr) || (collisionMode == 1 && GetIPhysics2D() != nullptr))
    {
        // The budget limits the rays only when a cache can answer for the rest. Without one, every
        // particle from first on gets a ray, whatever the budget.
        const size_t exactBegin = cache != nullptr ? n : first;
        const size_t exactEnd = cache != nullptr ? size_t(std::min<uint64_t>(count, n + budget)) : count;
        queried = exactEnd > exactBegin ? exactEnd - exactBegin : 0;
        FindWorldContacts(c, b, first, exactBegin, std::max(exactBegin, exactEnd), dt, contacts.data());
    }
    state.collisionWindowStart = budget + n;
    // Compared before subtracting, so more queries than budget give 0 and not an unsigned wrap.
    state.raycastBudget = queried >= budget ? 0 : int64_t(budget - queried);
    if (queried == 0 && !found)
        return;

    const bool events = collisionMessages;
    const float minKill2 = minKillSpeed * minKillSpeed;
    for (size_t i = first; i < count;)
    {
        const ParticleContact k = contacts[i];
        if (k.d == kNoContact)
        {
            ++i;
            continue;
        }
        const Vector3f p = b.position[i];
        const Vector3f v = b.velocity[i] + b.animatedVelocity[i];
        Vector3f at;
        if (world)
        {
            const Vector3f s = v * dt;
            const float H = Dot(k.normal, s);
            // H is the step's movement along the normal. Near zero the plane cannot be met at a
            // definite point; a particle moving away is skipped too, unless the contact is exact.
            if (std::fabs(H) < kEpsilon || (H >= 0.0f && !k.Exact()))
            {
                ++i;
                continue;
            }
            // The fraction of the step at which the centre reaches the plane. For the plane y = 0,
            // a start at height 3 and a step of -4, f = -3 / -4 = 0.75.
            const float f = -(k.d + Dot(k.normal, p - s)) / H;
            // A cached plane or one from an extended ray may lie behind or beyond this step. An
            // exact contact came from a ray over just this step and needs no such test.
            if (!k.Exact() && !(f >= 0.0f && f <= 1.0f))
            {
                ++i;
                continue;
            }
            // The small offset along the normal keeps the contact point slightly in front of the
            // surface.
            at = (p - s) + s * f + k.normal * 1e-5f;
        }
        else
        {
            const float D = b.size[i] * 0.5f * radiusScale;
            const float e = k.d + Dot(k.normal, p);
            const float g = Dot(k.normal, v);
            if (e > D || std::fabs(g) < kEpsilon)
            {
                ++i;
                continue;
            }
            at = p + v * (-(e - D) / g);
        }
        const float loss = Bounce(b, i, at, k.normal);
        sink.OnParticleCollided(b, i);
        b.agePercent[i] += loss * 100.0f;
        if (events && k.ContactID() != 0)
        {
            CollisionEventRecord e;
            // Events are recorded in world space, so a local system converts them here. The
            // velocity is the one from before the bounce, taken above.
            e.intersection = c.settings.moveWithTransform ? c.state.localToWorld.MultiplyPoint3(at) : at;
            e.normal = c.settings.moveWithTransform ? c.state.localToWorld.MultiplyVector3(k.normal) : k.normal;
            e.velocity = c.settings.moveWithTransform ? c.state.localToWorld.MultiplyVector3(v) : v;
            e.colliderInstanceID = k.ContactID();
            e.otherID = k.secondID;
            b.collisionEvents.Add(e);
        }
        const Vector3f total = b.velocity[i] + b.animatedVelocity[i];
        if (b.agePercent[i] > 100.0f || SqrMagnitude(total) < minKill2)
        {
            // The kill moves the last particle into slot i, so its contact must move too. This
            // comes first because the kill lowers count, and with it the index of the last entry.
            contacts[i] = contacts[count - 1];
            sink.KillCollidedParticle(b, count, i);
            continue;
        }
        ++i;
    }
    b.Resize(count);
    // Sorting waits until the loop has added its last event.
    if (events)
        b.collisionEvents.SortWriteBuffer();
}
