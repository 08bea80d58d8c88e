/*
 * Tests a read-only file handler that serves named data assets under the "res:" prefix. Most tests
 * hand the handler an in-memory source and drive one FileEntry through open, read, seek and close;
 * one passes no source and checks the log, and the last mounts a folder-backed source into the
 * global file system and reads through FileAccessor. The handler is given the source by pointer,
 * so the source must outlive it.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Files/AssetCatalogFileSystem.h"
#include "Runtime/Files/FileAccessor.h"
#include "Runtime/Files/Tests/FilesTestSupport.h"

namespace
{
class MapSource : public DataAssetSource
{
public:
    DataAssetBytes Load(const std::string& name) override
    {
        // Counted before the lookup, so requests for absent names count too.
        ++loads;
        auto it = assets.find(name);
        // An absent name gives null, while a present asset with no bytes gives a non-null pointer
        // to an empty vector. Each hit is a fresh copy, so callers cannot alter the map.
        return it == assets.end() ? nullptr : std::make_shared<std::vector<uint8_t>>(it->second);
    }
    std::map<std::string, std::vector<uint8_t>> assets;
    int loads = 0;
};

// Each byte holds its own offset (modulo 256), so the first byte of a read shows where it started:
// a read at 90 must begin with the value 90.
std::vector<uint8_t> Bytes(size_t n)
{
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = (uint8_t)i;
    return v;
}

class AssetCatalogTest : public FilesTest
{
protected:
    void SetUp() override
    {
        FilesTest::SetUp();
        source.assets["maps/city"] = Bytes(120);
        source.assets["empty"] = {};
    }
    // gtest builds a new fixture for each test, so the assets and the load count start afresh.
    MapSource source;
};

TEST_F(AssetCatalogTest, ClaimsOnlyItsExactPrefixAndNamesTheAsset)
{
    AssetCatalogFileSystemHandler h("res:", &source);
    EXPECT_TRUE(h.IsHandlerForPath("res:maps/city"));
    EXPECT_FALSE(h.IsHandlerForPath("RES:maps/city"));
    EXPECT_FALSE(h.IsHandlerForPath("/data/res:maps"));
    EXPECT_EQ(h.AssetNameForPath("res:maps/city"), "maps/city");
    EXPECT_EQ(h.AssetNameForPath("res://maps/city"), "maps/city");
    // A single slash is put after the prefix; the name lookup drops leading slashes, so the result
    // maps back to the same asset.
    EXPECT_EQ(h.ToAbsolute("maps/city"), "res:/maps/city");
    EXPECT_STREQ(h.Name(), "AssetCatalog");
}

TEST_F(AssetCatalogTest, ReadsClampToTheDataAndSeeksStayInside)
{
    AssetCatalogFileSystemHandler h("res:", &source);
    FileEntry entry;
    entry.SetPathOnly("res:maps/city");
    EXPECT_FALSE(h.Open(entry, kFileModeWrite, 0)) << "read-only";
    ASSERT_TRUE(h.Open(entry, kFileModeRead, 0));
    EXPECT_EQ(h.Size(entry), 120u);

    uint8_t buffer[100];
    // A starting value no read here can return, so the check proves the count was written.
    uint64_t read = 999;
    ASSERT_TRUE(h.ReadAt(entry, 90, 100, buffer, &read));
    // Only 120 - 90 = 30 bytes remain of the 100 asked for, and ReadAt also moves the position to
    // 120.
    EXPECT_EQ(read, 30u);
    EXPECT_EQ(buffer[0], 90);
    EXPECT_EQ(h.Position(entry), 120u);
    // Reading at the end succeeds with zero bytes; it is not an error.
    ASSERT_TRUE(h.Read(entry, 10, buffer, &read));
    EXPECT_EQ(read, 0u);

    // The rows run in order on one entry, each starting from the position the previous one left:
    // 10, then -5 from there gives 5, then -6 would give -1 and is refused. A refused seek keeps
    // the position. An offset of -1 from the end is refused too, unlike fseek, and the unlisted
    // origin 9 succeeds and rewinds to 0.
    struct Case
    {
        int64_t offset;
        int origin;
        bool ok;
        uint64_t position;
    } cases[] = {
        {0, kFileSeekEnd, true, 120},    {121, kFileSeekBegin, false, 120}, {10, kFileSeekBegin, true, 10},
        {-5, kFileSeekCurrent, true, 5}, {-6, kFileSeekCurrent, false, 5},  {-1, kFileSeekBegin, false, 5},
        {121, kFileSeekEnd, false, 5},   {-1, kFileSeekEnd, false, 5},      {7, 9, true, 0},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(h.Seek(entry, c.offset, c.origin), c.ok) << c.offset << " from " << c.origin;
        EXPECT_EQ(h.Position(entry), c.position) << c.offset << " from " << c.origin;
    }
    // After the refused negative seeks the next read still starts inside the data.
    ASSERT_TRUE(h.Seek(entry, 2, kFileSeekBegin));
    ASSERT_TRUE(h.Read(entry, 3, buffer, &read));
    EXPECT_EQ(read, 3u);
    EXPECT_EQ(buffer[0], 2);

    EXPECT_TRUE(h.Close(entry));
    EXPECT_EQ(entry.file, nullptr);
    // Once closed, the entry refuses a second close, reads and seeks, and its position reports 0
    // although the last read ended at 5.
    EXPECT_FALSE(h.Close(entry));
    EXPECT_FALSE(h.Read(entry, 1, buffer, &read));
    EXPECT_FALSE(h.Seek(entry, 0, kFileSeekBegin));
    EXPECT_EQ(h.Position(entry), 0u);
}

TEST_F(AssetCatalogTest, MissingEmptyAndUnsupported)
{
    AssetCatalogFileSystemHandler h("res:", &source);
    FileEntry entry;
    // The source answers these differently, null for the first and an empty vector for the second,
    // yet both must look absent.
    for (const char* path : {"res:missing", "res:empty"})
    {
        entry.SetPathOnly(path);
        EXPECT_FALSE(h.Open(entry, kFileModeRead, 0)) << path;
        EXPECT_EQ(entry.file, nullptr);
        EXPECT_FALSE(h.Exists(entry)) << "an asset counts only with data";
        EXPECT_EQ(h.Size(entry), 0u);
    }
    entry.SetPathOnly("res:maps/city");
    // The loop above has already caused loads, so the check compares against this baseline: one
    // Size call on an unopened entry costs exactly one load.
    int loads = source.loads;
    EXPECT_EQ(h.Size(entry), 120u) << "measured without opening";
    EXPECT_EQ(source.loads, loads + 1);
    EXPECT_TRUE(h.Exists(entry));

    FileEntry other;
    entry.lastError = kFileErrorNone;
    EXPECT_FALSE(h.Copy(entry, other));
    EXPECT_EQ(entry.lastError, kFileErrorNotSupported);
    // Cleared so that the next check cannot pass on the code Copy left behind.
    entry.lastError = kFileErrorNone;
    EXPECT_FALSE(h.IsSymbolicLink(entry));
    EXPECT_EQ(entry.lastError, kFileErrorNotSupported);
    EXPECT_FALSE(h.IsDirectory(entry));
    EXPECT_FALSE(h.Delete(entry, false));
    EXPECT_TRUE(h.Lock(entry, kFileLockShared));
}

// Kept at file level because the log handler is a plain function with no object to store into.
std::vector<std::string> s_Printed;
void RecordPrinted(const char* message, const char*, int, bool) { s_Printed.push_back(message); }

// Without an asset catalog nothing is served, and each attempt says which path it was.
TEST_F(AssetCatalogTest, WithoutACatalogEveryLookUpFailsAfterItsLine)
{
    s_Printed.clear();
    RegisterLogHandler(&RecordPrinted);
    AssetCatalogFileSystemHandler h("res:", nullptr);
    FileEntry entry;
    entry.SetPathOnly("res:/maps/city");
    EXPECT_FALSE(h.Open(entry, kFileModeRead, 0));
    EXPECT_EQ(entry.file, nullptr);
    EXPECT_EQ(h.Size(entry), 0u);
    EXPECT_FALSE(h.Exists(entry));
    ResetLogStateForTests();
    const std::string line = "Asset catalog file system is since iOS9 (path: \"maps/city\")";
    // One line each from Open, Size and Exists. The path shown is the asset name, without prefix
    // or slash.
    EXPECT_EQ(s_Printed, (std::vector<std::string>{line, line, line}));
}

TEST_F(AssetCatalogTest, MountedHandlerServesTheChainFromAFolder)
{
    // A hand-made catalog folder: one asset in a subfolder.
    std::string folder = P("catalog");
    ASSERT_EQ(system(("mkdir -p '" + folder + "/ui'").c_str()), 0);
    FILE* f = fopen((folder + "/ui/strings").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fputs("hello", f);
    fclose(f);
    FolderDataAssetSource folderSource(folder);
    // This path would lead back to the file just written, so null shows that the name itself is
    // refused, not that the file is missing.
    EXPECT_EQ(folderSource.Load("../catalog/ui/strings"), nullptr) << "names cannot leave the folder";
    EXPECT_EQ(folderSource.Load("/etc/passwd"), nullptr);

    MountAssetCatalogFileSystem(&folderSource);
    ASSERT_NE(GetAssetCatalogFileSystem(), nullptr);
    EXPECT_EQ(GetFileSystem()->HandlerForPath("res:ui/strings"), GetAssetCatalogFileSystem());
    {
        FileAccessor file; // entries go before their handler
        ASSERT_TRUE(file.OpenPath("res:ui/strings", kFileModeRead, 0));
        // Zero-filled because the file holds 5 bytes and no terminator; the remaining zeros end
        // the string for the comparison below.
        char text[8] = {};
        uint64_t read = 0;
        ASSERT_TRUE(file.Read(sizeof(text), text, &read));
        EXPECT_EQ(read, 5u);
        EXPECT_STREQ(text, "hello");
        file.Close();
    }
    // The mounted source is a local of this test, so the unmount has to come before it goes out of
    // scope.
    UnmountAssetCatalogFileSystem();
    EXPECT_NE(GetFileSystem()->HandlerForPath("res:ui/strings"), GetAssetCatalogFileSystem());
}
}
