/*
 * Checks the platform layer's device, bundle and preference queries against input that each test
 * supplies. The fixture points the user config folder and the main bundle at scratch folders, so
 * the files a test writes there are what the queries read. Some queries keep their first answer,
 * so a test that changes the input must call the reset functions before it can expect a new one.
 * Functions that only turn text into a code are checked from tables, without the fixture. One test
 * runs the registry's passes in a child process and reports through its exit code.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include "Platform/Foundation/Folders.h"
#include "Platform/Foundation/Tests/ScratchFolder.h"
#include "Platform/UIKit/MainBundle.h"
#include "Platform/UIKit/UserDefaults.h"
#include "Runtime/Core/Options/CommandLine.h"
#include "Runtime/Core/StaticInit/StaticInitRegistry.h"
#include "Runtime/Core/Utilities/PreferenceFlags.h"
#include "Runtime/EngineServices/Platform/DeviceInfo.h"
#include "Runtime/EngineServices/Platform/PlatformPreferences.h"

namespace
{
class PlatformInfoTest : public testing::Test
{
protected:
    ScratchFolder config;
    ScratchFolder bundle;
    void SetUp() override
    {
        SetUserConfigFolderForTests(config.path);
        SetMainBundlePath(bundle.path);
        UserDefaults::ResetForTests();
        ResetDeviceInfoForTests();
    }
    void TearDown() override
    {
        // The store, command line, bundle path and config folder are process-wide, so they are put
        // back here. Otherwise a later test in the same process would start from this test's
        // values.
        SetPreferenceStringStore(nullptr);
        UserDefaults::ResetForTests();
        ResetDeviceInfoForTests();
        ResetMainBundleForTests();
        ResetCommandLine();
        SetUserConfigFolderForTests("");
    }
    // A failed ASSERT leaves only this helper, not the calling test. The test is marked as failed
    // but runs on without the file.
    void WriteBundleFile(const char* name, const std::string& text)
    {
        ASSERT_TRUE(WriteFileAtomically(bundle.path + "/" + name, text));
    }
};

// Puts the property list between unrelated bytes, so the reader has to find it inside other data.
// The escape \xE9 ends at the < because that is no hex digit; a letter from a to f there would
// become part of the escape.
std::string Profile(const std::string& dict) { return "junk\x01\xE9<plist version=\"1.0\"><dict>" + dict + "</dict></plist>trailer"; }
}

TEST(PlatformDeviceInfo, SystemLanguageTable)
{
    // A region may fall back to its language: en-GB gives 10, as en does. But zh-Hans-CN gives 6
    // while zh-Hans gives 40, so cutting off the region is not enough for every name. Unknown,
    // one-letter and empty names give 42.
    const struct
    {
        const char* name;
        int code;
    } cases[] = {
        {"en", 10}, {"en-GB", 10}, {"zh-Hant", 41}, {"zh-HK", 41}, {"zh-Hans", 40}, {"zh-Hans-CN", 6},
        {"pt-BR", 28}, {"nb", 26}, {"iw", 17}, {"hr", 31}, {"xx", 42}, {"e", 42}, {"", 42},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SystemLanguageFromName(c.name), c.code) << c.name;
}

TEST_F(PlatformInfoTest, SystemLanguageIsLookedUpOnce)
{
    // Static storage keeps the arguments valid until TearDown resets the command line, whether or
    // not SetCommandLine copies them.
    static const char* const german[] = {"player", "-language", "de-AT"};
    SetCommandLine(3, german);
    EXPECT_EQ(GetSystemLanguage(), 15);
    static const char* const french[] = {"player", "-language", "fr"};
    SetCommandLine(3, french);
    // Still 15, the answer for de-AT: no reset came between the queries, so the new command line
    // is not consulted.
    EXPECT_EQ(GetSystemLanguage(), 15);
}

TEST(PlatformDeviceInfo, InstallModeFromProfile)
{
    const std::string devices = "<key>ProvisionedDevices</key><array><string>abc</string></array>";
    // Mode 0 means no usable property list, 1 a list without devices, 2 devices with
    // get-task-allow true, 3 devices with it false or absent. ProvisionsAllDevices gives 4 and
    // wins over a device list. An empty device array counts as no devices.
    const struct
    {
        std::string text;
        int mode;
    } cases[] = {
        {"", 0},
        {"no property list here", 0},
        {"<plist version=\"1.0\"><dict></dict>", 0}, // no closing tag
        {"<plist><dict><key>a</key></dict></plist>", 0}, // malformed
        {Profile(""), 1},
        {Profile("<key>Name</key><string>x</string>"), 1},
        {Profile(devices + "<key>Entitlements</key><dict><key>get-task-allow</key><true/></dict>"), 2},
        {Profile(devices + "<key>Entitlements</key><dict><key>get-task-allow</key><false/></dict>"), 3},
        {Profile(devices), 3},
        {Profile("<key>ProvisionedDevices</key><array/>"), 1},
        {Profile(devices + "<key>ProvisionsAllDevices</key><true/>"), 4},
        {Profile("<key>ProvisionsAllDevices</key><true/>"), 4},
    };
    for (const auto& c : cases)
        EXPECT_EQ(InstallModeFromProfileText(c.text), c.mode) << c.text;
}

TEST_F(PlatformInfoTest, BundleValuesComeFromTheBundle)
{
    WriteBundleFile("Info.plist",
                    "<plist><dict><key>CFBundleIdentifier</key><string>com.example.taxi</string>"
                    "<key>CFBundleShortVersionString</key><string>1.2</string>"
                    "<key>CFBundleVersion</key><string>1.2.345</string>"
                    "<key>UILaunchStoryboardName</key><string>Launch</string></dict></plist>");
    WriteBundleFile("embedded.mobileprovision", Profile("<key>ProvisionsAllDevices</key><true/>"));
    EXPECT_EQ(GetBundleIdentifier(), "com.example.taxi");
    // CFBundleVersion is preferred when both versions exist; the second half, which has only the
    // short version, gets 1.2 instead.
    EXPECT_EQ(GetApplicationVersion(), "1.2.345");
    EXPECT_STREQ(GetLaunchStoryboardName(), "Launch");
    EXPECT_EQ(GetInstallMode(), 4);

    // The earlier answers are dropped before the bundle changes. Nothing queries the bundle again
    // until the new Info.plist is written and the profile is deleted.
    ResetMainBundleForTests();
    ResetDeviceInfoForTests();
    SetMainBundlePath(bundle.path);
    WriteBundleFile("Info.plist", "<plist><dict><key>CFBundleShortVersionString</key><string>1.2</string></dict></plist>");
    ASSERT_EQ(unlink((bundle.path + "/embedded.mobileprovision").c_str()), 0);
    EXPECT_EQ(GetApplicationVersion(), "1.2");
    EXPECT_EQ(GetBundleIdentifier(), "");
    // A missing storyboard name is a null pointer, while a missing identifier is an empty string.
    // Callers have to check the two differently.
    EXPECT_EQ(GetLaunchStoryboardName(), nullptr);
    EXPECT_EQ(GetInstallMode(), 0);
}

// The record lives from the registry's start-up pass to its shutdown pass; it starts empty and
// keeps the first answer of each query. In a child: the passes run every module's set-up.
TEST_F(PlatformInfoTest, TheApplicationRecordLivesBetweenTheRegistryPassesAndKeepsFirstAnswers)
{
    WriteBundleFile("Info.plist", "<plist><dict><key>CFBundleIdentifier</key><string>com.example.taxi</string>"
                                  "<key>CFBundleVersion</key><string>7</string></dict></plist>");
    // The fast style forks at this point, so the child goes on with the scratch bundle and the
    // fixture state already set up.
    GTEST_FLAG_SET(death_test_style, "fast");
    // Each later check has its own bit, so the exit code names the failures: 20 would be 4 + 16.
    // The first check exits at once because the following ones read through app. Moving the bundle
    // path to a folder that does not exist separates the two sources: the record still knows the
    // identifier, the bundle does not.
    EXPECT_EXIT(
        {
            int failed = 0;
            StaticInitRegistry::ExecuteInitializations();
            ApplicationInfo* app = GetApplicationInfo();
            if (app == nullptr || !app->bundleIdentifier.empty() || !app->version.empty() || app->installMode != 0)
                exit(1);
            failed |= GetBundleIdentifier() != "com.example.taxi" ? 2 : 0;
            failed |= GetApplicationVersion() != "7" ? 4 : 0;
            failed |= GetInstallMode() != 0 || app->installMode != 0 ? 8 : 0;
            failed |= app->bundleIdentifier != "com.example.taxi" || app->version != "7" ? 16 : 0;
            ResetMainBundleForTests();
            SetMainBundlePath("/nonexistent");
            failed |= GetBundleIdentifier() != "com.example.taxi" ? 32 : 0;
            StaticInitRegistry::ExecuteCleanup();
            failed |= GetApplicationInfo() != nullptr ? 64 : 0;
            failed |= GetBundleIdentifier() != "" ? 128 : 0; // no record: asked of the bundle again
            exit(failed);
        },
        testing::ExitedWithCode(0), "");
}

TEST_F(PlatformInfoTest, DeviceFactsFollowTheProfileAndTheMachine)
{
    static const char* const args[] = {"player", "-device", "tablet"};
    SetCommandLine(3, args);
    EXPECT_STREQ(GetDeviceModel(), "iPad5,3");
    EXPECT_EQ(GetDeviceGeneration(), 24);
    EXPECT_FLOAT_EQ(GetDeviceScreenDpi(), 264.0f);
    EXPECT_EQ(GetProcessorCount(), (int)sysconf(_SC_NPROCESSORS_ONLN));
    int reach = GetInternetReachability();
    // The answer depends on the network of the machine running the test, so both values are
    // accepted.
    EXPECT_TRUE(reach == 0 || reach == 2);

    SetIdleTimerEnabled(false);
    EXPECT_FALSE(GetIdleTimerEnabled());
    SetIdleTimerEnabled(true);
    EXPECT_TRUE(GetIdleTimerEnabled());

    // The vendor identifier is made once per installation and read back after a restart.
    std::string id = GetDeviceUniqueIdentifier();
    EXPECT_EQ(id.size(), 36u);
    // This plays the part of the restart. The defaults and the config folder are left alone, so
    // the same identifier has to come from what was stored.
    ResetDeviceInfoForTests();
    EXPECT_EQ(GetDeviceUniqueIdentifier(), id);
}

TEST_F(PlatformInfoTest, PreferenceIntReadsOnlyIntegerTypeCodes)
{
    EXPECT_TRUE(SetPreferenceInt("score", 12));
    EXPECT_EQ(GetPreferenceInt("score", -1), 12);
    UserDefaults::SetBool("flag", true);
    EXPECT_EQ(GetPreferenceInt("flag", -1), 1);
    UserDefaults::SetInteger("wide", 0x100000005LL);
    // The stored value is 2^32 + 5; the int result holds its low 32 bits, 5.
    EXPECT_EQ(GetPreferenceInt("wide", -1), 5);
    EXPECT_TRUE(SetPreferenceString("text", "12"));
    // Text is not parsed, and the real numbers below are not rounded: a value of another type
    // gives the caller's default, just as an absent key does.
    EXPECT_EQ(GetPreferenceInt("text", -1), -1);
    UserDefaults::SetDouble("real", 12.0);
    EXPECT_EQ(GetPreferenceInt("real", -1), -1);
    UserDefaults::SetFloat("single", 12.0f);
    EXPECT_EQ(GetPreferenceInt("single", -1), -1);
    EXPECT_EQ(GetPreferenceInt("absent", -1), -1);
    EXPECT_EQ(GetPreferenceString("score", "dflt"), "dflt");
    EXPECT_EQ(GetPreferenceString("text", "dflt"), "12");
}

TEST_F(PlatformInfoTest, AtSignsInKeysBecomeUnderscoresAndValuesPersist)
{
    SetPreferenceInt("a@b", 3);
    // The key is changed on writing and on reading, so a@b and a_b name one entry. That is why
    // writing 4 under a_b below replaces the 3 read through a@b.
    EXPECT_EQ(GetPreferenceInt("a_b", 0), 3);
    EXPECT_EQ(GetPreferenceInt("a@b", 0), 3);
    SetPreferenceInt("a_b", 4);
    EXPECT_EQ(GetPreferenceInt("a@b", 0), 4);

    // The core runtime's yes/no flags land in the same store once the player installs it.
    InstallPlatformPreferenceStore();
    SetPreferenceFlag("StatsDone", true);
    EXPECT_EQ(GetPreferenceString("StatsDone", ""), "yes");
    // Saving comes before the reset, so the two reads that follow show values that outlast the
    // state in memory.
    SyncPreferences();
    UserDefaults::ResetForTests();
    EXPECT_EQ(GetPreferenceInt("a_b", 0), 4);
    EXPECT_TRUE(GetPreferenceFlag("StatsDone", false));
}
