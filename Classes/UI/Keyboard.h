// The shell's side of the on-screen keyboard (Platform/UIKit/Keyboard.h): the delegate made at
// launch, and the window's keys fed to it. With a window, the system keyboard coming up starts
// SDL2's text input and going down stops it; typed text, backspace, return and escape (Cancel)
// reach the focused input. Without a window nothing types; tests and tools call the keyboard's
// typing functions instead. Main thread.
#pragma once

union SDL_Event;

// At application launch: makes the keyboard delegate and ties the window's text input to it.
void InitializeShellKeyboard();
// A window event for the keyboard; true when the keyboard took it. While the system keyboard
// is up the keyboard watches the window's events itself.
bool HandleKeyboardWindowEvent(const SDL_Event& event);
