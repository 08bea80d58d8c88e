// The marketing adapters over the stand-in packages: mapped tracker events with empty values
// left out, the tracker configured with the user id, the device token registered once, purchases
// reaching the tracker while the social SDK is not ready, and the offer wall only where its
// platform object exists.
#include <string>

#include "Game/Common/Singleton.h"
#include "Game/GameRegistration.h"
#include "Game/Services/MarketingServices.h"
#include "Managed/ZavelEngine/Tests/CoreTestSupport.h"
#include "Platform/Services/MarketingSdks.h"
#include "Runtime/EngineServices/Platform/Notifications.h"

using namespace Game;
using Vantix::Ref;
using Vantix::Str;

namespace
{
Vantix::StringRef g_Token;
Vantix::StringRef Token() { return g_Token; }

Ref<MarketingSettings> Settings()
{
    Ref<MarketingSettings> s = Vantix::New<MarketingSettings>();
    s->trackerDevKey = Str("dev-key");
    s->offerWallApp = Vantix::New<PlatformIds>();
    s->offerWallApp->first = Str("wall-app");
    s->offerWallApp->second = Str("other-platform");
    s->offerWallExtra = Vantix::New<PlatformIds>();
    s->offerWallExtra->first = Str("wall-place");
    s->debug = true;
    return s; // the placement and tracker sub-records are missing, as after loading old data
}

Ref<PurchasedProduct> Product()
{
    Ref<PurchasedProduct> p = Vantix::New<PurchasedProduct>();
    p->productId = Str("coins");
    p->localizedPrice = Str("1.99");
    p->isoCurrencyCode = Str("EUR");
    p->transactionId = Str("t1");
    return p;
}

class MarketingTest : public CoreApiFixture
{
protected:
    void SetUp() override
    {
        RegisterGameClasses();
        CoreApiFixture::SetUp();
        ResetAllSingletons();
        ResetMarketingSdksForTests();
        g_Token = nullptr;
        m_PushToken = AttributionCallbacks::s_DeviceToken;
        AttributionCallbacks::s_DeviceToken = &Token;
    }
    void TearDown() override
    {
        AttributionCallbacks::s_DeviceToken = m_PushToken;
        SetRemoteNotificationDeviceToken(nullptr);
        g_Token = nullptr;
        ResetMarketingSdksForTests();
        ResetAllSingletons();
        CoreApiFixture::TearDown();
    }
    Vantix::StringRef (*m_PushToken)() = nullptr;
};
} // namespace

// Without a test's source the component asks the push service, whose token arrives as bytes.
TEST_F(MarketingTest, ThePushServicesTokenReachesTheTrackerAsHexText)
{
    AttributionCallbacks::s_DeviceToken = m_PushToken;
    Ref<AttributionService> tracker = Vantix::New<AttributionService>(Settings());
    ASSERT_NE(tracker.Get(), nullptr);
    Frame();
    const std::string token("\xab\x01\x00\x7f", 4);
    SetRemoteNotificationDeviceToken(&token);
    Frame();
    Frame();
    int registered = 0;
    for (const std::string& call : MarketingSdkRecord().tracker)
        registered += call.rfind("uninstall", 0) == 0;
    EXPECT_EQ(registered, 1);
    EXPECT_EQ(MarketingSdkRecord().tracker.back(), "uninstall ab01007f");
}

TEST_F(MarketingTest, TrackerGetsMappedEventsAndTheTokenOnce)
{
    Ref<AttributionService> tracker = Vantix::New<AttributionService>(Settings());
    EXPECT_EQ(MarketingSdkRecord().tracker, (std::vector<std::string>{"devKey dev-key", "appId ", "debug 1", "user ", "callback AttributionCallbacks", "launch"}));

    auto params = Vantix::New<System::Collections::Generic::Dictionary<Vantix::StringRef, Vantix::StringRef>>();
    params->Set(Str("step"), Str("3"));
    params->Set(Str("seconds"), Str(""));    // empty: left out
    params->Set(Str("unknown"), Str("9"));   // not in the event's map: dropped
    tracker->TrackEvent(Str("tutorial_complete"), params);
    tracker->TrackEvent(Str("not_mapped"), params);
    tracker->TrackLevel(12);
    ASSERT_EQ(MarketingSdkRecord().trackerEvents.size(), 2u);
    EXPECT_EQ(MarketingSdkRecord().trackerEvents[0].first, "af_tutorial_completion");
    EXPECT_EQ(MarketingSdkRecord().trackerEvents[0].second, (std::map<std::string, std::string>{{"af_content_id", "3"}}));
    EXPECT_EQ(MarketingSdkRecord().trackerEvents[1].second, (std::map<std::string, std::string>{{"level", "12"}}));

    Frame();
    g_Token = Str("abcd");
    Frame();
    Frame();
    int registered = 0;
    for (const std::string& call : MarketingSdkRecord().tracker)
        registered += call == "uninstall abcd";
    EXPECT_EQ(registered, 1);
}

TEST_F(MarketingTest, PurchasesAndTheOfferWall)
{
    SocialSdk::HoldInitializationForTests(true);
    Ref<SocialService> social = Vantix::New<SocialService>();
    Ref<AttributionService> tracker = Vantix::New<AttributionService>(Settings());
    social->TrackPurchase(Product()); // not initialised yet: dropped here
    tracker->TrackPurchase(Product());
    EXPECT_EQ(MarketingSdkRecord().social, (std::vector<std::string>{"init"}));
    EXPECT_EQ(MarketingSdkRecord().trackerPurchases, (std::vector<std::string>{"coins 1.99 EUR t1"}));
    SocialSdk::ReleaseInitializationForTests();
    social->TrackPurchase(Product());
    EXPECT_EQ(MarketingSdkRecord().social, (std::vector<std::string>{"init", "activate", "purchase 1.99 EUR"}));

    Ref<OfferWallService> none = Vantix::New<OfferWallService>(Settings(), 5);
    none->Initialize(Settings());
    EXPECT_EQ(none->GetNetworkValue(), 0);
    EXPECT_TRUE(MarketingSdkRecord().offerWall.empty());
    OfferWallNetwork::SetPlatformObjectForTests(true, 42);
    Ref<OfferWallService> wall = Vantix::New<OfferWallService>(Settings(), 5);
    wall->Initialize(Settings());
    EXPECT_EQ(wall->GetNetworkValue(), 42);
    EXPECT_EQ(MarketingSdkRecord().offerWall, (std::vector<std::string>{"debug 1", "connect wall-app  wall-place", "user ", "value"}));
}
