// The clip muscle constant and its Clip record through the engine's passes, against fixtures laid
// out by hand from the stream tables.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Runtime/Animation/Korvath/ClipMuscle.h"
#include "Runtime/Animation/Korvath/NameHash.h"
#include "Runtime/Animation/Tests/ByteBuilder.h"
#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Serialization/CacheReader.h"
#include "Runtime/Serialization/SafeReadTransfer.h"
#include "Runtime/Serialization/StreamReadTransfer.h"
#include "Runtime/Serialization/StreamWriteTransfer.h"
#include "Runtime/Serialization/TypeTree.h"
#include "Runtime/Serialization/TypeTreeTransfer.h"

using namespace korvath;
using animtest::ByteBuilder;

namespace
{
// The record is not const because writing can change it: the pass gives a constant without a Clip
// a new one. Those parts come from the given allocator, which therefore has to outlive the
// record's use.
template<class Writer, class T> std::vector<uint8_t> Write(T& record, memory::Allocator& alloc)
{
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    MemoryCacheWriter sink(bytes);
    Writer w;
    // The allocator has to be set before the transfer, which is where missing parts are created.
    w.SetUserData(&alloc);
    w.SetupWrite(0, &sink);
    w.Transfer(record, "Base");
    // The bytes are copied out only after writing is completed, so nothing is still held back in
    // the writer's cache.
    w.CompleteWriting();
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

// Reads into a new T; returns the bytes consumed and whether the cache saw corrupt data.
template<class Reader, class T> T* Read(const std::vector<uint8_t>& bytes, memory::Allocator& alloc, size_t* consumed = nullptr,
                                        bool* failed = nullptr)
{
    MemoryCacherRead source(bytes.data(), bytes.size(), 256);
    Reader r;
    r.SetUserData(&alloc);
    r.SetupRead(0, kMemTempAlloc, &source, 0, bytes.size());
    T* root = alloc.Construct<T>();
    r.Transfer(*root, "Base");
    // The error state is asked for before Finish ends the read and gives the number of bytes used.
    if (failed)
        *failed = r.GetCache().HasError();
    const size_t used = r.GetCache().Finish();
    if (consumed)
        *consumed = used;
    // The record belongs to the allocator passed in and is valid only while that allocator lives.
    return root;
}

// Converting read of `stored` (written with its own tree) into a new T.
template<class T, class Stored> T* ReadThroughTree(Stored& stored, memory::Allocator& source, memory::Allocator& target)
{
    // The tree is built from the stored type, not from T, so it describes the bytes as they lie.
    // The reader then matches fields by name, which is how older or differing layouts are read
    // into the current type.
    TypeTree tree;
    BuildTypeTreeForStruct(stored, tree, 0);
    const std::vector<uint8_t> bytes = Write<StreamWriteTransfer>(stored, source);
    MemoryCacherRead reader(bytes.data(), bytes.size(), 256);
    SafeReadTransfer r;
    r.SetUserData(&target);
    // The tree and the bytes must come from the same stored object, or the reader would look for
    // fields at the wrong places.
    r.SetupRead(tree.Root(), &reader, 0, bytes.size(), 0, kMemTempAlloc);
    T* result = target.template Construct<T>();
    r.Transfer(*result, "Base");
    return result;
}

// A default human pose as the stream tables lay it out, with the given fixed-array counts.
void DefaultPose(ByteBuilder& b, uint32_t goals = 4, uint32_t handDoFs = 20, uint32_t dofs = 52, uint32_t tdofs = 7)
{
    // Twelve floats for the transform and eight more take 80 bytes, so the goal count follows at
    // offset 80.
    b.Identity().Floats({0, 0, 0, 0, 0, 0, 0, 0});
    b.I32(int32_t(goals));
    // A goal takes 19 floats, 76 bytes: the transform and seven more values.
    for (uint32_t g = 0; g < goals; ++g)
        b.Identity().Floats({0, 0, 0, 0, 0, 0, 0});
    for (int hand = 0; hand < 2; ++hand)
    {
        // With 20 values a hand takes 48 + 4 + 80 + 16 = 148 bytes.
        b.Identity().I32(int32_t(handDoFs));
        for (uint32_t i = 0; i < handDoFs; ++i)
            b.F32(0);
        b.Floats({0, 0, 0, 0});
    }
    b.I32(int32_t(dofs));
    for (uint32_t i = 0; i < dofs; ++i)
        b.F32(0);
    b.I32(int32_t(tdofs));
    // These entries are four floats each, so the count written above is a quarter of the number of
    // floats. With the default counts the whole pose comes to 1012 bytes.
    for (uint32_t i = 0; i < tdofs * 4; ++i)
        b.F32(0);
}

// A default constant with an empty Clip; the index array holds `indexCount` entries of -1 except
// the first, which is `firstIndex`.
std::vector<uint8_t> DefaultConstantBytes(bool big, uint32_t indexCount = 155, int32_t firstIndex = -1, uint32_t goals = 4)
{
    // Only the arrays with a count can vary in length here; larger counts make a stream that holds
    // more than the record has room for.
    ByteBuilder b(big);
    DefaultPose(b, goals);
    b.Identity().Identity().Identity();
    b.Floats({0, 0, 0, 0});               // average speed
    b.U32(0).U32(0);                      // streamed words, curve count
    b.I32(0).U32(0).F32(0).F32(0).U32(0); // dense clip
    b.U32(0);                             // constants
    b.U32(0);                             // binding entries
    b.Floats({0, 1, 0, 0, 0, 0});         // start, stop, offset y, level, cycle offset, angular speed
    b.I32(int32_t(indexCount));
    for (uint32_t i = 0; i < indexCount; ++i)
        b.I32(i == 0 ? firstIndex : -1);
    b.U32(0).U32(0); // value deltas, reference pose
    for (int i = 0; i < 10; ++i)
        b.U8(i == 7 ? 1 : 0); // keep original position y
    // Ten flag bytes are padded to twelve.
    b.Align();
    return b.bytes;
}
}

TEST(ClipMuscleConstant, DefaultsOfANewConstant)
{
    ClipMuscleConstant c;
    EXPECT_EQ(c.m_StopTime, 1.0f);
    EXPECT_TRUE(c.m_KeepOriginalPositionY);
    EXPECT_FALSE(c.m_LoopTime);
    // ASSERT ends the test at the first wrong entry instead of reporting each of them.
    for (int32_t i : c.m_IndexArray)
        ASSERT_EQ(i, -1);
    EXPECT_EQ(c.m_StartX.q, float4(0, 0, 0, 1));
    EXPECT_EQ(c.m_LeftFootStartX.s, float4(1, 1, 1, 1));
    // A new constant has no Clip of its own; the write and read passes supply one.
    EXPECT_TRUE(c.m_Clip.IsNull());
}

TEST(ClipMuscleConstant, DefaultConstantMatchesTheHandLaidStreamInBothByteOrders)
{
    for (bool big : {false, true})
    {
        SCOPED_TRACE(big ? "big-endian" : "little-endian");
        memory::ChainedAllocator a(4096);
        ClipMuscleConstant* c = a.Construct<ClipMuscleConstant>();
        const std::vector<uint8_t> expected = DefaultConstantBytes(big);
        // The parts are 1012 for the pose, 144 for three transforms, 16 for the speed, 36 for the
        // empty Clip, 24 for six floats, 624 for the index array, 8 for two empty arrays and 12
        // for the flags.
        ASSERT_EQ(expected.size(), 1876u);
        // Swapped means the opposite of the host's order, so the big-endian case stands for a
        // little-endian host.
        const std::vector<uint8_t> written =
            big ? Write<SwappedStreamWriteTransfer>(*c, a) : Write<StreamWriteTransfer>(*c, a);
        EXPECT_EQ(written, expected);
        // The writer gave the constant a Clip and the Clip a binding.
        ASSERT_NE(c->m_Clip.Get(), nullptr);
        EXPECT_NE(c->m_Clip->m_Binding.Get(), nullptr);

        // A second allocator keeps the record that is read apart from the one that was written.
        memory::ChainedAllocator b(4096);
        size_t consumed = 0;
        // The reader gets the hand-laid bytes, not the writer's output, so a mistake shared by
        // reader and writer cannot cancel out.
        ClipMuscleConstant* read = big ? Read<SwappedStreamReadTransfer, ClipMuscleConstant>(expected, b, &consumed)
                                       : Read<StreamReadTransfer, ClipMuscleConstant>(expected, b, &consumed);
        EXPECT_EQ(consumed, expected.size());
        EXPECT_EQ(read->m_StopTime, 1.0f);
        EXPECT_TRUE(read->m_KeepOriginalPositionY);
        ASSERT_NE(read->m_Clip.Get(), nullptr);
        ASSERT_NE(read->m_Clip->m_Binding.Get(), nullptr);
        EXPECT_EQ(read->m_Clip->m_Binding->m_Count, 0u);
    }
}

// Stored fixed arrays longer than their capacity keep the first elements; nothing is written past
// the array, and the fields after it still read from the right place.
TEST(ClipMuscleConstant, OverlongFixedArraysAreCutToCapacity)
{
    memory::ChainedAllocator a(4096);
    // The stream holds 160 indices for 155 places and 6 goals for 4. The reader has to step over
    // the surplus 20 and 152 bytes to find the fields behind them.
    const std::vector<uint8_t> bytes = DefaultConstantBytes(false, 160, 7, 6);
    size_t consumed = 0;
    bool failed = false;
    ClipMuscleConstant* c = Read<StreamReadTransfer, ClipMuscleConstant>(bytes, a, &consumed, &failed);
    EXPECT_FALSE(failed);
    EXPECT_EQ(consumed, bytes.size());
    EXPECT_EQ(c->m_IndexArray[0], 7);
    // Entry 154 is the last one the array has room for.
    EXPECT_EQ(c->m_IndexArray[154], -1);
    EXPECT_TRUE(c->m_KeepOriginalPositionY) << "the flags after the arrays read from their own bytes";
    EXPECT_FALSE(c->m_Mirror);
}

TEST(ClipMuscleConstant, InflatedArrayCountsFailWithoutReadingPastTheData)
{
    // Each case overwrites one four-byte count and leaves the length of the data as it was, so the
    // count promises more than there is.
    struct Case { const char* name; size_t countOffset; int32_t count; };
    // Offsets in the default stream: the goal count, the index array count, the value delta count.
    const std::vector<uint8_t> good = DefaultConstantBytes(false);
    const size_t goalCount = 48 + 32;
    // The pose, three transforms, the speed, the empty Clip and six floats lie before this count,
    // which puts it at 1232.
    const size_t indexCount = 1012 + 144 + 16 + 36 + 24;
    // The index count takes 4 bytes and its 155 entries 620, so this count is at 1856.
    const size_t deltaCount = indexCount + 4 + 620;
    // 0x40000000 entries of four bytes make 2^32 bytes, which would wrap to 0 in 32-bit arithmetic
    // and look like an empty array. The count of -3 covers the signed case.
    for (const Case& k : {Case{"goals", goalCount, 0x7FFFFFFF}, Case{"index", indexCount, 0x40000000},
                          Case{"deltas", deltaCount, 0x10000000}, Case{"negative index", indexCount, -3}})
    {
        SCOPED_TRACE(k.name);
        std::vector<uint8_t> bytes = good;
        std::memcpy(bytes.data() + k.countOffset, &k.count, 4);
        memory::ChainedAllocator a(4096);
        bool failed = false;
        ClipMuscleConstant* c = Read<StreamReadTransfer, ClipMuscleConstant>(bytes, a, nullptr, &failed);
        EXPECT_TRUE(failed);
        // Whichever count was inflated, the delta count must end up as 0, so that later code does
        // not loop over elements that were never read.
        EXPECT_EQ(c->m_ValueArrayDeltaCount, 0u);
    }
}

// Layout 1 had no loop-time flag; its loop-blend flag meant looping. Stored goals beyond the
// capacity are ignored by the converting reader too.
struct ClipMuscleConstantV1
{
    // The name is that of the current type, so the converting reader takes this struct for an
    // older layout of the same record.
    static const char* GetTypeString() { return "ClipMuscleConstant"; }
    // Differs from the default of 1, so a stop time that was not read would show.
    float stopTime = 2.5f;
    bool loopBlend = true;
    template<class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        // The version goes with the stored layout and lets the current type tell that the loop
        // flags need converting.
        transfer.SetVersion(1);
        transfer.Transfer(stopTime, "m_StopTime");
        transfer.Transfer(loopBlend, "m_LoopBlend");
        transfer.Align();
    }
};

struct PoseWithSixGoals
{
    static const char* GetTypeString() { return "HumanPose"; }
    HumanGoal goals[6];
    template<class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        // The weights are set inside the transfer, so every pass over the struct sees 1 to 6, and
        // a goal that ended up in the wrong place can be told by its number.
        for (int g = 0; g < 6; ++g)
            goals[g].m_WeightT = float(g + 1);
        KORVATH_TRANSFER_STATIC_ARRAY(transfer, goals, "m_GoalArray");
    }
};

struct ClipMuscleConstantV2SixGoals
{
    static const char* GetTypeString() { return "ClipMuscleConstant"; }
    PoseWithSixGoals pose;
    // The two flags differ on purpose: if the layout 1 rule were applied to layout 2, loop time
    // would wrongly come out true.
    bool loopTime = false;
    bool loopBlend = true;
    template<class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.SetVersion(2);
        transfer.Transfer(pose, "m_DeltaPose");
        transfer.Transfer(loopTime, "m_LoopTime");
        transfer.Transfer(loopBlend, "m_LoopBlend");
        transfer.Align();
    }
};

TEST(ClipMuscleConstant, ConvertingReadUpgradesLoopTimeAndCutsGoals)
{
    // The first allocator serves the writer and the second owns both results, so the pointer can
    // be reused for the second read.
    memory::ChainedAllocator a(4096), b(4096);
    ClipMuscleConstantV1 v1;
    ClipMuscleConstant* c = ReadThroughTree<ClipMuscleConstant>(v1, a, b);
    EXPECT_TRUE(c->m_LoopTime) << "loop time follows loop blend in layout 1";
    EXPECT_EQ(c->m_StopTime, 2.5f);
    EXPECT_TRUE(c->m_KeepOriginalPositionY) << "absent fields keep their defaults";

    ClipMuscleConstantV2SixGoals v2;
    c = ReadThroughTree<ClipMuscleConstant>(v2, a, b);
    EXPECT_FALSE(c->m_LoopTime) << "layout 2 keeps the stored loop time";
    // Goals 1 to 4 are kept in order; the stored fifth and sixth have no place in the record.
    for (int g = 0; g < 4; ++g)
        EXPECT_EQ(c->m_DeltaPose.m_GoalArray[g].m_WeightT, float(g + 1));
}

TEST(ClipRecord, EmptyClipIs36BytesAndGetsABinding)
{
    memory::ChainedAllocator a(1024);
    Clip* clip = a.Construct<Clip>();
    const std::vector<uint8_t> bytes = Write<StreamWriteTransfer>(*clip, a);
    // Nine zero values of four bytes: two for the streamed clip, five for the dense one, one for
    // the constants and one for the binding count.
    EXPECT_EQ(bytes, std::vector<uint8_t>(36, 0));
    memory::ChainedAllocator b(1024);
    Clip* read = Read<StreamReadTransfer, Clip>(bytes, b);
    // The binding exists even when it has no entries, so code using a Clip that was read can ask
    // for its count directly.
    ASSERT_NE(read->m_Binding.Get(), nullptr);
    EXPECT_EQ(read->m_Binding->m_Count, 0u);
}

// The Clip's type tree, node by node in depth-first order (name, type), below the root: stored
// files are matched against these names, and none of the nodes asks for alignment.
TEST(ClipRecord, TypeTreeNamesTypesAndSizes)
{
    Clip clip;
    TypeTree tree;
    BuildTypeTreeForStruct(clip, tree, 0);
    std::vector<std::string> nodes;
    bool aligned = false;
    std::vector<std::string> wrongSize;
    // The function has to have a name and capture itself by reference, because it calls itself for
    // the children of each node.
    std::function<void(const TypeTreeCursor&, int)> walk = [&](const TypeTreeCursor& c, int depth) {
        for (TypeTreeCursor k = c.FirstChild(); k.IsValid(); k = k.NextSibling())
        {
            // The depth becomes leading spaces, so the comparison covers the nesting as well as
            // the order.
            nodes.push_back(std::string(size_t(depth), ' ') + k.GetName() + " " + k.GetTypeName());
            aligned = aligned || (k.GetMetaFlags() & kAlignBytesFlag) != 0;
            // Only nodes without children are checked, as a container's size is not that of a
            // single value.
            if (k.ChildCount() == 0 && k.GetByteSize() != 4)
                wrongSize.push_back(k.GetName());
            walk(k, depth + 1);
        }
    };
    // The walk begins with the root's children, so the root's own name is not in the list.
    walk(tree.Root(), 0);
    const std::vector<std::string> expected = {
        "m_StreamedClip StreamedClip",
        " data vector", "  Array Array", "   size int", "   data unsigned int",
        " curveCount unsigned int",
        "m_DenseClip DenseClip",
        " m_FrameCount int", " m_CurveCount unsigned int", " m_SampleRate float", " m_BeginTime float",
        " m_SampleArray vector", "  Array Array", "   size int", "   data float",
        "m_ConstantClip ConstantClip",
        " data vector", "  Array Array", "   size int", "   data float",
        "m_Binding OffsetPtr",
        " data ValueArrayConstant",
        "  m_ValueArray vector", "   Array Array", "    size int", "    data ValueConstant",
        "     m_ID unsigned int", "     m_TypeID unsigned int", "     m_Type unsigned int", "     m_Index unsigned int",
    };
    EXPECT_EQ(nodes, expected);
    EXPECT_FALSE(aligned);
    EXPECT_EQ(wrongSize, std::vector<std::string>{});
}

TEST(ClipRecord, BigEndianStreamedWordsAndBindingsReadNative)
{
    ByteBuilder b(true);
    // The four bytes of a word all differ, so a wrong byte order cannot give the right value by
    // chance.
    b.U32(3).U32(0x01020304).U32(5).U32(0xA0B0C0D0).U32(2); // three words, two curves
    b.I32(1).U32(1).F32(30).F32(0.5f).U32(1).F32(2.25f);    // dense: 1 frame of 1 curve
    b.U32(1).F32(-4);                                       // one constant
    b.U32(1).U32(77).U32(ComputeNameId("PositionX")).U32(6).U32(3);
    memory::ChainedAllocator a(1024);
    size_t consumed = 0;
    Clip* clip = Read<SwappedStreamReadTransfer, Clip>(b.bytes, a, &consumed);
    EXPECT_EQ(consumed, b.Size());
    // The counts are asserted before the arrays are indexed, so a short read ends the test instead
    // of reading past the array.
    ASSERT_EQ(clip->m_StreamedClip.dataCount, 3u);
    EXPECT_EQ(clip->m_StreamedClip.data[0], 0x01020304u);
    EXPECT_EQ(clip->m_StreamedClip.data[2], 0xA0B0C0D0u);
    EXPECT_EQ(clip->m_StreamedClip.curveCount, 2u);
    EXPECT_EQ(clip->m_DenseClip.m_SampleRate, 30.0f);
    EXPECT_EQ(clip->m_DenseClip.m_SampleArray[0], 2.25f);
    EXPECT_EQ(clip->m_ConstantClip.data[0], -4.0f);
    ASSERT_EQ(clip->m_Binding->m_Count, 1u);
    EXPECT_EQ(clip->m_Binding->m_ValueArray[0].m_ID, 77u);
    EXPECT_EQ(clip->m_Binding->m_ValueArray[0].m_Index, 3u);
}

// Stored value constants without "m_Type" read with the reader default 10.
struct OldValueConstant
{
    static const char* GetTypeString() { return "ValueConstant"; }
    // The three values differ, so a field read into the wrong member would show.
    uint32_t id = 5, typeID = 6, index = 7;
    template<class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(id, "m_ID");
        transfer.Transfer(typeID, "m_TypeID");
        transfer.Transfer(index, "m_Index");
    }
};
struct OldValueArrayConstant
{
    static const char* GetTypeString() { return "ValueArrayConstant"; }
    // Two elements, so that checking the second one also proves the reader steps over the first by
    // its stored size, which lacks the type field.
    std::vector<OldValueConstant> values{OldValueConstant(), OldValueConstant()};
    template<class TransferFunction> void Transfer(TransferFunction& transfer) { transfer.Transfer(values, "m_ValueArray"); }
};

TEST(ClipRecord, ValueConstantsWithoutTypeReadAsType10)
{
    memory::ChainedAllocator a(1024), b(1024);
    OldValueArrayConstant stored;
    // The stored elements take 12 bytes each against 16 in the current layout, so this works only
    // through the tree and its names.
    ValueArrayConstant* c = ReadThroughTree<ValueArrayConstant>(stored, a, b);
    ASSERT_EQ(c->m_Count, 2u);
    EXPECT_EQ(c->m_ValueArray[1].m_ID, 5u);
    EXPECT_EQ(c->m_ValueArray[1].m_Index, 7u);
    EXPECT_EQ(c->m_ValueArray[1].m_Type, 10u);
}
