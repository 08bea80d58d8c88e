/*
 * Drives touch, accelerometer, motion, location and heading input through its public functions and
 * checks what a frame then publishes. A test sends platform touches with Send, calls
 * PublishTouchFrame to close the frame, and reads the result back through Published, the input
 * manager and the GUI event queue. Touch slots, samples, device facts and screen state are
 * process-wide, so the fixture resets them before and after a test. Expected positions follow from
 * the fixture's screen, which has two pixels per window point and y counted from the bottom.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cfloat>
#include <thread>
#include <vector>

#include "Runtime/EngineServices/Input/GUIEventManager.h"
#include "Runtime/EngineServices/Input/InputManager.h"
#include "Runtime/EngineServices/Input/TouchInput.h"
#include "Runtime/EngineServices/Screen/DeviceFacts.h"
#include "Runtime/EngineServices/Screen/ScreenManager.h"
#include "Runtime/EngineServices/Tests/InputTestSupport.h"
#include "Platform/UIKit/UIViews.h"

using namespace input_test;

namespace
{
// Each argument is copied once, so a call such as Published(0) passed here is not repeated per
// coordinate. The do/while wrapper makes the macro one statement that needs its semicolon.
#define EXPECT_VEC_NEAR(a, b)                                                    \
    do                                                                           \
    {                                                                            \
        Vector2f va = (a), vb = (b);                                             \
        EXPECT_NEAR(va.x, vb.x, 1e-3f);                                          \
        EXPECT_NEAR(va.y, vb.y, 1e-3f);                                          \
    } while (0)

// Turns a small number into a touch identity. The pointer only tells touches apart and must not be
// dereferenced.
const void* Id(uintptr_t n) { return reinterpret_cast<const void*>(n); }

// A 375 x 667 point engine view on a 750 x 1334 pixel screen: window point (x, y) is screen
// pixel (2x, 1334 - 2y).
class InputTouchTest : public ManagerTest
{
protected:
    // The base SetUp runs first because it empties the manager registry, which would drop the
    // input manager if it came after Set. The screen size and engine view are in place before any
    // touch is sent, since positions are scaled by them.
    void SetUp() override
    {
        ManagerTest::SetUp();
        ResetTouchInputForTests();
        ResetDeviceFacts();
        ResetIPhoneScreenState();
        CreateScreenManager();
        SetMainScreenSize(750, 1334);
        engineView.size = Vector2f(375.0f, 667.0f);
        SetTouchEngineView(&engineView);
        input = Make<InputManager>();
        GetManagerRegistry().Set(kInputManagerSlot, input);
        GetGUIEventManager().Clear();
        InitTouchInput();
    }
    // Undoes SetUp with the base class last, because that is what destroys the input manager
    // created by Make.
    void TearDown() override
    {
        ResetTouchInputForTests();
        DestroyScreenManager();
        ResetIPhoneScreenState();
        ResetDeviceFacts();
        GetGUIEventManager().Clear();
        ManagerTest::TearDown();
    }
    // The previous location equals the current one, so a touch shows no movement of its own unless
    // the test changes previousLocation afterwards.
    static PlatformTouch Touch(uintptr_t id, int phase, float x, float y, double time = 0.0, const TouchView* view = nullptr)
    {
        PlatformTouch t;
        t.identity = Id(id);
        t.view = view;
        t.phase = phase;
        t.location = Vector2f(x, y);
        t.previousLocation = Vector2f(x, y);
        t.timestamp = time;
        return t;
    }
    // One callback whose event holds exactly these touches plus the still-down extras.
    void Send(std::vector<PlatformTouch> touches, std::vector<PlatformTouch> alsoDown = {})
    {
        // The first list holds the touches that changed and the second one all touches still known
        // to the platform. A tracked finger absent from the second list is cancelled as stale, so
        // a test must pass its resting fingers in alsoDown.
        std::vector<PlatformTouch> all = touches;
        all.insert(all.end(), alsoDown.begin(), alsoDown.end());
        ProcessTouchEvents(touches.data(), touches.size(), all.data(), all.size());
    }
    ZavelTouch Published(int index)
    {
        // A failed lookup is reported with its index but does not stop the test; the caller then
        // gets a zeroed touch.
        ZavelTouch t{};
        EXPECT_TRUE(GetTouch(index, t)) << index;
        return t;
    }
    std::vector<GuiInputEvent> TakeGuiEvents()
    {
        // Draining empties the queue, so a later call returns just the events queued since this
        // one.
        std::vector<GuiInputEvent> out;
        GuiInputEvent e;
        while (GetGUIEventManager().PopFront(e))
            out.push_back(e);
        return out;
    }

    // Registered by address in SetUp, so it must stay a member that lives as long as the test.
    TouchView engineView;
    // Not owned here: Make recorded its ID, and ManagerTest::TearDown destroys it.
    InputManager* input = nullptr;
};

// A tap shorter than a frame must not vanish: the began phase is published first and the ended
// phase is held back for the next frame.
TEST_F(InputTouchTest, ATouchThatBeganAndEndedBetweenFramesIsSeenInTwoFrames)
{
    Send({Touch(1, ZavelTouch::kBegan, 100, 200, 1.0)});
    PlatformTouch end = Touch(1, ZavelTouch::kEnded, 110, 210, 1.25);
    // The start of the movement, from which the delta is measured.
    end.previousLocation = Vector2f(100, 200);
    Send({end});

    PublishTouchFrame();
    ASSERT_EQ(GetTouchCount(), 1);
    ZavelTouch t = Published(0);
    EXPECT_EQ(t.fingerId, 0);
    EXPECT_EQ(t.phase, ZavelTouch::kBegan);
    // Window point (110, 210) becomes x = 2 * 110 = 220 and y = 1334 - 2 * 210 = 914.
    EXPECT_VEC_NEAR(t.position, Vector2f(220.0f, 914.0f)); // the end's position
    EXPECT_EQ(t.rawPosition, Vector2f(110.0f, 210.0f));
    // The previous point (100, 200) is pixel (200, 934), so the delta is (20, -20): moving down
    // the window lowers the screen y.
    EXPECT_VEC_NEAR(t.positionDelta, Vector2f(20.0f, -20.0f));
    // Time between the two callbacks: 1.25 - 1.0.
    EXPECT_FLOAT_EQ(t.timeDelta, 0.25f);
    EXPECT_EQ(t.force, 1.0f);

    PublishTouchFrame();
    ASSERT_EQ(GetTouchCount(), 1);
    t = Published(0);
    EXPECT_EQ(t.phase, ZavelTouch::kEnded);
    // The movement was already reported with the began phase, so the held-back frame must not
    // report it again.
    EXPECT_EQ(t.positionDelta, Vector2f());
    EXPECT_VEC_NEAR(t.position, Vector2f(220.0f, 914.0f));

    PublishTouchFrame();
    EXPECT_EQ(GetTouchCount(), 0);
    ZavelTouch untouched{};
    // A marker value: a failed GetTouch must leave the caller's struct untouched.
    untouched.tapCount = 9;
    EXPECT_FALSE(GetTouch(0, untouched));
    EXPECT_FALSE(GetTouch(-1, untouched));
    EXPECT_EQ(untouched.tapCount, 9);
}

// Puts one item in each kind of state the shutdown clears, so that a zero count afterwards proves
// something.
TEST_F(InputTouchTest, TheShutdownFreesTheTouchesAndSamplesAndEndsOrientationNotifications)
{
    Send({Touch(1, ZavelTouch::kBegan, 100, 200)});
    PublishTouchFrame();
    QueueAccelerometerSample(0.1f, 0.2f, 0.3f, 10.0);
    GetUIInterfaceState().generatesDeviceOrientationNotifications = true;

    ShutdownTouchInput();
    EXPECT_EQ(GetTouchCount(), 0);
    EXPECT_EQ(GetAccelerometerSampleCount(), 0);
    EXPECT_FALSE(GetUIInterfaceState().generatesDeviceOrientationNotifications);
    // The fixture does not reset this state, so the test does it itself.
    ResetUIInterfaceStateForTests();
}

// Several callbacks can arrive before one publish; this follows how their phases merge into the
// single phase a frame shows.
TEST_F(InputTouchTest, PhasesFoldWithinAFrame)
{
    Send({Touch(1, ZavelTouch::kBegan, 10, 10), Touch(2, ZavelTouch::kBegan, 20, 20)});
    Send({Touch(1, ZavelTouch::kMoved, 11, 10)}, {Touch(2, ZavelTouch::kStationary, 20, 20)});
    PublishTouchFrame();
    EXPECT_EQ(Published(0).phase, ZavelTouch::kBegan); // moved after began keeps began
    EXPECT_EQ(Published(1).phase, ZavelTouch::kBegan);

    // No event in a frame: stationary with no movement.
    PublishTouchFrame();
    EXPECT_EQ(Published(0).phase, ZavelTouch::kStationary);
    EXPECT_EQ(Published(0).positionDelta, Vector2f());

    // Stationary then moved in one frame gives moved; stationary after moved changes nothing.
    Send({Touch(1, ZavelTouch::kStationary, 11, 10)}, {Touch(2, ZavelTouch::kStationary, 20, 20)});
    Send({Touch(1, ZavelTouch::kMoved, 12, 10)}, {Touch(2, ZavelTouch::kStationary, 20, 20)});
    // From here touch 1 rests in the extras list, which keeps it from being cancelled as stale
    // while touch 2 changes.
    Send({Touch(2, ZavelTouch::kMoved, 21, 20)}, {Touch(1, ZavelTouch::kMoved, 12, 10)});
    Send({Touch(2, ZavelTouch::kStationary, 21, 20)}, {Touch(1, ZavelTouch::kMoved, 12, 10)});
    PublishTouchFrame();
    EXPECT_EQ(Published(0).phase, ZavelTouch::kMoved);
    EXPECT_EQ(Published(1).phase, ZavelTouch::kMoved);

    // A cancelled touch frees its slot after it was published once; the next touch reuses it.
    Send({Touch(1, ZavelTouch::kCancelled, 12, 10)}, {Touch(2, ZavelTouch::kStationary, 21, 20)});
    PublishTouchFrame();
    EXPECT_EQ(Published(0).phase, ZavelTouch::kCancelled);
    Send({Touch(3, ZavelTouch::kBegan, 5, 5)}, {Touch(2, ZavelTouch::kStationary, 21, 20)});
    PublishTouchFrame();
    ASSERT_EQ(GetTouchCount(), 2);
    // Touch 3 takes over slot 0 and finger id 0, while touch 2 keeps id 1. A finger id is thus a
    // slot number and is reused, not a lasting name for a finger.
    EXPECT_EQ(Published(0).fingerId, 0);
    EXPECT_EQ(Published(0).rawPosition, Vector2f(5, 5));
    EXPECT_EQ(Published(1).fingerId, 1);
}

// There are 128 touch slots. The extra finger is logged and dropped without disturbing the others.
TEST_F(InputTouchTest, TheHundredAndTwentyNinthFingerIsDropped)
{
    std::vector<PlatformTouch> touches;
    // Each touch has its own number as x, so the checks below can tell which finger landed in
    // which slot.
    for (uintptr_t i = 1; i <= 129; ++i)
        touches.push_back(Touch(i, ZavelTouch::kBegan, float(i), 1));
    LogCapture log;
    Send(touches);
    EXPECT_TRUE(log.Contains("Out of free touches!"));
    // All 129 touches are in the event, so running out of slots must not be mistaken for a finger
    // the platform forgot.
    EXPECT_FALSE(log.Contains("Stale touch detected!"));
    PublishTouchFrame();
    ASSERT_EQ(GetTouchCount(), 128);
    for (int i = 0; i < 128; ++i)
    {
        ZavelTouch t = Published(i);
        EXPECT_EQ(t.fingerId, i);
        // Identities start at 1 and slots at 0, so slot 0 holds x = 1 and slot 127 holds x = 128.
        EXPECT_EQ(t.rawPosition.x, float(i + 1));
        EXPECT_EQ(t.phase, ZavelTouch::kBegan);
    }
}

// The platform may drop a finger without ever sending an end. The slot must still be released,
// through a cancelled phase that is published once.
TEST_F(InputTouchTest, ATouchThePlatformStopsReportingIsCancelled)
{
    Send({Touch(1, ZavelTouch::kBegan, 10, 10)});
    PublishTouchFrame();
    LogCapture log;
    Send({Touch(2, ZavelTouch::kBegan, 30, 30)}); // the event no longer holds touch 1
    EXPECT_TRUE(log.Contains("Stale touch detected!"));
    PublishTouchFrame();
    // The cancelled touch still occupies its slot in this frame, so the new finger gets slot 1.
    // One publish later the count falls to 1.
    ASSERT_EQ(GetTouchCount(), 2);
    EXPECT_EQ(Published(0).phase, ZavelTouch::kCancelled);
    EXPECT_EQ(Published(1).phase, ZavelTouch::kBegan);
    PublishTouchFrame();
    EXPECT_EQ(GetTouchCount(), 1);
}

// Covers the three ways a touch on a view is treated: mode 0 ignores it, mode 1 measures it in the
// engine view, and an unregistered view or another mode measures it in the touched view itself.
TEST_F(InputTouchTest, RegisteredViewsAreIgnoredOrMeasuredInTheEngineView)
{
    TouchView toolbar;
    toolbar.origin = Vector2f(0, 600);
    toolbar.size = Vector2f(375, 67);
    TouchView banner;
    banner.origin = Vector2f(100, 100);
    banner.size = Vector2f(50, 50);
    // Same geometry as the banner but a different address. It stays unregistered, which shows that
    // views are matched by address and not by their rectangle.
    TouchView other = banner;

    RegisterViewForTouches(&toolbar, 0);
    RegisterViewForTouches(&banner, 1);
    Send({Touch(1, ZavelTouch::kBegan, 10, 620, 0, &toolbar), Touch(2, ZavelTouch::kBegan, 120, 130, 0, &banner),
          Touch(3, ZavelTouch::kBegan, 120, 130, 0, &other)});
    PublishTouchFrame();
    // The toolbar touch is ignored and takes no slot, so touches 2 and 3 are found at indices 0
    // and 1.
    ASSERT_EQ(GetTouchCount(), 2);
    // In the engine view: window points scale to the screen.
    EXPECT_EQ(Published(0).rawPosition, Vector2f(120, 130));
    // Point (120, 130) scaled by the engine view: x = 2 * 120 = 240, y = 1334 - 2 * 130 = 1074.
    EXPECT_VEC_NEAR(Published(0).position, Vector2f(240, 1074));
    // In its own view: its own origin and extent.
    EXPECT_EQ(Published(1).rawPosition, Vector2f(20, 30));
    // Relative to the view's origin the point is (20, 30) in a 50 x 50 extent: x = 20 / 50 * 750 =
    // 300 and y = (1 - 30 / 50) * 1334 = 533.6.
    EXPECT_VEC_NEAR(Published(1).position, Vector2f(300, 1334 * 0.4f));

    // Registered again with another mode, or unregistered, it follows the new rule.
    UnregisterViewForTouches(&toolbar);
    // Registering a known view again replaces its mode; 7 is neither the ignoring nor the
    // engine-view mode.
    RegisterViewForTouches(&banner, 7);
    Send({Touch(4, ZavelTouch::kBegan, 10, 620, 0, &toolbar), Touch(5, ZavelTouch::kBegan, 120, 130, 0, &banner)},
         {Touch(2, ZavelTouch::kStationary, 120, 130, 0, &banner), Touch(3, ZavelTouch::kStationary, 120, 130, 0, &other)});
    PublishTouchFrame();
    ASSERT_EQ(GetTouchCount(), 4);
    // (10, 620) minus the toolbar's origin (0, 600).
    EXPECT_EQ(Published(2).rawPosition, Vector2f(10, 20)); // toolbar-relative
    EXPECT_EQ(Published(3).rawPosition, Vector2f(20, 30)); // banner-relative

    SetMultiTouchEnabled(true);
    EXPECT_TRUE(engineView.multipleTouchEnabled);
    EXPECT_FALSE(IsMousePresent());
}

// Runs one stylus touch against several devices. Force needs OS 9 or later and capability 2,
// precise locations need an accepted model with a later 9.x than 9.0, and the touch type is passed
// on from OS 9.
TEST_F(InputTouchTest, ForceAndStylusFollowTheDevice)
{
    struct Case
    {
        int osMajor, osMinor;
        int capability;
        const char* model;
        bool force;
        bool precise;
        int type;
    };
    // Rows that differ from the first in one fact show what that fact decides. "iPad6,71" begins
    // with an accepted identifier, so it would wrongly pass a prefix comparison.
    const Case cases[] = {
        {9, 3, 2, "iPad6,7", true, true, 2},    {9, 3, 1, "iPad6,8", false, true, 2}, {9, 0, 2, "iPad6,7", true, false, 2},
        {8, 4, 2, "iPad6,7", false, false, 0}, {9, 3, 2, "iPad6,71", true, false, 2}, {9, 3, 2, "iPad6,3", true, false, 2},
    };
    for (const Case& c : cases)
    {
        // Every row begins identity 1 and never ends it, so the slots must be emptied between
        // rows. The view is then set again and the input initialised as in SetUp.
        ResetTouchInputForTests();
        SetTouchEngineView(&engineView);
        InitTouchInput();
        engineView.forceTouchCapability = c.capability;
        GetDeviceFacts().osMajor = c.osMajor;
        GetDeviceFacts().osMinor = c.osMinor;
        GetDeviceFacts().modelIdentifier = c.model;
        PlatformTouch t = Touch(1, ZavelTouch::kBegan, 10, 10);
        t.type = 2;
        t.force = 0.5f;
        t.maximumPossibleForce = 6.0f;
        // Differs from the plain location (10, 10), so the published point shows which of the two
        // was used.
        t.preciseLocation = Vector2f(10.25f, 10.5f);
        t.precisePreviousLocation = t.preciseLocation;
        t.altitudeAngle = 0.75f;
        t.majorRadius = 3.0f;
        Send({t});
        PublishTouchFrame();
        ZavelTouch p = Published(0);
        // Names the row in a failure message, since all rows share the same checks.
        std::string what = std::string(c.model) + " " + std::to_string(c.osMajor) + "." + std::to_string(c.osMinor);
        // Without force support both force and its maximum read 1, so their ratio is still a full
        // press.
        EXPECT_EQ(p.force, c.force ? 0.5f : 1.0f) << what;
        EXPECT_EQ(p.maximumPossibleForce, c.force ? 6.0f : 1.0f) << what;
        EXPECT_EQ(p.rawPosition, c.precise ? Vector2f(10.25f, 10.5f) : Vector2f(10, 10)) << what;
        // The altitude angle goes with precise locations and reads 0 without them, while the
        // radius below does not depend on the device.
        EXPECT_EQ(p.altitudeAngle, c.precise ? 0.75f : 0.0f) << what;
        EXPECT_EQ(p.type, c.type) << what;
        EXPECT_EQ(p.majorRadius, 3.0f) << what;
    }
    // The shell's switch turns precise locations off.
    ResetTouchInputForTests();
    SetTouchEngineView(&engineView);
    InitTouchInput();
    GetDeviceFacts().modelIdentifier = "iPad6,7";
    // The minor version was last written as 3 by the loop's final row, so model and version
    // qualify and only the switch can turn precision off.
    GetDeviceFacts().osMajor = 9;
    SetPreciseStylusEnabled(false);
    PlatformTouch t = Touch(1, ZavelTouch::kBegan, 10, 10);
    t.type = 2;
    t.preciseLocation = Vector2f(10.25f, 10.5f);
    Send({t});
    PublishTouchFrame();
    EXPECT_EQ(Published(0).rawPosition, Vector2f(10, 10));
}

// Follows the mouse that fingers stand in for, frame by frame: finger count gives the buttons, the
// mean position gives the pointer, and matching GUI events are queued.
TEST_F(InputTouchTest, TouchesEmulateTheMouse)
{
    // Nothing down: the pointer stays and no events are queued.
    input->SetMousePosition(Vector2f(1, 2));
    PublishTouchFrame();
    EXPECT_TRUE(TakeGuiEvents().empty());

    Send({Touch(1, ZavelTouch::kBegan, 100, 200)});
    PublishTouchFrame();
    EXPECT_TRUE(input->GetKey(kKeyCodeMouse0));
    EXPECT_TRUE(input->GetKeyDown(kKeyCodeMouse0));
    EXPECT_FALSE(input->GetKey(kKeyCodeMouse0 + 1));
    // Window point (100, 200) is pixel (200, 1334 - 400).
    EXPECT_VEC_NEAR(input->GetMousePosition(), Vector2f(200, 934));
    std::vector<GuiInputEvent> events = TakeGuiEvents();
    // The pointer moves first and the button goes down second, so the press happens at the new
    // position.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].type, GuiInputEvent::kMouseMove);
    EXPECT_EQ(events[1].type, GuiInputEvent::kMouseDown);
    EXPECT_EQ(events[1].button, 0);
    // GUI events count y from the top: 1334 - 934 = 400.
    EXPECT_VEC_NEAR(events[1].position, Vector2f(200, 400)); // y from the top
    EXPECT_EQ(events[1].pressure, 1.0f);
    EXPECT_EQ(events[1].clickCount, 1);
    EXPECT_EQ(events[1].displayIndex, 0);

    // A second finger: mouse 1, the mean position, a drag of button 0.
    input->EndFrameReset();
    PlatformTouch second = Touch(2, ZavelTouch::kBegan, 200, 200);
    second.tapCount = 2;
    Send({second}, {Touch(1, ZavelTouch::kStationary, 100, 200)});
    PublishTouchFrame();
    EXPECT_TRUE(input->GetKeyDown(kKeyCodeMouse0 + 1));
    // The fingers are at pixels (200, 934) and (400, 934), with their mean at x = 300. Adding a
    // finger therefore moves the pointer by 100 although neither finger moved.
    EXPECT_VEC_NEAR(input->GetMousePosition(), Vector2f(300, 934));
    EXPECT_VEC_NEAR(input->GetMouseDelta(), Vector2f(100, 0));
    events = TakeGuiEvents();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].type, GuiInputEvent::kMouseDrag);
    EXPECT_EQ(events[0].button, 0);
    // The count comes from the second finger's tapCount of 2, even though the drag is of button 0.
    EXPECT_EQ(events[0].clickCount, 2);
    EXPECT_EQ(events[1].type, GuiInputEvent::kMouseDown);
    EXPECT_EQ(events[1].button, 1);

    // Both lifted: the buttons go up, each release followed by one far off screen.
    input->EndFrameReset();
    Send({Touch(1, ZavelTouch::kEnded, 100, 200), Touch(2, ZavelTouch::kEnded, 200, 200)});
    PublishTouchFrame();
    EXPECT_TRUE(input->GetKeyUp(kKeyCodeMouse0));
    EXPECT_TRUE(input->GetKeyUp(kKeyCodeMouse0 + 1));
    events = TakeGuiEvents();
    // Two events per button: a release at the pointer, then one at FLT_MAX.
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0].type, GuiInputEvent::kMouseUp);
    EXPECT_EQ(events[0].button, 0);
    EXPECT_EQ(events[1].type, GuiInputEvent::kMouseUp);
    EXPECT_EQ(events[1].position, Vector2f(FLT_MAX, FLT_MAX));
    EXPECT_EQ(events[2].button, 1);
    EXPECT_EQ(events[3].position, Vector2f(FLT_MAX, FLT_MAX));

    // Emulation off: no key states, but the pointer still follows.
    input->EndFrameReset();
    input->SetSimulateMouseWithTouches(false);
    Send({Touch(3, ZavelTouch::kBegan, 10, 10)});
    PublishTouchFrame();
    EXPECT_FALSE(input->GetKey(kKeyCodeMouse0));
    // Pixel (2 * 10, 1334 - 2 * 10).
    EXPECT_VEC_NEAR(input->GetMousePosition(), Vector2f(20, 1314));
}

// Samples collect until the frame is published, and each carries the time since the one before it.
TEST_F(InputTouchTest, AccelerometerSamplesQueuePerFrame)
{
    QueueAccelerometerSample(0.1f, 0.2f, 0.3f, 10.0);
    QueueAccelerometerSample(0.4f, 0.5f, 0.6f, 10.25);
    ASSERT_EQ(GetAccelerometerSampleCount(), 2);
    AccelerationEvent e{};
    ASSERT_TRUE(GetAccelerometerSample(0, e));
    // The first sample has no predecessor, so its delta is 0; the second gets 10.25 - 10.0.
    EXPECT_EQ(e.deltaTime, 0.0f);
    ASSERT_TRUE(GetAccelerometerSample(1, e));
    EXPECT_EQ(e.x, 0.4f);
    EXPECT_FLOAT_EQ(e.deltaTime, 0.25f);
    EXPECT_FALSE(GetAccelerometerSample(2, e));
    float last[3];
    GetLastAcceleration(last);
    EXPECT_EQ(last[2], 0.6f);

    // At most 120 a frame; the last acceleration still follows.
    for (int i = 0; i < 200; ++i)
        QueueAccelerometerSample(float(i), 0, 0, 11.0 + i);
    EXPECT_EQ(GetAccelerometerSampleCount(), 120);
    GetLastAcceleration(last);
    // The final call passed x = 199, which is kept as the last acceleration although the queue was
    // full.
    EXPECT_EQ(last[0], 199.0f);

    // The first sample of a new frame starts a new queue.
    PublishTouchFrame();
    QueueAccelerometerSample(1, 1, 1, 300.0);
    EXPECT_EQ(GetAccelerometerSampleCount(), 1);
    ASSERT_TRUE(GetAccelerometerSample(0, e));
    // The loop's final timestamp was 11 + 199 = 210. It counts as the predecessor even though the
    // queue was full and a new frame has started since.
    EXPECT_FLOAT_EQ(e.deltaTime, 300.0f - 210.0f);
    ClearAccelerometerQueue();
    EXPECT_EQ(GetAccelerometerSampleCount(), 0);
    GetLastAcceleration(last);
    // Clearing also zeroes the last acceleration, not just the queue.
    EXPECT_EQ(last[0], 0.0f);
}

// One thread queues samples while the test thread reads them, which checks that count and contents
// stay consistent under that overlap.
TEST_F(InputTouchTest, SensorCallbacksFromAnotherThread)
{
    std::atomic<bool> done{false};
    std::thread sensor([&] {
        for (int i = 0; i < 2000; ++i)
            QueueAccelerometerSample(1.0f, 2.0f, 3.0f, 1.0 + i * 0.01);
        // Set after the last sample, so the reading loop ends once no more can arrive.
        done = true;
    });
    int maxSeen = 0;
    while (!done)
    {
        maxSeen = std::max(maxSeen, GetAccelerometerSampleCount());
        AccelerationEvent e{};
        if (GetAccelerometerSample(0, e))
        {
            // Every sample has y = 2, so another value would mean that a half-written entry was
            // read.
            EXPECT_EQ(e.y, 2.0f);
        }
    }
    // Joined before the final count. No frame is published during the run, so the 2000 samples
    // fill the queue exactly to its limit.
    sensor.join();
    EXPECT_LE(maxSeen, 120);
    EXPECT_EQ(GetAccelerometerSampleCount(), 120);
}

// Gives each setter its own values, so that data stored in the wrong field would show up.
TEST_F(InputTouchTest, MotionLocationAndHeadingSamples)
{
    GyroState g = GetGyroState();
    // Before any sample the attitude is the identity rotation, with w (index 3) at 1.
    EXPECT_EQ(g.attitude[3], 1.0f);
    EXPECT_EQ(g.rotationRate[0], 0.0f);
    SetGyroRotationRate(1, 2, 3);
    SetGyroRotationRateUnbiased(4, 5, 6);
    SetGyroGravity(0, -1, 0);
    SetGyroUserAcceleration(0.5f, 0, 0);
    SetGyroAttitude(0, 0, 1, 0);
    // The state is held by value here, so it has to be fetched again to see the new samples.
    g = GetGyroState();
    EXPECT_EQ(g.rotationRate[2], 3.0f);
    EXPECT_EQ(g.rotationRateUnbiased[0], 4.0f);
    EXPECT_EQ(g.gravity[1], -1.0f);
    EXPECT_EQ(g.userAcceleration[0], 0.5f);
    EXPECT_EQ(g.attitude[2], 1.0f);
    EXPECT_EQ(g.attitude[3], 0.0f);

    // The timestamp is the first argument for a location. For a heading, the true heading is the
    // second argument and the raw z value the fifth.
    SetLocationData(12.5, 52.5f, 13.4f, 34.0f, 5.0f, 3.0f);
    SetHeadingData(90.0f, 92.0f, 1, 2, 3, 13.0);
    EXPECT_EQ(GetLocationData().latitude, 52.5f);
    EXPECT_EQ(GetLocationData().timestamp, 12.5);
    EXPECT_EQ(GetHeadingData().trueHeading, 92.0f);
    EXPECT_EQ(GetHeadingData().rawZ, 3.0f);
}
}

// An indirect touch (type 1) holds no button and adds nothing to the mean: beside a direct touch
// the pointer sits on the direct one instead of being pulled toward the origin, and alone it
// leaves the pointer where it was.
TEST_F(InputTouchTest, IndirectTouchesNeitherPressNorPullThePointer)
{
    // Touch types are passed on from OS 9; the 8.4 row of the stylus test gets 0 instead, and the
    // touch would then not be known as indirect.
    GetDeviceFacts().osMajor = 9;
    GetDeviceFacts().osMinor = 0;
    PlatformTouch indirect = Touch(2, ZavelTouch::kBegan, 300, 300);
    indirect.type = 1;
    Send({Touch(1, ZavelTouch::kBegan, 100, 200), indirect});
    PublishTouchFrame();
    // Both touches are published, but the active count leaves the indirect one out.
    ASSERT_EQ(GetTouchCount(), 2);
    EXPECT_EQ(GetActiveTouchCount(), 1);
    EXPECT_TRUE(input->GetKey(kKeyCodeMouse0));
    EXPECT_FALSE(input->GetKey(kKeyCodeMouse0 + 1));
    EXPECT_VEC_NEAR(input->GetMousePosition(), Vector2f(200, 934));

    input->EndFrameReset();
    indirect.phase = ZavelTouch::kMoved;
    // Lifts the direct finger and leaves the indirect touch alone for the next frame.
    Send({Touch(1, ZavelTouch::kEnded, 100, 200), indirect});
    PublishTouchFrame();
    input->EndFrameReset();
    // Throws away the release events of this frame, so the final check sees only what the indirect
    // touch causes.
    TakeGuiEvents();
    // If this touch counted, the pointer would move to pixel (100, 1234).
    indirect.location = Vector2f(50, 50);
    Send({indirect});
    PublishTouchFrame();
    ASSERT_EQ(GetTouchCount(), 1);
    EXPECT_VEC_NEAR(input->GetMousePosition(), Vector2f(200, 934));
    EXPECT_TRUE(TakeGuiEvents().empty());
}
