#include "Classes/UI/SplashScreen.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "Platform/UIKit/DeviceProfile.h"
#include "Platform/UIKit/MainBundle.h"
#include "Runtime/Player/Platform/DeviceInfo.h"

namespace
{
bool HasSide(const SplashEnvironment& env, double points) { return env.screenWidth == points || env.screenHeight == points; }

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
    env.systemVersion = device.systemVersion != nullptr ? std::atof(device.systemVersion) : 0.0;
    env.screenWidth = screenWidth;
    env.screenHeight = screenHeight;
    env.screenScale = screenScale;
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
    s.usesLaunchNib = !env.launchStoryboardName.empty() && env.systemVersion >= 8.0 && env.launchStoryboardName == LaunchNibName(env.isPad);
    s.landscapeOnlyNib = s.usesLaunchNib && !s.SupportsPortrait();
    if (!s.rotates)
    {
        // A splash that stays put shows one picture: portrait wins over landscape.
        if (s.SupportsPortrait())
            s.landscapeRight = s.landscapeLeft = false;
        if (s.landscapeRight && s.usesLaunchNib)
            s.landscapeLeft = false;
    }
    return s;
}

int SplashSupportedOrientationMask(const SplashState& s)
{
    return (s.portrait ? 2 : 0) | (s.portraitUpsideDown ? 4 : 0) | (s.landscapeRight ? 8 : 0) | (s.landscapeLeft ? 16 : 0);
}

int SplashInitialOrientation(const SplashState& s, int controllerOrientation)
{
    return s.rotates ? controllerOrientation : SplashFixedOrientation(s);
}

int SplashFixedOrientation(const SplashState& s) { return s.landscapeOnlyNib ? 3 : 1; }

const char* SplashOrientationSuffix(const SplashState& s, int o)
{
    if (!s.rotates)
        return "";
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
    for (double side : {568.0, 667.0, 736.0})
        if (HasSide(env, side))
            return "LaunchImage~" + std::to_string((int)side) + "h";
    return "LaunchImage";
}

std::string LaunchImageFileName(const SplashEnvironment& env, const SplashState& s, int orientation)
{
    std::string version = env.systemVersion >= 7.0 ? "-700" : "";
    const char* suffix = SplashOrientationSuffix(s, orientation);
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

SplashImageChoice ChooseSplashImage(const SplashEnvironment& env, const SplashState& s, int orientation,
                                    const SplashResourceTest& bundleHasResource, const SplashAssetTest& assetExists)
{
    const char* nib = LaunchNibName(env.isPad);
    if (s.usesLaunchNib && bundleHasResource(nib, "nib"))
        return {SplashImageChoice::kNib, nib};
    std::string asset = LaunchAssetImageName(env);
    if (!asset.empty() && assetExists(asset))
        return {SplashImageChoice::kAssetImage, asset};
    return {SplashImageChoice::kBundleImage, LaunchImageFileName(env, s, orientation)};
}

void SplashBoundsAfterTransform(const SplashTransform& current, const SplashTransform& next, double& width, double& height)
{
    // M = inverse(current) followed by next; a singular transform is kept as it is.
    SplashTransform inverse = current;
    double det = current.a * current.d - current.b * current.c;
    if (det != 0.0)
        inverse = {current.d / det, -current.b / det, -current.c / det, current.a / det};
    double ma = inverse.a * next.a + inverse.b * next.c;
    double mb = inverse.a * next.b + inverse.b * next.d;
    double mc = inverse.c * next.a + inverse.d * next.c;
    double md = inverse.c * next.b + inverse.d * next.d;
    double w = width, h = height;
    width = std::fabs(w * ma + h * mc);
    height = std::fabs(w * mb + h * md);
}
