/*
 * Drives ArchiveStorageConverter the way a download would: archive bytes are fed in pieces, and
 * the output archive is reopened with a reader and compared with the nodes that went in. The
 * converter calls back into TestListener when the header is known, and the listener starts the
 * output from inside that call. Feed answers a negative number on failure, and End must succeed
 * before the output is looked at. The parameterized cases vary source form, block size, threading
 * and piece size; the remaining tests cover incomplete input, a refused form, the limit on held
 * bytes and a feeder facing a failed conversion.
 */
#include "Runtime/Files/Tests/FilesTestSupport.h"
#include "Runtime/Files/Archive/ArchiveStorageConverter.h"
#include "Runtime/Files/Archive/ArchiveStorageReader.h"
#include "Runtime/Files/FileAccessor.h"

#include <algorithm>

namespace
{
// Chooses the output when the header is known, as the bundle download does.
struct TestListener : IArchiveStorageConverterListener
{
    std::string output;
    int target = kArchiveCompressionLZ4;
    uint32_t chunk = 0x20000;
    bool acceptHeader = true;
    int headers = 0, directories = 0;

    bool HeaderReady(ArchiveStorageConverter& c, ArchiveStorageReader&) override
    {
        ++headers;
        // A refusal short-circuits before BeginOutput, so no output is started and the callback
        // itself reports the failure.
        return acceptHeader && c.BeginOutput(output.c_str(), target, chunk);
    }
    bool DirectoryReady(ArchiveStorageConverter& c, ArchiveStorageReader&) override
    {
        ++directories;
        // The nodes have to be available inside this callback already, not just after the
        // conversion.
        return c.GetNodes() != nullptr;
    }
};

std::vector<TestNode> ConverterNodes()
{
    // 550000 bytes in all: with 0x20000-byte blocks that is four full blocks and one of 25712. The
    // last block holds random bytes only, and the empty node starts at the very end of the data.
    return {{"CAB-1/level0", PatternBytes(400000, 1, true)},
            {"CAB-1/data.resS", PatternBytes(150000, 2, false)},
            {"CAB-1/empty", {}}};
}

// Feeds in pieces of the given size; the last answer of Feed.
int FeedAll(ArchiveStorageConverter& c, const std::vector<uint8_t>& bytes, size_t piece)
{
    int r = 0;
    for (size_t at = 0; at < bytes.size(); at += piece)
    {
        // The last piece is whatever is left: 12000 bytes in pieces of 5000 go in as 5000, 5000
        // and 2000.
        r = c.Feed(bytes.data() + at, std::min(piece, bytes.size() - at));
        if (r < 0)
            return r;
    }
    return r;
}

void ExpectHolds(const std::string& path, const std::vector<TestNode>& nodes, bool recompressed)
{
    ArchiveStorageReader* r = FilesNew<ArchiveStorageReader>(kMemFile);
    ASSERT_EQ(r->Open(path.c_str()), 0);
    ASSERT_EQ(r->Nodes().size(), nodes.size());
    for (size_t i = 0; i < nodes.size(); ++i)
    {
        const ArchiveNode& n = r->Nodes()[i];
        EXPECT_EQ(n.path, nodes[i].path);
        std::vector<uint8_t> got(n.size);
        uint64_t read = 0;
        if (n.size)
        {
            ASSERT_TRUE(r->Read(n.offset, n.size, got.data(), &read));
            EXPECT_EQ(read, n.size);
            EXPECT_TRUE(got == nodes[i].data) << n.path;
        }
    }
    for (const ArchiveStorageBlock& b : r->BlockInfo().blocks)
    {
        // Random access needs blocks that can be decoded on their own, so a streamed block is
        // accepted only when it is stored.
        EXPECT_FALSE(b.IsStreamed() && b.CompressionType() != 0);
        if (recompressed)
        {
            // Stored blocks are fine here too, because random data does not shrink under LZ4.
            EXPECT_TRUE(b.CompressionType() == kArchiveCompressionLZ4 || b.CompressionType() == kArchiveCompressionNone);
            EXPECT_LE(b.uncompressedSize, 0x20000u);
        }
    }
    r->ReleaseFileHandle();
    r->Release(kMemFile);
}
}

struct ConverterCase
{
    const char* name;
    int form; // 0 writer (block format), 1 web LZMA, 2 raw without a total size
    int compression;
    uint32_t blockSize;
    bool streamed;
    bool copied; // blocks already suit an LZ4 cache
    bool threaded;
    size_t piece;
};

class ArchiveConverter : public FilesTest, public ::testing::WithParamInterface<ConverterCase> {};

TEST_P(ArchiveConverter, ConvertsWhileBytesArrive)
{
    const ConverterCase& c = GetParam();
    auto nodes = ConverterNodes();
    std::vector<uint8_t> bytes;
    // Version 1 lacks the complete-size field, which BuildWebForm writes from version 2 on.
    if (c.form != 0)
        bytes = c.form == 1 ? BuildWebForm(true, nodes) : BuildWebForm(false, nodes, 1);
    else
    {
        // Block info goes at the start, so the converter can learn the block layout before the
        // first data byte arrives.
        ASSERT_TRUE(WriteArchive(P("in.bundle"), nodes, c.compression, c.blockSize, c.streamed, true, false));
        bytes = ReadFileBytes(P("in.bundle"));
    }
    TestListener listener;
    listener.output = P("out.bundle");
    ArchiveStorageConverter converter(&listener, c.threaded);
    ASSERT_GE(FeedAll(converter, bytes, c.piece), 0);
    // Starts at 1 so that the 0 expected for copied blocks proves End wrote it.
    uint32_t crc = 1;
    ASSERT_TRUE(converter.End(&crc));
    EXPECT_EQ(listener.headers, 1);
    EXPECT_EQ(listener.directories, 1);
    // The argument is the answer while progress is unknown; -1 would show through if the finished
    // conversion still had none.
    EXPECT_FLOAT_EQ(converter.GetProgress(-1.0f), 1.0f);
    if (c.copied)
    {
        EXPECT_EQ(crc, 0u);
        // Blocks that already suit are passed through, so the output must equal the input down to
        // the header.
        EXPECT_TRUE(ReadFileBytes(P("out.bundle")) == bytes);
        EXPECT_EQ(converter.GetArchiveSize(), bytes.size());
    }
    ExpectHolds(P("out.bundle"), nodes, !c.copied);
}

INSTANTIATE_TEST_SUITE_P(Forms, ArchiveConverter, ::testing::Values(
    ConverterCase{"lz4_copied", 0, 2, 0x20000, false, true, false, 5000},
    ConverterCase{"lz4_copied_threaded", 0, 2, 0x20000, false, true, true, 70000},
    ConverterCase{"lzma_recompressed", 0, 1, 0x20000, false, false, false, 3000},
    ConverterCase{"lzma_recompressed_threaded", 0, 1, 0x20000, false, false, true, 65536},
    ConverterCase{"streamed_stored_copied", 0, 0, 0, true, true, true, 9000},
    ConverterCase{"web_lzma_recompressed", 1, 1, 0, true, false, true, 4096},
    // Pieces smaller than the LZMA properties: the decoder waits for more bytes.
    ConverterCase{"web_lzma_fed_by_1", 1, 1, 0, true, false, false, 1},
    ConverterCase{"web_lzma_fed_by_7", 1, 1, 0, true, false, false, 7},
    ConverterCase{"web_lzma_fed_by_7_threaded", 1, 1, 0, true, false, true, 7},
    ConverterCase{"raw_without_size_rewritten", 2, 0, 0, true, false, false, 10000},
    // A block larger than the stream's flow window: the feeder must not wait for a reader
    // that cannot go on without more bytes.
    ConverterCase{"lzma_blocks_beyond_window_threaded", 0, 1, 0x100000, false, false, true, 65536}),
    [](const ::testing::TestParamInfo<ConverterCase>& i) { return std::string(i.param.name); });

TEST_F(FilesTest, ConverterHeaderEdges)
{
    ASSERT_TRUE(WriteArchive(P("in.bundle"), ConverterNodes(), 2, 0x20000, false, true, false));
    std::vector<uint8_t> bytes = ReadFileBytes(P("in.bundle"));
    TestListener listener;
    listener.output = P("out.bundle");
    {
        // Twelve bytes parse nothing; the conversion cannot end without the rest.
        ArchiveStorageConverter c(&listener, false);
        // The signature with its terminator takes 8 bytes and the version 4, so this piece stops
        // right before the first version string.
        EXPECT_EQ(c.Feed(bytes.data(), 12), 1);
        EXPECT_EQ(c.GetArchiveSize(), 0u);
        EXPECT_FLOAT_EQ(c.GetProgress(0.5f), 0.5f);
        EXPECT_EQ(c.Feed(bytes.data() + 12, bytes.size() / 2), 1);
        EXPECT_NE(c.GetRequiredSize(), 0u);
        EXPECT_FALSE(c.End(nullptr));
    }
    {
        ArchiveStorageConverter c(&listener, false);
        // The literal has 17 characters and its own terminator, so 18 bytes go in: a table-form
        // signature and zeros.
        const char table[] = "ZavelArchive\0\0\0\0\0";
        EXPECT_EQ(c.Feed(table, sizeof(table)), -1);
        // The failure sticks: a good byte afterwards is refused as well.
        EXPECT_EQ(c.Feed(bytes.data(), 1), -1);
    }
}

TEST_F(FilesTest, ConverterBoundsWhatItHoldsBeforeTheHeader)
{
    // Block info at the end of a file of unknown size never lets the header complete; a raw
    // form whose directory claims millions of nodes never lets the reader open. Either way the
    // converter refuses to hold more than its metadata limit instead of the whole download.
    ByteWriter blockInfoAtEnd;
    blockInfoAtEnd.str("ZavelFS").u32(6).str("5.x.x").str("5.3.4f1").u64(0).u32(16).u32(16).u32(kArchiveBlockInfoAtEnd);
    ByteWriter raw;
    raw.str("ZavelRaw").u32(1).str("5.x.x").str("5.3.4f1").u32(0);
    const size_t payloadAt = raw.b.size();
    raw.u32(0).u32(1).u32(1).u32(0x7FFFFFFF).u32(0x7FFFFFFF);
    // Points the payload at the current end, so the node count added next becomes the first thing
    // in the payload.
    raw.put32(payloadAt, uint32_t(raw.b.size()));
    raw.u32(0x00FFFFFF);
    for (const ByteWriter* w : {&blockInfoAtEnd, &raw})
    {
        TestListener listener;
        listener.output = P("out.bundle");
        ArchiveStorageConverter c(&listener, false);
        EXPECT_EQ(c.Feed(w->b.data(), w->b.size()), 1);
        std::vector<uint8_t> filler(1 << 20, 0x5A);
        int r = 1;
        uint64_t fed = w->b.size();
        // The second condition ends the loop if the converter never refuses; the check below then
        // fails instead of the test running on.
        while (r == 1 && fed < 4 * kConverterMaxMetadata)
        {
            r = c.Feed(filler.data(), filler.size());
            fed += filler.size();
        }
        EXPECT_EQ(r, -1);
        // The total also counts the refused piece, hence the extra filler on top of twice the
        // limit.
        EXPECT_LE(fed, 2 * kConverterMaxMetadata + filler.size() + w->b.size());
    }
}

TEST_F(FilesTest, ConverterFailureNeverLeavesTheFeederWaiting)
{
    // Incompressible stored data well beyond the stream's flow window.
    std::vector<TestNode> nodes = {{"CAB-1/big", PatternBytes(3 << 20, 7, false)}};
    ASSERT_TRUE(WriteArchive(P("in.bundle"), nodes, 0, 0x20000, false, true, false));
    std::vector<uint8_t> bytes = ReadFileBytes(P("in.bundle"));
    TestListener listener;
    listener.output = P("out.bundle");
    // The conversion fails at the header, while nearly the whole archive is still to be fed; a
    // feeder blocked on a full window would hang in the loop below.
    listener.acceptHeader = false;
    ArchiveStorageConverter c(&listener, true);
    int last = 0;
    // Results are not checked per piece: with threading on, which call first sees the failure
    // depends on timing. After End the answer is settled.
    for (size_t at = 0; at < bytes.size(); at += 65536)
        last = c.Feed(bytes.data() + at, std::min<size_t>(65536, bytes.size() - at));
    EXPECT_FALSE(c.End(nullptr));
    EXPECT_EQ(c.Feed(bytes.data(), 1), -1);
    (void)last;
}
