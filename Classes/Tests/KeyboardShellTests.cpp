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

SDL_Event Editing(const char* text, int start)
{
    SDL_Event e;
    std::memset(&e, 0, sizeof(e));
    e.type = SDL_TEXTEDITING;
    std::strncpy(e.edit.text, text, sizeof(e.edit.text) - 1);
    e.edit.start = start;
    return e;
}

SDL_Event Click(Uint32 type, int x, int y)
{
    SDL_Event e;
    std::memset(&e, 0, sizeof(e));
    e.type = type;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.x = x;
    e.button.y = y;
    return e;
}

TEST_F(KeyboardShellTest, CompositionThenTextThenAClickOnDone)
{
    KeyboardSetHostView(375, 667, 0);
    KeyboardSetup(0, true, false, false, false, "", "");
    KeyboardShow();
    KeyboardOverlay o;
    EXPECT_TRUE(HandleKeyboardWindowEvent(Editing("ni", 2)));
    ASSERT_TRUE(KeyboardGetOverlay(o));
    EXPECT_EQ(o.composition, "ni");
    EXPECT_EQ(KeyboardGetText(), "");
    EXPECT_TRUE(HandleKeyboardWindowEvent(Text("\xE3\x81\xAB")));
    ASSERT_TRUE(KeyboardGetOverlay(o));
    EXPECT_EQ(o.composition, "");

    // A click off the keyboard is the game's; one on Done ends the request, and its release is
    // the keyboard's as well.
    EXPECT_FALSE(HandleKeyboardWindowEvent(Click(SDL_MOUSEBUTTONDOWN, 100, 100)));
    const int x = int(o.doneButton.x + 5), y = int(o.doneButton.y + 5);
    EXPECT_TRUE(HandleKeyboardWindowEvent(Click(SDL_MOUSEBUTTONDOWN, x, y)));
    EXPECT_TRUE(KeyboardIsDone());
    EXPECT_FALSE(KeyboardWasCanceled());
    EXPECT_EQ(KeyboardGetText(), "\xE3\x81\xAB");
    EXPECT_TRUE(HandleKeyboardWindowEvent(Click(SDL_MOUSEBUTTONUP, x, y)));
    EXPECT_FALSE(HandleKeyboardWindowEvent(Click(SDL_MOUSEBUTTONUP, x, y)));
}
}
