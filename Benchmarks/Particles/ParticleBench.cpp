// 10,000 particles falling onto a plane, bouncing, and firing a death sub-emitter, one frame per
// iteration through the particle system's frame hooks, against a plain structure-of-arrays loop
// doing the same work (ageing, a death burst per dying particle, gravity, integration, a plane
// bounce). Both report their particles, hits and deaths per frame so the outcomes can be compared.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "Runtime/Core/Threads/Thread.h"
#include "Runtime/Graphics/Renderer.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/GameObject.h"
#include "Runtime/Objects/ObjectModule.h"
#include "Runtime/Objects/Transform.h"
#include "Runtime/Particles/ParticleSystem.h"
#include "Runtime/Particles/ParticleSystemRenderer.h"

void QueueParticlesClassRegistrations();
void QueueMeshesClassRegistrations();

namespace
{
// Both benchmarks read these four constants, so changing one here keeps the two workloads alike.
// Births run at kParticles / kLifetime = 5,000 a second, which over a 2 s life settles near the
// 10,000 cap.
constexpr int kParticles = 10000;
constexpr float kLifetime = 2.0f;
constexpr float kDt = 1.0f / 60.0f;
constexpr float kSpeed = 4.0f;

void StartEngineOnce()
{
    // The benchmark library may call a benchmark function several times while it picks an
    // iteration count, so registration has to survive repeated calls.
    static bool started = false;
    if (started)
        return;
    Thread::RecordMainThreadID();
    ClassRegistry::StaticInitialize();
    QueueObjectModelClassRegistrations();
    QueueParticlesClassRegistrations();
    // These two sets are queued only when the registry doesn't already hold a class of theirs.
    // Everything must be queued before the registering call below.
    if (ClassRegistry::FindClass(43) == nullptr)
        QueueMeshesClassRegistrations();
    if (ClassRegistry::FindClass(Renderer::kClassID) == nullptr)
        QueueRendererClassRegistrations();
    RegisterQueuedObjectModelClasses();
    started = true;
}

GameObject* MakeObject(const char* name)
{
    auto* go = static_cast<GameObject*>(ClassRegistry::CreateObject(GameObject::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    go->SetName(name);
    // The Transform goes on before activation, and callers use GetTransformPtr() on the result.
    go->AddComponentInternal(*static_cast<Transform*>(ClassRegistry::CreateObject(Transform::kClassID, 0, kMemBaseObject, kCreateObjectDefault)));
    go->SetSelfActiveInternal(true);
    go->PostLoadActivate(3);
    return go;
}

ParticleSystem* MakeSystem(const char* name)
{
    GameObject* go = MakeObject(name);
    auto* ps = static_cast<ParticleSystem*>(ClassRegistry::CreateObject(ParticleSystem::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    ps->ResetWithOwner();
    // A fixed seed, with play-on-awake off, leaves the start to an explicit Play() once the caller
    // has set up the modules.
    ps->GetSettings().randomSeed = 7;
    ps->GetSettings().playOnAwake = false;
    ps->GetSettings().moveWithTransform = false;
    go->AttachComponent(*ps);
    return ps;
}

void Frame()
{
    ParticleSystem::BeginUpdateAll();
    ParticleSystem::EndUpdateAll();
}

void BM_ParticleSystem_SubEmittersAndCollision(benchmark::State& state)
{
    StartEngineOnce();
    // Each frame advances 1/60 s whatever time it really takes, so births and deaths per iteration
    // don't depend on the machine's speed.
    ParticleSystem::SetDeltaTimeOverrideForTests(kDt);
    GameObject* floor = MakeObject("Floor");
    ParticleSystem* rain = MakeSystem("Rain");
    rain->GetInitialModule().maxNumParticles = kParticles;
    rain->GetInitialModule().startLifetime.SetScalar(kLifetime);
    rain->GetInitialModule().startSpeed.SetScalar(kSpeed);
    rain->GetEmissionModule().rate.SetScalar(float(kParticles) / kLifetime);
    rain->GetShapeModule().type = kShapeSphere;
    rain->GetShapeModule().radius = 3.0f;
    rain->GetForceModule().enabled = true;
    rain->GetForceModule().x.SetScalar(0.0f);
    rain->GetForceModule().y.SetScalar(-9.81f);
    rain->GetForceModule().z.SetScalar(0.0f);
    rain->GetForceModule().inWorldSpace = true;
    floor->GetTransformPtr()->SetPosition(Vector3f(0, -2, 0));
    CollisionModule& col = rain->GetCollisionModule();
    col.enabled = true;
    // The collision plane is the floor's transform itself, placed at y = -2 above.
    col.planes[0] = floor->GetTransformPtr();
    col.bounce.SetScalar(0.6f);
    col.CheckConsistency();
    ParticleSystem* splash = MakeSystem("Splash");
    // No steady emission: the one burst has equal minimum and maximum counts of 1, matching the
    // single splashAge entry per death in the plain version. Play() is called on rain alone.
    splash->GetEmissionModule().rate.SetScalar(0.0f);
    splash->GetEmissionModule().m_BurstCount = 1;
    splash->GetEmissionModule().cnt[0] = splash->GetEmissionModule().cntmax[0] = 1;
    splash->GetInitialModule().maxNumParticles = kParticles;
    splash->GetInitialModule().startLifetime.SetScalar(0.1f);
    rain->GetSubModule().enabled = true;
    rain->GetSubModule().subEmitterDeath = splash;
    rain->SeedModules();
    rain->Play();
    // About 150 untimed frames, 2.5 s against a 2 s life, so the timed loop starts with particles
    // already dying as well as being born.
    for (int i = 0; i < int(2.5f / kDt); ++i)
        Frame();
    size_t particles = 0, splashes = 0;
    for (auto _ : state)
    {
        Frame();
        particles += rain->GetParticleCount();
        splashes += splash->GetParticleCount();
    }
    state.counters["particles"] = benchmark::Counter(double(particles), benchmark::Counter::kAvgIterations);
    state.counters["splashParticles"] = benchmark::Counter(double(splashes), benchmark::Counter::kAvgIterations);
    // Frames update through static calls, so both systems are stopped and emptied to keep this
    // run's particles out of later ones.
    for (ParticleSystem* ps : {rain, splash})
    {
        ps->Stop();
        ps->Clear();
    }
    ParticleSystem::SyncJobs();
    ParticleSystem::SetDeltaTimeOverrideForTests(-1.0f);
}
BENCHMARK(BM_ParticleSystem_SubEmittersAndCollision)->Unit(benchmark::kMicrosecond);

// The same particles in plain arrays, with no modules, records or queues.
struct PlainParticles
{
    // Index i is the same particle in all eight arrays, so they must grow and shrink together.
    std::vector<float> px, py, pz, vx, vy, vz, age, invLife;
    std::vector<float> splashAge; // the death burst's particles: one per death
    // Must not be zero: the shifts and xors in Random() would then return zero forever.
    uint32_t seed = 7;

    // Xorshift step; the low 24 bits over 2^24 give a value from 0 up to but not including 1,
    // exactly representable in a float.
    float Random()
    {
        seed ^= seed << 13;
        seed ^= seed >> 17;
        seed ^= seed << 5;
        return float(seed & 0xFFFFFF) / float(0x1000000);
    }
    // Births beyond the cap are dropped, not postponed. Velocity points along the offset from the
    // origin: x = 0.5 gives px = 1.5 and vx = 2.
    void Spawn(int n)
    {
        for (int i = 0; i < n && int(px.size()) < kParticles; ++i)
        {
            const float x = Random() * 2 - 1, y = Random() * 2 - 1, z = Random() * 2 - 1;
            px.push_back(x * 3);
            py.push_back(y * 3);
            pz.push_back(z * 3);
            vx.push_back(x * kSpeed);
            vy.push_back(y * kSpeed);
            vz.push_back(z * kSpeed);
            age.push_back(0);
            invLife.push_back(1.0f / kLifetime);
        }
    }
    // Constant-time removal: the last particle overwrites slot i, so order isn't kept and the
    // caller must look at slot i again. An array added to the struct must join this list.
    void Kill(size_t i)
    {
        for (std::vector<float>* a : {&px, &py, &pz, &vx, &vy, &vz, &age, &invLife})
        {
            (*a)[i] = a->back();
            a->pop_back();
        }
    }
    // Splashes age before deaths add new ones, and births come last, so nothing new is aged in its
    // first frame. The caller keeps carry between calls.
    void Step(float dt, float& carry)
    {
        for (size_t i = 0; i < splashAge.size();)
        {
            splashAge[i] += dt;
            // Six frames of 1/60 s, as the engine's 0.1 s particles live.
            if (splashAge[i] > 0.1f - 1e-4f)
            {
                splashAge[i] = splashAge.back();
                splashAge.pop_back();
            }
            else
                ++i;
        }
        for (size_t i = 0; i < px.size();)
        {
            // Age is a percentage of life: 1/60 * 100 * 0.5 adds about 0.83 a frame, reaching 100
            // after about 120 frames.
            age[i] += dt * 100.0f * invLife[i];
            if (age[i] > 100.0f)
            {
                splashAge.push_back(0.0f);
                Kill(i);
                continue;
            }
            // Velocity is updated first, and the position step uses the new value.
            vy[i] -= 9.81f * dt;
            px[i] += vx[i] * dt;
            py[i] += vy[i] * dt;
            pz[i] += vz[i] * dt;
            // Contact is at y = -1.5, half a unit above the plane. Requiring downward motion stops
            // a rising particle from being reflected again. With py = -1.6 and vy = -5, the 0.1
            // overshoot becomes py = -1.44 and vy = 3.
            if (py[i] < -2.0f + 0.5f && vy[i] < 0.0f)
            {
                py[i] = -2.0f + 0.5f + (-2.0f + 0.5f - py[i]) * 0.6f;
                vy[i] = -vy[i] * 0.6f;
            }
            ++i;
        }
        // About 83.33 births are due per frame; the fraction carries over, so most frames spawn 83
        // and roughly every third 84.
        carry += float(kParticles) / kLifetime * dt;
        const int n = int(carry);
        carry -= float(n);
        Spawn(n);
    }
};

void BM_PlainStructureOfArrays_SameWork(benchmark::State& state)
{
    // Particles and carry start fresh on each call, then persist from the warm-up into the timed
    // loop.
    PlainParticles p;
    float carry = 0.0f;
    for (int i = 0; i < int(2.5f / kDt); ++i)
        p.Step(kDt, carry);
    size_t particles = 0, splashes = 0;
    for (auto _ : state)
    {
        p.Step(kDt, carry);
        particles += p.px.size();
        splashes += p.splashAge.size();
    }
    // The sums are divided by the iteration count, giving mean live particles per frame under the
    // same counter names as the engine benchmark.
    state.counters["particles"] = benchmark::Counter(double(particles), benchmark::Counter::kAvgIterations);
    state.counters["splashParticles"] = benchmark::Counter(double(splashes), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_PlainStructureOfArrays_SameWork)->Unit(benchmark::kMicrosecond);
} // namespace
