// The monkey (`--monkey SEED`): a seeded source of random input for long unattended runs. It taps,
// double-clicks, drags and flicks with the mouse and with fingers, pinches with two fingers,
// turns the wheel, presses keys (now and then with modifiers, some held for a while) and types
// short texts, anywhere on the screen, with pauses between. Its events are input-script events
// and take the script's path through the window input, so a recording of a monkey run replays it.
// The same seed and screen give the same events, frame by frame. Main thread.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "Classes/Zavel/InputScript.h"

class InputMonkey
{
public:
    explicit InputMonkey(uint32_t seed);

    // The events due before `frame` on a screen of `width` x `height` pixels (a gesture under way
    // keeps the screen it began on); frames come in increasing order.
    void EventsFor(int64_t frame, int width, int height, std::vector<InputScriptEvent>& out);

private:
    uint64_t Next();
    // 0 to n - 1 (n > 0).
    int Below(int n);
    void Start(int64_t frame, int width, int height);
    void Add(InputScriptEvent e);

    uint64_t m_State;
    int64_t m_NextGesture = 0;
    std::deque<InputScriptEvent> m_Pending; // in frame order
};

// The run's monkey, fed each frame with the run's screen through the window input.
void SetShellInputMonkey(uint32_t seed);
void FeedInputMonkey(int64_t frame);
void ResetInputMonkeyForTests();
