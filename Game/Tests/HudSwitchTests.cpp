// The visibility switches on real engine objects: a screen root wakes shown and fades with no
// lists, a message canvas group answers its two bus messages, and a particle group switch keeps
// its emission until it is switched on again and skips empty entries.
#include <gtest/gtest.h>

#include "Game/Common/Singleton.h"
#include "Game/Core/MessageBus.h"
#include "Game/GameRegistration.h"
#include "Game/UI/Hud/ScreenRoot.h"
#include "Managed/ZavelEngine/Tests/CoreTestSupport.h"
#include "Platform/Vantix/VantixRoot.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Particles/ParticleSystem.h"

using Vantix::Ref;
namespace ZE = ZavelEngine;

void QueueParticlesClassRegistrations();

namespace
{
struct SwitchParticleClasses : ::testing::Environment
{
    void SetUp() override
    {
        ClassRegistry::StaticInitialize();
        QueueParticlesClassRegistrations();
    }
};
[[maybe_unused]] ::testing::Environment* const s_Classes = ::testing::AddGlobalTestEnvironment(new SwitchParticleClasses);

class HudSwitchTest : public CoreApiFixture
{
protected:
    void SetUp() override
    {
        RegisterGameClasses();
        CoreApiFixture::SetUp();
        Game::ResetAllSingletons();
        m_Bus = Game::Singleton<Game::MessageBus>::Create();
    }
    void TearDown() override
    {
        ::ParticleSystem::SyncJobs();
        m_Bus = nullptr;
        Game::ResetAllSingletons();
        CoreApiFixture::TearDown();
    }
    ::ParticleSystem* MakeSystem(const char* name)
    {
        Zavel::GameObject* go = MakeGameObject(name);
        auto* ps = static_cast<::ParticleSystem*>(MakeObject(::ParticleSystem::kClassID));
        ps->ResetWithOwner();
        ps->GetSettings().playOnAwake = false;
        go->AttachComponent(*ps);
        return ps;
    }
    Ref<ZE::CanvasGroup> Group(Zavel::GameObject* go) { return Wrapper<ZE::GameObject>(go)->AddComponent<ZE::CanvasGroup>(); }

    Vantix::Root<Game::MessageBus> m_Bus;
};

TEST_F(HudSwitchTest, ScreenRootWakesShownAndFadesWithoutLists)
{
    Zavel::GameObject* go = MakeGameObject("Screen");
    Ref<ZE::CanvasGroup> group = Group(go);
    Ref<Game::ScreenRoot> root = Add<Game::ScreenRoot>(go);
    EXPECT_TRUE(root->IsShown()) << "a freshly loaded screen counts as shown";
    root->Hide();
    EXPECT_FALSE(root->IsShown());
    EXPECT_EQ(group->get_alpha(), 0.0f);
    EXPECT_FALSE(group->get_blocksRaycasts());
    root->Hide(); // idempotent
    EXPECT_EQ(group->get_alpha(), 0.0f);
    root->Show();
    EXPECT_EQ(group->get_alpha(), 1.0f);
    EXPECT_TRUE(group->get_interactable());
    EXPECT_TRUE(go->IsSelfActive()) << "a screen root's object never goes inactive";
}

TEST_F(HudSwitchTest, MessageCanvasGroupHidesAndShowsOnItsMessages)
{
    Zavel::GameObject* go = MakeGameObject("Banner");
    Ref<ZE::CanvasGroup> group = Group(go);
    Add<Game::MessageCanvasGroup>(go);
    m_Bus->Broadcast(Vantix::Str(Game::MessageCanvasGroup::kHideMessage));
    EXPECT_EQ(group->get_alpha(), 0.0f);
    EXPECT_FALSE(group->get_interactable());
    m_Bus->Broadcast(Vantix::Str(Game::MessageCanvasGroup::kShowMessage));
    EXPECT_EQ(group->get_alpha(), 1.0f);
    EXPECT_TRUE(group->get_blocksRaycasts());
}

TEST_F(HudSwitchTest, ParticleSwitchAppliesItsFlagOnlyWhenSwitchedOnAndSkipsEmptyEntries)
{
    ::ParticleSystem* a = MakeSystem("SparkA");
    ::ParticleSystem* b = MakeSystem("SparkB");
    Zavel::GameObject* host = MakeGameObject("Switch");
    Ref<Game::ParticleGroupSwitch> sw = Add<Game::ParticleGroupSwitch>(host, false);
    sw->particleSystems = System::Array<Ref<ZE::ParticleSystem>>::New(3);
    (*sw->particleSystems)[0] = Wrapper<ZE::ParticleSystem>(a);
    (*sw->particleSystems)[2] = Wrapper<ZE::ParticleSystem>(b); // entry 1 stays empty
    a->GetEmissionModule().enabled = true;
    b->GetEmissionModule().enabled = true;

    sw->SwitchOn(); // flag still false
    EXPECT_FALSE(a->GetEmissionModule().enabled);
    EXPECT_FALSE(b->GetEmissionModule().enabled);

    sw->SetEmissionEnabled(true);
    EXPECT_FALSE(a->GetEmissionModule().enabled) << "the flag waits for the next switch on";
    sw->SwitchOn();
    EXPECT_TRUE(a->GetEmissionModule().enabled);
    EXPECT_TRUE(b->GetEmissionModule().enabled);

    sw->SwitchOff();
    EXPECT_FALSE(a->GetGameObject().IsSelfActive());
    EXPECT_FALSE(b->GetGameObject().IsSelfActive());
    EXPECT_TRUE(host->IsSelfActive()) << "the switch's own object stays active";
    sw->SwitchOn();
    EXPECT_TRUE(a->GetGameObject().IsSelfActive());
    EXPECT_TRUE(b->GetEmissionModule().enabled);
}
} // namespace
