// The advertisements on the shell's screen: a served creative drawn for a shown banner and for a
// presented interstitial, and touches on them reaching the ad instead of the game.
#include <gtest/gtest.h>

#include <GLES3/gl3.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Classes/Tests/AppShellFixture.h"
#include "Classes/Zavel/AdOverlay.h"
#include "Classes/Zavel/AdvertisementViews.h"
#include "Classes/Zavel/DisplayManager.h"
#include "Classes/Zavel/GlesHelper.h"
#include "Classes/ZavelAppController.h"
#include "Platform/UIKit/UIViews.h"
#include "Runtime/Core/Threads/MainThreadMessages.h"
#include "Runtime/GfxDevice/ExternalSurfaces.h"
#include "Runtime/GfxDevice/GLES/GLDispatch.h"
#include "Runtime/Player/EngineEntryPoints.h"
#include "Runtime/Player/PlayerLoop.h"
#include "Runtime/Textures/ImageDecoders.h"

namespace
{
const uint8_t kCreative[4] = {200, 40, 90, 255};

class AdOverlayTest : public AppShellTest
{
protected:
    void SetUp() override
    {
        AppShellTest::SetUp();
        SetAdEnginePauseFuncForTests([](int paused) { GetFakeEngine().paused = paused != 0; });
        for (int e = 0; e < kShellEventCount; ++e)
            ClearDeferredShellEvent(e);
        folder = std::filesystem::temp_directory_path() / ("zavel-ad-overlay-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        // An 8 x 4 creative in one colour.
        std::vector<uint8_t> pixels;
        for (int i = 0; i < 8 * 4; ++i)
            pixels.insert(pixels.end(), kCreative, kCreative + 4);
        Images::ImageRef image;
        image.format = 4;
        image.width = 8;
        image.height = 4;
        image.rowBytes = 32;
        image.pixels = pixels.data();
        ASSERT_TRUE(WriteImageToPNGFile(image, (folder / "creative.png").string()));
        AdKit::SetLocalAdCreative((folder / "creative.png").string());
    }
    void TearDown() override
    {
        ResetAdOverlayForTests();
        ExecuteMainThreadMessages();
        AdKit::SetLocalAdCreative(std::string());
        SetAdEnginePauseFuncForTests(nullptr);
        for (int e = 0; e < kShellEventCount; ++e)
            ClearDeferredShellEvent(e);
        std::filesystem::remove_all(folder);
        AppShellTest::TearDown();
    }
    // The screen's pixel at (x, y), top row first, as RGBA.
    std::vector<uint8_t> Read(int x, int y)
    {
        const auto* surface = static_cast<const ZavelDisplaySurfaceGLES*>(DisplayManager::Instance().mainDisplay()->surface());
        uint8_t p[4] = {};
        BindGlesFramebuffer(1, surface->systemFramebuffer);
        GetCurrentGLDispatch()->gl.ReadPixels(x, int(surface->drawableHeight) - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
        return {p[0], p[1], p[2], p[3]};
    }
    std::vector<uint8_t> Creative() const { return {kCreative[0], kCreative[1], kCreative[2], kCreative[3]}; }
    // A tap at screen pixel (x, y) of the 48 x 64 pixel screen.
    static bool Tap(int x, int y)
    {
        const double u = (x + 0.5) / 48.0, v = (y + 0.5) / 64.0;
        const bool began = CatchAdOverlayTouch(UITouch::kBegan, u, v);
        const bool ended = CatchAdOverlayTouch(UITouch::kEnded, u, v);
        return began && ended;
    }

    std::filesystem::path folder;
};
} // namespace

TEST_F(AdOverlayTest, AnInterstitialCoversTheScreenUntilItsCloseControlIsTouched)
{
    APP_SHELL_REQUIRE_GRAPHICS();
    StartToRunning();
    ZavelInterstitialAd* ad = CreateInterstitialAd(app->GetRootViewController(), true);
    AdKit::RunLocalAdNetwork(0.0);
    AdKit::Interstitial* shown = ad->GetInterstitial();
    ASSERT_NE(shown, nullptr);
    ASSERT_TRUE(shown->IsLoaded());
    app->Repaint();
    EXPECT_FALSE(IsAdOverlayCovering()) << "loaded is not shown";

    ad->Show();
    const int framesBefore = engine.frames;
    app->Repaint();
    EXPECT_TRUE(IsAdOverlayCovering());
    EXPECT_TRUE(engine.paused) << "the root view is covered";
    EXPECT_EQ(engine.frames, framesBefore) << "the paused game draws nothing under the ad";
    // The creative fits the portrait screen across (48 x 24 pixels, rows 20 to 43), black around it.
    EXPECT_EQ(Read(24, 32), Creative());
    EXPECT_EQ(Read(2, 21), Creative());
    EXPECT_EQ(Read(24, 5), (std::vector<uint8_t>{0, 0, 0, 255}));
    EXPECT_EQ(Read(24, 60), (std::vector<uint8_t>{0, 0, 0, 255}));
    const AdRect close = GetAdCloseControl(48, 64);
    const std::vector<uint8_t> corner = Read(close.x, close.y);
    EXPECT_NE(corner, (std::vector<uint8_t>{0, 0, 0, 255})) << "the close control is drawn";
    EXPECT_NE(corner, Creative());

    // A touch on the ad runs its action and the ad stays; the game never sees either touch.
    EXPECT_TRUE(Tap(24, 32));
    EXPECT_TRUE(IsDeferredShellEventRaised(kShellEventInterstitialActionBegan));
    EXPECT_TRUE(IsAdOverlayCovering());
    // A press that begins on the close control and slides off closes nothing.
    EXPECT_TRUE(CatchAdOverlayTouch(UITouch::kBegan, (close.x + 1) / 48.0, (close.y + 1) / 64.0));
    EXPECT_TRUE(CatchAdOverlayTouch(UITouch::kEnded, 0.5, 0.5));
    EXPECT_TRUE(IsAdOverlayCovering());

    EXPECT_TRUE(Tap(close.x + close.width / 2, close.y + close.height / 2));
    EXPECT_FALSE(IsAdOverlayCovering());
    EXPECT_FALSE(shown->IsPresented());
    EXPECT_FALSE(engine.paused) << "the root view came back";
    EXPECT_FALSE(ad->IsListeningToViewEvents());
    ExecuteMainThreadMessages(); // the finished action reloads
    ASSERT_NE(ad->GetInterstitial(), nullptr);
    EXPECT_FALSE(ad->GetInterstitial()->IsLoaded()) << "a new ad, waiting for the network";
    app->Repaint();
    EXPECT_EQ(engine.frames, framesBefore + 1) << "the game draws again";
    EXPECT_FALSE(Tap(24, 32)) << "with nothing on screen touches are the game's";
    ReleaseInterstitialAd(ad);
}

TEST_F(AdOverlayTest, AShownBannerIsDrawnOverTheGameAndATouchOnItRunsItsAction)
{
    APP_SHELL_REQUIRE_GRAPHICS();
    StartToRunning();
    AdKit::HostView host;
    host.bounds = {240, 320}; // points; the 48 x 64 pixel screen shows it at a fifth
    ZavelADBanner* banner = CreateAdBanner(host, 1, AdKit::kAdTypeBanner, 1.0f);
    AdKit::RunLocalAdNetwork(0.0);
    ASSERT_TRUE(banner->GetView().IsLoaded());
    app->Repaint();
    EXPECT_NE(Read(24, 60), Creative()) << "loaded but not shown: it waits below the screen";
    EXPECT_FALSE(Tap(24, 60));

    // Shown at the bottom: 240 x 50 points, pixel rows 54 to 63.
    banner->ShowBanner(true);
    app->Repaint();
    EXPECT_EQ(Read(24, 60), Creative());
    EXPECT_EQ(Read(2, 55), Creative());
    EXPECT_NE(Read(24, 40), Creative()) << "the game above it";
    EXPECT_FALSE(Tap(24, 40)) << "a touch above the banner is the game's";
    EXPECT_FALSE(engine.paused);

    // A touch on it runs the action: the ad takes the whole screen and the game pauses.
    EXPECT_TRUE(Tap(24, 60));
    EXPECT_EQ(GetCoveringBanner(), &banner->GetView());
    EXPECT_TRUE(engine.paused);
    app->Repaint();
    EXPECT_EQ(Read(24, 32), Creative());
    const AdRect close = GetAdCloseControl(48, 64);
    EXPECT_TRUE(Tap(close.x + close.width / 2, close.y + close.height / 2));
    EXPECT_EQ(GetCoveringBanner(), nullptr);
    EXPECT_FALSE(engine.paused);
    EXPECT_TRUE(IsDeferredShellEventRaised(kShellEventBannerActionFinished));

    // A failed reload takes the banner off the screen.
    AdKit::DeliverBannerFailed(banner->GetView(), "no fill");
    app->Repaint();
    EXPECT_NE(Read(24, 60), Creative());
    ReleaseAdBanner(banner);
}
