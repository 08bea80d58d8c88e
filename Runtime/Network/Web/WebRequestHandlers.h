// The body a web request sends (UploadHandler) and the sink of what it receives
// (DownloadHandler). Both are reference counted: the script's wrapper and every request that
// stores a handler hold one reference each.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

#include "Runtime/Core/Containers/dynamic_array.h"

class UploadHandler
{
public:
    void Retain() { m_References.fetch_add(1, std::memory_order_relaxed); }
    void Release();
    int GetReferenceCount() const { return m_References.load(); }

    virtual void Rewind() = 0;
    // Bytes copied, 0 at the end, -1 when the handler holds no data.
    virtual int64_t Read(void* destination, size_t elementSize, size_t elementCount) = 0;
    virtual uint64_t BytesRemaining() const = 0;
    virtual const uint8_t* GetData() const = 0;
    virtual uint64_t GetPosition() const = 0;
    virtual float GetProgress() const = 0;
    virtual void OnBytesSent(uint64_t bytesWritten) {}

    const std::string& GetContentType() const { return m_ContentType; }
    void SetContentType(const std::string& type) { m_ContentType = type; }

    // The strong handle on the script's wrapper (0: none); main thread only.
    uint32_t GetWrapperHandle() const { return m_WrapperHandle; }
    void SetWrapperHandle(uint32_t handle) { m_WrapperHandle = handle; }

protected:
    virtual ~UploadHandler() = default;

private:
    uint32_t m_WrapperHandle = 0;
    std::atomic<int> m_References{1};
    std::string m_ContentType;
};

class UploadHandlerRaw : public UploadHandler
{
public:
    // Copies the body; a null body makes a handler without data.
    UploadHandlerRaw(const void* data, uint64_t length);

    void Rewind() override { m_Position = 0; }
    int64_t Read(void* destination, size_t elementSize, size_t elementCount) override;
    uint64_t BytesRemaining() const override { return m_Position >= m_Length ? 0 : m_Length - m_Position; }
    const uint8_t* GetData() const override { return m_Data; }
    uint64_t GetPosition() const override { return m_Position; }
    float GetProgress() const override;
    uint64_t GetLength() const { return m_Length; }

protected:
    ~UploadHandlerRaw() override;

private:
    uint8_t* m_Data = nullptr;
    uint64_t m_Length = 0;
    uint64_t m_Position = 0;
};

class DownloadHandler
{
public:
    void Retain() { m_References.fetch_add(1, std::memory_order_relaxed); }
    void Release();

    // Bytes taken.
    virtual size_t ReceiveData(const void* bytes, size_t length) = 0;
    virtual void OnContentLength(uint64_t length) = 0;
    virtual void Complete() { m_Complete.store(true, std::memory_order_release); }
    virtual size_t GetCapacity() const = 0;
    virtual size_t GetDataLength() const = 0;
    virtual float GetProgress() const = 0;
    virtual int Prepare() { return 0; }
    virtual void Failed() {}
    virtual bool IsBusy() const { return false; }

    bool IsComplete() const { return m_Complete.load(std::memory_order_acquire); }
    // The strong handle on the script's wrapper (0: none); main thread only.
    uint32_t GetWrapperHandle() const { return m_WrapperHandle; }
    void SetWrapperHandle(uint32_t handle) { m_WrapperHandle = handle; }
    uint64_t GetTotalReceived() const { return m_TotalReceived.load(std::memory_order_relaxed); }

protected:
    virtual ~DownloadHandler() = default;
    std::atomic<uint64_t> m_TotalReceived{0};

private:
    uint32_t m_WrapperHandle = 0;
    std::atomic<int> m_References{1};
    std::atomic<bool> m_Complete{false};
};

// Collects the body in memory. The transport appends on its connection thread while scripts
// read: both sides take the buffer's lock.
class DownloadHandlerBuffer : public DownloadHandler
{
public:
    size_t ReceiveData(const void* bytes, size_t length) override;
    void OnContentLength(uint64_t length) override;
    size_t GetCapacity() const override;
    size_t GetDataLength() const override;
    float GetProgress() const override;

    void Lock() const { m_Mutex.lock(); }
    void Unlock() const { m_Mutex.unlock(); }
    // Data pointer; valid only between Lock and Unlock.
    const uint8_t* GetDataLocked() const { return m_Data.data(); }
    std::string CopyText() const;

protected:
    ~DownloadHandlerBuffer() override = default;
    mutable std::mutex m_Mutex;
    dynamic_array<uint8_t> m_Data{kMemWebRequest};
};
