/*
 * Tests reading stored data through the type tree that describes it, when the reading struct may
 * differ from the one written. Most cases pair two structs that return the same type string but
 * differ in field order, name or type, so the reader has to find, convert or skip fields.
 * ConvertThroughTree covers the plain round trips; other tests build the tree and bytes themselves
 * to drive SafeReadTransfer directly or to damage its input. The fixture fills the shared
 * converter and rename tables before each test and empties them afterwards.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "Runtime/Serialization/Tests/SerializationTestHelpers.h"
#include "Runtime/Serialization/Tests/TestStructs.h"

namespace
{
// A container that refuses sizes above its capacity and then holds nothing, as bounded blocks do.
template<class T>
struct CappedArray
{
    static constexpr size_t kCapacity = 2;
    std::vector<T> items;
    size_t size() const { return items.size(); }
    T* data() { return items.data(); }
    T* begin() { return items.data(); }
    T* end() { return items.data() + items.size(); }
    T& operator[](size_t i) { return items.data()[i]; }
    // Asking for 3 leaves 0 items, not 2, so a caller that goes on to write the 3 elements it
    // asked for would run past the storage. Callers must look at size() again after resizing.
    void resize(size_t n)
    {
        if (n > kCapacity)
            n = 0;
        items.resize(n);
    }
};
}

namespace SerializeTraitsDetail
{
// A specialization has to be declared in a namespace enclosing the primary template, which is why
// the unnamed namespace is closed and reopened around it. It makes the transfer code treat
// CappedArray as an array of Element.
template<class T> struct IsArrayLike<CappedArray<T>> : std::true_type
{
    typedef T Element;
};
}

namespace
{
class SafeRead : public testing::Test
{
protected:
    void SetUp() override
    {
        RegisterBuiltinTypeConverters();
        RegisterBuiltinRenamedFields();
    }
    // The tables outlive the fixture object, so entries left here would reach later tests.
    void TearDown() override
    {
        ClearTypeConverters();
        ClearRenamedFields();
    }
};

TEST_F(SafeRead, SameLayoutReadsEveryKindOfField)
{
    for (bool big : {false, true})
    {
        TestRecord source;
        source.Fill();
        TestRecord back;
        ConvertThroughTree(source, back, big);
        EXPECT_TRUE(back == source) << big;
    }
}

struct AB
{
    int32_t a = 0;
    float b = 0;
    static const char* GetTypeString() { return "AB"; }
    template<class TF> void Transfer(TF& t) { t.Transfer(a, "a"); t.Transfer(b, "b"); }
};
struct BA
{
    // The defaults differ from the stored 5 and 2.5, so a field that was never read cannot pass
    // for one that was.
    float b = -1;
    int32_t a = -1;
    int32_t missing = 77;
    static const char* GetTypeString() { return "AB"; }
    // Asks for b first although a is stored before it, with a name in between that the tree lacks.
    // The failed lookup must neither change its field nor spoil the search for a.
    template<class TF> void Transfer(TF& t) { t.Transfer(b, "b"); t.Transfer(missing, "missing"); t.Transfer(a, "a"); }
};

TEST_F(SafeRead, FieldsAreFoundByNameInAnyOrder)
{
    AB stored{5, 2.5f};
    BA back;
    ConvertThroughTree(stored, back);
    EXPECT_EQ(5, back.a);
    EXPECT_EQ(2.5f, back.b);
    EXPECT_EQ(77, back.missing);
}

template<class S, class R>
struct One
{
    S stored{};
    R value{};
    static const char* GetTypeString() { return "One"; }
    template<class TF> void Transfer(TF& t) { t.Transfer(value, "v"); }
};

template<class S, class R>
R ConvertValue(S stored, R initial, bool big = false)
{
    // Both sides have type name "One" and a field "v", so the type of the value is the only
    // difference and the read has to go through a converter.
    One<S, S> in;
    in.value = stored;
    One<R, R> out;
    out.value = initial;
    ConvertThroughTree(in, out, big);
    return out.value;
}

TEST_F(SafeRead, PrimitiveConversions)
{
    for (bool big : {false, true})
    {
        EXPECT_EQ(7.0f, (ConvertValue<int32_t, float>(7, 0, big)));
        // The bits are kept: 200 - 256 = -56.
        EXPECT_EQ(-56, (ConvertValue<uint8_t, int8_t>(200, 0, big)));
        // The sign is extended before the value becomes unsigned, so -1 gives 2^64 - 1 and not
        // 255.
        EXPECT_EQ(18446744073709551615ull, (ConvertValue<int8_t, uint64_t>(-1, 0, big)));
        EXPECT_FALSE((ConvertValue<uint16_t, bool>(0, true, big)));
        // 256 is 0x0100, whose low byte is zero. Converting by that byte alone would give false.
        EXPECT_TRUE((ConvertValue<uint16_t, bool>(256, false, big)));
        EXPECT_EQ(0x5678, (ConvertValue<uint32_t, uint16_t>(0x12345678u, 0, big)));
        EXPECT_EQ(1.5, (ConvertValue<float, double>(1.5f, 0, big)));
        // No converter: the field keeps its value.
        EXPECT_EQ(9, (ConvertValue<double, int32_t>(3.0, 9, big)));
        EXPECT_EQ(9, (ConvertValue<int64_t, int32_t>(3, 9, big)));
    }
    // 1e300 is beyond the range of float and must arrive as infinity.
    EXPECT_TRUE(std::isinf(ConvertValue<double, float>(1e300, 0)));
}

struct OldSettings
{
    std::string iPhoneBundleVersion = "1.2.3";
    static const char* GetTypeString() { return "PlayerSettings"; }
    template<class TF> void Transfer(TF& t) { t.Transfer(iPhoneBundleVersion, "iPhoneBundleVersion"); }
};
struct NewSettings
{
    std::string bundleVersion;
    static const char* GetTypeString() { return "PlayerSettings"; }
    // The stored tree only has "iPhoneBundleVersion", so this lookup succeeds through the rename
    // entries registered in SetUp. They are kept per type, which is why both structs return
    // "PlayerSettings".
    template<class TF> void Transfer(TF& t) { t.Transfer(bundleVersion, "bundleVersion"); }
};

TEST_F(SafeRead, OldFieldNamesFillTheCurrentField)
{
    OldSettings stored;
    NewSettings back;
    ConvertThroughTree(stored, back);
    EXPECT_EQ("1.2.3", back.bundleVersion);
}

// A table attached to one read names old fields only for that read.
TEST_F(SafeRead, OldFieldNamesOfOneReadApplyToThatReadOnly)
{
    AB stored{5, 2.5f};
    TypeTree tree;
    BuildTypeTreeForStruct(stored, tree, 0);
    dynamic_array<uint8_t> bytes = WriteToBytes(stored, 0);
    RenamedFieldTable own;
    // Arguments are type, old name, current name: a search for "count" in an "AB" may be answered
    // by the stored "a".
    own.Register("AB", "a", "count");
    for (bool attached : {true, false})
    {
        MemoryCacherRead source(bytes.data(), bytes.size(), 256);
        SafeReadTransfer t;
        t.SetupRead(tree.Root(), &source, 0, bytes.size(), 0, kMemTempAlloc);
        if (attached)
            t.SetOldFieldNames(&own);
        ASSERT_EQ(1, t.FindField("Base", "AB", nullptr, kSafeReadAcceptOtherType));
        EXPECT_EQ(attached ? 2 : 0, t.FindField("count", "int", nullptr, 0)) << attached;
        // Without the table nothing was entered, so there is no value to read and no field to end.
        if (!attached)
            continue;
        int32_t value = 0;
        t.ReadCurrentValue(value);
        EXPECT_EQ(5, value);
        t.EndField();
    }
    // The shared table must not have picked up the entry registered in own.
    EXPECT_EQ(nullptr, FindRenamedFieldOldNames("AB", "count"));
}

struct Strings
{
    std::vector<std::string> items;
    int32_t after = 0;
    static const char* GetTypeString() { return "Strings"; }
    template<class TF> void Transfer(TF& t) { t.Transfer(items, "items"); t.Transfer(after, "after"); }
};
struct StringsReversed
{
    int32_t after = 0;
    std::vector<std::string> items;
    static const char* GetTypeString() { return "Strings"; }
    // Asking for after first makes the reader step over items, whose strings have lengths 1, 6 and
    // 2. No fixed stride fits, so each length has to be read; the reader must then go back to load
    // items.
    template<class TF> void Transfer(TF& t) { t.Transfer(after, "after"); t.Transfer(items, "items"); }
};

TEST_F(SafeRead, VariableSizeElementsAndSkipping)
{
    Strings stored;
    stored.items = {"a", "bbbbbb", "cc"};
    stored.after = 99;
    StringsReversed back;
    ConvertThroughTree(stored, back, true);
    EXPECT_EQ(99, back.after);
    EXPECT_EQ(stored.items, back.items);
}

struct Ints
{
    std::vector<int32_t> v;
    static const char* GetTypeString() { return "Ints"; }
    template<class TF> void Transfer(TF& t) { t.Transfer(v, "v"); }
};
struct Floats
{
    std::vector<float> v;
    // Same type name as Ints, so the element type is the only mismatch.
    static const char* GetTypeString() { return "Ints"; }
    template<class TF> void Transfer(TF& t) { t.Transfer(v, "v"); }
};

TEST_F(SafeRead, ArraysConvertElementByElement)
{
    for (bool big : {false, true})
    {
        Ints stored;
        stored.v = {1, -2, 300000};
        Floats back;
        ConvertThroughTree(stored, back, big);
        // 300000 is below 2^24, so float holds it exactly and the comparison needs no tolerance.
        EXPECT_EQ((std::vector<float>{1, -2, 300000}), back.v);
    }
}

TEST_F(SafeRead, LookupsAndVersionsOnTheStoredTree)
{
    TestRecord stored;
    stored.Fill();
    TypeTree tree;
    BuildTypeTreeForStruct(stored, tree, 0);
    dynamic_array<uint8_t> bytes = WriteToBytes(stored, 0);
    MemoryCacherRead source(bytes.data(), bytes.size(), 256);
    SafeReadTransfer t;
    t.SetupRead(tree.Root(), &source, 0, bytes.size(), 0, kMemTempAlloc);
    EXPECT_EQ(1, t.FindField("Base", "TestRecord", nullptr, kSafeReadAcceptOtherType));
    EXPECT_TRUE(t.StoredVersionIs(2));
    EXPECT_TRUE(t.StoredVersionAtMost(3));
    // The stored version is 2, but the reader has not yet declared its own; SetVersion(2) below
    // makes the two agree.
    EXPECT_FALSE(t.StoredVersionIsExpected());
    t.SetVersion(2);
    EXPECT_TRUE(t.StoredVersionIsExpected());
    // A successful FindField enters the field and needs a matching EndField. The zero returned for
    // m_Nothing enters nothing and has none.
    EXPECT_EQ(2, t.FindField("m_Int", "int", nullptr, 0));
    t.EndField();
    EXPECT_EQ(0, t.FindField("m_Nothing", "int", nullptr, 0));
    ConversionFunction conversion = nullptr;
    // The quick scan resumes after m_Int; an earlier field falls back to the full scan.
    EXPECT_EQ(-1, t.FindField("m_Short", "int", &conversion, 0));
    EXPECT_NE(nullptr, conversion);
    int32_t value = 0;
    // The converter reads from the field t is in, so it must run before EndField.
    conversion(&value, t);
    EXPECT_EQ(-3, value);
    t.EndField();
    EXPECT_TRUE(t.DidClose());
}

TEST_F(SafeRead, InflatedCountsFailWithoutAllocating)
{
    Strings stored;
    stored.items = {"a", "bb"};
    TypeTree tree;
    BuildTypeTreeForStruct(stored, tree, 0);
    dynamic_array<uint8_t> bytes = WriteToBytes(stored, 0);
    struct Case { size_t offset; int32_t value; };
    // Offset 0 holds the element count and offset 4 the length of the first string. Each gets one
    // huge and one negative value.
    const Case cases[] = {{0, 0x7FFFFFFF}, {0, -5}, {4, 0x7FFFFFF0}, {4, -1}};
    for (const Case& c : cases)
    {
        dynamic_array<uint8_t> bad = bytes;
        memcpy(bad.data() + c.offset, &c.value, 4);
        MemoryCacherRead source(bad.data(), bad.size(), 256);
        ReportCapture capture;
        // The reversed order makes the reader meet the bad number while skipping items on the way
        // to after, not just while loading them. The whole transfer must still give a single
        // report.
        StringsReversed back;
        SafeReadTransfer t;
        t.SetupRead(tree.Root(), &source, 0, bad.size(), 0, kMemTempAlloc);
        t.Transfer(back, "Base");
        EXPECT_EQ(1, capture.Count("is corrupted!")) << c.offset << " " << c.value;
        EXPECT_LE(back.items.size(), 2u);
    }
}

TEST_F(SafeRead, CraftedTreesCannotHang)
{
    // An array whose element is a zero-size node that claims to align: skipping it per element
    // would run two billion times.
    TypeTree tree;
    // The tree is built by hand because no struct would produce it: "junk" comes before "v", so
    // finding v means skipping the array first.
    tree.SetNodeTypeName(0, "Ints");
    tree.SetNodeName(0, "Base");
    TypeTreeCursor arr = tree.AddChildNode(tree.Root());
    tree.SetNodeName(arr.GetIndex(), "junk");
    tree.SetNodeTypeName(arr.GetIndex(), "Array");
    tree.GetNode(arr.GetIndex()).m_IsArray = 1;
    // The count node is added before the element node; that order tells an array's two children
    // apart.
    TypeTreeCursor size = tree.AddChildNode(arr);
    tree.SetNodeName(size.GetIndex(), "size");
    tree.SetNodeTypeName(size.GetIndex(), "int");
    tree.GetNode(size.GetIndex()).m_ByteSize = 4;
    TypeTreeCursor data = tree.AddChildNode(arr);
    tree.SetNodeName(data.GetIndex(), "data");
    tree.SetNodeTypeName(data.GetIndex(), "Empty");
    tree.GetNode(data.GetIndex()).m_ByteSize = 0;
    tree.GetNode(data.GetIndex()).m_MetaFlag = kAnyChildUsesAlignBytesFlag;
    TypeTreeCursor v = tree.AddChildNode(tree.Root());
    tree.SetNodeName(v.GetIndex(), "v");
    tree.SetNodeTypeName(v.GetIndex(), "int");
    tree.GetNode(v.GetIndex()).m_ByteSize = 4;
    uint8_t bytes[8];
    // The first word is the array's count, 2147483647, and the other four bytes are zero. If the
    // array were passed over as empty, v would be read from those zeros.
    int32_t count = 0x7FFFFFFF;
    memcpy(bytes, &count, 4);
    memset(bytes + 4, 0, 4);
    MemoryCacherRead source(bytes, sizeof(bytes), 256);
    ReportCapture capture;
    One<int32_t, int32_t> back;
    back.value = 3;
    SafeReadTransfer t;
    t.SetupRead(tree.Root(), &source, 0, sizeof(bytes), 0, kMemTempAlloc);
    t.Transfer(back, "Base");
    // Still 3 and not 0, so the read stopped at the array instead of going on to v.
    EXPECT_EQ(3, back.value);
    EXPECT_EQ(1, capture.Count("is corrupted!"));
}

TEST_F(SafeRead, RootWithAnotherNameIsReportedAndRead)
{
    AB stored{4, 1};
    TypeTree tree;
    BuildTypeTreeForStruct(stored, tree, 0);
    // Only the root's name changes. The mismatch is reported once, yet the fields below it are
    // still matched by name and read.
    tree.SetNodeName(0, "Other");
    dynamic_array<uint8_t> bytes = WriteToBytes(stored, 0);
    MemoryCacherRead source(bytes.data(), bytes.size(), 256);
    ReportCapture capture;
    AB back;
    SafeReadTransfer t;
    t.SetupRead(tree.Root(), &source, 0, bytes.size(), 0, kMemTempAlloc);
    t.Transfer(back, "Base");
    EXPECT_EQ(1, capture.Count("name != m_OldBaseType.Name ()"));
    EXPECT_EQ(4, back.a);
}

template<class S, class R>
void ReadIntoCappedArray(const std::vector<S>& stored, const char* what)
{
    One<int, std::vector<S>> in;
    // Callers pass three elements, one more than CappedArray accepts, so its resize leaves it
    // empty. The reader has to notice this and report the array as corrupted instead of filling
    // it.
    in.value = stored;
    TypeTree tree;
    BuildTypeTreeForStruct(in, tree, 0);
    dynamic_array<uint8_t> bytes = WriteToBytes(in, 0);
    MemoryCacherRead source(bytes.data(), bytes.size(), 256);
    ReportCapture capture;
    One<int, CappedArray<R>> back;
    SafeReadTransfer t;
    t.SetupRead(tree.Root(), &source, 0, bytes.size(), 0, kMemTempAlloc);
    t.Transfer(back, "Base");
    EXPECT_EQ(0u, back.value.size()) << what;
    EXPECT_EQ(1, capture.Count("is corrupted!")) << what;
}

TEST_F(SafeRead, RefusedContainerSizesStopTheArray)
{
    // Each call takes a different route through the array reader, and each route needs its own
    // check of the size after resizing. The label names the route in a failure message.
    ReadIntoCappedArray<int32_t, int32_t>({1, 2, 3}, "basic elements copied as a block");
    ReadIntoCappedArray<int16_t, int32_t>({1, 2, 3}, "converted basic elements");
    ReadIntoCappedArray<TestPoint, TestPoint>({{1, 2}, {3, 4}, {5, 6}}, "fixed-size records");
    ReadIntoCappedArray<std::string, std::string>({"a", "bb", "ccc"}, "variable-size records");
}
}
