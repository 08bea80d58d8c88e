// The engine view: when the main surface is rebuilt, what it reports to the engine, rotations.
#include <gtest/gtest.h>

#include "Classes/Tests/AppShellFixture.h"
#include "Classes/UI/ViewOrientation.h"
#include "Classes/UI/ZavelView.h"
#include "Classes/ZavelAppController.h"
#include "Classes/Zavel/DisplayManager.h"
#include "Classes/Zavel/ShellEngine.h"

TEST_F(AppShellTest, SurfaceIsRebuiltOnlyWhenAWantedSettingChanged)
{
    APP_SHELL_REQUIRE_GRAPHICS();
    const struct
    {
        const char* change;
        void (*apply)(FakeEngine&);
        bool supportsMSAA;
        bool rebuilt;
    } cases[] = {
        {"nothing", [](FakeEngine&) {}, true, false},
        {"resolution", [](FakeEngine& e) { e.requestedWidth = 32; }, false, true},
        {"samples without MSAA support", [](FakeEngine& e) { e.msaa = 4; }, false, false},
        {"samples with MSAA support", [](FakeEngine& e) { e.msaa = 4; }, true, true},
        {"colour space", [](FakeEngine& e) { e.srgb = true; }, false, true},
        {"depth and stencil", [](FakeEngine& e) { e.noDepth = true; }, false, true},
    };
    StartToRunning();
    for (const auto& c : cases)
    {
        // Back to the settings the surface was built with.
        engine.requestedWidth = 48;
        engine.msaa = 0;
        engine.srgb = engine.noDepth = false;
        GetShellState().supportsMSAA = true;
        app->Repaint();
        GetShellState().supportsMSAA = c.supportsMSAA;
        c.apply(engine);
        const int before = surfaceRebuilds, frames = engine.frames;
        app->Repaint();
        EXPECT_EQ(surfaceRebuilds - before, c.rebuilt ? 1 : 0) << c.change;
        // A rebuild renders into the new surface before the tick's own frame.
        EXPECT_EQ(engine.frames - frames, c.rebuilt ? 2 : 1) << c.change;
        const ZavelDisplaySurfaceBase* s = app->GetMainDisplay()->surface();
        ASSERT_NE(s, nullptr);
        EXPECT_EQ((int)s->renderWidth, engine.requestedWidth) << c.change;
    }
}

TEST_F(AppShellTest, LayoutReportsTheSizeAndMarksARebuildOnlyForANewSize)
{
    APP_SHELL_REQUIRE_GRAPHICS();
    StartToRunning();
    ZavelView& view = *app->GetZavelView();
    std::vector<int> reported;
    static std::vector<int>* s_Reported = &reported;
    GetShellEngine().updateScreenSizeAndOrientation = [](int w, int h, int o) {
        s_Reported->push_back(w);
        s_Reported->push_back(h);
        return o;
    };
    view.SetNeedsLayout();
    view.LayoutIfNeeded();
    EXPECT_FALSE(view.IsRecreateViewPending()) << "same bounds: no rebuild";
    EXPECT_EQ(reported, (std::vector<int>{48, 64})) << "but the size is reported (points times scale)";
    reported.clear();
    view.SetFrame(CGRect{{}, {32, 24}});
    view.LayoutIfNeeded();
    EXPECT_TRUE(view.IsRecreateViewPending());
    EXPECT_EQ(reported, (std::vector<int>{64, 48}));
}

TEST_F(AppShellTest, RebuildBeforeTheDeviceExistsOnlyClearsTheMark)
{
    APP_SHELL_REQUIRE_GRAPHICS();
    UIApplication::Shared().Launch(*app, &events);
    ZavelView& view = *app->GetZavelView();
    view.SetFrame(CGRect{{}, {100, 100}});
    view.LayoutIfNeeded();
    ASSERT_TRUE(view.IsRecreateViewPending());
    view.RecreateGLESSurface();
    EXPECT_FALSE(view.IsRecreateViewPending());
    EXPECT_EQ(surfaceRebuilds, 0);
}

TEST(AppViewOrientation, RotationTransformsLeadToTheirTargets)
{
    // Every pair of orientations: the transform between them brings the first to the second.
    for (int from = 1; from <= 4; ++from)
        for (int to = 1; to <= 4; ++to)
            EXPECT_EQ(ViewOrientation::AfterTransform(from, ViewOrientation::TransformBetween(from, to)), to) << from << "->" << to;
    // No rotation, or an orientation the table does not know, keeps what it had.
    EXPECT_EQ(ViewOrientation::AfterTransform(3, CGAffineTransform::Zero()), 3);
    EXPECT_EQ(ViewOrientation::AfterTransform(0, ViewOrientation::TransformFor(2)), 0);
    EXPECT_EQ(ViewOrientation::EngineToIos(7), 1);
    EXPECT_EQ(ViewOrientation::IosToEngine(4), 4);
}

TEST_F(AppShellTest, ViewTakesTheTargetOrientationWhenThereWasNone)
{
    APP_SHELL_REQUIRE_GRAPHICS();
    UIApplication::Shared().Launch(*app, &events);
    ZavelView& view = *app->GetZavelView();
    view.WillRotateToOrientation(4, 0);
    EXPECT_EQ(view.GetContentOrientation(), 4);
    // From landscape left to portrait is a quarter turn: the content follows it.
    view.WillRotateToOrientation(1, 4);
    EXPECT_EQ(view.GetContentOrientation(), 1);
}

TEST_F(AppShellTest, MainScreenViewTakesTheScreensNativeScale)
{
    APP_SHELL_REQUIRE_GRAPHICS();
    // A screen that draws at another scale than it lays out at (a zoomed or downsampled phone).
    UIScreen& screen = UIScreen::MainScreen();
    screen.nativeScale = 3.0f;
    std::vector<int> reported;
    static std::vector<int>* s_Reported;
    s_Reported = &reported;
    GetShellEngine().updateScreenSizeAndOrientation = [](int w, int h, int o) {
        s_Reported->push_back(w);
        s_Reported->push_back(h);
        return o;
    };
    std::shared_ptr<ZavelView> view = ZavelView::InitFromMainScreen();
    EXPECT_EQ(view->contentScaleFactor, 3.0);
    EXPECT_EQ(reported, (std::vector<int>{72, 96})) << "24 x 32 points at the native scale";
}
