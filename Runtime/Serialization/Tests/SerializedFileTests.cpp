/*
 * Builds serialized files with SerializedFileWriter, opens them with SerializedFile, and checks
 * the result codes, object tables and objects read back. Tests that need damage either forge a
 * header, patch a finished file at offsets taken from the writer's layout, or flip its bytes one
 * at a time. The fixture installs a reference mapper and the built-in type converters before a
 * test body runs and removes them afterwards, since both are global state. Objects come back
 * through a TransferReadTarget, which pairs the destination with a class id.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <unistd.h>

#include "Runtime/Serialization/SerializedFile.h"
#include "Runtime/Serialization/Tests/SerializationTestHelpers.h"
#include "Runtime/Serialization/Tests/TestStructs.h"
#include "tools/ContentBuilder/Writer/SerializedFileWriter.h"

namespace
{
const int kRecordClass = 1001;
const int kPointClass = 1002;

// Maps (file id, path id) to 2 * (file id * 1000 + path id) and back.
class FileMapper : public PersistentReferenceMapper
{
public:
    int32_t FileAndPathIDToInstanceID(int32_t fileID, int64_t pathID) override
    {
        // File 1, path 2 gives 2 * 1002 = 2004. The arithmetic is unsigned, so ids read from
        // damaged files wrap around instead of overflowing a signed integer.
        return int32_t(uint32_t(uint64_t(fileID) * 1000 + uint64_t(pathID)) * 2u);
    }
    PPtrIDs InstanceIDToFileAndPathID(int32_t id) override
    {
        PPtrIDs ids;
        // Undoes the mapping above: 2004 / 2 = 1002, which splits into file 1 and path 2. This
        // holds only for path ids below 1000, since a larger one would carry into the file id.
        ids.fileID = (id / 2) / 1000;
        ids.pathID = (id / 2) % 1000;
        return ids;
    }
};

class SerializedFileTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // The global mapper points at a member of this fixture, so TearDown has to unset it before
        // the fixture is destroyed.
        SetPersistentReferenceMapper(&m_Mapper);
        RegisterBuiltinTypeConverters();
    }
    void TearDown() override
    {
        SetPersistentReferenceMapper(nullptr);
        ClearTypeConverters();
    }

    // Makes records that differ only by seed, in m_Int and m_Owner. The owner maps to file 1, path
    // seed, so seeds must stay below 1000 to survive the mapper. The references are replaced by
    // one to file 0, path 7 and one null.
    static TestRecord MakeRecord(int seed)
    {
        TestRecord r;
        r.Fill();
        r.m_Int = seed;
        r.m_Owner.m_InstanceID = 2 * (1000 + seed);
        r.m_Refs = {TestPPtr{2 * 7}, TestPPtr{0}};
        return r;
    }

    // Stores records with seeds 1 and 2 under path ids 1 and 5 and a point under 2. The gap at 3
    // and 4 gives the tests an id that must not be found, and 5 is the highest id.
    static dynamic_array<uint8_t> MakeFile(const SerializedFileWriter::Settings& s)
    {
        SerializedFileWriter w(s);
        TestRecord a = MakeRecord(1), b = MakeRecord(2);
        TestPoint p{3, 4};
        w.AddObject(1, kRecordClass, a);
        w.AddObject(2, kPointClass, p);
        w.AddObject(5, kRecordClass, b);
        return w.Finish();
    }

    // A memory source that owns its copy of the file.
    struct OwnedSource : MemoryCacherRead
    {
        // The base class gets a pointer into the array, so the array has to live as long as the
        // source; this object takes ownership and deletes it.
        explicit OwnedSource(dynamic_array<uint8_t>* bytes) : MemoryCacherRead(bytes->data(), bytes->size(), 256), m_Bytes(bytes) {}
        ~OwnedSource() override { delete m_Bytes; }
        dynamic_array<uint8_t>* m_Bytes;
    };

    // Opens a copy of bytes; returns the result code.
    static int Open(SerializedFile& file, const dynamic_array<uint8_t>& bytes, int32_t options = 0)
    {
        // The file gets its own heap copy, so the caller's array can be changed or reused
        // afterwards. Nothing here deletes the source: it is handed over to the file.
        return file.OpenFromSource(new OwnedSource(new dynamic_array<uint8_t>(bytes)), options);
    }

    FileMapper m_Mapper;
};

TEST_F(SerializedFileTest, RoundTripEveryFormat)
{
    // Version 3 trees carry no alignment flags, which our aligned records need (its golden
    // fixture is read in GoldenFileTests).
    for (int version : {2, 5, 6, 8, 9, 10, 11, 12, 13, 14, 15})
        for (bool trees : {true, false})
            for (bool big : {false, true})
            {
                // Before version 7 there is no engine version to check, so trees are required.
                if (!trees && version < 7)
                    continue;
                SerializedFileWriter::Settings s;
                s.version = version;
                s.typeTrees = trees;
                s.bigEndian = big;
                dynamic_array<uint8_t> bytes = MakeFile(s);
                SerializedFile* file = new SerializedFile();
                ASSERT_EQ(0, Open(*file, bytes)) << version << trees << big;
                EXPECT_EQ(trees, file->HasTypeTrees());
                EXPECT_EQ(big, file->IsBigEndian());
                EXPECT_EQ(5, file->GetHighestPathID());
                ASSERT_TRUE(file->HasObject(2));
                EXPECT_FALSE(file->HasObject(3));
                EXPECT_EQ(kPointClass, file->GetClassID(2));

                TestRecord r;
                TransferReadTarget<TestRecord> target(r, kRecordClass);
                // Starts as true so that the false expected below proves ReadObject wrote the
                // flag.
                bool converted = true;
                const TypeTree* tree = nullptr;
                ReportCapture capture;
                file->ReadObject(5, 0, true, &tree, &converted, target);
                EXPECT_TRUE(r == MakeRecord(2)) << version << trees << big;
                EXPECT_FALSE(converted);
                EXPECT_EQ(trees, tree != nullptr);
                TestPoint p;
                TransferReadTarget<TestPoint> pointTarget(p, kPointClass);
                // The tree and converted outputs are optional; null is passed when a test has no
                // use for them.
                file->ReadObject(2, 0, true, nullptr, nullptr, pointTarget);
                EXPECT_TRUE(p == (TestPoint{3, 4}));
                EXPECT_TRUE(capture.messages.empty());
                file->Release();
            }
}

// A changed TestPoint under the same type string: the fields are in the other order, y has widened
// to double, and z does not exist in the stored data.
struct PointV2
{
    double y = 0;
    float x = 0;
    int32_t z = 9;
    static const char* GetTypeString() { return "Vector2f"; }
    template<class TF> void Transfer(TF& t) { t.Transfer(y, "y"); t.Transfer(x, "x"); t.Transfer(z, "z"); }
};

TEST_F(SerializedFileTest, ChangedLayoutUsesTheConvertingRead)
{
    for (bool big : {false, true})
    {
        SerializedFileWriter::Settings s;
        s.bigEndian = big;
        dynamic_array<uint8_t> bytes = MakeFile(s);
        SerializedFile file;
        ASSERT_EQ(0, Open(file, bytes));
        PointV2 p;
        // Moved away from the default of 9, so getting 9 back shows that the read set the absent
        // field rather than leaving it alone.
        p.z = 1;
        TransferReadTarget<PointV2> target(p, kPointClass);
        bool converted = false;
        file.ReadObject(2, 0, false, nullptr, &converted, target);
        EXPECT_TRUE(converted);
        // The file stores x = 3 and then y = 4. Although y now comes first, each value lands in
        // the right member because the converting read matches fields by name.
        EXPECT_EQ(3.0f, p.x);
        EXPECT_EQ(4.0, p.y);
        EXPECT_EQ(9, p.z);  // absent: the default value
    }
}

TEST_F(SerializedFileTest, FilesOnDiskOpenThroughTheFileCache)
{
    SerializedFileWriter w;
    std::vector<TestRecord> records;
    for (int i = 0; i < 200; ++i)
        records.push_back(MakeRecord(i + 1));  // path id 0 would mean no reference
    for (int i = 0; i < 200; ++i)
        w.AddObject(i + 1, kRecordClass, records[size_t(i)]);
    // A writable array, because mkstemp replaces the X characters in place. It also creates and
    // opens the file; only the name is needed, so the descriptor is closed before the writer opens
    // the path itself.
    char path[] = "/tmp/zavel_serialized_XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    ASSERT_TRUE(w.WriteFile(path));
    SerializedFile* file = new SerializedFile();
    ASSERT_EQ(0, file->OpenForRead(path, nullptr, kSerializedFileBlockSize, 0, 0));
    // Reads path ids 1, 38, 75, 112, 149 and 186, so the objects are spread over the file instead
    // of lying next to each other.
    for (int i = 0; i < 200; i += 37)
    {
        TestRecord r;
        TransferReadTarget<TestRecord> target(r, kRecordClass);
        file->ReadObject(i + 1, 0, true, nullptr, nullptr, target);
        EXPECT_TRUE(r == records[size_t(i)]) << i;
    }
    file->Release();
    unlink(path);
}

// Forges just a header, with zeros in all remaining bytes. total is the real length and may differ
// from the fileSize written into the header. It must be at least 16, because the four words are
// stored without a check.
dynamic_array<uint8_t> Header(uint32_t metadataSize, uint32_t fileSize, uint32_t version, uint32_t dataOffset, uint8_t endianness, size_t total)
{
    dynamic_array<uint8_t> b(kMemTempAlloc);
    b.resize_initialized(total, 0);
    uint32_t words[4] = {metadataSize, fileSize, version, dataOffset};
    // Stores each word with its highest byte first, whatever the host's order: version 15 becomes
    // the bytes 0, 0, 0, 15.
    for (int i = 0; i < 4; ++i)
        for (int k = 0; k < 4; ++k)
            b[size_t(i * 4 + k)] = uint8_t(words[i] >> (24 - 8 * k));
    // The byte after the four words exists only if the buffer is longer than 16.
    if (total > 16)
        b[16] = endianness;
    return b;
}

TEST_F(SerializedFileTest, InvalidHeaders)
{
    struct Case { const char* what; dynamic_array<uint8_t> bytes; int expected; };
    // Most rows break one size rule by a small margin: 65 bytes declared with 64 present, or a
    // data offset of 65 in a 64-byte file. In "metadata past file", 60 bytes of metadata cannot
    // fit behind the header within 64 bytes. The "old" rows use version 8, where the endianness
    // byte counts as metadata, so a size of 1 leaves nothing else. Version 16 is the only row that
    // expects 1 instead of -1.
    Case cases[] = {
        {"short", Header(0, 19, 15, 0, 0, 19), -1},
        {"metadata size -1", Header(0xFFFFFFFFu, 64, 15, 0, 0, 64), -1},
        {"version 1", Header(4, 64, 1, 32, 0, 64), -1},
        {"version 16", Header(4, 64, 16, 32, 0, 64), 1},
        {"endianness 2", Header(4, 64, 9, 32, 2, 64), -1},
        {"file larger than data", Header(4, 65, 15, 32, 0, 64), -1},
        {"data offset past file", Header(4, 64, 15, 65, 0, 64), -1},
        {"metadata past file", Header(60, 64, 15, 64, 0, 64), -1},
        {"old: metadata larger than file", Header(65, 64, 8, 0, 0, 64), -1},
        {"old: no metadata", Header(0, 64, 8, 0, 0, 64), -1},
        {"empty metadata", Header(0, 64, 15, 32, 0, 64), -1},
        {"old: only the endianness byte", Header(1, 64, 8, 0, 0, 64), -1},
    };
    for (Case& c : cases)
    {
        SerializedFile file;
        EXPECT_EQ(c.expected, Open(file, c.bytes)) << c.what;
    }
}

TEST_F(SerializedFileTest, CorruptedFilesFailCleanly)
{
    SerializedFileWriter w;
    TestRecord a = MakeRecord(1);
    w.AddObject(1, kRecordClass, a);
    dynamic_array<uint8_t> good = w.Finish();
    SerializedFileWriter::Layout layout = w.GetLayout();

    // Cut short anywhere: the header's sizes no longer fit.
    for (size_t cut = 0; cut < good.size(); cut += 5)
    {
        dynamic_array<uint8_t> bad(kMemTempAlloc);
        bad.assign(good.begin(), good.begin() + cut);
        SerializedFile file;
        EXPECT_EQ(-1, Open(file, bad)) << cut;
    }
    // Inflated object count and type count.
    for (size_t offset : {layout.objectCountOffset, layout.firstTypeOffset - 4})
        for (int32_t count : {0x7FFFFFFF, -1, 1000})
        {
            dynamic_array<uint8_t> bad = good;
            memcpy(bad.data() + offset, &count, 4);
            SerializedFile file;
            EXPECT_EQ(-1, Open(file, bad)) << offset << " " << count;
        }
    // Object byte start pushed past the end of the file.
    size_t entry = (layout.objectCountOffset + 4 + 3) & ~size_t(3);
    // The first value is 16 below the 32-bit limit, so adding an offset or size in 32 bits would
    // wrap to a small number that looks valid. The second is past the end without any wrapping.
    for (uint32_t start : {0xFFFFFFF0u, uint32_t(good.size())})
    {
        dynamic_array<uint8_t> bad = good;
        // The byte start follows the entry's eight-byte path id.
        memcpy(bad.data() + entry + 8, &start, 4);
        SerializedFile file;
        EXPECT_EQ(-1, Open(file, bad));
    }
}

TEST_F(SerializedFileTest, ObjectsMayEndExactlyAtTheFileSize)
{
    for (int extra : {0, 1})
    {
        SerializedFileWriter w;
        TestPoint p{1, 2};
        w.AddObject(1, kPointClass, p);
        dynamic_array<uint8_t> bytes = w.Finish();
        SerializedFileWriter::Layout layout = w.GetLayout();
        size_t entry = (layout.objectCountOffset + 4 + 3) & ~size_t(3);
        // A point is two floats, so 8 is its true size and the object ends with the file. One byte
        // more reaches past the end and must be refused.
        uint32_t size = 8 + uint32_t(extra);
        // The size sits right behind the four-byte start, so it is at entry + 12.
        memcpy(bytes.data() + entry + 12, &size, 4);
        SerializedFile file;
        EXPECT_EQ(extra == 0 ? 0 : -1, Open(file, bytes)) << extra;
    }
}

TEST_F(SerializedFileTest, EngineVersionAndTargetPlatform)
{
    struct Case { const char* version; bool trees; int32_t options; bool empty; int expected; const char* message; };
    // The first two rows compare the full version string. In the next two, the number after the
    // line break decides: 2 is accepted and 3 refused, whatever text comes before it. The last
    // three show when a different version is let through: the file has type trees, it is opened as
    // a built-in resources file, or it holds no objects.
    const Case cases[] = {
        {"5.3.4f1", false, 0, false, 0, nullptr},
        {"5.3.5f1", false, 0, false, -1, "Invalid serialized file version. File: \"memory\". Expected version: 5.3.4f1. Actual version: 5.3.5f1."},
        {"anything\n2", false, 0, false, 0, nullptr},
        {"anything\n3", false, 0, false, -1, "Invalid serialized file version."},
        {"5.3.5f1", true, 0, false, 0, nullptr},
        {"5.3.5f1", false, kIsBuiltinResourcesFile, false, 0, nullptr},
        {"5.3.5f1", false, 0, true, 0, nullptr},
    };
    for (const Case& c : cases)
    {
        SerializedFileWriter::Settings s;
        s.engineVersion = c.version;
        s.typeTrees = c.trees;
        SerializedFileWriter w(s);
        TestPoint p;
        if (!c.empty)
            w.AddObject(1, kPointClass, p);
        ReportCapture capture;
        SerializedFile file;
        EXPECT_EQ(c.expected, Open(file, w.Finish(), c.options)) << c.version;
        // With an expected message, exactly one report must contain it; with null, there must be
        // no reports at all.
        EXPECT_EQ(c.message ? 1 : 0, c.message ? capture.Count(c.message) : int(capture.messages.size())) << c.version;
    }
    // The engine version keeps its default here, so the target platform is what makes the file
    // fail.
    SerializedFileWriter::Settings s;
    s.targetPlatform = 13;
    SerializedFileWriter w(s);
    ReportCapture capture;
    SerializedFile file;
    EXPECT_EQ(-1, Open(file, w.Finish()));
    EXPECT_EQ(1, capture.Count("File's Build target is: 13\n"));
}

TEST_F(SerializedFileTest, Version14MetadataAlignsPathIDs)
{
    SerializedFileWriter::Settings s;
    s.version = 14;
    s.typeTrees = false;
    s.typeRecords = false;
    SerializedFileWriter w(s);
    TestPoint p{5, 6};
    w.AddObject(77, kPointClass, p);
    EXPECT_EQ(20u + 17, w.GetLayout().objectCountOffset);
    dynamic_array<uint8_t> bytes = w.Finish();
    int64_t pathID;
    // With the object count at 20 + 17 = 37, its four bytes end at 41. The path id is aligned to
    // the next multiple of four, 44, which is 20 + 24.
    memcpy(&pathID, bytes.data() + 20 + 24, 8);
    EXPECT_EQ(77, pathID);
    SerializedFile file;
    ASSERT_EQ(0, Open(file, bytes));
    EXPECT_TRUE(file.HasObject(77));
}

TEST_F(SerializedFileTest, StreamReadSizeMismatchIsReported)
{
    for (bool trees : {false, true})
    {
        SerializedFileWriter::Settings s;
        s.typeTrees = trees;
        SerializedFileWriter w(s);
        TestPoint p{1, 2};
        // Twelve bytes for an object whose fields take eight: the two floats are followed by four
        // zero bytes that no field reads.
        uint8_t bytes[12] = {};
        memcpy(bytes, &p.x, 4);
        memcpy(bytes + 4, &p.y, 4);
        TypeTree tree;
        BuildTypeTreeForStruct(p, tree, 0);
        // A raw object has no Transfer to describe it, so its tree is supplied separately. It is
        // the plain point tree, which matches the reader's layout and keeps the read on the direct
        // path.
        w.SetTypeTree(kPointClass, tree);
        w.AddRawObject(1, kPointClass, bytes, sizeof(bytes));
        SerializedFile file;
        ASSERT_EQ(0, Open(file, w.Finish()));
        ReportCapture capture;
        TestPoint back;
        TransferReadTarget<TestPoint> target(back, kPointClass);
        file.ReadObject(1, 0, true, nullptr, nullptr, target);
        EXPECT_EQ(1, capture.Count("Mismatched serialization in the builtin class 'Vector2f'. (Read 8 bytes but expected 12 bytes)"));
        // The mismatch is only reported; the eight bytes that were read still give the right
        // point.
        EXPECT_TRUE(back == p);
    }
}

TEST_F(SerializedFileTest, ConvertingReadOfFewerBytesReportsNothing)
{
    SerializedFileWriter w;
    TestRecord r = MakeRecord(3);
    w.AddObject(1, kRecordClass, r);
    SerializedFile file;
    ASSERT_EQ(0, Open(file, w.Finish()));
    ReportCapture capture;
    TestNamed other;  // reads m_Name only
    // Reads a stored record into a different struct under the record's class id. The layouts
    // differ, so the converting read is used, and leaving most of the object unread is normal
    // there, unlike in the direct read tested above.
    TransferReadTarget<TestNamed> target(other, kRecordClass);
    bool converted = false;
    file.ReadObject(1, 0, true, nullptr, &converted, target);
    EXPECT_TRUE(converted);
    EXPECT_EQ("abc", other.m_Name);
    EXPECT_TRUE(capture.messages.empty());
}

TEST_F(SerializedFileTest, ClassIDCorrections)
{
    SerializedFileWriter w;
    TestPoint p;
    w.AddObject(1, 241, p);
    w.AddObject(2, 1012, p);
    // Objects 3 and 4 are both stored as class 114 and differ only in the last argument, which
    // selects the first or second script type added below. With script 12000 the object becomes
    // class 218; with 12001 it stays 114.
    w.AddObject(3, 114, p, 0);
    w.AddObject(4, 114, p, 1);
    w.AddScriptType(1, 12000);
    w.AddScriptType(1, 12001);
    const uint32_t guid[4] = {1, 2, 3, 4};
    w.AddExternal("library/zavel default resources", guid, 0);
    SerializedFile file;
    ASSERT_EQ(0, Open(file, w.Finish()));
    EXPECT_EQ(240, file.GetClassID(1));
    EXPECT_EQ(1011, file.GetClassID(2));
    EXPECT_EQ(218, file.GetClassID(3));
    EXPECT_EQ(114, file.GetClassID(4));
    int16_t classID;
    LocalSerializedObjectIdentifier script;
    MemLabelId label;
    ASSERT_TRUE(file.GetObjectInfo(4, classID, script, label));
    EXPECT_EQ(1, script.localSerializedFileIndex);
    EXPECT_EQ(12001, script.localIdentifierInFile);
    ASSERT_TRUE(file.GetObjectInfo(3, classID, script, label));
    // The object whose class was corrected to 218 no longer has a script, which shows as -1.
    EXPECT_EQ(-1, script.localSerializedFileIndex);
    EXPECT_EQ(kMemBaseObject, label);
    ASSERT_EQ(1u, file.GetExternalRefs().size());
    EXPECT_EQ("library/zavel default resources", file.GetExternalRefs()[0].pathName);
    EXPECT_EQ(3u, file.GetExternalRefs()[0].guid[2]);
}

// A script object for version 10 files. The optional label changes what comes ahead of m_Script
// and therefore whether its position is the same in each object.
struct ScriptV10
{
    int32_t m_Enabled = 1;
    TestPPtr m_GameObject;
    std::string m_Label;
    TestPPtr m_Script;
    static const char* GetTypeString() { return "CodeBehaviour"; }
    template<class TF> void Transfer(TF& t)
    {
        t.Transfer(m_Enabled, "m_Enabled");
        if (before)
            t.Transfer(m_Label, "m_Label");
        t.Transfer(m_Script, "m_Script");
        t.Transfer(m_GameObject, "m_GameObject");
    }
    // Never transferred itself; it only selects the layout. All objects of class 114 in one file
    // must share the same value, since they share a type.
    bool before = false;
};

// No script types are added to the writer, so any that the opened file lists were taken from the
// m_Script field inside the objects' own data.
TEST_F(SerializedFileTest, OldFilesExtractScriptReferences)
{
    for (bool stringBefore : {false, true})
    {
        SerializedFileWriter::Settings s;
        s.version = 10;
        s.options = 0;
        SerializedFileWriter w(s);
        ScriptV10 a, b;
        a.before = b.before = stringBefore;
        a.m_Script.m_InstanceID = 33;  // written as file id 33, path id 0
        b.m_Script.m_InstanceID = 44;
        w.AddObject(1, 114, a);
        w.AddObject(2, 114, b);
        w.AddObject(3, 114, a);
        ReportCapture capture;
        SerializedFile file;
        int result = Open(file, w.Finish());
        if (stringBefore)
        {
            EXPECT_EQ(-1, result);
            // A string ahead of m_Script has no fixed length, so the reference cannot be located.
            // The whole open fails, with one report for the three objects.
            EXPECT_EQ(1, capture.Count("Script extraction failure"));
            continue;
        }
        ASSERT_EQ(0, result);
        // Three objects refer to two different scripts, so duplicates are merged: the third object
        // reuses index 0, created for the first.
        ASSERT_EQ(2u, file.GetScriptTypes().size());
        EXPECT_EQ(33, file.GetScriptTypes()[0].localSerializedFileIndex);
        EXPECT_EQ(44, file.GetScriptTypes()[1].localSerializedFileIndex);
        EXPECT_EQ(0, file.GetObjects()[2].scriptTypeIndex);
    }
}

// Every single-byte change of a good file: opening gives a valid result code, and an object
// whose bytes were not touched reads back exactly, whatever happened to the others (the
// sanitizer build also turns any stray read into a failure).
TEST_F(SerializedFileTest, MutatedFilesNeverCrash)
{
    for (bool big : {false, true})
    {
        SerializedFileWriter::Settings s;
        s.bigEndian = big;
        dynamic_array<uint8_t> good = MakeFile(s);
        // Copied from the undamaged file, because the table of a changed file may itself be wrong.
        // These offsets decide below which objects a change has touched.
        std::vector<SerializedObjectEntry> entries;
        {
            SerializedFile file;
            ASSERT_EQ(0, Open(file, good));
            entries.assign(file.GetObjects().begin(), file.GetObjects().end());
        }
        ASSERT_EQ(entries.size(), 3u);
        // Everything before the first object is header or metadata, and a change there can affect
        // any object.
        const size_t dataStart = entries[0].byteStart;
        int opened = 0, rejected = 0, intactReads = 0;
        for (size_t i = 0; i < good.size(); ++i)
            for (uint8_t x : {uint8_t(0xFF), uint8_t(0x01)})
            {
                dynamic_array<uint8_t> bad = good;
                bad[i] ^= x;
                SerializedFile* file = new SerializedFile();
                // Damaged data may cause reports, so they are collected but not checked.
                ReportCapture quiet;
                const int result = Open(*file, bad);
                EXPECT_TRUE(result == 0 || result == -1 || result == 1) << i;
                if (result != 0)
                {
                    ++rejected;
                    file->Release();
                    continue;
                }
                ++opened;
                // All objects are read, touched or not, but only untouched ones are compared. An
                // object covers byteStart up to, but not including, byteStart + byteSize, so a
                // change in the padding between objects touches none of them.
                for (const SerializedObjectEntry& e : entries)
                {
                    // Only a change inside this object's bytes may change what it reads.
                    const bool touched = i < dataStart || (i >= e.byteStart && i < size_t(e.byteStart) + e.byteSize);
                    if (e.classID == kPointClass)
                    {
                        TestPoint p;
                        TransferReadTarget<TestPoint> target(p, kPointClass);
                        file->ReadObject(e.pathID, 0, true, nullptr, nullptr, target);
                        if (!touched)
                        {
                            EXPECT_TRUE(p == (TestPoint{3, 4})) << i;
                            ++intactReads;
                        }
                        continue;
                    }
                    TestRecord r;
                    TransferReadTarget<TestRecord> target(r, kRecordClass);
                    file->ReadObject(e.pathID, 0, true, nullptr, nullptr, target);
                    if (!touched)
                    {
                        // Path id 1 was written with seed 1 and path id 5 with seed 2.
                        EXPECT_TRUE(r == MakeRecord(e.pathID == 1 ? 1 : 2)) << i << " object " << e.pathID;
                        ++intactReads;
                    }
                }
                file->Release();
            }
        // Both outcomes happen: header and metadata damage is refused, data damage is read.
        EXPECT_GT(opened, 0);
        EXPECT_GT(rejected, 0);
        EXPECT_GT(intactReads, 0);
    }
}
}

#include <filesystem>

#include "TestSupport/Serialization/FuzzSeeds.h"

// The fuzzing seeds (written by the fuzz target's seed generator) cover every version the writer
// knows; each must open and list its objects.
TEST(SerializedFileSeeds, EverySeedOpens)
{
    // mkdtemp fills in the X characters in place, so this must be a writable array, and dir is
    // copied from it only after the call.
    char temp[] = "/tmp/zavel_seeds_XXXXXX";
    ASSERT_NE(mkdtemp(temp), nullptr);
    const std::string dir = temp;
    EXPECT_EQ(64, WriteSerializedFileSeeds(dir));
    int opened = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
    {
        SerializedFile* file = new SerializedFile();
        EXPECT_EQ(0, file->OpenForRead(entry.path().string(), nullptr, kSerializedFileBlockSize, 0, 0)) << entry.path();
        EXPECT_EQ(2u, file->GetObjects().size()) << entry.path();
        EXPECT_EQ(1u, file->GetExternalRefs().size()) << entry.path();
        opened += 1;
        file->Release();
    }
    // Compares the files found with the number the generator returned; two seeds written under one
    // name would leave fewer than 64.
    EXPECT_EQ(opened, 64);
    // The checks in the loop are EXPECTs, so a seed that fails does not skip this cleanup.
    std::filesystem::remove_all(dir);
}
