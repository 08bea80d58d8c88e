#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "Classes/UI/SplashScreen.h"
#include "Platform/UIKit/MainBundle.h"
#include "Runtime/Player/Platform/DeviceInfo.h"

namespace
{
const std::vector<std::string> kPortraitOnly = {"UIInterfaceOrientationPortrait"};
const std::vector<std::string> kLandscapeOnly = {"UIInterfaceOrientationLandscapeRight", "UIInterfaceOrientationLandscapeLeft"};
const std::vector<std::string> kAll = {"UIInterfaceOrientationPortrait", "UIInterfaceOrientationPortraitUpsideDown",
                                       "UIInterfaceOrientationLandscapeRight", "UIInterfaceOrientationLandscapeLeft"};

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
        if (c.env.systemVersion < 7.0)
        {
            EXPECT_TRUE(asked.empty()) << c.name;
        }
    }
}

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
        EXPECT_EQ(SplashInitialOrientation(state, 4), c.initialFromLandscapeRight) << c.what;
    }
}

TEST(SplashScreen, ATurnSwapsTheBoundsOfTheSplashView)
{
    const SplashTransform identity;
    const SplashTransform quarter = {std::cos(M_PI / 2), std::sin(M_PI / 2), -std::sin(M_PI / 2), std::cos(M_PI / 2)};
    const SplashTransform half = {-1.0, std::sin(M_PI), -std::sin(M_PI), -1.0};
    struct Case
    {
        SplashTransform from, to;
        double w, h;
    } cases[] = {{identity, quarter, 480, 320}, {quarter, identity, 480, 320}, {identity, half, 320, 480}, {quarter, quarter, 320, 480}};
    for (const Case& c : cases)
    {
        double w = 320, h = 480;
        SplashBoundsAfterTransform(c.from, c.to, w, h);
        EXPECT_NEAR(w, c.w, 1e-9);
        EXPECT_NEAR(h, c.h, 1e-9);
    }
}

TEST(SplashScreen, ReadsTheSupportedOrientationsAndStoryboardFromTheBundle)
{
    std::filesystem::path folder = std::filesystem::temp_directory_path() / ("zavel-splash-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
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
