// The unique user id in the keychain stand-in, and the secure value file.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "Game/Persistence/SecureStorage.h"
#include "Platform/Services/Keychain.h"

using namespace Game;
namespace fs = std::filesystem;

namespace
{
constexpr const char* kBundle = "com.zavel.test";

class SecureStorageTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_Dir = fs::temp_directory_path() / ("zavel_keychain_" + std::to_string(::getpid()));
        fs::remove_all(m_Dir);
        SetKeychainFolderForTests((m_Dir / "keychain").string());
    }
    void TearDown() override
    {
        SetKeychainFailuresForTests(false, false);
        SetKeychainFolderForTests("");
        fs::remove_all(m_Dir);
    }
    static std::string Stored()
    {
        std::string id;
        EXPECT_EQ(KeychainCopyGenericPassword(SecureStorageCore::ServiceName(kBundle), SecureStorageCore::kAccount, id),
                  KeychainStatus::Found);
        return id;
    }
    fs::path m_Dir;
};
} // namespace

TEST_F(SecureStorageTest, FirstStartMakesAnIdAndLaterStartsKeepIt)
{
    bool stored = false;
    const std::string id = SecureStorageCore::ObtainId(kBundle, &stored);
    ASSERT_EQ(id.size(), 36u);
    for (size_t i = 0; i < id.size(); ++i)
    {
        const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
        EXPECT_TRUE(hyphen ? id[i] == '-' : std::string("0123456789abcdef").find(id[i]) != std::string::npos) << id;
    }
    EXPECT_EQ(id[14], '4') << id; // version 4
    EXPECT_TRUE(stored);
    EXPECT_EQ(SecureStorageCore::ObtainId(kBundle), id);
    EXPECT_NE(SecureStorageCore::NewId(), id);

    // replacing: empty or equal ids change nothing; another id updates the existing item
    EXPECT_EQ(SecureStorageCore::ReplaceId(kBundle, id, ""), id);
    EXPECT_EQ(SecureStorageCore::ReplaceId(kBundle, id, id), id);
    EXPECT_EQ(Stored(), id);
    EXPECT_EQ(SecureStorageCore::ReplaceId(kBundle, id, "saved-elsewhere"), "saved-elsewhere");
    EXPECT_EQ(Stored(), "saved-elsewhere");
}

TEST_F(SecureStorageTest, AFailedKeychainReadNeverOverwritesTheId)
{
    const std::string id = SecureStorageCore::ObtainId(kBundle);
    SetKeychainFailuresForTests(true, false);
    bool stored = true;
    const std::string session = SecureStorageCore::ObtainId(kBundle, &stored);
    EXPECT_NE(session, id);
    EXPECT_FALSE(stored);
    SetKeychainFailuresForTests(false, false);
    EXPECT_EQ(Stored(), id);

    // a keychain that cannot be read at all (not a folder) is a failure, not an empty keychain
    fs::remove_all(m_Dir);
    fs::create_directories(m_Dir);
    std::ofstream(m_Dir / "keychain") << "a file";
    std::string value;
    EXPECT_EQ(KeychainCopyGenericPassword("s", "a", value), KeychainStatus::Failed);

    // a failed store keeps the id for the run and reports it as not stored
    SetKeychainFolderForTests((m_Dir / "other").string());
    SetKeychainFailuresForTests(false, true);
    SecureStorageCore::ObtainId(kBundle, &stored);
    EXPECT_FALSE(stored);
}

TEST_F(SecureStorageTest, SecureValueFileReadsBackAndRefusesDamage)
{
    const std::vector<uint8_t> key(16, 0x33);
    fs::create_directories(m_Dir);
    const std::string path = (m_Dir / "secure.dat").string();
    const std::string long200(200, 'x'); // a two-byte length prefix
    for (const std::string& value : {std::string("abc"), std::string(), long200})
    {
        ASSERT_EQ(SecureStorageCore::WriteFile(path, value, key), 0);
        std::string back = "unset";
        EXPECT_TRUE(SecureStorageCore::ReadFile(path, key, back));
        EXPECT_EQ(back, value);
    }

    const std::vector<uint8_t> file = SecureStorageCore::EncodeValue("abc", key);
    std::string value;
    EXPECT_FALSE(SecureStorageCore::ReadFile((m_Dir / "missing").string(), key, value));
    for (size_t at = 0; at < file.size(); ++at)
    {
        std::vector<uint8_t> bad = file;
        bad[at] ^= 0x04;
        EXPECT_FALSE(SecureStorageCore::DecodeValue(bad, key, value)) << at;
    }
    // short files and bodies answer false instead of failing
    for (size_t cut = 0; cut < file.size(); ++cut)
        EXPECT_FALSE(SecureStorageCore::DecodeValue(std::vector<uint8_t>(file.begin(), file.begin() + cut), key, value)) << cut;
    std::vector<uint8_t> otherKey = key;
    otherKey[0] ^= 1;
    EXPECT_FALSE(SecureStorageCore::DecodeValue(file, otherKey, value));
}
