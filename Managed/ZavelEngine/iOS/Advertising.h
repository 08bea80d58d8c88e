// ZavelEngine.iOS.ADBannerView and ADInterstitialAd: the managed ends of the shell's banner and
// full-screen advertisements. Each holds the shell's native object, released by its finalizer,
// and static events the engine raises (by method name, once a frame) when the shell reports ad
// activity. ZavelEngine.iOS.Device reports the device generation.
#pragma once

#include "Platform/Vantix/VantixDelegate.h"

namespace ZavelEngine::iOS
{
struct ADBannerView : System::Object
{
    VANTIX_OBJECT(ADBannerView);
    VANTIX_FIELD(intptr_t, nativeBanner, Vantix::kFieldPrivate) = 0;

    static Vantix::DelegateRef<void()>& onBannerWasClicked();
    static Vantix::DelegateRef<void()>& onBannerWasLoaded();
    static Vantix::DelegateRef<void()>& onBannerFailedToLoad();

    static void FireBannerWasClicked();
    static void FireBannerWasLoaded();
    static void FireBannerFailedToLoad();
    void Finalize();
};

struct ADInterstitialAd : System::Object
{
    VANTIX_OBJECT(ADInterstitialAd);
    VANTIX_FIELD(intptr_t, interstitialView, Vantix::kFieldPrivate) = 0;

    static Vantix::DelegateRef<void()>& onInterstitialWasLoaded();
    static Vantix::DelegateRef<void()>& onInterstitialWasViewed();

    static void FireInterstitialWasLoaded();
    static void FireInterstitialWasViewed();
    void Finalize();
};

// The device-generation codes the shell reads from the hardware model string.
enum class DeviceGeneration : int32_t
{
    Unknown = 0,
    iPhone3GS = 3,
    iPhone4 = 8,
    iPodTouch4Gen = 9,
    iPad2Gen = 10,
    iPhone4S = 11,
    iPad3Gen = 12,
    iPhone5 = 13,
    iPodTouch5Gen = 14,
    iPadMini1Gen = 15,
    iPad4Gen = 16,
    iPhone5C = 17,
    iPhone5S = 18,
    iPadAir1 = 19,
    iPadMini2Gen = 20,
    iPhone6 = 21,
    iPhone6Plus = 22,
    iPadMini3Gen = 23,
    iPadAir2 = 24,
    iPhone6S = 25,
    iPhone6SPlus = 26,
    iPadPro1Gen = 27,
    iPadMini4Gen = 28,
    iPhoneUnknown = 10001,
    iPadUnknown = 10002,
    iPodTouchUnknown = 10003,
};

struct Device : System::Object
{
    VANTIX_OBJECT(Device);
    static DeviceGeneration get_generation();
};
} // namespace ZavelEngine::iOS

VANTIX_ENUM(ZavelEngine::iOS::DeviceGeneration, "ZavelEngine.dll", "ZavelEngine.iOS", "DeviceGeneration", Unknown, iPhone3GS, iPhone4,
            iPodTouch4Gen, iPad2Gen, iPhone4S, iPad3Gen, iPhone5, iPodTouch5Gen, iPadMini1Gen, iPad4Gen, iPhone5C, iPhone5S, iPadAir1,
            iPadMini2Gen, iPhone6, iPhone6Plus, iPadMini3Gen, iPadAir2, iPhone6S, iPhone6SPlus, iPadPro1Gen, iPadMini4Gen, iPhoneUnknown,
            iPadUnknown, iPodTouchUnknown);
