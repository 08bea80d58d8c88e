/*
 * Stores one drag factor and turns it, with the screen's dpi, into the event system's pixel
 * threshold.
 */
#include "Game/Input/TouchSettings.h"

#include <cmath>

#include "Managed/ZavelEngine/Diagnostics/Application.h"
#include "Managed/ZavelEngine.UI/EventSystem/EventSystem.h"
#include "Managed/ZavelEngine.UI/EventSystem/InputModules.h"

namespace Game
{
namespace
{
float& Factor()
{
    static float factor = TouchSettings::kDefaultDragFactor;
    return factor;
}
} // namespace

float TouchSettings::GetDragFactor()
{
    return Factor();
}

int32_t TouchSettings::ThresholdFor(float dpi, float factor)
{
    // The fraction is cut off: 160 dpi x 0.03 is 4.8, which gives 4.
    const double pixels = static_cast<double>(dpi) * static_cast<double>(factor);
    if (!std::isfinite(pixels) || pixels <= 0.0)
        return 0;
    // Converting a larger double to int32_t would be undefined, so it is capped.
    return pixels >= 2147483647.0 ? INT32_MAX : static_cast<int32_t>(pixels);
}

void TouchSettings::SetDragFactor(float factor)
{
    Factor() = factor;
    Vantix::Ref<ZavelEngine::UI::EventSystem> events = ZavelEngine::UI::EventSystem::GetPrimary();
    if (events.Get() != nullptr)
        events->SetDragThreshold(ThresholdFor(ZavelEngine::Screen::get_dpi(), factor));
}

void TouchSettings::Reset()
{
    // Only the factor goes back; the event system's threshold is left alone.
    Factor() = kDefaultDragFactor;
}
} // namespace Game
