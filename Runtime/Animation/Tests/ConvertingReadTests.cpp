// The converting reader: constants read through their stored type trees, including hand-written
// older layouts and renamed fields.
#include <gtest/gtest.h>

#include "Runtime/Animation/Korvath/Avatar.h"
#include "Runtime/Animation/Korvath/Controller.h"
#include "Runtime/Animation/Korvath/KorvathRead.h"
#include "Runtime/Animation/Korvath/KorvathRenames.h"
#include "Runtime/Animation/Tests/StreamTransfers.h"
#include "Runtime/Animation/Tests/TestControllers.h"
#include "Runtime/Animation/Tests/TestHumanoid.h"
#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Serialization/CacheReader.h"
#include "Runtime/Serialization/SafeReadTransfer.h"
#include "Runtime/Serialization/StreamWriteTransfer.h"
#include "Runtime/Serialization/TypeTree.h"
#include "Runtime/Serialization/TypeTreeTransfer.h"

using namespace korvath;

namespace
{
// Writes `stored` with its own type tree and reads it into a new T through that tree.
// A nonzero storedVersion replaces the version recorded for the root.
template<class T, class Stored> T* ReadThroughTree(Stored& stored, memory::Allocator& source, memory::Allocator& target,
                                                   bool bigEndian = false, int storedVersion = 0)
{
    // The tree describes Stored, not T. That difference is what makes the reader match fields by
    // name and run its conversions instead of copying straight through.
    TypeTree tree;
    BuildTypeTreeForStruct(stored, tree, 0);
    // Changes the recorded version alone; the bytes written below keep the layout of `stored`.
    // That lets a current type pose as an older version.
    if (storedVersion != 0)
        tree.GetNode(0).m_Version = storedVersion;
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    MemoryCacheWriter sink(bytes);
    // The writer's byte order has to agree with the swap flag given to the reader below, or each
    // multi-byte value would come back reversed.
    if (bigEndian)
    {
        SwappedStreamWriteTransfer w;
        w.SetUserData(&source);
        w.SetupWrite(0, &sink);
        w.Transfer(stored, "Base");
        // Must come before the size of `bytes` is used, so that everything written has reached the
        // buffer.
        w.CompleteWriting();
    }
    else
    {
        StreamWriteTransfer w;
        w.SetUserData(&source);
        w.SetupWrite(0, &sink);
        w.Transfer(stored, "Base");
        w.CompleteWriting();
    }
    MemoryCacherRead reader(bytes.data(), bytes.size(), 256);
    SafeReadTransfer r;
    // The reader takes its memory from this allocator, which lets a test count what a conversion
    // allocates and gives back.
    r.SetUserData(&target);
    r.SetupRead(tree.Root(), &reader, 0, bytes.size(), bigEndian ? kSwapEndianess : 0, kMemTempAlloc);
    // Constructed first, so that fields the stored tree does not have keep their defaults. The
    // result belongs to `target` and must not outlive it.
    T* result = target.template Construct<T>();
    r.Transfer(*result, "Base");
    return result;
}

// StateConstant as stored by older layouts: the clip ids of each motion set in leaf infos.
struct OldStateConstant
{
    // The type tree records this name, so the data looks as if the real StateConstant had written
    // it.
    static const char* GetTypeString() { return "StateConstant"; }
    // A member rather than a constant, so one struct can stand for versions 1, 2 and 3.
    int version = 2;
    uint32_t transitionCount = 0;
    OffsetPtr<OffsetPtr<TransitionConstant>> transitions;
    uint32_t motionSetCount = 0;
    OffsetPtr<int32_t> indices;
    uint32_t treeCount = 0;
    OffsetPtr<OffsetPtr<BlendTreeConstant>> trees;
    uint32_t m_ID = 77; // the old name of m_PathID
    float m_Speed = 2.0f;
    // Not zero, so that the reset done for version 1 can be told from a value that was simply
    // read.
    float m_CycleOffset = 0.7f;
    uint32_t leafInfoCount = 0;
    OffsetPtr<LeafInfoConstant> leafInfos;

    // The strings are the field names that end up in the tree and that the reader matches. The
    // order of the calls fixes the order of the bytes.
    template<class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.SetVersion(version);
        KORVATH_TRANSFER_BLOB_ARRAY(transfer, transitionCount, transitions, "m_TransitionConstantArray");
        KORVATH_TRANSFER_BLOB_ARRAY(transfer, motionSetCount, indices, "m_BlendTreeConstantIndexArray");
        KORVATH_TRANSFER_BLOB_ARRAY(transfer, treeCount, trees, "m_BlendTreeConstantArray");
        transfer.Transfer(m_ID, "m_ID");
        transfer.Transfer(m_Speed, "m_Speed");
        transfer.Transfer(m_CycleOffset, "m_CycleOffset");
        KORVATH_TRANSFER_BLOB_ARRAY(transfer, leafInfoCount, leafInfos, "m_LeafInfoArray");
    }
};

// One motion set with a two-leaf tree and two leaf infos. The first info lists both leaf ids from
// offset 10, so they convert to 10 and 11; the second lists an id that no leaf has, yet still
// counts as a motion set.
OldStateConstant* BuildOldState(memory::Allocator& a, int version)
{
    OldStateConstant* s = a.Construct<OldStateConstant>();
    s->version = version;
    build::Array(a, s->motionSetCount, s->indices, {int32_t(0)});
    OffsetPtr<BlendTreeConstant>* trees = build::Array(a, s->treeCount, s->trees, 1);
    trees[0].Set(build::Blend1dTree(a, 5, {0.0f, 1.0f}, 0));
    trees[0]->m_NodeArray[1]->m_ClipID = 0xAAAA;
    trees[0]->m_NodeArray[2]->m_ClipID = 0xBBBB;
    LeafInfoConstant* infos = build::Array(a, s->leafInfoCount, s->leafInfos, 2);
    build::Array(a, infos[0].m_Count, infos[0].m_IDArray, {0xAAAAu, 0xBBBBu});
    infos[0].m_IndexOffset = 10;
    build::Array(a, infos[1].m_Count, infos[1].m_IDArray, {0xCCCCu});
    infos[1].m_IndexOffset = 20;
    return s;
}

// A blend tree node of layout version 1: its thresholds inside the node.
struct OldBlendNode
{
    static const char* GetTypeString() { return "BlendTreeNodeConstant"; }
    uint32_t m_BlendType = 0;
    // A value unlike the default, to show that the field was really read.
    uint32_t m_BlendEventID = 5;
    uint32_t childCount = 0;
    OffsetPtr<uint32_t> children;
    uint32_t m_ClipID = kNoClip;
    uint32_t thresholdCount = 0;
    OffsetPtr<float> thresholds;
    template<class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.SetVersion(1);
        transfer.Transfer(m_BlendType, "m_BlendType");
        transfer.Transfer(m_BlendEventID, "m_BlendEventID");
        KORVATH_TRANSFER_BLOB_ARRAY(transfer, childCount, children, "m_ChildIndices");
        transfer.Transfer(m_ClipID, "m_ClipID");
        KORVATH_TRANSFER_BLOB_ARRAY(transfer, thresholdCount, thresholds, "m_ChildThresholdArray");
    }
};

// The same node that also stores data with thresholds of its own.
struct OldBlendNodeWithData : OldBlendNode
{
    // Stored after the fields of the base, so the reader meets thresholds both in the node and in
    // its data.
    OffsetPtr<Blend1dDataConstant> m_Blend1dData;
    template<class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        // The base call also sets the version, so both structs are stored as version 1.
        OldBlendNode::Transfer(transfer);
        transfer.Transfer(m_Blend1dData, "m_Blend1dData");
    }
};

// Renames are shared by all readers, so they are registered for the lifetime of a test and cleared
// even when a fatal check leaves it early.
struct RenameScope
{
    RenameScope()
    {
        RegisterControllerConstantRenames();
        RegisterStateConstantRenames();
        RegisterAvatarConstantRenames();
    }
    ~RenameScope() { ClearRenamedFields(); }
};
}

// Needs no registered renames, because the stored names are the current ones. It runs in both byte
// orders, since swapping has to reach nested arrays too.
TEST(ConvertingRead, CurrentLayoutsRoundTripThroughTheirTrees)
{
    memory::ChainedAllocator a(8192);
    ControllerConstant* c = animtest::BuildTwoStateController(a);
    for (bool big : {false, true})
    {
        memory::ChainedAllocator target(8192);
        ControllerConstant* r = ReadThroughTree<ControllerConstant>(*c, a, target, big);
        // Fatal, because the checks below follow several indices and pointers without testing
        // them.
        ASSERT_TRUE(ValidateControllerConstant(r));
        const StateConstant& run = *r->m_StateMachineArray[0]->m_StateConstantArray[1];
        EXPECT_EQ(run.m_NameID, ComputeNameId("Run"));
        EXPECT_EQ(run.m_BlendTreeConstantArray[0]->m_NodeArray[0]->m_Blend1dData->m_ChildThresholdArray[1], 1.0f);
        EXPECT_TRUE(r->m_DefaultValues->m_BoolValues[1]);
    }
}

// Conversions add up with age: version 1 resets the cycle offset and converts leaf infos, version
// 2 converts leaf infos, and version 3 does neither.
TEST(ConvertingRead, StateVersionConversions)
{
    // Without the registered renames, the stored m_ID would not find its way into m_PathID.
    RenameScope renames;
    struct Case
    {
        int version;
        float expectCycleOffset;
        bool expectLeafConversion;
    } cases[] = {{1, 0.0f, true}, {2, 0.7f, true}, {3, 0.7f, false}};
    for (const Case& k : cases)
    {
        memory::ChainedAllocator a(8192);
        // Counts live allocations, so the check at the end of the loop can find blocks that a
        // conversion dropped without freeing.
        animtest::CountingAllocator target;
        OldStateConstant* old = BuildOldState(a, k.version);
        StateConstant* st = ReadThroughTree<StateConstant>(*old, a, target);
        EXPECT_FLOAT_EQ(st->m_CycleOffset, k.expectCycleOffset) << k.version;
        EXPECT_EQ(st->m_PathID, 77u) << "m_ID is read as m_PathID";
        EXPECT_EQ(st->m_Speed, 2.0f);
        const BlendTreeConstant& tree = *st->m_BlendTreeConstantArray[0];
        if (k.expectLeafConversion)
        {
            EXPECT_EQ(tree.m_NodeArray[1]->m_ClipID, 10u);
            EXPECT_EQ(tree.m_NodeArray[2]->m_ClipID, 11u);
            // The stored index array has one entry, but there are two leaf infos, so it is
            // replaced by one of two entries with the new slot at -1.
            ASSERT_EQ(st->m_MotionSetCount, 2u) << "one motion set per leaf info";
            EXPECT_EQ(st->m_BlendTreeConstantIndexArray[0], 0);
            EXPECT_EQ(st->m_BlendTreeConstantIndexArray[1], -1);
        }
        else
        {
            // The leaf infos are still in the stored data, but from version 3 on they must not
            // touch the clip ids.
            EXPECT_EQ(tree.m_NodeArray[1]->m_ClipID, 0xAAAAu);
            EXPECT_EQ(st->m_MotionSetCount, 1u);
        }
        // Frees what the finished state still refers to. Whatever remains counted after this was
        // allocated during the read and then lost.
        DestroyReadBlock(st, target);
        EXPECT_EQ(target.live, 0) << "scratch leaf infos and the replaced index array are given back, version " << k.version;
    }
}

namespace
{
// Returns void because the fatal checks inside need it; such a failure leaves this call but not
// the calling test.
template<class Stored> void ReadVersionOneNode()
{
    memory::ChainedAllocator a(4096);
    animtest::CountingAllocator target;
    Stored* old = a.template Construct<Stored>();
    build::Array(a, old->thresholdCount, old->thresholds, {0.0f, 0.5f, 2.0f});
    // Compiled just for the stored type that has this field; for the plain node the branch is
    // discarded.
    if constexpr (requires { old->m_Blend1dData; })
    {
        old->m_Blend1dData.Set(a.template Construct<Blend1dDataConstant>());
        // Two values that differ from the node's three in count and content, so the checks can
        // tell which set survived.
        build::Array(a, old->m_Blend1dData->m_ChildCount, old->m_Blend1dData->m_ChildThresholdArray, {9.0f, 8.0f});
    }
    BlendTreeNodeConstant* node = ReadThroughTree<BlendTreeNodeConstant>(*old, a, target);
    ASSERT_FALSE(node->m_Blend1dData.IsNull());
    // Three comes from the node; a count of 2 would mean that the thresholds in the data had been
    // kept.
    ASSERT_EQ(node->m_Blend1dData->m_ChildCount, 3u) << "the node's own thresholds win";
    EXPECT_EQ(node->m_Blend1dData->m_ChildThresholdArray[1], 0.5f);
    EXPECT_EQ(node->m_BlendEventID, 5u);
    EXPECT_EQ(node->m_BlendEventYID, 0xFFFFFFFFu) << "absent fields keep their defaults";
    DestroyReadBlock(node, target);
    EXPECT_EQ(target.live, 0) << "a replaced threshold array is given back";
}
}

// The first type has no stored data, so the reader must create it. The second brings its own,
// whose threshold array must be freed when the node's thresholds replace it.
TEST(ConvertingRead, VersionOneNodeThresholdsMoveIntoTheData)
{
    ReadVersionOneNode<OldBlendNode>();
    ReadVersionOneNode<OldBlendNodeWithData>();
}

// Stores a complete current avatar under an old version number, so the conversion finds records
// already in place. It then has to free the ones it replaces, not just build new ones.
TEST(ConvertingRead, OldAvatarVersionsGiveBackTheRecordsTheyRebuild)
{
    for (int version : {1, 2})
    {
        memory::ChainedAllocator a(65536);
        animtest::CountingAllocator target;
        AvatarConstant* stored = animtest::BuildTestAvatar(a, animtest::BuildTestHuman(a));
        // With an empty reverse index array there would be nothing to give back, and the count at
        // the end would prove nothing about it.
        ASSERT_NE(stored->m_HumanSkeletonReverseIndexCount, 0u);
        const Skeleton* avatar = stored->m_AvatarSkeleton.Get();
        Skeleton* rm = CreateSkeleton(avatar->m_Count, 0, a);
        CopySkeleton(avatar, rm);
        // A real bone index; with -1 a stored root-motion skeleton is kept and not rebuilt.
        stored->m_RootMotionBoneIndex = 5;
        stored->m_RootMotionSkeleton.Set(rm);
        stored->m_RootMotionSkeletonPose.Set(CreateSkeletonPose(rm, a));
        int32_t* index = build::Array(a, stored->m_RootMotionSkeletonIndexCount, stored->m_RootMotionSkeletonIndexArray,
                                      avatar->m_Count);
        // The stored array is reversed so that it cannot be mistaken for a rebuilt one, which maps
        // each node to itself. The first entry is count - 1 if the array was kept and 0 if it was
        // rebuilt.
        for (uint32_t i = 0; i < avatar->m_Count; ++i)
            index[i] = int32_t(avatar->m_Count - 1 - i);
        AvatarConstant* c = ReadThroughTree<AvatarConstant>(*stored, a, target, false, version);
        ASSERT_EQ(c->m_RootMotionSkeletonIndexCount, avatar->m_Count) << version;
        EXPECT_EQ(c->m_RootMotionSkeletonIndexArray[0], version == 1 ? 0 : int32_t(avatar->m_Count - 1))
            << "version 1 rebuilds the index array, version " << version;
        EXPECT_TRUE(ValidateAvatarConstant(c)) << version;
        // Releases the final avatar, so any allocation still counted belongs to a record that was
        // replaced but not freed.
        DestroyReadBlock(c, target);
        EXPECT_EQ(target.live, 0) << "replaced root-motion records and reverse index array, version " << version;
    }
}

namespace
{
// Avatar constant of layout version 1 with the old skeleton field names.
struct OldAvatar
{
    static const char* GetTypeString() { return "AvatarConstant"; }
    OffsetPtr<Skeleton> m_Skeleton;
    OffsetPtr<SkeletonPose> m_SkeletonPose;
    // A valid bone, which makes the version 1 conversion build the root-motion skeleton that this
    // layout does not store.
    int32_t m_RootMotionBoneIndex = 5;
    static constexpr const char* kWhat = "version 1";
    template<class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.SetVersion(1);
        transfer.Transfer(m_Skeleton, "m_Skeleton");
        transfer.Transfer(m_SkeletonPose, "m_SkeletonPose");
        transfer.Transfer(m_RootMotionBoneIndex, "m_RootMotionBoneIndex");
    }
};

// The same layout that also stores a root-motion skeleton (parents all 0).
struct OldAvatarWithRootMotion : OldAvatar
{
    OffsetPtr<Skeleton> m_RootMotionSkeleton;
    // Hides the text of the base, so failures in the shared test function name the right layout.
    static constexpr const char* kWhat = "version 1 with a root-motion skeleton";
    // Without a root-motion bone the stored skeleton is kept, not rebuilt.
    OldAvatarWithRootMotion() { m_RootMotionBoneIndex = -1; }
    template<class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        // Writes the base fields first, which puts the root-motion skeleton at the end of the
        // record.
        OldAvatar::Transfer(transfer);
        transfer.Transfer(m_RootMotionSkeleton, "m_RootMotionSkeleton");
    }
};
}

namespace
{
// Expectations depend on the stored type. Without a root-motion skeleton, one is built from the
// avatar's, together with an index array; a stored one must come through unchanged and without
// indices.
template<class Stored> void ReadVersionOneAvatar()
{
    RenameScope renames;
    memory::ChainedAllocator a(16384), target(16384);
    Stored* old = a.Construct<Stored>();
    Skeleton* s = CreateSkeleton(30, 0, a);
    // A chain in which each node hangs on the one before it, so node 29 has parent 28.
    for (uint32_t i = 1; i < 30; ++i)
        s->m_Node[i].m_ParentId = int32_t(i - 1);
    old->m_Skeleton.Set(s);
    old->m_SkeletonPose.Set(CreateSkeletonPose(s, a));
    const char* what = Stored::kWhat;
    // What a skeleton copied from the chain would show. The branch below replaces both
    // expectations for the layout that stores its own.
    int32_t lastRootMotionParent = 28;
    uint32_t rootMotionIndexCount = 30;
    if constexpr (requires { old->m_RootMotionSkeleton; })
    {
        Skeleton* rm = CreateSkeleton(30, 0, a);
        // All nodes hang directly on node 0. That shape differs from the chain, so parent 0 at
        // node 29 proves the stored skeleton was kept, where a rebuilt one would show 28.
        for (uint32_t i = 1; i < 30; ++i)
            rm->m_Node[i].m_ParentId = 0;
        old->m_RootMotionSkeleton.Set(rm);
        lastRootMotionParent = 0;
        rootMotionIndexCount = 0;
    }
    AvatarConstant* c = ReadThroughTree<AvatarConstant>(*old, a, target);
    ASSERT_FALSE(c->m_AvatarSkeleton.IsNull()) << what;
    ASSERT_EQ(c->m_AvatarSkeleton->m_Count, 30u) << what;
    EXPECT_EQ(c->m_AvatarSkeleton->m_Node[29].m_ParentId, 28) << what;
    ASSERT_FALSE(c->m_RootMotionSkeleton.IsNull()) << what;
    ASSERT_EQ(c->m_RootMotionSkeleton->m_Count, 30u) << what;
    EXPECT_EQ(c->m_RootMotionSkeleton->m_Node[29].m_ParentId, lastRootMotionParent) << what;
    ASSERT_EQ(c->m_RootMotionSkeletonIndexCount, rootMotionIndexCount) << what;
    // With a count of 0 there is no index array to look into. Otherwise the rebuilt array maps
    // each node to itself, so entry 29 is 29.
    if (rootMotionIndexCount != 0)
    {
        EXPECT_EQ(c->m_RootMotionSkeletonIndexArray[29], 29) << what;
    }
    EXPECT_TRUE(ValidateAvatarConstant(c)) << what;
}
}

TEST(ConvertingRead, AvatarVersionOneWithOldNames)
{
    ReadVersionOneAvatar<OldAvatar>();
    // Its skeleton's node count is checked against the bytes from that record on, wherever
    // earlier look-ups left the reader's cursor.
    ReadVersionOneAvatar<OldAvatarWithRootMotion>();
}

namespace
{
// A record with one fixed-capacity array, stored with `Stored` elements.
template<uint32_t Stored> struct BoneList
{
    static const char* GetTypeString() { return "BoneList"; }
    int32_t m_Bones[Stored];
    // Placed after the array to reveal a reader that stops at the wrong byte.
    float m_After = 0.0f;
    // Each slot starts with its own index, so a slot that was not read can be recognised by its
    // default.
    BoneList()
    {
        for (uint32_t i = 0; i < Stored; ++i)
            m_Bones[i] = int32_t(i);
    }
    template<class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        KORVATH_TRANSFER_STATIC_ARRAY(transfer, m_Bones, "m_Bones");
        transfer.Transfer(m_After, "m_After");
    }
};

// Looks at direct children, not deeper ones, and returns the first with that name. With no match
// the returned cursor is invalid, so callers check it before use.
TypeTreeCursor Child(const TypeTreeCursor& parent, const char* name)
{
    for (TypeTreeCursor c = parent.FirstChild(); c.IsValid(); c = c.NextSibling())
        if (std::string(c.GetName()) == name)
            return c;
    return TypeTreeCursor();
}
}

// A fixed array is described like a growable one: the field holds an "Array" node with a size and
// one sample element. The capacity is not part of the tree, which is what allows it to change
// between versions.
TEST(ConvertingRead, FixedArraysAreRecordedAsArrays)
{
    Hand hand;
    TypeTree tree;
    BuildTypeTreeForStruct(hand, tree, 0);
    const TypeTreeCursor field = Child(tree.Root(), "m_HandBoneIndex");
    ASSERT_TRUE(field.IsValid());
    EXPECT_STREQ(field.GetTypeName(), "staticvector");
    ASSERT_EQ(field.ChildCount(), 1);
    const TypeTreeCursor array = field.FirstChild();
    EXPECT_STREQ(array.GetName(), "Array");
    EXPECT_TRUE(array.IsArray());
    // Two children whatever the capacity, since the element type is described once and not per
    // slot.
    ASSERT_EQ(array.ChildCount(), 2);
    EXPECT_STREQ(array.FirstChild().GetName(), "size");
    EXPECT_STREQ(array.FirstChild().GetTypeName(), "int");
    EXPECT_STREQ(array.FirstChild().NextSibling().GetName(), "data");
    EXPECT_STREQ(array.FirstChild().NextSibling().GetTypeName(), "int");
}

TEST(ConvertingRead, PositionsOfTwoDimensionalBlendsCarryTheirTypeFlag)
{
    Blend2dDataConstant data;
    TypeTree tree;
    BuildTypeTreeForStruct(data, tree, 0);
    // Goes through the "Array" level, because the element node sits below it and not directly
    // under the field.
    const TypeTreeCursor array = Child(Child(tree.Root(), "m_ChildPositionArray"), "Array");
    ASSERT_TRUE(array.IsValid());
    const TypeTreeCursor element = Child(array, "data");
    ASSERT_TRUE(element.IsValid());
    EXPECT_STREQ(element.GetTypeName(), "Vector2f");
    // Masked, so other flags on the node do not affect the check.
    EXPECT_EQ(element.GetMetaFlags() & 0x200000u, 0x200000u);
    EXPECT_EQ(Child(element, "x").GetMetaFlags() & 0x200000u, 0x200000u); // inherited
    // The flag passes down to x but not up to the array, and the sibling field checked next stays
    // without it too.
    EXPECT_EQ(array.GetMetaFlags() & 0x200000u, 0u);
    EXPECT_EQ(Child(tree.Root(), "m_ChildMagnitudeArray").GetMetaFlags() & 0x200000u, 0u);
}

// The stored size and the capacity may differ in either direction. The reader copies the smaller
// number of elements, but has to step over all the stored ones.
TEST(ConvertingRead, FixedArraysKeepTheirCapacity)
{
    memory::ChainedAllocator a(1024);
    for (bool big : {false, true})
    {
        // Stored with more elements than the capacity: the rest is dropped and the next field read.
        BoneList<6> longer;
        // If the two surplus elements were not skipped, this field would be read from the bytes of
        // element 4 instead.
        longer.m_After = 2.5f;
        BoneList<4>* r = ReadThroughTree<BoneList<4>>(longer, a, a, big);
        EXPECT_EQ(r->m_Bones[3], 3);
        EXPECT_EQ(r->m_After, 2.5f);
        // Stored with fewer: the remaining slots keep their defaults.
        BoneList<2> shorter;
        // Differs from the default of 1 in that slot, so finding 40 shows it was read, while slot
        // 2 below still holds the 2 from the constructor.
        shorter.m_Bones[1] = 40;
        BoneList<4>* s = ReadThroughTree<BoneList<4>>(shorter, a, a, big);
        EXPECT_EQ(s->m_Bones[1], 40);
        EXPECT_EQ(s->m_Bones[2], 2);
    }
}
