// The analytics settings manager read from hand-written stream bytes (the leading flags kept as
// read, the analytics flags and URLs), its reset, and the getters with and without the object.
#include <gtest/gtest.h>

#include <vector>

#include "Platform/Services/AdvertisingIdentifier.h"
#include "Platform/Vantix/VantixInternalCalls.h"
#include "Runtime/Network/Cloud/ConnectSettings.h"
#include "Runtime/Network/Tests/NetworkTestClasses.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/GameManager.h"
#include "Runtime/Objects/ObjectModule.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Serialization/CacheReader.h"
#include "Runtime/Serialization/SafeReadTransfer.h"
#include "Runtime/Serialization/StreamWriteTransfer.h"
#include "Runtime/Serialization/TypeTree.h"
#include "Runtime/Serialization/TypeTreeTransfer.h"
#include "TestSupport/Serialization/ObjectBytes.h"
#include "TestSupport/Serialization/OldLayoutRead.h"

namespace
{
class ConnectSettingsTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        static bool built = false;
        if (built)
            return;
        built = true;
        EnsureNetworkTestClasses();
        RegisterConnectSettingsInternalCalls();
    }
    void TearDown() override
    {
        GetManagerRegistry().Set(kConnectSettingsSlot, nullptr);
        GetManagerRegistry().Set(kAdsSettingsSlot, nullptr);
        ResetAdvertisingAnswerForTests();
        for (ZavelConnectSettings* s : made)
            Object::DestroyAndFree(s);
    }
    ZavelConnectSettings* Make()
    {
        auto* s = static_cast<ZavelConnectSettings*>(
            ClassRegistry::CreateObject(ZavelConnectSettings::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
        s->SetDefaultValues();
        made.push_back(s);
        return s;
    }
    template<class R> static R Call(const char* name)
    {
        auto fn = reinterpret_cast<R (*)()>(const_cast<void*>(Vantix::LookupInternalCall(name)));
        EXPECT_NE(fn, nullptr) << name;
        return fn != nullptr ? fn() : R();
    }
    static std::string CallString(const char* name) { return Scripting::StringToUTF8(Call<ScriptingStringPtr>(name)); }
    std::vector<ZavelConnectSettings*> made;
};

// A managers file written by an older layout: only the leading flags, no analytics child.
struct SettingsWithoutAnalytics
{
    ConnectLeadingFlags leading;
    static const char* GetTypeString() { return "ZavelConnectSettings"; }
    template<class T> void Transfer(T& t) { t.Transfer(leading, "m_LeadingFlags"); }
};
// The analytics child alone, with nothing before it.
struct SettingsAnalyticsOnly
{
    ZavelAnalyticsSettings analytics;
    static const char* GetTypeString() { return "ZavelConnectSettings"; }
    template<class T> void Transfer(T& t) { t.Transfer(analytics, "ZavelAnalyticsSettings"); }
};

template<class Stored> void ConvertingRead(Stored& stored, ZavelConnectSettings& into)
{
    ReadThroughOldLayout(stored, into);
}

// The stored form: 2 leading flags + 2 padding; enabled, start-up, test mode + 1 padding; then
// each string as int32 length, bytes, padding to 4.
const std::vector<uint8_t> kStored = {
    1, 0, 0, 0,              // leading flags, kept as read
    1, 0, 1, 0,              // enabled, not on start-up, test mode
    5, 0, 0, 0, 'e', 'v', 'e', 'n', 't', 0, 0, 0, // "event"
    0, 0, 0, 0,              // ""
};

TEST_F(ConnectSettingsTest, StoredBytesReadIntoTheFieldsAndWriteBackUnchanged)
{
    ZavelConnectSettings* s = Make();
    EXPECT_FALSE(s->m_Analytics.m_Enabled);
    EXPECT_TRUE(s->m_Analytics.m_InitializeOnStartup);
    ReadObjectBytes(*s, kStored, false);
    EXPECT_TRUE(s->m_Leading.first);
    EXPECT_TRUE(s->m_Analytics.m_Enabled);
    EXPECT_FALSE(s->m_Analytics.m_InitializeOnStartup);
    EXPECT_TRUE(s->m_Analytics.m_TestMode);
    EXPECT_EQ(s->m_Analytics.m_TestEventUrl, "event");
    EXPECT_EQ(s->m_Analytics.m_TestConfigUrl, "");
    EXPECT_EQ(WriteObjectBytes(*s), kStored);

    s->SetDefaultValues();
    EXPECT_FALSE(s->m_Analytics.m_Enabled);
    EXPECT_FALSE(s->m_Analytics.m_TestMode);
    EXPECT_EQ(s->m_Analytics.m_TestEventUrl, "event") << "the reset keeps the URLs";
}

TEST_F(ConnectSettingsTest, GettersAnswerTheDefaultsWithoutTheSettingsObject)
{
    auto enabled = reinterpret_cast<int32_t (*)()>(const_cast<void*>(Vantix::LookupInternalCall("ZavelEngine.Connect.ZavelAnalyticsSettings::get_enabled")));
    auto testMode = reinterpret_cast<int32_t (*)()>(const_cast<void*>(Vantix::LookupInternalCall("ZavelEngine.Connect.ZavelAnalyticsSettings::get_testMode")));
    ASSERT_NE(enabled, nullptr);
    ASSERT_NE(testMode, nullptr);
    EXPECT_EQ(enabled(), 0);
    EXPECT_EQ(testMode(), 0);
    ZavelConnectSettings* s = Make();
    ReadObjectBytes(*s, kStored, false);
    GetManagerRegistry().Set(kConnectSettingsSlot, s);
    EXPECT_EQ(enabled(), 1);
    EXPECT_EQ(testMode(), 1);
}

TEST_F(ConnectSettingsTest, ConvertingReadFindsTheAnalyticsChildByNameAndKeepsDefaultsForAbsentFields)
{
    SettingsWithoutAnalytics old;
    old.leading.second = true;
    ZavelConnectSettings* a = Make();
    ConvertingRead(old, *a);
    EXPECT_TRUE(a->m_Leading.second);
    EXPECT_FALSE(a->m_Analytics.m_Enabled);
    EXPECT_TRUE(a->m_Analytics.m_InitializeOnStartup);
    EXPECT_FALSE(a->m_Analytics.m_TestMode);
    EXPECT_EQ(a->m_Analytics.m_TestEventUrl, "");

    SettingsAnalyticsOnly only;
    only.analytics.m_Enabled = true;
    only.analytics.m_TestConfigUrl = "https://config.test/";
    ZavelConnectSettings* b = Make();
    ConvertingRead(only, *b);
    EXPECT_FALSE(b->m_Leading.first);
    EXPECT_TRUE(b->m_Analytics.m_Enabled);
    EXPECT_EQ(b->m_Analytics.m_TestConfigUrl, "https://config.test/");
    EXPECT_EQ(b->m_Analytics.owner, b);
}

// The advertising settings manager is asked for its first stored byte, its enabled flag. Any
// manager whose stream starts with a flag stands in for it here: the connect settings' leading
// flag is its first byte.
TEST_F(ConnectSettingsTest, AdsGettersAskThePlatformOnlyWhenTheAdsSettingsAreThereAndEnabled)
{
    SetAdvertisingAnswerForTests("6f9619ff-8b86-d011-b42d-00c04fc964ff", true);
    struct Case { bool present; bool enabled; const char* id; int tracking; };
    const Case cases[] = {
        {false, false, "", 0},
        {true, false, "", 0},
        {true, true, "6f9619ff-8b86-d011-b42d-00c04fc964ff", 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.present << c.enabled);
        ZavelConnectSettings* ads = nullptr;
        if (c.present)
        {
            ads = Make();
            ads->m_Leading.first = c.enabled;
        }
        GetManagerRegistry().Set(kAdsSettingsSlot, ads);
        const int queries = GetAdvertisingIdentifierQueryCount();
        EXPECT_EQ(CallString("ZavelEngine.Analytics.ZavelAnalyticsManager::get_zavelAdsId"), c.id);
        EXPECT_EQ(GetAdvertisingIdentifierQueryCount() - queries, c.enabled ? 1 : 0);
        EXPECT_EQ(Call<int32_t>("ZavelEngine.Analytics.ZavelAnalyticsManager::get_zavelAdsTrackingEnabled"), c.tracking);
    }
}

TEST_F(ConnectSettingsTest, DeviceIdentifierIsAUuidAndTheSameOnEveryCall)
{
    const std::string first = CallString("ZavelEngine.Analytics.ZavelAnalyticsManager::get_deviceUniqueIdentifier");
    EXPECT_EQ(first.size(), 36u);
    EXPECT_EQ(first, CallString("ZavelEngine.Analytics.ZavelAnalyticsManager::get_deviceUniqueIdentifier"));
    EXPECT_EQ(first, CallString("ZavelEngine.Analytics.ZavelAnalyticsManager::get_deviceUniqueIdentifier"));
}
} // namespace
