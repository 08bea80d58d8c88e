// The popups' own texts that their scenes share with the code: the animator controllers of the
// popups that animate, their parameters, states and the clip events that end them. The popup
// scene generator (Content/Game/Art/Popups/make_popup_prefabs.py) reads this file, so each name
// is written once: keep each as one `inline constexpr const char* kName = "text";` line.
#pragma once

namespace Game::PopupNames
{
// The message popup comes in by its intro; the intro's end makes the continue button work. A
// skipped intro jumps to the shown popup, whose short clip ends in the same event.
inline constexpr const char* kMessageController = "MessagePopup";
inline constexpr const char* kMessageSkipTrigger = "Skip";
inline constexpr const char* kMessageIntroState = "Intro";
inline constexpr const char* kMessageSkippedState = "Skipped";
inline constexpr const char* kMessageReadyEvent = "SetReady";

// The offline earnings popup comes in by its opening; collecting folds it away, and the fold's
// end closes it.
inline constexpr const char* kOfflineController = "OfflineEarnings";
inline constexpr const char* kOfflineCollectTrigger = "Collect";
inline constexpr const char* kOfflineOpenState = "Open";
inline constexpr const char* kOfflineClosingState = "Closing";
inline constexpr const char* kOfflineClosedEvent = "CloseNow";
} // namespace Game::PopupNames
