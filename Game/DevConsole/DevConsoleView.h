// The developer console on screen: an immediate-mode GUI panel with the time-scale commands, the
// overlay switches and the captured log. The back-quote key shows and hides it, F2 the
// performance overlay and F3 the statistics overlay; the start option ZAVEL_DEV_OVERLAYS=1 (an
// environment variable) shows all three from the first frame. It adds both overlays to its own
// game object. Main thread only.
#pragma once

#include "Managed/ZavelEngine/Core/Behaviour.h"
#include "Managed/ZavelEngine/Math/Vector.h"

namespace Game
{
struct DevConsoleView : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(DevConsoleView);
    VANTIX_FIELD(bool, visible) = false;
    VANTIX_FIELD(ZavelEngine::Vector2, m_LogScroll, Vantix::kFieldPrivate);

    static constexpr const char* kStartOption = "ZAVEL_DEV_OVERLAYS";
    static constexpr int32_t kToggleKey = 96;       // back quote
    static constexpr int32_t kPerformanceKey = 283; // F2
    static constexpr int32_t kStatsKey = 284;       // F3
    static constexpr int32_t kShownLogLength = 4000;

    void Awake();
    void OnGUI();
    // The part of the log the panel shows: its newest whole lines within kShownLogLength, with
    // absolute file paths cut to their file names (the build machine's folders say nothing).
    static Vantix::StringRef ShownLog(Vantix::StringRef log);
    bool get_Visible() const { return visible; }
    void set_Visible(bool v) { visible = v; }
};
} // namespace Game
