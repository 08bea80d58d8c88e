#include "Runtime/GfxDevice/Threaded/GfxCommandStream.h"

#include "Runtime/Core/Log/LogReport.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace
{
    uint32_t RoundUp4(uint64_t n) { return (uint32_t)((n + 3) & ~uint64_t(3)); }

    // A few hundred nanoseconds: a command published right behind the last one is taken without
    // sleeping, a writer busy with other work is not waited for.
    constexpr int kReaderSpins = 64;

    inline void CpuRelax()
    {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#elif defined(__aarch64__)
        asm volatile("yield");
#endif
    }

    uint32_t* FutexWord(std::atomic<uint32_t>& a)
    {
        static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t) && std::atomic<uint32_t>::is_always_lock_free);
        return reinterpret_cast<uint32_t*>(&a);
    }

    void FutexWait(std::atomic<uint32_t>& word, uint32_t seen, int microseconds)
    {
        timespec timeout{microseconds / 1000000, (long)(microseconds % 1000000) * 1000};
        syscall(SYS_futex, FutexWord(word), FUTEX_WAIT_PRIVATE, seen, &timeout, nullptr, 0);
    }

    void FutexWakeOne(std::atomic<uint32_t>& word)
    {
        syscall(SYS_futex, FutexWord(word), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
    }
}

GfxCommandStream::GfxCommandStream(Mode mode, uint32_t size)
    : m_Mode(mode), m_Size(size)
{
    m_Ring.Create(mode == kModeThreaded ? StreamRingBuffer::kModeThreaded : StreamRingBuffer::kModeGrowable, size);
    // The writer is the main thread: its first frames would otherwise take a page fault every
    // 4 KiB of commands (tens of microseconds each in a virtual machine). The ring is used whole
    // within a few frames anyway, so its pages are made resident now.
    if (mode == kModeThreaded && m_Ring.GetBuffer())
        memset(m_Ring.GetBuffer(), 0, m_Ring.GetCurrentSize());
}

GfxCommandStream::GfxCommandStream(const void* bytes, uint32_t size)
    : m_Mode(kModePlayback), m_Size(size)
{
    m_Ring.AttachForReading(const_cast<void*>(bytes), size);
}

void GfxCommandStream::WriteBlock(const void* data, uint32_t n, uint32_t alignment)
{
    void* p = m_Ring.WriteReserve(RoundUp4(n), alignment);
    if (!p)
        return;
    memcpy(p, data, n);
    if (RoundUp4(n) != n)
        memset(static_cast<uint8_t*>(p) + n, 0, RoundUp4(n) - n);
}

void GfxCommandStream::WriteData(const void* data, uint64_t n, bool alwaysChunked)
{
    const uint8_t* src = static_cast<const uint8_t*>(data);
    if (!UsesChunks(n, alwaysChunked))
    {
        // The reader may start on what precedes while the bytes are copied.
        Publish();
        if (n > 0)
            WriteBlock(src, (uint32_t)n, 4);
        Publish();
        return;
    }
    Write<uint32_t>((uint32_t)n);
    for (uint64_t offset = 0; offset < n;)
    {
        const uint32_t piece = (uint32_t)std::min<uint64_t>(n - offset, kChunkPiece);
        WriteBlock(src + offset, piece, 4);
        Write<uint32_t>(kChunkMarker);
        Publish();
        offset += piece;
    }
    Publish();
}

void GfxCommandStream::WriteString(const char* s, uint32_t lengthPlusOne)
{
    if (lengthPlusOne == 0)
        return;
    void* p = m_Ring.WriteReserve(RoundUp4(lengthPlusOne), 4);
    if (!p)
        return;
    memset(p, 0, RoundUp4(lengthPlusOne));
    if (s)
        memcpy(p, s, lengthPlusOne - 1);
}

void GfxCommandStream::WakeReader(bool now)
{
    if (!now)
    {
        const uint32_t written = m_Ring.GetWriterWrapBase() + m_Ring.GetWriterPosition();
        if (written - m_AsleepAtTotal.load(std::memory_order_relaxed) < kWakeBatchBytes)
            return;
    }
    // One wake-up per sleep: whoever takes the flag down wakes.
    if (m_ReaderAsleep.exchange(0, std::memory_order_seq_cst) == 0)
        return;
    m_WakeCount.fetch_add(1, std::memory_order_release);
    FutexWakeOne(m_WakeCount);
}

void GfxCommandStream::WaitForCommand()
{
    for (int i = 0; i < kReaderSpins; ++i)
    {
        if (m_Ring.HasData())
            return;
        CpuRelax();
    }
    while (!m_Ring.HasData())
    {
        const uint32_t seen = m_WakeCount.load(std::memory_order_acquire);
        m_AsleepAtTotal.store(m_Ring.GetReaderWrapBase() + m_Ring.GetReaderPosition(), std::memory_order_relaxed);
        // The flag goes up before the last look at the writer's total, and the writer stores its
        // total before it looks at the flag (both sequentially consistent): either the writer
        // sees the flag and wakes, or this look sees its commands.
        m_ReaderAsleep.store(1, std::memory_order_seq_cst);
        if (!m_Ring.HasData())
            FutexWait(m_WakeCount, seen, m_NapMicroseconds.load(std::memory_order_relaxed));
        m_ReaderAsleep.store(0, std::memory_order_seq_cst);
    }
}

uint32_t GfxCommandStream::ReadCommand()
{
    if (m_Failed || (m_Mode == kModePlayback && !m_Ring.HasData()))
        return 0;
    if (m_Mode == kModeThreaded && !m_Ring.HasData())
        WaitForCommand();
    const void* p = m_Ring.ReadReserve(4, 4);
    if (!p)
        return 0;
    uint32_t id;
    memcpy(&id, p, 4);
    return id;
}

const void* GfxCommandStream::ReadInPlace(uint32_t n, uint32_t alignment)
{
    const void* p = m_Failed ? nullptr : m_Ring.ReadReserve(RoundUp4(n), alignment);
    if (!p)
        m_Failed = true;
    return p;
}

bool GfxCommandStream::ReadBlock(void* out, uint32_t n, uint32_t alignment)
{
    const void* p = ReadInPlace(n, alignment);
    if (!p)
        return false;
    memcpy(out, p, n);
    return true;
}

bool GfxCommandStream::ReadData(uint64_t n, std::vector<uint8_t>& temp, bool alwaysChunked)
{
    if (m_Failed)
        return false;
    temp.resize((size_t)n);
    if (!UsesChunks(n, alwaysChunked))
    {
        if (n > 0)
        {
            const void* p = ReadInPlace((uint32_t)n, 4);
            if (!p)
                return false;
            memcpy(temp.data(), p, (size_t)n);
        }
        Release();
        return true;
    }
    if (Read<uint32_t>() != (uint32_t)n)
    {
        m_Failed = true;
        ErrorString("GfxDeviceWorker: chunked data of the wrong length; the command stream is out of step");
        return false;
    }
    for (uint64_t offset = 0; offset < n;)
    {
        const uint32_t piece = (uint32_t)std::min<uint64_t>(n - offset, kChunkPiece);
        const void* p = ReadInPlace(piece, 4);
        if (!p)
            return false;
        memcpy(temp.data() + offset, p, piece);
        if (Read<uint32_t>() != kChunkMarker)
        {
            m_Failed = true;
            ErrorString("GfxDeviceWorker: a chunk marker is missing; the command stream is out of step");
            return false;
        }
        Release();
        offset += piece;
    }
    return true;
}
