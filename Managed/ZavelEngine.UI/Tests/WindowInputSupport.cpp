/*
 * Builds SDL mouse events in place and hands them straight to HandleWindowInputEvent, without
 * using SDL's event queue.
 */
#include "Managed/ZavelEngine.UI/Tests/WindowInputSupport.h"

#include <cstring>

#include <SDL2/SDL.h>

#include "Classes/ShellWindowInput.h"

void SendWindowMouse(uint32_t sdlEventType, int x, int y)
{
    SDL_Event e;
    // SDL_Event is a union; clearing all of it leaves the fields not set below, such as the
    // timestamp, at zero.
    std::memset(&e, 0, sizeof(e));
    e.type = sdlEventType;
    if (sdlEventType == SDL_MOUSEMOTION)
    {
        e.motion.x = x;
        e.motion.y = y;
    }
    else
    {
        e.button.button = SDL_BUTTON_LEFT;
        e.button.x = x;
        e.button.y = y;
        e.button.clicks = 1;
    }
    HandleWindowInputEvent(e);
}

void SendWindowClick(int x, int y, const std::function<void()>& afterEach)
{
    for (uint32_t type : {uint32_t(SDL_MOUSEMOTION), uint32_t(SDL_MOUSEBUTTONDOWN), uint32_t(SDL_MOUSEBUTTONUP)})
    {
        SendWindowMouse(type, x, y);
        afterEach();
    }
}
