// Save files on disk: the newest whole container wins, a damaged or older left-over copy never
// replaces a good file, and the keys come from the settings file.
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Game/Core/SafeFile.h"
#include "Game/Persistence/SaveFileStore.h"

extern char** environ;

using namespace Game;
namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

namespace
{
const Bytes kKey(16, 0x5C);

class SaveFileStoreTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_Dir = fs::temp_directory_path() / ("zavel_savestore_" + std::to_string(::getpid()));
        fs::remove_all(m_Dir);
        fs::create_directories(m_Dir);
        m_Path = (m_Dir / "player.sav").string();
    }
    void TearDown() override { fs::remove_all(m_Dir); }

    Bytes Load(const std::string& p)
    {
        std::ifstream f(p, std::ios::binary);
        return Bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    }
    void Store(const std::string& p, const Bytes& b)
    {
        std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
    }
    std::string ReadPayload(int32_t expected = kSaveOk)
    {
        DecodedSave out;
        EXPECT_EQ(SaveFileStore::Read(m_Path, kKey, 3, nullptr, out), expected) << out.message;
        return out.payload;
    }
    // Sets a file's modification time `secondsAgo` into the past.
    static void Age(const std::string& p, int secondsAgo)
    {
        fs::last_write_time(p, fs::file_time_type::clock::now() - std::chrono::seconds(secondsAgo));
    }

    fs::path m_Dir;
    std::string m_Path;
};
} // namespace

TEST_F(SaveFileStoreTest, WritesAndReadsTheNewestWholeFile)
{
    EXPECT_EQ(ReadPayload(kSaveMissing), "");
    ASSERT_EQ(SaveFileStore::Write(m_Path, R"({"day":1})", 3, 1, 2, kKey), kSaveOk);
    EXPECT_EQ(ReadPayload(), R"({"day":1})");
    const Bytes day1 = Load(m_Path);
    ASSERT_EQ(SaveFileStore::Write(m_Path, R"({"day":2})", 3, 1, 2, kKey), kSaveOk);
    const Bytes day2 = Load(m_Path);
    EXPECT_FALSE(fs::exists(m_Path + ".tmp"));

    // a whole copy left by a write killed before its rename is newer: it is taken
    Store(m_Path, day1);
    Age(m_Path, 60);
    Store(m_Path + ".tmp", day2);
    EXPECT_EQ(ReadPayload(), R"({"day":2})");

    // an older left-over copy never rolls a newer file back
    Store(m_Path + ".tmp", day1);
    Age(m_Path + ".tmp", 120);
    EXPECT_EQ(ReadPayload(), R"({"day":2})");

    // a cut copy is not a container: the file stays
    Store(m_Path + ".tmp", Bytes(day1.begin(), day1.end() - 5));
    EXPECT_EQ(ReadPayload(), R"({"day":2})");

    // a damaged file with no copy is reported, not replaced by anything
    fs::remove(m_Path + ".tmp");
    Bytes bad = day2;
    bad[bad.size() / 2] ^= 0x10;
    Store(m_Path, bad);
    EXPECT_EQ(ReadPayload(kSaveReadFailed), "");
}

namespace
{
constexpr const char* kChildPath = "ZAVEL_SAVESTORE_CHILD_PATH";
constexpr const char* kChildStep = "ZAVEL_SAVESTORE_CHILD_STEP";
int s_KillAt = -1;
void KillAtStep(SafeFileStep s)
{
    if (static_cast<int>(s) == s_KillAt)
        ::kill(::getpid(), SIGKILL);
}
const std::string kOldSave = R"({"day":1})";
std::string NewSave()
{
    return R"({"day":2,"log":")" + std::string(20000, 'r') + "\"}";
}
} // namespace

// The writer process of the kill test: it saves the new state and is killed at one step.
TEST(SaveFileStoreChild, SaveUntilKilled)
{
    const char* path = std::getenv(kChildPath);
    const char* step = std::getenv(kChildStep);
    if (path == nullptr || step == nullptr)
        GTEST_SKIP() << "runs only as the child of the kill test";
    s_KillAt = std::atoi(step);
    SafeFileCore::SetStepHook(&KillAtStep);
    SaveFileStore::Write(path, NewSave(), 3, 1, 2, kKey);
    std::_Exit(0);
}

TEST_F(SaveFileStoreTest, ASaveKilledAtAnyStepLeavesTheOldOrTheNewStateWhole)
{
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    for (int step = static_cast<int>(SafeFileStep::TempOpened); step <= static_cast<int>(SafeFileStep::FolderFlushed); ++step)
    {
        fs::remove(m_Path + ".tmp");
        ASSERT_EQ(SaveFileStore::Write(m_Path, kOldSave, 3, 1, 2, kKey), kSaveOk);
        std::vector<std::string> env;
        for (char** e = environ; *e != nullptr; ++e)
            env.emplace_back(*e);
        env.push_back(std::string(kChildPath) + "=" + m_Path);
        env.push_back(std::string(kChildStep) + "=" + std::to_string(step));
        std::vector<char*> envp;
        for (std::string& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string filter = "--gtest_filter=SaveFileStoreChild.SaveUntilKilled";
        char* argv[] = {const_cast<char*>(self.c_str()), filter.data(), nullptr};
        pid_t pid = 0;
        ASSERT_EQ(::posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv, envp.data()), 0);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "step " << step << " status " << status;

        // before the new container is whole the old state stays; after, the new one wins
        const std::string expected = step < static_cast<int>(SafeFileStep::Written) ? kOldSave : NewSave();
        EXPECT_EQ(ReadPayload(), expected) << "step " << step;
    }
}

TEST(PersistenceKeys, ParsesHexKeysAndRefusesBadOnes)
{
    struct Case
    {
        const char* text;
        bool ok;
    };
    const Case cases[] = {
        {R"({"containerKey":"000102030405060708090a0b0c0d0e0F","secureStorageKey":"ffffffffffffffffffffffffffffffff"})", true},
        {R"({"containerKey":"000102030405060708090a0b0c0d0e","secureStorageKey":"ffffffffffffffffffffffffffffffff"})", false},
        {R"({"containerKey":"000102030405060708090a0b0c0d0e0g","secureStorageKey":"ffffffffffffffffffffffffffffffff"})", false},
        {R"({"containerKey":"000102030405060708090a0b0c0d0e0f"})", false},
        {R"([1])", false},
        {R"(not json)", false},
    };
    for (const Case& c : cases)
    {
        PersistenceKeys keys;
        std::string error;
        EXPECT_EQ(PersistenceKeys::Parse(c.text, keys, error), c.ok) << c.text;
        EXPECT_EQ(error.empty(), c.ok) << c.text;
        if (c.ok)
        {
            EXPECT_EQ(keys.container[1], 1);
            EXPECT_EQ(keys.container[15], 0x0F);
            EXPECT_EQ(keys.secureStorage, Bytes(16, 0xFF));
        }
    }
    // the shipped settings file holds both keys
    PersistenceKeys shipped;
    std::string error;
    EXPECT_TRUE(PersistenceKeys::Load(std::string(ZAVEL_SOURCE_DIR) + "/Content/Game/MasterData/Common/persistenceSettings.json", shipped, error)) << error;
}
