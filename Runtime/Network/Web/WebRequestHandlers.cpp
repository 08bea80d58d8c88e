#include "Runtime/Network/Web/WebRequestHandlers.h"

#include <algorithm>
#include <cstring>

#include "Runtime/Core/Memory/MemoryManager.h"

void UploadHandler::Release()
{
    if (m_References.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete this;
}

UploadHandlerRaw::UploadHandlerRaw(const void* data, uint64_t length)
{
    if (data != nullptr && length > 0)
    {
        m_Data = static_cast<uint8_t*>(ZAVEL_MALLOC_ALIGNED(kMemWebRequest, length, 16));
        std::memcpy(m_Data, data, length);
        m_Length = length;
    }
}

UploadHandlerRaw::~UploadHandlerRaw()
{
    if (m_Data != nullptr)
        ZAVEL_FREE(kMemWebRequest, m_Data);
}

int64_t UploadHandlerRaw::Read(void* destination, size_t elementSize, size_t elementCount)
{
    if (m_Data == nullptr)
        return -1;
    uint64_t wanted = static_cast<uint64_t>(elementSize) * elementCount;
    if (elementCount != 0 && wanted / elementCount != elementSize)
        wanted = UINT64_MAX; // an overflowing request reads what is left
    uint64_t count = std::min<uint64_t>(wanted, BytesRemaining());
    if (count > 0)
        std::memcpy(destination, m_Data + m_Position, count);
    m_Position += count;
    return static_cast<int64_t>(count);
}

float UploadHandlerRaw::GetProgress() const
{
    if (m_Length == 0)
        return 1.0f;
    return static_cast<float>(m_Position) / static_cast<float>(m_Length);
}

void DownloadHandler::Release()
{
    if (m_References.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete this;
}

size_t DownloadHandlerBuffer::ReceiveData(const void* bytes, size_t length)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    size_t needed = m_Data.size() + length;
    if (needed > m_Data.capacity())
        m_Data.reserve(std::max(m_Data.capacity() * 2, needed));
    size_t old = m_Data.size();
    m_Data.resize_uninitialized(needed);
    if (length > 0)
        std::memcpy(m_Data.data() + old, bytes, length);
    m_TotalReceived.fetch_add(length, std::memory_order_relaxed);
    return length;
}

// An announced length comes from the peer: reserving is only a hint, so a huge claim is not
// allocated up front; the buffer then grows with the data that really arrives.
static const uint64_t kMaxAnnouncedReserve = 64ull << 20;

void DownloadHandlerBuffer::OnContentLength(uint64_t length)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (length > m_Data.capacity() && length <= kMaxAnnouncedReserve)
        m_Data.reserve(static_cast<size_t>(length));
}

size_t DownloadHandlerBuffer::GetCapacity() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Data.capacity();
}

size_t DownloadHandlerBuffer::GetDataLength() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Data.size();
}

float DownloadHandlerBuffer::GetProgress() const
{
    if (IsComplete())
        return 1.0f;
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (m_Data.capacity() != 0)
        return static_cast<float>(m_Data.size()) / static_cast<float>(m_Data.capacity());
    return 0.5f;
}

std::string DownloadHandlerBuffer::CopyText() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return std::string(reinterpret_cast<const char*>(m_Data.data()), m_Data.size());
}
