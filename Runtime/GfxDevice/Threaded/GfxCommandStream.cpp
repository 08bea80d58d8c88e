#include "Runtime/GfxDevice/Threaded/GfxCommandStream.h"

#include "Runtime/Core/Log/LogReport.h"

#include <cstring>

GfxCommandStream::GfxCommandStream(bool threaded, uint32_t size)
{
    m_Ring.Create(threaded ? StreamRingBuffer::kModeThreaded : StreamRingBuffer::kModeGrowable, size);
}

void GfxCommandStream::WriteHeader(const Header& h)
{
    void* p = m_Ring.WriteReserve(sizeof(Header), 16);
    if (p)
        memcpy(p, &h, sizeof(h));
}

void GfxCommandStream::WriteQuit()
{
    Header h{0, kCommandQuit, nullptr};
    WriteHeader(h);
    m_Ring.WriteSubmitData();
}

bool GfxCommandStream::ExecuteOne(GfxDevice& device)
{
    const void* hp = m_Ring.ReadReserve(sizeof(Header), 16);
    if (!hp)
        return false;
    Header h;
    memcpy(&h, hp, sizeof(h));
    if (h.kind == kCommandQuit)
    {
        m_Ring.ReadReleaseData();
        return false;
    }
    if (h.kind != kCommandCall || !h.invoke || h.size == 0 || h.size > kMaxCommandSize)
    {
        ErrorString("GfxDeviceWorker: the command stream is corrupt");
        return false;
    }
    void* p = const_cast<void*>(m_Ring.ReadReserve(h.size, 16));
    if (!p)
        return false;
    h.invoke(p, device);
    m_Ring.ReadReleaseData();
    return true;
}
