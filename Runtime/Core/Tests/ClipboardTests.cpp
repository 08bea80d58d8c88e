// The clipboard's route to a window system: used while it serves, the in-process text otherwise.
#include <gtest/gtest.h>

#include <string>

#include "Runtime/Core/Utilities/Clipboard.h"

namespace
{
std::string& Window()
{
    static std::string s_Window;
    return s_Window;
}
bool& WindowUp()
{
    static bool s_Up = false;
    return s_Up;
}
// While the flag is down this returns false and leaves out untouched; that false makes
// GetClipboardText fall back to the in-process text.
bool GetWindow(std::string& out)
{
    if (!WindowUp())
        return false;
    out = Window();
    return true;
}
bool SetWindow(std::string_view text)
{
    if (!WindowUp())
        return false;
    Window().assign(text);
    return true;
}

TEST(Clipboard, TheWindowRouteServesWhileItIsUp)
{
    SetClipboardText("kept");
    SetClipboardRoute(&GetWindow, &SetWindow);
    WindowUp() = false;
    EXPECT_EQ(GetClipboardText(), "kept") << "a declining route leaves the in-process text";
    WindowUp() = true;
    Window() = "from the desktop";
    EXPECT_EQ(GetClipboardText(), "from the desktop");
    // With the route up, the text lands in Window() and the in-process copy stays as it was, which
    // is why "kept" reappears once the route is removed.
    SetClipboardText("fare 12");
    EXPECT_EQ(Window(), "fare 12");
    SetClipboardRoute(nullptr, nullptr);
    EXPECT_EQ(GetClipboardText(), "kept");
    // Resets the in-process text for later tests.
    SetClipboardText("");
    WindowUp() = false;
}
} // namespace
