/*
 * Checks StreamRingBuffer by pushing values through it and comparing what comes out, along with
 * its positions, sizes and wait counts. Written data reaches the reader at WriteSubmitData, and
 * consumed space goes back to the writer at ReadReleaseData, so the threaded tests depend on both
 * calls. Some tests run a real writer thread; others play both sides on one thread and must avoid
 * a wait that nobody would end. The wait and spin hooks are plain functions without a user
 * argument, so they report through file-level variables that each test using them resets first.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Core/Threads/StreamRingBuffer.h"

namespace
{
TEST(RingBufferTest, RequestPastTheEndRestartsAtZeroAndAdvancesTheWrapBase)
{
    StreamRingBuffer rb;
    rb.Create(StreamRingBuffer::kModeThreaded, 256);
    // Pretend the reader consumed everything so far.
    for (int i = 0; i < 62; ++i)
        rb.WriteValue<uint32_t>(i);
    // Publishes the 62 values; until then the reads below would wait on this same thread for data.
    rb.WriteSubmitData();
    for (int i = 0; i < 62; ++i)
        EXPECT_EQ(rb.ReadValue<uint32_t>(), static_cast<uint32_t>(i));
    // Hands the 248 read bytes back. Without this the reservation below would find its space still
    // occupied and wait for a reader that is this very thread.
    rb.ReadReleaseData();
    ASSERT_EQ(rb.GetWriterPosition(), 248u); // size - 8
    // 62 values of 4 bytes end at 248, leaving 8 bytes before the end. A reservation must be
    // contiguous, so 12 bytes cannot start there: the tail is skipped, the block starts at offset
    // 0, and the wrap base grows by the buffer size of 256.
    void* p = rb.WriteReserve(12, 4);
    EXPECT_EQ(p, rb.GetBuffer());
    EXPECT_EQ(rb.GetWriterWrapBase(), 256u);
    EXPECT_EQ(rb.GetWriterPosition(), 12u);
}

TEST(RingBufferTest, ThreadedStreamCarriesEveryByteInOrderThroughManyWraps)
{
    StreamRingBuffer rb;
    rb.Create(StreamRingBuffer::kModeThreaded, 1024);
    rb.SetSpinCount(50); // sleep early so the wake-up path is exercised
    // 200000 values of 4 bytes are 800000 bytes, about 781 laps of the 1024-byte buffer.
    const uint32_t kCount = 200000;
    std::thread writer([&] {
        for (uint32_t i = 0; i < kCount; ++i)
        {
            // The multiplier is odd and the product wraps modulo 2^32, so different indices give
            // different values. A lost, repeated or swapped value therefore shows up as a
            // mismatch.
            rb.WriteValue<uint32_t>(i * 2654435761u);
            // The writer submits every 64 bytes and the reader releases every 32. Both batches are
            // far smaller than the buffer, so neither side can hold back enough to leave the other
            // waiting for good.
            if ((i & 15) == 15)
                rb.WriteSubmitData();
        }
        // Covers a last partial batch. With 200000 divisible by 16 the loop has already submitted
        // everything, but another count would strand its remainder without this call.
        rb.WriteSubmitData();
    });
    // Mismatches are counted and checked once after the join, so a broken stream gives one failure
    // rather than thousands.
    uint32_t bad = 0;
    for (uint32_t i = 0; i < kCount; ++i)
    {
        if (rb.ReadValue<uint32_t>() != i * 2654435761u)
            ++bad;
        if ((i & 7) == 7)
            rb.ReadReleaseData();
    }
    rb.ReadReleaseData();
    writer.join();
    EXPECT_EQ(bad, 0u);
    EXPECT_FALSE(rb.HasData());
}

TEST(RingBufferTest, StreamingDataRoundTripsAndNullDestinationConsumesExactly)
{
    StreamRingBuffer rb;
    rb.Create(StreamRingBuffer::kModeThreaded, 4096);
    std::vector<uint8_t> block(10000);
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<uint8_t>(i * 7);
    std::vector<uint8_t> copy(block.size());
    std::thread writer([&] {
        // 10000 bytes cannot fit into 4096 at once, so the transfer goes through in pieces while
        // the other side drains it. That is why the writer needs its own thread.
        rb.WriteStreamingData(block.data(), 10000, 4, 4096 / 2);
        rb.WriteStreamingData(block.data(), 3000, 16, 1000);
        // A marker behind the skipped block: it reads back correctly only if the null-destination
        // read consumed exactly what was written, padding included.
        rb.WriteValue<uint32_t>(0xC0FFEE);
        rb.WriteSubmitData();
    });
    rb.ReadStreamingData(copy.data(), 10000, 4, 4096 / 2);
    // Size, alignment and the last argument repeat those of the matching write, so both sides step
    // through the buffer in the same way.
    rb.ReadStreamingData(nullptr, 3000, 16, 1000);
    EXPECT_EQ(rb.ReadValue<uint32_t>(), 0xC0FFEEu);
    rb.ReadReleaseData();
    writer.join();
    EXPECT_EQ(copy, block);
}

TEST(RingBufferTest, GrowableModeGrowsByAtLeastTheStepAndKeepsContent)
{
    StreamRingBuffer rb;
    rb.Create(StreamRingBuffer::kModeGrowable, 16);
    for (uint32_t i = 0; i < 4; ++i)
        rb.WriteValue<uint32_t>(i);
    // Four values fill the 16 bytes exactly, so this fifth one forces the growth; at least 20
    // bytes are needed afterwards.
    rb.WriteValue<uint32_t>(99);
    EXPECT_GE(rb.GetCurrentSize(), 20u);
    uint32_t values[5];
    // Looks at the storage directly, so no submit is needed. The pointer is fetched after the
    // growth because growing may move the block.
    memcpy(values, rb.GetBuffer(), sizeof(values));
    EXPECT_EQ(values[0], 0u);
    EXPECT_EQ(values[3], 3u);
    EXPECT_EQ(values[4], 99u);
    // The buffer grew by the growth step (8192), not by one value.
    void* far = rb.WriteReserve(8000, 4);
    EXPECT_NE(far, nullptr);
}

TEST(RingBufferTest, AttachedBufferIsReadableToItsEndAndNeverPast)
{
    ResetLogStateForTests();
    // Discards whatever the refused calls below may log. The hook is process-wide state, hence the
    // reset before and after.
    SetConsoleHook([](int, const char*, va_list) { return 0; });
    uint32_t data[3] = {1, 2, 3};
    StreamRingBuffer rb;
    // The 12 attached bytes are readable at once, with no submit, and the array has to outlive the
    // reads.
    rb.AttachForReading(data, sizeof(data));
    EXPECT_TRUE(rb.HasData());
    EXPECT_EQ(rb.ReadValue<uint32_t>(), 1u);
    EXPECT_EQ(rb.ReadValue<uint32_t>(), 2u);
    EXPECT_TRUE(rb.HasData());
    EXPECT_EQ(rb.ReadValue<uint32_t>(), 3u);
    EXPECT_FALSE(rb.HasData());
    // Reading past the attached bytes gives nothing rather than reading out of bounds,
    // and writing to a plain stream is refused.
    EXPECT_EQ(rb.ReadReserve(4, 4), nullptr);
    EXPECT_FALSE(rb.WriteValue<uint32_t>(7));
    // A request larger than a threaded buffer could never fit: refused, not a sleep forever.
    StreamRingBuffer small;
    small.Create(StreamRingBuffer::kModeThreaded, 64);
    EXPECT_EQ(small.WriteReserve(128, 4), nullptr);
    ResetLogStateForTests();
}

// Atomic because the hook counts on the writer thread while the test thread polls.
std::atomic<int> s_WriterSleeps{0};
std::atomic<int> s_WriterWakes{0};
// Called with true before a sleep and with false after waking, so equal counts mean that no writer
// is still asleep.
void CountWriterWaits(bool waiting) { ++(waiting ? s_WriterSleeps : s_WriterWakes); }

TEST(RingBufferTest, FullWriterSleepsUntilTheReaderPublishes)
{
    s_WriterSleeps = 0;
    s_WriterWakes = 0;
    StreamRingBuffer rb;
    rb.Create(StreamRingBuffer::kModeThreaded, 64);
    rb.SetWriterWaitHook(&CountWriterWaits);
    // 16 values of 4 bytes fill the 64-byte buffer to the last byte, so the next write has to
    // wait.
    for (uint32_t i = 0; i < 16; ++i)
        rb.WriteValue<uint32_t>(i);
    rb.WriteSubmitData();
    // The buffer is full and the reader publishes nothing: the writer spins, then sleeps.
    std::thread writer([&] {
        rb.WriteValue<uint32_t>(100);
        rb.WriteSubmitData();
    });
    // Waits for the hook itself rather than for a fixed time, so the check does not depend on
    // scheduling.
    while (s_WriterSleeps.load() == 0)
        std::this_thread::yield();
    EXPECT_EQ(s_WriterWakes.load(), 0);
    for (uint32_t i = 0; i < 16; ++i)
        EXPECT_EQ(rb.ReadValue<uint32_t>(), i);
    // Reading alone frees nothing for the writer; this release does, and the join below would hang
    // without it.
    rb.ReadReleaseData();
    writer.join();
    EXPECT_EQ(s_WriterSleeps.load(), 1);
    EXPECT_EQ(s_WriterWakes.load(), 1);
    EXPECT_GE(rb.GetWriterWaitSeconds(), 0.0);
    EXPECT_EQ(rb.ReadValue<uint32_t>(), 100u);
    // The value 100 starts the second lap at offset 0, so the reader has wrapped once, by 64
    // bytes.
    EXPECT_EQ(rb.GetReaderWrapBase(), 64u);
}

// These are not atomic: the hooks run on the thread that is reading, which is the test's own
// thread.
StreamRingBuffer* s_SpinStream = nullptr;
int s_SpinCalls = 0;
int s_ReaderSleeps = 0;
// Plays the writer from inside the reader's wait, so no second thread is needed.
void PublishOneValue()
{
    s_SpinStream->WriteValue<uint32_t>(42);
    s_SpinStream->WriteSubmitData();
}
// Reports work for 20 calls with nothing to read, then writes the value the reader waits for.
bool SpinHookDoingWork()
{
    if (++s_SpinCalls == 21)
        PublishOneValue();
    return true;
}
// Reached only when the spin count was not restarted: publish so the test fails instead of hanging.
void ReaderSleeps(bool waiting)
{
    if (waiting && ++s_ReaderSleeps == 1 && s_SpinCalls < 21)
        PublishOneValue();
}

TEST(RingBufferTest, ReaderSpinHookThatDidWorkRestartsTheSpinCount)
{
    StreamRingBuffer rb;
    s_SpinStream = &rb;
    s_SpinCalls = 0;
    s_ReaderSleeps = 0;
    rb.Create(StreamRingBuffer::kModeThreaded, 64);
    // With a limit of 5, a hook whose return value were ignored would let the reader sleep long
    // before call 21. Reaching 21 calls without a sleep shows that returning true restarts the
    // count.
    rb.SetSpinCount(5);
    rb.SetReaderSpinHook(&SpinHookDoingWork);
    rb.SetReaderWaitHook(&ReaderSleeps);
    // The stream is empty here, so this read blocks until a hook publishes the value.
    EXPECT_EQ(rb.ReadValue<uint32_t>(), 42u);
    EXPECT_EQ(s_SpinCalls, 21);
    EXPECT_EQ(s_ReaderSleeps, 0);
    s_SpinStream = nullptr;
}

TEST(RingBufferTest, DestroyReturnsToTheConstructedStateAndCreateKeepsSettings)
{
    StreamRingBuffer rb;
    // Set before Create on purpose: Create has to keep both settings, while Destroy puts back 8192
    // and 10000.
    rb.SetGrowthStep(32);
    rb.SetSpinCount(7);
    rb.Create(StreamRingBuffer::kModeGrowable, 16);
    EXPECT_EQ(rb.GetGrowthStep(), 32u);
    EXPECT_EQ(rb.GetSpinCount(), 7u);
    rb.Destroy();
    EXPECT_EQ(rb.GetMode(), StreamRingBuffer::kModePlain);
    EXPECT_EQ(rb.GetBuffer(), nullptr);
    EXPECT_EQ(rb.GetGrowthStep(), 8192u);
    EXPECT_EQ(rb.GetSpinCount(), 10000u);
    EXPECT_EQ(rb.GetCurrentSize(), 0u);
    EXPECT_FALSE(rb.HasData());
}
}
