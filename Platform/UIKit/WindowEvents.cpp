// The desktop's window events as the application's events (SDL2). The source stays quiet until
// some part of the program has opened SDL's video system (the rendering surface's window).
#include "Platform/UIKit/UIApplication.h"

#include <SDL2/SDL.h>

#include "Platform/UIKit/UIViews.h"

namespace
{
// Touch identity reserved for the mouse. Fingers are numbered from kMouseTouch + 1, so SDL finger
// 0 becomes 2 and the mouse can't be mistaken for it.
constexpr int64_t kMouseTouch = 1;
// Shared by all sources, since it belongs to the file and not to an object. Null means every event
// goes straight to translation.
WindowInputHandler s_InputHandler = nullptr;

class WindowEventSource : public AppEventSource
{
public:
    bool PollEvent(AppEvent& out) override
    {
        if (SDL_WasInit(SDL_INIT_VIDEO) == 0)
            return false;
        SDL_Event e;
        while (SDL_PollEvent(&e))
        {
            // The handler sees the raw event first, and true consumes it. A consumed left press
            // never reaches Translate, so m_MouseDown stays unset and the drag after it produces
            // no touches.
            if (s_InputHandler != nullptr && s_InputHandler(&e))
                continue;
            // An event with no counterpart is dropped and the loop goes on, so a false from
            // PollEvent means the queue has run dry, not that one event was unknown. Each true
            // hands over exactly one event.
            if (Translate(e, out))
                return true;
        }
        return false;
    }

private:
    static bool Touch(AppEvent& out, int phase, int64_t id, double x, double y)
    {
        out = AppEvent();
        out.type = kAppEventTouch;
        out.touchPhase = phase;
        out.touchIdentity = id;
        out.x = x;
        out.y = y;
        return true;
    }

    bool Translate(const SDL_Event& e, AppEvent& out)
    {
        // Clears what an earlier event left in the caller's object; this happens even when the
        // result is false.
        out = AppEvent();
        switch (e.type)
        {
        case SDL_QUIT:
            out.type = kAppEventQuit;
            return true;
        case SDL_APP_LOWMEMORY:
            out.type = kAppEventMemoryWarning;
            return true;
        case SDL_WINDOWEVENT:
            switch (e.window.event)
            {
            case SDL_WINDOWEVENT_FOCUS_GAINED: out.type = kAppEventFocusGained; return true;
            case SDL_WINDOWEVENT_FOCUS_LOST: out.type = kAppEventFocusLost; return true;
            case SDL_WINDOWEVENT_MINIMIZED: out.type = kAppEventMinimized; return true;
            case SDL_WINDOWEVENT_RESTORED: out.type = kAppEventRestored; return true;
            case SDL_WINDOWEVENT_CLOSE: out.type = kAppEventQuit; return true;
            default: return false;
            }
        // The mouse stands in for one finger; SDL's synthetic mouse events of real touches are
        // left out, the finger events carry those.
        case SDL_MOUSEBUTTONDOWN:
            if (e.button.button != SDL_BUTTON_LEFT || e.button.which == SDL_TOUCH_MOUSEID)
                return false;
            m_MouseDown = true;
            return Touch(out, UITouch::kBegan, kMouseTouch, e.button.x, e.button.y);
        case SDL_MOUSEMOTION:
            // Motion counts only during a press: a hovering mouse has no equivalent in touches.
            if (!m_MouseDown || e.motion.which == SDL_TOUCH_MOUSEID)
                return false;
            return Touch(out, UITouch::kMoved, kMouseTouch, e.motion.x, e.motion.y);
        case SDL_MOUSEBUTTONUP:
            // A release whose press was not seen here is dropped, so kEnded is not sent for a
            // touch that never began.
            if (e.button.button != SDL_BUTTON_LEFT || !m_MouseDown || e.button.which == SDL_TOUCH_MOUSEID)
                return false;
            m_MouseDown = false;
            return Touch(out, UITouch::kEnded, kMouseTouch, e.button.x, e.button.y);
        case SDL_FINGERDOWN:
        case SDL_FINGERMOTION:
        case SDL_FINGERUP:
        {
            // Finger positions are normalised to the window.
            int w = 0, h = 0;
            // If the window no longer exists, w and h stay 0 and the touch lands at (0, 0), but
            // its phase is still delivered. Otherwise x = 0.5 in a window 800 wide gives 400.
            if (SDL_Window* window = SDL_GetWindowFromID(e.tfinger.windowID))
                SDL_GetWindowSize(window, &w, &h);
            const int phase = e.type == SDL_FINGERDOWN ? UITouch::kBegan : e.type == SDL_FINGERUP ? UITouch::kEnded : UITouch::kMoved;
            return Touch(out, phase, kMouseTouch + 1 + (int64_t)e.tfinger.fingerId, e.tfinger.x * w, e.tfinger.y * h);
        }
        default:
            return false;
        }
    }

    // True from an accepted left press until its accepted release.
    bool m_MouseDown = false;
};
}

void SetWindowInputHandler(WindowInputHandler handler) { s_InputHandler = handler; }

std::unique_ptr<AppEventSource> CreateWindowEventSource() { return std::make_unique<WindowEventSource>(); }
