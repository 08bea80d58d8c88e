/*
 * Checks the adapter entry that puts file-style calls in front of a stream, and the image that
 * loads a whole file into memory. The adapter tests wrap a memory stream in an entry, open it,
 * make their calls through entry->handler, then close and destroy the entry, looking at the stream
 * directly for the effect. The image tests use a real scratch file or install fake file
 * operations, a global setting that has to be put back at the end.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Runtime/Core/Memory/MemoryManager.h"
#include "Runtime/Loading/FileAdapter.h"
#include "Runtime/Loading/ResourceImage.h"
#include "Runtime/Loading/Tests/LoadingTestSupport.h"

namespace
{
// An in-memory stream with the rules of the file layer's memory file: reads need read access,
// writes need write access and move the position to the end of the written bytes.
class TestMemoryStream : public AdaptedStream
{
public:
    TestMemoryStream(std::string data, bool canRead, bool canWrite, int* destroyed = nullptr)
        : m_Data(std::move(data)), m_CanRead(canRead), m_CanWrite(canWrite), m_Destroyed(destroyed) {}
    ~TestMemoryStream() override { if (m_Destroyed) ++*m_Destroyed; }

    bool IsOpen() override { return m_Open; }
    bool Close() override { m_Open = false; return true; }
    bool Read(uint64_t position, uint64_t size, void* buffer, uint64_t* bytesRead) override
    {
        // A position equal to the size passes and reads 0 bytes. Refusing larger ones also keeps
        // the unsigned subtraction below from wrapping.
        if (!m_CanRead || position > m_Data.size())
            return false;
        // A read over the end is shortened, not refused: 20 bytes asked at position 6 of 13 give
        // 7.
        uint64_t n = std::min<uint64_t>(size, m_Data.size() - position);
        memcpy(buffer, m_Data.data() + position, n);
        m_Position = position + n;
        *bytesRead = n;
        return true;
    }
    bool Read(uint64_t size, void* buffer, uint64_t* bytesRead) override { return Read(m_Position, size, buffer, bytesRead); }
    bool Write(uint64_t position, uint64_t size, const void* buffer, uint64_t* bytesWritten) override
    {
        if (!m_CanWrite)
            return false;
        // Growing fills any gap with zero bytes: 2 bytes written at position 12 of a 10-byte
        // stream make it 14 long, with bytes 10 and 11 zero.
        if (m_Data.size() < position + size)
            m_Data.resize(position + size);
        memcpy(&m_Data[position], buffer, size);
        m_Position = position + size;
        *bytesWritten = size;
        return true;
    }
    bool Write(uint64_t size, const void* buffer, uint64_t* bytesWritten) override { return Write(m_Position, size, buffer, bytesWritten); }
    bool Seek(int64_t offset, int origin) override
    {
        // Origin 2 counts from the current position, 3 from the end, and other values from the
        // start.
        int64_t base = origin == 2 ? int64_t(m_Position) : origin == 3 ? int64_t(m_Data.size()) : 0;
        // Seeking exactly to the end is allowed; a refused seek leaves the position as it was.
        if (base + offset < 0 || base + offset > int64_t(m_Data.size()))
            return false;
        m_Position = uint64_t(base + offset);
        return true;
    }
    uint64_t Position() override { return m_Position; }
    // The position stays put, so after a cut to 4 bytes at position 6 a read without a position
    // returns false until a seek.
    bool SetLength(uint64_t length) override { m_Data.resize(length); return true; }
    uint64_t Size() override { return m_Data.size(); }

    std::string m_Data;
    uint64_t m_Position = 0;
    // Reported by IsOpen alone; Read and Write don't consult it, so a test for a closed stream has
    // to ask IsOpen.
    bool m_Open = true;
    bool m_CanRead, m_CanWrite;
    // Points to a counter in the test, which can still be read once the stream is gone.
    int* m_Destroyed;
};

TEST(FileAdapter, NotOwnedStreamIsReadThroughTheEntryAndStaysUsableAfterClose)
{
    TestMemoryStream stream("hello adapter", true, false);
    FileAdapterEntry* entry = CreateFileAdapterEntry(kMemFile, &stream, false);
    ASSERT_NE(entry->handler, nullptr);
    EXPECT_EQ(entry->path, "");
    ASSERT_TRUE(entry->handler->Open(*entry, 0, 0));
    EXPECT_EQ(entry->file, &stream);

    char buffer[8] = {};
    uint64_t count = 0;
    ASSERT_TRUE(entry->handler->Read(*entry, 6, 7, buffer, &count));
    // No terminator is written, so the text is built from the count.
    EXPECT_EQ(std::string(buffer, count), "adapter");
    EXPECT_EQ(entry->handler->Size(*entry), 13u);
    // Back to the start; the read before ended at 13, and the next one would otherwise get 0
    // bytes.
    EXPECT_TRUE(entry->handler->Seek(*entry, 0, 1));
    ASSERT_TRUE(entry->handler->Read(*entry, 5, buffer, &count));
    EXPECT_EQ(std::string(buffer, count), "hello");
    EXPECT_EQ(entry->handler->Position(*entry), 5u);
    // The stream's own refusals come back unchanged.
    EXPECT_FALSE(entry->handler->Write(*entry, 0, 1, "x", &count));

    EXPECT_TRUE(entry->handler->Close(*entry));
    // Close clears the handler, so later checks must go to the stream itself.
    EXPECT_EQ(entry->handler, nullptr);
    EXPECT_EQ(entry->file, nullptr);
    EXPECT_TRUE(stream.IsOpen());
    EXPECT_TRUE(stream.Read(0, 5, buffer, &count));
    DestroyFileAdapterEntry(entry, kMemFile);
}

TEST(FileAdapter, WriteAtAPositionChangesTheStreamAndMovesItsPosition)
{
    TestMemoryStream stream("0123456789", true, true);
    FileAdapterEntry* entry = CreateFileAdapterEntry(kMemFile, &stream, false);
    ASSERT_TRUE(entry->handler->Open(*entry, 1, 0));
    uint64_t count = 0;
    ASSERT_TRUE(entry->handler->Write(*entry, 3, 2, "ab", &count));
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(stream.m_Data, "012ab56789");
    EXPECT_EQ(entry->handler->Position(*entry), 5u);
    // Continues at position 5, where the write of "ab" at 3 ended, and so replaces the '5'.
    ASSERT_TRUE(entry->handler->Write(*entry, 1, "c", &count));
    EXPECT_EQ(stream.m_Data, "012abc6789");
    EXPECT_TRUE(entry->handler->SetLength(*entry, 4));
    EXPECT_EQ(stream.m_Data, "012a");
    entry->handler->Close(*entry);
    DestroyFileAdapterEntry(entry, kMemFile);
}

TEST(FileAdapter, OwnedStreamIsClosedAndFreedWithTheAdapter)
{
    int destroyed = 0;
    // An owned stream is destroyed by the adapter, so it is built in kMemFile memory, the label
    // the entry gets, and not on the stack.
    void* memory = MemAlloc(sizeof(TestMemoryStream), 16, kMemFile, 0, __FILE__, __LINE__);
    TestMemoryStream* stream = new (memory) TestMemoryStream("data", true, false, &destroyed);
    FileAdapterEntry* entry = CreateFileAdapterEntry(kMemFile, stream, true);
    ASSERT_TRUE(entry->handler->Open(*entry, 0, 0));
    EXPECT_TRUE(entry->handler->Close(*entry));
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(entry->handler, nullptr);
    DestroyFileAdapterEntry(entry, kMemFile);
    // Still 1: destroying an entry that is already closed must not destroy the stream again.
    EXPECT_EQ(destroyed, 1);

    // An entry dropped while still open closes first.
    memory = MemAlloc(sizeof(TestMemoryStream), 16, kMemFile, 0, __FILE__, __LINE__);
    stream = new (memory) TestMemoryStream("data", true, false, &destroyed);
    entry = CreateFileAdapterEntry(kMemFile, stream, true);
    DestroyFileAdapterEntry(entry, kMemFile);
    EXPECT_EQ(destroyed, 2);
}

// [SECTION] Whole-file images
void WriteBytes(const std::string& path, const std::string& bytes)
{
    // "wb" empties an existing file, which lets a second call with "" produce the empty case.
    FILE* f = fopen(path.c_str(), "wb");
    // A failed ASSERT leaves only this helper; the calling test goes on.
    ASSERT_NE(f, nullptr);
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
}

TEST(ResourceImage, ReadsTheWholeFileIntoAnAlignedBuffer)
{
    ScratchFolder scratch;
    std::string path = scratch.Path() + "/level0.resG";
    std::string bytes(70000, '\0');
    // The values run 7, 38, 69 and repeat only after 256 bytes, so most misplaced chunks would
    // show up in the comparison.
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = char(i * 31 + 7);
    WriteBytes(path, bytes);
    ResourceImage image(path);
    ASSERT_TRUE(image.IsValid());
    // Must stop the test on a mismatch, since memcmp below reads bytes.size() bytes from the
    // image.
    ASSERT_EQ(image.GetSize(), bytes.size());
    EXPECT_EQ(reinterpret_cast<uintptr_t>(image.GetData()) % 16, 0u);
    EXPECT_EQ(memcmp(image.GetData(), bytes.data(), bytes.size()), 0);

    WriteBytes(path, "");
    ResourceImage empty(path);
    // An empty file is valid, so IsValid, not a size of 0, tells it from a missing one.
    EXPECT_TRUE(empty.IsValid());
    EXPECT_EQ(empty.GetSize(), 0u);
}

// The file shrinks between the length query and the read.
class ShortReadOperations : public WholeFileOperations
{
public:
    bool GetLength(const std::string&, uint64_t& length) override { length = 100; return true; }
    bool Read(const std::string&, uint64_t, uint64_t size, void* buffer, uint64_t& bytesRead) override
    {
        memset(buffer, 'a', 60);
        // For the reported length of 100 this gives 60 with a result of true, so only the count
        // reveals the short read.
        bytesRead = size < 60 ? size : 60;
        return true;
    }
};

class HugeFileOperations : public WholeFileOperations
{
public:
    // 5 GiB, more than 32 bits can hold; the cast comes first so the shift is done in 64 bits.
    bool GetLength(const std::string&, uint64_t& length) override { length = uint64_t(5) << 30; return true; }
    // Being called at all fails the test: the length alone must be enough to refuse the file.
    bool Read(const std::string&, uint64_t, uint64_t, void*, uint64_t&) override { ADD_FAILURE() << "read"; return false; }
};

TEST(ResourceImage, AFileThatCannotBeReadWholeIsAnErrorAndYieldsNoData)
{
    {
        LogCapture log;
        ResourceImage missing("/nonexistent/zavel/sharedassets0.assets.resS");
        EXPECT_FALSE(missing.IsValid());
        EXPECT_EQ(missing.GetData(), nullptr);
        EXPECT_EQ(missing.GetSize(), 0u);
        EXPECT_TRUE(log.Contains("Could not read resource file"));
    }
    {
        LogCapture log;
        ShortReadOperations shortRead;
        SetWholeFileOperations(&shortRead);
        ResourceImage image("level0.res");
        EXPECT_FALSE(image.IsValid());
        EXPECT_EQ(image.GetData(), nullptr);
        EXPECT_TRUE(log.Contains("read 60 of 100 bytes"));
    }
    {
        LogCapture log;
        HugeFileOperations huge;
        SetWholeFileOperations(&huge);
        ResourceImage image("level0.resG");
        EXPECT_FALSE(image.IsValid());
        EXPECT_TRUE(log.Contains("too large"));
    }
    // The fakes lived in the blocks above, so the setting must not keep pointing at them. Those
    // blocks use EXPECT, which lets a failed check still reach this reset.
    SetWholeFileOperations(nullptr);
    EXPECT_EQ(&GetWholeFileOperations(), &GetPosixWholeFileOperations());
}
}
