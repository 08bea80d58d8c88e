#include <gtest/gtest.h>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "Runtime/Core/Options/CacheFolder.h"
#include "Runtime/Core/Utilities/Guid.h"
#include "Runtime/Core/Utilities/PersistentDataFolder.h"

namespace
{
    bool IsDir(const std::string& p) { struct stat st; return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode); }
    bool IsFile(const std::string& p) { struct stat st; return stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode); }
    void Write(const std::string& p, const char* text) { std::ofstream(p) << text; }
    std::string Read(const std::string& p) { std::ifstream f(p); std::string s; std::getline(f, s); return s; }

    int g_Generated = 0;
    void FixedGuid(GUID& out) { ++g_Generated; out = GUID(); out.data[0] = 0xabcdef; }

    class CacheFolderTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            char pattern[] = "/tmp/zavel-cachefolder-XXXXXX";
            ASSERT_NE(mkdtemp(pattern), nullptr);
            m_Root = pattern;
        }
        void TearDown() override
        {
            SetGUIDGenerator(nullptr);
            SetPersistentDataFolderSource("");
            DeleteIfExisting(m_Root, true);
        }
        std::string Path(const char* rel) const { return m_Root + "/" + rel; }
        std::string m_Root;
    };
}

TEST_F(CacheFolderTest, TemporaryFolderIsCreatedUnderThePrefix)
{
    const std::string made = CreateTemporaryCacheFolder(Path("cache/"), 100);
    EXPECT_TRUE(made.empty()); // the parent folder does not exist: every attempt fails

    const std::string prefix = Path("Bundle");
    const std::string folder = CreateTemporaryCacheFolder(prefix, 100);
    ASSERT_EQ(folder.size(), prefix.size() + 32);
    EXPECT_EQ(folder.compare(0, prefix.size(), prefix), 0);
    EXPECT_TRUE(IsDir(folder));
    EXPECT_NE(CreateTemporaryCacheFolder(prefix, 1), folder);
}

TEST_F(CacheFolderTest, TemporaryFolderGivesUpAfterTheLastCollision)
{
    SetGUIDGenerator(FixedGuid);
    g_Generated = 0;
    const std::string first = CreateTemporaryCacheFolder(Path("t"), 100);
    EXPECT_EQ(first, Path("t00abcdef000000000000000000000000"));
    EXPECT_EQ(CreateTemporaryCacheFolder(Path("t"), 100), "");
    EXPECT_EQ(g_Generated, 101);
}

TEST_F(CacheFolderTest, CreateDirectoryRecursive)
{
    EXPECT_TRUE(CreateDirectoryRecursive(""));
    EXPECT_TRUE(CreateDirectoryRecursive(Path("a/b//c/")));
    EXPECT_TRUE(IsDir(Path("a/b/c")));
    EXPECT_TRUE(CreateDirectoryRecursive(Path("a/b")));

    Write(Path("file"), "x");
    EXPECT_FALSE(CreateDirectoryRecursive(Path("file")));
    EXPECT_FALSE(CreateDirectoryRecursive(Path("file/sub/deeper")));
    EXPECT_TRUE(IsFile(Path("file")));
}

TEST_F(CacheFolderTest, MoveFileOrDirectory)
{
    CreateDirectoryRecursive(Path("A"));
    Write(Path("A/x.txt"), "one");
    // A change of letter case only.
    EXPECT_TRUE(MoveFileOrDirectory(Path("A/x.txt"), Path("A/X.txt")));
    EXPECT_EQ(Read(Path("A/X.txt")), "one");
    // The destination's folder must exist.
    EXPECT_FALSE(MoveFileOrDirectory(Path("A/X.txt"), Path("missing/X.txt")));
    // An existing file is replaced, an existing folder is not.
    Write(Path("A/y.txt"), "two");
    EXPECT_TRUE(MoveFileOrDirectory(Path("A/X.txt"), Path("A/y.txt")));
    EXPECT_EQ(Read(Path("A/y.txt")), "one");
    CreateDirectoryRecursive(Path("B"));
    EXPECT_FALSE(MoveFileOrDirectory(Path("A/y.txt"), Path("B")));
    EXPECT_TRUE(MoveFileOrDirectory(Path("A"), Path("C")));
    EXPECT_TRUE(IsFile(Path("C/y.txt")));
    EXPECT_FALSE(MoveFileOrDirectory(Path("nothing"), Path("C/z")));
}

TEST_F(CacheFolderTest, CreateIfMissingAndDelete)
{
    Write(Path("f"), "x");
    CreateDirectoryRecursive(Path("d/sub"));
    EXPECT_FALSE(CreateDirectoryIfMissing(Path("f")));
    EXPECT_TRUE(CreateDirectoryIfMissing(Path("d")));
    EXPECT_TRUE(CreateDirectoryIfMissing(Path("new")));
    EXPECT_TRUE(IsDir(Path("new")));
    EXPECT_TRUE(CreateFileIfMissing(Path("f")));
    EXPECT_FALSE(CreateFileIfMissing(Path("d")));
    EXPECT_TRUE(CreateFileIfMissing(Path("g")));
    EXPECT_TRUE(IsFile(Path("g")));

    EXPECT_FALSE(DeleteIfExisting(Path("absent"), true));
    EXPECT_FALSE(DeleteIfExisting(Path("d"), false)); // not empty
    // A link inside the tree is removed, not followed.
    CreateDirectoryRecursive(Path("outside"));
    Write(Path("outside/keep"), "k");
    ASSERT_EQ(symlink(Path("outside").c_str(), Path("d/sub/link").c_str()), 0);
    EXPECT_TRUE(DeleteIfExisting(Path("d"), true));
    EXPECT_FALSE(IsDir(Path("d")));
    EXPECT_TRUE(IsFile(Path("outside/keep")));
    EXPECT_TRUE(DeleteIfExisting(Path("g"), false));
}

TEST_F(CacheFolderTest, PersistentDataFolderIsCreatedWithItsParents)
{
    SetPersistentDataFolderSource(Path("home/user/Documents"));
    EXPECT_EQ(GetPersistentDataFolder(), Path("home/user/Documents"));
    EXPECT_TRUE(IsDir(Path("home/user/Documents")));
    Write(Path("blocked"), "x");
    SetPersistentDataFolderSource(Path("blocked/Documents"));
    EXPECT_EQ(GetPersistentDataFolder(), "");
    EXPECT_STREQ(GetSharedCacheFolderName(), "Shared");
}
