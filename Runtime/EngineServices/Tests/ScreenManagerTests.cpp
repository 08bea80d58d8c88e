/*
 * Checks how the screen manager settles size, orientation and resolution requests, first on the
 * phone manager and then on a recording subclass of the base class. The phone tests share one
 * global screen state: layout calls and requests change it, and the tests read it back through the
 * manager, the free functions and the state itself. The fixture rebuilds the manager and resets
 * that state around every test. Requests are stored first and take effect later, through
 * ApplyRequestedResolution or the next layout call, so the order of calls within a test matters.
 */
#include <gtest/gtest.h>

#include "Platform/UIKit/ApplicationState.h"
#include "Platform/UIKit/DeviceProfile.h"
#include "Runtime/Loading/PlayerSettings.h"
#include "Runtime/EngineServices/Screen/DeviceFacts.h"
#include "Runtime/EngineServices/Screen/ScreenManager.h"
#include "Runtime/EngineServices/Tests/InputTestSupport.h"

using namespace input_test;

namespace
{
// Counts calls of the rotation hook. It is a file static because the lambda that increments it
// captures nothing.
int s_RotationRequests = 0;

class ScreenManagerTest : public ManagerTest
{
protected:
    void SetUp() override
    {
        ManagerTest::SetUp();
        // The facts and the screen state are reset before the manager is created, so it starts
        // from defaults. Destroying first makes sure that creation does not meet a manager left
        // from elsewhere.
        ResetDeviceFacts();
        ResetApplicationStateForTests();
        ResetIPhoneScreenState();
        DestroyScreenManager();
        CreateScreenManager();
        s_RotationRequests = 0;
        // Installed as the last step, so nothing that the setup itself does is counted.
        GetDeviceFacts().attemptRotationToDeviceOrientation = [] { ++s_RotationRequests; };
    }
    void TearDown() override
    {
        // The manager goes first, while the state and the facts it works with are still in place.
        DestroyScreenManager();
        ResetIPhoneScreenState();
        ResetDeviceFacts();
        ResetApplicationStateForTests();
        ManagerTest::TearDown();
    }
    ScreenManager& Screen() { return GetScreenManager(); }
    // Bound when the fixture is constructed, before SetUp resets the state. ResetIPhoneScreenState
    // must therefore reset the same object and not replace it.
    IPhoneScreenState& state = GetIPhoneScreenState();
};

TEST_F(ScreenManagerTest, LayoutCorrectsTheOrientationToTheViewShape)
{
    struct Case
    {
        int w, h, o;
        int expected;
    };
    // A shape that contradicts the orientation moves it to the other pair: in a wide view 1
    // becomes 3 and 2 becomes 4, in a tall view 3 becomes 2 and 4 becomes 1. The mapping does not
    // undo itself, since 1 goes to 3 and 3 goes to 2. A square view contradicts nothing, and 0
    // passes through unchanged.
    const Case cases[] = {
        {1024, 768, 1, 3}, {1024, 768, 2, 4}, {768, 1024, 3, 2}, {768, 1024, 4, 1},
        {768, 1024, 1, 1}, {1024, 768, 4, 4}, {800, 800, 2, 2}, {1024, 768, 0, 0},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(UpdateScreenSizeAndOrientation(c.w, c.h, c.o), c.expected) << c.w << "x" << c.h << " " << c.o;
        EXPECT_EQ(state.currentOrientation, c.expected);
        EXPECT_EQ(state.viewWidth, c.w);
        EXPECT_EQ(Screen().GetScreenOrientation(), c.expected);
        // With orientation 0 only the stored values above are checked, not the size or the
        // requested orientation.
        if (c.o != 0)
        {
            EXPECT_EQ(Screen().GetWidth(), c.w); // nothing requested: the view's size
            EXPECT_EQ(GetRequestedOrientation(), c.expected);
        }
    }
}

TEST_F(ScreenManagerTest, ResolutionRequestsFollowTheOrientation)
{
    UpdateScreenSizeAndOrientation(750, 1334, kPortrait);
    Screen().SetRequestedOrientation(kPortrait);
    // The two sizes are swapped to fit portrait, so 1024 x 768 is stored as 768 x 1024. The -1
    // arguments leave full screen and refresh rate unrequested.
    Screen().RequestResolution(1024, 768, -1, -1);
    EXPECT_EQ(state.requestedWidth, 768);
    EXPECT_EQ(state.requestedHeight, 1024);
    EXPECT_TRUE(Screen().ApplyRequestedResolution());
    // Applying uses up the request, so a second call finds nothing to do and returns false.
    EXPECT_FALSE(Screen().ApplyRequestedResolution());
    UpdateScreenSizeAndOrientation(750, 1334, kPortrait);
    EXPECT_EQ(Screen().GetWidth(), 768);
    EXPECT_EQ(Screen().GetHeight(), 1024);
    int w = 0, h = 0;
    GetRequestedResolution(&w, &h);
    EXPECT_EQ(w, 768);
    EXPECT_EQ(h, 1024);

    // Turning to landscape turns the request with it.
    EXPECT_EQ(UpdateScreenSizeAndOrientation(1334, 750, kLandscapeLeft), kLandscapeLeft);
    // The kept request is turned around along with the view: 768 x 1024 now reads as 1024 x 768
    // without a new request.
    EXPECT_EQ(Screen().GetWidth(), 1024);
    EXPECT_EQ(Screen().GetHeight(), 768);

    // A request of 0 or less leaves the view's size.
    Screen().RequestResolution(0, -5, -1, -1);
    // No ApplyRequestedResolution is needed here: the layout call alone is enough for the view's
    // size to show again.
    UpdateScreenSizeAndOrientation(1334, 750, kLandscapeLeft);
    EXPECT_EQ(Screen().GetWidth(), 1334);
    EXPECT_EQ(Screen().GetHeight(), 750);
    GetRequestedResolution(&w, &h);
    EXPECT_EQ(w, 1334);
    EXPECT_EQ(h, 750);
    EXPECT_EQ(Screen().GetCurrentResolution().refreshRate, 60);
}

namespace
{
int s_SizeChanges = 0;
// The listener is passed as a plain function pointer, so the count has to live outside the
// fixture.
void CountSizeChange() { ++s_SizeChanges; }
} // namespace

// The main surface's size becomes the screen size; only a change reaches the listener.
TEST_F(ScreenManagerTest, MainSurfaceSizeTellsTheListenerOfAChange)
{
    s_SizeChanges = 0;
    SetScreenSizeChangedListener(&CountSizeChange);
    SetMainScreenSize(640, 960);
    EXPECT_EQ(Screen().GetWidth(), 640);
    EXPECT_EQ(Screen().GetHeight(), 960);
    SetMainScreenSize(640, 960);
    // Still 1 after two calls, because the second one passed the same size.
    EXPECT_EQ(s_SizeChanges, 1);
    SetMainScreenSize(960, 640);
    EXPECT_EQ(s_SizeChanges, 2);
    // Clears the listener so that it doesn't hear the changes of later tests. The next call also
    // shows that a size change without a listener is accepted.
    SetScreenSizeChangedListener(nullptr);
    SetMainScreenSize(100, 100);
    EXPECT_EQ(s_SizeChanges, 2);
}

// A base screen manager whose set-resolution-now records its arguments.
class RecordingScreen : public ScreenManager
{
public:
    // Always reports success, so in these tests a false from ApplyRequestedResolution means that
    // no request was waiting.
    bool SetResolutionNow(int w, int h, bool fs, int refresh) override
    {
        last = {w, h, refresh};
        lastFullScreen = fs;
        ++calls;
        return true;
    }
    // The fixed 640 x 480 at 75, together with full screen being true, is what a request falls
    // back to for each part given as -1.
    Resolution GetCurrentResolution() const override { return {640, 480, 75}; }
    int GetWidth() const override { return 640; }
    int GetHeight() const override { return 480; }
    float GetDPI() const override { return 1.0f; }
    bool GetFullScreen() const override { return true; }
    bool IsStereoscopic() const override { return false; }
    void SetRequestedOrientation(int) override {}
    int GetScreenOrientation() const override { return 0; }
    void SetScreenOrientationNow(int) override {}
    void SetAllowedOrientation(uint32_t, bool) override {}
    void ShowCursorNow(bool show) override { shown.push_back(show); }
    void LockCursorNow(bool lock) override { locked.push_back(lock); }

    Resolution last;
    bool lastFullScreen = false;
    int calls = 0;
    std::vector<bool> shown, locked;
};

TEST(ScreenManagerBase, PartialRequestsKeepTheCurrentValues)
{
    RecordingScreen s;
    EXPECT_FALSE(s.ApplyRequestedResolution());
    // Only the third argument is a real request here: 0 asks for windowed mode, while -1 means
    // keep the current value.
    s.RequestResolution(-1, -1, 0, -1);
    EXPECT_TRUE(s.ApplyRequestedResolution());
    EXPECT_EQ(s.last.width, 640);
    EXPECT_EQ(s.last.height, 480);
    EXPECT_EQ(s.last.refreshRate, 75);
    EXPECT_FALSE(s.lastFullScreen);
    // Back to -1 once applied, so an old full screen wish is not repeated by the next request.
    EXPECT_EQ(s.GetRequestedFullScreen(), -1);

    s.RequestResolution(800, -1, -1, 30);
    EXPECT_TRUE(s.ApplyRequestedResolution());
    EXPECT_EQ(s.last.width, 800);
    EXPECT_EQ(s.last.height, 480);
    EXPECT_EQ(s.last.refreshRate, 30);
    // This request left full screen at -1, so the value comes from GetFullScreen and not from the
    // earlier 0.
    EXPECT_TRUE(s.lastFullScreen);

    // The managed setter requests only a change.
    s.SetRequestedFullScreen(true);
    EXPECT_EQ(s.GetRequestedFullScreen(), -1);
    s.SetRequestedFullScreen(false);
    EXPECT_EQ(s.GetRequestedFullScreen(), 0);

    // Cursor: inside shows it unless locked; disallowing the lock unlocks.
    s.SetCursorInsideScreen(true);
    EXPECT_TRUE(s.GetCursorInsideScreen());
    EXPECT_EQ(s.shown, std::vector<bool>{true});
    s.SetCursorLockAllowed(true);
    // Allowing the lock does not lock anything by itself, so no call has been recorded yet.
    EXPECT_TRUE(s.locked.empty());
    s.SetCursorLockAllowed(false);
    EXPECT_EQ(s.locked, std::vector<bool>{false});
    // The windowed request made above is still waiting. Only the two ApplyRequestedResolution
    // calls that had a request reached SetResolutionNow.
    EXPECT_EQ(s.calls, 2);
}

TEST_F(ScreenManagerTest, AutoRotationFollowsTheCurrentOrientation)
{
    Screen().SetRequestedOrientation(kAutoRotation);
    EXPECT_TRUE(IsAutoRotationRequested());
    UpdateScreenSizeAndOrientation(1334, 750, kLandscapeRight);
    EXPECT_EQ(GetRequestedOrientation(), kLandscapeRight);
    UpdateScreenSizeAndOrientation(750, 1334, kPortraitUpsideDown);
    EXPECT_EQ(GetRequestedOrientation(), kPortraitUpsideDown);
    // The stored request remains auto-rotation, while GetRequestedOrientation answers with the
    // orientation the view currently has.
    EXPECT_EQ(state.requestedOrientation, kAutoRotation);

    Screen().SetRequestedOrientation(kLandscapeLeft);
    EXPECT_FALSE(IsAutoRotationRequested());
    // A fixed request is returned as it is, although the view is still upside down from the last
    // layout call.
    EXPECT_EQ(GetRequestedOrientation(), kLandscapeLeft);
    EXPECT_EQ(Screen().GetRequestedOrientationField(), kLandscapeLeft);
}

TEST_F(ScreenManagerTest, OrientationsAndDefaultsFromThePlayerSettings)
{
    PlayerSettings* settings = Make<PlayerSettings>();
    settings->SetDefaultValues();
    settings->allowedAutorotateToPortraitUpsideDown = false;
    settings->allowedAutorotateToLandscapeLeft = false;
    GetManagerRegistry().Set(kPlayerSettingsSlot, settings);

    struct Case
    {
        int defaultOrientation;
        int requested;
    };
    // The settings number these differently from the screen constants, so 2 means landscape right
    // and 3 landscape left.
    const Case cases[] = {{0, kPortrait}, {1, kPortraitUpsideDown}, {2, kLandscapeRight}, {3, kLandscapeLeft}, {4, kAutoRotation}};
    for (const Case& c : cases)
    {
        settings->defaultScreenOrientation = c.defaultOrientation;
        InitScreenOrientationFromSettings();
        EXPECT_EQ(state.requestedOrientation, c.requested) << c.defaultOrientation;
    }
    // Each orientation takes the bit one below its number: portrait is 1 and gives 1, landscape
    // right is 4 and gives 8.
    EXPECT_EQ(Screen().GetAllowedOrientations(), 1u | 8u);
    EXPECT_TRUE(IsOrientationEnabled(kPortrait));
    EXPECT_FALSE(IsOrientationEnabled(kPortraitUpsideDown));
    EXPECT_FALSE(IsOrientationEnabled(kLandscapeLeft));
    EXPECT_TRUE(IsOrientationEnabled(kLandscapeRight));
    // Auto-rotation and 0 are not single orientations with a bit in the mask, so neither counts as
    // enabled.
    EXPECT_FALSE(IsOrientationEnabled(kAutoRotation));
    EXPECT_FALSE(IsOrientationEnabled(0));
    // Each of the five initialisations asks four times, also when the allowed orientations are the
    // same as before.
    EXPECT_EQ(s_RotationRequests, 4 * 5); // the platform re-evaluates after each change
}

TEST_F(ScreenManagerTest, DeviceFactsAndPhoneBehaviour)
{
    // The facts come from the device profile the command line chose.
    for (const char* name : {"phone-small", "tablet"})
    {
        const DeviceProfile* profile = FindDeviceProfile(name);
        ASSERT_NE(profile, nullptr) << name;
        SetDeviceProfileForTests(profile);
        // The reset makes the facts follow the new profile, so it comes after each change of
        // profile.
        ResetDeviceFacts();
        EXPECT_EQ(Screen().GetDPI(), profile->dpi);
        EXPECT_EQ(GetDeviceFacts().modelIdentifier, profile->modelIdentifier);
    }
    // The loop ended on "tablet", so these are that profile's version numbers.
    EXPECT_EQ(GetDeviceFacts().osMajor, 10); // "10.3.3"
    EXPECT_EQ(GetDeviceFacts().osMinor, 3);
    SetDeviceProfileForTests(FindDeviceProfile("phone-small"));
    ResetDeviceFacts();
    // 9.3.5 satisfies 9.3 but not 9.4: with equal major numbers the minor number decides.
    EXPECT_TRUE(GetDeviceFacts().OSAtLeast(9, 3)); // "9.3.5"
    EXPECT_FALSE(GetDeviceFacts().OSAtLeast(9, 4));
    SetDeviceProfileForTests(nullptr);
    ResetDeviceFacts();
    // Writing the fact directly changes the next GetDPI, so the manager reads it on each call and
    // keeps no copy.
    GetDeviceFacts().screenDpi = 401.0f;
    EXPECT_EQ(Screen().GetDPI(), 401.0f);
    EXPECT_FALSE(Screen().IsStereoscopic());
    EXPECT_FALSE(Screen().GetFullScreen());

    EXPECT_EQ(Screen().GetSleepTimeout(), 15);
    Screen().SetSleepTimeout(-1);
    EXPECT_TRUE(IsIdleTimerDisabled());
    EXPECT_EQ(Screen().GetSleepTimeout(), -1);
    // A positive timeout is not kept: after 30 the getter reports 15 again, the same as at the
    // start.
    Screen().SetSleepTimeout(30);
    EXPECT_EQ(Screen().GetSleepTimeout(), 15);

    SetMainScreenSize(640, 1136);
    EXPECT_EQ(Screen().GetWidth(), 640);
    EXPECT_EQ(Screen().GetHeight(), 1136);
    EXPECT_TRUE(Screen().SetResolutionNow(1, 1, true, 1));
    // SetResolutionNow reported success, yet the width is still the main surface's 640 and not the
    // 1 that was passed.
    EXPECT_EQ(Screen().GetWidth(), 640);

    testing::internal::CaptureStdout();
    Screen().SetScreenOrientationNow(kLandscapeLeft);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "DO NOT CALL ScreenManagerIPhone::SetScreenOrientation\n");
    // The call prints its message and leaves the orientation alone.
    EXPECT_EQ(Screen().GetScreenOrientation(), 0);

    EXPECT_TRUE(Screen().GetResolutions().empty());
    EXPECT_TRUE(Screen().HasCursor());
    EXPECT_TRUE(Screen().GetCursorVisible());
    EXPECT_EQ(Screen().GetCursorLockState(), 0);
}
}
