// The HUD parts the screens bring: the tab bar's selection, triggers and announcements, state
// visuals' looks, and list items' rect transform lookup.
#include <algorithm>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "Game/Server/AssetBundleService.h"
#include "Game/Audio/SoundEffects.h"
#include "Game/Common/Singleton.h"
#include "Game/Core/GameClock.h"
#include "Game/Core/MessageBus.h"
#include "Game/Economy/GameServices.h"
#include "Game/Economy/IncomeModifiers.h"
#include "Game/Economy/Trunks.h"
#include "Game/Flow/FlowController.h"
#include "Game/GameRegistration.h"
#include "Game/Input/InputUtil.h"
#include "Game/MasterData/MasterDataManager.h"
#include "Game/Root/GameRoot.h"
#include "Game/Tests/GameTestSupport.h"
#include "Game/Core/Localization.h"
#include "Game/UI/Screens/AnimatedPanel.h"
#include "Game/UI/Screens/HudBadges.h"
#include "Game/UI/Screens/HudLabels.h"
#include "Game/UI/Hud/HudNames.h"
#include "Game/UI/Hud/SmallHudComponents.h"
#include "Game/UI/Screens/ListItem.h"
#include "Game/UI/Screens/LoadingScreen.h"
#include "Game/UI/Screens/ReviewPrompt.h"
#include "Game/UI/Screens/StateVisual.h"
#include "Game/UI/Kit/PressCurveEffect.h"
#include "Game/UI/Screens/TabBar.h"
// The store's fields need their classes whole.
#include "Game/UI/Hud/ScrollHelpers.h"
#include "Game/UI/Kit/TrunkSlotView.h"
#include "Game/UI/Screens/ShopTiles.h"
#include "Game/UI/Screens/TrunkStoreScreen.h"
#include "Game/UI/Screens/TriggerSequencer.h"
#include "Game/World/LocationTravel.h"
#include "Managed/ZavelEngine/Core/RectTransform.h"
#include "Managed/ZavelEngine/Core/Scene.h"
#include "Managed/ZavelEngine/Diagnostics/Application.h"
#include "Managed/ZavelEngine/Math/Transform.h"
#include "Managed/ZavelEngine/Tests/CoreTestSupport.h"
#include "Platform/Vantix/VantixInternalCalls.h"
#include "Platform/Vantix/VantixJson.h"
#include "Platform/Vantix/VantixRoot.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "TestSupport/GfxDevice/RecordingGfxDevice.h"
#include "Managed/ZavelEngine.UI/Controls/Button.h"

using namespace Game;
using Vantix::Ref;
using Vantix::Str;
namespace ZE = ZavelEngine;

namespace ScreenHudTests
{
// Messages in the order they were heard. It is namespace state because the bus reaches Ear as a
// component, not through the fixture. SetUp empties it, and tests clear it midway so that a later
// check sees just what followed.
std::vector<std::string> s_Heard;

// Listens on the message bus for the whole of each test: SetUp puts it on its own object and adds
// that object as a listener. Its handlers are also listed in the VANTIX_DEFINE block below, so the
// two lists have to stay together.
struct Ear : ZE::CodeBehaviour
{
    VANTIX_OBJECT(Ear);
    // The payload is the tab's trigger name, boxed as an object, so an opened second tab is logged
    // as "opened openCabbies". Anything but a string here would not survive the cast.
    void OnTabOpened(Ref<System::Object> t) { s_Heard.push_back("opened " + t.As<System::String>()->ToUTF8()); }
    void OnTabClosed(Ref<System::Object> t) { s_Heard.push_back("closed " + t.As<System::String>()->ToUTF8()); }
    void OnLocationEntered() { s_Heard.push_back("entered"); }
};

// A list item that only answers the list's questions.
struct PlainItem : ListItem
{
    VANTIX_OBJECT(PlainItem);
    VANTIX_OVERRIDE(void, Setup, (StringRef, StringRef, ZavelEngine::Color)) {}
    VANTIX_OVERRIDE(void, SetVisible, (bool, bool)) {}
    VANTIX_OVERRIDE(void, Resume, ()) {}
    VANTIX_OVERRIDE(void, Refresh, ()) {}
    VANTIX_OVERRIDE(bool, IsComplete, ()) { return false; }
    VANTIX_OVERRIDE(Ref<ScrollToItem>, GetScrollTarget, ()) { return nullptr; }
};

// Scene loads that move as the test says; nothing else of the engine's scenes happens.
struct ScriptedLoad : System::Object
{
    VANTIX_OBJECT(ScriptedLoad);
    // Written directly by the tests and handed to the flow through ScriptedScenes::Progress. It
    // runs from 0 to 0.9, the point at which a held load waits for its activation.
    VANTIX_FIELD(float, progress) = 0.0f;
    // Set by AllowActivation once progress has reached 0.9, so the flow sees a load finish only
    // after the test has moved it far enough and the flow has allowed it.
    VANTIX_FIELD(bool, done) = false;
};
// Given to FlowController::Create in place of the real scene operations. It keeps each load it
// starts, so a test can move the loads one by one while the flow and the loading screen run their
// own code on top.
struct ScriptedScenes : Game::FlowSceneOps
{
    VANTIX_OBJECT(ScriptedScenes);
    // Has no initial value: a test whose flow starts scenes must assign a list before it creates
    // the state machines, because StartLoad adds to it unchecked. The portrait test names no
    // machine, starts no load and leaves it null.
    VANTIX_FIELD(Vantix::ListRef<Ref<ScriptedLoad>>, loads);
    VANTIX_OVERRIDE(Ref<System::Object>, StartLoad, (Vantix::StringRef))
    {
        // The returned object is the handle by which the flow later asks for progress, completion
        // and activation; those overrides cast it back to ScriptedLoad. Keeping the same reference
        // in the list lets the test change what they answer.
        Ref<ScriptedLoad> load = Vantix::New<ScriptedLoad>();
        loads->Add(load);
        return load;
    }
    VANTIX_OVERRIDE(float, Progress, (Ref<System::Object> l)) { return l.As<ScriptedLoad>()->progress; }
    VANTIX_OVERRIDE(bool, IsDone, (Ref<System::Object> l)) { return l.As<ScriptedLoad>()->done; }
    VANTIX_OVERRIDE(void, AllowActivation, (Ref<System::Object> l))
    {
        // Activation is refused silently below 0.9: a load at 0.45 stays unfinished however often
        // it is allowed. Tests assign the same 0.9f literal, so the comparison holds exactly.
        if (l.As<ScriptedLoad>()->progress >= 0.9f)
            l.As<ScriptedLoad>()->done = true;
    }
    VANTIX_OVERRIDE(void, MakeInstance, (Vantix::StringRef, Vantix::StringRef)) {}
    VANTIX_OVERRIDE(bool, Unload, (Vantix::StringRef)) { return true; }
    VANTIX_OVERRIDE(bool, Show, (Vantix::StringRef)) { return true; }
    VANTIX_OVERRIDE(void, Hide, (Vantix::StringRef)) {}
    VANTIX_OVERRIDE(void, SetActive, (Vantix::StringRef)) {}
    VANTIX_OVERRIDE(void, AnnounceReady, (Vantix::StringRef)) {}
    VANTIX_OVERRIDE(void, ApplySorting, (Vantix::StringRef, int32_t)) {}
    VANTIX_OVERRIDE(bool, HandleBack, (Vantix::StringRef)) { return false; }
    VANTIX_OVERRIDE(Ref<System::Object>, UnloadUnusedAssets, ())
    {
        // Counts the requests and returns null instead of an operation to wait for. The portrait
        // test reads the count to see that hiding the screen asked exactly once.
        ++unloads;
        return nullptr;
    }
    VANTIX_FIELD(int32_t, unloads) = 0;
};
} // namespace ScreenHudTests

VANTIX_DEFINE(ScreenHudTests::ScriptedLoad, System::Object, "Assembly-CSharp.dll", "ScreenHudTests", "ScriptedLoad", Vantix::kTypePublic) {}
VANTIX_DEFINE(ScreenHudTests::ScriptedScenes, Game::FlowSceneOps, "Assembly-CSharp.dll", "ScreenHudTests", "ScriptedScenes", Vantix::kTypePublic) {}

// Unlike the other test classes, this one has to name its methods: the bus is given just a game
// object, so the handlers must be known to the runtime by name.
VANTIX_DEFINE(ScreenHudTests::Ear, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "ScreenHudTests", "Ear", Vantix::kTypePublic)
{
    VANTIX_METHOD(OnTabOpened);
    VANTIX_METHOD(OnTabClosed);
    VANTIX_METHOD(OnLocationEntered);
}
VANTIX_DEFINE(ScreenHudTests::PlainItem, Game::ListItem, "Assembly-CSharp.dll", "ScreenHudTests", "PlainItem", Vantix::kTypePublic) {}

namespace
{
using ScreenHudTests::s_Heard;

// Base of all the fixtures here. It sets up the master data, flow, message bus, bundle service and
// game services as singletons, with Ear listening, and offers a tab bar that a test builds when it
// needs one.
class ScreenHudTest : public CoreApiFixture
{
protected:
    // The order matters. Classes are registered before objects of them are made, the reset comes
    // before the singletons it would otherwise affect, and the bus exists before Ear is added to
    // it.
    void SetUp() override
    {
        RegisterGameClasses();
        Vantix::RegisterManagedClass<ScreenHudTests::Ear>();
        Vantix::RegisterManagedClass<ScreenHudTests::PlainItem>();
        CoreApiFixture::SetUp();
        // Runs here and again in TearDown, so the singletons of one test are not met by the next,
        // even if the previous test ended early.
        GameRoot::ResetForTests();
        s_Heard.clear();
        Ref<DirectoryMasterDataSource> md = Vantix::New<DirectoryMasterDataSource>();
        md->root = Str(GameTest::ContentFolder().c_str());
        Singleton<MasterDataManager>::Create(md.As<MasterDataSource>());
        // No scenes and no state machines: conditions, variables and messages work, but no load
        // starts by itself. The JSON leaves machineNames out, so it is given an empty array below.
        // Tests that need scene loads replace this controller with one of their own.
        Ref<FlowSettings> settings = Vantix::Json::Deserialize<Ref<FlowSettings>>(R"({"scenes": {}})");
        settings->OnAfterRead();
        settings->machineNames = System::Array<Vantix::StringRef>::New(0);
        flow = Singleton<FlowController>::Create(settings);
        Ref<MessageBus> bus = Singleton<MessageBus>::Create();
        Singleton<AssetBundleService>::Create(); // travel asks it for a location's content, as in the game
        Singleton<GameServices>::Create(Vantix::New<PlayerState>().Get(), true);
        Add<SoundEffects>(MakeGameObject("sounds"), false); // an empty table: every sound plays nothing
        Ref<ZE::GameObject> ear = ZE::GameObject::Create(Str("ear"));
        ear->AddComponent<ScreenHudTests::Ear>();
        bus->AddListener(ear);
        SetGfxDevice(&Device());
    }
    void TearDown() override
    {
        // The fixture lets go of its objects before the reset, so no root keeps the old controller
        // or bar alive while the singletons go away.
        flow = nullptr;
        bar = nullptr;
        GameRoot::ResetForTests();
        SetGfxDevice(nullptr);
        CoreApiFixture::TearDown();
    }
    static RecordingGfxDevice& Device()
    {
        // Made on first use and never deleted, so one device serves all tests of the run and no
        // destructor runs at program exit. TearDown only detaches it.
        static RecordingGfxDevice* device = new RecordingGfxDevice();
        return *device;
    }
    // The normal and selected looks are two separate objects, because Selection() checks that
    // exactly the right one of the pair is active. The button sits on the tab's own object and is
    // what the interactable mask reads.
    Ref<TabButton> Tab(const char* name)
    {
        Ref<ZE::GameObject> go = ZE::GameObject::Create(Str(name));
        Ref<TabButton> b = go->AddComponent<TabButton>();
        b->normalObject = ZE::GameObject::Create(Str("normal"));
        b->selectedObject = ZE::GameObject::Create(Str("selected"));
        b->button = go->AddComponent<ZE::UI::Button>();
        return b;
    }
    // Leaves the bar unstarted. Tests call Frame() afterwards to start it, which gives them room
    // to set flow variables that the start reads, as the first-tab test does.
    void BuildBar()
    {
        bar = ZE::GameObject::Create(Str("tab bar"))->AddComponent<TabBar>();
        bar->tab1Button = Tab("tab 1");
        bar->tab2Button = Tab("tab 2");
        bar->tab3Button = Tab("tab 3");
        bar->tab4Button = Tab("tab 4");
        bar->homeButton = Tab("home");
        // These names double as the message payloads, so each of the eight differs and s_Heard
        // shows which tab spoke and whether it opened or closed.
        bar->tab1OpenTrigger = Str("openDistricts");
        bar->tab1CloseTrigger = Str("closeDistricts");
        bar->tab2OpenTrigger = Str("openCabbies");
        bar->tab2CloseTrigger = Str("closeCabbies");
        bar->tab3OpenTrigger = Str("openTrunks");
        bar->tab3CloseTrigger = Str("closeTrunks");
        bar->tab4OpenTrigger = Str("openShop");
        bar->tab4CloseTrigger = Str("closeShop");
    }
    // Which button is selected (0 home, 1..4) and which are interactable, as "selected:mask".
    std::string Selection()
    {
        // The mask runs home, tab 1 to tab 4. With tab 2 open the result is "2:11011": home, 1, 3
        // and 4 can be tapped and the selected tab itself cannot.
        std::string s;
        // Stays -1 when no button is selected, which yields a string like "-1:11111" that matches
        // none of the expected values, so a missing selection fails the caller's check.
        int32_t selected = -1;
        for (int32_t n = 0; n <= 4; ++n)
        {
            Ref<TabButton> b = n == 0 ? bar->homeButton.Get() : (n == 1 ? bar->tab1Button : n == 2 ? bar->tab2Button : n == 3 ? bar->tab3Button : bar->tab4Button).Get();
            // Besides naming the selected button, this checks on the way that it is the sole one
            // and that its two looks agree with its state, so each use of Selection() covers these
            // rules too.
            if (b->IsSelected())
            {
                EXPECT_EQ(selected, -1) << "two buttons selected";
                selected = n;
                EXPECT_TRUE(b->selectedObject->get_activeSelf());
                EXPECT_FALSE(b->normalObject->get_activeSelf());
            }
            s += b->button->GetInteractable() ? '1' : '0';
        }
        return std::to_string(selected) + ":" + s;
    }

    // Roots rather than plain references, since these members keep their objects alive between
    // SetUp, the test body and TearDown.
    Vantix::Root<FlowController> flow;
    Vantix::Root<TabBar> bar;
};

// Going from tab 2 to tab 4 is heard as "opened openShop" alone; closeCabbies is never heard. The
// second tap on tab 4 goes back to home and is heard as "closed closeShop".
TEST_F(ScreenHudTest, ATabOpensOnceAndClosesOnTheSecondTapWithoutFiringItsCloseTrigger)
{
    BuildBar();
    Frame();
    EXPECT_EQ(Selection(), "0:01111");
    bar->OnTab2();
    EXPECT_EQ(bar->GetCurrentTab(), 2);
    EXPECT_EQ(Selection(), "2:11011");
    bar->OnTab4(); // straight from one tab to another: only the new open trigger
    bar->OnTab4();
    EXPECT_EQ(Selection(), "0:01111");
    EXPECT_EQ(s_Heard, (std::vector<std::string>{"opened openCabbies", "opened openShop", "closed closeShop"}));
    s_Heard.clear();
    bar->CloseCurrent(); // nothing is open
    EXPECT_TRUE(s_Heard.empty());
}

// While the bar is not interactable a tap reaches a tab only through the selected tab's own look:
// it neither closes that tab nor opens another.
TEST_F(ScreenHudTest, ANotInteractableBarIgnoresTabTaps)
{
    BuildBar();
    Frame();
    bar->OnTab2();
    s_Heard.clear();
    // The log was cleared after tab 2 opened, so the empty log below proves that neither the tap
    // on the open tab nor the one on tab 3 announced anything.
    bar->SetAllInteractable(false);
    bar->OnTab2();
    bar->OnTab3();
    EXPECT_EQ(bar->GetCurrentTab(), 2);
    EXPECT_TRUE(s_Heard.empty());
    bar->SetAllInteractable(true);
    bar->OnTab2();
    EXPECT_EQ(bar->GetCurrentTab(), 0) << "interactable again, the second tap closes";
}

TEST_F(ScreenHudTest, ClosingATabWithTheEnterLocationConditionEntersTheCurrentLocationOnce)
{
    BuildBar();
    Frame();
    // The location has to be known before the close, since closing under the condition enters
    // whichever location is current at that moment.
    GameServices::Get()->SetCurrentLocationId(Str("old_town"));
    bar->OnTab1();
    // The condition is used up by the close that honours it. The second open and close run without
    // it, so two closes give a single "entered".
    flow->SetCondition(Str(TabBar::kEnterLocationOnCloseCondition), true);
    bar->CloseCurrent();
    EXPECT_FALSE(flow->GetCondition(Str(TabBar::kEnterLocationOnCloseCondition)));
    bar->OnTab1();
    bar->CloseCurrent();
    EXPECT_EQ(std::count(s_Heard.begin(), s_Heard.end(), "entered"), 1);
}

TEST_F(ScreenHudTest, MarkingASelectionOrStartingOnTheFirstTabFiresNothing)
{
    BuildBar();
    // Set before the first frame because the bar's start reads the variable and clears it. Set any
    // later, the bar would already have started on home.
    flow->SetVariableBool(Str(TabBar::kFirstTabVariable), true);
    Frame();
    EXPECT_EQ(bar->GetCurrentTab(), 1);
    EXPECT_FALSE(flow->GetVariableBool(Str(TabBar::kFirstTabVariable)));
    // Marking moves the look and the mask just as a tap would, with tab 4 now the one not
    // interactable, but sends no message. It suits cases where the tab's content is already open.
    bar->MarkTabSelected(4);
    EXPECT_EQ(Selection(), "4:11110");
    EXPECT_TRUE(s_Heard.empty());

    bar->SetAllInteractable(false);
    bar->SelectTab(1, Str("openDistricts")); // selection moves, nothing becomes interactable
    EXPECT_EQ(Selection(), "1:00000");
}

TEST_F(ScreenHudTest, StateVisualsPressOnlyWhileOnAndSwitchingOnReleases)
{
    Ref<ZE::GameObject> go = ZE::GameObject::Create(Str("button"));
    Ref<SpriteStateVisual> v = go->AddComponent<SpriteStateVisual>();
    Ref<ZE::UI::Image> image = go->AddComponent<ZE::UI::Image>();
    v->target = image.As<ZE::UI::Graphic>();
    // Each call makes a new sprite, so the three looks can be told apart by pointer even though
    // they have the same size.
    auto sprite = [] { return ZE::Sprite::Create(ZE::Texture2D::Create(4, 4), ZE::Rect(0, 0, 4, 4), ZE::Vector2(0.5f, 0.5f)); };
    v->onSprite = sprite();
    v->pressedSprite = sprite();
    v->offSprite = sprite();
    v->Press();
    EXPECT_EQ(image->GetSprite().Get(), v->pressedSprite.Get());
    // The visual is on already, yet the call still has an effect: a press in progress gives way to
    // the on look. Code that skipped the update when the value is unchanged would leave the
    // pressed sprite showing.
    v->SetOn(true); // replaces the pressed look
    EXPECT_EQ(image->GetSprite().Get(), v->onSprite.Get());
    v->SetOn(false);
    // Neither the press nor the release may change the look while off. The release matters as
    // well: returning to the on sprite here would make a disabled control look enabled.
    v->Press();
    v->Release();
    EXPECT_EQ(image->GetSprite().Get(), v->offSprite.Get());

    // Works on the same image as the sprite visual. The two do not disturb each other, since one
    // changes the sprite and the other the colour. The values compare exactly because the same
    // float literals are written and read.
    Ref<ColorStateVisual> c = go->AddComponent<ColorStateVisual>();
    c->target = image.As<ZE::UI::Graphic>();
    c->pressedColor = ZE::Color(0.5f, 0.5f, 0.5f, 1);
    c->offColor = ZE::Color(0.2f, 0.2f, 0.2f, 1);
    c->Press();
    EXPECT_EQ(image->GetColor().r, 0.5f);
    c->SetOn(false);
    c->Press();
    EXPECT_EQ(image->GetColor().r, 0.2f);
}

// A control's press curve follows the look: pressing while off plays nothing, and switching on
// or off while pressed releases the curve, so the control never stays scaled down.
TEST_F(ScreenHudTest, AStateVisualsPressCurveNeverStaysPressed)
{
    Ref<ZE::GameObject> go = ZE::GameObject::Create(Str("button"));
    Ref<ZE::UI::Image> image = go->AddComponent<ZE::UI::Image>();
    Ref<PressCurveEffect> curve = go->AddComponent<PressCurveEffect>();
    curve->target = image.As<ZE::UI::Graphic>();
    // The scale the control returns to. The curves below go from this 1.0 down to 0.8 in 0.2 s for
    // the press and back up in the same time for the release.
    curve->restScale = ZE::Vector3(1, 1, 1);
    curve->curves = Vantix::New<ButtonCurveSet>();
    curve->curves->m_ButtonDownX = curve->curves->m_ButtonDownY = ZE::AnimationCurve::Linear(0, 1.0f, 0.2f, 0.8f);
    curve->curves->m_ButtonUpX = curve->curves->m_ButtonUpY = ZE::AnimationCurve::Linear(0, 0.8f, 0.2f, 1.0f);
    Ref<ColorStateVisual> v = go->AddComponent<ColorStateVisual>();
    v->target = image.As<ZE::UI::Graphic>();
    v->pressCurve = curve;

    v->SetOn(false);
    v->Press();
    EXPECT_EQ(curve->state, 0) << "pressing while off plays nothing";
    for (bool switchTo : {true, false})
    {
        SCOPED_TRACE(switchTo);
        // Written to the field rather than through SetOn, which would itself release the curve.
        // Both passes thus start from a visual that is on and unpressed: one then switches to on
        // again, the other to off.
        v->on = true;
        v->Press();
        // Without a curve that is really pressed, the check for a release below would pass without
        // testing anything, so the test stops here instead.
        ASSERT_EQ(curve->state, 1);
        v->SetOn(switchTo);
        EXPECT_EQ(curve->state, 0) << "released by the new look";
    }
}

TEST_F(ScreenHudTest, AListItemCachesItsRectTransformAndRefusesAPlainOne)
{
    // An object created without a RectTransform: the lookup throws instead of returning null, so a
    // list item set up wrongly shows itself at the first call.
    Ref<ScreenHudTests::PlainItem> plain = ZE::GameObject::Create(Str("plain"))->AddComponent<ScreenHudTests::PlainItem>();
    EXPECT_THROW(plain->GetRectTransform(), Vantix::ManagedException);

    Ref<ZE::GameObject> go = ZE::GameObject::Create(Str("item"));
    Ref<ZE::RectTransform> own = go->AddComponent<ZE::RectTransform>();
    Ref<ScreenHudTests::PlainItem> item = go->AddComponent<ScreenHudTests::PlainItem>();
    EXPECT_EQ(item->GetRectTransform().Get(), own.Get());
    // Whatever is cached answers without a new lookup, until it is destroyed.
    Ref<ZE::GameObject> other = ZE::GameObject::Create(Str("other"));
    // A rect transform of another object is planted in the cache. The item has a perfectly good
    // one of its own, so getting anything else back proves that the cache was used and no lookup
    // was made.
    item->cachedRectTransform = other->AddComponent<ZE::RectTransform>();
    EXPECT_NE(item->GetRectTransform().Get(), own.Get());
    // Destroyed at once rather than at the end of the frame. The cached reference is still there
    // but its object is dead, and the item must notice that and look up its own again.
    ZE::Object::DestroyImmediate(other.As<ZE::Object>());
    EXPECT_EQ(item->GetRectTransform().Get(), own.Get());
}
} // namespace

namespace
{
// Adds what the loading screen and the labels need beyond the base: the game's texts in English
// and a loading screen that a test builds on demand.
class ScreenLoadingTest : public ScreenHudTest
{
protected:
    void SetUp() override
    {
        ScreenHudTest::SetUp();
        Ref<DirectoryLocalizationSource> texts = Vantix::New<DirectoryLocalizationSource>();
        // Built from the source directory given at compile time, so the tests find the texts
        // whatever directory they are run from.
        texts->root = Str((std::string(ZAVEL_SOURCE_DIR) + "/Content/Game/Localization").c_str());
        Singleton<Localization>::Create(texts.As<LocalizationSource>(), Str("English"), 8);
        // The count of first frames is shared by all loading screens of the program. Without this,
        // updates made by earlier tests would count, and the portrait would appear too soon in a
        // later one.
        LoadingScreen::FramesCounted() = 0;
    }
    void TearDown() override
    {
        screen = nullptr;
        ScreenHudTest::TearDown();
    }
    void Build()
    {
        Ref<ZE::GameObject> root = ZE::GameObject::Create(Str("loading"));
        root->SetActive(false); // wakes once its references are set, as a loaded scene does
        screen = root->AddComponent<LoadingScreen>();
        screen->portrait = ZE::GameObject::Create(Str("portrait"))->AddComponent<ZE::UI::Image>();
        screen->portraitGroup = root->AddComponent<ZE::CanvasGroup>();
        screen->progressGroup = ZE::GameObject::Create(Str("progress"));
        Ref<ZE::GameObject> fill = ZE::GameObject::Create(Str("fill"));
        Ref<ZE::RectTransform> fillRect = fill->AddComponent<ZE::RectTransform>();
        // The width the bar slides by. A fill of 1 puts it at x = 0 and a fill of one third at
        // -400, which the scene load test checks.
        fillRect->set_sizeDelta(ZE::Vector2(600.0f, 36.0f));
        screen->progressBar = fill->AddComponent<SlidingFillBar>();
        screen->percentText = ZE::GameObject::Create(Str("percent"))->AddComponent<TextKit::KitUiText>();
        screen->progressCaption = ZE::GameObject::Create(Str("caption"))->AddComponent<TextKit::KitUiText>();
        screen->prestigeObject = ZE::GameObject::Create(Str("prestige"));
        screen->markedObject = ZE::GameObject::Create(Str("marked"));
        root->SetActive(true);
    }
    Vantix::Root<LoadingScreen> screen;
};

// The progress shows only once loading has lasted more than 3 seconds, and its percentage is
// truncated, never rounded up to 100.
TEST_F(ScreenLoadingTest, ProgressShowsAfterThreeSecondsOfLoadingWithATruncatedPercentage)
{
    Build();
    flow->SetCondition(Str(LoadingScreen::kLoadingCondition), true);
    // Build() enabled the screen before the condition was set, so it is enabled once more by hand
    // to begin with loading on.
    screen->OnEnable();
    // The tests write the timer directly instead of running seconds of frames. Update adds the
    // frame's time on top, which is why the exact limit below is approached by subtracting that
    // time.
    screen->loadingTimer = 2.9f;
    screen->Update();
    EXPECT_FALSE(screen->progressGroup->get_activeSelf());
    screen->loadingTimer = 3.0f - ZE::Time::get_deltaTime(); // exactly 3 s after this frame: still none
    screen->Update();
    EXPECT_FALSE(screen->progressGroup->get_activeSelf());
    screen->loadingTimer = 3.01f;
    screen->Update();
    EXPECT_TRUE(screen->progressGroup->get_activeSelf());
    EXPECT_EQ(screen->percentText->get_text()->ToUTF8(), "0%");
    // 99.9 percent is cut to "99%" in the text while the bar keeps the full 0.999, so truncation
    // concerns the text alone.
    screen->ShowProgress(0.999f);
    EXPECT_EQ(screen->percentText->get_text()->ToUTF8(), "99%");
    EXPECT_FLOAT_EQ(screen->progressBar->GetFill(), 0.999f);
    flow->SetCondition(Str(LoadingScreen::kLoadingCondition), false);
    screen->Update();
    EXPECT_FALSE(screen->progressGroup->get_activeSelf());
}

// Without a download the bar follows the flow's scene loads of this loading phase: each load by
// its own progress (a held load stops at 0.9), never going back when another load joins; the
// bar slides by its width.
TEST_F(ScreenLoadingTest, TheBarFollowsTheSceneLoadsOfTheLoadingPhase)
{
    // Registered here rather than in SetUp because few tests use them, and needed before the first
    // object of either class is made.
    Vantix::RegisterManagedClass<ScreenHudTests::ScriptedLoad>();
    Vantix::RegisterManagedClass<ScreenHudTests::ScriptedScenes>();
    Ref<ScreenHudTests::ScriptedScenes> scenes = Vantix::New<ScreenHudTests::ScriptedScenes>();
    scenes->loads = Vantix::New<Vantix::List<Ref<ScreenHudTests::ScriptedLoad>>>();
    Ref<FlowSettings> settings = Vantix::Json::Deserialize<Ref<FlowSettings>>(
        R"({"scenes": {"city": {"scenePath": "Scenes/City.scene"}, "hud": {"scenePath": "Scenes/Hud.scene"},
                       "shop": {"scenePath": "Scenes/Shop.scene"}}, "machineNames": ["main"]})");
    settings->OnAfterRead();
    // The fixture's controller knows no scenes. It is cleared before the new one is created, and
    // the flow member is set again so that the test and the screen talk to the same controller.
    Singleton<FlowController>::ClearInstance();
    flow = Singleton<FlowController>::Create(settings, scenes.As<FlowSceneOps>());
    Ref<FlowMachineDefinition> machine = Vantix::Json::Deserialize<Ref<FlowMachineDefinition>>(
        R"({"initialState": "boot", "states": {
              "boot": {"sceneKeys": ["city", "hud"], "loadingCondition": "loading",
                       "transitions": [{"trigger": "shop", "target": "shop"}]},
              "shop": {"sceneKeys": ["city", "hud", "shop"], "loadingCondition": "loading"}}})");
    machine->OnAfterRead();
    auto machines = Vantix::New<Vantix::Dictionary<StringRef, Ref<FlowMachineDefinition>>>();
    machines->Set(Str("main"), machine);
    flow->CreateStateMachines(machines);
    // The boot state names two scenes, so two loads must have started. The steps below index them
    // directly and would be out of range otherwise.
    ASSERT_EQ(scenes->loads->Count(), 2);
    ASSERT_TRUE(flow->GetCondition(Str(LoadingScreen::kLoadingCondition)));

    Build();
    screen->loadingTimer = 3.01f; // the bar shows from the first frame on
    const struct
    {
        // Each load counts as its progress divided by 0.9, and the bar is the mean. For 0.45 and
        // 0.9 that is (0.5 + 1) / 2 = 0.75, and with both at 0.9 the bar is full although neither
        // load has finished.
        float city, hud, bar;
    } steps[] = {{0.0f, 0.0f, 0.0f}, {0.45f, 0.0f, 0.25f}, {0.45f, 0.9f, 0.75f}, {0.9f, 0.9f, 1.0f}};
    for (const auto& step : steps)
    {
        scenes->loads->Get(0)->progress = step.city;
        scenes->loads->Get(1)->progress = step.hud;
        screen->Update();
        EXPECT_TRUE(screen->progressGroup->get_activeSelf());
        EXPECT_FLOAT_EQ(screen->progressBar->GetFill(), step.bar) << step.city << " " << step.hud;
    }
    EXPECT_FLOAT_EQ(screen->progressBar->get_transform()->get_localPosition().x, 0.0f) << "full: the bar in its place";
    EXPECT_EQ(screen->percentText->get_text()->ToUTF8(), "100%");

    // The mean would now be (0.5 + 1) / 2 = 0.75, but the bar keeps the highest value it has shown
    // in this phase.
    scenes->loads->Get(0)->progress = 0.45f; // a progress source that goes back moves nothing
    screen->Update();
    EXPECT_FLOAT_EQ(screen->progressBar->GetFill(), 1.0f);

    // The loads finish, the loading condition drops: the phase is over and forgotten; the next
    // loading phase (one more scene) starts from nothing.
    scenes->loads->Get(0)->progress = 0.9f;
    // With both loads at 0.9 the flow can activate them and drop the condition, which may take a
    // few frames. The loop gives it three at most, and the assertion after it reports a flow that
    // never finishes.
    for (int i = 0; i < 3 && flow->GetCondition(Str(LoadingScreen::kLoadingCondition)); ++i)
        Frame(0.1f);
    ASSERT_FALSE(flow->GetCondition(Str(LoadingScreen::kLoadingCondition)));
    // This update is what lets the screen see the end of the phase. Without it the full bar of the
    // old phase would carry into the next one and, as it never goes back, stay full.
    screen->Update();
    EXPECT_FALSE(screen->progressGroup->get_activeSelf());
    ASSERT_TRUE(flow->TriggerTransition(Str("shop")));
    // City and hud are already loaded, so the shop state adds just one load, the third in the
    // list.
    ASSERT_EQ(scenes->loads->Count(), 3);
    ASSERT_TRUE(flow->GetCondition(Str(LoadingScreen::kLoadingCondition)));
    screen->loadingTimer = 3.01f;
    // 0.3 / 0.9 is one third, and the new load alone makes up the bar. Had the two finished loads
    // still counted, it would be (1 + 1 + 1/3) / 3, about 0.78.
    scenes->loads->Get(2)->progress = 0.3f;
    screen->Update();
    EXPECT_NEAR(screen->progressBar->GetFill(), 1.0f / 3.0f, 1e-5f);
    EXPECT_NEAR(screen->progressBar->get_transform()->get_localPosition().x, -400.0f, 1e-3f) << "two thirds of 600 left out";

    // While content downloads the bar is the download's; once the download is over (here with
    // nothing to fetch, as a travel to a location without content ends it) the scenes have it again.
    Ref<AssetBundleService> download = Singleton<AssetBundleService>::GetInstance();
    ASSERT_NE(download.Get(), nullptr);
    // The service's fields are set by hand to look like a download in progress, so nothing is
    // fetched. The bar then shows the download's 0.5 and not the scene load's third.
    download->started = true;
    download->ResetProgress(4);
    download->progress = 0.5f;
    screen->Update();
    EXPECT_NEAR(screen->progressBar->GetFill(), 0.5f, 1e-5f);
    // 0.6 / 0.9 is two thirds, above the 0.5 just shown, so the rule that the bar never goes back
    // cannot hide whether the scenes have taken over again.
    scenes->loads->Get(2)->progress = 0.6f;
    download->Complete(nullptr);
    screen->Update();
    EXPECT_NEAR(screen->progressBar->GetFill(), 2.0f / 3.0f, 1e-5f);
}

// The portrait fades in only after the program's first three frames; hiding the screen hides it
// and marks the screen for a new show.
TEST_F(ScreenLoadingTest, ThePortraitWaitsForTheFirstFramesAndHidingReleasesIt)
{
    Build();
    // Marked as loaded by hand, so that the count of frames is the one thing still holding the
    // portrait back.
    screen->portraitLoaded = true;
    screen->portraitGroup->set_alpha(0.0f);
    for (int32_t i = 0; i < 2; ++i)
    {
        screen->Update();
        EXPECT_EQ(screen->portraitGroup->get_alpha(), 0.0f) << i;
    }
    // The third update is the first that may show it, and it brings the alpha to 1 in one go.
    screen->Update();
    EXPECT_EQ(screen->portraitGroup->get_alpha(), 1.0f);

    // Once it has gone, the flow is asked to free what nothing uses any more.
    Vantix::RegisterManagedClass<ScreenHudTests::ScriptedScenes>();
    Ref<ScreenHudTests::ScriptedScenes> scenes = Vantix::New<ScreenHudTests::ScriptedScenes>();
    Ref<FlowSettings> settings = Vantix::Json::Deserialize<Ref<FlowSettings>>(R"({"machineNames": []})");
    settings->OnAfterRead();
    // The controller is replaced after the screen was built, and the checks below read the new
    // one. They pass because the screen looks the controller up when it needs it and keeps no
    // reference from its start.
    Singleton<FlowController>::ClearInstance();
    flow = Singleton<FlowController>::Create(settings, scenes.As<FlowSceneOps>());
    // Has to be on before the screen hides, so that the flow goes on to free unused assets and the
    // scripted scenes count the request.
    flow->SetCondition(Str(FlowController::kUnloadAllowedCondition), true);
    screen->OnLoadingHidden();
    EXPECT_TRUE(flow->GetCondition(Str(LoadingScreen::kLoadingDoneCondition)));
    EXPECT_TRUE(screen->dirty);
    EXPECT_EQ(screen->portraitGroup->get_alpha(), 0.0f);
    EXPECT_EQ(scenes->unloads, 1);
}

// A tap spawns the effect at the pointer, aimed the feedback settings' offset above it, unless
// the settings switch tap effects off.
TEST_F(ScreenLoadingTest, ATapSpawnsItsEffectAsTheFeedbackSettingsSay)
{
    Build();
    Ref<ZE::GameObject> prefab = ZE::GameObject::Create(Str("tap effect"));
    prefab->AddComponent<LoadingSpawn>();
    screen->tapEffectPrefab = prefab;
    const ZE::Vector2 pointer(100.0f, 200.0f);
    // The override is given the address of a local, so it is taken away again at the end of the
    // test, before that local goes.
    InputUtil::SetPointerPositionForTests(&pointer);
    Ref<FeedbackSettings> feedback = Singleton<MasterDataManager>::GetInstance()->GetData()->GetFeedbackSettings();
    // Read before the cases below overwrite the setting, so it checks the value in the content
    // itself. The changes last for this test, since SetUp creates the master data anew.
    EXPECT_GT(feedback->GetTapEffectSetting(), 0) << "the game's data shows tap effects";
    struct Case
    {
        // A positive setting spawns the effect; 0 and -1 do not. The offset is added to the
        // pointer's height: 200 + 40 gives 240, and a negative one aims below the pointer, 200 -
        // 10 = 190.
        int32_t setting, offset;
        bool spawns;
    } const cases[] = {{1, 40, true}, {0, 40, false}, {-1, 40, false}, {2, -10, true}};
    Ref<ZE::Transform> own = screen->get_transform();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "setting " << c.setting << " offset " << c.offset);
        feedback->tapEffectSetting = c.setting;
        feedback->tapEffectOffset = c.offset;
        // Effects of earlier cases stay under the screen, so each case compares with the count
        // before its own tap.
        const int32_t before = own->get_childCount();
        screen->OnTap(screen->get_gameObject().As<System::Object>());
        EXPECT_EQ(own->get_childCount() - before, c.spawns ? 1 : 0);
        // When nothing was spawned the last child belongs to something older, so looking at it
        // would check the wrong object.
        if (own->get_childCount() == before)
            continue;
        Ref<LoadingSpawn> spawned = own->GetChild(own->get_childCount() - 1)->GetComponent<LoadingSpawn>();
        EXPECT_FLOAT_EQ(spawned->targetPosition.x, 100.0f);
        EXPECT_FLOAT_EQ(spawned->targetPosition.y, 200.0f + static_cast<float>(c.offset));
    }
    InputUtil::SetPointerPositionForTests(nullptr);
}
} // namespace

namespace
{
// Replaces the game's clock with one the test moves by hand, so that the refresh delay of the
// badges is met or missed exactly.
class ScreenBadgeTest : public ScreenHudTest
{
protected:
    void SetUp() override
    {
        ScreenHudTest::SetUp();
        s_Clock = 1700000000000;
        // The clock value is set before this, so the first reading is already the chosen time and
        // not the value left by an earlier test.
        GameClock::SetTimeSource(&Clock);
    }
    void TearDown() override
    {
        badges = nullptr;
        // The real time comes back before the base tears down, so later tests do not run on a
        // clock that stands still.
        GameClock::SetTimeSource(nullptr);
        ScreenHudTest::TearDown();
    }
    // A static function over a static value, since the time source is a plain function that knows
    // nothing of the fixture object.
    static int64_t Clock() { return s_Clock; }
    void Build()
    {
        BuildBar();
        badges = ZE::GameObject::Create(Str("badges"))->AddComponent<HudBadges>();
        badges->tabBar = bar.Get();
        badges->travelHiddenObject = ZE::GameObject::Create(Str("travel hidden"));
        badges->districtBuyBadge = ZE::GameObject::Create(Str("buy"));
        badges->districtUpgradeBadge = ZE::GameObject::Create(Str("upgrade"));
        badges->cabbieBadge = ZE::GameObject::Create(Str("cabbie"));
        badges->trunkBadge = ZE::GameObject::Create(Str("trunk"));
        badges->storedItemBadge = ZE::GameObject::Create(Str("stored"));
        badges->prestigeBadge = ZE::GameObject::Create(Str("prestige"));
        badges->rewardBadge = ZE::GameObject::Create(Str("reward"));
        Frame(); // starts: the five counted badges hide
    }
    // The shown badges, in field order, as a string of 0 and 1.
    std::string Shown()
    {
        // Covers the five counted badges. "00001" is the stored item and "00010" a waiting trunk.
        // The prestige and reward badges are not in it and need a check of their own.
        std::string s;
        for (Ref<ZE::GameObject> b : {badges->districtBuyBadge, badges->districtUpgradeBadge, badges->cabbieBadge, badges->trunkBadge,
                                      badges->storedItemBadge})
            s += b->get_activeSelf() ? '1' : '0';
        return s;
    }
    static int64_t s_Clock;
    Vantix::Root<HudBadges> badges;
};
int64_t ScreenBadgeTest::s_Clock = 0;

// A stored item shows its badge only while no trunk waits; a waiting trunk takes over. Badges
// follow the state at most every 0.9 s.
TEST_F(ScreenBadgeTest, StoredItemsGiveWayToWaitingTrunksAndBadgesFollowWithADelay)
{
    Build();
    Ref<TrunkFacade> trunks = GameServices::Get()->GetTrunks();
    trunks->AddItems(Str("banner"), 1);
    // Build() ran the first refresh, so 900 ms have to pass before Update looks at the state
    // again.
    s_Clock += 900;
    badges->Update();
    EXPECT_EQ(Shown(), "00001");
    trunks->AddItems(Str("gift"), 3); // three stored shop trunks
    s_Clock += 100;
    badges->Update();
    EXPECT_EQ(Shown(), "00001"); // not yet: the next refresh is 0.9 s after the last
    // 100 + 800 ms make 900 since the last refresh. The update in between did not restart the
    // delay.
    s_Clock += 800;
    badges->Update();
    EXPECT_EQ(Shown(), "00010");
}

// While the tutorial hides badges every badge goes at once, before the refresh delay; once the
// flag clears the next refresh shows them again though nothing they count has changed.
TEST_F(ScreenBadgeTest, ADistrictToBuyHidesTheUpgradeBadge)
{
    Ref<GameServices> root = GameServices::Get();
    Ref<CabbieRecord> ann = Vantix::New<CabbieRecord>();
    ann->id = Str("ann");
    ann->level = 1;
    // The cabbie is written straight into the player's state, as a district needs a driver to be
    // unlocked and this test is not about how cabbies are earned.
    root->GetState()->cabbies->Set(ann->id, ann);
    Ref<DistrictFacade> districts = root->GetDistricts();
    ASSERT_TRUE(districts->UnlockDistrict(Str("market"), Str("ann")));
    Build();
    // Exactly the price of one level, so an upgrade is affordable while a new district is not. The
    // two assertions below confirm both halves before the badge is judged.
    root->SetCash(root->GetDistrictHandle(Str("market"))->GetNextLevelCost());
    ASSERT_GT(districts->CountAffordableLevelUps(), 0);
    ASSERT_FALSE(districts->CanBuyNextDistrict()) << "a level costs less than a district";
    s_Clock += 900;
    badges->Update();
    EXPECT_EQ(Shown(), "01000");
    Ref<CabbieRecord> bo = Vantix::New<CabbieRecord>(); // a free cabbie to drive the next district
    bo->id = Str("bo");
    bo->level = 1;
    root->GetState()->cabbies->Set(bo->id, bo);
    // Enough for a district and for levels as well, so both badges would have a reason to show and
    // the check tells which one wins.
    root->SetCash(Vantix::BigInteger(int64_t{1000000000000}));
    ASSERT_TRUE(districts->CanBuyNextDistrict());
    s_Clock += 900;
    badges->Update();
    EXPECT_EQ(Shown(), "10000") << "levels are affordable too, but the district says more";
}

TEST_F(ScreenBadgeTest, BadgesHideWhileTheTutorialAsksAndAllReturnAfterwards)
{
    Build();
    GameServices::Get()->GetTrunks()->AddItems(Str("banner"), 1);
    s_Clock += 900;
    badges->Update();
    ASSERT_EQ(Shown(), "00001");
    // Shown by hand because nothing in this test earns a reward. It is outside Shown() and checks
    // that the tutorial's hiding reaches beyond the five counted badges.
    badges->rewardBadge->SetActive(true);
    Ref<TutorialFacade> tutorial = GameServices::Get()->GetTutorial();
    tutorial->SetSessionFlagB(true);
    s_Clock += 100; // within the refresh delay
    badges->Update();
    EXPECT_EQ(Shown(), "00000");
    EXPECT_FALSE(badges->rewardBadge->get_activeSelf());
    tutorial->SetSessionFlagB(false);
    // Coming back waits for an ordinary refresh, unlike hiding. The count is the same as before,
    // so the refresh must not skip a badge merely because its number has not changed.
    s_Clock += 900;
    badges->Update();
    EXPECT_EQ(Shown(), "00001") << "the unchanged stored item shows again";
}

TEST_F(ScreenBadgeTest, TheTravelObjectHidesWhileANewLocationCabbieIsPresented)
{
    Build();
    EXPECT_TRUE(badges->travelHiddenObject->get_activeSelf());
    // The object's visibility depends on whether this variable is present when one of the two
    // travel handlers runs. The handlers are called directly, so no actual travel is needed.
    flow->SetVariable(Str(HudBadges::kNewLocationCabbieVariable), Str("ann").As<System::Object>());
    badges->OnLocationEntered();
    EXPECT_FALSE(badges->travelHiddenObject->get_activeSelf());
    // Taking the variable removes it. The object does not return by itself at that moment; the
    // next handler call shows it.
    flow->TakeVariable(Str(HudBadges::kNewLocationCabbieVariable));
    badges->OnTravelFinished();
    EXPECT_TRUE(badges->travelHiddenObject->get_activeSelf());
    // Selects the tab by marking it, so the bar shows tab 4 and no opened message goes out.
    badges->MarkTab4();
    EXPECT_EQ(bar->GetCurrentTab(), 4);
    EXPECT_TRUE(s_Heard.empty());
}
} // namespace

namespace
{
// Builds on the loading fixture for its localization; the loading screen itself is not built in
// these tests.
class ScreenLabelTest : public ScreenLoadingTest
{
protected:
    Ref<PremiumCounter> MakePremiumCounter()
    {
        Ref<ZE::GameObject> go = ZE::GameObject::Create(Str("gems"));
        // The object stays inactive until its text is assigned, so the counter does not wake
        // without the label it writes to.
        go->SetActive(false);
        Ref<PremiumCounter> counter = go->AddComponent<PremiumCounter>();
        counter->amountText = ZE::GameObject::Create(Str("label"))->AddComponent<TextKit::KitUiText>();
        go->SetActive(true);
        return counter;
    }
};

TEST_F(ScreenLabelTest, ThePremiumCounterCapsItsDisplayAndATapOpensTheStoreUnlessBlocked)
{
    Ref<PremiumCounter> counter = MakePremiumCounter();
    struct Case
    {
        int64_t amount;
        const char* shown;
    };
    // 99999 is the largest amount shown as it is. One more turns the text into "99999+", so the
    // label never grows beyond six characters.
    for (const Case& c : {Case{0, "0"}, Case{99999, "99999"}, Case{100000, "99999+"}})
    {
        GameServices::Get()->SetPremiumCurrency(Vantix::BigInteger(c.amount));
        counter->MarkDirty();
        counter->Update();
        EXPECT_EQ(counter->amountText->get_text()->ToUTF8(), c.shown) << c.amount;
    }
    // A blocked tap must leave no trace: the variable is not merely false but absent. Otherwise
    // the store would act on it later, once tapping is allowed again.
    flow->SetCondition(Str(PremiumCounter::kStoreTapBlockedCondition), true);
    counter->OnTap();
    EXPECT_FALSE(flow->HasVariable(Str(TrunkStoreScreen::kScrollRequestVariable)));
    flow->SetCondition(Str(PremiumCounter::kStoreTapBlockedCondition), false);
    counter->OnTap();
    EXPECT_TRUE(flow->GetVariableBool(Str(TrunkStoreScreen::kScrollRequestVariable))) << "the store's own request";
}

// Market's level-5 milestone (data) pays 5 premium; no message tells the HUD, the next frame
// shows it. A spend shows the same way.
TEST_F(ScreenLabelTest, ThePremiumCounterShowsAMilestonesPremiumOnTheNextFrame)
{
    Ref<GameServices> root = GameServices::Get();
    Ref<CabbieRecord> ann = Vantix::New<CabbieRecord>();
    ann->id = Str("ann");
    ann->level = 1;
    root->GetState()->cabbies->Set(ann->id, ann);
    ASSERT_TRUE(root->GetDistricts()->UnlockDistrict(Str("market"), Str("ann")));
    Ref<PremiumCounter> counter = MakePremiumCounter();
    counter->Update();
    EXPECT_EQ(counter->amountText->get_text()->ToUTF8(), "0");
    // The market starts at level 1, so four free levels bring it to 5 and the milestone's premium
    // is paid on the way.
    for (int32_t i = 0; i < 4; ++i)
        ASSERT_TRUE(root->GetDistricts()->service->LevelUpFree(Str("market"))) << i;
    ASSERT_EQ(root->GetPremiumCurrency(), Vantix::BigInteger(5));
    counter->Update();
    EXPECT_EQ(counter->amountText->get_text()->ToUTF8(), "5");
    // The amount is changed behind the counter's back, without MarkDirty. That Update still shows
    // 2 means it compares the amount each frame and does not rely on being told.
    root->SetPremiumCurrency(Vantix::BigInteger(2));
    counter->Update();
    EXPECT_EQ(counter->amountText->get_text()->ToUTF8(), "2");
}

// The HUD's rate follows a level bought and a boost started on the next frame, with no message
// sent, and it is what the market then pays in an hour (ann's trips sped up by the market's
// table, doubled by the boost; a trip's fraction carried over may move the hour's pay by one), not
// the plain trips of the level.
int64_t s_RateClock = 0;
TEST_F(ScreenLabelTest, TheEarningsRateFollowsLevelsAndBoostsAndIsWhatAnHourPays)
{
    s_RateClock = 1700000000000;
    // The lambda captures nothing, as a plain function is expected here, which is why the clock it
    // reads lives outside the test.
    GameClock::SetTimeSource([] { return s_RateClock; });
    Ref<GameServices> root = GameServices::Get();
    Ref<CabbieRecord> ann = Vantix::New<CabbieRecord>();
    ann->id = Str("ann");
    ann->level = 1;
    root->GetState()->cabbies->Set(ann->id, ann);
    ASSERT_TRUE(root->GetDistricts()->UnlockDistrict(Str("market"), Str("ann")));
    Ref<DistrictHandle> market = root->GetDistrictHandle(Str("market"));
    Ref<ZE::GameObject> go = ZE::GameObject::Create(Str("rate"));
    go->SetActive(false);
    Ref<EarningsRateLabel> label = go->AddComponent<EarningsRateLabel>();
    label->text = ZE::GameObject::Create(Str("rate text"))->AddComponent<TextKit::KitUiText>();
    go->SetActive(true);
    // Not a mere query: each call moves the clock on by 3600000 ms, an hour, and pays the market's
    // earnings into the cash. The label is therefore read first and the payment compared
    // afterwards.
    auto paidInAnHour = [&] {
        const Vantix::BigInteger before = root->GetCash();
        s_RateClock += 3600000;
        market->UpdateEarnings(0, false);
        return (root->GetCash() - before).ToInt64();
    };
    // Dropping the decimal point turns the text into the unit the cash is counted in, so both
    // numbers can be compared directly. A text without a digit would make stoll throw.
    auto shown = [&] { // "3.15/h" -> 315
        label->Update();
        std::string digits;
        for (char c : label->text->get_text()->ToUTF8())
            if (c >= '0' && c <= '9')
                digits += c;
        return std::stoll(digits);
    };
    market->UpdateEarnings(0, false); // the earnings clock starts now
    // Taken before paidInAnHour() runs, so the label promises the rate first and the market then
    // has to pay it.
    const int64_t levelOne = shown();
    EXPECT_NEAR(levelOne, paidInAnHour(), 1) << "level 1";
    ASSERT_TRUE(root->GetDistricts()->service->LevelUpFree(Str("market")));
    const int64_t levelTwo = shown();
    EXPECT_GT(levelTwo, levelOne);
    EXPECT_NEAR(levelTwo, paidInAnHour(), 1) << "level 2";
    // Stamped with the test's own clock, so that the boost starts at the moment the market's
    // earnings have been paid up to.
    Ref<StampedIncomeModifier> boost = Vantix::New<StampedIncomeModifier>(s_RateClock, Str("test"));
    boost->SetMultiplier(2.0);
    root->GetBoosts()->AddGlobalModifier(boost);
    const int64_t boosted = shown();
    // Two rounded numbers are compared here, so doubling may be off by one: a rate of 10.4 shows
    // as 10, while its double 20.8 shows as 21.
    EXPECT_NEAR(boosted, 2 * levelTwo, 1);
    EXPECT_NEAR(boosted, paidInAnHour(), 1) << "boosted";
    GameClock::SetTimeSource(nullptr);
}

TEST_F(ScreenLabelTest, ThePrestigePreviewShowsTheRateUnderTheOldMultiplier)
{
    struct Case
    {
        double rate, oldM, newM;
        int64_t expected;
    };
    const double inf = std::numeric_limits<double>::infinity();
    // The preview is the rate times the old multiplier divided by the new: 300 * 2 / 3 = 200. An
    // infinite new multiplier would make that 0; it is left out of the division instead and gives
    // 300 * 2 = 600.
    for (const Case& c : {Case{300, 2, 3, 200}, Case{300, 2, inf, 600}, Case{1, 1, 1, 1}})
        EXPECT_EQ(EarningsRateLabel::PreviewOf(c.rate, c.oldM, c.newM), Vantix::BigInteger(c.expected)) << c.rate << " " << c.newM;
}

TEST_F(ScreenLabelTest, TheRateRoundsHalvesToEvenAndAZeroRateLeavesTheTextAsItWas)
{
    // Exact halves go to the even neighbour, so 1234.5 and 1235.5 end up two apart, at 1234 and
    // 1236, and 0.5 becomes 0. Other fractions round to the nearest whole number.
    const std::pair<double, int64_t> cases[] = {{1234.5, 1234}, {1235.5, 1236}, {1234.4, 1234}, {1234.6, 1235}, {0.5, 0}};
    for (const auto& [rate, shown] : cases)
        EXPECT_EQ(EarningsRateLabel::ShownOf(rate), Vantix::BigInteger(shown)) << rate;

    // No district owned: the rate is 0, the value already shown.
    ASSERT_EQ(EarningsRateLabel::CurrentRate(), 0.0);
    Ref<ZE::GameObject> go = ZE::GameObject::Create(Str("rate"));
    go->SetActive(false);
    Ref<EarningsRateLabel> label = go->AddComponent<EarningsRateLabel>();
    label->text = ZE::GameObject::Create(Str("rate text"))->AddComponent<TextKit::KitUiText>();
    // A text the label could never produce, so it is still there after a frame only if the label
    // wrote nothing.
    label->text->SetText(Str("as authored"));
    go->SetActive(true);
    Frame();
    EXPECT_EQ(label->text->get_text()->ToUTF8(), "as authored");
}
} // namespace

namespace
{
TEST_F(ScreenHudTest, TheSequencerWrapsBothWaysAndAnEmptyRowFailsOnItsFirstTrigger)
{
    struct Case
    {
        int32_t value, count, wrapped;
    };
    // Negative values wrap to the end of the row: -1 and -4 in a row of three both give 2. The
    // remainder operator alone would give -1 for each, which is no valid index.
    for (const Case& c : {Case{3, 3, 0}, Case{-1, 3, 2}, Case{-4, 3, 2}, Case{7, 3, 1}})
        EXPECT_EQ(TriggerSequencer::WrapIndex(c.value, c.count), c.wrapped) << c.value;
    Ref<TriggerSequencer> empty = ZE::GameObject::Create(Str("lights"))->AddComponent<TriggerSequencer>();
    empty->items = System::Array<Ref<SequencedTrigger>>::New(0);
    EXPECT_THROW(empty->Step(0.1f), Vantix::ManagedException); // the first trigger is due at once
}

// Which animators were triggered, in order (the engine call is stubbed).
std::vector<ZE::Animator*> s_Lit;
// Replaces the engine's trigger call and notes just the animator, not the trigger's name. It is
// registered through a cast to a plain pointer, so the compiler does not check that its parameters
// match the engine call.
void RecordTrigger(ZE::Animator* animator, RtObject*) { s_Lit.push_back(animator); }

TEST_F(ScreenHudTest, TheSequencerRunsBackwardsAtItsIntervalAndALongFrameLightsOneMember)
{
    // Goes in before the first step, since the sequencer's members reach their animators through
    // this call.
    Vantix::AddInternalCall("ZavelEngine.Animator::SetTriggerString", reinterpret_cast<const void*>(&RecordTrigger));
    s_Lit.clear();
    Ref<ZE::GameObject> go = ZE::GameObject::Create(Str("lights"));
    go->SetActive(false); // driven by hand below
    Ref<TriggerSequencer> seq = go->AddComponent<TriggerSequencer>();
    // Running backwards starts at the last member, index 2, and wraps from 0 to 2 again.
    seq->forward = false;
    seq->items = System::Array<Ref<SequencedTrigger>>::New(3);
    std::vector<ZE::Animator*> animators;
    for (int32_t i = 0; i < 3; ++i)
    {
        (*seq->items)[i] = ZE::GameObject::Create(Str("bulb"))->AddComponent<SequencedTrigger>();
        // The engine's animator is not part of this fixture: a stand-in the stub records.
        (*seq->items)[i]->animator = Vantix::New<ZE::Animator>();
        // Kept just to compare addresses. The triggers hold the references that keep the animators
        // alive.
        animators.push_back((*seq->items)[i]->animator.Get());
    }
    // Turns the recorded animators into their places in the row. An animator that is not one of
    // the three would appear as 3, past the end, and fail the comparison.
    auto lit = [&] {
        std::vector<int> order;
        for (ZE::Animator* a : s_Lit)
            order.push_back(static_cast<int>(std::find(animators.begin(), animators.end(), a) - animators.begin()));
        return order;
    };
    seq->Start();
    seq->Step(0.1f); // the first is due at once
    // Each step of 0.7 s brings exactly one more trigger. Together with the immediate first one
    // that makes five, in the order 2, 1, 0, 2, 1.
    for (int i = 0; i < 4; ++i)
        seq->Step(0.7f);
    EXPECT_EQ(lit(), (std::vector<int>{2, 1, 0, 2, 1}));

    s_Lit.clear();
    // Long enough for more than one trigger. Just the next member, 0, lights, and the timer stays
    // below zero to remember the time still owed.
    seq->Step(2.0f);
    EXPECT_EQ(lit(), (std::vector<int>{0})) << "one member a frame however long the frame";
    EXPECT_LT(seq->timer, 0.0f);
    // A hundredth of a second is far less than the interval, so member 2 lights solely because of
    // the time left over from the long frame.
    seq->Step(0.01f);
    EXPECT_EQ(lit(), (std::vector<int>{0, 2})) << "the overshoot carries over to the next frame";
}
} // namespace

namespace
{
// The states traced here are 0 at rest, 1 after Open and 2 while hiding. Done acts from the open
// state alone, so once the close message has moved the panel on to 2, the trigger given to Open is
// dropped.
TEST_F(ScreenHudTest, AnAnimatedPanelClosedByItsMessageNeverFiresItsPendingTrigger)
{
    Ref<ZE::GameObject> go = ZE::GameObject::Create(Str("panel"));
    go->SetActive(false);
    Ref<AnimatedPanel> panel = go->AddComponent<AnimatedPanel>(); // no animator: each look change logs one error
    panel->closeId = Str("shop");
    go->SetActive(true);
    Frame(); // starts hidden
    EXPECT_EQ(panel->state, 2);
    panel->OnHideFinished();
    EXPECT_EQ(panel->state, 0);
    panel->Done(); // before an open: nothing
    EXPECT_EQ(panel->state, 0);

    panel->Open(Str("afterShop"));
    EXPECT_EQ(panel->state, 1);
    // A message that carries another panel's id must leave this one open; the panel compares it
    // with its own closeId, "shop".
    panel->OnCloseMessage(Str("other").As<System::Object>());
    EXPECT_EQ(panel->state, 1);
    panel->OnCloseMessage(Str("shop").As<System::Object>());
    EXPECT_EQ(panel->state, 2);
    panel->Done(); // hiding: the pending trigger is not fired
    EXPECT_EQ(panel->state, 2);
    go->SetActive(false); // disabled while hiding: the late animation event fires nothing
    // Calling this on a disabled panel stands for an animation event that arrives late. It still
    // brings the state back to 0, so the next enable starts from rest and hides anew.
    panel->OnHideFinished();
    EXPECT_EQ(panel->state, 0);
    go->SetActive(true);
    EXPECT_EQ(panel->state, 2) << "the next enable hides again";
}

TEST_F(ScreenHudTest, KeepOpenAtStartupSkipsTheFirstHideOnceForEveryPanel)
{
    // One variable serves all panels: the first one to start that keeps itself open uses it up,
    // and later ones hide as usual.
    flow->SetVariableBool(Str(AnimatedPanel::kStartupVariable), true);
    auto make = [](bool keep) {
        Ref<ZE::GameObject> go = ZE::GameObject::Create(Str("panel"));
        // Inactive until keepOpenAtStartup is set, so the panel cannot start with the default
        // value.
        go->SetActive(false);
        Ref<AnimatedPanel> p = go->AddComponent<AnimatedPanel>();
        p->keepOpenAtStartup = keep;
        go->SetActive(true);
        return p;
    };
    Ref<AnimatedPanel> first = make(true);
    Ref<AnimatedPanel> second = make(true);
    Frame();
    // Compares the two states with each other instead of naming the panel that stayed open, so the
    // test does not depend on the order in which they start.
    EXPECT_NE(first->state, second->state); // one of them kept open, the other hid
    EXPECT_FALSE(flow->GetVariableBool(Str(AnimatedPanel::kStartupVariable)));
}
} // namespace

namespace
{
// The gate: a single-use request, a version not reviewed yet and the interval passed.
TEST_F(ScreenHudTest, TheReviewGateTakesItsRequestAndWaitsForANewVersionAndTheInterval)
{
    const StringRef request = Str(HudNames::kReviewRequestVariable);
    EXPECT_FALSE(ReviewPrompt::ShouldShow()); // no request
    flow->SetVariableBool(request, false);
    EXPECT_FALSE(ReviewPrompt::ShouldShow());
    EXPECT_FALSE(flow->HasVariable(request)); // a false request is used up too

    Ref<GameServices> services = GameServices::Get();
    // One millisecond in the past is enough while the interval is 0. The stored version differs
    // from the running one, so all three conditions hold together.
    services->SetReviewPromptTime(GameClock::NowMilliseconds() - 1);
    services->SetReviewPromptVersion(Str("an older version"));
    flow->SetVariableBool(request, true);
    EXPECT_TRUE(ReviewPrompt::ShouldShow()); // interval 0: any past time opens it

    services->SetReviewPromptVersion(ZE::Application::get_version());
    // The request has to be made again because the successful check above used it up. The time is
    // still past, so the matching version is the one thing that closes the gate here.
    flow->SetVariableBool(request, true);
    EXPECT_FALSE(ReviewPrompt::ShouldShow()); // this version was rated
}

TEST_F(ScreenHudTest, TheReviewAddressFollowsTheSystemsMajorVersion)
{
    // The four addresses are overwritten with their own labels, so the result shows which field
    // was chosen, whatever the content holds.
    Ref<GeneralSettings> g = Singleton<MasterDataManager>::GetInstance()->GetData()->GetGeneralSettings();
    g->reviewLinkDefault = Str("default");
    g->reviewLinkEarly = Str("early");
    g->reviewLinkSeven = Str("seven");
    g->reviewLinkLater = Str("later");
    struct Case
    {
        int32_t v;
        const char* address;
    };
    // Values of 0 and below, where no version is known, fall back to the default. 1 to 6 take the
    // early address, 7 has one to itself, and a higher version such as 12 takes the later one.
    for (const Case& c : {Case{-1, "default"}, Case{0, "default"}, Case{1, "early"}, Case{6, "early"}, Case{7, "seven"}, Case{12, "later"}})
        EXPECT_EQ(ReviewPrompt::AddressFor(c.v)->ToUTF8(), c.address) << c.v;
}
} // namespace
