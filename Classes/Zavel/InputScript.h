// Input scripts: timed pointer, touch, key and text events in a JSON file (`--input FILE`), the
// input of headless runs, tests and recorded play-throughs. Each event becomes the window
// system's event it stands for and goes through the shell's window input (ShellWindowInput.h), so
// a script drives the same path a window does. A recording (`--record FILE`) is the same events in
// the script's line form: a head line with the run's settings, then one event a line, each
// written whole the moment the window input takes it, so a killed run keeps what it recorded.
// The formats are described in Content/README.md. Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Classes/Zavel/ShellOptions.h"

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
    int button = 0;      // 0 left, 1 right, 2 middle, 3 and 4 the side buttons (x1, x2)
    int clicks = 1;      // 2 for the second press of a double click
    int finger = 0;
    int keyCode = 0;     // KeyCodes.h
    int modifiers = 0;   // GUI modifier bits: shift 1, control 2, alt 4, command 8
    std::string text;
};

struct InputScript
{
    std::vector<InputScriptEvent> events; // in frame order
    bool recorded = false;                // a recording: `settings` hold how it was run
    ReplaySettings settings;
    bool cutOff = false;                  // a recording whose last line was cut off (left out)
};

// Reads a script from its JSON text, either form; false with `error` naming the event (or line)
// and the fault.
bool ParseInputScript(const std::string& json, InputScript& out, std::string& error);
// Reads the file (at most 16 MiB); false with `error` for a missing, too large or malformed file.
bool LoadInputScript(const std::string& path, InputScript& out, std::string& error);

// One event as a line of the script's line form (no line end); coordinates to a thousandth.
std::string FormatInputScriptEvent(const InputScriptEvent& event);
// The head line of a recording made with `settings`.
std::string FormatRecordingHead(const ReplaySettings& settings);

// Recording: from StartInputRecording on, every event the window input takes is appended to the
// file as a line, stamped with the frame `frameSource` gives (the frame it arrives before). False
// with `error` when the file cannot be created; a later write failure is reported once and ends
// the recording.
bool StartInputRecording(const std::string& path, const ReplaySettings& settings, int64_t (*frameSource)(), std::string& error);
bool IsInputRecording();
// An event the window input took, its points in window points (as the window reports them); the
// recording keeps screen pixels, as scripts hold them. A touch names its window finger: the
// recording numbers fingers 0 to 99, each down taking the lowest number free (a touch of a finger
// that came down before the recording, or a hundred and first finger, is left out).
void RecordWindowInputEvent(InputScriptEvent event, int64_t windowFinger = 0);
// Closes the file (the lines are already written); the number of events it recorded.
int64_t StopInputRecording();

// The script of this run; events are replayed by FeedInputScript.
void SetShellInputScript(const InputScript& script);
// Adds a driver's events (FrameDriver.h) after the script's; false with `error` when one comes
// before `frame` (the next frame to run) or before an event already queued.
bool AppendShellInputScript(const std::vector<InputScriptEvent>& events, int64_t frame, std::string& error);
// Replays, in order, every event not yet replayed whose frame is at or before `frame`.
void FeedInputScript(int64_t frame);
// Replays one event through the window input now.
void ReplayInputScriptEvent(const InputScriptEvent& event);
void ResetInputScriptForTests();
