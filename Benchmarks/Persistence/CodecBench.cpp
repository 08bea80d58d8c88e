// The save codec beside zlib and libdeflate on the same data (text-like and random, 4 MB each),
// and a 1 MB save written and read end to end (JSON, gzip, checksum, cipher, crash-safe file).
#include <benchmark/benchmark.h>

#include <libdeflate.h>
#include <zlib.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "Game/Persistence/DeflateCodecStream.h"
#include "Game/Persistence/Gzip.h"
#include "Game/Persistence/SaveFileStore.h"

namespace
{
using Bytes = std::vector<uint8_t>;
// 4,194,304 bytes: the length of both inputs, of the decode buffers and of the bytes Finish counts
// per pass, so a change here moves all of them together.
constexpr size_t kSize = size_t(4) << 20;

// Returns the shared input: 0 picks the text, any other value the noise. Both are built on the
// first call, whichever is asked for, and live until the process ends, so callers may hold the
// reference. Calling it before the timed loop keeps the building out of the figures.
const Bytes& Input(int kind)
{
    static const Bytes text = [] {
        static const char* words[] = {"\"fare\":", "12,", "\"street\":\"", "night\",", "{\"cab\":", "driver ", "meter", "}"};
        // A fixed seed gives the same bytes on every run, so ratios can be compared between
        // builds.
        std::mt19937 rng(11);
        std::string s;
        while (s.size() < kSize)
            s += words[rng() % 8] + std::to_string(rng() % 1000);
        // The last append can run past the end; the cut makes the length exactly kSize, which the
        // decode buffers rely on.
        s.resize(kSize);
        return Bytes(s.begin(), s.end());
    }();
    static const Bytes noise = [] {
        std::mt19937 rng(12);
        Bytes b(kSize);
        // Keeps the low eight bits of each draw. Such bytes hardly compress, so the ratio stays
        // near 1.
        for (auto& c : b)
            c = static_cast<uint8_t>(rng());
        return b;
    }();
    return kind == 0 ? text : noise;
}

// Packs the input in one call. Window bits of -15 ask zlib for bare deflate data, with no zlib
// header or checksum. The state and the buffer are made anew per call, so BM_DeflateZlib times
// them too.
Bytes ZlibRaw(const Bytes& in, int level)
{
    // Room for the worst case, since deflate gets a single Z_FINISH call to write everything;
    // noise can come out slightly longer than it went in.
    uLongf n = compressBound(static_cast<uLong>(in.size())) + 64;
    Bytes out(n);
    z_stream s{};
    deflateInit2(&s, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    s.next_in = const_cast<Bytef*>(in.data());
    s.avail_in = static_cast<uInt>(in.size());
    s.next_out = out.data();
    s.avail_out = static_cast<uInt>(out.size());
    deflate(&s, Z_FINISH);
    out.resize(s.total_out);
    deflateEnd(&s);
    return out;
}

// Unpacks bare deflate data into a buffer the caller has already sized to the decoded length; out
// is neither grown nor trimmed here. The -15 has to match the one in ZlibRaw, or inflate would
// look for a header.
void ZlibInflateRaw(const Bytes& in, Bytes& out)
{
    z_stream s{};
    inflateInit2(&s, -15);
    s.next_in = const_cast<Bytef*>(in.data());
    s.avail_in = static_cast<uInt>(in.size());
    s.next_out = out.data();
    s.avail_out = static_cast<uInt>(out.size());
    inflate(&s, Z_FINISH);
    inflateEnd(&s);
}

// Bytes processed count the unpacked size in both directions, so packing and unpacking speeds
// share one scale: 10 passes are 41,943,040 bytes. The ratio is packed over unpacked, so 1 MB from
// 4 MB gives 0.25 and lower is better.
void Finish(benchmark::State& state, size_t in, size_t out)
{
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSize));
    state.counters["ratio"] = static_cast<double>(out) / static_cast<double>(in);
}

// Compression: ours has one speed; the peers at level 1 (the nearest in work per byte).
void BM_DeflateOurs(benchmark::State& state)
{
    const Bytes& in = Input(static_cast<int>(state.range(0)));
    size_t n = 0;
    for (auto _ : state)
        n = Game::Deflate::Compress(in.data(), in.size()).size();
    Finish(state, in.size(), n);
}
void BM_DeflateZlib(benchmark::State& state)
{
    const Bytes& in = Input(static_cast<int>(state.range(0)));
    size_t n = 0;
    for (auto _ : state)
        n = ZlibRaw(in, 1).size();
    Finish(state, in.size(), n);
}
void BM_DeflateLibdeflate(benchmark::State& state)
{
    const Bytes& in = Input(static_cast<int>(state.range(0)));
    libdeflate_compressor* c = libdeflate_alloc_compressor(1);
    // Compressor and worst-case buffer are made once and reused, so the loop times compression
    // alone.
    Bytes out(libdeflate_deflate_compress_bound(c, in.size()));
    size_t n = 0;
    for (auto _ : state)
        n = libdeflate_deflate_compress(c, in.data(), in.size(), out.data(), out.size());
    libdeflate_free_compressor(c);
    Finish(state, in.size(), n);
}

// Decompression of the same zlib level-6 stream by all three.
void BM_InflateOurs(benchmark::State& state)
{
    const Bytes packed = ZlibRaw(Input(static_cast<int>(state.range(0))), 6);
    for (auto _ : state)
        benchmark::DoNotOptimize(Game::Deflate::Decompress(packed.data(), packed.size()));
    Finish(state, kSize, packed.size());
}
// The same into a buffer made once, as the peers decode: the decoder alone.
void BM_InflateOursInto(benchmark::State& state)
{
    const Bytes packed = ZlibRaw(Input(static_cast<int>(state.range(0))), 6);
    Bytes out(kSize);
    for (auto _ : state)
        benchmark::DoNotOptimize(Game::Deflate::DecompressInto(packed.data(), packed.size(), out.data(), out.size()));
    Finish(state, kSize, packed.size());
}
// The stream the save body goes through, into a buffer made once (as the peers do): the decoder
// alone, without the whole-buffer form's growing result.
void BM_InflateOursStream(benchmark::State& state)
{
    const Bytes& in = Input(static_cast<int>(state.range(0)));
    // This input is the game's own gzip output, not the zlib level-6 stream of the other decoders,
    // so the ratio reported here is that of Gzip::Compress.
    const Bytes packed = Game::Gzip::Compress(in.data(), in.size());
    Bytes out(kSize);
    for (auto _ : state)
    {
        Game::MemoryByteStream source(packed.data(), packed.size());
        Game::DeflateCodecStream stream(Game::CodecMode::Decompress, true);
        size_t at = 0;
        // Asks for at most 64 KB and at most what is left in out. Filling the buffer takes 64 full
        // reads; a return of zero or less ends the loop.
        for (int32_t n; (n = stream.Read(source, out.data() + at, static_cast<int32_t>(std::min<size_t>(65536, out.size() - at)))) > 0;)
            at += static_cast<size_t>(n);
        benchmark::DoNotOptimize(at);
    }
    Finish(state, kSize, packed.size());
}
void BM_InflateZlib(benchmark::State& state)
{
    const Bytes packed = ZlibRaw(Input(static_cast<int>(state.range(0))), 6);
    Bytes out(kSize);
    for (auto _ : state)
        ZlibInflateRaw(packed, out);
    Finish(state, kSize, packed.size());
}
void BM_InflateLibdeflate(benchmark::State& state)
{
    const Bytes packed = ZlibRaw(Input(static_cast<int>(state.range(0))), 6);
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    // Has to be exactly the decoded length: with a null last argument, libdeflate reports failure
    // when the output does not fill the buffer.
    Bytes out(kSize);
    for (auto _ : state)
        libdeflate_deflate_decompress(d, packed.data(), packed.size(), out.data(), out.size(), nullptr);
    libdeflate_free_decompressor(d);
    Finish(state, kSize, packed.size());
}

void BM_SaveRoundTrip1MB(benchmark::State& state)
{
    std::string payload = "{\"fares\":[";
    std::mt19937 rng(5);
    while (payload.size() < (size_t(1) << 20))
        payload += std::to_string(rng() % 100000) + ",";
    // The loop leaves a trailing comma; the last 0 follows it with a value, so the JSON stays
    // valid.
    payload += "0]}";
    const Bytes key(16, 0x42);
    // The process id keeps runs at the same time in separate folders.
    const auto dir = std::filesystem::temp_directory_path() / ("zavel_savebench_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string path = (dir / "player.sav").string();
    // From the second pass on, Write meets the file left by the pass before.
    for (auto _ : state)
    {
        Game::SaveFileStore::Write(path, payload, 1, 0, 0, key);
        Game::DecodedSave out;
        Game::SaveFileStore::Read(path, key, 1, nullptr, out);
        benchmark::DoNotOptimize(out.payload.data());
    }
    std::filesystem::remove_all(dir);
    // Counts the payload once per pass, though a pass both writes and reads it.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * payload.size()));
}
} // namespace

// argument: 0 text-like, 1 random
BENCHMARK(BM_DeflateOurs)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeflateZlib)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeflateLibdeflate)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InflateOurs)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InflateOursInto)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InflateOursStream)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InflateZlib)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InflateLibdeflate)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveRoundTrip1MB)->Unit(benchmark::kMillisecond);
