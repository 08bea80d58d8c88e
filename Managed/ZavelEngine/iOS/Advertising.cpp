/*
 * Binds the advertisement classes to the managed runtime and carries ad activity to script
 * handlers. The five event handlers share one static table: an accessor hands scripts a reference
 * to its entry, and the matching Fire method raises that same entry by number. Native objects are
 * released through internal calls from the finalizers, and the device generation is read the same
 * way.
 */
#include "Managed/ZavelEngine/iOS/Advertising.h"

#include "Platform/Vantix/VantixEnum.h"
#include "Platform/Vantix/VantixInternalCalls.h"

using namespace Vantix;

VANTIX_DEFINE(ZavelEngine::iOS::ADBannerView, System::Object, "ZavelEngine.dll", "ZavelEngine.iOS", "ADBannerView", kTypePublic | kTypeSealed)
{
    VANTIX_METHOD(FireBannerWasClicked);
    VANTIX_METHOD(FireBannerWasLoaded);
    VANTIX_METHOD(FireBannerFailedToLoad);
}
VANTIX_DEFINE(ZavelEngine::iOS::ADInterstitialAd, System::Object, "ZavelEngine.dll", "ZavelEngine.iOS", "ADInterstitialAd",
              kTypePublic | kTypeSealed)
{
    VANTIX_METHOD(FireInterstitialWasLoaded);
    VANTIX_METHOD(FireInterstitialWasViewed);
}
VANTIX_DEFINE(ZavelEngine::iOS::Device, System::Object, "ZavelEngine.dll", "ZavelEngine.iOS", "Device", kTypePublic | kTypeSealed)
{
    VANTIX_METHOD(get_generation);
}

namespace ZavelEngine::iOS
{
namespace
{
// Static storage is scanned: the handlers live with the program.
DelegateRef<void()>& Slot(int which)
{
    // Entries 0 to 2 belong to the banner and 3 to 4 to the interstitial; a new event needs a
    // larger table as well as a new number.
    static DelegateRef<void()> s_Slots[5];
    return s_Slots[which];
}

// An empty entry is skipped, so activity may be reported while no script listens.
void Raise(int which)
{
    // Read once; a handler that raises lets the exception travel to the engine's caller.
    if (DelegateRef<void()> handler = Slot(which); handler.Get() != nullptr)
        handler->Invoke();
}
} // namespace

DelegateRef<void()>& ADBannerView::onBannerWasClicked() { return Slot(0); }
DelegateRef<void()>& ADBannerView::onBannerWasLoaded() { return Slot(1); }
DelegateRef<void()>& ADBannerView::onBannerFailedToLoad() { return Slot(2); }
void ADBannerView::FireBannerWasClicked() { Raise(0); }
void ADBannerView::FireBannerWasLoaded() { Raise(1); }
void ADBannerView::FireBannerFailedToLoad() { Raise(2); }

void ADBannerView::Finalize()
{
    VANTIX_ICALL(void (*)(intptr_t), "ZavelEngine.iOS.ADBannerView::Native_DestroyBanner(System.IntPtr)")(nativeBanner);
}

DelegateRef<void()>& ADInterstitialAd::onInterstitialWasLoaded() { return Slot(3); }
DelegateRef<void()>& ADInterstitialAd::onInterstitialWasViewed() { return Slot(4); }
void ADInterstitialAd::FireInterstitialWasLoaded() { Raise(3); }
void ADInterstitialAd::FireInterstitialWasViewed() { Raise(4); }

void ADInterstitialAd::Finalize()
{
    VANTIX_ICALL(void (*)(intptr_t), "ZavelEngine.iOS.ADInterstitialAd::Native_DestroyInterstitial(System.IntPtr)")(interstitialView);
}

DeviceGeneration Device::get_generation()
{
    // The native code crosses as a plain 32-bit number and is cast unchecked, so a code without an
    // enumerator reaches the script as it is.
    return static_cast<DeviceGeneration>(VANTIX_ICALL(int32_t (*)(), "ZavelEngine.iOS.Device::get_generation()")());
}
} // namespace ZavelEngine::iOS
