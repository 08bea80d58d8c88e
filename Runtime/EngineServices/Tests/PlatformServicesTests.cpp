#include <gtest/gtest.h>

#include <cstring>

#include "Platform/Services/AdvertisingIdentifier.h"
#include "Platform/UIKit/ApplicationState.h"
#include "Platform/UIKit/Keyboard.h"
#include "Runtime/Core/Options/CommandLine.h"
#include "Runtime/EngineServices/Platform/PlatformHelpers.h"
#include "Runtime/EngineServices/Platform/PlatformServices.h"

namespace
{
class PlatformServicesTest : public testing::Test
{
protected:
    void SetUp() override { ResetPlatformServicesForTests(); }
    void TearDown() override
    {
        ResetPlatformServicesForTests();
        ResetApplicationStateForTests();
        ResetAdvertisingAnswerForTests();
        ResetCommandLine();
    }
};
}

TEST_F(PlatformServicesTest, SystemInformationAndDigest)
{
    static const char* const args[] = {"player", "-device", "phone-small"};
    SetCommandLine(3, args);
    EXPECT_EQ(GetOperatingSystemString(), "iOS 9.3.5");
    EXPECT_EQ(GetProcessorFrequency(), 0);
    EXPECT_FALSE(GetProcessorTypeString().empty());

    // RFC 1321 test vectors.
    const struct
    {
        const char* text;
        const char* hex;
    } cases[] = {{"", "d41d8cd98f00b204e9800998ecf8427e"}, {"abc", "900150983cd24fb0d6963f7d28e17f72"}};
    for (const auto& c : cases)
    {
        uint8_t digest[16];
        ASSERT_TRUE(ComputeMD5(c.text, strlen(c.text), digest));
        char hex[33];
        for (int i = 0; i < 16; ++i)
            snprintf(hex + 2 * i, 3, "%02x", digest[i]);
        EXPECT_STREQ(hex, c.hex) << c.text;
    }

    AdvertisingInfo info;
    ASSERT_TRUE(FillAdvertisingInfo(info));
    EXPECT_EQ(info.identifier, "");
    EXPECT_FALSE(info.trackingEnabled);
    SetAdvertisingAnswerForTests("11111111-2222-3333-4444-555555555555", true);
    FillAdvertisingInfo(info);
    EXPECT_EQ(info.identifier, "11111111-2222-3333-4444-555555555555");
    EXPECT_TRUE(info.trackingEnabled);
}

TEST_F(PlatformServicesTest, KeyboardOpensAtTheNextRepaintAndHidesForASceneChange)
{
    TouchKeyboardRequest request;
    OpenTouchKeyboard(request, "Cab", 4, true, false, false, false, "Name");
    EXPECT_EQ(request.placeholder, "Name");
    EXPECT_EQ(KeyboardGetConfiguration().keyboardType, 4);
    EXPECT_TRUE(IsTouchKeyboardActive()); // requested: active before it shows
    EXPECT_TRUE(ShowDeferredTouchKeyboard());
    EXPECT_FALSE(ShowDeferredTouchKeyboard());
    EXPECT_TRUE(IsTouchKeyboardActive());
    TypeKeyboardText("by");
    EXPECT_EQ(GetTouchKeyboardText(), "Cabby");
    SubmitKeyboard();
    EXPECT_TRUE(IsTouchKeyboardDone());
    EXPECT_FALSE(WasTouchKeyboardCanceled());

    SetTouchKeyboardActive(true); // at once, no repaint needed
    EXPECT_TRUE(IsTouchKeyboardActive());
    CancelKeyboard();
    EXPECT_TRUE(WasTouchKeyboardCanceled());

    OpenTouchKeyboard(request, "", 0, false, false, false, false, "");
    HideTouchKeyboard(); // a scene change before the repaint: it never shows
    EXPECT_FALSE(ShowDeferredTouchKeyboard());
    EXPECT_FALSE(IsTouchKeyboardActive());
    DestroyTouchKeyboard(request);
    EXPECT_TRUE(request.text.empty());
}

TEST_F(PlatformServicesTest, FontsHeadersAndUrls)
{
    SystemFontRecord bold = FindSystemFont("DejaVu Sans", true, false);
    EXPECT_EQ(bold.familyName.rfind("DejaVu Sans", 0), 0u);
    EXPECT_TRUE(bold.bold);
    EXPECT_FALSE(bold.italic);
    EXPECT_NE(bold.path.find(".ttf"), std::string::npos);
    SystemFontRecord missing = FindSystemFont("No Such Family Zavel", false, false);
    EXPECT_TRUE(missing.path.empty());
    EXPECT_TRUE(missing.familyName.empty());
    EXPECT_FALSE(missing.bold || missing.italic);

    HeaderDictionary* headers = NewHeaderDictionary(2);
    SetHeaderDictionaryEntry(headers, "Content-Type", "text/plain");
    SetHeaderDictionaryEntry(headers, "X-Zavel-Version", "5.3.4f1");
    SetHeaderDictionaryEntry(headers, "Content-Type", "application/json");
    EXPECT_EQ(*headers, (HeaderDictionary{{"Content-Type", "application/json"}, {"X-Zavel-Version", "5.3.4f1"}}));
    DeleteHeaderDictionary(headers);

    EXPECT_FALSE(OpenURLInSystem(""));
    EXPECT_TRUE(OpenURLInSystem("https://example.com/store"));
    EXPECT_EQ(GetOpenedURLs(), (std::vector<std::string>{"https://example.com/store"}));
}
