// The touch tuning the game applies to the UI: the drag factor turns the screen's density into
// the event system's drag threshold, so a drag needs the same finger travel on every device.
#pragma once

#include <cstdint>

namespace Game
{
struct TouchSettings
{
    static constexpr float kDefaultDragFactor = 0.03f;
    static float GetDragFactor();
    // Stores the factor and sets the current UI event system's threshold to the whole pixels of
    // dpi x factor (0 for a negative or non-finite product).
    static void SetDragFactor(float factor);
    static int32_t ThresholdFor(float dpi, float factor);
    static void Reset();
};
} // namespace Game
