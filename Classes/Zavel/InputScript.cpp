#include "Classes/Zavel/InputScript.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>

#include "Classes/ShellWindowInput.h"
#include "Runtime/EngineServices/Input/KeyCodes.h"
#include "Runtime/EngineServices/Input/TouchInput.h"
#include "Runtime/EngineServices/Screen/ScreenManager.h"

namespace
{
using Json = nlohmann::json;

const size_t kMaxFileBytes = 16u << 20;
const size_t kMaxEvents = 1000000;
const size_t kMaxTextBytes = 1024;
const int64_t kMaxFrame = 1000000000;
const double kMaxCoordinate = 1e6;
const int kMaxFinger = 99;
const int kMaxWheelSteps = 1000;

struct KindName
{
    const char* name;
    InputScriptEvent::Kind kind;
};
const KindName kKinds[] = {
    {"mouseMove", InputScriptEvent::kMouseMove}, {"mouseDown", InputScriptEvent::kMouseDown},
    {"mouseUp", InputScriptEvent::kMouseUp},     {"wheel", InputScriptEvent::kWheel},
    {"touchBegin", InputScriptEvent::kTouchBegin}, {"touchMove", InputScriptEvent::kTouchMove},
    {"touchEnd", InputScriptEvent::kTouchEnd},   {"keyDown", InputScriptEvent::kKeyDown},
    {"keyUp", InputScriptEvent::kKeyUp},         {"text", InputScriptEvent::kText},
};

struct Reader
{
    const Json& object;
    std::string& error;
    std::string where;

    bool Fail(const std::string& what)
    {
        error = where + ": " + what;
        return false;
    }
    bool Integer(const char* key, int64_t low, int64_t high, int64_t& out)
    {
        auto it = object.find(key);
        if (it == object.end() || !it->is_number_integer())
            return Fail(std::string("\"") + key + "\" must be a whole number");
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

bool ReadEvent(const Json& j, size_t index, InputScriptEvent& e, std::string& error)
{
    Reader r{j, error, "event " + std::to_string(index)};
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
    r.where += " (" + type + ")";
    if (!r.Integer("frame", 0, kMaxFrame, e.frame))
        return false;

    std::vector<const char*> allowed{"type", "frame"};
    switch (e.kind)
    {
    case InputScriptEvent::kMouseDown:
    case InputScriptEvent::kMouseUp:
    {
        allowed.push_back("button");
        std::string button = "left";
        if (j.contains("button") && !r.String("button", button))
            return false;
        if (button == "left")
            e.button = 0;
        else if (button == "right")
            e.button = 1;
        else if (button == "middle")
            e.button = 2;
        else
            return r.Fail("unknown button \"" + button + "\" (left, right or middle)");
    }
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
        if (!r.Number("x", e.x) || !r.Number("y", e.y) || !r.Integer("finger", 0, kMaxFinger, finger))
            return false;
        e.finger = int(finger);
        break;
    }
    case InputScriptEvent::kWheel:
    {
        allowed.insert(allowed.end(), {"dx", "dy"});
        int64_t dx = 0, dy = 0;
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
                e.modifiers |= bit;
            }
        }
        break;
    }
    case InputScriptEvent::kText:
        allowed.push_back("text");
        if (!r.String("text", e.text))
            return false;
        if (e.text.empty() || e.text.size() > kMaxTextBytes || e.text.find('\0') != std::string::npos)
            return r.Fail("\"text\" must hold 1 to " + std::to_string(kMaxTextBytes) + " bytes and no NUL");
        break;
    }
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
    x = px;
    y = py;
    const TouchView* view = GetTouchEngineView();
    ScreenManager* screen = GetScreenManagerPtr();
    if (view == nullptr || screen == nullptr || screen->GetWidth() <= 0 || screen->GetHeight() <= 0)
        return;
    x = view->origin.x + px * view->size.x / screen->GetWidth();
    y = view->origin.y + py * view->size.y / screen->GetHeight();
}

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
    size_t next = 0;
};

ScriptState& State()
{
    static ScriptState* s_State = new ScriptState();
    return *s_State;
}
} // namespace

bool ParseInputScript(const std::string& text, InputScript& out, std::string& error)
{
    out.events.clear();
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
    if (events->size() > kMaxEvents)
    {
        error = "more than " + std::to_string(kMaxEvents) + " events";
        return false;
    }
    InputScript script;
    script.events.reserve(events->size());
    for (size_t i = 0; i < events->size(); ++i)
    {
        InputScriptEvent e;
        if (!ReadEvent((*events)[i], i, e, error))
            return false;
        if (!script.events.empty() && e.frame < script.events.back().frame)
        {
            error = "event " + std::to_string(i) + ": frame " + std::to_string(e.frame) + " comes before frame " +
                    std::to_string(script.events.back().frame) + " of the event before it";
            return false;
        }
        script.events.push_back(std::move(e));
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

void ReplayInputScriptEvent(const InputScriptEvent& s)
{
    SDL_Event e;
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
        e.button.button = s.button == 1 ? SDL_BUTTON_RIGHT : s.button == 2 ? SDL_BUTTON_MIDDLE : SDL_BUTTON_LEFT;
        e.button.state = s.kind == InputScriptEvent::kMouseDown ? SDL_PRESSED : SDL_RELEASED;
        e.button.clicks = 1;
        e.button.x = (Sint32)std::lround(x);
        e.button.y = (Sint32)std::lround(y);
        break;
    case InputScriptEvent::kWheel:
        e.type = SDL_MOUSEWHEEL;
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
            size_t end = at;
            while (end < s.text.size() && end - at + SequenceLength((unsigned char)s.text[end]) <= room)
                end += SequenceLength((unsigned char)s.text[end]);
            end = std::min(end, s.text.size());
            std::memset(e.text.text, 0, sizeof(e.text.text));
            std::memcpy(e.text.text, s.text.data() + at, end - at);
            HandleWindowInputEvent(e);
            at = end;
        }
        return;
    }
    }
    HandleWindowInputEvent(e);
}

void SetShellInputScript(const InputScript& script)
{
    State().script = script;
    State().next = 0;
}

void FeedInputScript(int64_t frame)
{
    ScriptState& s = State();
    while (s.next < s.script.events.size() && s.script.events[s.next].frame <= frame)
        ReplayInputScriptEvent(s.script.events[s.next++]);
}

void ResetInputScriptForTests() { State() = ScriptState(); }
