// The window system's input events (SDL2) turned into the engine's input: the mouse and its wheel
// into the input manager's pointer (a window has a mouse, so the engine reports one), fingers
// into touches through the engine view, keys into key states and GUI key events, typed text into
// GUI characters. While the on-screen keyboard is up, presses and text go to it instead of the GUI
// (the key states still see every key). The headless shell replays an input script as the same
// events (InputScript.h). Main thread only.
#pragma once

#include <cstdint>

union SDL_Event;

// True when the event was input and is handled; other events are left to the caller. A mouse
// press or release that would be the frame's second of its button (a second click, or a press
// after a release) waits for the next frame, with the mouse events after it.
bool HandleWindowInputEvent(const SDL_Event& event);
// At the start of a frame: the mouse events that waited, in order, as far as the frame takes them.
void ApplyDeferredWindowInput();
void ClearDeferredWindowInput();

// Key codes of the engine (KeyCodes.h) and SDL's key symbols; 0 where a key has no counterpart.
int SdlKeyToKeyCode(int32_t sdlKey);
int32_t KeyCodeToSdlKey(int keyCode);
// SDL's modifier state (SDL_Keymod bits) as GUI modifier bits (shift 1, control 2, alt 4, command 8).
int32_t SdlModifiersToGui(uint32_t sdlModifiers);

// Installs HandleWindowInputEvent as the window event source's input handler.
void InstallWindowInputHandler();
