// The kit's cloth: a position-based (Verlet) particle solver. Each step runs the solver
// frequency's number of substeps; a substep integrates gravity and damping, then projects the
// fabric's phases (stretch, shear, bending), tethers, motion and separation constraints and
// collisions with spheres and capsules, in that order. Main thread or the scene's step task;
// never both at once (the scene's FetchResults orders them).
//
// Also the vehicle's sprung-mass solve, which is plain linear algebra.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <map>
#include <queue>
#include <utility>
#include <vector>

#include "Platform/PhysicsKit/PhysicsKit.h"

namespace PhysicsKit
{
namespace
{
// ---------------------------------------------------------------------------------------
// [SECTION] Small vector and pose helpers
// ---------------------------------------------------------------------------------------
Vec3 operator+(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec3 operator-(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3 operator*(Vec3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
float Dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec3 CrossV(Vec3 a, Vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
float Len(Vec3 a) { return std::sqrt(Dot(a, a)); }
bool FiniteV(Vec3 a) { return std::isfinite(a.x) && std::isfinite(a.y) && std::isfinite(a.z); }

// Works for unit quaternions only: with u the vector part and t = 2(u x v), the result is v + w t
// + u x t, which needs no matrix. For a quarter turn about z, q = (0, 0, 0.7071, 0.7071) and v =
// (1, 0, 0) give t = (0, 1.4142, 0), then (1, 0, 0) + (0, 1, 0) + (-1, 0, 0) = (0, 1, 0).
Vec3 Rotate(const Quat& q, Vec3 v)
{
    Vec3 u{q.x, q.y, q.z};
    Vec3 t = CrossV(u, v) * 2.0f;
    return v + t * q.w + CrossV(u, t);
}
// Equals the inverse rotation only while q has unit length; ToLocal relies on that to undo
// ToWorld.
Quat Conjugate(const Quat& q) { return {-q.x, -q.y, -q.z, q.w}; }
Vec3 ToLocal(const Pose& pose, Vec3 world) { return Rotate(Conjugate(pose.q), world - pose.p); }
Vec3 ToWorld(const Pose& pose, Vec3 local) { return Rotate(pose.q, local) + pose.p; }

// A pair of particle indices and the length to hold between them. Phases use it as a two-sided
// constraint, tethers as an upper limit.
struct Distance
{
    uint32_t a, b;
    float rest;
};

// ---------------------------------------------------------------------------------------
// [SECTION] Fabric
// ---------------------------------------------------------------------------------------
class KitClothFabric final : public ClothFabric
{
public:
    // The count starts at 1 for whoever created the fabric, and each cloth adds one in its
    // constructor and gives it back in its destructor. The creator may therefore release the
    // fabric while cloths still use it; the last holder deletes it.
    void Release() override
    {
        if (--m_References == 0)
            delete this;
    }
    void AddReference() { ++m_References; }
    uint32_t GetParticleCount() const override { return m_ParticleCount; }
    uint32_t GetConstraintCount(ClothPhaseType type) const override
    {
        // The invalid and count values of the enum are not indices into m_Phases, so they answer 0
        // instead of reading outside the array.
        return (type > kClothPhaseInvalid && type < kClothPhaseCount) ? (uint32_t)m_Phases[type].size() : 0;
    }
    uint32_t GetTetherCount() const override { return (uint32_t)m_Tethers.size(); }

    uint32_t m_ParticleCount = 0;
    std::vector<Distance> m_Phases[kClothPhaseCount];
    std::vector<Distance> m_Tethers; // a: the free particle, b: its anchor
    int m_References = 1;
};

// Gives each free particle at most one tether, to its nearest fixed particle. Nearest means
// straight-line distance, or with geodesic the shortest way along the mesh edges, which stays
// correct where the rest shape folds back on itself.
void BuildTethers(KitClothFabric& fabric, const std::vector<ClothParticle>& p, const std::vector<std::pair<uint32_t, uint32_t>>& edges,
                  bool geodesic)
{
    size_t n = p.size();
    std::vector<uint32_t> fixed;
    for (uint32_t i = 0; i < n; ++i)
        if (p[i].invWeight == 0)
            fixed.push_back(i);
    // A cloth with no fixed particle has nothing to hang from, so it gets no tethers.
    if (fixed.empty())
        return;
    if (!geodesic)
    {
        for (uint32_t i = 0; i < n; ++i)
        {
            if (p[i].invWeight == 0)
                continue;
            uint32_t best = fixed[0];
            float bestLen = FLT_MAX;
            // The comparison is strict, so of two equally near anchors the one with the lower
            // index wins.
            for (uint32_t f : fixed)
                if (float l = Len(p[i].pos - p[f].pos); l < bestLen)
                {
                    bestLen = l;
                    best = f;
                }
            fabric.m_Tethers.push_back({i, best, bestLen});
        }
        return;
    }
    // Multi-source shortest paths along the edges from every fixed particle.
    std::vector<std::vector<std::pair<uint32_t, float>>> adjacent(n);
    for (auto [a, b] : edges)
    {
        float l = Len(p[a].pos - p[b].pos);
        // Edges come in once each, so both directions are stored to let the search cross them
        // either way.
        adjacent[a].push_back({b, l});
        adjacent[b].push_back({a, l});
    }
    std::vector<float> dist(n, FLT_MAX);
    std::vector<uint32_t> source(n, 0);
    using Item = std::pair<float, uint32_t>;
    // std::greater turns the queue into a min-heap, so the particle with the shortest known path
    // is taken first.
    std::priority_queue<Item, std::vector<Item>, std::greater<Item>> queue;
    for (uint32_t f : fixed)
    {
        dist[f] = 0;
        source[f] = f;
        queue.push({0.0f, f});
    }
    while (!queue.empty())
    {
        auto [d, v] = queue.top();
        queue.pop();
        // The queue cannot lower an entry already in it, so a better path is pushed as a second
        // entry. If a particle was queued at 5 and then at 3, the 3 is handled first and the 5 is
        // recognised here as stale.
        if (d > dist[v])
            continue;
        for (auto [w, l] : adjacent[v])
            if (d + l < dist[w])
            {
                dist[w] = d + l;
                // The anchor is passed on along the path, so each reached particle knows which
                // fixed particle its distance is measured from.
                source[w] = source[v];
                queue.push({dist[w], w});
            }
    }
    // Particles in a piece of mesh not joined to a fixed particle keep FLT_MAX and get no tether.
    for (uint32_t i = 0; i < n; ++i)
        if (p[i].invWeight != 0 && dist[i] != FLT_MAX)
            fabric.m_Tethers.push_back({i, source[i], dist[i]});
}

// ---------------------------------------------------------------------------------------
// [SECTION] Cloth
// ---------------------------------------------------------------------------------------
class KitCloth final : public Cloth
{
public:
    // The particles array must hold at least as many entries as the fabric has particles. Previous
    // positions start equal to the current ones, so the cloth begins at rest, and m_Stiffness must
    // be filled here because it has no initialiser of its own.
    KitCloth(const Pose& pose, KitClothFabric& fabric, const ClothParticle* particles, uint32_t flags)
        : m_Fabric(&fabric), m_Pose(pose), m_Target(pose), m_Flags(flags)
    {
        fabric.AddReference();
        m_Current.assign(particles, particles + fabric.GetParticleCount());
        m_Previous = m_Current;
        for (float& s : m_Stiffness)
            s = 1;
    }
    ~KitCloth() override { m_Fabric->Release(); }

    void Release() override
    {
        // The cloth leaves its scene before it is deleted; otherwise the scene would be left with
        // a pointer to freed memory.
        if (m_Scene)
            m_Scene->RemoveActor(*this, false);
        delete this;
    }
    Scene* GetScene() const override { return m_Scene; }
    void SetSceneInternal(Scene* scene) { m_Scene = scene; }

    uint32_t GetParticleCount() const override { return (uint32_t)m_Current.size(); }
    // Either array may be null, but one that is given must hold GetParticleCount entries. Passing
    // only current also overwrites the previous positions, which sets the velocity to zero;
    // passing only previous changes the velocity and leaves the positions alone.
    void SetParticles(const ClothParticle* current, const ClothParticle* previous) override
    {
        if (current)
            m_Current.assign(current, current + m_Current.size());
        if (previous)
            m_Previous.assign(previous, previous + m_Previous.size());
        else if (current)
            m_Previous = m_Current;
        m_SleepCounter = 0;
    }
    // Hands out pointers straight into the solver's arrays, so writes take effect without a copy
    // back. The cloth must not be stepped while the caller is using them.
    ClothParticleData* LockParticleData() override
    {
        m_Lock.particles = m_Current.data();
        m_Lock.previousParticles = m_Previous.data();
        return &m_Lock;
    }
    void UnlockParticleData() override { m_Lock = ClothParticleData(); }
    void SetTargetPose(const Pose& pose) override
    {
        // The comparison is exact, so even a tiny change of the target wakes a sleeping cloth,
        // while setting the same pose every frame lets it go on sleeping.
        if (Len(pose.p - m_Target.p) > 0 || pose.q.x != m_Target.q.x || pose.q.y != m_Target.q.y || pose.q.z != m_Target.q.z ||
            pose.q.w != m_Target.q.w)
            m_SleepCounter = 0;
        m_Target = pose;
    }
    // A teleport: start and target become the same, so the next Step sees no movement of the frame
    // and gives the particles no lag. Their local positions are untouched and travel with the
    // pose.
    void SetGlobalPose(const Pose& pose) override
    {
        m_Pose = pose;
        m_Target = pose;
    }
    Pose GetGlobalPose() const override { return m_Pose; }
    // Velocity is the difference between the two arrays, so making them equal stops the cloth
    // where it is.
    void ClearInterpolation() override { m_Previous = m_Current; }

    void SetMotionConstraints(const ClothSphere* c) override { SetSpheres(m_Motion, c); }
    uint32_t GetMotionConstraintCount() const override { return (uint32_t)m_Motion.size(); }
    const ClothSphere* GetMotionConstraints() const override { return m_Motion.empty() ? nullptr : m_Motion.data(); }
    void SetSeparationConstraints(const ClothSphere* c) override { SetSpheres(m_Separation, c); }
    uint32_t GetSeparationConstraintCount() const override { return (uint32_t)m_Separation.size(); }
    const ClothSphere* GetSeparationConstraints() const override { return m_Separation.empty() ? nullptr : m_Separation.data(); }
    void SetCollisionSpheres(const ClothSphere* spheres, uint32_t count) override
    {
        // A null pointer gives an empty list whatever count says.
        m_Spheres.assign(spheres, spheres + (spheres ? count : 0));
        // Capsules that name a sphere no longer there are dropped.
        m_Capsules.erase(std::remove_if(m_Capsules.begin(), m_Capsules.end(),
                                        [&](auto c) { return c.first >= m_Spheres.size() || c.second >= m_Spheres.size(); }),
                         m_Capsules.end());
    }
    uint32_t GetCollisionSphereCount() const override { return (uint32_t)m_Spheres.size(); }
    bool AddCollisionCapsule(uint32_t first, uint32_t second) override
    {
        // Capsules are stored as sphere indices, so the spheres must be set first. A capsule from
        // a sphere to itself is refused.
        if (first >= m_Spheres.size() || second >= m_Spheres.size() || first == second)
            return false;
        m_Capsules.push_back({first, second});
        return true;
    }
    uint32_t GetCollisionCapsuleCount() const override { return (uint32_t)m_Capsules.size(); }
    void SetVirtualParticles(uint32_t count, const uint32_t* indices, uint32_t weightCount, const Vec3* weights) override
    {
        m_Virtual.clear();
        // The weights are replaced before the indices are read because the fourth index of each
        // entry is checked against the new weight count.
        m_Weights.assign(weights, weights + (weights ? weightCount : 0));
        if (!indices)
            return;
        for (uint32_t i = 0; i < count; ++i)
        {
            // Four indices make one virtual particle: three real particles and an entry in the
            // weight table. Entries with an index out of range are skipped, so
            // GetVirtualParticleCount may be lower than the count passed in.
            const uint32_t* v = indices + i * 4;
            if (v[0] < m_Current.size() && v[1] < m_Current.size() && v[2] < m_Current.size() && v[3] < m_Weights.size())
                m_Virtual.push_back({v[0], v[1], v[2], v[3]});
        }
    }
    uint32_t GetVirtualParticleCount() const override { return (uint32_t)m_Virtual.size(); }
    void SetStretchConfig(ClothPhaseType type, float stiffness) override
    {
        if (type > kClothPhaseInvalid && type < kClothPhaseCount)
            m_Stiffness[type] = std::clamp(stiffness, 0.0f, 1.0f);
    }
    float GetStretchConfig(ClothPhaseType type) const override
    {
        return (type > kClothPhaseInvalid && type < kClothPhaseCount) ? m_Stiffness[type] : 0;
    }
    void SetTetherConfig(float scale) override { m_TetherScale = std::max(0.0f, scale); }
    void SetDampingCoefficient(const Vec3& d) override
    {
        m_Damping = {std::clamp(d.x, 0.0f, 1.0f), std::clamp(d.y, 0.0f, 1.0f), std::clamp(d.z, 0.0f, 1.0f)};
    }
    void SetFrictionCoefficient(float f) override { m_Friction = std::clamp(f, 0.0f, 1.0f); }
    void SetCollisionMassScale(float s) override { m_CollisionMassScale = std::max(0.0f, s); }
    void SetInertiaScale(float s) override { m_InertiaScale = std::clamp(s, 0.0f, 1.0f); }
    // The floor of 1 keeps zero or negative frequencies out of the substep count.
    void SetSolverFrequency(float f) override { m_Frequency = std::max(1.0f, f); }
    float GetSolverFrequency() const override { return m_Frequency; }
    void SetSleepLinearVelocity(float t) override { m_SleepVelocity = std::max(0.0f, t); }
    bool IsSleeping() const override { return m_SleepCounter >= kStepsToSleep; }
    void SetClothFlag(ClothFlags flag, bool on) override { m_Flags = on ? (m_Flags | flag) : (m_Flags & ~(uint32_t)flag); }
    uint32_t GetClothFlags() const override { return m_Flags; }
    void SetActorFlag(ClothActorFlags flag, bool on) override
    {
        m_ActorFlags = on ? (m_ActorFlags | flag) : (m_ActorFlags & ~(uint32_t)flag);
    }
    uint32_t GetActorFlags() const override { return m_ActorFlags; }

    Bounds GetWorldBounds(float inflation) const override
    {
        Bounds b;
        if (m_Current.empty())
        {
            b.minimum = b.maximum = m_Pose.p;
            return b;
        }
        b.minimum = {FLT_MAX, FLT_MAX, FLT_MAX};
        b.maximum = {-FLT_MAX, -FLT_MAX, -FLT_MAX};
        for (const ClothParticle& p : m_Current)
        {
            Vec3 w = ToWorld(m_Pose, p.pos);
            b.minimum = {std::min(b.minimum.x, w.x), std::min(b.minimum.y, w.y), std::min(b.minimum.z, w.z)};
            b.maximum = {std::max(b.maximum.x, w.x), std::max(b.maximum.y, w.y), std::max(b.maximum.z, w.z)};
        }
        // Inflation is a factor on the size about the centre, not a distance. With 1.2, a side of
        // 10 grows by 10 * 0.2 * 0.5 = 1 at each end and becomes 12; 1 leaves the box as it is.
        Vec3 grow = (b.maximum - b.minimum) * ((inflation - 1) * 0.5f);
        b.minimum = b.minimum - grow;
        b.maximum = b.maximum + grow;
        return b;
    }

    void Step(float dt, const Vec3& gravity) override;

private:
    // Number of Step calls in a row that must end below the sleep velocity before the cloth counts
    // as asleep.
    static const int kStepsToSleep = 10;
    struct VirtualParticle
    {
        uint32_t a, b, c, weight;
    };

    void SetSpheres(std::vector<ClothSphere>& into, const ClothSphere* from)
    {
        // The array has no count of its own: it must hold one sphere per particle, in particle
        // order, since Substep pairs entry i with particle i. Null removes the constraints, and
        // either way the cloth wakes.
        if (from)
            into.assign(from, from + m_Current.size());
        else
            into.clear();
        m_SleepCounter = 0;
    }
    void Substep(float h, const Vec3& gravity, Vec3 frameShift);
    void SolveDistances(const std::vector<Distance>& constraints, float stiffness);
    // Pushes a point out of every sphere and capsule; returns the push (zero when none).
    Vec3 Collide(Vec3 x) const;

    KitClothFabric* m_Fabric;
    Scene* m_Scene = nullptr;
    // m_Pose is the frame the particle positions are expressed in at this moment; m_Target is
    // where Step will have brought it by its end.
    Pose m_Pose, m_Target;
    // Both are in the cloth's local frame. m_Previous holds the positions one substep back, and no
    // velocity is stored anywhere: moving a particle in one array without the other changes its
    // speed.
    std::vector<ClothParticle> m_Current, m_Previous;
    ClothParticleData m_Lock;
    std::vector<ClothSphere> m_Motion, m_Separation, m_Spheres;
    std::vector<std::pair<uint32_t, uint32_t>> m_Capsules;
    std::vector<VirtualParticle> m_Virtual;
    std::vector<Vec3> m_Weights;
    float m_Stiffness[kClothPhaseCount];
    float m_TetherScale = 0;
    Vec3 m_Damping{0, 0, 0};
    float m_Friction = 0;
    float m_CollisionMassScale = 0;
    float m_InertiaScale = 1;
    float m_Frequency = 60;
    float m_SleepVelocity = 0;
    int m_SleepCounter = 0;
    uint32_t m_Flags;
    uint32_t m_ActorFlags = 0;
};

// Splits dt into equal substeps, moves the frame and the particles through them, and then decides
// whether the cloth has come to rest.
void KitCloth::Step(float dt, const Vec3& gravity)
{
    // Written as a negation so that a NaN dt is turned away along with zero and negative ones.
    if (!(dt > 0) || m_Current.empty())
        return;
    if (IsSleeping())
    {
        // A sleeping cloth is not solved, but its pose still ends at the target.
        m_Pose = m_Target;
        return;
    }
    // Rounding up means a substep is never longer than the solver frequency asks for, unless the
    // cap of 1000 applies. At 60 Hz a dt of 0.02 gives ceil(1.2) = 2 substeps of 0.01 s.
    int substeps = (int)std::clamp(std::ceil(m_Frequency * dt), 1.0f, 1000.0f);
    float h = dt / (float)substeps;
    Pose start = m_Pose;
    // Particles live in local space, so world gravity is turned into it. One rotation serves the
    // whole step because each substep already uses the target's rotation.
    Vec3 localGravity = (m_ActorFlags & kActorDisableGravity) ? Vec3{} : Rotate(Conjugate(m_Target.q), gravity);
    float maxSpeed = 0;
    for (int s = 1; s <= substeps; ++s)
    {
        // The frame moves towards the target in equal parts; free particles keep the share of
        // that move the inertia scale gives them (they lag behind it).
        Pose next = m_Target;
        float t = (float)s / (float)substeps;
        // Measured from the pose at the start of the step, not from m_Pose, which moves on with
        // each substep. Only the position is blended; the rotation is the target's from the first
        // substep.
        next.p = start.p + (m_Target.p - start.p) * t;
        // The old origin seen from the new frame. If the frame moves 0.1 along its x axis this is
        // (-0.1, 0, 0), and with an inertia scale of 1 free particles stay put in the world; with
        // 0 they are carried along rigidly. It must be worked out before m_Pose is overwritten.
        Vec3 shift = ToLocal(next, ToWorld(m_Pose, Vec3{})) * m_InertiaScale;
        m_Pose = next;
        Substep(h, localGravity, shift);
    }
    // Removes the rounding error left by the blend, so the pose equals the target exactly.
    m_Pose = m_Target;
    for (size_t i = 0; i < m_Current.size(); ++i)
        maxSpeed = std::max(maxSpeed, Len(m_Current[i].pos - m_Previous[i].pos) / h);
    // A threshold of 0 turns sleeping off. A single faster step starts the count again from zero.
    if (m_SleepVelocity > 0 && maxSpeed < m_SleepVelocity)
        ++m_SleepCounter;
    else
        m_SleepCounter = 0;
}

void KitCloth::Substep(float h, const Vec3& gravity, Vec3 frameShift)
{
    // Damping coefficients are per 1/60 s, as tuned for 60 Hz solvers.
    float e = h * 60.0f;
    // Raising to the power h * 60 makes damping independent of the substep length. With a
    // coefficient of 0.19 at 120 Hz each substep keeps 0.81^0.5 = 0.9 of the velocity, and two of
    // them keep 0.81, the same as one substep at 60 Hz.
    Vec3 keep{std::pow(1 - m_Damping.x, e), std::pow(1 - m_Damping.y, e), std::pow(1 - m_Damping.z, e)};
    for (size_t i = 0; i < m_Current.size(); ++i)
    {
        ClothParticle& x = m_Current[i];
        ClothParticle& p = m_Previous[i];
        if (x.invWeight == 0)
        {
            // Fixed particles are not integrated. Copying the position gives them zero velocity,
            // so they neither count towards the sleep test nor shoot off if they are freed later.
            p = x;
            continue;
        }
        // Both positions get the same shift, so the particle moves in the frame without gaining
        // velocity from it.
        x.pos = x.pos + frameShift;
        p.pos = p.pos + frameShift;
        Vec3 v = x.pos - p.pos;
        v = {v.x * keep.x, v.y * keep.y, v.z * keep.z};
        // The old position has to be saved before x.pos advances. The constraints below then move
        // only x.pos, and each correction thereby becomes part of the velocity of the next
        // substep.
        p.pos = x.pos;
        x.pos = x.pos + v + gravity * (h * h);
    }
    for (int type = kClothPhaseVertical; type < kClothPhaseCount; ++type)
        SolveDistances(m_Fabric->m_Phases[type], m_Stiffness[type]);
    if (m_TetherScale > 0)
        for (const Distance& d : m_Fabric->m_Tethers)
        {
            // A tether works like a rope: it pulls in a particle that is too far out and does
            // nothing when slack. With a rest length of 2 and a scale of 1.1 the limit is 2.2, so
            // a particle at 2.5 is brought to 2.2. Only end a moves, since BuildTethers makes b a
            // fixed particle.
            Vec3 delta = m_Current[d.a].pos - m_Current[d.b].pos;
            float l = Len(delta), limit = d.rest * m_TetherScale;
            if (l > limit && l > 0)
                m_Current[d.a].pos = m_Current[d.b].pos + delta * (limit / l);
        }
    for (size_t i = 0; i < m_Motion.size(); ++i)
    {
        ClothParticle& x = m_Current[i];
        if (x.invWeight == 0)
            continue;
        const ClothSphere& c = m_Motion[i];
        Vec3 delta = x.pos - c.pos;
        // A negative radius counts as 0, which pins the particle to the centre of its sphere.
        float l = Len(delta), r = std::max(0.0f, c.radius);
        if (l > r)
            x.pos = l > 0 ? c.pos + delta * (r / l) : c.pos;
    }
    for (size_t i = 0; i < m_Separation.size(); ++i)
    {
        ClothParticle& x = m_Current[i];
        if (x.invWeight == 0)
            continue;
        const ClothSphere& c = m_Separation[i];
        Vec3 delta = x.pos - c.pos;
        float l = Len(delta);
        // The opposite of a motion constraint: the particle is kept outside its sphere. One
        // exactly at the centre has no direction to leave in and stays there. This runs after the
        // motion constraints, so where the two conflict this one wins.
        if (l < c.radius && l > 0)
            x.pos = c.pos + delta * (c.radius / l);
    }
    // Capsules refer to spheres, so without spheres neither real nor virtual particles can touch
    // anything.
    if (m_Spheres.empty())
        return;
    for (size_t i = 0; i < m_Current.size(); ++i)
    {
        ClothParticle& x = m_Current[i];
        if (x.invWeight == 0)
            continue;
        Vec3 push = Collide(x.pos);
        if (Dot(push, push) == 0)
            continue;
        x.pos = x.pos + push;
        // Friction takes away part of the motion along the surface.
        Vec3 n = push * (1.0f / Len(push));
        Vec3 v = x.pos - m_Previous[i].pos;
        Vec3 tangential = v - n * Dot(v, n);
        // Moving the previous position towards the current one shortens the implied velocity along
        // the surface and leaves the part along the normal. With a friction of 0.25 and a slide of
        // 0.04, it moves by 0.01 and a slide of 0.03 remains.
        m_Previous[i].pos = m_Previous[i].pos + tangential * m_Friction;
    }
    // Virtual particles are points on a triangle that catch collisions between its corners. They
    // are recomputed from the corners each time and have no state of their own, and they come
    // after the real particles so that they see the corners already pushed out.
    for (const VirtualParticle& vp : m_Virtual)
    {
        Vec3 w = m_Weights[vp.weight];
        ClothParticle* p[3] = {&m_Current[vp.a], &m_Current[vp.b], &m_Current[vp.c]};
        Vec3 x = p[0]->pos * w.x + p[1]->pos * w.y + p[2]->pos * w.z;
        Vec3 push = Collide(x);
        // With weights (0.5, 0.5, 0) norm is 0.5, so the first two corners each move by the full
        // push and the point moves by 0.5 + 0.5 = 1 push. A fixed corner does not move, and the
        // point then falls short by that corner's share.
        float norm = w.x * w.x + w.y * w.y + w.z * w.z;
        if (Dot(push, push) == 0 || norm <= 0)
            continue;
        // Spread the push so that the weighted point moves by it.
        float weights[3] = {w.x, w.y, w.z};
        for (int k = 0; k < 3; ++k)
            if (p[k]->invWeight != 0)
                p[k]->pos = p[k]->pos + push * (weights[k] / norm);
    }
}

// Goes through the constraints one at a time, each seeing the positions the earlier ones left, so
// their order affects the result. Stiffness is the share of the error removed in one pass, and
// there is one pass per substep.
void KitCloth::SolveDistances(const std::vector<Distance>& constraints, float stiffness)
{
    if (stiffness <= 0)
        return;
    for (const Distance& d : constraints)
    {
        ClothParticle& a = m_Current[d.a];
        ClothParticle& b = m_Current[d.b];
        float w = a.invWeight + b.invWeight;
        // Two fixed ends cannot be moved, and dividing by w would fail.
        if (w <= 0)
            continue;
        Vec3 delta = b.pos - a.pos;
        float l = Len(delta);
        if (l <= 0)
            continue;
        // The error is shared in proportion to inverse weight. With a rest length of 1, a length
        // of 1.2, stiffness 1 and both inverse weights 1, each end moves 0.1; if b is fixed, a
        // moves the whole 0.2.
        Vec3 correction = delta * (stiffness * (l - d.rest) / (l * w));
        a.pos = a.pos + correction * a.invWeight;
        b.pos = b.pos - correction * b.invWeight;
    }
}

// x is a private copy that moves with each push, so later shapes are tested against the corrected
// point and the total is the sum of the pushes. Leaving a later shape can bring the point back
// into an earlier one, as there is only one pass.
Vec3 KitCloth::Collide(Vec3 x) const
{
    Vec3 total{};
    for (const ClothSphere& s : m_Spheres)
    {
        Vec3 d = x - s.pos;
        float l = Len(d);
        // A point exactly at the centre has no direction to be pushed in and is left alone.
        if (l < s.radius && l > 0)
        {
            Vec3 push = d * ((s.radius - l) / l);
            x = x + push;
            total = total + push;
        }
    }
    for (auto [i, j] : m_Capsules)
    {
        const ClothSphere& a = m_Spheres[i];
        const ClothSphere& b = m_Spheres[j];
        Vec3 axis = b.pos - a.pos;
        float len2 = Dot(axis, axis);
        // Finds the nearest point on the axis and clamps it to the segment, so beyond the ends the
        // capsule acts as its end sphere. If both centres coincide, t is 0 and the first sphere is
        // used.
        float t = len2 > 0 ? std::clamp(Dot(x - a.pos, axis) / len2, 0.0f, 1.0f) : 0;
        Vec3 c = a.pos + axis * t;
        // The radius runs linearly between the ends: from 1 to 0.5, halfway along, it is 0.75.
        float r = a.radius + (b.radius - a.radius) * t;
        Vec3 d = x - c;
        float l = Len(d);
        if (l < r && l > 0)
        {
            Vec3 push = d * ((r - l) / l);
            x = x + push;
            total = total + push;
        }
    }
    return total;
}
}

// Turns a triangle mesh into constraints, taking the given positions as the rest shape. The result
// holds one reference that belongs to the caller; invalid input gives null.
ClothFabric* CreateClothFabric(const ClothMeshDesc& desc, const Vec3& gravityDirection, bool geodesicTethers)
{
    if (!desc.points || desc.pointCount == 0 || (desc.triangleCount > 0 && !desc.triangles))
        return nullptr;
    std::vector<ClothParticle> p(desc.points, desc.points + desc.pointCount);
    // All input is checked before the fabric is allocated, so these early returns have nothing to
    // free. A single non-finite position would spread through the constraints to its neighbours.
    for (const ClothParticle& q : p)
        if (!FiniteV(q.pos) || !std::isfinite(q.invWeight) || q.invWeight < 0)
            return nullptr;
    for (uint32_t i = 0; i < desc.triangleCount * 3; ++i)
        if (desc.triangles[i] >= desc.pointCount)
            return nullptr;
    auto* fabric = new KitClothFabric();
    fabric->m_ParticleCount = desc.pointCount;
    float gl = Len(gravityDirection);
    // A zero gravity direction falls back to negative y, so edges can still be sorted into phases.
    Vec3 down = gl > 0 ? gravityDirection * (1.0f / gl) : Vec3{0, -1, 0};
    // Unique edges with the triangles beside them; the far corners of two triangles on one edge
    // make a bending constraint.
    std::map<std::pair<uint32_t, uint32_t>, std::vector<uint32_t>> edges;
    for (uint32_t t = 0; t < desc.triangleCount; ++t)
    {
        const uint16_t* v = desc.triangles + t * 3;
        for (int k = 0; k < 3; ++k)
        {
            uint32_t a = v[k], b = v[(k + 1) % 3], far = v[(k + 2) % 3];
            // A triangle that names the same corner twice has no edge there.
            if (a == b)
                continue;
            // Ordering the two ends gives both triangles on an edge the same key, whichever way
            // round each of them lists it.
            edges[{std::min(a, b), std::max(a, b)}].push_back(far);
        }
    }
    std::vector<std::pair<uint32_t, uint32_t>> edgeList;
    for (auto& [key, fars] : edges)
    {
        auto [a, b] = key;
        edgeList.push_back(key);
        Vec3 d = p[b].pos - p[a].pos;
        float l = Len(d);
        // The absolute value makes the direction of the edge irrelevant. With gravity along -y, an
        // edge (3, 4, 0) gives 4 / 5 = 0.8, which lies between the limits and goes to shearing. An
        // edge of zero length counts as horizontal.
        float c = l > 0 ? std::fabs(Dot(d, down)) / l : 0;
        // Within 22.5 degrees of gravity: vertical; within 22.5 degrees of square to it: horizontal;
        // in between: shearing.
        ClothPhaseType type = c > 0.9239f ? kClothPhaseVertical : (c < 0.3827f ? kClothPhaseHorizontal : kClothPhaseShearing);
        fabric->m_Phases[type].push_back({a, b, l});
        // A border edge has one far corner and gives no bending constraint, an inner edge gives
        // one, and an edge shared by three triangles with different far corners gives three.
        for (size_t i = 0; i < fars.size(); ++i)
            for (size_t j = i + 1; j < fars.size(); ++j)
                if (fars[i] != fars[j])
                    fabric->m_Phases[kClothPhaseBending].push_back({fars[i], fars[j], Len(p[fars[i]].pos - p[fars[j]].pos)});
    }
    BuildTethers(*fabric, p, edgeList, geodesicTethers);
    return fabric;
}

// The fabric must come from CreateClothFabric, since the cast is unchecked, and particles must
// hold as many entries as it has. The cloth takes its own reference to the fabric.
Cloth* CreateCloth(const Pose& pose, ClothFabric& fabric, const ClothParticle* particles, uint32_t clothFlags)
{
    if (!particles)
        return nullptr;
    return new KitCloth(pose, static_cast<KitClothFabric&>(fabric), particles, clothFlags);
}

void SetClothScene(Cloth& cloth, Scene* scene) { static_cast<KitCloth&>(cloth).SetSceneInternal(scene); }

// Shares the total mass among the wheels so that they balance about the centre of mass. Returns
// false and leaves out untouched when the arguments are out of range.
bool ComputeSprungMasses(uint32_t count, const Vec3* wheels, const Vec3& centreOfMass, float totalMass, uint32_t gravityAxis,
                         float* out)
{
    if (count == 0 || count > 20 || !wheels || !out || gravityAxis > 2)
        return false;
    // Coordinates across the gravity axis, relative to the centre of mass.
    int u = gravityAxis == 0 ? 1 : 0, v = gravityAxis == 2 ? 1 : 2;
    auto coord = [](const Vec3& p, int axis) { return axis == 0 ? p.x : (axis == 1 ? p.y : p.z); };
    std::vector<double> a(count), b(count);
    for (uint32_t i = 0; i < count; ++i)
    {
        a[i] = coord(wheels[i], u) - coord(centreOfMass, u);
        b[i] = coord(wheels[i], v) - coord(centreOfMass, v);
    }
    // Least-norm masses m with sum m = M, sum m a = 0, sum m b = 0. The three rows are made
    // orthogonal first (Gram-Schmidt, right-hand side along); a row that adds nothing (one wheel,
    // or all wheels on one line) drops out. Then m = sum r c / |r|^2.
    std::vector<std::vector<double>> rows = {std::vector<double>(count, 1.0), a, b};
    std::vector<double> rhs = {totalMass, 0, 0};
    std::vector<std::vector<double>> kept;
    std::vector<double> keptRhs;
    auto dot = [count](const std::vector<double>& x, const std::vector<double>& y) {
        double d = 0;
        for (uint32_t k = 0; k < count; ++k)
            d += x[k] * y[k];
        return d;
    };
    for (size_t i = 0; i < rows.size(); ++i)
    {
        std::vector<double> r = rows[i];
        double c = rhs[i];
        double scale = dot(r, r);
        for (size_t j = 0; j < kept.size(); ++j)
        {
            // Takes away the part of the row that lies along a row already kept. The right-hand
            // side gets the same subtraction below, or the equation would no longer be the same
            // one.
            double f = dot(r, kept[j]) / dot(kept[j], kept[j]);
            for (uint32_t k = 0; k < count; ++k)
                r[k] -= f * kept[j][k];
            c -= f * keptRhs[j];
        }
        // The limit grows with the row's original size, so rounding leftovers of a dependent row
        // are not taken for a real one and then divided by. A dropped condition is not enforced: a
        // single wheel carries the full mass wherever it stands.
        if (dot(r, r) <= 1e-12 * std::max(1.0, scale))
            continue;
        kept.push_back(r);
        keptRhs.push_back(c);
    }
    for (uint32_t k = 0; k < count; ++k)
    {
        double m = 0;
        // Two wheels at -1 and 3 on one axis with a mass of 1000 keep the rows (1, 1) with 1000
        // and (-2, 2) with -1000. The masses are 500 + 250 = 750 and 500 - 250 = 250, and 750 * -1
        // + 250 * 3 = 0 as required.
        for (size_t j = 0; j < kept.size(); ++j)
            m += kept[j][k] * keptRhs[j] / dot(kept[j], kept[j]);
        out[k] = (float)m;
    }
    return true;
}
}
