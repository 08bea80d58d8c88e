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

struct Device : System::Object
{
    VANTIX_OBJECT(Device);
    static int32_t get_generation();
};
} // namespace ZavelEngine::iOS
