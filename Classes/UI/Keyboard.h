// The shell's side of the on-screen keyboard (Platform/UIKit/Keyboard.h): the delegate made at
// launch, and the window's keys fed to it. With a window, the system keyboard coming up starts
// SDL2's text input and going down stops it; typed text, backspace, return and escape (Cancel)
// reach the focused input, and the input method's compositions show in it. A press on the
// keyboard's toolbar works its Done and Cancel buttons and does not reach the game. Headless, an
// input script's key, text and press events work the same way. Before the keyboard, the mouse
// works the shell's pictures over the game (a movie's controls, the advertisements) and the keys a
// movie's controls. Main thread.
#pragma once

union SDL_Event;

// At application launch: makes the keyboard delegate and ties the window's text input to it.
void InitializeShellKeyboard();
// A window event for the keyboard; true when the keyboard took it. The shell's window input
// hands every key and text event here.
bool HandleKeyboardWindowEvent(const SDL_Event& event);
