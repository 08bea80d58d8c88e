// The game's particle components on real engine particle systems: the holder set that keeps an
// effect emitting, and the seed randomiser.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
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
        EXPECT_FLOAT_EQ((*records)[i].startLifetime, lifetime) << i;
        EXPECT_FLOAT_EQ((*records)[i].lifetime, lifetime) << i;
    }
}

// root (system) -> A (none) -> G (system); root -> B (system) -> C (system).
TEST_F(ParticleComponentsTest, PlayWithChildrenDescendsOnlyThroughChildrenWithASystem)
{
    ::ParticleSystem* root = MakeSystem("Root");
    Zavel::GameObject* a = MakeGameObject("A", &root->GetGameObject());
    ::ParticleSystem* g = MakeSystem("G", a);
    ::ParticleSystem* b = MakeSystem("B", &root->GetGameObject());
    ::ParticleSystem* c = MakeSystem("C", &b->GetGameObject());
    Ref<ZE::ParticleSystem> managed = Wrapper<ZE::ParticleSystem>(root);

    managed->Play(false);
    EXPECT_TRUE(root->IsPlaying());
    EXPECT_FALSE(b->IsPlaying());
    managed->Stop(false);

    managed->Play();
    EXPECT_TRUE(root->IsPlaying());
    EXPECT_TRUE(b->IsPlaying());
    EXPECT_TRUE(c->IsPlaying());
    EXPECT_FALSE(g->IsPlaying()); // A has no system, so its subtree is hidden
    ZE::ParticleSystem::SystemVisitor first = ZE::ParticleSystem::s_PlayVisitor;
    managed->Play();
    EXPECT_TRUE(ZE::ParticleSystem::s_PlayVisitor == first); // made once

    // Depth first, root first; a visitor answering true stops the walk at that level.
    static std::string s_Seen;
    static std::string s_StopAt;
    s_Seen.clear();
    s_StopAt.clear();
    auto visitor = System::Delegate<bool(Ref<ZE::ParticleSystem>)>::From([](Ref<ZE::ParticleSystem> ps) {
        const std::string name = ps->get_gameObject()->get_name()->ToUTF8();
        s_Seen += name + " ";
        return name == s_StopAt;
    });
    EXPECT_FALSE(ZE::ParticleSystem::VisitSystems(managed, true, visitor));
    EXPECT_EQ(s_Seen, "Root B C ");
    s_Seen.clear();
    s_StopAt = "B";
    EXPECT_TRUE(ZE::ParticleSystem::VisitSystems(managed, true, visitor));
    EXPECT_EQ(s_Seen, "Root B ");
}

TEST_F(ParticleComponentsTest, EmitParamsAndParticleRecordsKeepTheEngineLayout)
{
    ZE::ParticleSystem_EmitParams params;
    params.set_startLifetime(2.5f);
    const auto* bytes = reinterpret_cast<const uint8_t*>(&params);
    float atHundred = 0;
    std::memcpy(&atHundred, bytes + 100, sizeof(float));
    EXPECT_EQ(atHundred, 2.5f);
    float atNinetySix = 1;
    std::memcpy(&atNinetySix, bytes + 96, sizeof(float));
    EXPECT_EQ(atNinetySix, 0.0f); // the remaining lifetime is the engine's to set
    for (int flag = 112; flag < 120; ++flag)
        EXPECT_EQ(bytes[flag], 0) << flag;
    EXPECT_EQ(bytes[120], 1);

    ZE::ParticleSystem_Particle particle;
    particle.m_Rotation.z = 3.14159265f;
    EXPECT_NEAR(particle.get_rotation(), 180.0f, 1e-4f);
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
    EXPECT_GT((*records)[0].startLifetime, 0.0f);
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
