// Animation clips as engine objects: the stream passes against hand-laid fixtures, rotation-curve
// forms, converting-read upgrades, reference remapping, users and life cycle, and event selection.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <unistd.h>

#include "Runtime/Animation/AnimationPlayable.h"
#include "Runtime/Animation/Korvath/ControllerMemory.h"
#include "Runtime/Animation/Korvath/NameHash.h"
#include "Runtime/Animation/Tests/AnimationClipTestSupport.h"
#include "Runtime/Animation/Tests/ByteBuilder.h"
#include "Runtime/Animation/Tests/StreamTransfers.h"
#include "Runtime/Core/IO/AsyncReadManager.h"
#include "Runtime/Serialization/CacheReader.h"
#include "Runtime/Serialization/ObjectReadTarget.h"
#include "Runtime/Serialization/SerializedFile.h"
#include "Runtime/Serialization/PPtrRemapTransfer.h"
#include "Runtime/Serialization/SafeReadTransfer.h"
#include "Runtime/Serialization/StreamReadTransfer.h"
#include "Runtime/Serialization/StreamWriteTransfer.h"
#include "Runtime/Serialization/TypeTree.h"
#include "Runtime/Serialization/TypeTreeTransfer.h"
#include "tools/ContentBuilder/Writer/SerializedFileWriter.h"

using animtest::ByteBuilder;

namespace
{
std::vector<uint8_t> WriteClip(AnimationClip& clip, bool big = false, int32_t options = 0)
{
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    MemoryCacheWriter sink(bytes);
    if (big)
    {
        SwappedStreamWriteTransfer w;
        w.SetupWrite(options, &sink);
        clip.Transfer(w);
        w.CompleteWriting();
    }
    else
    {
        StreamWriteTransfer w;
        w.SetupWrite(options, &sink);
        clip.TransferWrite(w);
        w.CompleteWriting();
    }
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

// Returns the bytes consumed; `failed` reports corrupt data.
size_t ReadClip(AnimationClip& clip, const std::vector<uint8_t>& bytes, bool big = false, int32_t options = 0,
                bool* failed = nullptr)
{
    MemoryCacherRead source(bytes.data(), bytes.size(), 256);
    size_t used = 0;
    if (big)
    {
        SwappedStreamReadTransfer r;
        r.SetupRead(options, kMemAnimation, &source, 0, bytes.size());
        clip.TransferReadSwapped(r);
        if (failed)
            *failed = r.GetCache().HasError();
        used = r.GetCache().Finish();
    }
    else
    {
        StreamReadTransfer r;
        r.SetupRead(options, kMemAnimation, &source, 0, bytes.size());
        clip.TransferRead(r);
        if (failed)
            *failed = r.GetCache().HasError();
        used = r.GetCache().Finish();
    }
    return used;
}

// Converting read of a stored layout (any struct with a body) into the clip.
template<class Stored> void ReadClipThroughTree(AnimationClip& clip, Stored& stored)
{
    korvath::memory::ChainedAllocator alloc(4096);
    TypeTree tree;
    BuildTypeTreeForStruct(stored, tree, 0);
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    MemoryCacheWriter sink(bytes);
    StreamWriteTransfer w;
    w.SetUserData(static_cast<korvath::memory::Allocator*>(&alloc));
    w.SetupWrite(0, &sink);
    w.Transfer(stored, "Base");
    w.CompleteWriting();
    MemoryCacherRead reader(bytes.data(), bytes.size(), 256);
    SafeReadTransfer r;
    r.SetupRead(tree.Root(), &reader, 0, bytes.size(), 0, kMemAnimation);
    clip.TransferSafeRead(r);
}

// The default muscle constant's 1876 stream bytes (layout in ClipConstantTests).
void DefaultMuscleClip(ByteBuilder& b)
{
    b.Identity().Floats({0, 0, 0, 0, 0, 0, 0, 0}).I32(4);
    for (int g = 0; g < 4; ++g)
        b.Identity().Floats({0, 0, 0, 0, 0, 0, 0});
    for (int hand = 0; hand < 2; ++hand)
    {
        b.Identity().I32(20);
        for (int i = 0; i < 24; ++i)
            b.F32(0);
    }
    b.I32(52);
    for (int i = 0; i < 52; ++i)
        b.F32(0);
    b.I32(7);
    for (int i = 0; i < 28; ++i)
        b.F32(0);
    b.Identity().Identity().Identity().Floats({0, 0, 0, 0});
    for (int i = 0; i < 9; ++i)
        b.U32(0); // empty Clip
    b.Floats({0, 1, 0, 0, 0, 0}).I32(155);
    for (int i = 0; i < 155; ++i)
        b.I32(-1);
    b.U32(0).U32(0);
    for (int i = 0; i < 10; ++i)
        b.U8(i == 7 ? 1 : 0);
    b.Align();
}

KeyframeTpl<float> FloatKey(float t, float v, float in = 0, float out = 0)
{
    KeyframeTpl<float> k;
    k.time = t;
    k.value = v;
    k.inSlope = in;
    k.outSlope = out;
    return k;
}

AnimationEvent Event(float time, const char* function, int32_t intParameter = 0)
{
    AnimationEvent e;
    e.time = time;
    e.functionName = function;
    e.intParameter = intParameter;
    return e;
}
}

// [SECTION] Stream passes

TEST_F(AnimationClipTest, EmptyClipWritesTheHandLaidStream)
{
    AnimationClip* clip = MakeClip("Walk");
    ByteBuilder b;
    b.Str("Walk").U8(0).U8(0).U8(1).Align();
    for (int i = 0; i < 7; ++i)
        b.I32(0);
    b.F32(60).I32(0).Floats({0, 0, 0, 0, 0, 0});
    b.U32(0);
    DefaultMuscleClip(b);
    b.I32(0).I32(0).I32(0);
    EXPECT_EQ(WriteClip(*clip), b.bytes);
    EXPECT_NE(clip->GetMuscleClipForEditing(), nullptr) << "a write attaches a default constant";
    EXPECT_EQ(clip->GetMuscleClipConstant(), nullptr) << "its size is still 0";
}

// A clip with one curve of each kind, a binding, a mapping entry and an event, laid out by hand in
// both byte orders.
std::vector<uint8_t> CurvesFixture(bool big)
{
    ByteBuilder b(big);
    b.Str("Run").U8(1).U8(0).U8(1).Align();
    b.I32(1); // rotation curves
    b.I32(1).Floats({0.5f, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0}).I32(2).I32(2).I32(4).Str("Hips");
    b.I32(0); // compressed
    b.I32(0); // Euler
    b.I32(1); // position
    b.I32(2).Floats({0, 1, 2, 3, 0, 0, 0, 0, 0, 0}).Floats({1, 4, 5, 6, 0, 0, 0, 0, 0, 0}).I32(1).I32(0).I32(4).Str("Hips/Spine");
    b.I32(0); // scale
    b.I32(1); // float curves
    b.I32(1).Floats({0.25f, 7, 0.5f, -0.5f}).I32(2).I32(2).I32(4).Str("m_Speed").Str("").I32(95).Ref(0, 0);
    b.I32(1); // object-reference curves
    b.I32(1).F32(0).Ref(42, 0).Str("m_Sprite").Str("Body").I32(212).Ref(0, 0);
    b.F32(30).I32(2).Floats({1, 2, 3, 4, 5, 6});
    b.U32(4096);
    DefaultMuscleClip(b);
    b.I32(1).U32(0xDEADBEEF).U32(2).Ref(0, 0).U16(95).U8(1).U8(0);
    b.I32(1).Ref(42, 0);
    b.I32(1).F32(0.75f).Str("Footstep").Str("left").Ref(0, 0).F32(1.5f).I32(3).I32(1);
    return b.bytes;
}

TEST_F(AnimationClipTest, ReadsTheHandLaidCurvesFixtureInBothByteOrders)
{
    for (bool big : {false, true})
    {
        SCOPED_TRACE(big ? "big-endian" : "little-endian");
        const std::vector<uint8_t> bytes = CurvesFixture(big);
        AnimationClip* clip = MakeClip();
        bool failed = false;
        EXPECT_EQ(ReadClip(*clip, bytes, big, 0, &failed), bytes.size());
        EXPECT_FALSE(failed);
        EXPECT_STREQ(clip->GetName(), "Run");
        EXPECT_TRUE(clip->m_Legacy);
        EXPECT_EQ(clip->m_SampleRate, 30.0f);
        EXPECT_EQ(clip->m_WrapMode, 2);
        EXPECT_EQ(clip->m_Bounds.m_Extent.z, 6.0f);
        ASSERT_EQ(clip->m_RotationCurves.size(), 1u);
        EXPECT_EQ(clip->m_RotationCurves[0].path, "Hips");
        EXPECT_EQ(clip->m_RotationCurves[0].curve.Keys()[0].value.w, 1.0f);
        ASSERT_EQ(clip->m_PositionCurves.size(), 1u);
        ASSERT_EQ(clip->m_PositionCurves[0].curve.Keys().size(), 2u);
        EXPECT_EQ(clip->m_PositionCurves[0].curve.Keys()[1].value.z, 6.0f);
        EXPECT_EQ(clip->m_PositionCurves[0].curve.m_PreInfinity, 1);
        ASSERT_EQ(clip->m_FloatCurves.size(), 1u);
        EXPECT_EQ(clip->m_FloatCurves[0].attribute, "m_Speed");
        EXPECT_EQ(clip->m_FloatCurves[0].classID, 95);
        EXPECT_EQ(clip->m_FloatCurves[0].curve.Keys()[0].outSlope, -0.5f);
        ASSERT_EQ(clip->m_PPtrCurves.size(), 1u);
        EXPECT_EQ(clip->m_PPtrCurves[0].curve[0].value.m_InstanceID, 42);
        EXPECT_EQ(clip->m_PPtrCurves[0].classID, 212);
        EXPECT_EQ(clip->GetMuscleClipSize(), 4096u);
        ASSERT_NE(clip->GetMuscleClipConstant(), nullptr);
        EXPECT_EQ(clip->GetMuscleClipDuration(), 1.0f);
        ASSERT_EQ(clip->m_ClipBindingConstant.genericBindings.size(), 1u);
        const GenericBinding& g = clip->m_ClipBindingConstant.genericBindings[0];
        EXPECT_EQ(g.path, 0xDEADBEEFu);
        EXPECT_EQ(g.classID, 95);
        EXPECT_EQ(g.customType, 1);
        EXPECT_EQ(clip->m_ClipBindingConstant.pptrCurveMapping[0].m_InstanceID, 42);
        ASSERT_EQ(clip->m_Events.size(), 1u);
        EXPECT_EQ(clip->m_Events[0].functionName, "Footstep");
        EXPECT_EQ(clip->m_Events[0].data, "left");
        EXPECT_EQ(clip->m_Events[0].intParameter, 3);
        EXPECT_EQ(clip->m_Events[0].messageOptions, 1);
        EXPECT_TRUE(clip->HasHumanoidCurves()) << "a class-95 binding with a muscle clip";
        // Writing it again gives the fixture back.
        EXPECT_EQ(WriteClip(*clip, big), bytes);
    }
}

TEST_F(AnimationClipTest, ReadingRebuildsTheCurveVectors)
{
    AnimationClip* source = MakeClip();
    source->m_FloatCurves.resize(2);
    source->m_FloatCurves[1].attribute = "b";
    source->m_FloatCurves[1].curve.Keys().push_back(FloatKey(0, 3));
    const std::vector<uint8_t> bytes = WriteClip(*source);

    AnimationClip* target = MakeClip();
    target->m_FloatCurves.resize(5);
    target->m_FloatCurves[0].attribute = "stale";
    target->m_FloatCurves[0].curve.GetCache().time = 1.0f;
    EXPECT_EQ(ReadClip(*target, bytes), bytes.size());
    ASSERT_EQ(target->m_FloatCurves.size(), 2u);
    EXPECT_EQ(target->m_FloatCurves[0].attribute, "");
    EXPECT_TRUE(std::isinf(target->m_FloatCurves[0].curve.GetCache().time)) << "caches reset by the read";
    EXPECT_EQ(target->m_FloatCurves[1].curve.Keys()[0].value, 3.0f);
}

TEST_F(AnimationClipTest, ArraysReadWithoutStorageTakeTheReadersLabel)
{
    AnimationClip* source = MakeClip();
    source->m_FloatCurves.resize(2);
    for (FloatCurve& c : source->m_FloatCurves)
        c.curve.Keys().push_back(FloatKey(0, 1));
    const std::vector<uint8_t> bytes = WriteClip(*source);

    AnimationClip* target = MakeClip();
    target->m_FloatCurves.resize(2);
    target->m_FloatCurves[1].curve.Keys().push_back(FloatKey(0, 9));
    ASSERT_EQ(target->m_FloatCurves[0].curve.Keys().get_memory_label(), kMemDynamicArray);
    EXPECT_EQ(ReadClip(*target, bytes), bytes.size()); // the reader's label is kMemAnimation
    EXPECT_EQ(target->m_FloatCurves[0].curve.Keys().get_memory_label(), kMemAnimation);
    EXPECT_EQ(target->m_FloatCurves[1].curve.Keys().get_memory_label(), kMemDynamicArray) << "storage keeps its label";
    EXPECT_EQ(target->m_FloatCurves[1].curve.Keys()[0].value, 1.0f);

    source->m_ClipBindingConstant.genericBindings.push_back(GenericBinding());
    const std::vector<uint8_t> withBinding = WriteClip(*source);
    AnimationClip* fresh = MakeClip();
    ASSERT_EQ(fresh->m_ClipBindingConstant.genericBindings.get_memory_label(), kMemDynamicArray);
    EXPECT_EQ(ReadClip(*fresh, withBinding), withBinding.size());
    ASSERT_EQ(fresh->m_ClipBindingConstant.genericBindings.size(), 1u);
    EXPECT_EQ(fresh->m_ClipBindingConstant.genericBindings.get_memory_label(), kMemAnimation);
}

TEST_F(AnimationClipTest, TruncatedOrInflatedStreamsFailCleanly)
{
    const std::vector<uint8_t> good = CurvesFixture(false);
    for (size_t cut : {size_t(3), size_t(40), good.size() / 2, good.size() - 3})
    {
        SCOPED_TRACE(cut);
        AnimationClip* clip = MakeClip();
        bool failed = false;
        ReadClip(*clip, std::vector<uint8_t>(good.begin(), good.begin() + long(cut)), false, 0, &failed);
        EXPECT_TRUE(failed);
    }
    std::vector<uint8_t> inflated = good;
    const int32_t huge = 0x7FFFFFF0;
    std::memcpy(inflated.data() + 12, &huge, 4); // the rotation curve count
    AnimationClip* clip = MakeClip();
    bool failed = false;
    ReadClip(*clip, inflated, false, 0, &failed);
    EXPECT_TRUE(failed);
    EXPECT_TRUE(clip->m_RotationCurves.empty());

    // A key count beyond the bytes left, in either byte order: no keys, nothing read past the end.
    AnimationClip* source = MakeClip();
    source->m_FloatCurves.resize(1);
    source->m_FloatCurves[0].curve.Keys().push_back(FloatKey(123.25f, 1));
    source->m_FloatCurves[0].curve.Keys().push_back(FloatKey(124.25f, 2));
    for (bool big : {false, true})
    {
        SCOPED_TRACE(big ? "big-endian" : "little-endian");
        std::vector<uint8_t> keys = WriteClip(*source, big);
        float firstTime = big ? animtest::SwapBytes(123.25f) : 123.25f;
        auto at = std::search(keys.begin(), keys.end(), reinterpret_cast<uint8_t*>(&firstTime), reinterpret_cast<uint8_t*>(&firstTime) + 4);
        ASSERT_NE(at, keys.end());
        const int32_t tooMany = big ? animtest::SwapBytes(int32_t(1) << 24) : int32_t(1) << 24;
        std::memcpy(&*(at - 4), &tooMany, 4);
        AnimationClip* target = MakeClip();
        failed = false;
        ReadClip(*target, keys, big, 0, &failed);
        EXPECT_TRUE(failed);
        ASSERT_EQ(target->m_FloatCurves.size(), 1u);
        EXPECT_TRUE(target->m_FloatCurves[0].curve.Keys().empty());
    }
}

// An absurd stored muscle clip size must not become an allocation.
TEST_F(AnimationClipTest, MuscleClipSizeIsNotTrustedForTheReservation)
{
    std::vector<uint8_t> bytes = CurvesFixture(false);
    AnimationClip* probe = MakeClip();
    ReadClip(*probe, bytes);
    // Find the size field: it holds 4096 right before the constant.
    size_t at = 0;
    for (size_t i = 0; i + 4 <= bytes.size(); i += 4)
        if (bytes[i] == 0x00 && bytes[i + 1] == 0x10 && bytes[i + 2] == 0 && bytes[i + 3] == 0)
        {
            at = i;
            break;
        }
    ASSERT_NE(at, 0u);
    const uint32_t huge = 0xFFFFFF00u;
    std::memcpy(bytes.data() + at, &huge, 4);
    AnimationClip* clip = MakeClip();
    bool failed = false;
    EXPECT_EQ(ReadClip(*clip, bytes, false, 0, &failed), bytes.size());
    EXPECT_FALSE(failed);
    EXPECT_EQ(clip->GetMuscleClipSize(), huge);
    EXPECT_NE(clip->GetMuscleClipConstant(), nullptr);
    EXPECT_LT(clip->GetClipAllocator().BlockCount(), 4u);
    ASSERT_FALSE(RecordedLog().empty());
    EXPECT_NE(RecordedLog().back().find("m_MuscleClipSize"), std::string::npos);
}

TEST_F(AnimationClipTest, MuscleClipWithIndicesPastItsCurvesIsNotUsed)
{
    struct Case
    {
        int32_t index;
        bool kept;
    } cases[] = {{-1, true}, {2, true}, {3, false}, {INT32_MAX, false}, {-2, false}};
    for (const Case& c : cases)
    {
        AnimationClip* source = MakeClip();
        korvath::ClipMuscleConstant& muscle = source->EnsureMuscleClip(0);
        source->SetMuscleClipSize(1);
        korvath::Clip* data = source->GetClipAllocator().Construct<korvath::Clip>();
        data->m_StreamedClip.curveCount = 3;
        muscle.m_Clip.Set(data);
        muscle.m_IndexArray[korvath::kRootSlot] = c.index;
        const std::vector<uint8_t> bytes = WriteClip(*source);

        AnimationClip* read = MakeClip();
        RecordedLog().clear();
        EXPECT_EQ(ReadClip(*read, bytes), bytes.size()) << c.index;
        EXPECT_EQ(read->GetMuscleClipConstant() != nullptr, c.kept) << c.index;
        EXPECT_EQ(RecordedLog().empty(), c.kept) << c.index;
    }
}

// [SECTION] Rotation-curve forms

TEST_F(AnimationClipTest, CompressedClipRoundTripsThroughTheCompressedForm)
{
    AnimationClip* clip = MakeClip("Turn");
    clip->m_Compressed = true;
    clip->m_RotationCurves.resize(2);
    for (int c = 0; c < 2; ++c)
    {
        clip->m_RotationCurves[c].path = c ? "B" : "A";
        KeyframeTpl<Quaternionf> k;
        k.time = c ? -0.25f : -0.5f;
        k.value = Quaternionf(0, 0, 0, 1);
        clip->m_RotationCurves[c].curve.Keys().push_back(k);
        k.time = 0.5f;
        clip->m_RotationCurves[c].curve.Keys().push_back(k);
    }
    const std::vector<uint8_t> bytes = WriteClip(*clip);
    size_t warnings = 0;
    for (const std::string& m : RecordedLog())
        warnings += m.find("Animation Clip Turn contains negative time keys") != std::string::npos;
    EXPECT_EQ(warnings, 1u) << "one warning per write";
    // Keys just below zero, above the threshold, are not reported.
    for (auto& curve : clip->m_RotationCurves)
        curve.curve.Keys()[0].time = -0.000001f;
    const size_t logged = RecordedLog().size();
    WriteClip(*clip);
    for (size_t i = logged; i < RecordedLog().size(); ++i)
        EXPECT_EQ(RecordedLog()[i].find("negative time keys"), std::string::npos);
    for (int c = 0; c < 2; ++c)
        clip->m_RotationCurves[c].curve.Keys()[0].time = c ? -0.25f : -0.5f;

    AnimationClip* read = MakeClip();
    EXPECT_EQ(ReadClip(*read, bytes), bytes.size());
    ASSERT_EQ(read->m_RotationCurves.size(), 2u);
    EXPECT_EQ(read->m_RotationCurves[1].path, "B");
    EXPECT_FLOAT_EQ(read->m_RotationCurves[1].curve.Keys()[1].time, 0.75f) << "shifted so the first key is at 0";

    // With the skip option the compressed array is neither written nor read.
    const std::vector<uint8_t> skipped = WriteClip(*clip, false, kTransferSkipCompressedRotationCurves);
    EXPECT_LT(skipped.size(), bytes.size());
    AnimationClip* bare = MakeClip();
    bare->m_Compressed = true;
    EXPECT_EQ(ReadClip(*bare, skipped, false, kTransferSkipCompressedRotationCurves), skipped.size());
    EXPECT_TRUE(bare->m_RotationCurves.empty());
}

TEST_F(AnimationClipTest, UncompressedClipRoundTripsInBothByteOrders)
{
    AnimationClip* clip = MakeClip();
    clip->m_PositionCurves.resize(1);
    KeyframeTpl<Vector3f> k;
    k.time = 0.5f;
    k.value = Vector3f(1, 2, 3);
    clip->m_PositionCurves[0].curve.Keys().push_back(k);
    clip->m_Events.push_back(Event(0.5f, "Hit", 9));
    clip->m_Bounds.m_Center = Vector3f(4, 5, 6);
    const std::vector<uint8_t> little = WriteClip(*clip);
    const std::vector<uint8_t> big = WriteClip(*clip, true);
    for (bool swapped : {false, true})
    {
        AnimationClip* read = MakeClip();
        const std::vector<uint8_t>& bytes = swapped ? big : little;
        EXPECT_EQ(ReadClip(*read, bytes, swapped), bytes.size());
        EXPECT_EQ(read->m_PositionCurves[0].curve.Keys()[0].value.y, 2.0f);
        EXPECT_EQ(read->m_Bounds.m_Center.z, 6.0f);
        EXPECT_EQ(read->m_Events[0].intParameter, 9);
        EXPECT_TRUE(read->m_UseHighQualityCurve);
    }
}

// Keys read back from a serialized file on disk through its block cache, as the player loads
// content: key blocks shorter than a cache block and blocks longer than one, each starting part-way
// into a block, in both byte orders, with and without the background read thread.
TEST_F(AnimationClipTest, CurveKeysReadBackFromAFileOnDisk)
{
    AnimationClip* lead = MakeClip("lead"); // puts the second clip part-way into a cache block
    lead->m_FloatCurves.resize(1);
    for (int i = 0; i < 37; ++i)
        lead->m_FloatCurves[0].curve.Keys().push_back(FloatKey(float(i), float(-i)));

    AnimationClip* clip = MakeClip("keys");
    auto f = [](int curve, int key, int part) { return float(curve * 100000 + key * 8 + part) * 0.125f; };
    const size_t floatCounts[] = {3, 1300}; // 48 and 20800 bytes
    const size_t vectorCounts[] = {2, 700};  // 80 and 28000 bytes
    const size_t rotationCount = 400;        // 20800 bytes
    clip->m_FloatCurves.resize(2);
    clip->m_PositionCurves.resize(2);
    clip->m_RotationCurves.resize(1);
    for (int c = 0; c < 2; ++c)
    {
        clip->m_FloatCurves[size_t(c)].attribute = c == 0 ? "m_Speed" : "m_Count";
        for (size_t k = 0; k < floatCounts[c]; ++k)
            clip->m_FloatCurves[size_t(c)].curve.Keys().push_back(FloatKey(f(c, int(k), 0), f(c, int(k), 1), f(c, int(k), 2), f(c, int(k), 3)));
        clip->m_PositionCurves[size_t(c)].path = c == 0 ? "Body" : "Body/Head";
        for (size_t k = 0; k < vectorCounts[c]; ++k)
        {
            KeyframeTpl<Vector3f> key;
            key.time = f(10 + c, int(k), 0);
            key.value = Vector3f(f(10 + c, int(k), 1), f(10 + c, int(k), 2), f(10 + c, int(k), 3));
            key.inSlope = Vector3f(f(10 + c, int(k), 4), f(10 + c, int(k), 5), f(10 + c, int(k), 6));
            key.outSlope = Vector3f(f(10 + c, int(k), 7), -1.0f, float(k));
            clip->m_PositionCurves[size_t(c)].curve.Keys().push_back(key);
        }
    }
    for (size_t k = 0; k < rotationCount; ++k)
    {
        KeyframeTpl<Quaternionf> key;
        key.time = f(20, int(k), 0);
        key.value = Quaternionf(f(20, int(k), 1), f(20, int(k), 2), f(20, int(k), 3), f(20, int(k), 4));
        key.inSlope = Quaternionf(f(20, int(k), 5), f(20, int(k), 6), f(20, int(k), 7), 0.5f);
        key.outSlope = Quaternionf(-0.5f, float(k), 2.0f, f(21, int(k), 0));
        clip->m_RotationCurves[0].curve.Keys().push_back(key);
    }
    clip->m_SampleRate = 24.0f;
    clip->m_Events.push_back(Event(1.5f, "Arrive", 11));

    auto sameKeys = [](const auto& a, const auto& b) {
        if (a.size() != b.size())
            return false;
        for (size_t i = 0; i < a.size(); ++i)
            if (!(a[i].time == b[i].time) || !(a[i].value == b[i].value) ||
                !(a[i].inSlope == b[i].inSlope) || !(a[i].outSlope == b[i].outSlope))
                return false;
        return true;
    };
    for (bool big : {false, true})
        for (bool readThread : {false, true})
        {
            SCOPED_TRACE(std::string(big ? "big-endian" : "little-endian") + (readThread ? ", read thread" : ""));
            SerializedFileWriter::Settings settings;
            settings.bigEndian = big;
            SerializedFileWriter writer(settings);
            writer.AddObject(1, AnimationClip::kClassID, *lead);
            writer.AddObject(2, AnimationClip::kClassID, *clip);
            char path[] = "/tmp/zavel_clip_keys_XXXXXX";
            int fd = mkstemp(path);
            ASSERT_GE(fd, 0);
            close(fd);
            ASSERT_TRUE(writer.WriteFile(path));
            if (readThread)
                CreateAsyncReadManager();
            SerializedFile* file = new SerializedFile();
            ASSERT_EQ(0, file->OpenForRead(path, nullptr, kSerializedFileBlockSize, 0, 0));
            AnimationClip* first = MakeClip();
            AnimationClip* read = MakeClip();
            read->m_FloatCurves.resize(4); // surplus curves go, stale keys are overwritten
            read->m_FloatCurves[1].curve.Keys().resize_initialized(5000, FloatKey(9, 9));
            ObjectReadTarget firstTarget(*first), target(*read);
            file->ReadObject(1, 0, true, nullptr, nullptr, firstTarget);
            file->ReadObject(2, 0, true, nullptr, nullptr, target);
            file->Release();
            if (readThread)
                ReleaseAsyncReadManager();
            unlink(path);

            EXPECT_TRUE(sameKeys(first->m_FloatCurves[0].curve.Keys(), lead->m_FloatCurves[0].curve.Keys()));
            ASSERT_EQ(read->m_FloatCurves.size(), 2u);
            ASSERT_EQ(read->m_PositionCurves.size(), 2u);
            ASSERT_EQ(read->m_RotationCurves.size(), 1u);
            for (size_t c = 0; c < 2; ++c)
            {
                EXPECT_TRUE(sameKeys(read->m_FloatCurves[c].curve.Keys(), clip->m_FloatCurves[c].curve.Keys())) << "float curve " << c;
                EXPECT_EQ(read->m_FloatCurves[c].attribute, clip->m_FloatCurves[c].attribute);
                EXPECT_TRUE(sameKeys(read->m_PositionCurves[c].curve.Keys(), clip->m_PositionCurves[c].curve.Keys())) << "position curve " << c;
                EXPECT_EQ(read->m_PositionCurves[c].path, clip->m_PositionCurves[c].path);
            }
            EXPECT_TRUE(sameKeys(read->m_RotationCurves[0].curve.Keys(), clip->m_RotationCurves[0].curve.Keys()));
            // What follows the keys is still in step.
            EXPECT_EQ(read->m_SampleRate, 24.0f);
            ASSERT_EQ(read->m_Events.size(), 1u);
            EXPECT_EQ(read->m_Events[0].functionName, "Arrive");
            EXPECT_EQ(read->m_Events[0].intParameter, 11);
        }
}

// [SECTION] Converting read

struct FloatCurveV4
{
    static const char* GetTypeString() { return "FloatCurve"; }
    AnimationCurveTpl<float> curve;
    std::string attribute;
    int32_t classID = 95;
    template<class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(curve, "curve");
        transfer.Transfer(attribute, "attribute");
        transfer.Transfer(classID, "classID");
    }
};

struct OldClip
{
    static const char* GetTypeString() { return "AnimationClip"; }
    int version = 4;
    std::string name = "old";
    bool compressed = false;
    std::vector<FloatCurveV4> floatCurves;
    bool hasAnimationType = false;
    int32_t animationType = 1;
    bool hasMuscleClip = false;
    uint32_t muscleClipSize = 64;
    korvath::ClipMuscleConstant muscle;
    template<class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.SetVersion(version);
        transfer.Transfer(name, "m_Name");
        transfer.Transfer(compressed, "m_UseCompression");
        transfer.Align();
        transfer.Transfer(floatCurves, "m_FloatCurves");
        if (hasAnimationType)
            transfer.Transfer(animationType, "m_AnimationType");
        if (hasMuscleClip)
        {
            transfer.Transfer(muscleClipSize, "m_MuscleClipSize");
            transfer.Transfer(muscle, "m_MuscleClip");
        }
    }
};

TEST_F(AnimationClipTest, OldRootCurveNamesAreRenamedUpToLayout4)
{
    struct Case { int version; int classID; const char* stored; const char* expected; };
    const Case cases[] = {{4, 95, "MotionQ.w", "RootQ.w"}, {4, 95, "MotionT.x", "RootT.x"}, {5, 95, "MotionQ.w", "MotionQ.w"},
                          {4, 114, "MotionT.x", "MotionT.x"}, {4, 95, "Speed", "Speed"}};
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.stored);
        OldClip stored;
        stored.version = k.version;
        stored.floatCurves.resize(1);
        stored.floatCurves[0].attribute = k.stored;
        stored.floatCurves[0].classID = k.classID;
        AnimationClip* clip = MakeClip();
        ReadClipThroughTree(*clip, stored);
        EXPECT_STREQ(clip->GetName(), "old");
        ASSERT_EQ(clip->m_FloatCurves.size(), 1u);
        EXPECT_EQ(clip->m_FloatCurves[0].attribute, k.expected);
        EXPECT_EQ(clip->m_FloatCurves[0].curve.m_RotationOrder, 4) << "absent fields keep their defaults";
    }

    // A humanoid curve stops the rename.
    OldClip humanoid;
    humanoid.floatCurves.resize(2);
    humanoid.floatCurves[0].attribute = "MotionQ.w";
    humanoid.floatCurves[1].attribute = korvath::GetClipMuscleName(60);
    AnimationClip* clip = MakeClip();
    ReadClipThroughTree(*clip, humanoid);
    EXPECT_EQ(clip->m_FloatCurves[0].attribute, "MotionQ.w");
}

TEST_F(AnimationClipTest, AnimationTypeDecidesLegacyUpToLayout5)
{
    struct Case { int version; bool hasType; int type; bool legacy; };
    for (const Case& k : {Case{5, false, 0, true}, Case{5, true, 2, false}, Case{5, true, 1, true}, Case{6, true, 1, false}})
    {
        OldClip stored;
        stored.version = k.version;
        stored.hasAnimationType = k.hasType;
        stored.animationType = k.type;
        AnimationClip* clip = MakeClip();
        ReadClipThroughTree(*clip, stored);
        EXPECT_EQ(clip->m_Legacy, k.legacy) << k.version << " " << k.type;
    }
}

TEST_F(AnimationClipTest, CompressedClipWithoutCompressedCurvesHasNoRotationCurves)
{
    OldClip stored;
    stored.version = 6;
    stored.compressed = true; // through the old name of the flag
    AnimationClip* clip = MakeClip();
    ReadClipThroughTree(*clip, stored);
    EXPECT_TRUE(clip->m_Compressed);
    EXPECT_TRUE(clip->m_RotationCurves.empty());
}

TEST_F(AnimationClipTest, ConvertingReadDerivesBindingsFromTheValueArray)
{
    korvath::memory::ChainedAllocator alloc(8192);
    OldClip stored;
    stored.version = 6;
    stored.hasMuscleClip = true;
    korvath::Clip* data = alloc.Construct<korvath::Clip>();
    korvath::ValueArrayConstant* values = korvath::CreateValueArrayConstant(korvath::kFloatType, 9, alloc);
    const uint32_t ids[9][2] = {{11, korvath::ComputeNameId("PositionX")}, {11, 0}, {11, 0},
                                {12, korvath::ComputeNameId("QuaternionX")}, {12, 0}, {12, 0}, {12, 0},
                                {13, korvath::ComputeNameId("ScaleX")}, {77, 5}};
    for (int i = 0; i < 9; ++i)
    {
        values->m_ValueArray[i].m_ID = ids[i][0];
        values->m_ValueArray[i].m_TypeID = ids[i][1];
    }
    values->m_Count = 8; // the scale entry is the last one counted: its three slots run past the end
    values->m_ValueArray[7].m_TypeID = korvath::ComputeNameId("ScaleX");
    data->m_Binding.Set(values);
    stored.muscle.m_Clip.Set(data);
    AnimationClip* clip = MakeClip();
    ReadClipThroughTree(*clip, stored);
    ASSERT_NE(clip->GetMuscleClipConstant(), nullptr);
    const auto& b = clip->m_ClipBindingConstant.genericBindings;
    ASSERT_EQ(b.size(), 3u);
    EXPECT_EQ(b[0].path, 11u);
    EXPECT_EQ(b[0].attribute, 1u);
    EXPECT_EQ(b[0].classID, 4);
    EXPECT_EQ(b[1].attribute, 2u);
    EXPECT_EQ(b[2].path, 13u);
    EXPECT_EQ(b[2].attribute, 3u);
}

// [SECTION] Remapping, users and life cycle

namespace
{
struct RecordingFunctor : GenerateIDFunctor
{
    std::vector<std::pair<int32_t, uint32_t>> seen;
    int32_t GenerateInstanceID(int32_t id, uint32_t flags) override
    {
        seen.emplace_back(id, flags);
        return id + 1000;
    }
};
}

TEST_F(AnimationClipTest, RemapVisitsReferencesInOrder)
{
    AnimationClip* clip = MakeClip();
    clip->m_FloatCurves.resize(1);
    clip->m_FloatCurves[0].script.m_InstanceID = 1;
    clip->m_PPtrCurves.resize(1);
    PPtrKeyframe k;
    k.value.m_InstanceID = 2;
    clip->m_PPtrCurves[0].curve.push_back(k);
    clip->m_PPtrCurves[0].script.m_InstanceID = 3;
    GenericBinding g;
    g.script.m_InstanceID = 4;
    clip->m_ClipBindingConstant.genericBindings.push_back(g);
    ObjectReference mapped;
    mapped.m_InstanceID = 5;
    clip->m_ClipBindingConstant.pptrCurveMapping.push_back(mapped);
    clip->m_Events.push_back(Event(0, "f"));
    clip->m_Events[0].objectReferenceParameter.m_InstanceID = 6;

    RecordingFunctor functor;
    PPtrRemapTransfer remap(0, &functor, true);
    clip->TransferRemapPPtrs(remap);
    const std::vector<std::pair<int32_t, uint32_t>> expected = {{1, 1}, {2, 1}, {3, 1}, {4, 0}, {5, 0}, {6, 1}};
    EXPECT_EQ(functor.seen, expected);
    EXPECT_EQ(clip->m_Events[0].objectReferenceParameter.m_InstanceID, 1006);
    EXPECT_EQ(clip->m_ClipBindingConstant.pptrCurveMapping[0].m_InstanceID, 1005);
}

TEST_F(AnimationClipTest, UsersHearModificationAndDeletion)
{
    AnimationClip* clip = MakeClip("a");
    auto* user = static_cast<MotionUserStandIn*>(MakeObject(MotionUserStandIn::kClassID));
    clip->AddMotionUser(user->m_Users);
    clip->SetName("a");
    EXPECT_TRUE(user->m_Messages.empty()) << "the same name again is no change";
    clip->SetName("b");
    clip->PostLoadActivate(0);
    clip->CleanupBeforeDelete();
    const std::vector<std::string> expected = {"OnDidModifyMotion", "OnDidModifyMotion", "OnDidDeleteMotion"};
    EXPECT_EQ(user->m_Messages, expected);
    EXPECT_EQ(user->m_Users.GetLinkCount(), 0u) << "the user's back-link is gone";
}

TEST_F(AnimationClipTest, MotionQueries)
{
    AnimationClip* clip = MakeClip();
    EXPECT_EQ(clip->GetEffectiveSpeed(), 0.0f);
    EXPECT_FALSE(clip->GetLoopTimeFlag());
    korvath::ClipMuscleConstant& c = clip->EnsureMuscleClip(0);
    c.m_AverageSpeed = korvath::float4(3, 4, 0, 0);
    c.m_AverageAngularSpeed = 2;
    c.m_StartTime = 0.5f;
    c.m_StopTime = 2.0f;
    EXPECT_FLOAT_EQ(clip->GetEffectiveSpeed(), 10.0f);
    EXPECT_FLOAT_EQ(clip->GetMuscleClipDuration(), 1.5f);
    const dynamic_array<int32_t> clips = clip->CollectClips();
    ASSERT_EQ(clips.size(), 1u);
    EXPECT_EQ(clips[0], clip->GetInstanceID());

    clip->m_FloatCurves.resize(2);
    clip->m_FloatCurves[0].classID = clip->m_FloatCurves[1].classID = 95;
    clip->m_FloatCurves[0].attribute = "RootT.y";
    clip->m_FloatCurves[1].attribute = "MotionQ.w";
    EXPECT_FALSE(clip->HasHumanoidCurves()) << "root and motion curves only";
}

// [SECTION] Events

TEST_F(AnimationClipTest, EventSelectionBetweenTwoTimes)
{
    struct Case { const char* name; std::vector<float> events; bool reverse; float from, to; std::vector<float> fired; };
    const Case cases[] = {
        {"equal times", {0.2f, 0.5f}, false, 0.5f, 0.5f, {}},
        {"forward", {0.2f, 0.5f, 0.6f}, false, 0.2f, 0.5f, {0.5f}},
        {"forward wrapped", {0.1f, 0.5f, 0.95f}, false, 0.9f, 0.1f, {0.95f}},
        {"backward", {0.2f, 0.5f}, true, 0.5f, 0.2f, {0.2f}},
        {"backward wrapped", {0.05f, 0.5f, 0.95f}, true, 0.1f, 0.9f, {0.05f, 0.95f}},
    };
    GameObject* go = MakeGameObject("Hero");
    AddBehaviour(go);
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.name);
        AnimationClip* clip = MakeClip();
        for (float t : k.events)
            clip->m_Events.push_back(Event(t, "E"));
        RecordedEventCalls().clear();
        clip->FireEventsBetween(go->GetComponentAtIndex(0), AnimatorStateInfo(), AnimatorClipInfo(), k.reverse, k.from, k.to);
        std::vector<std::string> expected;
        for (float t : k.fired)
        {
            char text[64];
            snprintf(text, sizeof(text), "E@%g:Hero:0:senders", double(t));
            expected.push_back(text);
        }
        EXPECT_EQ(RecordedEventCalls(), expected);
    }
}

// The times a clip node hands to event firing on the frames its state is entered or left are
// clip seconds: the start and end nudges look at the mapped times, and a state left during a
// transition fires up to where the transition ends on the clip's own time line.
TEST_F(AnimationClipTest, EventClipTimesOnTheFramesAStateIsEnteredOrLeft)
{
    struct Case
    {
        const char* name;
        uint32_t message; // 1 entered this frame, 2 left this frame
        bool loop;
        float start, stop;
        float previous, time;              // the node's times, seconds
        float transitionStart, transition; // the state memory's (normalized start, duration in cycles)
        float wantPrevious, wantTime;
    };
    const float kJustBeforeZero = -0.000001f, kJustPastOne = 1.0000009537f;
    const Case cases[] = {
        {"entered at clip second 0", 1, false, 0, 2, 0, 0, 0, 0, kJustBeforeZero, 0},
        {"entered at clip second 1 (half way)", 1, false, 0, 2, 0.5f, 1, 0, 0, kJustPastOne, 1},
        {"entered at the clip's end, not second 1", 1, false, 0, 2, 2, 2, 0, 0, 2, 2},
        {"left during a transition", 2, true, 0.5f, 2.5f, 0.2f, 0.4f, 0.25f, 0.5f, 0.7f, 2.0f},
        {"left, the transition running past the stop", 2, true, 0.5f, 2.5f, 0.2f, 0.4f, 0.75f, 0.5f, 0.7f, 0.9f},
    };
    korvath::memory::KorvathAllocator alloc(kMemAnimation);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        AnimationClip* clip = MakeClip();
        clip->m_Events.push_back(Event(0.5f, "E"));
        korvath::ClipMuscleConstant& muscle = clip->EnsureMuscleClip(0);
        clip->SetMuscleClipSize(1);
        muscle.m_StartTime = c.start;
        muscle.m_StopTime = c.stop;
        muscle.m_LoopTime = c.loop;
        korvath::StateMachineMemory state;
        state.m_TransitionStartTime = c.transitionStart;
        state.m_TransitionDuration = c.transition;
        AnimationClipPlayable* node = CreatePlayable<AnimationClipPlayable>(alloc);
        node->m_Clip = clip;
        node->m_MessageFlags = c.message;
        node->m_StateMemory = &state;
        node->m_PreviousTime = c.previous;
        node->m_Time = c.time;
        dynamic_array<ClipEventInfo> events(kMemTempAlloc);
        node->CollectEventClips(events, 0.0f); // entering or leaving collects even at weight 0
        ASSERT_EQ(events.size(), 1u);
        EXPECT_FLOAT_EQ(events[0].previousTime, c.wantPrevious);
        EXPECT_FLOAT_EQ(events[0].time, c.wantTime);
        node->DestroyGraph(alloc);
    }
}

// A looping one-second clip played in 0.3 s steps: events at 0, in the middle and at the end fire
// once per loop, in time order across the boundary.
TEST_F(AnimationClipTest, EventsFireInOrderAcrossTheLoopBoundary)
{
    GameObject* go = MakeGameObject("Hero");
    AddBehaviour(go);
    AnimationClip* clip = MakeClip();
    clip->m_Events.push_back(Event(0.0f, "Start", 1));
    clip->m_Events.push_back(Event(0.5f, "Middle", 2));
    clip->m_Events.push_back(Event(1.0f, "End", 3));
    float previous = 0.0f, time = 0.0f;
    for (int frame = 0; frame < 7; ++frame)
    {
        time = std::fmod(time + 0.3f, 1.0f);
        clip->FireEventsBetween(go->GetComponentAtIndex(0), AnimatorStateInfo(), AnimatorClipInfo(), false, previous, time);
        previous = time;
    }
    std::vector<std::string> names;
    for (const std::string& s : RecordedEventCalls())
        names.push_back(s.substr(0, s.find('@')));
    const std::vector<std::string> expected = {"Middle", "End", "Start", "Middle", "End", "Start"};
    EXPECT_EQ(names, expected);
}

TEST_F(AnimationClipTest, FireAnimationEventReachesEveryBehaviourOfAnActiveObject)
{
    GameObject* go = MakeGameObject("Hero");
    BehaviourStandIn* first = AddBehaviour(go);
    first->m_Enabled = false;
    AddBehaviour(go);
    AnimationEvent e = Event(0.25f, "Step", 4);
    EXPECT_TRUE(FireAnimationEvent(e, *first, nullptr, nullptr));
    const std::vector<std::string> expected = {"Step@0.25:Hero:4:none", "Step@0.25:Hero:4:none"};
    EXPECT_EQ(RecordedEventCalls(), expected) << "disabled behaviours are called too";
    EXPECT_EQ(e.stateSender, nullptr);

    go->SetSelfActiveInternal(false);
    RecordedEventCalls().clear();
    EXPECT_FALSE(FireAnimationEvent(e, *first, nullptr, nullptr));
    EXPECT_TRUE(RecordedEventCalls().empty());
}

// Until the scripting bridge installs its call, events report that they were not delivered.
TEST_F(AnimationClipTest, EventsWithoutABridgeReportClearly)
{
    SetAnimationEventCallFunction(nullptr);
    GameObject* go = MakeGameObject("Hero");
    AddBehaviour(go);
    AnimationEvent e = Event(0, "Jump");
    EXPECT_TRUE(FireAnimationEvent(e, go->GetComponentAtIndex(0), nullptr, nullptr));
    ASSERT_EQ(RecordedLog().size(), 1u);
    EXPECT_NE(RecordedLog()[0].find("AnimationEvent Jump was not sent"), std::string::npos);
    EXPECT_EQ(FormatAnimationEventParameterError("Jump", "Hero"),
              "Failed to call AnimationEvent Jump of class Hero.\nThe function must have either 0 or 1 parameters and the "
              "parameter can only be: string, float, int, enum, Object and AnimationEvent.");
}

// The binding records' layout as a type tree: names, types and leaf sizes of every node, with no
// meta flags of their own (the 24-byte binding packs its two one-byte flags without alignment).
TEST_F(AnimationClipTest, BindingConstantTypeTree)
{
    AnimationClipBindingConstant constant;
    TypeTree tree;
    BuildTypeTreeForStruct(constant, tree, 0);
    std::string text;
    for (size_t i = 0; i < tree.GetNodeCount(); ++i)
    {
        const TypeTreeCursor node(&tree, int32_t(i));
        const bool leaf = node.ChildCount() == 0;
        text += std::string(size_t(node.GetNode().m_Level), ' ') + node.GetTypeName() + " " + node.GetName() +
                (leaf ? " " + std::to_string(node.GetByteSize()) : "") + "\n";
        // The reference's own fields carry the reference transfer's flags.
        if (i == 0 || std::string(node.Parent().GetTypeName()) != "PPtr<Object>")
        {
            EXPECT_EQ(node.GetMetaFlags(), 0u) << node.GetName();
        }
    }
    EXPECT_EQ(text, "AnimationClipBindingConstant Base\n"
                    " vector genericBindings\n"
                    "  Array Array\n"
                    "   int size 4\n"
                    "   GenericBinding data\n"
                    "    unsigned int path 4\n"
                    "    unsigned int attribute 4\n"
                    "    PPtr<Object> script\n"
                    "     int m_FileID 4\n"
                    "     SInt64 m_PathID 8\n"
                    "    UInt16 classID 2\n"
                    "    UInt8 customType 1\n"
                    "    UInt8 isPPtrCurve 1\n"
                    " vector pptrCurveMapping\n"
                    "  Array Array\n"
                    "   int size 4\n"
                    "   PPtr<Object> data\n"
                    "    int m_FileID 4\n"
                    "    SInt64 m_PathID 8\n");
}

// A vector curve's layout: keys under "m_Curve", the three modes (all hidden in the editor), and a
// key's vector values marked and listed by component.
TEST_F(AnimationClipTest, VectorCurveTypeTree)
{
    AnimationCurveTpl<Vector3f> curve;
    TypeTree tree;
    BuildTypeTreeForStruct(curve, tree, 0);
    std::string text;
    for (size_t i = 0; i < tree.GetNodeCount(); ++i)
    {
        const TypeTreeCursor node(&tree, int32_t(i));
        char flags[16];
        std::snprintf(flags, sizeof flags, "%#x", node.GetMetaFlags());
        text += std::string(size_t(node.GetNode().m_Level), ' ') + node.GetTypeName() + " " + node.GetName() + " " +
                std::to_string(node.GetByteSize()) + " " + flags + "\n";
    }
    EXPECT_EQ(tree.GetNode(0).m_Version, 2);
    EXPECT_EQ(text, "AnimationCurve Base -1 0\n"
                    " vector m_Curve -1 0x1\n"
                    "  Array Array -1 0x1\n"
                    "   int size 4 0x1\n"
                    "   Keyframe data 40 0x1\n"
                    "    float time 4 0x1\n"
                    "    Vector3f value 12 0x200001\n"
                    "     float x 4 0x200001\n"
                    "     float y 4 0x200001\n"
                    "     float z 4 0x200001\n"
                    "    Vector3f inSlope 12 0x200001\n"
                    "     float x 4 0x200001\n"
                    "     float y 4 0x200001\n"
                    "     float z 4 0x200001\n"
                    "    Vector3f outSlope 12 0x200001\n"
                    "     float x 4 0x200001\n"
                    "     float y 4 0x200001\n"
                    "     float z 4 0x200001\n"
                    " int m_PreInfinity 4 0x1\n"
                    " int m_PostInfinity 4 0x1\n"
                    " int m_RotationOrder 4 0x1\n");
}

#include "Runtime/Serialization/ObjectReadTarget.h"

// The muscle pair in the clip's type tree: the size, then the constant described from a default
// one (the clip itself gets none), layout 2, its last flag aligning what follows.
TEST_F(AnimationClipTest, MuscleClipTypeTreeComesFromADefaultConstant)
{
    AnimationClip* clip = MakeClip();
    TypeTree tree;
    BuildTypeTreeForObject(*clip, tree, 0);
    EXPECT_EQ(clip->GetMuscleClipForEditing(), nullptr);
    TypeTreeCursor size;
    for (TypeTreeCursor k = tree.Root().FirstChild(); k.IsValid(); k = k.NextSibling())
        if (std::string(k.GetName()) == "m_MuscleClipSize")
            size = k;
    ASSERT_TRUE(size.IsValid());
    EXPECT_STREQ(size.GetTypeName(), "unsigned int");
    EXPECT_EQ(size.GetByteSize(), 4);
    const TypeTreeCursor muscle = size.NextSibling();
    ASSERT_TRUE(muscle.IsValid());
    EXPECT_STREQ(muscle.GetName(), "m_MuscleClip");
    EXPECT_STREQ(muscle.GetTypeName(), "ClipMuscleConstant");
    EXPECT_EQ(muscle.GetNode().m_Version, 2);
    TypeTreeCursor last = muscle.FirstChild();
    for (TypeTreeCursor k = last; k.IsValid(); k = k.NextSibling())
        last = k;
    EXPECT_STREQ(last.GetName(), "m_HeightFromFeet");
    EXPECT_EQ(last.GetMetaFlags() & 0x4000u, 0x4000u);
    EXPECT_STREQ(size.Parent().GetName(), "Base");
}
