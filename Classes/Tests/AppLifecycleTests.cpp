// The application delegate's life cycle against a recording engine: launch in two stages,
// activity changes, snapshots, termination and quitting.
#include <gtest/gtest.h>

#include "Classes/Tests/AppShellFixture.h"
#include "Classes/UI/ZavelView.h"
#include "Classes/ZavelAppController.h"
#include "Classes/Zavel/ShellEngine.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Services/NotificationService.h"
#include "Platform/Services/PushNotifications.h"
#include "Platform/UIKit/DisplayLink.h"
#include "Platform/UIKit/UIViews.h"
#include "Runtime/GfxDevice/GfxDevice.h"

TEST_F(AppShellTest, StartsInTwoStagesAndShutsDownOnce)
{
    APP_SHELL_REQUIRE_GRAPHICS();
    int sensorsStopped = 0;
    // A static can be used inside the hook's lambda without a capture.
    static int* s_Stopped = &sensorsStopped;
    GetShellServiceHooks().stopMotionSensors = [] { ++*s_Stopped; };
    UIApplication& ui = UIApplication::Shared();

    ui.Launch(*app, &events);
    EXPECT_EQ(engine.Calls(), "noGraphics") << "launch starts the engine without graphics only";
    EXPECT_TRUE(GetUIInterfaceState().generatesDeviceOrientationNotifications);
    EXPECT_EQ(app->GetRenderingAPI(), apiOpenGLES3);
    ASSERT_NE(app->GetWindow(), nullptr);
    // At launch the game view itself is the root view, with no container around it.
    EXPECT_EQ(app->GetRootView(), (UIView*)app->GetZavelView());

    // A pass delivers pending events and queued work, so activation and the second stage can be
    // observed one at a time.
    Pass(); // the first activation schedules the second stage
    EXPECT_TRUE(GetShellState().startScheduled);
    EXPECT_EQ(engine.Count("graphics"), 0) << "the second stage runs after the activation returns";
    app->DidBecomeActive(); // a second activation before the game shows does not schedule again
    Pass();
    EXPECT_EQ(engine.Count("graphics"), 1);
    EXPECT_TRUE(GetShellState().renderingInited);
    EXPECT_TRUE(GetShellState().appReady);
    EXPECT_GE(surfaceRebuilds, 1) << "the device's arrival builds the main surface";
    ASSERT_NE(app->GetDisplayLink(), nullptr);
    // Graphics, the first scene, the game view's first frames, focus, then the new display
    // link's first tick in the same pass.
    EXPECT_EQ(engine.Calls(), "noGraphics graphics firstScene frame frame focus frame");

    // Without throttling each of the three passes below gives a tick, with no waiting for the
    // display's rate.
    app->GetDisplayLink()->SetUnthrottled(true);
    Pass(3);
    // Three frames ran during the start, as the call list above shows, and three passes add one
    // each: 3 + 3 = 6.
    EXPECT_EQ(engine.Count("frame"), 6) << "every display-link tick runs one frame";

    ui.Terminate();
    Pass();
    EXPECT_TRUE(ui.IsTerminated());
    EXPECT_EQ(engine.shutdowns, 1);
    EXPECT_EQ(sensorsStopped, 1);
    EXPECT_FALSE(GetUIInterfaceState().generatesDeviceOrientationNotifications) << "shutdown ends the orientation notifications";
    // Another pass after termination must not shut the engine down again.
    Pass();
    EXPECT_EQ(engine.shutdowns, 1);
}

TEST_F(AppShellTest, ResigningPausesBehindASnapshotAndActivationResumes)
{
    APP_SHELL_REQUIRE_GRAPHICS();
    StartToRunning();
    // Drops the calls made while starting, so the comparison below sees only what resigning
    // causes.
    engine.calls.clear();
    events.Push(kAppEventFocusLost);
    Pass();
    // Scripts hear of it in one last frame, then the engine pauses.
    EXPECT_EQ(engine.Calls(), "unfocus flagResign frame pause");
    ASSERT_NE(app->GetSnapshotView(), nullptr);
    // The snapshot is laid over the game as a child of the root view, so the root view itself
    // stays in place.
    EXPECT_EQ(app->GetSnapshotView()->GetSuperview(), app->GetRootView());
    EXPECT_TRUE(GetShellState().didResignActive);

    engine.calls.clear();
    Pass(3);
    EXPECT_EQ(engine.Count("frame"), 0) << "ticks do nothing while inactive";
    EXPECT_FALSE(app->GetDisplayLink()->IsPaused()) << "a tick pauses the link only for its own duration";

    // Activation undoes both effects: the snapshot leaves the root view and the engine resumes.
    events.Push(kAppEventFocusGained);
    Pass();
    EXPECT_EQ(app->GetSnapshotView(), nullptr);
    EXPECT_TRUE(app->GetRootView()->GetSubviews().empty());
    // rfind from position 0 is a test for a prefix. Frames may follow in the same pass, so only
    // the beginning is fixed.
    EXPECT_EQ(engine.Calls().rfind("resume flagActive focus", 0), 0u) << engine.Calls();
    EXPECT_FALSE(GetShellState().didResignActive);
}

TEST_F(AppShellTest, ResigningFollowsThePauseStateAndTheBackgroundBehaviour)
{
    APP_SHELL_REQUIRE_GRAPHICS();
    // Behaviours 0 and 1 pause the engine and put up a snapshot; 2 and 3 leave it running without
    // one. A pause made by the game itself gets no snapshot and is not lifted by activation.
    const struct
    {
        bool pausedByGame;
        int behaviour;
        bool pausedAfterResign, snapshot, pausedAfterActivation;
    } cases[] = {
        {false, 0, true, true, false},
        {false, 1, true, true, false},
        {true, 0, true, false, true},   // the game's own pause stays
        {false, 2, false, false, false}, // only focus is lost
        {false, 3, false, false, false},
    };
    for (const auto& c : cases)
    {
        // Each row gets a newly built application and engine. The calls stay paired, because the
        // framework's own SetUp precedes the first TearDown and its TearDown follows the last
        // SetUp.
        TearDown();
        SetUp();
        StartToRunning();
        // Set after the start, so the row's state is in place just before the application resigns.
        engine.paused = c.pausedByGame;
        engine.backgroundBehavior = c.behaviour;
        app->WillResignActive();
        EXPECT_EQ(engine.paused, c.pausedAfterResign) << c.behaviour << c.pausedByGame;
        EXPECT_EQ(app->GetSnapshotView() != nullptr, c.snapshot) << c.behaviour << c.pausedByGame;
        // The loss of focus is reported in every row, including those where the engine does not
        // pause.
        EXPECT_EQ(engine.Count("unfocus"), 1);
        app->DidBecomeActive();
        EXPECT_EQ(engine.paused, c.pausedAfterActivation) << c.behaviour << c.pausedByGame;
        // One focus call comes from the start and one from the activation after resigning.
        EXPECT_EQ(engine.Count("focus"), 2);
    }
}

TEST_F(AppShellTest, NoSnapshotBeforeSystemEight)
{
    APP_SHELL_REQUIRE_GRAPHICS();
    StartToRunning();
    // The version changes only after the start, so just the resigning runs under the older system.
    // The engine still pauses there; only the snapshot is left out.
    SetOsVersionFlags("7.1");
    app->WillResignActive();
    EXPECT_TRUE(engine.paused);
    EXPECT_EQ(app->GetSnapshotView(), nullptr);
}

TEST_F(AppShellTest, SecondStartIsRefused)
{
    APP_SHELL_REQUIRE_GRAPHICS();
    StartToRunning();
    const int graphics = engine.Count("graphics");
    // The count is compared with the one taken before, so a second graphics set-up would show at
    // once.
    app->StartZavel();
    EXPECT_EQ(engine.Count("graphics"), graphics);
}

TEST_F(AppShellTest, EngineQuitRunsTheQuitHandlerAndStopsFrames)
{
    APP_SHELL_REQUIRE_GRAPHICS();
    StartToRunning();
    int handled = 0;
    app->quitHandler = [&] { ++handled; };
    // The handler runs before this call returns; no pass is needed for it.
    RequestApplicationQuit();
    EXPECT_EQ(handled, 1);
    // The quit leaves the application marked as resigned, the state in which display-link ticks
    // run no frames.
    EXPECT_TRUE(GetShellState().didResignActive);
    const int frames = engine.frames;
    Pass(3);
    EXPECT_EQ(engine.frames, frames);
}

TEST_F(AppShellTest, EngineQuittingInsideAFrameTakesTheGraphicsDownSafely)
{
    APP_SHELL_REQUIRE_GRAPHICS();
    StartToRunning();
    int handled = 0;
    app->quitHandler = [&] { ++handled; };
    // The engine's frame ends in a quit: it shuts its graphics down, then asks the shell to quit.
    GetShellEngine().runEngineFrame = [] {
        // This lambda replaces the fake engine's frame function, so it records a name of its own
        // to count.
        GetFakeEngine().calls.push_back("quittingFrame");
        // The graphics go while the display-link tick that called this frame is still running. The
        // code that continues after the frame must therefore cope with having no main display and
        // no device.
        ShutdownShellGraphics();
        RequestApplicationQuit();
    };
    Pass();
    EXPECT_EQ(handled, 1);
    EXPECT_EQ(app->GetMainDisplay(), nullptr);
    EXPECT_FALSE(GetShellState().renderingInited);
    EXPECT_EQ(GetUncheckedGfxDevice(), nullptr);
    const int frames = engine.Count("quittingFrame");
    Pass(2);
    EXPECT_EQ(engine.Count("quittingFrame"), frames) << "no frame after the quit";
}

TEST_F(AppShellTest, NotificationsAndURLsArePostedWithTheirInformation)
{
    APP_SHELL_REQUIRE_GRAPHICS();
    StartToRunning();
    struct Posted
    {
        std::string name;
        const void* object;
        const PlistValue* userInfoAddress; // valid only during the post
        PlistPtr userInfo;                 // a copy
    };
    std::vector<Posted> posted;
    for (const char* name : {kZavelOnOpenURL, kZavelDidReceiveRemoteNotification})
        NotificationCenter::Default().AddObserver(this, name, [&](const Notification& n) {
            const PlistValue* info = static_cast<const PlistValue*>(n.userInfo);
            // The information may be gone once the post is over, so its contents are copied here
            // and the address is kept for comparison only.
            posted.push_back({n.name, n.object, info, info != nullptr ? info->DeepCopy() : PlistPtr()});
        });

    const std::string url = "zavel://ride";
    // No source application and no annotation are given. Their keys must then be absent from the
    // posted dictionary rather than present with empty values.
    EXPECT_TRUE(app->OpenURL(&url, nullptr, PlistPtr()));
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].name, kZavelOnOpenURL);
    EXPECT_EQ(posted[0].object, app);
    ASSERT_TRUE(posted[0].userInfo);
    EXPECT_EQ(posted[0].userInfo->Find("url")->text, url);
    EXPECT_EQ(posted[0].userInfo->Find("sourceApplication"), nullptr);
    EXPECT_EQ(posted[0].userInfo->Find("annotation"), nullptr);

    // Starts at a value that no check expects, so the test sees whether the completion was called
    // before the delegate returned.
    int completion = -1;
    PlistPtr payload = PlistValue::MakeDictionary();
    payload->Set("ride", PlistValue::MakeString("42"));
    app->DidReceiveRemoteNotification(payload, [&](int result) { completion = result; });
    EXPECT_EQ(completion, 1) << "no new data";
    ASSERT_EQ(posted.size(), 2u);
    EXPECT_EQ(posted[1].name, kZavelDidReceiveRemoteNotification);
    // The payload is posted as it came, not as a copy, so the addresses match. For a URL the
    // delegate builds a dictionary of its own.
    EXPECT_EQ(posted[1].userInfoAddress, payload.get());
    EXPECT_TRUE(PushNotifications::GetCalls().empty()) << "an active application was not opened from it";
}

// The push-notification component hears of a launch from a notification, and of a notification
// the user opened (one arriving while the application is not active).
TEST_F(AppShellTest, ThePushComponentHearsLaunchesAndOpenedNotifications)
{
    APP_SHELL_REQUIRE_GRAPHICS();
    PlistPtr info = PlistValue::MakeDictionary();
    info->Set("ride", PlistValue::MakeString("7"));
    PlistPtr payload = PlistValue::MakeDictionary();
    payload->Set("fare", PlistValue::MakeString("12"));
    PlistPtr options = PlistValue::MakeDictionary();
    options->Set(kUIApplicationLaunchOptionsLocalNotificationKey, info);
    options->Set(kUIApplicationLaunchOptionsRemoteNotificationKey, payload);
    // Called directly and without a pass afterwards, so the application stays inactive. The two
    // notifications below then count as opened by the user, unlike the one that arrives while it
    // is active.
    ASSERT_TRUE(app->DidFinishLaunching(options));
    ASSERT_EQ(UIApplication::Shared().GetState(), kUIApplicationStateInactive);
    LocalNotification opened;
    opened.userInfo = info;
    app->DidReceiveLocalNotification(opened);
    app->DidReceiveRemoteNotification(payload);

    const std::vector<PushNotifications::Call>& calls = PushNotifications::GetCalls();
    // The order matters: the launch hooks come first, local before remote, and then the two
    // deliveries. Values are compared by address, so the component has to receive the same
    // dictionaries and not copies.
    const std::pair<const char*, PlistValue*> expected[] = {
        {"launchLocal", info.get()}, {"launchRemote", payload.get()}, {"local", info.get()}, {"remote", payload.get()}};
    ASSERT_EQ(calls.size(), std::size(expected));
    for (size_t i = 0; i < calls.size(); ++i)
    {
        EXPECT_EQ(calls[i].hook, expected[i].first);
        EXPECT_EQ(calls[i].value.get(), expected[i].second) << calls[i].hook;
    }
}
