/*
 * Checks moving and copying of files and directories within one file system handler and between
 * two: the disk and the memory file system under "mem:/". The fixture mounts the memory handler
 * before each test. A test then builds its own files, runs one operation or a short chain of them,
 * and compares contents and leftovers on both sides. Leftovers matter because a replace may set
 * the old destination aside under a ".bak" name, which has to be gone after success and after
 * failure.
 */
#include "Runtime/Files/Tests/FilesTestSupport.h"
#include "Runtime/Files/FileAccessor.h"
#include "Runtime/Files/FileOperations.h"
#include "Runtime/Files/MemoryFileSystem.h"
#include "Runtime/Core/Options/CacheFolder.h"

#include <unistd.h>

namespace
{
// A failed read yields "<missing>" instead of an empty string, so a comparison can tell a lost
// file from an empty one.
std::string ReadText(const std::string& path)
{
    std::string out;
    return ReadTextFile(out, path.c_str()) ? out : std::string("<missing>");
}

// ASSERT_TRUE returns from this helper only. The calling test is marked as failed but carries on
// with its next line.
void WriteText(const std::string& path, const std::string& text)
{
    ASSERT_TRUE(WriteBytesToFile(text.data(), text.size(), path.c_str())) << path;
}
}

class FileOpsTest : public FilesTest
{
protected:
    void SetUp() override
    {
        FilesTest::SetUp();
        GetFileSystem()->MountMemoryFileSystem();
    }
};

TEST_F(FileOpsTest, RenameOnOneHandlerCopiesNothingAndKeepsNoBackup)
{
    WriteText(P("a"), "new");
    WriteText(P("b"), "old");
    FileEntry source(P("a")), destination(P("b"));
    ASSERT_TRUE(FileOps::MoveFileOrDirectory(source, destination, FileOps::kMoveReplaceExisting));
    EXPECT_EQ(ReadText(P("b")), "new");
    EXPECT_FALSE(PathExists(P("a").c_str()));
    EXPECT_FALSE(PathExists(P("b.bak").c_str()));
}

TEST_F(FileOpsTest, MoveAcrossHandlersReplacesDestinationThroughBackup)
{
    WriteText("mem:/in", "payload");
    WriteText(P("out"), "stale");
    FileEntry source("mem:/in"), destination(P("out"));
    ASSERT_TRUE(FileOps::MoveFileOrDirectory(source, destination, FileOps::kMoveReplaceExisting));
    // The move succeeds, yet the source entry keeps the error of the refused rename. That shows
    // the copy path was taken, and that success is told by the return value, not by lastError.
    EXPECT_EQ(source.lastError, kFileErrorDifferentFileSystem);
    EXPECT_EQ(ReadText(P("out")), "payload");
    EXPECT_FALSE(PathExists("mem:/in"));
    EXPECT_FALSE(PathExists(P("out.bak").c_str()));
}

TEST_F(FileOpsTest, FailedCopyRestoresReplacedDestination)
{
    // A child whose name fits below the short source but not below the long destination makes
    // the copy fail half-way.
    const std::string longName(1039 - P("dest/").size() + 1, 'n');
    ASSERT_TRUE(CreateDirectory("mem:/src"));
    WriteText("mem:/src/a", "first");
    // If P("dest/") were 30 characters long, the name would have 1010: 9 + 1010 = 1019 fits in
    // 1039 below "mem:/src/", but 30 + 1010 = 1040 is one too many.
    WriteText("mem:/src/" + longName, "too long below the destination");
    ASSERT_TRUE(CreateDirectory(P("dest").c_str()));
    WriteText(P("dest/keep"), "kept");
    FileEntry source("mem:/src"), destination(P("dest"));
    EXPECT_FALSE(FileOps::MoveFileOrDirectory(source, destination, FileOps::kMoveReplaceExisting));
    EXPECT_EQ(ReadText(P("dest/keep")), "kept");
    EXPECT_FALSE(PathExists(P("dest/a").c_str()));
    EXPECT_FALSE(PathExists(P("dest.bak").c_str()));
    // The source may be deleted only once the whole tree is copied, so a failed move still has
    // every original.
    EXPECT_EQ(ReadText("mem:/src/a"), "first");
}

TEST_F(FileOpsTest, DirectoryMovesAcrossHandlersAndSourceGoes)
{
    ASSERT_TRUE(CreateDirectory(P("tree").c_str()));
    ASSERT_TRUE(CreateDirectory(P("tree/sub").c_str()));
    WriteText(P("tree/sub/f"), "deep");
    // An empty file has no bytes to copy, so a copy that created its target on the first write
    // would lose it.
    WriteText(P("tree/empty"), "");
    FileEntry source(P("tree")), destination("mem:/tree");
    ASSERT_TRUE(FileOps::MoveFileOrDirectory(source, destination, 0));
    EXPECT_EQ(ReadText("mem:/tree/sub/f"), "deep");
    EXPECT_TRUE(IsExistingFile("mem:/tree/empty"));
    EXPECT_EQ(GetFileLength("mem:/tree/empty"), 0u);
    EXPECT_FALSE(PathExists(P("tree").c_str()));
    EXPECT_FALSE(PathExists(P("tree.tmp").c_str()));
}

TEST_F(FileOpsTest, CopyWithoutReplaceOverwritesFileAcrossHandlers)
{
    std::string big(200000, 'x');
    // The pattern repeats every 23 bytes, which divides no power-of-two block size. Byte 4096 is
    // 'c' (4096 % 23 = 2) where byte 0 is 'a', so a repeated or misplaced block shows up.
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = char('a' + i % 23);
    WriteText(P("big"), big);
    // The old file is 100000 bytes longer than the new one. Without truncation, a tail of 'z'
    // would remain and the comparison would fail.
    WriteText("mem:/big", std::string(300000, 'z'));
    FileEntry source(P("big")), destination("mem:/big");
    ASSERT_TRUE(FileOps::CopyFileOrDirectory(source, destination, 0));
    EXPECT_EQ(ReadText("mem:/big"), big);
}

TEST_F(FileOpsTest, TreeCopyDoesNotFollowDirectoryLinksIntoLoops)
{
    ASSERT_TRUE(CreateDirectory(P("src").c_str()));
    ASSERT_TRUE(CreateDirectory(P("src/sub").c_str()));
    ASSERT_TRUE(CreateDirectory(P("outside").c_str()));
    WriteText(P("src/sub/f"), "in tree");
    WriteText(P("outside/g"), "outside");
    ASSERT_EQ(symlink("..", P("src/sub/up").c_str()), 0);          // relative, back to src
    ASSERT_EQ(symlink(P("src").c_str(), P("src/sub/self").c_str()), 0); // absolute, back to src
    // This folder also holds the destination "copy", so following the link would copy the copy
    // into itself.
    ASSERT_EQ(symlink(m_Dir.c_str(), P("src/parent").c_str()), 0);  // above the tree
    ASSERT_EQ(symlink(P("outside").c_str(), P("src/ext").c_str()), 0);
    FileEntry source(P("src")), destination(P("copy"));
    ASSERT_TRUE(FileOps::CopyFileOrDirectory(source, destination, 0));
    EXPECT_EQ(ReadText(P("copy/sub/f")), "in tree");
    EXPECT_EQ(ReadText(P("copy/ext/g")), "outside"); // a link elsewhere is copied as a folder
    // Links that lead back to the tree or above it are left out entirely, not recreated as links.
    EXPECT_FALSE(PathExists(P("copy/sub/up").c_str()));
    EXPECT_FALSE(PathExists(P("copy/sub/self").c_str()));
    EXPECT_FALSE(PathExists(P("copy/parent").c_str()));
}

// The core's cache-folder helpers go through the handler chain: a temporary folder of the memory
// file system (the bundle stream loader's) is made there, not on the disk.
TEST_F(FileOpsTest, CacheFolderHelpersReachTheMemoryFileSystem)
{
    const std::string folder = CreateTemporaryCacheFolder("mem:/Bundle", 100);
    ASSERT_FALSE(folder.empty());
    // rfind with position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(folder.rfind("mem:/Bundle", 0), 0u);
    EXPECT_TRUE(IsDirectoryCreated(folder.c_str()));
    EXPECT_TRUE(CreateFileIfMissing(folder + "/data"));
    EXPECT_TRUE(PathExists((folder + "/data").c_str()));
    EXPECT_FALSE(CreateDirectoryIfMissing(folder + "/data")) << "a file is in the way";
    EXPECT_TRUE(CreateDirectoryRecursive(folder + "/a/b"));
    EXPECT_TRUE(IsDirectoryCreated((folder + "/a/b").c_str()));
    EXPECT_TRUE(MoveFileOrDirectory(folder + "/data", folder + "/a/moved"));
    EXPECT_TRUE(PathExists((folder + "/a/moved").c_str()));
    // The folder still holds "a/b" and "a/moved", so a whole tree has to go here, not just an
    // empty folder.
    EXPECT_TRUE(DeleteIfExisting(folder, true));
    EXPECT_FALSE(PathExists(folder.c_str()));
}
