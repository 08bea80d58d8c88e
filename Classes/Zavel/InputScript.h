// Input scripts: timed pointer, touch, key and text events in a JSON file (`--input FILE`), the
// input of headless runs, tests and recorded play-throughs. Each event becomes the window
// system's event it stands for and goes through the shell's window input (ShellWindowInput.h), so
// a script drives the same path a window does. The format is described in Content/README.md.
// Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct InputScriptEvent
{
    enum Kind
    {
        kMouseMove,
        kMouseDown,
        kMouseUp,
        kWheel,
        kTouchBegin,
        kTouchMove,
        kTouchEnd,
        kKeyDown,
        kKeyUp,
        kText,
    };
    int64_t frame = 0;   // delivered before this frame (0 is the first) is run
    Kind kind = kMouseMove;
    double x = 0, y = 0; // screen pixels, origin top left; the wheel: steps right and up
    int button = 0;      // 0 left, 1 right, 2 middle
    int finger = 0;
    int keyCode = 0;     // KeyCodes.h
    int modifiers = 0;   // GUI modifier bits: shift 1, control 2, alt 4, command 8
    std::string text;
};

struct InputScript
{
    std::vector<InputScriptEvent> events; // in frame order
};

// Reads a script from its JSON text; false with `error` naming the event and the fault.
bool ParseInputScript(const std::string& json, InputScript& out, std::string& error);
// Reads the file (at most 16 MiB); false with `error` for a missing, too large or malformed file.
bool LoadInputScript(const std::string& path, InputScript& out, std::string& error);

// The script of this run; events are replayed by FeedInputScript.
void SetShellInputScript(const InputScript& script);
// Replays, in order, every event not yet replayed whose frame is at or before `frame`.
void FeedInputScript(int64_t frame);
// Replays one event through the window input now.
void ReplayInputScriptEvent(const InputScriptEvent& event);
void ResetInputScriptForTests();
