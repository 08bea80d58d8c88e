#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Runtime/Files/FileAccessor.h"
#include "Runtime/Files/FileSystemHandler.h"
#include "Runtime/Files/MemoryFile.h"

// Entries over in-memory streams: what the downloaded-data path and the archive reader hand on.

TEST(FileAdapterEntry, StreamIsReadAndWrittenThroughTheEntryAndSurvivesItsClose)
{
    char bytes[] = "hello adapter";
    {
        FileEntry entry = CreateMemoryFileEntry(kMemFile, kFileModeReadWrite, bytes, 13, false);
        ASSERT_NE(entry.adapter, nullptr);
        EXPECT_STREQ(entry.Path(), "");
        ASSERT_TRUE(entry.adapter->Open(entry, kFileModeReadWrite, 0));

        char buffer[8] = {};
        uint64_t count = 0;
        ASSERT_TRUE(entry.adapter->ReadAt(entry, 6, 7, buffer, &count));
        EXPECT_EQ(std::string(buffer, count), "adapter");
        EXPECT_EQ(entry.adapter->Size(entry), 13u);

        // A write at a position changes the stream there and moves its position past the bytes.
        ASSERT_TRUE(entry.adapter->WriteAt(entry, 0, 5, "HELLO", &count));
        EXPECT_EQ(count, 5u);
        EXPECT_EQ(entry.adapter->Position(entry), 5u);

        ASSERT_TRUE(entry.adapter->Close(entry));
        EXPECT_EQ(entry.file, nullptr);
    }
    // The bytes were borrowed: they outlive the entry and carry the write.
    EXPECT_EQ(std::string(bytes, 13), "HELLO adapter");
}

TEST(FileAdapterEntry, ClosedEntryRefusesFurtherOperations)
{
    char bytes[4] = {1, 2, 3, 4};
    FileEntry entry = CreateMemoryFileEntry(kMemFile, kFileModeRead, bytes, 4, false);
    FileAccessor accessor;
    ASSERT_TRUE(accessor.Open(entry, kFileModeRead, 0));
    ASSERT_TRUE(accessor.Close());
    char buffer[4];
    uint64_t count = 0;
    EXPECT_FALSE(accessor.ReadAt(0, 4, buffer, &count));
    // An adapter serves one open: its owned stream went with the close.
    EXPECT_FALSE(entry.adapter->Open(entry, kFileModeRead, 0));

    // The entry the adapter served has neither adapter, handler nor file any more.
    FileEntry other = CreateMemoryFileEntry(kMemFile, kFileModeRead, bytes, 4, false);
    ASSERT_TRUE(other.adapter->Open(other, kFileModeRead, 0));
    ASSERT_TRUE(other.adapter->Close(other));
    EXPECT_EQ(other.adapter, nullptr);
    EXPECT_EQ(other.handler, nullptr);
    EXPECT_EQ(other.file, nullptr);
}

namespace
{
// Counts what the adapter does to a file it owns.
struct CountingFile : IFile
{
    int* closes;
    int* deletes;
    bool closeResult;
    CountingFile(int* c, int* d, bool result) : closes(c), deletes(d), closeResult(result) {}
    ~CountingFile() override { ++*deletes; }
    bool IsValid() override { return true; }
    bool Close() override { ++*closes; return closeResult; }
    bool ReadAt(uint64_t, uint64_t, void*, uint64_t* read) override { if (read) *read = 0; return true; }
    bool Read(uint64_t, void*, uint64_t* read) override { if (read) *read = 0; return true; }
    bool WriteAt(uint64_t, uint64_t, const void*, uint64_t*) override { return false; }
    bool Write(uint64_t, const void*, uint64_t*) override { return false; }
    bool Seek(int64_t, int) override { return true; }
    uint64_t Position() override { return 0; }
    bool SetLength(uint64_t) override { return false; }
    uint64_t Size() override { return 0; }
};
}

// An owned file is closed and deleted by the adapter's Close, which answers the file's Close;
// a borrowed one is left open and alive.
TEST(FileAdapterEntry, CloseEndsAnOwnedFileAndAnswersItsCloseButLeavesABorrowedOne)
{
    for (bool result : {true, false})
    {
        int closes = 0, deletes = 0;
        FileEntry entry = CreateFileEntryForFile(FilesNew<CountingFile>(kMemFile, &closes, &deletes, result), kMemFile, true);
        FileAccessor accessor;
        ASSERT_TRUE(accessor.Open(entry, kFileModeRead, 0));
        EXPECT_EQ(accessor.Close(), result);
        EXPECT_EQ(closes, 1);
        EXPECT_EQ(deletes, 1);
    }
    int closes = 0, deletes = 0;
    CountingFile borrowed(&closes, &deletes, true);
    {
        FileEntry entry = CreateFileEntryForFile(&borrowed, kMemFile, false);
        FileAccessor accessor;
        ASSERT_TRUE(accessor.Open(entry, kFileModeRead, 0));
        EXPECT_TRUE(accessor.Close());
    }
    EXPECT_EQ(closes, 0);
    EXPECT_EQ(deletes, 0);
}
