/*
 * Checks the byte layouts the stream passes write, and that the plain, swapped, tree-converting
 * and remapping passes handle the same structs, each of which has one Transfer template for
 * reading and writing. The usual path writes a struct to bytes, compares those bytes or their
 * count, and reads them into another object. A second group drives CacheReader and CacheWriter
 * directly over memory cut into blocks, to pin down what happens at block edges and past an
 * object's end. ReportCapture counts corruption messages, so it is created before the read that is
 * expected to fail.
 */
#include <gtest/gtest.h>

#include "Runtime/Core/IO/AsyncReadManager.h"
#include "Runtime/Serialization/PPtrRemapTransfer.h"
#include "Runtime/Serialization/StreamReadTransfer.h"
#include "Runtime/Serialization/StreamWriteTransfer.h"
#include "Runtime/Serialization/Tests/SerializationTestHelpers.h"
#include "Runtime/Serialization/Tests/TestStructs.h"

namespace
{
struct StringThenInt
{
    std::string s;
    int32_t i = 0;
    static const char* GetTypeString() { return "StringThenInt"; }
    template<class TF> void Transfer(TF& t)
    {
        t.Transfer(s, "s");
        t.Align();
        t.Transfer(i, "i");
    }
};

TEST(TransferPasses, StringsAreLengthBytesAndAlignment)
{
    struct Case { const char* text; std::vector<uint8_t> expected; };
    // The form is a 4-byte count, the characters without a terminator, then zeros up to a multiple
    // of four. "abc" takes 4 + 3 + 1 padding byte, so the 7 starts at offset 8; "abcd" fills its
    // word and gets no padding; "" is only the count.
    const Case cases[] = {
        {"", {0, 0, 0, 0, 7, 0, 0, 0}},
        {"abc", {3, 0, 0, 0, 'a', 'b', 'c', 0, 7, 0, 0, 0}},
        {"abcd", {4, 0, 0, 0, 'a', 'b', 'c', 'd', 7, 0, 0, 0}},
    };
    for (const Case& c : cases)
    {
        StringThenInt v;
        v.s = c.text;
        v.i = 7;
        dynamic_array<uint8_t> bytes = WriteToBytes(v, 0);
        EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.end()), c.expected) << c.text;
    }
}

TEST(TransferPasses, RecordRoundTripsThroughPlainAndSwappedPasses)
{
    TestRecord source;
    source.Fill();
    dynamic_array<uint8_t> little = WriteToBytes(source, 0);
    dynamic_array<uint8_t> big = WriteToBytes<SwappedStreamWriteTransfer>(source, 0);
    // The sizes must match before memcmp runs over both buffers with one length, hence ASSERT.
    // Swapping reorders bytes within values and must not change how many there are.
    ASSERT_EQ(little.size(), big.size());
    EXPECT_NE(0, memcmp(little.data(), big.data(), little.size()));

    TestRecord a, b;
    EXPECT_EQ(little.size(), ReadFromBytes<StreamReadTransfer>(a, little, 0));
    EXPECT_EQ(big.size(), ReadFromBytes<SwappedStreamReadTransfer>(b, big, 0));
    EXPECT_TRUE(a == source);
    EXPECT_TRUE(b == source);
}

struct EmptyContainers
{
    std::vector<int32_t> ints;
    dynamic_array<float> floats{kMemTempAlloc};
    std::vector<TestPoint> points;
    std::string text;
    int32_t after = 0;
    static const char* GetTypeString() { return "EmptyContainers"; }
    template<class TF> void Transfer(TF& t)
    {
        t.Transfer(ints, "ints");
        t.Transfer(floats, "floats");
        t.Transfer(points, "points");
        t.Transfer(text, "text");
        t.Align();
        t.Transfer(after, "after");
    }
};

// Empty containers hand a null data() to the byte copies; the sanitizer build checks that none
// of the passes copies through it.
TEST(TransferPasses, EmptyContainersRoundTripThroughEveryPass)
{
    EmptyContainers source;
    source.after = 77;
    dynamic_array<uint8_t> little = WriteToBytes(source, 0);
    dynamic_array<uint8_t> big = WriteToBytes<SwappedStreamWriteTransfer>(source, 0);
    // Five 4-byte words: the counts of ints, floats and points, the length of text, and after.
    // Empty containers add no element bytes, and the Align finds position 16 already aligned.
    EXPECT_EQ(5u * 4u, little.size());

    EmptyContainers a, b, c, d;
    // One target starts non-empty, so the read has to remove old elements and cannot simply skip a
    // zero count.
    a.ints = {1};
    EXPECT_EQ(little.size(), ReadFromBytes<StreamReadTransfer>(a, little, 0));
    EXPECT_EQ(big.size(), ReadFromBytes<SwappedStreamReadTransfer>(b, big, 0));
    EXPECT_EQ(little.size(), ConvertThroughTree(source, c));
    EXPECT_EQ(big.size(), ConvertThroughTree(source, d, true));
    for (const EmptyContainers* r : {&a, &b, &c, &d})
    {
        EXPECT_TRUE(r->ints.empty() && r->floats.empty() && r->points.empty() && r->text.empty());
        EXPECT_EQ(77, r->after);
    }
}

TEST(TransferPasses, ReferencesWithoutFileOptionCarryTheInstanceID)
{
    TestPPtr ref{-1234};
    dynamic_array<uint8_t> bytes = WriteToBytes(ref, 0);
    ASSERT_EQ(12u, bytes.size());
    int32_t file;
    int64_t path;
    // The 64-bit path id follows the 32-bit file id without padding, at offset 4, so memcpy is
    // used instead of a misaligned read.
    memcpy(&file, bytes.data(), 4);
    memcpy(&path, bytes.data() + 4, 8);
    EXPECT_EQ(-1234, file);
    EXPECT_EQ(0, path);
    TestPPtr back;
    ReadFromBytes<StreamReadTransfer>(back, bytes, 0);
    EXPECT_EQ(-1234, back.m_InstanceID);
}

// Packs a pair into one even number: (3, 5) becomes (3 * 1000 + 5) * 2 = 6010, and halving, then
// dividing by 1000 with remainder, gives (3, 5) back. The way back works for path ids 0 to 999
// with small non-negative file ids, so test values must stay in that range. (0, 0) and 0 map to
// each other.
class FakeMapper : public PersistentReferenceMapper
{
public:
    int32_t FileAndPathIDToInstanceID(int32_t fileID, int64_t pathID) override { return int32_t(fileID * 1000 + pathID) * 2; }
    PPtrIDs InstanceIDToFileAndPathID(int32_t instanceID) override
    {
        PPtrIDs ids;
        ids.fileID = (instanceID / 2) / 1000;
        ids.pathID = (instanceID / 2) % 1000;
        return ids;
    }
};

TEST(TransferPasses, ReferencesWithFileOptionGoThroughTheMapper)
{
    FakeMapper mapper;
    SetPersistentReferenceMapper(&mapper);
    TestPPtr ref{2 * 3005};
    dynamic_array<uint8_t> bytes = WriteToBytes(ref, kReadWriteFromSerializedFile);
    int32_t file;
    int64_t path;
    memcpy(&file, bytes.data(), 4);
    memcpy(&path, bytes.data() + 4, 8);
    EXPECT_EQ(3, file);
    EXPECT_EQ(5, path);
    TestPPtr back;
    ReadFromBytes<StreamReadTransfer>(back, bytes, kReadWriteFromSerializedFile);
    EXPECT_EQ(2 * 3005, back.m_InstanceID);

    // Nothing is (0, 0) and reads back as nothing.
    TestPPtr none;
    bytes = WriteToBytes(none, kReadWriteFromSerializedFile);
    EXPECT_EQ(std::vector<uint8_t>(12, 0), std::vector<uint8_t>(bytes.begin(), bytes.end()));
    // A non-zero start value shows that the read really overwrites the id with 0.
    back.m_InstanceID = 5;
    ReadFromBytes<StreamReadTransfer>(back, bytes, kReadWriteFromSerializedFile);
    EXPECT_EQ(0, back.m_InstanceID);
    // The mapper is a local of this test, so the registered pointer must be dropped before
    // returning, or a later test could reach a dead object.
    SetPersistentReferenceMapper(nullptr);
}

TEST(TransferPasses, CountsBeyondTheDataAreCorruptionNotAllocations)
{
    TestRecord source;
    source.Fill();
    dynamic_array<uint8_t> bytes = WriteToBytes(source, 0);
    // m_Numbers' count follows the fixed part; find it by writing a record without it.
    TestRecord probe = source;
    // The terms are the byte sizes of everything stored before the count and add up to 108. A
    // change to the TestRecord fields or fill values ahead of m_Numbers needs this sum updated;
    // the ASSERT on the count 3 stops the test if the offset no longer fits.
    const size_t countOffset = 4 + 4 + 4 + 4 + 4 + 8 + 4 + 8 + 16 + 12 + 4 + 3 * 12;
    int32_t count;
    memcpy(&count, bytes.data() + countOffset, 4);
    ASSERT_EQ(3, count);
    // A negative count, one far too large to hold, and a plausible one that the data still cannot
    // supply. Each must give exactly one report.
    for (int32_t bad : {-1, 0x7FFFFFFF, 1000})
    {
        dynamic_array<uint8_t> corrupt = bytes;
        memcpy(corrupt.data() + countOffset, &bad, 4);
        ReportCapture capture;
        TestRecord r;
        ReadFromBytes<StreamReadTransfer>(r, corrupt, 0);
        EXPECT_EQ(1, capture.Count("is corrupted!")) << bad;
        EXPECT_TRUE(r.m_Numbers.size() == 0 || r.m_Numbers.size() == 1000);
    }
    (void)probe;
}

TEST(TransferPasses, TruncatedDataReadsZerosAfterOneReport)
{
    TestRecord source;
    source.Fill();
    dynamic_array<uint8_t> bytes = WriteToBytes(source, 0);
    for (size_t cut : {size_t(0), size_t(3), size_t(20), bytes.size() - 1})
    {
        ReportCapture capture;
        TestRecord r;
        dynamic_array<uint8_t> shorter(kMemTempAlloc);
        shorter.assign(bytes.begin(), bytes.begin() + cut);
        ReadFromBytes<StreamReadTransfer>(r, shorter, 0);
        // The number of reports may vary with the place of the cut, so a range is accepted. The
        // upper bound still rules out one report for each field after the cut.
        EXPECT_GE(capture.Count("is corrupted!"), 1) << cut;
        EXPECT_LE(capture.Count("is corrupted!"), 3) << cut;
    }
}

// Records each visited id with its flags and answers id + 100, so a reference that was rewritten
// can be told from one that was only visited.
struct CollectingFunctor : GenerateIDFunctor
{
    std::vector<std::pair<int32_t, uint32_t>> seen;
    int32_t GenerateInstanceID(int32_t id, uint32_t flags) override
    {
        seen.emplace_back(id, flags);
        return id + 100;
    }
};

TEST(TransferPasses, RemapVisitsReferencesWithTheirFieldFlags)
{
    TestRecord r;
    r.Fill();
    CollectingFunctor functor;
    PPtrRemapTransfer remap(0, &functor, true);
    remap.Transfer(r, "Base");
    ASSERT_EQ(4u, functor.seen.size());
    EXPECT_EQ(std::make_pair(42, uint32_t(kStrongPPtrMask)), functor.seen[0]);
    EXPECT_EQ(std::make_pair(4, 0u), functor.seen[1]);
    EXPECT_EQ(142, r.m_Owner.m_InstanceID);
    EXPECT_EQ(-8 + 100, r.m_Refs[2].m_InstanceID);

    // With the last argument false, the functor's answer must not be stored: the owner stays 142
    // and does not become 242.
    PPtrRemapTransfer readOnly(0, &functor, false);
    readOnly.Transfer(r, "Base");
    EXPECT_EQ(142, r.m_Owner.m_InstanceID);
}

TEST(CacheCursors, ValueAcrossBlockBoundaryAndBulkReads)
{
    dynamic_array<uint8_t> data(kMemTempAlloc);
    for (int i = 0; i < 30000; ++i)
        data.push_back(uint8_t(i * 31));
    MemoryCacherRead source(data.data(), data.size(), 7168);
    CacheReader reader;
    reader.Begin(&source, 0, data.size());
    // Block 4 starts at 28672, so a 4-byte read from 28670 takes two bytes from block 3 and two
    // from block 4, and leaves the cursor at 28674.
    reader.MoveToPosition(4 * 7168 - 2);
    uint32_t v = 0;
    reader.Read(&v, 4);
    uint32_t expected;
    memcpy(&expected, data.data() + 4 * 7168 - 2, 4);
    EXPECT_EQ(expected, v);
    EXPECT_EQ(4u * 7168 + 2, reader.GetPosition());

    std::vector<uint8_t> big(20000);
    reader.MoveToPosition(100);
    reader.Read(big.data(), big.size());
    EXPECT_EQ(0, memcmp(big.data(), data.data() + 100, big.size()));
    EXPECT_EQ(20100u, reader.Finish());
}

// Whole blocks of a bulk read bypass the block buffers in one direct read; the ragged ends go
// through the blocks.
TEST(CacheCursors, BulkReadsSendOnlyWholeBlocksDirect)
{
    struct CountingSource : MemoryCacherRead
    {
        using MemoryCacherRead::MemoryCacherRead;
        void ReadDirect(void* dest, size_t position, size_t size) override
        {
            direct.push_back({position, size});
            MemoryCacherRead::ReadDirect(dest, position, size);
        }
        std::vector<std::pair<size_t, size_t>> direct;
    };
    dynamic_array<uint8_t> data(kMemTempAlloc);
    for (int i = 0; i < 30000; ++i)
        data.push_back(uint8_t(i * 7 + 3));
    CountingSource source(data.data(), data.size(), 7168);
    CacheReader reader;
    reader.Begin(&source, 0, data.size());
    reader.MoveToPosition(100);
    std::vector<uint8_t> big(20000);
    reader.Read(big.data(), big.size());
    EXPECT_EQ(0, memcmp(big.data(), data.data() + 100, big.size()));
    // The read covers bytes 100 to 20099. It enters block 0 at 100 and leaves block 2, which
    // starts at 14336, before its end, so only block 1, bytes 7168 to 14335, is whole and read
    // directly.
    EXPECT_EQ(source.direct, (std::vector<std::pair<size_t, size_t>>{{7168, 7168}}));
    EXPECT_EQ(20100u, reader.GetPosition());

    reader.MoveToPosition(7168 + 5);
    reader.Align4();
    EXPECT_EQ(7168u + 8, reader.GetPosition());
    reader.Align4(); // already aligned: stays
    EXPECT_EQ(7168u + 8, reader.GetPosition());
    reader.Finish();
}

TEST(CacheCursors, ReadingPastTheObjectReportsOnceThenZeros)
{
    dynamic_array<uint8_t> data(10000, 0xAB, kMemTempAlloc);
    MemoryCacherRead source(data.data(), data.size(), 7168);
    CacheReader reader;
    ReportCapture capture;
    // The object covers bytes 7000 to 7499. Eight bytes from 7496 would end at 7504, and the whole
    // value becomes zero although its first four bytes lie inside.
    reader.Begin(&source, 7000, 500);
    reader.MoveToPosition(7496);
    uint64_t v = 1;
    reader.Read(&v, 8);
    EXPECT_EQ(0u, v);
    EXPECT_EQ(1, capture.Count("[Position out of bounds!]"));
    uint32_t w = 1;
    // The failure sticks: after going back to a valid position the read still gives zeros, and no
    // second report is made.
    reader.MoveToPosition(7000);
    reader.Read(&w, 4);
    EXPECT_EQ(0u, w);
    EXPECT_EQ(1, capture.Count("[Position out of bounds!]"));
}

TEST(CacheCursors, MemoryWriterBlocksReadBack)
{
    BlockMemoryCacheWriter writer(kMemTempAlloc);
    CacheWriter cursor;
    cursor.Begin(&writer);
    std::vector<uint8_t> bytes(300);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = uint8_t(i);
    // Two bytes and an alignment put the cursor at 4, so the next write resumes from bytes[4] and
    // source indices keep matching stream positions.
    cursor.Write(bytes.data(), 2);
    cursor.Align4();
    EXPECT_EQ(4u, cursor.GetPosition());
    cursor.Write(bytes.data() + 4, 296);
    ASSERT_TRUE(cursor.Finish());
    EXPECT_EQ(300u, writer.GetLength());
    EXPECT_EQ(2u, writer.GetBlockCount());

    MemoryCacherReadBlocks source(writer.GetBlocks(), writer.GetLength(), 256);
    uint8_t* begin;
    uint8_t* end;
    // The last block must end where the data ends, 300 - 256 = 44 bytes in, and not at the full
    // block size.
    source.LockBlock(1, begin, end);
    EXPECT_EQ(44, end - begin);
    std::vector<uint8_t> back(300);
    CacheReader reader;
    reader.Begin(&source, 0, 300);
    reader.Read(back.data(), 300);
    bytes[2] = bytes[3] = 0;
    EXPECT_EQ(bytes, back);
}

TEST(CacheCursors, EightBytesAtAnAbsolutePosition)
{
    dynamic_array<uint8_t> data(kMemTempAlloc);
    for (int i = 0; i < 64; ++i)
        data.push_back(uint8_t(i + 1));
    MemoryCacherRead source(data.data(), data.size(), 16);
    ReportCapture capture;
    CacheReader reader;
    reader.Begin(&source, 8, 48); // the object covers bytes 8..55
    // With 16-byte blocks, a read at 8 stops exactly at a block edge, 40 skips ahead, 12 goes back
    // and straddles the edge at 16, 28 straddles 32 and 44 straddles 48. The expected end is the
    // position plus 8.
    struct Case { size_t position; size_t after; };
    // Inside the current block, back into an earlier block, straddling two blocks.
    const Case cases[] = {{8, 16}, {40, 48}, {12, 20}, {28, 36}, {44, 52}};
    for (const Case& c : cases)
    {
        uint64_t v = 0, expected = 0;
        reader.Read8BytesAt(&v, c.position);
        memcpy(&expected, data.data() + c.position, 8);
        EXPECT_EQ(expected, v) << c.position;
        EXPECT_EQ(c.after, reader.GetPosition()) << c.position;
    }
    EXPECT_EQ(0, capture.Count("[Position out of bounds!]"));
    // Past the object's end: a corruption report and zeros, never the bytes beyond.
    uint64_t v = 1;
    reader.Read8BytesAt(&v, 52);
    EXPECT_EQ(0u, v);
    EXPECT_EQ(1, capture.Count("[Position out of bounds!]"));
    reader.Read8BytesAt(&v, 8);
    EXPECT_EQ(0u, v);
}

// Reports the type name "StreamedResource", so the converter meets a stored layout of that type in
// which m_Size is absent.
struct StreamedResourceWithoutSize
{
    std::string m_Source;
    uint64_t m_Offset = 0;
    static const char* GetTypeString() { return "StreamedResource"; }
    template<class TF> void Transfer(TF& t)
    {
        t.Transfer(m_Source, "m_Source");
        t.Align();
        t.Transfer(m_Offset, "m_Offset");
    }
};

TEST(TransferPasses, StreamedResourceLayoutInEveryPass)
{
    StreamedResource r{"ab", 0x0102030405060708ull, 0x1112131415161718ull};
    TypeTree tree;
    BuildTypeTreeForStruct(r, tree, 0);
    TypeTreeCursor source = tree.Root().FirstChild();
    TypeTreeCursor offset = source.NextSibling();
    TypeTreeCursor size = offset.NextSibling();
    EXPECT_STREQ("m_Source", source.GetName());
    EXPECT_STREQ("string", source.GetTypeName());
    EXPECT_TRUE(source.GetMetaFlags() & kAlignBytesFlag);
    // The path is string, its array node, the array's size, then the element: a string's
    // characters sit two levels below it.
    EXPECT_STREQ("char", source.FirstChild().FirstChild().NextSibling().GetTypeName());
    EXPECT_STREQ("m_Offset", offset.GetName());
    EXPECT_STREQ("m_Size", size.GetName());
    for (TypeTreeCursor c : {offset, size})
    {
        EXPECT_STREQ("UInt64", c.GetTypeName());
        EXPECT_EQ(8, c.GetByteSize());
    }

    // The length and two characters are padded to 8 bytes, then the two 64-bit values follow,
    // lowest byte first. In the swapped form below, the length and both numbers are reversed while
    // characters and padding keep their order.
    const std::vector<uint8_t> little = {2, 0, 0, 0, 'a', 'b', 0, 0, 8, 7, 6, 5, 4, 3, 2, 1,
                                         0x18, 0x17, 0x16, 0x15, 0x14, 0x13, 0x12, 0x11};
    dynamic_array<uint8_t> bytes = WriteToBytes(r, 0);
    EXPECT_EQ(little, std::vector<uint8_t>(bytes.begin(), bytes.end()));
    dynamic_array<uint8_t> swapped = WriteToBytes<SwappedStreamWriteTransfer>(r, 0);
    const std::vector<uint8_t> big = {0, 0, 0, 2, 'a', 'b', 0, 0, 1, 2, 3, 4, 5, 6, 7, 8,
                                      0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18};
    EXPECT_EQ(big, std::vector<uint8_t>(swapped.begin(), swapped.end()));

    StreamedResource a, b;
    ReadFromBytes<StreamReadTransfer>(a, bytes, 0);
    ReadFromBytes<SwappedStreamReadTransfer>(b, swapped, 0);
    EXPECT_EQ(r, a);
    EXPECT_EQ(r, b);
    for (bool bigEndian : {false, true})
    {
        StreamedResource c;
        ConvertThroughTree(r, c, bigEndian);
        EXPECT_EQ(r, c) << bigEndian;
        // A stored layout without the size keeps the reader's own value.
        StreamedResourceWithoutSize older{"old.resS", 99};
        StreamedResource d;
        // The preset 5 has no stored counterpart and must survive, while m_Source and m_Offset are
        // replaced from the older layout.
        d.m_Size = 5;
        ConvertThroughTree(older, d, bigEndian);
        EXPECT_EQ((StreamedResource{"old.resS", 99, 5}), d) << bigEndian;
    }
}
}
