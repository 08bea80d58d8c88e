#include "Classes/Zavel/AdvertisementViews.h"

#include "Classes/UI/ZavelViewControllerBaseiOS.h"
#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Core/Threads/MainThreadMessages.h"
#include "Runtime/Player/EngineEntryPoints.h"

namespace
{
AdEnginePauseFunc g_PauseFunc = nullptr;

void PauseEngine(int paused)
{
    if (g_PauseFunc != nullptr)
        g_PauseFunc(paused);
    else
        SetEnginePaused(paused);
}

// The banner view's removal happens on the main thread's next pass, after the banner is gone.
class RemoveBannerViewMessage : public MainThreadMessage
{
public:
    explicit RemoveBannerViewMessage(std::shared_ptr<AdKit::BannerView> view) : m_View(std::move(view)) {}
    void Execute() override { m_View->RemoveFromSuperview(); }

private:
    std::shared_ptr<AdKit::BannerView> m_View;
};

class ReloadInterstitialMessage : public MainThreadMessage
{
public:
    using Reload = void (*)(ZavelInterstitialAd*);
    ReloadInterstitialMessage(ZavelInterstitialAd* ad, Reload reload) : m_Ad(ad), m_Reload(reload) { m_Ad->Retain(); }
    ~ReloadInterstitialMessage() override { m_Ad->Release(); }
    void Execute() override { m_Reload(m_Ad); }

private:
    ZavelInterstitialAd* m_Ad;
    Reload m_Reload;
};
}

// ---------------------------------------------------------------------------------------------
// Banner

ZavelADBanner::ZavelADBanner(AdKit::HostView& parent, int layout, int adType, float contentScale)
{
    RegisterViewControllerListener(this);
    m_View = std::make_shared<AdKit::BannerView>(adType);
    m_View->contentScaleFactor = contentScale;
    m_View->bounds = parent.bounds;
    m_View->autoresizingMask = AdKit::kAutoresizeFlexibleSize;
    m_View->delegate = this;
    m_BannerLayout = layout;
    m_ShowingBanner = false;
    m_View->AddToHost(parent);
    LayoutBannerImpl();
    RegisterViewForTouches(&m_TouchView, 1);
}

ZavelADBanner::~ZavelADBanner()
{
    UnregisterViewControllerListener(this);
    UnregisterViewForTouches(&m_TouchView);
    m_View->delegate = nullptr;
    PostMainThreadMessage(NewMainThreadMessage<RemoveBannerViewMessage>(std::move(m_View)));
}

void ZavelADBanner::LayoutBanner(int layout)
{
    m_BannerLayout = layout;
    LayoutBannerImpl();
}

void ZavelADBanner::PositionForUserLayout(AdKit::Point center)
{
    m_UserLayoutCenter = center;
    LayoutBannerImpl();
}

void ZavelADBanner::ShowBanner(bool show)
{
    m_View->hidden = false;
    m_ShowingBanner = show;
    LayoutBannerImpl();
}

bool ZavelADBanner::RespondsTo(ListenerMethod method) const
{
    return method == kInterfaceWillChangeOrientation || method == kInterfaceDidChangeOrientation;
}

void ZavelADBanner::InterfaceWillChangeOrientation() { m_View->hidden = true; }

void ZavelADBanner::InterfaceDidChangeOrientation()
{
    if (m_ShowingBanner)
        m_View->hidden = false;
    LayoutBannerImpl();
}

float ZavelADBanner::LayoutXImpl(const AdKit::HostView& parent) const
{
    float W = (float)parent.bounds.width;
    float w = (float)m_View->bounds.width;
    bool rectangle = m_View->GetAdType() == AdKit::kAdTypeMediumRectangle;
    if (m_BannerLayout == kLayoutManual)
        return rectangle ? (float)m_UserLayoutCenter.x : W / 2;
    if (!rectangle)
        return W / 2;
    switch ((m_BannerLayout >> 2) & 3)
    {
    case 0: return w / 2;
    case 1: return W - w / 2;
    case 2: return W / 2;
    default: return (float)m_UserLayoutCenter.x;
    }
}

float ZavelADBanner::LayoutYImpl(const AdKit::HostView& parent) const
{
    float H = (float)parent.bounds.height;
    float h = (float)m_View->bounds.height;
    // A banner that is not showing waits below the bottom edge.
    if (!m_ShowingBanner)
        return H + h;
    if (m_BannerLayout == kLayoutManual)
        return (float)m_UserLayoutCenter.y;
    int field = m_View->GetAdType() == AdKit::kAdTypeMediumRectangle ? (m_BannerLayout & 3) : (m_BannerLayout & 1);
    switch (field)
    {
    case 0: return h / 2;
    case 1: return H - h / 2;
    case 2: return H / 2;
    default: return (float)m_UserLayoutCenter.y;
    }
}

void ZavelADBanner::LayoutBannerImpl()
{
    AdKit::HostView* parent = m_View->GetSuperview();
    if (parent == nullptr)
        return;
    float x = LayoutXImpl(*parent);
    float y = LayoutYImpl(*parent);
    AdKit::Size size = m_View->SizeThatFits(parent->bounds);
    m_View->center = {x, y};
    m_View->bounds.width = size.width;
    m_View->bounds.height = size.height;
    m_TouchView.origin = Vector2f(x - (float)size.width / 2, y - (float)size.height / 2);
    m_TouchView.size = Vector2f((float)size.width, (float)size.height);
    ++parent->layoutPasses;
}

bool ZavelADBanner::BannerViewActionShouldBegin(AdKit::BannerView&, bool willLeaveApplication)
{
    if (!willLeaveApplication)
        PauseEngine(1);
    return true;
}

void ZavelADBanner::BannerViewActionDidFinish(AdKit::BannerView&)
{
    PauseEngine(0);
    FlagAdBannerActionFinished();
}

void ZavelADBanner::BannerViewDidLoadAd(AdKit::BannerView&) { FlagAdBannerLoaded(); }

void ZavelADBanner::BannerViewDidFailToReceiveAd(AdKit::BannerView&, const std::string& errorDescription)
{
    PrintfConsole("ADBannerView error: %s\n", errorDescription.c_str());
    m_ShowingBanner = false;
    FlagAdBannerFailedToLoad();
    LayoutBannerImpl();
}

// ---------------------------------------------------------------------------------------------
// Interstitial

ZavelInterstitialAd* ZavelInterstitialAd::Create(void* presentController, bool autoReload)
{
    return new ZavelInterstitialAd(presentController, autoReload);
}

ZavelInterstitialAd::ZavelInterstitialAd(void* presentController, bool autoReload)
    : m_PresentController(presentController), m_AutoReload(autoReload)
{
    LoadAD();
}

ZavelInterstitialAd::~ZavelInterstitialAd()
{
    UnregisterViewControllerListener(this);
    UnloadAD();
}

void ZavelInterstitialAd::Release()
{
    if (m_References.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete this;
}

void ZavelInterstitialAd::LoadAD()
{
    m_Interstitial = std::make_unique<AdKit::Interstitial>();
    m_Interstitial->delegate = this;
}

void ZavelInterstitialAd::UnloadAD()
{
    if (m_Interstitial)
        m_Interstitial->delegate = nullptr;
    m_Interstitial.reset();
}

void ZavelInterstitialAd::HandleReloadAD()
{
    UnloadAD();
    if (m_AutoReload)
        LoadAD();
}

void ZavelInterstitialAd::ReloadAD()
{
    UnloadAD();
    LoadAD();
}

void ZavelInterstitialAd::Show()
{
    RegisterViewControllerListener(this);
    m_DidShowAd = true;
    if (m_Interstitial)
        m_Interstitial->PresentFromViewController(m_PresentController);
}

bool ZavelInterstitialAd::RespondsTo(ListenerMethod method) const { return method == kViewDidDisappear || method == kViewWillAppear; }

void ZavelInterstitialAd::viewDidDisappear(const Notification&) { PauseEngine(1); }

void ZavelInterstitialAd::viewWillAppear(const Notification&)
{
    PauseEngine(0);
    UnregisterViewControllerListener(this);
}

bool ZavelInterstitialAd::IsListeningToViewEvents() const { return IsListenerObserving(this, kZavelViewWillAppear); }

bool ZavelInterstitialAd::InterstitialActionShouldBegin(AdKit::Interstitial&, bool)
{
    FlagInterstitialActionBegan();
    return true;
}

void ZavelInterstitialAd::InterstitialDidFail(AdKit::Interstitial&, const std::string& errorDescription)
{
    PrintfConsole("ADInterstitialAd error: %s\n", errorDescription.c_str());
    ReloadAD();
}

void ZavelInterstitialAd::InterstitialDidLoad(AdKit::Interstitial&) { FlagInterstitialLoaded(); }

void ZavelInterstitialAd::InterstitialDidUnload(AdKit::Interstitial&) { HandleReloadAD(); }

void ZavelInterstitialAd::InterstitialActionDidFinish(AdKit::Interstitial&)
{
    if (!m_DidShowAd)
        return;
    m_DidShowAd = false;
    // Not from inside the network's own callback: the interstitial it is calling from goes away.
    PostMainThreadMessage(NewMainThreadMessage<ReloadInterstitialMessage>(this, [](ZavelInterstitialAd* ad) { ad->HandleReloadAD(); }));
}

void SetAdEnginePauseFuncForTests(AdEnginePauseFunc func) { g_PauseFunc = func; }

ZavelADBanner* CreateAdBanner(AdKit::HostView& parent, int layout, int adType, float contentScale)
{
    return new ZavelADBanner(parent, layout, adType, contentScale);
}

void ReleaseAdBanner(void* banner) { delete static_cast<ZavelADBanner*>(banner); }

ZavelInterstitialAd* CreateInterstitialAd(void* presentController, bool autoReload)
{
    return ZavelInterstitialAd::Create(presentController, autoReload);
}

void ReleaseInterstitialAd(void* ad)
{
    if (ad != nullptr)
        static_cast<ZavelInterstitialAd*>(ad)->Release();
}
