/*
 * Reads, replays and records scripts of window input. ParseInputScript takes either one JSON
 * object with an events list or a recording of one event a line; both forms pass each event
 * through ReadEvent and AddEvent. FeedInputScript steps through the shared script frame by frame,
 * and ReplayInputScriptEvent turns each event into an SDL event for the window input. Recording
 * goes the other way: after StartInputRecording, RecordWindowInputEvent turns each window event
 * into a script line and writes it at once. Scripts hold screen pixels, the window reports points
 * of the engine view, so each direction converts.
 */
#include "Classes/Zavel/InputScript.h"

#include <SDL2/SDL.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>

#include "Classes/ShellWindowInput.h"
#include "Platform/UIKit/DeviceProfile.h"
#include "Runtime/EngineServices/Input/KeyCodes.h"
#include "Runtime/EngineServices/Input/TouchInput.h"
#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/EngineServices/Screen/ScreenManager.h"

namespace
{
using Json = nlohmann::json;

// 16 MiB. LoadInputScript checks it after each 64 KiB chunk, so it never holds more than one chunk
// beyond the limit.
const size_t kMaxFileBytes = 16u << 20;
const size_t kMaxEvents = 1000000;
const size_t kMaxTextBytes = 1024;
// The reader refuses frames beyond this and the recorder clamps to it, so recorded lines stay
// readable. The coordinate and wheel limits work the same way.
const int64_t kMaxFrame = 1000000000;
const double kMaxCoordinate = 1e6;
// Also sizes the recorder's finger tables, which have one slot more because finger 0 counts.
const int kMaxFinger = 99;
const int kMaxWheelSteps = 1000;
// The most that SDL's one-byte click count can hold.
const int kMaxClicks = 255;
const int kRecordingVersion = 1;

// The index is the event's button number. SDL numbers them differently (middle is 2, right is 3),
// so ReplayInputScriptEvent maps them one by one.
const char* const kButtonNames[] = {"left", "right", "middle", "x1", "x2"};

struct KindName
{
    const char* name;
    InputScriptEvent::Kind kind;
};
// Used both ways: ReadEvent looks up the kind by name, FormatInputScriptEvent the name by kind. A
// kind without a row here would be written with no type and could not be read back.
const KindName kKinds[] = {
    {"mouseMove", InputScriptEvent::kMouseMove}, {"mouseDown", InputScriptEvent::kMouseDown},
    {"mouseUp", InputScriptEvent::kMouseUp},     {"wheel", InputScriptEvent::kWheel},
    {"touchBegin", InputScriptEvent::kTouchBegin}, {"touchMove", InputScriptEvent::kTouchMove},
    {"touchEnd", InputScriptEvent::kTouchEnd},   {"keyDown", InputScriptEvent::kKeyDown},
    {"keyUp", InputScriptEvent::kKeyUp},         {"text", InputScriptEvent::kText},
};

// Typed access to the fields of one JSON object. It keeps references to the object and the error
// text, so both must outlive it. A getter that fails sets the error, leaves `out` untouched and
// returns false.
struct Reader
{
    const Json& object;
    std::string& error;
    std::string where;

    // Returns false so that a caller can report and leave in one statement.
    bool Fail(const std::string& what)
    {
        error = where + ": " + what;
        return false;
    }
    // Takes whole numbers written as such; 5.0 is a floating-point value to the JSON library and
    // is refused. Both bounds are inclusive.
    bool Integer(const char* key, int64_t low, int64_t high, int64_t& out)
    {
        auto it = object.find(key);
        if (it == object.end() || !it->is_number_integer())
            return Fail(std::string("\"") + key + "\" must be a whole number");
        // An unsigned value too large for int64_t would wrap: 18446744073709551615 would turn into
        // -1. Held at INT64_MAX instead, it fails the range check below.
        const int64_t v = it->is_number_unsigned() && it->get<uint64_t>() > uint64_t(INT64_MAX) ? INT64_MAX : it->get<int64_t>();
        if (v < low || v > high)
            return Fail(std::string("\"") + key + "\" is " + std::to_string(v) + ", outside " + std::to_string(low) + " to " +
                        std::to_string(high));
        out = v;
        return true;
    }
    bool Number(const char* key, double& out)
    {
        auto it = object.find(key);
        if (it == object.end() || !it->is_number())
            return Fail(std::string("\"") + key + "\" must be a number");
        const double v = it->get<double>();
        if (!std::isfinite(v) || std::fabs(v) > kMaxCoordinate)
            return Fail(std::string("\"") + key + "\" is out of range");
        out = v;
        return true;
    }
    bool String(const char* key, std::string& out)
    {
        auto it = object.find(key);
        if (it == object.end() || !it->is_string())
            return Fail(std::string("\"") + key + "\" must be a string");
        out = it->get<std::string>();
        return true;
    }
};

// Checks the type first, because it decides which other fields are needed and allowed. On failure
// `e` may be partly filled, so callers drop it.
bool ReadEvent(const Json& j, const std::string& where, InputScriptEvent& e, std::string& error)
{
    Reader r{j, error, where};
    if (!j.is_object())
        return r.Fail("not an object");
    std::string type;
    if (!r.String("type", type))
        return false;
    bool known = false;
    for (const KindName& k : kKinds)
        if (type == k.name)
        {
            e.kind = k.kind;
            known = true;
        }
    if (!known)
        return r.Fail("unknown type \"" + type + "\"");
    // From here on messages name the type as well, such as "event 3 (wheel): ...".
    r.where += " (" + type + ")";
    if (!r.Integer("frame", 0, kMaxFrame, e.frame))
        return false;

    // Each case adds the fields it knows; the loop at the end refuses the rest.
    std::vector<const char*> allowed{"type", "frame"};
    switch (e.kind)
    {
    case InputScriptEvent::kMouseDown:
    case InputScriptEvent::kMouseUp:
    {
        allowed.insert(allowed.end(), {"button", "clicks"});
        std::string button = "left";
        if (j.contains("button") && !r.String("button", button))
            return false;
        // Stays -1 when no name matches. Button and clicks may be left out, which means one click
        // of the left button.
        e.button = -1;
        for (int b = 0; b < 5; ++b)
            if (button == kButtonNames[b])
                e.button = b;
        if (e.button < 0)
            return r.Fail("unknown button \"" + button + "\" (left, right, middle, x1 or x2)");
        int64_t clicks = 1;
        if (j.contains("clicks") && !r.Integer("clicks", 1, kMaxClicks, clicks))
            return false;
        e.clicks = int(clicks);
    }
        // A button event needs a position just as a move does.
        [[fallthrough]];
    case InputScriptEvent::kMouseMove:
        allowed.insert(allowed.end(), {"x", "y"});
        if (!r.Number("x", e.x) || !r.Number("y", e.y))
            return false;
        break;
    case InputScriptEvent::kTouchBegin:
    case InputScriptEvent::kTouchMove:
    case InputScriptEvent::kTouchEnd:
    {
        allowed.insert(allowed.end(), {"x", "y", "finger"});
        int64_t finger = 0;
        // Unlike the button, the finger has no default: a touch without one is refused.
        if (!r.Number("x", e.x) || !r.Number("y", e.y) || !r.Integer("finger", 0, kMaxFinger, finger))
            return false;
        e.finger = int(finger);
        break;
    }
    case InputScriptEvent::kWheel:
    {
        allowed.insert(allowed.end(), {"dx", "dy"});
        int64_t dx = 0, dy = 0;
        // Whole steps, either of which may be left out and then counts as 0. They are kept in x
        // and y, which for this kind are not a position.
        if ((j.contains("dx") && !r.Integer("dx", -kMaxWheelSteps, kMaxWheelSteps, dx)) ||
            (j.contains("dy") && !r.Integer("dy", -kMaxWheelSteps, kMaxWheelSteps, dy)))
            return false;
        e.x = double(dx);
        e.y = double(dy);
        break;
    }
    case InputScriptEvent::kKeyDown:
    case InputScriptEvent::kKeyUp:
    {
        allowed.insert(allowed.end(), {"key", "modifiers"});
        std::string key;
        if (!r.String("key", key))
            return false;
        e.keyCode = StringToKeyCode(key);
        // Replay sends an SDL key, so a name is good only if it has a key code below the mouse
        // buttons' codes and SDL has a key for that code.
        if (e.keyCode == 0 || e.keyCode >= kKeyCodeMouse0 || KeyCodeToSdlKey(e.keyCode) == 0)
            return r.Fail("unknown key \"" + key + "\"");
        if (auto m = j.find("modifiers"); m != j.end())
        {
            if (!m->is_array() || m->size() > 4)
                return r.Fail("\"modifiers\" must be a list of shift, control, alt, command");
            for (const Json& name : *m)
            {
                const std::string n = name.is_string() ? name.get<std::string>() : "";
                const int bit = n == "shift" ? 1 : n == "control" ? 2 : n == "alt" ? 4 : n == "command" ? 8 : 0;
                if (bit == 0)
                    return r.Fail("\"modifiers\" must be a list of shift, control, alt, command");
                // The bits add up: shift and alt give 1 | 4 = 5. Naming one twice changes nothing.
                e.modifiers |= bit;
            }
        }
        break;
    }
    case InputScriptEvent::kText:
        allowed.push_back("text");
        if (!r.String("text", e.text))
            return false;
        // The limit counts bytes, not characters, so text in a script of three-byte characters
        // reaches it after 341 of them.
        if (e.text.empty() || e.text.size() > kMaxTextBytes || e.text.find('\0') != std::string::npos)
            return r.Fail("\"text\" must hold 1 to " + std::to_string(kMaxTextBytes) + " bytes and no NUL");
        break;
    }
    // A misspelt optional field would otherwise pass unseen and its default be used: "buton" is an
    // error here, not a left click.
    for (auto it = j.begin(); it != j.end(); ++it)
    {
        bool ok = false;
        for (const char* a : allowed)
            ok = ok || it.key() == a;
        if (!ok)
            return r.Fail("unexpected field \"" + it.key() + "\"");
    }
    return true;
}

// Screen pixels (origin top left) as points of the engine view, which is what the window reports.
void PixelToViewPoint(double px, double py, double& x, double& y)
{
    // Without a view or a sized screen the pixels pass through unchanged, which also keeps the
    // divisions below from dividing by zero.
    x = px;
    y = py;
    const TouchView* view = GetTouchEngineView();
    ScreenManager* screen = GetScreenManagerPtr();
    if (view == nullptr || screen == nullptr || screen->GetWidth() <= 0 || screen->GetHeight() <= 0)
        return;
    // With a view 400 points wide at origin 0 and a screen 800 pixels wide, pixel 200 becomes
    // point 100.
    x = view->origin.x + px * view->size.x / screen->GetWidth();
    y = view->origin.y + py * view->size.y / screen->GetHeight();
}

// The other way: points of the engine view as screen pixels.
void ViewPointToPixel(double x, double y, double& px, double& py)
{
    px = x;
    py = y;
    const TouchView* view = GetTouchEngineView();
    ScreenManager* screen = GetScreenManagerPtr();
    if (view == nullptr || screen == nullptr || view->size.x <= 0 || view->size.y <= 0)
        return;
    // Undoes PixelToViewPoint: in the same setup point 100 becomes pixel 200 again. The two must
    // change together, or a recording replays in other places.
    px = (x - view->origin.x) * screen->GetWidth() / view->size.x;
    py = (y - view->origin.y) * screen->GetHeight() / view->size.y;
}

// Script bits to SDL's flags, so 5 gives left shift and left alt. A script does not tell left from
// right; the left one stands for both.
uint16_t SdlModifiers(int gui)
{
    return uint16_t(((gui & 1) ? KMOD_LSHIFT : 0) | ((gui & 2) ? KMOD_LCTRL : 0) | ((gui & 4) ? KMOD_LALT : 0) |
                    ((gui & 8) ? KMOD_LGUI : 0));
}

// Length of the UTF-8 sequence a lead byte starts (1 for a stray byte; the text was validated).
size_t SequenceLength(unsigned char lead) { return lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1; }

struct ScriptState
{
    InputScript script;
    // Index of the first event not yet replayed. Appending adds at the end, so it stays valid.
    size_t next = 0;
};

// The recording in progress, if any. It does not close its file by itself: StopInputRecording must
// do that before the record is replaced.
struct Recording
{
    // -1 means that nothing is being recorded.
    int fd = -1;
    std::string path;
    int64_t (*frameSource)() = nullptr;
    int64_t events = 0;
    // The window finger each script finger stands for, while it is down.
    bool fingerDown[kMaxFinger + 1] = {};
    // Meaningful only where fingerDown is set; old values stay behind after a finger lifts.
    int64_t fingerOf[kMaxFinger + 1] = {};

    // Gives a window finger a small script number for as long as it is down. If window fingers 77
    // and 91 touch, they get 0 and 1; once 77 lifts, the next new finger gets 0. The result is -1
    // for a finger whose start was not seen, or when all the numbers are taken.
    int ScriptFinger(int64_t windowFinger, bool begins, bool ends)
    {
        int found = -1;
        for (int i = 0; i <= kMaxFinger && found < 0; ++i)
            if (fingerDown[i] && fingerOf[i] == windowFinger)
                found = i;
        for (int i = 0; i <= kMaxFinger && found < 0 && begins; ++i)
            if (!fingerDown[i])
            {
                found = i;
                fingerDown[i] = true;
                fingerOf[i] = windowFinger;
            }
        // The slot is freed after the lookup, so the end event still carries its number.
        if (found >= 0 && ends)
            fingerDown[found] = false;
        return found;
    }
};

Recording& Recorder()
{
    static Recording* s_Recording = new Recording();
    return *s_Recording;
}

// One write of a whole line: a run killed after it keeps the line, one killed before does not
// have it; a cut line can only come from a full disk, and the reader leaves it out.
bool WriteLine(int fd, const std::string& line)
{
    size_t done = 0;
    while (done < line.size())
    {
        // write may take just part of the line, so the loop goes on from `done`. An interrupted
        // call is tried again; a result of 0 counts as failure, or the loop might never end.
        const ssize_t n = ::write(fd, line.data() + done, line.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += size_t(n);
    }
    return true;
}

// Whole numbers as they are, others to a thousandth: what lround of a replay cannot tell apart.
Json Coordinate(double v)
{
    // 12.34567 becomes 12.346 and 5.0 is written as 5. The 1e15 bound keeps the conversion to
    // int64_t in range.
    const double rounded = std::round(v * 1000.0) / 1000.0;
    if (rounded == std::floor(rounded) && std::fabs(rounded) < 1e15)
        return Json(int64_t(rounded));
    return Json(rounded);
}

bool IsValidUtf8(const std::string& text)
{
    size_t i = 0;
    while (i < text.size())
    {
        const unsigned char c = (unsigned char)text[i];
        // The lead byte's top bits give the length, 0 meaning that it cannot start a character.
        // For C3 A9, C3 >> 5 is 6, so two bytes, and A9 >> 6 is 2, as a following byte must be.
        const size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (n == 0 || i + n > text.size())
            return false;
        for (size_t k = 1; k < n; ++k)
            if (((unsigned char)text[i + k] >> 6) != 2)
                return false;
        i += n;
    }
    return true;
}

ScriptState& State()
{
    static ScriptState* s_State = new ScriptState();
    return *s_State;
}
} // namespace

namespace
{
// Keeps the events in frame order, which FeedInputScript relies on when it stops at the first
// later one. Equal frames are allowed and keep their order. A refused event leaves the script as
// it was.
bool AddEvent(InputScript& script, InputScriptEvent&& e, const std::string& where, std::string& error)
{
    if (!script.events.empty() && e.frame < script.events.back().frame)
    {
        error = where + ": frame " + std::to_string(e.frame) + " comes before frame " + std::to_string(script.events.back().frame) +
                " of the event before it";
        return false;
    }
    if (script.events.size() >= kMaxEvents)
    {
        error = "more than " + std::to_string(kMaxEvents) + " events";
        return false;
    }
    script.events.push_back(std::move(e));
    return true;
}

bool ReadRecordingHead(const Json& head, ReplaySettings& settings, std::string& error)
{
    Reader r{head, error, "line 1 (the recording's head)"};
    int64_t version = 0;
    // The format number is checked before the other fields, so a recording of another format is
    // reported as such and not as having an unexpected field.
    if (!r.Integer("recording", 1, 1000000, version))
        return false;
    if (version != kRecordingVersion)
        return r.Fail("recording format " + std::to_string(version) + " is not known (this player reads format " +
                      std::to_string(kRecordingVersion) + ")");
    for (auto it = head.begin(); it != head.end(); ++it)
    {
        const std::string& key = it.key();
        int64_t n = 0;
        if (key == "recording")
            continue;
        if (key == "seed")
        {
            // The bounds are those of uint32_t, so the cast below loses nothing.
            if (!r.Integer("seed", 0, UINT32_MAX, n))
                return false;
            settings.hasSeed = true;
            settings.seed = uint32_t(n);
        }
        else if (key == "size")
        {
            // Parsed just to check the form; the settings keep the text.
            int w = 0, h = 0;
            if (!r.String("size", settings.size))
                return false;
            if (!ParseScreenSize(settings.size, w, h))
                return r.Fail("\"size\" must be WIDTHxHEIGHT");
        }
        else if (key == "device")
        {
            if (!r.String("device", settings.device) || settings.device.empty())
                return r.Fail("\"device\" must be a profile's name");
        }
        else if (key == "startTime")
        {
            std::string when;
            if (!r.String("startTime", when))
                return false;
            if (!ParseStartTime(when, settings.startTime))
                return r.Fail("\"startTime\" must be YYYY-MM-DDTHH:MM:SSZ");
            settings.hasStartTime = true;
        }
        else
            return r.Fail("unexpected field \"" + key + "\"");
    }
    return true;
}

// The line form: the head line, then an event a line. A last line that has no line end and does
// not read is where a killed recording stopped: it is left out.
bool ParseRecording(const std::string& text, const Json& head, InputScript& script, std::string& error)
{
    script.recorded = true;
    if (!ReadRecordingHead(head, script.settings, error))
        return false;
    // `at` is the line end before the next event. Text that stops right after a line end finishes
    // the loop, and blank lines are skipped but still counted, so messages give the true line
    // number.
    size_t at = text.find('\n');
    for (size_t line = 2; at != std::string::npos && at + 1 < text.size(); ++line)
    {
        const size_t start = at + 1;
        at = text.find('\n', start);
        const std::string body = text.substr(start, at == std::string::npos ? std::string::npos : at - start);
        if (body.find_first_not_of(" \t\r") == std::string::npos)
            continue;
        const std::string where = "line " + std::to_string(line);
        const Json j = Json::parse(body, nullptr, false);
        if (j.is_discarded())
        {
            // Only text without a closing line end can be a cut-off line; the same damage further
            // up fails the whole recording. A last line that does parse is read and checked like
            // the others.
            if (at == std::string::npos)
            {
                script.cutOff = true;
                break;
            }
            error = where + ": not valid JSON";
            return false;
        }
        InputScriptEvent e;
        if (!ReadEvent(j, where, e, error) || !AddEvent(script, std::move(e), where, error))
            return false;
    }
    return true;
}
} // namespace

bool ParseInputScript(const std::string& text, InputScript& out, std::string& error)
{
    // Emptied first and filled only on success, so after a failure the caller holds an empty
    // script, not half of one.
    out = InputScript();
    InputScript script;
    // A recording's head is a whole line that names the recording format.
    const Json head = Json::parse(text.substr(0, text.find('\n')), nullptr, false);
    // A script spread over several lines usually starts with a lone brace, which does not parse by
    // itself, so it goes on to the list form below. So does a one-line script, as it has no
    // "recording" field.
    if (!head.is_discarded() && head.is_object() && head.contains("recording"))
    {
        if (!ParseRecording(text, head, script, error))
            return false;
        out = std::move(script);
        return true;
    }
    // The JSON library reports malformed text and invalid UTF-8 by exception; it stays in here.
    Json root;
    try
    {
        root = Json::parse(text);
    }
    catch (const Json::exception& e)
    {
        error = std::string("not valid JSON: ") + e.what();
        return false;
    }
    auto events = root.is_object() ? root.find("events") : root.end();
    if (!root.is_object() || events == root.end() || !events->is_array())
    {
        error = "the script must be an object with an \"events\" list";
        return false;
    }
    // Checked before the reserve, so an oversized list is turned away before memory is set aside
    // for it.
    if (events->size() > kMaxEvents)
    {
        error = "more than " + std::to_string(kMaxEvents) + " events";
        return false;
    }
    script.events.reserve(events->size());
    for (size_t i = 0; i < events->size(); ++i)
    {
        const std::string where = "event " + std::to_string(i);
        InputScriptEvent e;
        if (!ReadEvent((*events)[i], where, e, error) || !AddEvent(script, std::move(e), where, error))
            return false;
    }
    out = std::move(script);
    return true;
}

bool LoadInputScript(const std::string& path, InputScript& out, std::string& error)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
    {
        error = path + ": cannot be opened";
        return false;
    }
    std::string text;
    char buffer[65536];
    // The last, short chunk makes read fail but still has bytes in the buffer, so gcount keeps the
    // loop going once more. A file of exactly the limit is accepted.
    while (file.read(buffer, sizeof(buffer)) || file.gcount() > 0)
    {
        text.append(buffer, size_t(file.gcount()));
        if (text.size() > kMaxFileBytes)
        {
            error = path + ": larger than " + std::to_string(kMaxFileBytes >> 20) + " MiB";
            return false;
        }
    }
    if (!ParseInputScript(text, out, error))
    {
        error = path + ": " + error;
        return false;
    }
    return true;
}

// Builds the SDL event the window would have sent and hands it to the same handler as real input.
// The monkey's events come through here too.
void ReplayInputScriptEvent(const InputScriptEvent& s)
{
    SDL_Event e;
    // SDL_Event is a union; clearing it leaves the fields not set below at zero.
    std::memset(&e, 0, sizeof(e));
    double x = 0, y = 0;
    PixelToViewPoint(s.x, s.y, x, y);
    switch (s.kind)
    {
    case InputScriptEvent::kMouseMove:
        e.type = SDL_MOUSEMOTION;
        e.motion.x = (Sint32)std::lround(x);
        e.motion.y = (Sint32)std::lround(y);
        break;
    case InputScriptEvent::kMouseDown:
    case InputScriptEvent::kMouseUp:
        e.type = s.kind == InputScriptEvent::kMouseDown ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
        // A number outside 1 to 4 counts as the left button.
        e.button.button = s.button == 1   ? SDL_BUTTON_RIGHT
                          : s.button == 2 ? SDL_BUTTON_MIDDLE
                          : s.button == 3 ? SDL_BUTTON_X1
                          : s.button == 4 ? SDL_BUTTON_X2
                                          : SDL_BUTTON_LEFT;
        e.button.state = s.kind == InputScriptEvent::kMouseDown ? SDL_PRESSED : SDL_RELEASED;
        e.button.clicks = (Uint8)std::clamp(s.clicks, 1, kMaxClicks);
        e.button.x = (Sint32)std::lround(x);
        e.button.y = (Sint32)std::lround(y);
        break;
    case InputScriptEvent::kWheel:
        e.type = SDL_MOUSEWHEEL;
        // The wheel takes the script's own x and y, since steps must not be scaled like a
        // position.
        e.wheel.x = (Sint32)s.x;
        e.wheel.y = (Sint32)s.y;
        e.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
        break;
    case InputScriptEvent::kTouchBegin:
    case InputScriptEvent::kTouchMove:
    case InputScriptEvent::kTouchEnd:
    {
        e.type = s.kind == InputScriptEvent::kTouchBegin ? SDL_FINGERDOWN : s.kind == InputScriptEvent::kTouchMove ? SDL_FINGERMOTION : SDL_FINGERUP;
        e.tfinger.fingerId = s.finger;
        const TouchView* view = GetTouchEngineView();
        const bool sized = view != nullptr && view->size.x > 0 && view->size.y > 0;
        // SDL gives finger positions as a fraction, so the view point is divided by the view's
        // size: pixel 200 of 800 ends up as 0.25. Without a sized view the value is passed on as
        // it is.
        e.tfinger.x = sized ? float((x - view->origin.x) / view->size.x) : float(x);
        e.tfinger.y = sized ? float((y - view->origin.y) / view->size.y) : float(y);
        break;
    }
    case InputScriptEvent::kKeyDown:
    case InputScriptEvent::kKeyUp:
        e.type = s.kind == InputScriptEvent::kKeyDown ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.state = s.kind == InputScriptEvent::kKeyDown ? SDL_PRESSED : SDL_RELEASED;
        e.key.keysym.sym = KeyCodeToSdlKey(s.keyCode);
        e.key.keysym.mod = SdlModifiers(s.modifiers);
        break;
    case InputScriptEvent::kText:
    {
        // SDL's text event holds up to 31 bytes: longer text goes in pieces cut between characters.
        e.type = SDL_TEXTINPUT;
        const size_t room = sizeof(e.text.text) - 1;
        size_t at = 0;
        while (at < s.text.size())
        {
            // Adds whole characters while they fit. Of twelve three-byte characters, ten go first
            // (30 bytes, as an eleventh would make 33) and two follow.
            size_t end = at;
            while (end < s.text.size() && end - at + SequenceLength((unsigned char)s.text[end]) <= room)
                end += SequenceLength((unsigned char)s.text[end]);
            // A lead byte may promise more bytes than the text has left; this keeps the copy
            // inside the text.
            end = std::min(end, s.text.size());
            // Clears the piece before, so a shorter one ends in a zero byte.
            std::memset(e.text.text, 0, sizeof(e.text.text));
            std::memcpy(e.text.text, s.text.data() + at, end - at);
            HandleWindowInputEvent(e);
            at = end;
        }
        // The pieces are already sent; leaving by break would send the last one twice.
        return;
    }
    }
    HandleWindowInputEvent(e);
}

// Writes an event as ReadEvent reads it, leaving out what the reader fills in. A left press at 40,
// 50 in frame 12 gives {"frame":12,"type":"mouseDown","x":40,"y":50}. The ordered JSON type keeps
// the fields in the order they are set.
std::string FormatInputScriptEvent(const InputScriptEvent& e)
{
    nlohmann::ordered_json j;
    j["frame"] = e.frame;
    for (const KindName& k : kKinds)
        if (k.kind == e.kind)
            j["type"] = k.name;
    switch (e.kind)
    {
    case InputScriptEvent::kMouseDown:
    case InputScriptEvent::kMouseUp:
        if (e.button != 0)
            j["button"] = kButtonNames[std::clamp(e.button, 0, 4)];
        if (e.clicks != 1)
            j["clicks"] = std::clamp(e.clicks, 1, kMaxClicks);
        [[fallthrough]];
    case InputScriptEvent::kMouseMove:
        j["x"] = Coordinate(e.x);
        j["y"] = Coordinate(e.y);
        break;
    case InputScriptEvent::kTouchBegin:
    case InputScriptEvent::kTouchMove:
    case InputScriptEvent::kTouchEnd:
        j["finger"] = e.finger;
        j["x"] = Coordinate(e.x);
        j["y"] = Coordinate(e.y);
        break;
    case InputScriptEvent::kWheel:
        if (e.x != 0)
            j["dx"] = int64_t(e.x);
        if (e.y != 0)
            j["dy"] = int64_t(e.y);
        break;
    case InputScriptEvent::kKeyDown:
    case InputScriptEvent::kKeyUp:
    {
        j["key"] = KeyCodeToString(e.keyCode);
        nlohmann::ordered_json modifiers = nlohmann::ordered_json::array();
        const char* names[] = {"shift", "control", "alt", "command"};
        // The reverse of the reader's bits: 5 gives shift and alt. The names must stay in bit
        // order.
        for (int b = 0; b < 4; ++b)
            if (e.modifiers & (1 << b))
                modifiers.push_back(names[b]);
        if (!modifiers.empty())
            j["modifiers"] = modifiers;
        break;
    }
    case InputScriptEvent::kText:
        j["text"] = e.text;
        break;
    }
    return j.dump();
}

// Only settings that were given are written. The result has no line end; the caller adds it, since
// the reader takes the head as the whole first line.
std::string FormatRecordingHead(const ReplaySettings& settings)
{
    nlohmann::ordered_json j;
    j["recording"] = kRecordingVersion;
    if (settings.hasSeed)
        j["seed"] = settings.seed;
    if (!settings.size.empty())
        j["size"] = settings.size;
    if (!settings.device.empty())
        j["device"] = settings.device;
    if (settings.hasStartTime)
        j["startTime"] = FormatStartTime(settings.startTime);
    return j.dump();
}

bool StartInputRecording(const std::string& path, const ReplaySettings& settings, int64_t (*frameSource)(), std::string& error)
{
    // An earlier recording ends here, even if the new file then cannot be created. This also
    // clears the finger table.
    StopInputRecording();
    // An existing file is emptied, and programs started by this process do not inherit the
    // descriptor.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0)
    {
        error = path + ": cannot be created (" + std::strerror(errno) + ")";
        return false;
    }
    if (!WriteLine(fd, FormatRecordingHead(settings) + "\n"))
    {
        // The message is built before the close, which could change errno.
        error = path + ": cannot be written (" + std::strerror(errno) + ")";
        ::close(fd);
        return false;
    }
    // Set only once the head is written, so no event can come before it in the file.
    Recording& r = Recorder();
    r.fd = fd;
    r.path = path;
    r.frameSource = frameSource;
    r.events = 0;
    return true;
}

bool IsInputRecording() { return Recorder().fd >= 0; }

// Takes positions in view points and works on its own copy of the event. The frame comes from
// frameSource, which must not run backwards, because the reader refuses a frame earlier than the
// one before it.
void RecordWindowInputEvent(InputScriptEvent e, int64_t windowFinger)
{
    Recording& r = Recorder();
    if (r.fd < 0)
        return;
    // Text the window input refuses is no event of a script either.
    if (e.kind == InputScriptEvent::kText && (e.text.empty() || e.text.find('\0') != std::string::npos || !IsValidUtf8(e.text)))
        return;
    if (e.kind == InputScriptEvent::kWheel)
    {
        e.x = std::clamp(e.x, double(-kMaxWheelSteps), double(kMaxWheelSteps));
        e.y = std::clamp(e.y, double(-kMaxWheelSteps), double(kMaxWheelSteps));
    }
    else if (e.kind != InputScriptEvent::kKeyDown && e.kind != InputScriptEvent::kKeyUp && e.kind != InputScriptEvent::kText)
    {
        if (e.kind == InputScriptEvent::kTouchBegin || e.kind == InputScriptEvent::kTouchMove || e.kind == InputScriptEvent::kTouchEnd)
        {
            // A finger that was already down when the recording began has no number, so its moves
            // and its end are left out.
            e.finger = r.ScriptFinger(windowFinger, e.kind == InputScriptEvent::kTouchBegin, e.kind == InputScriptEvent::kTouchEnd);
            if (e.finger < 0)
                return;
        }
        double px = 0, py = 0;
        ViewPointToPixel(e.x, e.y, px, py);
        e.x = std::clamp(px, -kMaxCoordinate, kMaxCoordinate);
        e.y = std::clamp(py, -kMaxCoordinate, kMaxCoordinate);
    }
    e.frame = std::clamp<int64_t>(r.frameSource != nullptr ? r.frameSource() : 0, 0, kMaxFrame);
    if (!WriteLine(r.fd, FormatInputScriptEvent(e) + "\n"))
    {
        // Built before the recording is stopped, which clears the path, and before other calls can
        // change errno.
        const std::string message = "input recording " + r.path + " stopped: it cannot be written (" + std::strerror(errno) + ")";
        ReportLogMessage(message.c_str(), 0, __FILE__, __LINE__, kLogModeError, 0);
        StopInputRecording();
        return;
    }
    ++r.events;
}

int64_t StopInputRecording()
{
    Recording& r = Recorder();
    // Read before the record is reset. With nothing being recorded the result is 0.
    const int64_t events = r.events;
    if (r.fd >= 0)
        ::close(r.fd);
    r = Recording();
    return events;
}

void SetShellInputScript(const InputScript& script)
{
    State().script = script;
    State().next = 0;
}

bool AppendShellInputScript(const std::vector<InputScriptEvent>& events, int64_t frame, std::string& error)
{
    ScriptState& s = State();
    for (size_t i = 0; i < events.size(); ++i)
    {
        const std::string where = "event " + std::to_string(i);
        // `frame` is the next to run. An event for an earlier one would be replayed late, out of
        // its time, so it is refused.
        if (events[i].frame < frame)
        {
            error = where + ": frame " + std::to_string(events[i].frame) + " has already run (the next is " + std::to_string(frame) + ")";
            return false;
        }
        InputScriptEvent e = events[i];
        if (!AddEvent(s.script, std::move(e), where, error))
            return false;
    }
    return true;
}

void FeedInputScript(int64_t frame)
{
    ScriptState& s = State();
    // Events of frames that were skipped are replayed too, in order. The index moves on before the
    // replay call runs, so an event is sent once.
    while (s.next < s.script.events.size() && s.script.events[s.next].frame <= frame)
        ReplayInputScriptEvent(s.script.events[s.next++]);
}

void ResetInputScriptForTests()
{
    State() = ScriptState();
    // The recording is separate state, so it has to be ended as well.
    StopInputRecording();
}
