// Small helpers the file systems share: labelled object allocation, a reference-counted base,
// a semaphore, CRC-32 and the monotonic clock. Private to the Files module.
#pragma once

#include "Runtime/Core/Memory/MemoryManager.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <new>
#include <utility>

template<typename T, typename... A>
T* FilesNew(MemLabelId label, A&&... args)
{
    void* p = MemAlloc(sizeof(T), alignof(T) > 16 ? alignof(T) : 16, label, 0, __FILE__, __LINE__);
    return ::new (p) T(std::forward<A>(args)...);
}

template<typename T>
void FilesDelete(MemLabelId label, T* p)
{
    if (p == nullptr)
        return;
    p->~T();
    MemFree(p, label);
}

// Atomic reference count; the last Release destroys the object and frees it with the label
// given there. Objects start with one reference held by their creator.
class FileSharedObject
{
public:
    FileSharedObject() = default;
    FileSharedObject(const FileSharedObject&) = delete;
    FileSharedObject& operator=(const FileSharedObject&) = delete;

    void Retain() { m_RefCount.fetch_add(1, std::memory_order_relaxed); }
    void Release(MemLabelId label)
    {
        if (m_RefCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
            FilesDelete(label, this);
    }
    int RefCount() const { return m_RefCount.load(std::memory_order_acquire); }

protected:
    virtual ~FileSharedObject() = default;
    template<typename T> friend void FilesDelete(MemLabelId, T*);

private:
    std::atomic<int> m_RefCount{1};
};

// Counting semaphore created at 0. Reset returns it to 0.
class FilesSemaphore
{
public:
    void Signal()
    {
        { std::lock_guard<std::mutex> l(m_Mutex); ++m_Count; }
        m_Cond.notify_one();
    }
    void WaitForSignal()
    {
        std::unique_lock<std::mutex> l(m_Mutex);
        m_Cond.wait(l, [this] { return m_Count > 0; });
        --m_Count;
    }
    void Reset()
    {
        std::lock_guard<std::mutex> l(m_Mutex);
        m_Count = 0;
    }

private:
    std::mutex m_Mutex;
    std::condition_variable m_Cond;
    int m_Count = 0;
};

// CRC-32 as in IEEE 802.3 and zlib (reflected polynomial 0xEDB88320).
inline uint32_t FilesCRC32Begin() { return 0xFFFFFFFFu; }
uint32_t FilesCRC32Update(uint32_t crc, const void* bytes, size_t length);
inline uint32_t FilesCRC32Finish(uint32_t crc) { return ~crc; }

// Whole seconds on the monotonic clock since the first call.
double FilesTimeSinceStartup();
void FilesSleep(double seconds);
