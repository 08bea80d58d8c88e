// Window input for the UI tests: SDL mouse events handed to the shell's window input, as the
// window would send them.
#pragma once

#include <cstdint>
#include <functional>

// One mouse event of the given SDL type at window point (x, y), with the left button.
void SendWindowMouse(uint32_t sdlEventType, int x, int y);
// A left click at window point (x, y): a move there, a press and a release, with `afterEach`
// (the test's frame step) run after each of the three events.
void SendWindowClick(int x, int y, const std::function<void()>& afterEach);
