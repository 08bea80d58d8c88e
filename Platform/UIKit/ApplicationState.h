// The shared application's state that the engine reads and sets: the idle timer, the status bar
// and URLs handed to the system. Main thread.
#pragma once

#include <string>
#include <vector>

bool IsIdleTimerDisabled();
void SetIdleTimerDisabled(bool disabled);

bool IsStatusBarHidden();
void SetStatusBarHidden(bool hidden);

// Linux has no system URL handler the player may start on its own: the request is kept and
// logged, and the shell (or a test) takes it from here. False for an empty URL.
bool OpenURL(const std::string& url);
const std::vector<std::string>& GetOpenedURLs();

// Tests: back to the start values.
void ResetApplicationStateForTests();
