// Stand-in for the platform's advertisement framework: banner views and full-screen
// interstitials. Linux has no ad network, so nothing ever loads by itself: the views keep their
// geometry, every call is recorded, and tests (or a shell that wants a local stand-in) script what
// the network answers through the Deliver functions, which call the delegates as the framework
// would. Main thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace AdKit
{
struct Size
{
    double width = 0.0;
    double height = 0.0;
};
struct Point
{
    double x = 0.0;
    double y = 0.0;
};

class BannerView;

// The view a banner is added to (the engine view): its bounds and the layout passes asked of it.
struct HostView
{
    HostView() = default;
    // Its banners lose their superview, so a late removal finds nothing to touch.
    ~HostView();
    HostView(const HostView&) = delete;
    HostView& operator=(const HostView&) = delete;

    Size bounds;
    int layoutPasses = 0;
    std::vector<BannerView*> subviews;
};

class BannerViewDelegate
{
public:
    virtual ~BannerViewDelegate() = default;
    // The user touched the banner; true lets the action run.
    virtual bool BannerViewActionShouldBegin(BannerView& banner, bool willLeaveApplication) = 0;
    virtual void BannerViewActionDidFinish(BannerView& banner) = 0;
    virtual void BannerViewDidLoadAd(BannerView& banner) = 0;
    virtual void BannerViewDidFailToReceiveAd(BannerView& banner, const std::string& errorDescription) = 0;
};

// Ad types.
enum
{
    kAdTypeBanner = 0,
    kAdTypeMediumRectangle = 1,
};
// Flexible width and height.
constexpr int kAutoresizeFlexibleSize = 18;

class BannerView
{
public:
    explicit BannerView(int adType);
    ~BannerView();
    BannerView(const BannerView&) = delete;
    BannerView& operator=(const BannerView&) = delete;

    int GetAdType() const { return m_AdType; }
    // A banner is as wide as it may be and 50 points high (66 on a tablet-wide host of 768 points
    // or more); a medium rectangle is always 300 x 250.
    Size SizeThatFits(Size size) const;
    void AddToHost(HostView& host);
    void RemoveFromSuperview();
    HostView* GetSuperview() const { return m_Superview; }
    // An ad arrived and no failure came after it: the banner has something to show.
    bool IsLoaded() const { return m_Loaded; }

    BannerViewDelegate* delegate = nullptr;
    Size bounds;
    Point center;
    bool hidden = false;
    float contentScaleFactor = 1.0f;
    int autoresizingMask = 0;

private:
    friend struct HostView;
    friend void RunLocalAdNetwork(double);
    friend void DeliverBannerLoaded(BannerView&);
    friend void DeliverBannerFailed(BannerView&, const std::string&);
    int m_AdType;
    HostView* m_Superview = nullptr;
    bool m_Loaded = false;
    bool m_Answered = false; // by the local network
};

class Interstitial;

class InterstitialDelegate
{
public:
    virtual ~InterstitialDelegate() = default;
    virtual bool InterstitialActionShouldBegin(Interstitial& ad, bool willLeaveApplication) = 0;
    virtual void InterstitialDidFail(Interstitial& ad, const std::string& errorDescription) = 0;
    virtual void InterstitialDidLoad(Interstitial& ad) = 0;
    virtual void InterstitialDidUnload(Interstitial& ad) = 0;
    virtual void InterstitialActionDidFinish(Interstitial& ad) = 0;
};

class Interstitial
{
public:
    Interstitial();
    ~Interstitial();
    Interstitial(const Interstitial&) = delete;
    Interstitial& operator=(const Interstitial&) = delete;

    bool IsLoaded() const { return m_Loaded; }
    // Covers the controller's view; false (and nothing shown) when no ad is loaded.
    bool PresentFromViewController(void* controller);
    bool IsPresented() const { return m_Presented; }

    InterstitialDelegate* delegate = nullptr;

private:
    friend void DeliverInterstitialLoaded(Interstitial&);
    friend void DeliverInterstitialUnloaded(Interstitial&);
    friend void DeliverInterstitialActionFinished(Interstitial&);
    friend void RunLocalAdNetwork(double);
    bool m_Loaded = false;
    bool m_Presented = false;
    bool m_Answered = false; // by the local network
};

// What the network answers; each calls the view's delegate, when it has one.
void DeliverBannerLoaded(BannerView& banner);
void DeliverBannerFailed(BannerView& banner, const std::string& errorDescription);
// A touch on the banner: asks the delegate; true when the action runs.
bool DeliverBannerActionBegan(BannerView& banner, bool willLeaveApplication);
void DeliverBannerActionFinished(BannerView& banner);
void DeliverInterstitialLoaded(Interstitial& ad);
void DeliverInterstitialFailed(Interstitial& ad, const std::string& errorDescription);
void DeliverInterstitialUnloaded(Interstitial& ad);
bool DeliverInterstitialActionBegan(Interstitial& ad, bool willLeaveApplication);
void DeliverInterstitialActionFinished(Interstitial& ad);

// ---- the local network --------------------------------------------------------------------
// A network of our own that serves one creative, a PNG image on disk, to every banner placed in
// a host and every interstitial. RunLocalAdNetwork (main thread, once a frame) answers each view
// still waiting for an ad: loaded when the creative is a PNG image of 1 to 4096 pixels a side,
// else failed with a description that says why. After a failure, new requests of that kind wait
// kLocalAdRetrySeconds, as a network's no-fill answer makes them, so a view that reloads at once
// is not refused every frame. Off (nothing answers) until a creative is set.
constexpr double kLocalAdRetrySeconds = 30.0;
struct AdCreative
{
    int width = 0;
    int height = 0;
    std::string png;
};
// Empty turns the network off.
void SetLocalAdCreative(const std::string& path);
// `now`: seconds on any steady clock.
void RunLocalAdNetwork(double now);
// The creative served to the last view that loaded, or null.
const AdCreative* GetServedAdCreative();
// Reads and checks a creative: its PNG signature and header chunk (size, bit depth, colour
// type, checksum). False with the reason.
bool ReadAdCreative(const std::string& path, AdCreative& out, std::string& error);

// The views that exist now, oldest first.
std::vector<BannerView*> GetLiveBanners();
std::vector<Interstitial*> GetLiveInterstitials();
// Every call made on the framework, oldest first ("banner.create 0", "interstitial.present" ...).
std::vector<std::string> GetAdCalls();
void ClearAdCallsForTests();
}
