#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <cstring>

#include "Classes/UI/Keyboard.h"
#include "Platform/UIKit/Keyboard.h"

namespace
{
SDL_Event Text(const char* text)
{
    SDL_Event e;
    std::memset(&e, 0, sizeof(e));
    e.type = SDL_TEXTINPUT;
    std::strncpy(e.text.text, text, sizeof(e.text.text) - 1);
    return e;
}

SDL_Event Key(SDL_Keycode key, Uint16 mod = 0)
{
    SDL_Event e;
    std::memset(&e, 0, sizeof(e));
    e.type = SDL_KEYDOWN;
    e.key.keysym.sym = key;
    e.key.keysym.mod = mod;
    return e;
}

class KeyboardShellTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ResetKeyboardForTests();
        InitializeShellKeyboard();
    }
    void TearDown() override { ResetKeyboardForTests(); }
};

TEST_F(KeyboardShellTest, WindowKeysReachTheFocusedInputOnly)
{
    EXPECT_TRUE(KeyboardExists());
    // No request: the window keeps its keys.
    EXPECT_FALSE(HandleKeyboardWindowEvent(Text("a")));

    KeyboardSetup(0, true, false, false, false, "Ca", "");
    KeyboardShow();
    EXPECT_TRUE(HandleKeyboardWindowEvent(Text("b")));
    EXPECT_TRUE(HandleKeyboardWindowEvent(Key(SDLK_v))); // the letter comes as text input
    EXPECT_TRUE(HandleKeyboardWindowEvent(Text("x")));
    EXPECT_TRUE(HandleKeyboardWindowEvent(Key(SDLK_BACKSPACE)));
    EXPECT_TRUE(HandleKeyboardWindowEvent(Text("\xF0\x9F\x98\x80"))); // refused by the field
    EXPECT_EQ(KeyboardGetText(), "Cab");
    EXPECT_TRUE(HandleKeyboardWindowEvent(Key(SDLK_RETURN)));
    EXPECT_TRUE(KeyboardIsDone());
    EXPECT_FALSE(KeyboardWasCanceled());
    EXPECT_FALSE(HandleKeyboardWindowEvent(Text("z"))); // the keyboard went down

    KeyboardSetup(0, true, false, false, false, "keep", "");
    KeyboardShow();
    HandleKeyboardWindowEvent(Text("!"));
    EXPECT_TRUE(HandleKeyboardWindowEvent(Key(SDLK_ESCAPE)));
    EXPECT_TRUE(KeyboardWasCanceled());
    EXPECT_EQ(KeyboardGetText(), "keep");
}

TEST_F(KeyboardShellTest, InitializingTwiceKeepsTheFirstKeyboard)
{
    KeyboardSetup(0, true, false, false, false, "first", "");
    InitializeShellKeyboard(); // reported as misuse, changes nothing
    EXPECT_EQ(KeyboardGetText(), "first");
    EXPECT_TRUE(KeyboardIsActive());
}
}
