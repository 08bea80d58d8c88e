// The mouse, the wheel, the keyboard and typed text of a desktop window. The shell reports the
// window system's events here (and a headless run replays an input script through the same shell
// code); this writes them into the input manager (mouse position and delta, scroll delta, key and
// mouse-button states) and queues the matching immediate-mode GUI events. Touches take their own
// road (TouchInput.h). Positions are screen pixels, origin bottom left. Main thread only.
#pragma once

#include <cstdint>

#include "Runtime/Math/Vector2.h"

// Modifier bits of GUI events.
enum GuiEventModifier
{
    kGuiModifierShift = 1,
    kGuiModifierControl = 2,
    kGuiModifierAlt = 4,
    kGuiModifierCommand = 8,
};

// True once the shell has a mouse: a desktop window has one, and any mouse event proves one.
void SetMousePresent(bool present);

// The modifiers held now; they go into every GUI event that follows.
void SetInputModifiers(int32_t modifiers);
int32_t GetInputModifiers();

// The pointer moved to `position`; the frame's mouse delta collects every move.
void ReportMouseMove(const Vector2f& position);
// Button 0 left, 1 right, 2 middle, up to 6 (others are refused with an error). Moves the pointer
// to `position` first.
void ReportMouseButton(int32_t button, bool down, const Vector2f& position, int32_t clickCount);
// Wheel steps; y positive scrolls up (away from the user). The frame's scroll delta collects them.
void ReportMouseWheel(const Vector2f& delta);
// Key codes 1..569 of KeyCodes.h; code 0 (a key without a code) still queues its GUI event.
void ReportKey(int32_t keyCode, bool down);
// UTF-8 text typed: one key-down GUI event per UTF-16 unit carrying the character. Malformed
// UTF-8 is refused whole with an error.
void ReportTextInput(const char* utf8);

void ResetWindowInputForTests();
