// The demo's overlay: its button turns the camera's image filter on and off, its slider sets how
// fast the taxi drives. Each change is logged, so a scripted run shows that the UI took its input.
#pragma once

#include "Managed/ZavelEngine.UI/Controls/Button.h"
#include "Managed/ZavelEngine.UI/Controls/Slider.h"

namespace Game
{
struct SoftFocus;
struct TaxiDriver;

struct DemoOverlay : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(DemoOverlay);
    VANTIX_FIELD(Vantix::Ref<ZavelEngine::UI::Button>, filterButton);
    VANTIX_FIELD(Vantix::Ref<SoftFocus>, filter);
    VANTIX_FIELD(Vantix::Ref<ZavelEngine::UI::Slider>, speedSlider);
    VANTIX_FIELD(Vantix::Ref<TaxiDriver>, taxi);

    void Start();
    void ToggleFilter();
    void SetTaxiSpeed(float metresPerSecond);
};
} // namespace Game
