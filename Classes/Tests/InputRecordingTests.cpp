// Recording the window's input (synthetic SDL events) as an input script, reading recordings
// back, including one whose run was killed, and replaying them: what reaches the engine must be
// what the window gave it. The monkey's events are checked here too.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Classes/ShellWindowInput.h"
#include "Classes/Zavel/InputMonkey.h"
#include "Classes/Zavel/InputScript.h"
#include "Platform/UIKit/UIApplication.h"
#include "Platform/UIKit/UIViews.h"
#include "Runtime/EngineServices/Input/GUIEventManager.h"
#include "Runtime/EngineServices/Input/InputManager.h"
#include "Runtime/EngineServices/Input/KeyCodes.h"
#include "Runtime/EngineServices/Input/TouchInput.h"
#include "Runtime/EngineServices/Screen/DeviceFacts.h"
#include "Runtime/EngineServices/Screen/ScreenManager.h"
#include "Runtime/EngineServices/Tests/InputTestSupport.h"

using namespace input_test;

namespace
{
int64_t s_Frame = 0;
int64_t CurrentFrame() { return s_Frame; }

SDL_Event Blank(uint32_t type)
{
    SDL_Event e;
    std::memset(&e, 0, sizeof(e));
    e.type = type;
    return e;
}

std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// What the engine was told: GUI events and touches, as text, in order.
std::string Describe(const GuiInputEvent& e)
{
    char text[160];
    snprintf(text, sizeof(text), "gui %d at %.2f,%.2f delta %.2f,%.2f button %d mods %d clicks %d key %d char %d", e.type, e.position.x,
             e.position.y, e.delta.x + 0.0f, e.delta.y + 0.0f, e.button, e.modifiers, e.clickCount, e.keyCode, e.character);
    return text;
}
// Touches numbered in the order they began: a recording numbers fingers its own way, and a finger
// number may come back once its touch ended.
std::string Describe(const AppEvent& e, std::vector<int64_t>& identities)
{
    size_t n = identities.size();
    if (e.touchPhase == UITouch::kBegan)
        identities.push_back(e.touchIdentity);
    else
        while (n > 0 && identities[n - 1] != e.touchIdentity)
            --n;
    n = e.touchPhase == UITouch::kBegan ? identities.size() - 1 : n - 1;
    char text[96];
    snprintf(text, sizeof(text), "touch %zu phase %d at %.2f,%.2f", n, e.touchPhase, e.x, e.y);
    return text;
}

// A 375 x 667 point engine view on a 750 x 1334 pixel screen: window point (x, y) is script pixel
// (2x, 2y).
class InputRecordingTest : public ManagerTest
{
protected:
    void SetUp() override
    {
        ManagerTest::SetUp();
        ResetTouchInputForTests();
        ResetInputScriptForTests();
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
        UIApplication::Shared().touchSink = [this](const AppEvent& e) { told.push_back(Describe(e, identities)); };
        char pattern[] = "/tmp/zavel-recording-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        s_Frame = 0;
    }
    void TearDown() override
    {
        StopInputRecording();
        UIApplication::Shared().touchSink = nullptr;
        ResetInputScriptForTests();
        ResetTouchInputForTests();
        DestroyScreenManager();
        ResetIPhoneScreenState();
        ResetDeviceFacts();
        GetGUIEventManager().Clear();
        std::remove((dir + "/input.rec").c_str());
        rmdir(dir.c_str());
        ManagerTest::TearDown();
    }
    // The GUI events since the last call join the touches told so far.
    void Collect()
    {
        GuiInputEvent e;
        while (GetGUIEventManager().PopFront(e))
            told.push_back(Describe(e));
    }

    TouchView view;
    InputManager* input = nullptr;
    std::vector<std::string> told;
    std::vector<int64_t> identities;
    std::string dir;
};

TEST_F(InputRecordingTest, WindowEventsRecordedAndReplayedTellTheEngineTheSame)
{
    const std::string path = dir + "/input.rec";
    ReplaySettings settings;
    settings.hasSeed = true;
    settings.seed = 7;
    settings.size = "750x1334";
    settings.hasStartTime = true;
    settings.startTime = 1704067200;
    std::string error;
    ASSERT_TRUE(StartInputRecording(path, settings, &CurrentFrame, error)) << error;

    // Frame by frame, what a window sends: each list is delivered before its frame.
    std::vector<std::vector<SDL_Event>> frames(6);
    SDL_Event e = Blank(SDL_MOUSEMOTION);
    e.motion.x = 100;
    e.motion.y = 200;
    frames[0].push_back(e);
    e = Blank(SDL_MOUSEBUTTONDOWN);
    e.button.button = SDL_BUTTON_LEFT;
    e.button.clicks = 2; // the second press of a double click
    e.button.x = 100;
    e.button.y = 200;
    frames[0].push_back(e);
    e.type = SDL_MOUSEBUTTONUP;
    frames[1].push_back(e);
    e = Blank(SDL_MOUSEBUTTONDOWN);
    e.button.button = SDL_BUTTON_X1;
    e.button.clicks = 1;
    e.button.x = 10;
    e.button.y = 11;
    frames[1].push_back(e);
    e = Blank(SDL_MOUSEWHEEL);
    e.wheel.y = 2;
    e.wheel.direction = SDL_MOUSEWHEEL_FLIPPED;
    frames[2].push_back(e);
    // Two fingers with the window system's large identities; the first lifts, a third comes down
    // and takes the number the first left free.
    const SDL_FingerID ids[] = {0x7fff00000001, 0x7fff00000002, 0x7fff00000003};
    auto finger = [&](uint32_t type, int which, float x, float y) {
        SDL_Event f = Blank(type);
        f.tfinger.fingerId = ids[which];
        f.tfinger.x = x;
        f.tfinger.y = y;
        return f;
    };
    frames[2].push_back(finger(SDL_FINGERDOWN, 0, 0.5f, 0.25f));
    frames[2].push_back(finger(SDL_FINGERDOWN, 1, 0.1f, 0.9f));
    frames[3].push_back(finger(SDL_FINGERMOTION, 0, 0.6f, 0.25f));
    frames[3].push_back(finger(SDL_FINGERUP, 0, 0.6f, 0.25f));
    frames[4].push_back(finger(SDL_FINGERDOWN, 2, 0.3f, 0.3f));
    frames[4].push_back(finger(SDL_FINGERUP, 1, 0.1f, 0.9f));
    frames[4].push_back(finger(SDL_FINGERUP, 2, 0.3f, 0.3f));
    e = Blank(SDL_KEYDOWN);
    e.key.keysym.sym = SDLK_LEFT;
    e.key.keysym.mod = KMOD_RCTRL | KMOD_LSHIFT;
    frames[5].push_back(e);
    e.type = SDL_KEYUP;
    e.key.keysym.mod = 0;
    frames[5].push_back(e);
    e = Blank(SDL_TEXTINPUT);
    std::strcpy(e.text.text, "Caf\xC3\xA9 \xF0\x9F\x9A\x95");
    frames[5].push_back(e);
    for (size_t f = 0; f < frames.size(); ++f)
    {
        s_Frame = int64_t(f) * 10;
        for (const SDL_Event& event : frames[f])
            HandleWindowInputEvent(event);
        Collect();
        input->EndFrameReset();
    }
    const std::vector<std::string> live = told;
    // Not in a script: a mouse event made from a touch, text being composed, a key without a name.
    SDL_Event skipped = Blank(SDL_MOUSEMOTION);
    skipped.motion.which = SDL_TOUCH_MOUSEID;
    HandleWindowInputEvent(skipped);
    HandleWindowInputEvent(Blank(SDL_TEXTEDITING));
    skipped = Blank(SDL_KEYDOWN);
    skipped.key.keysym.sym = SDLK_AUDIOPLAY;
    HandleWindowInputEvent(skipped);
    EXPECT_EQ(StopInputRecording(), 15);

    const std::string text = ReadText(path);
    EXPECT_EQ(text.substr(0, text.find('\n')), R"({"recording":1,"seed":7,"size":"750x1334","startTime":"2024-01-01T00:00:00Z"})");
    // Screen pixels at the frame each came before; fingers numbered from 0.
    for (const char* line : {R"({"frame":0,"type":"mouseDown","clicks":2,"x":200,"y":400})", R"({"frame":10,"type":"mouseDown","button":"x1","x":20,"y":22})",
                             R"({"frame":20,"type":"wheel","dy":-2})", R"({"frame":20,"type":"touchBegin","finger":1,"x":75,"y":1200.6})",
                             R"({"frame":40,"type":"touchBegin","finger":0,"x":225,"y":400.2})",
                             R"({"frame":50,"type":"keyDown","key":"left","modifiers":["shift","control"]})",
                             R"({"frame":50,"type":"text","text":"Café 🚕"})"})
        EXPECT_NE(text.find(std::string(line) + "\n"), std::string::npos) << line << "\n" << text;

    InputScript script;
    std::string readError;
    ASSERT_TRUE(LoadInputScript(path, script, readError)) << readError;
    EXPECT_TRUE(script.recorded);
    EXPECT_FALSE(script.cutOff);
    EXPECT_EQ(script.settings.seed, 7u);
    EXPECT_EQ(script.settings.size, "750x1334");
    EXPECT_EQ(script.settings.startTime, 1704067200);
    ASSERT_EQ(script.events.size(), 15u);

    // The replay, frame by frame, tells a fresh engine the same.
    told.clear();
    identities.clear();
    ResetTouchInputForTests();
    SetTouchEngineView(&view);
    InitTouchInput();
    input = Make<InputManager>();
    GetManagerRegistry().Set(kInputManagerSlot, input);
    GetGUIEventManager().Clear();
    SetShellInputScript(script);
    for (int64_t frame = 0; frame <= 50; ++frame)
    {
        FeedInputScript(frame);
        Collect();
        input->EndFrameReset();
    }
    EXPECT_EQ(told, live);
}

TEST_F(InputRecordingTest, RecordingsReadBackAndAKilledOneKeepsItsWholeLines)
{
    const std::string head = R"({"recording":1,"seed":3})";
    const std::string down = R"({"frame":4,"type":"mouseDown","x":1,"y":2})";
    const struct
    {
        std::string text;
        size_t events;
        bool cutOff;
        const char* error; // null: reads
    } cases[] = {
        {head + "\n" + down + "\n", 1, false, nullptr},
        {head + "\n", 0, false, nullptr},
        {head, 0, false, nullptr},
        {head + "\n\n" + down + "\r\n", 1, false, nullptr},
        // A run killed in the middle of a line.
        {head + "\n" + down + "\n{\"frame\":5,\"ty", 1, true, nullptr},
        // A broken line that ends is no kill: it is refused.
        {head + "\n{\"frame\":5,\"ty\n" + down + "\n", 0, false, "line 2: not valid JSON"},
        {head + "\n" + down + "\n{\"frame\":3,\"type\":\"mouseUp\",\"x\":1,\"y\":2}\n", 0, false, "line 3: frame 3 comes before frame 4"},
        {head + "\n{\"frame\":5,\"type\":\"touchBegin\",\"x\":1,\"y\":2}\n", 0, false, "line 2 (touchBegin): \"finger\" must be a whole number"},
        {R"({"recording":2})", 0, false, "recording format 2 is not known"},
        {R"({"recording":1,"seed":-1})", 0, false, "\"seed\" is -1"},
        {R"({"recording":1,"size":"huge"})", 0, false, "\"size\" must be WIDTHxHEIGHT"},
        {R"({"recording":1,"startTime":"yesterday"})", 0, false, "\"startTime\" must be YYYY-MM-DDTHH:MM:SSZ"},
        {R"({"recording":1,"speed":2})", 0, false, "unexpected field \"speed\""},
    };
    for (const auto& c : cases)
    {
        InputScript script;
        std::string error;
        const bool ok = ParseInputScript(c.text, script, error);
        if (c.error == nullptr)
        {
            ASSERT_TRUE(ok) << c.text << "\n" << error;
            EXPECT_TRUE(script.recorded) << c.text;
            EXPECT_EQ(script.events.size(), c.events) << c.text;
            EXPECT_EQ(script.cutOff, c.cutOff) << c.text;
            EXPECT_EQ(script.settings.seed, 3u) << c.text;
        }
        else
        {
            EXPECT_FALSE(ok) << c.text;
            EXPECT_NE(error.find(c.error), std::string::npos) << c.text << "\n" << error;
            EXPECT_TRUE(script.events.empty()) << c.text;
        }
    }
    // A one-line script of the object form is still that form.
    InputScript script;
    std::string error;
    ASSERT_TRUE(ParseInputScript(R"({"events":[)" + down + "]}", script, error)) << error;
    EXPECT_FALSE(script.recorded);
    EXPECT_EQ(script.events.size(), 1u);
    // A recording cannot be made where no file can be.
    EXPECT_FALSE(StartInputRecording(dir + "/missing/input.rec", ReplaySettings(), &CurrentFrame, error));
    EXPECT_NE(error.find("cannot be created"), std::string::npos) << error;
    EXPECT_FALSE(IsInputRecording());
}

// The monkey's events for `frames` frames on a 320 x 180 screen.
std::vector<InputScriptEvent> MonkeyRun(uint32_t seed, int64_t frames)
{
    InputMonkey monkey(seed);
    std::vector<InputScriptEvent> events;
    for (int64_t f = 0; f < frames; ++f)
        monkey.EventsFor(f, 320, 180, events);
    return events;
}

std::string Lines(const std::vector<InputScriptEvent>& events)
{
    std::string text;
    for (const InputScriptEvent& e : events)
        text += FormatInputScriptEvent(e) + "\n";
    return text;
}

TEST(InputMonkey, TheSameSeedGivesTheSameValidBalancedEvents)
{
    const std::vector<InputScriptEvent> a = MonkeyRun(11, 20000), b = MonkeyRun(11, 20000), c = MonkeyRun(12, 20000);
    EXPECT_EQ(Lines(a), Lines(b));
    EXPECT_NE(Lines(a), Lines(c));

    // Every event reads back as a script event, frames never go back, and the run uses every kind.
    InputScript script;
    std::string error;
    ASSERT_TRUE(ParseInputScript("{\"recording\":1}\n" + Lines(a), script, error)) << error;
    ASSERT_EQ(script.events.size(), a.size());
    std::set<int> kinds, buttons;
    int held = 0, fingers = 0, keys = 0, clicks = 0;
    for (size_t i = 0; i < a.size(); ++i)
    {
        const InputScriptEvent& e = a[i];
        kinds.insert(e.kind);
        if (i > 0)
        {
            EXPECT_GE(e.frame, a[i - 1].frame) << i;
        }
        if (e.kind != InputScriptEvent::kKeyDown && e.kind != InputScriptEvent::kKeyUp && e.kind != InputScriptEvent::kText &&
            e.kind != InputScriptEvent::kWheel)
        {
            // A pinch's fingers may stand a third of the screen off its sides.
            EXPECT_GE(e.x, -130) << FormatInputScriptEvent(e);
            EXPECT_LE(e.x, 450) << FormatInputScriptEvent(e);
            EXPECT_GE(e.y, -10) << FormatInputScriptEvent(e);
            EXPECT_LE(e.y, 180 + 10) << FormatInputScriptEvent(e);
        }
        // Buttons, fingers and keys go down and come up again, one gesture at a time.
        held += e.kind == InputScriptEvent::kMouseDown ? 1 : e.kind == InputScriptEvent::kMouseUp ? -1 : 0;
        fingers += e.kind == InputScriptEvent::kTouchBegin ? 1 : e.kind == InputScriptEvent::kTouchEnd ? -1 : 0;
        keys += e.kind == InputScriptEvent::kKeyDown ? 1 : e.kind == InputScriptEvent::kKeyUp ? -1 : 0;
        EXPECT_GE(held, 0);
        EXPECT_LE(held, 1);
        EXPECT_GE(fingers, 0);
        EXPECT_LE(fingers, 2);
        EXPECT_GE(keys, 0);
        EXPECT_LE(keys, 1);
        if (e.kind == InputScriptEvent::kMouseDown)
        {
            buttons.insert(e.button);
            clicks = std::max(clicks, e.clicks);
        }
    }
    EXPECT_EQ(kinds.size(), 10u);
    EXPECT_EQ(buttons.size(), 5u);
    EXPECT_EQ(clicks, 2);
}
} // namespace
