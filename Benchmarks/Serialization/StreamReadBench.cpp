// Stream read of 100,000 small records through the read pass, beside a plain copy of the bytes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "Runtime/Serialization/StreamReadTransfer.h"
#include "Runtime/Serialization/StreamWriteTransfer.h"

namespace
{
// The same Transfer runs for writing and for reading, so the order of its calls and the places of
// its Align calls fix the byte layout; a change to either applies to both passes at once.
struct SmallRecord
{
    int32_t id = 0;
    float position[3] = {0, 0, 0};
    uint8_t flags = 0;
    std::string name;
    static const char* GetTypeString() { return "SmallRecord"; }
    template<class TF> void Transfer(TF& t)
    {
        t.Transfer(id, "id");
        t.Transfer(position[0], "x");
        t.Transfer(position[1], "y");
        t.Transfer(position[2], "z");
        t.Transfer(flags, "flags");
        // The single flags byte and the six-character name would leave the stream unaligned, hence
        // an Align after each.
        t.Align();
        t.Transfer(name, "name");
        t.Align();
    }
};

struct Records
{
    std::vector<SmallRecord> items;
    static const char* GetTypeString() { return "Records"; }
    template<class TF> void Transfer(TF& t) { t.Transfer(items, "items"); }
};

// Builds the stream on the first call and keeps it in a static, so both benchmarks work on the
// same bytes.
const dynamic_array<uint8_t>& Data()
{
    static dynamic_array<uint8_t> bytes(kMemDefault);
    if (bytes.empty())
    {
        Records r;
        r.items.resize(100000);
        for (size_t i = 0; i < r.items.size(); ++i)
        {
            r.items[i].id = int32_t(i);
            r.items[i].position[0] = float(i);
            // The cast wraps at 256: record 300 stores 44.
            r.items[i].flags = uint8_t(i);
            r.items[i].name = "record";
        }
        MemoryCacheWriter sink(bytes);
        StreamWriteTransfer w;
        w.SetupWrite(0, &sink);
        w.Transfer(r, "Base");
        w.CompleteWriting();
    }
    return bytes;
}

void BM_StreamRead100kRecords(benchmark::State& state)
{
    const dynamic_array<uint8_t>& bytes = Data();
    for (auto _ : state)
    {
        // Reader and records are new in each iteration, so creating and freeing 100,000 records is
        // part of the time. The source is declared before the transfer that uses it and so
        // outlives it.
        MemoryCacherRead source(bytes.data(), bytes.size(), 7168);
        StreamReadTransfer t;
        t.SetupRead(0, kMemDefault, &source, 0, bytes.size());
        Records r;
        t.Transfer(r, "Base");
        benchmark::DoNotOptimize(r.items.data());
        t.GetCache().Finish();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}
BENCHMARK(BM_StreamRead100kRecords)->Unit(benchmark::kMillisecond);

void BM_MemcpySameBytes(benchmark::State& state)
{
    const dynamic_array<uint8_t>& bytes = Data();
    // Allocated once, outside the timed loop: the peer measures the copy alone.
    std::vector<uint8_t> out(bytes.size());
    for (auto _ : state)
    {
        memcpy(out.data(), bytes.data(), bytes.size());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}
BENCHMARK(BM_MemcpySameBytes)->Unit(benchmark::kMillisecond);
}
