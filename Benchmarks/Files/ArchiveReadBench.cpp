// Reading archives through the archive file system, beside the bare codec on the same blocks and
// a plain read of an uncompressed file (the limit). The archives are generated in a temporary
// folder on first use.
#include <benchmark/benchmark.h>

#include "Runtime/Files/Archive/ArchiveFileSystem.h"
#include "Runtime/Files/Archive/ArchiveStorageReader.h"
#include "Runtime/Files/Archive/ArchiveStorageWriter.h"
#include "Runtime/Files/FileAccessor.h"
#include "Runtime/Files/FileSystem.h"

#include <lz4.h>
extern "C" {
#include "LzmaDec.h"
}

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{
// 64 MiB, or 67,108,864 bytes, which is 64 reads of kReadPiece. The archive reads take the
// expected size from their caller and not from the archive, so it has to match what Fixture wrote.
constexpr size_t kBigSize = size_t(64) << 20;
// LZMA compresses at a few MB/s, so its archive holds less.
constexpr size_t kLzmaSize = size_t(16) << 20;
// 128 KiB, so eight full blocks fill one read piece exactly. DecodeBlocks leans on this: if the
// piece were no multiple of the block, a block could run past the end of its buffer.
constexpr uint32_t kBlockSize = 0x20000;
constexpr size_t kReadPiece = size_t(1) << 20;

// Text-like data: repeated words with noise, about 2-3x compressible by LZ4.
std::vector<uint8_t> MakeData(size_t n)
{
    static const char* words[] = {"transform ", "position ", "rotation ", "scale ", "material ", "shader ",
                                  "texture ", "mesh ", "vertex ", "index "};
    std::vector<uint8_t> d;
    d.reserve(n);
    // Xorshift with a fixed seed, so the data is the same in each run. The state must not start at
    // zero, because shifts and XORs would keep it there.
    uint32_t x = 2463534242u;
    while (d.size() < n)
    {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        // About one draw in four adds a noise byte. The others choose a word by the bits from 8
        // up, apart from the two bits tested here, and the last word is cut so that exactly n
        // bytes come out.
        if (x % 4 == 0)
            d.push_back(uint8_t(x >> 24));
        else
            for (const char* w = words[(x >> 8) % 10]; *w && d.size() < n; ++w)
                d.push_back(uint8_t(*w));
    }
    return d;
}

struct Fixture
{
    std::string dir;
    std::string plain, stored, lz4, lzma;

    Fixture()
    {
        CreateFileSystem();
        // mkdtemp writes the final name over the X characters, so this has to be a writable array
        // and not a pointer to a literal.
        char tmpl[] = "/tmp/zavel_bench_files_XXXXXX";
        dir = mkdtemp(tmpl);
        const std::vector<uint8_t> data = MakeData(kBigSize);
        plain = dir + "/plain.bin";
        WriteBytesToFile(data.data(), data.size(), plain.c_str());
        stored = Write("stored.bundle", data, kBigSize, 0);
        lz4 = Write("lz4.bundle", data, kBigSize, 2);
        lzma = Write("lzma.bundle", data, kLzmaSize, 1);
    }
    ~Fixture()
    {
        std::string cmd = "rm -rf '" + dir + "'";
        (void)system(cmd.c_str());
    }
    // Writes one archive with a single node covering all the data, and aborts at the first step
    // that fails. Compression 0 stores, 2 is LZ4 and 1 is LZMA. The node's name is part of the
    // path that ReadThroughArchive opens.
    std::string Write(const char* name, const std::vector<uint8_t>& data, size_t size, int compression)
    {
        std::string path = dir + "/" + name;
        ArchiveStorageWriter w;
        uint32_t crc = 0;
        if (!w.Open(path.c_str(), true, false) || !w.BeginBlock(compression, 1, kBlockSize) ||
            !w.AddData(data.data(), size) || !w.AddNode("CAB-1/data", 0, 0, size) || !w.Finish(&crc))
            std::abort();
        return path;
    }
};

Fixture& Files()
{
    // Built at the first call, which the benchmarks make while passing their arguments, so
    // generating the data stays outside the timed loops. The destructor removes the folder at
    // program exit.
    static Fixture f;
    return f;
}

void ReadThroughArchive(benchmark::State& state, const std::string& archive, size_t size)
{
    ArchiveFileSystem fs("/bench");
    if (!fs.MountArchive(archive.c_str(), nullptr))
    {
        state.SkipWithError("mount failed");
        return;
    }
    std::vector<uint8_t> buffer(kReadPiece);
    for (auto _ : state)
    {
        // Attaching and opening are timed along with the reads; only the mount and the buffer are
        // shared between iterations.
        FileEntry entry;
        entry.SetPathOnly("/bench/CAB-1/data");
        fs.AttachEntry(entry);
        FileAccessor a;
        if (!a.Open(entry, kFileModeRead, 0))
        {
            state.SkipWithError("open failed");
            return;
        }
        uint64_t total = 0, got = 0;
        // Testing the total first ends the loop without a further read at the end of the file. A
        // failed or empty read ends it early and leaves the total short.
        while (total < size && a.Read(kReadPiece, buffer.data(), &got) && got > 0)
            total += got;
        if (total != size)
            state.SkipWithError("short read");
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size));
}

// The archive's compressed blocks, loaded into memory, for the bare codec.
struct Blocks
{
    // Parallel to sizes: packed[i] unpacks to sizes[i] bytes.
    std::vector<std::vector<uint8_t>> packed;
    std::vector<uint32_t> sizes;
};

Blocks LoadBlocks(const std::string& path)
{
    Blocks b;
    ArchiveStorageReader* r = FilesNew<ArchiveStorageReader>(kMemFile);
    if (r->Open(path.c_str()) != 0)
        std::abort();
    FileAccessor file;
    file.OpenPath(path.c_str(), kFileModeRead, 0);
    // The blocks lie back to back after this offset, so each one starts where the compressed sizes
    // before it add up to.
    uint64_t at = GetDataOffset(r->Header());
    for (const ArchiveStorageBlock& block : r->BlockInfo().blocks)
    {
        std::vector<uint8_t> bytes(block.compressedSize);
        uint64_t got = 0;
        file.ReadAt(at, bytes.size(), bytes.data(), &got);
        at += block.compressedSize;
        b.packed.push_back(std::move(bytes));
        b.sizes.push_back(block.uncompressedSize);
    }
    r->ReleaseFileHandle();
    r->Release(kMemFile);
    return b;
}

void* SzAlloc(void*, size_t size) { return malloc(size); }
void SzFree(void*, void* address) { free(address); }
// LzmaDecode allocates its probability table through these callbacks on each call, so the LZMA
// codec's time includes that allocation.
ISzAlloc g_Alloc = {SzAlloc, SzFree};
}

// The limit: the file's bytes read in the same pieces with nothing on top. Reading the archive
// files themselves keeps the page-cache layout the same as for the archive reads.
void PlainRead(benchmark::State& state, const std::string& path)
{
    std::vector<uint8_t> buffer(kReadPiece);
    // For a compressed archive this is the packed length, so the reported rate counts packed
    // bytes, while ReadThroughArchive counts unpacked ones. Compare those rows by time, not by
    // bytes per second.
    uint64_t size = GetFileLength(path.c_str());
    for (auto _ : state)
    {
        FileAccessor a;
        a.OpenPath(path.c_str(), kFileModeRead, 0);
        uint64_t total = 0, got = 0;
        while (a.Read(kReadPiece, buffer.data(), &got) && got > 0)
            total += got;
        if (total != size)
            state.SkipWithError("short read");
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size));
}

static void BM_PlainRead(benchmark::State& state) { PlainRead(state, Files().plain); }
BENCHMARK(BM_PlainRead)->Unit(benchmark::kMillisecond);
static void BM_PlainReadStoredArchive(benchmark::State& state) { PlainRead(state, Files().stored); }
BENCHMARK(BM_PlainReadStoredArchive)->Unit(benchmark::kMillisecond);
static void BM_PlainReadLz4Archive(benchmark::State& state) { PlainRead(state, Files().lz4); }
BENCHMARK(BM_PlainReadLz4Archive)->Unit(benchmark::kMillisecond);

static void BM_ArchiveStored(benchmark::State& state) { ReadThroughArchive(state, Files().stored, kBigSize); }
BENCHMARK(BM_ArchiveStored)->Unit(benchmark::kMillisecond);

static void BM_ArchiveLz4(benchmark::State& state) { ReadThroughArchive(state, Files().lz4, kBigSize); }
BENCHMARK(BM_ArchiveLz4)->Unit(benchmark::kMillisecond);

// Decodes every block of the archive into a rolling buffer; blocks stored as they were are copied.
template<class Decode>
static void DecodeBlocks(benchmark::State& state, const std::string& path, Decode decode)
{
    const Blocks blocks = LoadBlocks(path);
    std::vector<uint8_t> piece(kReadPiece);
    uint64_t total = 0;
    for (auto _ : state)
    {
        // Reset for each pass, so that after the loop it holds the unpacked size of one pass,
        // which is then multiplied by the iterations.
        total = 0;
        for (size_t i = 0; i < blocks.packed.size(); ++i)
        {
            const uint32_t n = blocks.sizes[i];
            // The tenth block, after nine full ones, has total 1,179,648 and lands at offset
            // 131,072, over the second block's output.
            uint8_t* out = piece.data() + total % kReadPiece;
            if (blocks.packed[i].size() == n)
                std::memcpy(out, blocks.packed[i].data(), n);
            else
                decode(blocks.packed[i], out, n);
            total += n;
        }
        benchmark::DoNotOptimize(piece.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(total));
}

static void BM_CodecLz4(benchmark::State& state)
{
    DecodeBlocks(state, Files().lz4, [](const std::vector<uint8_t>& p, uint8_t* out, uint32_t n) {
        LZ4_decompress_safe(reinterpret_cast<const char*>(p.data()), reinterpret_cast<char*>(out), int(p.size()), int(n));
    });
}
BENCHMARK(BM_CodecLz4)->Unit(benchmark::kMillisecond);

static void BM_ArchiveLzma(benchmark::State& state) { ReadThroughArchive(state, Files().lzma, kLzmaSize); }
BENCHMARK(BM_ArchiveLzma)->Unit(benchmark::kMillisecond);

static void BM_CodecLzma(benchmark::State& state)
{
    DecodeBlocks(state, Files().lzma, [](const std::vector<uint8_t>& p, uint8_t* out, uint32_t n) {
        // The block begins with the LZMA properties and the stream follows them. Both sizes go in
        // as limits and come back as the bytes written and consumed.
        SizeT outSize = n, inSize = p.size() - LZMA_PROPS_SIZE;
        ELzmaStatus status;
        LzmaDecode(out, &outSize, p.data() + LZMA_PROPS_SIZE, &inSize, p.data(), LZMA_PROPS_SIZE, LZMA_FINISH_ANY, &status, &g_Alloc);
    });
}
BENCHMARK(BM_CodecLzma)->Unit(benchmark::kMillisecond);
