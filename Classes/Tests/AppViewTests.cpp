// The engine view: when the main surface is rebuilt, what it reports to the engine, rotations.
#include <gtest/gtest.h>

#include "Classes/Tests/AppShellFixture.h"
#include "Classes/UI/ViewOrientation.h"
#include "Classes/UI/ZavelView.h"
#include "Classes/ZavelAppController.h"
#include "Classes/Zavel/MainSurface.h"
#include "Classes/Zavel/ShellEngine.h"

namespace
{
// The surface as the engine last asked for it.
void MatchSurface(const FakeEngine& e)
{
    MainSurface& s = GetMainSurface();
    s.renderWidth = e.requestedWidth;
    s.renderHeight = e.requestedHeight;
    s.msaaSamples = e.msaa;
    s.srgb = e.srgb;
    s.noDepthAndStencil = e.noDepth;
}
}

TEST_F(AppShellTest, SurfaceIsRebuiltOnlyWhenAWantedSettingChanged)
{
    const struct
    {
        const char* change;
        void (*apply)(FakeEngine&);
        bool supportsMSAA;
        bool rebuilt;
    } cases[] = {
        {"nothing", [](FakeEngine&) {}, true, false},
        {"resolution", [](FakeEngine& e) { e.requestedWidth = 640; }, false, true},
        {"samples without MSAA support", [](FakeEngine& e) { e.msaa = 4; }, false, false},
        {"samples with MSAA support", [](FakeEngine& e) { e.msaa = 4; }, true, true},
        {"colour space", [](FakeEngine& e) { e.srgb = true; }, false, true},
        {"depth and stencil", [](FakeEngine& e) { e.noDepth = true; }, false, true},
    };
    StartToRunning();
    for (const auto& c : cases)
    {
        engine.requestedWidth = 750;
        engine.msaa = 0;
        engine.srgb = engine.noDepth = false;
        MatchSurface(engine);
        GetShellState().supportsMSAA = c.supportsMSAA;
        c.apply(engine);
        const int before = surfaceRebuilds, frames = engine.frames;
        app->Repaint();
        EXPECT_EQ(surfaceRebuilds - before, c.rebuilt ? 1 : 0) << c.change;
        // A rebuild renders into the new surface before the tick's own frame.
        EXPECT_EQ(engine.frames - frames, c.rebuilt ? 2 : 1) << c.change;
    }
    MatchSurface(FakeEngine());
}

TEST_F(AppShellTest, LayoutReportsTheSizeAndMarksARebuildOnlyForANewSize)
{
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
    EXPECT_EQ(reported, (std::vector<int>{750, 1334})) << "but the size is reported (points times scale)";
    reported.clear();
    view.SetFrame(CGRect{{}, {667, 375}});
    view.LayoutIfNeeded();
    EXPECT_TRUE(view.IsRecreateViewPending());
    EXPECT_EQ(reported, (std::vector<int>{1334, 750}));
}

TEST_F(AppShellTest, RebuildBeforeTheDeviceExistsOnlyClearsTheMark)
{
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
    UIApplication::Shared().Launch(*app, &events);
    ZavelView& view = *app->GetZavelView();
    view.WillRotateToOrientation(4, 0);
    EXPECT_EQ(view.GetContentOrientation(), 4);
    // From landscape left to portrait is a quarter turn: the content follows it.
    view.WillRotateToOrientation(1, 4);
    EXPECT_EQ(view.GetContentOrientation(), 1);
}
