/*
 * Checks the small system helpers: parsing of the memory total, the choice of configuration
 * folder, file writing and reading, and UUID text. The folder test changes process-wide state, an
 * environment variable and an override, and puts both back before it ends.
 */
#include <gtest/gtest.h>

#include "Platform/Foundation/Folders.h"
#include "Platform/Foundation/MemoryStatistics.h"
#include "Platform/Foundation/Tests/ScratchFolder.h"
#include "Platform/Foundation/Uuid.h"

// The unit is part of the format: 1048576 kB times 1024 gives 1073741824 bytes, while a line in MB
// gives 0. The name has to start its line, and a number too large for 64 bits gives 0 instead of a
// wrapped value.
TEST(MemoryStatistics, ReadsMemTotalAndRefusesOtherText)
{
    struct Case
    {
        const char* text;
        uint64_t bytes;
    } cases[] = {
        {"MemTotal:        1048576 kB\nMemFree: 1 kB\n", 1073741824ull},
        {"MemFree: 1 kB\nMemTotal: 2 kB\n", 2048ull},
        {"MemTotal: kB\n", 0},
        {"MemTotal: 12 MB\n", 0},
        {"XMemTotal: 12 kB\n", 0},
        {"MemTotal: 99999999999999999999999 kB\n", 0},
        {"", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParseMemTotalBytes(c.text), c.bytes) << c.text;
    // The machine's own answer is what sysconf says, in whole MiB.
    EXPECT_GT(GetPhysicalMemoryMB(), 0);
    EXPECT_EQ((uint64_t)GetPhysicalMemoryMB(), GetPhysicalMemoryBytes() / 1048576u);
}

TEST(Folders, ConfigFolderFollowsTheEnvironmentAndTheTestOverride)
{
    SetUserConfigFolderForTests("");
    // The value is copied because setenv may invalidate the pointer from getenv; `had` tells an
    // unset variable from an empty one.
    std::string saved = getenv("XDG_CONFIG_HOME") ? getenv("XDG_CONFIG_HOME") : "";
    bool had = getenv("XDG_CONFIG_HOME") != nullptr;
    setenv("XDG_CONFIG_HOME", "/abs/config", 1);
    EXPECT_EQ(GetUserConfigFolder(), "/abs/config");
    // A relative path is ignored in favour of .config in the home folder.
    setenv("XDG_CONFIG_HOME", "relative", 1);
    EXPECT_EQ(GetUserConfigFolder(), std::string(getenv("HOME")) + "/.config");
    SetUserConfigFolderForTests("/scratch");
    EXPECT_EQ(GetUserConfigFolder(), "/scratch");
    SetUserConfigFolderForTests("");
    if (had)
        setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
    else
        unsetenv("XDG_CONFIG_HOME");
}

TEST(Folders, AtomicWriteReplacesAndSmallReadRefusesLargeFiles)
{
    ScratchFolder scratch;
    std::string folder = scratch.path + "/a/b/c";
    ASSERT_TRUE(CreateFolderWithParents(folder));
    std::string file = folder + "/f.txt";
    ASSERT_TRUE(WriteFileAtomically(file, "first"));
    ASSERT_TRUE(WriteFileAtomically(file, "second"));
    std::string text;
    ASSERT_TRUE(ReadSmallFile(file, text, 100));
    EXPECT_EQ(text, "second");
    // "second" has 6 bytes and the limit is 3. The failed read also clears the text left by the
    // previous one.
    EXPECT_FALSE(ReadSmallFile(file, text, 3));
    EXPECT_TRUE(text.empty());
    EXPECT_FALSE(ReadSmallFile(folder + "/missing", text, 100));
    // Writing does not create parent folders; that is left to CreateFolderWithParents.
    EXPECT_FALSE(WriteFileAtomically(scratch.path + "/no/such/folder/f", "x"));
}

TEST(Uuid, IsUpperCaseHyphenatedAndFresh)
{
    std::string a = GenerateUUIDString(), b = GenerateUUIDString();
    // 32 hexadecimal digits and 4 hyphens make 36; index 14 holds the version digit, 4 for a
    // random UUID.
    ASSERT_EQ(a.size(), 36u);
    EXPECT_EQ(a[8], '-');
    EXPECT_EQ(a[14], '4');
    EXPECT_EQ(a.find_first_of("abcdef"), std::string::npos);
    EXPECT_NE(a, b);
}
