/*
 * Checks which launch picture a splash screen picks for a device and how the splash and the
 * activity indicator behave in a window. The first tests need no window: they build a
 * SplashEnvironment by hand or read it from a bundle folder, derive a SplashState and compare the
 * chosen name or orientation mask. The window tests write a temporary bundle, install a device
 * profile and drive the real show and hide functions. Bundle path, profile, screens and interface
 * state are global, so they are set before the window is made and reset after each test.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "Classes/UI/ActivityIndicator.h"
#include "Classes/UI/SplashScreen.h"
#include "Classes/Zavel/ShellEngine.h"
#include "Classes/Zavel/ShellRun.h"
#include "Platform/UIKit/DeviceProfile.h"
#include "Platform/UIKit/MainBundle.h"
#include "Runtime/Player/EngineEntryPoints.h"
#include "Runtime/EngineServices/Platform/DeviceInfo.h"

namespace
{
const std::vector<std::string> kPortraitOnly = {"UIInterfaceOrientationPortrait"};
const std::vector<std::string> kLandscapeOnly = {"UIInterfaceOrientationLandscapeRight", "UIInterfaceOrientationLandscapeLeft"};
const std::vector<std::string> kAll = {"UIInterfaceOrientationPortrait", "UIInterfaceOrientationPortraitUpsideDown",
                                       "UIInterfaceOrientationLandscapeRight", "UIInterfaceOrientationLandscapeLeft"};

// Sizes are in points, with the scale kept apart. Pad builds on this and then sets isPad, which is
// left at its default here.
SplashEnvironment Phone(double w, double h, double scale, double version, std::vector<std::string> orientations = kPortraitOnly,
                        std::string storyboard = "")
{
    SplashEnvironment env;
    env.screenWidth = w;
    env.screenHeight = h;
    env.screenScale = scale;
    env.systemVersion = version;
    env.supportedOrientations = std::move(orientations);
    env.launchStoryboardName = std::move(storyboard);
    return env;
}

SplashEnvironment Pad(double scale, double version, std::vector<std::string> orientations = kAll, std::string storyboard = "")
{
    SplashEnvironment env = Phone(768, 1024, scale, version, std::move(orientations), std::move(storyboard));
    env.isPad = true;
    return env;
}
}

// The number in a phone's file name follows the screen height, not the system version: 667 points
// gives 800 even on 7.1. The scale suffix is fixed as well, so a 667-point phone at scale 3 still
// asks for @2x. Only the 736-point phone and the pad name an orientation, and an app that lists
// landscape alone gets the landscape name even when held in orientation 1.
TEST(SplashScreen, PicksTheNibTheAssetImageOrTheBundleFileForTheScreen)
{
    using K = SplashImageChoice;
    struct Case
    {
        SplashEnvironment env;
        int orientation;
        bool hasNib, hasAsset;
        K::Kind kind;
        const char* name;
    } cases[] = {
        {Phone(375, 667, 2, 8.0), 1, false, false, K::kBundleImage, "LaunchImage-800-667h@2x"},
        {Phone(375, 667, 3, 8.0), 1, false, false, K::kBundleImage, "LaunchImage-800-667h@2x"},
        {Phone(414, 736, 3, 8.0, kAll), 3, false, false, K::kBundleImage, "LaunchImage-800-Landscape-736h@3x"},
        {Phone(414, 736, 3, 8.0, kAll), 2, false, false, K::kBundleImage, "LaunchImage-800-Portrait-736h@3x"},
        {Phone(414, 736, 3, 8.0, kLandscapeOnly), 1, false, false, K::kBundleImage, "LaunchImage-800-Landscape-736h@3x"},
        {Phone(320, 568, 2, 7.0), 1, false, false, K::kBundleImage, "LaunchImage-700-568h@2x"},
        {Phone(320, 480, 1, 6.0), 1, false, false, K::kBundleImage, "LaunchImage"},
        {Pad(2, 6.0), 1, false, false, K::kBundleImage, "LaunchImage-Portrait@2x~ipad"},
        {Pad(2, 7.0, kLandscapeOnly), 4, false, false, K::kBundleImage, "LaunchImage-700-Landscape@2x~ipad"},
        {Pad(3, 7.0), 1, false, false, K::kBundleImage, "LaunchImage-700-Portrait@2x~ipad"},
        // Asset images come first from 7.0 on.
        {Phone(375, 667, 2, 8.0), 1, false, true, K::kAssetImage, "LaunchImage~667h"},
        {Phone(320, 480, 2, 7.0), 1, false, true, K::kAssetImage, "LaunchImage"},
        {Pad(2, 9.0), 1, false, true, K::kAssetImage, "LaunchImage~iPad"},
        {Phone(320, 568, 2, 6.0), 1, false, true, K::kBundleImage, "LaunchImage-568h@2x"},
        // The nib only when the storyboard is the one for the idiom, from 8.0 on, and it exists.
        {Phone(375, 667, 2, 8.0, kAll, "LaunchScreen-iPhone"), 1, true, true, K::kNib, "LaunchScreen-iPhone"},
        {Pad(2, 8.0, kAll, "LaunchScreen-iPad"), 3, true, false, K::kNib, "LaunchScreen-iPad"},
        {Pad(2, 8.0, kAll, "LaunchScreen-iPhone"), 1, true, false, K::kBundleImage, "LaunchImage-700-Portrait@2x~ipad"},
        {Phone(375, 667, 2, 7.1, kAll, "LaunchScreen-iPhone"), 1, true, false, K::kBundleImage, "LaunchImage-800-667h@2x"},
        {Phone(375, 667, 2, 8.0, kAll, "LaunchScreen-iPhone"), 1, false, false, K::kBundleImage, "LaunchImage-800-667h@2x"},
    };
    for (const Case& c : cases)
    {
        SplashState state = MakeSplashState(c.env);
        std::vector<std::string> asked;
        // The two lookups stand in for the bundle. The first finds a nib only under the name
        // belonging to the idiom, so a pad with the phone's storyboard falls through to an image.
        // The second answers the same for any name and records what it was asked.
        SplashImageChoice choice = ChooseSplashImage(
            c.env, state, c.orientation,
            [&](const std::string& name, const std::string& type) {
                EXPECT_EQ(type, "nib");
                return c.hasNib && name == LaunchNibName(c.env.isPad);
            },
            [&](const std::string& name) {
                asked.push_back(name);
                return c.hasAsset;
            });
        EXPECT_EQ(choice.kind, c.kind) << c.name;
        EXPECT_EQ(choice.name, c.name);
        // The result alone would not show a needless lookup; the empty list proves that asset
        // images were not even asked for before 7.0.
        if (c.env.systemVersion < 7.0)
        {
            EXPECT_TRUE(asked.empty()) << c.name;
        }
    }
}

// Bit n of the mask stands for orientation n: 2 | 4 is portrait and upside down, 8 is orientation
// 3, 16 is orientation 4, and 30 is all four. A splash that rotates keeps what the app lists. One
// that stays put drops landscape if portrait is listed too, and a landscape-only nib narrows it to
// 8.
TEST(SplashScreen, SupportedOrientationsNarrowForASplashThatStaysPut)
{
    struct Case
    {
        const char* what;
        SplashEnvironment env;
        bool rotates, landscapeOnlyNib;
        int mask;
        int initialFromLandscapeRight; // controller orientation 4
    } cases[] = {
        {"portrait and landscape phone", Phone(375, 667, 2, 8.0, kAll), false, false, 2 | 4, 1},
        {"landscape phone with its nib", Phone(375, 667, 2, 8.0, kLandscapeOnly, "LaunchScreen-iPhone"), false, true, 8, 3},
        {"landscape phone without a nib", Phone(375, 667, 2, 8.0, kLandscapeOnly), false, false, 8 | 16, 1},
        {"736-point phone", Phone(414, 736, 3, 8.0, kAll), true, false, 30, 4},
        {"pad", Pad(2, 8.0, kLandscapeOnly, "LaunchScreen-iPad"), true, true, 8 | 16, 4},
        {"nothing listed", Phone(320, 480, 2, 8.0, {}), false, false, 0, 1},
    };
    for (const Case& c : cases)
    {
        SplashState state = MakeSplashState(c.env);
        EXPECT_EQ(state.rotates, c.rotates) << c.what;
        EXPECT_EQ(state.landscapeOnlyNib, c.landscapeOnlyNib) << c.what;
        EXPECT_EQ(SplashSupportedOrientationMask(state), c.mask) << c.what;
        // Starting from 4, a rotating splash stays at 4 and a landscape-only nib moves to 3, its
        // one allowed orientation. The others start at 1, even the landscape phone without a nib,
        // whose mask has no portrait bit.
        EXPECT_EQ(SplashInitialOrientation(state, 4), c.initialFromLandscapeRight) << c.what;
    }
}

TEST(SplashScreen, ReadsTheSupportedOrientationsAndStoryboardFromTheBundle)
{
    // The process id keeps test runs going on at the same time out of each other's folder.
    std::filesystem::path folder = std::filesystem::temp_directory_path() / ("zavel-splash-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    // The stream is a temporary, closed at the end of the statement, so the file is complete
    // before the bundle path points to it. The integer in the array is there to be skipped: only
    // strings count as orientations.
    std::ofstream(folder / "Info.plist") << "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict>"
                                            "<key>UILaunchStoryboardName</key><string>LaunchScreen-iPhone</string>"
                                            "<key>UISupportedInterfaceOrientations</key><array>"
                                            "<string>UIInterfaceOrientationLandscapeLeft</string><integer>3</integer>"
                                            "</array></dict></plist>";
    SetMainBundlePath(folder.string());
    ResetDeviceInfoForTests();
    SplashEnvironment env = ReadSplashEnvironment(375, 667, 2);
    EXPECT_EQ(env.supportedOrientations, std::vector<std::string>{"UIInterfaceOrientationLandscapeLeft"});
    EXPECT_EQ(env.launchStoryboardName, "LaunchScreen-iPhone");
    EXPECT_EQ(env.screenHeight, 667);
    ResetMainBundleForTests();
    ResetDeviceInfoForTests();
    std::filesystem::remove_all(folder);
}

namespace
{
// A bundle folder with an information file and the given empty resources, a device profile and a
// window in portrait, all undone afterwards.
class SplashWindowTest : public ::testing::Test
{
protected:
    // Splash and indicator are hidden while their window still exists, and the window goes before
    // the screens are reset because it holds a pointer to one. The folder is empty if a test never
    // called Start.
    void TearDown() override
    {
        HideSplashScreen();
        HideActivityIndicator();
        window.reset();
        ResetMainBundleForTests();
        ResetDeviceInfoForTests();
        SetDeviceProfileForTests(nullptr);
        ResetScreensForTests();
        ResetUIInterfaceStateForTests();
        if (!folder.empty())
            std::filesystem::remove_all(folder);
    }
    // Takes the orientations to list, the storyboard name, or null to leave that key out, and the
    // names of files to create. The order matters: the profile is set before the main screen is
    // fetched, and the bundle is on disk before its path is set.
    void Start(const DeviceProfile& device, const std::vector<std::string>& orientations, const char* storyboard,
               const std::vector<std::string>& files)
    {
        SetDeviceProfileForTests(&device);
        ResetScreensForTests();
        ResetUIInterfaceStateForTests();
        folder = std::filesystem::temp_directory_path() / ("zavel-splash-window-" + std::to_string(getpid()));
        std::filesystem::create_directories(folder);
        std::string plist = "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict>";
        if (storyboard != nullptr)
            plist += std::string("<key>UILaunchStoryboardName</key><string>") + storyboard + "</string>";
        plist += "<key>UISupportedInterfaceOrientations</key><array>";
        for (const std::string& o : orientations)
            plist += "<string>" + o + "</string>";
        plist += "</array></dict></plist>";
        std::ofstream(folder / "Info.plist") << plist;
        // One byte is enough, as the tests look at which file is chosen and not at a decoded
        // picture.
        for (const std::string& f : files)
            std::ofstream(folder / f) << "x";
        SetMainBundlePath(folder.string());
        ResetDeviceInfoForTests();
        UIScreen& screen = UIScreen::MainScreen();
        window = std::make_shared<UIWindow>(screen.bounds);
        // A plain pointer to the main screen, valid until ResetScreensForTests in TearDown.
        window->screen = &screen;
        window->MakeKeyAndVisible();
    }
    std::filesystem::path folder;
    std::shared_ptr<UIWindow> window;
};

// The screen size is in pixels: 750 x 1334 at scale 2 gives 375 x 667 points, and the pad's 1536 x
// 2048 gives 768 x 1024. Both profiles live at namespace scope, so the address passed to the
// setter stays valid.
const DeviceProfile kPhone667 = {"test-phone", "iPhone8,1", "Phone", "iOS", "9.0", 750, 1334, 326.0f, 25, false, true};
const DeviceProfile kPad = {"test-pad", "iPad5,3", "Tablet", "iOS", "9.0", 1536, 2048, 264.0f, 24, true, true};
}

TEST_F(SplashWindowTest, CoversTheWindowWithTheLaunchImageUntilHidden)
{
    // No picture file exists in this bundle. The image view still carries the name that was
    // chosen, which is what the test reads.
    Start(kPhone667, kAll, nullptr, {});
    ShowSplashScreen(window.get());
    SplashScreen* splash = SplashScreen::Instance();
    ASSERT_NE(splash, nullptr);
    EXPECT_EQ(window->GetRootViewController().get(), SplashScreenController::Instance());
    // The last subview is drawn on top, so being at the back of the list means the splash covers
    // the rest.
    EXPECT_EQ(window->GetSubviews().back().get(), splash);
    EXPECT_EQ(splash->contentScaleFactor, 2.0);
    // A phone that is not 736 points high shows its splash in portrait only.
    EXPECT_EQ(SplashScreenController::Instance()->SupportedInterfaceOrientations(), 2 | 4);
    ASSERT_NE(splash->GetImageView(), nullptr);
    EXPECT_EQ(splash->GetXibView(), nullptr);
    EXPECT_EQ(splash->GetImageView()->picture.name, "LaunchImage-800-667h@2x");
    // The frame is checked only after a layout pass, which has stretched the picture over the
    // whole window.
    window->LayoutIfNeeded();
    EXPECT_EQ(splash->GetImageView()->GetFrame().size, (CGSize{375, 667}));

    HideSplashScreen();
    EXPECT_EQ(SplashScreen::Instance(), nullptr);
    for (const auto& v : window->GetSubviews())
        EXPECT_EQ(dynamic_cast<SplashScreen*>(v.get()), nullptr);
}

TEST_F(SplashWindowTest, ALaunchNibIsLoadedOnceAndALandscapeOnlyNibTurnsTheSplash)
{
    // Nib and asset image are both present, so this also shows that the nib wins.
    Start(kPhone667, kLandscapeOnly, "LaunchScreen-iPhone", {"LaunchScreen-iPhone.nib", "LaunchImage~667h.png"});
    ShowSplashScreen(window.get());
    SplashScreen* splash = SplashScreen::Instance();
    ASSERT_NE(splash, nullptr);
    ASSERT_NE(splash->GetXibView(), nullptr);
    EXPECT_EQ(splash->GetXibView()->picture.kind, SplashImageChoice::kNib);
    EXPECT_EQ(splash->GetImageView(), nullptr);
    EXPECT_TRUE(GetSplashState().landscapeOnlyNib);
    EXPECT_EQ(SplashScreenController::Instance()->SupportedInterfaceOrientations(), 8);
    // The window turned the interface to the one orientation the splash allows, so the splash
    // itself needs no turn of its own.
    EXPECT_EQ(GetUIInterfaceState().statusBarOrientation, 3);
    // For a rotation by t, a is cos t and b is sin t, so atan2(b, a) gives back the angle.
    EXPECT_NEAR(std::atan2(splash->transform.b, splash->transform.a), 0.0, 1e-9);
    // Turned back to portrait, a splash that stays put turns against the interface.
    window->RotateInterfaceTo(1);
    // The splash still wants orientation 3 while the interface is at 1, and the quarter turn
    // between them goes into its own transform.
    EXPECT_NEAR(std::atan2(splash->transform.b, splash->transform.a) * 180.0 / M_PI, 90.0, 1e-9);
    UIView* nib = splash->GetXibView();
    // The same pointer afterwards means that the update kept the loaded view instead of building a
    // second one.
    splash->UpdateOrientation(1);
    EXPECT_EQ(splash->GetXibView(), nib);
}

TEST_F(SplashWindowTest, ARotatingSplashSwitchesToTheLandscapeImageWhenTheInterfaceTurns)
{
    // Only the landscape file exists. There is no asset image either, so the choice falls to the
    // bundle names in both orientations.
    Start(kPad, kAll, nullptr, {"LaunchImage-700-Landscape@2x~ipad.png"});
    ShowSplashScreen(window.get());
    SplashScreen* splash = SplashScreen::Instance();
    ASSERT_NE(splash, nullptr);
    EXPECT_TRUE(GetSplashState().rotates);
    // UIKit's flexible width (2) plus flexible height (16): the splash follows the window's size
    // when it turns.
    EXPECT_EQ(splash->autoresizingMask, 18);
    EXPECT_EQ(splash->GetImageView()->picture.name, "LaunchImage-700-Portrait@2x~ipad");
    window->RotateInterfaceTo(3);
    EXPECT_EQ(splash->GetImageView()->picture.name, "LaunchImage-700-Landscape@2x~ipad");
    window->RotateInterfaceTo(1);
    EXPECT_EQ(splash->GetImageView()->picture.name, "LaunchImage-700-Portrait@2x~ipad");
}

TEST_F(SplashWindowTest, TheActivityIndicatorShowsOnceForAStyleAndSitsInTheMiddle)
{
    Start(kPhone667, kPortraitOnly, nullptr, {});
    // A negative style means no indicator, so nothing is created.
    ShowActivityIndicator(window.get(), -1);
    EXPECT_EQ(GetActivityIndicator(), nullptr);
    ShowActivityIndicator(window.get(), 0);
    ActivityIndicator* indicator = GetActivityIndicator();
    ASSERT_NE(indicator, nullptr);
    // An indicator is already showing, so this call changes nothing: same object, and style 0
    // instead of 2.
    ShowActivityIndicator(window.get(), 2);
    EXPECT_EQ(GetActivityIndicator(), indicator);
    EXPECT_EQ(indicator->GetStyle(), 0);
    EXPECT_TRUE(indicator->IsAnimating());
    EXPECT_EQ(indicator->contentScaleFactor, 2.0);
    window->LayoutIfNeeded();
    // The middle of 375 x 667 is (187.5, 333.5). The centre is read after layout, as with the
    // splash.
    EXPECT_EQ(indicator->GetCenter().x, 187.5);
    EXPECT_EQ(indicator->GetCenter().y, 333.5);
    EXPECT_EQ(indicator->GetFrame().size, (CGSize{37, 37}));
    HideActivityIndicator();
    EXPECT_EQ(GetActivityIndicator(), nullptr);
    // The empty check has to come first, since back() on an empty list is undefined.
    EXPECT_TRUE(window->GetSubviews().empty() || dynamic_cast<ActivityIndicator*>(window->GetSubviews().back().get()) == nullptr);

    // The program reaches all of this through the shell's service hooks.
    InstallEngineShellHooks();
    ShellServiceHooks& hooks = GetShellServiceHooks();
    EXPECT_EQ(hooks.showSplashScreen, &ShowSplashScreen);
    EXPECT_EQ(hooks.hideSplashScreen, &HideSplashScreen);
    EXPECT_EQ(hooks.showActivityIndicator, &ShowActivityIndicator);
    EXPECT_EQ(hooks.hideActivityIndicator, &HideActivityIndicator);
    // The hooks are global, so both tables are cleared or later tests would find these functions
    // installed.
    ResetShellServiceHooks();
    ResetEngineShellHooks();
}
