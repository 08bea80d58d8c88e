// Checksum and content-hash throughput; zlib's crc32 is the reference peer for CRC-32.
#include <benchmark/benchmark.h>
#include <cstdint>
#include <vector>
#include <zlib.h>

#include "Runtime/Core/Hash/Crc32.h"
#include "Runtime/Core/Hash/MurmurHash.h"
#include "Runtime/Core/Hash/SpookyHash.h"

namespace
{
    // Fills n bytes from a 32-bit linear congruential generator with a fixed seed, so each hash
    // and its peer read identical input on every run.
    std::vector<uint8_t> MakeData(size_t n)
    {
        std::vector<uint8_t> d(n);
        uint32_t x = 12345;
        for (auto& b : d)
        {
            // Unsigned arithmetic wraps modulo 2^32, which the generator relies on. The top byte
            // is kept because the low bits repeat quickly: with an odd multiplier and increment,
            // the lowest bit merely alternates.
            x = x * 1664525u + 1013904223u;
            b = static_cast<uint8_t>(x >> 24);
        }
        return d;
    }

    void SetThroughput(benchmark::State& state, size_t n)
    {
        // Needs the final iteration count, so it is called after the timed loop: 1000 passes over
        // 64 bytes report 64000 bytes.
        state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(n));
    }
}

static void BM_CrcUpdate(benchmark::State& state)
{
    const auto data = MakeData(static_cast<size_t>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(ComputeCRC32(data.data(), data.size()));
    SetThroughput(state, data.size());
}
BENCHMARK(BM_CrcUpdate)->Arg(64)->Arg(4096)->Arg(1 << 20);

static void BM_ZlibCrc32(benchmark::State& state)
{
    const auto data = MakeData(static_cast<size_t>(state.range(0)));
    // zlib takes its length as uInt; the largest argument, 1 << 20, fits. 0L is the starting CRC.
    for (auto _ : state)
        benchmark::DoNotOptimize(crc32(0L, data.data(), static_cast<uInt>(data.size())));
    SetThroughput(state, data.size());
}
BENCHMARK(BM_ZlibCrc32)->Arg(64)->Arg(4096)->Arg(1 << 20);

static void BM_SpookyHash128(benchmark::State& state)
{
    const auto data = MakeData(static_cast<size_t>(state.range(0)));
    for (auto _ : state)
    {
        // Hash128 reads these as seeds before writing the hash into them, so they are reset on
        // each pass.
        uint64_t h1 = 0, h2 = 0;
        SpookyHash::Hash128(data.data(), data.size(), &h1, &h2);
        benchmark::DoNotOptimize(h1);
        benchmark::DoNotOptimize(h2);
    }
    SetThroughput(state, data.size());
}
BENCHMARK(BM_SpookyHash128)->Arg(16)->Arg(64)->Arg(4096)->Arg(1 << 20);

static void BM_MurmurHash64A(benchmark::State& state)
{
    const auto data = MakeData(static_cast<size_t>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(MurmurHash64A(data.data(), static_cast<int>(data.size()), 0));
    SetThroughput(state, data.size());
}
BENCHMARK(BM_MurmurHash64A)->Arg(16)->Arg(4096);
