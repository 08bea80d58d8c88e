/*
 * Feeds synthetic SDL events, and presses at points on the drawn keys, to the shell's on-screen
 * keyboard and checks its text, cursor and overlay. A request is opened with KeyboardSetup and
 * KeyboardShow, events go through HandleKeyboardWindowEvent, and the result is read back from the
 * keyboard's global state. The handler's return value tells whether the keyboard took the event or
 * left it to the game. Because that state outlives a test, the fixture resets it before and after
 * each one.
 */
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <cstring>

#include "Classes/UI/Keyboard.h"
#include "Platform/UIKit/Keyboard.h"

namespace
{
// The event is zeroed first and one byte less than the buffer is copied, so the text stays
// terminated even when strncpy fills its whole limit.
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
    // The reset has to come first, since initializing over an existing keyboard counts as misuse
    // and would keep the old one.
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
    // The key press is swallowed without adding anything. If it typed too, a real press of V would
    // give the letter twice, once here and once as text input.
    EXPECT_TRUE(HandleKeyboardWindowEvent(Key(SDLK_v))); // the letter comes as text input
    EXPECT_TRUE(HandleKeyboardWindowEvent(Text("x")));
    EXPECT_TRUE(HandleKeyboardWindowEvent(Key(SDLK_BACKSPACE)));
    // The text runs "Ca", "Cab", "Cabx", then "Cab" after the backspace. The four-byte emoji
    // leaves it alone, yet the event is still taken and does not fall through to the game.
    EXPECT_TRUE(HandleKeyboardWindowEvent(Text("\xF0\x9F\x98\x80"))); // refused by the field
    EXPECT_EQ(KeyboardGetText(), "Cab");
    EXPECT_TRUE(HandleKeyboardWindowEvent(Key(SDLK_RETURN)));
    EXPECT_TRUE(KeyboardIsDone());
    EXPECT_FALSE(KeyboardWasCanceled());
    EXPECT_FALSE(HandleKeyboardWindowEvent(Text("z"))); // the keyboard went down

    // A second request on the same keyboard starts from its own text, and Escape drops the "!"
    // typed since then.
    KeyboardSetup(0, true, false, false, false, "keep", "");
    KeyboardShow();
    HandleKeyboardWindowEvent(Text("!"));
    EXPECT_TRUE(HandleKeyboardWindowEvent(Key(SDLK_ESCAPE)));
    EXPECT_TRUE(KeyboardWasCanceled());
    EXPECT_EQ(KeyboardGetText(), "keep");
}

TEST_F(KeyboardShellTest, InitializingTwiceKeepsTheFirstKeyboard)
{
    // The request is already active after the setup alone, without a show, and must survive the
    // second initialization.
    KeyboardSetup(0, true, false, false, false, "first", "");
    InitializeShellKeyboard(); // reported as misuse, changes nothing
    EXPECT_EQ(KeyboardGetText(), "first");
    EXPECT_TRUE(KeyboardIsActive());
}

// An unfinished composition, as an input method sends it before the final text. It appears in the
// overlay only and joins the keyboard's text when a text input event follows.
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
    // The view size has to be known before the overlay is read, because the click below is aimed
    // at the Done rectangle laid out in it.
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
    // Five points in from the corner keeps the click inside the button after the conversion to int
    // drops the fraction.
    const int x = int(o.doneButton.x + 5), y = int(o.doneButton.y + 5);
    EXPECT_TRUE(HandleKeyboardWindowEvent(Click(SDL_MOUSEBUTTONDOWN, x, y)));
    EXPECT_TRUE(KeyboardIsDone());
    EXPECT_FALSE(KeyboardWasCanceled());
    EXPECT_EQ(KeyboardGetText(), "\xE3\x81\xAB");
    EXPECT_TRUE(HandleKeyboardWindowEvent(Click(SDL_MOUSEBUTTONUP, x, y)));
    // Only one release belongs to the press on Done. A second one has no press to match and goes
    // to the game.
    EXPECT_FALSE(HandleKeyboardWindowEvent(Click(SDL_MOUSEBUTTONUP, x, y)));
}
}

// The cursor moves with the arrows and Home/End, and typing, composing and deleting happen at it.
TEST_F(KeyboardShellTest, TheArrowsMoveTheCursorAndEditsHappenAtIt)
{
    KeyboardSetup(0, true, false, false, false, "abc", "");
    KeyboardShow();
    // The cursor starts after the last character, at 3. Two steps left put it at 1, so the X lands
    // between a and b.
    HandleKeyboardWindowEvent(Key(SDLK_LEFT));
    HandleKeyboardWindowEvent(Key(SDLK_LEFT));
    HandleKeyboardWindowEvent(Text("X"));
    EXPECT_EQ(KeyboardGetText(), "aXbc");
    HandleKeyboardWindowEvent(Key(SDLK_HOME));
    HandleKeyboardWindowEvent(Key(SDLK_LEFT)); // stays at the start
    HandleKeyboardWindowEvent(Text("\xC3\xA9")); // é
    // Delete takes the character after the cursor, here the "a", while Backspace below takes the
    // one before it.
    HandleKeyboardWindowEvent(Key(SDLK_DELETE));
    EXPECT_EQ(KeyboardGetText(), "\xC3\xA9Xbc");
    KeyboardOverlay o;
    ASSERT_TRUE(KeyboardGetOverlay(o));
    EXPECT_EQ(o.cursor, 2u) << "after the two bytes of the accented letter";
    HandleKeyboardWindowEvent(Key(SDLK_BACKSPACE));
    EXPECT_EQ(KeyboardGetText(), "Xbc") << "a character, not a byte";
    HandleKeyboardWindowEvent(Key(SDLK_RIGHT));
    // The text is "Xbc" with the cursor at 1. The overlay's cursor stays the place in the text and
    // does not count the event's own start within the composition.
    SDL_Event edit;
    std::memset(&edit, 0, sizeof(edit));
    edit.type = SDL_TEXTEDITING;
    std::strncpy(edit.edit.text, "ka", sizeof(edit.edit.text) - 1);
    edit.edit.start = 1;
    HandleKeyboardWindowEvent(edit);
    ASSERT_TRUE(KeyboardGetOverlay(o));
    EXPECT_EQ(o.composition, "ka");
    EXPECT_EQ(o.cursor, 1u) << "the composition goes in at the cursor";
    HandleKeyboardWindowEvent(Text("\xE3\x81\x8B"));
    HandleKeyboardWindowEvent(Key(SDLK_END));
    HandleKeyboardWindowEvent(Text("!"));
    // The literal is split because a hex escape takes every hex digit that follows, so "\x8Bbc"
    // would be read as one escape.
    EXPECT_EQ(KeyboardGetText(), "X\xE3\x81\x8B" "bc!");
    EXPECT_TRUE(HandleKeyboardWindowEvent(Key(SDLK_RETURN)));
    EXPECT_TRUE(KeyboardIsDone());
    EXPECT_EQ(KeyboardGetText(), "X\xE3\x81\x8B" "bc!");
}

// A text longer than the overlay carries keeps all of it; the overlay shows the part at the
// cursor, wherever it is, and Cancel still gives the whole request's text back.
TEST_F(KeyboardShellTest, AnOverLongInitialTextIsKeptWholeAndShownAroundTheCursor)
{
    const std::string start = "START", end = "END";
    // The euro sign takes three bytes and "END" three more, which is why the last six bytes are
    // compared below.
    const std::string initial = start + std::string(3 * kKeyboardOverlayTextBytes, 'a') + "\xE2\x82\xAC" + end; // with a €
    // The second round reuses the keyboard, so it also shows that a new setup replaces the edited
    // text and the cursor.
    for (const bool cancel : {false, true})
    {
        KeyboardSetup(0, true, false, false, false, initial.c_str(), "");
        KeyboardShow();
        KeyboardOverlay o;
        ASSERT_TRUE(KeyboardGetOverlay(o));
        EXPECT_TRUE(o.textCut);
        EXPECT_LE(o.text.size(), kKeyboardOverlayTextBytes);
        EXPECT_EQ(o.text.substr(o.text.size() - 6), "\xE2\x82\xAC" + end) << "the end, where typing goes";
        EXPECT_EQ(o.cursor, o.text.size());
        HandleKeyboardWindowEvent(Text("!"));
        HandleKeyboardWindowEvent(Key(SDLK_HOME));
        HandleKeyboardWindowEvent(Text("^"));
        ASSERT_TRUE(KeyboardGetOverlay(o));
        EXPECT_EQ(o.text.substr(0, 6), "^" + start) << "the start, where the cursor went";
        EXPECT_EQ(o.cursor, 1u);
        EXPECT_EQ(KeyboardGetText(), "^" + initial + "!");
        // The middle of the text: a window around the cursor, cut at character boundaries.
        KeyboardMoveCursor(int(2 * kKeyboardOverlayTextBytes));
        // The cursor is now about two overlay lengths into a run of three. A part no longer than
        // one overlay length that holds the cursor can reach neither "START" nor the euro sign, so
        // only "a" may show. The overlay's cursor counts from the start of that part.
        ASSERT_TRUE(KeyboardGetOverlay(o));
        EXPECT_LE(o.text.size(), kKeyboardOverlayTextBytes);
        EXPECT_GT(o.cursor, 0u);
        EXPECT_LT(o.cursor, o.text.size());
        EXPECT_EQ(o.text.find_first_not_of('a'), std::string::npos);
        HandleKeyboardWindowEvent(Key(cancel ? SDLK_ESCAPE : SDLK_RETURN));
        EXPECT_TRUE(KeyboardIsDone());
        EXPECT_EQ(KeyboardWasCanceled(), cancel);
        EXPECT_EQ(KeyboardGetText(), cancel ? initial : "^" + initial + "!");
    }
}

// At namespace scope, so the clock lambda can read it without a capture.
double s_Now = 0;

TEST_F(KeyboardShellTest, TheCursorShowsSolidWhileTypingThenBlinks)
{
    KeyboardSetClock([] { return s_Now; });
    s_Now = 100;
    KeyboardSetup(0, true, false, false, false, "", "");
    KeyboardShow();
    KeyboardOverlay o;
    const struct
    {
        double at; // seconds after the last key
        bool shown;
    } cases[] = {{0.0, true}, {0.7, true}, {1.2, true}, {1.7, false}, {2.1, true}, {2.6, false}};
    HandleKeyboardWindowEvent(Text("a"));
    for (const auto& c : cases)
    {
        s_Now = 100 + c.at;
        ASSERT_TRUE(KeyboardGetOverlay(o));
        EXPECT_EQ(o.cursorVisible, c.shown) << c.at;
    }
    // The clock still stands at 2.6 seconds after the key, where the cursor was hidden, so only
    // the move can have brought it back.
    HandleKeyboardWindowEvent(Key(SDLK_LEFT)); // a move shows it again
    ASSERT_TRUE(KeyboardGetOverlay(o));
    EXPECT_TRUE(o.cursorVisible);
    // The clock is global to the keyboard, and a later test would otherwise keep reading the
    // frozen time.
    KeyboardSetClock(nullptr);
}

// A phone has no keys of its own: the drawn keyboard's keys type when pressed.
TEST_F(KeyboardShellTest, PressingTheDrawnKeysTypes)
{
    KeyboardSetHostView(375, 667, 0);
    KeyboardSetup(0, true, false, false, false, "", "");
    KeyboardShow();
    KeyboardOverlay o;
    ASSERT_TRUE(KeyboardGetOverlay(o));
    // Finds the key in the same layout the overlay is drawn from and presses its centre. Keys that
    // are not characters are looked up with 0, and a key that is not there gives false, which
    // fails the expectation.
    const auto press = [&](KeyboardKey::Kind kind, char c) {
        for (const KeyboardKey& k : KeyboardLayOutKeys(o.keyboard, KeyboardKeysTop(o)))
            if (k.kind == kind && k.character == c)
                return KeyboardPressAt(k.rect.x + k.rect.width / 2, k.rect.y + k.rect.height / 2);
        return false;
    };
    EXPECT_TRUE(press(KeyboardKey::kCharacter, 'c'));
    EXPECT_TRUE(press(KeyboardKey::kCharacter, 'a'));
    // The text goes "ca", "ca ", "ca b" and back to "ca ", so the trailing space must survive.
    EXPECT_TRUE(press(KeyboardKey::kSpace, 0));
    EXPECT_TRUE(press(KeyboardKey::kCharacter, 'b'));
    EXPECT_TRUE(press(KeyboardKey::kBackspace, 0));
    EXPECT_EQ(KeyboardGetText(), "ca ");
    EXPECT_TRUE(press(KeyboardKey::kReturn, 0));
    EXPECT_TRUE(KeyboardIsDone());
}
