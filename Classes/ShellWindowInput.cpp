#include "Classes/ShellWindowInput.h"

#include <SDL2/SDL.h>

#include <cstring>
#include <deque>

#include "Classes/UI/Keyboard.h"
#include "Classes/Zavel/InputScript.h"
#include "Platform/UIKit/Keyboard.h"
#include "Platform/UIKit/UIApplication.h"
#include "Platform/UIKit/UIViews.h"
#include "Runtime/EngineServices/Input/InputManager.h"
#include "Runtime/EngineServices/Input/KeyCodes.h"
#include "Runtime/EngineServices/Input/TouchInput.h"
#include "Runtime/EngineServices/Input/WindowInput.h"
#include "Runtime/EngineServices/Screen/ScreenManager.h"

namespace
{
// Finger identities of the engine view; 1 is the old mouse-as-finger identity.
constexpr int64_t kFirstFingerIdentity = 2;

struct KeyPair
{
    int32_t sdl;
    int code;
};

// Keys whose SDL symbol is not their character.
const KeyPair kKeys[] = {
    {SDLK_CLEAR, 12}, {SDLK_PAUSE, 19},
    {SDLK_KP_0, 256}, {SDLK_KP_1, 257}, {SDLK_KP_2, 258}, {SDLK_KP_3, 259}, {SDLK_KP_4, 260},
    {SDLK_KP_5, 261}, {SDLK_KP_6, 262}, {SDLK_KP_7, 263}, {SDLK_KP_8, 264}, {SDLK_KP_9, 265},
    {SDLK_KP_PERIOD, 266}, {SDLK_KP_DIVIDE, 267}, {SDLK_KP_MULTIPLY, 268}, {SDLK_KP_MINUS, 269},
    {SDLK_KP_PLUS, 270}, {SDLK_KP_ENTER, 271}, {SDLK_KP_EQUALS, 272},
    {SDLK_UP, 273}, {SDLK_DOWN, 274}, {SDLK_RIGHT, 275}, {SDLK_LEFT, 276}, {SDLK_INSERT, 277},
    {SDLK_HOME, 278}, {SDLK_END, 279}, {SDLK_PAGEUP, 280}, {SDLK_PAGEDOWN, 281},
    {SDLK_F1, 282}, {SDLK_F2, 283}, {SDLK_F3, 284}, {SDLK_F4, 285}, {SDLK_F5, 286}, {SDLK_F6, 287},
    {SDLK_F7, 288}, {SDLK_F8, 289}, {SDLK_F9, 290}, {SDLK_F10, 291}, {SDLK_F11, 292}, {SDLK_F12, 293},
    {SDLK_F13, 294}, {SDLK_F14, 295}, {SDLK_F15, 296},
    {SDLK_NUMLOCKCLEAR, 300}, {SDLK_CAPSLOCK, 301}, {SDLK_SCROLLLOCK, 302},
    {SDLK_RSHIFT, 303}, {SDLK_LSHIFT, 304}, {SDLK_RCTRL, 305}, {SDLK_LCTRL, 306}, {SDLK_RALT, 307},
    {SDLK_LALT, 308}, {SDLK_RGUI, 309}, {SDLK_LGUI, 310}, {SDLK_MODE, 313}, {SDLK_HELP, 315},
    {SDLK_PRINTSCREEN, 316}, {SDLK_SYSREQ, 317}, {SDLK_MENU, 319}, {SDLK_POWER, 320}, {SDLK_UNDO, 322},
};

// The ASCII keys share their code with SDL: those that have a name in the engine's table.
bool IsSharedAsciiKey(int32_t key)
{
    return key == 8 || key == 9 || key == 13 || key == 27 || key == 127 ||
           ((key >= 32 && key <= 126) && !(key >= 65 && key <= 90) && !KeyCodeToString(key).empty());
}

// Window points (origin top left) as screen pixels (origin bottom left), through the engine view.
Vector2f WindowPointToScreen(float x, float y)
{
    if (const TouchView* view = GetTouchEngineView())
        return TouchPointToScreen(Vector2f(x, y) - view->origin, *view);
    ScreenManager* screen = GetScreenManagerPtr();
    return Vector2f(x, (screen != nullptr ? float(screen->GetHeight()) : 0.0f) - y);
}

int MouseButton(uint8_t sdlButton)
{
    switch (sdlButton)
    {
    case SDL_BUTTON_LEFT: return 0;
    case SDL_BUTTON_RIGHT: return 1;
    case SDL_BUTTON_MIDDLE: return 2;
    case SDL_BUTTON_X1: return 3;
    case SDL_BUTTON_X2: return 4;
    default: return -1;
    }
}

// Fingers are normalised to their window; without one (a replayed script) to the engine view.
void FingerPoint(const SDL_TouchFingerEvent& f, double& x, double& y)
{
    double w = 0.0, h = 0.0, ox = 0.0, oy = 0.0;
    int ww = 0, wh = 0;
    if (SDL_WasInit(SDL_INIT_VIDEO) != 0)
        if (SDL_Window* window = SDL_GetWindowFromID(f.windowID))
            SDL_GetWindowSize(window, &ww, &wh);
    if (ww > 0 && wh > 0)
    {
        w = ww;
        h = wh;
    }
    else if (const TouchView* view = GetTouchEngineView())
    {
        w = view->size.x;
        h = view->size.y;
        ox = view->origin.x;
        oy = view->origin.y;
    }
    x = ox + f.x * w;
    y = oy + f.y * h;
}

bool DeliverFinger(const SDL_TouchFingerEvent& f, int phase)
{
    AppEvent e;
    e.type = kAppEventTouch;
    e.touchPhase = phase;
    e.touchIdentity = kFirstFingerIdentity + (int64_t)f.fingerId;
    FingerPoint(f, e.x, e.y);
    if (UIApplication::Shared().touchSink)
        UIApplication::Shared().touchSink(e);
    return true;
}

// =====================================================================================
// [SECTION] Recording
// =====================================================================================
// The event as an input script has it, for a recording; false for what a script does not hold
// (mouse events made from touches, keys without a name); a finger's window identity in `windowFinger`.
bool ScriptEventOf(const SDL_Event& e, InputScriptEvent& out, int64_t& windowFinger)
{
    switch (e.type)
    {
    case SDL_MOUSEMOTION:
        if (e.motion.which == SDL_TOUCH_MOUSEID)
            return false;
        out.kind = InputScriptEvent::kMouseMove;
        out.x = e.motion.x;
        out.y = e.motion.y;
        return true;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        if (e.button.which == SDL_TOUCH_MOUSEID || MouseButton(e.button.button) < 0)
            return false;
        out.kind = e.type == SDL_MOUSEBUTTONDOWN ? InputScriptEvent::kMouseDown : InputScriptEvent::kMouseUp;
        out.button = MouseButton(e.button.button);
        out.clicks = e.button.clicks > 0 ? e.button.clicks : 1;
        out.x = e.button.x;
        out.y = e.button.y;
        return true;
    case SDL_MOUSEWHEEL:
    {
        if (e.wheel.which == SDL_TOUCH_MOUSEID)
            return false;
        const int sign = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1 : 1;
        out.kind = InputScriptEvent::kWheel;
        out.x = sign * e.wheel.x;
        out.y = sign * e.wheel.y;
        return out.x != 0 || out.y != 0;
    }
    case SDL_FINGERDOWN:
    case SDL_FINGERMOTION:
    case SDL_FINGERUP:
        out.kind = e.type == SDL_FINGERDOWN ? InputScriptEvent::kTouchBegin : e.type == SDL_FINGERUP ? InputScriptEvent::kTouchEnd : InputScriptEvent::kTouchMove;
        windowFinger = (int64_t)e.tfinger.fingerId;
        FingerPoint(e.tfinger, out.x, out.y);
        return true;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        out.kind = e.type == SDL_KEYDOWN ? InputScriptEvent::kKeyDown : InputScriptEvent::kKeyUp;
        out.keyCode = SdlKeyToKeyCode(e.key.keysym.sym);
        out.modifiers = SdlModifiersToGui(e.key.keysym.mod);
        return out.keyCode != 0 && !KeyCodeToString(out.keyCode).empty();
    case SDL_TEXTINPUT:
        out.kind = InputScriptEvent::kText;
        out.text.assign(e.text.text, strnlen(e.text.text, sizeof(e.text.text)));
        return true;
    default:
        // Text being composed is not recorded: the text it ends in is.
        return false;
    }
}

bool HandleEventThunk(const void* event) { return HandleWindowInputEvent(*static_cast<const SDL_Event*>(event)); }

// =====================================================================================
// [SECTION] One press and one release a frame
// =====================================================================================
// A frame holds at most one press and one release of a button, the press first: the input
// manager keeps a frame's edges as flags, so a second click in one frame, or a release and a new
// press, would merge into one tap or swap their order. Such a mouse event waits for the next
// frame, and every mouse event after it waits behind it, in order.
// A drag needs frames of its own too: the UI takes a frame's press at the frame's last pointer
// position and handles a release before the frame's motion, so a quick drag made in one slow
// frame (press, moves, release) reached it as a tap where the drag ended. A move after a press
// that is still held waits for the next frame, and so does a release after a frame's moves. The
// moves that waited behind a press come in two frames, the first half and then the rest: a
// scroll view begins its drag where the pointer is in the frame that passes the drag threshold,
// so moves that all came in that frame would move nothing.
std::deque<SDL_Event>& DeferredMouseEvents()
{
    static std::deque<SDL_Event> s_Deferred;
    return s_Deferred;
}

// Set when a move waited behind its press: the next frame takes half of the moves waiting.
bool s_MovesWaitBehindAPress = false;

bool IsMouseEvent(const SDL_Event& e)
{
    return e.type == SDL_MOUSEMOTION || e.type == SDL_MOUSEBUTTONDOWN || e.type == SDL_MOUSEBUTTONUP || e.type == SDL_MOUSEWHEEL;
}

constexpr int kMouseButtonCount = 5;

bool NeedsAFrameOfItsOwn(const SDL_Event& e)
{
    InputManager* input = GetInputManager();
    if (input == nullptr)
        return false;
    if (e.type == SDL_MOUSEMOTION)
    {
        if (e.motion.which == SDL_TOUCH_MOUSEID)
            return false;
        for (int b = 0; b < kMouseButtonCount; ++b)
            if (input->GetKeyDown(kKeyCodeMouse0 + b) && !input->GetKeyUp(kKeyCodeMouse0 + b))
            {
                s_MovesWaitBehindAPress = true;
                return true;
            }
        return false;
    }
    if ((e.type != SDL_MOUSEBUTTONDOWN && e.type != SDL_MOUSEBUTTONUP) || e.button.which == SDL_TOUCH_MOUSEID)
        return false;
    const int button = MouseButton(e.button.button);
    if (button < 0)
        return false;
    const int code = kKeyCodeMouse0 + button;
    if (e.type == SDL_MOUSEBUTTONDOWN)
        return input->GetKeyDown(code) || input->GetKeyUp(code);
    // Held since an earlier frame, every move of this frame was a drag.
    const bool dragged = input->GetKey(code) && !input->GetKeyDown(code) && input->GetMouseDelta() != Vector2f();
    return input->GetKeyUp(code) || dragged;
}

bool ApplyWindowInputEvent(const SDL_Event& e);
} // namespace

int SdlKeyToKeyCode(int32_t sdlKey)
{
    if (IsSharedAsciiKey(sdlKey))
        return sdlKey;
    for (const KeyPair& k : kKeys)
        if (k.sdl == sdlKey)
            return k.code;
    return 0;
}

int32_t KeyCodeToSdlKey(int keyCode)
{
    if (IsSharedAsciiKey(keyCode))
        return keyCode;
    for (const KeyPair& k : kKeys)
        if (k.code == keyCode)
            return k.sdl;
    return 0;
}

int32_t SdlModifiersToGui(uint32_t mod)
{
    int32_t gui = 0;
    if (mod & KMOD_SHIFT)
        gui |= kGuiModifierShift;
    if (mod & KMOD_CTRL)
        gui |= kGuiModifierControl;
    if (mod & KMOD_ALT)
        gui |= kGuiModifierAlt;
    if (mod & KMOD_GUI)
        gui |= kGuiModifierCommand;
    return gui;
}

bool HandleWindowInputEvent(const SDL_Event& e)
{
    if (IsInputRecording())
    {
        InputScriptEvent recorded;
        int64_t windowFinger = 0;
        if (ScriptEventOf(e, recorded, windowFinger))
            RecordWindowInputEvent(recorded, windowFinger);
    }
    if (IsMouseEvent(e) && (!DeferredMouseEvents().empty() || NeedsAFrameOfItsOwn(e)))
    {
        DeferredMouseEvents().push_back(e);
        return true;
    }
    return ApplyWindowInputEvent(e);
}

void ApplyDeferredWindowInput()
{
    std::deque<SDL_Event>& deferred = DeferredMouseEvents();
    if (deferred.empty() || NeedsAFrameOfItsOwn(deferred.front()))
        return; // (the frame that deferred it)
    if (s_MovesWaitBehindAPress && deferred.front().type == SDL_MOUSEMOTION)
    {
        s_MovesWaitBehindAPress = false;
        size_t moves = 0;
        while (moves < deferred.size() && deferred[moves].type == SDL_MOUSEMOTION)
            ++moves;
        for (size_t taken = 0; taken < (moves + 1) / 2; ++taken)
        {
            const SDL_Event e = deferred.front();
            deferred.pop_front();
            ApplyWindowInputEvent(e);
        }
        return;
    }
    s_MovesWaitBehindAPress = false;
    while (!deferred.empty() && !NeedsAFrameOfItsOwn(deferred.front()))
    {
        const SDL_Event e = deferred.front();
        deferred.pop_front();
        ApplyWindowInputEvent(e);
    }
}

void ClearDeferredWindowInput()
{
    DeferredMouseEvents().clear();
    s_MovesWaitBehindAPress = false;
}

namespace
{
bool ApplyWindowInputEvent(const SDL_Event& e)
{
    switch (e.type)
    {
    // SDL's own mouse events made from real touches are left out: the finger events carry them.
    case SDL_MOUSEMOTION:
        if (e.motion.which == SDL_TOUCH_MOUSEID || HandleKeyboardWindowEvent(e))
            return true;
        ReportMouseMove(WindowPointToScreen((float)e.motion.x, (float)e.motion.y));
        return true;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
    {
        if (e.button.which == SDL_TOUCH_MOUSEID || HandleKeyboardWindowEvent(e))
            return true;
        const int button = MouseButton(e.button.button);
        if (button >= 0)
            ReportMouseButton(button, e.type == SDL_MOUSEBUTTONDOWN, WindowPointToScreen((float)e.button.x, (float)e.button.y),
                              e.button.clicks);
        return true;
    }
    case SDL_MOUSEWHEEL:
    {
        if (e.wheel.which == SDL_TOUCH_MOUSEID)
            return true;
        const float sign = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1.0f : 1.0f;
        ReportMouseWheel(Vector2f(sign * (float)e.wheel.x, sign * (float)e.wheel.y));
        return true;
    }
    case SDL_FINGERDOWN: return HandleKeyboardWindowEvent(e) || DeliverFinger(e.tfinger, UITouch::kBegan);
    case SDL_FINGERMOTION: return DeliverFinger(e.tfinger, UITouch::kMoved);
    case SDL_FINGERUP: return DeliverFinger(e.tfinger, UITouch::kEnded);
    // While the on-screen keyboard takes the keys, presses and text are its own, as on the phone:
    // they make no GUI events, or a field beside the keyboard would act on them too (Return ending
    // the edit before the field took the typed text). The key states still see every key.
    case SDL_KEYDOWN:
    case SDL_KEYUP:
    {
        SetInputModifiers(SdlModifiersToGui(e.key.keysym.mod));
        const int32_t code = SdlKeyToKeyCode(e.key.keysym.sym);
        if (e.type == SDL_KEYDOWN && KeyboardTakesKeys())
        {
            if (InputManager* input = GetInputManager(); input != nullptr && code > 0 && code < kKeyCodeCount)
                input->SetKeyState(code, true);
        }
        else // a held key's repeats are further GUI presses; its key state stays held without a new edge
            ReportKey(code, e.type == SDL_KEYDOWN);
        HandleKeyboardWindowEvent(e);
        return true;
    }
    case SDL_TEXTINPUT:
        if (!KeyboardTakesKeys())
            ReportTextInput(e.text.text);
        HandleKeyboardWindowEvent(e);
        return true;
    case SDL_TEXTEDITING: return HandleKeyboardWindowEvent(e);
    default:
        return false;
    }
}
} // namespace

void InstallWindowInputHandler()
{
    SetWindowInputHandler(&HandleEventThunk);
    // A desktop window comes with a mouse.
    SetMousePresent(true);
}
