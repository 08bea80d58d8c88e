// The on-screen keyboard's visible input drawn with the GUI's drawing: the platform keyboard
// (Platform/UIKit/Keyboard.h) cannot draw, so the GUI module installs this as its draw hook when
// it starts, and draws it after the main display's GUI, over everything else. Main thread.
#pragma once

struct KeyboardOverlay;

// Draws the keyboard, its toolbar with Done and Cancel, and the one-line field or the multi-line
// view with the text, the composition and the cursor, in the keyboard's points stretched over
// the current render target.
void DrawKeyboardOverlay(const KeyboardOverlay& overlay);

// The byte offset into the overlay's text nearest to a point (engine-view points) in the input,
// laid out as the last drawing did; -1 when the point is not on the input. Installed as the
// keyboard's hit hook, so a press in the text moves the cursor there.
int KeyboardOverlayTextOffsetAt(const KeyboardOverlay& overlay, double x, double y);
