/*
 * Drives the banner and interstitial wrappers by delivering AdKit callbacks by hand, then through
 * a local network that answers from a PNG file on disk. What the wrappers do shows up in the
 * deferred shell event flags, the pause values sent to the engine and the captured console lines.
 * These are shared by the whole process, so the fixture resets them before each test and checks
 * afterwards that no banner or interstitial is still alive. Removals and reloads queued for the
 * main thread are run explicitly, which lets a test look at the state on both sides of the
 * deferred step.
 */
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
// The values sent to the engine in order, 1 to pause and 0 to resume. It lives at file scope so
// that the hook, which captures nothing, can reach it.
std::vector<int> g_Pauses;
std::vector<std::string> g_Printed;

// Appends each formatted console message to g_Printed with its newline kept, so expected strings
// end in \n. Text beyond 511 characters is cut.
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
        // Flags outlast a test, and RaisedFlags compares the full set, so a leftover one would
        // fail a later comparison.
        ClearFlags();
        AdKit::ClearAdCallsForTests();
    }
    void TearDown() override
    {
        // The queue has to run before the leak checks: the removal of a released banner's view may
        // still wait there, and a queued reload keeps its interstitial alive.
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
    // Lists the raised events in ascending order. Comparing the list with an expected one also
    // proves that no other event was raised, but the expected one must be in the same order.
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
    // For type 1, the low two bits of the layout choose the vertical place (0 top, 1 bottom, 2
    // centre, 3 user) and the next two the horizontal one (0 left, 1 right, 2 centre, 3 user).
    // Layout 9 is therefore centre across and bottom: x = 768 / 2 = 384 and y = 1024 - 250 / 2 =
    // 899.
    struct Case
    {
        int type, layout;
        double W, H;
        bool showing;
        // Handed to the banner in every row; the rows that leave it empty show that their layouts
        // take nothing from it.
        AdKit::Point user;
        // A banner that is not showing waits with its centre one full height below the host: 480 +
        // 50 = 530, or 1024 + 250 = 1274 for type 1. Its x is the same as when it shows.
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
        // The layout goes before the type here, the reverse of their order in Case.
        ZavelADBanner* banner = CreateAdBanner(host, c.layout, c.type, 2.0f);
        AdKit::BannerView& view = banner->GetView();
        EXPECT_EQ(view.GetSuperview(), &host);
        EXPECT_EQ(view.autoresizingMask, 18);
        EXPECT_EQ(view.contentScaleFactor, 2.0f);
        EXPECT_FALSE(banner->IsAdVisible());
        banner->PositionForUserLayout(c.user);
        banner->ShowBanner(c.showing);
        EXPECT_EQ(banner->IsAdVisible(), c.showing);
        // Waiting off screen is a matter of position alone; the hidden flag stays false whether or
        // not the banner shows.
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
    // Loading raises its event but does not show the banner; that takes the ShowBanner call below.
    EXPECT_EQ(RaisedFlags(), std::vector<int>{kShellEventBannerLoaded});
    banner->ShowBanner(true);
    EXPECT_EQ(view.center.y, 455);

    // With true the action leaves the application, so it is allowed without a pause. With false
    // the ad covers the game: the engine gets 1 now and 0 when the action finishes.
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
    // The host changes size between the two notifications, so the second one must lay the banner
    // out again from the new bounds: x = 480 / 2 = 240 and y = 320 - 25 = 295.
    host.bounds = {480, 320};
    NotificationCenter::Default().Post(kZavelInterfaceDidChangeOrientation);
    EXPECT_FALSE(view.hidden);
    EXPECT_EQ(view.center.x, 240);
    EXPECT_EQ(view.center.y, 295);

    // A failed load takes a showing banner off screen: the centre goes to 320 + 50 = 370, measured
    // against the turned host.
    AdKit::DeliverBannerFailed(view, "no fill");
    EXPECT_EQ(g_Printed, std::vector<std::string>{"ADBannerView error: no fill\n"});
    EXPECT_FALSE(banner->IsAdVisible());
    EXPECT_TRUE(IsDeferredShellEventRaised(kShellEventBannerFailedToLoad));
    EXPECT_EQ(view.center.y, 370); // back below the bottom edge

    // A hidden banner stays hidden through a rotation.
    banner->InterfaceWillChangeOrientation();
    banner->InterfaceDidChangeOrientation();
    // The end of a rotation clears the hidden flag only for a banner that is showing, as the
    // earlier rotation did; this one failed to load and is not.
    EXPECT_TRUE(view.hidden);
    // The parent goes before the queued removal runs (in TearDown): the removal finds no parent.
    ReleaseAdBanner(banner);
}

TEST_F(AdvertisementTest, InterstitialReloadsAfterFailuresUnloadsAndShownActions)
{
    for (bool autoReload : {true, false})
    {
        // The pointer only has to be non-null. No object stands behind it, so it must not be
        // dereferenced.
        ZavelInterstitialAd* ad = CreateInterstitialAd(reinterpret_cast<void*>(0x1), autoReload);
        AdKit::Interstitial* first = ad->GetInterstitial();
        ASSERT_NE(first, nullptr);

        // A failed load starts a new one at once, whatever auto-reload says.
        AdKit::DeliverInterstitialFailed(*first, "offline");
        // Only the last line is checked, because the lines of the first pass through the loop are
        // still in the list.
        EXPECT_EQ(g_Printed.back(), "ADInterstitialAd error: offline\n");
        AdKit::Interstitial* second = ad->GetInterstitial();
        ASSERT_NE(second, nullptr);
        // A live count of one shows that the failed ad was destroyed when its successor was made.
        // Comparing pointers would not show it, as a freed address can be used again.
        EXPECT_EQ(AdKit::GetLiveInterstitials().size(), 1u);

        AdKit::DeliverInterstitialLoaded(*second);
        EXPECT_TRUE(IsDeferredShellEventRaised(kShellEventInterstitialLoaded));

        // Shown: the engine pauses while the root view is covered and resumes when it returns.
        ZavelDefaultViewController root;
        root.ViewDidDisappear(false); // not shown yet: not listening
        // Listening starts with Show and ends when the root view is about to appear again, so only
        // the disappearance between the two pauses the engine.
        ad->Show();
        EXPECT_TRUE(ad->IsListeningToViewEvents());
        EXPECT_TRUE(second->IsPresented());
        EXPECT_TRUE(AdKit::DeliverInterstitialActionBegan(*second, false));
        EXPECT_TRUE(IsDeferredShellEventRaised(kShellEventInterstitialActionBegan));
        root.ViewDidDisappear(false);
        root.ViewWillAppear(false);
        EXPECT_FALSE(ad->IsListeningToViewEvents());
        root.ViewDidDisappear(false); // no longer listening
        // Exactly one pause and one resume: neither the disappearances outside the listening
        // period nor the start of the action added a value.
        EXPECT_EQ(g_Pauses, (std::vector<int>{1, 0}));
        g_Pauses.clear();

        // The reload after the action waits for the main thread's next pass.
        AdKit::DeliverInterstitialActionFinished(*second);
        EXPECT_EQ(ad->GetInterstitial(), second);
        ExecuteMainThreadMessages();
        // Without auto-reload the queued step still runs, but it drops the used ad and makes no
        // new one, leaving a null pointer and no live interstitial.
        EXPECT_EQ(ad->GetInterstitial() != nullptr, autoReload);
        EXPECT_EQ(AdKit::GetLiveInterstitials().size(), autoReload ? 1u : 0u);

        // An action that did not follow Show reloads nothing.
        if (AdKit::Interstitial* third = ad->GetInterstitial())
        {
            AdKit::DeliverInterstitialActionFinished(*third);
            // The return value counts the messages that ran, so 0 proves that no reload was
            // queued.
            EXPECT_EQ(ExecuteMainThreadMessages(), 0);
            // The network dropping the ad reloads when auto-reload is on.
            AdKit::DeliverInterstitialUnloaded(*third);
            EXPECT_NE(ad->GetInterstitial(), nullptr);
        }
        ReleaseInterstitialAd(ad);
        EXPECT_TRUE(AdKit::GetLiveInterstitials().empty());
    }
    // Releasing null is accepted and does nothing that the tear-down checks would notice.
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
    // The single message is the reload. Once it has run, its hold on the wrapper ends and no ad is
    // left alive.
    EXPECT_EQ(ExecuteMainThreadMessages(), 1);
    EXPECT_TRUE(AdKit::GetLiveInterstitials().empty());
}

// ---- the local advertisement network ------------------------------------------------------------
#include <unistd.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>

namespace
{
// A PNG's signature and header chunk, written from the format's tables (what the network checks).
std::string PngHeader(uint32_t width, uint32_t height, uint8_t depth = 8, uint8_t colour = 6, bool breakCrc = false)
{
    // Appends the most significant byte first, as PNG requires: 320 is 0x140 and becomes 00 00 01
    // 40.
    auto be32 = [](std::string& s, uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8)
            s.push_back(char((v >> shift) & 0xff));
    };
    std::string png("\x89PNG\r\n\x1a\n", 8);
    // The length counts the chunk's data only: 4 bytes of width, 4 of height and 5 single-byte
    // fields. The type and the checksum are left out.
    be32(png, 13);
    std::string chunk = "IHDR";
    be32(chunk, width);
    be32(chunk, height);
    chunk += std::string{char(depth), char(colour), 0, 0, 0};
    png += chunk;
    // The checksum covers the chunk's type and data but not its length, which is why those parts
    // are gathered in their own string first.
    uint32_t crc = uint32_t(crc32(0L, reinterpret_cast<const Bytef*>(chunk.data()), uInt(chunk.size())));
    // Flipping one bit is enough to guarantee a mismatch while every other byte stays valid.
    be32(png, breakCrc ? crc ^ 1u : crc);
    // The explicit length is needed because the text starts with zero bytes, where a plain C
    // string would end. No image data comes before the end chunk, so only the header can be read
    // from this file.
    return png + std::string("\0\0\0\0IEND\xae\x42\x60\x82", 12);
}

class LocalAdNetworkTest : public AdvertisementTest
{
protected:
    void SetUp() override
    {
        AdvertisementTest::SetUp();
        // The process id keeps test processes running side by side out of each other's folder.
        folder = std::filesystem::temp_directory_path() / ("zavel-ads-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
    }
    void TearDown() override
    {
        // The creative's path is replaced before the folder it points into goes, and the base
        // tear-down with its leak checks comes last.
        AdKit::SetLocalAdCreative(std::string());
        std::filesystem::remove_all(folder);
        AdvertisementTest::TearDown();
    }
    // Binary mode keeps the \r\n bytes of the signature intact. The temporary stream closes at the
    // end of its statement, so the file is complete when the path is returned; writing the same
    // name again replaces it.
    std::string Write(const char* name, const std::string& bytes)
    {
        const std::string path = (folder / name).string();
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    std::filesystem::path folder;
};
} // namespace

TEST_F(LocalAdNetworkTest, ACreativeIsServedToTheBannerAndTheInterstitialWhichThenShow)
{
    AdKit::SetLocalAdCreative(Write("creative.png", PngHeader(320, 50)));
    AdKit::HostView host;
    host.bounds = {320, 480};
    ZavelADBanner* banner = CreateAdBanner(host, 1, 0, 1.0f);
    ZavelInterstitialAd* ad = CreateInterstitialAd(reinterpret_cast<void*>(0x1), true);

    // One run answers both waiting views, the banner and the interstitial, from the same file.
    AdKit::RunLocalAdNetwork(0.0);
    EXPECT_EQ(RaisedFlags(), (std::vector<int>{kShellEventBannerLoaded, kShellEventInterstitialLoaded}));
    ASSERT_NE(AdKit::GetServedAdCreative(), nullptr);
    EXPECT_EQ(AdKit::GetServedAdCreative()->width, 320);
    ClearFlags();
    AdKit::RunLocalAdNetwork(1.0);
    EXPECT_TRUE(RaisedFlags().empty()) << "each view is answered once";

    banner->ShowBanner(true);
    EXPECT_EQ(banner->GetView().center.y, 455);
    ad->Show();
    EXPECT_TRUE(ad->GetInterstitial()->IsPresented());
    ReleaseInterstitialAd(ad);
    ReleaseAdBanner(banner);
}

TEST_F(LocalAdNetworkTest, ABadCreativeFailsTheViewsAndNewRequestsWaitBeforeTheNextAnswer)
{
    const std::string path = Write("creative.png", "GIF89a not a png");
    AdKit::SetLocalAdCreative(path);
    AdKit::HostView host;
    host.bounds = {320, 480};
    ZavelADBanner* banner = CreateAdBanner(host, 1, 0, 1.0f);
    ZavelInterstitialAd* ad = CreateInterstitialAd(reinterpret_cast<void*>(0x1), true);

    AdKit::RunLocalAdNetwork(0.0);
    const std::string why = "The advertisement creative " + path + " is not a PNG image.";
    // Both views get the same reason, with the path in it, and the banner is answered before the
    // interstitial.
    EXPECT_EQ(g_Printed, (std::vector<std::string>{"ADBannerView error: " + why + "\n", "ADInterstitialAd error: " + why + "\n"}));
    EXPECT_TRUE(IsDeferredShellEventRaised(kShellEventBannerFailedToLoad));
    EXPECT_FALSE(banner->IsAdVisible());
    // The interstitial reloaded at once; its new request is not refused every frame.
    ASSERT_NE(ad->GetInterstitial(), nullptr);
    // The next answer comes somewhere after 29.0 and no later than 30.5, counted from the refusal
    // at 0.0.
    for (double now : {0.1, 1.0, 29.0})
        AdKit::RunLocalAdNetwork(now);
    EXPECT_EQ(g_Printed.size(), 2u);
    AdKit::RunLocalAdNetwork(30.5);
    // One line more, not two: the interstitial asked again after its failure, while the banner did
    // not.
    EXPECT_EQ(g_Printed.size(), 3u);
    ReleaseInterstitialAd(ad);
    ReleaseAdBanner(banner);
}

TEST_F(LocalAdNetworkTest, CreativesAreCheckedFromTheirHeader)
{
    // The cut row keeps 20 bytes: 8 of signature, 4 of length, 4 of type and 4 of width, so the
    // header chunk is incomplete. The size rows carry a correct checksum and therefore reach the
    // size check; sides of 1 and 4096 are the accepted limits.
    struct Case
    {
        std::string bytes;
        const char* says; // empty: served
    } cases[] = {
        {PngHeader(1, 1), ""},
        {PngHeader(4096, 4096, 16, 2), ""},
        {PngHeader(320, 50).substr(0, 20), "is not a PNG image"},
        {"\x89PNX\r\n\x1a\n" + PngHeader(320, 50).substr(8), "is not a PNG image"},
        {PngHeader(320, 50, 8, 6, true), "damaged PNG header"},
        {PngHeader(320, 50, 8, 5), "damaged PNG header"},
        {PngHeader(320, 50, 7, 6), "damaged PNG header"},
        {PngHeader(0, 50), "1 to 4096 a side"},
        {PngHeader(100000, 50), "1 to 4096 a side"},
    };
    for (const Case& c : cases)
    {
        AdKit::AdCreative creative;
        std::string error;
        const bool ok = AdKit::ReadAdCreative(Write("c.png", c.bytes), creative, error);
        EXPECT_EQ(ok, c.says[0] == '\0') << error;
        if (!ok)
        {
            EXPECT_NE(error.find(c.says), std::string::npos) << error;
        }
    }
    std::string error;
    AdKit::AdCreative none;
    // A file that does not exist gets a message of its own, distinct from those for malformed
    // content.
    EXPECT_FALSE(AdKit::ReadAdCreative((folder / "missing.png").string(), none, error));
    EXPECT_NE(error.find("cannot be read"), std::string::npos);
}
