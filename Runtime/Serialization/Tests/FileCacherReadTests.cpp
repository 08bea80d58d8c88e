// The file block source: blocks read by the asynchronous read manager's thread through the file
// layer that opened the file, the next block read ahead, and synchronous reads without a manager.
#include <gtest/gtest.h>

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Runtime/Core/IO/AsyncReadManager.h"
#include "Runtime/Serialization/FileCacherRead.h"

namespace
{
const size_t kBlock = 7168;

uint8_t ByteAt(size_t position) { return uint8_t((position * 131) ^ (position >> 9)); }

// A file layer serving one in-memory file, as the loading layer serves archive paths; it notes
// which threads read.
class MemoryFileAccess : public SerializedFileAccess
{
public:
    struct File : Handle
    {
    };
    explicit MemoryFileAccess(size_t size)
    {
        for (size_t i = 0; i < size; ++i)
            m_Bytes.push_back(ByteAt(i));
    }
    Handle* Open(const std::string&) override { return new File(); }
    bool GetSize(Handle&, uint64_t& size) override
    {
        size = m_Bytes.size();
        return true;
    }
    bool ReadAt(Handle&, uint64_t position, uint64_t size, void* buffer, uint64_t& bytesRead) override
    {
        bytesRead = position >= m_Bytes.size() ? 0 : std::min<uint64_t>(size, m_Bytes.size() - position);
        memcpy(buffer, m_Bytes.data() + position, size_t(bytesRead));
        reads++;
        if (!pthread_equal(pthread_self(), m_Owner))
            readsOnOtherThreads++;
        return true;
    }
    void Close(Handle* file) override { delete file; }
    bool IsExistingFile(const std::string&) override { return true; }
    std::string GetAbsolutePath(const std::string& path) override { return path; }

    std::atomic<int> reads{0};
    std::atomic<int> readsOnOtherThreads{0};

private:
    std::vector<uint8_t> m_Bytes;
    pthread_t m_Owner = pthread_self();
};

class FileCacherReadTest : public ::testing::TestWithParam<bool>
{
protected:
    void SetUp() override
    {
        if (GetParam())
            CreateAsyncReadManager();
    }
    void TearDown() override
    {
        SetSerializedFileAccess(nullptr);
        if (GetParam())
            ReleaseAsyncReadManager();
    }
    bool Async() const { return GetParam(); }
};

// Every byte of [begin, end) of block `block` is the file's.
void ExpectBlock(const uint8_t* begin, const uint8_t* end, size_t block, size_t expectedSize)
{
    ASSERT_EQ(size_t(end - begin), expectedSize);
    for (size_t i = 0; i < expectedSize; ++i)
        if (begin[i] != ByteAt(block * kBlock + i))
        {
            ADD_FAILURE() << "block " << block << " byte " << i;
            return;
        }
}
}

TEST_P(FileCacherReadTest, BlocksComeThroughTheFileLayerWithTheNextReadAhead)
{
    MemoryFileAccess access(10000);
    SetSerializedFileAccess(&access);
    {
        FileCacherRead cacher("mem:ten-thousand", kBlock);
        ASSERT_EQ(cacher.GetLength(), 10000u);
        uint8_t* begin;
        uint8_t* end;
        cacher.LockBlock(0, begin, end);
        ExpectBlock(begin, end, 0, kBlock);
        // Block 1 was asked for with block 0, and is not asked for again.
        EXPECT_EQ(cacher.GetQueuedReadCount(), Async() ? 2u : 0u);
        cacher.UnlockBlock(0);
        cacher.LockBlock(1, begin, end);
        ExpectBlock(begin, end, 1, 10000 - kBlock);
        EXPECT_EQ(cacher.GetQueuedReadCount(), Async() ? 2u : 0u);
        cacher.UnlockBlock(1);
        // Past the end: an empty block.
        cacher.LockBlock(2, begin, end);
        EXPECT_EQ(begin, end);
        cacher.UnlockBlock(2);
        // Back to block 0, then a direct read across both blocks.
        cacher.LockBlock(0, begin, end);
        ExpectBlock(begin, end, 0, kBlock);
        cacher.UnlockBlock(0);
        std::vector<uint8_t> direct(9000);
        cacher.ReadDirect(direct.data(), 500, direct.size());
        for (size_t i = 0; i < direct.size(); ++i)
            ASSERT_EQ(direct[i], ByteAt(500 + i)) << i;
    }
    EXPECT_GT(access.reads.load(), 0);
    if (Async())
        EXPECT_EQ(access.readsOnOtherThreads.load(), access.reads.load());
    else
        EXPECT_EQ(access.readsOnOtherThreads.load(), 0);
}

// A whole file read the way the stream readers do (block by block, with values straddling block
// ends) gives back every byte, and a cacher destroyed with a read-ahead in flight waits for it.
TEST_P(FileCacherReadTest, SequentialReadsGiveTheWholeFile)
{
    const size_t size = kBlock * 9 + 123;
    char path[] = "/tmp/zavel_cacher_XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = ByteAt(i);
    ASSERT_EQ(write(fd, bytes.data(), size), ssize_t(size));
    close(fd);
    {
        FileCacherRead cacher(path, kBlock);
        CacheReader reader;
        reader.Begin(&cacher, 0, size);
        std::vector<uint8_t> back(size);
        for (size_t at = 0; at < size; at += 7)
            reader.Read(back.data() + at, std::min<size_t>(7, size - at));
        EXPECT_FALSE(reader.HasError());
        EXPECT_EQ(reader.Finish(), size);
        EXPECT_TRUE(back == bytes);
        EXPECT_EQ(cacher.GetQueuedReadCount(), Async() ? 10u : 0u);  // each block once
        uint8_t* begin;
        uint8_t* end;
        cacher.LockBlock(3, begin, end);  // block 4 now reads ahead as the cacher goes away
        ExpectBlock(begin, end, 3, kBlock);
        cacher.UnlockBlock(3);
    }
    unlink(path);
}

INSTANTIATE_TEST_SUITE_P(ReadManager, FileCacherReadTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Async" : "Synchronous"; });
