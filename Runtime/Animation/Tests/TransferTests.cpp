// Transfer bodies of the constants: field order, stream round trips in both byte orders, and
// refusal of malformed streams.
#include <gtest/gtest.h>

#include <string>

#include "Runtime/Animation/Korvath/Controller.h"
#include "Runtime/Animation/Korvath/Human.h"
#include "Runtime/Animation/Korvath/KorvathRead.h"
#include "Runtime/Animation/Korvath/Skeleton.h"
#include "Runtime/Animation/Tests/StreamTransfers.h"
#include "Runtime/Animation/Tests/TestControllers.h"

using namespace korvath;
using namespace animtest;

namespace
{
// Reports failure when the reader's flag is set and also when bytes are left over, so a record
// that stops short of the end counts as refused. The root is returned in either case, letting
// tests look at what a refused read leaves behind; its memory belongs to alloc.
template<class T> T* ReadRecord(const std::vector<uint8_t>& bytes, memory::Allocator& alloc, bool swap, bool* failed)
{
    StreamReader r(bytes, &alloc, swap);
    T* root = alloc.Construct<T>();
    r.Transfer(*root, "root");
    *failed = r.failed || r.pos != r.size;
    return root;
}

// Compares whole paths, so a prefix or a part of a recorded step does not count as a match.
bool Contains(const std::vector<std::string>& v, const std::string& s)
{
    for (const std::string& x : v)
        if (x == s)
            return true;
    return false;
}
}

TEST(KorvathTransfer, FieldNamesAndOrderFollowTheLayout)
{
    StateConstant st;
    PathRecorder rec;
    rec.Transfer(st, "s");
    ASSERT_GE(rec.steps.size(), 4u);
    // Step 0 is the record's own name "s", which puts the version at index 1 and the first field
    // at index 2.
    EXPECT_EQ(rec.steps[1], "s.version 3");
    EXPECT_EQ(rec.steps[2], "s.m_TransitionConstantArray");
    EXPECT_EQ(rec.steps.back(), "s.align");
    LayerConstant layer;
    PathRecorder lr;
    lr.Transfer(layer, "l");
    // The cast is part of the recorded name: the enum travels as an int, and the name carries the
    // field expression as written. Tidying the text would change the field name.
    EXPECT_TRUE(Contains(lr.steps, "l.(int&)m_LayerBlendingMode"));
    EXPECT_TRUE(Contains(lr.steps, "l.m_BodyMask.word2"));
    EXPECT_TRUE(Contains(lr.steps, "l.m_SkeletonMask.data.m_Data"));
}

TEST(KorvathTransfer, DefaultsOfNewRecords)
{
    TransitionConstant t;
    EXPECT_FLOAT_EQ(t.m_ExitTime, 0.9f);
    EXPECT_TRUE(t.m_OrderedInterruption);
    EXPECT_EQ(ConditionConstant().m_ConditionMode, 1u);
    StateConstant s;
    EXPECT_EQ(s.m_Speed, 1.0f);
    EXPECT_TRUE(s.m_WriteDefaultValues);
    BlendTreeNodeConstant n;
    // Both ids start as "none" markers rather than 0, since 0 is a valid clip index.
    EXPECT_EQ(n.m_BlendEventID, 0xFFFFFFFFu);
    EXPECT_EQ(n.m_ClipID, kNoClip);
    Human h;
    EXPECT_FLOAT_EQ(h.m_HumanBoneMass[0], 12.0f / 82.5f);
    EXPECT_EQ(h.m_HumanBoneMass[23], 0.0f);
    EXPECT_EQ(h.m_HumanBoneIndex[5], -1);
    Axes ax;
    EXPECT_EQ(ax.m_Type, 3u);
    // The default range is inverted, so it holds no value until real limits are set.
    EXPECT_GT(ax.m_Limit.m_Min.x, ax.m_Limit.m_Max.x);
}

TEST(KorvathTransfer, ControllerRoundTripsInBothByteOrders)
{
    memory::ChainedAllocator source(4096);
    ControllerConstant* c = BuildTwoStateController(source);
    for (bool swap : {false, true})
    {
        // The first pass may fill null records in the source, which is why writing needs an
        // allocator too.
        const std::vector<uint8_t> bytes = WriteRecord(*c, &source, swap);
        memory::ChainedAllocator target(4096);
        // Starts as the opposite of the expected result, so the check below can pass only if
        // ReadRecord stored its verdict.
        bool failed = true;
        ControllerConstant* r = ReadRecord<ControllerConstant>(bytes, target, swap, &failed);
        EXPECT_FALSE(failed);
        EXPECT_TRUE(ValidateControllerConstant(r));
        // Writing the copy again and comparing bytes covers every transferred field at once; the
        // checks that follow only spot-check values and pointers.
        EXPECT_EQ(WriteRecord(*r, &target, swap), bytes) << "swap " << swap;
        const StateConstant& run = *r->m_StateMachineArray[0]->m_StateConstantArray[1];
        EXPECT_EQ(run.m_NameID, ComputeNameId("Run"));
        const BlendTreeNodeConstant& root = *run.m_BlendTreeConstantArray[0]->m_NodeArray[0];
        EXPECT_EQ(root.m_Blend1dData->m_ChildThresholdArray[1], 1.0f);
        // Two, because the trigger Jump is stored beside the bool Grounded.
        EXPECT_EQ(r->m_DefaultValues->m_BoolCount, 2u);
        EXPECT_TRUE(r->m_DefaultValues->m_BoolValues[1]);
        // The writer filled the null type-data records of the leaf nodes with defaults.
        EXPECT_FALSE(run.m_BlendTreeConstantArray[0]->m_NodeArray[1]->m_Blend2dData.IsNull());
        // The mask record itself exists after reading, but a count of zero leaves its array
        // pointer null.
        EXPECT_EQ(r->m_LayerArray[0]->m_SkeletonMask->m_Count, 0u);
        EXPECT_TRUE(r->m_LayerArray[0]->m_SkeletonMask->m_Data.IsNull());
    }
}

TEST(KorvathTransfer, InflatedCountIsRefusedBeforeAllocating)
{
    memory::ChainedAllocator source(4096);
    ValueArrayConstant* vc = CreateValueArrayConstant(kFloatType, 2, source);
    std::vector<uint8_t> bytes = WriteRecord(*vc, &source);
    // First word is the entry count: claim far more entries than the stream holds.
    const int32_t huge = 0x7FFFFFF0;
    // The stream was written in native order, so the number can be patched in directly. It is
    // positive as an int32, so a test for negative counts would not stop it; the few bytes left in
    // the stream must.
    std::memcpy(bytes.data(), &huge, 4);
    memory::ChainedAllocator target(256);
    bool failed = false;
    ValueArrayConstant* r = ReadRecord<ValueArrayConstant>(bytes, target, false, &failed);
    EXPECT_TRUE(failed);
    EXPECT_EQ(r->m_Count, 0u);
    EXPECT_TRUE(r->m_ValueArray.IsNull());
    // The root record may need one block of the arena; more than that would mean memory was taken
    // for the claimed entries.
    EXPECT_LE(target.BlockCount(), 1u);
    const int32_t negative = -5;
    // Read as unsigned, -5 would be 4294967291 entries, so it has to be refused like the huge
    // count.
    std::memcpy(bytes.data(), &negative, 4);
    r = ReadRecord<ValueArrayConstant>(bytes, target, false, &failed);
    EXPECT_TRUE(failed);
    EXPECT_EQ(r->m_Count, 0u);
}

TEST(KorvathTransfer, TruncatedControllerStreamFails)
{
    memory::ChainedAllocator source(4096);
    ControllerConstant* c = BuildTwoStateController(source);
    const std::vector<uint8_t> bytes = WriteRecord(*c, &source);
    // Cuts inside the first few bytes, in the middle, and one byte before the end. The last is
    // noticed only if the stream ends in a value: the reader's Align stops at the end without
    // failing, so lost padding would go unseen.
    for (size_t cut : {size_t(3), bytes.size() / 2, bytes.size() - 1})
    {
        std::vector<uint8_t> shortBytes(bytes.begin(), bytes.begin() + long(cut));
        memory::ChainedAllocator target(4096);
        bool failed = false;
        ReadRecord<ControllerConstant>(shortBytes, target, false, &failed);
        EXPECT_TRUE(failed) << cut;
    }
}

TEST(KorvathTransfer, SkeletonWithMismatchedIdCountIsRefused)
{
    memory::ChainedAllocator source(4096);
    Skeleton* s = CreateSkeleton(3, 0, source);
    s->m_Node[1].m_ParentId = 0;
    s->m_Node[2].m_ParentId = 1;
    std::vector<uint8_t> bytes = WriteRecord(*s, &source);
    memory::ChainedAllocator target(4096);
    bool failed = false;
    // Reading the untouched bytes first shows that the later refusal comes from the patched count
    // and not from the record itself.
    Skeleton* ok = ReadRecord<Skeleton>(bytes, target, false, &failed);
    EXPECT_FALSE(failed);
    EXPECT_EQ(ok->m_Count, 3u);
    EXPECT_TRUE(ValidateSkeleton(ok));
    // Stream layout: node count, 3 nodes of 8 bytes, then the id count.
    const int32_t two = 2;
    // Offset 28 holds the id count, which changes from 3 to 2 while the node count stays 3.
    std::memcpy(bytes.data() + 4 + 24, &two, 4);
    // One id less is four bytes less. With the length adjusted to the new count, surplus bytes
    // cannot be the reason for the failure.
    bytes.resize(bytes.size() - 4);
    CountingAllocator counted;
    Skeleton* bad = ReadRecord<Skeleton>(bytes, counted, false, &failed);
    EXPECT_TRUE(failed);
    EXPECT_EQ(bad->m_Count, 0u);
    // The root came from the counting allocator as well, so it must be released before live can
    // reach zero.
    DestroyReadBlock(bad, counted);
    EXPECT_EQ(counted.live, 0) << "the refused node and id arrays are given back";
}

TEST(KorvathTransfer, StaticArraysKeepTheirCapacity)
{
    // m_HumanBoneIndex stored with 30 entries keeps 24; with 10 entries slots 10..23 keep their value.
    for (int stored : {30, 10})
    {
        StreamWriter w;
        w.Transfer(stored, "size");
        for (int i = 0; i < stored; ++i)
        {
            int32_t v = i;
            w.Transfer(v, "data");
        }
        // Marks the position after the array. Each element equals its index, so a reader that
        // stopped after 24 elements would find 24 here instead of 77.
        int32_t trailer = 77;
        w.Transfer(trailer, "next");
        memory::ChainedAllocator alloc(256);
        StreamReader r(w.bytes, &alloc);
        int32_t bones[24];
        // No stored element is negative, so a slot that still holds -1 was not written by the
        // transfer.
        for (int32_t& b : bones)
            b = -1;
        KORVATH_TRANSFER_STATIC_ARRAY(r, bones, "m_HumanBoneIndex");
        int32_t next = 0;
        r.Transfer(next, "next");
        EXPECT_FALSE(r.failed);
        EXPECT_EQ(next, 77) << "dropped elements are read past";
        EXPECT_EQ(bones[9], 9);
        EXPECT_EQ(bones[23], stored == 30 ? 23 : -1);
    }
}

TEST(KorvathTransfer, HumanRoundTrip)
{
    memory::ChainedAllocator source(4096);
    Human* h = source.Construct<Human>();
    Skeleton* s = CreateSkeleton(2, 1, source);
    s->m_Node[1].m_ParentId = 0;
    s->m_Node[1].m_AxesId = 0;
    h->m_Skeleton.Set(s);
    h->m_SkeletonPose.Set(CreateSkeletonPose(s, source));
    h->m_HumanBoneIndex[kHips] = 0;
    h->m_HumanBoneIndex[kSpine] = 1;
    h->m_Scale = 1.7f;
    // Only the flag is set and no hand record is attached; the read copy is still expected to have
    // one, with its bone indices at -1.
    h->m_HasLeftHand = true;
    const std::vector<uint8_t> bytes = WriteRecord(*h, &source, true);
    memory::ChainedAllocator target(4096);
    bool failed = true;
    Human* r = ReadRecord<Human>(bytes, target, true, &failed);
    EXPECT_FALSE(failed);
    EXPECT_TRUE(ValidateHuman(r));
    EXPECT_FLOAT_EQ(r->m_Scale, 1.7f);
    EXPECT_EQ(r->m_HumanBoneIndex[kSpine], 1);
    EXPECT_EQ(r->m_LeftHand->m_HandBoneIndex[0], -1);
    EXPECT_TRUE(r->m_HasLeftHand);
    // Has to come before the index is changed below, while the copy still matches the source.
    EXPECT_EQ(WriteRecord(*r, &target, true), bytes);
    // A bone index outside the skeleton makes the description invalid.
    r->m_HumanBoneIndex[kHead] = 5;
    // The skeleton has two nodes, so only 0 and 1 are valid node indices and 5 must be rejected.
    EXPECT_FALSE(ValidateHuman(r));
}
