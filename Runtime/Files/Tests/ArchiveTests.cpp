/*
 * Checks the archive reader, the archive writer and the compression codecs against data built by
 * the fixtures. The usual path is to write an archive, open it with ArchiveStorageReader or mount
 * it through ArchiveFileSystem, and compare what comes back with the source nodes. Later tests
 * damage known bytes of a good archive or let several threads share one reader. After a successful
 * Open a reader holds a file handle, so ReleaseFileHandle comes before Release; after a failed
 * Open only Release is called. Open answers 0 for success, 1 when the bytes end too early and -1
 * for contents it refuses.
 */
#include "Runtime/Files/Tests/FilesTestSupport.h"
#include "Runtime/Files/Archive/ArchiveStorageReader.h"
#include "Runtime/Files/Archive/ArchiveStorageWriter.h"
#include "Runtime/Files/Archive/Compression.h"
#include "Runtime/Files/FileAccessor.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>

namespace
{
// 371234 bytes in four nodes, three of them with data. Other tests depend on this shape: the node
// count of 4, a compressible first node, and an empty node that shares offset 370000 with the one
// after it.
std::vector<TestNode> SampleNodes()
{
    return {{"CAB-1/level0", PatternBytes(300000, 1, true)},
            {"CAB-1/sharedassets0.assets", PatternBytes(70000, 2, false)},
            {"CAB-1/empty.resource", {}},
            {"CAB-1/tail.resS", PatternBytes(1234, 3, true)}};
}

// Goes through a mounted file system rather than the reader alone, so path lookup and FileAccessor
// are covered along with decoding.
void ExpectArchiveHolds(const std::string& path, const std::vector<TestNode>& nodes)
{
    ArchiveFileSystem fs("/mount");
    ASSERT_TRUE(fs.MountArchive(path.c_str(), nullptr));
    for (const TestNode& n : nodes)
    {
        FileEntry entry;
        entry.SetPathOnly(("/mount/" + n.path).c_str());
        fs.AttachEntry(entry);
        ASSERT_TRUE(fs.Exists(entry)) << n.path;
        EXPECT_EQ(fs.Size(entry), n.data.size());
        FileAccessor a;
        ASSERT_TRUE(a.Open(entry, kFileModeRead, 0));
        // One spare byte keeps the buffer non-empty for the empty node; it is cut off again after
        // the read, before the comparison.
        std::vector<uint8_t> got(n.data.size() + 1);
        uint64_t read = 0;
        if (!n.data.empty())
        {
            ASSERT_TRUE(a.Read(n.data.size(), got.data(), &read)) << n.path;
            ASSERT_EQ(read, n.data.size());
            got.resize(read);
            EXPECT_TRUE(got == n.data) << n.path;
        }
    }
}
}

struct WriterCase
{
    const char* name;
    int compression;
    uint32_t blockSize;
    bool streamed, atStart, web;
};

class ArchiveRoundTrip : public FilesTest, public ::testing::WithParamInterface<WriterCase> {};

TEST_P(ArchiveRoundTrip, WriterOutputReadsBack)
{
    const WriterCase& c = GetParam();
    auto nodes = SampleNodes();
    std::string path = P("a.bundle");
    ASSERT_TRUE(WriteArchive(path, nodes, c.compression, c.blockSize, c.streamed, c.atStart, c.web));
    // The header's size field is the file's size.
    ArchiveStorageReader* r = FilesNew<ArchiveStorageReader>(kMemFile);
    ASSERT_EQ(r->Open(path.c_str()), 0);
    // A wrong size field would not necessarily stop the nodes from reading back, so it is compared
    // with the file on its own.
    EXPECT_EQ(r->Header().size, ReadFileBytes(path).size());
    EXPECT_EQ(r->Header().flags & kArchiveWebSignature, c.web ? uint32_t(kArchiveWebSignature) : 0u);
    EXPECT_TRUE(r->IsDirectoryKnown());
    r->ReleaseFileHandle();
    r->Release(kMemFile);
    ExpectArchiveHolds(path, nodes);
}

// Block sizes decide how many records the block info holds: 1000 gives 372 blocks for the sample
// data, 50000 gives 8 and 0x20000 gives 3. The streamed case passes 0 because a streamed block
// takes no block size.
INSTANTIATE_TEST_SUITE_P(Forms, ArchiveRoundTrip, ::testing::Values(
    WriterCase{"stored", 0, 0x20000, false, false, false},
    WriterCase{"lz4", 2, 0x20000, false, false, false},
    WriterCase{"lz4_small_blocks_at_start", 2, 1000, false, true, false},
    WriterCase{"lzma", 1, 0x20000, false, false, false},
    WriterCase{"stored_streamed", 0, 0, true, false, false},
    WriterCase{"lz4_web_signature", 2, 0x20000, false, false, true},
    WriterCase{"lzma_web_signature_at_start", 1, 50000, false, true, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FilesTest, HandBuiltWebRawAndTableFormsRead)
{
    auto nodes = SampleNodes();
    // The web form's directory becomes known once the start of its stream has been read.
    for (bool lzma : {true, false})
    {
        std::string path = P(lzma ? "web.bundle" : "raw.bundle");
        ASSERT_TRUE(WriteFileBytes(path, BuildWebForm(lzma, nodes)));
        ArchiveStorageReader* r = FilesNew<ArchiveStorageReader>(kMemFile);
        ASSERT_EQ(r->Open(path.c_str()), 0);
        // The raw form's directory lies in the file as plain bytes and is known at once; the LZMA
        // one has to be decoded first.
        EXPECT_EQ(r->IsDirectoryKnown(), !lzma);
        std::vector<uint8_t> all(size_t(r->DataSize()));
        uint64_t read = 0;
        // Starting at 0 makes the reader pass over the directory, which lies at the front of the
        // same stream as the data.
        ASSERT_TRUE(r->Read(0, all.size(), all.data(), &read));
        ASSERT_EQ(read, all.size());
        ASSERT_TRUE(r->IsDirectoryKnown());
        ASSERT_EQ(r->Nodes().size(), nodes.size());
        for (size_t i = 0; i < nodes.size(); ++i)
        {
            const ArchiveNode& n = r->Nodes()[i];
            EXPECT_EQ(n.path, nodes[i].path);
            // Offsets count from the start of the stream, directory included: the directory takes
            // 113 bytes here, so the data of level0 begins at 113.
            EXPECT_TRUE(std::equal(nodes[i].data.begin(), nodes[i].data.end(), all.begin() + long(n.offset)));
        }
        // The web and raw directory stores no flags, so the reader derives them from the path: 4
        // for a serialized file, 0 for others.
        EXPECT_EQ(r->Nodes()[0].flags, 4u);          // level0
        EXPECT_EQ(r->Nodes()[1].flags, 4u);          // .assets
        EXPECT_EQ(r->Nodes()[2].flags, 0u);          // .resource
        r->ReleaseFileHandle();
        r->Release(kMemFile);
    }
    std::string table = P("table.bundle");
    ASSERT_TRUE(WriteFileBytes(table, BuildTableForm(nodes, 65536)));
    ExpectArchiveHolds(table, nodes);
    // The same layout marked as version 4 must be refused, so the version number alone decides.
    ASSERT_TRUE(WriteFileBytes(table, BuildTableForm(nodes, 65536, 4)));
    ArchiveStorageReader* r = FilesNew<ArchiveStorageReader>(kMemFile);
    EXPECT_EQ(r->Open(table.c_str()), -1);
    r->Release(kMemFile);
}

TEST_F(FilesTest, ReaderEdgesAndConcurrentReads)
{
    auto nodes = SampleNodes();
    std::string path = P("a.bundle");
    // Blocks of 0x8000 bytes split the 371234 bytes into 12, well above the cache limit checked at
    // the end.
    ASSERT_TRUE(WriteArchive(path, nodes, 2, 0x8000, false, false, false));
    ArchiveStorageReader* r = FilesNew<ArchiveStorageReader>(kMemFile);
    ASSERT_EQ(r->Open(path.c_str()), 0);
    uint8_t b[16];
    // Starts at 1 so that the 0 expected after the empty read shows that the call wrote it.
    uint64_t read = 1;
    // A read that starts at the end of the data fails, while a read of zero bytes inside it
    // succeeds.
    EXPECT_FALSE(r->Read(r->DataSize(), 1, b, &read));
    EXPECT_TRUE(r->Read(0, 0, b, &read));
    EXPECT_EQ(read, 0u);
    // Four threads read the whole stream at once and see the same bytes.
    std::vector<uint8_t> expected;
    for (auto& n : nodes)
        expected.insert(expected.end(), n.data.begin(), n.data.end());
    std::vector<std::thread> threads;
    // A thread that meets a wrong or short read returns without counting itself, so the total
    // checked after the joins covers failures on any thread.
    std::atomic<int> good{0};
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            std::vector<uint8_t> got(expected.size());
            uint64_t n = 0;
            // 7000 does not divide the block size, so some reads cross a block boundary: the one
            // at 28000 runs to 35000, past 32768.
            for (uint64_t off = 0; off < got.size(); off += 7000)
            {
                uint64_t m = std::min<uint64_t>(7000, got.size() - off);
                if (!r->Read(off, m, got.data() + off, &n) || n != m)
                    return;
            }
            if (got == expected)
                ++good;
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(good.load(), 4);
    // Twelve blocks were read by four threads, yet the cache may keep no more than four of them.
    EXPECT_LE(r->CacheEntryCount(), 4u);
    r->ReleaseFileHandle();
    EXPECT_EQ(r->OpenCount(), 0);
    // Giving up the last handle also drops the cached blocks, although the reader object still
    // exists.
    EXPECT_EQ(r->CacheEntryCount(), 0u);
    r->Release(kMemFile);
}

TEST_F(FilesTest, WriterRules)
{
    ArchiveStorageWriter w;
    ASSERT_TRUE(w.Open(P("w.bundle").c_str(), false, false));
    EXPECT_FALSE(w.AddData("x", 1)); // before BeginBlock
    ASSERT_TRUE(w.BeginBlock(2, 1, 0x20000));
    std::vector<uint8_t> data = PatternBytes(300000, 9, false);
    // Piece size and block size are independent: the piece from 131000 to 132000 spans the first
    // block boundary at 131072.
    for (size_t i = 0; i < data.size(); i += 1000)
        ASSERT_TRUE(w.AddData(data.data() + i, std::min<size_t>(1000, data.size() - i)));
    ASSERT_TRUE(w.AddNode("a", 0, 0, 100));
    // The range is free, so it is the repeated path that gets refused.
    EXPECT_FALSE(w.AddNode("a", 0, 200, 10));
    EXPECT_FALSE(w.AddNode("b", 0, 50, 10));   // inside a
    EXPECT_FALSE(w.AddNode("b", 0, 500, 10));  // registered by the failed add
    EXPECT_TRUE(w.AddNode("c", 0, 0, 0));      // zero size at a's start
    // Ranges exclude their end: a covers 0 to 99, so a node starting at 100 does not overlap it.
    EXPECT_TRUE(w.AddNode("d", 0, 100, 10));
    // 1000 + UINT64_MAX - 10 wraps to 989, so a check on the computed end alone would take the
    // range for a small one.
    EXPECT_FALSE(w.AddNode("wraps", 0, 1000, UINT64_MAX - 10)); // its end would wrap past zero
    ASSERT_TRUE(w.Finish(nullptr));
    // 300000 bytes are two blocks of 131072 and a rest of 37856.
    ASSERT_EQ(w.Blocks().size(), 3u);
    EXPECT_EQ(w.Blocks()[0].uncompressedSize, 131072u);
    EXPECT_EQ(w.Blocks()[2].uncompressedSize, 37856u);
    // Random data does not shrink: stored raw.
    EXPECT_EQ(w.Blocks()[0].CompressionType(), 0);
    EXPECT_EQ(w.Blocks()[0].compressedSize, w.Blocks()[0].uncompressedSize);
    EXPECT_FALSE(w.BeginStreamedBlock(2, 1)); // LZ4 has no streamed mode

    ArchiveStorageWriter empty;
    ASSERT_TRUE(empty.Open(P("e.bundle").c_str(), false, false));
    // Finishing an archive that was opened but given no block fails.
    EXPECT_FALSE(empty.Finish(nullptr));
}

TEST(Compression, CodecsAndFactories)
{
    EXPECT_EQ(CreateCompressor(3, kMemFile), nullptr);
    // Type 0 means stored data, so there is no decoder to create for it.
    EXPECT_EQ(CreateDecompressor(0, kMemFile), nullptr);
    EXPECT_EQ(CreateDecompressor(4, kMemFile), nullptr);
    IDecompressor* lz4hc = CreateDecompressor(3, kMemFile);
    ASSERT_NE(lz4hc, nullptr);
    // LZ4 HC differs only in how it compresses; its output is plain LZ4, so type 3 gets the type 2
    // decoder.
    EXPECT_EQ(lz4hc->GetCompressionType(), 2);
    // The claimed input is far larger than the 16 bytes behind the pointer, so it must be refused
    // by its size, before the data is read.
    uint64_t big = 0x7FFFFFFF, out = 10;
    uint8_t buf[16] = {};
    EXPECT_FALSE(lz4hc->Decompress(buf, &big, buf, &out));
    DestroyDecompressor(lz4hc, kMemFile);
    Lz4Compressor lz4;
    // One byte above LZ4's largest input, 0x7E000000, gives 0; callers have to take that as an
    // error and not as a size.
    EXPECT_EQ(lz4.GetMaxCompressedSize(0x7E000001), 0);
    // The LZ4 bound is n + n / 255 + 16, here 1000 + 3 + 16.
    EXPECT_EQ(lz4.GetMaxCompressedSize(1000), 1019);

    // LZMA streamed decode: 3 bytes on a fresh state are refused and take nothing, 5 property
    // bytes alone succeed, then the data in pieces.
    std::vector<uint8_t> plain = PatternBytes(200000, 4, true), packed(plain.size() + 1000);
    uint64_t packedSize = packed.size();
    LzmaCompressor lzma;
    ASSERT_TRUE(lzma.Compress(plain.data(), plain.size(), packed.data(), &packedSize, 5));
    LzmaDecompressor d;
    void* state = nullptr;
    ASSERT_TRUE(d.CreateStreamState(&state));
    // Both sizes go in as what is available and come back as what was consumed and produced.
    uint64_t in = 3, outSize = 100;
    std::vector<uint8_t> decoded(plain.size());
    EXPECT_FALSE(d.DecompressStream(state, packed.data(), &in, decoded.data(), &outSize, false));
    EXPECT_EQ(in, 0u);
    EXPECT_EQ(outSize, 0u);
    in = 5;
    // With no room for output the call can still succeed, because the five property bytes only set
    // up the decoder.
    outSize = 0;
    ASSERT_TRUE(d.DecompressStream(state, packed.data(), &in, decoded.data(), &outSize, false));
    EXPECT_EQ(in, 5u);
    uint64_t consumed = 5, produced = 0;
    while (produced < plain.size())
    {
        // The input is offered 777 bytes at a time with all the remaining output space, so the
        // decoder has to keep its state from call to call.
        uint64_t i = std::min<uint64_t>(packedSize - consumed, 777), o = plain.size() - produced;
        ASSERT_TRUE(d.DecompressStream(state, packed.data() + consumed, &i, decoded.data() + produced, &o, false));
        // A call that succeeds without taking or giving a byte would loop forever; this turns it
        // into a failure.
        ASSERT_TRUE(i > 0 || o > 0);
        consumed += i;
        produced += o;
    }
    EXPECT_TRUE(decoded == plain);
    d.DestroyStreamState(state);
}

// A stream handed over whole with "last" ends exactly at the end of the output, however the
// decoder grows its dictionary on the way; an output short of the stream's end is refused.
TEST(Compression, LzmaStreamDecodedWholeWithLastEndsAtTheOutput)
{
    std::vector<uint8_t> plain = PatternBytes(300000, 7, true), packed(plain.size() + 1000);
    uint64_t packedSize = packed.size();
    LzmaCompressor lzma;
    ASSERT_TRUE(lzma.Compress(plain.data(), plain.size(), packed.data(), &packedSize, 5));
    LzmaDecompressor d;
    void* state = nullptr;
    ASSERT_TRUE(d.CreateStreamState(&state));
    std::vector<uint8_t> decoded(plain.size());
    // The input is exactly the packed stream, so the equal size expected afterwards shows that no
    // trailing byte was left over.
    uint64_t in = packedSize, out = decoded.size();
    ASSERT_TRUE(d.DecompressStream(state, packed.data(), &in, decoded.data(), &out, true));
    EXPECT_EQ(out, plain.size());
    EXPECT_EQ(in, packedSize);
    EXPECT_TRUE(decoded == plain);

    ASSERT_TRUE(d.CreateStreamState(&state)); // reused for the next stream
    in = packedSize;
    // 299000 bytes of room for a stream of 300000: with last set, running out of output before the
    // stream's end counts as an error.
    out = plain.size() - 1000;
    EXPECT_FALSE(d.DecompressStream(state, packed.data(), &in, decoded.data(), &out, true));
    // One destroy is enough, because the second create reused the same state.
    d.DestroyStreamState(state);
}

// ---------------------------------------------------------------------------------------------
// Malformed archives: every case must fail cleanly.

namespace
{
// Returns the bytes of a valid archive to corrupt in memory. The file is a by-product that the
// next call overwrites, and blocks of 0x8000 bytes give 12 of them.
std::vector<uint8_t> GoodArchive(int compression, bool atStart, const std::string& dir)
{
    std::string path = dir + "/good.bundle";
    WriteArchive(path, SampleNodes(), compression, 0x8000, false, atStart, false);
    return ReadFileBytes(path);
}

struct ReadAllOutcome
{
    int status = 0;       // of Open
    int failedNodes = 0;  // a read of the node answered false or came back short
    int wrongNodes = 0;   // read whole, but not the expected bytes
    bool cacheEmptyAfterRelease = true;
};

// Opens the bytes and, when that works, reads every node and compares it with expected (when
// given); must not crash or hang.
ReadAllOutcome OpenAndCompareAll(const std::string& path, const std::vector<TestNode>* expected = nullptr)
{
    ReadAllOutcome out;
    ArchiveStorageReader* r = FilesNew<ArchiveStorageReader>(kMemFile);
    out.status = r->Open(path.c_str());
    if (out.status == 0)
    {
        std::vector<uint8_t> buf(1 << 16);
        for (size_t i = 0; i < r->Nodes().size(); ++i)
        {
            const ArchiveNode& n = r->Nodes()[i];
            std::vector<uint8_t> all;
            bool ok = true;
            // An empty node never enters the loop and stays ok, so it counts as neither failed nor
            // wrong.
            for (uint64_t off = 0; off < n.size && ok; off += buf.size())
            {
                const uint64_t want = std::min<uint64_t>(buf.size(), n.size - off);
                uint64_t got = 0;
                // A short read counts as a failure even when the call answers true, because a cut
                // file may give fewer bytes without an error.
                ok = r->Read(n.offset + off, want, buf.data(), &got) && got == want;
                all.insert(all.end(), buf.begin(), buf.begin() + ptrdiff_t(got));
            }
            // Failed and wrong exclude each other, so their sum is the number of damaged nodes.
            if (!ok)
                ++out.failedNodes;
            else if (expected && (i >= expected->size() || all != (*expected)[i].data))
                ++out.wrongNodes;
        }
        // Only a successful Open leaves a handle to give back; Release below is needed in both
        // cases.
        r->ReleaseFileHandle();
        out.cacheEmptyAfterRelease = r->CacheEntryCount() == 0 && r->OpenCount() == 0;
    }
    r->Release(kMemFile);
    return out;
}

int OpenAndReadAll(const std::string& path) { return OpenAndCompareAll(path).status; }

// Big-endian like ByteWriter::put32, with no range check: four bytes must exist at the position.
void PutU32(std::vector<uint8_t>& b, size_t at, uint32_t v) { for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (24 - 8 * i)); }
uint32_t GetU32(const std::vector<uint8_t>& b, size_t at)
{
    return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
}
}

// The sizes readers derive from the records, and which web-directory paths are serialized files
// (the extension is compared exactly, case included).
TEST(ArchiveFormat, DerivedSizesAndSerializedFilePaths)
{
    ArchiveBlockInfo info;
    info.blocks.resize_initialized(3, ArchiveStorageBlock());
    // 16 leading bytes, a 4-byte block count and 10 bytes for each of three blocks: 16 + 4 + 30.
    // The node list is not part of this size.
    EXPECT_EQ(GetBlockInfoSize(info), 50u);

    ArchiveStorageHeader header;
    // The strings are counted without terminators, so 27 is made of three terminators, 4 bytes of
    // version, 8 of file size and three 32-bit fields; the header ends at 46.
    EXPECT_EQ(GetHeaderSize(header), 7u + 5u + 7u + 27u); // "ZavelFS", "5.x.x", "5.3.4f1"
    header.signature = kArchiveSignatureWeb;
    header.flags = kArchiveWebSignature;
    EXPECT_EQ(GetHeaderSize(header), 5u + 7u + 36u);

    struct Case { const char* path; bool serialized; };
    for (const Case& c : {Case{"level0", true}, Case{"sharedassets0.assets", true}, Case{"CAB-1/data.sharedAssets", true},
                          Case{"CAB-1/data.Assets", false}, Case{"CAB-1/data.resource", false}, Case{"CAB-1/data.resS", false}})
        EXPECT_EQ(IsSerializedFilePath(c.path), c.serialized) << c.path;
}

TEST_F(FilesTest, MalformedArchivesFailCleanly)
{
    const std::string path = P("bad.bundle");
    std::vector<uint8_t> good = GoodArchive(2, true, m_Dir);
    // Comes to 34. The size of the block info in the file is at 34, its decoded size at 38 and the
    // flags at 42; the block count follows at 62.
    const size_t h = 8 + 4 + 6 + 8 + 8; // "ZavelFS", version, "5.x.x", "5.3.4f1", size
    const size_t flagsAt = h + 8;
    const size_t blockCountAt = flagsAt + 4 + 16; // block info follows the header
    // The node count follows the block records (10 bytes each); the fixture has 4 nodes.
    const size_t nodeCountAt = blockCountAt + 4 + 10 * size_t(GetU32(good, blockCountAt));
    // Guards the computed offsets: if the layout differed from them, the cases below would corrupt
    // other fields than their names say. With 12 blocks the node count is at 62 + 4 + 120 = 186.
    ASSERT_EQ(GetU32(good, nodeCountAt), 4u);
    // The status tells two kinds of damage apart: counts that need more bytes than the file has
    // answer 1, like a download still under way, while values that cannot be valid answer -1.
    struct Case { const char* name; std::function<void(std::vector<uint8_t>&)> corrupt; int status; };
    std::vector<Case> cases = {
        {"magic", [](auto& b) { b[0] = 'X'; }, -1},
        {"flags_512", [&](auto& b) { PutU32(b, flagsAt, 0x200 | 0x40); }, -1},
        {"truncated_header", [&](auto& b) { b.resize(20); }, 1},
        {"truncated_info", [&](auto& b) { b.resize(blockCountAt + 6); }, 1},
        {"huge_block_count", [&](auto& b) { PutU32(b, blockCountAt, 0x7FFFFFFF); }, 1},
        {"huge_block", [&](auto& b) { PutU32(b, blockCountAt + 4, 0xFFFFFFF0u); }, -1},
        {"huge_node_count", [&](auto& b) { PutU32(b, nodeCountAt, 0x10000000); }, 1},
        {"compressed_sizes_past_end", [&](auto& b) { PutU32(b, blockCountAt + 8, 0x40000000); }, -1},
        {"info_size_huge", [&](auto& b) { PutU32(b, h + 4, 0xFFFFFFFFu); }, -1},
    };
    for (const Case& c : cases)
    {
        // A fresh copy for each case, so that one corruption does not carry over into the next.
        std::vector<uint8_t> bad = good;
        c.corrupt(bad);
        ASSERT_TRUE(WriteFileBytes(path, bad));
        EXPECT_EQ(OpenAndReadAll(path), c.status) << c.name;
    }
    // Flipped payload bytes of LZ4 and LZMA blocks (the header and block info at the end stay
    // intact): the archive opens, the damaged nodes fail to read or read back other bytes, and
    // the reader lets go of everything.
    for (int compression : {1, 2})
    {
        std::vector<uint8_t> bytes = GoodArchive(compression, false, m_Dir);
        const size_t infoSize = GetU32(bytes, h);
        // 60 lies past the 46-byte header, and the loop stops before the block info, whose size
        // was read from the header. XOR with a nonzero value changes each byte it touches.
        for (size_t i = 60; i + infoSize < bytes.size(); i += 97)
            bytes[i] ^= 0x5A;
        ASSERT_TRUE(WriteFileBytes(path, bytes));
        const std::vector<TestNode> nodes = SampleNodes();
        const ReadAllOutcome o = OpenAndCompareAll(path, &nodes);
        // Opening succeeds because it needs just the header and the block info; the damage shows
        // when blocks are decoded.
        EXPECT_EQ(o.status, 0) << compression;
        EXPECT_GE(o.failedNodes + o.wrongNodes, 3) << compression; // every node with data is damaged
        EXPECT_TRUE(o.cacheEmptyAfterRelease) << compression;
    }
    // Web form whose pair count exceeds the file, and a count above the pair count.
    std::vector<uint8_t> web = BuildWebForm(true, SampleNodes());
    std::vector<uint8_t> w1 = web;
    // Position 39 is the number of size pairs, after the signature, version, two strings and three
    // 32-bit fields.
    PutU32(w1, 9 + 4 + 6 + 8 + 4 + 4 + 4, 0x7FFFFFFF);
    ASSERT_TRUE(WriteFileBytes(path, w1));
    EXPECT_EQ(OpenAndReadAll(path), 1);
    std::vector<uint8_t> w2 = web;
    // Position 35 is the count in front of the pair count. It becomes 2 while the file still has
    // one pair.
    PutU32(w2, 9 + 4 + 6 + 8 + 4 + 4, 2);
    ASSERT_TRUE(WriteFileBytes(path, w2));
    EXPECT_EQ(OpenAndReadAll(path), 1);
}

TEST_F(FilesTest, StreamedLzmaDictionaryGrowsWithTheData)
{
    // Random bytes repeated at a distance beyond the decoder's first dictionary buffer: the
    // second copy is all far matches, decoded across the buffer's growth.
    std::vector<uint8_t> half = PatternBytes(1536 * 1024, 9, false);
    std::vector<uint8_t> data(half);
    data.insert(data.end(), half.begin(), half.end());
    std::vector<TestNode> nodes = {{"CAB-1/far", data}};
    ASSERT_TRUE(WriteFileBytes(P("web.bundle"), BuildWebForm(true, nodes)));
    ArchiveStorageReader* r = FilesNew<ArchiveStorageReader>(kMemFile);
    ASSERT_EQ(r->Open(P("web.bundle").c_str()), 0);
    // The first 64 KiB are more than enough to decode the 22-byte directory, which must be known
    // before Nodes can be used.
    std::vector<uint8_t> got(0x10000);
    uint64_t read = 0;
    ASSERT_TRUE(r->Read(0, got.size(), got.data(), &read));
    ASSERT_TRUE(r->IsDirectoryKnown());
    const ArchiveNode& n = r->Nodes()[0];
    got.assign(n.size, 0);
    // Starts again at offset 22, inside the part already read, and then runs through the remaining
    // 3 MiB in one call.
    ASSERT_TRUE(r->Read(n.offset, n.size, got.data(), &read));
    EXPECT_EQ(read, data.size());
    EXPECT_TRUE(got == data);
    r->ReleaseFileHandle();
    r->Release(kMemFile);
}

// A block that failed to decode leaves nothing behind: once the file holds good bytes again,
// the next read of the block decodes it.
TEST_F(FilesTest, FailedBlockIsDecodedAgainOnTheNextRead)
{
    for (int compression : {1, 2})
    {
        const std::string path = P("retry.bundle");
        const std::vector<uint8_t> good = GoodArchive(compression, false, m_Dir);
        ASSERT_TRUE(WriteFileBytes(path, good));
        ArchiveStorageReader* r = FilesNew<ArchiveStorageReader>(kMemFile);
        ASSERT_EQ(r->Open(path.c_str()), 0);
        const ArchiveStorageBlock first = r->BlockInfo().blocks[0];
        // The block must really be compressed; the 0xFF bytes put into a stored block would be
        // returned as data instead of failing.
        ASSERT_NE(first.compressedSize, first.uncompressedSize);
        const size_t dataAt = size_t(GetDataOffset(r->Header()));
        // Neither decoder accepts a block of 0xFF bytes.
        std::vector<uint8_t> bad = good;
        // Replaces the block byte for byte, so the file size and the position of the other blocks
        // stay the same.
        std::fill(bad.begin() + ptrdiff_t(dataAt), bad.begin() + ptrdiff_t(dataAt + first.compressedSize), 0xFF);
        // The reader stays open while the file changes, so its header and block info are still
        // those of the good archive.
        ASSERT_TRUE(WriteFileBytes(path, bad));

        const std::vector<uint8_t> level0 = SampleNodes()[0].data;
        std::vector<uint8_t> got(first.uncompressedSize);
        uint64_t read = 0;
        EXPECT_FALSE(r->Read(0, got.size(), got.data(), &read)) << compression;
        // The smaller read inside the block must fail as well, rather than find bytes left over
        // from the first attempt.
        EXPECT_FALSE(r->Read(100, 1000, got.data(), &read)) << compression;

        ASSERT_TRUE(WriteFileBytes(path, good));
        ASSERT_TRUE(r->Read(0, got.size(), got.data(), &read)) << compression;
        EXPECT_EQ(read, got.size());
        // The first block holds 32768 bytes, all within the 300000 of level0, so comparing with
        // that node is enough.
        EXPECT_TRUE(std::equal(got.begin(), got.end(), level0.begin())) << compression;
        r->ReleaseFileHandle();
        r->Release(kMemFile);
    }
}

// Whole-block reads go through the block cache: threads that read one block at once share a
// single decode instead of each decoding it.
TEST_F(FilesTest, WholeBlockReadsShareOneDecode)
{
    const std::string path = P("whole.bundle");
    // 0x60000 bytes make exactly three blocks of 0x20000, so each read below covers one whole
    // block.
    const std::vector<TestNode> nodes = {{"CAB-1/level0", PatternBytes(0x60000, 4, true)}};
    ASSERT_TRUE(WriteArchive(path, nodes, 1, 0x20000, false, false, false));
    ArchiveStorageReader* r = FilesNew<ArchiveStorageReader>(kMemFile);
    ASSERT_EQ(r->Open(path.c_str()), 0);
    ASSERT_EQ(r->BlockInfo().blocks.size(), 3u);
    const uint32_t blockSize = 0x20000;
    // Repeating raises the chance that threads really overlap; the rounds cycle through blocks 0,
    // 1 and 2.
    for (int round = 0; round < 20; ++round)
    {
        const uint64_t at = uint64_t(round % 3) * blockSize;
        std::atomic<int> ready{0}, good{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([&] {
                std::vector<uint8_t> got(blockSize);
                uint64_t read = 0;
                ++ready;
                // Holds the threads back until all four have started, so that their reads begin as
                // close together as possible.
                while (ready.load() < 4)
                    std::this_thread::yield();
                if (r->Read(at, blockSize, got.data(), &read) && read == blockSize &&
                    std::equal(got.begin(), got.end(), nodes[0].data.begin() + ptrdiff_t(at)))
                    ++good;
            });
        for (auto& t : threads)
            t.join();
        EXPECT_EQ(good.load(), 4);
        // Four reads of one block must leave a single entry; if whole-block reads went past the
        // cache, there would be none.
        EXPECT_EQ(r->CacheEntryCount(), 1u) << "round " << round;
        // Dropping the last handle empties the cache for the next round.
        r->ReleaseFileHandle();
        EXPECT_EQ(r->CacheEntryCount(), 0u);
        // The release above gave up the only handle, so the next round needs a new one. The last
        // one taken is given back after the loop.
        ASSERT_TRUE(r->AcquireFileHandle());
    }
    r->ReleaseFileHandle();
    r->Release(kMemFile);
}

// Reads that take several whole blocks decode them straight into the caller's buffer; what
// they return must match the stream exactly wherever they start and end, with stored and LZ4
// blocks mixed, and with readers at once.
TEST_F(FilesTest, MultiBlockReadsMatchTheStream)
{
    const std::string path = P("runs.bundle");
    // The incompressible middle node is written as stored blocks between LZ4 runs.
    const std::vector<TestNode> nodes = {{"CAB-1/a", PatternBytes(60000, 5, true)},
                                         {"CAB-1/b", PatternBytes(20000, 6, false)},
                                         {"CAB-1/c", PatternBytes(50000, 7, true)}};
    // 130000 bytes in blocks of 4096 make 32. The random node covers 60000 to 80000, so blocks 15
    // to 18 hold nothing else and are stored, while blocks 14 and 19 mix it with text.
    ASSERT_TRUE(WriteArchive(path, nodes, 2, 4096, false, false, false));
    std::vector<uint8_t> stream;
    for (const TestNode& n : nodes)
        stream.insert(stream.end(), n.data.begin(), n.data.end());
    ArchiveStorageReader* r = FilesNew<ArchiveStorageReader>(kMemFile);
    ASSERT_EQ(r->Open(path.c_str()), 0);
    ASSERT_EQ(r->DataSize(), stream.size());
    const uint64_t all = stream.size();
    // The cases hit the block edges: 4096 + 8192 is exactly blocks 1 and 2, 4095 + 8194 adds one
    // byte on both sides, and 100 + 12288 has two whole blocks between partial ones. The last asks
    // for 100 bytes more than exist.
    const struct { uint64_t offset, size; } cases[] = {
        {0, all}, {1, all - 1}, {4096, 8192}, {4095, 8194}, {100, 3 * 4096}, {all - 5000, 5000}, {0, all + 100},
    };
    for (const auto& c : cases)
    {
        std::vector<uint8_t> got(size_t(c.size));
        uint64_t read = 0;
        ASSERT_TRUE(r->Read(c.offset, c.size, got.data(), &read)) << c.offset << "+" << c.size;
        // A read that runs past the end succeeds with what is there: 130100 bytes asked for at 0
        // give 130000.
        const uint64_t want = std::min(c.size, all - c.offset);
        ASSERT_EQ(read, want) << c.offset << "+" << c.size;
        EXPECT_TRUE(std::equal(got.begin(), got.begin() + ptrdiff_t(want), stream.begin() + ptrdiff_t(c.offset)))
            << c.offset << "+" << c.size;
    }
    std::atomic<int> good{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            // Thread 0 reads 12288 bytes at a time and stays on block boundaries; the others add
            // 7, 14 and 21 bytes, so their starts drift through the blocks.
            const uint64_t piece = 3 * 4096 + 7 * uint64_t(t);
            std::vector<uint8_t> got(stream.size());
            for (uint64_t off = 0; off < all; off += piece)
            {
                uint64_t n = 0, m = std::min(piece, all - off);
                if (!r->Read(off, m, got.data() + off, &n) || n != m)
                    return;
            }
            if (got == stream)
                ++good;
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(good.load(), 4);
    r->ReleaseFileHandle();
    r->Release(kMemFile);
}

// A multi-block read over a cut or damaged archive: it ends at the last whole block before a
// cut (as block-by-block reads do) and fails on a block that does not decode.
TEST_F(FilesTest, MultiBlockReadsStopAtCutsAndFailOnBadBlocks)
{
    const std::string path = P("cut.bundle");
    const std::vector<uint8_t> data = PatternBytes(40000, 8, true);
    // With the block info at the start, cutting the file's end removes data only. 40000 bytes make
    // ten blocks, the last one holding 3136.
    ASSERT_TRUE(WriteArchive(path, {{"CAB-1/a", data}}, 2, 4096, false, true, false));
    const std::vector<uint8_t> good = ReadFileBytes(path);
    ArchiveStorageReader* probe = FilesNew<ArchiveStorageReader>(kMemFile);
    ASSERT_EQ(probe->Open(path.c_str()), 0);
    const size_t dataAt = size_t(GetDataOffset(probe->Header()));
    // Entry i is where block i starts in the file, and one more entry marks the end of the last
    // block, so block i always has a following entry to end at.
    std::vector<size_t> fileStart = {dataAt};
    for (const ArchiveStorageBlock& b : probe->BlockInfo().blocks)
    {
        // The bad-block cases need compressed blocks, since a stored one would give back the 0xFF
        // bytes without an error.
        ASSERT_NE(b.compressedSize, b.uncompressedSize);
        fileStart.push_back(fileStart.back() + b.compressedSize);
    }
    probe->ReleaseFileHandle();
    probe->Release(kMemFile);
    // Nothing follows the data in this layout, so the summed block sizes must reach the file's end
    // exactly.
    ASSERT_EQ(fileStart.back(), good.size());

    struct Case { const char* name; bool cut; size_t block; bool ok; uint64_t read; };
    const Case cases[] = {
        {"cut_inside_block_5", true, 5, true, 5 * 4096},
        {"cut_before_block_1", true, 1, true, 4096},
        {"bad_block_3", false, 3, false, 0},
        {"bad_last_block", false, 9, false, 0},
    };
    for (const Case& c : cases)
    {
        std::vector<uint8_t> bytes = good;
        // The block 1 case cuts right at the block's start; the other leaves three bytes of block
        // 5, which must not count towards the result.
        if (c.cut)
            bytes.resize(c.block == 1 ? fileStart[1] : fileStart[c.block] + 3);
        else
            std::fill(bytes.begin() + ptrdiff_t(fileStart[c.block]), bytes.begin() + ptrdiff_t(fileStart[c.block + 1]), 0xFF);
        ASSERT_TRUE(WriteFileBytes(path, bytes));
        ArchiveStorageReader* r = FilesNew<ArchiveStorageReader>(kMemFile);
        ASSERT_EQ(r->Open(path.c_str()), 0) << c.name;
        std::vector<uint8_t> got(data.size());
        uint64_t read = 0;
        // A cut gives success with fewer bytes, 20480 when block 5 is incomplete, while one bad
        // block fails the whole read, even when it is the last.
        EXPECT_EQ(r->Read(0, got.size(), got.data(), &read), c.ok) << c.name;
        if (c.ok)
        {
            EXPECT_EQ(read, c.read) << c.name;
            EXPECT_TRUE(std::equal(got.begin(), got.begin() + ptrdiff_t(read), data.begin())) << c.name;
        }
        // The blocks before the damage still read in one go.
        const uint64_t before = 4096 * uint64_t(c.block);
        ASSERT_TRUE(r->Read(0, before, got.data(), &read)) << c.name;
        EXPECT_EQ(read, before) << c.name;
        EXPECT_TRUE(std::equal(got.begin(), got.begin() + ptrdiff_t(before), data.begin())) << c.name;
        r->ReleaseFileHandle();
        r->Release(kMemFile);
    }
}
