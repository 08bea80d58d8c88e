// The clipboard text. The shell may route it to the window system's clipboard (SDL over a
// desktop window); without a route, or where the route declines, the text is held inside the
// process. Any thread may call Get and Set; the route is set at start-up on the main thread.
#pragma once

#include <string>
#include <string_view>

std::string GetClipboardText();
void SetClipboardText(std::string_view text);

// A route returns false when it cannot serve the call (no window yet): the in-process text
// serves it instead. Null functions remove the route.
using ClipboardGetFunction = bool (*)(std::string& out);
using ClipboardSetFunction = bool (*)(std::string_view text);
void SetClipboardRoute(ClipboardGetFunction get, ClipboardSetFunction set);
