// The advertisements on screen: every shown banner that has an ad is drawn with the served
// creative at its frame over the game, and a touch on it begins its action; a presented
// interstitial, or a banner's action, covers the whole screen with the creative and a close
// control. While something covers the screen the root view counts as gone (the interstitial
// pauses the engine through its view-controller events); the close control brings it back and
// finishes the action, after which the interstitial reloads. Main thread.
#pragma once

class GfxDevice;

namespace AdKit
{
class BannerView;
class Interstitial;
}

struct AdRect
{
    int x = 0, y = 0, width = 0, height = 0;
    bool Contains(int px, int py) const { return px >= x && py >= y && px < x + width && py < y + height; }
};

// Once a repaint, before drawing: a newly presented interstitial starts covering the screen (the
// root view controller hears that its view disappeared), and one that is gone stops.
void UpdateAdOverlay();
// Something covers the whole screen now.
bool IsAdOverlayCovering();
AdKit::Interstitial* GetCoveringInterstitial();
AdKit::BannerView* GetCoveringBanner();

// Something is to be drawn: the cover, or a shown banner with an ad.
bool AdOverlayHasContent();
// Draws the banners, then the cover, on the device's current target (pixels). The cover clears
// the target first. True when anything was drawn.
bool DrawAdOverlay(GfxDevice& device, int targetWidth, int targetHeight);
// The close control on a target of that size, top row first.
AdRect GetAdCloseControl(int targetWidth, int targetHeight);

// A touch or a press (`phase` as a touch's) at (u, v), the fraction of the screen across and
// down. True when an ad takes it from the game: every touch while the screen is covered, and
// touches on a shown banner.
bool CatchAdOverlayTouch(int phase, double u, double v);

void ResetAdOverlayForTests();
