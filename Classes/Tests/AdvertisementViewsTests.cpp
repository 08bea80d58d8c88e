#include <gtest/gtest.h>

#include <cstdarg>
#include <cstring>

#include "Classes/UI/ZavelViewControllerBaseiOS.h"
#include "Classes/Zavel/AdvertisementViews.h"
#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Core/Threads/MainThreadMessages.h"
#include "Runtime/Player/PlayerLoop.h"

namespace
{
std::vector<int> g_Pauses;
std::vector<std::string> g_Printed;

int CapturePrint(int, const char* format, va_list args)
{
    char text[512];
    vsnprintf(text, sizeof(text), format, args);
    g_Printed.push_back(text);
    return 0;
}

class AdvertisementTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_Pauses.clear();
        g_Printed.clear();
        SetAdEnginePauseFuncForTests([](int paused) { g_Pauses.push_back(paused); });
        SetConsoleHook(&CapturePrint);
        ClearFlags();
        AdKit::ClearAdCallsForTests();
    }
    void TearDown() override
    {
        ExecuteMainThreadMessages();
        EXPECT_TRUE(AdKit::GetLiveBanners().empty());
        EXPECT_TRUE(AdKit::GetLiveInterstitials().empty());
        SetAdEnginePauseFuncForTests(nullptr);
        SetConsoleHook(nullptr);
        ClearFlags();
    }
    static void ClearFlags()
    {
        for (int e = 0; e < kShellEventCount; ++e)
            ClearDeferredShellEvent(e);
    }
    static std::vector<int> RaisedFlags()
    {
        std::vector<int> raised;
        for (int e = 0; e < kShellEventCount; ++e)
            if (IsDeferredShellEventRaised(e))
                raised.push_back(e);
        return raised;
    }
};
}

TEST_F(AdvertisementTest, BannerCentreFollowsTheLayoutCodeAdTypeAndVisibility)
{
    struct Case
    {
        int type, layout;
        double W, H;
        bool showing;
        AdKit::Point user;
        double x, y;
    } cases[] = {
        {0, 1, 320, 480, true, {}, 160, 455},         // bottom
        {0, 1, 320, 480, false, {}, 160, 530},        // waiting below the bottom edge
        {0, 0, 320, 480, true, {}, 160, 25},          // top
        {0, 2, 320, 480, true, {}, 160, 25},          // a plain banner reads bit 0 only
        {0, 12, 320, 480, true, {}, 160, 25},         // and is always centred across
        {1, 6, 768, 1024, true, {}, 618, 512},        // right, centre
        {1, 0, 768, 1024, true, {}, 150, 125},        // left, top
        {1, 9, 768, 1024, true, {}, 384, 899},        // centre, bottom
        {1, 15, 768, 1024, true, {40, 60}, 40, 60},   // user x, user y
        {1, -1, 320, 480, true, {100, 200}, 100, 200}, // manual
        {0, -1, 320, 480, true, {100, 200}, 160, 200}, // manual banner: centred across
        {1, 6, 768, 1024, false, {}, 618, 1274},
    };
    for (const Case& c : cases)
    {
        AdKit::HostView host;
        host.bounds = {c.W, c.H};
        ZavelADBanner* banner = CreateAdBanner(host, c.layout, c.type, 2.0f);
        AdKit::BannerView& view = banner->GetView();
        EXPECT_EQ(view.GetSuperview(), &host);
        EXPECT_EQ(view.autoresizingMask, 18);
        EXPECT_EQ(view.contentScaleFactor, 2.0f);
        EXPECT_FALSE(banner->IsAdVisible());
        banner->PositionForUserLayout(c.user);
        banner->ShowBanner(c.showing);
        EXPECT_EQ(banner->IsAdVisible(), c.showing);
        EXPECT_FALSE(view.hidden);
        EXPECT_EQ(view.center.x, c.x) << c.type << " " << c.layout << " " << c.showing;
        EXPECT_EQ(view.center.y, c.y) << c.type << " " << c.layout << " " << c.showing;
        EXPECT_EQ(view.bounds.height, c.type == 1 ? 250 : 50);
        EXPECT_EQ(host.layoutPasses, 3); // creation, user centre, show
        ReleaseAdBanner(banner);
        // The view leaves its parent on the main thread's next pass, after the banner is gone.
        EXPECT_EQ(host.subviews.size(), 1u);
        ExecuteMainThreadMessages();
        EXPECT_TRUE(host.subviews.empty());
    }
}

TEST_F(AdvertisementTest, BannerPausesOnlyForActionsThatStayAndReportsItsEvents)
{
    AdKit::HostView host;
    host.bounds = {320, 480};
    ZavelADBanner* banner = CreateAdBanner(host, 1, 0, 1.0f);
    AdKit::BannerView& view = banner->GetView();

    AdKit::DeliverBannerLoaded(view);
    EXPECT_EQ(RaisedFlags(), std::vector<int>{kShellEventBannerLoaded});
    banner->ShowBanner(true);
    EXPECT_EQ(view.center.y, 455);

    EXPECT_TRUE(AdKit::DeliverBannerActionBegan(view, true));
    EXPECT_TRUE(g_Pauses.empty());
    EXPECT_TRUE(AdKit::DeliverBannerActionBegan(view, false));
    EXPECT_EQ(g_Pauses, std::vector<int>{1});
    AdKit::DeliverBannerActionFinished(view);
    EXPECT_EQ(g_Pauses, (std::vector<int>{1, 0}));
    EXPECT_TRUE(IsDeferredShellEventRaised(kShellEventBannerActionFinished));

    // Rotation hides the banner until the interface has turned; the root view controller's
    // notifications reach it.
    NotificationCenter::Default().Post(kZavelInterfaceWillChangeOrientation);
    EXPECT_TRUE(view.hidden);
    host.bounds = {480, 320};
    NotificationCenter::Default().Post(kZavelInterfaceDidChangeOrientation);
    EXPECT_FALSE(view.hidden);
    EXPECT_EQ(view.center.x, 240);
    EXPECT_EQ(view.center.y, 295);

    AdKit::DeliverBannerFailed(view, "no fill");
    EXPECT_EQ(g_Printed, std::vector<std::string>{"ADBannerView error: no fill\n"});
    EXPECT_FALSE(banner->IsAdVisible());
    EXPECT_TRUE(IsDeferredShellEventRaised(kShellEventBannerFailedToLoad));
    EXPECT_EQ(view.center.y, 370); // back below the bottom edge

    // A hidden banner stays hidden through a rotation.
    banner->InterfaceWillChangeOrientation();
    banner->InterfaceDidChangeOrientation();
    EXPECT_TRUE(view.hidden);
    // The parent goes before the queued removal runs (in TearDown): the removal finds no parent.
    ReleaseAdBanner(banner);
}

TEST_F(AdvertisementTest, InterstitialReloadsAfterFailuresUnloadsAndShownActions)
{
    for (bool autoReload : {true, false})
    {
        ZavelInterstitialAd* ad = CreateInterstitialAd(reinterpret_cast<void*>(0x1), autoReload);
        AdKit::Interstitial* first = ad->GetInterstitial();
        ASSERT_NE(first, nullptr);

        // A failed load starts a new one at once, whatever auto-reload says.
        AdKit::DeliverInterstitialFailed(*first, "offline");
        EXPECT_EQ(g_Printed.back(), "ADInterstitialAd error: offline\n");
        AdKit::Interstitial* second = ad->GetInterstitial();
        ASSERT_NE(second, nullptr);
        EXPECT_EQ(AdKit::GetLiveInterstitials().size(), 1u);

        AdKit::DeliverInterstitialLoaded(*second);
        EXPECT_TRUE(IsDeferredShellEventRaised(kShellEventInterstitialLoaded));

        // Shown: the engine pauses while the root view is covered and resumes when it returns.
        ZavelDefaultViewController root;
        root.ViewDidDisappear(false); // not shown yet: not listening
        ad->Show();
        EXPECT_TRUE(ad->IsListeningToViewEvents());
        EXPECT_TRUE(second->IsPresented());
        EXPECT_TRUE(AdKit::DeliverInterstitialActionBegan(*second, false));
        EXPECT_TRUE(IsDeferredShellEventRaised(kShellEventInterstitialActionBegan));
        root.ViewDidDisappear(false);
        root.ViewWillAppear(false);
        EXPECT_FALSE(ad->IsListeningToViewEvents());
        root.ViewDidDisappear(false); // no longer listening
        EXPECT_EQ(g_Pauses, (std::vector<int>{1, 0}));
        g_Pauses.clear();

        // The reload after the action waits for the main thread's next pass.
        AdKit::DeliverInterstitialActionFinished(*second);
        EXPECT_EQ(ad->GetInterstitial(), second);
        ExecuteMainThreadMessages();
        EXPECT_EQ(ad->GetInterstitial() != nullptr, autoReload);
        EXPECT_EQ(AdKit::GetLiveInterstitials().size(), autoReload ? 1u : 0u);

        // An action that did not follow Show reloads nothing.
        if (AdKit::Interstitial* third = ad->GetInterstitial())
        {
            AdKit::DeliverInterstitialActionFinished(*third);
            EXPECT_EQ(ExecuteMainThreadMessages(), 0);
            // The network dropping the ad reloads when auto-reload is on.
            AdKit::DeliverInterstitialUnloaded(*third);
            EXPECT_NE(ad->GetInterstitial(), nullptr);
        }
        ReleaseInterstitialAd(ad);
        EXPECT_TRUE(AdKit::GetLiveInterstitials().empty());
    }
    ReleaseInterstitialAd(nullptr);
}

TEST_F(AdvertisementTest, AQueuedReloadKeepsTheInterstitialAliveUntilItRan)
{
    ZavelInterstitialAd* ad = CreateInterstitialAd(reinterpret_cast<void*>(0x1), true);
    AdKit::DeliverInterstitialLoaded(*ad->GetInterstitial());
    ad->Show();
    AdKit::DeliverInterstitialActionFinished(*ad->GetInterstitial());
    ReleaseInterstitialAd(ad);
    // Still alive: the queued reload holds it, and it runs on an object that exists.
    EXPECT_EQ(AdKit::GetLiveInterstitials().size(), 1u);
    EXPECT_EQ(ExecuteMainThreadMessages(), 1);
    EXPECT_TRUE(AdKit::GetLiveInterstitials().empty());
}
