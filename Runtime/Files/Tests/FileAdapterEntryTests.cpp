#include <gtest/gtest.h>

#include <cstring>
#include <string>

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
    ASSERT_TRUE(entry.adapter->Open(entry, kFileModeRead, 0));
    ASSERT_TRUE(entry.adapter->Close(entry));
    char buffer[4];
    uint64_t count = 0;
    EXPECT_FALSE(entry.adapter->ReadAt(entry, 0, 4, buffer, &count));
}
