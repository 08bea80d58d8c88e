/*
 * Keeps a registry of the banner and interstitial views that exist and a log of calls, and answers
 * views from one PNG on disk. Views enter the registry in their constructors and leave it in their
 * destructors, so it holds plain pointers and owns nothing. RunLocalAdNetwork picks out the
 * unanswered views, reads the creative once for the pass and passes the outcome to the Deliver
 * functions. Those update the view's state first and then call its delegate, which is free to
 * destroy the view. Tests can call the Deliver functions directly.
 */
#include "Platform/Services/AdNetwork.h"

#include <algorithm>
#include <cstring>
#include <cstdint>
#include <zlib.h>

#include "Platform/Foundation/Folders.h"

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
    // Built on first use, so a view constructed during static initialisation still finds a working
    // registry.
    static Registry registry;
    return registry;
}
void Record(std::string call) { GetRegistry().calls.push_back(std::move(call)); }
}

HostView::~HostView()
{
    // Clears the back pointers directly: RemoveFromSuperview would erase from the list this loop
    // is walking.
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
    // Must come first, or the host would keep a dangling pointer in its subviews. With a host, the
    // log shows the removal before the destroy.
    RemoveFromSuperview();
    std::erase(GetRegistry().banners, this);
    Record("banner.destroy");
}

Size BannerView::SizeThatFits(Size size) const
{
    if (m_AdType == kAdTypeMediumRectangle)
        return {300.0, 250.0};
    // The offered height is ignored: 320 x 480 gives 320 x 50, and 1024 x 20 gives 1024 x 66.
    return {size.width, size.width >= 768.0 ? 66.0 : 50.0};
}

void BannerView::AddToHost(HostView& host)
{
    // Keeps a banner in one host's list at a time, and there only once. Adding it to the same host
    // again moves it to the end.
    RemoveFromSuperview();
    host.subviews.push_back(this);
    m_Superview = &host;
}

void BannerView::RemoveFromSuperview()
{
    // Without a host nothing is recorded, which lets the destructor and AddToHost call this
    // unconditionally.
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
    // Recorded before the check, so refused attempts appear in the log too.
    Record("interstitial.present");
    if (!m_Loaded || controller == nullptr)
        return false;
    m_Presented = true;
    return true;
}

void DeliverBannerLoaded(BannerView& banner)
{
    // Set before the delegate runs, so IsLoaded is already true inside the callback. The banner is
    // not touched afterwards because the delegate may destroy it.
    banner.m_Loaded = true;
    if (banner.delegate != nullptr)
        banner.delegate->BannerViewDidLoadAd(banner);
}

void DeliverBannerFailed(BannerView& banner, const std::string& errorDescription)
{
    banner.m_Loaded = false;
    if (banner.delegate != nullptr)
        banner.delegate->BannerViewDidFailToReceiveAd(banner, errorDescription);
}

bool DeliverBannerActionBegan(BannerView& banner, bool willLeaveApplication)
{
    // Without a delegate the action is refused.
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

namespace
{
struct LocalNetwork
{
    std::string creativePath;
    AdCreative served;
    bool hasServed = false;
    double bannerRetryAt = 0.0;       // no banner request is answered before this time
    double interstitialRetryAt = 0.0;
};
LocalNetwork& Network()
{
    static LocalNetwork network;
    return network;
}

// Each byte is widened before its shift, since a top byte of 0x80 or more would overflow int.
// Bytes 00 00 01 00 give 256.
uint32_t BigEndian32(const unsigned char* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

// Compares addresses without dereferencing, so it can be asked about a view that has been
// destroyed.
bool IsLive(const std::vector<BannerView*>& views, BannerView* v) { return std::find(views.begin(), views.end(), v) != views.end(); }
bool IsLive(const std::vector<Interstitial*>& views, Interstitial* v) { return std::find(views.begin(), views.end(), v) != views.end(); }
} // namespace

// Fills `out` only on success; each failure sets `error` and leaves `out` as it was.
bool ReadAdCreative(const std::string& path, AdCreative& out, std::string& error)
{
    constexpr size_t kMaxCreativeBytes = 8u << 20;
    std::string bytes;
    if (!ReadSmallFile(path, bytes, kMaxCreativeBytes))
    {
        error = "The advertisement creative " + path + " cannot be read (missing, unreadable or larger than 8 MB).";
        return false;
    }
    static const unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
    // Signature, then the first chunk: length 13, "IHDR", 13 bytes of header, CRC.
    if (bytes.size() < 8 + 8 + 13 + 4 || std::memcmp(b, kSignature, 8) != 0)
    {
        error = "The advertisement creative " + path + " is not a PNG image.";
        return false;
    }
    // Offsets from here: length 0, type 4, width 8, height 12, depth 16, colour 17, CRC 21. The
    // CRC ends at byte 33 of the file, the minimum size checked above.
    const unsigned char* chunk = b + 8;
    if (BigEndian32(chunk) != 13 || std::memcmp(chunk + 4, "IHDR", 4) != 0)
    {
        error = "The advertisement creative " + path + " has no PNG header chunk.";
        return false;
    }
    // A PNG chunk's CRC covers its type and data but not its length: 4 + 13 = 17 bytes.
    const uint32_t crc = uint32_t(crc32(crc32(0L, Z_NULL, 0), chunk + 4, 17));
    const uint32_t width = BigEndian32(chunk + 8), height = BigEndian32(chunk + 12);
    const unsigned depth = chunk[16], colour = chunk[17];
    const bool depthOk = depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
    const bool colourOk = colour == 0 || colour == 2 || colour == 3 || colour == 4 || colour == 6;
    if (crc != BigEndian32(chunk + 21) || !depthOk || !colourOk)
    {
        error = "The advertisement creative " + path + " has a damaged PNG header.";
        return false;
    }
    // Bounds both sides before they are narrowed to int below.
    if (width < 1 || height < 1 || width > 4096 || height > 4096)
    {
        error = "The advertisement creative " + path + " is " + std::to_string(width) + " x " + std::to_string(height) +
                " pixels; 1 to 4096 a side are served.";
        return false;
    }
    out.width = int(width);
    out.height = int(height);
    // Comes last because `b` and `chunk` point into `bytes`.
    out.png = std::move(bytes);
    return true;
}

void SetLocalAdCreative(const std::string& path)
{
    // Drops the served creative and both retry times, so a new path is tried on the next run even
    // during a wait. Views already answered stay answered.
    Network() = LocalNetwork();
    Network().creativePath = path;
}

// Points into static storage whose contents change with the next successful read or a new path.
const AdCreative* GetServedAdCreative() { return Network().hasServed ? &Network().served : nullptr; }

void RunLocalAdNetwork(double now)
{
    LocalNetwork& net = Network();
    if (net.creativePath.empty())
        return;
    // Snapshots: a delegate may destroy views or make new ones (a reload); new ones wait a frame.
    const std::vector<BannerView*> banners = GetRegistry().banners;
    const std::vector<Interstitial*> interstitials = GetRegistry().interstitials;
    // A banner waits only once it is in a host; an interstitial waits from its creation.
    auto waiting = [&](bool isBanner) {
        for (BannerView* b : banners)
            if (isBanner && !b->m_Answered && b->GetSuperview() != nullptr)
                return true;
        for (Interstitial* i : interstitials)
            if (!isBanner && !i->m_Answered)
                return true;
        return false;
    };
    // Each kind has its own retry time: banners refused at 100 are due again at 130, while
    // interstitials may still be answered.
    const bool bannerDue = now >= net.bannerRetryAt && waiting(true);
    const bool interstitialDue = now >= net.interstitialRetryAt && waiting(false);
    // Returns before the file is opened, so frames with nobody waiting cost no disk read.
    if (!bannerDue && !interstitialDue)
        return;
    AdCreative creative;
    std::string error;
    const bool ok = ReadAdCreative(net.creativePath, creative, error);
    if (ok)
    {
        // Stored before any delegate runs, so a callback can already fetch it. A failed read keeps
        // the previous one.
        net.served = creative;
        net.hasServed = true;
    }
    if (bannerDue)
    {
        if (!ok)
            net.bannerRetryAt = now + kLocalAdRetrySeconds;
        for (BannerView* b : banners)
        {
            // Checked again for each view, because an earlier delegate may have destroyed or
            // detached it. IsLive must come first, as the other tests dereference the pointer.
            if (!IsLive(GetRegistry().banners, b) || b->m_Answered || b->GetSuperview() == nullptr)
                continue;
            // Marked before delivery, since the view may be gone afterwards. The mark is never
            // cleared, so a reload takes a new view.
            b->m_Answered = true;
            Record(ok ? "network.bannerLoaded" : "network.bannerFailed");
            if (ok)
                DeliverBannerLoaded(*b);
            else
                DeliverBannerFailed(*b, error);
        }
    }
    if (interstitialDue)
    {
        if (!ok)
            net.interstitialRetryAt = now + kLocalAdRetrySeconds;
        for (Interstitial* i : interstitials)
        {
            // Banner delegates called above may have destroyed interstitials in the snapshot as
            // well.
            if (!IsLive(GetRegistry().interstitials, i) || i->m_Answered)
                continue;
            i->m_Answered = true;
            Record(ok ? "network.interstitialLoaded" : "network.interstitialFailed");
            if (ok)
                DeliverInterstitialLoaded(*i);
            else
                DeliverInterstitialFailed(*i, error);
        }
    }
}

// Returns a copy, so callers may create or destroy views while looping over it.
std::vector<BannerView*> GetLiveBanners() { return GetRegistry().banners; }
std::vector<Interstitial*> GetLiveInterstitials() { return GetRegistry().interstitials; }
std::vector<std::string> GetAdCalls() { return GetRegistry().calls; }
void ClearAdCallsForTests() { GetRegistry().calls.clear(); }
}
