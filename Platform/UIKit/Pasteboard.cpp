#include "Platform/UIKit/Pasteboard.h"

#include <SDL2/SDL.h>

#include "Runtime/Core/Utilities/Clipboard.h"

namespace Pasteboard
{
bool UsesSystemClipboard() { return SDL_WasInit(SDL_INIT_VIDEO) != 0; }

std::string GetText()
{
    if (!UsesSystemClipboard())
        return GetClipboardText();
    char* text = SDL_GetClipboardText(); // never null: empty on failure
    std::string result = text != nullptr ? text : "";
    SDL_free(text);
    SetClipboardText(result); // what a closing window leaves behind
    return result;
}

void SetText(std::string_view text)
{
    // The in-process copy follows too, so a window closing later keeps the last text.
    SetClipboardText(text);
    if (UsesSystemClipboard())
    {
        const std::string copy(text); // SDL wants a terminated string
        SDL_SetClipboardText(copy.c_str());
    }
}

bool HasText() { return !GetText().empty(); }
} // namespace Pasteboard
