// Rendering API selection, the display link's frame interval and the present callback.
#include <gtest/gtest.h>

#include <string>

#include "Classes/Tests/AppShellFixture.h"
#include "Classes/ZavelAppController.h"
#include "Classes/Zavel/DisplayManager.h"
#include "Classes/Zavel/ShellEngine.h"
#include "Classes/Zavel/ShellSettings.h"
#include "Platform/GLES/EAGLContext.h"
#include "Platform/UIKit/DeviceProfile.h"
#include "Platform/UIKit/DisplayLink.h"
#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Player/PlayerLoop.h"

namespace
{
// The digits of the APIs the probe reports as available: "32" answers yes for 3 and 2, and no for
// 4. It is global because the probe is a plain function pointer with no room for state.
std::string s_Available;
bool ProbeAvailable(int api) { return s_Available.find((char)('0' + api)) != std::string::npos; }

std::vector<std::string> s_Asserts;
// Keeps each formatted message whatever its category, cut at 511 characters. The tests then search
// the text.
int CaptureAsserts(int category, const char* format, va_list args)
{
    char line[512];
    vsnprintf(line, sizeof(line), format, args);
    s_Asserts.push_back(line);
    return 0;
}
}

TEST_F(AppShellTest, RenderingApiIsTheFirstListedOneTheDeviceOffers)
{
    // Without a display SetUp returns before creating app, so this has to stand before the first
    // use of it.
    APP_SHELL_REQUIRE_GRAPHICS();
    const struct
    {
        std::vector<int> listed;
        const char* system;
        const char* available; // API numbers the machine can make
        int selected;
    } cases[] = {
        {{4, 3, 2}, "10.3", "32", apiOpenGLES3}, // no Metal device: the next one
        {{4}, "10.3", "32", apiNone},
        {{4}, "7.1", "432", apiNone},            // Metal needs system 8.0
        {{4, 2}, "10.3", "432", apiMetal},
        {{3, 2}, "6.1", "32", apiOpenGLES2},     // OpenGL ES 3 needs system 7.0
        {{3}, "10.3", "2", apiNone},
        {{2}, "10.3", "32", apiOpenGLES2},
        {{2, 3, 2, 4}, "10.3", "4", apiNone},    // only three entries are looked at
    };
    for (const auto& c : cases)
    {
        // SelectRenderingAPI reports a second call as misuse, and this loop calls it once per
        // case, so the earlier choice has to be forgotten first.
        ResetSelectedRenderingAPIForTests();
        SetRenderingApiProbeForTests(&ProbeAvailable);
        s_Available = c.available;
        SetOsVersionFlags(c.system);
        // The recording engine's chooseRenderingApis hands this list out in order, up to the
        // capacity the shell asks for.
        engine.apis = c.listed;
        app->SelectRenderingAPI();
        EXPECT_EQ(ZavelSelectedRenderingAPI(), c.selected) << c.system << " " << c.available << " first " << c.listed[0];
    }
}

TEST_F(AppShellTest, RenderingApiMisuseIsAnAssertion)
{
    APP_SHELL_REQUIRE_GRAPHICS();
    s_Asserts.clear();
    SetConsoleHook(&CaptureAsserts);
    EXPECT_EQ(app->GetRenderingAPI(), apiNone);
    app->SelectRenderingAPI();
    app->SelectRenderingAPI();
    // The hook comes off before the checks, so that later messages are not collected here.
    SetConsoleHook(nullptr);
    std::string all;
    for (const std::string& s : s_Asserts)
        all += s;
    EXPECT_NE(all.find("[ZavelAppController renderingAPI] called before [ZavelAppController selectRenderingApi]"), std::string::npos) << all;
    EXPECT_NE(all.find("[ZavelAppController selectRenderingApi] called twice"), std::string::npos) << all;
    // The second call is reported but leaves the selection standing: the fixture's default list
    // holds only 3.
    EXPECT_EQ(ZavelSelectedRenderingAPI(), apiOpenGLES3);
}

TEST(AppRenderingSettings, TargetFrameRateIsClampedAndGivesTheFrameInterval)
{
    const struct
    {
        // The interval is 60 divided by the clamped rate, with the fraction dropped: 31 gives
        // 1.93, hence 1, so 30 is the highest rate that still skips every other refresh.
        int target, clamped, interval;
    } cases[] = {{-1, 30, 2}, {0, 30, 2}, {30, 30, 2}, {31, 31, 1}, {45, 45, 1}, {60, 60, 1}, {120, 60, 1}};
    // The rate is process-wide and this test has no fixture to reset it, so it is put back at the
    // end.
    const int saved = GetTargetFrameRate();
    for (const auto& c : cases)
    {
        SetTargetFrameRate(c.target);
        EXPECT_EQ(GetClampedTargetFrameRate(), c.clamped) << c.target;
        EXPECT_EQ((int)(60.0f / (float)GetClampedTargetFrameRate()), c.interval) << c.target;
    }
    SetTargetFrameRate(saved);
}

TEST_F(AppShellTest, DisplayLinkIntervalFollowsTheTargetFrameRate)
{
    APP_SHELL_REQUIRE_GRAPHICS();
    const struct
    {
        int clamped, interval;
    } created[] = {{30, 2}, {45, 1}, {60, 1}};
    for (const auto& c : created)
    {
        engine.targetFrameRate = c.clamped;
        app->CreateDisplayLink();
        EXPECT_EQ(app->GetDisplayLink()->GetFrameInterval(), c.interval) << c.clamped;
        // Input is pumped after the frame only when the link fires on every refresh and the
        // machine has more than one processor.
        EXPECT_EQ(app->GetPumpInputAfterFrame(), c.interval == 1 && GetMachineProcessorCount() > 1);
    }
    const struct
    {
        // This path takes the raw target, without the clamp to 30 seen above: zero and negative
        // rates give 1. Otherwise 25 gives 2.4, hence 2, and 200 gives 0.3, which is raised to 1.
        int target, interval;
    } changed[] = {{0, 1}, {-5, 1}, {20, 3}, {45, 1}, {25, 2}, {200, 1}};
    for (const auto& c : changed)
    {
        app->CallbackFramerateChange(c.target);
        EXPECT_EQ(app->GetDisplayLink()->GetFrameInterval(), c.interval) << c.target;
    }
}

// While the shell runs a frame itself (skipPresent) or the application is inactive, the engine's
// present callback shows nothing; otherwise it presents the main display.
TEST_F(AppShellTest, PresentCallbackShowsNothingWhileSkippedOrInactive)
{
    APP_SHELL_REQUIRE_GRAPHICS();
    StartToRunning();
    // StartToRunning can fail and return while this test carries on, so the display is checked
    // before it is used.
    ASSERT_NE(app->GetMainDisplay(), nullptr);
    ASSERT_NE(app->GetMainDisplay()->layer(), nullptr);
    const struct
    {
        bool skip, resigned;
        int presents;
    } cases[] = {{true, false, 0}, {false, true, 0}, {false, false, 1}};
    for (const auto& c : cases)
    {
        // Start-up may already have presented, so only the difference across the callback counts.
        const int before = app->GetMainDisplay()->layer()->GetPresentCount();
        GetShellState().skipPresent = c.skip;
        GetShellState().didResignActive = c.resigned;
        app->CallbackPresent();
        GetShellState().skipPresent = GetShellState().didResignActive = false;
        EXPECT_EQ(app->GetMainDisplay()->layer()->GetPresentCount() - before, c.presents) << c.skip << c.resigned;
    }
}
