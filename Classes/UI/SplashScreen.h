// The splash shown between launch and the first game frame: it repeats the launch image (or the
// launch screen nib) in the orientation the window has, and the activity indicator may spin on
// it. First its choices (which orientations it supports, whether it follows the device, which
// nib or image it shows), then the view and its controller. Orientation codes: 1 portrait,
// 2 upside down, 3 landscape left, 4 landscape right.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Classes/UI/ZavelViewControllerBaseiOS.h"
#include "Platform/UIKit/UIViews.h"

struct ShellServiceHooks;

// What the splash reads once, at creation.
struct SplashEnvironment
{
    bool isPad = false;
    double screenWidth = 0.0; // main screen bounds, points
    double screenHeight = 0.0;
    double screenScale = 1.0;
    double systemVersion = 8.0;
    // The bundle's "UISupportedInterfaceOrientations" entries.
    std::vector<std::string> supportedOrientations;
    // The launch storyboard name; empty when the bundle names none.
    std::string launchStoryboardName;
};

// From the main bundle, the launch storyboard and the device profile; the screen comes from the
// caller (the shell's main screen).
SplashEnvironment ReadSplashEnvironment(double screenWidth, double screenHeight, double screenScale);

struct SplashState
{
    bool isPad = false;
    bool portrait = false;
    bool portraitUpsideDown = false;
    bool landscapeRight = false;
    bool landscapeLeft = false;
    // The splash follows the device: on a pad, or on a 736-point screen.
    bool rotates = false;
    bool usesLaunchNib = false;
    bool landscapeOnlyNib = false;

    bool SupportsPortrait() const { return portrait || portraitUpsideDown; }
    bool SupportsLandscape() const { return landscapeRight || landscapeLeft; }
};

// The state after creation, with the orientations narrowed for a splash that does not rotate.
SplashState MakeSplashState(const SplashEnvironment& env);
// The splash controller's supported mask: portrait 2, upside down 4, landscape right 8,
// landscape left 16.
int SplashSupportedOrientationMask(const SplashState& state);
// The orientation the splash is turned to when it appears, from the controller's.
int SplashInitialOrientation(const SplashState& state, int controllerOrientation);
// The orientation a splash that does not rotate keeps after the interface turned.
int SplashFixedOrientation(const SplashState& state);

// "-Portrait", "-Landscape" or "" (a splash that does not rotate).
const char* SplashOrientationSuffix(const SplashState& state, int orientation);
// "LaunchScreen-iPad" or "LaunchScreen-iPhone".
const char* LaunchNibName(bool isPad);
// The asset-catalog image tried first from system version 7.0; empty below it.
std::string LaunchAssetImageName(const SplashEnvironment& env);
// The bundle file (type "png") tried when no asset image exists.
std::string LaunchImageFileName(const SplashEnvironment& env, const SplashState& state, int orientation);

struct SplashImageChoice
{
    enum Kind
    {
        kNib,         // load the nib `name`
        kAssetImage,  // the asset image `name`
        kBundleImage, // the bundle file `name`.png
    };
    Kind kind = kBundleImage;
    std::string name;
};

// Where the splash's picture comes from for an orientation: the nib when it exists and is used,
// else the asset image when it exists, else the bundle file.
using SplashResourceTest = std::function<bool(const std::string& name, const std::string& type)>;
using SplashAssetTest = std::function<bool(const std::string& name)>;
SplashImageChoice ChooseSplashImage(const SplashEnvironment& env, const SplashState& state, int orientation,
                                    const SplashResourceTest& bundleHasResource, const SplashAssetTest& assetExists);


// ---------------------------------------------------------------------------------------------
// The splash view and its controller over the application kit. One of each exists from the
// delegate's createUI to its showGameUI. Main thread only.

// A splash subview: the picture it stands for (nothing draws here, the name says what shows).
class SplashPictureView : public UIView
{
public:
    explicit SplashPictureView(SplashImageChoice choice) : picture(std::move(choice)) {}
    SplashImageChoice picture;
};

class SplashScreen : public UIView
{
public:
    explicit SplashScreen(const CGRect& frame) : UIView(frame) {}
    // Shows the launch nib, or the launch image for the orientation.
    void UpdateOrientation(int orientation);
    // The nib view, else the image view, fills the bounds.
    void LayoutSubviews() override;
    void FreeSubviews();
    static SplashScreen* Instance();

    SplashPictureView* GetImageView() const { return m_ImageView.get(); }
    SplashPictureView* GetXibView() const { return m_XibView.get(); }
    // The view's rotation; the kit's views carry none of their own.
    CGAffineTransform transform;

private:
    std::shared_ptr<SplashPictureView> m_ImageView;
    std::shared_ptr<SplashPictureView> m_XibView;
};

class SplashScreenController : public ZavelViewControllerBase
{
public:
    void Create(UIWindow* window);
    bool ShouldAutorotate() override { return true; }
    int SupportedInterfaceOrientations() override;
    void ViewWillTransitionToSize(const CGSize& size, UIViewControllerTransitionCoordinator* coordinator) override;
    static SplashScreenController* Instance();
};

// The splash state of the splash shown now (the state of none before ShowSplashScreen).
const SplashState& GetSplashState();
const SplashEnvironment& GetSplashEnvironment();
// Turns the splash view to `target`, fitting its bounds to the turn.
void ApplySplashOrientation(const UIViewController* controller, SplashScreen* view, int target);

void ShowSplashScreen(UIWindow* window);
void HideSplashScreen();
// The application delegate reaches the splash and the activity indicator through these.
void InstallSplashShellHooks(ShellServiceHooks& hooks);
