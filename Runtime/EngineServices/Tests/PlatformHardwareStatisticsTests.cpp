#include <gtest/gtest.h>

#include <mutex>

#include "Platform/Foundation/Folders.h"
#include "Platform/Foundation/HttpPost.h"
#include "Platform/Foundation/MemoryStatistics.h"
#include "Platform/Foundation/Tests/ScratchFolder.h"
#include "Platform/UIKit/MainBundle.h"
#include "Platform/UIKit/UserDefaults.h"
#include "Runtime/Core/Options/CommandLine.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/EngineServices/Platform/DeviceInfo.h"
#include "Runtime/EngineServices/Platform/HardwareStatistics.h"
#include "Runtime/EngineServices/Platform/PlatformPreferences.h"

namespace
{
struct SentRequest
{
    std::string url, body;
    HttpHeaders headers;
};
std::mutex g_SentMutex;
std::vector<SentRequest> g_Sent;

HttpPostResult RecordingTransport(const std::string& url, const std::string& body, const HttpHeaders& headers)
{
    std::lock_guard<std::mutex> lock(g_SentMutex);
    g_Sent.push_back({url, body, headers});
    HttpPostResult r;
    r.statusCode = 200;
    return r;
}

class HardwareReportTest : public testing::Test
{
protected:
    ScratchFolder config;
    ScratchFolder bundle;
    GraphicsCapabilities caps;
    HardwareReportSettings settings;
    HardwareReportScreen screen;

    void SetUp() override
    {
        SetUserConfigFolderForTests(config.path);
        SetMainBundlePath(bundle.path);
        UserDefaults::ResetForTests();
        ResetDeviceInfoForTests();
        SetHttpPostTransportForTests(RecordingTransport);
        g_Sent.clear();

        InitializeGraphicsCapabilityDefaults(caps);
        caps.rendererString = "Mesa llvmpipe";
        caps.vendorString = "Mesa/X.Org";
        // The version text ends with a space and the driver text.
        caps.versionString = "OpenGL ES 3.2 Mesa 22.3.6";
        caps.driverVersionString = "Mesa 22.3.6";
        caps.shaderCapsLevel = 30;
        for (bool& b : caps.supportsTextureFormat)
            b = false;
        for (bool& b : caps.supportsRenderTextureFormat)
            b = false;
        caps.supportsTextureFormat[12] = caps.supportsTextureFormat[18] = true; // bits 1 and 9
        caps.supportsRenderTextureFormat[1] = caps.supportsRenderTextureFormat[13] = true; // bits 1 and 7
        caps.npotSupport = 2;
        caps.hasComputeShaders = caps.hasInstancing = caps.hasRenderToCubemap = caps.hasShadowCompareSampling = false;
        caps.hasSparseTextures = 0;
        caps.hasVertexHalfFloat = caps.hasMultiSample = caps.hasBlendLogicOps = caps.hasSRGBReadWrite = false;
        caps.has3DRenderTextures = false;
        caps.hasTimerQuery = false;
        caps.has3DTextures = true;
        caps.hasNativeShadowMap = false;
        caps.videoMemoryMB = 511.9f;

        settings.submitAnalytics = true;
        settings.bundleIdentifier = "com.example.taxi";
        settings.buildVersion = "1.0";
        settings.serviceHost = "stats.example.com";
        screen = {true, 1136, 640, 326.9f};
    }
    void TearDown() override
    {
        SetHttpPostTransportForTests(nullptr);
        UserDefaults::ResetForTests();
        ResetDeviceInfoForTests();
        ResetMainBundleForTests();
        ResetCommandLine();
        SetUserConfigFolderForTests("");
    }

    std::string ExpectedBody(const std::string& uuid, const std::string& hash, const std::string& tail)
    {
        // gfxtex 1|2|512, gfxrt 1|2|128 (+ depth adds flags bit 24), gfxflags 1|2|8192.
        return "os=iOS+10.3.3&cpu=x86_64&gfxname=Mesa+llvmpipe&gfxvendor=Mesa%2fX.Org&gfxversion=OpenGL+ES+3.2"
               "&gfxdriver=Mesa+22.3.6&gfxshader=30&gfxtex=515&gfxrt=131&gfxflags=8195&cpucount=" +
               std::to_string(GetProcessorCount()) + "&cpufreq=0&ram=" + std::to_string(GetPhysicalMemoryMB()) +
               "&vram=511&screen=1136+x+640&dpi=326&platform=8&flags=-1056962494&hash=" + hash +
               "&appId=com.example.taxi&uuid=" + uuid + "&model=iPhone8,1&zavel=5.3.4f1&build=1.0" + tail;
    }
};
}

TEST(HardwareReport, FormEscapingAndDriverRemoval)
{
    EXPECT_EQ(UrlEncodeFormValue("a b@&;:<>=?\"'/\\!#%+c~\x7f\x01\xC3\xA9"),
              "a+b%40%26%3b%3a%3c%3e%3d%3f%22%27%2f%5c%21%23%25%2bc~%7f%01%c3%a9");
    const struct
    {
        const char* version;
        const char* driver;
        const char* result;
    } cases[] = {
        {"OpenGL ES 3.0 V@1.2 X", "V@1.2", "OpenGL ES 3.0 X"},
        {"ab", "ab", "ab"},          // at index 0: kept
        {"xab", "ab", "xab"},        // at index 1: kept
        {"xyab ab", "ab", "x ab"},   // first occurrence, and the character before it
        {"short", "longer text", "short"},
        {"text", "", "text"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RemoveDriverFromVersion(c.version, c.driver), c.result) << c.version;
}

TEST_F(HardwareReportTest, BodyIsBuiltExactlyWithoutTheDeviceIdentifier)
{
    caps.supportsRenderTextureFormat[1] = true;
    HardwareReportValues v = CollectHardwareReportValues(settings, &caps, 8, screen);
    // Hash from an independent MD5 of salt + "" + os + cpu + gfxname + gfxvendor + gfxversion.
    std::string expected = ExpectedBody("", "149fd64dd6b358dabd95a2860a8f76bb", "");
    expected.insert(expected.find("&gfxtex="), "&gfxapi=8");
    EXPECT_EQ(BuildHardwareReportBody(v, settings.salt), expected);

    // Without a device the api field is left out; a project id is appended.
    settings.cloudProjectId = "proj-1";
    v = CollectHardwareReportValues(settings, &caps, -1, screen);
    EXPECT_EQ(BuildHardwareReportBody(v, settings.salt), ExpectedBody("", "149fd64dd6b358dabd95a2860a8f76bb", "&projectId=proj-1"));
}

TEST_F(HardwareReportTest, DeviceIdentifierOnlyWhenTheSettingsOptIn)
{
    ASSERT_TRUE(CreateFolderWithParents(config.path + "/zavel/player"));
    ASSERT_TRUE(WriteFileAtomically(config.path + "/zavel/player/vendor-id", "0A1B2C3D-0000-4000-8000-00000000ABCD"));
    settings.sendDeviceIdentifier = true;
    HardwareReportValues v = CollectHardwareReportValues(settings, &caps, -1, screen);
    EXPECT_EQ(BuildHardwareReportBody(v, settings.salt),
              ExpectedBody("0A1B2C3D-0000-4000-8000-00000000ABCD", "5e316d1d415f2dd30cc48aa8d096a0b0", ""));
}

TEST_F(HardwareReportTest, SentOncePerInstallationAndOnlyWhenAllowed)
{
    HardwareStatisticsRequest holder;
    struct Blocked
    {
        const char* option;
        bool analytics;
        const char* host;
    } blocked[] = {
        {"-batchmode", true, "stats.example.com"},
        {"-automated", true, "stats.example.com"},
        {"", false, "stats.example.com"},
        {"", true, ""},
        {"", true, "evil.example.com/x?y"},
    };
    for (const Blocked& b : blocked)
    {
        static const char* args[2];
        args[0] = "player";
        args[1] = b.option;
        SetCommandLine(b.option[0] ? 2 : 1, args);
        settings.submitAnalytics = b.analytics;
        settings.serviceHost = b.host;
        EXPECT_FALSE(SendHardwareStatistics(holder, settings, screen)) << b.option << b.host;
        EXPECT_EQ(GetPreferenceString("StatsDone", "unset"), "unset");
        EXPECT_EQ(holder.request, nullptr);
    }
    ResetCommandLine();
    settings.submitAnalytics = true;
    settings.serviceHost = "stats.example.com:8443";
    ASSERT_TRUE(SendHardwareStatistics(holder, settings, screen));
    EXPECT_EQ(GetPreferenceString("StatsDone", ""), "yes");
    ASSERT_NE(holder.request, nullptr);
    holder.request->WaitForCompletion();
    EXPECT_EQ(holder.request->GetResult().statusCode, 200);
    ReleaseHardwareStatisticsRequest(holder);
    EXPECT_EQ(holder.request, nullptr);
    {
        std::lock_guard<std::mutex> lock(g_SentMutex);
        ASSERT_EQ(g_Sent.size(), 1u);
        EXPECT_EQ(g_Sent[0].url, "https://stats.example.com:8443/HWStats.cgi");
        EXPECT_EQ(g_Sent[0].headers, (HttpHeaders{{"Content-Type", "application/x-www-form-urlencoded"}}));
        EXPECT_EQ(g_Sent[0].body.rfind("os=iOS+10.3.3&cpu=", 0), 0u);
        EXPECT_NE(g_Sent[0].body.find("&uuid=&model="), std::string::npos);
    }
    // A second start-up sends nothing.
    UserDefaults::Synchronize();
    UserDefaults::ResetForTests();
    EXPECT_FALSE(SendHardwareStatistics(holder, settings, screen));
    std::lock_guard<std::mutex> lock(g_SentMutex);
    EXPECT_EQ(g_Sent.size(), 1u);
}
