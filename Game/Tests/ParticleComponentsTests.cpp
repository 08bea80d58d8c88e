// The game's particle components on real engine particle systems: the holder set that keeps an
// effect emitting, and the seed randomiser.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Game/Components/ParticleComponents.h"
#include "Game/GameRegistration.h"
#include "Game/World/WorldComponents.h" // the small parts' fields name world components
#include "Game/World/WorldSmallParts.h"
#include "Managed/ZavelEngine/Tests/CoreTestSupport.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Particles/ParticleSystem.h"

using Vantix::Ref;
namespace ZE = ZavelEngine;

void QueueParticlesClassRegistrations();

namespace
{
// Before any test of the binary, so the registry the first fixture builds knows particle systems
// whichever test comes first.
struct ParticleClasses : ::testing::Environment
{
    void SetUp() override
    {
        ClassRegistry::StaticInitialize();
        QueueParticlesClassRegistrations();
    }
};
[[maybe_unused]] ::testing::Environment* const s_ParticleClasses = ::testing::AddGlobalTestEnvironment(new ParticleClasses);

class ParticleComponentsTest : public CoreApiFixture
{
protected:
    void SetUp() override
    {
        RegisterGameClasses();
        CoreApiFixture::SetUp();
    }
    void TearDown() override
    {
        ::ParticleSystem::SyncJobs();
        CoreApiFixture::TearDown();
    }
    // A stopped particle system on a new game object (under parent when given).
    ::ParticleSystem* MakeSystem(const char* name, Zavel::GameObject* parent = nullptr)
    {
        Zavel::GameObject* go = MakeGameObject(name, parent);
        auto* ps = static_cast<::ParticleSystem*>(MakeObject(::ParticleSystem::kClassID));
        ps->ResetWithOwner();
        ps->GetSettings().playOnAwake = false;
        go->AttachComponent(*ps);
        return ps;
    }
};

TEST_F(ParticleComponentsTest, EmitterSetEmitsWhileAnythingHoldsIt)
{
    ::ParticleSystem* main = MakeSystem("Glow");
    ::ParticleSystem* child = MakeSystem("GlowSparks", &main->GetGameObject());
    ::ParticleSystem* burst = MakeSystem("Burst");
    Zavel::GameObject* host = MakeGameObject("Stand");
    Ref<Game::ParticleEmitterSet> set = Add<Game::ParticleEmitterSet>(host);
    set->mainSystem = Wrapper<ZE::ParticleSystem>(main);
    set->burstSystem = Wrapper<ZE::ParticleSystem>(burst);
    main->GetEmissionModule().enabled = false;

    Ref<System::Object> first = Wrapper<ZE::GameObject>(MakeGameObject("PassengerA")).As<System::Object>();
    Ref<System::Object> second = Wrapper<ZE::GameObject>(MakeGameObject("PassengerB")).As<System::Object>();
    set->Add(first);
    set->Add(second);
    set->Add(second); // a holder counts once
    EXPECT_EQ(set->Count(), 2);
    EXPECT_TRUE(main->GetEmissionModule().enabled);
    EXPECT_TRUE(main->IsEmitting());
    EXPECT_TRUE(child->IsPlaying()); // played with its children

    set->Remove(first);
    EXPECT_TRUE(main->GetEmissionModule().enabled);
    EXPECT_TRUE(burst->IsPlaying());

    // The burst plays on every removal.
    burst->Stop();
    burst->Clear();
    ASSERT_FALSE(burst->IsPlaying());
    set->Remove(second);
    EXPECT_FALSE(main->GetEmissionModule().enabled);
    EXPECT_TRUE(burst->IsPlaying());

    // Refresh does nothing while the set is empty, and turns the effect back on when held.
    set->Refresh();
    EXPECT_FALSE(main->GetEmissionModule().enabled);
    set->Add(first);
    main->GetEmissionModule().enabled = false;
    main->Stop();
    set->Refresh();
    EXPECT_TRUE(main->GetEmissionModule().enabled);
    EXPECT_TRUE(main->IsEmitting());

    set->Clear();
    EXPECT_EQ(set->Count(), 0);
    EXPECT_FALSE(main->GetEmissionModule().enabled);
}

TEST_F(ParticleComponentsTest, EmitterSetWithoutSystemsRaises)
{
    Ref<Game::ParticleEmitterSet> set = Add<Game::ParticleEmitterSet>(MakeGameObject("Empty"));
    Ref<System::Object> holder = Wrapper<ZE::GameObject>(MakeGameObject("P")).As<System::Object>();
    EXPECT_THROW(set->Add(holder), Vantix::ManagedException);
}

TEST_F(ParticleComponentsTest, SeedDrawsBecomeUnsignedSeeds)
{
    struct Case
    {
        float draw;
        uint32_t seed;
    };
    const Case cases[] = {
        {0.0f, 0u},
        {1.9f, 1u},
        {4294967040.0f, 4294967040u}, // the largest float below 2^32
        {4294967296.0f, 0xFFFFFFFFu}, // the top of the range saturates
        {-1.0f, 0u},
        {std::numeric_limits<float>::quiet_NaN(), 0u},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Game::ParticleSeedRandomizer::SeedFromDraw(c.draw), c.seed) << c.draw;
}

TEST_F(ParticleComponentsTest, SeedRandomizerGivesTheSystemADrawnSeed)
{
    ::ParticleSystem* a = MakeSystem("A");
    ::ParticleSystem* b = MakeSystem("B");
    a->SetRandomSeed(5);
    b->SetRandomSeed(5);
    Ref<Game::ParticleSeedRandomizer> ra = Add<Game::ParticleSeedRandomizer>(MakeGameObject("RA"));
    ra->particleSystem = Wrapper<ZE::ParticleSystem>(a);
    Ref<Game::ParticleSeedRandomizer> rb = Add<Game::ParticleSeedRandomizer>(MakeGameObject("RB"));
    rb->particleSystem = Wrapper<ZE::ParticleSystem>(b);
    Frame();
    EXPECT_NE(a->GetRandomSeed(), 5u);
    EXPECT_NE(b->GetRandomSeed(), 5u);
    EXPECT_NE(a->GetRandomSeed(), b->GetRandomSeed());
}

// A burst's particles all live the system's own start lifetime, whatever range the system
// draws its lifetimes from, and a burst never takes the system past its maximum.
TEST_F(ParticleComponentsTest, BurstParticlesLiveTheSystemsStartLifetime)
{
    ::ParticleSystem* ps = MakeSystem("Burst");
    ps->GetInitialModule().startLifetime.SetRandomBetweenScalars(2.0f, 6.0f);
    ps->GetInitialModule().maxNumParticles = 10;
    Ref<Game::ParticleBurst> burst = Add<Game::ParticleBurst>(MakeGameObject("Bursting"));
    burst->system = Wrapper<ZE::ParticleSystem>(ps);
    burst->Start();
    const float lifetime = burst->system->get_startLifetime();

    burst->Emit(8);
    burst->Emit(8);
    ASSERT_EQ(burst->system->get_particleCount(), 10);
    auto records = System::Array<ZE::ParticleSystem_Particle>::New(10);
    ASSERT_EQ(burst->system->GetParticles(records), 10);
    for (int32_t i = 0; i < 10; ++i)
    {
        EXPECT_FLOAT_EQ((*records)[i].m_StartLifetime, lifetime) << i;
        EXPECT_FLOAT_EQ((*records)[i].m_Lifetime, lifetime) << i;
    }
}

TEST_F(ParticleComponentsTest, ManagedApiReachesTheEngineSystem)
{
    ::ParticleSystem* ps = MakeSystem("Api");
    Ref<ZE::ParticleSystem> managed = Wrapper<ZE::ParticleSystem>(ps);
    EXPECT_EQ(managed->get_simulationSpace(), 0);
    EXPECT_EQ(managed->get_maxParticles(), 1000);
    managed->Emit(7);
    EXPECT_EQ(managed->get_particleCount(), 7);
    auto records = System::Array<ZE::ParticleSystem_Particle>::New(3);
    EXPECT_EQ(managed->GetParticles(records), 3);
    EXPECT_GT((*records)[0].m_StartLifetime, 0.0f);
    managed->set_scalingMode(2);
    EXPECT_EQ(ps->GetScalingMode(), 2);
    managed->Clear(false);
    EXPECT_EQ(managed->get_particleCount(), 0);

    // A destroyed system: the throwing calls raise, the silent ones do nothing.
    ZE::ParticleSystem_EmissionModule emission = managed->get_emission();
    Object::DestroyAndFree(ps);
    EXPECT_THROW(managed->get_particleCount(), Vantix::ManagedException);
    emission.set_enabled(false);
}
} // namespace
