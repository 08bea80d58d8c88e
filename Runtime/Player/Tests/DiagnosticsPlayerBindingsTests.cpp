// The input, quit and preference internal calls over the player's managers, called through the
// runtime's internal-call table as managed code calls them.
#include <gtest/gtest.h>

#include "Platform/Foundation/Folders.h"
#include "Platform/Foundation/Tests/ScratchFolder.h"
#include "Platform/UIKit/UserDefaults.h"
#include "Platform/Vantix/VantixApi.h"
#include "Platform/Vantix/VantixException.h"
#include "Platform/Vantix/VantixInternalCalls.h"
#include "Platform/Vantix/VantixRuntime.h"
#include "Runtime/EngineServices/Bindings/InputBindings.h"
#include "Runtime/EngineServices/Bindings/PreferenceBindings.h"
#include "Runtime/EngineServices/Input/InputManager.h"
#include "Runtime/EngineServices/Input/TouchInput.h"
#include "Runtime/EngineServices/Platform/PlatformPreferences.h"
#include "Runtime/EngineServices/Tests/InputTestSupport.h"

namespace
{
// Fn must match the native signature of the named call exactly, since the cast checks nothing. The
// name is added to the failure text so that an unregistered call can be identified.
template<class Fn>
Fn Call(const char* name)
{
    const void* f = Vantix::LookupInternalCall(name);
    EXPECT_NE(f, nullptr) << name;
    return reinterpret_cast<Fn>(const_cast<void*>(f));
}

// The message of the managed exception the call raised, or "" when it returned.
template<class F>
std::string Raised(F f)
{
    // Only managed exceptions are caught; any other type leaves the helper and fails the test.
    try
    {
        f();
    }
    catch (const Vantix::ManagedException& e)
    {
        return e.Message();
    }
    return "";
}

class PlayerBindingsTest : public input_test::ManagerTest
{
protected:
    void SetUp() override
    {
        ManagerTest::SetUp();
        Vantix::InitializeCore();
        Vantix::AttachCurrentThread();
        RegisterInputInternalCalls();
        RegisterPreferenceInternalCalls();
        input = Make<InputManager>();
        GetManagerRegistry().Set(kInputManagerSlot, input);
    }
    void TearDown() override
    {
        // Emptied first, so nothing that runs in the base teardown can reach this test's input
        // manager through the registry.
        GetManagerRegistry().Set(kInputManagerSlot, nullptr);
        ManagerTest::TearDown();
    }
    InputManager* input = nullptr;
};
} // namespace

TEST_F(PlayerBindingsTest, KeyAndMouseButtonCallsCheckTheirCodes)
{
    auto keyUp = Call<int32_t (*)(int32_t)>("ZavelEngine.Input::GetKeyUpInt");
    auto button = Call<int32_t (*)(int32_t)>("ZavelEngine.Input::GetMouseButton");
    // Code 0 is within the accepted range and simply reads as not released, while 570 and -1
    // raise.
    EXPECT_EQ(keyUp(0), 0);
    EXPECT_EQ(Raised([&] { keyUp(570); }), "Invalid KeyCode enum.");
    EXPECT_EQ(Raised([&] { keyUp(-1); }), "Invalid KeyCode enum.");
    // Seven is the first index past the end: button 6 is accepted below.
    EXPECT_EQ(Raised([&] { button(7); }), "Invalid mouse button index.");
    EXPECT_EQ(Raised([&] { button(-1); }), "Invalid mouse button index.");

    EXPECT_EQ(button(6), 0);
    input->SetKeyState(329, true); // mouse button 6 is key code 329
    EXPECT_EQ(button(6), 1);
    EXPECT_EQ(Call<int32_t (*)(int32_t)>("ZavelEngine.Input::GetMouseButtonDown")(6), 1);
    // The neighbouring button stays up, so the press reached only the button that belongs to code
    // 329.
    EXPECT_EQ(button(5), 0);
    // No frame passes between press and release, and the release is visible at once. Button 6 and
    // key code 329 report the same event, as both read one key state.
    input->SetKeyState(329, false);
    EXPECT_EQ(Call<int32_t (*)(int32_t)>("ZavelEngine.Input::GetMouseButtonUp")(6), 1);
    EXPECT_EQ(keyUp(329), 1);
}

TEST_F(PlayerBindingsTest, MouseStateQuitAndComposition)
{
    input->SetMousePosition(Vector2f(12.0f, 34.0f));
    // Starting from -1 shows that the call writes all three floats: the mouse has only x and y,
    // and z has to come back as 0.
    float position[3] = {-1.0f, -1.0f, -1.0f};
    Call<void (*)(float*)>("ZavelEngine.Input::INTERNAL_get_mousePosition")(position);
    EXPECT_EQ(position[0], 12.0f);
    EXPECT_EQ(position[1], 34.0f);
    EXPECT_EQ(position[2], 0.0f);
    EXPECT_EQ(Call<int32_t (*)()>("ZavelEngine.Input::get_mousePresent")(), 0);

    // Only two floats are passed here, unlike the three of the mouse position.
    const float cursor[2] = {3.0f, 4.0f};
    Call<void (*)(const float*)>("ZavelEngine.Input::INTERNAL_set_compositionCursorPos")(cursor);
    EXPECT_EQ(input->GetCompositionCursorPos().y, 4.0f);
    Call<void (*)(int32_t)>("ZavelEngine.Input::set_imeCompositionMode")(2);
    EXPECT_EQ(input->GetIMECompositionMode(), 2);

    EXPECT_FALSE(input->ShouldQuit());
    // Quit does not end anything by itself; it raises a request on the input manager, which
    // ShouldQuit then reports.
    Call<void (*)()>("ZavelEngine.Application::Quit")();
    EXPECT_TRUE(input->ShouldQuit());
}

TEST_F(PlayerBindingsTest, TouchIndexOutsideTheSnapshotRaises)
{
    auto getTouch = Call<ZavelTouch (*)(int32_t)>("ZavelEngine.Input::GetTouch");
    // No touches have been fed in, so the snapshot is empty and even index 0 is out of bounds.
    EXPECT_EQ(Call<int32_t (*)()>("ZavelEngine.Input::get_touchCount")(), 0);
    EXPECT_EQ(Raised([&] { getTouch(0); }), "Index out of bounds.");
    EXPECT_EQ(Raised([&] { getTouch(-1); }), "Index out of bounds.");
}

TEST_F(PlayerBindingsTest, PreferencesMapAtSignsAndReadOnlyIntegers)
{
    // Preferences are pointed at a temporary folder, so the test neither reads nor changes the
    // user's own. The folder setting is put back at the end, before this object goes out of scope.
    ScratchFolder config;
    SetUserConfigFolderForTests(config.path);
    UserDefaults::ResetForTests();
    auto trySet = Call<int32_t (*)(RtObject*, int32_t)>("ZavelEngine.PlayerPrefs::TrySetInt");
    auto getInt = Call<int32_t (*)(RtObject*, int32_t)>("ZavelEngine.PlayerPrefs::GetInt");
    RtObject* key = reinterpret_cast<RtObject*>(Vantix::Str("best@fare").Get());
    RtObject* sameKey = reinterpret_cast<RtObject*>(Vantix::Str("best_fare").Get());
    // The default of -1 comes back, which shows that the key is absent before the write.
    EXPECT_EQ(getInt(key, -1), -1);
    EXPECT_EQ(trySet(key, 42), 1);
    // The at sign is mapped to an underscore, so best@fare and best_fare name one entry and the 42
    // written through the first is read through the second.
    EXPECT_EQ(getInt(sameKey, -1), 42); // keys that differ only in an at sign share one value
    SetPreferenceString("name", "Ann");
    // The entry exists but holds text, so the caller's default of 7 is returned.
    EXPECT_EQ(getInt(reinterpret_cast<RtObject*>(Vantix::Str("name").Get()), 7), 7); // a string reads as the default
    UserDefaults::ResetForTests();
    SetUserConfigFolderForTests("");
}

// ---- time and the build's debug flag --------------------------------------------------------
#include "Runtime/Player/Bindings/ApplicationPlayerBindings.h"
#include "Runtime/EngineServices/Bindings/TimeBindings.h"
#include "Runtime/EngineServices/BuildSettings.h"
#include "Runtime/Player/EngineEntryPoints.h"
#include "Runtime/EngineServices/TimeManager.h"
#include "Runtime/Player/Tests/CoreTestSupport.h"
#include "Runtime/Scripting/Bindings/DebugBindings.h"
#include "Platform/UIKit/ApplicationState.h"

namespace
{
// A second fixture is needed because these calls work on the time manager and the manual clock of
// PlayerCoreTest, not on the input managers.
class TimeBindingsTest : public PlayerCoreTest
{
protected:
    void SetUp() override
    {
        PlayerCoreTest::SetUp();
        Vantix::InitializeCore();
        Vantix::AttachCurrentThread();
        RegisterTimeInternalCalls();
        RegisterApplicationPlayerInternalCalls();
    }
    void TearDown() override
    {
        // The registrations in SetUp leave ShutdownEngine in this hook, which the debug flag test
        // checks; it is removed again for the tests that follow.
        SetUnhandledExceptionShutdownHook(nullptr);
        // The settings come from Make, so the base teardown destroys them by ID and then goes
        // through the slots. Left in its slot, the same object would be freed a second time.
        GetManagerRegistry().Set(kBuildSettingsSlot, nullptr);
        PlayerCoreTest::TearDown();
    }
};
} // namespace

TEST_F(TimeBindingsTest, ClocksAndSettingsGoThroughTheTimeManager)
{
    auto timeScale = Call<float (*)()>("ZavelEngine.Time::get_timeScale");
    auto fixedDelta = Call<float (*)()>("ZavelEngine.Time::get_fixedDeltaTime");
    // Makes sure no manager is installed: the getter then gives 0, and the setter below has to
    // return without one.
    GetManagerRegistry().Set(kTimeManagerSlot, nullptr);
    EXPECT_EQ(timeScale(), 0.0f); // before the managers load, the clocks read 0
    Call<void (*)(float)>("ZavelEngine.Time::set_timeScale")(3.0f);

    TimeManager& time = InstallTimeManager();
    Call<void (*)(float)>("ZavelEngine.Time::set_timeScale")(2.0f);
    EXPECT_EQ(time.GetTimeScale(), 2.0f);
    EXPECT_EQ(timeScale(), 2.0f);
    Call<void (*)(float)>("ZavelEngine.Time::set_fixedDeltaTime")(100.0f); // clamped by the manager
    // The getter is compared with the manager's own value, so the binding has to report the
    // limited step, not the 100 passed in.
    EXPECT_EQ(fixedDelta(), time.GetFixedDeltaTime());
    EXPECT_LE(fixedDelta(), 10.0f);
    // This is the first frame after the reset, so game time is still held at 0 while the unscaled
    // clock takes in the 1.5 s.
    AdvanceClock(1.5);
    time.Update();
    // Managed code receives floats while the manager keeps game time as a double, so the expected
    // value is narrowed the same way before the exact comparison.
    EXPECT_EQ(Call<float (*)()>("ZavelEngine.Time::get_time")(), static_cast<float>(time.GetCurTime()));
    EXPECT_EQ(Call<float (*)()>("ZavelEngine.Time::get_unscaledDeltaTime")(), static_cast<float>(time.GetUnscaledDeltaTime()));
}

TEST_F(TimeBindingsTest, DebugFlagFollowsTheBuildAndTheStopUsesThePlayerShutdown)
{
    auto isDebug = Call<int32_t (*)()>("ZavelEngine.Debug::get_isDebugBuild");
    EXPECT_EQ(isDebug(), 0); // no build settings loaded
    BuildSettings* settings = Make<BuildSettings>();
    GetManagerRegistry().Set(kBuildSettingsSlot, settings);
    // The flag is changed on the live object, and each call must see the new value, so the binding
    // cannot remember an earlier answer.
    settings->isDebugBuild = true;
    EXPECT_EQ(isDebug(), 1);
    settings->isDebugBuild = false;
    EXPECT_EQ(isDebug(), 0);
    // Nothing in this test sets the hook; it is in place from the registrations in SetUp.
    EXPECT_EQ(GetUnhandledExceptionShutdownHook(), &ShutdownEngine);
}

TEST_F(TimeBindingsTest, UrlsGoToThePlatform)
{
    // The list of opened URLs outlives a test, so it is cleared both before and after.
    ResetApplicationStateForTests();
    Call<void (*)(RtObject*)>("ZavelEngine.Application::OpenURL")(reinterpret_cast<RtObject*>(Vantix::Str("https://example.org/fares").Get()));
    // A null string is accepted without raising and adds nothing: the list below holds just the
    // one URL.
    Call<void (*)(RtObject*)>("ZavelEngine.Application::OpenURL")(nullptr);
    EXPECT_EQ(GetOpenedURLs(), (std::vector<std::string>{"https://example.org/fares"}));
    ResetApplicationStateForTests();
}
