// The boost displays: the rate text's cap and number forms, the rate label without a boost, and
// the boost meter's fill without a boost.
#include "Game/Tests/HudTestSupport.h"
#include "Game/UI/Hud/BoostDisplays.h"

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
        EXPECT_EQ(text->mainText->get_text()->ToUTF8(), c.main) << c.x;
        EXPECT_EQ(text->secondaryText->get_text()->ToUTF8(), c.secondary) << c.x;
    }
    text->capEnabled = false;
    text->Show(12345.0);
    EXPECT_EQ(text->mainText->get_text()->ToUTF8().find('.'), std::string::npos) << "scaled, cut at the decimal point";
    EXPECT_NE(text->mainText->get_text()->ToUTF8(), "12345");
}

TEST_F(HudBoostTest, RateLabelShowsOneWithoutARunningBoost)
{
    Ref<BoostRateLabel> label = Component<BoostRateLabel>("Label");
    label->display = Component<BoostRateText>("Rate");
    label->display->mainText = UiComponent<ZE::UI::Text>("Main");
    label->Refresh();
    EXPECT_DOUBLE_EQ(label->GetLastShown(), 1.0);
    EXPECT_EQ(label->display->mainText->get_text()->ToUTF8(), "1");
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
} // namespace
