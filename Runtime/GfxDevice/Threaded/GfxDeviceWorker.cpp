#include "Runtime/GfxDevice/Threaded/GfxDeviceWorker.h"

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/Threaded/GfxCommandStream.h"

GfxDeviceWorker::GfxDeviceWorker(GfxCommandStream& stream, GfxDevice& real)
    : m_Stream(stream), m_Real(real)
{
}

GfxDeviceWorker::~GfxDeviceWorker()
{
    Stop();
}

void GfxDeviceWorker::Start()
{
    if (m_Started)
        return;
    m_Started = true;
    m_Running.store(true, std::memory_order_release);
    m_Thread.SetName("ZavelGfxDeviceWorker");
    m_Thread.Run(&GfxDeviceWorker::ThreadEntry, this);
}

void GfxDeviceWorker::Stop()
{
    if (!m_Started)
        return;
    m_Started = false;
    m_Stream.WriteQuit();
    m_Thread.WaitForExit(false);
}

void* GfxDeviceWorker::ThreadEntry(void* self)
{
    static_cast<GfxDeviceWorker*>(self)->Run();
    return nullptr;
}

void GfxDeviceWorker::Run()
{
    m_Real.AcquireThreadOwnership();
    SetRealGfxDeviceThreadOwner();
    m_Real.OnDeviceThreadAttached(true);
    while (m_Stream.ExecuteOne(m_Real))
        m_Executed.fetch_add(1, std::memory_order_relaxed);
    m_Real.ReleaseThreadOwnership();
    m_Running.store(false, std::memory_order_release);
}
