// Sub-emitters (birth, collision, death), collision with planes and with the 2D world, and the
// particle memory limit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "Runtime/Core/Jobs/JobScheduler.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Objects/Transform.h"
#include "Runtime/Particles/Tests/ParticleTestSupport.h"
#include "Runtime/Physics2D/Physics2DManager.h"

namespace
{
class SubEmitterTest : public ParticleTest
{
protected:
    // Runs one whole frame through the same begin and end hooks for all systems, unlike Simulate,
    // which is called on one system. The step has to be set before BeginUpdateAll so that the
    // update uses dt and not real time.
    static void Frame(float dt)
    {
        ParticleSystem::SetDeltaTimeOverrideForTests(dt);
        ParticleSystem::BeginUpdateAll();
        ParticleSystem::EndUpdateAll();
    }

    // A world-space system that emits nothing by itself.
    ParticleSystem* MakeQuietSystem(const char* name)
    {
        ParticleSystem* ps = MakeSystem(name);
        // In world space the buffer's positions can be compared directly with the coordinates the
        // tests pass in.
        ps->GetSettings().moveWithTransform = false;
        ps->GetShapeModule().enabled = false;
        // With no rate and no start speed, particles come only from what a test emits or triggers,
        // and they move only as it says.
        ps->GetEmissionModule().rate.SetScalar(0.0f);
        ps->GetInitialModule().startSpeed.SetScalar(0.0f);
        // High enough that the particle maximum doesn't cut into the counts the tests expect.
        ps->GetInitialModule().maxNumParticles = 100000;
        return ps;
    }

    // A sub-system that answers each trigger with a burst at time 0 (or a rate only).
    ParticleSystem* MakeBurstSystem(const char* name, int burst, float rate = 0.0f)
    {
        ParticleSystem* ps = MakeQuietSystem(name);
        EmissionModule& e = ps->GetEmissionModule();
        e.rate.SetScalar(rate);
        // A burst of 0 leaves no burst in use, so the system answers a trigger with its rate
        // alone.
        e.m_BurstCount = burst > 0 ? 1 : 0;
        e.time[0] = 0.0f;
        // Equal minimum and maximum leave no random choice, so each trigger yields exactly this
        // many particles. The cast limits the burst to 65535.
        e.cnt[0] = e.cntmax[0] = uint16_t(burst);
        return ps;
    }

    // Hands particles to the system directly, with no emission module involved. Remaining lifetime
    // equals start lifetime, so they begin at age zero, and a count above 1 makes particles with
    // the same position and velocity.
    static void EmitOne(ParticleSystem* ps, const Vector3f& position, const Vector3f& velocity, float lifetime = 10.0f, int count = 1)
    {
        EmitParams p;
        p.particle.position = position;
        p.particle.velocity = velocity;
        p.particle.size = 0.0f;
        p.particle.startLifetime = lifetime;
        p.particle.lifetime = lifetime;
        // The flags mark which of the values above were given. A value filled in without its flag
        // isn't announced to Emit as set.
        p.positionSet = p.velocitySet = p.startSizeSet = p.startLifetimeSet = true;
        ps->Emit(p, count);
    }

    // A plane through the origin facing up (a transform's up axis is the plane normal).
    Transform* MakeFloor()
    {
        GameObject* go = MakeGameObject("Floor");
        return go->GetTransformPtr();
    }
};
} // namespace

// Three parents die in a single step and each triggers the sub-system once, so a burst of 20 gives
// 60 particles. Both ways of delivering the trigger must reach the same count.
TEST_F(SubEmitterTest, DeathBurstsEmitPerDyingParentOnEitherPath)
{
    struct Case
    {
        const char* name;
        bool throughFrames; // queued from the update jobs, else emitted at once by Simulate
        int burst;
        float rate;
        size_t expected;
    };
    const Case cases[] = {
        {"burst, simulated", false, 20, 0.0f, 60},
        {"burst, frame hooks", true, 20, 0.0f, 60},
        // 10 per second over a death's 0.0001 s window is 0.001 particles: nothing.
        {"rate only", true, 0, 10.0f, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ParticleSystem* parent = MakeQuietSystem("Parent");
        ParticleSystem* sub = MakeBurstSystem("Sparks", c.burst, c.rate);
        parent->GetSubModule().enabled = true;
        parent->GetSubModule().subEmitterDeath = sub;
        // The lifetime of 0.01 s is shorter than the 0.02 s step, so all three die in one step.
        // They don't move, so the place of death is exactly the point given here.
        EmitOne(parent, Vector3f(1, 2, 3), Vector3f(0, 0, 0), 0.01f, 3);
        ASSERT_EQ(parent->GetParticleCount(), 3u);
        if (c.throughFrames)
            Frame(0.02f);
        else
            parent->Simulate(false, 0.02f);
        EXPECT_EQ(parent->GetParticleCount(), 0u);
        EXPECT_EQ(sub->GetParticleCount(), c.expected);
        if (c.expected > 0)
        {
            // Born where the parent died; the sub-system is driven, never playing by itself.
            EXPECT_EQ(sub->GetParticleBuffer().position[0], Vector3f(1, 2, 3));
            EXPECT_TRUE(sub->GetState().isSubEmitter);
            EXPECT_TRUE(sub->GetState().stopEmitting);
        }
        // Systems from one case still exist while the next one runs, and a frame updates all
        // active systems. Stopping and clearing them keeps their particles out of later cases.
        for (ParticleSystem* ps : {parent, sub})
        {
            ps->Stop();
            ps->Clear();
        }
    }
}

// The slots are filled with gaps on purpose: the first birth slot is empty and the first death
// slot refers to an object that doesn't exist. The lists must skip both and start at index 0 with
// what does resolve.
TEST_F(SubEmitterTest, ListsPackResolvedReferencesAndCountByKind)
{
    ParticleSystem* parent = MakeQuietSystem("Parent");
    ParticleSystem* a = MakeQuietSystem("A");
    ParticleSystem* b = MakeQuietSystem("B");
    SubModule& m = parent->GetSubModule();
    m.subEmitterBirth1 = a;
    m.subEmitterDeath = PPtr<ParticleSystem>(InstanceID(987654)); // nothing lives there
    m.subEmitterDeath1 = b;
    ParticleSystem* found[2] = {nullptr, nullptr};
    ASSERT_EQ(m.GetBirthSubEmitters(found), 1);
    EXPECT_EQ(found[0], a);
    ASSERT_EQ(m.GetDeathSubEmitters(found), 1);
    EXPECT_EQ(found[0], b);
    EXPECT_EQ(m.GetSubEmitterCount(SubModule::kCollision), 0);
    // A kind number beyond birth, collision and death counts as zero and doesn't fail.
    EXPECT_EQ(m.GetSubEmitterCount(3), 0);
    // The array is left uninitialised, so the null expected at index 2 must be written by
    // GetAllSubEmitters itself. Callers can therefore read past the returned count and find null.
    ParticleSystem* all[6];
    ASSERT_EQ(m.GetAllSubEmitters(all), 2);
    EXPECT_EQ(all[0], a);
    EXPECT_EQ(all[1], b);
    EXPECT_EQ(all[2], nullptr);
}

TEST_F(SubEmitterTest, BirthSubEmitterFollowsItsDelayAndDuration)
{
    ParticleSystem* parent = MakeQuietSystem("Parent");
    ParticleSystem* trail = MakeBurstSystem("Trail", 0, 100.0f);
    // A delay of 0.5 s and a single cycle of 1 s let the trail emit from 0.5 s to 1.5 s of the
    // parent's life.
    trail->GetSettings().startDelay.SetScalar(0.5f);
    trail->GetSettings().looping = false;
    trail->GetSettings().lengthInSec = 1.0f;
    // No trail particle dies within the 2.4 s the test runs, so the live count equals the number
    // emitted so far.
    trail->GetInitialModule().startLifetime.SetScalar(100.0f);
    parent->GetSubModule().enabled = true;
    parent->GetSubModule().subEmitterBirth = trail;
    // The parent lives for 5 s, well past the end of the feed, so its death can't be what stops
    // the trail.
    EmitOne(parent, Vector3f(0, 0, 0), Vector3f(0, 1, 0), 5.0f);
    // 20 steps of 0.02 s reach 0.4 s, still inside the delay.
    for (int i = 0; i < 20; ++i)
        Frame(0.02f);
    EXPECT_EQ(trail->GetParticleCount(), 0u) << "nothing during the sub-system's start delay";
    for (int i = 0; i < 50; ++i)
        Frame(0.02f);
    // From 0.5 s to 1.4 s at 100 per second.
    EXPECT_NEAR(float(trail->GetParticleCount()), 90.0f, 2.0f);
    // 120 steps in all reach 2.4 s. At 100 per second over the 1 s duration the total stays at
    // 100.
    for (int i = 0; i < 50; ++i)
        Frame(0.02f);
    // The duration of 1 s ended the feed at 1.5 s although the parent lives on.
    EXPECT_NEAR(float(trail->GetParticleCount()), 100.0f, 2.0f);
    EXPECT_EQ(parent->GetParticleCount(), 1u);
    for (ParticleSystem* ps : {parent, trail})
    {
        ps->Stop();
        ps->Clear();
    }
}

// A sub-emission spreads its particles over the parent's step like the parent's own emission:
// each is placed back along the parent's velocity by its share of the step and aged by it; the
// start values are taken at the event's time within the sub-system's cycle; an event held while
// the parent ran on catches up in fixed steps.
TEST_F(SubEmitterTest, SubEmissionSpreadsOverTheParentsStepAndCatchesUp)
{
    ParticleSystem* sub = MakeQuietSystem("Sub");
    sub->GetSettings().looping = true;
    sub->GetSettings().lengthInSec = 1.0f;
    sub->GetInitialModule().startLifetime.SetScalar(10.0f);
    Keyframe keys[2] = {Keyframe(0, 0), Keyframe(1, 1)};
    // Slopes of 1 at both keys make the curve a straight line, so its value equals the time at
    // which it is evaluated.
    keys[0].outSlope = keys[0].inSlope = keys[1].inSlope = keys[1].outSlope = 1.0f;
    AnimationCurve ramp;
    ramp.Assign(keys, keys + 2);
    sub->GetInitialModule().startSize.SetCurve(ramp, 1.0f); // the size is the cycle time

    QueuedSubEmission r;
    r.position = Vector3f(1, 0, 0);
    r.velocity = Vector3f(10, 0, 0);
    // With count and continuous equal, all four births belong to the part that is spread over the
    // step.
    r.count = r.continuous = 4;
    r.interval = 0.25f; // births at 0, 1/4, 1/2 and 3/4 of the step back
    r.remainder = 0.0f;
    r.step = 0.04f;
    r.endTime = 2.25f;
    sub->EmitFromSubEmitter(r);
    // The reference is taken once and used again after the second emission. It stays good because
    // it names the system's own buffer, which is resized and not replaced.
    const ParticleBuffer& b = sub->GetParticleBuffer();
    ASSERT_EQ(b.Count(), 4u);
    for (size_t j = 0; j < 4; ++j)
    {
        // For j = 3 the share is 0.75, so the birth lies 0.03 s back: x is 1 - 0.03 x 10 = 0.7,
        // and the age is 0.3 percent of the 10 s lifetime.
        const float share = 0.25f * float(j);
        EXPECT_NEAR(b.position[j].x, 1.0f - share * 0.04f * 10.0f, 1e-4f) << j;
        EXPECT_NEAR(b.agePercent[j], share * 0.04f * 100.0f / 10.0f, 1e-4f) << j;
        // All four have the same size, because the start values are taken at the event's end time
        // and not at each particle's own birth.
        EXPECT_NEAR(b.size[j], 0.25f, 1e-4f) << j; // 2.25 s into a 1 s cycle
    }

    // Held 0.05 s: two fixed steps of 0.02 s age the new particles by 0.04 s.
    sub->GetParticleBuffer().Resize(0);
    // A single particle has a share of 0, so its age comes from the catch-up alone.
    r.count = r.continuous = 1;
    // Two whole steps of 0.02 s fit into 0.05 s and the remaining 0.01 s isn't simulated. The
    // expected age is therefore 0.04 s, or 0.4 percent of 10 s.
    r.age = 0.05f;
    sub->EmitFromSubEmitter(r);
    ASSERT_EQ(b.Count(), 1u);
    EXPECT_NEAR(b.agePercent[0], 0.04f * 100.0f / 10.0f, 1e-4f);
    sub->Stop();
    sub->Clear();
}

// Each death asks for a burst of one, so the sub-system's particle count shows how many events
// were accepted. Events beyond the queue's capacity are lost, yet all the parents are still
// removed.
TEST_F(SubEmitterTest, FullQueueDropsFurtherEmissionsOfTheStep)
{
    ParticleSystem* parent = MakeQuietSystem("Parent");
    ParticleSystem* sub = MakeBurstSystem("Sparks", 1);
    parent->GetSubModule().enabled = true;
    parent->GetSubModule().subEmitterDeath = sub;
    // 3000 deaths fall into one step, more than the queue is expected to hold.
    EmitOne(parent, Vector3f(0, 0, 0), Vector3f(0, 0, 0), 0.01f, 3000);
    Frame(0.02f);
    EXPECT_EQ(parent->GetParticleCount(), 0u);
    EXPECT_EQ(sub->GetParticleCount(), size_t(SubEmitterState::kQueueCapacity));
    for (ParticleSystem* ps : {parent, sub})
    {
        ps->Stop();
        ps->Clear();
    }
}

// Bounce scales the part of the velocity along the plane's normal, and dampen takes speed away
// from the result. With dampen 0 the sideways 3 is untouched, whatever the bounce.
TEST_F(SubEmitterTest, PlaneBounceByBounceAndDampen)
{
    struct Case
    {
        float bounce, dampen;
        Vector3f velocity; // after one step into the floor at (3, -4, 0)
    };
    const Case cases[] = {
        {1.0f, 0.0f, Vector3f(3, 4, 0)},  // mirrored, same speed
        {0.0f, 0.0f, Vector3f(3, 0, 0)},  // tangential part only
        {2.0f, 0.0f, Vector3f(3, 8, 0)},  // normal part doubled
        {1.0f, 1.0f, Vector3f(0, 0, 0)},  // stopped
    };
    Transform* floor = MakeFloor();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "bounce " << c.bounce << " dampen " << c.dampen);
        ParticleSystem* ps = MakeQuietSystem("Ball");
        CollisionModule& col = ps->GetCollisionModule();
        col.enabled = true;
        col.planes[2] = floor; // an empty reference before it is skipped
        col.bounce.SetScalar(c.bounce);
        col.dampen.SetScalar(c.dampen);
        col.CheckConsistency();
        // Falling at 4 for 0.02 s covers 0.08, so from a height of 0.05 the particle would end at
        // -0.03. One step is enough to cross the floor, and the velocity read afterwards is that
        // of a single bounce.
        EmitOne(ps, Vector3f(0, 0.05f, 0), Vector3f(3, -4, 0));
        ps->Simulate(false, 0.02f);
        ASSERT_EQ(ps->GetParticleCount(), 1u);
        const ParticleBuffer& b = ps->GetParticleBuffer();
        EXPECT_NEAR(b.velocity[0].x, c.velocity.x, 1e-4f);
        EXPECT_NEAR(b.velocity[0].y, c.velocity.y, 1e-4f);
        // The small tolerance allows for rounding. The point is that the particle isn't left below
        // the floor, from where it could hit again.
        EXPECT_GE(b.position[0].y, -1e-5f) << "kept on the plane's front side";
        EXPECT_TRUE(b.collisionEvents.WriteBuffer().empty()) << "planes never record events";
        ps->Stop();
        ps->Clear();
    }
}

TEST_F(SubEmitterTest, EnergyLossAndKillSpeedEndParticlesWithTheirDeathSubEmitters)
{
    Transform* floor = MakeFloor();
    ParticleSystem* ps = MakeQuietSystem("Ball");
    ParticleSystem* sparks = MakeBurstSystem("Sparks", 5);
    ParticleSystem* dust = MakeBurstSystem("Dust", 2);
    ps->GetSubModule().enabled = true;
    ps->GetSubModule().subEmitterDeath = sparks;
    ps->GetSubModule().subEmitterCollision = dust;
    // A ceiling facing down at y = 0.3 keeps the particle bouncing.
    Transform* ceiling = MakeFloor();
    // A half turn about the x axis points the transform's up axis, and with it the plane's normal,
    // downwards.
    ceiling->SetPositionAndRotation(Vector3f(0, 0.3f, 0), Quaternionf(1, 0, 0, 0));
    CollisionModule& col = ps->GetCollisionModule();
    col.enabled = true;
    col.planes[0] = floor;
    col.planes[1] = ceiling;
    // The loss is a share of the whole lifetime. After three hits the age is 75 percent plus the
    // little time that has passed, and the next hit takes it past 100.
    col.energyLoss.SetScalar(0.25f);
    col.CheckConsistency();
    // Each hit costs a quarter of the life: the fourth passes 100 percent.
    EmitOne(ps, Vector3f(0, 0.05f, 0), Vector3f(0, -5, 0));
    int bounces = 0;
    // The count is part of the loop condition because the body reads element 0, which is gone once
    // the particle dies. A step moves it by about 0.1 between planes 0.3 apart, so 40 steps leave
    // ample room for four hits.
    for (int i = 0; i < 40 && ps->GetParticleCount() > 0; ++i)
    {
        const float vy = ps->GetParticleBuffer().velocity[0].y;
        ps->Simulate(false, 0.02f);
        // A change of sign in the vertical speed counts as a bounce. The fourth hit kills the
        // particle before its new velocity can be read, which gives 3 bounces for 4 hits.
        if (ps->GetParticleCount() > 0 && (ps->GetParticleBuffer().velocity[0].y > 0) != (vy > 0))
            ++bounces;
    }
    EXPECT_EQ(ps->GetParticleCount(), 0u);
    EXPECT_EQ(bounces, 3) << "three bounces survived";
    EXPECT_EQ(dust->GetParticleCount(), 4u * 2u) << "collision sub-emitter on each of the four hits";
    EXPECT_EQ(sparks->GetParticleCount(), 5u);

    // A particle slower than the kill speed after its bounce is removed at once.
    col.energyLoss.SetScalar(0.0f);
    // The particle leaves the floor at a speed of 5 at most, below the limit of 10, so its first
    // hit ends it. The energy loss was set to 0 above, so age can't be the cause.
    col.minKillSpeed = 10.0f;
    col.CheckConsistency();
    EmitOne(ps, Vector3f(0, 0.05f, 0), Vector3f(0, -5, 0));
    ps->Simulate(false, 0.02f);
    EXPECT_EQ(ps->GetParticleCount(), 0u);
    // The count still holds the 5 sparks of the first death. Removal by kill speed must trigger
    // the death sub-emitter too and add another 5.
    EXPECT_EQ(sparks->GetParticleCount(), 10u);
    for (ParticleSystem* s : {ps, sparks, dust})
    {
        s->Stop();
        s->Clear();
    }
}

// The same scene runs once without a job scheduler and once with four workers. Equal hashes mean
// that the result doesn't depend on how the work was divided or in which order jobs finished.
TEST_F(SubEmitterTest, SubEmittersAndCollisionGiveTheSameParticlesForAnyWorkerCount)
{
    std::vector<uint64_t> hashes;
    for (int workers : {0, 4})
    {
        if (workers > 0)
            JobScheduler::Create(workers);
        Transform* floor = MakeFloor();
        // The systems are kept in order of creation, so both rounds combine their hashes in the
        // same sequence.
        std::vector<ParticleSystem*> all;
        for (int k = 0; k < 3; ++k)
        {
            ParticleSystem* parent = MakeSystem("Fountain");
            // Fixed seeds, different for each fountain and the same in both rounds, make the
            // random lifetimes and bounces repeat.
            parent->GetSettings().randomSeed = 50 + k;
            parent->GetSettings().moveWithTransform = false;
            parent->GetEmissionModule().rate.SetScalar(300.0f);
            parent->GetInitialModule().startLifetime.SetRandomBetweenScalars(0.2f, 0.6f);
            parent->GetInitialModule().gravityModifier = 1.0f;
            CollisionModule& col = parent->GetCollisionModule();
            col.enabled = true;
            col.planes[0] = floor;
            col.bounce.SetRandomBetweenScalars(0.3f, 0.9f);
            col.CheckConsistency();
            ParticleSystem* trail = MakeBurstSystem("Trail", 0, 30.0f);
            ParticleSystem* splash = MakeBurstSystem("Splash", 3);
            parent->GetSubModule().enabled = true;
            parent->GetSubModule().subEmitterBirth = trail;
            parent->GetSubModule().subEmitterCollision = splash;
            // One system takes both the collision and the death triggers, so events of the two
            // kinds meet in a single buffer, where a change of order could show.
            parent->GetSubModule().subEmitterDeath = splash;
            // The seeds were changed after the systems were made, so the modules are seeded again
            // before playing starts.
            for (ParticleSystem* ps : {parent, trail, splash})
                ps->SeedModules();
            // The sub-systems aren't started here, as the parent drives them.
            parent->Play();
            all.insert(all.end(), {parent, trail, splash});
        }
        // 40 frames cover about 0.67 s, longer than the longest lifetime of 0.6 s, so births, hits
        // and deaths all have time to occur.
        for (int f = 0; f < 40; ++f)
            Frame(1.0f / 60.0f);
        uint64_t h = 0;
        size_t total = 0;
        for (ParticleSystem* ps : all)
        {
            total += ps->GetParticleCount();
            // Multiplying before adding makes a system's place in the list matter, so two systems
            // swapping their particles would change the hash.
            h = h * 31 + HashParticles(ps->GetParticleBuffer());
        }
        // Two empty scenes would also hash the same, so the comparison needs proof that plenty of
        // particles exist.
        EXPECT_GT(total, 500u);
        // The systems are stopped and emptied while the scheduler still exists, and the next round
        // then starts without active systems from this one.
        for (ParticleSystem* ps : all)
        {
            ps->Stop();
            ps->Clear();
        }
        hashes.push_back(h);
        if (workers > 0)
            JobScheduler::Destroy();
    }
    EXPECT_EQ(hashes[0], hashes[1]);
}

TEST_F(SubEmitterTest, HugeMaximumIsCappedByTheMemoryLimitWithOneWarning)
{
    // The limit is shared by all particle systems, so it is saved here and put back at the end.
    // The checks in between are of the kind that carries on after a failure, so the restoring line
    // is still reached.
    const size_t before = ParticleSystem::GetParticleMemoryLimit();
    ParticleSystem::SetParticleMemoryLimit(size_t(1) << 20);
    ParticleSystem* ps = MakeQuietSystem("Storm");
    ps->GetInitialModule().maxNumParticles = 10000000;
    // At this rate a step of 0.02 s asks for 200000 particles, far above the limit of fewer than
    // 10000 expected below, so the cap applies at once.
    ps->GetEmissionModule().rate.SetScalar(10000000.0f);
    ps->Play();
    for (int i = 0; i < 5; ++i)
        Frame(0.02f);
    EXPECT_EQ(ps->GetParticleCount(), ps->ParticleLimit());
    EXPECT_LT(ps->ParticleLimit(), size_t(10000));
    // Counting particles isn't enough: the storage must also stay near the cap and not grow
    // towards the requested maximum.
    EXPECT_LT(ps->GetParticleBuffer().position.capacity(), size_t(20000));
    EXPECT_TRUE(LogContains("capped"));
    ClearLog();
    Frame(0.02f);
    EXPECT_FALSE(LogContains("capped")) << "warned once, not every frame";
    ps->Stop();
    ps->Clear();
    ParticleSystem::SetParticleMemoryLimit(before);
}

namespace
{
// A 2D world of one floor along y = 0: each segment that crosses it with its circle hits it once,
// its centre stopping one radius above the floor.
class FloorWorld2D final : public IPhysics2D
{
public:
    void FixedUpdate() override {}
    void DynamicUpdate() override {}
    void* CreateCollision2DObject(const ContactRecord2D&) override { return nullptr; }
    bool GetRayIntersection(const Vector3f&, const Vector3f&, uint32_t, RaycastHit2DRecord&, float) override { return false; }
    Zavel::GameObject* GetHitGameObject(const RaycastHit2DRecord&) override { return nullptr; }
    int CastParticleSegments(const std::vector<ParticleSegment2D>& segments, std::vector<ParticleCollision2D>& out, uint32_t layerMask,
                             int limit) override
    {
        masks.push_back(layerMask);
        int written = 0;
        for (const ParticleSegment2D& s : segments)
        {
            // The radius is noted before the limit is looked at, so the list has one entry for
            // each segment passed in, hit or not.
            radii.push_back(s.radius);
            // Only the end point is compared with the floor. A segment ending at y = 0.2 with
            // radius 0.1 misses, while one ending at -0.2 hits.
            if (written >= limit || s.end.y > s.radius)
                continue;
            // The hit copies firstWord from its segment, which ties it to its source. Position and
            // normal describe the circle's centre resting on the floor, and 77 and 78 are ids the
            // test looks for later.
            out.push_back(ParticleCollision2D{s.firstWord, Vector3f(s.end.x, s.radius, s.end.z), Vector3f(0, 1, 0), 77, 78});
            ++written;
        }
        return written;
    }
    std::vector<uint32_t> masks;
    std::vector<float> radii;
};
} // namespace

TEST_F(SubEmitterTest, TwoDimensionalCollisionBouncesOffTheBatchedQuerysFloorAtTheParticleRadius)
{
    FloorWorld2D world;
    // The world is a local of this test and stays registered only until the simulation has run. It
    // must be taken out again before the function ends, or the registered pointer would dangle.
    SetIPhysics2D(&world);
    ParticleSystem* ps = MakeQuietSystem("Ball");
    CollisionModule& col = ps->GetCollisionModule();
    col.enabled = true;
    col.type = 1;
    col.collisionMode = 1;
    col.radiusScale = 2;
    // Bits 4 and 5 are set. The query must receive this mask unchanged.
    col.collidesWith.m_Bits = 0x30;
    col.collisionMessages = true;
    col.CheckConsistency();
    EmitParams p;
    // At a speed of 10 for 0.05 s the particle would reach y = -0.2, well below the height of 0.1
    // at which its circle touches the floor.
    p.particle.position = Vector3f(0, 0.3f, 0);
    p.particle.velocity = Vector3f(3, -10, 0);
    p.particle.size = 0.1f; // radius 0.1 x 0.5 x 2
    p.particle.startLifetime = p.particle.lifetime = 10;
    p.positionSet = p.velocitySet = p.startSizeSet = p.startLifetimeSet = true;
    ps->Emit(p, 1);
    ps->Simulate(false, 0.05f);
    SetIPhysics2D(nullptr);
    ASSERT_FALSE(world.masks.empty());
    for (uint32_t mask : world.masks)
        EXPECT_EQ(mask, 0x30u);
    // Masks grow by one per query and radii by one per segment. With a single particle, equal
    // sizes mean one segment in each query.
    ASSERT_EQ(world.radii.size(), world.masks.size()) << "one batched query per step, one ray per particle";
    for (float radius : world.radii)
        EXPECT_NEAR(radius, 0.1f, 1e-6f);
    ASSERT_EQ(ps->GetParticleCount(), 1u);
    const ParticleBuffer& b = ps->GetParticleBuffer();
    EXPECT_NEAR(b.velocity[0].y, 10, 1e-3) << "bounced off the floor";
    EXPECT_NEAR(b.velocity[0].x, 3, 1e-3);
    EXPECT_GE(b.position[0].y, 0.1f - 1e-4f) << "kept one radius above the floor";
    // The hit's ids reach the collision event (written this step or flipped for delivery).
    const auto& written = b.collisionEvents.WriteBuffer();
    // Simulate may already have flipped the buffers, so the event is looked for on whichever side
    // holds it.
    const auto& events = written.empty() ? b.collisionEvents.ReadBuffer() : written;
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].colliderInstanceID, 77);
    EXPECT_EQ(events[0].otherID, 78);

    // Without the 2D module nothing is found and the particle falls through.
    ps->Clear();
    // The same parameters are used again, so the one difference from the first run is that no 2D
    // world is registered.
    ps->Emit(p, 1);
    ps->Simulate(false, 0.05f);
    EXPECT_LT(ps->GetParticleBuffer().position[0].y, 0);
}

TEST_F(SubEmitterTest, CollisionMessagesGoOncePerLiveColliderAfterTheFlip)
{
    ParticleSystem* ps = MakeQuietSystem("Spray");
    // The particle system's own object gets a listener as well, since both the collider and the
    // system are told about a hit.
    ps->GetGameObject().AddComponentInternal(*static_cast<CollisionListener*>(Make(CollisionListener::kClassID)));
    auto collider = [&](const char* name) {
        GameObject* go = MakeGameObject(name);
        auto* c = static_cast<CollisionListener*>(Make(CollisionListener::kClassID));
        go->AddComponentInternal(*c);
        return c;
    };
    CollisionListener* wall = collider("Wall");
    CollisionListener* roof = collider("Roof");
    Object* gone = Make(CollisionListener::kClassID);
    // The id is kept while the object is destroyed, which gives records that no longer lead to a
    // live collider.
    const int goneID = gone->GetInstanceID();
    gone->CleanupBeforeDelete();
    Object::DestroyAndFree(gone);

    CollisionEventBuffers buffers;
    auto add = [&](int id) {
        CollisionEventRecord e;
        e.colliderInstanceID = id;
        e.otherID = id;
        buffers.Add(e);
    };
    // Ten hits on the wall, interleaved with hits on the roof and on a destroyed collider.
    for (int i = 0; i < 10; ++i)
    {
        // The wall and the destroyed collider get ten records each, the roof four at i = 0, 3, 6
        // and 9. These 24 records must shrink to one exchange for each live collider.
        add(wall->GetInstanceID());
        if (i % 3 == 0)
            add(roof->GetInstanceID());
        add(goneID);
    }
    // Sorting happens on the write side, before the flip. It undoes the interleaving, so records
    // of one collider no longer lie scattered among the others.
    buffers.SortWriteBuffer();
    // The list of heard messages is shared by all listeners, so it is emptied before each delivery
    // that is checked.
    CollisionListener::Heard().clear();
    buffers.Dispatch(*ps);
    EXPECT_TRUE(CollisionListener::Heard().empty()) << "events being written are not delivered";

    buffers.Flip();
    EXPECT_TRUE(buffers.WriteBuffer().empty());
    buffers.Dispatch(*ps);
    std::vector<std::string> heard = CollisionListener::Heard();
    // The order of delivery isn't part of what is tested, so the messages are sorted before the
    // comparison.
    std::sort(heard.begin(), heard.end());
    // Two live colliders with one message in each direction make four. The destroyed collider adds
    // none.
    EXPECT_EQ(heard, (std::vector<std::string>{"Roof<-Spray", "Spray<-Roof", "Spray<-Wall", "Wall<-Spray"}));

    // The next flip empties what was delivered: nothing is sent twice.
    buffers.Flip();
    CollisionListener::Heard().clear();
    buffers.Dispatch(*ps);
    EXPECT_TRUE(CollisionListener::Heard().empty());
    buffers.Release();
}
