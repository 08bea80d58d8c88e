// The banner and the interstitial that the managed advertisement API drives. The banner sits
// over the engine view, placed by a layout code; both pause the engine while an advertisement
// covers the screen, and report loads, failures and actions through the engine's deferred-event
// flags, which the next frame turns into managed events. Main thread only.
#pragma once

#include <atomic>
#include <memory>

#include "Classes/PluginBase/LifeCycleListener.h"
#include "Platform/Services/AdNetwork.h"
#include "Runtime/EngineServices/Input/TouchInput.h"

class ZavelADBanner : private AdKit::BannerViewDelegate, public ZavelViewControllerListener
{
public:
    // Layout code -1 places the banner at the user centre. Otherwise bits 0-1 choose the
    // vertical place (0 top, 1 bottom, 2 centre, 3 user y) and bits 2-3 the horizontal one
    // (0 left, 1 right, 2 centre, 3 user x). A plain banner (type 0) is always centred across
    // and reads only bit 0; a medium rectangle (type 1) reads both fields.
    static constexpr int kLayoutManual = -1;

    // Created hidden below the parent's bottom edge; contentScale is the main screen's scale.
    ZavelADBanner(AdKit::HostView& parent, int layout, int adType = AdKit::kAdTypeBanner, float contentScale = 1.0f);
    ~ZavelADBanner() override;
    ZavelADBanner(const ZavelADBanner&) = delete;
    ZavelADBanner& operator=(const ZavelADBanner&) = delete;

    AdKit::BannerView& GetView() const { return *m_View; }
    bool IsAdVisible() const { return m_ShowingBanner; }

    void LayoutBanner(int layout);
    void PositionForUserLayout(AdKit::Point center);
    void ShowBanner(bool show);
    // View-controller events: the banner hides while the interface rotates.
    void InterfaceWillChangeOrientation();
    void InterfaceDidChangeOrientation();
    bool RespondsTo(ListenerMethod method) const override;
    void interfaceWillChangeOrientation(const Notification&) override { InterfaceWillChangeOrientation(); }
    void interfaceDidChangeOrientation(const Notification&) override { InterfaceDidChangeOrientation(); }

    float LayoutXImpl(const AdKit::HostView& parent) const;
    float LayoutYImpl(const AdKit::HostView& parent) const;
    void LayoutBannerImpl();

private:
    bool BannerViewActionShouldBegin(AdKit::BannerView&, bool willLeaveApplication) override;
    void BannerViewActionDidFinish(AdKit::BannerView&) override;
    void BannerViewDidLoadAd(AdKit::BannerView&) override;
    void BannerViewDidFailToReceiveAd(AdKit::BannerView&, const std::string& errorDescription) override;

    std::shared_ptr<AdKit::BannerView> m_View;
    AdKit::Point m_UserLayoutCenter;
    int m_BannerLayout = 0;
    bool m_ShowingBanner = false;
    // The banner's frame as the touch input measures it.
    TouchView m_TouchView;
};

// Reference counted: a reload queued to the main thread keeps the object alive until it ran.
class ZavelInterstitialAd : private AdKit::InterstitialDelegate, public ZavelViewControllerListener
{
public:
    // presentController: the view controller that presents the ad (not owned).
    static ZavelInterstitialAd* Create(void* presentController, bool autoReload);
    void Retain() { m_References.fetch_add(1, std::memory_order_relaxed); }
    void Release();

    // Null between an unload and the next load.
    AdKit::Interstitial* GetInterstitial() const { return m_Interstitial.get(); }
    void ReloadAD();
    void Show();
    // View-controller events, heard from Show until the root view appears again: the engine
    // pauses while the ad covers it.
    bool RespondsTo(ListenerMethod method) const override;
    void viewDidDisappear(const Notification&) override;
    void viewWillAppear(const Notification&) override;
    bool IsListeningToViewEvents() const;

private:
    ZavelInterstitialAd(void* presentController, bool autoReload);
    ~ZavelInterstitialAd() override;
    void LoadAD();
    void UnloadAD();
    void HandleReloadAD();

    bool InterstitialActionShouldBegin(AdKit::Interstitial&, bool willLeaveApplication) override;
    void InterstitialDidFail(AdKit::Interstitial&, const std::string& errorDescription) override;
    void InterstitialDidLoad(AdKit::Interstitial&) override;
    void InterstitialDidUnload(AdKit::Interstitial&) override;
    void InterstitialActionDidFinish(AdKit::Interstitial&) override;

    std::atomic<int> m_References{1};
    std::unique_ptr<AdKit::Interstitial> m_Interstitial;
    void* m_PresentController;
    bool m_AutoReload;
    bool m_DidShowAd = false;
};

// How the ads pause and resume the engine: SetEnginePaused, unless a test watches instead
// (null goes back to it).
typedef void (*AdEnginePauseFunc)(int paused);
void SetAdEnginePauseFuncForTests(AdEnginePauseFunc func);

// Creation and release for the managed advertisement classes, which keep the returned pointer.
ZavelADBanner* CreateAdBanner(AdKit::HostView& parent, int layout, int adType, float contentScale);
void ReleaseAdBanner(void* banner);
ZavelInterstitialAd* CreateInterstitialAd(void* presentController, bool autoReload);
// Null is allowed: the managed object may have had no interstitial.
void ReleaseInterstitialAd(void* ad);
