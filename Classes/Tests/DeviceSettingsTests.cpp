/*
 * Checks what the shell reports about the device: generation and screen density, advertising
 * identifier, backup exclusion, fonts, capture permission and folders. The generation is looked up
 * from the model string and the density from the generation, so the tests feed in models directly
 * or swap the whole device profile. The profile, the advertising answer and the settings the shell
 * keeps are shared by the process. The fixture therefore resets all three after each test, and a
 * test that swaps profiles in a loop must also reset the kept settings itself.
 */
#include "Classes/Zavel/DeviceSettings.h"

#include "Platform/Services/AdvertisingIdentifier.h"
#include "Platform/UIKit/DeviceProfile.h"

#include <gtest/gtest.h>

#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

namespace
{
    // One model string with the generation expected for it, and the density expected for that
    // generation.
    struct GenerationCase
    {
        const char* model;
        int generation;
        float dpi;
    };

    // Some entries test how much of the string must match: iPhone2,10 is not taken for iPhone2,1,
    // while iPhone7,20 gets the same answer as iPhone7,2. Others test the fallbacks: iPhone2,10
    // and iPhone9,1 share 10001, iPad5,1 and iPad6,11 share 10002, and a model outside the known
    // families gives 0.
    const GenerationCase kGenerations[] = {
        {"iPhone2,1", 3, 163},     {"iPhone2,10", 10001, 326}, {"iPhone3,3", 8, 326},   {"iPhone4,1", 11, 326},
        {"iPhone5,2", 13, 326},    {"iPhone5,3", 17, 326},     {"iPhone6,2", 18, 326},  {"iPhone7,2", 21, 326},
        {"iPhone7,20", 21, 326},   {"iPhone7,1", 22, 401},     {"iPhone8,1", 25, 326},  {"iPhone8,2", 26, 401},
        {"iPhone9,1", 10001, 326}, {"iPod4,1", 9, 326},        {"iPod5,1", 14, 326},    {"iPod7,1", 10003, 326},
        {"iPad2,4", 10, 132},      {"iPad2,5", 15, 163},       {"iPad3,3", 12, 264},    {"iPad3,4", 16, 264},
        {"iPad4,1", 19, 264},      {"iPad4,4", 20, 326},       {"iPad4,7", 23, 326},    {"iPad5,1", 10002, 264},
        {"iPad5,3", 24, 264},      {"iPad6,3", 28, 326},       {"iPad6,8", 27, 264},    {"iPad6,11", 10002, 264},
        {"AppleTV5,3", 0, 0},      {"", 0, 0},
    };

    class DeviceSettingsTest : public ::testing::Test
    {
    protected:
        void TearDown() override
        {
            SetDeviceProfileForTests(nullptr);
            ResetAdvertisingAnswerForTests();
            shell::ResetDeviceSettingsForTests();
        }
    };
}

TEST_F(DeviceSettingsTest, GenerationAndDensityTables)
{
    for (const GenerationCase& c : kGenerations)
    {
        SCOPED_TRACE(c.model);
        EXPECT_EQ(shell::DeviceGenerationForModel(c.model), c.generation);
        // The density is looked up from the expected generation, not from the result above, so a
        // fault in one table does not hide in the other.
        EXPECT_EQ(shell::ScreenDpiForGeneration(c.generation), c.dpi);
    }
    // A null model gets the same answer as an unknown family.
    EXPECT_EQ(shell::DeviceGenerationForModel(nullptr), 0);
}

// The phone identity the program reports must agree with the tables the shell computes from it.
TEST_F(DeviceSettingsTest, EveryProfileAgreesWithTheTables)
{
    int count = 0;
    const DeviceProfile* profiles = GetDeviceProfiles(count);
    ASSERT_GT(count, 0);
    for (int i = 0; i < count; ++i)
    {
        SCOPED_TRACE(profiles[i].name);
        SetDeviceProfileForTests(&profiles[i]);
        // Drops what was kept for the previous profile, so the answers below are worked out from
        // the new one.
        shell::ResetDeviceSettingsForTests();
        EXPECT_STREQ(shell::GetDeviceModelIdentifier(), profiles[i].modelIdentifier);
        EXPECT_EQ(shell::GetDeviceGeneration(), profiles[i].generation);
        EXPECT_EQ(shell::GetScreenDpi(), profiles[i].dpi);
    }
}

TEST_F(DeviceSettingsTest, UnknownFamilyIsNotKept)
{
    const DeviceProfile unknown = {"tv", "AppleTV5,3", "TV", "tvOS", "10.0", 1920, 1080, 0.0f, 0, false, false};
    SetDeviceProfileForTests(&unknown);
    EXPECT_EQ(shell::GetDeviceGeneration(), 0);
    EXPECT_EQ(shell::GetScreenDpi(), 0.0f);
    EXPECT_GT(shell::QueryProcessorCount(), 0);
}

TEST_F(DeviceSettingsTest, ChangedAdvertisingIdentifierReplacesTheKeptOne)
{
    // No framework answer yet: nothing to hand out.
    EXPECT_EQ(shell::GetAdvertisingIdentifier(), nullptr);
    EXPECT_FALSE(shell::IsAdvertisingTrackingEnabled());
    SetAdvertisingAnswerForTests("11111111-2222-3333-4444-555555555555", true);
    EXPECT_STREQ(shell::GetAdvertisingIdentifier(), "11111111-2222-3333-4444-555555555555");
    EXPECT_TRUE(shell::IsAdvertisingTrackingEnabled());
    // A second answer without a reset between: both the identifier and the tracking flag must
    // follow it.
    SetAdvertisingAnswerForTests("AAAAAAAA-2222-3333-4444-555555555555", false);
    EXPECT_STREQ(shell::GetAdvertisingIdentifier(), "AAAAAAAA-2222-3333-4444-555555555555");
    EXPECT_FALSE(shell::IsAdvertisingTrackingEnabled());
    // The framework gone again: the kept identifier stays.
    ResetAdvertisingAnswerForTests();
    EXPECT_STREQ(shell::GetAdvertisingIdentifier(), "AAAAAAAA-2222-3333-4444-555555555555");
}

TEST_F(DeviceSettingsTest, BackupExclusionSetsAndRemovesTheAttribute)
{
    // mkstemp writes the final name over the X's, so the path has to be a writable array and not a
    // pointer to a literal.
    char path[] = "/tmp/zavel-backup-XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    // Removing an attribute the file does not have fails.
    EXPECT_FALSE(shell::SetFileExcludedFromBackup(path, false));
    if (!shell::SetFileExcludedFromBackup(path, true))
    {
        // errno is saved first, because remove may overwrite it.
        const int error = errno;
        remove(path);
        if (error == ENOTSUP || error == EOPNOTSUPP)
            GTEST_SKIP() << "this file system keeps no user attributes";
        FAIL() << "setting the attribute failed: " << error;
    }
    unsigned char value = 0;
    // getxattr returns the number of bytes read, so 1 shows both that the attribute exists and
    // that it is one byte long.
    EXPECT_EQ(getxattr(path, "user.com.apple.MobileBackup", &value, 1), 1);
    EXPECT_EQ(value, 1);
    EXPECT_TRUE(shell::SetFileExcludedFromBackup(path, false));
    // A negative result means the attribute is gone, not merely set to zero.
    EXPECT_LT(getxattr(path, "user.com.apple.MobileBackup", &value, 1), 0);
    remove(path);
    // The file has been deleted, so there is nothing to mark and the call must fail.
    EXPECT_FALSE(shell::SetFileExcludedFromBackup(path, true));
}

TEST_F(DeviceSettingsTest, FixedAnswers)
{
    const char* const* fonts = shell::GetFontFallbackList();
    int n = 0;
    // The list ends with a null pointer, which is not part of the 16.
    while (fonts[n])
        ++n;
    EXPECT_EQ(n, 16);
    EXPECT_STREQ(fonts[0], "Hiragino Kaku Gothic ProN");
    EXPECT_STREQ(fonts[15], ".LastResort");
    EXPECT_EQ(shell::QueryCapturePermission(1), 1);
    EXPECT_EQ(shell::QueryCapturePermission(2), 1);
    EXPECT_EQ(shell::QueryCapturePermission(7), 2);
    // Folders: the library holds the caches.
    EXPECT_EQ(std::string(shell::GetCachesPath()), std::string(shell::GetLibraryPath()) + "/Caches");
}
