/*
 * Exercises the preferences store on disk: values written and read back, the path of its file,
 * malformed files and a write that fails. The fixture points the configuration folder and the main
 * bundle at scratch folders, away from the user's own. A reset followed by a read stands for a new
 * process, since the value must then come from the file.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include "Platform/Foundation/Folders.h"
#include "Platform/Foundation/Tests/ScratchFolder.h"
#include "Platform/UIKit/MainBundle.h"
#include "Platform/UIKit/UserDefaults.h"

namespace
{
class UserDefaultsTest : public testing::Test
{
protected:
    ScratchFolder config;
    ScratchFolder bundle;
    void SetUp() override
    {
        SetUserConfigFolderForTests(config.path);
        SetMainBundlePath(bundle.path);
        UserDefaults::ResetForTests();
    }
    void TearDown() override
    {
        UserDefaults::ResetForTests();
        ResetMainBundleForTests();
        SetUserConfigFolderForTests("");
    }
};
}

TEST_F(UserDefaultsTest, ValuesSurviveAWriteAndAFreshRead)
{
    // Below the 32-bit range, so a store that narrowed integers would fail the comparison after
    // the reset.
    UserDefaults::SetInteger("count", -5000000000LL);
    UserDefaults::SetString("name", "Taxi \xC3\xA9");
    UserDefaults::SetDouble("ratio", 0.125);
    UserDefaults::SetFloat("speed", 1.5f);
    UserDefaults::SetBool("on", true);
    UserDefaults::SetString("gone", "x");
    UserDefaults::Remove("gone");
    ASSERT_TRUE(UserDefaults::Synchronize());
    EXPECT_EQ(UserDefaults::GetStorePath(), config.path + "/zavel/player/preferences.json");

    UserDefaults::ResetForTests();
    UserDefaults::Value v;
    ASSERT_TRUE(UserDefaults::Get("count", v));
    // The type code is kept with the value: q from SetInteger, d from SetDouble, f from SetFloat
    // and c from SetBool, whose true reads back as integer 1.
    EXPECT_EQ(v.typeCode, 'q');
    EXPECT_EQ(v.integer, -5000000000LL);
    ASSERT_TRUE(UserDefaults::Get("name", v));
    EXPECT_TRUE(v.isString);
    EXPECT_EQ(v.text, "Taxi \xC3\xA9");
    ASSERT_TRUE(UserDefaults::Get("ratio", v));
    EXPECT_EQ(v.typeCode, 'd');
    EXPECT_DOUBLE_EQ(v.real, 0.125);
    ASSERT_TRUE(UserDefaults::Get("speed", v));
    EXPECT_EQ(v.typeCode, 'f');
    ASSERT_TRUE(UserDefaults::Get("on", v));
    EXPECT_EQ(v.typeCode, 'c');
    EXPECT_EQ(v.integer, 1);
    EXPECT_FALSE(UserDefaults::Get("gone", v));
}

TEST_F(UserDefaultsTest, TheBundleIdentifierNamesOnePlainFolder)
{
    ASSERT_TRUE(WriteFileAtomically(bundle.path + "/Info.plist",
                                    "<plist><dict><key>CFBundleIdentifier</key><string>../../evil/x</string></dict></plist>"));
    // SetUp reset the store before Info.plist existed; this reset lets the identifier be taken
    // from it. Its slashes become underscores, so the result is one folder directly below zavel.
    UserDefaults::ResetForTests();
    EXPECT_EQ(UserDefaults::GetStorePath(), config.path + "/zavel/.._.._evil_x/preferences.json");
}

TEST_F(UserDefaultsTest, AMalformedFileIsKeptAsideAndNotOverwritten)
{
    const std::string path = config.path + "/zavel/player/preferences.json";
    // In turn: text that is not JSON, a q value holding a string, the type code z, and values
    // given as an array instead of an object.
    const char* bad[] = {
        "{not json",
        R"({"version":1,"values":{"k":{"type":"q","value":"text"}}})",
        R"({"version":1,"values":{"k":{"type":"z","value":1}}})",
        R"({"version":1,"values":[]})",
    };
    for (const char* text : bad)
    {
        // Drops the 7 stored by the previous round, so that Get has to load the bad text.
        UserDefaults::ResetForTests();
        ASSERT_TRUE(CreateFolderWithParents(config.path + "/zavel/player"));
        ASSERT_TRUE(WriteFileAtomically(path, text));
        UserDefaults::Value v;
        EXPECT_FALSE(UserDefaults::Get("k", v)) << text;
        std::string aside;
        ASSERT_TRUE(ReadSmallFile(path + ".corrupt", aside, 1000)) << text;
        EXPECT_EQ(aside, text);
        // New values are written to a fresh file.
        UserDefaults::SetInteger("k", 7);
        ASSERT_TRUE(UserDefaults::Synchronize());
        UserDefaults::ResetForTests();
        ASSERT_TRUE(UserDefaults::Get("k", v));
        EXPECT_EQ(v.integer, 7);
    }
}

TEST_F(UserDefaultsTest, AFailedWriteKeepsTheValuesForTheNextTry)
{
    // A file where the folder should be makes the write fail.
    ASSERT_TRUE(WriteFileAtomically(config.path + "/zavel", "blocker"));
    UserDefaults::SetInteger("k", 1);
    // The failed write must leave k pending: the second Synchronize stores it without another
    // SetInteger.
    EXPECT_FALSE(UserDefaults::Synchronize());
    ASSERT_EQ(unlink((config.path + "/zavel").c_str()), 0);
    EXPECT_TRUE(UserDefaults::Synchronize());
    UserDefaults::ResetForTests();
    UserDefaults::Value v;
    EXPECT_TRUE(UserDefaults::Get("k", v));
}
