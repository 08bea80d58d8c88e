/*
 * Checks where pasteboard text lives: inside the process while no SDL video subsystem is open, and
 * in SDL's clipboard while one is. The second test opens and closes that subsystem itself, and
 * both tests finish by setting empty text so that none carries over.
 */
#include <gtest/gtest.h>

#include <SDL2/SDL.h>
#include <cstdlib>

#include "Platform/UIKit/Pasteboard.h"

namespace
{
TEST(Pasteboard, HeadlessTextStaysInTheProcess)
{
    ASSERT_FALSE(Pasteboard::UsesSystemClipboard());
    Pasteboard::SetText("fare \xE2\x82\xAC 12");
    EXPECT_TRUE(Pasteboard::HasText());
    EXPECT_EQ(Pasteboard::GetText(), "fare \xE2\x82\xAC 12");
    Pasteboard::SetText("");
    EXPECT_FALSE(Pasteboard::HasText());
}

// With a video system open the text goes through SDL's clipboard, both ways.
TEST(Pasteboard, WindowedTextIsTheDesktopClipboard)
{
    // Remembered so that only a variable set by this test is removed again; a driver chosen in the
    // environment stays.
    const bool hadDriver = getenv("SDL_VIDEODRIVER") != nullptr;
    if (!hadDriver)
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
    {
        if (!hadDriver)
            unsetenv("SDL_VIDEODRIVER");
        GTEST_SKIP() << "no SDL video driver: " << SDL_GetError();
    }
    EXPECT_TRUE(Pasteboard::UsesSystemClipboard());
    Pasteboard::SetText("copied line");
    char* seen = SDL_GetClipboardText();
    EXPECT_STREQ(seen, "copied line");
    // SDL allocates the returned string and the caller has to free it.
    SDL_free(seen);
    SDL_SetClipboardText("from another program");
    EXPECT_EQ(Pasteboard::GetText(), "from another program");
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    if (!hadDriver)
        unsetenv("SDL_VIDEODRIVER");
    // Closed again: the last text seen is still there.
    EXPECT_EQ(Pasteboard::GetText(), "from another program");
    Pasteboard::SetText("");
}
} // namespace
