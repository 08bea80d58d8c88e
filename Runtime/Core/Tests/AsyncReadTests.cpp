#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "Runtime/Core/IO/AsyncReadFileAccess.h"
#include "Runtime/Core/IO/AsyncReadManager.h"
#include "Runtime/Core/Log/LogReport.h"

namespace
{
class AsyncReadTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ResetLogStateForTests();
        SetConsoleHook([](int, const char*, va_list) { return 0; });
        char tmpl[] = "/tmp/zavel_asyncread_XXXXXX";
        m_Dir = mkdtemp(tmpl);
        for (int i = 0; i < 7; ++i)
        {
            std::string p = Path(i);
            FILE* f = fopen(p.c_str(), "wb");
            for (int b = 0; b < 64; ++b)
                fputc(i * 16 + b, f);
            fclose(f);
        }
        CreateAsyncReadManager();
        AsyncReadFileAccess::ResetCounters();
    }
    void TearDown() override
    {
        ReleaseAsyncReadManager();
        for (int i = 0; i < 7; ++i)
            remove(Path(i).c_str());
        rmdir(m_Dir.c_str());
        ResetLogStateForTests();
    }
    std::string Path(int i) const { return m_Dir + "/f" + std::to_string(i); }
    int Read(int file, uint64_t offset, uint64_t size, uint8_t* out)
    {
        AsyncReadJob job;
        job.path = Path(file);
        job.buffer = out;
        job.offset = offset;
        job.size = size;
        QueueAsyncRead(job);
        WaitForAsyncRead(job);
        WaitForAsyncRead(job); // already complete: returns at once
        return job.status;
    }
    std::string m_Dir;
};

TEST_F(AsyncReadTest, ReadsBytesAndKeepsFiveFilesOpenLeastRecentlyUsedFirst)
{
    uint8_t buf[8];
    ASSERT_EQ(Read(0, 4, 8, buf), kReadDone);
    EXPECT_EQ(buf[0], 4);
    EXPECT_EQ(buf[7], 11);
    for (int i = 1; i < 6; ++i)
        ASSERT_EQ(Read(i, 0, 1, buf), kReadDone);
    // Six files: the sixth closed the first.
    EXPECT_EQ(AsyncReadFileAccess::GetCounters().opens, 6);
    EXPECT_EQ(AsyncReadFileAccess::GetCounters().closes, 1);
    // The first reopens in the slot of the second (now least recently used).
    ASSERT_EQ(Read(0, 0, 1, buf), kReadDone);
    EXPECT_EQ(AsyncReadFileAccess::GetCounters().opens, 7);
    ASSERT_EQ(Read(2, 0, 1, buf), kReadDone); // still open
    EXPECT_EQ(AsyncReadFileAccess::GetCounters().opens, 7);
    ASSERT_EQ(Read(1, 0, 1, buf), kReadDone); // was closed
    EXPECT_EQ(AsyncReadFileAccess::GetCounters().opens, 8);
}

TEST_F(AsyncReadTest, ShortReadsAndMissingFilesFailWithoutLosingTheSlot)
{
    uint8_t buf[128];
    EXPECT_EQ(Read(0, 60, 8, buf), kReadFailed);
    EXPECT_EQ(Read(0, 0, 8, buf), kReadDone);
    EXPECT_EQ(AsyncReadFileAccess::GetCounters().opens, 1);
    AsyncReadJob missing;
    missing.path = m_Dir + "/absent";
    missing.buffer = buf;
    missing.size = 1;
    QueueAsyncRead(missing);
    WaitForAsyncRead(missing);
    EXPECT_EQ(missing.status, kReadFailed);
    AsyncReadJob noBuffer;
    noBuffer.path = Path(0);
    noBuffer.size = 4;
    QueueAsyncRead(noBuffer);
    WaitForAsyncRead(noBuffer);
    EXPECT_EQ(noBuffer.status, kReadFailed);
}

TEST_F(AsyncReadTest, CloseFileLetsGoOfTheHandle)
{
    uint8_t buf[4];
    ASSERT_EQ(Read(3, 0, 4, buf), kReadDone);
    CloseAsyncReadFile(Path(3).c_str());
    CloseAsyncReadFile("/not/open"); // completes normally
    EXPECT_EQ(AsyncReadFileAccess::GetCounters().closes, 1);
    ASSERT_EQ(Read(3, 0, 4, buf), kReadDone);
    EXPECT_EQ(AsyncReadFileAccess::GetCounters().opens, 2);
    CloseAllAsyncReadFiles();
    EXPECT_EQ(AsyncReadFileAccess::GetCounters().closes, 2);
}

TEST_F(AsyncReadTest, ManyQueuedJobsCompleteAndReleaseNeverStrandsAWaiter)
{
    std::vector<AsyncReadJob> jobs(200);
    std::vector<uint8_t> bufs(200 * 4);
    for (size_t i = 0; i < jobs.size(); ++i)
    {
        jobs[i].path = Path(static_cast<int>(i % 7));
        jobs[i].buffer = &bufs[i * 4];
        jobs[i].size = 4;
        QueueAsyncRead(jobs[i]);
    }
    ReleaseAsyncReadManager(); // jobs left in the queue fail instead of staying pending
    for (auto& j : jobs)
    {
        WaitForAsyncRead(j);
        EXPECT_TRUE(j.status == kReadDone || j.status == kReadFailed);
    }
}

TEST(StreamedResourceTest, EqualOnlyWhenAllThreeFieldsMatch)
{
    StreamedResource a{"a.resS", 16, 100}, b{"a.resS", 16, 100}, c{"a.resS", 16, 101};
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
    c.m_Size = 100;
    c.m_Source = "b.resS";
    EXPECT_NE(a, c);
}
}
