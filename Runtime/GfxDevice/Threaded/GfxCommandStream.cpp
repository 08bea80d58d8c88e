#include "Runtime/GfxDevice/Threaded/GfxCommandStream.h"

#include "Runtime/Core/Log/LogReport.h"

#include <algorithm>
#include <cstring>

namespace
{
    uint32_t RoundUp4(uint64_t n) { return (uint32_t)((n + 3) & ~uint64_t(3)); }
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

uint32_t GfxCommandStream::ReadCommand()
{
    if (m_Failed || (m_Mode == kModePlayback && !m_Ring.HasData()))
        return 0;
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
