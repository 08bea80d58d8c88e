// The unique user id in the keychain stand-in, and the secure value file.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "Game/Persistence/SecureStorage.h"
#include "Platform/Services/Keychain.h"
#include "Platform/Vantix/VantixRoot.h"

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
        // The process id keeps test runs at the same time apart; removing the folder first clears
        // what an earlier run with the same id may have left.
        m_Dir = fs::temp_directory_path() / ("zavel_keychain_" + std::to_string(::getpid()));
        fs::remove_all(m_Dir);
        SetKeychainFolderForTests((m_Dir / "keychain").string());
    }
    void TearDown() override
    {
        // Needed because a test may end with a failure still switched on, as the one for failed
        // reads does with its failing store.
        SetKeychainFailuresForTests(false, false);
        SetKeychainFolderForTests("");
        fs::remove_all(m_Dir);
    }
    // Reads the keychain item directly. ObtainId would not do for this check, because it makes a
    // new id when it finds none.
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
    // 32 hexadecimal digits and 4 hyphens, in groups of 8, 4, 4, 4 and 12; the hyphens therefore
    // stand at 8, 13, 18 and 23.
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
    // The replacement is taken as it is and need not have the form of a generated id.
    EXPECT_EQ(SecureStorageCore::ReplaceId(kBundle, id, "saved-elsewhere"), "saved-elsewhere");
    EXPECT_EQ(Stored(), "saved-elsewhere");
}

TEST_F(SecureStorageTest, AFailedKeychainReadNeverOverwritesTheId)
{
    const std::string id = SecureStorageCore::ObtainId(kBundle);
    // The first switch makes reads fail, the second makes stores fail.
    SetKeychainFailuresForTests(true, false);
    // Starts as true, so the check below passes only if the call itself sets it to false.
    bool stored = true;
    // With the read failing, the caller still gets an id to run with, but it must not be stored:
    // the item may well exist, and writing would replace the player's real id.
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
    // Reads work again and the new folder holds no item, so ObtainId makes an id and only storing
    // it fails.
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
        // A value that no case writes, so that the empty string too has to be put there by the
        // read.
        std::string back = "unset";
        EXPECT_TRUE(SecureStorageCore::ReadFile(path, key, back));
        EXPECT_EQ(back, value);
    }

    const std::vector<uint8_t> file = SecureValueFile::Encode("abc", key);
    std::string value;
    EXPECT_FALSE(SecureStorageCore::ReadFile((m_Dir / "missing").string(), key, value));
    // Flips one bit in each byte of the file in turn, so there is no position where a change may
    // go unnoticed.
    for (size_t at = 0; at < file.size(); ++at)
    {
        std::vector<uint8_t> bad = file;
        bad[at] ^= 0x04;
        EXPECT_FALSE(SecureValueFile::Decode(bad, key, value)) << at;
    }
    // short files and bodies answer false instead of failing
    for (size_t cut = 0; cut < file.size(); ++cut)
        EXPECT_FALSE(SecureValueFile::Decode(std::vector<uint8_t>(file.begin(), file.begin() + cut), key, value)) << cut;
    std::vector<uint8_t> otherKey = key;
    // A single different bit in the key is enough for the file to be refused.
    otherKey[0] ^= 1;
    EXPECT_FALSE(SecureValueFile::Decode(file, otherKey, value));
}

// The game's singleton over the keychain stand-in and the secure value file.
#include "Game/Common/Singleton.h"
#include "Game/Tests/GameTestSupport.h"
#include "Runtime/Scripting/ScriptingApi.h"

namespace
{
// Answers the engine's bundle identifier call with kBundle, so the singleton has an identifier
// without a running application.
ScriptingStringPtr TestBundleIdentifier()
{
    return Scripting::NewString(kBundle);
}
} // namespace

class SecureStorageSingletonTest : public GameTest::GameFixture
{
protected:
    void SetUp() override
    {
        GameFixture::SetUp();
        Scripting::RegisterInternalCall("ZavelEngine.Application::get_bundleIdentifier", reinterpret_cast<const void*>(&TestBundleIdentifier));
        m_Dir = fs::temp_directory_path() / ("zavel_securestorage_" + std::to_string(::getpid()));
        fs::remove_all(m_Dir);
        SetKeychainFolderForTests((m_Dir / "keychain").string());
        m_Key = System::Array<uint8_t>::New(16);
        // Bytes from 0 to 105 in steps of 7, all different, unlike the uniform key of the core's
        // test.
        for (int i = 0; i < 16; ++i)
            m_Key->Data()[i] = static_cast<uint8_t>(i * 7);
    }
    void TearDown() override
    {
        SetKeychainFailuresForTests(false, false);
        SetKeychainFolderForTests("");
        fs::remove_all(m_Dir);
        GameFixture::TearDown();
    }
    fs::path m_Dir;
    // Held as a root because the array is used again for each SecureStorage that a test makes.
    Vantix::Root<System::Array<uint8_t>> m_Key;
};

TEST_F(SecureStorageSingletonTest, KeepsOneIdAcrossStartsAndStoresReplacements)
{
    Vantix::StringRef found;
    // Asking does not create an id: with nothing stored the answer is false, and the string is
    // empty but not null.
    EXPECT_FALSE(SecureStorage::TryGetUniqueUserId(found));
    EXPECT_EQ(found->ToUTF8(), "");

    const std::string first = Vantix::New<SecureStorage>(m_Key.Get())->get_UniqueUserId()->ToUTF8();
    EXPECT_EQ(first.size(), 36u);
    ASSERT_TRUE(SecureStorage::TryGetUniqueUserId(found));
    EXPECT_EQ(found->ToUTF8(), first);

    // Forgets the instance but not the keychain item, which is what a restart amounts to. It is
    // also needed because a second SecureStorage cannot be made while one exists, as the throw
    // below shows.
    Singleton<SecureStorage>::ClearInstance(); // the next start
    Vantix::Ref<SecureStorage> storage = Vantix::New<SecureStorage>(m_Key.Get());
    EXPECT_EQ(storage->get_UniqueUserId()->ToUTF8(), first);
    EXPECT_THROW(Vantix::New<SecureStorage>(m_Key.Get()), Vantix::ManagedException);

    // Neither an empty nor a null id may replace the stored one.
    storage->set_UniqueUserId(Vantix::Str(""));
    storage->set_UniqueUserId(nullptr);
    EXPECT_EQ(storage->get_UniqueUserId()->ToUTF8(), first);
    storage->set_UniqueUserId(Vantix::Str("from-the-save"));
    ASSERT_TRUE(SecureStorage::TryGetUniqueUserId(found));
    EXPECT_EQ(found->ToUTF8(), "from-the-save");

    // A keychain that cannot be read answers "no id" to the caller, and the item is untouched.
    SetKeychainFailuresForTests(true, false);
    EXPECT_FALSE(SecureStorage::TryGetUniqueUserId(found));
    Singleton<SecureStorage>::ClearInstance();
    // The instance made while reads fail runs under another id; the check after the switch is
    // reset shows that this id was not stored.
    EXPECT_NE(Vantix::New<SecureStorage>(m_Key.Get())->get_UniqueUserId()->ToUTF8(), "from-the-save");
    SetKeychainFailuresForTests(false, false);
    ASSERT_TRUE(SecureStorage::TryGetUniqueUserId(found));
    EXPECT_EQ(found->ToUTF8(), "from-the-save");

    const Vantix::StringRef path = Vantix::Str((m_Dir / "value.dat").string().c_str());
    EXPECT_EQ(SecureStorage::WriteFile(path, Vantix::Str("abc")), 0);
    Vantix::StringRef value;
    ASSERT_TRUE(SecureStorage::ReadFile(path, value));
    EXPECT_EQ(value->ToUTF8(), "abc");
    EXPECT_FALSE(SecureStorage::ReadFile(Vantix::Str((m_Dir / "none.dat").string().c_str()), value));
    // A failed read empties the string, so the "abc" from the read before does not remain in it.
    EXPECT_EQ(value->ToUTF8(), "");
}
