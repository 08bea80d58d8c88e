#include "Classes/UI/Keyboard.h"

#include <SDL2/SDL.h>

#include <string>

#include "Platform/UIKit/Keyboard.h"
#include "Runtime/Core/Utilities/Clipboard.h"

namespace
{
// Text input also brings up the platform's input-method window, so it runs only while the
// system keyboard is up, and only where a window (the video subsystem) exists. The key and text
// events themselves come through the shell's window input (ShellWindowInput.h).
void OnSystemKeyboard(bool shown)
{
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
    if (!KeyboardTakesKeys())
        return false;
    switch (event.type)
    {
        case SDL_TEXTINPUT:
            KeyboardTypeText(event.text.text);
            return true;
        case SDL_KEYDOWN:
            switch (event.key.keysym.sym)
            {
                case SDLK_BACKSPACE: KeyboardDeleteBackward(); return true;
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
