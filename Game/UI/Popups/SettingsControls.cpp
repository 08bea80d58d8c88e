/*
 * Connects settings widgets to the settings facade and scrolls a texture. Each slider or toggle
 * subscribes to its widget's change event at Start, then copies the stored setting into the
 * widget; later changes travel the other way, from the event to the facade. The two volume sliders
 * share one template, which also keeps the mute icon in step with the stored level. The scrolling
 * image stands apart and moves its UV rectangle every frame.
 */
#include "Game/UI/Popups/SettingsControls.h"

#include <cmath>

#include "Game/Economy/GameServices.h"
#include "Game/UI/Hud/HudUtil.h"
#include "Managed/ZavelEngine.UI/Controls/Slider.h"
#include "Managed/ZavelEngine.UI/Controls/Toggle.h"
#include "Managed/ZavelEngine.UI/Graphics/RawImage.h"
#include "Managed/ZavelEngine/Core/Scene.h"

namespace Game
{
using Vantix::Ref;

namespace
{
// Common to both sliders: they differ only in the level they use.
template<class T, int32_t (SettingsFacade::*Get)(), void (SettingsFacade::*Set)(int32_t)>
struct VolumeBinding
{
    static void Start(T* self)
    {
        self->settings = GameServices::Get()->GetSettings();
        Ref<ZavelEngine::UI::Slider> slider = self->template GetComponent<ZavelEngine::UI::Slider>();
        if (HudUtil::Alive(slider))
        {
            // The listener is added before the value is set, so a change event raised by SetValue
            // also passes through Changed and writes the level back as a whole number.
            slider->GetValueChangedEvent()->AddListener(System::Delegate<void(float)>::Bind<&T::OnValueChanged>(Ref<T>(self)));
            slider->SetValue(static_cast<float>(((*self->settings).*Get)()));
        }
        // Called directly as well, so the icon is right even if setting the value raised no event
        // or there is no slider.
        Refresh(self);
    }
    static void Changed(T* self, float value)
    {
        // Covers a change event that arrives before Start has fetched the settings.
        if (self->settings.Get() == nullptr)
            self->settings = GameServices::Get()->GetSettings();
        // Only whole levels are kept; NaN or out-of-range values are clamped by the facade.
        const float down = std::isfinite(value) ? std::floor(value) : 0.0f;
        // Converting a float beyond the int32_t range is undefined, so the value is limited first:
        // 3.7 gives 3, -0.5 gives -1 and 5000 gives 1000. NaN and infinities have already become
        // 0.
        const int32_t level = down < -1000.0f ? -1000 : down > 1000.0f ? 1000 : static_cast<int32_t>(down);
        ((*self->settings).*Set)(level);
        Refresh(self);
    }
    static void Refresh(T* self)
    {
        if (HudUtil::Alive(self->muteIcon) && self->settings.Get() != nullptr)
        {
            // Reads the level back from the facade instead of using the slider's value, so the
            // icon follows what was actually stored.
            const bool muted = ((*self->settings).*Get)() <= 0;
            if (self->muteIcon->get_enabled() != muted)
                self->muteIcon->set_enabled(muted);
        }
    }
};
using Binding1 = VolumeBinding<VolumeSlider1, &SettingsFacade::GetVolume1, &SettingsFacade::SetVolume1>;
using Binding2 = VolumeBinding<VolumeSlider2, &SettingsFacade::GetVolume2, &SettingsFacade::SetVolume2>;
} // namespace

void VolumeSlider1::Start() { Binding1::Start(this); }
void VolumeSlider1::OnValueChanged(float value) { Binding1::Changed(this, value); }
void VolumeSlider1::RefreshMuteIcon() { Binding1::Refresh(this); }
void VolumeSlider2::Start() { Binding2::Start(this); }
void VolumeSlider2::OnValueChanged(float value) { Binding2::Changed(this, value); }
void VolumeSlider2::RefreshMuteIcon() { Binding2::Refresh(this); }

void SettingsToggle::Start()
{
    settings = GameServices::Get()->GetSettings();
    Ref<ZavelEngine::UI::Toggle> toggle = GetComponent<ZavelEngine::UI::Toggle>();
    if (!HudUtil::Alive(toggle))
        return;
    toggle->GetValueChangedEvent()->AddListener(System::Delegate<void(bool)>::Bind<&SettingsToggle::OnValueChanged>(Ref<SettingsToggle>(this)));
    // Set after subscribing, as with the sliders; an event raised here just stores the same state
    // again.
    toggle->SetSwitchedOn(settings->AreNotificationsEnabled());
}

void SettingsToggle::OnValueChanged(bool on)
{
    if (settings.Get() == nullptr)
        settings = GameServices::Get()->GetSettings();
    settings->SetNotificationsEnabled(on);
}

void ScrollingRawImage::Update() { Step(ZavelEngine::Time::get_deltaTime()); }

void ScrollingRawImage::Step(float dt)
{
    frameTime = dt;
    if (!HudUtil::Alive(rawImage))
        return;
    ZavelEngine::Rect uv = rawImage->GetUVRect();
    // Speed is in hundredths of the texture per second, and a positive speed lowers the offset:
    // speed 50 over a 0.02 s frame moves it by -0.01. The wrap below keeps the offset from
    // growing, which would cost float precision over a long run.
    float x = uv.GetX() - speed.x * frameTime / 100.0f;
    float y = uv.GetY() - speed.y * frameTime / 100.0f;
    // fmod keeps the dividend's sign, so the offsets stay within -1..1.
    x = std::fmod(x, 1.0f);
    y = std::fmod(y, 1.0f);
    uv.SetX(x);
    uv.SetY(y);
    rawImage->SetUVRect(uv);
}
} // namespace Game

VANTIX_DEFINE(Game::VolumeSlider1, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "VolumeSlider1", Vantix::kTypePublic)
{
    VANTIX_METHOD(OnValueChanged);
}
VANTIX_DEFINE(Game::VolumeSlider2, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "VolumeSlider2", Vantix::kTypePublic)
{
    VANTIX_METHOD(OnValueChanged);
}
VANTIX_DEFINE(Game::SettingsToggle, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "SettingsToggle", Vantix::kTypePublic)
{
    VANTIX_METHOD(OnValueChanged);
}
VANTIX_DEFINE(Game::ScrollingRawImage, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "ScrollingRawImage", Vantix::kTypePublic) {}
