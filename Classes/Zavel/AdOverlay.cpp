/*
 * Draws advertisements over the game and takes the touches meant for them. One shared state
 * records which ad covers the screen, the creative's texture, the size last drawn at and the press
 * in progress. UpdateAdOverlay brings that state in line with the ads that still exist,
 * DrawAdOverlay paints either the cover or the banners, and CatchAdOverlayTouch turns presses into
 * ad actions or closes the cover. The ads are not owned here, so a stored pointer is looked up
 * among the live ones before it is used again.
 */
#include "Classes/Zavel/AdOverlay.h"

#include <algorithm>
#include <string>
#include <vector>

#include "Classes/ZavelAppController.h"
#include "Classes/Zavel/MoviePlayback.h"
#include "Platform/Services/AdNetwork.h"
#include "Platform/UIKit/UIApplication.h"
#include "Platform/UIKit/UIViews.h"
#include "Runtime/GfxDevice/GLES/GfxDeviceGLES.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Textures/ImageDecoders.h"

namespace
{
// The pointers refer to objects owned elsewhere that can disappear between calls.
struct OverlayState
{
    // The cover: at most one of the two.
    AdKit::Interstitial* interstitial = nullptr;
    AdKit::BannerView* banner = nullptr;
    // The creative as a texture of the device it was made on.
    GfxDevice* device = nullptr;
    // Texture 0 means there is none; width and height are the creative's own pixels, not those of
    // the target.
    int texture = 0, width = 0, height = 0;
    std::string png; // the creative's bytes the texture was made from
    // The last target drawn on (pixels), where the cover's close control was.
    int targetWidth = 0, targetHeight = 0;
    // The press the overlay took: 0 none, 1 on the close control, 2 elsewhere on the cover, 3 on
    // a banner (`pressedBanner`).
    int pressedOn = 0;
    // Only valid while `pressedOn` is 3. It is separate from `banner`, which is set only once the
    // banner's action has opened over the whole screen.
    AdKit::BannerView* pressedBanner = nullptr;
};

OverlayState& State()
{
    static OverlayState s;
    return s;
}

bool IsLiveBanner(const AdKit::BannerView* banner)
{
    // Compares addresses only, so it may be asked about a banner that no longer exists.
    const std::vector<AdKit::BannerView*> live = AdKit::GetLiveBanners();
    return banner != nullptr && std::find(live.begin(), live.end(), banner) != live.end();
}
bool IsLiveInterstitial(const AdKit::Interstitial* ad)
{
    const std::vector<AdKit::Interstitial*> live = AdKit::GetLiveInterstitials();
    return ad != nullptr && std::find(live.begin(), live.end(), ad) != live.end();
}

// A shown banner that has an ad, in a host with a size.
bool IsOnScreen(const AdKit::BannerView& b)
{
    // Also the precondition of BannerRect, which follows the host pointer and divides by the
    // host's size.
    const AdKit::HostView* host = b.GetSuperview();
    return host != nullptr && !b.hidden && b.IsLoaded() && host->bounds.width > 0 && host->bounds.height > 0 &&
           b.bounds.width > 0 && b.bounds.height > 0;
}

// The banner's frame on a target, top row first.
AdRect BannerRect(const AdKit::BannerView& b, int width, int height)
{
    // Scales host units to target pixels and turns the centre into a corner. In a 320 x 480 host
    // on a 640 x 960 target, a 320 x 50 banner centred at (160, 455) gets x 0, y (455 - 25) * 2 =
    // 860, width 640 and height 100.
    const AdKit::HostView& host = *b.GetSuperview();
    const double sx = width / host.bounds.width, sy = height / host.bounds.height;
    AdRect r;
    r.x = int(std::lround((b.center.x - b.bounds.width / 2) * sx));
    r.y = int(std::lround((b.center.y - b.bounds.height / 2) * sy));
    r.width = int(std::lround(b.bounds.width * sx));
    r.height = int(std::lround(b.bounds.height * sy));
    return r;
}

void TargetSize(int& width, int& height)
{
    // Touches are measured against the size last drawn, so a hit on the close control matches what
    // is on the screen. Until something has been drawn the main screen's pixel size stands in, at
    // least 1 x 1.
    const OverlayState& s = State();
    width = s.targetWidth;
    height = s.targetHeight;
    if (width > 0 && height > 0)
        return;
    const UIScreen& screen = UIScreen::MainScreen();
    width = std::max(1, int(screen.bounds.size.width * screen.scale));
    height = std::max(1, int(screen.bounds.size.height * screen.scale));
}

// Runs only the root controller's appearance callbacks; the view itself is neither removed nor
// added. Observers of those notifications learn this way that an ad covers the game.
void SetRootViewShown(bool shown)
{
    if (UIViewController* root = GetRootViewController())
    {
        if (shown)
            root->ViewWillAppear(false);
        else
            root->ViewDidDisappear(false);
    }
}

// The served creative as a texture; false when there is none or it does not decode.
bool PrepareCreative(GfxDevice& device)
{
    OverlayState& s = State();
    const AdKit::AdCreative* creative = AdKit::GetServedAdCreative();
    if (creative == nullptr)
        return false;
    // The texture is reused only on the same device and for the same bytes, so a newly served
    // creative replaces the old one at the next draw.
    if (s.texture != 0 && s.device == &device && s.png == creative->png)
        return true;
    // A texture made on another device is only forgotten: its number means nothing to this device.
    if (s.texture != 0 && s.device == &device)
        device.DeleteTexture(s.texture);
    // Stays 0 until the upload has succeeded, so after a failure the next call tries again instead
    // of using a half-made texture.
    s.texture = 0;
    s.device = &device;
    s.png = creative->png;
    PngDecoder decoder;
    decoder.SetMemorySource(reinterpret_cast<const uint8_t*>(s.png.data()), s.png.size());
    const int w = decoder.GetWidth(), h = decoder.GetHeight();
    // The limit also bounds the buffer below: 4096 x 4096 x 4 is 64 MiB.
    if (decoder.IsFailed() || w <= 0 || h <= 0 || w > 4096 || h > 4096)
        return false;
    std::vector<uint8_t> pixels(size_t(w) * size_t(h) * 4);
    decoder.Decode(pixels.data(), w * 4, true, kTexFormatRGBA32);
    // Checked again because a picture with a readable header can still fail in its pixel data.
    if (decoder.IsFailed())
        return false;
    const int id = GfxDevice::CreateTextureID();
    if (!device.UploadTexture2D(id, kTexDim2D, pixels.data(), pixels.size(), w, h, kTexFormatRGBA32, 1, 0, 0))
        return false;
    device.SetTextureParams(id, kTexDim2D, 1, 1, 1, false, 0, 0.0f, 0);
    s.texture = id;
    s.width = w;
    s.height = h;
    return true;
}

// The creative's rows go bottom first, as viewports do; `r` is top row first.
bool BlitCreative(GfxDeviceGLES& gles, const AdRect& r, int targetHeight)
{
    const OverlayState& s = State();
    if (r.width <= 0 || r.height <= 0)
        return false;
    // Turns the top-first rectangle into a bottom-first one: on a target 960 high, y 860 with
    // height 100 becomes 960 - 860 - 100 = 0, the bottom edge.
    return gles.BlitTextureRegion(s.texture, s.width, s.height, 0, 0, s.width, s.height,
                                  RectInt{r.x, targetHeight - r.y - r.height, r.width, r.height});
}

void Fill(GfxDevice& device, int targetHeight, const AdRect& r, const float color[4])
{
    if (r.width <= 0 || r.height <= 0)
        return;
    // A rectangle is filled by clearing with the scissor set to it. The scissor stays changed, and
    // DrawAdOverlay restores it at the end.
    device.SetScissorRect(RectInt{r.x, targetHeight - r.y - r.height, r.width, r.height});
    device.Clear(kGfxClearColor, color, 1.0f, 0);
}

void DrawCloseControl(GfxDevice& device, int width, int height)
{
    static const float kBack[4] = {0.1f, 0.1f, 0.1f, 1}, kCross[4] = {0.95f, 0.95f, 0.95f, 1};
    // The same rectangle that CatchAdOverlayTouch tests, so the drawn control and the touched one
    // cannot drift apart.
    const AdRect c = GetAdCloseControl(width, height);
    Fill(device, height, c, kBack);
    // A cross of small squares along both diagonals.
    const int inset = c.width / 4, span = c.width - 2 * inset, dot = std::max(1, c.width / 10);
    for (int i = 0; i <= span - dot; ++i)
    {
        Fill(device, height, {c.x + inset + i, c.y + inset + i, dot, dot}, kCross);
        Fill(device, height, {c.x + inset + span - dot - i, c.y + inset + i, dot, dot}, kCross);
    }
}

// Closes the cover. The state is copied and cleared before any callback runs, so code called from
// there already sees no cover. An ad that is gone by now gets no message.
void EndCover()
{
    OverlayState& s = State();
    AdKit::Interstitial* ad = s.interstitial;
    AdKit::BannerView* banner = s.banner;
    s.interstitial = nullptr;
    s.banner = nullptr;
    s.pressedOn = 0;
    if (ad != nullptr && IsLiveInterstitial(ad))
    {
        // The root view comes back, then the finished action reloads the ad.
        SetRootViewShown(true);
        AdKit::DeliverInterstitialActionFinished(*ad);
    }
    else if (banner != nullptr && IsLiveBanner(banner))
        AdKit::DeliverBannerActionFinished(*banner);
}
} // namespace

// Stale pointers are dropped first, then a presented interstitial is adopted if nothing covers the
// screen. CatchAdOverlayTouch calls it before it relies on the state.
void UpdateAdOverlay()
{
    OverlayState& s = State();
    // The order of the tests matters: IsPresented may be called only on an ad known to be live.
    if (s.interstitial != nullptr && (!IsLiveInterstitial(s.interstitial) || !s.interstitial->IsPresented()))
    {
        // Dropped or dismissed by someone else while it covered the screen.
        s.interstitial = nullptr;
        SetRootViewShown(true);
    }
    // No appearance callback here, because a banner's cover never reported the root view as
    // hidden.
    if (s.banner != nullptr && !IsLiveBanner(s.banner))
        s.banner = nullptr;
    if (s.pressedBanner != nullptr && !IsLiveBanner(s.pressedBanner))
    {
        s.pressedBanner = nullptr;
        s.pressedOn = 0;
    }
    // One cover at a time: an interstitial presented while a banner covers the screen waits until
    // that cover ends.
    if (s.interstitial != nullptr || s.banner != nullptr)
        return;
    for (AdKit::Interstitial* ad : AdKit::GetLiveInterstitials())
        if (ad->IsPresented())
        {
            // Recorded before the callback, so code run by it already sees the cover.
            s.interstitial = ad;
            SetRootViewShown(false);
            return;
        }
}

bool IsAdOverlayCovering() { return State().interstitial != nullptr || State().banner != nullptr; }
AdKit::Interstitial* GetCoveringInterstitial() { return State().interstitial; }
AdKit::BannerView* GetCoveringBanner() { return State().banner; }

bool AdOverlayHasContent()
{
    // One return for two cases: a cover counts as content even without a creative, while banners
    // without a creative do not.
    if (IsAdOverlayCovering() || AdKit::GetServedAdCreative() == nullptr)
        return IsAdOverlayCovering();
    for (AdKit::BannerView* b : AdKit::GetLiveBanners())
        if (IsOnScreen(*b))
            return true;
    return false;
}

// An eighth of the shorter side, kept between 16 and 128, with a quarter of that as margin at the
// top right. On 750 x 1334 the size is 93 and the corner is at x 750 - 93 - 23 = 634, y 23. On 100
// x 100 the eighth is 12, so 16 is used.
AdRect GetAdCloseControl(int width, int height)
{
    const int size = std::clamp(std::min(width, height) / 8, 16, 128);
    return AdRect{width - size - size / 4, size / 4, size, size};
}

// Returns whether anything was drawn. Needs an OpenGL ES device, and returns before touching any
// device state when there is nothing to show or no usable creative.
bool DrawAdOverlay(GfxDevice& device, int width, int height)
{
    GfxDeviceGLES* gles = dynamic_cast<GfxDeviceGLES*>(&device);
    if (gles == nullptr || width <= 0 || height <= 0)
        return false;
    OverlayState& s = State();
    const bool covering = IsAdOverlayCovering();
    std::vector<AdKit::BannerView*> shown;
    for (AdKit::BannerView* b : AdKit::GetLiveBanners())
        if (IsOnScreen(*b))
            shown.push_back(b);
    if (!covering && shown.empty())
        return false;
    if (!PrepareCreative(device))
        return false;
    // Remembered only when drawing goes ahead, because touches are measured against this size.
    s.targetWidth = width;
    s.targetHeight = height;
    const bool scissor = device.IsScissorEnabled();
    const RectInt previousScissor = device.GetScissorRect();
    const RectInt previousViewport = device.GetViewport();
    bool drew = false;
    if (!covering)
        for (AdKit::BannerView* b : shown)
            drew |= BlitCreative(*gles, BannerRect(*b, width, height), height);
    else
    {
        static const float kBlack[4] = {0, 0, 0, 1};
        // A scissor left on would limit the clear to a part of the target and leave the game
        // visible around the ad.
        device.DisableScissor();
        device.SetViewport(RectInt{0, 0, width, height});
        device.Clear(kGfxClearColor, kBlack, 1.0f, 0);
        MovieFrameLayout fit;
        // The fitted rectangle counts from the bottom and BlitCreative expects it from the top,
        // hence the conversion. For a 320 x 480 creative on 640 x 1136 the picture is 640 x 960
        // with 88 above and below.
        if (LayoutMovieFrame(s.width, s.height, width, height, kMovieScalingAspectFit, fit))
            BlitCreative(*gles, AdRect{fit.dstX, height - fit.dstY - fit.dstHeight, fit.dstWidth, fit.dstHeight}, height);
        device.SetViewport(RectInt{0, 0, width, height});
        DrawCloseControl(device, width, height);
        drew = true;
    }
    // The game's viewport and scissor come back as they were, since both were changed for drawing.
    device.SetViewport(previousViewport);
    if (scissor)
        device.SetScissorRect(previousScissor);
    else
        device.DisableScissor();
    return drew;
}

// Returns true when the touch belongs to the overlay and must not reach the game. `u` and `v` are
// fractions of the view, counted from the top left.
bool CatchAdOverlayTouch(int phase, double u, double v)
{
    OverlayState& s = State();
    UpdateAdOverlay();
    int width = 0, height = 0;
    TargetSize(width, height);
    // Positions outside the view are moved to its edge; u 0.5 on a width of 750 gives x 375.
    const int x = int(std::clamp(u, 0.0, 1.0) * width), y = int(std::clamp(v, 0.0, 1.0) * height);
    if (IsAdOverlayCovering())
    {
        const bool onClose = GetAdCloseControl(width, height).Contains(x, y);
        if (phase == UITouch::kBegan)
            s.pressedOn = onClose ? 1 : 2;
        else if (phase == UITouch::kEnded)
        {
            // Actions run on release, and only if press and release were on the same part, so
            // sliding off the close control cancels it. The press is cleared first because the
            // calls below can lead to other code.
            const int pressedOn = s.pressedOn;
            s.pressedOn = 0;
            if (pressedOn == 1 && onClose)
                EndCover();
            else if (pressedOn == 2 && !onClose && s.interstitial != nullptr)
                // A touch on the ad itself runs its action; the ad stays until it is closed.
                AdKit::DeliverInterstitialActionBegan(*s.interstitial, false);
        }
        else if (phase == UITouch::kCancelled)
            s.pressedOn = 0;
        // A cover takes every touch, including moves and presses that do nothing.
        return true;
    }
    if (phase == UITouch::kBegan)
    {
        // The last banner added is the one on top.
        const std::vector<AdKit::BannerView*> live = AdKit::GetLiveBanners();
        for (auto it = live.rbegin(); it != live.rend(); ++it)
            if (IsOnScreen(**it) && BannerRect(**it, width, height).Contains(x, y))
            {
                s.pressedOn = 3;
                s.pressedBanner = *it;
                return true;
            }
        // A press beside the banners goes to the game, and so do its later phases, because
        // `pressedOn` is not 3.
        return false;
    }
    if (s.pressedOn != 3)
        return false;
    // Once a banner has taken the press it keeps the moves, even those that leave its frame.
    if (phase == UITouch::kMoved)
        return true;
    // Copied and cleared before the action, which may lead to other code. A cancelled touch also
    // passes here and ends the press without an action.
    AdKit::BannerView* banner = s.pressedBanner;
    s.pressedOn = 0;
    s.pressedBanner = nullptr;
    // The live test has to come first, since the later ones read the banner. The finger must still
    // be on the banner, and only an accepted action makes it the cover.
    if (phase == UITouch::kEnded && IsLiveBanner(banner) && IsOnScreen(*banner) &&
        BannerRect(*banner, width, height).Contains(x, y) && AdKit::DeliverBannerActionBegan(*banner, false))
        s.banner = banner; // the action shows the ad over the whole screen until it is closed
    return true;
}

void ResetAdOverlayForTests()
{
    OverlayState& s = State();
    // The texture is deleted only if its device is still the current one; the stored pointer is
    // compared and not followed otherwise.
    if (s.texture != 0 && s.device != nullptr && GetUncheckedGfxDevice() == s.device)
        s.device->DeleteTexture(s.texture);
    s = OverlayState();
}
