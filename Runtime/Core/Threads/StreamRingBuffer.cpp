/*
 * Both sides reserve ranges of one buffer by moving a private position, and publish wrapBase plus
 * position as a running total from which the other side computes its limit. A request that ends
 * within the cached limit touches no atomic; beyond it, the wait methods wrap, grow, spin, sleep
 * or refuse. In threaded mode a range that does not fit before the buffer's end starts again at 0,
 * and the skipped tail counts as used. Reader and writer must therefore reserve the same sizes and
 * alignments in the same order.
 */
#include "Runtime/Core/Threads/StreamRingBuffer.h"

#include <algorithm>
#include <ctime>
#include <sched.h>

#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Core/Memory/MemoryManager.h"
#include "Runtime/Core/Threads/Semaphore.h"
#include "Runtime/Core/Threads/Thread.h"

namespace
{
double MonotonicSeconds()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// start/end of a reservation: alignments below 5 keep the position; ends are padded to
// max(4, alignment). Alignments must be powers of two.
inline void ReserveRange(uint32_t position, uint32_t n, uint32_t alignment, uint32_t& start, uint32_t& end)
{
    // With n 6 at position 12, alignment 8 gives 16 to 24, and alignment 4 gives 12 to 20.
    start = alignment < 5 ? position : (position + alignment - 1) & ~(alignment - 1);
    uint32_t pad = std::max<uint32_t>(4, alignment);
    end = start + ((n + pad - 1) & ~(pad - 1));
}
}

StreamRingBuffer::StreamRingBuffer()
    : m_Mode(kModePlain), m_Buffer(nullptr), m_Size(0), m_GrowthStep(8192), m_SpinCount(10000),
      m_WriterSemaphore(nullptr), m_ReaderSemaphore(nullptr), m_WriterWaiting(0), m_ReaderWaiting(0),
      m_ReaderWaitSeconds(0), m_WriterWaitSeconds(0), m_ReaderWaitHook(nullptr), m_WriterWaitHook(nullptr),
      m_ReaderSpinHook(nullptr), m_PublishedReadTotal(0), m_PublishedWriteTotal(0)
{
}

StreamRingBuffer::~StreamRingBuffer() { Destroy(); }

void StreamRingBuffer::Create(int mode, uint32_t size)
{
    // Must run before m_Mode changes: the old mode decides whether the old buffer is freed.
    ReleaseStorage();
    m_Mode = mode;
    m_Size = size;
    if (size != 0)
        m_Buffer = static_cast<uint8_t*>(MemAlloc(size, 64, kMemUtility, 0, "", 37));
    m_PublishedReadTotal.store(0);
    m_PublishedWriteTotal.store(0);
    m_Reader = Side();
    m_Writer = Side();
    m_Writer.limit = size;
    if (mode == kModeThreaded)
    {
        m_WriterSemaphore = new Semaphore();
        m_ReaderSemaphore = new Semaphore();
    }
}

void StreamRingBuffer::Destroy()
{
    ReleaseStorage();
    // Back to the constructed state: settings and statistics too, so a reused stream starts fresh.
    m_GrowthStep = 8192;
    m_SpinCount = 10000;
    m_ReaderWaitSeconds = 0;
    m_WriterWaitSeconds = 0;
    m_ReaderWaitHook = nullptr;
    m_WriterWaitHook = nullptr;
    m_ReaderSpinHook = nullptr;
}

// Frees what the stream owns and clears its positions; the settings stay.
void StreamRingBuffer::ReleaseStorage()
{
    if ((m_Mode == kModeThreaded || m_Mode == kModeGrowable) && m_Buffer)
        MemFree(m_Buffer, kMemUtility);
    delete m_WriterSemaphore;
    delete m_ReaderSemaphore;
    m_WriterSemaphore = m_ReaderSemaphore = nullptr;
    // Plain mode with a null buffer makes a second call harmless, as when the destructor follows
    // Destroy.
    m_Mode = kModePlain;
    m_Buffer = nullptr;
    m_Size = 0;
    m_WriterWaiting.store(0);
    m_ReaderWaiting.store(0);
    m_PublishedReadTotal.store(0);
    m_PublishedWriteTotal.store(0);
    m_Reader = Side();
    m_Writer = Side();
}

void StreamRingBuffer::AttachForReading(void* buffer, uint32_t size)
{
    ReleaseStorage();
    m_Buffer = static_cast<uint8_t*>(buffer);
    m_Size = size;
    // The whole buffer counts as already written, so HasData and the reader's limit work without a
    // writer. The caller keeps ownership of the memory.
    m_PublishedWriteTotal.store(size);
    m_Reader.limit = size;
}

void StreamRingBuffer::ResetPositions()
{
    // The published totals stay, so an attached buffer can be read again: the first read meets
    // limit 0 and recomputes it from the write total.
    m_Reader = Side();
    m_Writer = Side();
    m_Writer.limit = m_Size;
}

bool StreamRingBuffer::HasData() const
{
    // The signed difference survives the totals' wrap at 2^32: write total 16 against read
    // position 4294967280 gives 32.
    return static_cast<int32_t>(m_PublishedWriteTotal.load() - m_Reader.wrapBase - m_Reader.position) > 0;
}

// [SECTION] Wake-ups
void StreamRingBuffer::WakeReader()
{
    // Only the caller that turns the flag from 1 to 0 signals, so one sleep gets one signal even
    // when both sides try to wake it.
    int expected = 1;
    if (m_ReaderWaiting.compare_exchange_strong(expected, 0) && m_ReaderSemaphore)
        m_ReaderSemaphore->Signal();
}

void StreamRingBuffer::WakeWriter()
{
    int expected = 1;
    if (m_WriterWaiting.compare_exchange_strong(expected, 0) && m_WriterSemaphore)
        m_WriterSemaphore->Signal();
}

// [SECTION] Writer
void* StreamRingBuffer::WriteReserve(uint32_t n, uint32_t alignment)
{
    uint32_t start, end;
    ReserveRange(m_Writer.position, n, alignment, start, end);
    // The wait may move start and end to the front of the buffer or reallocate it, so the pointer
    // is formed only afterwards. A refused request leaves the position unchanged.
    if (end > m_Writer.limit && !WriteWaitForSpace(start, end))
        return nullptr;
    m_Writer.position = end;
    return m_Buffer + start;
}

uint32_t StreamRingBuffer::ComputeWriterLimit(uint32_t readTotal) const
{
    // Size 1024, wrapBase 1024 and read total 700 give 1024 - 324 = 700: after wrapping, the
    // writer may fill up to where the reader stands. Once the reader has wrapped too, the clamp
    // holds the limit at 1024.
    int64_t room = static_cast<int64_t>(m_Size) + static_cast<int32_t>(readTotal - m_Writer.wrapBase);
    return static_cast<uint32_t>(std::clamp<int64_t>(room, 0, m_Size));
}

bool StreamRingBuffer::WriteWaitForSpace(uint32_t& start, uint32_t& end)
{
    if (m_Mode != kModeThreaded && m_Mode != kModeGrowable)
    {
        ReportLogMessage("StreamRingBuffer: write past the end of a plain stream", 0, "", __LINE__, 1, 0);
        return false;
    }
    if (m_Mode == kModeThreaded && end - start > m_Size)
    {
        // It could never fit: waiting would sleep forever.
        ReportLogMessage(FormatLogString("StreamRingBuffer: %u bytes do not fit a buffer of %u", end - start, m_Size).c_str(),
                         0, "", __LINE__, 1, 0);
        return false;
    }
    if (m_Mode == kModeGrowable)
    {
        // Size 8192, step 8192 and a request from 8000 to 8300 give 16384. The buffer may move, so
        // pointers from earlier reservations must not be used after this.
        uint32_t grow = std::max(end - start, m_GrowthStep);
        // Grow until the request fits (it may end beyond one growth step).
        uint32_t newSize = std::max(m_Size + grow, end);
        m_Buffer = static_cast<uint8_t*>(MemRealloc(m_Buffer, newSize, 16, kMemUtility, 0, "", 326));
        m_Size = newSize;
        m_Writer.limit = newSize;
        return true;
    }
    // Size 1024 and a request from 1000 to 1100 become 0 to 100 with wrapBase raised by 1024; the
    // writer then waits until the read total reaches 100.
    if (end > m_Size)
    {
        end -= start;
        start = 0;
        m_Writer.position = 0;
        m_Writer.wrapBase += m_Size;
    }
    uint32_t readTotal = m_PublishedReadTotal.load(std::memory_order_seq_cst);
    m_Writer.limit = ComputeWriterLimit(readTotal);
    uint32_t spins = 0;
    while (end > m_Writer.limit)
    {
        if (spins < m_SpinCount)
        {
            ++spins;
            readTotal = m_PublishedReadTotal.load(std::memory_order_seq_cst);
            m_Writer.limit = ComputeWriterLimit(readTotal);
            continue;
        }
        m_WriterWaiting.fetch_add(1);
        std::atomic_thread_fence(std::memory_order_seq_cst);
        // The reader may have published before the flag was raised and so sent no signal.
        // Signalling its own semaphore makes the wait below return at once; without this check the
        // writer could sleep with space available.
        if (m_PublishedReadTotal.load() != readTotal)
            WakeWriter();
        // A reader that is asleep gets to check the write total again before this side sleeps.
        WakeReader();
        if (m_WriterWaitHook)
            m_WriterWaitHook(true);
        double t0 = MonotonicSeconds();
        m_WriterSemaphore->WaitForSignal();
        m_WriterWaitSeconds += static_cast<float>(MonotonicSeconds() - t0);
        if (m_WriterWaitHook)
            m_WriterWaitHook(false);
        readTotal = m_PublishedReadTotal.load(std::memory_order_seq_cst);
        m_Writer.limit = ComputeWriterLimit(readTotal);
    }
    return true;
}

void StreamRingBuffer::WriteSubmitData()
{
    // The data must be visible before the total that announces it. The fence after the store
    // orders it before the look at the waiting flag: either this side sees the flag, or the
    // sleeper sees the new total.
    std::atomic_thread_fence(std::memory_order_seq_cst);
    m_PublishedWriteTotal.store(m_Writer.wrapBase + m_Writer.position, std::memory_order_seq_cst);
    std::atomic_thread_fence(std::memory_order_seq_cst);
    WakeReader();
}

void StreamRingBuffer::WriteStreamingData(const void* data, uint32_t n, uint32_t alignment, uint32_t chunk)
{
    // A buffer of 1024 gives pieces of 512. The reader must pass the same chunk and alignment, or
    // it will look for the pieces in the wrong places.
    if (chunk == 0)
        chunk = std::max<uint32_t>(4, GetChunkSize());
    if (!WriteValue<uint32_t>(n))
        return;
    const uint8_t* src = static_cast<const uint8_t*>(data);
    for (uint32_t offset = 0; offset < n;)
    {
        uint32_t piece = std::min(n - offset, chunk);
        void* dst = WriteReserve(piece, alignment);
        if (!dst)
            return;
        memcpy(dst, src + offset, piece);
        if (!WriteValue<uint32_t>(1234))
            return;
        // Submitting each piece lets the reader free space while writing goes on, so n may exceed
        // the buffer size.
        WriteSubmitData();
        offset += piece;
    }
    // With n 0 the loop does not run, and this is what publishes the length word.
    WriteSubmitData();
}

// [SECTION] Reader
const void* StreamRingBuffer::ReadReserve(uint32_t n, uint32_t alignment)
{
    uint32_t start, end;
    ReserveRange(m_Reader.position, n, alignment, start, end);
    if (end > m_Reader.limit && !ReadWaitForData(start, end))
        return nullptr;
    m_Reader.position = end;
    return m_Buffer + start;
}

uint32_t StreamRingBuffer::ComputeReaderLimit(uint32_t writeTotal) const
{
    // Size 1024 and write total 1124 give 1024 before the reader wraps and 100 after it. A reader
    // that wrapped ahead of the writer gets a negative difference, clamped to 0.
    int64_t avail = static_cast<int32_t>(writeTotal - m_Reader.wrapBase);
    return static_cast<uint32_t>(std::clamp<int64_t>(avail, 0, m_Size));
}

bool StreamRingBuffer::ReadWaitForData(uint32_t& start, uint32_t& end)
{
    if (m_Mode == kModeThreaded && end - start > m_Size)
        return false;
    // Applies the writer's wrap rule to the same request, so both sides skip the same tail.
    if (end > m_Size && m_Mode == kModeThreaded)
    {
        end -= start;
        start = 0;
        m_Reader.position = 0;
        m_Reader.wrapBase += m_Size;
    }
    uint32_t writeTotal = m_PublishedWriteTotal.load(std::memory_order_seq_cst);
    m_Reader.limit = ComputeReaderLimit(writeTotal);
    uint32_t spins = 0;
    while (end > m_Reader.limit)
    {
        if (m_Mode != kModeThreaded)
            return false; // no writer to wait for: never read past the data
        if (m_ReaderSpinHook)
        {
            // A true result restarts the spin budget, so the reader does not sleep while the hook
            // keeps returning true.
            if (m_ReaderSpinHook())
            {
                spins = 0;
                writeTotal = m_PublishedWriteTotal.load(std::memory_order_seq_cst);
                m_Reader.limit = ComputeReaderLimit(writeTotal);
                continue;
            }
            sched_yield();
        }
        if (spins < m_SpinCount)
        {
            ++spins;
            writeTotal = m_PublishedWriteTotal.load(std::memory_order_seq_cst);
            m_Reader.limit = ComputeReaderLimit(writeTotal);
            continue;
        }
        m_ReaderWaiting.fetch_add(1);
        std::atomic_thread_fence(std::memory_order_seq_cst);
        // Same check as in WriteWaitForSpace: data published before the flag was raised would
        // otherwise bring no signal.
        if (m_PublishedWriteTotal.load() != writeTotal)
            WakeReader();
        WakeWriter();
        if (m_ReaderWaitHook)
            m_ReaderWaitHook(true);
        double t0 = MonotonicSeconds();
        m_ReaderSemaphore->WaitForSignal();
        m_ReaderWaitSeconds += static_cast<float>(MonotonicSeconds() - t0);
        if (m_ReaderWaitHook)
            m_ReaderWaitHook(false);
        writeTotal = m_PublishedWriteTotal.load(std::memory_order_seq_cst);
        m_Reader.limit = ComputeReaderLimit(writeTotal);
    }
    return true;
}

void StreamRingBuffer::ReadReleaseData()
{
    std::atomic_thread_fence(std::memory_order_seq_cst);
    // Gives back everything read so far, skipped tails included. The writer may overwrite it from
    // here on, so pointers from ReadReserve end their use before this call.
    m_PublishedReadTotal.store(m_Reader.wrapBase + m_Reader.position, std::memory_order_seq_cst);
    std::atomic_thread_fence(std::memory_order_seq_cst);
    WakeWriter();
}

void StreamRingBuffer::ReadStreamingData(void* destination, uint32_t n, uint32_t alignment, uint32_t chunk)
{
    if (chunk == 0)
        chunk = std::max<uint32_t>(4, GetChunkSize());
    // Skips the length word without reading it; n must equal the count given to the writer.
    if (!ReadReserve(4, 4))
        return;
    uint8_t* dst = static_cast<uint8_t*>(destination);
    for (uint32_t offset = 0; offset < n;)
    {
        uint32_t piece = std::min(n - offset, chunk);
        const void* src = ReadReserve(piece, alignment);
        if (!src)
            return;
        // A null destination consumes the pieces without copying them.
        if (dst)
            memcpy(dst + offset, src, piece);
        // Steps over the word written after each piece; its value is not checked.
        if (!ReadReserve(4, 4))
            return;
        ReadReleaseData();
        offset += piece;
    }
}
