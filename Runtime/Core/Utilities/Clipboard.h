// The clipboard text, held inside the process. Any thread may call these.
#pragma once

#include <string>
#include <string_view>

std::string GetClipboardText();
void SetClipboardText(std::string_view text);
