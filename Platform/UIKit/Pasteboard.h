// The general pasteboard: the system clipboard's text. While some part of the program has SDL's
// video system open (a desktop window), the text is the desktop's clipboard; headless, it is
// held inside the process, so copy and paste still work between the program's own fields.
// Main thread only while a window exists (SDL's clipboard calls are not thread-safe).
#pragma once

#include <string>
#include <string_view>

namespace Pasteboard
{
// UTF-8 text; empty when the clipboard holds no text.
std::string GetText();
void SetText(std::string_view text);
bool HasText();
// True when the text goes to the desktop's clipboard rather than the in-process one.
bool UsesSystemClipboard();
} // namespace Pasteboard
