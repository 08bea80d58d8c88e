// The keychain's C entry points over the stand-in's item files: no item, store and read back,
// update of an existing item, and a keychain that cannot be read told apart from a missing item.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <string>

#include "Platform/Services/Keychain.h"
#include "Platform/Services/KeychainEntryPoints.h"
#include "Platform/Services/SecItem.h"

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
// The item calls' status codes: add refuses a duplicate, update and copy a missing item, and a
// keychain that cannot be read is neither "found" nor "missing" for any of them.
TEST_F(KeychainEntryPointsTest, ItemCallsReportDuplicatesMissingItemsAndAnUnreadableKeychain)
{
    SecItemAttributes item;
    item.itemClass = SecItemClass::GenericPassword;
    item.service = "com.example.taxi.KeyChainService";
    item.account = "Fare";
    SecItemAttributes query = item;
    query.returnData = true;
    SecItemAttributes value;
    value.SetValueData("12");
    SecItemAttributes first = item;
    first.SetValueData("10");
    std::string data = "untouched";

    EXPECT_EQ(SecItemCopyMatching(query, &data), errSecItemNotFound);
    EXPECT_EQ(data, "untouched");
    EXPECT_EQ(SecItemUpdate(item, value), errSecItemNotFound);
    EXPECT_EQ(SecItemAdd(first), errSecSuccess);
    EXPECT_EQ(SecItemAdd(first), errSecDuplicateItem);
    EXPECT_EQ(SecItemUpdate(item, value), errSecSuccess);
    EXPECT_EQ(SecItemCopyMatching(query, &data), errSecSuccess);
    EXPECT_EQ(data, "12");

    SecItemAttributes noClass = query;
    noClass.itemClass = SecItemClass::None;
    EXPECT_EQ(SecItemCopyMatching(noClass, &data), errSecParam);
    EXPECT_EQ(SecItemAdd(item), errSecParam) << "an add without value data";

    SetKeychainFailuresForTests(true, false);
    EXPECT_EQ(SecItemCopyMatching(query, &data), errSecNotAvailable);
    EXPECT_EQ(SecItemAdd(first), errSecNotAvailable);
    EXPECT_EQ(SecItemUpdate(item, first), errSecNotAvailable);
    SetKeychainFailuresForTests(false, true);
    EXPECT_EQ(SecItemUpdate(item, first), errSecIO);
    SetKeychainFailuresForTests(false, false);
    EXPECT_EQ(SecItemCopyMatching(query, &data), errSecSuccess);
    EXPECT_EQ(data, "12");
}
} // namespace
