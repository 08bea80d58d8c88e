/*
 * Makes up random mouse, touch, wheel, key and text gestures from a seed and plays them into the
 * window input. FeedInputMonkey asks for the events due at a frame; when the queue is empty and
 * the pause has passed, Start draws one gesture and queues all its events at once, stamped with
 * this frame and later ones. The following calls just drain that queue through
 * ReplayInputScriptEvent. The draws share one random state, so adding, dropping or reordering a
 * draw changes everything after it for a given seed.
 */
#include "Classes/Zavel/InputMonkey.h"

#include <algorithm>
#include <memory>
#include <string>

#include "Runtime/EngineServices/Input/KeyCodes.h"
#include "Runtime/EngineServices/Screen/ScreenManager.h"

namespace
{
// Keys the monkey presses, by the input manager's names: letters and digits, editing and
// movement keys, the developer overlays' keys (back quote, F2, F3) and the escape key.
const char* const kKeys[] = {"a",         "e",     "q",  "s",     "w",     "x",    "z",    "0",    "1",  "5",   "9",
                             "space",     "return", "backspace", "tab", "escape", "delete", "up", "down", "left", "right",
                             "home",      "end",   "page up", "page down", "`",  "f1",   "f2",   "f3",  "left shift", "[+]"};
// Typed text: plain letters, punctuation and characters of two, three and four bytes.
const char* const kTexts[] = {"a", "Cab", "7", " ", "Main St.", "\xC3\xA9", "\xC3\x9F", "\xE6\x97\xA5", "\xF0\x9F\x9A\x95", "?!", "'\"<>&", "0123456789"};

// The values index kWeights, so a new gesture needs its weight at the same position, and the
// weights must still add up to 100, the range Start draws from.
enum Gesture
{
    kTap,
    kDoubleClick,
    kOtherButton,
    kMouseDrag,
    kTouchTap,
    kTouchDrag,
    kPinch,
    kWheel,
    kKey,
    kShiftClick,
    kText,
};
// Weights of the gestures, in that order.
const int kWeights[] = {26, 6, 3, 10, 16, 12, 5, 5, 10, 3, 4};

struct MonkeyState
{
    // Null while the run has no monkey; feeding then does nothing.
    std::unique_ptr<InputMonkey> monkey;
};

MonkeyState& State()
{
    // Made on the first call and never deleted, so it stays usable while other statics are being
    // destroyed.
    static MonkeyState* s_State = new MonkeyState();
    return *s_State;
}
} // namespace

// The seed is widened to 64 bits before the shift, so its top bit is kept and two different seeds
// never give the same starting state.
InputMonkey::InputMonkey(uint32_t seed) : m_State(0x9E3779B97F4A7C15ull ^ (uint64_t(seed) << 1)) {}

uint64_t InputMonkey::Next()
{
    // splitmix64: the same numbers on every machine and library.
    uint64_t z = (m_State += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// With n of 1 or less no number is drawn and the state stays put, so a one-pixel screen consumes
// fewer draws than a larger one.
int InputMonkey::Below(int n) { return n <= 1 ? 0 : int(Next() % uint64_t(n)); }

// upper_bound puts an event after those already queued for its frame. That keeps the move before
// the press in a click, and lets the second finger of a pinch, added after the whole path of the
// first, interleave with it frame by frame.
void InputMonkey::Add(InputScriptEvent e)
{
    // Gestures never overlap, so events come in frame order; keep it so whatever a gesture adds.
    auto at = std::upper_bound(m_Pending.begin(), m_Pending.end(), e.frame, [](int64_t f, const InputScriptEvent& p) { return f < p.frame; });
    m_Pending.insert(at, std::move(e));
}

void InputMonkey::Start(int64_t frame, int width, int height)
{
    // Without a screen the size comes in as 0; at least 1 keeps the sizes usable and puts most
    // points at 0, 0.
    width = std::max(width, 1);
    height = std::max(height, 1);
    // Now and then a point just off the screen's edge.
    auto point = [&](double& x, double& y) {
        // About one point in 33 is drawn from a range 10 pixels wider on each side: for a width of
        // 100, x runs from -10 to 109, so such a point may still land inside.
        const bool off = Below(33) == 0;
        x = off ? Below(width + 20) - 10 : Below(width);
        y = off ? Below(height + 20) - 10 : Below(height);
    };
    auto event = [](int64_t f, InputScriptEvent::Kind kind, double x = 0, double y = 0) {
        InputScriptEvent e;
        e.frame = f;
        e.kind = kind;
        e.x = x;
        e.y = y;
        return e;
    };
    // Moves in a straight line, one event a frame, starting the frame after `from`. The starting
    // point is left out because the caller has already sent it: 10 to 40 in 3 steps gives 20, 30,
    // 40.
    auto path = [&](int64_t from, int steps, double x0, double y0, double x1, double y1, InputScriptEvent::Kind kind, int finger) {
        for (int i = 1; i <= steps; ++i)
        {
            InputScriptEvent e = event(from + i, kind, x0 + (x1 - x0) * i / steps, y0 + (y1 - y0) * i / steps);
            e.finger = finger;
            Add(e);
        }
    };

    // Walks the weights until the pick falls inside one. A pick of 40 loses 26, 6 and 3, leaving
    // 5, which is below 10: a mouse drag. Since the weights total 100, the walk ends inside the
    // table.
    int pick = Below(100);
    int gesture = 0;
    while (pick >= kWeights[gesture])
        pick -= kWeights[gesture++];
    double x = 0, y = 0, x1 = 0, y1 = 0;
    point(x, y);
    int64_t end = frame;
    switch (Gesture(gesture))
    {
    case kTap:
    case kDoubleClick:
    case kOtherButton:
    case kShiftClick:
    {
        // Buttons 1 to 4 are the ones other than left, numbered as in the input script.
        const int button = gesture == kOtherButton ? 1 + Below(4) : 0;
        const int presses = gesture == kDoubleClick ? 2 : 1;
        Add(event(frame, InputScriptEvent::kMouseMove, x, y));
        int64_t f = frame;
        if (gesture == kShiftClick)
        {
            InputScriptEvent key = event(f, InputScriptEvent::kKeyDown);
            key.keyCode = StringToKeyCode("left shift");
            key.modifiers = 1;
            Add(key);
        }
        // f runs through the presses: each is held 1 to 6 frames, with 1 to 4 frames after it. A
        // double-click from frame 100 could go down at 100, up at 103, down at 105 and up at 106,
        // with click counts 1 and 2.
        for (int p = 1; p <= presses; ++p)
        {
            InputScriptEvent down = event(f, InputScriptEvent::kMouseDown, x, y);
            down.button = button;
            down.clicks = p;
            InputScriptEvent up = down;
            up.kind = InputScriptEvent::kMouseUp;
            f += 1 + Below(6);
            up.frame = f;
            Add(down);
            Add(up);
            f += 1 + Below(4);
        }
        if (gesture == kShiftClick)
        {
            // f is already past the last mouse release, so shift is still held during the whole
            // click.
            InputScriptEvent key = event(f, InputScriptEvent::kKeyUp);
            key.keyCode = StringToKeyCode("left shift");
            Add(key);
        }
        end = f;
        break;
    }
    case kMouseDrag:
    {
        point(x1, y1);
        const int steps = 3 + Below(40);
        Add(event(frame, InputScriptEvent::kMouseMove, x, y));
        Add(event(frame, InputScriptEvent::kMouseDown, x, y));
        path(frame, steps, x, y, x1, y1, InputScriptEvent::kMouseMove, 0);
        // The last move falls on frame + steps, so the button comes up one frame later, at the
        // spot where the drag ended.
        end = frame + steps + 1;
        Add(event(end, InputScriptEvent::kMouseUp, x1, y1));
        break;
    }
    case kTouchTap:
    case kTouchDrag:
    {
        InputScriptEvent begin = event(frame, InputScriptEvent::kTouchBegin, x, y);
        begin.finger = Below(3);
        Add(begin);
        int steps = 0;
        x1 = x;
        y1 = y;
        if (gesture == kTouchDrag)
        {
            point(x1, y1);
            // A flick crosses in a few frames, a drag takes its time.
            steps = Below(2) == 0 ? 2 + Below(4) : 6 + Below(50);
            path(frame, steps, x, y, x1, y1, InputScriptEvent::kTouchMove, begin.finger);
        }
        // A tap has no steps and lifts 1 to 6 frames after it began; a drag waits as long after
        // its last move.
        end = frame + steps + 1 + Below(6);
        InputScriptEvent e = event(end, InputScriptEvent::kTouchEnd, x1, y1);
        e.finger = begin.finger;
        Add(e);
        break;
    }
    case kPinch:
    {
        // Two fingers about a centre, moving apart or together.
        const double spread0 = 10 + Below(std::max(width, height) / 3 + 1), spread1 = 10 + Below(std::max(width, height) / 3 + 1);
        const int steps = 5 + Below(30);
        for (int finger = 0; finger < 2; ++finger)
        {
            // The fingers sit left and right of the centre on one horizontal line, each at a
            // distance of 10 pixels up to 10 plus a third of the longer side.
            const double sign = finger == 0 ? -1.0 : 1.0;
            InputScriptEvent begin = event(frame, InputScriptEvent::kTouchBegin, x + sign * spread0, y);
            begin.finger = finger;
            Add(begin);
            path(frame, steps, x + sign * spread0, y, x + sign * spread1, y, InputScriptEvent::kTouchMove, finger);
            InputScriptEvent e = event(frame + steps + 1, InputScriptEvent::kTouchEnd, x + sign * spread1, y);
            e.finger = finger;
            Add(e);
        }
        end = frame + steps + 1;
        break;
    }
    case kWheel:
    {
        // Wheel events carry steps in x and y, not a position, so the pointer is moved first.
        InputScriptEvent e = event(frame, InputScriptEvent::kMouseMove, x, y);
        Add(e);
        const int turns = 1 + Below(4);
        for (int i = 0; i < turns; ++i)
        {
            InputScriptEvent w = event(frame + i, InputScriptEvent::kWheel, 0, Below(7) - 3);
            if (Below(5) == 0)
                w.x = Below(5) - 2;
            // A turn of zero both ways would do nothing, so it becomes one step.
            if (w.x == 0 && w.y == 0)
                w.y = 1;
            Add(w);
        }
        end = frame + turns;
        break;
    }
    case kKey:
    {
        InputScriptEvent down = event(frame, InputScriptEvent::kKeyDown);
        down.keyCode = StringToKeyCode(kKeys[Below(int(sizeof(kKeys) / sizeof(kKeys[0])))]);
        if (Below(5) == 0)
            down.modifiers = 1 + Below(15);
        // The release copies the press, so it names the same key and modifiers.
        InputScriptEvent up = down;
        up.kind = InputScriptEvent::kKeyUp;
        // Mostly a press, sometimes a key held for a second or two.
        end = frame + (Below(8) == 0 ? 30 + Below(90) : 1 + Below(8));
        up.frame = end;
        Add(down);
        Add(up);
        break;
    }
    case kText:
    {
        InputScriptEvent e = event(frame, InputScriptEvent::kText);
        const int pieces = 1 + Below(3);
        for (int i = 0; i < pieces; ++i)
            e.text += kTexts[Below(int(sizeof(kTexts) / sizeof(kTexts[0])))];
        Add(e);
        break;
    }
    }
    // A pause before the next: mostly short, now and then a few seconds to let the game move.
    m_NextGesture = end + 1 + (Below(10) == 0 ? 60 + Below(240) : Below(30));
}

void InputMonkey::EventsFor(int64_t frame, int width, int height, std::vector<InputScriptEvent>& out)
{
    // A new gesture starts only once the last one is fully delivered, and its first events go out
    // in this same call. Events from frames that were skipped come out together, in order.
    if (m_Pending.empty() && frame >= m_NextGesture)
        Start(frame, width, height);
    while (!m_Pending.empty() && m_Pending.front().frame <= frame)
    {
        out.push_back(std::move(m_Pending.front()));
        m_Pending.pop_front();
    }
}

// Replaces any earlier monkey together with its queue, so the new run depends on this seed alone.
void SetShellInputMonkey(uint32_t seed) { State().monkey.reset(new InputMonkey(seed)); }

void FeedInputMonkey(int64_t frame)
{
    InputMonkey* monkey = State().monkey.get();
    if (monkey == nullptr)
        return;
    ScreenManager* screen = GetScreenManagerPtr();
    std::vector<InputScriptEvent> events;
    monkey->EventsFor(frame, screen != nullptr ? screen->GetWidth() : 0, screen != nullptr ? screen->GetHeight() : 0, events);
    for (const InputScriptEvent& e : events)
        ReplayInputScriptEvent(e);
}

void ResetInputMonkeyForTests() { State().monkey.reset(); }
