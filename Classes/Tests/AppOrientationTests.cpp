// View controllers and the orientation the engine asks for.
#include <gtest/gtest.h>

#include <string>

#include "Classes/Tests/ConsoleCapture.h"
#include "Classes/Tests/AppShellFixture.h"
#include "Classes/UI/ViewOrientation.h"
#include "Classes/UI/ZavelView.h"
#include "Classes/UI/ZavelViewControllerBaseiOS.h"
#include "Classes/ZavelAppController.h"
#include "Classes/Zavel/DisplayManager.h"
#include "Classes/Zavel/ShellEngine.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Runtime/Core/Log/LogReport.h"

namespace
{
// The buffer that CaptureConsoleText fills; it is shared, so a test clears it before it starts
// capturing.
std::string& s_Log = ConsoleLog();
// Kept outside the tests so that a hook without captures can count in it; each test that uses it
// sets it to 0 first.
int s_Reorientations = 0;
}

TEST_F(AppShellTest, ControllersSupportTheirOrientations)
{
    APP_SHELL_REQUIRE_GRAPHICS();
    engine.autoRotation = true;
    // The engine counts orientations from bit 0 and the interface mask from bit 1, so the mask is
    // the enabled bits shifted left by one: 0x6 (orientations 2 and 3) becomes 12, and no
    // orientation gives 0.
    const struct
    {
        int enabled; // engine orientations 1..4 as bits 0..3
        int mask;
    } autorotating[] = {{0xF, 30}, {0x1, 2}, {0x2, 4}, {0x4, 8}, {0x8, 16}, {0x6, 12}, {0x0, 0}};
    ZavelDefaultViewController any;
    for (const auto& c : autorotating)
    {
        engine.enabledMask = c.enabled;
        EXPECT_EQ(any.SupportedInterfaceOrientations(), c.mask) << c.enabled;
    }
    // A fixed controller supports only its own orientation: 1 gives the mask 2 and 4 gives 16,
    // whatever the engine has enabled.
    for (int o = 1; o <= 4; ++o)
    {
        auto fixed = app->CreateZavelViewControllerForOrientation(o);
        ASSERT_TRUE(fixed) << o;
        EXPECT_EQ(fixed->SupportedInterfaceOrientations(), 1 << o) << o;
        EXPECT_EQ(fixed->FixedOrientation(), o);
    }
    s_Log.clear();
    SetConsoleHook(&CaptureConsoleText);
    // Orientations outside 1 to 4 give a null controller and a log line, not a controller with
    // some default orientation.
    EXPECT_EQ(app->CreateZavelViewControllerForOrientation(5), nullptr);
    EXPECT_EQ(app->CreateRootViewControllerForOrientation(0), nullptr);
    engine.autoRotation = false;
    any.SupportedInterfaceOrientations();
    SetConsoleHook(nullptr);
    // This message and the next differ only in their first letter. The search is case-sensitive,
    // so each check needs its own line in the log.
    EXPECT_NE(s_Log.find("bad UIInterfaceOrientation provided"), std::string::npos) << s_Log;
    EXPECT_NE(s_Log.find("Bad UIInterfaceOrientation provided"), std::string::npos) << s_Log;
    EXPECT_NE(s_Log.find("ZavelDefaultViewController should be used only if zavel is set to autorotate"), std::string::npos) << s_Log;
}

TEST_F(AppShellTest, FixedOrientationRequestsTurnTheInterface)
{
    APP_SHELL_REQUIRE_GRAPHICS();
    StartToRunning();
    ASSERT_EQ(app->GetRootViewController(), (UIViewController*)app->GetViewControllerForOrientation(1));
    EXPECT_EQ(app->GetInterfaceOrientation(), 1);
    s_Reorientations = 0;
    GetShellServiceHooks().keyboardStartReorientation = [] { ++s_Reorientations; };

    // The orientation in place: nothing happens.
    engine.calls.clear();
    // The request is compared with the orientation in place first, so the device is not made to
    // finish and the keyboard hears nothing.
    app->CheckOrientationRequest();
    EXPECT_EQ(engine.Count("finish"), 0);
    EXPECT_EQ(s_Reorientations, 0);

    // Landscape: the device finishes its work, the controller for it takes over, the interface
    // and the engine view turn, and the surface is rebuilt for the new shape.
    const int rebuilds = surfaceRebuilds;
    engine.requestedOrientation = 4;
    // The whole turn is complete when this returns; the checks below need no pass in between.
    app->CheckOrientationRequest();
    EXPECT_EQ(engine.Count("finish"), 1);
    EXPECT_EQ(s_Reorientations, 1);
    EXPECT_EQ(app->GetRootViewController(), (UIViewController*)app->GetViewControllerForOrientation(4));
    EXPECT_EQ(app->GetInterfaceOrientation(), 4);
    EXPECT_EQ(GetUIInterfaceState().statusBarOrientation, 4);
    // Window sizes are in points and the surface's in pixels: a width of 32 here goes with a
    // drawable width of 64 below.
    EXPECT_EQ(app->GetWindow()->GetFrame().size, (CGSize{32, 24}));
    EXPECT_EQ(app->GetMainDisplay()->surface()->drawableWidth, 64u) << "the surface follows the landscape view";
    EXPECT_EQ(app->GetZavelView()->GetContentOrientation(), 4);
    EXPECT_GT(surfaceRebuilds, rebuilds);
    EXPECT_FALSE(app->GetZavelView()->IsRecreateViewPending());
    EXPECT_EQ(app->GetViewControllerForOrientation(1)->GetView(), nullptr) << "the old controller lets go of the view";
    // The one root view moves from the old controller to the new one instead of being created
    // again.
    EXPECT_EQ(app->GetRootViewController()->GetView().get(), app->GetRootView());
}

TEST_F(AppShellTest, AFixedLandscapeStartMakesTheSurfaceOnceAtItsFinalShape)
{
    APP_SHELL_REQUIRE_GRAPHICS();
    // Set before the start, so the window, the controller and the surface are made for landscape
    // from the beginning.
    engine.requestedOrientation = 3;
    StartToRunning();
    EXPECT_EQ(GetUIInterfaceState().statusBarOrientation, 3);
    EXPECT_EQ(GetUIInterfaceState().rotations, 0) << "the interface starts turned; nothing rotates";
    EXPECT_EQ(app->GetWindow()->GetFrame().size, (CGSize{32, 24}));
    EXPECT_EQ(app->GetRootViewController(), (UIViewController*)app->GetViewControllerForOrientation(3));
    EXPECT_EQ(app->GetMainDisplay()->surface()->drawableWidth, 64u);
    EXPECT_EQ(app->GetZavelView()->GetContentOrientation(), 3);
    // A pending rebuild would mean that the surface had been made for another shape first.
    EXPECT_FALSE(app->GetZavelView()->IsRecreateViewPending());
}

TEST_F(AppShellTest, AutoRotationRequestsInstallTheAutorotatingController)
{
    APP_SHELL_REQUIRE_GRAPHICS();
    StartToRunning();
    engine.autoRotation = true;
    app->CheckOrientationRequest();
    // Slot 0 holds the auto-rotating controller; 1 to 4 hold those with a fixed orientation.
    UIViewController* any = app->GetViewControllerForOrientation(0);
    ASSERT_NE(any, nullptr);
    EXPECT_EQ(app->GetRootViewController(), any);

    // Already installed: nothing changes.
    const int rotations = GetUIInterfaceState().rotations;
    // From here the list covers two requests, the repeated one and the return to a fixed
    // orientation. The single finish counted at the end belongs to the second, so the repeated one
    // caused none.
    engine.calls.clear();
    app->CheckOrientationRequest();
    EXPECT_EQ(app->GetRootViewController(), any);
    EXPECT_EQ(GetUIInterfaceState().rotations, rotations);

    // Back to a fixed orientation equal to the current one: with the auto-rotating controller in
    // place the change is made all the same.
    engine.autoRotation = false;
    engine.requestedOrientation = app->GetInterfaceOrientation();
    app->CheckOrientationRequest();
    EXPECT_EQ(app->GetRootViewController(), (UIViewController*)app->GetViewControllerForOrientation(engine.requestedOrientation));
    EXPECT_EQ(engine.Count("finish"), 1);
}

TEST_F(AppShellTest, TransitionToAnUnsupportedOrientationIsIgnored)
{
    APP_SHELL_REQUIRE_GRAPHICS();
    StartToRunning();
    s_Reorientations = 0;
    GetShellServiceHooks().keyboardStartReorientation = [] { ++s_Reorientations; };
    // The controller installed at the start is fixed to orientation 1 and does not support the 3
    // it is asked to turn to below.
    UIViewController* portrait = app->GetRootViewController();
    UIViewControllerTransitionCoordinator coordinator;
    // The transform carries the target orientation, here the turn from 1 to 3.
    coordinator.targetTransform = ViewOrientation::TransformBetween(1, 3);
    portrait->ViewWillTransitionToSize(CGSize{32, 24}, &coordinator);
    // The completions are run by hand, so work left for the end of the transition would also show
    // in the checks below.
    coordinator.RunCompletions();
    EXPECT_EQ(s_Reorientations, 0);
    EXPECT_EQ(app->GetInterfaceOrientation(), 1);
    EXPECT_EQ(app->GetZavelView()->GetContentOrientation(), 1);
}

TEST_F(AppShellTest, AppearanceAndLayoutArePostedByTheRootController)
{
    APP_SHELL_REQUIRE_GRAPHICS();
    std::vector<std::string> names;
    // The observers are added before the start, because the first appearance happens during it and
    // would otherwise be missed.
    for (const char* name : {kZavelViewWillAppear, kZavelViewDidAppear, kZavelViewDidLayoutSubviews})
        NotificationCenter::Default().AddObserver(this, name, [&](const Notification& n) {
            // Posts from controllers other than the current root are left out; the root is looked
            // up at the time of each post.
            if (n.object == GetRootViewController())
                names.push_back(n.name);
        });
    StartToRunning();
    std::string all;
    for (const std::string& n : names)
        all += n + " ";
    // The names are joined with spaces, so this search also requires the second appearance
    // notification to follow the first with no layout between them.
    EXPECT_NE(all.find("kZavelViewWillAppear kZavelViewDidAppear"), std::string::npos) << all;
    EXPECT_NE(all.find("kZavelViewDidLayoutSubviews"), std::string::npos) << all;
    // Nothing is presented over the root controller, so the search for the topmost one ends at the
    // root itself.
    EXPECT_EQ(app->TopMostController(), app->GetRootViewController());
}
