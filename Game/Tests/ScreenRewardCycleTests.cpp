// The reward cycle on the HUD over the repository's cycle (first entry "first_fares": 5 pickups
// for 500; then "two_districts": 2 districts for 2000 and 3 premium): expanding the panel by a tap
// claims a complete later entry on the next frame, the first entry is never claimed by itself,
// the badge's percentage and visibility, and the panel's bar easing.
#include <string>

#include "Game/Common/Singleton.h"
#include "Game/Core/MessageBus.h"
#include "Game/MasterData/MasterDataManager.h"
#include "Game/MasterData/MasterDataRecords.h"
#include "Game/Tests/RewardFlightEar.h"
#include "Game/Tests/ScreenTestSupport.h"
#include "Game/UI/Hud/HudNames.h"
#include "Game/UI/Hud/SmallHudComponents.h"
#include "Game/UI/Kit/RewardFlight.h"
#include "Game/UI/Screens/LocationTravelPanel.h"
#include "Game/UI/Screens/RewardCycleHud.h"
#include "Game/World/RewardGoals.h"
#include "Game/World/WorldPanels.h"
#include "Platform/Vantix/VantixDelegate.h"

using namespace Game;
using Vantix::Ref;
using Vantix::Str;
namespace ZE = ZavelEngine;

namespace
{
class ScreenRewardCycleTest : public ScreenTest::ScreenFixture
{
protected:
    void SetUp() override
    {
        Vantix::RegisterManagedClass<GameTest::RewardFlightEar>();
        ScreenFixture::SetUp();
        tracker = Node("world")->AddComponent<RewardGoalTracker>();
    }
    // The HUD part as its prefab has it, with an expand and a collapse button.
    void Build(bool expanded)
    {
        state->rewardPanelExpanded = expanded;
        Ref<ZE::GameObject> root = Node("rewardCycle");
        hud = root->AddComponent<RewardCycleHud>();
        Ref<ZE::GameObject> panelObject = Node("panel", root);
        panel = panelObject->AddComponent<RewardCycleProgressPanel>();
        panel->entryText = Text("entry", panelObject);
        panel->fillBar = With<SlidingFillBar>("bar", panelObject);
        panel->flySource = Ref<ZE::Component>(panel->fillBar.Get());
        Ref<ZE::GameObject> badgeObject = Node("badge", root);
        badge = badgeObject->AddComponent<RewardCycleBadge>();
        badge->content = Node("content", badgeObject);
        badge->fill = With<SlidingFillBar>("fill", badge->content);
        badge->completeMarker = Node("complete", badge->content);
        badge->incompleteMarker = Node("incomplete", badge->content);
        badge->completeMarker2 = Node("complete2", badge->content);
        badge->percentText = Text("percent", badge->content);
        hud->panel = panel.Get();
        hud->badge = badge.Get();
        Ref<RewardCycleHud> h = hud.Get();
        expand = ButtonCalling("expand", badgeObject, System::Delegate<void()>::From([h] { h->SetExpanded(true); }));
        collapse = ButtonCalling("collapse", panelObject, System::Delegate<void()>::From([h] { h->SetExpanded(false); }));
        Frame(); // Start
    }
    void TearDown() override
    {
        hud = nullptr;
        panel = nullptr;
        badge = nullptr;
        expand = nullptr;
        collapse = nullptr;
        tracker = nullptr;
        ScreenFixture::TearDown();
    }
    std::string Entry() { return services->GetRewardCycle()->GetCurrentEntryId()->ToUTF8(); }
    bool PanelShown() { return panel->get_gameObject()->get_activeSelf(); }
    bool BadgeShown() { return badge->get_gameObject()->get_activeSelf(); }

    Vantix::Root<RewardGoalTracker> tracker;
    Vantix::Root<RewardCycleHud> hud;
    Vantix::Root<RewardCycleProgressPanel> panel;
    Vantix::Root<RewardCycleBadge> badge;
    Vantix::Root<ZE::UI::Button> expand, collapse;
};
} // namespace

TEST_F(ScreenRewardCycleTest, ExpandingByTapClaimsACompleteLaterEntryOnTheNextFrame)
{
    services->GetRewardCycle()->SetCurrentEntry(Str("two_districts"));
    Own("market", 1);
    Own("cathedral", 1); // two districts: the goal is reached
    Build(false);
    EXPECT_FALSE(PanelShown());
    EXPECT_TRUE(BadgeShown());
    ASSERT_EQ(Entry(), "two_districts") << "collapsed: nothing is claimed";

    services->stateHost->savePending = false;
    ASSERT_TRUE(Tap(expand.Get()));
    EXPECT_TRUE(PanelShown()) << "shown in the same call";
    EXPECT_FALSE(BadgeShown());
    EXPECT_TRUE(state->rewardPanelExpanded);
    EXPECT_TRUE(services->stateHost->savePending) << "the choice is saved";

    const BigInt cash = state->cash, premium = state->premium;
    Frame();
    EXPECT_EQ(state->cash, cash + BigInt(2000));
    EXPECT_EQ(state->premium, premium + BigInt(3));
    EXPECT_NE(Entry(), "two_districts");
    EXPECT_FALSE(panel->IsLive()) << "the panel waits for its claim animation";
    EXPECT_FLOAT_EQ(panel->targetFill, 1.0f);

    ASSERT_TRUE(Tap(collapse.Get()));
    EXPECT_TRUE(PanelShown()) << "a panel that is not live keeps its state";
    EXPECT_TRUE(BadgeShown());
    EXPECT_FALSE(state->rewardPanelExpanded);
}

TEST_F(ScreenRewardCycleTest, TheFirstEntryIsNeverClaimedByItself)
{
    state->rewardProgress->counter4 = BigInt(5); // five pickups: reached
    Build(true);
    const BigInt cash = state->cash;
    for (int i = 0; i < 3; ++i)
        Frame();
    EXPECT_EQ(Entry(), "first_fares");
    EXPECT_EQ(state->cash, cash);
    EXPECT_TRUE(panel->IsLive());
}

TEST_F(ScreenRewardCycleTest, BadgeShowsThePercentageClampedAndTheCompleteMarks)
{
    struct Case
    {
        int pickups; // of 5
        const char* text;
        bool complete;
    };
    const Case cases[] = {{0, "0%", false}, {2, "40%", false}, {5, "100%", true}, {9, "100%", true}};
    Build(false);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.pickups);
        state->rewardProgress->counter4 = BigInt(c.pickups);
        Frame();
        EXPECT_EQ(TextOf(badge->percentText), c.text);
        EXPECT_EQ(badge->completeMarker->get_activeSelf(), c.complete);
        EXPECT_EQ(badge->completeMarker2->get_activeSelf(), c.complete);
        EXPECT_EQ(badge->incompleteMarker->get_activeSelf(), !c.complete);
        EXPECT_FLOAT_EQ(badge->fill->GetFill(), c.pickups >= 5 ? 1.0f : c.pickups / 5.0f);
    }
}

TEST_F(ScreenRewardCycleTest, HiddenPercentTextIsWrittenOnceItShows)
{
    Build(false);
    badge->percentText->get_gameObject()->SetActive(false);
    state->rewardProgress->counter4 = BigInt(1);
    Frame();
    EXPECT_EQ(TextOf(badge->percentText), "0%") << "written before it was hidden";
    badge->percentText->get_gameObject()->SetActive(true);
    Frame();
    EXPECT_EQ(TextOf(badge->percentText), "20%");
}

TEST_F(ScreenRewardCycleTest, BadgeContentFollowsConditionAllowanceAndTravelBanner)
{
    struct Case
    {
        const char* what;
        bool condition, allowed, banner;
        bool shown;
    };
    const Case cases[] = {
        {"condition set", true, true, false, true},
        {"condition off", false, true, false, false},
        {"disallowed by a button action", true, false, false, false},
        {"the travel banner shows", true, true, true, false},
    };
    Build(false);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        flow->SetCondition(Str(RewardCycleHud::kBadgeCondition), c.condition);
        flow->SetVariableBool(Str(LocationTravelPanel::kTravelBannerVariable), c.banner);
        hud->SetBadgeAllowed(c.allowed);
        Frame();
        EXPECT_EQ(badge->content->get_activeSelf(), c.shown);
    }
}

TEST_F(ScreenRewardCycleTest, PanelBarEasesTowardTheRatioAndRestartsWhenItDrops)
{
    state->rewardProgress->counter4 = BigInt(3); // 60 %
    Build(true);
    // First refresh: a new entry sets the bar to 0; the easing then runs from there.
    panel->fillBar->SetFill(0.0f);
    panel->Refresh();
    EXPECT_NEAR(panel->fillBar->GetFill(), 0.6f / 30.0f, 1e-6) << "a thirtieth of the way";

    panel->fillBar->SetFill(0.9f); // the ratio dropped below the bar
    panel->Refresh();
    EXPECT_FLOAT_EQ(panel->fillBar->GetFill(), 0.0f);
    EXPECT_FLOAT_EQ(panel->targetFill, 0.0f);

    panel->live = false; // not live: the bar still eases, the target stays
    panel->targetFill = 0.3f;
    panel->Refresh();
    EXPECT_NEAR(panel->fillBar->GetFill(), 0.01f, 1e-6);
    EXPECT_FLOAT_EQ(panel->targetFill, 0.3f);
}

// The flight starts at the fly source and carries the entry's first reward; it is the premium
// currency's flight exactly when that reward is premium.
TEST_F(ScreenRewardCycleTest, AClaimSendsTheFirstRewardsFlightFromTheFlySource)
{
    for (const bool premiumFirst : {false, true})
    {
        SCOPED_TRACE(premiumFirst ? "premium first" : "cash first");
        Ref<RewardCycleEntry> entry;
        for (Ref<RewardCycleEntry> e : *Singleton<MasterDataManager>::GetInstance()->GetData()->GetRewardCycleSettings()->entries)
            if (e->id->ToUTF8() == "two_districts")
                entry = e;
        ASSERT_NE(entry.Get(), nullptr);
        if (premiumFirst)
            entry->items->Reverse(); // 3 premium, then 2000 cash
        services->GetRewardCycle()->SetCurrentEntry(Str("two_districts"));
        Own("market", 1);
        Own("cathedral", 1);
        Build(false); // collapsed: the HUD leaves the claim to the test
        Ref<GameTest::RewardFlightEar> ear = Node("ear")->AddComponent<GameTest::RewardFlightEar>();
        Singleton<MessageBus>::GetInstance()->AddListener(ear->get_gameObject());
        panel->flySource->get_transform()->set_position(ZE::Vector3(7, 8, 9));

        panel->ClaimCurrent();
        ASSERT_EQ(ear->flights, 1);
        EXPECT_EQ(ear->kind, RewardCycleProgressPanel::kFlyKind);
        EXPECT_EQ(ear->special, premiumFirst);
        EXPECT_EQ(ear->amount, BigInt(premiumFirst ? 3 : 2000));
        EXPECT_EQ(ear->start, ZE::Vector3(7, 8, 9));
        EXPECT_FALSE(panel->IsLive());
        if (premiumFirst)
            entry->items->Reverse();
    }
}

TEST_F(ScreenRewardCycleTest, AClaimTheTrackerRefusesChangesNothing)
{
    Build(true);
    const BigInt cash = state->cash;
    panel->ClaimCurrent();
    EXPECT_TRUE(panel->IsLive());
    EXPECT_EQ(state->cash, cash);
    EXPECT_EQ(Entry(), "first_fares");
}

// The reward screen's panel (catch-up set) is hidden and shown again by its screen root, which
// disables it meanwhile. Shown, it reads the goal's true progress in its first frame: easing from
// the value it was left at put the bar at 40 % of a reached goal whose badge read 100 %.
TEST_F(ScreenRewardCycleTest, AScreensPanelShowsTheTrueProgressInTheFrameItIsShown)
{
    struct Case
    {
        const char* what;
        int seenPickups; // progress while it was shown before; -1: never shown
        int pickups;     // of 5, when it is shown
    };
    const Case cases[] = {{"first shown", -1, 5}, {"shown again once reached", 2, 5}, {"shown again at less", 4, 1}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Ref<RewardCycleProgressPanel> screen = Node("rewards")->AddComponent<RewardCycleProgressPanel>();
        screen->catchUpWhenShown = true;
        screen->entryText = Text("entry", screen->get_gameObject());
        screen->fillBar = With<SlidingFillBar>("bar", screen->get_gameObject());
        screen->flySource = Ref<ZE::Component>(screen->fillBar.Get());
        if (c.seenPickups >= 0)
        {
            state->rewardProgress->counter4 = BigInt(c.seenPickups);
            for (int i = 0; i < 200; ++i)
                Frame();
            ASSERT_NEAR(screen->fillBar->GetFill(), c.seenPickups / 5.0f, 0.01f);
        }
        screen->set_enabled(false);
        state->rewardProgress->counter4 = BigInt(c.pickups);
        Frame();
        screen->set_enabled(true);
        Frame();
        EXPECT_FLOAT_EQ(screen->fillBar->GetFill(), c.pickups / 5.0f);
        EXPECT_EQ(TextOf(screen->entryText), "Pick up 5 passengers");
        Frame();
        EXPECT_FLOAT_EQ(screen->fillBar->GetFill(), c.pickups / 5.0f) << "and stays there";
        ZE::Object::DestroyImmediate(screen->get_gameObject());
    }
}

// The HUD's panel keeps its ease from empty when it starts, and a screen's panel that is not live
// (a claim playing) keeps easing toward the claim's full bar when it is shown.
TEST_F(ScreenRewardCycleTest, OnlyALiveScreensPanelCatchesUp)
{
    state->rewardProgress->counter4 = BigInt(5);
    Build(true);
    EXPECT_LT(panel->fillBar->GetFill(), 0.1f) << "the HUD's panel eases in";

    panel->catchUpWhenShown = true;
    panel->ClaimCurrent();
    ASSERT_FALSE(panel->IsLive());
    panel->fillBar->SetFill(0.5f);
    panel->set_enabled(false);
    panel->set_enabled(true);
    Frame();
    EXPECT_NEAR(panel->fillBar->GetFill(), 0.5f + 0.5f / 30.0f, 1e-5);
    EXPECT_EQ(TextOf(panel->entryText), "Pick up 5 passengers") << "the claimed entry until it resumes";

    panel->Resume(); // the claim animation's end
    Frame();
    EXPECT_EQ(TextOf(panel->entryText), "Own 2 districts") << "the next entry";
}
