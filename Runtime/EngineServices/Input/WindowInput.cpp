/*
 * Turns window events into input manager state and matching GUI events. Each Report function
 * checks its input, updates the input manager and queues an event stamped with the modifiers last
 * set by SetInputModifiers. Button reports pass through ReportMouseMove first, and the mask of
 * held buttons decides there whether a movement is a move or a drag. Typed text goes to the GUI
 * queue alone and leaves the key states untouched.
 */
#include "Runtime/EngineServices/Input/WindowInput.h"

#include <cstring>
#include <vector>

#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Core/Strings/UTF8.h"
#include "Runtime/EngineServices/Input/GUIEventManager.h"
#include "Runtime/EngineServices/Input/InputManager.h"
#include "Runtime/EngineServices/Input/KeyCodes.h"
#include "Runtime/EngineServices/Input/TouchInput.h"
#include "Runtime/EngineServices/Screen/ScreenManager.h"

namespace
{
const int kMouseButtons = 7;
// Longer typed text is refused: a window never sends that much in one event.
const size_t kMaxTextBytes = 4096;

struct WindowInputState
{
    bool mousePresent = false;
    int32_t modifiers = 0;
    uint32_t buttonsHeld = 0; // bit b: mouse button b
};

WindowInputState& State()
{
    static WindowInputState s_State;
    return s_State;
}

// GUI events measure y from the top of the screen.
GuiInputEvent MouseEvent(int32_t type, const Vector2f& position)
{
    GuiInputEvent e(0);
    ScreenManager* screen = GetScreenManagerPtr();
    const float height = screen != nullptr ? float(screen->GetHeight()) : 0.0f;
    e.type = type;
    // With a screen height of 1080, a pointer at y 1000 becomes 80. Without a screen manager the
    // height is 0 and y is just negated.
    e.position = Vector2f(position.x, height - position.y);
    e.modifiers = State().modifiers;
    e.pressure = 1.0f;
    e.clickCount = 1;
    return e;
}

// Well-formed UTF-8: no stray or missing continuation bytes, overlong forms, surrogates or code
// points above U+10FFFF.
bool IsValidUtf8(const unsigned char* p, size_t n)
{
    size_t i = 0;
    while (i < n)
    {
        const unsigned char c = p[i];
        size_t length = 0;
        uint32_t cp = 0;
        if (c < 0x80)
        {
            ++i;
            continue;
        }
        // The lead byte sets the length. C0 and C1 could only start overlong forms, bytes from F5
        // up would exceed U+10FFFF, and 80 to BF are stray continuations.
        if (c >= 0xC2 && c <= 0xDF)
            length = 2, cp = c & 0x1F;
        else if (c >= 0xE0 && c <= 0xEF)
            length = 3, cp = c & 0x0F;
        else if (c >= 0xF0 && c <= 0xF4)
            length = 4, cp = c & 0x07;
        else
            return false;
        if (n - i < length)
            return false;
        for (size_t k = 1; k < length; ++k)
        {
            if ((p[i + k] & 0xC0) != 0x80)
                return false;
            // Each continuation byte adds six bits: E2 82 AC starts as 2, becomes 0x82 and ends as
            // 0x20AC.
            cp = (cp << 6) | (p[i + k] & 0x3F);
        }
        // E0 80 80 decodes to 0, which is overlong for three bytes, and ED A0 80 to the surrogate
        // 0xD800; both are refused.
        if ((length == 3 && cp < 0x800) || (length == 4 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += length;
    }
    return true;
}

int FirstHeldButton(uint32_t held)
{
    for (int b = 0; b < kMouseButtons; ++b)
        if ((held >> b) & 1u)
            return b;
    return -1;
}
} // namespace

void SetMousePresent(bool present) { State().mousePresent = present; }
bool IsMousePresent() { return State().mousePresent; }

// The mask keeps the four GuiEventModifier bits, so a caller cannot set the function-key bit that
// ReportKey adds.
void SetInputModifiers(int32_t modifiers) { State().modifiers = modifiers & 15; }
int32_t GetInputModifiers() { return State().modifiers; }

void ReportMouseMove(const Vector2f& position)
{
    WindowInputState& s = State();
    s.mousePresent = true;
    InputManager* input = GetInputManager();
    if (input == nullptr)
        return;
    // The step is measured from the input manager's position, which touches also move. From (10,
    // 10) to (13, 14) it is (3, 4), and the GUI gets (3, -4).
    const Vector2f step = position - input->GetMousePosition();
    if (step.x == 0.0f && step.y == 0.0f)
        return;
    input->SetMouseDelta(input->GetMouseDelta() + step);
    input->SetMousePosition(position);
    const int dragging = FirstHeldButton(s.buttonsHeld);
    GuiInputEvent e = MouseEvent(dragging >= 0 ? GuiInputEvent::kMouseDrag : GuiInputEvent::kMouseMove, position);
    e.delta = Vector2f(step.x, -step.y);
    e.button = dragging >= 0 ? dragging : 0;
    GetGUIEventManager().QueueEvent(e);
}

void ReportMouseButton(int32_t button, bool down, const Vector2f& position, int32_t clickCount)
{
    if (button < 0 || button >= kMouseButtons)
    {
        ErrorStringMsg("ReportMouseButton: mouse button %d is out of range (0 to %d)", button, kMouseButtons - 1);
        return;
    }
    // The move must run before the held mask changes: movement that arrives with a press is then
    // still a plain move, and movement that arrives with a release is still a drag.
    ReportMouseMove(position);
    WindowInputState& s = State();
    const uint32_t bit = 1u << button;
    // A release without its press (the press went to another window) changes nothing.
    if (!down && (s.buttonsHeld & bit) == 0)
        return;
    if (down)
        s.buttonsHeld |= bit;
    else
        s.buttonsHeld &= ~bit;
    // Unlike a move, a button still queues its GUI event when there is no input manager.
    if (InputManager* input = GetInputManager())
        input->SetKeyState(kKeyCodeMouse0 + button, down);
    GuiInputEvent e = MouseEvent(down ? GuiInputEvent::kMouseDown : GuiInputEvent::kMouseUp, position);
    e.button = button;
    e.clickCount = clickCount > 0 ? clickCount : 1;
    GetGUIEventManager().QueueEvent(e);
}

void ReportMouseWheel(const Vector2f& delta)
{
    State().mousePresent = true;
    InputManager* input = GetInputManager();
    if (input == nullptr)
        return;
    input->SetScrollDelta(input->GetScrollDelta() + delta);
    // A wheel report has no position of its own, so the event takes the pointer's current one.
    GuiInputEvent e = MouseEvent(GuiInputEvent::kScrollWheel, input->GetMousePosition());
    // The GUI's wheel delta grows downwards, as its y does.
    e.delta = Vector2f(delta.x, -delta.y);
    GetGUIEventManager().QueueEvent(e);
}

void ReportKey(int32_t keyCode, bool down)
{
    if (keyCode < 0 || keyCode >= kKeyCodeCount)
    {
        ErrorStringMsg("ReportKey: key code %d is out of range (0 to %d)", keyCode, kKeyCodeCount - 1);
        return;
    }
    if (keyCode != 0)
        if (InputManager* input = GetInputManager())
            input->SetKeyState(keyCode, down);
    GuiInputEvent e(0);
    e.type = down ? GuiInputEvent::kKeyDown : GuiInputEvent::kKeyUp;
    // The range check above keeps the code from being cut off in 16 bits.
    e.keyCode = uint16_t(keyCode);
    e.modifiers = State().modifiers;
    // Navigation, editing and function keys carry the function-key bit, as the GUI's key
    // bindings expect; Return types a line break and Tab a tab (which moves keyboard focus).
    if ((keyCode >= 273 && keyCode <= 296) || keyCode == 8 || keyCode == 127)
        e.modifiers |= 64;
    if (down && (keyCode == 13 || keyCode == 271))
        e.character = '\n';
    if (down && keyCode == 9)
        e.character = '\t';
    GetGUIEventManager().QueueEvent(e);
}

void ReportTextInput(const char* utf8)
{
    // Scanning stops one byte past the limit, enough to tell that the text is too long. Null
    // counts as empty text and queues nothing.
    const size_t bytes = utf8 != nullptr ? strnlen(utf8, kMaxTextBytes + 1) : 0;
    if (bytes > kMaxTextBytes)
    {
        ErrorStringMsg("ReportTextInput: text of more than %d bytes refused", int(kMaxTextBytes));
        return;
    }
    // UTF-16 never needs more units than UTF-8 has bytes: one to three bytes give one unit, four
    // bytes give two. The extra element keeps the buffer non-empty.
    std::vector<uint16_t> units(bytes + 1);
    size_t count = 0;
    if (bytes != 0 && (!IsValidUtf8(reinterpret_cast<const unsigned char*>(utf8), bytes) ||
                       !ConvertUTF8toUTF16(utf8, bytes, units.data(), &count)))
    {
        ErrorStringMsg("ReportTextInput: the text is not valid UTF-8");
        return;
    }
    // A code point above U+FFFF arrives as two events, one for each surrogate, so the receiver has
    // to join them.
    for (size_t i = 0; i < count; ++i)
    {
        GuiInputEvent e(0);
        e.type = GuiInputEvent::kKeyDown;
        e.character = units[i];
        e.modifiers = State().modifiers;
        GetGUIEventManager().QueueEvent(e);
    }
}

// Key states already written to the input manager are not undone here.
void ResetWindowInputForTests() { State() = WindowInputState(); }
