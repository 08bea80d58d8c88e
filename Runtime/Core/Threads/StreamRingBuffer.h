// A byte stream from one writer thread to one reader thread without locks (mode 0), or a plain
// stream over an external buffer (mode 1), or a growable single-threaded one (mode 2).
//
// Totals count bytes since the start of the stream modulo 2^32. Each side writes only its own
// cache line and its published total; a side that runs dry spins, then sleeps on its semaphore
// after raising its waiting flag, and the other side wakes it when it publishes.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>

class Semaphore;

class StreamRingBuffer
{
public:
    enum Mode { kModeThreaded = 0, kModePlain = 1, kModeGrowable = 2 };
    typedef void (*WaitHook)(bool waiting);
    typedef bool (*SpinHook)();

    StreamRingBuffer();
    ~StreamRingBuffer();
    StreamRingBuffer(const StreamRingBuffer&) = delete;
    StreamRingBuffer& operator=(const StreamRingBuffer&) = delete;

    // Keeps the spin count, growth step and hooks set before it.
    void Create(int mode, uint32_t size);
    // Frees the buffer and returns to the constructed state (settings and hooks included).
    void Destroy();
    void AttachForReading(void* buffer, uint32_t size);
    void ResetPositions();

    uint8_t* GetBuffer() const { return m_Buffer; }
    uint32_t GetCurrentSize() const { return m_Mode == kModeGrowable ? m_Writer.position : m_Size; }
    uint32_t GetChunkSize() const { return m_Size / 2; }
    bool HasData() const;
    int GetMode() const { return m_Mode; }

    // Writer side: reserve n bytes (alignment a), fill them, then submit.
    void* WriteReserve(uint32_t n, uint32_t alignment = 4);
    // Null (and a report) when the request can never fit: larger than a threaded buffer, or
    // past the end of a plain one.
    template<typename T> bool WriteValue(const T& v)
    {
        void* p = WriteReserve(sizeof(T), alignof(T));
        if (p)
            memcpy(p, &v, sizeof(T));
        return p != nullptr;
    }
    void WriteSubmitData();
    void WriteStreamingData(const void* data, uint32_t n, uint32_t alignment, uint32_t chunk);

    // Reader side: reserve n bytes to read, then release them.
    const void* ReadReserve(uint32_t n, uint32_t alignment = 4);
    // Null when a plain stream holds fewer bytes than asked for.
    template<typename T> T ReadValue()
    {
        T v{};
        if (const void* p = ReadReserve(sizeof(T), alignof(T)))
            memcpy(&v, p, sizeof(T));
        return v;
    }
    void ReadReleaseData();
    void ReadStreamingData(void* destination, uint32_t n, uint32_t alignment, uint32_t chunk);

    void SetSpinCount(uint32_t spins) { m_SpinCount = spins; }
    void SetGrowthStep(uint32_t step) { m_GrowthStep = step; }
    void SetReaderWaitHook(WaitHook h) { m_ReaderWaitHook = h; }
    void SetWriterWaitHook(WaitHook h) { m_WriterWaitHook = h; }
    void SetReaderSpinHook(SpinHook h) { m_ReaderSpinHook = h; }
    uint32_t GetSpinCount() const { return m_SpinCount; }
    uint32_t GetGrowthStep() const { return m_GrowthStep; }
    double GetReaderWaitSeconds() const { return m_ReaderWaitSeconds; }
    double GetWriterWaitSeconds() const { return m_WriterWaitSeconds; }

    // For tests: the private positions.
    uint32_t GetWriterPosition() const { return m_Writer.position; }
    uint32_t GetWriterWrapBase() const { return m_Writer.wrapBase; }
    uint32_t GetReaderPosition() const { return m_Reader.position; }
    uint32_t GetReaderWrapBase() const { return m_Reader.wrapBase; }
    void SetWriterPositionForTests(uint32_t p) { m_Writer.position = p; }

private:
    struct alignas(64) Side
    {
        uint32_t position = 0;
        uint32_t limit = 0;
        uint32_t wrapBase = 0;
    };

    void ReleaseStorage();
    bool WriteWaitForSpace(uint32_t& start, uint32_t& end);
    bool ReadWaitForData(uint32_t& start, uint32_t& end);
    void WakeReader();
    void WakeWriter();
    uint32_t ComputeWriterLimit(uint32_t readTotal) const;
    uint32_t ComputeReaderLimit(uint32_t writeTotal) const;

    int m_Mode;
    uint8_t* m_Buffer;
    uint32_t m_Size;
    uint32_t m_GrowthStep;
    uint32_t m_SpinCount;
    Semaphore* m_WriterSemaphore;
    Semaphore* m_ReaderSemaphore;
    std::atomic<int> m_WriterWaiting;
    std::atomic<int> m_ReaderWaiting;
    double m_ReaderWaitSeconds;
    double m_WriterWaitSeconds;
    WaitHook m_ReaderWaitHook;
    WaitHook m_WriterWaitHook;
    SpinHook m_ReaderSpinHook;

    alignas(64) std::atomic<uint32_t> m_PublishedReadTotal;
    alignas(64) std::atomic<uint32_t> m_PublishedWriteTotal;
    Side m_Reader;
    Side m_Writer;
};
