/*
 * Checks the key name table and then the InputManager: its default axes, key edges, axis
 * processing, look-ups by name and stored forms. Tests feed raw state through the setters, call
 * ProcessInput to turn it into axis values, and call EndFrameReset to drop the edges, which is the
 * order a frame needs. The storage tests build bytes by hand, read them into a manager and compare
 * its axes, or the bytes it writes, with literal expectations.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>

#include "Runtime/Core/Hash/HashString.h"
#include "Runtime/Objects/TransferEntryPoints.h"
#include "Runtime/EngineServices/Input/InputManager.h"
#include "Runtime/EngineServices/Tests/InputByteFixture.h"
#include "Runtime/EngineServices/Tests/InputTestSupport.h"

using namespace input_test;

namespace
{
TEST(InputKeyCodes, NamesFollowTheTableWithAndWithoutTheMap)
{
    const struct { int code; const char* name; } cases[] = {
        {0, ""}, {8, "backspace"}, {33, "!"}, {34, "\""}, {37, ""}, {48, "0"}, {64, "@"}, {65, ""}, {90, ""},
        {92, "\\"}, {96, "`"}, {97, "a"}, {122, "z"}, {127, "delete"}, {159, ""}, {160, "world 0"},
        {255, "world 95"}, {256, "[0]"}, {266, "[.]"}, {272, "equals"}, {282, "f1"}, {296, "f15"}, {297, ""},
        {300, "numlock"}, {322, "undo"}, {323, "mouse 0"}, {329, "mouse 6"}, {330, "joystick button 0"},
        {349, "joystick button 19"}, {350, "joystick 1 button 0"}, {389, "joystick 2 button 19"},
        {569, "joystick 11 button 19"}, {570, ""}, {-1, ""},
    };
    // The first pass runs with no map built and the second with it, and both must give the same
    // answers. FreeKeyNameMap ends each pass so that no map is left behind.
    for (bool withMap : {false, true})
    {
        if (withMap)
            BuildKeyNameMap();
        for (const auto& c : cases)
        {
            EXPECT_EQ(KeyCodeToString(c.code), c.name) << c.code;
            // Codes without a name all give the empty string, which looks up as 0, so they cannot
            // make the round trip: 37 gives "" and "" gives 0.
            if (c.name[0] != '\0')
            {
                EXPECT_EQ(StringToKeyCode(c.name), c.code) << c.name;
            }
        }
        // Look-up is case sensitive, and several of these sit one past the end of a numbered
        // range: "mouse 6", "world 95" and "joystick 11" are the last that exist.
        for (const char* unknown : {"", "Space", "SPACE", "mouse 7", "joystick 12 button 0", "world 96", "%"})
            EXPECT_EQ(StringToKeyCode(unknown), 0) << unknown;
        FreeKeyNameMap();
    }
    // Every name is unique, so the look-up goes back to its code.
    std::set<std::string> seen;
    int named = 0;
    for (int code = 0; code < kKeyCodeCount; ++code)
    {
        const std::string& n = KeyCodeToString(code);
        if (n.empty())
            continue;
        ++named;
        EXPECT_TRUE(seen.insert(n).second) << n;
        EXPECT_EQ(StringToKeyCode(n), code);
    }
    // Each term is the size of a run of named codes, 478 in all. For example, 160 to 255 gives 96,
    // 256 to 272 gives 17, and eleven joysticks of 20 buttons give 220.
    EXPECT_EQ(named, 8 + 31 + 6 + 26 + 96 + 17 + 9 + 15 + 23 + 7 + 20 + 220);
}

// Gives each test its own InputManager, which already holds the default axes. The manager is not
// put in the registry here, so a test that needs GetInputManager has to set the slot itself.
class InputManagerTest : public ManagerTest
{
protected:
    void SetUp() override
    {
        ManagerTest::SetUp();
        input = Make<InputManager>();
        ASSERT_NE(input, nullptr);
    }
    // Name alone is not enough, because "Horizontal" exists both as a key axis (type 0) and as a
    // joystick axis (type 2). The result refers into the manager's vector, so it must not be kept
    // across anything that resizes or reloads the axes. A miss records a failure and falls back to
    // the first axis, which needs a non-empty list.
    const InputAxis& Axis(const char* name, int type)
    {
        for (const InputAxis& a : input->GetAxes())
            if (a.GetName() == name && a.type == type)
                return a;
        ADD_FAILURE() << name;
        return input->GetAxes()[0];
    }
    // Runs n frames of dt seconds each.
    void Frames(int n, float dt)
    {
        for (int i = 0; i < n; ++i)
        {
            input->ProcessInput(dt);
            // Ends the edges but not the held state, so a single SetKeyState call lasts through
            // all n frames.
            input->EndFrameReset();
        }
    }
    InputManager* input = nullptr;
};

TEST_F(InputManagerTest, RegisteredWithEighteenDefaultAxes)
{
    EXPECT_STREQ(ClassRegistry::ClassNameForID(13), "InputManager");
    EXPECT_EQ(ClassRegistry::GetBaseClassID(13), GlobalGameManager::kClassID);
    EXPECT_EQ(GetInputManager(), nullptr);
    GetManagerRegistry().Set(kInputManagerSlot, input);
    EXPECT_EQ(GetInputManager(), input);

    const std::vector<InputAxis>& axes = input->GetAxes();
    ASSERT_EQ(axes.size(), 18u);
    const char* names[] = {"Horizontal", "Vertical", "Fire1", "Fire2", "Fire3", "Jump", "Mouse X", "Mouse Y",
                           "Mouse ScrollWheel", "Horizontal", "Vertical", "Fire1", "Fire2", "Fire3", "Jump",
                           "Submit", "Submit", "Cancel"};
    for (size_t i = 0; i < 18; ++i)
    {
        EXPECT_EQ(axes[i].GetName(), names[i]);
        EXPECT_EQ(axes[i].GetNameHash(), HashString(names[i]));
    }
    // These are key codes from the name table: 275 is "right", 323 is "mouse 0" and 331 is
    // "joystick button 1".
    EXPECT_EQ(axes[0].positiveButton, 275);
    EXPECT_EQ(axes[0].altNegativeButton, 'a');
    EXPECT_EQ(axes[2].altPositiveButton, 323);
    EXPECT_EQ(axes[10].type, 2);
    EXPECT_TRUE(axes[10].invert);
    EXPECT_EQ(axes[10].dead, 0.19f);
    EXPECT_EQ(axes[8].axis, 2);
    EXPECT_EQ(axes[16].altPositiveButton, 32);
    EXPECT_EQ(axes[17].altPositiveButton, 331);
    EXPECT_TRUE(input->GetSimulateMouseWithTouches());
    EXPECT_FALSE(input->ShouldQuit());

    // Leaves one axis in place to show that the defaults replace the list; appending would give
    // 19.
    input->GetAxes().resize(1);
    input->SetDefaultValues();
    EXPECT_EQ(input->GetAxes().size(), 18u);
}

TEST_F(InputManagerTest, KeyEdgesAndTheirEndOfFrameReset)
{
    input->SetKeyState(32, true);
    input->SetKeyState(32, true); // repeated down raises one edge
    EXPECT_TRUE(input->GetKey(32));
    EXPECT_TRUE(input->GetKeyDown(32));
    input->EndFrameReset();
    EXPECT_TRUE(input->GetKey(32));
    EXPECT_FALSE(input->GetKeyDown(32));
    // The key is still held from the previous frame, so this counts as a repeat and raises no new
    // edge.
    input->SetKeyState(32, true);
    EXPECT_FALSE(input->GetKeyDown(32));
    input->SetKeyState(32, false);
    EXPECT_TRUE(input->GetKeyUp(32));
    EXPECT_FALSE(input->GetKey(32));

    // Down and up within one frame: both edges, not held; "held" still reads the down edge.
    input->EndFrameReset();
    // 569 is the highest valid key code, so the last used bit of each set is covered too.
    input->SetKeyState(569, true);
    input->SetKeyState(569, false);
    EXPECT_TRUE(input->GetKeyDown(569));
    EXPECT_TRUE(input->GetKeyUp(569));
    EXPECT_TRUE(input->GetKey(569));
    input->EndFrameReset();
    EXPECT_FALSE(input->GetKey(569));
    EXPECT_FALSE(input->GetKeyUp(569));

    // Key code 0 is no key.
    input->SetKeyState(0, true);
    EXPECT_FALSE(input->GetKey(0));
}

TEST_F(InputManagerTest, OutOfRangeKeyCodesAreRefusedWithoutTouchingOtherState)
{
    // The bit sets are 18 words; code 570 would land in a 19th and corrupt what follows them.
    input->SetMousePosition(Vector2f(7.0f, 8.0f));
    input->SetJoystickPosition(3, 4, 0.5f);
    for (int code : {570, 575, 600, 1 << 20, -1, -32})
    {
        LogCapture log;
        input->SetKeyState(code, true);
        input->SetKeyState(code, false);
        EXPECT_TRUE(log.Contains("out of range")) << code;
        EXPECT_FALSE(input->GetKey(code));
        EXPECT_FALSE(input->GetKeyDown(code));
        EXPECT_FALSE(input->GetKeyUp(code));
    }
    // Sweeps every valid code, since a bad code that was wrapped or masked would show up as some
    // other key being held or released.
    for (int code = 0; code < kKeyCodeCount; ++code)
        ASSERT_FALSE(input->GetKey(code) || input->GetKeyUp(code)) << code;
    EXPECT_EQ(input->GetMousePosition(), Vector2f(7.0f, 8.0f));
    EXPECT_EQ(input->GetMouseDelta(), Vector2f());
    EXPECT_EQ(input->GetJoystickPosition(3, 4), 0.5f);
}

TEST_F(InputManagerTest, KeyAxisMovesWithSensitivityGravityAndSnap)
{
    const InputAxis& h = Axis("Horizontal", 0);
    const float dt = 1.0f / 60.0f;
    input->SetKeyState(275, true); // right
    // Each frame adds 3 * 1/60 = 0.05, so ten frames give 0.5 and twenty give 1. The five frames
    // after that show the value is held at 1.
    Frames(10, dt);
    EXPECT_NEAR(h.GetValue(), 0.5f, 1e-5f);
    EXPECT_EQ(h.GetRawValue(), 1.0f);
    Frames(10, dt); // 1/3 s at sensitivity 3
    EXPECT_NEAR(h.GetValue(), 1.0f, 1e-5f);
    Frames(5, dt);
    EXPECT_EQ(h.GetValue(), 1.0f);
    EXPECT_EQ(input->GetAxisRaw("Horizontal"), 1.0f);

    // Both directions held: the value stays, the raw value is 0.
    input->SetKeyState(276, true);
    Frames(3, dt);
    EXPECT_EQ(h.GetValue(), 1.0f);
    EXPECT_EQ(h.GetRawValue(), 0.0f);

    // Released: gravity 3 returns it to 0 in 1/3 s and it stops there.
    input->SetKeyState(275, false);
    input->SetKeyState(276, false);
    Frames(10, dt);
    EXPECT_NEAR(h.GetValue(), 0.5f, 1e-5f);
    // Ten of these frames use up the remaining 0.5; the other five would carry the value to -0.25
    // if it did not stop at 0.
    Frames(15, dt);
    EXPECT_EQ(h.GetValue(), 0.0f);

    // Left while the value is positive snaps to 0 first, then moves negative.
    input->SetKeyState(275, true);
    // Five frames bring the value to 0.25, so there is something positive for the snap to discard.
    Frames(5, dt);
    EXPECT_GT(h.GetValue(), 0.0f);
    input->SetKeyState(275, false);
    input->SetKeyState('a', true); // the alternative negative key
    // The snap takes up this whole frame: the value lands exactly on 0 while the raw value already
    // reads -1. Movement of -0.05 starts with the next frame.
    Frames(1, dt);
    EXPECT_EQ(h.GetValue(), 0.0f);
    EXPECT_EQ(h.GetRawValue(), -1.0f);
    Frames(1, dt);
    EXPECT_NEAR(h.GetValue(), -0.05f, 1e-5f);

    // Time scale 0: key axes stand still while mouse axes follow their input.
    Frames(3, 0.0f);
    EXPECT_NEAR(h.GetValue(), -0.05f, 1e-5f);
    input->SetMouseDelta(Vector2f(20.0f, -10.0f));
    input->SetScrollDelta(Vector2f(3.0f, 5.0f));
    input->ProcessInput(0.0f);
    // The deltas are scaled by 0.1 with no time factor: 20 gives 2, -10 gives -1 and the vertical
    // scroll of 5 gives 0.5. That is why a frame time of 0 does not stop them.
    EXPECT_NEAR(Axis("Mouse X", 1).GetValue(), 2.0f, 1e-5f);
    EXPECT_NEAR(Axis("Mouse Y", 1).GetValue(), -1.0f, 1e-5f);
    EXPECT_NEAR(Axis("Mouse ScrollWheel", 1).GetValue(), 0.5f, 1e-5f); // axis 2 reads vertical scrolling
    EXPECT_EQ(Axis("Mouse ScrollWheel", 1).GetRawValue(), 0.5f);
}

TEST_F(InputManagerTest, JoystickAxesMergeAndApplyTheDeadZone)
{
    const InputAxis& v = Axis("Vertical", 2);
    const InputAxis& h = Axis("Horizontal", 2);
    struct Case
    {
        float joy1, joy2;
        float merged;
    };
    // Largest magnitude wins; a tie keeps the lower-numbered joystick.
    const Case cases[] = {{-0.8f, 0.5f, -0.8f}, {0.5f, -0.5f, 0.5f}, {0.0f, 0.3f, 0.3f}};
    for (const Case& c : cases)
    {
        // Row 0 holds the merged result that ProcessInput builds from the numbered joysticks, so
        // the inputs go into rows 1 and 2 and the outcome is read from row 0.
        input->SetJoystickPosition(1, 0, c.joy1);
        input->SetJoystickPosition(2, 0, c.joy2);
        input->ProcessInput(0.016f);
        EXPECT_EQ(input->GetJoystickPosition(0, 0), c.merged) << c.joy1 << " " << c.joy2;
    }

    // Inverted default "Vertical": (0.595 - 0.19) / 0.81 = 0.5, negated; raw negated too.
    input->SetJoystickPosition(0, 1, 0.595f); // row 0 is rebuilt from the joysticks...
    input->SetJoystickPosition(3, 1, 0.595f); // ...so the value comes from joystick 3
    input->ProcessInput(0.016f);
    EXPECT_NEAR(v.GetValue(), -0.5f, 1e-5f);
    EXPECT_NEAR(v.GetRawValue(), -0.5f, 1e-5f); // the processed value for non-key axes
    input->ProcessInput(0.016f); // the stored inversion is undone each frame, not compounded
    EXPECT_NEAR(v.GetValue(), -0.5f, 1e-5f);

    // 0.19 is the dead zone limit itself. Rescaling starts from there, (0.19 - 0.19) / 0.81 = 0,
    // so an axis leaves the dead zone without a jump.
    for (float raw : {0.19f, -0.18f, 0.0f})
    {
        input->SetJoystickPosition(1, 0, raw);
        input->SetJoystickPosition(2, 0, 0.0f);
        input->ProcessInput(0.016f);
        EXPECT_EQ(h.GetValue(), 0.0f) << raw;
    }
    // Rescaling alone would give -(2 - 0.19) / 0.81, about -2.23, so this shows the result is
    // limited to -1.
    input->SetJoystickPosition(1, 0, -2.0f);
    input->ProcessInput(0.016f);
    EXPECT_EQ(h.GetValue(), -1.0f);

    // Out of range rows and axes read 0 and are not written.
    for (auto [row, axis] : {std::pair{12, 0}, {-1, 0}, {0, 28}, {0, -1}})
    {
        // One coordinate of each pair is out of range and the other is valid, so the lower and
        // upper bounds of rows and axes are tried separately.
        input->SetJoystickPosition(row, axis, 1.0f);
        EXPECT_EQ(input->GetJoystickPosition(row, axis), 0.0f);
    }
}

TEST_F(InputManagerTest, AxisRawAndButtonDownByName)
{
    // The key axis gives -1/0/1, the joystick axis its processed value; the larger magnitude wins.
    input->SetJoystickPosition(1, 0, 0.595f);
    input->ProcessInput(0.016f);
    // The joystick axis supplies (0.595 - 0.19) / 0.81 = 0.5, while the key axis of the same name
    // is at 0.
    EXPECT_NEAR(input->GetAxisRaw("Horizontal"), 0.5f, 1e-5f);
    input->SetKeyState(276, true);
    input->ProcessInput(0.016f);
    // The key axis now gives -1, whose magnitude beats 0.5, and the sign is kept.
    EXPECT_EQ(input->GetAxisRaw("Horizontal"), -1.0f);
    // Names must match in case, and a name with no axis reads 0 just like an axis at rest.
    EXPECT_EQ(input->GetAxisRaw("horizontal"), 0.0f);
    EXPECT_EQ(input->GetAxisRaw("Nothing"), 0.0f);

    EXPECT_FALSE(input->GetButtonDown("Fire1"));
    input->SetKeyState(330, true); // joystick button 0: the second "Fire1" and the first "Submit"
    // No ProcessInput has run since the key went down: button edges come from the key state and do
    // not wait for axis processing.
    EXPECT_TRUE(input->GetButtonDown("Fire1"));
    EXPECT_TRUE(input->GetButtonDown("Submit"));
    EXPECT_FALSE(input->GetButtonDown("Cancel"));
    EXPECT_FALSE(input->GetButtonDown("Nothing"));
    input->EndFrameReset();
    EXPECT_FALSE(input->GetButtonDown("Fire1"));

    // ResetAllInput clears axes, keys, joysticks and deltas but keeps the pointer position.
    input->SetMousePosition(Vector2f(4.0f, 5.0f));
    input->SetMouseDelta(Vector2f(1.0f, 1.0f));
    // Key 276 has been held since earlier in the test, as EndFrameReset does not release keys, so
    // the checks below show the reset itself letting go of it.
    input->CheckConsistency();
    EXPECT_FALSE(input->GetKey(276));
    EXPECT_EQ(input->GetAxisRaw("Horizontal"), 0.0f);
    EXPECT_EQ(input->GetJoystickPosition(1, 0), 0.0f);
    EXPECT_EQ(input->GetMouseDelta(), Vector2f());
    EXPECT_EQ(input->GetMousePosition(), Vector2f(4.0f, 5.0f));
}

// One stored axis, written from the layout table: names, four key names, gravity, dead,
// sensitivity, snap, invert, padding, type, axis, joyNum.
void PutAxis(Bytes& b, const char* name, const char* neg, const char* pos, const char* altNeg, const char* altPos, float gravity,
             float dead, float sensitivity, bool snap, bool invert, int type, int axis, int joyNum)
{
    // The second and third strings are the same for every axis. Each string pads itself, so
    // "Steer" takes 4 + 5 + 3 = 12 bytes and the next count starts on a multiple of 4.
    b.Str(name).Str("desc").Str("").Str(neg).Str(pos).Str(altNeg).Str(altPos);
    // The two bools take 2 bytes and Align adds 2 more; without them the three integers that
    // follow would be read from shifted positions.
    b.F32(gravity).F32(dead).F32(sensitivity).Bool(snap).Bool(invert).Align();
    b.I32(type).I32(axis).I32(joyNum);
}

TEST_F(InputManagerTest, StreamFormReadsHandWrittenBytesAndWritesThemBack)
{
    Bytes b;
    // The element count comes first and must equal the number of PutAxis calls after it.
    b.I32(2);
    PutAxis(b, "Steer", "left", "right", "q", "no such key", 2.5f, 0.25f, 4.0f, true, false, 0, 0, 0);
    PutAxis(b, "Throttle", "", "", "", "", 0.0f, 0.1f, 1.0f, false, true, 2, 5, 3);
    // Succeeds only if every byte was consumed, so a field missing from either side fails here
    // before the values are compared.
    ASSERT_TRUE(StreamRead(*input, b.data));

    const std::vector<InputAxis>& axes = input->GetAxes();
    ASSERT_EQ(axes.size(), 2u); // the stored axes replace the defaults
    EXPECT_EQ(axes[0].GetName(), "Steer");
    EXPECT_EQ(axes[0].GetNameHash(), HashString("Steer"));
    EXPECT_EQ(axes[0].descriptiveName, "desc");
    // Keys are stored by name and turned into codes while reading: "left" becomes 276 and "right"
    // 275.
    EXPECT_EQ(axes[0].negativeButton, 276);
    EXPECT_EQ(axes[0].positiveButton, 275);
    EXPECT_EQ(axes[0].altNegativeButton, 'q');
    EXPECT_EQ(axes[0].altPositiveButton, 0); // an unknown name is no key
    EXPECT_EQ(axes[0].gravity, 2.5f);
    EXPECT_EQ(axes[0].dead, 0.25f);
    EXPECT_EQ(axes[0].sensitivity, 4.0f);
    EXPECT_TRUE(axes[0].snap);
    EXPECT_EQ(axes[1].type, 2);
    EXPECT_EQ(axes[1].axis, 5);
    EXPECT_EQ(axes[1].joyNum, 3);
    EXPECT_TRUE(axes[1].invert);
    // The current value is not among the stored fields, so a freshly read axis is at rest until
    // input is processed.
    EXPECT_EQ(input->GetAxisRaw("Steer"), 0.0f);

    // Written back: the same bytes except the unknown key name, which is now empty.
    Bytes expected;
    // Built anew because the lengths differ: the unknown name took 4 + 11 + 1 = 16 bytes and an
    // empty one takes 4, which moves everything after it.
    expected.I32(2);
    PutAxis(expected, "Steer", "left", "right", "q", "", 2.5f, 0.25f, 4.0f, true, false, 0, 0, 0);
    PutAxis(expected, "Throttle", "", "", "", "", 0.0f, 0.1f, 1.0f, false, true, 2, 5, 3);
    EXPECT_EQ(StreamWrite(*input), expected.data);

    // Cut short: the reader stops at the end instead of reading past it.
    Bytes cut = b;
    // Six bytes are the last joyNum and half of the axis number before it, so the data ends in the
    // middle of a field.
    cut.data.resize(cut.data.size() - 6);
    InputManager* other = Make<InputManager>();
    LogCapture log;
    EXPECT_FALSE(StreamRead(*other, cut.data));
}

TEST_F(InputManagerTest, TypeTreeNamesTheStoredLayout)
{
    TypeTree tree;
    TypeTreeTransfer transfer(tree, 0, input, sizeof(InputManager));
    input->TransferTypeTree(transfer);
    std::vector<std::string> lines = TreeLines(tree);
    // Meta flag 0x800 is on every field of a list marked with it.
    const char* expected[] = {"m_Axes vector 0x8800 1", "m_Axes.Array.data InputAxis 0x8800 3", "m_Axes.Array.data.m_Name string 0x8800 1",
                              "m_Axes.Array.data.negativeButton string 0x8800 1", "m_Axes.Array.data.sensitivity float 0x800 1",
                              "m_Axes.Array.data.snap bool 0x800 1", "m_Axes.Array.data.type int 0x800 1", "m_Axes.Array.data.joyNum int 0x800 1"};
    // Looks for chosen lines rather than comparing the whole list, so a new field does not fail
    // the test, but a changed name, type, flag or version on a listed one does.
    for (const char* line : expected)
        EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line << "\n" << ::testing::PrintToString(lines);
    // TreeLines leaves out the root, so the manager's own version is checked separately.
    EXPECT_EQ(tree.Root().GetNode().m_Version, 2);
}

// Stored layouts of older managers for the converting reader.
struct StoredAxisV2
{
    // Holds fewer fields than the current axis: there are no alternative buttons, snap, invert,
    // axis or joyNum, so the read has to cope with their absence.
    std::string m_Name, negativeButton, positiveButton;
    float gravity = 0, dead = 0, sensitivity = 0;
    int32_t type = 0;
    static const char* GetTypeString() { return "InputAxis"; }
    template<class TF> void Transfer(TF& t)
    {
        // The current InputAxis is version 3 in the type tree, so elements stored this way come
        // from an earlier version.
        t.SetVersion(2);
        t.Transfer(m_Name, "m_Name");
        t.Transfer(negativeButton, "negativeButton");
        t.Transfer(positiveButton, "positiveButton");
        t.Transfer(gravity, "gravity");
        t.Transfer(dead, "dead");
        t.Transfer(sensitivity, "sensitivity");
        t.Transfer(type, "type");
    }
};
// The version is a template parameter because ConvertingRead default-constructs the layout and has
// no way to pass one in.
template<int Version>
struct StoredInputManager
{
    std::vector<StoredAxisV2> m_Axes{StoredAxisV2()};
    static const char* GetTypeString() { return "InputManager"; }
    template<class TF> void Transfer(TF& t)
    {
        t.SetVersion(Version);
        t.Transfer(m_Axes, "m_Axes");
    }
};

TEST_F(InputManagerTest, ConvertingReadUpgradesVersionOneAndKeepsMissingKeys)
{
    Bytes b;
    // Follows the order in StoredAxisV2::Transfer: count, three strings, three floats and the
    // type. No Align call is needed, as there are no bools.
    b.I32(1).Str("Old").Str("left").Str("right").F32(1.0f).F32(0.5f).F32(2.0f).I32(0);
    for (int version : {1, 2})
    {
        InputManager* m = Make<InputManager>();
        if (version == 1)
            ConvertingRead<StoredInputManager<1>>(*m, b.data);
        else
            ConvertingRead<StoredInputManager<2>>(*m, b.data);
        const std::vector<InputAxis>& axes = m->GetAxes();
        // Version 1 gains three axes after the stored one, 1 + 3 = 4, while version 2 is taken as
        // stored. In both cases the 18 defaults are gone.
        ASSERT_EQ(axes.size(), version == 1 ? 4u : 1u) << version;
        EXPECT_EQ(axes[0].GetName(), "Old");
        EXPECT_EQ(axes[0].GetNameHash(), HashString("Old"));
        EXPECT_EQ(axes[0].negativeButton, 276);
        EXPECT_EQ(axes[0].positiveButton, 275);
        EXPECT_EQ(axes[0].altPositiveButton, 0); // absent: the new axis's code stays
        EXPECT_EQ(axes[0].dead, 0.5f);
        EXPECT_EQ(axes[0].sensitivity, 2.0f);
        if (version == 1)
        {
            EXPECT_EQ(axes[1].GetName(), "Submit");
            EXPECT_EQ(axes[2].GetName(), "Submit");
            EXPECT_EQ(axes[3].GetName(), "Cancel");
            EXPECT_EQ(axes[3].positiveButton, 27);
        }
    }
}
}
