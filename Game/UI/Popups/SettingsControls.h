// The settings screen's controls bound to the saved settings (two volume sliders and the
// notifications switch) and a raw image whose texture scrolls endlessly behind screens.
#pragma once

#include "Managed/ZavelEngine/Core/Behaviour.h"
#include "Managed/ZavelEngine/Math/Vector.h"
#include "Managed/ZavelEngine/Math/Geometry.h"

namespace ZavelEngine::UI
{
inline namespace Drawing
{
struct RawImage;
}
} // namespace ZavelEngine::UI

namespace Game
{
struct SettingsFacade;

// A slider on the same object drives one volume level (0 to 100); the mute icon shows at 0.
struct VolumeSlider1 : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(VolumeSlider1);
    VANTIX_FIELD(Vantix::Ref<ZavelEngine::Behaviour>, muteIcon);
    VANTIX_FIELD(Vantix::Ref<SettingsFacade>, settings, Vantix::kFieldNotSerialized);
    void Start();
    void OnValueChanged(float value);
    void RefreshMuteIcon();
};

struct VolumeSlider2 : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(VolumeSlider2);
    VANTIX_FIELD(Vantix::Ref<ZavelEngine::Behaviour>, muteIcon);
    VANTIX_FIELD(Vantix::Ref<SettingsFacade>, settings, Vantix::kFieldNotSerialized);
    void Start();
    void OnValueChanged(float value);
    void RefreshMuteIcon();
};

// A toggle on the same object drives the notifications option.
struct SettingsToggle : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(SettingsToggle);
    VANTIX_FIELD(Vantix::Ref<SettingsFacade>, settings, Vantix::kFieldNotSerialized);
    void Start();
    void OnValueChanged(bool on);
};

// Moves the raw image's uv rectangle by speed / 100 of the texture a second, wrapping into -1..1.
struct ScrollingRawImage : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(ScrollingRawImage);
    VANTIX_FIELD(ZavelEngine::Vector2, speed) = ZavelEngine::Vector2(1, 0);
    VANTIX_FIELD(Vantix::Ref<ZavelEngine::UI::RawImage>, rawImage);
    VANTIX_FIELD(float, frameTime, Vantix::kFieldNotSerialized) = 0.0f;
    void Update();
    void Step(float dt);
};
} // namespace Game
