// The avatar asset: its stream passes, the name table, the human index repair and its users.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "Runtime/Animation/Avatar.h"
#include "Runtime/Animation/Tests/AnimationClipTestSupport.h"
#include "Runtime/Animation/Tests/ByteBuilder.h"
#include "Runtime/Animation/Tests/TestHumanoid.h"
#include "Runtime/Serialization/CacheReader.h"
#include "Runtime/Serialization/StreamReadTransfer.h"
#include "Runtime/Serialization/StreamWriteTransfer.h"
#include "Runtime/Serialization/TypeTree.h"
#include "Runtime/Serialization/TypeTreeTransfer.h"
#include "tools/ContentBuilder/AnimationWriter/StoredAnimation.h"

namespace
{
// The object runs through the Writer's Transfer into a temporary byte array, which is copied out
// only after CompleteWriting. The Writer type picks the byte order: the swapped writer gives the
// big-endian streams the tests loop over.
template<class Writer, class T> std::vector<uint8_t> WriteBody(T& object)
{
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    MemoryCacheWriter sink(bytes);
    Writer w;
    w.SetupWrite(0, &sink);
    object.Transfer(w);
    w.CompleteWriting();
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

// The return value is the position at which the read ended. Comparing it with bytes.size() shows
// that the read used up the whole stream and stopped neither short nor past the end. The error
// flag is fetched only when the caller passes `failed`.
template<class Reader, class T> size_t ReadBody(T& object, const std::vector<uint8_t>& bytes, bool* failed = nullptr)
{
    MemoryCacherRead source(bytes.data(), bytes.size(), 256);
    Reader r;
    r.SetupRead(0, kMemAnimation, &source, 0, bytes.size());
    object.Transfer(r);
    if (failed)
        *failed = r.GetCache().HasError();
    return r.GetCache().Finish();
}

class AvatarAssetTest : public AnimationClipTest
{
protected:
    Avatar* MakeAvatar() { return static_cast<Avatar*>(MakeObject(Avatar::kClassID)); }
    // An avatar loaded from the test humanoid; `humanIndices` false drops the human index array,
    // a `damage` step changes the constant before it is stored.
    Avatar* LoadHumanoid(bool humanIndices = true, void (*damage)(korvath::AvatarConstant&) = nullptr)
    {
        // The source constant lives in this local allocator and dies with it on return. That is
        // fine because the avatar is filled from `bytes` alone and holds no pointer into the
        // source.
        korvath::memory::ChainedAllocator source(16384);
        StoredAvatar stored;
        stored.size = 2048;
        stored.alloc = &source;
        stored.constant = animtest::BuildTestAvatar(source, animtest::BuildTestHuman(source));
        if (!humanIndices)
        {
            // Count and pointer are cleared together so that they agree and the array is stored as
            // an empty one.
            stored.constant->m_HumanSkeletonIndexCount = 0;
            stored.constant->m_HumanSkeletonIndexArray.Reset();
        }
        // This step runs after the index array may have been dropped, so a damage step that writes
        // into m_HumanSkeletonIndexArray needs humanIndices to be true.
        if (damage)
            damage(*stored.constant);
        stored.tos[1000] = "Root";
        const std::vector<uint8_t> bytes = WriteBody<StreamWriteTransfer>(stored);
        Avatar* avatar = MakeAvatar();
        // The full length is expected for damaged constants as well: refusing a constant must
        // still leave the stream at its end. EXPECT is used because gtest's ASSERT macros cannot
        // be used in a function that returns a value.
        EXPECT_EQ(ReadBody<StreamReadTransfer>(*avatar, bytes), bytes.size());
        return avatar;
    }
};
}

TEST_F(AvatarAssetTest, FreshAvatarWritesADefaultConstantAndReadsBack)
{
    Avatar* fresh = MakeAvatar();
    for (bool big : {false, true})
    {
        const std::vector<uint8_t> bytes = big ? WriteBody<SwappedStreamWriteTransfer>(*fresh) : WriteBody<StreamWriteTransfer>(*fresh);
        // The first round writes an avatar that has no constant yet. The second round starts with
        // the one the first attached, so only the first shows the attaching.
        ASSERT_NE(fresh->GetConstant(), nullptr) << "writing attaches the default constant";
        // An empty name is just a four-byte length, so the size field starts at offset 4.
        EXPECT_EQ(bytes[4], 0u) << "size 0 after the empty name";
        EXPECT_EQ(std::vector<uint8_t>(bytes.end() - 4, bytes.end()), std::vector<uint8_t>(4, 0)) << "empty table";
        Avatar* read = MakeAvatar();
        bool failed = false;
        const size_t used = big ? ReadBody<SwappedStreamReadTransfer>(*read, bytes, &failed) : ReadBody<StreamReadTransfer>(*read, bytes, &failed);
        EXPECT_EQ(used, bytes.size());
        EXPECT_FALSE(failed);
        ASSERT_NE(read->GetConstant(), nullptr);
        // These are the defaults after a round trip: -1 stands for no root motion bone, and the
        // transform has an identity rotation and unit scale.
        EXPECT_EQ(read->GetConstant()->m_RootMotionBoneIndex, -1);
        EXPECT_EQ(read->GetConstant()->m_RootMotionBoneX.q, korvath::float4(0, 0, 0, 1));
        EXPECT_EQ(read->GetConstant()->m_RootMotionBoneX.s, korvath::float4(1, 1, 1, 1));
        EXPECT_FALSE(read->IsHuman());
    }
}

// The stored layout after the named object: the size, the constant, the name table as a map
// of pairs whose string is followed by the alignment to 4.
TEST_F(AvatarAssetTest, TypeTreeListsSizeConstantAndNameTable)
{
    Avatar* avatar = MakeAvatar();
    TypeTree tree;
    TypeTreeTransfer transfer(tree, 0, avatar, sizeof(Avatar));
    avatar->TransferTypeTree(transfer);
    EXPECT_STREQ(tree.Root().GetTypeName(), "Avatar");
    std::vector<std::string> top, table;
    // The walk calls itself for nested nodes, which is why it is a std::function captured by
    // reference and not a plain auto lambda. Nodes directly under the root go to `top`, deeper
    // ones to `table`.
    std::function<void(TypeTreeCursor, const std::string&)> walk = [&](TypeTreeCursor node, const std::string& path) {
        for (TypeTreeCursor c = node.FirstChild(); c.IsValid(); c = c.NextSibling())
        {
            const std::string p = path.empty() ? c.GetName() : path + "." + c.GetName();
            const std::string line = p + " " + c.GetTypeName() + " " + std::to_string(c.GetByteSize()) +
                                     ((c.GetMetaFlags() & 0x4000) ? " aligned" : "");
            (path.empty() ? top : table).push_back(line);
            // rfind with position 0 is a prefix test. Only the name table is descended into, so
            // the many fields below m_Avatar stay out of both lists.
            if (p.rfind("m_TOS", 0) == 0)
                walk(c, p);
        }
    };
    walk(tree.Root(), "");
    EXPECT_EQ(top, (std::vector<std::string>{"m_Name string -1 aligned", "m_AvatarSize unsigned int 4", "m_Avatar AvatarConstant -1",
                                             "m_TOS map -1"}));
    // The alignment flag of a table string sits on its inner Array node, whereas m_Name carries it
    // on the string node itself. A size of -1 marks a node of variable length.
    EXPECT_EQ(table, (std::vector<std::string>{"m_TOS.Array Array -1", "m_TOS.Array.size int 4", "m_TOS.Array.data pair -1",
                                               "m_TOS.Array.data.first unsigned int 4", "m_TOS.Array.data.second string -1",
                                               "m_TOS.Array.data.second.Array Array -1 aligned", "m_TOS.Array.data.second.Array.size int 4",
                                               "m_TOS.Array.data.second.Array.data char 1"}));
}

// The name table laid out by hand: a repeated key keeps its first name.
TEST_F(AvatarAssetTest, NameTableKeepsTheFirstNameOfAKey)
{
    Avatar* fresh = MakeAvatar();
    for (bool big : {false, true})
    {
        SCOPED_TRACE(big);
        std::vector<uint8_t> bytes = big ? WriteBody<SwappedStreamWriteTransfer>(*fresh) : WriteBody<StreamWriteTransfer>(*fresh);
        // The last four bytes are the zero count of the empty table. Cutting them off lets the
        // hand-made table take their place behind an otherwise valid stream.
        bytes.resize(bytes.size() - 4);
        animtest::ByteBuilder b(big);
        // The keys arrive as 7, 5, 7, so one table covers both sorting and repetition: "Hips" must
        // win over "Pelvis", and key 5 must come out first.
        b.I32(3).U32(7).Str("Hips").U32(5).Str("a").U32(7).Str("Pelvis");
        bytes.insert(bytes.end(), b.bytes.begin(), b.bytes.end());
        Avatar* read = MakeAvatar();
        // An entry from before the read must be gone afterwards, which shows that reading replaces
        // the table and does not merge into it.
        read->GetNameTable()[99] = "stale";
        EXPECT_EQ(big ? ReadBody<SwappedStreamReadTransfer>(*read, bytes) : ReadBody<StreamReadTransfer>(*read, bytes), bytes.size());
        const NameHashTable expected = {{5, "a"}, {7, "Hips"}};
        EXPECT_EQ(read->GetNameTable(), expected);
        // Written back in ascending key order.
        const std::vector<uint8_t> again = big ? WriteBody<SwappedStreamWriteTransfer>(*read) : WriteBody<StreamWriteTransfer>(*read);
        animtest::ByteBuilder sorted(big);
        sorted.I32(2).U32(5).Str("a").U32(7).Str("Hips");
        // Only the tail is compared, as the table is the last thing stored. Its count is now 2,
        // since the repeated key was dropped on reading.
        EXPECT_EQ(std::vector<uint8_t>(again.end() - long(sorted.Size()), again.end()), sorted.bytes);
    }
}

TEST_F(AvatarAssetTest, InflatedSizesAndCountsAreRefused)
{
    Avatar* fresh = MakeAvatar();
    std::vector<uint8_t> bytes = WriteBody<StreamWriteTransfer>(*fresh);
    const uint32_t hugeSize = 0xFFFFFFF0u;
    // Offset 4 is the size field, right after the length of the empty name.
    std::memcpy(bytes.data() + 4, &hugeSize, 4);
    Avatar* read = MakeAvatar();
    bool failed = false;
    EXPECT_EQ(ReadBody<StreamReadTransfer>(*read, bytes, &failed), bytes.size());
    EXPECT_FALSE(failed) << "the size only sizes a reservation, which is skipped";
    EXPECT_EQ(read->GetAllocator().BlockCount(), 1u);

    const int32_t hugeCount = 0x7FFFFFFF;
    // The final four bytes are the table's count. It now promises 2147483647 pairs with no bytes
    // behind them, so the read has to raise the error flag and leave the table empty.
    std::memcpy(bytes.data() + bytes.size() - 4, &hugeCount, 4);
    Avatar* inflated = MakeAvatar();
    ReadBody<StreamReadTransfer>(*inflated, bytes, &failed);
    EXPECT_TRUE(failed);
    EXPECT_TRUE(inflated->GetNameTable().empty());
}

TEST_F(AvatarAssetTest, HumanIndexRepairAndIsHuman)
{
    Avatar* complete = LoadHumanoid();
    EXPECT_TRUE(complete->IsHuman());
    EXPECT_EQ(complete->GetNameTable().at(1000), "Root");
    // Comparing addresses and not contents tells a kept array from one rebuilt with equal values.
    const int32_t* before = complete->GetConstant()->m_HumanSkeletonIndexArray.Get();
    complete->CheckConsistency();
    EXPECT_EQ(complete->GetConstant()->m_HumanSkeletonIndexArray.Get(), before) << "a matching array is kept";

    // The read itself repairs a missing array; the consistency pass then has nothing to do.
    Avatar* repaired = LoadHumanoid(false);
    const korvath::AvatarConstant* c = repaired->GetConstant();
    ASSERT_NE(c, nullptr);
    // The count is asserted first because the loop below indexes the array up to 16.
    ASSERT_EQ(c->m_HumanSkeletonIndexCount, 16u);
    for (uint32_t i = 0; i < 16; ++i)
        EXPECT_EQ(c->m_HumanSkeletonIndexArray[i], int32_t(i)) << "human node i is avatar node i in the test skeleton";
    const int32_t* rebuilt = c->m_HumanSkeletonIndexArray.Get();
    repaired->CheckConsistency();
    EXPECT_EQ(repaired->GetConstant()->m_HumanSkeletonIndexArray.Get(), rebuilt);

    Avatar* empty = MakeAvatar();
    EXPECT_FALSE(empty->IsHuman());
    // With no constant the pass has to do nothing. In particular it must not attach a default one,
    // as writing does.
    empty->CheckConsistency();
    EXPECT_EQ(empty->GetConstant(), nullptr);
}

TEST_F(AvatarAssetTest, ReadRefusesAConstantWhoseIndicesDoNotHoldAndSaysWhy)
{
    using korvath::AvatarConstant;
    struct Case
    {
        const char* what;
        // The lambdas in the table capture nothing, so they convert to this plain function
        // pointer.
        void (*damage)(AvatarConstant&);
        const char* found;
    };
    const Case cases[] = {
        {"skeleton parent out of range", [](AvatarConstant& c) { c.m_AvatarSkeleton->m_Node[3].m_ParentId = 100000; },
         "the avatar skeleton: node 3 of 17 has parent 100000, which is not an earlier node"},
        {"skeleton parent cycle",
         [](AvatarConstant& c) {
             // The rule is that a parent comes before its child, which rules out cycles without
             // searching for them. Node 3 with parent 2 is fine by itself; node 2 with parent 3
             // breaks the rule and is the one reported. A node that is its own parent fails in the
             // same way.
             c.m_AvatarSkeleton->m_Node[2].m_ParentId = 3;
             c.m_AvatarSkeleton->m_Node[3].m_ParentId = 2;
         },
         "node 2 of 17 has parent 3, which is not an earlier node"},
        {"human skeleton node its own parent", [](AvatarConstant& c) { c.m_Human->m_Skeleton->m_Node[5].m_ParentId = 5; },
         "the human: its skeleton: node 5 of 16 has parent 5"},
        {"human bone out of range", [](AvatarConstant& c) { c.m_Human->m_HumanBoneIndex[korvath::kHips] = 100000; },
         "the human: human bone Hips names node 100000 of 16"},
        {"required human bone absent", [](AvatarConstant& c) { c.m_Human->m_HumanBoneIndex[korvath::kLeftLowerLeg] = -1; },
         "the human has no LeftLowerLeg, which every humanoid needs"},
        {"human index past the avatar skeleton", [](AvatarConstant& c) { c.m_HumanSkeletonIndexArray[3] = 400; },
         "m_HumanSkeletonIndexArray entry 3 names node 400 of 17"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The log is emptied for each case so that the count of one below covers this load alone.
        RecordedLog().clear();
        Avatar* damaged = LoadHumanoid(true, c.damage);
        // One bad index drops the whole constant, so no user can meet a partly valid one.
        EXPECT_EQ(damaged->GetConstant(), nullptr);
        EXPECT_FALSE(damaged->IsHuman());
        ASSERT_EQ(RecordedLog().size(), 1u);
        EXPECT_NE(RecordedLog()[0].find("Avatar 'Body'"), std::string::npos) << RecordedLog()[0];
        EXPECT_NE(RecordedLog()[0].find(c.found), std::string::npos) << RecordedLog()[0];
    }
}

TEST_F(AvatarAssetTest, ReadingTwiceReusesTheConstantAndUsersHearChanges)
{
    Avatar* avatar = MakeAvatar();
    // Writing first attaches the default constant, so `first` points to a real object that the
    // read can fill again.
    const std::vector<uint8_t> bytes = WriteBody<StreamWriteTransfer>(*avatar);
    const korvath::AvatarConstant* first = avatar->GetConstant();
    ReadBody<StreamReadTransfer>(*avatar, bytes);
    EXPECT_EQ(avatar->GetConstant(), first);

    auto* user = static_cast<MotionUserStandIn*>(MakeObject(MotionUserStandIn::kClassID));
    // The user is linked only after the read, so the two messages come from the two calls below:
    // one from activation, one from the cleanup before deletion.
    avatar->GetUserList().AddLink(user->m_Users);
    avatar->PostLoadActivate(0);
    avatar->CleanupBeforeDelete();
    EXPECT_EQ(user->m_Messages, (std::vector<std::string>{"OnDidModifyAvatar", "OnDidModifyAvatar"}));
}

TEST(AvatarNames, HandBonesAndFingerMusclesByNumber)
{
    struct Case
    {
        bool bone;
        uint32_t index;
        bool left;
        const char* name;
    };
    // Bones run three to a finger: 7 is finger 2, joint 1, the middle finger's intermediate bone.
    // Muscles run four to a finger: 13 is finger 3, muscle 1, the ring finger's spread. The first
    // index past the end, 15 for bones and 20 for muscles, gives the side prefix alone.
    const Case cases[] = {
        {true, 0, true, "Left Thumb Proximal"},     {true, 7, false, "Right Middle Intermediate"},
        {true, 14, true, "Left Little Distal"},     {true, 15, false, "Right "},
        {false, 1, false, "Right Thumb Spread"},    {false, 13, true, "Left Ring Spread"},
        {false, 19, true, "Left Little 3 Stretched"}, {false, 20, true, "Left "},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.bone ? GetHandBoneDisplayName(c.index, c.left) : GetFingerMuscleDisplayName(c.index, c.left), c.name)
            << c.index;
}
