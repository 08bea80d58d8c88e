// The root view controllers: the auto-rotating one allows the orientations the game enables;
// the fixed ones support exactly one orientation and, when they appear, turn the application to
// it. All post the view-appearance notifications and handle the interface's size transitions
// (rotations) for the application delegate. Main thread only.
#pragma once

#include "Platform/UIKit/UIViews.h"

constexpr const char* kZavelViewDidLayoutSubviews = "kZavelViewDidLayoutSubviews";
constexpr const char* kZavelViewDidDisappear = "kZavelViewDidDisappear";
constexpr const char* kZavelViewWillDisappear = "kZavelViewWillDisappear";
constexpr const char* kZavelViewDidAppear = "kZavelViewDidAppear";
constexpr const char* kZavelViewWillAppear = "kZavelViewWillAppear";
constexpr const char* kZavelInterfaceWillChangeOrientation = "kZavelInterfaceWillChangeOrientation";
constexpr const char* kZavelInterfaceDidChangeOrientation = "kZavelInterfaceDidChangeOrientation";

class ZavelViewControllerBase : public UIViewController
{
public:
    bool ShouldAutorotate() override { return true; }
    // Info.plist "UIStatusBarHidden" (hidden when absent).
    bool PrefersStatusBarHidden() override;
    // 1 (light content) for the black "UIStatusBarStyle" values, else 0.
    int PreferredStatusBarStyle() override;
    void ViewDidLayoutSubviews() override;
    void ViewWillAppear(bool animated) override;
    void ViewDidAppear(bool animated) override;
    void ViewWillDisappear(bool animated) override;
    void ViewDidDisappear(bool animated) override;
    // The rotation hook: the delegate hears of the orientation change around the transition; a
    // transition to an orientation this controller does not support is ignored.
    void ViewWillTransitionToSize(const CGSize& size, UIViewControllerTransitionCoordinator* coordinator) override;
    // The interface orientation the controller stands for (0: any).
    virtual int FixedOrientation() const { return 0; }
};

class ZavelDefaultViewController : public ZavelViewControllerBase
{
public:
    // The orientations the game enables; only valid while auto-rotation is requested.
    int SupportedInterfaceOrientations() override;
};

// One supported interface orientation; appearing turns the application to it.
class ZavelFixedOrientationViewController : public ZavelViewControllerBase
{
public:
    explicit ZavelFixedOrientationViewController(int orientation) : m_Orientation(orientation) {}
    int SupportedInterfaceOrientations() override { return 1 << m_Orientation; }
    void ViewWillAppear(bool animated) override;
    int FixedOrientation() const override { return m_Orientation; }

private:
    int m_Orientation;
};

class ZavelPortraitOnlyViewController : public ZavelFixedOrientationViewController
{
public:
    ZavelPortraitOnlyViewController() : ZavelFixedOrientationViewController(kUIInterfaceOrientationPortrait) {}
};
class ZavelPortraitUpsideDownOnlyViewController : public ZavelFixedOrientationViewController
{
public:
    ZavelPortraitUpsideDownOnlyViewController() : ZavelFixedOrientationViewController(kUIInterfaceOrientationPortraitUpsideDown) {}
};
class ZavelLandscapeLeftOnlyViewController : public ZavelFixedOrientationViewController
{
public:
    ZavelLandscapeLeftOnlyViewController() : ZavelFixedOrientationViewController(kUIInterfaceOrientationLandscapeLeft) {}
};
class ZavelLandscapeRightOnlyViewController : public ZavelFixedOrientationViewController
{
public:
    ZavelLandscapeRightOnlyViewController() : ZavelFixedOrientationViewController(kUIInterfaceOrientationLandscapeRight) {}
};

// Asks the kit to turn the interface to the device orientation now (the engine calls it).
void AttemptRotationToDeviceOrientation();
