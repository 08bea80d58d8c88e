/*
 * Checks how type trees are built from a struct's Transfer body, how their names are interned, and
 * how they are stored, read back and compared. Small local structs give trees whose node numbers
 * can be worked out by hand, while TestRecord supplies a larger mix of field kinds. The
 * stored-form tests write a tree to bytes, then read it back whole, cut short or with single
 * fields overwritten. Cursors walk the result by first child, next sibling and parent, so the
 * tests also fix the order in which nodes are laid out.
 */
#include <gtest/gtest.h>

#include "Runtime/Serialization/Tests/SerializationTestHelpers.h"
#include "Runtime/Serialization/Tests/TestStructs.h"
#include "Runtime/Serialization/TypeTreeTransfer.h"

namespace
{
TEST(TypeTree, CommonStringOffsetsAreTheFileFormat)
{
    EXPECT_EQ(1043u, GetCommonStringsBufferSize());
    struct Case { const char* text; int32_t offset; };
    const Case cases[] = {{"AABB", 0}, {"AnimationClip", 5}, {"int", 222}, {"m_Script", 490},
                          {"size", 795}, {"string", 840}, {"m_ScriptingClassIdentifier", 1015}};
    for (const Case& c : cases)
        EXPECT_EQ(c.offset, FindCommonStringOffset(c.text)) << c.text;
    EXPECT_EQ(-1, FindCommonStringOffset("m_Custom"));
    // The last entry has 26 characters from offset 1015, so its own NUL is at 1041. The literal's
    // terminator follows at 1042, which makes 1043 bytes.
    EXPECT_EQ(0, GetCommonStringsBuffer()[1042]);
    EXPECT_EQ(0, GetCommonStringsBuffer()[1041]);
}

TEST(TypeTree, InterningSharesNames)
{
    TypeTree tree;
    TypeTreeCursor a = tree.AddChildNode(tree.Root());
    TypeTreeCursor b = tree.AddChildNode(tree.Root());
    tree.SetNodeTypeName(a.GetIndex(), "int");
    // The top bit marks an offset into the common table, so "int" is stored as 222 plus that bit
    // and adds nothing to the tree's own buffer.
    EXPECT_EQ(int32_t(222 | 0x80000000u), tree.GetNode(a.GetIndex()).m_TypeStrOffset);
    tree.SetNodeName(a.GetIndex(), "m_Custom");
    tree.SetNodeName(b.GetIndex(), "m_Custom");
    EXPECT_EQ(tree.GetNode(a.GetIndex()).m_NameStrOffset, tree.GetNode(b.GetIndex()).m_NameStrOffset);
    // Eight characters and one NUL: the second "m_Custom" reused the first copy.
    EXPECT_EQ(9u, tree.GetStringBuffer().size());
    EXPECT_STREQ("m_Custom", b.GetName());
}

struct AlignedChild
{
    int32_t a = 0;
    std::string b;
    static const char* GetTypeString() { return "AlignedChild"; }
    template<class TF> void Transfer(TF& t)
    {
        t.Transfer(a, "a");
        t.Transfer(b, "b");
    }
};

struct Outer
{
    struct Pair
    {
        int32_t x = 0, y = 0;
        static const char* GetTypeString() { return "Pair"; }
        template<class TF> void Transfer(TF& t) { t.Transfer(x, "x"); t.Transfer(y, "y"); }
    };
    Pair fixed;
    AlignedChild variable;
    int16_t tail = 0;
    int32_t after = 0;
    static const char* GetTypeString() { return "Outer"; }
    template<class TF> void Transfer(TF& t)
    {
        t.Transfer(fixed, "fixed");
        t.Transfer(variable, "variable");
        t.Transfer(tail, "tail");
        t.Align();
        t.Transfer(after, "after");
    }
};

TEST(TypeTree, BuilderSizesFlagsAndOffsets)
{
    Outer o;
    TypeTree tree;
    BuildTypeTreeForStruct(o, tree, 0);
    TypeTreeCursor root = tree.Root();
    EXPECT_STREQ("Base", root.GetName());
    EXPECT_STREQ("Outer", root.GetTypeName());
    TypeTreeCursor fixed = root.FirstChild();
    TypeTreeCursor variable = fixed.NextSibling();
    TypeTreeCursor tail = variable.NextSibling();
    TypeTreeCursor after = tail.NextSibling();
    // Two ints give Pair a fixed 8 bytes. A string has no fixed size, so AlignedChild gets -1, and
    // that spreads up to the root.
    EXPECT_EQ(8, fixed.GetByteSize());
    EXPECT_EQ(-1, variable.GetByteSize());
    EXPECT_EQ(-1, root.GetByteSize());
    // The string's alignment marks its Array child and every ancestor, not a later sibling.
    EXPECT_TRUE(variable.GetMetaFlags() & kAnyChildUsesAlignBytesFlag);
    EXPECT_TRUE(root.GetMetaFlags() & kAnyChildUsesAlignBytesFlag);
    EXPECT_TRUE(tail.GetMetaFlags() & kAlignBytesFlag);
    EXPECT_FALSE(after.GetMetaFlags() & (kAlignBytesFlag | kAnyChildUsesAlignBytesFlag));
    TypeTreeCursor str = variable.FirstChild().NextSibling();
    EXPECT_STREQ("string", str.GetTypeName());
    TypeTreeCursor array = str.FirstChild();
    EXPECT_TRUE(array.IsArray());
    EXPECT_TRUE(array.GetMetaFlags() & kAlignBytesFlag);
    EXPECT_STREQ("size", array.FirstChild().GetName());
    EXPECT_STREQ("char", array.FirstChild().NextSibling().GetTypeName());
    EXPECT_EQ(int32_t(offsetof(Outer, tail)), tail.GetDataOffset());
    EXPECT_EQ(int32_t(offsetof(Outer, variable)), variable.GetDataOffset());
    // The "size" of a string's array has no address inside the object.
    EXPECT_EQ(-1, array.FirstChild().GetDataOffset());
    EXPECT_FALSE(after.NextSibling().IsValid());
    // The array's parent is the string node, and the string's parent is the field that holds it.
    EXPECT_EQ(variable, array.Parent().Parent());
    // The last child of a node has no sibling even when a shallower node follows.
    EXPECT_FALSE(fixed.FirstChild().NextSibling().NextSibling().IsValid());
}

struct Indexed
{
    int32_t a = 0, b = 0, c = 0;
    static const char* GetTypeString() { return "Indexed"; }
    template<class TF> void Transfer(TF& t)
    {
        t.Transfer(a, "a");
        t.Transfer(b, "b", kIgnoreInMetaFiles);
        t.Transfer(c, "c");
    }
};

TEST(TypeTree, IgnoredFieldsTakeNoIndexUnderTheOption)
{
    Indexed v;
    TypeTree with, without;
    BuildTypeTreeForStruct(v, with, kIgnoreDebugPropertiesForIndex);
    BuildTypeTreeForStruct(v, without, 0);
    // Nodes are numbered root 0, a 1, b 2, c 3. With the option, b gets -1 and c moves up to index
    // 2; without it, the index equals the node number.
    EXPECT_EQ(-1, with.GetNode(2).m_Index);
    EXPECT_EQ(2, with.GetNode(3).m_Index);
    EXPECT_EQ(2, without.GetNode(2).m_Index);
    EXPECT_EQ(3, without.GetNode(3).m_Index);
    // Indices and flags other than alignment do not make trees differ.
    EXPECT_TRUE(IsTypeTreeEqual(with, without));
    without.GetNode(1).m_MetaFlag |= 0x10;
    EXPECT_TRUE(IsTypeTreeEqual(with, without));
    // Of the flag bits, alignment changes how the data is laid out, so a difference there has to
    // count.
    without.GetNode(1).m_MetaFlag |= kAlignBytesFlag;
    EXPECT_FALSE(IsTypeTreeEqual(with, without));
}

TEST(TypeTree, StoredFormsRoundTrip)
{
    TestRecord r;
    TypeTree tree;
    BuildTypeTreeForStruct(r, tree, 0);
    // Versions 3, 9 and 11 use the recursive form, 10 and 15 the blob form, so both are covered in
    // both byte orders.
    for (int version : {3, 9, 10, 11, 15})
        for (bool swap : {false, true})
        {
            dynamic_array<uint8_t> bytes(kMemTempAlloc);
            tree.WriteToFile(bytes, version, swap);
            TypeTree back;
            const uint8_t* p = bytes.data();
            ASSERT_TRUE(back.ReadFromFile(p, bytes.data() + bytes.size(), version, swap)) << version;
            EXPECT_EQ(bytes.data() + bytes.size(), p);
            // Version 3 stores no meta flags, so its alignment bits are gone.
            EXPECT_EQ(version != 3, IsTypeTreeEqual(tree, back)) << version << swap;
            EXPECT_EQ(tree.GetNodeCount(), back.GetNodeCount());
            // Every shorter input fails cleanly.
            for (size_t cut = 0; cut < bytes.size(); cut += 7)
            {
                TypeTree partial;
                const uint8_t* q = bytes.data();
                EXPECT_FALSE(partial.ReadFromFile(q, bytes.data() + cut, version, swap)) << version << " " << cut;
            }
        }
}

// A recursive-form node with the given children count, nested `depth` levels.
dynamic_array<uint8_t> RecursiveTree(int depth, int children)
{
    TypeTree tree;
    TypeTreeCursor c = tree.Root();
    tree.SetNodeTypeName(0, "Deep");
    for (int i = 0; i < depth; ++i)
    {
        c = tree.AddChildNode(c);
        tree.SetNodeTypeName(c.GetIndex(), "Deep");
    }
    for (int i = 0; i < children; ++i)
        tree.SetNodeTypeName(tree.AddChildNode(c).GetIndex(), "int");
    // Version 9 selects the recursive form, the one whose reader enforces the limits on depth and
    // children.
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    tree.WriteToFile(bytes, 9, false);
    return bytes;
}

TEST(TypeTree, RecursiveFormLimits)
{
    struct Case { int depth; int children; bool ok; };
    // The root is read at depth 0, so 49 nested nodes end at depth 49, the last one allowed, and a
    // 50th is refused. 5000 children are still accepted and 5001 are not. A refusal gives one
    // report, because the outer levels only pass the failure up.
    const Case cases[] = {{49, 0, true}, {50, 0, false}, {0, 5000, true}, {0, 5001, false}};
    for (const Case& c : cases)
    {
        dynamic_array<uint8_t> bytes = RecursiveTree(c.depth, c.children);
        ReportCapture capture;
        TypeTree tree;
        const uint8_t* p = bytes.data();
        EXPECT_EQ(c.ok, tree.ReadFromFile(p, bytes.data() + bytes.size(), 9, false)) << c.depth << " " << c.children;
        EXPECT_EQ(c.ok ? 0 : 1, capture.Count("Fatal error while reading file. Header is invalid!"));
    }
}

TEST(TypeTree, BlobFormRejectsSizesThatDoNotFit)
{
    TestRecord r;
    TypeTree tree;
    BuildTypeTreeForStruct(r, tree, 0);
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    tree.WriteToFile(bytes, 15, false);
    // Zero nodes would leave no root. 0x0AAAAAAB nodes of 24 bytes take 4294967304 bytes, which a
    // 32-bit product would wrap to 8 and let through, so this count checks that the size is
    // computed in 64 bits.
    for (uint32_t nodes : {0u, 0xFFFFFFFFu, 0x0AAAAAABu})
    {
        dynamic_array<uint8_t> bad = bytes;
        memcpy(bad.data(), &nodes, 4);
        TypeTree back;
        const uint8_t* p = bad.data();
        EXPECT_FALSE(back.ReadFromFile(p, bad.data() + bad.size(), 15, false)) << nodes;
    }
    dynamic_array<uint8_t> bad = bytes;
    uint32_t strings = 0xFFFFFFF0u;
    memcpy(bad.data() + 4, &strings, 4);
    TypeTree back;
    const uint8_t* p = bad.data();
    EXPECT_FALSE(back.ReadFromFile(p, bad.data() + bad.size(), 15, false));

    // Name offsets outside the buffers give empty names, never a read outside.
    bad = bytes;
    int32_t wild = 0x7FFFFFF0;
    // The first 8 skips the two header counts. The second skips the root's version, level, array
    // flag and type offset (2 + 1 + 1 + 4), which leads to its name offset. The value has its top
    // bit clear, so it is looked up in the tree's own buffer, far past its end.
    memcpy(bad.data() + 8 + 8, &wild, 4);
    p = bad.data();
    ASSERT_TRUE(back.ReadFromFile(p, bad.data() + bad.size(), 15, false));
    EXPECT_STREQ("", back.Root().GetName());
}
}

namespace
{
TEST(TypeTree, ReferenceHashAndTypelessNodes)
{
    TestRecord r;
    TypeTree tree;
    BuildTypeTreeForStruct(r, tree, 0);
    auto find = [&](const char* name) {
        // Only the root's direct children are searched; a name that is not there gives an invalid
        // cursor.
        for (TypeTreeCursor k = tree.Root().FirstChild(); k.IsValid(); k = k.NextSibling())
            if (strcmp(k.GetName(), name) == 0)
                return k;
        return TypeTreeCursor();
    };
    TypeTreeCursor owner = find("m_Owner");
    EXPECT_STREQ("PPtr<Object>", owner.GetTypeName());
    EXPECT_EQ(12, owner.GetByteSize());
    TypeTreeCursor file = owner.FirstChild();
    EXPECT_STREQ("m_FileID", file.GetName());
    EXPECT_STREQ("int", file.GetTypeName());
    // The ids are hidden by the reference body itself, and the strong flag set on the field
    // m_Owner is passed down to them as well.
    EXPECT_EQ(uint32_t(kHideInEditorMask | kStrongPPtrMask), file.GetMetaFlags());
    EXPECT_STREQ("SInt64", file.NextSibling().GetTypeName());
    EXPECT_EQ(8, file.NextSibling().GetByteSize());

    TypeTreeCursor hash = find("m_Hash");
    EXPECT_EQ(16, hash.GetByteSize());
    EXPECT_EQ(16, hash.ChildCount());
    // LastChild walks along the siblings of the node it is called on, so it is called on the first
    // child to reach byte 15.
    EXPECT_STREQ("bytes[15]", hash.FirstChild().LastChild().GetName());

    TypeTreeCursor image = find("m_Image");
    EXPECT_STREQ("TypelessData", image.GetTypeName());
    // This node is the array itself, so size and element are its direct children, with no array
    // node in between as a string or map has.
    EXPECT_TRUE(image.IsArray());
    EXPECT_EQ(-1, image.GetByteSize());
    EXPECT_TRUE(image.GetMetaFlags() & kAlignBytesFlag);
    EXPECT_STREQ("UInt8", image.FirstChild().NextSibling().GetTypeName());

    TypeTreeCursor map = find("m_Map");
    EXPECT_STREQ("map", map.GetTypeName());
    // From the map to its array, to the size, to the element beside it, which is the pair.
    TypeTreeCursor pair = map.FirstChild().FirstChild().NextSibling();
    EXPECT_STREQ("pair", pair.GetTypeName());
    EXPECT_STREQ("first", pair.FirstChild().GetName());
    EXPECT_STREQ("second", pair.FirstChild().NextSibling().GetName());
    EXPECT_EQ(2, tree.Root().GetNode().m_Version);
}
}
