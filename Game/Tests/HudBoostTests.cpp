// The boost displays: the rate text's cap and number forms, the rate label without a boost, and
// the boost meter's fill without a boost.
#include "Game/Common/Singleton.h"
#include "Game/Components/BoostTimeMeter.h"
#include "Game/Core/MessageBus.h"
#include "Game/Economy/GameServices.h"
#include "Game/Economy/IncomeModifiers.h"
#include "Game/Tests/HudTestSupport.h"
#include "Game/UI/Hud/BoostDisplays.h"
#include "Game/UI/Hud/HudNames.h"
#include "Managed/ZavelEngine.UI/Controls/Button.h"
#include "Game/UI/Hud/ScreenRoot.h"
#include "Game/World/LocationTravel.h"

namespace HudBoostBonus
{
// A world object whose bonus the test sets.
struct BonusObject : System::Object
{
    VANTIX_OBJECT(BonusObject);
    VANTIX_IMPLEMENTS(Game::IWorldBonusObject);
    VANTIX_FIELD(bool, bonus) = false;
    bool IsBonusActive() { return bonus; }
};

// Counts the boost-ended broadcasts it hears.
struct EndedListener : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(EndedListener);
    VANTIX_FIELD(int32_t, heard) = 0;
    void OnBoostEnded() { ++heard; }
};
} // namespace HudBoostBonus

VANTIX_DEFINE(HudBoostBonus::BonusObject, System::Object, "Assembly-CSharp.dll", "HudBoostBonus", "BonusObject", Vantix::kTypePublic) {}
VANTIX_DEFINE(HudBoostBonus::EndedListener, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "HudBoostBonus", "EndedListener", Vantix::kTypePublic)
{
    VANTIX_METHOD(OnBoostEnded);
}

using namespace Game;
using Vantix::Ref;
namespace ZE = ZavelEngine;

namespace
{
class HudBoostTest : public HudTest::HudFixture
{
};

TEST_F(HudBoostTest, RateTextCapsAndCutsItsNumbers)
{
    Ref<BoostRateText> text = Component<BoostRateText>("Rate");
    text->mainText = UiComponent<ZE::UI::Text>("Main");
    text->secondaryText = UiComponent<ZE::UI::Text>("Secondary");
    struct Case
    {
        double x;
        const char* main;
        const char* secondary;
    } cases[] = {
        {1000.0, "999", BoostRateText::kCapSuffix}, // above the cap
        {2.5, "2", ""},                             // a fraction below 100: the whole part
        {250.0, "250", ""},
        {1.0, "1", ""},
    };
    for (const Case& c : cases)
    {
        text->Show(c.x);
        EXPECT_EQ(text->mainText->GetText()->ToUTF8(), c.main) << c.x;
        EXPECT_EQ(text->secondaryText->GetText()->ToUTF8(), c.secondary) << c.x;
    }
    text->capEnabled = false;
    text->Show(12345.0);
    EXPECT_EQ(text->mainText->GetText()->ToUTF8().find('.'), std::string::npos) << "scaled, cut at the decimal point";
    EXPECT_NE(text->mainText->GetText()->ToUTF8(), "12345");
}

TEST_F(HudBoostTest, RateLabelShowsOneWithoutARunningBoost)
{
    Ref<BoostRateLabel> label = Component<BoostRateLabel>("Label");
    label->display = Component<BoostRateText>("Rate");
    label->display->mainText = UiComponent<ZE::UI::Text>("Main");
    label->Refresh();
    EXPECT_DOUBLE_EQ(label->GetLastShown(), 1.0);
    EXPECT_EQ(label->display->mainText->GetText()->ToUTF8(), "1");
}

// The poll runs twice a second; a boost whose end falls between two polls is told once, at the
// poll after it, and the label drops back to 1 with it.
TEST_F(HudBoostTest, RateLabelTellsABoostThatEndedBetweenPollsOnce)
{
    const int64_t start = s_Now;
    Ref<TimedIncomeModifier> boost = Vantix::New<TimedIncomeModifier>();
    boost->key = Vantix::Str(BoostService::kChargeBoostKey);
    boost->windowStart = start - 1000;
    boost->windowDuration = 1700; // ends 700 ms from now
    boost->SetMultiplier(3.0);
    state->globalModifiers->Add(boost.As<IncomeModifier>());
    Ref<HudBoostBonus::EndedListener> listener = Component<HudBoostBonus::EndedListener>("Listener");
    Singleton<MessageBus>::GetInstance()->AddListener(listener->get_gameObject());

    Ref<BoostRateLabel> label = Component<BoostRateLabel>("Label");
    label->display = Component<BoostRateText>("Rate");
    label->display->mainText = UiComponent<ZE::UI::Text>("Main");
    label->Start();
    ASSERT_TRUE(GameServices::Get()->GetBoosts()->IsBoostActive());
    const double running = label->GetLastShown();
    EXPECT_NE(running, 1.0);

    struct Step
    {
        int64_t at; // ms after the start
        int heard;  // broadcasts heard so far
        bool ended; // the label shows 1
    } steps[] = {
        {0, 0, false},    // first poll: [0, now] holds no end
        {300, 0, false},  // before the next poll
        {600, 0, false},  // [0, 600]: the end (700) is still ahead
        {900, 0, false},  // ended, but the next poll is at 1100
        {1100, 1, true},  // [600, 1100] holds the end
        {1700, 1, true},  // [1100, 1700]: told once only
        {2300, 1, true},
    };
    for (const Step& step : steps)
    {
        s_Now = start + step.at;
        label->Update();
        EXPECT_EQ(listener->heard, step.heard) << step.at;
        EXPECT_EQ(label->GetLastShown(), step.ended ? 1.0 : running) << step.at;
    }
}

TEST_F(HudBoostTest, MeterFillIsHeldAtZeroWithoutABoostUnlessPaused)
{
    Ref<BoostMeter> meter = Component<BoostMeter>("Meter");
    meter->fillImage = UiComponent<ZE::UI::Image>("Fill");
    meter->fillColorGraphic = meter->fillImage;
    meter->Start();
    EXPECT_FLOAT_EQ(meter->fillImage->GetFillAmount(), 0.0f) << "no boost time: the empty fill";
    EXPECT_FLOAT_EQ(meter->GetTargetFill(), 0.0f);
    meter->fillImage->SetFillAmount(0.6f);
    meter->RefreshState();
    EXPECT_FLOAT_EQ(meter->fillImage->GetFillAmount(), 0.0f) << "no boost runs: the fill is held at 0";
    meter->Pause();
    meter->fillImage->SetFillAmount(0.6f);
    meter->RefreshState();
    EXPECT_FLOAT_EQ(meter->fillImage->GetFillAmount(), 0.6f) << "paused: the fill is left alone";
}
// Twelve hours of boost put the target halfway; each frame moves a sixteenth of the way, and the
// colour follows the target across the two thresholds (the high one belongs to high).
TEST_F(HudBoostTest, MeterEasesTowardsTheRemainingDayAndColoursByTheTarget)
{
    Component<BoostTimeMeter>("BoostStatus")->Initialize();
    state->boostCharges = 1;
    ASSERT_TRUE(GameServices::Get()->GetBoosts()->Activate(720.0f, 2.0));
    Ref<BoostMeter> meter = Component<BoostMeter>("Meter");
    meter->fillImage = UiComponent<ZE::UI::Image>("Fill");
    meter->fillColorGraphic = UiComponent<ZE::UI::Image>("Colour");
    meter->glowGraphic = UiComponent<ZE::UI::Image>("Glow");
    meter->Start();
    EXPECT_FLOAT_EQ(meter->GetTargetFill(), 0.5f);
    EXPECT_FLOAT_EQ(meter->fillImage->GetFillAmount(), 0.5f) << "the start shows the target at once";
    meter->fillImage->SetFillAmount(0.0f);
    meter->RefreshState();
    EXPECT_FLOAT_EQ(meter->fillImage->GetFillAmount(), 0.5f / 16.0f);

    struct Case
    {
        float target;
        ZE::Color fill, glow;
    } cases[] = {
        {0.455f, meter->highColor, meter->glowHighColor},
        {0.236f, meter->middleColor, meter->glowLowColor},
        {0.2f, meter->lowColor, meter->glowLowColor},
    };
    for (const Case& c : cases)
    {
        meter->targetFill = c.target;
        meter->fillImage->SetFillAmount(0.9f);
        meter->RefreshState();
        EXPECT_TRUE(meter->fillColorGraphic->GetColor() == c.fill) << c.target;
        EXPECT_TRUE(meter->glowGraphic->GetColor() == c.glow) << c.target;
    }
}

// The boost button opens only while the HUD is not blocked, no popup holds it and nothing blocks
// the button; the celebration variable is taken once.
TEST_F(HudBoostTest, MeterButtonFollowsTheHudAndPopupStateAndTheCelebrationIsTakenOnce)
{
    Ref<BoostMeter> meter = Component<BoostMeter>("Meter");
    meter->boostButton = UiComponent<ZE::UI::Button>("Button");
    meter->Start();
    struct Case
    {
        bool hudBlocked;
        int popupOpen; // -1: no variable
        bool buttonBlocked;
        bool interactable;
    } cases[] = {
        {false, -1, false, true}, {false, 0, false, true},  {false, 1, false, false},
        {true, 0, false, false},  {true, -1, false, false}, {false, -1, true, false},
    };
    for (const Case& c : cases)
    {
        flow->SetCondition(Vantix::Str(HudNames::kHudBlockedCondition), c.hudBlocked);
        flow->SetCondition(Vantix::Str(BoostMeter::kButtonBlockedCondition), c.buttonBlocked);
        if (c.popupOpen < 0)
        {
            if (flow->HasVariable(Vantix::Str(HudNames::kPopupOpenVariable)))
                flow->TakeVariable(Vantix::Str(HudNames::kPopupOpenVariable));
        }
        else
            flow->SetVariableBool(Vantix::Str(HudNames::kPopupOpenVariable), c.popupOpen == 1);
        meter->RefreshState();
        EXPECT_EQ(meter->boostButton->GetInteractable(), c.interactable) << c.hudBlocked << " " << c.popupOpen << " " << c.buttonBlocked;
    }

    flow->SetVariableBool(Vantix::Str(BoostMeter::kCelebrationVariable), true);
    meter->RefreshState();
    EXPECT_FALSE(FlagVariable(BoostMeter::kCelebrationVariable)) << "taken by the frame that celebrates";
}

// The meter's particles emit only inside a location (the city state's held condition) while
// the tracked world object has its bonus.
TEST_F(HudBoostTest, MeterParticlesEmitForATrackedBonusOnlyInsideALocation)
{
    Vantix::RegisterManagedClass<HudBoostBonus::BonusObject>();
    Ref<BoostMeter> meter = Component<BoostMeter>("Meter");
    meter->fillImage = UiComponent<ZE::UI::Image>("Fill");
    meter->fillColorGraphic = meter->fillImage;
    meter->particleSwitch = Component<ParticleGroupSwitch>("Particles");
    meter->Start();
    Ref<HudBoostBonus::BonusObject> tracked = Vantix::New<HudBoostBonus::BonusObject>();
    meter->SetTrackedWorldObject(tracked.As<System::Object>());
    struct Case
    {
        bool inLocation, bonus, emits;
    } cases[] = {{true, true, true}, {false, true, false}, {true, false, false}};
    for (const Case& c : cases)
    {
        flow->SetCondition(Vantix::Str(LocationTravel::kInLocationCondition), c.inLocation);
        tracked->bonus = c.bonus;
        meter->RefreshState();
        EXPECT_EQ(meter->particleSwitch->emissionEnabled, c.emits) << c.inLocation << c.bonus;
    }
}
} // namespace
