// The engine raises the advertisement events by finding each static method by name in its
// class and calling it without arguments: each reaches its own handler, and none is no error.
#include <gtest/gtest.h>

#include <string>

#include "Managed/ZavelEngine/iOS/Advertising.h"
#include "Managed/ZavelEngine/Tests/CoreTestSupport.h"
#include "Platform/Vantix/VantixApi.h"

namespace
{
using namespace ZavelEngine::iOS;

class AdvertisingTest : public CoreApiFixture
{
protected:
    void TearDown() override
    {
        for (auto* slot : {&ADBannerView::onBannerWasClicked, &ADBannerView::onBannerWasLoaded, &ADBannerView::onBannerFailedToLoad,
                           &ADInterstitialAd::onInterstitialWasLoaded, &ADInterstitialAd::onInterstitialWasViewed})
            slot() = nullptr;
        CoreApiFixture::TearDown();
    }
};

std::string s_Heard;

TEST_F(AdvertisingTest, EachEventMethodFoundByNameRaisesItsOwnHandler)
{
    struct Case { Vantix::RtClass* klass; const char* method; Vantix::DelegateRef<void()>& (*slot)(); };
    const Case cases[] = {
        {Vantix::ClassOf<ADBannerView>(), "FireBannerWasClicked", &ADBannerView::onBannerWasClicked},
        {Vantix::ClassOf<ADBannerView>(), "FireBannerWasLoaded", &ADBannerView::onBannerWasLoaded},
        {Vantix::ClassOf<ADBannerView>(), "FireBannerFailedToLoad", &ADBannerView::onBannerFailedToLoad},
        {Vantix::ClassOf<ADInterstitialAd>(), "FireInterstitialWasLoaded", &ADInterstitialAd::onInterstitialWasLoaded},
        {Vantix::ClassOf<ADInterstitialAd>(), "FireInterstitialWasViewed", &ADInterstitialAd::onInterstitialWasViewed},
    };
    auto fire = [](const Case& c) {
        Vantix::RtMethod* method = rt_class_get_method_from_name(c.klass, c.method, 0);
        ASSERT_NE(method, nullptr) << c.method;
        RtObject* exception = nullptr;
        rt_api_runtime_invoke(method, nullptr, nullptr, &exception);
        EXPECT_EQ(exception, nullptr) << c.method;
    };
    s_Heard.clear();
    for (const Case& c : cases)
        fire(c); // no handlers yet
    EXPECT_EQ(s_Heard, "");
    for (const Case& c : cases)
    {
        const char* name = c.method;
        c.slot() = System::Delegate<void()>::From([name] { s_Heard += std::string(name) + ";"; });
    }
    for (const Case& c : cases)
        fire(c);
    EXPECT_EQ(s_Heard, "FireBannerWasClicked;FireBannerWasLoaded;FireBannerFailedToLoad;FireInterstitialWasLoaded;FireInterstitialWasViewed;");
}
} // namespace
