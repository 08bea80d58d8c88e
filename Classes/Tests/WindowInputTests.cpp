// The window's input (synthetic SDL events) and replayed input scripts reaching the input
// manager, the GUI event queue and the engine view's touches.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Classes/ShellInput.h"
#include "Classes/ShellWindowInput.h"
#include "Classes/UI/Keyboard.h"
#include "Classes/Zavel/InputScript.h"
#include "Platform/UIKit/Keyboard.h"
#include "Platform/UIKit/UIApplication.h"
#include "Platform/UIKit/UIViews.h"
#include "Runtime/EngineServices/Input/GUIEventManager.h"
#include "Runtime/EngineServices/Input/InputManager.h"
#include "Runtime/EngineServices/Input/TouchInput.h"
#include "Runtime/EngineServices/Input/WindowInput.h"
#include "Runtime/EngineServices/Screen/DeviceFacts.h"
#include "Runtime/EngineServices/Screen/ScreenManager.h"
#include "Runtime/EngineServices/Tests/InputTestSupport.h"

using namespace input_test;

namespace
{
#define EXPECT_VEC_NEAR(a, b)                   \
    do                                          \
    {                                           \
        const Vector2f va = (a), vb = (b);      \
        EXPECT_NEAR(va.x, vb.x, 1e-3f);         \
        EXPECT_NEAR(va.y, vb.y, 1e-3f);         \
    } while (0)

SDL_Event Blank(uint32_t type)
{
    SDL_Event e;
    std::memset(&e, 0, sizeof(e));
    e.type = type;
    return e;
}
SDL_Event Button(uint32_t type, uint8_t button, int x, int y, uint32_t which = 0)
{
    SDL_Event e = Blank(type);
    e.button.button = button;
    e.button.x = x;
    e.button.y = y;
    e.button.clicks = 1;
    e.button.which = which;
    return e;
}
SDL_Event Motion(int x, int y, uint32_t which = 0)
{
    SDL_Event e = Blank(SDL_MOUSEMOTION);
    e.motion.x = x;
    e.motion.y = y;
    e.motion.which = which;
    return e;
}
SDL_Event Key(uint32_t type, SDL_Keycode key, uint16_t mod = 0)
{
    SDL_Event e = Blank(type);
    e.key.keysym.sym = key;
    e.key.keysym.mod = mod;
    return e;
}
SDL_Event Text(const char* text)
{
    SDL_Event e = Blank(SDL_TEXTINPUT);
    std::strncpy(e.text.text, text, sizeof(e.text.text) - 1);
    return e;
}

// A 375 x 667 point engine view on a 750 x 1334 pixel screen: window point (x, y) is screen pixel
// (2x, 1334 - 2y), and script pixel (x, y) is window point (x / 2, y / 2).
class WindowInputTest : public ManagerTest
{
protected:
    void SetUp() override
    {
        ManagerTest::SetUp();
        ResetTouchInputForTests();
        ResetInputScriptForTests();
        ClearDeferredWindowInput();
        ResetDeviceFacts();
        ResetIPhoneScreenState();
        CreateScreenManager();
        SetMainScreenSize(750, 1334);
        view.size = Vector2f(375.0f, 667.0f);
        SetTouchEngineView(&view);
        input = Make<InputManager>();
        GetManagerRegistry().Set(kInputManagerSlot, input);
        GetGUIEventManager().Clear();
        InitTouchInput();
        UIApplication::Shared().touchSink = [this](const AppEvent& e) { touches.push_back(e); };
    }
    void TearDown() override
    {
        UIApplication::Shared().touchSink = nullptr;
        ClearDeferredWindowInput();
        ResetInputScriptForTests();
        ResetTouchInputForTests();
        DestroyScreenManager();
        ResetIPhoneScreenState();
        ResetDeviceFacts();
        GetGUIEventManager().Clear();
        ManagerTest::TearDown();
    }
    std::vector<GuiInputEvent> TakeGuiEvents()
    {
        std::vector<GuiInputEvent> out;
        GuiInputEvent e;
        while (GetGUIEventManager().PopFront(e))
            out.push_back(e);
        return out;
    }

    TouchView view;
    InputManager* input = nullptr;
    std::vector<AppEvent> touches;
};

TEST_F(WindowInputTest, MouseReachesTheInputManagerAndTheGuiQueue)
{
    EXPECT_FALSE(IsMousePresent());
    EXPECT_TRUE(HandleWindowInputEvent(Motion(100, 200)));
    EXPECT_TRUE(IsMousePresent());
    EXPECT_VEC_NEAR(input->GetMousePosition(), Vector2f(200, 934));
    EXPECT_TRUE(HandleWindowInputEvent(Button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 110, 200)));
    EXPECT_TRUE(input->GetKeyDown(kKeyCodeMouse0));
    EXPECT_TRUE(input->GetKey(kKeyCodeMouse0));
    // Both moves of the frame add up in the delta.
    EXPECT_VEC_NEAR(input->GetMouseDelta(), Vector2f(220, 934));
    std::vector<GuiInputEvent> events = TakeGuiEvents();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].type, GuiInputEvent::kMouseMove);
    EXPECT_EQ(events[1].type, GuiInputEvent::kMouseMove);
    EXPECT_EQ(events[2].type, GuiInputEvent::kMouseDown);
    EXPECT_EQ(events[2].button, 0);
    EXPECT_VEC_NEAR(events[2].position, Vector2f(220, 400)); // y from the top

    // Next frame: a drag, the release, and right and middle buttons as codes 324 and 325. The
    // release after the drag waits for a frame of its own (the UI would drop the drag), and the
    // presses behind it wait with it.
    input->EndFrameReset();
    HandleWindowInputEvent(Motion(120, 210));
    HandleWindowInputEvent(Button(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 120, 210));
    HandleWindowInputEvent(Button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_RIGHT, 120, 210));
    HandleWindowInputEvent(Button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_MIDDLE, 120, 210));
    EXPECT_TRUE(input->GetKey(kKeyCodeMouse0));
    EXPECT_FALSE(input->GetKeyUp(kKeyCodeMouse0));
    events = TakeGuiEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].type, GuiInputEvent::kMouseDrag);
    EXPECT_VEC_NEAR(events[0].delta, Vector2f(20, 20));
    input->EndFrameReset();
    ApplyDeferredWindowInput();
    EXPECT_TRUE(input->GetKeyUp(kKeyCodeMouse0));
    EXPECT_FALSE(input->GetKey(kKeyCodeMouse0));
    EXPECT_TRUE(input->GetKeyDown(kKeyCodeMouse0 + 1));
    EXPECT_TRUE(input->GetKeyDown(kKeyCodeMouse0 + 2));
    events = TakeGuiEvents();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].type, GuiInputEvent::kMouseUp);

    // The wheel: steps up are a positive y.
    SDL_Event wheel = Blank(SDL_MOUSEWHEEL);
    wheel.wheel.y = 2;
    HandleWindowInputEvent(wheel);
    wheel.wheel.direction = SDL_MOUSEWHEEL_FLIPPED;
    HandleWindowInputEvent(wheel);
    wheel.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
    HandleWindowInputEvent(wheel);
    EXPECT_EQ(input->GetScrollDelta(), Vector2f(0, 2));
    events = TakeGuiEvents();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].type, GuiInputEvent::kScrollWheel);
}

// A slow machine draws a frame in a quarter of a second, so a 120 ms click falls in one frame and
// two quick clicks may too. Through SDL's queue and the window's event source, each frame keeps at
// most one press and one release of the button, the press first: a second click, or a press after
// a release, comes in the next frame, and the mouse events behind it keep their order. A held
// press's moves and its release after them each take a frame, so a quick drag stays a drag.
TEST_F(WindowInputTest, EveryPressAndReleaseKeepsItsOrderAcrossQuarterSecondFrames)
{
    const bool hadDriver = getenv("SDL_VIDEODRIVER") != nullptr;
    if (!hadDriver)
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
    const bool video = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
    if (!hadDriver)
        unsetenv("SDL_VIDEODRIVER");
    if (!video)
        GTEST_SKIP() << "no SDL video driver: " << SDL_GetError();
    std::unique_ptr<AppEventSource> source = CreateWindowEventSource();
    InstallWindowInputHandler();
    struct Seen
    {
        bool down, up, held;
        bool operator==(const Seen& o) const { return down == o.down && up == o.up && held == o.held; }
    };
    // One frame as the shell runs it: the window's events polled, the frame's start, then what the
    // UI reads of it, and the frame's end.
    auto frame = [&](std::vector<SDL_Event> events) {
        for (SDL_Event& e : events)
            SDL_PushEvent(&e);
        AppEvent app;
        while (source->PollEvent(app))
        {
        }
        FeedInputScriptAndPublishTouches();
        const Seen seen{input->GetKeyDown(kKeyCodeMouse0), input->GetKeyUp(kKeyCodeMouse0), input->GetKey(kKeyCodeMouse0)};
        const Vector2f at = input->GetMousePosition();
        input->EndFrameReset();
        GetGUIEventManager().Clear();
        return std::make_pair(seen, at);
    };
    const SDL_Event down = Button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 100, 200), up = Button(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 100, 200);
    const SDL_Event downThere = Button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 150, 250), moveOn = Motion(160, 260);
    // A frame's press counts as held through that frame (GetKey), released or not.
    const Seen tap{true, true, true}, press{true, false, true}, release{false, true, false}, none{false, false, false};
    const Seen held{false, false, true};
    struct Case
    {
        const char* name;
        std::vector<std::vector<SDL_Event>> frames;
        std::vector<Seen> seen;
        std::vector<std::pair<size_t, Vector2f>> at; // the pointer at the end of a frame
    };
    const Case cases[] = {
        {"two clicks in one frame", {{Motion(100, 200), down, up, down, up}, {}, {}}, {tap, tap, none}, {}},
        {"a release and a new press in one frame", {{down}, {up, down}, {}, {up}}, {press, release, press, release}, {}},
        // The press is taken where it was made, the move after it in a frame of its own.
        {"a second press elsewhere, then a move", {{down, up, downThere, moveOn}, {}, {}}, {tap, press, held},
         {{1, Vector2f(300, 834)}, {2, Vector2f(320, 814)}}},
        // A quick drag within one slow frame: its press where it began, the first half of its moves
        // in the next frame (where the drag begins), the rest in the one after (which the drag
        // moves by), then its release.
        {"a drag in one frame", {{down, Motion(110, 215), Motion(120, 230), Motion(140, 260), up}, {}, {}, {}, {}},
         {press, held, held, release, none},
         {{0, Vector2f(200, 934)}, {1, Vector2f(240, 874)}, {2, Vector2f(280, 814)}}},
        // A click needs no frames of its own: the move before its press comes with it.
        {"a move and a click in one frame", {{Motion(100, 200), down, up}, {}}, {tap, none}, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        for (size_t i = 0; i < c.frames.size(); ++i)
        {
            const auto [seen, at] = frame(c.frames[i]);
            EXPECT_TRUE(seen == c.seen[i]) << "frame " << i << ": down " << seen.down << " up " << seen.up << " held " << seen.held;
            for (const auto& [index, where] : c.at)
                if (index == i)
                {
                    SCOPED_TRACE("frame " + std::to_string(i));
                    EXPECT_VEC_NEAR(at, where);
                }
        }
        frame({Button(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 0, 0)}); // nothing held into the next case
        frame({});
    }
    SetWindowInputHandler(nullptr);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

TEST_F(WindowInputTest, MouseEventsMadeFromTouchesAndStrayReleasesChangeNothing)
{
    EXPECT_TRUE(HandleWindowInputEvent(Motion(100, 200, SDL_TOUCH_MOUSEID)));
    EXPECT_TRUE(HandleWindowInputEvent(Button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 100, 200, SDL_TOUCH_MOUSEID)));
    EXPECT_FALSE(input->GetKey(kKeyCodeMouse0));
    EXPECT_EQ(input->GetMousePosition(), Vector2f());
    // A release whose press went elsewhere.
    HandleWindowInputEvent(Button(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 0, 0));
    EXPECT_FALSE(input->GetKeyUp(kKeyCodeMouse0));
    for (const GuiInputEvent& e : TakeGuiEvents())
        EXPECT_NE(e.type, GuiInputEvent::kMouseUp);
    // Not input at all: left to the caller.
    EXPECT_FALSE(HandleWindowInputEvent(Blank(SDL_QUIT)));
}

TEST_F(WindowInputTest, KeysAndTextReachTheKeyStatesAndTheGuiQueue)
{
    HandleWindowInputEvent(Key(SDL_KEYDOWN, SDLK_a, KMOD_LSHIFT));
    HandleWindowInputEvent(Key(SDL_KEYDOWN, SDLK_LEFT, KMOD_LCTRL));
    HandleWindowInputEvent(Text("A\xC3\xA9"));
    EXPECT_TRUE(input->GetKeyDown(97));
    EXPECT_TRUE(input->GetKeyDown(276));
    std::vector<GuiInputEvent> events = TakeGuiEvents();
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0].type, GuiInputEvent::kKeyDown);
    EXPECT_EQ(events[0].keyCode, 97);
    EXPECT_EQ(events[0].modifiers, kGuiModifierShift);
    EXPECT_EQ(events[1].keyCode, 276);
    EXPECT_EQ(events[1].modifiers, kGuiModifierControl | 64); // an arrow carries the function-key bit
    EXPECT_EQ(events[2].keyCode, 0);
    EXPECT_EQ(events[2].character, u'A');
    EXPECT_EQ(events[3].character, 0xE9);

    input->EndFrameReset();
    HandleWindowInputEvent(Key(SDL_KEYUP, SDLK_a));
    EXPECT_TRUE(input->GetKeyUp(97));
    EXPECT_FALSE(input->GetKey(97));
    events = TakeGuiEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].type, GuiInputEvent::kKeyUp);
    EXPECT_EQ(events[0].modifiers, 0);

    // Malformed text is refused whole.
    LogCapture log;
    HandleWindowInputEvent(Text("a\xFF"));
    EXPECT_TRUE(TakeGuiEvents().empty());
    EXPECT_TRUE(log.Contains("not valid UTF-8"));
}

TEST_F(WindowInputTest, KeyCodesAndSdlKeysMapBothWays)
{
    const struct
    {
        SDL_Keycode sdl;
        int code;
    } cases[] = {{SDLK_BACKSPACE, 8}, {SDLK_RETURN, 13}, {SDLK_ESCAPE, 27}, {SDLK_SPACE, 32}, {SDLK_0, 48}, {SDLK_z, 122},
                 {SDLK_DELETE, 127}, {SDLK_KP_ENTER, 271}, {SDLK_UP, 273}, {SDLK_LEFT, 276}, {SDLK_HOME, 278},
                 {SDLK_F15, 296}, {SDLK_LSHIFT, 304}, {SDLK_LGUI, 310}};
    for (const auto& c : cases)
    {
        EXPECT_EQ(SdlKeyToKeyCode(c.sdl), c.code) << c.code;
        EXPECT_EQ(KeyCodeToSdlKey(c.code), c.sdl) << c.code;
    }
    // Every keyboard key with a counterpart comes back as itself.
    for (int code = 1; code < kKeyCodeMouse0; ++code)
    {
        if (const int32_t sdl = KeyCodeToSdlKey(code); sdl != 0)
        {
            EXPECT_EQ(SdlKeyToKeyCode(sdl), code) << code;
        }
    }
    // Capital letters and '%' are no keys of the table.
    EXPECT_EQ(SdlKeyToKeyCode('A'), 0);
    EXPECT_EQ(SdlKeyToKeyCode('%'), 0);
    EXPECT_EQ(SdlModifiersToGui(KMOD_RSHIFT | KMOD_LALT | KMOD_RGUI), kGuiModifierShift | kGuiModifierAlt | kGuiModifierCommand);
}

TEST_F(WindowInputTest, FingersBecomeTouchesOfTheEngineView)
{
    SDL_Event f = Blank(SDL_FINGERDOWN);
    f.tfinger.fingerId = 3;
    f.tfinger.x = 0.5f;
    f.tfinger.y = 0.25f;
    EXPECT_TRUE(HandleWindowInputEvent(f));
    f.type = SDL_FINGERUP;
    HandleWindowInputEvent(f);
    ASSERT_EQ(touches.size(), 2u);
    EXPECT_EQ(touches[0].type, kAppEventTouch);
    EXPECT_EQ(touches[0].touchPhase, UITouch::kBegan);
    EXPECT_EQ(touches[1].touchPhase, UITouch::kEnded);
    EXPECT_EQ(touches[0].touchIdentity, touches[1].touchIdentity);
    EXPECT_DOUBLE_EQ(touches[0].x, 187.5);
    EXPECT_DOUBLE_EQ(touches[0].y, 166.75);
}

TEST_F(WindowInputTest, KeysAndTextTypeIntoTheOnScreenKeyboardWhileItIsUp)
{
    ResetKeyboardForTests();
    InitializeShellKeyboard();
    KeyboardSetup(0, true, false, false, false, "", "");
    KeyboardShow();
    HandleWindowInputEvent(Text("Cab"));
    HandleWindowInputEvent(Key(SDL_KEYDOWN, SDLK_BACKSPACE));
    HandleWindowInputEvent(Key(SDL_KEYDOWN, SDLK_RETURN));
    EXPECT_EQ(KeyboardGetText(), "Ca");
    EXPECT_TRUE(KeyboardIsDone());
    // The key states saw the same keys.
    EXPECT_TRUE(input->GetKeyDown(8));
    EXPECT_TRUE(input->GetKeyDown(13));
    ResetKeyboardForTests();
}

// A script written by hand from the format's description in Content/README.md.
const char kScript[] = R"({
  "events": [
    {"frame": 0, "type": "mouseMove", "x": 100, "y": 200},
    {"frame": 0, "type": "mouseDown", "x": 100, "y": 200},
    {"frame": 2, "type": "mouseUp", "button": "left", "x": 120.5, "y": 240},
    {"frame": 2, "type": "wheel", "dy": -3},
    {"frame": 3, "type": "touchBegin", "finger": 1, "x": 375, "y": 667},
    {"frame": 4, "type": "touchMove", "finger": 1, "x": 400, "y": 667},
    {"frame": 5, "type": "touchEnd", "finger": 1, "x": 400, "y": 667},
    {"frame": 6, "type": "keyDown", "key": "a", "modifiers": ["control"]},
    {"frame": 6, "type": "keyUp", "key": "a"},
    {"frame": 7, "type": "text", "text": "Taxi \u00e9 ride to the station, please!"},
    {"frame": 7, "type": "mouseDown", "button": "right", "x": 0, "y": 0}
  ]
})";

TEST_F(WindowInputTest, ScriptReadsEveryKindOfEvent)
{
    InputScript script;
    std::string error;
    ASSERT_TRUE(ParseInputScript(kScript, script, error)) << error;
    ASSERT_EQ(script.events.size(), 11u);
    const InputScriptEvent& up = script.events[2];
    EXPECT_EQ(up.kind, InputScriptEvent::kMouseUp);
    EXPECT_EQ(up.frame, 2);
    EXPECT_EQ(up.button, 0);
    EXPECT_DOUBLE_EQ(up.x, 120.5);
    EXPECT_EQ(script.events[3].kind, InputScriptEvent::kWheel);
    EXPECT_EQ(script.events[3].y, -3);
    EXPECT_EQ(script.events[4].kind, InputScriptEvent::kTouchBegin);
    EXPECT_EQ(script.events[4].finger, 1);
    EXPECT_EQ(script.events[7].keyCode, 97);
    EXPECT_EQ(script.events[7].modifiers, kGuiModifierControl);
    EXPECT_EQ(script.events[9].text, "Taxi \xC3\xA9 ride to the station, please!");
    EXPECT_EQ(script.events[10].button, 1);
}

TEST_F(WindowInputTest, MalformedScriptsAreRefusedWithTheirFault)
{
    const struct
    {
        const char* json;
        const char* error;
    } cases[] = {
        {"", "not valid JSON"},
        {"{\"events\": [", "not valid JSON"},
        {"[]", "an object with an \"events\" list"},
        {"{\"events\": {}}", "an object with an \"events\" list"},
        {"{\"events\": [3]}", "event 0: not an object"},
        {"{\"events\": [{\"frame\": 0, \"type\": \"jump\"}]}", "event 0: unknown type \"jump\""},
        {"{\"events\": [{\"type\": \"mouseMove\", \"x\": 1, \"y\": 1}]}", "event 0 (mouseMove): \"frame\" must be a whole number"},
        {"{\"events\": [{\"frame\": -1, \"type\": \"keyDown\", \"key\": \"a\"}]}", "\"frame\" is -1, outside 0 to"},
        {"{\"events\": [{\"frame\": 1.5, \"type\": \"keyDown\", \"key\": \"a\"}]}", "\"frame\" must be a whole number"},
        {"{\"events\": [{\"frame\": 18446744073709551615, \"type\": \"keyDown\", \"key\": \"a\"}]}", "outside 0 to"},
        {"{\"events\": [{\"frame\": 0, \"type\": \"mouseMove\", \"x\": 1e300, \"y\": 1}]}", "\"x\" is out of range"},
        {"{\"events\": [{\"frame\": 0, \"type\": \"mouseMove\", \"x\": \"1\", \"y\": 1}]}", "\"x\" must be a number"},
        {"{\"events\": [{\"frame\": 0, \"type\": \"mouseDown\", \"button\": \"thumb\", \"x\": 1, \"y\": 1}]}", "unknown button \"thumb\""},
        {"{\"events\": [{\"frame\": 0, \"type\": \"touchBegin\", \"finger\": 100, \"x\": 1, \"y\": 1}]}", "\"finger\" is 100"},
        {"{\"events\": [{\"frame\": 0, \"type\": \"wheel\", \"dy\": 100000}]}", "\"dy\" is 100000"},
        {"{\"events\": [{\"frame\": 0, \"type\": \"keyDown\", \"key\": \"mouse 0\"}]}", "unknown key \"mouse 0\""},
        {"{\"events\": [{\"frame\": 0, \"type\": \"keyDown\", \"key\": \"a\", \"modifiers\": [\"hyper\"]}]}", "\"modifiers\" must be"},
        {"{\"events\": [{\"frame\": 0, \"type\": \"text\", \"text\": \"\"}]}", "\"text\" must hold 1 to 1024 bytes"},
        {"{\"events\": [{\"frame\": 0, \"type\": \"text\", \"text\": \"a\\u0000b\"}]}", "no NUL"},
        {"{\"events\": [{\"frame\": 0, \"type\": \"text\", \"text\": \"\xFF\"}]}", "not valid JSON"},
        {"{\"events\": [{\"frame\": 0, \"type\": \"mouseMove\", \"x\": 1, \"y\": 1, \"z\": 1}]}", "unexpected field \"z\""},
        {"{\"events\": [{\"frame\": 5, \"type\": \"keyDown\", \"key\": \"a\"}, {\"frame\": 4, \"type\": \"keyUp\", \"key\": \"a\"}]}",
         "event 1: frame 4 comes before frame 5"},
    };
    for (const auto& c : cases)
    {
        InputScript script;
        script.events.resize(2);
        std::string error;
        EXPECT_FALSE(ParseInputScript(c.json, script, error)) << c.json;
        EXPECT_NE(error.find(c.error), std::string::npos) << c.json << "\n" << error;
        EXPECT_TRUE(script.events.empty()) << c.json;
    }
    InputScript script;
    std::string error;
    EXPECT_FALSE(LoadInputScript("/nonexistent/input.json", script, error));
    EXPECT_EQ(error, "/nonexistent/input.json: cannot be opened");
}

TEST_F(WindowInputTest, ReplayedScriptTakesTheWindowsPathFrameByFrame)
{
    InputScript script;
    std::string error;
    ASSERT_TRUE(ParseInputScript(kScript, script, error)) << error;
    SetShellInputScript(script);

    FeedInputScript(0);
    EXPECT_TRUE(IsMousePresent());
    EXPECT_TRUE(input->GetKeyDown(kKeyCodeMouse0));
    EXPECT_VEC_NEAR(input->GetMousePosition(), Vector2f(100, 1134)); // script pixels from the top
    input->EndFrameReset();
    TakeGuiEvents();

    FeedInputScript(1); // nothing due
    EXPECT_TRUE(TakeGuiEvents().empty());
    FeedInputScript(2);
    EXPECT_TRUE(input->GetKeyUp(kKeyCodeMouse0));
    EXPECT_EQ(input->GetScrollDelta(), Vector2f(0, -3));
    input->EndFrameReset();

    FeedInputScript(5); // the three touch events at once
    ASSERT_EQ(touches.size(), 3u);
    EXPECT_DOUBLE_EQ(touches[0].x, 187.5);
    EXPECT_DOUBLE_EQ(touches[0].y, 333.5);
    EXPECT_EQ(touches[2].touchPhase, UITouch::kEnded);
    TakeGuiEvents();

    FeedInputScript(7);
    std::vector<GuiInputEvent> events = TakeGuiEvents();
    std::u16string typed;
    for (const GuiInputEvent& e : events)
        if (e.type == GuiInputEvent::kKeyDown && e.character != 0)
            typed += char16_t(e.character);
    // Longer than one SDL text event, cut between characters.
    EXPECT_EQ(typed, u"Taxi \u00e9 ride to the station, please!");
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events[0].keyCode, 97);
    EXPECT_EQ(events[0].modifiers, kGuiModifierControl);
    EXPECT_TRUE(input->GetKeyDown(kKeyCodeMouse0 + 1));
    // Everything was replayed once.
    FeedInputScript(100);
    EXPECT_TRUE(TakeGuiEvents().empty());
}
} // namespace

// Without the on-screen keyboard the input method's composition is the input manager's
// composition string (the GUI's text fields show it) until it is typed.
TEST_F(WindowInputTest, TheInputMethodsCompositionReachesTheInputManager)
{
    SDL_Event edit = Blank(SDL_TEXTEDITING);
    std::strncpy(edit.edit.text, "ka", sizeof(edit.edit.text) - 1);
    edit.edit.start = 2;
    EXPECT_FALSE(HandleWindowInputEvent(edit)) << "nothing in the shell takes a composition";
    EXPECT_EQ(input->GetCompositionString(), "ka");
    HandleWindowInputEvent(Text("\xE3\x81\x8B"));
    EXPECT_EQ(input->GetCompositionString(), "");
    TakeGuiEvents();
}
