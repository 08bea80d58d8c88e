/*
 * Checks how screens, windows, views and view controllers react to the device profile, to a change
 * of root controller, to resizing and to the launch orientation. Controllers write their callbacks
 * into a shared log string, so the order between two controllers can be compared at once. Screens
 * and interface state are process-wide, so the fixture resets them before and after each test; a
 * test that overrides the device profile clears that itself.
 */
#include <gtest/gtest.h>

#include <string>

#include "Platform/UIKit/DeviceProfile.h"
#include "Platform/UIKit/UIViews.h"

namespace
{
struct RecordingController : UIViewController
{
    // The mask has one bit per orientation, 1 << orientation. The log is not owned and must
    // outlive the controller; several controllers may share it.
    explicit RecordingController(int mask, std::string* log, const char* name) : m_Mask(mask), m_Log(log), m_Name(name) {}
    int SupportedInterfaceOrientations() override { return m_Mask; }
    void ViewWillAppear(bool) override { *m_Log += std::string(m_Name) + ".willAppear "; }
    void ViewDidAppear(bool) override { *m_Log += std::string(m_Name) + ".didAppear "; }
    void ViewWillDisappear(bool) override { *m_Log += std::string(m_Name) + ".willDisappear "; }
    void ViewDidDisappear(bool) override { *m_Log += std::string(m_Name) + ".didDisappear "; }
    void ViewWillTransitionToSize(const CGSize& size, UIViewControllerTransitionCoordinator* c) override
    {
        *m_Log += std::string(m_Name) + ".transition ";
        lastSize = size;
        // The transform is copied out so the test can look at it after the callback, without
        // keeping the coordinator.
        lastTransform = c->targetTransform;
    }
    CGSize lastSize;
    CGAffineTransform lastTransform;

private:
    int m_Mask;
    std::string* m_Log;
    const char* m_Name;
};

class ViewsTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ResetScreensForTests();
        ResetUIInterfaceStateForTests();
    }
    void TearDown() override
    {
        ResetScreensForTests();
        ResetUIInterfaceStateForTests();
    }
};
}

TEST_F(ViewsTest, MainScreenFollowsTheDeviceProfile)
{
    const struct
    {
        const char* device;
        double width, height;
        float scale;
    } cases[] = {{"phone", 375, 667, 2.0f}, {"phone-large", 360, 640, 3.0f}, {"tablet", 768, 1024, 2.0f}};
    for (const auto& c : cases)
    {
        // The profile is set before the reset, because the rebuilt main screen takes its size from
        // the profile in force. Bounds are in points and the preferred mode in pixels: the phone's
        // 375 points at scale 2 are 750 pixels.
        SetDeviceProfileForTests(FindDeviceProfile(c.device));
        ResetScreensForTests();
        const UIScreen& s = UIScreen::MainScreen();
        EXPECT_EQ(s.bounds.size.width, c.width) << c.device;
        EXPECT_EQ(s.bounds.size.height, c.height) << c.device;
        EXPECT_EQ(s.scale, c.scale) << c.device;
        EXPECT_EQ(s.preferredModeSize.width, (double)FindDeviceProfile(c.device)->screenWidth);
    }
    // Null drops the override. TearDown has no call for this, so later tests would otherwise start
    // on the tablet.
    SetDeviceProfileForTests(nullptr);
}

TEST_F(ViewsTest, RootControllerChangeCallsAppearanceAndTurnsToASupportedOrientation)
{
    std::string log;
    auto window = std::make_shared<UIWindow>(UIScreen::MainScreen().bounds);
    window->screen = &UIScreen::MainScreen();
    window->MakeKeyAndVisible();
    auto view = std::make_shared<UIView>();
    auto any = std::make_shared<RecordingController>(kUIInterfaceOrientationMaskAll, &log, "any");
    any->SetView(view);
    window->SetRootViewController(any);
    // The window is already visible, so both appearance calls come at once. There is no
    // transition, since this controller supports the current portrait orientation.
    EXPECT_EQ(log, "any.willAppear any.didAppear ");
    EXPECT_EQ(view->GetSuperview(), window.get());
    EXPECT_EQ(view->GetFrame().size, window->GetFrame().size) << "the root view fills the window";

    // A landscape-left-only controller: the interface turns, the window becomes landscape.
    log.clear();
    auto landscape = std::make_shared<RecordingController>(1 << kUIInterfaceOrientationLandscapeLeft, &log, "left");
    // Both controllers use the same view, so the old one gives it up before the new one takes it.
    any->SetView(nullptr);
    landscape->SetView(view);
    window->SetRootViewController(landscape);
    // The two controllers' calls interleave, and the turn comes only after the new controller has
    // appeared.
    EXPECT_EQ(log, "any.willDisappear left.willAppear any.didDisappear left.didAppear left.transition ");
    EXPECT_EQ(GetUIInterfaceState().statusBarOrientation, kUIInterfaceOrientationLandscapeLeft);
    EXPECT_EQ(window->GetFrame().size, (CGSize{667, 375}));
    EXPECT_EQ(view->GetFrame().size, (CGSize{667, 375}));
    EXPECT_EQ(landscape->lastSize, (CGSize{667, 375}));
    // Portrait to landscape left is a quarter turn clockwise (-90 degrees).
    EXPECT_NEAR(landscape->lastTransform.b, -1.0, 1e-12);

    // The device orientation wins when the controller supports it.
    log.clear();
    // This controller supports landscape left as well, so its mask alone gives no reason to turn
    // back. The device orientation is what decides for portrait.
    GetUIInterfaceState().deviceOrientation = kUIInterfaceOrientationPortrait;
    landscape->SetView(nullptr);
    any->SetView(view);
    window->SetRootViewController(any);
    EXPECT_EQ(GetUIInterfaceState().statusBarOrientation, kUIInterfaceOrientationPortrait);
    EXPECT_EQ(window->GetFrame().size, (CGSize{375, 667}));
}

TEST_F(ViewsTest, LayoutRunsOnlyForChangedSizes)
{
    struct CountingView : UIView
    {
        int layouts = 0;
        void LayoutSubviews() override
        {
            ++layouts;
            UIView::LayoutSubviews();
        }
    };
    auto parent = std::make_shared<CountingView>();
    auto child = std::make_shared<CountingView>();
    child->autoresizingMask = kUIViewAutoresizingFlexibleWidth | kUIViewAutoresizingFlexibleHeight;
    parent->AddSubview(child);
    parent->SetFrame(CGRect{{}, {100, 50}});
    parent->LayoutIfNeeded();
    EXPECT_EQ(child->GetFrame().size, (CGSize{100, 50}));
    // A baseline is taken instead of a fixed number, so the test does not depend on how many
    // layouts the first sizing needed.
    const int before = child->layouts;
    parent->SetFrame(CGRect{{5, 5}, {100, 50}});
    parent->LayoutIfNeeded();
    EXPECT_EQ(child->layouts, before) << "a move without a new size needs no layout";
    parent->SetFrame(CGRect{{}, {50, 100}});
    parent->LayoutIfNeeded();
    EXPECT_EQ(child->layouts, before + 1);
    EXPECT_EQ(child->GetFrame().size, (CGSize{50, 100}));

    // Removing a view whose only owner is its parent leaves nothing dangling.
    std::weak_ptr<UIView> weak = child;
    child.reset();
    // The call removes the last lasting owner of the view it runs on, so the view has to stay
    // alive until the method has finished with it.
    parent->GetSubviews().front()->RemoveFromSuperview();
    EXPECT_TRUE(weak.expired());
    EXPECT_TRUE(parent->GetSubviews().empty());
}

TEST_F(ViewsTest, TheLaunchOrientationIsSetOnlyBeforeAWindowExists)
{
    const UIScreen& screen = UIScreen::MainScreen();
    const CGSize portrait = screen.bounds.size;
    // Valid orientations run from 1 to 4, so 0 and 5 are the nearest values outside. A refusal
    // leaves the bounds as they were.
    EXPECT_FALSE(SetLaunchInterfaceOrientation(0));
    EXPECT_FALSE(SetLaunchInterfaceOrientation(5));
    EXPECT_EQ(InterfaceOrientedBounds(screen).size, portrait);

    ASSERT_TRUE(SetLaunchInterfaceOrientation(kUIInterfaceOrientationLandscapeRight));
    EXPECT_EQ(GetUIInterfaceState().statusBarOrientation, kUIInterfaceOrientationLandscapeRight);
    // The launch orientation is set outright and does not count as a turn.
    EXPECT_EQ(GetUIInterfaceState().rotations, 0);
    EXPECT_EQ(InterfaceOrientedBounds(screen).size, (CGSize{portrait.height, portrait.width}));
    EXPECT_EQ(screen.bounds.size, portrait) << "the screen's own bounds stay portrait";
    {
        // Once a window exists the interface only turns by rotating.
        UIWindow window(InterfaceOrientedBounds(screen));
        EXPECT_FALSE(SetLaunchInterfaceOrientation(kUIInterfaceOrientationPortrait));
        EXPECT_EQ(GetUIInterfaceState().statusBarOrientation, kUIInterfaceOrientationLandscapeRight);
    }
    // The window was destroyed at the closing brace, so setting works again: what blocks it is a
    // live window, not one that once existed.
    EXPECT_TRUE(SetLaunchInterfaceOrientation(kUIInterfaceOrientationPortrait));
    EXPECT_EQ(InterfaceOrientedBounds(screen).size, portrait);
}
