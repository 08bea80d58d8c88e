/*
 * Picks the launch picture for the screen, system version and supported orientations, then shows
 * it in a view turned to suit the interface. Creation reads the environment, derives the state
 * from it, and only then builds the view, because picture choice and turning both read the shared
 * globals. On an interface turn, a rotating splash swaps its picture, while a fixed one keeps its
 * picture and is counter-rotated. Hiding releases the view and controller but leaves the
 * environment and state readable.
 */
#include "Classes/UI/SplashScreen.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "Classes/UI/ActivityIndicator.h"
#include "Classes/UI/OrientationSupport.h"
#include "Classes/Zavel/ShellEngine.h"
#include "Platform/UIKit/DeviceProfile.h"
#include "Platform/UIKit/MainBundle.h"
#include "Runtime/EngineServices/Platform/DeviceInfo.h"

namespace
{
// Tests both sides, so the result is the same whether the bounds are given upright or turned. The
// comparison is exact: 736 matches, 736.5 does not.
bool HasSide(const SplashEnvironment& env, double points) { return env.screenWidth == points || env.screenHeight == points; }

// The splash shown now; main thread.
struct SplashGlobals
{
    std::shared_ptr<SplashScreen> view;
    std::shared_ptr<SplashScreenController> controller;
    // These two outlive the splash: HideSplashScreen resets only the pointers above, and the next
    // Create overwrites both.
    SplashEnvironment env;
    SplashState state;
};
SplashGlobals& Splash()
{
    static SplashGlobals globals;
    return globals;
}

bool BundleHasResource(const std::string& name, const std::string& type) { return !GetMainBundleResourcePath(name, type).empty(); }
// Named images come from the bundle's files here; there is no compiled asset catalog.
bool AssetImageExists(const std::string& name) { return BundleHasResource(name, "png"); }

const char* ScalePart(double scale)
{
    if (scale <= 1.0)
        return "";
    return scale <= 2.0 ? "@2x" : "@3x";
}
}

SplashEnvironment ReadSplashEnvironment(double screenWidth, double screenHeight, double screenScale)
{
    SplashEnvironment env;
    const DeviceProfile& device = GetDeviceProfile();
    env.isPad = device.isTablet;
    // atof stops at the second dot, so "8.1.3" reads as 8.1. A null version becomes 0.0, which
    // fails every version test below and rules out the nib and the asset image.
    env.systemVersion = device.systemVersion != nullptr ? std::atof(device.systemVersion) : 0.0;
    env.screenWidth = screenWidth;
    env.screenHeight = screenHeight;
    env.screenScale = screenScale;
    // Entries that are not strings are skipped. Without an array the list stays empty, and
    // MakeSplashState then leaves all four orientation flags false.
    if (PlistPtr info = GetMainBundleInfoDictionary())
        if (PlistPtr list = info->Find("UISupportedInterfaceOrientations"); list && list->kind == PlistKind::kArray)
            for (const PlistPtr& item : list->items)
                if (item && item->kind == PlistKind::kString)
                    env.supportedOrientations.push_back(item->text);
    if (const char* storyboard = GetLaunchStoryboardName())
        env.launchStoryboardName = storyboard;
    return env;
}

SplashState MakeSplashState(const SplashEnvironment& env)
{
    auto supports = [&](const char* name) {
        return std::find(env.supportedOrientations.begin(), env.supportedOrientations.end(), name) != env.supportedOrientations.end();
    };
    SplashState s;
    s.isPad = env.isPad;
    s.portrait = supports("UIInterfaceOrientationPortrait");
    s.portraitUpsideDown = supports("UIInterfaceOrientationPortraitUpsideDown");
    s.landscapeRight = supports("UIInterfaceOrientationLandscapeRight");
    s.landscapeLeft = supports("UIInterfaceOrientationLandscapeLeft");
    s.rotates = env.isPad || HasSide(env, 736.0);
    // The storyboard counts only when its name is exactly the one for this device kind; any other
    // name leads to the image path.
    s.usesLaunchNib = !env.launchStoryboardName.empty() && env.systemVersion >= 8.0 && env.launchStoryboardName == LaunchNibName(env.isPad);
    s.landscapeOnlyNib = s.usesLaunchNib && !s.SupportsPortrait();
    if (!s.rotates)
    {
        // A splash that stays put shows one picture: portrait wins over landscape.
        if (s.SupportsPortrait())
            s.landscapeRight = s.landscapeLeft = false;
        // With a nib and both landscapes supported, only landscape right remains, so the mask is 8
        // instead of 24.
        if (s.landscapeRight && s.usesLaunchNib)
            s.landscapeLeft = false;
    }
    return s;
}

int SplashSupportedOrientationMask(const SplashState& s)
{
    // Portrait with both landscapes gives 2 + 8 + 16 = 26.
    return (s.portrait ? 2 : 0) | (s.portraitUpsideDown ? 4 : 0) | (s.landscapeRight ? 8 : 0) | (s.landscapeLeft ? 16 : 0);
}

int SplashInitialOrientation(const SplashState& s, int controllerOrientation)
{
    return s.rotates ? controllerOrientation : SplashFixedOrientation(s);
}

// Only a landscape-only nib is held at 3; a fixed splash showing an image gets 1 even if the
// bundle lists landscape alone.
int SplashFixedOrientation(const SplashState& s) { return s.landscapeOnlyNib ? 3 : 1; }

const char* SplashOrientationSuffix(const SplashState& s, int o)
{
    if (!s.rotates)
        return "";
    // An orientation the bundle does not support falls through to one it does: a landscape-only
    // pad asked for 1 gets "-Landscape".
    if ((o == 1 || o == 2) && s.SupportsPortrait())
        return "-Portrait";
    if ((o == 3 || o == 4) && s.SupportsLandscape())
        return "-Landscape";
    return s.SupportsPortrait() ? "-Portrait" : "-Landscape";
}

const char* LaunchNibName(bool isPad) { return isPad ? "LaunchScreen-iPad" : "LaunchScreen-iPhone"; }

std::string LaunchAssetImageName(const SplashEnvironment& env)
{
    if (env.systemVersion < 7.0)
        return {};
    if (env.isPad)
        return "LaunchImage~iPad";
    // The cast drops the decimals to_string would print for a double, giving "LaunchImage~568h".
    for (double side : {568.0, 667.0, 736.0})
        if (HasSide(env, side))
            return "LaunchImage~" + std::to_string((int)side) + "h";
    return "LaunchImage";
}

// A portrait pad at version 8 and scale 2 gives "LaunchImage-700-Portrait@2x~ipad". A 414 by 736
// phone at scale 3 in supported landscape gives "LaunchImage-800-Landscape-736h@3x". The 667 and
// 736 sizes replace the version part whatever the system version is.
std::string LaunchImageFileName(const SplashEnvironment& env, const SplashState& s, int orientation)
{
    std::string version = env.systemVersion >= 7.0 ? "-700" : "";
    const char* suffix = SplashOrientationSuffix(s, orientation);
    // The cap at 2 keeps a pad from ever asking for an "@3x" file.
    if (env.isPad)
        return "LaunchImage" + version + suffix + ScalePart(std::min(env.screenScale, 2.0)) + "~ipad";
    std::string size;
    std::string scale = ScalePart(std::min(env.screenScale, 3.0));
    if (HasSide(env, 568.0))
        size = "-568h";
    else if (HasSide(env, 667.0))
    {
        size = "-667h";
        version = "-800";
        // This screen has only a 2x launch image, even at a larger scale.
        if (env.screenScale > 2.0)
            scale = "@2x";
    }
    else if (HasSide(env, 736.0))
    {
        size = "-736h";
        version = "-800";
    }
    return "LaunchImage" + version + suffix + size + scale;
}

// The resource tests are passed in, so the choice itself touches no files. The last fallback is
// not tested for existence: the caller may receive a name that has no file.
SplashImageChoice ChooseSplashImage(const SplashEnvironment& env, const SplashState& s, int orientation,
                                    const SplashResourceTest& bundleHasResource, const SplashAssetTest& assetExists)
{
    const char* nib = LaunchNibName(env.isPad);
    // The state only says that the bundle names the nib; a missing file still falls back to the
    // images.
    if (s.usesLaunchNib && bundleHasResource(nib, "nib"))
        return {SplashImageChoice::kNib, nib};
    std::string asset = LaunchAssetImageName(env);
    if (!asset.empty() && assetExists(asset))
        return {SplashImageChoice::kAssetImage, asset};
    return {SplashImageChoice::kBundleImage, LaunchImageFileName(env, s, orientation)};
}


// ---------------------------------------------------------------------------------------------
// View and controller

const SplashState& GetSplashState() { return Splash().state; }
const SplashEnvironment& GetSplashEnvironment() { return Splash().env; }

void SplashScreen::UpdateOrientation(int orientation)
{
    SplashGlobals& g = Splash();
    SplashImageChoice choice = ChooseSplashImage(g.env, g.state, orientation, &BundleHasResource, &AssetImageExists);
    if (choice.kind == SplashImageChoice::kNib)
    {
        // The nib lays itself out for every orientation: it is loaded once.
        if (!m_XibView)
        {
            m_XibView = std::make_shared<SplashPictureView>(choice);
            AddSubview(m_XibView);
        }
        return;
    }
    // Reusing the view keeps repeated turns from stacking image views; only the picture changes.
    if (m_ImageView)
        m_ImageView->picture = choice;
    else
    {
        m_ImageView = std::make_shared<SplashPictureView>(choice);
        AddSubview(m_ImageView);
    }
    SetNeedsLayout();
}

void SplashScreen::LayoutSubviews()
{
    if (m_XibView)
        m_XibView->SetFrame(GetBounds());
    else if (m_ImageView)
        m_ImageView->SetFrame(GetBounds());
}

void SplashScreen::FreeSubviews()
{
    // Loops over the members' addresses so that reset empties the members themselves and not
    // copies.
    for (auto* view : {&m_ImageView, &m_XibView})
        if (*view)
        {
            (*view)->RemoveFromSuperview();
            view->reset();
        }
}

// Null before the first show and after a hide.
SplashScreen* SplashScreen::Instance() { return Splash().view.get(); }
SplashScreenController* SplashScreenController::Instance() { return Splash().controller.get(); }

// From 8.0 the rotation is relative to the controller's orientation; below that it is the target's
// absolute rotation. The view must not be null.
void ApplySplashOrientation(const UIViewController* controller, SplashScreen* view, int target)
{
    CGAffineTransform next = Splash().env.systemVersion >= 8.0
                                 ? TransformBetweenOrientations(ViewControllerOrientation(controller), target)
                                 : TransformForOrientation(target);
    // The bounds turn by what the view's transform changes by.
    CGAffineTransform m = view->transform.Inverted().Then(next);
    view->transform = next;
    CGRect bounds = view->GetBounds();
    double w = bounds.size.width, h = bounds.size.height;
    // A quarter turn makes 320 by 568 into 568 by 320; fabs drops the sign the rotation brings in.
    // The origin is kept.
    view->SetFrame(CGRect{view->GetFrame().origin, CGSize{std::fabs(w * m.a + h * m.c), std::fabs(w * m.b + h * m.d)}});
}

void SplashScreenController::Create(UIWindow* window)
{
    SplashGlobals& g = Splash();
    UIScreen& screen = UIScreen::MainScreen();
    g.env = ReadSplashEnvironment(screen.bounds.size.width, screen.bounds.size.height, screen.scale);
    g.state = MakeSplashState(g.env);

    auto splash = std::make_shared<SplashScreen>(screen.bounds);
    splash->contentScaleFactor = screen.scale;
    g.view = splash;
    if (g.state.rotates)
        splash->autoresizingMask = kUIViewAutoresizingFlexibleWidth | kUIViewAutoresizingFlexibleHeight;

    SetView(splash);
    wantsFullScreenLayout = true;
    window->AddSubview(splash);
    window->SetRootViewController(g.controller);
    // Done after the root controller is set, so the splash ends up in front of whatever the window
    // holds by then.
    window->BringSubviewToFront(splash.get());

    int o = ViewControllerOrientation(this);
    splash->UpdateOrientation(o);
    // A rotating splash passes its own orientation as target, which from 8.0 means no rotation. A
    // fixed one at target 1 under a controller in 3 is turned by -90 degrees.
    ApplySplashOrientation(this, splash.get(), g.state.rotates ? o : SplashFixedOrientation(g.state));
}

int SplashScreenController::SupportedInterfaceOrientations() { return SplashSupportedOrientationMask(Splash().state); }

void SplashScreenController::ViewWillTransitionToSize(const CGSize& size, UIViewControllerTransitionCoordinator* coordinator)
{
    SplashGlobals& g = Splash();
    CGAffineTransform turn = coordinator != nullptr ? coordinator->targetTransform : CGAffineTransform();
    // A controller in 1 with a +90 degree turn gives 3. Without a coordinator the transform is the
    // identity and the target is the current orientation.
    int target = OrientationAfterTransform(ViewControllerOrientation(this), turn);
    if (g.state.rotates && g.view)
        g.view->UpdateOrientation(target);
    if (coordinator != nullptr)
        coordinator->AnimateAlongside(nullptr, [] {
            // Looks the splash up again instead of capturing it, so one hidden before this runs is
            // skipped.
            SplashGlobals& g = Splash();
            // A splash that stays put turns back against the interface.
            if (!g.state.rotates && g.view)
                ApplySplashOrientation(g.controller.get(), g.view.get(), SplashFixedOrientation(g.state));
        });
    ZavelViewControllerBase::ViewWillTransitionToSize(size, coordinator);
}

void ShowSplashScreen(UIWindow* window)
{
    if (window == nullptr)
        return;
    // Stored before Create runs, because Create hands this shared pointer to the window as root
    // controller.
    Splash().controller = std::make_shared<SplashScreenController>();
    Splash().controller->Create(window);
}

// Does nothing harmful when no splash is up. The activity indicator is not released here; it has
// its own hide hook.
void HideSplashScreen()
{
    SplashGlobals& g = Splash();
    if (g.view)
    {
        g.view->RemoveFromSuperview();
        g.view->FreeSubviews();
    }
    g.view.reset();
    g.controller.reset();
}

void InstallSplashShellHooks(ShellServiceHooks& hooks)
{
    hooks.showSplashScreen = &ShowSplashScreen;
    hooks.hideSplashScreen = &HideSplashScreen;
    hooks.showActivityIndicator = &ShowActivityIndicator;
    hooks.hideActivityIndicator = &HideActivityIndicator;
}
