#include <gtest/gtest.h>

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
}
