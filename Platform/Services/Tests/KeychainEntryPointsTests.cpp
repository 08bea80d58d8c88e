// The keychain's C entry points over the stand-in's item files: no item, store and read back,
// update of an existing item, and a keychain that cannot be read told apart from a missing item.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <string>

#include "Platform/Services/Keychain.h"
#include "Platform/Services/KeychainEntryPoints.h"

namespace
{
class KeychainEntryPointsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/zavel-keychain-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_Folder = pattern;
        SetKeychainFolderForTests(m_Folder);
        KeychainSetBundleIdentifier("com.example.taxi");
    }
    void TearDown() override
    {
        SetKeychainFailuresForTests(false, false);
        SetKeychainFolderForTests("");
        std::filesystem::remove_all(m_Folder);
    }
    static std::string Read()
    {
        char* text = KeychainCopyUniqueUserId();
        std::string s = text != nullptr ? text : "<null>";
        FreeNativeString(text);
        return s;
    }
    std::string m_Folder;
};

TEST_F(KeychainEntryPointsTest, StoresReadsBackAndUpdatesTheItem)
{
    EXPECT_EQ(Read(), "<null>");
    char* text = reinterpret_cast<char*>(1);
    EXPECT_EQ(KeychainReadUniqueUserId(&text), 1);
    EXPECT_EQ(text, nullptr);

    ASSERT_EQ(KeychainStoreUniqueUserId("0f8fad5b-d9cb-469f-a165-70867728950e"), 1);
    EXPECT_EQ(Read(), "0f8fad5b-d9cb-469f-a165-70867728950e");
    ASSERT_EQ(KeychainStoreUniqueUserId("second"), 1);
    EXPECT_EQ(Read(), "second") << "an existing item is updated";

    // The item is the generic password the C++ side reads under the same service and account.
    std::string value;
    EXPECT_EQ(KeychainCopyGenericPassword("com.example.taxi.KeyChainService", "UniqueUserID", value), KeychainStatus::Found);
    EXPECT_EQ(value, "second");
    FreeNativeString(nullptr);
}

TEST_F(KeychainEntryPointsTest, AnUnreadableKeychainIsNotAMissingItem)
{
    ASSERT_EQ(KeychainStoreUniqueUserId("kept"), 1);
    SetKeychainFailuresForTests(true, true);
    char* text = nullptr;
    EXPECT_EQ(KeychainReadUniqueUserId(&text), 2);
    EXPECT_EQ(text, nullptr);
    EXPECT_EQ(KeychainStoreUniqueUserId("lost"), 0);
    SetKeychainFailuresForTests(false, false);
    EXPECT_EQ(Read(), "kept");
}
} // namespace
