// The HUD boost panel: the route a boost request takes, the grant of a requested boost, what the
// panel shows for the advertisement state and the charges, and the effects summary.
#include "Game/Common/Singleton.h"
#include "Game/Components/BoostTimeMeter.h"
#include "Game/Core/Localization.h"
#include "Game/DevConsole/DevConsole.h"
#include "Game/Economy/GameServices.h"
#include "Game/MasterData/MasterDataManager.h"
#include "Game/Root/SystemRegistry.h"
#include "Game/Tests/HudTestSupport.h"
#include "Game/UI/Hud/BoostDisplays.h"
#include "Game/UI/Hud/BoostPanel.h"
#include "Game/UI/Popups/MessageDialog.h"
#include "Game/UI/Popups/RewardedAdScreen.h"
#include "Managed/ZavelEngine.UI/Controls/Button.h"

using namespace Game;
using Vantix::Ref;
using Vantix::Str;
namespace ZE = ZavelEngine;

namespace
{
// Fixture for the panel and meter tests. It adds a system registry, a boost time meter and two
// charges to the HUD fixture, so a request is not refused for want of charges unless a test lowers
// them. Advertisement state is switched through the registry, while clock, charges and flow
// variables come from the base.
class HudBoostPanelTest : public HudTest::HudFixture
{
protected:
    void SetUp() override
    {
        // The base runs first because the steps below already use what it sets up: Component
        // creates objects, and SetCharges writes to state and reads s_Now.
        HudFixture::SetUp();
        registry = Component<SystemRegistry>("Registry");
        Component<BoostTimeMeter>("BoostStatus");
        SetCharges(2);
    }
    void SetCharges(int64_t n)
    {
        state->chargeRefillTime = s_Now; // no refill before the next period
        state->boostCharges = n;
    }
    // On installs the Ambient component in the registry. Off leaves the component registered and
    // marks it inactive, and when none is registered there is nothing to switch off, so off may be
    // called first. On works again after off, which the route table relies on as it alternates
    // between them.
    void SetAdvertisements(bool on)
    {
        if (on)
            registry->ReplaceFeatureComponent(Str("Ambient"));
        else if (Ref<FeatureComponent> c = registry->GetComponent(SystemRegistry::kPacedKind); ZE::Object::OperatorBool(c))
            c->active = false;
    }
    Ref<ZE::GameObject> Object(const char* name) { return Wrapper<ZE::GameObject>(MakeGameObject(name)); }
    std::string Text(const Ref<ZE::UI::Text>& t) { return t->GetText()->ToUTF8(); }
    std::string Localised(const char* key) { return Singleton<Localization>::GetInstance()->Get(Str(key))->ToUTF8(); }

    Vantix::Root<SystemRegistry> registry;
};

// The rows pin an order of precedence. Without charges nothing happens, not even a notice. With a
// charge, a pending free reward grants at once, even when an advertisement is available (last
// row); otherwise an advertisement or the console override opens the screen, and with neither the
// notice dialog appears.
TEST_F(HudBoostPanelTest, BoostRequestTakesTheRouteTheChargesAndAdvertisementsAllow)
{
    Ref<DevConsole> console = Singleton<DevConsole>::Create();
    console->isEnabled = true;
    Ref<TutorialFacade> tutorial = GameServices::Get()->GetTutorial();
    struct Case
    {
        int64_t charges;
        bool advertisements;
        bool freeReward; // the tutorial's free reward is pending
        bool adOverride; // the console lets the button act as if an advertisement were there
        bool adScreen;   // the rewarded advertisement screen opens (the request is left for the grant)
        bool tipDialog;  // the notice dialog opens instead
        bool granted;    // the boost starts at once, spending a charge and the free reward
    } cases[] = {
        {0, true, false, false, false, false, false},
        {0, false, false, false, false, false, false},
        {0, false, true, false, false, false, false},
        {1, false, false, false, false, true, false},
        {1, true, false, false, true, false, false},
        {1, false, false, true, true, false, false},
        {1, false, true, false, false, false, true},
        {1, true, true, false, false, false, true},
    };
    for (const Case& c : cases)
    {
        SetCharges(c.charges);
        SetAdvertisements(c.advertisements);
        tutorial->SetFreeReward(c.freeReward);
        console->assumeFeatureActive = c.adOverride;
        // Rows that open the advertisement screen leave their request behind. Without this removal
        // the override row's request would still be set in the next row, which expects none.
        if (flow->HasVariable(Str(BoostPanel::kRequestedVariable)))
            flow->TakeVariable(Str(BoostPanel::kRequestedVariable));
        // Trigger counts add up over the whole test, so each row compares with the count taken
        // before its own request. By the override row the screen has already opened once; the
        // count goes from 1 to 2 and the difference is the expected 1.
        const int adBefore = Fired(RewardedAdScreen::kOpenTrigger);
        const int dialogBefore = Fired(MessageDialog::kOpenTrigger);
        SCOPED_TRACE(testing::Message() << "charges " << c.charges << " advertisements " << c.advertisements << " free reward "
                                        << c.freeReward << " override " << c.adOverride);
        // Availability ignores the charges: the first row has none and still counts as available,
        // although the request that follows opens nothing.
        EXPECT_EQ(BoostPanel::IsAdvertisementAvailable(), c.advertisements || c.freeReward || c.adOverride);
        BoostPanel::RequestBoost();
        EXPECT_EQ(FlagVariable(BoostPanel::kRequestedVariable), c.adScreen);
        EXPECT_EQ(Fired(RewardedAdScreen::kOpenTrigger) - adBefore, c.adScreen ? 1 : 0);
        EXPECT_EQ(Fired(MessageDialog::kOpenTrigger) - dialogBefore, c.tipDialog ? 1 : 0);
        // A refused request must not use up the reward. In the third row, with 0 charges, it is
        // still pending afterwards; in the seventh it is spent together with the charge, which
        // goes from 1 to 0.
        EXPECT_EQ(tutorial->HasFreeReward(), c.freeReward && !c.granted) << "spent only by a grant";
        EXPECT_EQ(state->boostCharges, c.charges - (c.granted ? 1 : 0)) << "only a grant spends a charge";
    }
    console->Detach();
}

TEST_F(HudBoostPanelTest, WithoutAdvertisementsTheMeterIsUnlockedOnlyByAPendingFreeReward)
{
    Ref<TutorialFacade> tutorial = GameServices::Get()->GetTutorial();
    Ref<BoostMeter> meter = Component<BoostMeter>("Meter");
    meter->lockOverlay = Object("Lock");
    meter->Start();
    // Progress is taken out of the question, so what remains to decide the lock is the
    // advertisement state and the free reward.
    meter->unlockedByProgress = true;
    SetAdvertisements(false);
    // The closing false checks that the lock comes back once the reward is gone: locked, unlocked,
    // locked.
    for (bool freeReward : {false, true, false})
    {
        tutorial->SetFreeReward(freeReward);
        meter->RefreshState();
        EXPECT_EQ(meter->IsLocked(), !freeReward) << "free reward " << freeReward;
        EXPECT_EQ(meter->lockOverlay->get_activeSelf(), !freeReward) << "free reward " << freeReward;
    }
}

// A running boost lights the glow only while the meter is unlocked: locked, it stays dark frame
// after frame, and it lights again with the unlock.
TEST_F(HudBoostPanelTest, TheMetersGlowStaysDarkWhileItIsLocked)
{
    SetAdvertisements(true);
    // The duration is in minutes, so 720 is twelve hours. The clock is not moved in this test, so
    // the boost is still running at each check and a dark glow can be put down to the lock.
    ASSERT_TRUE(GameServices::Get()->GetBoosts()->Activate(720.0f, 2.0));
    Ref<BoostMeter> meter = Component<BoostMeter>("Meter");
    meter->fillImage = UiComponent<ZE::UI::Image>("Fill");
    meter->glowGraphic = UiComponent<ZE::UI::Image>("Glow");
    meter->lockOverlay = Object("Lock");
    meter->Start();
    meter->unlockedByProgress = true;
    meter->RefreshState();
    ASSERT_FALSE(meter->IsLocked());
    EXPECT_TRUE(meter->glowGraphic->get_gameObject()->get_activeSelf()) << "a boost runs";

    meter->SetForcedLock(true);
    // Several frames are checked because a single one would miss a glow that is switched off by
    // the lock and lit again by the next refresh.
    for (int frame = 0; frame < 3; ++frame)
    {
        meter->RefreshState();
        EXPECT_TRUE(meter->lockOverlay->get_activeSelf());
        EXPECT_FALSE(meter->glowGraphic->get_gameObject()->get_activeSelf()) << "frame " << frame;
    }
    meter->SetForcedLock(false);
    meter->RefreshState();
    EXPECT_TRUE(meter->glowGraphic->get_gameObject()->get_activeSelf());
}

TEST_F(HudBoostPanelTest, WatchedAdvertisementGrantsTheRequestedBoostOnce)
{
    SetAdvertisements(true);
    Ref<BoostPanel> panel = Component<BoostPanel>("Panel");
    // OnAdWatched is called directly, with a charge in hand but no request, to show that watching
    // alone grants nothing.
    panel->OnAdWatched();
    EXPECT_FALSE(GameServices::Get()->GetBoosts()->IsBoostActive()) << "nothing was requested";
    BoostPanel::RequestBoost();
    panel->OnAdWatched();
    EXPECT_TRUE(GameServices::Get()->GetBoosts()->IsBoostActive());
    EXPECT_EQ(state->boostCharges, 1);
    EXPECT_FALSE(flow->HasVariable(Str(BoostPanel::kRequestedVariable))) << "the request is taken";
    // One charge is still left here, so the missing request is what stops the second grant; a
    // repeated grant would bring the count to 0.
    panel->OnAdWatched();
    EXPECT_EQ(state->boostCharges, 1) << "a second grant finds no request";
}

// The whole road: the request opens the advertisement screen, the build's advertisement system
// plays its video and reports it watched, the screen leaves as watched and the panel grants.
TEST_F(HudBoostPanelTest, ARewardedVideoPlayedToItsEndGrantsTheRequestedBoost)
{
    SetAdvertisements(true);
    // The component is looked up by its kind and then cast, so the check below also catches a
    // registry that holds some other implementation there.
    Ref<AmbientFeature> ads = registry->GetComponent(SystemRegistry::kPacedKind).As<AmbientFeature>();
    ASSERT_TRUE(ZE::Object::OperatorBool(ads));
    // The panel is started before the request, and the test does not call OnAdWatched itself: the
    // grant at the end has to arrive by way of the screen's watched trigger.
    Component<BoostPanel>("Panel")->Start();
    Ref<RewardedAdScreen> screen = Component<RewardedAdScreen>("AdScreen");
    screen->root = Object("Playing");
    screen->waitingObject = Object("Waiting");
    screen->Start();
    EXPECT_TRUE(screen->waitingObject->get_activeSelf()) << "looking for a video";
    EXPECT_FALSE(screen->root->get_activeSelf());
    BoostPanel::RequestBoost();
    ASSERT_EQ(Fired(RewardedAdScreen::kOpenTrigger), 1);

    const float dt = 0.1f;
    // A single step is enough to start the video: the screen swaps its waiting object for the
    // playing one and the advertisement system reports that it is playing.
    screen->Step(dt);
    EXPECT_TRUE(screen->adStarted);
    EXPECT_TRUE(screen->root->get_activeSelf()) << "the video plays";
    EXPECT_FALSE(screen->waitingObject->get_activeSelf()) << "and the screen no longer says it looks for one";
    EXPECT_TRUE(ads->IsPlaying());
    EXPECT_FALSE(ads->TryShowRewardedAd()) << "one video at a time";
    // The cap of 30 frames at 0.1 s allows three simulated seconds, so a video that does not
    // finish fails the checks below instead of looping forever. The advertisement system steps
    // first, which lets the screen act in the same frame on what the video has just reported.
    for (int frame = 0; frame < 30 && Fired(RewardedAdScreen::kWatchedTrigger) == 0; ++frame)
    {
        ads->Step(dt);
        screen->Step(dt);
    }
    // Still one: the attempt refused while the video was playing was not counted as shown.
    EXPECT_EQ(ads->videosShown, 1);
    EXPECT_EQ(ads->videosFinished, 1);
    EXPECT_TRUE(screen->watched) << "the video's callbacks reached the screen";
    EXPECT_EQ(Fired(RewardedAdScreen::kWatchedTrigger), 1);
    EXPECT_EQ(Fired(RewardedAdScreen::kNotWatchedTrigger), 0);
    EXPECT_TRUE(GameServices::Get()->GetBoosts()->IsBoostActive());
    EXPECT_EQ(state->boostCharges, 1);
}

TEST_F(HudBoostPanelTest, TappingTheBoostButtonRequestsTheBoost)
{
    SetAdvertisements(true);
    Ref<ZE::UI::Button> button = UiComponent<ZE::UI::Button>("BoostButton");
    Ref<InteractableTint> tint = button->get_gameObject()->AddComponent<InteractableTint>();
    tint->target = button;
    Ref<BoostPanel> panel = Component<BoostPanel>("Panel");
    // The panel gets the tint and not the button itself, so the tap has to reach RequestBoost
    // through the tint's target. Both links are in place before Start.
    panel->buttonTint = tint;
    panel->Start();
    ASSERT_TRUE(Click(button->get_gameObject()));
    EXPECT_TRUE(FlagVariable(BoostPanel::kRequestedVariable));
    EXPECT_EQ(Fired(RewardedAdScreen::kOpenTrigger), 1);
}

TEST_F(HudBoostPanelTest, PanelFollowsTheAdvertisementStateChargesAndBoost)
{
    Ref<BoostPanel> panel = Component<BoostPanel>("Panel");
    panel->buttonLabel = UiComponent<ZE::UI::Text>("Caption");
    panel->multiplierLabelB = UiComponent<ZE::UI::Text>("Multiplier");
    panel->timerText = UiComponent<ZE::UI::Text>("Timer");
    panel->noAdvertisementObject = Object("NoAd");
    panel->chargesObject = Object("Charges");
    panel->noChargesObject = Object("NoCharges");
    panel->idleObject = Object("Idle");
    panel->runningObject = Object("Running");
    panel->Start();
    // No advertisement component has been installed yet and the fixture's two charges are
    // untouched, so the panel shows the unavailable caption next to the charges object.
    panel->Update();
    EXPECT_EQ(Text(panel->buttonLabel), Localised(BoostPanel::kUnavailableCaptionKey));
    EXPECT_TRUE(panel->noAdvertisementObject->get_activeSelf());
    EXPECT_TRUE(panel->chargesObject->get_activeSelf());
    EXPECT_FALSE(panel->noChargesObject->get_activeSelf());
    EXPECT_TRUE(panel->idleObject->get_activeSelf());
    EXPECT_FALSE(panel->runningObject->get_activeSelf());

    SetAdvertisements(true);
    BoostPanel::RequestBoost();
    panel->OnAdWatched();
    // The charges are emptied after the grant, not before, because a request made without charges
    // is dropped and no boost would be running for the checks below.
    SetCharges(0);
    flow->SetCondition(Str(BoostPanel::kHideChargesCondition), false);
    panel->Update();
    EXPECT_EQ(Text(panel->buttonLabel), Localised(BoostPanel::kAvailableCaptionKey)) << "applied on change, without a refresh";
    EXPECT_FALSE(panel->noAdvertisementObject->get_activeSelf());
    EXPECT_FALSE(panel->chargesObject->get_activeSelf());
    EXPECT_TRUE(panel->noChargesObject->get_activeSelf());
    EXPECT_FALSE(panel->idleObject->get_activeSelf());
    EXPECT_TRUE(panel->runningObject->get_activeSelf());
}

TEST_F(HudBoostPanelTest, ExpandToggleFlipsAndPulsesWaitForTheNextRefresh)
{
    Ref<BoostPanel> panel = Component<BoostPanel>("Panel");
    panel->Start();
    panel->ToggleExpanded();
    EXPECT_TRUE(panel->IsExpanded());
    panel->ToggleExpanded();
    EXPECT_FALSE(panel->IsExpanded());
    EXPECT_TRUE(panel->pulseArmed);
    // A pulse uses up the armed state that was there after Start. Update arms it again here
    // because a refresh was marked as pending just before.
    panel->Pulse();
    EXPECT_FALSE(panel->pulseArmed);
    panel->MarkRefreshPending();
    panel->Update();
    EXPECT_TRUE(panel->pulseArmed) << "each refresh re-arms one pulse";
}

// Fixture for the effects summary. It works on the content master data, since the tests name a
// location and an item and read a boost pack from the shop data. Unlike the panel fixture it sets
// no charges, so a test that activates a boost supplies its own.
class HudBoostSummaryTest : public HudTest::HudFixture
{
protected:
    bool UsesContentMasterData() const override { return true; }
    std::string Text(const Ref<ZE::UI::Text>& t) { return t->GetText()->ToUTF8(); }
    // Sets the location before building the summary, whose effects are folded for that place.
    // Nothing is refreshed here: the caller arranges its boosts first and then calls Refresh.
    Ref<BoostSummary> SummaryAtTheDocks()
    {
        state->currentLocationId = Str("docks");
        Ref<BoostSummary> summary = Component<BoostSummary>("Summary");
        summary->totalText = UiComponent<ZE::UI::Text>("Total");
        summary->kind6Text = UiComponent<ZE::UI::Text>("Kind6");
        summary->kind4Text = UiComponent<ZE::UI::Text>("Kind4");
        summary->countdownText = UiComponent<ZE::UI::Text>("Countdown");
        return summary;
    }
};

TEST_F(HudBoostSummaryTest, SummaryFoldsTheEffectsAtTheCurrentLocation)
{
    Ref<BoostSummary> summary = SummaryAtTheDocks();
    GameServices::Get()->GetBoosts()->SetPrestigeMultiplier(Vantix::BigInteger(int64_t{3}));
    // A managed exception is turned into a test failure that carries its message and managed stack
    // trace.
    try
    {
        summary->Refresh();
    }
    catch (const Vantix::ManagedException& e)
    {
        FAIL() << e.Message() << e.StackTrace();
    }
    const std::string prefix = BoostSummary::kMultiplierPrefix;
    // The prestige multiplier of 3 appears in its own cell and is not folded into the total, which
    // stays at 1.
    EXPECT_EQ(Text(summary->totalText), prefix + "1");
    EXPECT_EQ(Text(summary->kind6Text), prefix + "3");
    EXPECT_EQ(Text(summary->kind4Text), Singleton<Localization>::GetInstance()->Get(Str(BoostSummary::kZeroKey))->ToUTF8()) << "no kind-4 effect";
    const std::string none = Singleton<Localization>::GetInstance()->Get(Str(BoostSummary::kZeroKey))->ToUTF8();
    EXPECT_EQ(Text(summary->countdownText), none) << "nothing ends: the cell says so";

    GameServices::Get()->GetBoosts()->SetPrestigeMultiplier(Vantix::BigInteger(int64_t{5}));
    // Update is limited by the game clock, which has not moved since Refresh, so the new value 5
    // has to wait. Moving the clock on by 1000 ms lets the next Update through.
    summary->Update();
    EXPECT_EQ(Text(summary->kind6Text), prefix + "3") << "at most once a second";
    s_Now += 1000;
    summary->Update();
    EXPECT_EQ(Text(summary->kind6Text), prefix + "5");

    // An item's boost counts down in the cell, and the cell says nothing ends once it has run out.
    GameServices::Get()->GetBoosts()->ActivateItemBoost(Str("espresso"));
    // The item's boost lasts 600 seconds: one second after activation 599 are left. The ten
    // minutes added further down bring the elapsed time to 601 seconds, just past the end.
    s_Now += 1000;
    summary->Update();
    EXPECT_EQ(Text(summary->countdownText), Localization::FormatDuration(2, 599.0f)->ToUTF8());
    s_Now += 10 * 60 * 1000;
    summary->Update();
    EXPECT_EQ(Text(summary->countdownText), none);
}

// A boost pack bought in the shop is a timed boost of its own id: the summary shows it in the
// pack cell and counts it down.
TEST_F(HudBoostSummaryTest, ABoughtBoostPackShowsInThePackCellAndCountsDown)
{
    Ref<BoostSummary> summary = SummaryAtTheDocks();
    // The pack is read from the master data and the expected texts are built from its own fields,
    // so the test survives a change of the pack's numbers. firstValue is the duration in seconds
    // and secondValue the multiplier.
    Ref<ArtListRecord1> pack = Singleton<MasterDataManager>::GetInstance()->GetData()->GetTrunkSettings()->GetArtList1()->Get(0);
    GameServices::Get()->GetBoosts()->AddBoostTime(pack->id);
    s_Now += 1000;
    // Refresh applies at once, without the wait of a second that Update keeps.
    summary->Refresh();
    const std::string prefix = BoostSummary::kMultiplierPrefix;
    EXPECT_EQ(Text(summary->kind4Text), prefix + BoostSummary::FormatValue(pack->secondValue)->ToUTF8());
    EXPECT_EQ(Text(summary->countdownText), Localization::FormatDuration(2, pack->firstValue - 1.0f)->ToUTF8());
}

TEST_F(HudBoostSummaryTest, ARunningAdvertisementBoostMultipliesTheTotal)
{
    state->currentLocationId = Str("docks");
    Ref<BoostSummary> summary = Component<BoostSummary>("Summary");
    summary->totalText = UiComponent<ZE::UI::Text>("Total");
    // The charge is there before Activate is called, as this fixture does not provide one.
    state->boostCharges = 1;
    ASSERT_TRUE(GameServices::Get()->GetBoosts()->Activate(10.0f, 2.0));
    summary->Refresh();
    const std::string prefix = BoostSummary::kMultiplierPrefix;
    EXPECT_EQ(Text(summary->totalText), prefix + "2");
    // The boost lasts 10 minutes, so 11 minutes on it is over, and the same step is long enough
    // for Update to refresh. The total falls from 1 x 2 back to 1.
    s_Now += 11 * 60 * 1000;
    summary->Update();
    EXPECT_EQ(Text(summary->totalText), prefix + "1") << "the boost has run out";
}

// Small values drop needless decimals, and whole numbers are written out in full at least up to
// 999999.
TEST_F(HudBoostPanelTest, SummaryValueTexts)
{
    struct Case
    {
        double value;
        const char* text;
    } cases[] = {{2.0, "2"}, {1.5, "1.5"}, {1.25, "1.25"}, {999999.0, "999999"}};
    for (const Case& c : cases)
        EXPECT_EQ(BoostSummary::FormatValue(c.value)->ToUTF8(), c.text) << c.value;
    // The number is cut, not rounded: 12345678 scales to 12.345678, which would round to 12.346.
    // The check looks at the start of the text and leaves the suffix open.
    const std::string big = BoostSummary::FormatValue(12345678.0)->ToUTF8();
    EXPECT_EQ(big.rfind("12.345", 0), 0u) << big << ": scaled with three decimals and a suffix";
    // Infinity has no set wording here; what matters is that formatting it yields some text.
    EXPECT_FALSE(BoostSummary::FormatValue(std::numeric_limits<double>::infinity())->ToUTF8().empty());
}
} // namespace
