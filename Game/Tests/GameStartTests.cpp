// The game started in the engine from the repository's data: the start-up order, the flow's
// first states, the automatic play driver on a fixed clock, and a failed start-up.
#include <filesystem>
#include <string>
#include <vector>

#include "Game/Achievements/AchievementTracker.h"
#include "Game/Common/Singleton.h"
#include "Game/Core/GameClock.h"
#include "Game/Core/MessageBus.h"
#include "Game/DevConsole/ConsoleButtonArgs.h"
#include "Game/DevConsole/ConsoleButtons.h"
#include "Game/DevConsole/ConsoleInputButtons.h"
#include "Game/Input/TouchSettings.h"
#include "Game/DevConsole/DevConsole.h"
#include "Game/Flow/FlowController.h"
#include "Game/Flow/FlowTrigger.h"
#include "Game/Common/GameUtil.h"
#include "Game/Notifications/NotificationService.h"
#include "Game/GameRegistration.h"
#include "Game/Economy/GameServices.h"
#include "Game/Root/GameRoot.h"
#include "Game/Root/SystemRegistry.h"
#include "Managed/ZavelEngine/Rendering/Rendering.h"
#include "Game/Diagnostics/PerformanceOverlay.h"
#include "Game/Persistence/SecureStorage.h"
#include "Game/Server/AssetBundleService.h"
#include "Game/World/SceneRewardGranter.h"
#include "Platform/Vantix/VantixMetadata.h"
#include "Game/Services/SocialPlatformService.h"
#include "Managed/ZavelEngine/Social/GameCenterPlatform.h"
#include "Platform/Services/GameCenterService.h"
#include "Runtime/EngineServices/Platform/GameCenter.h"
#include "Runtime/Objects/TagManager.h"
#include "Game/World/WorldConstants.h"
#include "Game/World/WorldNameRegistry.h"
#include "Game/Tests/GameTestSupport.h"
#include "Managed/ZavelEngine/Core/Component.h"
#include "Managed/ZavelEngine/Diagnostics/Application.h"
#include "Managed/ZavelEngine/Tests/CoreTestSupport.h"
#include "Managed/ZavelEngine.UI/Controls/Button.h"
#include "Managed/ZavelEngine.UI/EventSystem/EventSystem.h"
#include "Managed/ZavelEngine.UI/EventSystem/InputModules.h"
#include "Managed/ZavelEngine.UI/Graphics/Image.h"
#include "Managed/ZavelEngine.UI/Controls/InputField.h"
#include "Managed/ZavelEngine.UI/Controls/ScrollRect.h"

using namespace Game;
using Vantix::Ref;
using Vantix::StringRef;

namespace GameStartTestTypes
{
// An achievement state with nothing in it: the test only tells one from another.
struct EmptyAchievements : System::Object
{
    VANTIX_OBJECT(EmptyAchievements);
    VANTIX_IMPLEMENTS(IAchievementFacade);
    Vantix::ListRef<StringRef> GetPending(int32_t) { return Vantix::New<Vantix::List<StringRef>>(); }
    bool TryUnlockAt(Ref<AchievementDefinition>, Vantix::BigInteger) { return false; }
    bool AddProgressAndTryUnlock(Ref<AchievementDefinition>, int32_t) { return false; }
    void MarkReported(int32_t, StringRef, bool) {}
};

// A paced feature that counts its runs.
struct CountingFeature : FeatureComponent
{
    VANTIX_OBJECT(CountingFeature);
    VANTIX_FIELD(int32_t, runs) = 0;
    VANTIX_OVERRIDE(void, Run, ()) { ++runs; }
};
} // namespace GameStartTestTypes

VANTIX_DEFINE(GameStartTestTypes::EmptyAchievements, System::Object, "Assembly-CSharp.dll", "GameStartTestTypes", "EmptyAchievements", Vantix::kTypePublic) {}
VANTIX_DEFINE(GameStartTestTypes::CountingFeature, Game::FeatureComponent, "Assembly-CSharp.dll", "Game.Features", "CountingFeature",
              Vantix::kTypePublic) {}

namespace
{
int64_t s_Now = 0;
int64_t FixedNow() { return s_Now; }
// The collector scans the stack conservatively: a finished test's dead locals, left in stack memory
// the tear-down reuses, would keep their wrappers (and the native records they own) alive.
__attribute__((noinline)) void ClearDeadStack()
{
    volatile char stale[64 * 1024];
    for (size_t i = 0; i < sizeof(stale); ++i)
        stale[i] = 0;
}
int64_t NoOffset() { return 0; }

class GameStartTest : public CoreApiFixture
{
protected:
    GameTest::ScratchDataFolder m_Saves; // the game saves here, never in the user's folder
protected:
    void SetUp() override
    {
        RegisterGameClasses();
        Vantix::RegisterManagedClass<GameStartTestTypes::EmptyAchievements>();
        Vantix::RegisterManagedClass<GameStartTestTypes::CountingFeature>();
        CoreApiFixture::SetUp();
        GameRoot::ResetForTests();
        s_Now = 1700000000000;
        GameClock::SetTimeSource(&FixedNow, &NoOffset);
    }
    void TearDown() override
    {
        ClearDeadStack();
        GameRoot::ResetForTests();
        GameClock::SetTimeSource(nullptr);
        CoreApiFixture::TearDown();
    }

    void UseRepositoryData(const std::string& masterData = GameTest::ContentFolder())
    {
        Ref<DirectoryMasterDataSource> md = Vantix::New<DirectoryMasterDataSource>();
        md->root = Vantix::Str(masterData.c_str());
        Ref<DirectoryLocalizationSource> texts = Vantix::New<DirectoryLocalizationSource>();
        texts->root = Vantix::Str((std::string(ZAVEL_SOURCE_DIR) + "/Content/Game/Localization").c_str());
        GameRoot::SetDataSources(md.As<MasterDataSource>(), texts.As<LocalizationSource>());
    }

    // Starts the game and plays `frames` frames of 1/60 s on the fixed clock; returns the log.
    std::vector<std::string> Play(int frames, const std::string& masterData = GameTest::ContentFolder())
    {
        UseRepositoryData(masterData);
        GameRoot::OnGameLoad();
        for (int i = 0; i < frames; ++i)
        {
            if (i == 1) // the driver listens from its first frame on
                Singleton<MessageBus>::GetInstance()->Broadcast(Vantix::Str(AutoPlayDriver::kToggleMessage));
            s_Now += 16;
            Frame(1.0f / 60.0f);
        }
        return m_Log.messages;
    }
    // A debug-panel button on its own object beside the UI button it binds to at its first frame.
    template<class T>
    Ref<T> PanelButton(const char* name)
    {
        Ref<ZavelEngine::GameObject> go = ZavelEngine::GameObject::Create(Vantix::Str(name));
        go->AddComponent<ZavelEngine::UI::Button>();
        return go->template AddComponent<T>();
    }
    Ref<ZavelEngine::UI::InputField> Field(const char* text)
    {
        Ref<ZavelEngine::UI::InputField> f = ZavelEngine::GameObject::Create(Vantix::Str("field"))->AddComponent<ZavelEngine::UI::InputField>();
        f->SetTextValue(Vantix::Str(text));
        return f;
    }
    static void Click(Ref<ZavelEngine::Component> button) { button->GetComponent<ZavelEngine::UI::Button>()->FireClick(); }
    std::string MainState() { return Singleton<FlowController>::GetInstance()->Machines()->Get(0)->CurrentStateName()->ToUTF8(); }
};

TEST_F(GameStartTest, TheGameStartsFromTheDataAndReachesTheCity)
{
    const std::vector<std::string> first = Play(600);
    ASSERT_FALSE(GameRoot::StartUpFailed());
    EXPECT_EQ(MainState(), "city");
    Ref<ZavelEngine::GameObject> host = GameRoot::Host();
    ASSERT_TRUE(ZavelEngine::Object::OperatorBool(host));
    EXPECT_TRUE(ZavelEngine::Object::OperatorBool(host->GetComponent<GameRoot>()));
    EXPECT_TRUE(ZavelEngine::Object::OperatorBool(host->GetComponent<SystemRegistry>()));
    EXPECT_TRUE(Singleton<NotificationService>::HasInstance());
    Ref<AutoPlayDriver> driver = host->GetComponent<AutoPlayDriver>();
    // 600 frames of 16 ms: one action per whole second after the first.
    EXPECT_EQ(driver->actions, 9);
    // The paced feature ran about once a second and its configuration came from the data.
    Ref<FeatureComponent> ambient = GameRoot::Registry()->GetComponent(static_cast<int32_t>(FeatureKind::Ambient));
    ASSERT_TRUE(ZavelEngine::Object::OperatorBool(ambient));
    EXPECT_EQ(ambient->configuration->ToUTF8(), "rate=1");
    EXPECT_GE(ambient.As<AmbientFeature>()->runs, 9);
    EXPECT_LE(ambient.As<AmbientFeature>()->runs, 12);

    // The analytics backend the data names heard the session start.
    EXPECT_EQ(m_Log.Count("analytics: session started"), 1);

    // A second run from a clean state writes the same log.
    ZavelEngine::Object::DestroyImmediate(host);
    ZavelEngine::Object::DestroyImmediate(ZavelEngine::GameObject::Find(Vantix::Str("AnalyticsSessions")));
    GameRoot::ResetForTests();
    std::filesystem::remove_all(m_Saves.Path() + "/game"); // a new player again
    s_Now = 1700000000000;
    m_Log.messages.clear();
    const std::vector<std::string> second = Play(600);
    EXPECT_EQ(first, second);
}

TEST_F(GameStartTest, DebugPanelButtonsReachTheRunningGame)
{
    Play(3);
    Ref<GameServices> root = GameServices::Get();
    ASSERT_NE(root.Get(), nullptr);
    root->SetReviewPromptTime(123);
    root->SetReviewPromptVersion(Vantix::Str("1.0"));
    Ref<RatingPromptResetButton> rating = PanelButton<RatingPromptResetButton>("rating");
    Ref<FlowVariablesButton> variables = PanelButton<FlowVariablesButton>("variables");
    Ref<SystemInfoButton> info = PanelButton<SystemInfoButton>("info");
    Frame(1.0f / 60.0f); // the buttons bind to their UI buttons

    // the rating prompt's state is forgotten two seconds after the click, not at once
    Click(rating);
    EXPECT_EQ(root->GetReviewPromptTime(), 123);
    for (int i = 0; i < 150; ++i)
        Frame(1.0f / 60.0f);
    EXPECT_EQ(root->GetReviewPromptTime(), -1);
    EXPECT_EQ(root->GetReviewPromptVersion()->ToUTF8(), "");

    Click(variables);
    Ref<FlowController> flow = Singleton<FlowController>::GetInstance();
    EXPECT_EQ(flow->GetVariable(Vantix::Str(FlowVariablesButton::kTextVariable)).As<System::String>()->ToUTF8(), FlowVariablesButton::kTextValue);
    EXPECT_EQ(flow->GetVariableInt(Vantix::Str(FlowVariablesButton::kIntVariable)), FlowVariablesButton::kIntValue);

    Ref<DevConsole> console = Singleton<DevConsole>::GetInstance();
    ASSERT_NE(console.Get(), nullptr);
    const bool before = console->systemInfoSwitch;
    Click(info);
    EXPECT_NE(console->systemInfoSwitch, before);

    // A button without a UI button beside it cannot bind: the start reports the missing button.
    ZavelEngine::GameObject::Create(Vantix::Str("loose"))->AddComponent<LogMarkerButton>();
    const int logged = m_Log.Count("no UI button");
    Frame(1.0f / 60.0f);
    EXPECT_EQ(m_Log.Count("no UI button"), logged + 1);
}

TEST_F(GameStartTest, InputFieldButtonsParseTheirFieldsBeforeTheyCallTheConsole)
{
    Play(3);
    Ref<GameServices> root = GameServices::Get();
    Ref<CabbieFacade> cabbies = root->GetCabbies();
    const StringRef bo = Vantix::Str("bo");

    Ref<AddCardsToAllCabbiesButton> all = PanelButton<AddCardsToAllCabbiesButton>("all cards");
    Ref<AddCabbieCardsButton> one = PanelButton<AddCabbieCardsButton>("cards");
    Ref<SetCashButton> cash = PanelButton<SetCashButton>("cash");
    Ref<SetPrestigeButton> prestige = PanelButton<SetPrestigeButton>("prestige");
    Ref<AddAllItemsButton> items = PanelButton<AddAllItemsButton>("items");
    all->amountField = Field(" 12 ");
    one->idField = Field("bo");
    one->amountField = Field("");
    cash->amountField = Field("");
    cash->amountField->SetCharacterLimit(3);
    prestige->bonusField = Field("");
    prestige->bonusField->SetCharacterLimit(3);
    items->countField = Field("many");
    Frame(1.0f / 60.0f);

    // binding lifts the money fields' character limits
    EXPECT_EQ(cash->amountField->GetCharacterLimit(), 0);
    EXPECT_EQ(prestige->bonusField->GetCharacterLimit(), 0);

    const int64_t start = cabbies->GetCardCount(bo);
    Click(all);
    EXPECT_EQ(cabbies->GetCardCount(bo), start + 12);
    all->amountField->SetTextValue(Vantix::Str("lots"));
    Click(all); // not a number: the default amount
    EXPECT_EQ(cabbies->GetCardCount(bo), start + 12 + ConsoleButtonArgs::kDefaultCardCount);
    Click(one); // an empty amount: the default amount too
    EXPECT_EQ(cabbies->GetCardCount(bo), start + 12 + 2 * ConsoleButtonArgs::kDefaultCardCount);

    struct CashCase
    {
        const char* text;
        const char* cash;
    };
    for (const CashCase& c : {CashCase{"123456789012345678901234567890", "123456789012345678901234567890"}, CashCase{"-5", "0"},
                              CashCase{" +42 ", "42"}})
    {
        cash->amountField->SetTextValue(Vantix::Str(c.text));
        Click(cash);
        EXPECT_EQ(root->GetCash().ToString(), c.cash) << c.text;
    }
    // text the parser refuses raises its format error and calls nothing
    cash->amountField->SetTextValue(Vantix::Str("12x"));
    try
    {
        Click(cash);
        ADD_FAILURE() << "no format error";
    }
    catch (const Vantix::ManagedException& e)
    {
        EXPECT_TRUE(e.Is<System::FormatException>());
    }
    EXPECT_EQ(root->GetCash().ToString(), "42");
    EXPECT_THROW(Click(items), Vantix::ManagedException);

    // prestige through its button: the level whose bonus is asked for, saved at the next tick
    prestige->bonusField->SetTextValue(Vantix::Str("2"));
    root->GetState()->prestigeLevel = Vantix::BigInteger(0);
    root->stateHost->savePending = false;
    Click(prestige);
    EXPECT_EQ(root->GetState()->prestigeLevel, Vantix::BigInteger(1));
    EXPECT_DOUBLE_EQ(root->GetBoosts()->GetPrestigeMultiplier(), 2.0);
    EXPECT_TRUE(root->stateHost->savePending);

    // a missing field is a null reference at the click
    one->idField = nullptr;
    EXPECT_THROW(Click(one), Vantix::ManagedException);
}

TEST_F(GameStartTest, ToolButtonsReachTheSceneTheUiAndTheFeatures)
{
    Play(3);
    Ref<DevConsole> console = Singleton<DevConsole>::GetInstance();

    // scroll views: none gives -1, otherwise all take the first one's rate plus the step
    console->RaiseScrollDeceleration();
    EXPECT_EQ(m_Log.Count("Scroll deceleration: -1"), 1);
    Ref<ZavelEngine::UI::ScrollRect> a = ZavelEngine::GameObject::Create(Vantix::Str("a"))->AddComponent<ZavelEngine::UI::ScrollRect>();
    Ref<ZavelEngine::UI::ScrollRect> b = ZavelEngine::GameObject::Create(Vantix::Str("b"))->AddComponent<ZavelEngine::UI::ScrollRect>();
    b->SetDecelerationRate(0.5f);
    Ref<TouchTuningButtons> tuning = PanelButton<TouchTuningButtons>("tuning");
    tuning->OnLowerScrollDeceleration();
    const float lowered = a->GetDecelerationRate();
    EXPECT_EQ(b->GetDecelerationRate(), lowered);
    EXPECT_TRUE(lowered == 0.135f - 0.005f || lowered == 0.5f - 0.005f) << lowered;

    // the drag factor sets the event system's threshold from the screen's density
    Ref<ZavelEngine::UI::EventSystem> events = ZavelEngine::GameObject::Create(Vantix::Str("events"))->AddComponent<ZavelEngine::UI::EventSystem>();
    const float factor = TouchSettings::GetDragFactor();
    tuning->OnRaiseDragFactor();
    EXPECT_FLOAT_EQ(TouchSettings::GetDragFactor(), factor + DevConsole::kDragFactorStep);
    EXPECT_EQ(events->GetDragThreshold(), TouchSettings::ThresholdFor(ZavelEngine::Screen::get_dpi(), TouchSettings::GetDragFactor()));
    TouchSettings::Reset();

    // the census counts the game objects of each scene
    PanelButton<SceneCensusButton>("census")->OnClick();
    EXPECT_EQ(m_Log.Count("Scene census: "), 1);

    // everything unlocked: both ordered entries recorded and counted
    Ref<UnlockEverythingButton> unlock = PanelButton<UnlockEverythingButton>("unlock");
    Ref<FeatureComponentButton> show = PanelButton<FeatureComponentButton>("show");
    Ref<SelectFeatureVariantButton> variant = PanelButton<SelectFeatureVariantButton>("variant");
    Ref<CrashReporterTestButton> crash = PanelButton<CrashReporterTestButton>("crash");
    Frame(1.0f / 60.0f);
    Click(unlock);
    Ref<GameServices> root = GameServices::Get();
    EXPECT_TRUE(root->GetDiscoveries()->IsRecorded(Vantix::Str("old_town")));
    EXPECT_TRUE(root->GetDiscoveries()->IsRecorded(Vantix::Str("docks")));
    EXPECT_EQ(root->GetStats()->GetDiscoveryRecord(), 2);
    EXPECT_EQ(root->GetCabbies()->GetRevealQueue()->Count(), 0);

    // the feature variant rebuilds the paced feature from the data's implementation table
    Ref<SystemRegistry> registry = GameRoot::Registry();
    const int32_t kind = static_cast<int32_t>(FeatureKind::Ambient);
    Ref<FeatureComponent> old = registry->GetComponent(kind);
    variant->variantName = Vantix::Str("standard");
    Click(variant);
    Ref<FeatureComponent> rebuilt = registry->GetComponent(kind);
    ASSERT_TRUE(ZavelEngine::Object::OperatorBool(rebuilt));
    EXPECT_NE(rebuilt.Get(), old.Get());
    EXPECT_EQ(rebuilt->configuration->ToUTF8(), "rate=1");
    const int32_t runs = rebuilt.As<AmbientFeature>()->runs;
    Click(show);
    EXPECT_EQ(rebuilt.As<AmbientFeature>()->runs, runs + 1);
    variant->variantName = Vantix::Str("off"); // an empty implementation: no component
    Click(variant);
    EXPECT_FALSE(ZavelEngine::Object::OperatorBool(registry->GetComponent(kind)));
    Click(show);
    EXPECT_EQ(m_Log.Count("The feature component is not ready"), 1);
    variant->variantName = Vantix::Str("missing");
    EXPECT_THROW(Click(variant), Vantix::ManagedException);
    EXPECT_EQ(m_Log.Count("No feature variant missing"), 1);

    Click(crash);
    EXPECT_EQ(Singleton<CrashReportStarter>::GetInstance()->tests, 1);
}

TEST_F(GameStartTest, FlowTriggersReportOnlyTriggersNoStateTakesUnlessQuiet)
{
    Play(3);

    Ref<FlowTrigger> loud = ZavelEngine::GameObject::Create(Vantix::Str("loud"))->AddComponent<FlowTrigger>();
    Ref<FlowTrigger> quiet = ZavelEngine::GameObject::Create(Vantix::Str("quiet"))->AddComponent<FlowTrigger>();
    quiet->quiet = true;
    EXPECT_FALSE(loud->Fire(Vantix::Str("NoSuchTrigger")));
    EXPECT_FALSE(quiet->Fire(Vantix::Str("NoSuchTrigger")));
    EXPECT_EQ(m_Log.Count("moved no state"), 1);

    // a search over a scene's roots takes the first root (in the scene's order) that has one
    namespace SM = ZavelEngine::SceneManagement;
    SM::Scene scene = SM::SceneManager::CreateScene(Vantix::Str("query"));
    Ref<ZavelEngine::GameObject> first = ZavelEngine::GameObject::Create(Vantix::Str("first"));
    Ref<ZavelEngine::GameObject> second = ZavelEngine::GameObject::Create(Vantix::Str("second"));
    Ref<ZavelEngine::GameObject> child = ZavelEngine::GameObject::Create(Vantix::Str("child"));
    child->get_transform()->SetParent(second->get_transform());
    for (Ref<ZavelEngine::GameObject> go : {first, second})
        SM::SceneManager::MoveGameObjectToScene(go, scene);
    EXPECT_EQ(SceneQuery::FindInSceneRoots<FlowTrigger>(scene).Get(), nullptr);
    Ref<FlowTrigger> deep = child->AddComponent<FlowTrigger>();
    EXPECT_EQ(SceneQuery::FindInSceneRoots<FlowTrigger>(scene).Get(), deep.Get());
    Ref<FlowTrigger> top = first->AddComponent<FlowTrigger>();
    Ref<ZavelEngine::GameObject> roots0 = (*scene.GetRootGameObjects())[0];
    EXPECT_EQ(SceneQuery::FindInSceneRoots<FlowTrigger>(scene).Get(), roots0.Get() == first.Get() ? top.Get() : deep.Get());
}

TEST_F(GameStartTest, ARestartDropsTheFacadeTheAchievementTrackerCached)
{
    Play(3);
    // The game made the tracker from its data and hands it the services root's facade.
    Ref<AchievementTracker> tracker = Singleton<AchievementTracker>::GetInstance();
    ASSERT_NE(tracker.Get(), nullptr);
    Ref<IAchievementFacade> before = tracker->GetFacade();
    ASSERT_NE(before.Get(), nullptr);
    EXPECT_EQ(before.Get(), static_cast<System::Object*>(GameServices::Get()->GetAchievements().Get()));
    EXPECT_EQ(tracker->GetFacade().Get(), before.Get()); // cached
    GameRoot::Restart();
    Ref<IAchievementFacade> after = tracker->GetFacade();
    ASSERT_NE(after.Get(), nullptr);
    EXPECT_NE(after.Get(), before.Get());
    EXPECT_EQ(after.Get(), static_cast<System::Object*>(GameServices::Get()->GetAchievements().Get()));

    // Cash reaching the data's first target unlocks it in the saved state.
    GameServices::Get()->SetCash(Vantix::BigInteger(10000));
    EXPECT_TRUE(GameServices::Get()->GetAchievements()->service->IsUnlocked(Vantix::Str("first_fortune")));
}

TEST_F(GameStartTest, AFailedStartUpIsMarkedLoggedOnceAndStillRaised)
{
    char pattern[] = "/tmp/zavel-badmd-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    std::filesystem::create_directories(std::string(pattern) + "/Common");
    UseRepositoryData(pattern); // no tables at all
    EXPECT_THROW(GameRoot::OnGameLoad(), Vantix::ManagedException);
    EXPECT_TRUE(GameRoot::StartUpFailed());
    EXPECT_EQ(m_Log.Count("Start-up failed"), 1);
    // The whole exception text: its class, then its message.
    EXPECT_EQ(m_Log.Count("Start-up failed: System."), 1);
    EXPECT_EQ(GameRoot::Host().Get(), nullptr);
    // What was made before the failing step stays.
    EXPECT_TRUE(Singleton<SecureStorage>::HasInstance());
    EXPECT_TRUE(Singleton<AssetBundleService>::HasInstance());
    EXPECT_FALSE(Singleton<DevConsole>::HasInstance());
    std::filesystem::remove_all(pattern);
}
} // namespace

#include "Game/Services/ServerLinks.h"

namespace
{
// The paced feature runs while activity tokens last (three at most), 0.2 s apart, and then once a
// second from the idle refill; a delayed activity pushes a run that is due at once 0.01 s out and
// leaves a later one alone.
TEST_F(GameStartTest, TheRegistryPacesItsFeatureByTokensAndIntervals)
{
    UseRepositoryData();
    GameRoot::OnGameLoad();
    Ref<SystemRegistry> registry = GameRoot::Registry();
    registry->ReplaceFeatureComponent(Vantix::Str("CountingFeature"));
    Ref<GameStartTestTypes::CountingFeature> feature = registry->GetComponent(SystemRegistry::kPacedKind).As<GameStartTestTypes::CountingFeature>();
    ASSERT_NE(feature.Get(), nullptr);
    for (int i = 0; i < 5; ++i)
        registry->RegisterActivity(false);
    EXPECT_EQ(registry->GetTokens(), 3);

    // Frames of 50 ms up to 2.5 s: the frames in which the feature ran.
    const int64_t start = s_Now;
    std::vector<int64_t> ranAt;
    for (int frame = 0; frame <= 50; ++frame, s_Now += 50)
    {
        const int32_t before = feature->runs;
        registry->Update();
        if (feature->runs != before)
            ranAt.push_back(s_Now - start);
    }
    // Three token runs 0.2 s apart; then the refill after a second without a run, once a second.
    EXPECT_EQ(ranAt, (std::vector<int64_t>{0, 200, 400, 1450, 2500}));

    // Delayed activity: a run due at once moves 10 ms out; one due later stays where it is.
    registry->RegisterActivity(true);
    const int32_t runs = feature->runs;
    s_Now += 5;
    registry->Update();
    EXPECT_EQ(feature->runs, runs); // the first run after 2.5 s is due 2.7 s: not yet
    s_Now = start + 2700;
    registry->RegisterActivity(true);
    s_Now += 5;
    registry->Update();
    EXPECT_EQ(feature->runs, runs);
    s_Now += 5;
    registry->Update();
    EXPECT_EQ(feature->runs, runs + 1);

    // A reset recreates the paced feature with the context as its configuration; a kind whose
    // name has no configuration entry stays null and is remembered so.
    registry->ResetFeatureComponents(Vantix::Str("from the reset"));
    Ref<FeatureComponent> recreated = registry->GetComponent(SystemRegistry::kPacedKind);
    ASSERT_TRUE(ZavelEngine::Object::OperatorBool(recreated));
    EXPECT_EQ(recreated->configuration->ToUTF8(), "from the reset");
    m_Log.messages.clear();
    EXPECT_EQ(registry->GetOrCreateFeatureComponent(0).Get(), nullptr);
    EXPECT_EQ(m_Log.Count("Feature 0 has no configuration"), 1);
    EXPECT_EQ(registry->GetOrCreateFeatureComponent(0).Get(), nullptr);
    EXPECT_EQ(m_Log.Count("Feature 0 has no configuration"), 1); // cached: not looked up again
}

TEST_F(GameStartTest, ActivityTriggersCoolDownForAMinuteAndFillTheRegistryToThree)
{
    UseRepositoryData();
    GameRoot::OnGameLoad();
    Ref<ActivityTrigger> trigger = Add<ActivityTrigger>(MakeGameObject("trigger"));
    EXPECT_FALSE(trigger->TryTrigger()); // not enabled
    trigger->enabled = true;
    const int32_t before = GameRoot::Registry()->GetTokens();
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(trigger->TryTrigger());
    EXPECT_EQ(before, 0);
    EXPECT_EQ(GameRoot::Registry()->GetTokens(), 3);

    // The start handed the configured feature texts to the world's names, once each.
    EXPECT_TRUE(WorldNameRegistry::Contains(Vantix::Str("density=0.5")));
    EXPECT_TRUE(WorldNameRegistry::Contains(Vantix::Str("rate=1")));
    EXPECT_FALSE(WorldNameRegistry::Contains(Vantix::Str("Traffic")));
    Vantix::ArrayRef<StringRef> again = System::Array<StringRef>::New(1);
    (*again)[0] = Vantix::Str("rate=1");
    EXPECT_THROW(WorldNameRegistry::Register(again), Vantix::ManagedException);

    // A kind without an enumerator has no feature and says so in both debug lines, each time.
    EXPECT_EQ(GameRoot::Registry()->GetOrCreateFeatureComponent(999).Get(), nullptr);
    EXPECT_EQ(GameRoot::Registry()->GetOrCreateFeatureComponent(999).Get(), nullptr);
    EXPECT_EQ(m_Log.Count("No feature component for kind 999"), 2);
    EXPECT_EQ(m_Log.Count("Feature kind missing: 999"), 2);

    // A paced run that finds no feature component says so.
    Ref<SystemRegistry> registry = GameRoot::Registry();
    registry->ReplaceFeatureComponent(System::String::Empty());
    s_Now += 5000;
    registry->Update();
    EXPECT_EQ(m_Log.Count(SystemRegistry::kMissingFeatureText), 1);
    EXPECT_EQ(registry->GetTokens(), 2);

    trigger->StartCooldown();
    s_Now += 59900;
    trigger->UpdateCooldown();
    EXPECT_TRUE(trigger->coolingDown);
    s_Now += 100;
    trigger->UpdateCooldown();
    EXPECT_FALSE(trigger->coolingDown);
}
} // namespace

#include "Game/Services/ResourceCache.h"

namespace
{
TEST_F(GameStartTest, TheResourceCacheLoadsEachPathOnce)
{
    Ref<ResourceCacheEntry> first = ResourceCache::GetOrLoadAsync(Vantix::Str("Art/Cabs/red"));
    Ref<ResourceCacheEntry> again = ResourceCache::GetOrLoadAsync(Vantix::Str("Art/Cabs/red"));
    EXPECT_EQ(first.Get(), again.Get());
    ASSERT_NE(first->request.Get(), nullptr);
    EXPECT_EQ(first->preloaded.Get(), nullptr);
    ResourceCache::GetOrLoadAsync(Vantix::Str("Art/Cabs/blue"));
    ResourceCache::PreloadFolder(Vantix::Str("Art/Empty/")); // nothing there: nothing added
    EXPECT_EQ(ResourceCache::Count(), 2);

    struct Version
    {
        const char* text;
        const char* header;
    } versions[] = {{"12", "12"}, {"1.2.3", "0"}, {"", "0"}, {"99999999999", "0"}, {"-4", "-4"}};
    for (const Version& v : versions)
        EXPECT_EQ(RequestRunnerQueue::VersionHeaderValue(Vantix::Str(v.text))->ToUTF8(), v.header) << v.text;
    EXPECT_EQ(RequestRunnerQueue::VersionHeaderValue(nullptr)->ToUTF8(), "0");
}
} // namespace

namespace
{
// Gaussian samples from the engine's random values; the first live component's object; static
// batching keeps to the scene it is given.
TEST_F(GameStartTest, GaussianSamplesObjectSearchesAndStaticBatching)
{
    namespace SM = ZavelEngine::SceneManagement;
    Play(1); // the game log writes once the environment is known
    // Gaussian samples: no spread gives the mean; otherwise the mean and spread asked for.
    EXPECT_FLOAT_EQ(GameUtil::RandomGaussian(4.0f, 0.0f), 4.0f);
    double sum1 = 0, sum2 = 0;
    const int kSamples = 20000;
    for (int i = 0; i < kSamples; ++i)
    {
        const double v = GameUtil::RandomGaussian(10.0f, 2.0f);
        ASSERT_TRUE(std::isfinite(v));
        sum1 += v;
        sum2 += v * v;
    }
    const double mean = sum1 / kSamples;
    EXPECT_NEAR(mean, 10.0, 0.1);
    EXPECT_NEAR(std::sqrt(sum2 / kSamples - mean * mean), 2.0, 0.1);

    EXPECT_EQ(GameUtil::FindGameObjectOfType(ZavelEngine::TypeOf<ZavelEngine::MeshFilter>()).Get(), nullptr);
    Ref<ZavelEngine::GameObject> eye = ZavelEngine::GameObject::Create(Vantix::Str("eye"));
    eye->AddComponent<ZavelEngine::MeshFilter>();
    EXPECT_EQ(GameUtil::FindGameObjectOfType(ZavelEngine::TypeOf<ZavelEngine::MeshFilter>()).Get(), eye.Get());

    TagManager* tags = static_cast<TagManager*>(MakeObject(TagManager::kClassID));
    GetManagerRegistry().Set(kTagManagerSlot, tags);
    tags->RegisterTag(TagManager::kFirstUserTag, WorldTags::kStaticBatch);
    SM::Scene other = SM::SceneManager::CreateScene(Vantix::Str("OtherScene"));
    SM::Scene here = SM::SceneManager::CreateScene(Vantix::Str("BatchScene"));
    for (const auto& [name, scene] : {std::pair{"a", here}, std::pair{"b", here}, std::pair{"c", other}})
    {
        Ref<ZavelEngine::GameObject> go = ZavelEngine::GameObject::Create(Vantix::Str(name));
        go->set_tag(Vantix::Str(GameUtil::kStaticBatchTag));
        SM::SceneManager::MoveGameObjectToScene(go, scene);
    }
    GameUtil::CombineStaticObjects(here);
    EXPECT_EQ(m_Log.Count("Static batching of BatchScene: 2 objects"), 1);
    Ref<ZavelEngine::GameObject> root = ZavelEngine::GameObject::Find(Vantix::Str(GameUtil::kStaticBatchRootName));
    ASSERT_TRUE(ZavelEngine::Object::OperatorBool(root));
    EXPECT_EQ(root->GetSceneHandle(), here.get_handle());
}

// The hierarchy helpers: every component of the loaded scenes, inactive ones too; children with
// a component go at the end of the frame, and all children leave their parent at once.
TEST_F(GameStartTest, HierarchyHelpersFindEveryComponentAndDestroyTheChildrenThatCarryOne)
{
    namespace SM = ZavelEngine::SceneManagement;
    using ZavelEngine::GameObject;
    Play(1);
    SM::Scene scene = SM::SceneManager::CreateScene(Vantix::Str("HelperScene"));
    Ref<GameObject> parent = GameObject::Create(Vantix::Str("parent"));
    SM::SceneManager::MoveGameObjectToScene(parent, scene);
    const int32_t before = GameUtil::FindAllInLoadedScenes<ZavelEngine::MeshFilter>()->Count();
    for (const char* name : {"x", "y", "z"})
        GameObject::Create(Vantix::Str(name))->get_transform()->SetParent(parent->get_transform(), false);
    Ref<GameObject> y = parent->get_transform()->GetChild(1)->get_gameObject();
    y->AddComponent<ZavelEngine::MeshFilter>();
    y->SetActive(false);
    EXPECT_EQ(GameUtil::FindAllInLoadedScenes<ZavelEngine::MeshFilter>()->Count(), before + 1) << "inactive objects count";
    // Names from the root down, each after the separator.
    EXPECT_EQ(GameUtil::GetHierarchyPath(parent)->ToUTF8(), "/parent");
    EXPECT_EQ(GameUtil::GetHierarchyPath(y)->ToUTF8(), "/parent/y");

    GameUtil::DestroyChildrenWith<ZavelEngine::MeshFilter>(parent);
    EXPECT_EQ(parent->get_transform()->get_childCount(), 3) << "the destruction waits for the frame's end";
    Frame();
    EXPECT_FALSE(ZavelEngine::Object::OperatorBool(y));
    EXPECT_EQ(parent->get_transform()->get_childCount(), 2);

    GameUtil::DestroyChildrenWith<GameObject>(parent);
    EXPECT_EQ(parent->get_transform()->get_childCount(), 0) << "detached at once";
    EXPECT_THROW(GameUtil::DestroyChildrenWith<ZavelEngine::MeshFilter>(nullptr), Vantix::ManagedException);
}

// The economy in the running game: a new player's record is saved, and the next start, an hour
// later, loads it and pays the hour's fares in one catch-up.
TEST_F(GameStartTest, TheNextStartContinuesFromTheSaveAndCatchesUpTheTimeAway)
{
    Play(120);
    ASSERT_TRUE(Singleton<GameServices>::HasInstance());
    Ref<GameServices> first = GameServices::Get();
    // The market's first frames earn 9 on top of the starting cash (10.5 in the two seconds of
    // fixed frames, less the time before the district's clock starts).
    EXPECT_EQ(first->GetCash(), Vantix::BigInteger(2509));
    EXPECT_TRUE(first->GetDistricts()->IsOwned(Vantix::Str("market")));
    EXPECT_EQ(first->GetState()->settings->volume1, 80);
    EXPECT_GE(first->stateHost->savesStarted, 1);

    ZavelEngine::Object::DestroyImmediate(GameRoot::Host());
    ZavelEngine::Object::DestroyImmediate(ZavelEngine::GameObject::Find(Vantix::Str("AnalyticsSessions")));
    GameRoot::ResetForTests(); // stops the save worker after the queued writes
    s_Now += 3600000;
    m_Log.messages.clear();
    Play(3);
    Ref<GameServices> second = GameServices::Get();
    ASSERT_NE(second.Get(), first.Get());
    // Market trips take 5 s at 25 a trip (ann is its featured cabbie), sped up by the 0.05 of the
    // "market" table that ann shares with the district: 18900 in the hour, and 5 more for the
    // first run's frames after its last save (the catch-up counts from the saved clock).
    EXPECT_EQ(second->GetCash(), Vantix::BigInteger(2505 + 18905));
    EXPECT_EQ(m_Log.Count("Caught up 3600 s away: earned 18905"), 1);
}
} // namespace

#include "Game/Economy/Prestige.h"

namespace
{
// A prestige in the running game: the run is banked, the bonus installed, a new run starts from
// the start settings and the game restarts over it.
TEST_F(GameStartTest, APrestigeStartsANewRunWithTheBonusAndRestartsTheGame)
{
    Play(3);
    Ref<GameServices> first = GameServices::Get();
    Ref<PlayerState> s = first->GetState();
    // The operation does not test for a new level: the run still ends, the level stays.
    EXPECT_FALSE(first->GetPrestige()->CanPrestige());
    first->GetPrestige()->Perform();
    EXPECT_EQ(s->prestigeLevel, Vantix::BigInteger(0));
    EXPECT_EQ(s->stat10, Vantix::BigInteger(1));

    Ref<GameServices> before = GameServices::Get();
    EXPECT_NE(before.Get(), first.Get());
    Ref<PrestigeFacade> prestige = before->GetPrestige();
    before->GetDiscoveries()->Record(Vantix::Str("docks"));
    s->cash = Vantix::BigInteger(999999);
    s->runEarnings = Vantix::BigInteger(150000000);
    ASSERT_TRUE(prestige->CanPrestige());
    const double runMultiplier = Prestige::GetMultiplier(s);
    prestige->Perform();

    Ref<GameServices> after = GameServices::Get();
    EXPECT_NE(after.Get(), before.Get());
    EXPECT_EQ(after->GetState(), s); // the same record goes on
    EXPECT_EQ(s->prestigeLevel, Vantix::BigInteger(1));
    EXPECT_EQ(s->stat10, Vantix::BigInteger(2));
    EXPECT_DOUBLE_EQ(Prestige::GetMultiplier(s), 2.0);
    EXPECT_EQ(after->GetCash(), Vantix::BigInteger(2500));
    EXPECT_TRUE(after->GetDistricts()->IsOwned(Vantix::Str("market")));
    EXPECT_FALSE(after->GetDiscoveries()->IsRecorded(Vantix::Str("docks")));
    Ref<FlowController> flow = Singleton<FlowController>::GetInstance();
    EXPECT_TRUE(flow->GetCondition(Vantix::Str(PrestigeService::kDoneCondition)));
    // Left for the screens the restart brings up.
    EXPECT_TRUE(flow->GetCondition(Vantix::Str(FlowController::kRestartedCondition)));
    ASSERT_TRUE(flow->HasVariable(Vantix::Str(PrestigeService::kFlagVariable)));
    EXPECT_FALSE(flow->GetVariableBool(Vantix::Str(PrestigeService::kFlagVariable)));
    // The income multiplier is the ended run's (no boost runs: the prestige bonus alone), not the new one.
    EXPECT_DOUBLE_EQ(Singleton<FlowController>::GetInstance()->GetVariableDouble(Vantix::Str(PrestigeService::kIncomeMultiplierVariable)),
                     runMultiplier);
    EXPECT_NE(runMultiplier, 2.0);
    // The prestige multiplier before the reset, and after the new level's bonus was installed.
    EXPECT_DOUBLE_EQ(flow->GetVariableDouble(Vantix::Str(PrestigeService::kMultiplierBeforeVariable)), runMultiplier);
    EXPECT_DOUBLE_EQ(flow->GetVariableDouble(Vantix::Str(PrestigeService::kMultiplierAfterVariable)), 2.0);
}
} // namespace

#include <fstream>

#include <nlohmann/json.hpp>

#include "Game/Persistence/SaveFileStore.h"
#include "Game/Persistence/SaveRequests.h"
#include "Game/Persistence/SecureStorage.h"
#include "Game/Server/ServerClient.h"
#include "Game/Services/Analytics.h"
#include "Platform/Services/AnalyticsBridge.h"

namespace
{
namespace fs = std::filesystem;

std::vector<uint8_t> ShippedContainerKey()
{
    PersistenceKeys keys;
    std::string error;
    EXPECT_TRUE(PersistenceKeys::Load(GameTest::ContentFolder() + "/Common/persistenceSettings.json", keys, error)) << error;
    return keys.container;
}

std::string SavedFixture(const char* name)
{
    return std::string(ZAVEL_SOURCE_DIR) + "/Game/Tests/Data/Saves/" + name;
}

class GameStoresTest : public GameStartTest
{
protected:
    fs::path GameFolder() { return fs::path(m_Saves.Path()) / "game"; }
    // The end of a run: queued saves written, their results applied, the objects gone.
    void EndRun()
    {
        ASSERT_TRUE(Singleton<SaveRequestQueue>::GetInstance()->WaitUntilIdle(5000));
        Frame(1.0f / 60.0f);
        ZavelEngine::Object::DestroyImmediate(GameRoot::Host());
        ZavelEngine::Object::DestroyImmediate(ZavelEngine::GameObject::Find(Vantix::Str("AnalyticsSessions")));
        GameRoot::ResetForTests();
        m_Log.messages.clear();
    }
};

// The start creates the secure storage, the save request queue, the server client and analytics,
// with keys and options from the game's settings.
TEST_F(GameStoresTest, TheStartCreatesTheStoresTheServerClientAndAnalyticsFromTheSettings)
{
    // The repository's data with analytics switched on.
    const fs::path data = fs::path(m_Saves.Path()) / "data";
    fs::copy(GameTest::ContentFolder(), data, fs::copy_options::recursive);
    nlohmann::ordered_json env;
    std::ifstream(data / "Common" / "environmentSettings.json") >> env;
    env["analyticsEnabled"] = true;
    std::ofstream(data / "Common" / "environmentSettings.json") << env.dump();
    ResetAnalyticsBridgeForTests();

    Play(90, data.string());
    Ref<SecureStorage> storage = Singleton<SecureStorage>::GetInstance();
    ASSERT_NE(storage.Get(), nullptr);
    const std::string id = storage->get_UniqueUserId()->ToUTF8();
    EXPECT_EQ(id.size(), 36u);
    ASSERT_TRUE(Singleton<SaveRequestQueue>::HasInstance());
    EXPECT_TRUE(Singleton<SaveRequestQueue>::GetInstance()->IsRunning());
    EXPECT_TRUE(Singleton<ServerClient>::HasInstance());
    ASSERT_TRUE(Singleton<Analytics>::HasInstance());
    const AnalyticsSdkRecord& sdk = AnalyticsSdkCalls();
    EXPECT_TRUE(sdk.configured);
    EXPECT_EQ(sdk.options.clientId, "100000000001-release.apps.invalid"); // not the test build
    EXPECT_EQ(sdk.userId, id);

    // The record went through the queue into a container under the settings' key.
    EndRun();
    DecodedSave saved;
    ASSERT_EQ(SaveFileStore::Read((GameFolder() / "state.sav").string(), ShippedContainerKey(), GameStateHost::kDataVersion, nullptr, saved),
              kSaveOk)
        << saved.message;
    EXPECT_EQ(nlohmann::json::parse(saved.payload)["currentLocationId"], "old_town");

    // The next start keeps the player's id.
    ResetAnalyticsBridgeForTests();
    Play(3, data.string());
    EXPECT_EQ(Singleton<SecureStorage>::GetInstance()->get_UniqueUserId()->ToUTF8(), id);
    ResetAnalyticsBridgeForTests();
}

// The host's components in order: the debug overlay first only when the environment asks for it.
TEST_F(GameStoresTest, TheHostCarriesTheDebugOverlayFirstOnlyWhenTheEnvironmentSwitchesItOn)
{
    for (const bool debug : {false, true})
    {
        SCOPED_TRACE(debug);
        const fs::path data = fs::path(m_Saves.Path()) / (debug ? "debug" : "plain");
        fs::copy(GameTest::ContentFolder(), data, fs::copy_options::recursive);
        nlohmann::ordered_json env;
        std::ifstream(data / "Common" / "environmentSettings.json") >> env;
        env["debugComponent"] = debug;
        std::ofstream(data / "Common" / "environmentSettings.json") << env.dump();

        Play(2, data.string());
        ASSERT_FALSE(GameRoot::StartUpFailed());
        std::vector<std::string> names;
        for (const Ref<ZavelEngine::CodeBehaviour>& c : *GameRoot::Host()->GetComponents<ZavelEngine::CodeBehaviour>())
            names.push_back(reinterpret_cast<::RtObject*>(c.Get())->klass->name);
        std::vector<std::string> expected = {"AutoPlayDriver", "GameRoot", "SystemRegistry", "DevConsoleView"};
        if (debug)
            expected.insert(expected.begin(), "PerformanceOverlay");
        // The console view adds the overlays it lacks to its own object, after the start's own.
        ASSERT_GE(names.size(), expected.size());
        EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + static_cast<long>(expected.size())), expected);
        EXPECT_EQ(ComponentSingleton<PerformanceOverlay>::GetInstanceOrNull()->get_Visible(), debug);
        EXPECT_TRUE(Singleton<RewardGranter>::HasInstance());
        EndRun();
    }
}

// A save of the earlier plain format (written by the fixture script) is read with its upgrade
// steps, written again as a container, and moved out of the way once that is on disk.
TEST_F(GameStoresTest, AnEarlierFormatSaveIsReadAndMovesToTheContainer)
{
    fs::create_directories(GameFolder());
    fs::copy_file(SavedFixture("v29.json"), GameFolder() / "state.json");
    Play(30);
    EXPECT_EQ(m_Log.Count("Loaded the save of the earlier format"), 1);
    EXPECT_EQ(GameServices::Get()->GetPremiumCurrency(), Vantix::BigInteger(12));
    EXPECT_GE(GameServices::Get()->GetState()->lifetimeEarnings, Vantix::BigInteger(250000));
    EndRun();
    EXPECT_TRUE(fs::exists(GameFolder() / "state.sav"));
    EXPECT_TRUE(fs::exists(GameFolder() / "state.json.migrated"));
    EXPECT_FALSE(fs::exists(GameFolder() / "state.json"));

    Play(3);
    EXPECT_EQ(m_Log.Count("Loaded the save of the earlier format"), 0);
    EXPECT_EQ(GameServices::Get()->GetPremiumCurrency(), Vantix::BigInteger(12));
}

// A container the game cannot use is kept aside, never saved over, and a new game starts.
TEST_F(GameStoresTest, AContainerTheGameCannotUseIsKeptAsideAndANewGameStarts)
{
    nlohmann::ordered_json fixture;
    std::ifstream(SavedFixture("v31.json")) >> fixture;
    nlohmann::ordered_json negative = fixture["state"];
    negative["cash"] = "-5";
    const struct
    {
        const char* what;
        std::string payload;
        int32_t version;
    } cases[] = {
        {"a newer data version", fixture["state"].dump(), 32},
        {"a negative amount", negative.dump(), 31},
        {"wrong types", R"({"cash": {"a": 1}})", 31},
    };
    for (const auto& c : cases)
    {
        fs::remove_all(GameFolder());
        fs::create_directories(GameFolder());
        ASSERT_EQ(SaveFileStore::Write((GameFolder() / "state.sav").string(), c.payload, c.version, 1, 2, ShippedContainerKey()), kSaveOk);
        Play(30);
        EXPECT_EQ(m_Log.Count("Your saved game could not be loaded"), 1) << c.what;
        EXPECT_EQ(GameServices::Get()->GetPremiumCurrency(), Vantix::BigInteger(10)) << c.what; // the data's new game
        EndRun();
        EXPECT_TRUE(fs::exists(GameFolder() / "state.sav.unreadable")) << c.what;
        EXPECT_TRUE(fs::exists(GameFolder() / "state.sav")) << c.what; // the new game's own save
    }
}

// A player who signed out stays out at the next start: the login begun at load, before the save
// was read, leaves the game signed out, whether the platform knew the player already or answers
// later.
TEST_F(GameStoresTest, ASignedOutPlayerStaysSignedOutAtTheNextStart)
{
    nlohmann::ordered_json fixture;
    std::ifstream(SavedFixture("v31.json")) >> fixture;
    const struct
    {
        const char* what;
        bool signedOut, platformKnowsPlayer, signedIn;
    } cases[] = {
        {"signed out, the platform answers later", true, false, false},
        {"signed out, the platform knows the player", true, true, false},
        {"signed in, the platform answers later", false, false, true},
        {"signed in, the platform knows the player", false, true, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        GameKit::ResetForTests();
        ResetGameCenterForTests();
        ZavelEngine::SocialPlatforms::GameCenter::GameCenterPlatform::ResetForTests();
        GameKit::EditScript([&](GameKit::Script& script) {
            script.available = true;
            script.authenticated = c.platformKnowsPlayer;
            script.authenticationSucceeds = true;
            script.localPlayer.playerID = "G:1";
        });
        fs::remove_all(GameFolder());
        fs::create_directories(GameFolder());
        nlohmann::ordered_json state = fixture["state"];
        state["socialDisabled"] = c.signedOut;
        ASSERT_EQ(SaveFileStore::Write((GameFolder() / "state.sav").string(), state.dump(), 31, 1, 2, ShippedContainerKey()), kSaveOk);
        Play(30);
        ASSERT_EQ(GameServices::Get()->GetSocialDisabled(), c.signedOut);
        GameKit::RunPendingCompletions();
        while (GetQueuedGameCenterCallbackCount() > 0)
            DeliverGameCenterCallback();
        Ref<SocialPlatformService> social = Singleton<SocialPlatformService>::GetInstance();
        ASSERT_NE(social.Get(), nullptr);
        EXPECT_EQ(social->IsAuthenticated(), c.signedIn);
        EXPECT_FALSE(social->loginRunning);
        EndRun();
    }
    GameKit::ResetForTests();
    ResetGameCenterForTests();
    ZavelEngine::SocialPlatforms::GameCenter::GameCenterPlatform::ResetForTests();
}
} // namespace

#include <chrono>
#include <thread>

#include "Game/Diagnostics/PerformanceOverlay.h"
#include "Game/Services/RewardedVideo.h"

namespace AdTest
{
std::vector<std::string> s_Heard;
// Hears the rewarded video's outcome messages and checks that the trigger itself comes along.
struct OutcomeListener : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(OutcomeListener);
    VANTIX_FIELD(Ref<System::Object>, expected);
    void Note(const char* what, Ref<System::Object> argument)
    {
        s_Heard.push_back(std::string(what) + (argument.Get() == expected.Get() ? "" : " (another argument)"));
    }
    void OnRewardedVideoFailed(Ref<System::Object> argument) { Note("failed", argument); }
    void OnRewardedVideoFinished(Ref<System::Object> argument) { Note("finished", argument); }
    void OnRewardedVideoLoaded(Ref<System::Object> argument) { Note("loaded", argument); }
};
} // namespace AdTest
VANTIX_DEFINE(AdTest::OutcomeListener, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "AdTest", "OutcomeListener", Vantix::kTypePublic)
{
    VANTIX_METHOD(OnRewardedVideoFailed);
    VANTIX_METHOD(OnRewardedVideoFinished);
    VANTIX_METHOD(OnRewardedVideoLoaded);
}

namespace
{
TEST_F(GameStartTest, TheOverlayAveragesFramesSamplesMemoryOffTheMainThreadAndFormatsItsRows)
{
    const struct
    {
        int64_t bytes;
        const char* text;
    } sizes[] = {{1048576, "1024 KB"}, {1048577, "1 MB"}, {2048, "2 KB"}, {1024, "1024 B"}, {0, "0 B"}};
    for (const auto& s : sizes)
        EXPECT_EQ(PerformanceOverlay::FormatBytes(s.bytes)->ToUTF8(), s.text) << s.bytes;
    EXPECT_EQ(PerformanceOverlay::MemoryText(-1)->ToUTF8(), "");
    using ZavelEngine::Color;
    const auto same = [](Color a, Color b) { return a.r == b.r && a.g == b.g && a.b == b.b; };
    EXPECT_TRUE(same(PerformanceOverlay::FrameTimeColour(1000.0f / 15.0f), Color::GetRed()));
    EXPECT_TRUE(same(PerformanceOverlay::FrameTimeColour(1000.0f / 24.0f), Color::GetYellow()));
    EXPECT_TRUE(same(PerformanceOverlay::FrameTimeColour(1000.0f / 30.0f), Color::GetGreen()));
    EXPECT_TRUE(same(PerformanceOverlay::MemoryColour(469762048), Color::GetRed()));
    EXPECT_TRUE(same(PerformanceOverlay::MemoryColour(469762047), Color::GetYellow()));
    EXPECT_TRUE(same(PerformanceOverlay::MemoryColour(234881023), Color::GetGreen()));

    Ref<ZavelEngine::GameObject> go = ZavelEngine::GameObject::Create(Vantix::Str("overlay"));
    Ref<PerformanceOverlay> overlay = go->AddComponent<PerformanceOverlay>();
    overlay->RecordFrame(0.15f); // one frame of fifteen: the others count as 0
    EXPECT_FLOAT_EQ(overlay->FrameTimeMilliseconds(), 10.0f);
    for (int i = 0; i < PerformanceOverlay::kFrames; ++i)
        overlay->RecordFrame(1.0f / 30.0f);
    EXPECT_NEAR(overlay->FramesPerSecond(), 30.0f, 0.01f);
    EXPECT_NE(overlay->RowText(0), nullptr);
    EXPECT_EQ(overlay->RowText(2), nullptr); // nothing saved
    for (int i = 0; i < 500 && overlay->ReadMemorySample() < 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_GT(overlay->ReadMemorySample(), 0); // this process's resident memory
    EXPECT_NE(overlay->RowText(1), nullptr);
    ZavelEngine::Object::DestroyImmediate(go); // stops and joins the sampler
    EXPECT_FALSE(ComponentSingleton<PerformanceOverlay>::HasInstance());
}

TEST_F(GameStartTest, TheRewardedVideoTriggerRequestsOnceACooldownAndFollowsTheNetworksEvents)
{
    Play(3);
    RewardedVideoAds::ResetForTests();
    Ref<ZavelEngine::GameObject> go = ZavelEngine::GameObject::Create(Vantix::Str("ads"));
    Ref<RewardedVideoTrigger> trigger = go->AddComponent<RewardedVideoTrigger>();
    Ref<RewardedVideoAds> ads = RewardedVideoAds::Get();
    EXPECT_TRUE(ads->initialised);
    Vantix::RegisterManagedClass<AdTest::OutcomeListener>();
    AdTest::s_Heard.clear();
    Ref<ZavelEngine::GameObject> screen = ZavelEngine::GameObject::Create(Vantix::Str("ad screen"));
    screen->AddComponent<AdTest::OutcomeListener>()->expected = Ref<System::Object>(trigger.Get());
    Singleton<MessageBus>::GetInstance()->AddListener(screen);
    trigger->Request(); // no unit id: nothing asked
    EXPECT_EQ(ads->calls->Count(), 1);
    trigger->target = Ref<System::Object>(reinterpret_cast<System::Object*>(Vantix::Str("unit-1").Get()));
    trigger->Request();
    trigger->Request(); // cooling down
    ASSERT_EQ(ads->calls->Count(), 2);
    EXPECT_EQ((*ads->calls)[1]->ToUTF8(), "load unit-1 (2 mediation entries: zavel-ads zavel-video) at 99999,99999");
    // Each set carries the stored user id under its own key.
    StringRef userId;
    SecureStorage::TryGetUniqueUserId(userId);
    auto entries = SystemRegistry::DefaultEntries();
    ASSERT_EQ(entries->Count(), 2);
    for (int32_t i = 0; i < 2; ++i)
        EXPECT_EQ(entries->Get(i)->Get(Vantix::Str(SystemRegistry::kMediationUserKeys[i]))->ToUTF8(), userId->ToUTF8()) << i;
    EXPECT_TRUE(trigger->coolingDown);

    struct Step
    {
        int32_t event;
        bool enabled, coolingDown, loaded;
    } steps[] = {
        {7, true, false, false},  // ready: armed
        {5, false, false, true},  // playing: loaded
        {0, false, false, true},  // a failure after loading is no failure to load
        {6, false, false, false},
        {7, true, false, false},
        {2, false, false, false}, // the armed one expired
    };
    for (const Step& s : steps)
    {
        trigger->coolingDown = true;
        ads->Raise(s.event, Vantix::Str("unit-1"));
        EXPECT_EQ(trigger->enabled, s.enabled) << s.event;
        EXPECT_EQ(trigger->coolingDown, s.coolingDown) << s.event;
        EXPECT_EQ(trigger->loaded, s.loaded) << s.event;
    }
    // Loaded (5), then a failure after loading says nothing; the other endings say finished.
    EXPECT_EQ(AdTest::s_Heard, (std::vector<std::string>{"loaded"}));
    AdTest::s_Heard.clear();
    for (int32_t event : {0, 1, 3, 4})
        ads->Raise(event, Vantix::Str("unit-1"));
    EXPECT_EQ(AdTest::s_Heard, (std::vector<std::string>{"failed", "finished", "finished", "finished"}));
    ads->Raise(7, Vantix::Str("unit-1"));
    trigger->Show();
    EXPECT_EQ((*ads->calls)[ads->calls->Count() - 1]->ToUTF8(), "show unit-1");
    EXPECT_FALSE(trigger->enabled);

    ZavelEngine::Object::DestroyImmediate(go);
    ads->Raise(7, Vantix::Str("unit-1")); // unsubscribed: nobody hears it
    EXPECT_FALSE(trigger->enabled);
    RewardedVideoAds::ResetForTests();
}
} // namespace

#include "Game/Flow/PopupRequest.h"
#include "Game/Input/PointerState.h"
#include "Game/Core/Localization.h"
#include "Game/Notifications/NotificationScheduler.h"
#include "Game/Persistence/SaveContainer.h"

namespace
{
// The start's two saved records, from files the fixture script wrote (usage.sav and state.sav in
// the game's save folder), and what the root makes of them.
class GameRootLoadTest : public GameStoresTest
{
protected:
    void TearDown() override
    {
        GameRoot::SetDeviceGenerationForTests(-1);
        GameRoot::SetEngineTimeForTests(nullptr);
        GameStoresTest::TearDown();
    }
    static std::string StartFixture(const char* name) { return std::string(ZAVEL_SOURCE_DIR) + "/Game/Tests/SaveFixtures/start/" + name; }
    void PlaceSaves(const char* state, const char* usage)
    {
        fs::remove_all(GameFolder());
        fs::create_directories(GameFolder());
        if (state != nullptr)
            fs::copy_file(StartFixture(state), GameFolder() / "state.sav");
        if (usage != nullptr)
            fs::copy_file(StartFixture(usage), GameFolder() / "usage.sav");
    }
    static Ref<GameRoot> Root() { return GameRoot::Instance(); }
    // Starts the game with the English texts and plays `frames` frames of 1/60 s.
    void PlayInEnglish(int frames)
    {
        UseRepositoryData();
        GameRoot::OnGameLoad();
        Singleton<Localization>::GetInstance()->LoadLanguage(Vantix::Str("English"));
        for (int i = 0; i < frames; ++i)
        {
            s_Now += 16;
            Frame(1.0f / 60.0f);
        }
    }
    static float s_EngineSeconds;
    static float EngineSeconds() { return s_EngineSeconds; }
    static Ref<PopupRequest> TakePopup()
    {
        Ref<FlowController> flow = Singleton<FlowController>::GetInstance();
        if (!flow->HasVariable(Vantix::Str(PopupRequest::kVariable)))
            return nullptr;
        return flow->TakeVariable(Vantix::Str(PopupRequest::kVariable)).As<PopupRequest>();
    }
};

float GameRootLoadTest::s_EngineSeconds = 0.0f;

TEST_F(GameRootLoadTest, TheNewerRecordsIdWinsAndAFileThatFailsLeavesItsDefault)
{
    GameRoot::SetDeviceGenerationForTests(0);
    const struct
    {
        const char* what;
        const char* state;
        const char* usage;
        int premium;        // 7: the saved state; 10: the data's new game
        const char* id;     // null: the store's own id, written into both records
        int reports;        // errors naming a load that failed
        int usagePeriods;   // 3: the saved usage record; 0: a default one
        const char* keptAside;
    } cases[] = {
        {"the state is newer", "state_newer.sav", "usage_older.sav", 7, "state-id", 0, 3, nullptr},
        {"the usage record is newer", "state_newer.sav", "usage_newer.sav", 7, "usage-id", 0, 3, nullptr},
        {"neither has an id", "state_no_id.sav", "usage_no_id.sav", 7, nullptr, 0, 3, nullptr},
        {"no state file: a new game, not reported", nullptr, "usage_older.sav", 10, "usage-id", 0, 3, nullptr},
        {"a damaged state: a new game, reported, kept", "state_corrupt.sav", "usage_older.sav", 10, "usage-id", 1, 3, "state.sav.unreadable"},
        {"the usage file holds another class", "state_newer.sav", "usage_other_class.sav", 7, "state-id", 1, 0, "usage.sav.unreadable"},
    };
    for (const auto& c : cases)
    {
        PlaceSaves(c.state, c.usage);
        Play(3);
        ASSERT_TRUE(Root()->IsServicesReady()) << c.what;
        Ref<PlayerState> state = GameServices::Get()->GetState();
        EXPECT_EQ(state.Get(), Root()->GetPlayerState().Get()) << c.what;
        EXPECT_EQ(state->premium, Vantix::BigInteger(c.premium)) << c.what;
        Ref<UsageRecord> usage = Singleton<UsageRoot>::GetInstance()->host->record;
        EXPECT_EQ(usage.Get(), Root()->GetTimeRecord().Get()) << c.what;
        EXPECT_EQ(usage->periodCount, c.usagePeriods) << c.what;
        const std::string stored = Singleton<SecureStorage>::GetInstance()->get_UniqueUserId()->ToUTF8();
        if (c.id != nullptr)
            EXPECT_EQ(stored, c.id) << c.what;
        else
        {
            EXPECT_FALSE(stored.empty()) << c.what;
            EXPECT_EQ(state->textFieldF->ToUTF8(), stored) << c.what;
            EXPECT_EQ(usage->text->ToUTF8(), stored) << c.what;
        }
        EXPECT_EQ(m_Log.Count("A saved record did not load"), c.reports) << c.what;
        if (c.keptAside != nullptr)
        {
            EXPECT_TRUE(fs::exists(GameFolder() / c.keptAside)) << c.what;
        }
        // Every start counts one launch.
        EXPECT_EQ(state->launchCount, Vantix::BigInteger(1)) << c.what;
        EndRun();
    }
}

TEST_F(GameRootLoadTest, ReconcilingTheUserIdComparesTheSaveTimes)
{
    Play(1);
    const struct
    {
        const char* what;
        int64_t stateTime;
        const char* stateId;
        int64_t usageTime;
        const char* usageId;
        const char* storedAfter;
        bool newUser;
    } cases[] = {
        {"the state is newer", 20, "a", 10, "b", "a", false},
        {"the usage record is newer", 10, "a", 20, "b", "b", false},
        {"equal times keep the state's", 10, "a", 10, "b", "a", false},
        {"the state's id is empty", 20, "", 10, "b", "b", false},
        {"the id is the stored one", 20, "stored", 10, "b", "stored", false},
        {"no id anywhere: the stored one is written", 20, "", 10, "", "stored", true},
    };
    Ref<SecureStorage> store = Singleton<SecureStorage>::GetInstance();
    for (const auto& c : cases)
    {
        store->set_UniqueUserId(Vantix::Str("stored"));
        Ref<PlayerState> state = Vantix::New<PlayerState>();
        state->lastSaveTime = c.stateTime;
        state->textFieldF = Vantix::Str(c.stateId);
        Ref<UsageRecord> usage = Vantix::New<UsageRecord>();
        usage->lastSaveTime = c.usageTime;
        usage->text = Vantix::Str(c.usageId);
        EXPECT_EQ(GameRoot::ReconcileUserId(state, usage), c.newUser) << c.what;
        EXPECT_EQ(store->get_UniqueUserId()->ToUTF8(), c.storedAfter) << c.what;
        if (c.newUser)
        {
            EXPECT_EQ(state->textFieldF->ToUTF8(), "stored") << c.what;
            EXPECT_EQ(usage->text->ToUTF8(), "stored") << c.what;
        }
    }
    EXPECT_THROW(GameRoot::ReconcileUserId(nullptr, Vantix::New<UsageRecord>()), Vantix::ManagedException);
}

TEST_F(GameRootLoadTest, ALowMemoryDeviceIsWarnedOnceUntilThePlayerAcknowledges)
{
    const struct
    {
        int32_t generation;
        bool low;
    } generations[] = {{0, false}, {1, true}, {5, true}, {11, true}, {12, false}, {13, false}, {14, true}, {15, true}, {16, false}};
    for (const auto& g : generations)
        EXPECT_EQ(GameRoot::IsLowMemoryGeneration(g.generation), g.low) << g.generation;

    GameRoot::SetDeviceGenerationForTests(5);
    PlaceSaves("state_newer.sav", "usage_older.sav");
    PlayInEnglish(3);
    EXPECT_TRUE(Root()->IsDeviceCheckDone());
    Ref<PopupRequest> popup = TakePopup();
    ASSERT_NE(popup.Get(), nullptr);
    EXPECT_EQ(popup->title->ToUTF8(), "Low memory");
    EXPECT_EQ(popup->confirmCaption->ToUTF8(), "Got it");
    EXPECT_FALSE(popup->showCancel);
    // The picture set-up shows the featured cabbie, faded in once loaded.
    Ref<ZavelEngine::UI::Image> image = ZavelEngine::GameObject::Create(Vantix::Str("picture"))->AddComponent<ZavelEngine::UI::Image>();
    popup->imageSetup->Invoke(image);
    EXPECT_EQ(popup->featuredCabbieId->ToUTF8(), "cy");
    popup->confirmAction->Invoke();
    EXPECT_TRUE(GameServices::Get()->GetState()->flag1);
    Frame(1.0f / 60.0f);
    EXPECT_EQ(TakePopup().Get(), nullptr); // once per process
    EndRun();

    // Acknowledged in an earlier run, or a device that is not low on memory: no popup.
    for (const auto& [file, generation] : {std::pair{"state_acknowledged.sav", 5}, std::pair{"state_newer.sav", 12}})
    {
        GameRoot::SetDeviceGenerationForTests(generation);
        PlaceSaves(file, "usage_older.sav");
        Play(3);
        EXPECT_TRUE(Root()->IsDeviceCheckDone()) << file;
        EXPECT_EQ(TakePopup().Get(), nullptr) << file;
        EndRun();
    }
}

TEST_F(GameRootLoadTest, ASaveThatFailsShowsItsNoticeOnce)
{
    GameRoot::SetDeviceGenerationForTests(0);
    PlaceSaves("state_newer.sav", "usage_older.sav");
    PlayInEnglish(3);
    EXPECT_EQ(TakePopup().Get(), nullptr);
    Ref<GameStateHost> host = GameServices::Get()->stateHost;

    host->saveBlocked = true; // a save was refused: the help page is offered
    Frame(1.0f / 60.0f);
    Ref<PopupRequest> notice = TakePopup();
    ASSERT_NE(notice.Get(), nullptr);
    EXPECT_EQ(notice->title->ToUTF8(), "Saving paused");
    EXPECT_EQ(notice->confirmCaption->ToUTF8(), "Open help");

    host->SetSaveErrorCode(kSaveWriteFailed); // a save failed outright: the game ends on confirm
    Frame(1.0f / 60.0f);
    Ref<PopupRequest> error = TakePopup();
    ASSERT_NE(error.Get(), nullptr);
    EXPECT_EQ(error->title->ToUTF8(), "Saving failed");
    EXPECT_EQ(error->message->ToUTF8(), "Your progress could not be saved, so the game will close. Free some space on your device and start it "
                                        "again: what was saved before is kept.")
        << "a player's words, not the save code's name";

    Frame(1.0f / 60.0f);
    EXPECT_EQ(TakePopup().Get(), nullptr); // each notice once per process
    host->saveBlocked = false;
    host->SetSaveErrorCode(0);
    EndRun();
}

TEST_F(GameRootLoadTest, WithoutASignedInPlayerTheCopyCheckEndsAfterNinetySeconds)
{
    GameRoot::SetDeviceGenerationForTests(0);
    s_EngineSeconds = 0.0f;
    GameRoot::SetEngineTimeForTests(&EngineSeconds);
    PlaceSaves("state_newer.sav", "usage_older.sav");
    Play(3);
    s_EngineSeconds = 90.0f; // not yet: the rule is "more than 90 seconds"
    Frame(1.0f / 60.0f);
    EXPECT_FALSE(Root()->IsCopyCheckDone());
    s_EngineSeconds = 90.5f;
    Frame(1.0f / 60.0f);
    EXPECT_TRUE(Root()->IsCopyCheckDone());
}

TEST_F(GameRootLoadTest, AResetRebuildsTheSceneSingletonsOnANewHost)
{
    GameRoot::SetDeviceGenerationForTests(0);
    PlaceSaves("state_newer.sav", "usage_older.sav");
    Play(3);
    Ref<ZavelEngine::GameObject> firstHost = Root()->GetSingletonHost();
    Ref<PointerState> firstPointer = ComponentSingleton<PointerState>::GetInstanceOrNull();
    ASSERT_TRUE(ZavelEngine::Object::OperatorBool(firstPointer));
    EXPECT_EQ(firstPointer->get_gameObject().Get(), firstHost.Get());
    Ref<PlayerState> state = GameServices::Get()->GetState();
    state->cash = Vantix::BigInteger(4242); // a change of the running game

    GameRoot::Restart();
    Frame(1.0f / 60.0f);
    EXPECT_FALSE(ZavelEngine::Object::OperatorBool(firstPointer)); // the old component is gone
    Ref<PointerState> pointer = ComponentSingleton<PointerState>::GetInstanceOrNull();
    ASSERT_TRUE(ZavelEngine::Object::OperatorBool(pointer));
    EXPECT_NE(Root()->GetSingletonHost().Get(), firstHost.Get());
    EXPECT_TRUE(ComponentSingleton<NotificationScheduler>::HasInstance());
    // The new roots run over the same records: nothing is read again.
    EXPECT_EQ(GameServices::Get()->GetState().Get(), state.Get());
    EXPECT_EQ(GameServices::Get()->GetCash(), Vantix::BigInteger(4242));
    EXPECT_EQ(Singleton<UsageRoot>::GetInstance()->host->record.Get(), Root()->GetTimeRecord().Get());
}
} // namespace
