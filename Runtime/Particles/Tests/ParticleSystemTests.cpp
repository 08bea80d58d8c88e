// The particle system component: buffer growth and removal, playback, the simulation step and
// the frame hooks with their jobs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "Runtime/Core/Callbacks/CallbackArray.h"
#include "Runtime/Core/Jobs/JobScheduler.h"
#include "Runtime/EngineServices/Objects/GameObjectUtility.h"
#include "Runtime/EngineServices/Quality/QualitySettings.h"
#include "Runtime/Objects/GameManager.h"
#include "Runtime/Objects/GameObject.h"
#include "Runtime/Objects/Transform.h"
#include "Runtime/Particles/ParticleSystemRenderer.h"
#include "Runtime/Particles/IParticleSystem.h"
#include "Runtime/Particles/Tests/ParticleTestSupport.h"
#include "Runtime/EngineServices/PlayerLoopCallbacks.h"

void InitializeParticlesModuleForTests();
void CleanupParticlesModuleForTests();

namespace
{
class ParticleSystemTest : public ParticleTest
{
protected:
    // One frame through the two player-loop hooks.
    static void Frame(float dt)
    {
        ParticleSystem::SetDeltaTimeOverrideForTests(dt);
        ParticleSystem::BeginUpdateAll();
        ParticleSystem::EndUpdateAll();
    }
};
} // namespace

TEST_F(ParticleSystemTest, GrowthStopsAtTheParticleLimit)
{
    ParticleSystem* ps = MakeSystem();
    ParticleBuffer& b = ps->GetParticleBuffer();
    ps->GetInitialModule().maxNumParticles = 100;
    b.Resize(95);
    EXPECT_EQ(ps->AddParticles(b, 10), 95u);
    EXPECT_EQ(b.Count(), 100u);
    ps->GetInitialModule().maxNumParticles = 80;
    EXPECT_EQ(ps->AddParticles(b, 10), 80u);
    EXPECT_EQ(b.Count(), 80u);
    EXPECT_GE(b.position.capacity(), 64u);
}

TEST_F(ParticleSystemTest, ParticlesDieAboveAHundredPercent)
{
    ParticleSystem* ps = MakeSystem();
    ParticleBuffer& b = ps->GetParticleBuffer();
    ps->Emit(3);
    ASSERT_EQ(b.Count(), 3u);
    ps->Clear();
    ps->GetState().playing = 0;
    ps->GetShapeModule().enabled = false;
    ps->GetInitialModule().startSpeed.SetScalar(0.0f);
    ps->Emit(3);
    // Age percent 50 + 0.5 s x 100 x 1 = exactly 100: lives. The others pass 100 and die; the
    // last particle moves into the freed slot.
    b.agePercent[0] = 50.0f;
    b.agePercent[1] = 60.0f;
    b.agePercent[2] = 10.0f;
    for (size_t i = 0; i < 3; ++i)
        b.inverseStartLifetime[i] = 1.0f;
    b.size[2] = 7.0f;
    ps->IntegrateParticles(0, 0.5f);
    ASSERT_EQ(b.Count(), 2u);
    EXPECT_EQ(b.agePercent[0], 100.0f);
    EXPECT_EQ(b.size[1], 7.0f);
}

TEST_F(ParticleSystemTest, GetParticlesTurnsOnTheRecordArrays)
{
    ParticleSystem* ps = MakeSystem();
    ps->Emit(10);
    Particle records[3];
    EXPECT_EQ(ps->GetParticles(records, 3), 3u);
    for (ParticleBuffer* b : {&ps->GetParticleBuffer(), &ps->GetStagingBuffer()})
    {
        EXPECT_TRUE(b->usesAxisOfRotation);
        EXPECT_EQ(b->numEmitAccumulators, 2);
    }
    EXPECT_GT(records[0].startLifetime, 0.0f);
}

// A constant initial share joins the particle's own velocity at birth, so it stays after the
// emitter stops; it needs a world-space simulation and the initial mode.
TEST_F(ParticleSystemTest, InheritedVelocityAtBirthStaysWithTheParticle)
{
    const struct
    {
        const char* what;
        bool local;
        int mode;
        float low, high;
    } cases[] = {
        {"scalar 1", false, 0, 1.0f, 1.0f},
        {"random 0 to 1", false, 0, 0.0f, 1.0f},
        {"local space", true, 0, 1.0f, 1.0f},
        {"current mode", false, 1, 1.0f, 1.0f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        ParticleSystem* ps = MakeSystem();
        ps->GetSettings().moveWithTransform = c.local;
        InheritVelocityModule& inherit = ps->GetInheritVelocityModule();
        inherit.enabled = true;
        inherit.m_Mode = c.mode;
        if (c.low == c.high)
            inherit.m_Curve.SetScalar(c.low);
        else
            inherit.m_Curve.SetRandomBetweenScalars(c.low, c.high);
        ps->Emit(16);
        ParticleBuffer& b = ps->GetParticleBuffer();
        ASSERT_EQ(b.Count(), 16u);
        const std::vector<Vector3f> before(b.velocity.begin(), b.velocity.begin() + 16);
        ps->ApplyStartSpeed(0, Vector3f(2, 0, 0), false, 0.0f);
        float lowest = 2.0f, highest = 0.0f;
        for (size_t i = 0; i < 16; ++i)
        {
            const Vector3f gained = b.velocity[i] - before[i];
            EXPECT_EQ(gained.y, 0.0f);
            lowest = std::min(lowest, gained.x);
            highest = std::max(highest, gained.x);
        }
        if (c.local || c.mode != 0)
            EXPECT_EQ(highest, 0.0f);
        else if (c.low == c.high)
            EXPECT_FLOAT_EQ(lowest, 2.0f);
        else
        {
            EXPECT_GE(lowest, 0.0f);
            EXPECT_LE(highest, 2.0f);
            EXPECT_LT(lowest, highest); // a share of its own for each particle
        }
    }
}

TEST_F(ParticleSystemTest, EstimatesThePeakParticleCount)
{
    ParticleSystem* ps = MakeSystem();
    ps->GetEmissionModule().rate.SetScalar(10.0f);
    ps->GetInitialModule().startLifetime.SetScalar(2.5f);
    EXPECT_EQ(ps->EstimateMaxParticles(), 25u);
    EmissionModule& e = ps->GetEmissionModule();
    e.m_BurstCount = 2;
    e.time[0] = 0.0f;
    e.time[1] = 1.0f;
    e.cntmax[0] = e.cntmax[1] = 30;
    EXPECT_EQ(ps->EstimateMaxParticles(), 85u);
}

TEST_F(ParticleSystemTest, SettingsAndTimeAdvance)
{
    ParticleSystemMainSettings s;
    s.lengthInSec = 0.0f;
    s.speed = -1.0f;
    s.Validate();
    EXPECT_EQ(s.lengthInSec, 0.1f);
    EXPECT_EQ(s.speed, 0.0f);
    s.lengthInSec = 250000.0f;
    s.Validate();
    EXPECT_EQ(s.lengthInSec, 100000.0f);

    struct Case
    {
        bool looping;
        float time, step, expectedTime;
        int loops;
    };
    const Case cases[] = {{true, 4.9f, 0.2f, 0.1f, 1}, {true, 4.9f, 6.0f, 5.9f, 1}, {false, 4.9f, 0.2f, 5.0f, 0}};
    for (const Case& c : cases)
    {
        ParticleSystemMainSettings settings;
        settings.looping = c.looping;
        ParticleSystemRuntimeState state;
        state.time = c.time;
        state.AdvanceTime(settings, c.step);
        EXPECT_NEAR(state.time, c.expectedTime, 1e-5f);
        EXPECT_EQ(state.loopCount, c.loops);
    }
    EXPECT_FLOAT_EQ(ParticleSystem::ComputeSubStep(false, 0.05f), 0.025f);
    EXPECT_FLOAT_EQ(ParticleSystem::ComputeSubStep(false, 0.03f), 0.03f);
}

// However much time one update is given, its passes are bounded: a time so large that taking a
// step from it changes nothing ended only by the bound.
TEST_F(ParticleSystemTest, OneUpdateRunsABoundedNumberOfPasses)
{
    const float times[] = {1.0e6f, 1.0e8f, 2.8e23f};
    for (float t : times)
    {
        SCOPED_TRACE(t);
        ParticleSystem* ps = MakeSystem();
        ps->GetSettings().looping = true;
        ps->GetSettings().lengthInSec = 0.1f;
        ps->Simulate(false, t);
        EXPECT_EQ(ps->GetStepCountOfLastUpdate(), ParticleSystem::kMaxStepsPerUpdate);
        EXPECT_EQ(ps->GetState().accumulatedTime, 0.0f);
        // The time beyond the bound is skipped, not carried into the next update.
        ps->Simulate(false, 0.1f);
        EXPECT_EQ(ps->GetStepCountOfLastUpdate(), 5); // fixed steps of 0.02 s
    }
}

TEST_F(ParticleSystemTest, PlaysEmitsAndStopsThroughTheFrameHooks)
{
    ParticleSystem* ps = MakeSystem();
    ps->GetEmissionModule().rate.SetScalar(100.0f);
    ps->Play();
    EXPECT_TRUE(ps->IsInManager());
    for (int i = 0; i < 10; ++i)
        Frame(0.02f);
    EXPECT_NEAR(float(ps->GetParticleCount()), 20.0f, 1.0f);
    const uint32_t seeds = ps->GetParticleBuffer().randomSeed[0];
    EXPECT_NE(seeds, 0u);

    // A zero frame advances nothing.
    const uint64_t before = HashParticles(ps->GetParticleBuffer());
    Frame(0.0f);
    EXPECT_EQ(HashParticles(ps->GetParticleBuffer()), before);

    // Stopping lets the particles age out; then the system leaves the list.
    ps->Stop();
    for (int i = 0; i < 300 && ps->IsInManager(); ++i)
        Frame(0.02f);
    EXPECT_FALSE(ps->IsInManager());
    EXPECT_EQ(ps->GetParticleCount(), 0u);
    EXPECT_FALSE(ps->IsPlaying());
}

TEST_F(ParticleSystemTest, SpeedZeroAdvancesNothing)
{
    ParticleSystem* ps = MakeSystem();
    ps->GetSettings().speed = 0.0f;
    ps->Play();
    Frame(0.1f);
    EXPECT_EQ(ps->GetParticleCount(), 0u);
    EXPECT_EQ(ps->GetState().time, 0.0f);
    ps->Stop();
    ps->Clear();
}

TEST_F(ParticleSystemTest, NonLoopingSystemStopsEmittingAtItsEnd)
{
    ParticleSystem* ps = MakeSystem();
    ps->GetSettings().looping = false;
    ps->GetSettings().lengthInSec = 1.0f;
    ps->GetEmissionModule().rate.SetScalar(50.0f);
    ps->GetInitialModule().startLifetime.SetScalar(10.0f);
    ps->Play();
    for (int i = 0; i < 60; ++i)
        Frame(0.02f);
    EXPECT_TRUE(ps->GetState().stopEmitting);
    EXPECT_EQ(ps->GetState().time, 1.0f);
    const size_t n = ps->GetParticleCount();
    EXPECT_NEAR(float(n), 50.0f, 1.0f);
    Frame(0.02f);
    EXPECT_EQ(ps->GetParticleCount(), n);
    ps->Stop();
    ps->Clear();
}

TEST_F(ParticleSystemTest, ShortLivedParticlesDieInsideTheirStep)
{
    ParticleSystem* ps = MakeSystem();
    ps->GetInitialModule().startLifetime.SetScalar(0.05f);
    ps->GetEmissionModule().rate.SetScalar(1000.0f);
    ps->Play();
    // One 0.03 s step: particles born early in the step are older than nothing; all live 0.05 s.
    Frame(0.03f);
    for (size_t i = 0; i < ps->GetParticleCount(); ++i)
        EXPECT_LE(ps->GetParticleBuffer().agePercent[i], 100.0f);
    for (int i = 0; i < 5; ++i)
        Frame(0.03f);
    // Never more alive than 0.05 s of emission.
    EXPECT_LE(ps->GetParticleCount(), 51u);
    ps->Stop();
    ps->Clear();
}

TEST_F(ParticleSystemTest, MovingEmitterLeavesATrail)
{
    ParticleSystem* ps = MakeSystem();
    ps->GetSettings().moveWithTransform = false; // world space
    ps->GetShapeModule().enabled = false;
    ps->GetInitialModule().startSpeed.SetScalar(0.0f);
    ps->GetEmissionModule().rate.SetScalar(100.0f);
    Transform* t = ps->GetGameObject().GetTransformPtr();
    ps->Play();
    Frame(0.01f);
    ps->GetParticleBuffer().Resize(0);
    // The emitter moves 1 unit in a 0.1 s frame: the new particles spread over the way.
    t->SetPosition(Vector3f(1, 0, 0));
    Frame(0.1f);
    const ParticleBuffer& b = ps->GetParticleBuffer();
    ASSERT_GT(b.Count(), 5u);
    float lo = 10, hi = -10;
    for (size_t i = 0; i < b.Count(); ++i)
    {
        lo = std::min(lo, b.position[i].x);
        hi = std::max(hi, b.position[i].x);
    }
    EXPECT_LT(lo, 0.2f);
    EXPECT_GT(hi, 0.8f);
    EXPECT_LE(hi, 1.0001f);
    ps->Stop();
    ps->Clear();
}

TEST_F(ParticleSystemTest, InactiveSystemsLeaveTheList)
{
    ParticleSystem* a = MakeSystem("A");
    ParticleSystem* b = MakeSystem("B");
    a->Play();
    b->Play();
    ASSERT_EQ(ParticleSystem::GetActiveCount(), 2);
    a->GetGameObject().SetActive(false);
    EXPECT_FALSE(a->IsInManager()); // deactivation takes it out at once
    Frame(0.02f);
    EXPECT_EQ(ParticleSystem::GetActiveCount(), 1);
    EXPECT_GT(b->GetParticleCount() + 1, 0u);
    b->Stop();
    b->Clear();
}

TEST_F(ParticleSystemTest, PrewarmFillsALoopingSystem)
{
    ParticleSystem* ps = MakeSystem();
    ps->GetSettings().prewarm = true;
    ps->GetEmissionModule().rate.SetScalar(20.0f);
    ps->GetInitialModule().startLifetime.SetScalar(2.0f);
    ps->Play();
    // Two seconds of emission at 20 per second are already there.
    EXPECT_NEAR(float(ps->GetParticleCount()), 40.0f, 3.0f);
    EXPECT_TRUE(ps->IsPlaying());
    ps->Stop();
    ps->Clear();
}

TEST_F(ParticleSystemTest, PrewarmWithoutFloatPrecisionIsRefused)
{
    ParticleSystem* ps = MakeSystem();
    ps->GetSettings().prewarm = true;
    ps->GetSettings().lengthInSec = 100000.0f;
    ps->GetInitialModule().startLifetime.SetScalar(100000.0f);
    ps->GetInitialModule().startLifetime.scalar = 3.0e7f; // beyond what a file may hold
    ps->Play();
    EXPECT_TRUE(LogContains("Precision issue while prewarming particle system"));
    EXPECT_EQ(ps->GetParticleCount(), 0u);
    EXPECT_TRUE(ps->GetState().stopEmitting);
    ps->Stop();
    ps->Clear();
}

TEST_F(ParticleSystemTest, ExplicitEmissionKeepsWhatWasGiven)
{
    ParticleSystem* ps = MakeSystem();
    EmitParams params;
    params.particle.position = Vector3f(4, 5, 6);
    params.positionSet = true;
    params.particle.velocity = Vector3f(0, 2, 0);
    params.velocitySet = true;
    params.particle.startLifetime = 2.0f;
    params.particle.lifetime = 5.0f; // above the start lifetime: capped
    params.startLifetimeSet = true;
    ps->Emit(params, 2);
    const ParticleBuffer& b = ps->GetParticleBuffer();
    ASSERT_EQ(b.Count(), 2u);
    EXPECT_EQ(b.position[1], Vector3f(4, 5, 6));
    EXPECT_EQ(b.velocity[1], Vector3f(0, 2, 0));
    EXPECT_EQ(b.agePercent[1], 0.0f);
    EXPECT_TRUE(ps->IsPlaying());
    EXPECT_TRUE(ps->GetState().stopEmitting); // explicit emission does not start emitting
    // More than the limit is never made.
    ps->GetInitialModule().maxNumParticles = 5;
    ps->Emit(1000);
    EXPECT_EQ(b.Count(), 5u);
    ps->Clear();
}

TEST_F(ParticleSystemTest, ProceduralSupportFollowsTheModules)
{
    ParticleSystem* ps = MakeSystem();
    EXPECT_TRUE(ps->DetermineProceduralSupport());
    ps->GetSettings().moveWithTransform = false;
    EXPECT_FALSE(ps->DetermineProceduralSupport());
    ps->GetSettings().moveWithTransform = true;
    ps->GetClampVelocityModule().enabled = true;
    EXPECT_FALSE(ps->DetermineProceduralSupport());
    ps->GetClampVelocityModule().enabled = false;
    ps->GetForceModule().enabled = true;
    ps->GetForceModule().randomizePerFrame = true;
    EXPECT_FALSE(ps->DetermineProceduralSupport());
}

// Bounds of an empty, non-procedural system are the size margin around the origin.
TEST_F(ParticleSystemTest, EmptyBoundsAreTheSizeMargin)
{
    ParticleSystem* ps = MakeSystem();
    ps->GetState().proceduralInvalidated = 1;
    ps->UpdateBounds();
    EXPECT_FLOAT_EQ(ps->GetState().boundsMax.x, 0.71f);
    EXPECT_FLOAT_EQ(ps->GetState().boundsMin.y, -0.71f);
}

// Each system's update is one job: any worker count gives the same particles.
TEST_F(ParticleSystemTest, JobsGiveTheSameParticlesForAnyWorkerCount)
{
    std::vector<uint64_t> hashes;
    for (int workers : {0, 1, 3})
    {
        if (workers > 0)
            JobScheduler::Create(workers);
        std::vector<ParticleSystem*> systems;
        for (int i = 0; i < 6; ++i)
        {
            ParticleSystem* ps = MakeSystem();
            ps->GetSettings().randomSeed = 100 + i;
            ps->GetEmissionModule().rate.SetScalar(200.0f + 50.0f * i);
            ps->GetVelocityModule().enabled = true;
            ps->GetForceModule().enabled = true;
            ps->GetForceModule().y.SetRandomBetweenScalars(-2.0f, 2.0f);
            ps->GetRotationModule().enabled = true;
            ps->GetClampVelocityModule().enabled = true;
            ps->GetClampVelocityModule().magnitude.SetScalar(3.0f);
            ps->SeedModules();
            ps->Play();
            systems.push_back(ps);
        }
        for (int f = 0; f < 30; ++f)
            Frame(1.0f / 60.0f);
        uint64_t h = 0;
        for (ParticleSystem* ps : systems)
        {
            h = h * 31 + HashParticles(ps->GetParticleBuffer());
            ps->Stop();
            ps->Clear();
        }
        hashes.push_back(h);
        if (workers > 0)
            JobScheduler::Destroy();
    }
    EXPECT_EQ(hashes[0], hashes[1]);
    EXPECT_EQ(hashes[0], hashes[2]);
}

TEST_F(ParticleSystemTest, ModuleStartInstallsTheInterfaceAndHooks)
{
    const uint32_t sceneLoadCallbacks = GetEngineCallbacks()[kCallbackSceneLoadStepEnd].GetCount();
    InitializeParticlesModuleForTests();
    EXPECT_EQ(GetEngineCallbacks()[kCallbackSceneLoadStepEnd].GetCount(), sceneLoadCallbacks + 1);
    ASSERT_NE(GetIParticleSystem(), nullptr);
    EXPECT_TRUE(GetPlayerLoopCallbacks().IsSet(kLoopParticlesFirstUpdate));
    EXPECT_TRUE(GetPlayerLoopCallbacks().IsSet(kLoopParticlesSecondUpdate));
    ParticleSystem* ps = MakeSystem();
    ps->GetEmissionModule().rate.SetScalar(100.0f);
    ps->Play();
    ParticleSystem::SetDeltaTimeOverrideForTests(0.02f);
    GetPlayerLoopCallbacks().Call(kLoopParticlesFirstUpdate);
    GetIParticleSystem()->SyncJobs(); // the renderer-transform path waits like this
    GetPlayerLoopCallbacks().Call(kLoopParticlesSecondUpdate);
    EXPECT_GT(ps->GetParticleCount(), 0u);

    // The end of a scene load runs both hooks back to back.
    const size_t afterFrame = ps->GetParticleCount();
    GetEngineCallbacks()[kCallbackSceneLoadStepEnd].Invoke();
    EXPECT_GT(ps->GetParticleCount(), afterFrame);
    ps->Stop();
    ps->Clear();
    CleanupParticlesModuleForTests();
    EXPECT_EQ(GetEngineCallbacks()[kCallbackSceneLoadStepEnd].GetCount(), sceneLoadCallbacks);
    EXPECT_EQ(GetIParticleSystem(), nullptr);
    EXPECT_FALSE(GetPlayerLoopCallbacks().IsSet(kLoopParticlesFirstUpdate));
}

TEST_F(ParticleSystemTest, CulledSystemsCatchUpWhenSeenAgain)
{
    ParticleSystem* ps = MakeSystem();
    ps->GetEmissionModule().rate.SetScalar(20.0f);
    ps->GetInitialModule().startLifetime.SetScalar(2.0f);
    ParticleSystem::SetTimeOverrideForTests(100.0);
    ps->Play();
    Frame(0.02f);
    ps->RendererBecameInvisible(true);
    EXPECT_TRUE(ps->GetState().culled);
    EXPECT_EQ(ps->GetParticleCount(), 0u);
    EXPECT_FALSE(ps->IsInManager());
    // Ten seconds later the looping system is full again, as if it had run all along.
    ParticleSystem::SetTimeOverrideForTests(110.0);
    ps->Uncull();
    EXPECT_FALSE(ps->GetState().culled);
    EXPECT_TRUE(ps->IsPlaying());
    EXPECT_NEAR(float(ps->GetParticleCount()), 40.0f, 3.0f);

    // Played again while out of sight, it stays culled, out of the update list, and is timed from
    // the new play: a second later it holds a second's worth, not the time since the first cull.
    ParticleSystem::SetTimeOverrideForTests(120.0);
    ps->RendererBecameInvisible(true);
    ParticleSystem::SetTimeOverrideForTests(150.0);
    ps->Stop();
    ps->Play();
    EXPECT_TRUE(ps->GetState().culled);
    EXPECT_FALSE(ps->IsInManager());
    EXPECT_EQ(ps->GetParticleCount(), 0u);
    ParticleSystem::SetTimeOverrideForTests(151.0);
    ps->Uncull();
    EXPECT_NEAR(float(ps->GetParticleCount()), 20.0f, 3.0f);
    ps->Stop();
    ps->Clear();

    // A non-looping system that would have ended meanwhile ends.
    ParticleSystem* once = MakeSystem("Once");
    once->GetSettings().looping = false;
    once->GetSettings().lengthInSec = 1.0f;
    ParticleSystem::SetTimeOverrideForTests(200.0);
    once->Play();
    once->RendererBecameInvisible(true);
    ParticleSystem::SetTimeOverrideForTests(260.0);
    once->Uncull();
    EXPECT_EQ(once->GetParticleCount(), 0u);
    EXPECT_TRUE(once->GetState().stopEmitting);
    once->Clear();
}

// A fast-forward in fixed 0.02 s steps over 0.05 s runs two steps and carries 0.01 s: particles
// are placed where the emitter was at their birth, the carried time counted in the steps left,
// so none sits past where the emitter was at the end of the last step.
TEST_F(ParticleSystemTest, FastForwardPlacesParticlesWhereTheEmitterWasAtBirth)
{
    ParticleSystem* ps = MakeSystem();
    ps->GetSettings().moveWithTransform = false;
    ps->GetShapeModule().enabled = false;
    ps->GetInitialModule().startSpeed.SetScalar(0.0f);
    ps->GetEmissionModule().rate.SetScalar(200.0f);
    Transform* t = ps->GetGameObject().GetTransformPtr();
    ps->Play();
    Frame(0.01f);
    ps->GetParticleBuffer().Resize(0);
    t->SetPosition(Vector3f(0.5f, 0, 0)); // 10 units per second over the 0.05 s
    ps->Simulate(false, 0.05f);
    EXPECT_NEAR(ps->GetState().accumulatedTime, 0.01f, 1e-4f);
    const ParticleBuffer& b = ps->GetParticleBuffer();
    ASSERT_GE(b.Count(), 6u);
    float hi = -10;
    for (size_t i = 0; i < b.Count(); ++i)
    {
        EXPECT_GE(b.position[i].x, -1e-4f) << i;
        hi = std::max(hi, b.position[i].x);
    }
    EXPECT_LE(hi, 0.4f + 1e-4f); // the second step ends 0.04 s in
    EXPECT_GT(hi, 0.3f);
    ps->Stop();
    ps->Clear();
}

TEST_F(ParticleSystemTest, StartDelayAndInheritedVelocity)
{
    // Nothing is emitted before the start delay has passed.
    ParticleSystem* delayed = MakeSystem("Delayed");
    delayed->GetSettings().startDelay.SetScalar(0.5f);
    delayed->GetEmissionModule().rate.SetScalar(100.0f);
    delayed->Play();
    for (int i = 0; i < 20; ++i)
        Frame(0.02f);
    EXPECT_EQ(delayed->GetParticleCount(), 0u);
    for (int i = 0; i < 10; ++i)
        Frame(0.02f);
    EXPECT_GE(delayed->GetParticleCount(), 8u); // 0.1 s at 100 per second
    delayed->Stop();
    delayed->Clear();

    // A world-space system inherits the emitter's velocity at birth and keeps it.
    ParticleSystem* ps = MakeSystem("Moving");
    ps->GetSettings().moveWithTransform = false;
    ps->GetShapeModule().enabled = false;
    ps->GetInitialModule().startSpeed.SetScalar(0.0f);
    ps->GetEmissionModule().rate.SetScalar(100.0f);
    ps->GetInheritVelocityModule().enabled = true;
    ps->Play();
    Frame(0.02f);
    ps->GetParticleBuffer().Resize(0);
    ps->GetGameObject().GetTransformPtr()->SetPosition(Vector3f(0.04f, 0, 0)); // 2 units per second
    Frame(0.02f);
    const ParticleBuffer& b = ps->GetParticleBuffer();
    ASSERT_GT(b.Count(), 0u);
    for (size_t i = 0; i < b.Count(); ++i)
        EXPECT_NEAR(b.velocity[i].x, 2.0f, 1e-3f);
    ps->Stop();
    ps->Clear();
}

// A system added under the component rules brings its renderer along, once.
TEST_F(ParticleSystemTest, AddingASystemAddsOneRendererWithoutMaterial)
{
    GameObject* go = MakeGameObject("Smoke");
    std::string error;
    Component* added = AddComponentByName(*go, "ParticleSystem", &error);
    ASSERT_NE(added, nullptr) << error;
    Component* renderer = go->GetComponentDerivedFrom(ParticleSystemRenderer::kClassID);
    ASSERT_NE(renderer, nullptr);
    m_Created.push_back(renderer->GetInstanceID());
    m_Created.push_back(added->GetInstanceID());
    auto* r = static_cast<ParticleSystemRenderer*>(renderer);
    ASSERT_EQ(r->GetMaterialCount(), 1);
    EXPECT_EQ(r->GetMaterialID(0), 0);

    // A reset with the renderer present adds none.
    static_cast<ParticleSystem*>(added)->ResetWithOwner();
    int renderers = 0;
    for (int i = 0; i < go->GetComponentCount(); ++i)
        renderers += go->GetComponentAtIndex(i).IsDerivedFrom(ParticleSystemRenderer::kClassID) ? 1 : 0;
    EXPECT_EQ(renderers, 1);
}

namespace
{
// The quality level's raycast budget as the current manager; taken out again at the end.
class RaycastBudgetTest : public ParticleSystemTest
{
protected:
    void SetUp() override
    {
        ParticleSystemTest::SetUp();
        m_Quality = static_cast<QualitySettings*>(Make(QualitySettings::kClassID));
        m_Quality->SetDefaultValues();
        GetManagerRegistry().Set(kQualitySettingsSlot, m_Quality);
    }
    void TearDown() override
    {
        GetManagerRegistry().Set(kQualitySettingsSlot, nullptr);
        ParticleSystemTest::TearDown();
    }
    void SetBudget(int budget) { m_Quality->GetLevels()[size_t(m_Quality->GetCurrentIndex())].particleRaycastBudget = budget; }
    ParticleSystem* WorldCollider(int particles, int quality)
    {
        ParticleSystem* ps = MakeSystem();
        CollisionModule& col = ps->GetCollisionModule();
        col.enabled = true;
        col.type = 1;
        col.quality = quality;
        ps->Emit(particles);
        return ps;
    }
    QualitySettings* m_Quality = nullptr;
};
} // namespace

TEST_F(RaycastBudgetTest, TheSharedBudgetFillsSmallSystemsFirst)
{
    SetBudget(100);
    ParticleSystem* a = WorldCollider(10, 1);
    ParticleSystem* b = WorldCollider(50, 1);
    ParticleSystem* c = WorldCollider(200, 1);
    ParticleSystem* exact = WorldCollider(30, 0); // high quality takes its own count, outside the share
    ParticleSystem::DistributeRaycastBudget();
    EXPECT_EQ(a->GetRaycastBudget(), 10);
    EXPECT_EQ(b->GetRaycastBudget(), 50);
    EXPECT_EQ(c->GetRaycastBudget(), 40);
    EXPECT_EQ(exact->GetRaycastBudget(), 30);
}

TEST_F(RaycastBudgetTest, LowQualityQueriesEveryFifthFrameAndRestartsOnASwitch)
{
    SetBudget(1000);
    ParticleSystem* ps = WorldCollider(20, 2);
    std::vector<int> queryFrames;
    for (int frame = 1; frame <= 10; ++frame)
    {
        ParticleSystem::DistributeRaycastBudget();
        if (ps->GetRaycastBudget() > 0)
            queryFrames.push_back(frame);
    }
    EXPECT_EQ(queryFrames, (std::vector<int>{5, 10}));

    // Medium quality queries every frame; back at low quality the wait starts over.
    ps->GetCollisionModule().quality = 1;
    ParticleSystem::DistributeRaycastBudget();
    EXPECT_EQ(ps->GetRaycastBudget(), 20);
    ps->GetCollisionModule().quality = 2;
    queryFrames.clear();
    for (int frame = 1; frame <= 5; ++frame)
    {
        ParticleSystem::DistributeRaycastBudget();
        if (ps->GetRaycastBudget() > 0)
            queryFrames.push_back(frame);
    }
    EXPECT_EQ(queryFrames, (std::vector<int>{5}));
}

TEST_F(ParticleSystemTest, CollidingSystemsFinishTheirUpdateInsideTheFirstHook)
{
    JobScheduler::Create(2);
    ParticleSystem* planes = MakeSystem("Planes");
    planes->GetCollisionModule().enabled = true; // planes type, none set
    ParticleSystem* free = MakeSystem("Free");
    for (ParticleSystem* ps : {planes, free})
    {
        ps->GetEmissionModule().rate.SetScalar(640.0f); // ten particles in the frame
        ps->Play();
    }
    ParticleSystem::SetDeltaTimeOverrideForTests(1.0f / 64.0f);
    ParticleSystem::BeginUpdateAll();
    // Read before hook 2: only the colliding system's job is known to be done.
    EXPECT_FLOAT_EQ(planes->GetState().time, 1.0f / 64.0f);
    EXPECT_GT(planes->GetParticleCount(), 0u);
    ParticleSystem::EndUpdateAll();
    EXPECT_FLOAT_EQ(free->GetState().time, 1.0f / 64.0f);
    for (ParticleSystem* ps : {planes, free})
    {
        ps->Stop();
        ps->Clear();
    }
    JobScheduler::Destroy();
}

TEST_F(ParticleSystemTest, SubEmitterEventRoomIsEstimatedFromTheUpdatesSteps)
{
    // Steps of 1/64 s emit exactly rate / 64 particles: each step's count joins the total.
    struct Case
    {
        float speed, rate;
        int64_t expected;
    } cases[] = {
        {1.0f, 0.0f, 10 + 10 + 5},
        {1.0f, 256.0f, 14 + 14 + 5},
        // Two steps (the speed scales the frame time); each end time adds all the time stepped
        // so far to the last one, so the second window spans two steps: 8 more.
        {2.0f, 256.0f, 22 + (14 + 22) + 5},
        {0.0f, 256.0f, 0},
    };
    for (const Case& c : cases)
    {
        ParticleSystem* ps = MakeSystem();
        ps->GetSettings().speed = c.speed;
        ps->GetEmissionModule().rate.SetScalar(c.rate);
        ps->GetParticleBuffer().Resize(10);
        const ParticleRandom before = ps->GetEmissionModule().random;
        const float spacing = ps->GetState().emissionSpacing, remainder = ps->GetState().emissionRemainder;
        EXPECT_EQ(ps->EstimateSubEmitterEvents(false, 1.0f / 64.0f), c.expected) << c.speed << " " << c.rate;
        const ParticleRandom& after = ps->GetEmissionModule().random;
        EXPECT_TRUE(before.x == after.x && before.y == after.y && before.z == after.z && before.w == after.w);
        EXPECT_EQ(ps->GetState().emissionSpacing, spacing);
        EXPECT_EQ(ps->GetState().emissionRemainder, remainder);
        ps->GetParticleBuffer().Resize(0);
    }

    // A frame gives a parent's events the estimate's room, once per sub-emitter system.
    ParticleSystem* parent = MakeSystem("Parent");
    ParticleSystem* sub = MakeSystem("Sub");
    ParticleSystem* sub2 = MakeSystem("Sub2");
    parent->GetEmissionModule().rate.SetScalar(0.0f);
    parent->GetSubModule().enabled = true;
    parent->GetSubModule().subEmitterDeath = sub;
    parent->GetSubModule().subEmitterBirth = sub2;
    parent->Play();
    parent->GetParticleBuffer().Resize(0);
    parent->Emit(10);
    Frame(1.0f / 64.0f);
    EXPECT_EQ(parent->GetSubEmitterState().capacity, 2 * (10 + 10 + 5));
    for (ParticleSystem* ps : {parent, sub, sub2})
    {
        ps->Stop();
        ps->Clear();
    }
}

TEST_F(ParticleSystemTest, ACulledSystemsRendererBoxFollowsItsTransform)
{
    ParticleSystem* ps = MakeSystem();
    ps->EnsureRenderer();
    auto* r = static_cast<ParticleSystemRenderer*>(ps->GetGameObject().GetComponentByExactClassID(ParticleSystemRenderer::kClassID));
    ASSERT_NE(r, nullptr);
    ParticleSystem::SetTimeOverrideForTests(100.0);
    ps->Play();
    Frame(0.02f);
    ps->RendererBecameInvisible(true);
    ASSERT_TRUE(ps->GetState().culled);
    ps->GetGameObject().GetTransformPtr()->SetPosition(Vector3f(100, 0, 0));
    ps->OnTransformChanged(1);
    Vector3f centre, extent;
    r->GetWorldBounds(centre, extent);
    EXPECT_NEAR(centre.x, 100.0f, 1e-3f) << "the box moved where the renderer can be seen again";
    EXPECT_EQ(ps->GetState().localToWorld.GetPosition().x, 0.0f) << "the simulation keeps its matrices";
    ps->Stop();
    ps->Clear();
}
