// The settings controls: sliders and the switch write the saved settings through real UI
// controls, the mute icon follows the level, and the scrolling background wraps.
#include <cmath>

#include "Game/Economy/GameServices.h"
#include "Game/Tests/HudTestSupport.h"
#include "Game/UI/Popups/SettingsControls.h"
#include "Managed/ZavelEngine.UI/Controls/Slider.h"
#include "Managed/ZavelEngine.UI/Controls/Toggle.h"
#include "Managed/ZavelEngine.UI/Graphics/Image.h"
#include "Managed/ZavelEngine.UI/Graphics/RawImage.h"

using namespace Game;
using Vantix::Ref;
namespace ZE = ZavelEngine;

namespace
{
// Each test puts a settings component beside a real UI control, calls Start to load the saved
// value into the control, and then changes the control to see the setting follow. The scrolling
// background has no saved value and is moved by passing the seconds to Step.
class PopupSettingsTest : public HudTest::HudFixture
{
protected:
    Ref<ZE::UI::Slider> MakeSlider(const char* name)
    {
        Ref<ZE::UI::Slider> slider = UiComponent<ZE::UI::Slider>(name);
        // With a range of 0 to 100 the slider's value is the saved level itself, without scaling.
        slider->SetLowest(0);
        slider->SetHighest(100);
        return slider;
    }
};

TEST_F(PopupSettingsTest, VolumeSlidersWriteTheirOwnLevelAndShowTheMuteIcon)
{
    state->settings->volume1 = 40;
    state->settings->volume2 = 0;
    Ref<ZE::UI::Slider> slider1 = MakeSlider("Music");
    Ref<VolumeSlider1> music = slider1->get_gameObject()->AddComponent<VolumeSlider1>();
    music->muteIcon = UiComponent<ZE::UI::Image>("MusicMute");
    Ref<ZE::UI::Slider> slider2 = MakeSlider("Sound");
    Ref<VolumeSlider2> sound = slider2->get_gameObject()->AddComponent<VolumeSlider2>();
    sound->muteIcon = UiComponent<ZE::UI::Image>("SoundMute");
    // The icons are assigned before Start, because Start already sets them from the saved levels.
    music->Start();
    sound->Start();
    EXPECT_FLOAT_EQ(slider1->GetValue(), 40.0f) << "the slider starts at the saved level";
    EXPECT_FALSE(music->muteIcon->get_enabled());
    EXPECT_TRUE(sound->muteIcon->get_enabled()) << "level 0 shows the mute icon";

    struct Case
    {
        float value;
        int32_t level1;
        // Levels are cut to whole numbers, not rounded: 49.9 is saved as 49. The icon follows the
        // saved level, so 0.5 becomes 0 and counts as muted although the slider isn't quite at its
        // end.
        bool muted;
    } cases[] = {{49.9f, 49, false}, {0.0f, 0, true}, {100.0f, 100, false}, {0.5f, 0, true}};
    for (const Case& c : cases)
    {
        slider1->SetValue(c.value); // through the slider's own value-changed event
        EXPECT_EQ(state->settings->volume1, c.level1) << c.value;
        EXPECT_EQ(music->muteIcon->get_enabled(), c.muted) << c.value;
        EXPECT_EQ(state->settings->volume2, 0) << "the other level is left alone";
    }
    slider2->SetValue(70.0f);
    EXPECT_EQ(state->settings->volume2, 70);
    EXPECT_FALSE(sound->muteIcon->get_enabled());
}

TEST_F(PopupSettingsTest, SwitchFlipsTheSavedOption)
{
    // The option is saved the other way round: true means that notifications are off, so the
    // switch must show off.
    state->settings->notificationsOff = true;
    Ref<ZE::UI::Toggle> toggle = UiComponent<ZE::UI::Toggle>("Notifications");
    // Set to the opposite of the saved option, so that the check below can only pass if Start
    // changes it.
    toggle->SetSwitchedOn(true);
    Ref<SettingsToggle> binding = toggle->get_gameObject()->AddComponent<SettingsToggle>();
    binding->Start();
    EXPECT_FALSE(toggle->GetSwitchedOn()) << "the switch starts at the saved option";
    toggle->FlipIfInteractive(); // what a click does
    EXPECT_TRUE(toggle->GetSwitchedOn());
    EXPECT_FALSE(state->settings->notificationsOff);
    toggle->FlipIfInteractive();
    EXPECT_TRUE(state->settings->notificationsOff);
}

TEST_F(PopupSettingsTest, ScrollingImageMovesAHundredthOfItsWidthASecondAndWraps)
{
    Ref<ScrollingRawImage> scroller = Component<ScrollingRawImage>("Background");
    scroller->rawImage = UiComponent<ZE::UI::RawImage>("Raw");
    scroller->rawImage->SetUVRect(ZE::Rect(0, 0, 1, 1));
    scroller->Step(1.0f);
    // The offset moves against the speed, by a hundredth of it per second.
    EXPECT_NEAR(scroller->rawImage->GetUVRect().GetX(), -0.01f, 1e-6f);
    for (int i = 0; i < 99; ++i)
        scroller->Step(1.0f);
    const float x = scroller->rawImage->GetUVRect().GetX();
    EXPECT_GT(x, -1.0f);
    // After 100 steps the sum may lie just beside -1 or just beside 0, depending on float
    // rounding, so the distance to the nearest whole number is compared.
    EXPECT_NEAR(x - std::round(x), 0.0f, 1e-4f) << x << ": a whole width after 100 seconds, wrapped";
    // One step now covers more than a whole width: -250 gives an offset change of 2.5 in x, which
    // must still wrap to between -1 and 1, while 30 gives -0.3 in y and needs no wrapping.
    scroller->speed = ZE::Vector2(-250, 30);
    scroller->Step(1.0f);
    EXPECT_GT(scroller->rawImage->GetUVRect().GetX(), -1.0f);
    EXPECT_LT(scroller->rawImage->GetUVRect().GetX(), 1.0f);
    EXPECT_NEAR(scroller->rawImage->GetUVRect().GetY(), -0.3f, 1e-5f);
    EXPECT_FLOAT_EQ(scroller->rawImage->GetUVRect().GetWidth(), 1.0f) << "only the offset moves";
}
} // namespace
