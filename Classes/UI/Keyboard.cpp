#include "Classes/UI/Keyboard.h"

#include <SDL2/SDL.h>

#include <string>

#include "Classes/Zavel/AdOverlay.h"
#include "Classes/Zavel/MoviePlayback.h"
#include "Platform/UIKit/Keyboard.h"
#include "Platform/UIKit/UIViews.h"
#include "Runtime/Core/Utilities/Clipboard.h"
#include "Runtime/EngineServices/Input/InputManager.h"
#include "Runtime/EngineServices/Input/TouchInput.h"

namespace
{
// Text input also brings up the platform's input-method window, so it runs only while the
// system keyboard is up, and only where a window (the video subsystem) exists. The key and text
// events themselves come through the shell's window input (ShellWindowInput.h).
void OnSystemKeyboard(bool shown)
{
    // The keyboard lays itself out across the engine view as it is turned now.
    if (const TouchView* view = GetTouchEngineView(); shown && view != nullptr && view->size.x > 0 && view->size.y > 0)
        KeyboardTurnHostView(view->size.x > view->size.y);
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0)
        return;
    if (shown)
        SDL_StartTextInput();
    else
        SDL_StopTextInput();
}

// The system clipboard of the window, once SDL's video runs; before that the engine keeps the
// text itself.
bool GetWindowClipboard(std::string& out)
{
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0)
        return false;
    char* text = SDL_GetClipboardText();
    if (text == nullptr)
        return false;
    out = text;
    SDL_free(text);
    return true;
}
// A press at window points, as the keyboard's engine-view points.
bool PressAtWindowPoint(double x, double y)
{
    double width = 0, height = 0;
    KeyboardGetHostView(width, height);
    if (const TouchView* view = GetTouchEngineView(); view != nullptr && view->size.x > 0 && view->size.y > 0)
    {
        x = (x - view->origin.x) * width / view->size.x;
        y = (y - view->origin.y) * height / view->size.y;
    }
    return KeyboardPressAt(x, y);
}

// A window point as the fraction of the engine view across and down.
void WindowPointToViewFraction(double x, double y, double& u, double& v)
{
    u = v = 0;
    if (const TouchView* view = GetTouchEngineView(); view != nullptr && view->size.x > 0 && view->size.y > 0)
    {
        u = (x - view->origin.x) / view->size.x;
        v = (y - view->origin.y) / view->size.y;
    }
}

// A press on the shell's own pictures over the game: a movie's controls, then the advertisements.
bool CatchOverlayPress(int phase, double u, double v)
{
    if (MoviePlayback::Current() != nullptr)
        return MoviePlayback::CatchTouch(phase, u, v);
    return CatchAdOverlayTouch(phase, u, v);
}

// A movie over the game works its controls with the mouse and keys, and the advertisements
// answer the mouse; fingers reach both through the engine view's touches.
bool HandleOverlayWindowEvent(const SDL_Event& event)
{
    // The press an overlay took: its moves and release are the overlay's too.
    static bool s_MouseHeld = false;
    double u = 0, v = 0;
    switch (event.type)
    {
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
        {
            if (event.button.which == SDL_TOUCH_MOUSEID || event.button.button != SDL_BUTTON_LEFT)
                return false;
            WindowPointToViewFraction(event.button.x, event.button.y, u, v);
            if (event.type == SDL_MOUSEBUTTONDOWN)
            {
                s_MouseHeld = CatchOverlayPress(UITouch::kBegan, u, v);
                return s_MouseHeld;
            }
            if (!s_MouseHeld)
                return false;
            s_MouseHeld = false;
            CatchOverlayPress(UITouch::kEnded, u, v);
            return true;
        }
        case SDL_MOUSEMOTION:
            if (!s_MouseHeld || event.motion.which == SDL_TOUCH_MOUSEID)
                return false;
            WindowPointToViewFraction(event.motion.x, event.motion.y, u, v);
            CatchOverlayPress(UITouch::kMoved, u, v);
            return true;
        case SDL_KEYDOWN: return MoviePlayback::CatchKey(event.key.keysym.sym);
        default: return false;
    }
}

bool SetWindowClipboard(std::string_view text)
{
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0)
        return false;
    return SDL_SetClipboardText(std::string(text).c_str()) == 0;
}
}

void InitializeShellKeyboard()
{
    KeyboardInitialize();
    SetClipboardRoute(&GetWindowClipboard, &SetWindowClipboard);
    KeyboardSetSystemKeyboardListener(&OnSystemKeyboard);
}

bool HandleKeyboardWindowEvent(const SDL_Event& event)
{
    if (HandleOverlayWindowEvent(event))
        return true;
    // The release of a press the keyboard took is the keyboard's too, even once it went down.
    static bool s_MousePressTaken = false;
    static SDL_FingerID s_FingerTaken = -1;
    if (event.type == SDL_MOUSEBUTTONUP && s_MousePressTaken && event.button.button == SDL_BUTTON_LEFT)
    {
        s_MousePressTaken = false;
        return true;
    }
    if (event.type == SDL_FINGERUP && s_FingerTaken >= 0 && event.tfinger.fingerId == s_FingerTaken)
    {
        s_FingerTaken = -1;
        return true;
    }
    if (!KeyboardTakesKeys())
    {
        // Without the on-screen keyboard the input method composes for the engine's own text
        // fields: its text is the input manager's composition string until it is typed.
        if (event.type == SDL_TEXTEDITING || event.type == SDL_TEXTINPUT)
            if (InputManager* input = GetInputManager())
                input->SetCompositionString(event.type == SDL_TEXTEDITING ? std::string(event.edit.text) : std::string());
        return false;
    }
    switch (event.type)
    {
        case SDL_TEXTINPUT:
            KeyboardTypeText(event.text.text);
            return true;
        case SDL_TEXTEDITING:
            KeyboardSetMarkedText(event.edit.text, event.edit.start);
            return true;
        // The toolbar's buttons answer the press; the engine ignores presses on the keyboard.
        case SDL_MOUSEBUTTONDOWN:
            if (event.button.which == SDL_TOUCH_MOUSEID || event.button.button != SDL_BUTTON_LEFT)
                return false;
            s_MousePressTaken = PressAtWindowPoint(event.button.x, event.button.y);
            return s_MousePressTaken;
        case SDL_FINGERDOWN:
        {
            double width = 0, height = 0;
            KeyboardGetHostView(width, height);
            if (!KeyboardPressAt(event.tfinger.x * width, event.tfinger.y * height))
                return false;
            s_FingerTaken = event.tfinger.fingerId;
            return true;
        }
        case SDL_KEYDOWN:
            switch (event.key.keysym.sym)
            {
                case SDLK_BACKSPACE: KeyboardDeleteBackward(); return true;
                case SDLK_DELETE: KeyboardDeleteForward(); return true;
                case SDLK_LEFT: KeyboardMoveCursor(-1); return true;
                case SDLK_RIGHT: KeyboardMoveCursor(1); return true;
                case SDLK_HOME:
                case SDLK_UP: KeyboardMoveCursorToEdge(false); return true;
                case SDLK_END:
                case SDLK_DOWN: KeyboardMoveCursorToEdge(true); return true;
                case SDLK_RETURN:
                case SDLK_KP_ENTER: KeyboardPressReturn(); return true;
                case SDLK_ESCAPE: KeyboardPressCancel(); return true;
                case SDLK_v:
                    if ((event.key.keysym.mod & KMOD_CTRL) == 0)
                        return true; // the letter itself arrives as text input
                    if (char* clip = SDL_GetClipboardText())
                    {
                        KeyboardPasteText(clip);
                        SDL_free(clip);
                    }
                    return true;
                default: return true; // keys that type arrive as text input
            }
        case SDL_KEYUP: return true;
        default: return false;
    }
}
