// The prestige screen and the statistics screen: what they show for a given game state, when
// they write, and the prestige button starting the prestige flow only while one is available.
#include <string>
#include <utility>

#include "Game/Common/Singleton.h"
#include "Game/Core/Localization.h"
#include "Game/Economy/GameServices.h"
#include "Game/Economy/IncomeModifiers.h"
#include "Game/Tests/ScreenTestSupport.h"
#include "Game/UI/Screens/PrestigeScreen.h"
#include "Game/UI/Screens/ScreenNames.h"
#include "Game/UI/Screens/StatisticsScreen.h"
#include "Game/World/WorldPanels.h"
#include "Managed/ZavelEngine/Core/Object.h"
#include "Managed/ZavelEngine/Rendering/Sprites.h"

using namespace Game;
using Vantix::Ref;
using Vantix::Str;
namespace ZE = ZavelEngine;

namespace
{
// The tests set the game state and the clock s_Now by hand, run Frame and read back the texts,
// groups and button. On the prestige screen the groups, tints and reward line follow in each frame
// unless the HUD is blocked, while the remaining amount waits for a refresh that Later makes due.
// State that the start should see must be set before Build, because Build runs the first frame.
// The statistics screen has its own fixture below and writes a line only when its value has
// changed.
class ScreenPrestigeTest : public ScreenTest::ScreenFixture
{
protected:
    // The screen as its scene has it.
    void Build()
    {
        Ref<ZE::GameObject> root = Node("prestige");
        screen = root->AddComponent<PrestigeScreen>();
        button = ButtonCalling("button", root, nullptr); // the screen wires it
        screen->buttonTint = With<InteractableTint>("tint", root);
        // The tint's target is the one field through which Build hands the button to the screen,
        // so without it the screen could not be expected to wire the click or switch the button.
        screen->buttonTint->target = button.Get().As<ZE::UI::Selectable>();
        screen->stateTint = With<StateTint>("state", root);
        screen->remainingText = Text("remaining", root);
        screen->rewardText = Text("reward", root);
        screen->boostText = Text("boost", root);
        // Both groups start out active; the screen has to switch one of them off, and until it
        // does both show.
        screen->availableGroup = Node("available", root);
        screen->unavailableGroup = Node("unavailable", root);
        Frame(); // Start
    }
    void TearDown() override
    {
        screen = nullptr;
        button = nullptr;
        ScreenFixture::TearDown();
    }
    std::string Remaining() { return TextOf(screen->remainingText); }
    std::string Reward() { return TextOf(screen->rewardText); }
    std::string Boost() { return TextOf(screen->boostText); }
    // This looks at one group only. While the HUD is blocked both groups can be active, so the
    // tests check unavailableGroup separately.
    bool Available() { return screen->availableGroup->get_activeSelf(); }
    // Past the next throttled refresh.
    void Later() { s_Now += 1000; }

    Vantix::Root<PrestigeScreen> screen;
    Vantix::Root<ZE::UI::Button> button;
};
} // namespace

TEST(PrestigeScreenColourTest, HexTextIsRgbaInUpperCaseAndClamped)
{
    EXPECT_EQ(PrestigeScreen::ColorToHexText(ZE::Color(1, 0, 0, 1))->ToUTF8(), "#FF0000FF");
    // 2 is clamped to 1 and gives FF, -1 is clamped to 0 and gives 00. The blue part is cut off
    // because 0.5 * 255 = 127.5 could end up as 7F or 80 depending on rounding.
    EXPECT_EQ(PrestigeScreen::ColorToHexText(ZE::Color(2, -1, 0.5f, 0))->ToUTF8().substr(0, 5), "#FF00");
    EXPECT_EQ(PrestigeScreen::ColorToHexText(ZE::Color(0.0f, 0.0f, 0.0f, 0.0f))->ToUTF8(), "#00000000");
}

TEST_F(ScreenPrestigeTest, UnavailableShowsTheNextRewardAndTheButtonStartsNothing)
{
    // Levels need 80,000,000 and 800,000,000 hundredths; the run has earned 30,000,000.
    state->runEarnings = BigInt(30000000);
    Build();
    Frame();
    EXPECT_FALSE(Available());
    EXPECT_TRUE(screen->unavailableGroup->get_activeSelf());
    EXPECT_FALSE(button->GetInteractable());
    // 80,000,000 - 30,000,000 = 50,000,000 hundredths, shown as 500000.00.
    EXPECT_EQ(Remaining(), "500000.00 more to go");
    EXPECT_EQ(Reward(), "<color=#999999FF>Reward</color> <color=#CCCCCCFF>x2</color>");
    EXPECT_EQ(Boost(), "Boost x1");
    Tap(button.Get());
    EXPECT_EQ(Fired(PrestigeScreen::kPrestigeTrigger), 0);
}

TEST_F(ScreenPrestigeTest, AvailabilityFollowsEachFrameAndTheTextsOnlyOnTheRefresh)
{
    state->runEarnings = BigInt(30000000);
    Build();
    Frame();
    const std::string remainingBefore = Remaining();

    // The run reaches level 1: groups, tints and the reward line follow in the same frame.
    state->runEarnings = BigInt(144000000);
    Frame();
    EXPECT_TRUE(Available());
    EXPECT_FALSE(screen->unavailableGroup->get_activeSelf());
    EXPECT_TRUE(button->GetInteractable());
    // The state tint is on while no prestige is available, so it runs opposite to the button's
    // interactable flag.
    EXPECT_TRUE(screen->stateTint->on == false);
    EXPECT_EQ(Reward(), "<color=#FFD833FF>Reward</color> <color=#FFFFFFFF>x2</color>");
    EXPECT_EQ(Remaining(), remainingBefore); // the amount waits for the next refresh

    Later();
    Frame();
    // The run is past level 1, so the amount now counts towards level 2: 800,000,000 - 144,000,000
    // = 656,000,000 hundredths, or 6,560,000.00, shortened to 6.560M.
    EXPECT_EQ(Remaining(), "6.560M more for x3");

    // The button starts the prestige flow; the screen itself changes nothing.
    EXPECT_TRUE(Tap(button.Get()));
    EXPECT_EQ(Fired(PrestigeScreen::kPrestigeTrigger), 1);
    EXPECT_EQ(state->prestigeLevel, BigInt(0));

    // And back: the run drops below the level again (a refund, a hand-edited save).
    state->runEarnings = BigInt(0);
    // No call to Later comes before this frame: losing the prestige takes effect as promptly as
    // gaining it, so the button cannot stay usable until the next refresh.
    Frame();
    EXPECT_FALSE(Available());
    EXPECT_FALSE(button->GetInteractable());
    EXPECT_TRUE(screen->stateTint->on);
}

TEST_F(ScreenPrestigeTest, NothingChangesWhileTheHudIsBlocked)
{
    state->runEarnings = BigInt(30000000);
    // The condition must be set before Build, or the first frame would already switch the groups
    // and write the remaining amount.
    flow->SetCondition(Str(ScreenNames::kHudBlockedCondition), true);
    Build();
    Frame();
    EXPECT_EQ(Remaining(), ""); // the first refresh waits too
    state->runEarnings = BigInt(144000000);
    // With the clock moved on, a refresh is due, so it is the block and not the throttle that
    // holds the texts back.
    Later();
    Frame();
    EXPECT_TRUE(screen->unavailableGroup->get_activeSelf()); // both as the scene left them
    EXPECT_TRUE(Available());
    EXPECT_FALSE(button->GetInteractable()); // as the start left it
    // The start writes the reward line even while blocked, here in grey for 30,000,000; the gold
    // colours for 144,000,000 have to wait.
    EXPECT_EQ(Reward(), "<color=#999999FF>Reward</color> <color=#CCCCCCFF>x2</color>");

    flow->SetCondition(Str(ScreenNames::kHudBlockedCondition), false);
    // One frame is enough and the clock need not move again: the refresh held back by the block is
    // still due, so the amount goes straight from empty to the current value.
    Frame();
    EXPECT_TRUE(Available());
    EXPECT_FALSE(screen->unavailableGroup->get_activeSelf());
    EXPECT_TRUE(button->GetInteractable());
    EXPECT_EQ(Remaining(), "6.560M more for x3");
}

TEST_F(ScreenPrestigeTest, TheBoostLineShowsWhatTheRunningBoostApplies)
{
    // A boost saved under other settings: its own multiplier, not what a new boost would get.
    Ref<TimedIncomeModifier> running = Vantix::New<TimedIncomeModifier>();
    running->key = Str(BoostService::kChargeBoostKey);
    running->windowStart = s_Now;
    running->windowDuration = 1500;
    running->SetMultiplier(3.0);
    // The modifier goes in before Build because the boost line is read right after it, with no
    // further frame.
    state->globalModifiers->Add(running);
    Build();
    EXPECT_EQ(Boost(), "Boost x3");
    // One step of 1000 would leave the window of 1500 open; two make 2000 and close it. The
    // modifier is not removed by the test, so the line has to go by the time window and not by the
    // entry being in the list.
    Later();
    Later();
    Frame();
    EXPECT_EQ(Boost(), "Boost x1") << "none running";
}

TEST_F(ScreenPrestigeTest, DisablingUnloadsTheListedPicturesAndSkipsEmptyOnes)
{
    Build();
    Ref<ZE::UI::Image> empty = With<ZE::UI::Image>("empty");
    Ref<ZE::UI::Image> shown = With<ZE::UI::Image>("shown");
    shown->SetSprite(NewSprite());
    // The texture is fetched before the screen is disabled, because the way to it through the
    // image may be gone afterwards. OperatorBool then tells whether the engine object behind the
    // reference still lives.
    Ref<ZE::Texture2D> texture = shown->GetSprite()->get_texture();
    Ref<ZE::UI::Image> kept = With<ZE::UI::Image>("not listed");
    kept->SetSprite(NewSprite());
    Ref<ZE::Texture2D> keptTexture = kept->GetSprite()->get_texture();
    // Without this check a texture that was never alive would pass the test below.
    ASSERT_TRUE(ZE::Object::OperatorBool(texture));
    // The slots hold an image without a sprite, a null and a real picture. The real one comes
    // last, so stopping at an empty slot instead of skipping it would leave its texture loaded.
    screen->releasedImages = System::Array<Ref<ZE::UI::Image>>::New(3);
    (*screen->releasedImages)[0] = empty;
    (*screen->releasedImages)[2] = shown;
    screen->set_enabled(false);
    EXPECT_FALSE(ZE::Object::OperatorBool(texture));
    EXPECT_TRUE(ZE::Object::OperatorBool(keptTexture));
}

namespace
{
// SetUp runs no frame, so the first Frame in a test is also the screen's first, and values set
// before it are what the screen starts with.
class ScreenStatisticsTest : public ScreenTest::ScreenFixture
{
protected:
    void SetUp() override
    {
        ScreenFixture::SetUp();
        Ref<ZE::GameObject> root = Node("statistics");
        screen = root->AddComponent<StatisticsScreen>();
        screen->line1 = Text("1", root);
        screen->line2 = Text("2", root);
        screen->line3 = Text("3", root);
        screen->line4 = Text("4", root);
        screen->line5 = Text("5", root);
        screen->line6 = Text("6", root);
        screen->line7 = Text("7", root);
    }
    void TearDown() override
    {
        screen = nullptr;
        ScreenFixture::TearDown();
    }
    Vantix::Root<StatisticsScreen> screen;
};
} // namespace

TEST_F(ScreenStatisticsTest, LinesShowTheirStatistics)
{
    struct Case
    {
        // Run, total and fares are hundredths: 250 shows as 2.50. Amounts from a million up are
        // shortened and cut, not rounded: 123456789012 is 1,234,567,890.12 and shows as 1.234B.
        // Plain counts such as 1234567 are never shortened here. The fifth line is the sum of
        // counter2 and counter3, so 2 and 3 give 5.
        int64_t run, total, prestiges, events, counter2, counter3, fares, pickups;
        const char* lines[7];
    } cases[] = {
        // The captions beside the lines say what each is: the lines show the values alone.
        {0, 0, 0, 0, 0, 0, 0, 0, {"0.00", "0.00", "0", "0", "0", "0.00", "0"}},
        {12345, 99999999, 1, 7, 2, 3, 250, 12, {"123.45", "999999.99", "1", "7", "5", "2.50", "12"}},
        {100000000, 123456789012, 2, 1234567, 0, 9, 0, 1000, {"1.000M", "1.234B", "2", "1234567", "9", "0.00", "1000"}},
    };
    // The cases share one screen, so each also checks that changed values replace the earlier
    // texts. The first, with zeros throughout, checks that a zero is written and not taken for
    // "unchanged".
    for (const Case& c : cases)
    {
        state->runEarnings = BigInt(c.run);
        state->lifetimeEarnings = BigInt(c.total);
        state->stat10 = BigInt(c.prestiges);
        state->stat1 = BigInt(c.events);
        state->stat2 = BigInt(c.counter2);
        state->stat3 = BigInt(c.counter3);
        state->stat11 = BigInt(c.fares);
        state->stat12 = BigInt(c.pickups);
        Frame();
        const Ref<TextKit::KitUiText> lines[] = {screen->line1, screen->line2, screen->line3, screen->line4,
                                                 screen->line5, screen->line6, screen->line7};
        for (int i = 0; i < 7; ++i)
            EXPECT_EQ(TextOf(lines[i]), c.lines[i]) << "line " << i + 1 << " of case " << c.run;
    }
}

TEST_F(ScreenStatisticsTest, OnlyASinglePrestigeTakesTheSingularText)
{
    // In the test above, which sets neither text, the third line is the bare number; these two
    // entries put words around it.
    Ref<Localization> texts = Singleton<Localization>::GetInstance();
    texts->m_Table->Set(Str(StatisticsScreen::kPrestigeOneKey), Str("{value} prestige"));
    texts->m_Table->Set(Str(StatisticsScreen::kPrestigeManyKey), Str("{value} prestiges"));
    // 0 takes the plural, and so does 11: the choice goes by the whole value being 1, not by its
    // last digit.
    const std::pair<int64_t, const char*> cases[] = {{0, "0 prestiges"}, {1, "1 prestige"}, {2, "2 prestiges"}, {11, "11 prestiges"}};
    for (const auto& [count, text] : cases)
    {
        state->stat10 = BigInt(count);
        Frame();
        EXPECT_EQ(TextOf(screen->line3), text) << count;
    }
}

TEST_F(ScreenStatisticsTest, AnUnchangedValueIsNotWrittenAgain)
{
    state->stat12 = BigInt(4);
    Frame();
    // The edit goes past the screen. It survives the next frame because the screen compares the
    // value with the one it last wrote and not with the text on display, so a text changed
    // elsewhere stays until its value changes.
    screen->line7->SetText(Str("edited"));
    // Changing another statistic shows that the frame did update the screen: line4 is written
    // while line7 is left alone.
    state->stat1 = BigInt(3);
    Frame();
    EXPECT_EQ(TextOf(screen->line7), "edited");
    EXPECT_EQ(TextOf(screen->line4), "3");
    state->stat12 = BigInt(5);
    Frame();
    EXPECT_EQ(TextOf(screen->line7), "5");
}
