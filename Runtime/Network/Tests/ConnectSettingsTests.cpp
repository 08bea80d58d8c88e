// The analytics settings manager read from hand-written stream bytes (the leading flags kept as
// read, the analytics flags and URLs), its reset, and the getters with and without the object.
#include <gtest/gtest.h>

#include <vector>

#include "Platform/Vantix/VantixInternalCalls.h"
#include "Runtime/Network/Cloud/ConnectSettings.h"
#include "Runtime/Network/Tests/NetworkTestClasses.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/GameManager.h"
#include "Runtime/Objects/ObjectModule.h"
#include "TestSupport/Serialization/ObjectBytes.h"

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
        if (settings != nullptr)
            Object::DestroyAndFree(settings);
    }
    ZavelConnectSettings* Make()
    {
        settings = static_cast<ZavelConnectSettings*>(
            ClassRegistry::CreateObject(ZavelConnectSettings::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
        settings->SetDefaultValues();
        return settings;
    }
    ZavelConnectSettings* settings = nullptr;
};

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
} // namespace
