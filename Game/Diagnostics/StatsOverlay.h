// The console's on-screen statistics: the screen size and the device's memory, one row each,
// drawn as immediate-mode GUI labels in a box while `visible` (the system-information button
// flips it). One per scene (a component singleton).
#pragma once

#include "Managed/ZavelEngine/Core/Behaviour.h"

namespace Game
{
struct StatsOverlay : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(StatsOverlay);
    VANTIX_FIELD(bool, visible) = false;

    static constexpr int32_t kRowCount = 2;

    StatsOverlay();
    void OnDestroy();
    void OnGUI();
    bool get_Visible() const { return visible; }
    void set_Visible(bool v) { visible = v; }
    // Row 0: the screen size; row 1: the system memory. Null for any other row.
    Vantix::StringRef RowText(int32_t row);
};
} // namespace Game
