#include "Platform/Services/AdNetwork.h"

#include <algorithm>

namespace AdKit
{
namespace
{
// Main thread only, as the framework is.
struct Registry
{
    std::vector<BannerView*> banners;
    std::vector<Interstitial*> interstitials;
    std::vector<std::string> calls;
};
Registry& GetRegistry()
{
    static Registry registry;
    return registry;
}
void Record(std::string call) { GetRegistry().calls.push_back(std::move(call)); }
}

HostView::~HostView()
{
    for (BannerView* banner : subviews)
        banner->m_Superview = nullptr;
}

BannerView::BannerView(int adType) : m_AdType(adType)
{
    GetRegistry().banners.push_back(this);
    Record("banner.create " + std::to_string(adType));
}

BannerView::~BannerView()
{
    RemoveFromSuperview();
    std::erase(GetRegistry().banners, this);
    Record("banner.destroy");
}

Size BannerView::SizeThatFits(Size size) const
{
    if (m_AdType == kAdTypeMediumRectangle)
        return {300.0, 250.0};
    return {size.width, size.width >= 768.0 ? 66.0 : 50.0};
}

void BannerView::AddToHost(HostView& host)
{
    RemoveFromSuperview();
    host.subviews.push_back(this);
    m_Superview = &host;
}

void BannerView::RemoveFromSuperview()
{
    if (m_Superview == nullptr)
        return;
    std::erase(m_Superview->subviews, this);
    m_Superview = nullptr;
    Record("banner.removeFromSuperview");
}

Interstitial::Interstitial()
{
    GetRegistry().interstitials.push_back(this);
    Record("interstitial.create");
}

Interstitial::~Interstitial()
{
    std::erase(GetRegistry().interstitials, this);
    Record("interstitial.destroy");
}

bool Interstitial::PresentFromViewController(void* controller)
{
    Record("interstitial.present");
    if (!m_Loaded || controller == nullptr)
        return false;
    m_Presented = true;
    return true;
}

void DeliverBannerLoaded(BannerView& banner)
{
    if (banner.delegate != nullptr)
        banner.delegate->BannerViewDidLoadAd(banner);
}

void DeliverBannerFailed(BannerView& banner, const std::string& errorDescription)
{
    if (banner.delegate != nullptr)
        banner.delegate->BannerViewDidFailToReceiveAd(banner, errorDescription);
}

bool DeliverBannerActionBegan(BannerView& banner, bool willLeaveApplication)
{
    return banner.delegate != nullptr && banner.delegate->BannerViewActionShouldBegin(banner, willLeaveApplication);
}

void DeliverBannerActionFinished(BannerView& banner)
{
    if (banner.delegate != nullptr)
        banner.delegate->BannerViewActionDidFinish(banner);
}

void DeliverInterstitialLoaded(Interstitial& ad)
{
    ad.m_Loaded = true;
    if (ad.delegate != nullptr)
        ad.delegate->InterstitialDidLoad(ad);
}

void DeliverInterstitialFailed(Interstitial& ad, const std::string& errorDescription)
{
    if (ad.delegate != nullptr)
        ad.delegate->InterstitialDidFail(ad, errorDescription);
}

void DeliverInterstitialUnloaded(Interstitial& ad)
{
    ad.m_Loaded = false;
    if (ad.delegate != nullptr)
        ad.delegate->InterstitialDidUnload(ad);
}

bool DeliverInterstitialActionBegan(Interstitial& ad, bool willLeaveApplication)
{
    return ad.delegate != nullptr && ad.delegate->InterstitialActionShouldBegin(ad, willLeaveApplication);
}

void DeliverInterstitialActionFinished(Interstitial& ad)
{
    ad.m_Presented = false;
    if (ad.delegate != nullptr)
        ad.delegate->InterstitialActionDidFinish(ad);
}

std::vector<BannerView*> GetLiveBanners() { return GetRegistry().banners; }
std::vector<Interstitial*> GetLiveInterstitials() { return GetRegistry().interstitials; }
std::vector<std::string> GetAdCalls() { return GetRegistry().calls; }
void ClearAdCallsForTests() { GetRegistry().calls.clear(); }
}
