#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Platform/UIKit/DeviceProfile.h"
#include "Platform/UIKit/Keyboard.h"

namespace
{
// A 375 x 667 point engine view with a 20-point status bar and the default 216-point keyboard.
class KeyboardTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ResetKeyboardForTests();
        KeyboardSetHostView(375, 667, 20.5);
    }
    void TearDown() override
    {
        ResetKeyboardForTests();
        SetDeviceProfileForTests(nullptr);
    }
    // The engine's sequence: the request, then the show one frame later.
    static void Open(int type, const char* text, bool multiline = false)
    {
        KeyboardSetup(type, true, multiline, false, false, text, "");
        KeyboardShow();
    }
};

TEST_F(KeyboardTest, NothingAnswersBeforeTheKeyboardExists)
{
    KeyboardShow();
    KeyboardHide();
    KeyboardPressDone();
    KeyboardTypeText("abc");
    EXPECT_FALSE(KeyboardExists());
    EXPECT_FALSE(KeyboardIsActive());
    EXPECT_FALSE(KeyboardIsDone());
    EXPECT_FALSE(KeyboardWasCanceled());
    EXPECT_EQ(KeyboardGetText(), "");
    const KeyboardRect area = KeyboardGetArea();
    EXPECT_EQ(area.width, 0.0);
}

TEST_F(KeyboardTest, RequestShowTypeAndFinishWithDoneOrCancel)
{
    KeyboardSetup(0, true, false, false, false, nullptr, "Name");
    EXPECT_TRUE(KeyboardIsActive()); // requested
    EXPECT_FALSE(KeyboardIsDone());
    EXPECT_EQ(KeyboardGetText(), "");
    KeyboardTypeText("lost"); // nothing has the keys yet
    KeyboardShow();
    KeyboardViewState v = KeyboardGetViewState();
    EXPECT_TRUE(v.editViewShown);
    EXPECT_FALSE(v.editViewHidden);
    EXPECT_TRUE(v.firstResponder);
    EXPECT_EQ(v.placeholder, "Name");
    KeyboardTypeText("Cab");
    KeyboardDeleteBackward();
    KeyboardTypeText("rt");
    EXPECT_EQ(KeyboardGetText(), "Cart");
    KeyboardPressDone();
    EXPECT_TRUE(KeyboardIsDone());
    EXPECT_FALSE(KeyboardWasCanceled());
    EXPECT_FALSE(KeyboardIsActive());
    EXPECT_EQ(KeyboardGetText(), "Cart");
    v = KeyboardGetViewState();
    EXPECT_FALSE(v.editViewShown);
    EXPECT_FALSE(v.systemKeyboardUp);

    // After Cancel the text is the request's, whatever was typed.
    Open(0, "Hello");
    KeyboardTypeText(" world");
    EXPECT_EQ(KeyboardGetText(), "Hello world");
    KeyboardPressCancel();
    EXPECT_TRUE(KeyboardIsDone());
    EXPECT_TRUE(KeyboardWasCanceled());
    EXPECT_EQ(KeyboardGetText(), "Hello");

    // The flags stay until the next request.
    KeyboardSetup(0, true, false, false, false, "", "");
    EXPECT_FALSE(KeyboardIsDone());
    EXPECT_FALSE(KeyboardWasCanceled());
}

TEST_F(KeyboardTest, RequestsMapToTheControlsTraits)
{
    const struct
    {
        int type;
        bool autocorrection, alert, secure, multiline;
        int64_t keyboardType, autocorrectionType, appearance, autocapitalization;
    } cases[] = {
        {0, true, false, false, false, 0, 0, 0, 2},  {1, false, true, true, false, 1, 1, 1, 2},
        {3, true, false, false, true, 3, 0, 0, 0},   {7, false, false, false, false, 7, 1, 0, 0},
        {4, true, true, false, true, 4, 0, 1, 2},    {9, true, false, false, false, 0, 0, 0, 2},
        {-1, true, false, false, false, 0, 0, 0, 2},
    };
    for (const auto& c : cases)
    {
        KeyboardSetup(c.type, c.autocorrection, c.multiline, c.secure, c.alert, "t", "p");
        const KeyboardViewState v = KeyboardGetViewState();
        EXPECT_EQ(v.multiline, c.multiline) << c.type;
        EXPECT_EQ(v.keyboardType, c.keyboardType) << c.type;
        EXPECT_EQ(v.autocorrectionType, c.autocorrectionType) << c.type;
        EXPECT_EQ(v.keyboardAppearance, c.appearance) << c.type;
        EXPECT_EQ(v.autocapitalization, c.autocapitalization) << c.type;
        EXPECT_EQ(v.secure, c.secure) << c.type;
        EXPECT_EQ(KeyboardGetText(), "t");
    }
}

TEST_F(KeyboardTest, EmojiRule)
{
    const struct
    {
        const char* text;
        bool emoji;
    } cases[] = {
        {"a", false},
        {"\xF0\x9F\x98\x80", true},                  // U+1F600 face
        {"\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA", true},  // a flag: two regional indicators
        {"\xF0\x9D\x84\x9E", true},                  // U+1D11E, the range starts at U+1D000
        {"\xF0\x9F\xA7\x80", true},                  // U+1F9C0, inside
        {"\xF0\x9F\xA9\xB0", false},                 // U+1FA70, past U+1F9FF
        {"1\xE2\x83\xA3", true},                     // a keycap: '1' then U+20E3
        {"e\xCC\x81", false},                        // e and a combining accent
        {"\xE2\x9C\x8A\xEF\xB8\x8F", true},          // U+270A with a variation selector
        {"\xE2\x86\x92", true},                      // U+2192 arrow, one unit in U+2100..U+27FF
        {"\xE2\x82\xAC", false},                     // U+20AC euro
        {"\xE2\xA4\x80", true},                      // U+2900
        {"\xE2\xAC\x85", true},                      // U+2B05
        {"\xE2\xAC\x80", false},                     // U+2B00, below U+2B05
        {"\xC3\xA9t\xC3\xA9", false},
        {"\xFF\xFE", false},                         // malformed bytes are no emoji
    };
    for (const auto& c : cases)
        EXPECT_EQ(StringContainsEmoji(c.text), c.emoji) << c.text;
}

TEST_F(KeyboardTest, OneLineFieldRefusesEmojiTheMultiLineViewTakesThem)
{
    const std::string face = "\xF0\x9F\x98\x80";
    const std::string flag = "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA";
    Open(0, "");
    KeyboardTypeText("a" + face + "b" + flag + "c");
    EXPECT_EQ(KeyboardGetText(), "abc");
    KeyboardPasteText("x" + face); // one replacement: all or nothing
    EXPECT_EQ(KeyboardGetText(), "abc");
    KeyboardPasteText("xy");
    EXPECT_EQ(KeyboardGetText(), "abcxy");

    Open(0, "", true);
    KeyboardPasteText("a" + face);
    KeyboardTypeText(flag);
    KeyboardPressReturn(); // a new line, not the end
    EXPECT_FALSE(KeyboardIsDone());
    EXPECT_EQ(KeyboardGetText(), "a" + face + flag + "\n");
    KeyboardDeleteBackward();
    KeyboardDeleteBackward(); // the whole flag goes at once
    EXPECT_EQ(KeyboardGetText(), "a" + face);

    // Malformed bytes are typed as the replacement character.
    KeyboardSetText("");
    KeyboardTypeText("\xC3");
    EXPECT_EQ(KeyboardGetText(), "\xEF\xBF\xBD");
}

TEST_F(KeyboardTest, ReturnEndsAOneLineRequest)
{
    Open(5, "555");
    KeyboardPressReturn();
    EXPECT_TRUE(KeyboardIsDone());
    EXPECT_FALSE(KeyboardWasCanceled());
    EXPECT_EQ(KeyboardGetText(), "555");
}

TEST_F(KeyboardTest, HidingTheInputNeedsAKeyboardWithAReturnKey)
{
    for (int type = 0; type <= 7; ++type)
    {
        ResetKeyboardForTests();
        KeyboardSetHostView(375, 667, 20);
        KeyboardSetInputHidden(true); // before any request: applied at the next one
        Open(type, "");
        const bool hides = type != 4 && type != 5 && type != 6;
        const KeyboardViewState v = KeyboardGetViewState();
        EXPECT_EQ(KeyboardIsInputHidden(), hides) << type;
        EXPECT_EQ(v.inputHidden, hides) << type;
        EXPECT_EQ(v.editViewHidden, hides) << type;
        EXPECT_EQ(v.returnKeyIsDone, hides) << type;
        EXPECT_TRUE(v.firstResponder) << type; // the keys still go to the hidden input
    }

    // While a request is up the change is immediate.
    KeyboardSetInputHidden(false);
    EXPECT_FALSE(KeyboardGetViewState().editViewHidden);
    KeyboardSetInputHidden(true);
    EXPECT_TRUE(KeyboardGetViewState().editViewHidden);
    EXPECT_TRUE(KeyboardGetViewState().returnKeyIsDone);
}

TEST_F(KeyboardTest, InputSitsOnTheKeyboardAndTheAreaCoversBoth)
{
    Open(0, "");
    KeyboardViewState v = KeyboardGetViewState();
    // Keyboard at y = 667 - 216 = 451; the toolbar 64 points above, less the whole status bar.
    EXPECT_EQ(v.editViewFrame.y, 451.0 - 64 - 20);
    EXPECT_EQ(v.editViewFrame.width, 375.0);
    EXPECT_EQ(v.editViewFrame.height, 64.0);
    EXPECT_EQ(v.textFieldFrame.width, 375.0 - 154);
    EXPECT_EQ(v.textFieldFrame.height, 30.0);
    KeyboardRect area = KeyboardGetArea();
    EXPECT_EQ(area.y, 451.0 - 84);
    EXPECT_EQ(area.height, 216.0 + 84);

    // The multi-line view is shorter on dense screens.
    for (const char* name : {"phone-small", "phone-large", "tablet"})
    {
        SetDeviceProfileForTests(FindDeviceProfile(name));
        Open(0, "", true);
        KeyboardSystemFrameChanged({0, 400, 375, 267});
        v = KeyboardGetViewState();
        EXPECT_EQ(v.editViewFrame.y, 400.0 - 64) << name;
        EXPECT_EQ(v.editViewFrame.height, GetDeviceProfile().dpi > 300 ? 75.0 : 100.0) << name;
        KeyboardPressDone();
    }

    // A keyboard that leaves the screen (a hardware keyboard) takes the input down with it.
    Open(0, "");
    KeyboardSystemFrameChanged({0, 667, 375, 216});
    v = KeyboardGetViewState();
    EXPECT_TRUE(v.editViewHidden);
    area = KeyboardGetArea();
    EXPECT_EQ(area.width, 0.0);
    EXPECT_EQ(area.height, 0.0);
    EXPECT_FALSE(KeyboardIsActive());
}

TEST_F(KeyboardTest, ANewRequestEndsTheOldOne)
{
    Open(0, "first");
    KeyboardSetup(0, true, true, false, false, "second", "");
    EXPECT_FALSE(KeyboardIsDone()); // reset by the new request
    KeyboardShow();
    EXPECT_TRUE(KeyboardIsActive());
    const KeyboardViewState v = KeyboardGetViewState();
    EXPECT_TRUE(v.multiline);
    EXPECT_TRUE(v.firstResponder);
    EXPECT_EQ(KeyboardGetText(), "second");

    // A request that ends before it ever showed is no longer active.
    KeyboardSetup(0, true, false, false, false, "", "");
    KeyboardHide();
    EXPECT_TRUE(KeyboardIsDone());
    EXPECT_FALSE(KeyboardIsActive());
}

TEST_F(KeyboardTest, RotationTakesTheInputDownAndBringsItBack)
{
    KeyboardFinishReorientation(); // nothing to bring back
    EXPECT_FALSE(KeyboardExists());
    Open(0, "abc");
    KeyboardStartReorientation();
    KeyboardViewState v = KeyboardGetViewState();
    EXPECT_TRUE(v.rotating);
    EXPECT_FALSE(v.editViewShown);
    EXPECT_FALSE(v.systemKeyboardUp);
    EXPECT_FALSE(KeyboardIsDone());
    KeyboardFinishReorientation();
    v = KeyboardGetViewState();
    EXPECT_FALSE(v.rotating);
    EXPECT_TRUE(v.editViewShown);
    EXPECT_TRUE(v.firstResponder);
    EXPECT_TRUE(KeyboardIsActive());
    EXPECT_EQ(KeyboardGetText(), "abc");
}

TEST_F(KeyboardTest, TheSystemKeyboardListenerFollowsTheKeyboard)
{
    static std::vector<bool> s_Seen;
    s_Seen.clear();
    KeyboardSetSystemKeyboardListener([](bool shown) { s_Seen.push_back(shown); });
    Open(0, "");
    EXPECT_TRUE(KeyboardTakesKeys());
    KeyboardShow(); // already up: no second notice
    KeyboardPressDone();
    EXPECT_FALSE(KeyboardTakesKeys());
    EXPECT_EQ(s_Seen, (std::vector<bool>{true, false}));
}

TEST_F(KeyboardTest, OverlayPlacesTheToolbarButtonsAndTakesPresses)
{
    KeyboardOverlay o;
    EXPECT_FALSE(KeyboardGetOverlay(o)); // no keyboard
    EXPECT_FALSE(KeyboardPressAt(10, 600));
    KeyboardSetup(0, true, false, false, false, "Cab", "Name");
    EXPECT_FALSE(KeyboardGetOverlay(o)); // requested, not shown yet
    KeyboardShow();
    ASSERT_TRUE(KeyboardGetOverlay(o));
    // Keyboard 216 high at the bottom; the toolbar 64 above it less the 20-point status bar; the
    // field 375 - 154 wide, then Done and Cancel at the toolbar's right end.
    EXPECT_EQ(o.keyboard.y, 451.0);
    EXPECT_EQ(o.toolbar.y, 367.0);
    EXPECT_EQ(o.input.x, 8.0);
    EXPECT_EQ(o.input.width, 221.0);
    EXPECT_EQ(o.input.y, 367.0 + 17);
    EXPECT_EQ(o.cancelButton.x + o.cancelButton.width, 375.0 - 8);
    EXPECT_GT(o.doneButton.x, o.input.x + o.input.width);
    EXPECT_LT(o.doneButton.x + o.doneButton.width, o.cancelButton.x);
    EXPECT_EQ(o.text, "Cab");
    EXPECT_EQ(o.placeholder, "Name");

    // Presses on the field, the toolbar and the keyboard are the keyboard's; the game keeps the rest.
    EXPECT_TRUE(KeyboardPressAt(o.input.x + 5, o.input.y + 5));
    EXPECT_TRUE(KeyboardPressAt(2, 370));
    EXPECT_TRUE(KeyboardPressAt(2, 600)); // the keyboard beside its keys
    EXPECT_FALSE(KeyboardPressAt(100, 100));
    EXPECT_FALSE(KeyboardIsDone());
    KeyboardTypeText("s");
    EXPECT_TRUE(KeyboardPressAt(o.doneButton.x + 1, o.doneButton.y + 1));
    EXPECT_TRUE(KeyboardIsDone());
    EXPECT_FALSE(KeyboardWasCanceled());
    EXPECT_EQ(KeyboardGetText(), "Cabs");
    EXPECT_FALSE(KeyboardGetOverlay(o)); // the input went down

    // Multi-line: the view above the keyboard, its toolbar on the keyboard's top edge.
    Open(0, "a\nb", true);
    ASSERT_TRUE(KeyboardGetOverlay(o));
    EXPECT_TRUE(o.multiline);
    EXPECT_EQ(o.input.y, 451.0 - 64);
    EXPECT_EQ(o.toolbar.y, 451.0);
    KeyboardTypeText("c");
    EXPECT_TRUE(KeyboardPressAt(o.cancelButton.x + 1, o.cancelButton.y + 1));
    EXPECT_TRUE(KeyboardWasCanceled());
    EXPECT_EQ(KeyboardGetText(), "a\nb");

    // A hidden input leaves only the keyboard: its buttons do nothing.
    KeyboardSetInputHidden(true);
    Open(0, "x");
    ASSERT_TRUE(KeyboardGetOverlay(o));
    EXPECT_TRUE(o.inputHidden);
    EXPECT_FALSE(KeyboardPressAt(o.doneButton.x + 1, o.doneButton.y + 1));
    EXPECT_FALSE(KeyboardIsDone());
}

TEST_F(KeyboardTest, TheHostViewTurnsWithTheInterface)
{
    SetDeviceProfileForTests(FindDeviceProfile("phone-small"));
    double portraitWidth = 0, portraitHeight = 0, width = 0, height = 0;
    KeyboardTurnHostView(false);
    KeyboardGetHostView(portraitWidth, portraitHeight);
    EXPECT_LT(portraitWidth, portraitHeight);
    KeyboardTurnHostView(true);
    KeyboardGetHostView(width, height);
    EXPECT_EQ(width, portraitHeight);
    EXPECT_EQ(height, portraitWidth);
    Open(0, "");
    KeyboardOverlay o;
    ASSERT_TRUE(KeyboardGetOverlay(o));
    EXPECT_EQ(o.keyboard.width, width); // across the landscape view, at its bottom
    EXPECT_EQ(o.keyboard.y + o.keyboard.height, height);
}

TEST_F(KeyboardTest, CompositionShowsUntilTypedOrEnded)
{
    KeyboardSetMarkedText("ka", 2); // nothing takes the keys
    Open(0, "");
    KeyboardOverlay o;
    KeyboardSetMarkedText("\xE3\x81\x8B", 9); // the cursor is kept inside the composition
    ASSERT_TRUE(KeyboardGetOverlay(o));
    EXPECT_EQ(o.composition, "\xE3\x81\x8B");
    EXPECT_EQ(o.compositionCursor, 1);
    EXPECT_EQ(KeyboardGetText(), ""); // not typed yet
    KeyboardTypeText("\xE3\x81\x8B");
    ASSERT_TRUE(KeyboardGetOverlay(o));
    EXPECT_EQ(o.composition, "");
    EXPECT_EQ(KeyboardGetText(), "\xE3\x81\x8B");

    // A composition left open ends with the request; the text keeps only what was typed.
    KeyboardSetMarkedText("ki", 2);
    KeyboardPressDone();
    EXPECT_EQ(KeyboardGetText(), "\xE3\x81\x8B");
    Open(0, "");
    ASSERT_TRUE(KeyboardGetOverlay(o));
    EXPECT_EQ(o.composition, "");
}

TEST_F(KeyboardTest, ALongTextIsKeptWholeAndShownByItsEnd)
{
    std::string text;
    for (int i = 0; i < 30000; ++i)
        text += "\xC3\xA9" + std::to_string(i % 10); // two-byte characters, so a cut can split one
    KeyboardSetup(0, true, false, false, false, text.c_str(), "");
    KeyboardShow();
    KeyboardOverlay o;
    ASSERT_TRUE(KeyboardGetOverlay(o));
    EXPECT_TRUE(o.textCut);
    EXPECT_LE(o.text.size(), kKeyboardOverlayTextBytes);
    EXPECT_GT(o.text.size(), kKeyboardOverlayTextBytes - 4);
    EXPECT_EQ(text.compare(text.size() - o.text.size(), o.text.size(), o.text), 0);
    EXPECT_NE(static_cast<unsigned char>(o.text[0]) & 0xC0, 0x80); // starts on a character
    KeyboardTypeText("!");
    KeyboardPressDone();
    EXPECT_EQ(KeyboardGetText(), text + "!");

    KeyboardSetup(0, true, false, false, false, text.c_str(), "");
    KeyboardShow();
    KeyboardTypeText("?");
    KeyboardPressCancel();
    EXPECT_EQ(KeyboardGetText(), text);

    // A secure field shows a bullet for each character.
    KeyboardSetup(0, true, false, true, false, "p\xC3\xA9w", "");
    KeyboardShow();
    ASSERT_TRUE(KeyboardGetOverlay(o));
    EXPECT_FALSE(o.textCut);
    EXPECT_EQ(o.text, "\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2");
    EXPECT_EQ(KeyboardGetText(), "p\xC3\xA9w");
}

TEST_F(KeyboardTest, TheDrawHookRunsOnlyWhileTheInputIsOnScreen)
{
    static int s_Draws;
    static std::string s_Text;
    s_Draws = 0;
    const KeyboardDrawHook previous = KeyboardGetDrawHook();
    KeyboardSetDrawHook([](const KeyboardOverlay& o) {
        ++s_Draws;
        s_Text = o.text;
    });
    EXPECT_FALSE(KeyboardDrawOverlay());
    Open(0, "go");
    EXPECT_TRUE(KeyboardDrawOverlay());
    EXPECT_EQ(s_Text, "go");
    KeyboardPressDone();
    EXPECT_FALSE(KeyboardDrawOverlay());
    EXPECT_EQ(s_Draws, 1);
    KeyboardSetDrawHook(previous);
}
}
