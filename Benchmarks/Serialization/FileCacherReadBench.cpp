// A whole file read block by block through the file block source and parsed as it comes, with
// the blocks read synchronously (no read manager) or by the read manager's thread with the next
// block read ahead. Same file, same work and the same checksum in both. The device latency
// argument adds a fixed delay to every read of the file layer (0: the page cache alone); the
// parse passes argument sets how much work each block costs (1: a light hash, 8: about what a
// transfer body spends on a block of small fields). Read ahead pays when a block's read and its
// parse take similar time; it costs a hand-over to the read thread per block.
#include <benchmark/benchmark.h>

#include <sys/prctl.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Runtime/Core/IO/AsyncReadManager.h"
#include "Runtime/Serialization/FileCacherRead.h"

namespace
{
const size_t kFileSize = 4 << 20;
const size_t kBlock = 7168;

const std::string& BenchFile()
{
    static std::string path = [] {
        char name[] = "/tmp/zavel_cacher_bench_XXXXXX";
        int fd = mkstemp(name);
        std::vector<uint8_t> bytes(kFileSize);
        for (size_t i = 0; i < kFileSize; ++i)
            bytes[i] = uint8_t(i * 2654435761u >> 13);
        if (fd < 0 || write(fd, bytes.data(), bytes.size()) != ssize_t(bytes.size()))
            abort();
        close(fd);
        return std::string(name);
    }();
    return path;
}

// The POSIX file layer with a fixed delay per read, as a slower device would add.
class DelayedFileAccess : public SerializedFileAccess
{
public:
    explicit DelayedFileAccess(long micros) : m_Micros(micros) {}
    Handle* Open(const std::string& path) override { return m_Posix.Open(path); }
    bool GetSize(Handle& file, uint64_t& size) override { return m_Posix.GetSize(file, size); }
    bool ReadAt(Handle& file, uint64_t position, uint64_t size, void* buffer, uint64_t& bytesRead) override
    {
        if (m_Micros > 0)
        {
            // Without this the sleep overshoots by the default 50 us of timer slack.
            static thread_local bool precise = prctl(PR_SET_TIMERSLACK, 1000UL, 0, 0, 0) == 0;
            (void)precise;
            timespec t{0, m_Micros * 1000};
            nanosleep(&t, nullptr);
        }
        return m_Posix.ReadAt(file, position, size, buffer, bytesRead);
    }
    void Close(Handle* file) override { m_Posix.Close(file); }
    bool IsExistingFile(const std::string& path) override { return m_Posix.IsExistingFile(path); }
    std::string GetAbsolutePath(const std::string& path) override { return m_Posix.GetAbsolutePath(path); }

private:
    long m_Micros;
    SerializedFileAccess& m_Posix = GetPosixSerializedFileAccess();
};

// Parsing stand-in: a few operations per 4 bytes, as a transfer body spends on its fields.
uint64_t Parse(const uint8_t* begin, const uint8_t* end, uint64_t h, int passes)
{
    for (int pass = 0; pass < passes; ++pass)
        for (const uint8_t* p = begin; p + 4 <= end; p += 4)
        {
            uint32_t v;
            memcpy(&v, p, 4);
            h = (h ^ v) * 0x100000001B3ull;
            h ^= h >> 29;
        }
    return h;
}

void BM_FileCacherRead(benchmark::State& state)
{
    const bool async = state.range(0) != 0;
    DelayedFileAccess access(long(state.range(1)));
    const int passes = int(state.range(2));
    SetSerializedFileAccess(&access);
    if (async)
        CreateAsyncReadManager();
    uint64_t checksum = 0;
    for (auto _ : state)
    {
        FileCacherRead cacher(BenchFile(), kBlock);
        uint64_t h = 1469598103934665603ull;
        for (size_t block = 0; block * kBlock < kFileSize; ++block)
        {
            uint8_t* begin;
            uint8_t* end;
            cacher.LockBlock(block, begin, end);
            h = Parse(begin, end, h, passes);
            cacher.UnlockBlock(block);
        }
        checksum = h;
        benchmark::DoNotOptimize(h);
    }
    if (async)
        ReleaseAsyncReadManager();
    SetSerializedFileAccess(nullptr);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kFileSize));
    state.counters["checksum_low16"] = double(checksum & 0xFFFF);
}
}

// {read manager (0: synchronous, 1: read ahead), device latency per read in microseconds, parse passes}
BENCHMARK(BM_FileCacherRead)
    ->ArgNames({"async", "latency_us", "parse"})
    ->ArgsProduct({{0, 1}, {0, 50}, {1, 8}})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
